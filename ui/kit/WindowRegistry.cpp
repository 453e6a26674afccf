#include "ui/kit/WindowRegistry.h"

#include "client/AppEdge.h"
#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/RunLoop.h"
#include "platform/StringBridge.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/WindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct SRegistry
{
    std::map<CCString, CWindowController*> entries; // byte order of the keys
    std::uint64_t unnamedCount = 0;
};

SRegistry& _Registry()
{
    static SRegistry registry;
    return registry;
}

void _CheckNames(const CCString& windowName, const CCString& windowKey)
{
    if (windowName.IsEmpty() || windowKey.IsEmpty())
        ThrowError(CCString(kUnexpectedNullError), CCString("windowName or windowKey are null string"));
}

void _CheckController(const CWindowController* controller)
{
    if (!controller)
        ThrowError(CCString(kUnexpectedNullError), CCString("winController is nil"));
}

} // namespace

void RegisterWindowController(
    const CCString& windowName, const CCString& windowKey, CWindowController* controller)
{
    _CheckNames(windowName, windowKey);
    _CheckController(controller);
    // A released controller does not leave when it is destroyed: one that
    // ended meanwhile (its connection went while it saved) is not taken again.
    if (controller->IsReleased())
        return;
    const CCString key = windowName + windowKey;
    if (!_Registry().entries.emplace(key, controller).second)
        ThrowError(CCString(kLowLevelBadParameterError),
            CCString("window controller already exists (should have called FindAndShowWindow)"));
    // Bound here, so that no window of the connection's data can stay open
    // on another's; one its own code bound earlier keeps that connection.
    if (!controller->OutlivesConnections() && !controller->IsBoundToConnection())
        controller->BindToConnection();
}

CCString RegisterUnnamedWindowController(CWindowController* controller)
{
    const CCString key(std::to_string(_Registry().unnamedCount++));
    RegisterWindowController(CCString(kUnnamedWindowName), key, controller);
    return key;
}

void UnregisterWindowController(CWindowController* controller)
{
    _CheckController(controller);
    auto& entries = _Registry().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second == controller) {
            entries.erase(it);
            return;
        }
    }
}

CWindowController* FindWindowController(const CCString& windowName, const CCString& windowKey)
{
    _CheckNames(windowName, windowKey);
    auto& entries = _Registry().entries;
    auto it = entries.find(windowName + windowKey);
    return it == entries.end() ? nullptr : it->second;
}

CWindowController* FindAndShowWindow(const CCString& windowName, const CCString& windowKey)
{
    CWindowController* controller = FindWindowController(windowName, windowKey);
    if (!controller)
        return nullptr;
    if (!controller->window())
        ThrowError(CCString(kUnexpectedNullError), CCString("nil window returned from controller"));
    controller->showWindow();
    return controller;
}

namespace {

// Each registered controller that still exists when its turn comes, in key
// order; an error of one is logged under the context and the others still
// get theirs.
template <class TCall> void _ForEachRegistered(const char* context, TCall call)
{
    // A copy, so controllers may unregister (or go) while it is walked.
    std::vector<QPointer<CWindowController>> controllers;
    for (const auto& [key, controller] : _Registry().entries)
        controllers.emplace_back(controller);
    for (const QPointer<CWindowController>& controller : controllers) {
        if (!controller)
            continue;
        try {
            call(*controller);
        } catch (...) {
            LogCurrentException(CCString(context));
        }
    }
}

} // namespace

void SendCancelToAll()
{
    _ForEachRegistered("SendCancelToAll", [](CWindowController& controller) {
        if (controller.OutlivesConnections())
            return;
        NoteEditsDiscardedByConnection(controller);
        if (auto* cancel = dynamic_cast<ICancelHit*>(&controller))
            cancel->cancelHit();
        else if (auto* ok = dynamic_cast<IOkHit*>(&controller))
            ok->okHit();
    });
}

void TellLeavingConnection()
{
    _ForEachRegistered("TellLeavingConnection", [](CWindowController& controller) {
        if (!controller.IsReleased())
            controller.LeavingConnection();
    });
}

namespace {

// The windows noted since the last message: each once, in the order noted,
// by the cause that closed them.
struct SDiscardedGroup
{
    EConnectionEpochCause cause;
    QStringList unsaved;
    // Their OK was sent and not answered: the server may have taken it.
    QStringList unanswered;
};

struct SDiscarded
{
    std::vector<const void*> windows; // an embedded editor counts as the window it is in
    std::vector<SDiscardedGroup> groups;
    // The message waits on the main run loop, whose timers wait while the
    // core waits for the server: the load after a switch does not wait for a
    // message that only tells. Armed again by each note, on the loop of the
    // moment.
    std::unique_ptr<IRunLoopTimer> tell;
    bool posted = false; // on Qt's timer, without a main run loop
};

SDiscarded& _Discarded()
{
    static SDiscarded discarded;
    return discarded;
}

QString _DiscardedBecause(EConnectionEpochCause cause)
{
    switch (cause) {
    case EConnectionEpochCause::kDatabaseSwitched:
        return QStringLiteral("when the server switched its database");
    case EConnectionEpochCause::kSynchronisedAgain:
        return QStringLiteral("when the client loaded the server's data again");
    case EConnectionEpochCause::kConnectionEnded:
        break;
    }
    return QStringLiteral("when the connection ended");
}

QString _Quoted(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << QStringLiteral("\u201c%1\u201d").arg(name);
    return quoted.join(QStringLiteral(", "));
}

void _TellDiscarded()
{
    SDiscarded& discarded = _Discarded();
    const auto groups = discarded.groups;
    discarded = SDiscarded();
    // Quitting, the user already chose to lose them.
    const CAppEdge* edge = CAppEdge::GetInstance();
    if (groups.empty() || QCoreApplication::closingDown() || (edge && edge->IsShuttingDown()))
        return;
    for (const SDiscardedGroup& group : groups) {
        const bool one = group.unsaved.size() + group.unanswered.size() == 1;
        QString message;
        if (!group.unsaved.isEmpty())
            message = one ? QStringLiteral("A window with unsaved changes was closed %1.")
                          : QStringLiteral("Windows with unsaved changes were closed %1.");
        else
            message = one ? QStringLiteral("A window whose changes were being saved was closed %1.")
                          : QStringLiteral("Windows whose changes were being saved were closed %1.");
        QStringList information;
        if (!group.unsaved.isEmpty())
            information << QStringLiteral("These changes were not saved: %1.").arg(_Quoted(group.unsaved));
        if (!group.unanswered.isEmpty())
            information << QStringLiteral("These changes were sent, but the server had not answered yet, so "
                                          "they may have been saved: %1.")
                               .arg(_Quoted(group.unanswered));
        try {
            RunAlert(FromQString(message.arg(_DiscardedBecause(group.cause))),
                FromQString(information.join(QLatin1Char(' '))));
        } catch (...) {
            LogCurrentException(CCString("NoteEditsDiscardedByConnection"));
        }
    }
}

} // namespace

