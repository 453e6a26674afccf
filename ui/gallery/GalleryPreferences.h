#pragma once

// The gallery's pictures of the server preferences window, one per panel,
// and of the INSTEON debug window (GalleryPreferences.cpp).

#include <QPixmap>

class CGallery;

// The panel of that index: 0 general, 1 e-mail, 2 sunrise/sunset,
// 3 interfaces, 4 plugins.
template <int Panel> QPixmap PreferencesPanel(CGallery& gallery);
QPixmap InsteonDebugWindow(CGallery& gallery);
