// Calls of interpreted functions made by a loop's form (form_block.cpp).
//
// A statement of a loop body that calls a function! named by a word, alone
// or as a set-word's value (`f i 1 2 3`, `r: f i 1 2 3`), with arguments
// the form can compute (values, words holding plain values, integer
// operators, parens of those), is run by the form up to the call: the
// arguments are computed on the form's stack, checked against the
// parameters' types, and the call is then made through the walker's own
// entry (form_call_function) with the frames and stack cells the walker
// would have at that point: the round's body frame (its base the loop's
// result cell), the set-word's frame with the set-word pushed, the callable
// pushed, the function's frame. The position the walker would show (the
// body at the statement) is set for the call. So the callee's errors, its
// `Stack` and `Near` lines, the depth at which the stacks overflow, trace
// events and exits are the walker's.
//
// What is checked once per call, before anything is changed (a failure
// gives the statement to the walker from its start):
// - the word still holds the function read when the form was built (its
//   header and its "more" node, which holds its spec and body);
// - each argument's type is one its parameter takes;
// - there is room on both stacks for the frames the walker would mark
//   before the callee's body starts, and for some more, so that no
//   overflow can come before the body runs (where the walker's own code
//   meets it);
// - no interrupt is pending and tracing is off (the form's rounds only
//   run so).
// The call may change anything; the form's own checks after it live in
// form_block.cpp.
#pragma once
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/interp_internal.h"

