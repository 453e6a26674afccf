#pragma once

// The gallery's pictures of the INSTEON wizards and the sync-all prompt
// (GalleryInsteonWizards.cpp), listed in the table of GalleryWindows.cpp.

#include <QPixmap>

class CGallery;

// The define wizard at a step: 0 with an address typed, 2 with the module's
// identity read, 5 done.
template <int Step> QPixmap InsteonDefineWizard(CGallery& gallery);
// The re-sync wizard on the demo house's living-room lamp at a step.
template <int Step> QPixmap InsteonSyncWizard(CGallery& gallery);
// The sync-all prompt: 0 the user's, 1 after the interface's links changed,
// 2 after a device's links changed.
template <int Variant> QPixmap InsteonSyncAllPrompt(CGallery& gallery);
