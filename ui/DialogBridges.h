#pragma once

// Between the core's broadcasts and the INSTEON tools: the define-device and
// device-sync wizards run application-modal, one of each kind at a time, and
// get the broadcasts that arrive while they run; the link-table and debug
// windows get theirs when open. And the database chooser the application
// edge runs when the local server cannot load its database.
//
// The wizards and windows themselves come with the device tools; they stand
// behind the interfaces below. Main thread only.

#include "foundation/CCString.h"

// ---- the database chooser -----------------------------------------------------------

// Runs the create-or-select database dialog; the chosen file's alias text,
// empty when nothing was chosen.
CCString RunCreateSelectDbDialog();
