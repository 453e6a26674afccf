#include "ui/shell/OrvaneApp.h"

#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/PluginStatusSink.h"
#include "client/StringMgr.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "platform/DateFormat.h"
#include "platform/Desktop.h"
#include "platform/QtResources.h"
#include "platform/QtRunLoop.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModels.h"
#include "ui/devices/InsteonLinksDialogController.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/devices/PreferencesDialog.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/editors/TriggerDialogController.h"
#include "ui/pages/PageEditorController.h"
#include "ui/editors/TimeDateDialogController.h"
#include "ui/shell/AppShellQt.h"
#include "ui/shell/ApplicationController.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/ConnectionDialogs.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/FirstFrameStamp.h"
#include "ui/shell/InstanceChannel.h"
#include "ui/shell/SleepWatcher.h"
#include "ui/shell/WindowOpeners.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/kit/FileChooser.h"
#include "ui/kit/KitApplication.h"
#include "ui/plugins/ConfigDialog.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "7.2.0"
#endif

int HandleCommandLine(int argc, char** argv, std::FILE* out)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fprintf(out,
                "Usage: orvane [--version] [--help]\n"
                "\n"
                "The desktop client of the Orvane home-automation server.\n"
                "Which server to connect to comes from the client settings; the first\n"
                "launch asks for it.\n"
                "\n"
                "  --version  print the version and exit\n"
                "  --help     print this help and exit\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fprintf(out, "Orvane %s\n", ORVANE_VERSION);
            return 0;
        }
    }
    return -1;
}

