/*
 * Builds a dialog controller for each picture, grabs its window into a pixmap, calls releaseAll on
 * the controller and returns the pixmap. The gallery argument is unused; it is there so that the
 * functions fit the table in GalleryWindows.cpp. The option dialogs share one template whose body
 * is defined here, so the table can name only controller types that are instantiated below.
 */
#include "ui/gallery/GalleryInterfaces.h"

#include "ui/devices/InterfaceOptionDialogs.h"
#include "ui/devices/InterfaceSettingsDialogs.h"
#include "ui/devices/UploadSettingsDialogController.h"
#include "ui/gallery/Gallery.h"

#include <memory>

QPixmap UploadSettingsDialog(CGallery&)
{
    auto dialog = std::make_unique<UploadSettingsDialogController>();
    // Flipping the first entry's choice shows the dialog with a changed row. The check keeps
    // entries()[0] from being read when there are no entries.
    if (!dialog->entries().empty())
        dialog->setUserWantsToUpload(0, !dialog->entries()[0].userWantsToUpload);
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->releaseAll();
    return picture;
}

template <class TDialog> QPixmap InterfaceOptionsDialog(CGallery&)
{
    auto dialog = std::make_unique<TDialog>();
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->releaseAll();
    return picture;
}

// A further option dialog in the gallery's table needs its own line here, or the program does not
// link.
template QPixmap InterfaceOptionsDialog<PowerLincV2OptionsDialogController>(CGallery&);
template QPixmap InterfaceOptionsDialog<PowerLincModemOptionsDialogController>(CGallery&);
template QPixmap InterfaceOptionsDialog<LynxOptionsDialogController>(CGallery&);
template QPixmap InterfaceOptionsDialog<X10RfOptionsDialogController>(CGallery&);

QPixmap InsteonX10InterfaceWindow(CGallery&)
{
    auto dialog = std::make_unique<InsteonX10DialogController>();
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->releaseAll();
    return picture;
}

QPixmap X10RFInterfaceWindow(CGallery&)
{
    auto dialog = std::make_unique<X10RFDialogController>();
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->releaseAll();
    return picture;
}
