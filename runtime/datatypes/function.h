// function!: a function written in the language. data1 the node of its
// context (a stack context: its values live on the data stack while the
// function runs), data2 the node of the spec block, data3 the node of the
// five-cell "more" block: the body (a deep copy, or none), the spec's cache
// (or unset), the compiled entry (integer!, or unset), unset (an op! made
// from the function keeps the function here), and the maker's integer (or
// unset). A function made again from a remembered spec has only the first
// two cells (it has no entry and no maker's integer); an op! made of it
// adds the other three.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/datatypes/function_spec_memo.h"
#include "runtime/datatypes/series.h"

namespace zan {

// Cells of the "more" block.
enum FunctionMore : u32 {
    MORE_BODY = 0,
    MORE_UNUSED = 1,
    MORE_ENTRY = 2,
    MORE_CALLABLE = 3,
    MORE_EXTRA = 4,
    FUNCTION_MORE_CELLS = 5,
    FUNCTION_MORE_SHORT_CELLS = 2,
};

// The more block's cell n of a function! or routine! (re-read after
// anything that allocates). A cell a short more block lacks reads as a
// shared unset cell, which must not be written: function_more_room first.
ValueCell* function_more_absent();
inline ValueCell* function_more(const ValueCell* fn, u32 n) {
    SeriesBuffer* b = node_buffer(callable_more(fn));
    if (n >= FUNCTION_MORE_SHORT_CELLS && b->used_bytes() <= n * 16) [[unlikely]]
        return function_more_absent();
    return b->head_cells() + n;
}
// Gives a short more block its five cells (the three added unset); may
// collect, and leaves a full block as it is.
void function_more_room(const ValueCell* fn);

// Builds a function! from a spec block (the function keeps a copy of it), a
// body block (null: none), a context (0: one is made from the spec and the
// body bound to it), a compiled entry (0: none), the maker's integer (0: none) and header flags;
// pushes the value on the data stack and returns its context node.
Node function_create(const ValueCell* spec, const ValueCell* body, Node ctx, u32 entry,
                     i32 extra, u32 flags);
// As function_create for a spec that is already a function's own (taken
// from another function): the function shares it instead of copying it.
// words_of: the context of that function, whose word table the new
// function's context shares (its words are the spec's), or 0 to make one
// from the spec. The body must be a copy made for this function alone,
// held by nothing else: the function takes it as it is, its words bound
// to the new context in place (what a copy bound on the way would hold).
Node function_create_own_spec(const ValueCell* spec, const ValueCell* body, Node ctx, u32 entry,
                              i32 extra, u32 flags, Node words_of = 0);
// As function_create_own_spec with a context made here, for a body held
// elsewhere too: the function takes a deep copy of it bound to its context
// on the way (as function_create makes one). With then, the copy's words
// the new context lacks are bound to then in self mode as well (a method's
// body copied for a new object), in the same pass.
Node function_create_own_spec_copying(const ValueCell* spec, const ValueCell* body, u32 entry,
                                      i32 extra, u32 flags, Node words_of, Node then = 0);
// Checks a spec (firing on a bad one) and builds a function! of it and the
// body as function_create does with a context made here. A spec met before
// (see function_spec_memo.h) is not checked again and its word table is
// shared. Pushes the value and returns its context node. fresh_spec tells
// that the spec block was built for this function alone (as does, has and
// function build one): no later make gives its node again, so the memo's
// quick way by node neither looks for it nor notes it.
Node function_create_checked(ValueCell* spec, const ValueCell* body, bool fresh_spec = false);
// function_create_checked's work for a spec block at its head that the
// spec memo gave last (see spec_memo_taken_again), when it is done in one
// step without collecting (see remake_at_once in function.cpp): the
// function made into *out, nothing pushed, nothing fired. False, nothing
// made, otherwise (function_create_checked then makes it the usual way).
// Only after function_at_once_likely(spec, body) gave true.
bool function_remake_at_once(const ValueCell* spec, const ValueCell* body, ValueCell* out);
// The body function_remake_at_once last found not made at once for the
// shape of its cells or of the prototype's words (not for the room), and
// when: the same body again at the same maker epoch and collection count is
// not looked at again. (The body is not marked: a change of its cells
// since leaves the note standing, which costs only the quick way.)
struct NotAtOnce {
    Node body = 0;
    u32 head = 0;
    u64 epoch = 0;
    u32 cycles = 0;
};
extern NotAtOnce g_not_at_once;
// A first look, in line, before anything is done for the call: false when
// function_remake_at_once would refuse spec and body at once (the spec is
// not the one the spec memo gave last, or the body was refused); true when
// it may make the function (it may still refuse).
inline bool function_at_once_likely(const ValueCell* spec, const ValueCell* body) {
    if (series_index(spec) != 0 || !spec_memo_taken_again(block_node(spec))) return false;
    const NotAtOnce& no = g_not_at_once;
    return no.body != series_node(body) || no.head != static_cast<u32>(series_index(body)) ||
           no.epoch != g_maker_epoch || no.cycles != g_gc.series_cycles;
}
// Makes a function of the spec [] (first null, n 0) or of first followed by
// the n cells words (the spec does and has build) and the body, without
// building that spec, when the spec memo holds an equal one already checked
// and shared: pushes the value and returns true. False, nothing done,
// otherwise (the caller builds the spec and goes the usual way).
bool function_remake_words(const ValueCell* first, const ValueCell* words, u32 n,
                           const ValueCell* body);
// The body copied last by a function made again in one step (see
// docs/architecture.md, "Making a function"): the copy, the block and
// position it was copied from, the context its words were bound to and
// that context's word table, and the maker epoch and collection count at the copy. Both
// blocks are marked SERIES_MAKER_READ then, so that while the epoch and the
// count stand, the copy still holds what the source held at that moment:
// two copies noted at one epoch from one source, bound through one word
// table, hold the same cells but for their contexts.
struct MadeCopy {
    Node copy = 0;
    Node source = 0;
    u32 head = 0;
    Node ctx = 0;
    Node words = 0;
    u64 epoch = 0;
    u32 cycles = 0;
};
extern MadeCopy g_made_copy;
// For a refinement a call does not use: false, then none for each of its
// n - 1 arguments.
void function_push_unused_refinement(i32 n);
// Validates a spec; returns the header flags for the function.
u32 function_check_spec(ValueCell* spec);
// The spec extended with /local and the words that the body sets (the
// helper of the function native); pushed on the data stack.
ValueCell* function_collect_locals(ValueCell* spec, ValueCell* body);
// What the function native makes of a spec and a body (both clamped to
// their tails): the spec extended as function_collect_locals extends it,
// then function_create_checked. The same spec and body blocks again,
// unchanged, give a function of the spec gathered last time without
// walking the body or building that spec again. Pushes the value and
// returns its context node.
Node function_create_gathered(ValueCell* spec, ValueCell* body);
// Cells of the /local section from position start: the refinement and each
// word after it; without /local -1 when required, else 0.
i32 function_refinement_arity(Node spec, u32 start, bool required);

ValueCell* function_make(ValueCell* proto, ValueCell* spec, u32 type);
void function_reflect(ValueCell* value, u32 field_symbol);
i32 function_form(ValueCell* value, ValueCell* out, ValueCell* arg_limit, i32 limit);
i32 function_mold(ValueCell* value, ValueCell* out, bool only, bool all, bool flat,
                  ValueCell* arg_limit, i32 limit, i32 indent);
i32 function_compare(ValueCell* value1, ValueCell* value2, i32 op);
void function_init();

// Small shared helpers of the callable files.
namespace callable {
// Appends text and lowers the form/mold budget by its length.
i32 emit(ValueCell* out, const char* text, i32 limit);
// Molds a series node as a block! (index 0).
i32 mold_node_as_block(Node node, ValueCell* out, bool all, bool flat, ValueCell* arg_limit,
                       i32 limit, i32 indent);
// Signed three-way comparison of two words.
inline i32 compare_u32(u32 a, u32 b) {
    i32 x = static_cast<i32>(a), y = static_cast<i32>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
// The op codes on which callables answer (equalities and sorting).
inline bool identity_op(i32 op) {
    return op == 0 || op == 1 || op == 2 || op == 7 || op == 8 || op == 9 || op == 12;
}
}  // namespace callable

}  // namespace zan