namespace {

// SIGINT and SIGTERM quit the application the orderly way. The handler only
// does what is safe in a handler: it tells waiting requests to give up and
// wakes the main loop through a pipe.
int gQuitPipe[2] = { -1, -1 };

extern "C" void _QuitSignal(int)
{
    const int savedErrno = errno;
    CClientMgr::SetQuitting(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gQuitPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

class COrvaneApp::_CQuitSignals
{
public:
    _CQuitSignals()
    {
        if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            LogErrorF("unable to watch for quit signals (errno %d)", errno);
            return;
        }
        mNotifier = std::make_unique<QSocketNotifier>(gQuitPipe[0], QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, [] {
            char byte;
            while (::read(gQuitPipe[0], &byte, 1) > 0) { }
            COrvaneApp::Quit();
        });
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        sigemptyset(&action.sa_mask);
        action.sa_handler = _QuitSignal;
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &mPreviousInt);
        ::sigaction(SIGTERM, &action, &mPreviousTerm);
        mInstalled = true;
    }
    ~_CQuitSignals()
    {
        if (mInstalled) {
            ::sigaction(SIGINT, &mPreviousInt, nullptr);
            ::sigaction(SIGTERM, &mPreviousTerm, nullptr);
        }
        CClientMgr::SetQuitting(false);
        mNotifier.reset();
        for (int& fd : gQuitPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    _CQuitSignals(const _CQuitSignals&) = delete;
    _CQuitSignals& operator=(const _CQuitSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> mNotifier;
    struct sigaction mPreviousInt;
    struct sigaction mPreviousTerm;
    bool mInstalled = false;
};

// Runs a function once, after the window's first frame: its first paint,
// then the rest of that turn of the loop, in which the frame goes to the
// screen. A window that never paints (unmapped, say) holds it up no longer
// than kLongestWaitMs; without a window it runs on the next turn. Never
// after the application has gone, which owns it.
class COrvaneApp::_CFirstFrameWait : public QObject
{
public:
    static constexpr int kLongestWaitMs = 250;

    _CFirstFrameWait(QWidget* window, std::function<void()> run)
        : mRun(std::move(run))
    {
        if (window)
            window->installEventFilter(this);
        mLongest.setSingleShot(true);
        QObject::connect(&mLongest, &QTimer::timeout, this, [this] { _Run(); });
        mLongest.start(window ? kLongestWaitMs : 0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { _Run(); });
        }
        return false;
    }

private:
    void _Run()
    {
        mLongest.stop();
        if (auto run = std::move(mRun)) {
            mRun = nullptr;
            run();
        }
    }

    std::function<void()> mRun;
    QTimer mLongest;
};

COrvaneApp::COrvaneApp(const CAppCoreOptions& options)
{
    InstallQtRunLoop();
    InstallQtResources();
    InstallQtDateFormatter();
    InstallDesktopServices();
    mDelegate = std::make_unique<ApplicationController>();
    mQuitSignals = std::make_unique<_CQuitSignals>();
    mFileChooser = std::make_unique<CQtFileChooser>();
    mShell = std::make_unique<CQtAppShell>([] { Quit(); });
    mPluginModels = std::make_unique<CPluginModels>();
    SetPluginStatusSink(mPluginModels.get());
    InstallPluginDialogs([models = mPluginModels.get()](const CCString& pluginId) {
        return models->GetPluginList().pluginForId(pluginId);
    });
    mConnectionDialogs = std::make_unique<CQtConnectionDialogs>();
    SetConnectionDialogs(mConnectionDialogs.get());
    mApplication = std::make_unique<MyNSApplication>(*mPluginModels);
    mDependencyViewer = MakeDependencyViewer();
    SetDependencyViewer(mDependencyViewer.get());
    mActionGroupEditor = InstallActionGroupEditor();
    mTriggerEditor = InstallTriggerEditor();
    mPageEditor = std::make_unique<CPageEditorInstall>();
    mScheduleEditor = InstallScheduleEditor();
    mInsteonLinksWindow = InstallInsteonLinksWindow();
    mInsteonWizards = InstallInsteonWizards();
    // The preferences window's Configure button opens the interface's own window.
    SetInterfaceDialogOpener([](int interfaceType) {
        if (interfaceType == 0)
            InsteonX10DialogController::openDialog(false, false);
        else
            X10RFDialogController::openDialog(false);
    });
    mEdge = std::make_unique<CAppEdge>(options);
}

COrvaneApp::~COrvaneApp()
{
    mFirstFrameWait.reset(); // a launch not yet finished never will be
    UninstallPluginDialogs(); // no plugin request outlives the application
    mSleepWatcher.reset();
    mDelegate->applicationWillTerminate(mEdge);
    mShell.reset();
    SetInterfaceDialogOpener(nullptr);
    // Openers go in the reverse order of their making.
    mScheduleEditor.reset();
    mTriggerEditor.reset();
    mActionGroupEditor.reset();
    SetDependencyViewer(nullptr);
    mDependencyViewer.reset();
    mApplication.reset();
    SetPluginStatusSink(nullptr);
    mPluginModels.reset();
    SetConnectionDialogs(nullptr);
    mConnectionDialogs.reset();
    mFileChooser.reset();
    mQuitSignals.reset();
    UninstallQtRunLoop();
}

bool COrvaneApp::FinishLaunching()
{
    if (!mDelegate->applicationDidFinishLaunching()) {
        Quit();
        return false;
    }
    try {
        mSleepWatcher = std::make_unique<CSleepWatcher>();
        return true;
    } catch (...) {
        LogCurrentException(CCString("FinishLaunching"));
        Quit();
        return false;
    }
}

QWidget* COrvaneApp::_ShowConnectingWindow()
{
    // A remote server is always connected to at launch; a first launch waits
    // for the user and a local server may first have to be started, so those
    // show what they show once the core has started.
    const CClientSettings settings(true);
    if (settings.IsFirstLaunch() || !settings.GetConnectToRemoteServer())
        return nullptr;
    const CStringMgr strings; // the core's own comes with the core
    const CCString& connecting = strings.GetString(CCString("ConnState_Connecting"));
    return mShell->ShowConnStatusWindowAtLaunch(ToQString(connecting));
}

void COrvaneApp::FinishLaunchingAfterFirstFrame(std::function<void(bool)> then)
{
    auto finish = [this, then = std::move(then)] {
        const bool launched = FinishLaunching();
        if (then)
            then(launched);
    };
    QWidget* window = nullptr;
    try {
        window = _ShowConnectingWindow();
    } catch (...) {
        LogCurrentException(CCString("FinishLaunchingAfterFirstFrame"));
    }
    mFirstFrameWait = std::make_unique<_CFirstFrameWait>(window, std::move(finish));
}

void COrvaneApp::Quit()
{
    // quit() would first close every window, and one window that only hides
    // (the connection status) would call the quit off.
    QCoreApplication::exit(0);
}

int RunOrvane(int argc, char** argv)
{
    const int handled = HandleCommandLine(argc, argv, stdout);
    if (handled >= 0)
        return handled;

    CKitApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The status window hides itself once connected; quitting is the user's choice.
    QApplication::setQuitOnLastWindowClosed(false);
    CFirstFrameStamp::InstallIfAsked();

    std::vector<CCString> arguments;
    for (const QString& argument : QApplication::arguments())
        arguments.push_back(FromQString(argument));
    const std::vector<CCString> files = FilesFromArguments(arguments);
    // One client per session: a running one takes the files (or comes forward).
    if (CInstanceChannel::HandToRunningClient(files))
        return 0;
    CInstanceChannel channel;
    channel.Listen();

    int result = 0;
    try {
        COrvaneApp app;
        channel.onOpenFiles = [&app](const std::vector<CCString>& opened) { app.GetDelegate().openFiles(opened); };
        channel.onReopen = [&app] { app.GetDelegate().applicationShouldHandleReopen(false); };
        // The connection window is on the screen before the core starts
        // and connects.
        app.FinishLaunchingAfterFirstFrame([&app, files](bool launched) {
            if (launched && !files.empty())
                app.GetDelegate().openFiles(files);
        });
        result = QApplication::exec();
        channel.onOpenFiles = nullptr;
        channel.onReopen = nullptr;
    } catch (...) {
        LogCurrentException(CCString("RunOrvane"));
        std::fprintf(stderr, "failed to initialize app - edge constructor must have failed\n");
        return 1;
    }
    return result;
}

DeviceList& COrvaneApp::GetDeviceList()
{
    return mApplication->devices();
}

TriggerActionList& COrvaneApp::GetTriggerList()
{
    return mApplication->triggerActions();
}

TimeDateActionsList& COrvaneApp::GetScheduleList()
{
    return mApplication->timeDateActions();
}

ActionGroupList& COrvaneApp::GetActionGroupList()
{
    return mApplication->actionGroups();
}

ControlPageList& COrvaneApp::GetControlPageList()
{
    return mApplication->controlPages();
}

VarList& COrvaneApp::GetVariableList()
{
    return mApplication->variables();
}

OutlineModel& COrvaneApp::GetOutline()
{
    return mApplication->dataTree();
}