namespace zan {

// A conditional statement (either, if, unless) whose branch's one statement
// holds a call made by the form, or a conditional or switch whose branch is
// run as a list of statements: what the walker's call of the native has on
// the stacks when it runs that branch (for switch, cond is the value and
// blocks the block of cases).
struct FormBranch {
    ValueCell word;        // the conditional's word (a copy of the cell)
    const ValueCell* fn;   // its value slot (a routine's word, checked after calls)
    ValueCell blocks[2];   // its block arguments (copies); one for if and unless
    u32 nblocks;
    u32 index;             // walk index of the statement (the conditional's word)
    u32 end;               // walk index after its last block
    const ValueCell* cond; // the condition's value, kept there by the form's test
};

struct FormCallSite {
    ValueCell word;     // the word naming the function (a copy of the cell); for
                        // a method, the path's second word (the call's name)
    ValueCell setword;  // the statement's set-word (a copy), when set
    const ValueCell* slot;  // the word's value slot when the form was read
    // A method (`acct/deposit 10`): the slot of the path's head word, which
    // holds an object whose field named by word holds the callable; null for
    // a call by a word. The field's position is remembered for the last
    // object's context seen (obj_ctx), found again for another object.
    const ValueCell* head;
    mutable Node obj_ctx;
    mutable u32 field;
    u32 header;             // the function value's header then
    Node more;              // and its "more" node
    u32 digest;             // its spec's shape (SPEC_SHORT)
    u32 entry;              // a native's or action's entry number (else 0)
    u32 nargs;
    u32 index;  // walk index of the statement
    u32 end;    // walk index after the call's last argument
    bool set;   // the statement begins with setword
    // The callee is a function maker (func, function, does, has): a native
    // that runs nothing it is given and sets no word.
    bool maker;
    // A loop native called from a function body's form: bit k set when
    // parameter k takes its argument as written (a word or a block).
    u8 lits;
    // The conditional whose branch (its block number taken) holds the
    // statement, or null: index and end are then walk indices of the
    // branch's block.
    const FormBranch* branch;
    u32 taken;
    // For a branch run as a list of statements: the branch's block (a copy
    // of the cell the call found, which a change of the cell it came from
    // leaves as the walker's call holds it).
    ValueCell list;
    // Calls in a row that tried the callee's body at once
    // (form_body_at_once) and were made the ordinary way (low 16 bits),
    // and the pauses since the last call made at once (the bits above).
    // From AT_ONCE_TRIES on the site pauses: at_once_wait calls are made
    // the ordinary way without a try, AT_ONCE_PAUSE doubled per pause up
    // to AT_ONCE_MAX_PAUSE; after it one failed try pauses again. A call
    // made at once clears both counts.
    static constexpr u32 AT_ONCE_TRIES = 16;
    static constexpr u32 AT_ONCE_PAUSE = 64;
    static constexpr u32 AT_ONCE_MAX_PAUSE = 16384;
    mutable u32 at_once_declines;
    mutable u32 at_once_wait;
    // Whether this call tries the callee's body at once.
    bool at_once_try() const {
        if (ZAN_LIKELY(at_once_wait == 0)) return true;
        --at_once_wait;
        return false;
    }
    // One more call made the ordinary way after a try at once.
    void at_once_declined() const {
        u32 row = (at_once_declines & 0xFFFF) + 1;
        u32 pauses = at_once_declines >> 16;
        if (row < AT_ONCE_TRIES) {
            at_once_declines = (pauses << 16) | row;
            return;
        }
        u32 wait = AT_ONCE_PAUSE << (pauses < 8 ? pauses : 8);
        at_once_wait = wait < AT_ONCE_MAX_PAUSE ? wait : AT_ONCE_MAX_PAUSE;
        at_once_declines = ((pauses + (pauses < 255)) << 16) | (AT_ONCE_TRIES - 1);
    }
};

// The cells of the "more" block of fn, the value the site's word holds
// now, when the site may call it as it was read; null otherwise. The
// function read, or one of the same header whose spec's cache has the
// shape read (the same parameters, types and locals) and that is a plain
// interpreted function with a block for its body: a function made again
// in each round from one spec (whose body is a new copy each time). The
// spec's cache is checked by the callers, the entry of a native by
// form_user_call.
inline const ValueCell* form_site_callee_more(const FormCallSite& site, const ValueCell* fn) {
    if (ZAN_UNLIKELY(fn->header != site.header)) return nullptr;
    Node m = callable_more(fn);
    const ValueCell* more = node_buffer(m)->head_cells();
    if (ZAN_LIKELY(m == site.more)) return more;
    if (site.entry || !plain_interpreted(fn, more) || more[MORE_BODY].type() != TYPE_BLOCK)
        return nullptr;
    return more;
}

// The slot of the field of the object site.head holds now that site.word
// names, or null when it has none there (the object's values not on the
// heap, no such field, not an object at all).
const ValueCell* form_method_slot(const FormCallSite& site);

// The cell holding what the site calls now: the word's value slot, or a
// method's field in the object its head word holds (null when that is not
// to be had).
inline const ValueCell* form_site_slot(const FormCallSite& site) {
    if (ZAN_LIKELY(!site.head)) return site.slot;
    const ValueCell* hv = site.head;
    if (ZAN_UNLIKELY(hv->type() != TYPE_OBJECT)) return nullptr;
    Node ctx = context_of(hv);
    if (ZAN_UNLIKELY(ctx != site.obj_ctx)) return form_method_slot(site);
    // (A context keeps its word positions for life, and its values on the
    // heap while it lives: the position found for it stands.)
    return node_buffer(context_values(context_cell(ctx)))->head_cells() + site.field;
}

// How a call from the form ended.
enum class FormCallEnd : u32 {
    done,      // the statement ran: its value in the loop's result cell
    give_way,  // nothing was done: the walker runs the statement
    broke,     // a break came out of the callee (the loop's frame on top)
    continued, // a continue came out of the callee
    pending,   // a code came out of the callee and is pending, the stacks
               // as the walker's body (a function body's form) or the
               // walker's exit (a loop's, a return, exit or throw past it)
               // leaves them
    tailed     // as done, the statement ended by an operand site's tail (the
               // form's checks after a call made, and passed)
};

// Reads a call site at walk index at of the walk's cells (the statement
// begins at index; set: at index stands the set-word). The word at at must
// hold an interpreted function whose spec has only plain parameters (and
// locals), or with natives a native or action that form_native_callable
// takes; with methods, so may a path of two words there whose head holds
// an object with such a callable in the field the second names (site.head
// is then the head word's slot); false otherwise. A callable whose spec's cache is not made yet
// has it made, which may allocate: false then, with *parsed set (the
// caller reads its block again).
// With loops, a word holding one of the loop natives (form_loop_native)
// is read too, its parameters taken as written noted in site.lits.
bool form_call_site_read(FormCallSite& site, const ValueCell* cells, u32 index, u32 at, bool set,
                         bool* parsed, bool natives = false, bool methods = false,
                         bool loops = false);

// Whether fn is a native that runs a block as a loop's rounds (repeat,
// loop, while, until, forever, foreach, forall): a function body's form
// calls it as the walker does, its rounds then running from their own
// kept form.
bool form_loop_native(const ValueCell* fn);

// Whether a form may call the native or action fn itself, its arguments
// computed and checked by the form: not a conditional or not (read by the
// form itself), not an action or native with a fast helper (the form calls the helper),
// nor a routine that evaluates blocks or code it is given, makes values
// from specs (the function makers, which only copy and bind a body, are
// taken), or ends a loop, a function or a catch.
bool form_native_callable(const ValueCell* fn);

// The call of site with its nargs arguments computed at args. loop_base:
// the loop frame's result cell (the top stands just above it). *next
// receives the walk index the statement ended at (after operators the
// walker took after the call, when a word after it was made an operator).
// in_body: the form is a function body's (loop_base: the cell above its
// frame's values, where the walker bases the body's frame).
FormCallEnd form_user_call(const FormCallSite& site, const ValueCell* args, ValueCell* loop_base,
                           EvalWalk& w, u32* next, bool in_body);

// How a statement whose call was made by a form ends, the call returned
// with the walk at index j: a break or continue out of the callee ends the
// round (the stacks stand at the loop already); any other exit (return,
// exit, throw) goes past the loop, its code left pending with the stacks
// unwound to its target, as the walker's loop leaves it for the handlers
// outside (the loop's native returns at once); else the round body's
// frame is popped, the statement's value left in the loop's result cell.
// In a function body's form (in_body) every code stays pending, to be
// returned by the body as the walker's statement returns it (no loop of
// the body takes a break), and the top is left where the walker's body
// frame has its base between statements: at loop_base.
// (form_call_end's rare case, out of line: a code is pending.)
__attribute__((noinline, cold)) FormCallEnd form_call_code_end(bool in_body);
inline FormCallEnd form_call_end(CallFrame* body, ValueCell* loop_base, u32 j, u32* next,
                                 bool in_body) {
    if (ZAN_UNLIKELY(g_throw_code)) return form_call_code_end(in_body);
    g_stack.ctop = body;
    g_stack.base = hptr<ValueCell>(body->saved_base);
    g_stack.top = in_body ? loop_base : loop_base + 1;
    *next = j;
    return FormCallEnd::done;
}

// The room a call from a form checks for before anything is done: frames
// and cells beyond the margin, for the frames the walker marks before the
// callee's body (levels of them besides the round's and the function's;
// a conditional's two more) and the cells it pushes.
inline bool form_call_room(const FormCallSite& site, ValueCell* loop_base, u32 levels) {
    // (A conditional: its frame and its branch's; the callable, three
    // arguments and the branch's result cell.)
    u32 frames = site.branch ? 2 : 0, cells = site.branch ? 5 : 0;
    return g_stack.climit - g_stack.ctop >= FORM_FRAME_ROOM + 3 + levels + frames &&
           g_stack.limit - loop_base >= FORM_CELL_ROOM + 3 + levels + site.nargs +
                                            spec_local_count(site.digest) + cells;
}

// The position the walker shows while it runs the statement at walk index
// index of block, put back after, also when an exception passes.
struct FormShownPosition {
    ValueCell saved;
    FormShownPosition(const ValueCell* block, u32 index) {
        stack_copy_cell(&saved, &g_interp.position);
        stack_copy_cell(&g_interp.position, block);
        series_set_index(&g_interp.position, static_cast<i32>(index));
    }
    ~FormShownPosition() { stack_copy_cell(&g_interp.position, &saved); }
};

// The depth of calls made by forms now running: each depth has forms of
// its own (a callee's loop must not read its form over its caller's).
extern u32 g_form_call_depth;

// A call made by a form counts as one depth of forms while it runs.
struct FormCallDepth {
    FormCallDepth() { g_form_call_depth++; }
    ~FormCallDepth() { g_form_call_depth--; }
};

// The frames the walker has when a conditional standing as a statement
// runs its branch: the round's (or body's) frame at loop_base, then, as
// native_word_call_body lays out a call, the callable pushed (*entry_top)
// and the native's frame holding the condition and the blocks (a switch:
// the value and the block of cases). Returns the
// round's frame.
__attribute__((always_inline)) inline CallFrame* form_conditional_frames(const FormBranch& b,
                                                                       ValueCell* loop_base,
                                                                       ValueCell** entry_top) {
    g_stack.top = loop_base;
    CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    *entry_top = stack_push(b.fn);
    frame_mark(&b.word, FRAME_BITS_NATIVE_FLAGGED);
    stack_push(b.cond);
    for (u32 k = 0; k < b.nblocks; k++) stack_push(b.blocks + k);
    return body;
}

// The statement of a site (w: the walk holding it) run by statement(w),
// which returns the walk index it ended at, inside the frames the walker
// has around it: the round's (or the body's) frame at loop_base and, for
// a site in a conditional's branch, the conditional's call as the walker
// makes it (the callable pushed, its native frame with its arguments) and
// the branch's frame with its walk, whose end and the conditional's are
// then the walker's own. As form_user_call ends.
template <typename Statement>
__attribute__((always_inline)) inline FormCallEnd form_site_frames(const FormCallSite& site,
                                                                  ValueCell* loop_base,
                                                                  EvalWalk& w, u32* next,
                                                                  bool in_body,
                                                                  Statement&& statement) {
    FormCallDepth depth;
    if (!site.branch) {
        FormShownPosition pos(&w.block(), site.index);
        g_stack.top = loop_base;
        CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
        // (The statement leaves g_form_call_local as its call left it.)
        u32 j = statement(w);
        return form_call_end(body, loop_base, j, next, in_body);
    }
    const FormBranch& b = *site.branch;
    FormShownPosition pos(&w.block(), b.index);
    ValueCell* entry_top;
    CallFrame* body = form_conditional_frames(b, loop_base, &entry_top);
    // (Then eval_branch_p's frame.)
    EvalWalk bw(b.blocks + site.taken);
    CallFrame* branch = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    bool local;
    {
        FormShownPosition in(&bw.block(), site.index);
        statement(bw);
        // (An interrupt taken at the branch's end may run anything.)
        local = g_form_call_local && !g_interrupt_pending;
        if (ZAN_LIKELY(!g_throw_code)) form_paren_walk_end(bw, branch, false);
    }
    u32 j = b.end;
    if (ZAN_LIKELY(!g_throw_code)) j = form_native_call_end(w, b.end, entry_top, &b.word);
    // (Operators after the conditional were the walker's, which may have
    // run anything.)
    g_form_call_local = local && j == b.end;
    return form_call_end(body, loop_base, j, next, in_body);
}

}  // namespace zan
