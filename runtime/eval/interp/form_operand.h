// Calls of interpreted functions standing as operands inside a loop body's
// statement, made by the loop's form (form_block.cpp).
//
// The statement (with or without a set-word, or with a set-path) holds the
// call as an operator's right operand, or as the whole statement of a
// paren, and that paren (or an operator's frame around it) stands as the
// head of an expression or as an operator's right operand, nested a few
// deep; a set-path's value may also be the call itself:
//   s: s * 2 + f i j
//   s: (s + f i 1 2 3) and 65535
//   s: 1 + (f i) + (g i)
//   s: a - (b * (f i))
//   o/x: f o/x        o/x: o/x + f 1
// The form computes what comes before the call (the heads and the
// operators before it, the call's arguments) as it computes any operand,
// giving the statement to the walker from its start when it cannot. Then
// it lays out the stacks as the walker has them when its call of the
// function begins: the round's body frame, the set-word's frame with the
// set-word pushed (or the set-path's frame), for each level the paren's frame or the left operand
// with the operator's frame above it, the callable pushed; the position
// shows the statement, inside a paren the paren's statement. The call goes
// through the walker's own entry (form_call_function) and everything after
// it, up to the statement's end, is the walker's own code: each operator's
// pop and operation and the operators after it, the end of each paren's
// walk, the operators after a paren, the set-word's or the set-path's
// store. So a callee that
// changes anything (redefines a word, edits the block, switches tracing on,
// runs a collection) finds the rest of the statement evaluated as the
// walker evaluates it, and the form's checks after a call (those of a
// statement call, form_block.cpp) decide how the round goes on.
#pragma once
#include "runtime/eval/interp/form_call.h"

namespace zan {

// One level between the statement and the call, outermost first.
struct FormOperandLevel {
    ValueCell cell;           // the operator's word, or the paren (copies)
    const ValueCell* opslot;  // the operator word's value slot when the form was read
    u32 at;                   // walk index of the operator or the paren in its walk
    bool paren;               // a paren's frame (else an operator's, over its left operand)
    bool head;                // a paren heading its expression (else an operator's right operand)
    bool traced;              // an operator's: its expression went through eval_expr,
                              // whose end sends the expression's event
};

struct FormOperandSite {
    static constexpr u32 MAX_LEVELS = 4;
    FormCallSite call;  // the function's word, its guards, its arguments
    FormOperandLevel levels[MAX_LEVELS];
    u32 nlevels;  // none: the call is a set-path's value
    u32 nleft;
    ValueCell setpath;  // the statement's set-path (a copy), when has_setpath
    bool has_setpath;
    bool pushed;  // the statement's expression is pushed (a set-word's or set-path's value)  // the operators' levels: their left operands come first on the form's stack
};

// The call of site, the left operands of its operators' levels at vals
// (outermost first) and its nargs arguments after them (the form's stack).
// loop_base: the loop frame's result cell. *next receives the walk index
// the statement ended at. As form_user_call (in_body too).
FormCallEnd form_operand_call(const FormOperandSite& site, const ValueCell* vals,
                              ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body);

}  // namespace zan
