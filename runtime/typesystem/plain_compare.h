// Comparisons of values other than numbers whose answer needs no call frame:
// char! against char! or integer!, and the text and word datatypes, whose
// compare entries neither raise errors, allocate nor run code, and
// blocks and objects holding only such values a few levels deep. The
// answer is the one the comparison natives give, bit for bit.
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace zan {

// The comparison op (CMP_EQUAL .. CMP_GREATER_EQUAL) of left and right, the
// logic! answer over left; false (nothing changed) when the comparison has
// to run in full (another datatype, or an error to raise).
bool plain_compare_inline(i32 op, ValueCell* left, const ValueCell* right);

// Set while plain_compare_inline runs a block's or an object's comparison:
// the cycle-stack depth at which nested comparisons stop (0 otherwise).
extern i32 g_compare_bound;
// The answer of a comparison so stopped, or reaching a datatype it does
// not take.
constexpr i32 CMP_DECLINED = INT32_MIN;
// Whether a nested comparison of a with b must stop under g_compare_bound.
bool compare_bound_declines(const ValueCell* a, const ValueCell* b);

}  // namespace zan
