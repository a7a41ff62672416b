// A function's body run from a form of its statements kept beside it.
#pragma once

#include "runtime/core/layout.h"

namespace zan {

// Runs the body of an interpreted function whose frame is marked, its
// arguments and locals in place and its context's values pointed at them
// (fctx: that context), from the body's kept form (see form_body_kept.inc):
// DIRECT_DONE, the body's value into *out; WALK_START, nothing run, when the
// walker must run the body; else the walk index of the statement the walker
// goes on from (those before it ran). Tracing is off.
u32 form_body_run(const ValueCell* body, Node fctx, ValueCell* out);

}  // namespace zan
