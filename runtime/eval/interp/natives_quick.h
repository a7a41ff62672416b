// The natives' fast helpers: the same column as the actions' (ActionQuick,
// actions.h), for the natives whose common operands have a quick case
// (shift of two integers, and shift/left; max, min, zero?, negative?,
// positive? and square-root of numbers). A helper answers completely on
// the arguments in hand or declines having changed nothing; the native's
// own entry computes the same case through the same code.
#pragma once
#include <array>

#include "runtime/core/cell.h"
#include "runtime/eval/interp/natives.h"
#include "runtime/typesystem/actions.h"

namespace zan {

// The column, by native number (row 0 and the natives without a helper
// empty).
extern const std::array<ActionQuickRow, NAT_END_> g_native_quick;

// The row of native number n when it has a fast helper, else null.
inline const ActionQuickRow* native_quick_row(u32 n) {
    if (n >= NAT_END_) return nullptr;
    const ActionQuickRow* r = g_native_quick.data() + n;
    return r->fn ? r : nullptr;
}

// shift's arithmetic on two integers: right (arithmetic) by default, left,
// or right filling with zeros (logical); a negative count shifts by none.
i32 shift_integer(i32 data, i32 bits, bool left, bool logical);

// negative? (or positive?) of an integer or a float, and square-root of one:
// the natives' own entries answer these cases through the same helpers.
bool sign_test_quick(ValueCell* a, ValueCell* out, bool negative);
bool square_root_quick(ValueCell* a, ValueCell* out);

}  // namespace zan
