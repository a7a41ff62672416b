// Calls of interpreted functions standing as an operator's right operand
// in a loop body's statement, made by the loop's form (direct_rounds.cpp).
//
// Two shapes of statement, each with or without a set-word:
//   s: s * 2 + f i j           the call the right operand of the last
//                              operator of the statement's expression;
//   s: (s + f i 1 2 3) and 65535
//                              the same inside a paren holding that one
//                              expression, the paren the statement's head,
//                              any operators after it.
// The form computes what comes before the call (the head, the operators
// before the call's, the call's arguments) as it computes any operand,
// giving the statement to the walker from its start when it cannot. Then
// it lays out the stacks as the walker has them when its call of the
// function begins: the round's body frame, the set-word's frame with the
// set-word pushed, the paren's frame, the left operand and the operator's
// frame above it, the callable pushed; the position shows the statement
// (inside the paren: the paren's statement). The call goes through the
// walker's own entry (form_call_function) and everything after it, up to
// the statement's end, is the walker's own code: the operator's pop and
// operation, the operators after the call, the end of the paren's walk,
// the operators after the paren, the set-word's store. So a callee that
// changes anything (redefines a word, edits the block, switches tracing on,
// runs a collection) finds the rest of the statement evaluated as the
// walker evaluates it, and the form's checks after a call (those of a
// statement call, direct_rounds.cpp) decide how the round goes on.
#pragma once
#include "runtime/eval/interp/form_call.h"

namespace zan {

struct FormOperandSite {
    FormCallSite call;   // the function's word, its guards, its arguments
    ValueCell opword;    // the operator's word before the call (a copy)
    const ValueCell* opslot;  // its value slot when the form was read
    ValueCell paren;     // the paren holding the expression (a copy), when in_paren
    u32 pat;             // walk index of the paren in the body, when in_paren
    bool in_paren;
};

// The call of site, its left operand at left and its nargs arguments just
// above it (the form's stack). loop_base: the loop frame's result cell.
// *next receives the walk index the statement ended at. As form_user_call.
FormCallEnd form_operand_call(const FormOperandSite& site, const ValueCell* left,
                              ValueCell* loop_base, EvalWalk& w, u32* next);

}  // namespace zan
