#pragma once

// A dialog that belongs to the connection it was opened on: a question or a
// file dialog asked on one database must never answer on another. When the
// connection epoch changes while it is open (a disconnect, a switched
// database, the data loaded again), the dialog is rejected, so its run ends as
// its Cancel, whatever the dialog does after that.

class QDialog;

// Rejects the dialog when the connection epoch moves on from the current one.
// The watch goes with the dialog. Call it before the dialog runs.
void EndWithConnection(QDialog& dialog);
