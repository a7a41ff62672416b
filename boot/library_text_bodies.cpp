// The C++ body of rejoin (see library_bodies.h). Its source:
//
//     if tail? block: reduce block [return block]
//     append either series? pick block 1 [copy pick block 1][form pick block 1] next block
//
// The C++ body takes a block whose items all run nothing when reduced
// (values that evaluate to themselves, words holding values that are not
// called), so that the reduce has nothing to show (no frame, no error, no
// trace); it then makes the same new block, copies or forms its first value
// as the source does, and appends the rest through the same action entry.
// Any other block is the evaluated body's, whose walk makes the first
// statement (the reduce, in the frames the language sees); the second is
// then the C++ body's when it takes the first value (rejoin_rest), else
// the walk's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/collector.h"
#include "runtime/core/interrupt.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/library_calls.h"
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/natives.h"
#include "runtime/io/host/routines_system.h"
#include "runtime/typesystem/actions.h"

namespace zan {

namespace {

// Items reduced without the evaluated body: more is the source's.
constexpr u32 REJOIN_MAX_ITEMS = 64;

// The first values whose form the C++ body makes (values formed without
// running anything and whose datatype series? cannot count as a series).
bool formed_plainly(u32 t) {
    switch (t) {
        case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_CHAR: case TYPE_LOGIC: case TYPE_NONE:
        case TYPE_WORD:
            return true;
        default:
            return false;
    }
}

// The block's cell where the body's second statement begins (after
// `if tail? block: reduce block [return block]`).
constexpr u32 REJOIN_SECOND_STATEMENT = 6;

// append either series? pick block 1 [copy pick block 1][form pick block 1] next block
// over the new block the reduce made (its values at its head), as
// the statement computes it, with the answer left in the frame's result
// cell (where a block's walk leaves its last value).
void rejoin_append(ValueCell* block, bool copy_first) {
    ValueCell* out;
    if (copy_first) {
        // copy of the string, through the action's own entry.
        out = stack_push(&series_of(block)->head_cells()[0]);
        ValueCell* fresh = unset_push();
        *out = *action_copy_dispatch(out, fresh, nullptr, false, nullptr);
        g_stack.top = out + 1;
    } else {
        out = string_push_new(16);
        ValueCell* held = stack_push(&series_of(block)->head_cells()[0]);
        action_form_dispatch(held, out, nullptr, FORM_NO_LIMIT);
        g_stack.top = held;
    }
    // append out next block
    ValueCell* rest = stack_push(block);
    series_set_index(rest, 1);
    action_append_dispatch(out, rest, -1, false, 1);
    ValueCell made = *out;
    series_set_index(&made, 0);
    stack_set_last_reset(&made);
}

// Whether the first value is one the C++ body takes (a string it copies,
// or a plain value it forms); *copy_first tells which.
bool first_taken(const ValueCell* first, bool* copy_first) {
    u32 t = first->type();
    bool series = series_q_now(t);
    *copy_first = series;
    return series ? t == TYPE_STRING && series_index(first) >= 0 : formed_plainly(t);
}

// The body's second statement, after the walk made the first: the block
// the reduce made is the function's local (its first argument's cell, at
// args), new and at its head with at least one value. Declines (changing
// nothing) for a first value it does not take, with tracing on, an
// interrupt pending or stacks near their limits.
bool rejoin_rest(void* args) {
    ValueCell* block = static_cast<ValueCell*>(args);
    if (block->type() != TYPE_BLOCK || series_index(block) != 0 || g_interp.tracing ||
        g_interrupt_pending || g_stack.climit - g_stack.ctop < LIBRARY_BODY_ROOM_FRAMES ||
        g_stack.limit - g_stack.top < LIBRARY_BODY_ROOM_CELLS)
        return false;
    SeriesBuffer* b = series_of(block);
    u32 count = b->used_bytes() / sizeof(ValueCell);
    bool copy_first;
    if (!count || !first_taken(&b->head_cells()[0], &copy_first)) return false;
    ValueCell held = *block;
    rejoin_append(stack_push(&held), copy_first);
    return true;
}

// rejoin's new string made from the count values its block reduced to
// (items, in hand), the first one the C++ body takes (copy_first: a string
// copied, else a plain value formed), the others texts, chars, plain
// scalars and words, with the collector held (nothing the caller holds
// moves): false, nothing seen, for any other values. Only cells of its own
// are written (in a form, the frame's result cell is the caller's first
// argument).
bool rejoin_items_make(const ValueCell* items, u32 count, bool copy_first, ValueCell* out) {
    for (u32 k = 0; k < count; k++) {
        switch (items[k].type()) {
            case TYPE_STRING: case TYPE_INTEGER: case TYPE_CHAR: case TYPE_FLOAT: case TYPE_WORD:
            case TYPE_NONE: case TYPE_LOGIC:
                continue;
            default:
                return false;
        }
    }
    GcHold hold;
    // (The block reduce makes, held by a cell of its own: nothing can
    // collect meanwhile.)
    ValueCell block, made;
    block_make_at(&block, count);
    SeriesBuffer* bb = series_of(&block);
    for (u32 k = 0; k < count; k++) bb->head_cells()[k] = items[k];
    bb->tail += count * sizeof(ValueCell);
    string_make_at(&made, 16);
    // (A string first is copied: the copy's cell keeps its new-line mark;
    // a plain value first is formed, as the run forms it.)
    if (copy_first) made.header |= items[0].header & CELL_NEW_LINE;
    if (!string_append_plain_block(&made, &block)) return false;
    series_set_index(&made, 0);
    *out = made;
    return true;
}

// rejoin's quick case, for a form: as above, with room for the walker's
// call, no collection due, tracing off and no interrupt pending. The caller
// noted as the call notes it (the forms take the quick cases only in code
// outside the library). A form takes it only for a literal block of words
// and values (rejoin_plain_block), so that it seldom declines.
bool rejoin_quick(ValueCell* a, ValueCell* out) {
    if (a->type() != TYPE_BLOCK || g_interp.tracing || g_interrupt_pending ||
        !library_quick_room() || memory_collection_due())
        return false;
    SeriesBuffer* src = series_of(a);
    u32 cells = src->used_bytes() / sizeof(ValueCell);
    i32 idx = series_index(a);
    if (idx < 0 || static_cast<u32>(idx) >= cells) return false;
    u32 count = cells - static_cast<u32>(idx);
    alignas(ValueCell) unsigned char room[REJOIN_MAX_ITEMS * sizeof(ValueCell)];
    ValueCell* items = reinterpret_cast<ValueCell*>(room);
    bool copy_first;
    if (count > REJOIN_MAX_ITEMS ||
        reduce_plain_items(src->head_cells() + idx, count, items) != count ||
        !first_taken(&items[0], &copy_first) || !rejoin_items_make(items, count, copy_first, out))
        return false;
    g_library_caller_is_library = false;
    return true;
}

}  // namespace

bool rejoin_plain_block(const ValueCell* c) {
    if (c->type() != TYPE_BLOCK || series_index(c) < 0) return false;
    SeriesBuffer* b = series_of(c);
    u32 cells = b->used_bytes() / sizeof(ValueCell);
    u32 from = static_cast<u32>(series_index(c));
    if (from >= cells || cells - from > REJOIN_MAX_ITEMS) return false;
    for (u32 k = from; k < cells; k++) {
        u32 t = b->head_cells()[k].type();
        if (t != TYPE_WORD && !self_evaluating(t)) return false;
    }
    return true;
}

constexpr ActionQuickRow k_rejoin_quick = [] {
    ActionQuickRow r = action_quick_pure_row(rejoin_quick, false, u64(1) << TYPE_BLOCK);
    r.literal_arg = rejoin_plain_block;
    return r;
}();

void library_rejoin_entry(Node ctx) {
    ValueCell* arg = stack_arg(0);
    if (!library_body_may_run(ctx) || arg->type() != TYPE_BLOCK || g_interp.tracing ||
        g_interrupt_pending) {
        library_function_entry(ctx);
        return;
    }
    SeriesBuffer* src = series_of(arg);
    u32 cells = src->used_bytes() / sizeof(ValueCell);
    i32 idx = series_index(arg);
    u32 from = idx < 0 ? 0 : static_cast<u32>(idx);
    u32 count = from < cells ? cells - from : 0;
    // (Storage left as it is: reduce_plain_items writes the cells it
    // answers, and a row of cells made blank first costs a store a cell.)
    alignas(ValueCell) unsigned char room[REJOIN_MAX_ITEMS * sizeof(ValueCell)];
    ValueCell* items = reinterpret_cast<ValueCell*>(room);
    if (idx < 0 || count > REJOIN_MAX_ITEMS ||
        reduce_plain_items(src->head_cells() + from, count, items) != count) {
        // The reduce runs code: the walk makes it, the C++ body the rest.
        library_function_entry_paused(ctx, REJOIN_SECOND_STATEMENT, g_words.n.append,
                                      rejoin_rest, arg);
        return;
    }
    // (What the first value becomes: a copy of a string, the form of a
    // plain value; anything else is the source's.)
    bool copy_first = false;
    if (count && !first_taken(&items[0], &copy_first)) {
        library_function_entry(ctx);
        return;
    }
    // (Texts, chars, plain scalars and words made straight into the new
    // string, when no collection is due.)
    if (count && !memory_collection_due()) {
        ValueCell made;
        if (rejoin_items_make(items, count, copy_first, &made)) {
            stack_set_last_reset(&made);
            return;
        }
    }
    // The block reduce makes (all its values were in hand), held on the
    // stack while the rest allocates.
    ValueCell* block = block_push_new(count);
    SeriesBuffer* b = series_of(block);
    for (u32 k = 0; k < count; k++) b->head_cells()[k] = items[k];
    b->tail += count * sizeof(ValueCell);
    if (!count) {
        ValueCell made = *block;
        stack_set_last_reset(&made);
        return;
    }
    rejoin_append(block, copy_first);
}

}  // namespace zan
