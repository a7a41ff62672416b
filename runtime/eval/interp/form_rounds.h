// The loops' rounds and parse's parens run from a form of their blocks
// (form_block.cpp), and the room the forms keep for the frames of the
// walker's calls they stand for.
#pragma once
#include "runtime/eval/interp/interp_internal.h"

namespace zan {

// Calls nested deeper than this in a form's statement (a call in an
// argument of a call, a paren in an operand) are left to the walker.
constexpr u32 FORM_MAX_DEPTH = 6;
// The frames and data stack cells the ordinary calls of the deepest
// expression a form or a fast helper's call stands for could use: a
// set-word's frame, and per level of calls a call's and an operator's. A
// form or a call answered without its frame starts only with this much
// room, so that near the limits the walker runs and overflows where it
// always did.
constexpr i64 FORM_FRAME_ROOM = 24;
constexpr i64 FORM_CELL_ROOM = 192;
inline bool room_for_ordinary_call() {
    return g_stack.climit - g_stack.ctop >= FORM_FRAME_ROOM &&
           g_stack.limit - g_stack.top >= FORM_CELL_ROOM;
}

// A call that changed nothing outside the callee's own frame: its body ran
// to its end from a kept form's flat list that stores only into the
// function's values, its scratch cells and its result (see
// form_body_run), and nothing else was evaluated after the body. Such a
// call cannot have collected, changed a block, moved a context's values,
// given a word a routine or an operator, or switched tracing on, so the
// checks a form makes after a call would find what they found before it.
// g_local_body_top: the frame top at which a body's form last so ran
// (the callee's frame on top), or null; set by form_body_run.
extern CallFrame* g_local_body_top;
// Whether the last call made by form_call_function was such a call, set
// at its end; form_call_native and the statements the walker runs for a
// form clear it. Read at once by the form that made the call.
extern bool g_form_call_local;

// either, if and unless: the natives the forms read as conditionals.
inline bool conditional_native(const ValueCell* fn) {
    static_assert(NAT_IF == 1 && NAT_UNLESS == 2 && NAT_EITHER == 3, "the conditionals come first");
    return fn->type() == TYPE_NATIVE && callable_entry(fn) - 1 < 3;
}

// all and any: read by the forms as conditionals over their blocks.
inline bool all_any_native(const ValueCell* fn) {
    return fn->type() == TYPE_NATIVE &&
           (callable_entry(fn) == NAT_ALL || callable_entry(fn) == NAT_ANY);
}

// case: read by the forms as a chain of conditionals.
inline bool case_native(const ValueCell* fn) {
    return fn->type() == TYPE_NATIVE && callable_entry(fn) == NAT_CASE;
}

// switch: read by the forms as a jump among its branches.
inline bool switch_native(const ValueCell* fn) {
    return fn->type() == TYPE_NATIVE && callable_entry(fn) == NAT_SWITCH;
}

// The rounds k up to count of loop or repeat (counter: repeat's word's
// slot, given k before each round, or null) whose body's statements are
// all calls answered by fast helpers or pure expressions, run from a form
// of the body resolved once, while they can. Returns where the walker goes on in round
// k (WALK_START: from the round's start, the counter not yet given); k is
// count + 1 when all ran, the last value then in the loop frame's result
// cell. Tracing is off and the loop's frame is marked.
// word: repeat's word (given k before each round), or null. FORM_BROKE:
// a break of the body ended the loop (its result cell unset!).
constexpr u32 FORM_BROKE = ~0u - 2;
// FORM_LEFT: a return, exit or throw of the body left the loop, its code
// pending and the stacks unwound to its target (the loop's frame gone): the
// native returns at once, as the walker's loop leaves such a code.
constexpr u32 FORM_LEFT = ~0u - 4;
u32 form_counted_rounds(EvalWalk& body, i32& k, i32 count, const ValueCell* word);
// Whether the last try of a loop's form left the body to the walker
// without reading it because its last reading ran only a few rounds (the
// loop's miss is then noted at once: reading it again in the next round
// would undo that rule).
extern bool g_loop_body_short;

// Where a loop's rounds through the body's form stopped: the loop is over
// (its value in the loop frame's result cell), or the walker goes on in
// while's condition or in the body (at the walk index *from, WALK_START
// for the block's start), or with the next round of a series loop (its
// step not yet taken), or the loop was left by a code pending past it
// (left: as FORM_LEFT). *ran: whether a whole round ran (or the loop's
// final test), for the loop misses.
enum class FormStop { over, in_cond, in_body, next_round, left };
// while: the condition's form too; its value is tested as the walker tests
// it (strict_true, unset! raises its error).
FormStop form_while_rounds(EvalWalk& cond, EvalWalk& body, u32* from, bool* ran);
// until: the last statement's value tested after each round.
FormStop form_until_rounds(EvalWalk& body, u32* from, bool* ran);
// forever: until a break, an interrupt or a statement left to the walker.
FormStop form_forever_rounds(EvalWalk& body, u32* from, bool* ran);
// foreach with one word over a series of series_each_type (the loop's copy
// of it): each round the word gets the element at the index, the index
// advanced. With a block of words (word) over a block-like series or a
// map, each round the words get the next record as the walker's step
// gives them.
FormStop form_foreach_rounds(EvalWalk& body, ValueCell* series, const ValueCell* word, u32* from,
                             bool* ran);
// remove-each with one word over a series of series_each_type (the
// loop's copy of it, below the loop frame as remove_each_step wants it):
// foreach's rounds, each whose value is true followed by the removal of
// its element; over when the loop ended (the caller gives its value).
FormStop form_remove_each_rounds(EvalWalk& body, ValueCell* series, const ValueCell* word,
                                 u32* from, bool* ran);
// forall over a block-like series held by word, which the body does not
// write: the index tested before each round, advanced after it. On
// next_round the series stands at the next round's element already.
FormStop form_forall_rounds(EvalWalk& body, const ValueCell* word, u32* from, bool* ran);

// A paren of parse run from a form of its statements kept beside it (see
// form_block.cpp): FORM_DONE, its value into *out; WALK_START, nothing
// run, when the walker must run it; else the walk index of the statement
// the walker goes on from (those before it ran). Tracing is off and no
// interrupt is pending.
constexpr u32 FORM_DONE = ~0u - 1;
// What a function body's form gives when a code came out of a call it
// made, pending as the walker's body would return it (form_body.h).
constexpr u32 FORM_PENDING = ~0u - 3;
u32 form_paren_run(const ValueCell* paren, ValueCell* out);

}  // namespace zan
