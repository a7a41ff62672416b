// The arithmetic and ordering of two 32-bit integers, written once: the
// integer! action, pair! components and every quick path of the evaluator
// call these. Each operation either computes its integer result or
// declines, and a declined case is the action's to decide: an overflowing
// add, subtract or multiply becomes the exact float!, a zero divisor and
// -2147483648 by -1 raise their errors, an inexact divide gives a float!.
//
// Operation codes: the math codes (MATH_ADD .. MATH_XOR) and, for the
// orderings, the compare protocol's codes CMP_EQUAL .. CMP_GREATER_EQUAL.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/typesystem/actions.h"

namespace zan {

// add, subtract and multiply: false on overflow, *out then holding the
// result wrapped to 32 bits.
[[gnu::always_inline]] inline bool int_add_checked(i32 a, i32 b, i32* out) {
    return !__builtin_add_overflow(a, b, out);
}
[[gnu::always_inline]] inline bool int_subtract_checked(i32 a, i32 b, i32* out) {
    return !__builtin_sub_overflow(a, b, out);
}
[[gnu::always_inline]] inline bool int_multiply_checked(i32 a, i32 b, i32* out) {
    return !__builtin_mul_overflow(a, b, out);
}

// power of an integer to an exponent of zero or more, by squaring: false
// when a product overflows (power then computes it in floats).
inline bool int_power_checked(i32 base, i32 e, i32* out) {
    i32 result = 1;
    i32 b = base;
    while (e != 0) {
        if ((e & 1) && !int_multiply_checked(result, b, &result)) return false;
        e >>= 1;
        if (e != 0 && !int_multiply_checked(b, b, &b)) return false;
    }
    *out = result;
    return true;
}

// Why divide or remainder cannot give an integer: the error the action
// raises for these operands, or none.
enum class IntDivision : u8 { ok, zero_divisor, overflow };
[[gnu::always_inline]] constexpr IntDivision int_division_check(i32 a, i32 b) {
    if (b == 0) return IntDivision::zero_divisor;
    if (a == INT32_MIN && b == -1) return IntDivision::overflow;
    return IntDivision::ok;
}

// remainder (the sign of the dividend's): false, *out unchanged, when the
// action raises its error.
[[gnu::always_inline]] inline bool int_remainder_checked(i32 a, i32 b, i32* out) {
    if (int_division_check(a, b) != IntDivision::ok) return false;
    *out = a % b;
    return true;
}

// remainder's fast helper (see ActionQuick): two integers whose remainder
// raises nothing, the integer! over a copy of the first (its header kept, as
// the action keeps it); any other operands are the action's.
[[gnu::always_inline]] inline bool int_remainder_quick(ValueCell* a, ValueCell* out) {
    i32 r;
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER ||
        !int_remainder_checked(integer_get(a), integer_get(a + 1), &r))
        return false;
    *out = a[0];
    out->data2 = static_cast<u32>(r);
    return true;
}

// even?'s and odd?'s fast helpers: an integer!, the logic! the integer's
// own entry gives; any other value is the action's.
[[gnu::always_inline]] inline bool int_even_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER) return false;
    logic_box(out, integer_even_q(a));
    return true;
}
[[gnu::always_inline]] inline bool int_odd_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER) return false;
    logic_box(out, integer_odd_q(a));
    return true;
}

// divide: false, nothing written, when the action raises its error;
// otherwise the quotient truncated toward zero, and whether it is exact
// (an inexact quotient is a float! in the action).
[[gnu::always_inline]] inline bool int_divide_checked(i32 a, i32 b, i32* quotient, bool* exact) {
    if (int_division_check(a, b) != IntDivision::ok) return false;
    *quotient = a / b;
    *exact = a % b == 0;
    return true;
}

// Every operation whose result is an integer! whenever it is computed
// (all but divide): false when it declines; *out is unchanged then except
// for an overflowing add, subtract or multiply (the wrapped result).
[[gnu::always_inline]] inline bool int_math_checked(i32 op, i32 a, i32 b, i32* out) {
    i32 r;
    switch (op) {
        case MATH_ADD:
            if (!int_add_checked(a, b, &r)) goto overflow;
            break;
        case MATH_SUBTRACT:
            if (!int_subtract_checked(a, b, &r)) goto overflow;
            break;
        case MATH_MULTIPLY:
            if (!int_multiply_checked(a, b, &r)) goto overflow;
            break;
        case MATH_REMAINDER:
            if (!int_remainder_checked(a, b, &r)) return false;
            break;
        case MATH_OR: r = a | b; break;
        case MATH_AND: r = a & b; break;
        case MATH_XOR: r = a ^ b; break;
        default: return false;
    }
    *out = r;
    return true;
overflow:
    *out = r;
    return false;
}

// The float! result the action gives where the integer one declined: the
// exact sum, difference or product of an overflow, and the quotient of an
// inexact divide (in doubles, which hold every such result exactly or
// rounded once).
[[gnu::always_inline]] inline double int_math_as_float(i32 op, i32 a, i32 b) {
    double x = a, y = b;
    switch (op) {
        case MATH_ADD: return x + y;
        case MATH_SUBTRACT: return x - y;
        case MATH_MULTIPLY: return x * y;
        default: return x / y;
    }
}

// The order of a and b: -1, 0 or 1.
[[gnu::always_inline]] constexpr i32 int_order(i32 a, i32 b) { return a < b ? -1 : a > b ? 1 : 0; }

// A comparison of two integers (op: CMP_EQUAL .. CMP_GREATER_EQUAL; the
// approximate and the strict equality are the same for integers).
[[gnu::always_inline]] constexpr bool int_compare(i32 op, i32 a, i32 b) {
    switch (op) {
        case CMP_EQUAL: case CMP_STRICT_EQUAL: return a == b;
        case CMP_NOT_EQUAL: return a != b;
        case CMP_LESSER: return a < b;
        case CMP_LESSER_EQUAL: return a <= b;
        case CMP_GREATER: return a > b;
        default: return a >= b;
    }
}

}  // namespace zan
