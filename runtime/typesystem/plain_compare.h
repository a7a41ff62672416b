// Comparisons of values other than numbers whose answer needs no call frame:
// char! against char! or integer!, and the text and word datatypes, whose
// compare entries neither raise errors, allocate nor run code. The answer
// is the one the comparison natives give, bit for bit.
#pragma once
#include "runtime/core/cell.h"

namespace zan {

// The comparison op (CMP_EQUAL .. CMP_GREATER_EQUAL) of left and right, the
// logic! answer over left; false (nothing changed) when the comparison has
// to run in full (another datatype, or an error to raise).
bool plain_compare_inline(i32 op, ValueCell* left, const ValueCell* right);

}  // namespace zan
