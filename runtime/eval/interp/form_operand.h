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
// or, at the statement's own level, the call may fill the branch of an
// either, if or unless standing as the operator's right operand, alone or
// filling a paren:
//   s: s + either block? x [f x] [x]
//   s: s + (either block? x [f x] [x])
// The form computes what comes before the call (the heads and the
// operators before it, the call's arguments) as it computes any operand,
// giving the statement to the walker from its start when it cannot. Then
// it lays out the stacks as the walker has them when its call of the
// function begins: the round's body frame, the set-word's frame with the
// set-word pushed (or the set-path's frame), for each level the paren's frame or the left operand
// with the operator's frame above it, or the conditional's call (its
// callable pushed, its native frame holding the condition and the blocks,
// the branch's frame), the callable pushed; the position shows the
// statement, inside a paren the paren's statement, inside a branch the
// branch's. The call goes
// through the walker's own entry (form_call_function) and everything after
// it, up to the statement's end, is the walker's own code: each operator's
// pop and operation and the operators after it, the end of each paren's
// walk, the operators after a paren, the set-word's or the set-path's
// store. So a callee that
// changes anything (redefines a word, edits the block, switches tracing on,
// runs a collection) finds the rest of the statement evaluated as the
// walker evaluates it, and the form's checks after a call (those of a
// statement call, form_block.cpp) decide how the round goes on.
// The one shortcut: when the rest of the statement is only integer
// operators over the levels' left operands, literals and words (the
// site's tail, read with the form) and the form's checks after a call
// pass once the call returns, the statement's value is computed from the
// call's value, stored, and the frames above the round's are dropped at
// once; what the walker would have done there shows nowhere (no event
// without tracing, no error without an overflow or another type, either
// of which leaves the rest to the walker's code, nothing changed).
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
    // A conditional's call (the last level, an operator's right operand):
    // the conditional, its condition kept by the form's test, and the
    // number of the branch whose one statement is the call; null for a
    // paren's or an operator's level.
    const FormBranch* branch;
    u32 taken;
    // (In a condition site, form_condition_call, each level is a native's
    // call whose first argument is the next level: the conditional's, then
    // not's; opslot holds the native, cell is its word.)
};

// One step of a site's tail (what its statement does after the call), on
// integers: acc = left operand number left OP acc (TAIL_LEFT), else
// acc = acc OP the literal lit (TAIL_LIT) or the value in a word's slot
// (TAIL_SLOT). A comparison is only the last step.
enum : u8 { TAIL_LEFT, TAIL_LIT, TAIL_SLOT };
struct FormTailStep {
    const ValueCell* slot;  // TAIL_SLOT: the word's value slot (else null)
    i32 lit;
    i32 code;               // the operator's infix_code
    u32 left;
    u8 kind;
};

struct FormOperandSite {
    static constexpr u32 MAX_LEVELS = 4;
    static constexpr u32 MAX_TAIL = 8;
    FormCallSite call;  // the function's word, its guards, its arguments
    FormOperandLevel levels[MAX_LEVELS];
    u32 nlevels;  // none: the call is a set-path's value
    u32 nleft;
    // The last level is a conditional's (the call fills its branch): the
    // second, or the third after a paren's.
    bool cond;
    // The levels the room for the walker's frames is checked for (a
    // conditional's native frame, its branch's and their cells besides).
    u32 room_levels;
    ValueCell setpath;  // the statement's set-path (a copy), when has_setpath
    bool has_setpath;
    bool pushed;  // the statement's expression is pushed (a set-word's or set-path's value)  // the operators' levels: their left operands come first on the form's stack
    // The rest of the statement after the call, when it is only integer
    // operators over its levels' left operands, values and words' slots
    // (innermost first), up to tail_end in the statement's walk; then the
    // set-word's store into dest (null: no set-word).
    FormTailStep tail[MAX_TAIL];
    u32 ntail;
    u32 tail_end;
    bool has_tail;
    ValueCell* dest;
    // Runs in a row whose tail declined (a value of another type, an
    // overflow, a check failed); from TAIL_TRIES on the site runs without
    // its tail until the form is read again.
    static constexpr u32 TAIL_TRIES = 16;
    mutable u32 tail_declines;
    mutable bool tail_off;
    // A condition site's (I_CCALL): the call is the condition of the
    // statement's own conditional fb, its value given back to the form
    // (form_condition_call) when the walker's code after it ends the
    // condition at cond_end.
    u32 cond_end;
    // The form's instructions after I_CCALL taking the operators after the
    // call (none: no operator follows it). The call is then made without
    // the walker's look for an operator, and a step of them that gives way
    // hands the condition to the walker from the call's value
    // (form_condition_after).
    u8 cond_ops;
    const FormBranch* fb;
    // The conditional's value when the form was read: the walker's call
    // holds it from before the condition, whatever the call does to its
    // word.
    ValueCell conditional;
    // A call with a tail whose callee's body runs from a flat list of its
    // own (form_body_at_once) is made without the walker's frames when the
    // list and the tail both run to their end: nothing could have seen the
    // frames. args_at: where the walker's call lays the callee's values,
    // counted from the round's result cell (the set-word, the operators'
    // left operands and the callable pushed below them).
    u32 args_at;
};

// The call of site, the left operands of its operators' levels at vals
// (outermost first) and its nargs arguments after them (the form's stack).
// loop_base: the loop frame's result cell. *next receives the walk index
// the statement ended at. As form_user_call (in_body too).
// gate(form, local): asked after the call when the site has a tail, whether
// everything the form read stands as read (the form's checks after a
// call, not needed when local: the call changed nothing outside the
// callee's frame, g_form_call_local); when it agrees and the tail computes the statement's value
// (integers, no overflow), the value is stored and the statement ends
// there: FormCallEnd::tailed. Else the walker's code goes on.
FormCallEnd form_operand_call(const FormOperandSite& site, const ValueCell* vals,
                              ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body,
                              bool (*gate)(void*, bool), void* form);

// The call of a condition site: as form_operand_call, inside the
// frames of its native levels; when the walker's code after the call ends
// the condition where the form read it and its value is one the form's
// test takes (not unset!, tracing off, no interrupt pending), the frames
// are dropped, nothing of the conditional having run, and the value goes
// to *out: FormCallEnd::tailed. Otherwise the walker's own code finishes
// the statement (each native's other arguments and its run).
FormCallEnd form_condition_call(const FormOperandSite& site, const ValueCell* args,
                                ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body,
                                ValueCell* out);

// The conditional of a condition site whose call's value is at value, the
// operators after the call not yet taken: the walker's frames as
// form_condition_call lays them, the value where the call left it, then the
// walker's own code from the operators on. As form_user_call ends.
FormCallEnd form_condition_after(const FormOperandSite& site, const ValueCell* value,
                                 ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body);

// The conditional of a condition site whose condition's value the form
// has kept in its cond cell, run by the walker from there: its call as the
// walker makes it (the callable pushed, the native's frame holding the
// condition and the blocks), then the native's own run of its branch and
// the operators after it. As form_user_call ends.
FormCallEnd form_condition_rest(const FormOperandSite& site, ValueCell* loop_base, EvalWalk& w,
                                u32* next, bool in_body);

}  // namespace zan
