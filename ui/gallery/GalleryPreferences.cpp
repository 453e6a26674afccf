/*
 * Opens the preferences window or the INSTEON debug window through its own static opener, then
 * fetches the controller that the opener left behind. A missing controller gives a null pixmap.
 * Otherwise the window is brought to the wanted state, given time to settle, grabbed and released
 * with releaseAll.
 */
#include "ui/gallery/GalleryPreferences.h"

#include "ui/devices/InsteonDebugDialog.h"
#include "ui/devices/PreferencesDialog.h"
#include "ui/gallery/Gallery.h"
#include "ui/kit/WindowRegistry.h"

#include <QTabWidget>

namespace {

// Indexed by the Panel template argument. The texts are compared with the tab titles, so a renamed
// tab must be renamed here too.
constexpr const char* kPanelTitles[] = { "General", "E-mail", "Sunrise/Sunset", "Interfaces", "Plugins" };

} // namespace

// Closed without its commit: the picture writes nothing.
template <int Panel> QPixmap PreferencesPanel(CGallery&)
{
    PrefsDialogController::openDialogFor(CCString(Panel == 3 ? "interface" : Panel == 4 ? "plugin" : ""));
    PrefsDialogController* window = PrefsDialogController::openController();
    if (window == nullptr)
        return QPixmap();
    QTabWidget* tabs = window->tabs();
    // The tab is found by title, not by position: Panel 2 picks "Sunrise/Sunset" wherever it
    // stands. If no title matches, the tab that was current stays chosen.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QLatin1String(kPanelTitles[Panel]))
            tabs->setCurrentIndex(i);
    CGallery::Settle(300);
    const QPixmap picture = CGallery::Grab(window->window());
    window->releaseAll();
    return picture;
}

// The template's body is in this source, so the gallery's table can use only the panels
// instantiated here.
template QPixmap PreferencesPanel<0>(CGallery&);
template QPixmap PreferencesPanel<1>(CGallery&);
template QPixmap PreferencesPanel<2>(CGallery&);
template QPixmap PreferencesPanel<3>(CGallery&);
template QPixmap PreferencesPanel<4>(CGallery&);

// After a read of the module's memory; closed without saving its fields.
QPixmap InsteonDebugWindow(CGallery&)
{
    InsteonDebugDialogController::showDebugWindow();
    auto* window = FindWindowControllerOf<InsteonDebugDialogController>(
        CCString("InsteonDebugDialog"), CCString(kMainWindowKey));
    if (window == nullptr)
        return QPixmap();
    window->fetchBytes();
    CGallery::Settle(300);
    const QPixmap picture = CGallery::Grab(window->window());
    window->releaseAll();
    return picture;
}
