#pragma once

// The gallery's pictures of the INSTEON tools (GalleryInsteon.cpp), listed in
// the table of GalleryWindows.cpp.

#include <QPixmap>

class CGallery;

// The action group editor on an INSTEON scene step once the interface's
// responders of its group have arrived.
QPixmap InsteonSceneStepResponders(CGallery& gallery);
// The link editor on the interface's group 1 with an edited, a deleted and a
// new link.
QPixmap InsteonLinksEditor(CGallery& gallery);
// Its sheets: a sync in progress, and the server's linking mode.
QPixmap InsteonLinksBusySheet(CGallery& gallery);
QPixmap InsteonLinksLinkingSheet(CGallery& gallery);
// Its editors of a keypad's link: the group and responder-action pop-ups.
QPixmap InsteonLinksKeypadResponder(CGallery& gallery);
