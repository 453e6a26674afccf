#pragma once

// A request given up because the server stopped answering may have been done
// or not. The connection's manager notes that one was cut off so; the window
// that tells the silence takes the note once the server is heard again, to
// say so once. A connection that closes drops the note. Any thread.

// Noted by the manager when it gives up a waiting request for the silence.
void NoteRequestCutOffBySilence() noexcept;
// Whether a request was cut off so since the last take, or the connection's
// end; the note goes with the answer.
bool TakeRequestCutOffBySilence() noexcept;
