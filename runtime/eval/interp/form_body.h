// A function's body run from a form of its statements kept beside it.
#pragma once

#include "runtime/core/collector.h"
#include "runtime/core/layout.h"
#include "runtime/datatypes/series.h"
#include "runtime/eval/interp/form_frameless.h"
#include "runtime/eval/interp/form_rounds.h"

namespace zan {

// Runs the body of an interpreted function whose frame is marked, its
// arguments and locals in place and its context's values pointed at them
// (fctx: that context), from the body's kept form (see form_body_kept.inc):
// FORM_DONE, the body's value into *out; WALK_START, nothing run, when the
// walker must run the body; else the walk index of the statement the walker
// goes on from (those before it ran); FORM_PENDING when a code came out
// of a call the form made, pending (g_throw_code), with the stacks as the
// walker's body leaves them. Tracing is off.
// slot: the body's entry in the tables below. A form that calls functions
// first tries the body's tree without frames (form_frameless.h): more and
// nvals are the function's "more" node and the frame's values counted by
// the short fetch (-1 when it did not take them).
u32 form_body_run(const ValueCell* body, u32 slot, Node fctx, ValueCell* out, Node more,
                  i32 nvals);
// The walk end the walker goes on to after form_body_run gave a walk index:
// the end the body had when the form's run began (a callee may have
// changed the body's length since).
extern u32 g_form_body_end;
// The body of the interpreted function fn (its "more" cells more, a block
// body, a SPEC_SHORT spec of shape digest) run at once for a call made by
// a form, before any of the walker's frames of the call is marked: only
// when its kept form is a flat list found valid without reading it again
// that stores only into the function's values, its scratch cells and its
// result cell (KeptBody::local). The nargs arguments and the locals are
// laid at at, where the walker's call would put them, the context's values
// pointed there while the list runs and put back after, the top left as
// it was. True with the body's value in *out when the list ran to its end;
// false otherwise, with nothing anyone can see changed (what the list
// stored lies above the top): the caller makes the call the ordinary way,
// which runs the list again from its start. No interrupt may be pending,
// tracing is off, and the caller checked room for the walker's frames.
// entry, when given, receives the body's kept entry after a run.
bool form_body_at_once(const ValueCell* fn, const ValueCell* more, const ValueCell* args,
                       u32 nargs, u32 digest, ValueCell* at, ValueCell* out,
                       void** entry = nullptr);
// form_body_at_once for a call of the same function at the same place as
// one that ran at once from entry, when nothing but that run happened
// since: no look-up, no checks.
bool form_body_at_once_again(void* entry, Node fctx, const ValueCell* args, u32 nargs,
                             u32 digest, ValueCell* at, ValueCell* out);
// Whether a call of the function whose "more" cells are more would now
// run its body at once (form_body_at_once finding a flat list to run).
bool form_body_runs_at_once(const ValueCell* more);
// form_body_run at the call that reads the body first (the entry's form is
// another body's until then).
u32 form_body_first(const ValueCell* body, u32 slot, Node fctx, ValueCell* out, Node more,
                    i32 nvals);

// Which body each entry of the kept forms' table holds, how many calls of
// it were seen, and how many calls the walker takes before its form is
// tried again (after a failed read): looked at in line, so that a body
// without a form, or a function called once or twice (made in a loop),
// costs little.
struct BodyFormKey {
    Node node;
    u32 head;
    u32 skips;
    u32 calls;
    // The skips are the wait before a first read while functions are made
    // anew (not the wait after a failed read): the tree without frames
    // waits too.
    bool waiting;
    // Called since another body last looked for room in this entry's pair:
    // a body not called since is the one that gives its entry up.
    bool recent;
    // The collection count when the entry was taken for this node: a
    // body copied since a later collection may have been given the node of
    // a body freed then, and does not take that body's entry.
    u32 cycles;
};
// A body's form is read at its third call.
constexpr u32 BODY_FORM_READ_AT = 3;
constexpr u32 BODY_FORM_TABLE_BITS = 6;
extern BodyFormKey g_body_form_keys[1u << BODY_FORM_TABLE_BITS];
inline u32 body_form_slot(Node n) { return (n * 0x9E3779B1u) >> (32 - BODY_FORM_TABLE_BITS); }

// The entry of the body at node n, head head, when it has one: its own
// slot or the slot beside it (two bodies whose slots collide both keep
// their forms); ~0u otherwise.
__attribute__((always_inline)) inline u32 body_form_find(Node n, u32 head) {
    u32 slot = body_form_slot(n);
    BodyFormKey* k = &g_body_form_keys[slot];
    if (ZAN_LIKELY(k->node == n && k->head == head)) {
        k->recent = true;
        return slot;
    }
    BodyFormKey* other = &g_body_form_keys[slot ^ 1];
    if (other->node == n && other->head == head) {
        other->recent = true;
        return slot ^ 1;
    }
    return ~0u;
}

// An entry taken for the body at node n, head head, which has none: of its
// own slot and the one beside it, the one not called since a body last
// looked for room there (both entries then count as not called); between
// two alike, the one whose body has no form yet, else its own slot. Its
// calls are counted from one. (Without the look at the calls since, two
// bodies called in turn, the pair held by two bodies no longer called,
// would take the same entry from each other at every call and never reach
// a form.)
inline u32 body_form_take(Node n, u32 head) {
    u32 slot = body_form_slot(n);
    BodyFormKey* k = &g_body_form_keys[slot];
    BodyFormKey* other = &g_body_form_keys[slot ^ 1];
    bool take_other = k->recent != other->recent
                          ? k->recent
                          : k->calls >= BODY_FORM_READ_AT && other->calls < BODY_FORM_READ_AT;
    k->recent = false;
    other->recent = false;
    if (take_other) {
        slot ^= 1;
        k = other;
    }
    k->recent = true;
    k->node = n;
    k->head = head;
    k->skips = 0;
    k->calls = 1;
    k->waiting = false;
    k->cycles = g_gc.series_cycles;
    return slot;
}

// The body's entry, found or taken (*fresh: taken now, its calls counted
// from one).
inline u32 body_form_entry(Node n, u32 head, bool* fresh) {
    u32 slot = body_form_find(n, head);
    *fresh = slot == ~0u;
    return *fresh ? body_form_take(n, head) : slot;
}

// form_body_kept for a body without an entry of its own: a body made as a
// copy of the same cells as a body whose form is kept (a function made
// anew from one spec and body) runs from that form, which is moved over to
// it; else an entry is taken for it (body_form_take) and the walker runs
// it (WALK_START), unless the form is read at once (see
// form_body_kept.inc). *calls is set to 1.
u32 form_body_unseen(const ValueCell* body, Node fctx, ValueCell* out, Node more, i32 nvals,
                     u32* calls);

// form_body_run, after the look at the table.
__attribute__((always_inline)) inline u32 form_body_kept(const ValueCell* body, Node fctx,
                                                        ValueCell* out, Node more, i32 nvals,
                                                        u32* calls) {
    constexpr u32 walk = ~0u;  // WALK_START
    u32 slot = body_form_find(series_node(body), series_head(body));
    if (ZAN_UNLIKELY(slot == ~0u)) return form_body_unseen(body, fctx, out, more, nvals, calls);
    BodyFormKey& k = g_body_form_keys[slot];
    *calls = k.calls;
    if (k.skips) {
        k.skips--;
        // (A body waiting for its first read is not read into a tree
        // meanwhile either: its function may be one of many made anew.
        // A tree read before still runs.)
        if (k.waiting) *calls = 0;
        return walk;
    }
    if (ZAN_UNLIKELY(k.calls < BODY_FORM_READ_AT)) {
        *calls = ++k.calls;
        if (k.calls < BODY_FORM_READ_AT) return walk;
        u32 from = form_body_first(body, slot, fctx, out, more, nvals);
        if (k.waiting) *calls = 0;
        return from;
    }
    return form_body_run(body, slot, fctx, out, more, nvals);
}

// The body's kept form, else its tree without frames (form_frameless.h)
// when the frame's values were counted and the body was called often
// enough; WALK_START when neither ran it.
__attribute__((always_inline)) inline u32 form_body(const ValueCell* body, Node fctx,
                                                   ValueCell* out, Node more, i32 nvals) {
    u32 calls;
    u32 from = form_body_kept(body, fctx, out, more, nvals, &calls);
    if (ZAN_LIKELY(from != WALK_START) || nvals < 0) return from;
    // (A function called once or twice, one made in a loop, is not read
    // into a tree: its calls are the walker's. One whose first read waits,
    // calls counted as none, runs a tree read before but is not read.)
    if (calls < BODY_FORM_READ_AT && (calls || !frameless_has_tree(more))) return from;
    u32 n = static_cast<u32>(nvals);
    return frameless_worth_trying(more, n) && frameless_body_run(more, fctx, n, out) ? FORM_DONE : from;
}

}  // namespace zan
