// Branches of several statements run by a block's form (form_block.cpp).
//
// A conditional (either, if, unless) standing as a whole statement may
// have a branch of several statements: once the form has decided the
// condition, it runs the branch's statements one after the other, each as
// a statement of the round is run. A statement that gives way, and every
// statement after it in the branch, are then the walker's, which goes on
// from that exact statement inside the frames it would have there: the
// round's (or the body's) frame at the loop's result cell, the
// conditional's call as the walker makes it (the callable pushed, its
// native frame holding the condition and the blocks) and the branch's own
// frame, its walk going on from that statement to the branch's end; the
// end of the conditional's call is the walker's own code. The statements
// before it ran in the form and stay done, as the walker's would.
#pragma once
#include "runtime/eval/interp/form_call.h"

namespace zan {

// The walker's run of the branch of site (site.branch, site.taken) from
// walk index from of the branch's block to its end, then of the rest of
// the conditional's call, in the frames the walker has there; as
// form_user_call ends (*next: where the walker ended the statement).
// The frames it marks before the walker's own (the round's, the
// conditional's, the branch's) are within the room the rounds or the
// body checked on entry, as a one-statement branch's are: nothing here
// gives way.
FormCallEnd form_branch_rest(const FormCallSite& site, u32 from, ValueCell* loop_base, EvalWalk& w,
                             u32* next, bool in_body);

}  // namespace zan
