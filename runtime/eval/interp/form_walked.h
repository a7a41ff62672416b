// Statements of a block that its form cannot read (a native without a
// fast helper, a path that calls, a shape not compiled), run by the walker
// from inside the form at their own position, the form going on after them.
//
// When the form is read, such a statement's end is foreseen from the values
// its words hold then (form_walked_end): the statements after it are read
// from there. When the form runs, the walker evaluates the statement in the
// frames it would have around it (the round's body frame at the loop's
// result cell, the position shown at the statement), exactly as a call of a
// function made by the form is run (form_call.h): its errors, exits,
// overflow depth and trace are the walker's. The walker may end the
// statement elsewhere than foreseen (a word given a function of another
// arity meanwhile): the form then leaves the rest of the round to the
// walker from where it ended. What the statement may change is checked as
// after a call of a function (form_block.cpp).
#pragma once
#include "runtime/eval/interp/form_call.h"

namespace zan {

// Where the statement at index i of cells (the block's cells up to end)
// ends as the walker would read it with the values its words hold now: a
// set-word's or set-path's value, a call's arguments (a native's, an
// action's or a function's, with the refinements a path names), the
// operators after each operand. 0 when that cannot be told without
// evaluating (a word without a value or holding an operator first, a path
// through an object, a spec the cache cannot show). A callable whose spec
// cache was not made yet has it made, which may allocate: 0 then, with
// *parsed set (the caller reads its block again).
u32 form_walked_end(const ValueCell* cells, u32 i, u32 end, bool* parsed);
// As form_walked_end for one operand at i (an operator's right operand):
// a value, a word's value, or a call with its arguments.
u32 form_operand_end(const ValueCell* cells, u32 i, u32 end, bool* parsed);

// The walker's evaluation of the statement of site (a site without
// arguments: its index and foreseen end), in the frames it has around the
// statement; as form_user_call ends (*next: where the walker ended it).
FormCallEnd form_walked_statement(const FormCallSite& site, ValueCell* loop_base, EvalWalk& w,
                                  u32* next, bool in_body);

}  // namespace zan
