// The windows of the gallery: one renderer per window, each bringing its
// window into a typical state against the demo house. A new window adds its
// function here and one line to the table at the end.

#include "ui/gallery/Gallery.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "client/ClientSettings.h"
#include "client/ServerSettings.h"
#include "ui/AppShellQt.h"
#include "ui/ConnStatusWindow.h"
#include "ui/ConnectionDialogs.h"
#include "ui/DialogBridges.h"
#include "ui/MainWindow.h"
#include "ui/browser/MainOutlineController.h"

#include <QWidget>

namespace {

CAppEdge& Edge()
{
    return *CAppEdge::GetInstance();
}

// As it shows while the server does not answer; once connected it hides
// itself, so the good state comes back afterwards.
QPixmap ConnectionStatus(CGallery& gallery)
{
    CQtConnStatusWindow* window = gallery.GetShell().GetConnStatusWindow();
    if (window == nullptr)
        return QPixmap();
    const int state = window->GetLastState();
    window->HandleConnStatusChange(kConnStateHeartbeatLost);
    const QPixmap picture = CGallery::Grab(window->GetWindow());
    window->HandleConnStatusChange(state);
    window->GetWindow()->hide();
    return picture;
}

// The outline open on every list, the devices' list chosen.
QPixmap MainWindow(CGallery& gallery)
{
    if (auto* owner = dynamic_cast<CQtMainWindow*>(Edge().GetMainWindow())) {
        owner->GetController()->outlineController().outlineView()->expandAll();
        owner->SetOutlineViewSelection(0);
    }
    return CGallery::Grab(gallery.GetShell().GetMainWidget());
}

// The server's log history and the lines since.
QPixmap EventLog(CGallery&)
{
    return CGallery::GrabNewWindow([] { Edge().ShowLogWindow(); });
}

QPixmap ServerBusy(CGallery&)
{
    const QPixmap picture = CGallery::GrabNewWindow([] {
        Edge().SetServerBusyInfo(CCString("Converting the database \"Demo House\" to the current format..."),
            CCString("Orvane Server Busy"), CCString("ProgressCancel"), false);
    });
    Edge().SetServerBusyInfo(CCString(), CCString(), CCString(), false);
    return picture;
}

QPixmap About(CGallery&)
{
    const QPixmap picture = CGallery::GrabNewWindow([] { Edge().ShowAboutWindow(); });
    Edge().CloseAboutWindow();
    return picture;
}

QPixmap Password(CGallery&)
{
    return CGallery::GrabModal([] {
        CClientSettings settings(false);
        RunPasswordRequestDialog(settings, false);
    });
}

QPixmap Alert(CGallery& gallery)
{
    return CGallery::GrabModal([&gallery] {
        gallery.GetShell().RunAlert(
            CAppCore::GetString("ErrRestrictedToLocal"), CAppCore::GetString("ErrRestrictedToLocal_sub"));
    });
}

// What the edge offers when the local server cannot load its database.
QPixmap CreateSelectDatabase(CGallery&)
{
    return CGallery::GrabModal([] { RunCreateSelectDbDialog(); });
}

// As opened from the settings files; grabbing cancels it, so nothing is written.
QPixmap ServerSettings(CGallery&)
{
    return CGallery::GrabModal([] {
        CClientSettings clientSettings(false);
        CServerSettings serverSettings(false);
        CQtConnectionDialogs().RunServerSettingsDialog(clientSettings, serverSettings);
    });
}

QPixmap RemoteConnect(CGallery&)
{
    return CGallery::GrabModal([] {
        CClientSettings settings(false);
        CQtConnectionDialogs().RunRemoteConnectDialog(settings);
    });
}

} // namespace

const std::vector<SGalleryWindow>& GetGalleryWindows()
{
    static const std::vector<SGalleryWindow> windows = {
        { "connection-status", ConnectionStatus },
        { "main-window", MainWindow },
        { "event-log", EventLog },
        { "server-busy", ServerBusy },
        { "about", About },
        { "password", Password },
        { "alert", Alert },
        { "create-select-database", CreateSelectDatabase },
        { "server-settings", ServerSettings },
        { "remote-connect", RemoteConnect },
    };
    return windows;
}
