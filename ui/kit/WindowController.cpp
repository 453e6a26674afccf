#include "ui/kit/WindowController.h"

#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/WindowRegistry.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

ICancelHit::~ICancelHit() = default;
IOkHit::~IOkHit() = default;

QColor ActiveWindowColor()
{
    return QColor(221, 220, 229);
}

QColor BackgroundWindowColor()
{
    return QColor(241, 241, 245);
}

namespace {

constexpr char kControllerProperty[] = "orvaneWindowController";

// Escape and the close box of a dialog reach its controller.
class CControllerDialog : public QDialog
{
public:
    explicit CControllerDialog(CWindowController& controller)
        : mController(&controller)
    {
    }
    void reject() override
    {
        if (mController && !mController->IsReleased())
            mController->windowShouldClose();
        else
            QDialog::reject();
    }

private:
    QPointer<CWindowController> mController;
};

} // namespace

CWindowController::CWindowController() = default;

CWindowController::~CWindowController()
{
    if (!mReleased) {
        // Never leave the registry pointing at a freed controller.
        try {
            UnregisterWindowController(this);
        } catch (...) {
        }
    }
    mBindings.Unbind();
    delete mWindow.data();
}

QDialog* CWindowController::dialog() const
{
    return qobject_cast<QDialog*>(mWindow.data());
}

void CWindowController::showWindow()
{
    if (!mWindow)
        return;
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void CWindowController::releaseAll()
{
    if (mReleased)
        return;
    mReleased = true;
    try {
        UnregisterWindowController(this);
    } catch (...) {
        LogCurrentException(CCString("releaseAll"));
    }
    mBindings.Unbind();
    try {
        ReleaseParts();
    } catch (...) {
        LogCurrentException(CCString("releaseAll"));
    }
    if (mWindow) {
        mWindow->removeEventFilter(this);
        if (QDialog* d = dialog(); d && mRunningModal)
            d->done(QDialog::Rejected);
        mWindow->hide();
    }
    if (mSelfOwned)
        deleteLater();
}

void CWindowController::BindToConnection()
{
    mConnectionEpoch = CurrentConnectionEpoch();
    mConnectionObservation = ConnectionEpochObservable().Observe(kConnectionEpochKey, [this](const std::string&) {
        if (mReleased || IsBoundConnectionCurrent())
            return;
        mConnectionObservation.Reset();
        try {
            ConnectionEnded();
        } catch (...) {
            LogCurrentException(CCString("ConnectionEnded"));
        }
    });
}

bool CWindowController::IsBoundConnectionCurrent() const
{
    return mConnectionEpoch == CurrentConnectionEpoch();
}

void CWindowController::windowShouldClose()
{
    if (auto* cancel = dynamic_cast<ICancelHit*>(this)) {
        cancel->cancelHit();
    } else if (mRunningModal) {
        abortModal();
    } else if (QDialog* d = dialog()) {
        d->done(QDialog::Rejected);
    } else if (mWindow) {
        mWindow->hide();
    }
}

// ---- keys ----------------------------------------------------------------------------

void CWindowController::DefineKey(
    const std::string& key, std::function<QVariant()> get, std::function<void(const QVariant&)> set)
{
    mKeys[key] = SAccessors { std::move(get), std::move(set) };
}

const CWindowController::SAccessors& CWindowController::_Accessors(const std::string& key) const
{
    auto it = mKeys.find(key);
    if (it == mKeys.end())
        ThrowError(CCString(kLowLevelBadParameterError), CCString("unknown key " + key));
    return it->second;
}

SBoundKey CWindowController::Key(const std::string& key)
{
    const SAccessors& accessors = _Accessors(key);
    return SBoundKey { this, key, accessors.get, accessors.set };
}

QVariant CWindowController::ValueForKey(const std::string& key) const
{
    return _Accessors(key).get();
}

void CWindowController::SetValueForKey(const std::string& key, const QVariant& value)
{
    const SAccessors& accessors = _Accessors(key);
    if (!accessors.set)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("read-only key " + key));
    accessors.set(value);
}

// ---- windows ---------------------------------------------------------------------------

QDialog* CWindowController::CreateDialogWindow(const QString& layoutName)
{
    auto* d = new CControllerDialog(*this);
    d->setObjectName(layoutName);
    SetWindow(d);
    return d;
}

QWidget* CWindowController::CreateWindow(const QString& layoutName)
{
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(layoutName);
    SetWindow(w);
    return w;
}

void CWindowController::SetWindow(QWidget* window)
{
    if (mWindow && mWindow != window)
        delete mWindow.data();
    mWindow = window;
    if (!window)
        return;
    window->setProperty(kControllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, BackgroundWindowColor());
    window->setPalette(palette);
    window->installEventFilter(this);
    if (!qobject_cast<QDialog*>(window))
        InstallCloseShortcut(window);
}

CWindowController* CWindowController::ControllerOf(const QWidget* window)
{
    if (!window)
        return nullptr;
    return dynamic_cast<CWindowController*>(window->property(kControllerProperty).value<QObject*>());
}

bool CWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mWindow && !mReleased) {
        if (event->type() == QEvent::Close && !dialog()) {
            event->ignore();
            windowShouldClose();
            return true;
        }
        if (event->type() == QEvent::ActivationChange) {
            QPalette palette = mWindow->palette();
            palette.setColor(
                QPalette::Window, mWindow->isActiveWindow() ? ActiveWindowColor() : BackgroundWindowColor());
            mWindow->setPalette(palette);
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- modal runs ------------------------------------------------------------------------

bool CWindowController::runModal()
{
    QDialog* d = dialog();
    if (!d)
        ThrowError(CCString(kInternalError), CCString("runModal needs a dialog window"));
    d->setResult(QDialog::Rejected);
    mRunningModal = true;
    int result = QDialog::Rejected;
    try {
        result = GetAlertService().RunDialog(*d);
    } catch (...) {
        mRunningModal = false;
        throw;
    }
    mRunningModal = false;
    return result == QDialog::Accepted;
}

void CWindowController::stopModal()
{
    if (QDialog* d = dialog())
        d->done(QDialog::Accepted);
}

void CWindowController::abortModal()
{
    if (QDialog* d = dialog())
        d->done(QDialog::Rejected);
}

void CWindowController::beginSheet(QWidget* parentWindow, std::function<void(bool stopped)> completion)
{
    QDialog* d = dialog();
    if (!d)
        ThrowError(CCString(kInternalError), CCString("beginSheet needs a dialog window"));
    d->setResult(QDialog::Rejected);
    QPointer<CWindowController> self(this);
    GetAlertService().BeginDialogSheet(
        *d, parentWindow, [self, completion = std::move(completion)](int result) {
            if (self && completion)
                completion(result == QDialog::Accepted);
        });
}

namespace {

void _CloseOnKey(QWidget* window, const QKeySequence& key)
{
    auto* shortcut = new QShortcut(key, window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] { window->close(); });
}

} // namespace

void InstallCloseShortcut(QWidget* window)
{
    _CloseOnKey(window, QKeySequence(Qt::CTRL | Qt::Key_W));
}

void InstallEscapeCloses(QWidget* window)
{
    _CloseOnKey(window, QKeySequence(Qt::Key_Escape));
}

void FlushReleasedControllers()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
