// The number steps of the loop form's expressions when an operand is not
// an integer! or an integer operation declines (overflow, an inexact or
// zero divide): the operator's inline step of number_infix.h on a cell,
// exactly as the walker's operator step computes it. Whatever that
// declines (another datatype, a zero divisor, remainder of floats, an
// operator after a comparison) is the walker's, from the statement.
#pragma once
#include "runtime/eval/interp/form_inline_steps.h"

namespace zan {

// One operator step (a code of infix_code) on the value in acc and the
// operand right, the result over acc; false (the walker's) when the
// inline step declines.
__attribute__((noinline)) inline bool form_number_step(i32 code, ValueCell* acc,
                                                       const ValueCell* right) {
    return number_op_inline(code, acc, right);
}

}  // namespace zan
