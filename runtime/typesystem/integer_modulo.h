// The library's mod and modulo (and the // operator) on two 32-bit
// integers, step by step as their source bodies compute them:
//   mod a b:     if (r: a % b) < 0 [r: r + b]
//                a: absolute a
//                either all [a + r = (a + b) r + r - b > 0][r - b][r]
//   modulo a b:  r: mod a absolute b
//                either any [a - r = a r + b = b][0][r]
// Each declines (false, *out unchanged) where a step of the source leaves
// the integers (a sum or difference past 32 bits becomes a float!) or
// raises (a zero divisor, the absolute value of -2147483648): those cases
// are the evaluated body's. The library's C++ bodies and the evaluator's
// forms both compute through these.
#pragma once
#include <cstdint>

#include "runtime/typesystem/integer_ops.h"

namespace zan {

[[gnu::always_inline]] inline bool int_mod_checked(i32 a, i32 b, i32* out) {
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

[[gnu::always_inline]] inline bool int_modulo_checked(i32 a, i32 b, i32* out) {
    if (b == INT32_MIN) return false;
    i32 r;
    if (!int_mod_checked(a, b < 0 ? -b : b, &r)) return false;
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

}  // namespace zan
