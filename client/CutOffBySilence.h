#pragma once

// A request that may have changed the server's data, given up because the
// server stopped answering, may have been done or not. The connection's
// manager notes it in the silence that cut it off; once the server is heard
// again that note is due, and the window that tells the server heard again
// takes it, to say so once. A note of a later silence waits for that
// silence's end, whatever notice of an earlier one is still on its way. A
// connection that closes drops the notes: its loss is told instead. Any thread.

#include "foundation/CCString.h"

// Whether a packet of this type and name may change the server's data: any
// command; a request unless its name asks (Get, Find, Lookup, Is or Compile
// followed by a capital, or ending in Exists, Count or EnumList). A request
// of a name not known here counts as a change, so that no action the user
// may have made goes untold.
bool MayChangeServerData(int packetType, const CCString& name);

// The manager, when it gives up such a request for the current silence.
void NoteRequestCutOffBySilence() noexcept;
// The manager, as the server is heard again: the silence's note comes due.
void NoteServerHeardAgain() noexcept;
// The manager, as the connection closes.
void DropRequestCutOffBySilence() noexcept;
// Whether a note came due since the last take; the note goes with the answer.
bool TakeRequestCutOffBySilence() noexcept;
