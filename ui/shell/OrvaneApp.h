#pragma once

// The application as a whole: what main does, and what the end-to-end tests
// do the same way. The QApplication must exist before a COrvaneApp is made.

#include "client/AppCore.h"

#include <cstdio>
#include <functional>
#include <memory>

class ApplicationController;
class CAppEdge;
class DeviceList;
class ActionGroupList;
class ControlPageList;
class TimeDateActionsList;
class TriggerActionList;
class VarList;
class OutlineModel;
class CPluginModels;
class CQtAppShell;
class MyNSApplication;
class IDependencyViewer;
class IElementEditors;
class CPageEditorInstall;
class IInsteonWindowOpeners;
class CInsteonWizardsInstall;
class CQtConnectionDialogs;
class CQtFileChooser;
class CSleepWatcher;
class QWidget;

// "--version" and "--help": prints to out and answers the exit code; -1 when
// the application should run. Everything else comes from the settings files.
int HandleCommandLine(int argc, char** argv, std::FILE* out);

class COrvaneApp
{
public:
    // Installs the platform services (run loop, resources, date texts,
    // desktop), the shell and the edge, and takes SIGINT and SIGTERM as a quit.
    explicit COrvaneApp(const CAppCoreOptions& options = CAppCoreOptions());
    // The application quits: the edge's shut-down sequence, then the services
    // go and the signals get their previous handlers back.
    ~COrvaneApp();
    COrvaneApp(const COrvaneApp&) = delete;
    COrvaneApp& operator=(const COrvaneApp&) = delete;

    // Launching has finished: the core starts, and sleep and wake are watched.
    // A failure is logged and ends the application; false then.
    bool FinishLaunching();
    // As main launches: when the settings name a remote server, the
    // connection window shows "connecting" at once and FinishLaunching waits
    // until that window has painted its first frame (or a quarter second has
    // gone by without one); otherwise it follows on the next turn of the
    // loop. then gets its answer.
    void FinishLaunchingAfterFirstFrame(std::function<void(bool)> then);
    // Ends the application's event loop (and every loop running inside it)
    // without asking the windows: a quit is never refused.
    static void Quit();

    CQtAppShell& GetShell() { return *mShell; }
    CAppEdge* GetEdge() { return mEdge.get(); }
    // The plugin and interface models the status reports feed.
    CPluginModels& GetPluginModels() { return *mPluginModels; }
    // The application object: the list models, the outline and the bound values.
    MyNSApplication& GetApplication() { return *mApplication; }
    DeviceList& GetDeviceList();
    TriggerActionList& GetTriggerList();
    TimeDateActionsList& GetScheduleList();
    ActionGroupList& GetActionGroupList();
    ControlPageList& GetControlPageList();
    VarList& GetVariableList();
    OutlineModel& GetOutline();
    CSleepWatcher* GetSleepWatcher() { return mSleepWatcher.get(); }
    ApplicationController& GetDelegate() { return *mDelegate; }

private:
    class _CQuitSignals;
    class _CFirstFrameWait;
    QWidget* _ShowConnectingWindow();

    std::unique_ptr<ApplicationController> mDelegate;
    std::unique_ptr<_CQuitSignals> mQuitSignals;
    std::unique_ptr<CQtFileChooser> mFileChooser;
    std::unique_ptr<CQtAppShell> mShell;
    std::unique_ptr<CPluginModels> mPluginModels;
    std::unique_ptr<CQtConnectionDialogs> mConnectionDialogs;
    std::unique_ptr<MyNSApplication> mApplication;
    std::unique_ptr<IDependencyViewer> mDependencyViewer;
    std::unique_ptr<IElementEditors> mActionGroupEditor;
    std::unique_ptr<IElementEditors> mTriggerEditor;
    std::unique_ptr<CPageEditorInstall> mPageEditor;
    std::unique_ptr<IElementEditors> mScheduleEditor;
    std::unique_ptr<IInsteonWindowOpeners> mInsteonLinksWindow;
    std::unique_ptr<CInsteonWizardsInstall> mInsteonWizards;
    std::unique_ptr<CAppEdge> mEdge;
    std::unique_ptr<CSleepWatcher> mSleepWatcher;
    std::unique_ptr<_CFirstFrameWait> mFirstFrameWait;
};

// main: the command line, then the Qt Widgets application.
int RunOrvane(int argc, char** argv);