void NoteEditsDiscardedByConnection(const CWindowController& controller)
{
    try {
        // Quitting, the user already chose to lose them; nothing is told then.
        const CAppEdge* edge = CAppEdge::GetInstance();
        if (QCoreApplication::closingDown() || (edge && edge->IsShuttingDown()))
            return;
        const bool sent = controller.IsSaving();
        if (controller.IsReleased() || (!sent && !controller.HasUnsavedEditsAsTyped()))
            return;
        SDiscarded& discarded = _Discarded();
        const void* window = controller.window() ? static_cast<const void*>(controller.window()->window())
                                                 : static_cast<const void*>(&controller);
        if (std::find(discarded.windows.begin(), discarded.windows.end(), window) != discarded.windows.end())
            return;
        discarded.windows.push_back(window);
        const EConnectionEpochCause cause = LastConnectionEpochCause();
        if (discarded.groups.empty() || discarded.groups.back().cause != cause)
            discarded.groups.push_back({ cause, {}, {} });
        SDiscardedGroup& group = discarded.groups.back();
        (sent ? group.unanswered : group.unsaved) << controller.DisplayName();
        IRunLoop* loop = GetMainRunLoop();
        if (loop && loop->IsLoopThread()) {
            discarded.tell = loop->CreateTimer(0, false, [] { _TellDiscarded(); });
        } else if (!discarded.posted && QCoreApplication::instance()) {
            discarded.posted = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [] { _TellDiscarded(); });
        }
    } catch (...) {
        LogCurrentException(CCString("NoteEditsDiscardedByConnection"));
    }
}

namespace {

// The registered controllers in key order, then those of the client's other
// shown windows (the main window, the Variable List), which no registry
// holds but whose fields and in-place editors hold edits all the same.
std::vector<QPointer<CWindowController>> _EveryWindowsController()
{
    std::vector<QPointer<CWindowController>> controllers;
    for (const auto& [key, controller] : _Registry().entries)
        controllers.emplace_back(controller);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        CWindowController* controller = CWindowController::ControllerOf(window);
        if (controller && window->isVisible()
            && std::find(controllers.begin(), controllers.end(), controller) == controllers.end())
            controllers.emplace_back(controller);
    }
    return controllers;
}

} // namespace

bool AnyUnsavedEdits()
{
    // A copy: committing what is being typed may run the event loop. Every
    // window commits, so one window's edit leaves no other's typing behind.
    bool edited = false;
    for (const QPointer<CWindowController>& controller : _EveryWindowsController()) {
        try {
            if (controller && !controller->IsReleased() && controller->HasUnsavedEditsAfterCommit())
                edited = true;
        } catch (...) {
            LogCurrentException(CCString("AnyUnsavedEdits"));
        }
    }
    return edited;
}

bool ConfirmQuitWithUnsavedEdits(ELeaving leaving)
{
    if (!AnyUnsavedEdits())
        return true;
    for (;;) {
        const std::uint64_t epoch = CurrentConnectionEpoch();
        const int answer = GetAlertService().RunAlert(QuitWithUnsavedEditsQuestion(leaving));
        if (epoch == CurrentConnectionEpoch())
            return answer == 1;
        // The connection moved on while it asked: the windows of its data went
        // with their edits (their own message names them), and the question
        // with them. It is asked again about the edits left, and an answer
        // given to a question that has gone quits nothing. Disconnecting is
        // moot by then.
        if (leaving == ELeaving::kDisconnect || !AnyUnsavedEdits())
            return false;
    }
}

SAlert QuitWithUnsavedEditsQuestion(ELeaving leaving)
{
    const bool quit = leaving == ELeaving::kQuit;
    SAlert alert;
    alert.message = CCString("Some windows hold changes that were not saved.");
    alert.information = CCString(
        quit ? "If you quit now, these changes are lost." : "If you disconnect now, these changes are lost.");
    alert.buttons = { CCString(kCancelButtonTitle), CCString(quit ? "Quit" : "Disconnect") };
    // It asks about the windows that hold edits, which the end of the
    // connection closes: it ends with them, as Cancel.
    return alert;
}

std::size_t RegisteredWindowCount()
{
    return _Registry().entries.size();
}
