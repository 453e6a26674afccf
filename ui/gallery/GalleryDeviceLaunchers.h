#pragma once

// The gallery's pictures of what the device dialog opens
// (GalleryDeviceLaunchers.cpp), listed in the table of GalleryWindows.cpp.

#include <QPixmap>

class CGallery;

// A plugin device's configuration dialog, opened from its device dialog.
QPixmap PluginDeviceDialog(CGallery& gallery);
// The device dialog of a two-outlet module after its define: a tab for each
// outlet.
QPixmap DeviceDialogCompanionTabs(CGallery& gallery);
