#pragma once

// main of orvane-gallery (ui/gallery/Gallery.h): "--out DIR" (default
// build/gallery), "--only NAME", "--list", "--timeout SECONDS" for the
// synchronisation (default 60). The client settings choose the server.
// Prints each picture's path; 1 when a window gave no picture or the client
// did not synchronise.
int RunGallery(int argc, char** argv);
