// Calls of actions answered by their fast helpers (ActionQuick, actions.h)
// on arguments evaluated without the call's frame: by the walker, when
// every argument is an expression it evaluates without a frame, and by the
// loops' forms, which read the call once.
#pragma once
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/typesystem/actions.h"

namespace zan {

// The fast helper's row of a callable value (an action with a helper in
// the column), or null.
inline const ActionQuickRow* quick_row_of(const ValueCell* fn) {
    return fn->type() == TYPE_ACTION ? action_quick_row(callable_entry(fn)) : nullptr;
}

// The row of the action fn when a form may call its helper on arguments of
// any datatype the row takes without checking them against the spec: the
// action's spec cache is read already, it names the row's count of plain
// parameters (a call without a refinement takes those), and each
// parameter's typeset holds every datatype the row takes there. Else null
// (an action made with another spec, whose calls are the walker's).
const ActionQuickRow* quick_row_for_form(const ValueCell* fn);

// The call at walk index i of the word holding the action fn (row q its
// helper's; fn read since the last allocation), answered by the helper when
// every argument is an expression the walker evaluates without a frame
// (pure_expr_in: a value, a word holding a plain value, inline operators on
// such operands, parens of them) of a datatype its parameter's typeset
// takes: the value into *out and the index after the call. 0, nothing
// changed, when the ordinary call must be made (which evaluates the
// arguments again, in its frame, and raises any error there). Tracing is
// off. Only with room for every frame the ordinary call would mark, so
// that the stacks overflow where they did.
u32 quick_action_call(EvalWalk& w, u32 i, const ValueCell* fn, const ActionQuickRow* q,
                      ValueCell* out);

}  // namespace zan
