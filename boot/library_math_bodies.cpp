// The C++ bodies of mod and modulo (see library_bodies.h), for two
// integers: the rules of integer_modulo.h; whatever those decline is the
// evaluated body's to compute or to raise.
#include <cstdint>

#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/integer.h"
#include "runtime/eval/interp/library_calls.h"
#include "runtime/typesystem/integer_modulo.h"

namespace zan {

namespace {

// The shared integer rules (integer_modulo.h), as the bodies' computations.
bool mod_integers(i32 a, i32 b, i32* out) { return int_mod_checked(a, b, out); }
bool modulo_integers(i32 a, i32 b, i32* out) { return int_modulo_checked(a, b, out); }

// The two arguments when both are integers.
bool two_integers(i32* a, i32* b) {
    const ValueCell* x = stack_arg(0);
    const ValueCell* y = stack_arg(1);
    if (x->type() != TYPE_INTEGER || y->type() != TYPE_INTEGER) return false;
    *a = integer_get(x);
    *b = integer_get(y);
    return true;
}

// The entry of a body computing an integer from two: the result in the
// frame's result cell, or the evaluated body. calls_library: the source
// calls another library function (modulo calls mod), a call made by
// library code, which the C++ body notes as the source's would.
template <bool (*compute)(i32, i32, i32*), bool calls_library>
void integer_body_entry(Node ctx) {
    i32 a, b, r;
    if (!library_body_may_run(ctx) || !two_integers(&a, &b) || !compute(a, b, &r)) {
        library_function_entry(ctx);
        return;
    }
    if (calls_library) library_note_call_from_library();
    ValueCell made;
    integer_box(&made, r);
    stack_set_last_reset(&made);
}

// The quick cases of mod and modulo, for a form: two integers the shared
// rules answer, with room for the walker's call; the caller noted as the
// call notes it (modulo's source calls mod, a call by library code).
template <bool (*compute)(i32, i32, i32*), bool calls_library>
bool integer_quick(ValueCell* a, ValueCell* out) {
    i32 r;
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER || !library_quick_room() ||
        !compute(integer_get(a), integer_get(a + 1), &r))
        return false;
    g_library_caller_is_library = calls_library;
    integer_box(out, r);
    return true;
}

constexpr ActionQuickRow integer_quick_row(ActionQuick fn) {
    constexpr u64 integer = u64(1) << TYPE_INTEGER;
    constexpr u64 layout = u64(1) << (TYPE_INTEGER ^ 7);
    return ActionQuickRow{fn, 2, false, false, false, {integer, integer, 0}, {layout, layout, 0},
                          {0, nullptr}};
}

}  // namespace

constexpr ActionQuickRow k_mod_quick = integer_quick_row(integer_quick<mod_integers, false>);
constexpr ActionQuickRow k_modulo_quick = integer_quick_row(integer_quick<modulo_integers, true>);

void library_mod_entry(Node ctx) { integer_body_entry<mod_integers, false>(ctx); }
void library_modulo_entry(Node ctx) { integer_body_entry<modulo_integers, true>(ctx); }

}  // namespace zan
