#include "ui/gallery/GalleryInterfaces.h"

#include "ui/devices/UploadSettingsDialogController.h"
#include "ui/gallery/Gallery.h"

#include <memory>

QPixmap UploadSettingsDialog(CGallery&)
{
    auto dialog = std::make_unique<UploadSettingsDialogController>();
    if (!dialog->entries().empty())
        dialog->setUserWantsToUpload(0, !dialog->entries()[0].userWantsToUpload);
    const QPixmap picture = CGallery::Grab(dialog->window());
    dialog->releaseAll();
    return picture;
}
