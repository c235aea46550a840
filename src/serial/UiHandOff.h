#pragma once
// The receiver thread's way onto the user-interface thread: an owner queue
// (OwnerQueue.h) whose owner is the window.
//
// The receiver queues calls (the chunk hand-offs, its warnings and the news
// that it ended) and never waits for them: a serial line does not wait for a
// busy window. Whenever the user-interface thread itself waits for the
// receiver (pause, end), it serves the queue meanwhile through ServeUntil.
//
// Calls still queued when the hand-off is destroyed are dropped unrun. The
// receiver serves its chunk hand-offs to the end before it lets go (WaitFor),
// so no received byte is among them; its other calls (a warning, an end)
// check first that the receiver still lives, and do nothing once it is gone.

#include "OwnerQueue.h"

namespace lm417 {

using TUiHandOff = TOwnerQueue;

} // namespace lm417
