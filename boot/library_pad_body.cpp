// The C++ body of pad (see library_bodies.h). Its source:
//
//     unless string? str [str: form str]
//     n: n - length? str
//     if n > 0 [
//         insert/dup either left [str][tail str] either with [c][#" "] n
//     ]
//     str
//
// The C++ body takes a string that no owner watches (so that the insert
// tells no one and runs nothing) standing within its text, or a plain value
// whose form runs nothing (a number, a char, a logic, none, a word), and a
// padding of a size the insert takes without raising; it forms and inserts
// through the actions' own entries. Anything else is the evaluated body's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/interrupt.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/typesystem/actions.h"

namespace zan {

namespace {

// The positions of the arguments and refinements in the frame.
constexpr u32 ARG_STR = 0, ARG_N = 1, ARG_LEFT = 2, ARG_WITH = 3, ARG_C = 4;

// Paddings longer than this are the evaluated body's (whose insert raises
// the error of a string grown too far).
constexpr i64 PAD_MOST = 1 << 20;

bool refinement_set(u32 at) {
    const ValueCell* r = stack_arg(at);
    return r->type() == TYPE_LOGIC && logic_get(r);
}

// Whether the C++ body takes the value to pad: a string within its text
// that no owner watches, or a value whose form runs and raises nothing.
bool pad_takes(const ValueCell* str) {
    switch (str->type()) {
        case TYPE_STRING: {
            i32 idx = series_index(str);
            return idx >= 0 && idx <= string_total_length(str) &&
                   !(series_buffer(str)->flags & SERIES_OWNED);
        }
        case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_LOGIC: case TYPE_NONE:
        case TYPE_WORD:
            return true;
        default:
            return false;
    }
}

}  // namespace

void library_pad_entry(Node ctx) {
    ValueCell* str = stack_arg(ARG_STR);
    if (!library_body_may_run(ctx) || g_interp.tracing || g_interrupt_pending ||
        stack_arg(ARG_N)->type() != TYPE_INTEGER || !pad_takes(str)) {
        library_function_entry(ctx);
        return;
    }
    bool with = refinement_set(ARG_WITH);
    if (with && stack_arg(ARG_C)->type() != TYPE_CHAR) {
        library_function_entry(ctx);
        return;
    }
    // The string padded is the answer, held on the stack while the form and
    // the insert allocate (the insert leaves its result in the frame's
    // result cell, which is the first argument's).
    ValueCell* answer;
    if (str->type() == TYPE_STRING) {
        answer = stack_push(str);
    } else {
        answer = string_push_new(16);
        ValueCell* held = stack_push(str);
        action_form_dispatch(held, answer, nullptr, FORM_NO_LIMIT);
        g_stack.top = held;
    }
    ValueCell measured = *answer;
    i64 fill = static_cast<i64>(integer_get(stack_arg(ARG_N))) -
               action_length_q_dispatch(&measured);
    if (fill > PAD_MOST) {
        g_stack.top = answer;
        library_function_entry(ctx);
        return;
    }
    if (fill > 0) {
        ValueCell* at = stack_push(answer);
        if (!refinement_set(ARG_LEFT)) series_set_index(at, string_total_length(at));
        ValueCell* pad_char = unset_push();
        char_box(pad_char, with ? char_get(stack_arg(ARG_C)) : ' ');
        action_insert_dispatch(at, pad_char, -1, false, static_cast<i32>(fill));
    }
    ValueCell made = *answer;
    stack_set_last_reset(&made);
}

}  // namespace zan
