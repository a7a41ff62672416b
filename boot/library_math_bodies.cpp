// The C++ bodies of mod and modulo (see library_bodies.h), for two
// integers. Each step is the source's step on 32-bit integers; a sum or
// difference that would leave 32 bits (a float! in the source from there
// on), a zero divisor and an absolute value of -2147483648 are the
// evaluated body's to compute or to raise.
#include <cstdint>

#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/integer.h"
#include "runtime/typesystem/integer_ops.h"

namespace zan {

namespace {

// mod a b: false when a step leaves the integers or raises.
//   if (r: a % b) < 0 [r: r + b]
//   a: absolute a
//   either all [a + r = (a + b) r + r - b > 0][r - b][r]
bool mod_integers(i32 a, i32 b, i32* out) {
    i32 r;
    if (!int_remainder_checked(a, b, &r)) return false;
    if (r < 0 && !int_add_checked(r, b, &r)) return false;
    if (a == INT32_MIN) return false;
    if (a < 0) a = -a;
    i32 ar, ab;
    if (!int_add_checked(a, r, &ar) || !int_add_checked(a, b, &ab)) return false;
    if (ar == ab) {
        i32 rr, d;
        if (!int_add_checked(r, r, &rr) || !int_subtract_checked(rr, b, &d)) return false;
        if (d > 0 && !int_subtract_checked(r, b, &r)) return false;
    }
    *out = r;
    return true;
}

// modulo a b:
//   r: mod a absolute b
//   either any [a - r = a r + b = b][0][r]
bool modulo_integers(i32 a, i32 b, i32* out) {
    if (b == INT32_MIN) return false;
    i32 r;
    if (!mod_integers(a, b < 0 ? -b : b, &r)) return false;
    i32 d;
    if (!int_subtract_checked(a, r, &d)) return false;
    if (d == a) {
        *out = 0;
        return true;
    }
    i32 s;
    if (!int_add_checked(r, b, &s)) return false;
    *out = s == b ? 0 : r;
    return true;
}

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

}  // namespace

void library_mod_entry(Node ctx) { integer_body_entry<mod_integers, false>(ctx); }
void library_modulo_entry(Node ctx) { integer_body_entry<modulo_integers, true>(ctx); }

}  // namespace zan
