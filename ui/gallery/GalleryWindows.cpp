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
#include "ui/LogWindow.h"
#include "ui/MainMenu.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

#include <algorithm>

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

QPixmap MainWindow(CGallery& gallery)
{
    return CGallery::Grab(gallery.GetShell().GetMainWidget());
}

// The server's log history and the lines since.
QPixmap EventLog(CGallery&)
{
    Edge().ShowLogWindow();
    auto* log = dynamic_cast<CQtLogWindow*>(Edge().GetLogWindow());
    return log ? CGallery::Grab(log->GetController().window()) : QPixmap();
}

// A menu of the main window's bar, opened: the bar with the menu below its title.
QPixmap OpenedMenu(CGallery& gallery, const char* name)
{
    auto* window = qobject_cast<QMainWindow*>(gallery.GetShell().GetMainWidget());
    QMenuBar* bar = window ? window->menuBar() : nullptr;
    QMenu* menu = FindTopMenu(bar, name);
    if (!menu)
        return QPixmap();
    CGallery::Grab(window);
    const QRect title = bar->actionGeometry(menu->menuAction());
    menu->popup(bar->mapToGlobal(title.bottomLeft()));
    CGallery::Settle();
    const QPixmap barPicture = bar->grab();
    const QPixmap menuPicture = menu->grab();
    menu->hide();
    QPixmap picture(std::max(barPicture.width(), title.x() + menuPicture.width()),
        barPicture.height() + menuPicture.height());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, barPicture);
    painter.drawPixmap(title.x(), barPicture.height(), menuPicture);
    return picture;
}

template <int N> QPixmap Menu(CGallery& gallery)
{
    static const char* const kNames[]
        = { "file", "edit", "view", "go", "interfaces", "extensions", "window", "help" };
    return OpenedMenu(gallery, kNames[N]);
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
        { "menu-file", Menu<0> },
        { "menu-edit", Menu<1> },
        { "menu-view", Menu<2> },
        { "menu-go", Menu<3> },
        { "menu-interfaces", Menu<4> },
        { "menu-extensions", Menu<5> },
        { "menu-window", Menu<6> },
        { "menu-help", Menu<7> },
    };
    return windows;
}
