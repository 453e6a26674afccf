#pragma once

// The gallery's pictures of the interface windows of subsystem 8
// (GalleryInterfaces.cpp), listed in the table of GalleryWindows.cpp.

#include <QPixmap>

class CGallery;

// The upload settings dialog on the demo house's schedules and triggers.
QPixmap UploadSettingsDialog(CGallery& gallery);
// An interface option dialog on the demo house's preferences.
template <class TDialog> QPixmap InterfaceOptionsDialog(CGallery& gallery);
// The power-line interface window and the X10 RF interface window.
QPixmap InsteonX10InterfaceWindow(CGallery& gallery);
QPixmap X10RFInterfaceWindow(CGallery& gallery);
