#pragma once

// The gallery's pictures of the editors of subsystem 9 (GalleryEditors.cpp),
// listed in the table of GalleryWindows.cpp.

#include <QPixmap>

class CGallery;

// The action group editor on a group of the demo house, in the list view.
QPixmap ActionGroupEditorList(CGallery& gallery);
// The editor on a device step with its action type menu open, down to the
// device kinds of the light controls.
QPixmap ActionGroupEditorTypeMenu(CGallery& gallery);
// The editor in the single-step view on one step of the class, aimed at a
// suitable element of the demo house.
template <int ClassId> QPixmap ActionGroupEditorStep(CGallery& gallery);
