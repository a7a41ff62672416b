// Function bodies that only compute, run by their body's form without the
// walker's frames.
//
// A body made only of integer arithmetic (// included) and comparisons, words, parens,
// either/if/unless, the prefix forms of the operators, not, the datatype
// predicates (none?, block?, ...), length? of a block, paths of integer
// and word selectors, reduce of a block written in the body, set-words of
// its locals and calls of functions of the same kind (recursion included)
// is kept as a tree beside the body's form (form_body.h) and run from it.
// A run is an attempt: it gives up (returns false) the moment it meets a
// value it cannot take (another type where an integer is needed, an
// overflow, a path level the walker's quick path would refuse), an
// interrupt, or more depth than the walker's stacks have room for.
// Nothing it does before giving up can be seen: it writes only its own
// copies of the locals, calls nothing else, and the only thing it makes,
// the new blocks of reduce, nothing else holds. The walker then runs the same call from its
// start and does everything as always, errors and their frames included.
// So every observable behaviour is the walker's, and the frames the walker
// would have made are counted to stay within the room it has: what
// succeeds here could not have overflowed there.
//
// The collector is held off while a run lasts (the values it holds, the
// trees' pointers into spec caches and the global values stay where they
// are). A collection that is due, or that a run allocating about as much
// as the function's last run would make due, is made before the run
// begins, where the call's frame and arguments are in place; a run that
// takes the bytes allocated since the last collection past what that
// collection kept (where a collection is due) gives up without being held
// against its function, so that the heap grows between collections no
// more than under the walker.
//
// The trees stay from one run to the next. A tree is made again when a
// block it was read from changed or a collection ran (the blocks are
// flagged as a body's form's are), and a function's tree when a word it
// took a callable or an operator from holds something else.
#pragma once
#include "runtime/core/collector.h"
#include "runtime/eval/interp/interp_internal.h"

namespace zan {

// The most context values a run copies for one call.
constexpr u32 FRAMELESS_MAX_VALS = 8;

// Runs the body of the interpreted function whose "more" node is more, its
// context fctx, its frame on top with its nvals context values at the data
// stack's base (the arguments, then the /local flag and the locals). True
// when it ran to its end: the value is in *out and nothing else changed.
// False when it gave up: nothing changed and the walker runs the body.
bool frameless_body_run(Node more, Node fctx, u32 nvals, ValueCell* out);

// Functions known to have no tree, by their "more" node, each with the
// collection count when it was noted (a collection may give the node to
// another function): a look in line answers their calls at once. (A
// copy of what the trees' records say; a stale note costs only speed.)
struct FramelessNoTree {
    Node more;
    u32 cycles;
};
constexpr u32 FRAMELESS_NO_TREE_BITS = 8;
extern FramelessNoTree g_frameless_no_tree[1u << FRAMELESS_NO_TREE_BITS];
inline u32 frameless_no_tree_slot(Node more) {
    return (more * 2654435761u) >> (32 - FRAMELESS_NO_TREE_BITS);
}
inline bool frameless_no_tree(Node more) {
    const FramelessNoTree& e = g_frameless_no_tree[frameless_no_tree_slot(more)];
    return e.more == more && e.cycles == g_gc.series_cycles;
}

// Whether the function whose "more" node is more has a tree read already
// and standing (not read again for a changed block or a collection since).
bool frameless_has_tree(Node more);

// Whether the function whose "more" node is more is known to have no
// tree, or is left to the walker for a while after a run gave up (each
// answer counts one call of the while).
bool frameless_declines(Node more);

// After a run gave up, calls deeper than it are not tried again until it
// has ended (or a call as shallow has begun): a body that gives up far
// down would otherwise be tried again at every level on the way there.
struct FramelessFence {
    CallFrame* top = nullptr;  // the stack's top when it gave up; null: none
    HeapRef base = 0;          // the saved base and header of the frame
    u32 header = 0;            // below it, which name that call
};
extern FramelessFence g_frameless_fence;

// Whether a call made now is behind the fence (a call as shallow as the
// one that gave up, or shallower, or another call at its place, takes the
// fence down).
inline bool frameless_fenced() {
    CallFrame* top = g_stack.ctop;
    if (!g_frameless_fence.top) return false;
    if (top > g_frameless_fence.top &&
        g_frameless_fence.top[-1].saved_base == g_frameless_fence.base &&
        g_frameless_fence.top[-1].header == g_frameless_fence.header)
        return true;
    g_frameless_fence.top = nullptr;
    return false;
}

// The tests made inline before a run: the values fit, the function is
// not known to have no tree, no fence stands and no interrupt waits.
inline bool frameless_worth_trying(Node more, u32 nvals) {
    return nvals <= FRAMELESS_MAX_VALS && !frameless_no_tree(more) && !frameless_fenced() &&
           ZAN_LIKELY(!g_interrupt_pending);
}

}  // namespace zan
