// The C++ bodies of to-integer and to-string (see library_bodies.h): to's
// conversion, for the values it converts without an error and without
// running code of the language; any other is the evaluated body's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/eval/interp/library_calls.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/services.h"

namespace zan {

namespace {

// to integer! of v as integer_to's rules give it: numbers and chars, and
// a string! of an integer's text; false where they raise an error.
bool integer_of(const ValueCell* v, ValueCell* out) {
    if (integer_to_quick(v, out)) return true;
    if (v->type() != TYPE_STRING || !g_services.scan_integer_text) return false;
    SeriesBuffer* b = series_buffer(v);
    u32 unit = b->unit();
    i32 total = static_cast<i32>(b->used_bytes() / unit);
    i32 idx = series_index(v);
    if (idx > total) idx = total;
    if (idx < 0) idx = 0;
    i32 error = 0;
    i32 n = g_services.scan_integer_text(b->head_ptr() + static_cast<size_t>(idx) * unit,
                                         static_cast<u32>(total - idx), unit, &error);
    if (error != 0) return false;
    integer_box(out, n);
    return true;
}

// The values whose text to string! writes as form does, raising nothing.
bool formed_as_string(u32 t) {
    switch (t) {
        case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_PERCENT: case TYPE_CHAR: case TYPE_WORD:
        case TYPE_LOGIC:
            return true;
        default:
            return false;
    }
}

// Whether a quick case may answer: room for the walker's call, the caller
// noted as the call notes it.
bool quick_may_answer() {
    if (!library_quick_room()) return false;
    g_library_caller_is_library = false;
    return true;
}

bool to_integer_quick(ValueCell* a, ValueCell* out) {
    if (!quick_may_answer()) return false;
    ValueCell made;
    if (!integer_of(a, &made)) return false;
    *out = made;
    return true;
}

// (Made with the collector held, when no collection is due, as form's
// helper makes its string.)
bool to_string_quick(ValueCell* a, ValueCell* out) {
    if (!formed_as_string(a->type()) || !quick_may_answer()) return false;
    return form_made_at_once(a, out);
}

}  // namespace

const ActionQuickRow k_to_integer_quick = action_quick_pure_row(
    to_integer_quick, false,
    (u64(1) << TYPE_INTEGER) | (u64(1) << TYPE_CHAR) | (u64(1) << TYPE_FLOAT) |
        (u64(1) << TYPE_PERCENT) | (u64(1) << TYPE_STRING));
const ActionQuickRow k_to_string_quick = action_quick_pure_row(
    to_string_quick, false,
    (u64(1) << TYPE_INTEGER) | (u64(1) << TYPE_FLOAT) | (u64(1) << TYPE_PERCENT) |
        (u64(1) << TYPE_CHAR) | (u64(1) << TYPE_WORD) | (u64(1) << TYPE_LOGIC));

// to integer! :value
void library_to_integer_entry(Node ctx) {
    ValueCell made;
    if (!library_body_may_run(ctx) || !integer_of(stack_arg(0), &made)) {
        library_function_entry(ctx);
        return;
    }
    stack_set_last_reset(&made);
}

// to string! :value
void library_to_string_entry(Node ctx) {
    ValueCell* v = stack_arg(0);
    u32 t = v->type();
    if (!library_body_may_run(ctx) || !(formed_as_string(t) || t == TYPE_STRING)) {
        library_function_entry(ctx);
        return;
    }
    ValueCell* proto = datatype_push(TYPE_STRING);
    ValueCell made = *action_to_dispatch(proto, v);
    stack_set_last_reset(&made);
}

}  // namespace zan
