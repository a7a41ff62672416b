// Branches of several statements left to the walker from one of their
// statements: see form_branch.h.
#include "runtime/eval/interp/form_branch.h"

namespace zan {

FormCallEnd form_branch_rest(const FormCallSite& site, u32 from, ValueCell* loop_base, EvalWalk& w,
                             u32* next, bool in_body) {
    FormCallDepth depth;
    const FormBranch& b = *site.branch;
    FormShownPosition pos(&w.block(), b.index);
    ValueCell* entry_top;
    CallFrame* body = form_conditional_frames(b, loop_base, &entry_top);
    // (The branch's frame is then eval_branch_p's.)
    const ValueCell* block = &site.list;
    // (A break or continue raised rather than left pending, as sort raises
    // one out of its comparison function and parse out of its parens,
    // becomes pending here, as the walker's loop takes it around its
    // rounds; form_call_end then ends the round with it.)
    if (from == series_head(block)) {
        run_handled(THROW_BREAK, [&] { eval_branch_from_p(block, from); });
    } else {
        // (The walk takes an interrupt at the statement it goes on from,
        // showing it, as the walker's does before each statement.)
        FormShownPosition in(block, from);
        run_handled(THROW_BREAK, [&] { eval_branch_from_p(block, from); });
    }
    // (The walker ran what it ran: a call made before it in the round no
    // longer vouches that nothing outside its frame changed.)
    g_form_call_local = false;
    u32 j = b.end;
    if (ZAN_LIKELY(!g_throw_code)) j = form_native_call_end(w, b.end, entry_top, &b.word);
    return form_call_end(body, loop_base, j, next, in_body);
}

}  // namespace zan
