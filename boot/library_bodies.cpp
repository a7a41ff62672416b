// The table of library functions with a C++ body, split's body, and the
// checks every C++ body makes first (see library_bodies.h).
#include "boot/library_bodies.h"

#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/string_split.h"
#include "runtime/eval/interp/library_calls.h"
#include "runtime/typesystem/actions.h"

namespace zan {

const LibraryBody k_library_bodies[] = {
    {"split", library_split_entry},   {"mod", library_mod_entry, &k_mod_quick},
    {"modulo", library_modulo_entry, &k_modulo_quick},
    {"empty?", library_empty_q_entry, &k_empty_q_quick},
    {"first", library_first_entry, &k_first_quick},
    {"second", library_second_entry, &k_second_quick},
    {"third", library_third_entry, &k_third_quick},
    {"last", library_last_entry, &k_last_quick},
    {"last?", library_last_q_entry},  {"rejoin", library_rejoin_entry, &k_rejoin_quick},
    {"replace", library_replace_entry}, {"pad", library_pad_entry},
    {"to-integer", library_to_integer_entry, &k_to_integer_quick},
    {"to-string", library_to_string_entry, &k_to_string_quick},
};
const u32 k_library_body_count = sizeof k_library_bodies / sizeof k_library_bodies[0];

bool library_body_may_run(Node ctx) {
    // As the evaluated body's entry notes it first.
    library_note_caller();
    if (g_stack.climit - g_stack.ctop < LIBRARY_BODY_ROOM_FRAMES ||
        g_stack.limit - g_stack.top < LIBRARY_BODY_ROOM_CELLS)
        return false;
    if (!ctx) return true;
    // A call through an object's path runs the sealed function in the
    // object's context. A copy that an object made of it has its own body,
    // rebound to the object's words, and the object's context as its extra
    // cell (the seal gives the function itself an extra cell of 0, which
    // the copy takes as the mark of a compiled function).
    Node own = stack_top_frame()->func_ctx;
    if (!own) return false;
    const ValueCell* fn = context_owner(own);
    if (fn->type() != TYPE_FUNCTION) return false;
    const ValueCell* extra = function_more(fn, MORE_EXTRA);
    return extra->type() == TYPE_INTEGER && integer_get(extra) == 0;
}

// The arguments lie at the frame's base (the function's context reads its
// values there); the first one's cell takes the result.
void library_split_entry(Node ctx) {
    ValueCell* series = stack_arg(0);
    ValueCell* dlm = stack_arg(1);
    if (!library_body_may_run(ctx) || !string_split_takes(series, dlm)) {
        library_function_entry(ctx);
        return;
    }
    // The source asks first for the character of a one-character string.
    if (dlm->type() == TYPE_STRING) {
        ValueCell d = *dlm;
        if (action_length_q_dispatch(&d) == 1) library_note_call_from_library();
    }
    ValueCell made = *string_split_push(series, dlm);
    stack_set_last_reset(&made);
}

}  // namespace zan
