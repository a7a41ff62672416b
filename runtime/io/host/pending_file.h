// A file that exists only while a write is under way (the temporary file
// beside a target being replaced): a termination signal (SIGTERM, SIGHUP)
// that ends the process while it is there removes it first.
#pragma once

namespace zan {

// Creates the temporary file from the mkostemp pattern (whose X's are
// filled in) with the given flags and notes its name for the signal
// handlers, both with those signals held back in this thread and the
// handler of any other thread waiting for the name, so that no signal finds
// the file made but not noted. Returns the descriptor, or -1 (errno set).
int pending_file_create(char* pattern, int flags);

// The pending file is gone (renamed or removed) or is no longer the
// handlers' to remove.
void pending_file_clear();

// After a step of the write failed: when a termination signal took the
// pending file away (its handler runs in whichever thread the signal
// reached, and the process ends just after), waits up to two seconds for
// that end, so that the write is not reported failed by a process that is
// going anyway. Returns at once otherwise.
void pending_file_await_end();

}  // namespace zan
