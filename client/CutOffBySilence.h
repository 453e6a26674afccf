#pragma once

// A request that may have changed the server's data (RequestKinds.h), given
// up because the server stopped answering, may have been done or not. The
// connection's manager notes it in the silence that cut it off; once the
// server is heard again that note is due, and the window that tells the
// server heard again takes it, to say so once. A note of a later silence
// waits for that silence's end, whatever notice of an earlier one is still
// on its way. A connection that closes drops the notes: its loss is told
// instead. Any thread.

// The manager, when it gives up such a request for the current silence.
void NoteRequestCutOffBySilence() noexcept;
// The manager, as the server is heard again: the silence's note comes due.
void NoteServerHeardAgain() noexcept;
// The manager, as the connection closes.
void DropRequestCutOffBySilence() noexcept;
// Whether a note came due since the last take; the note goes with the answer.
bool TakeRequestCutOffBySilence() noexcept;
