// function!: construction, spec checks, the locals helper of the function
// native, reflection, text forms and comparison.
#include "runtime/datatypes/function.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/interp_hooks.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function_spec_memo.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

namespace zan {

MadeCopy g_made_copy;

namespace callable {

i32 emit(ValueCell* out, const char* text, i32 limit) {
    string_append_cstr(out, text);
    return limit - static_cast<i32>(std::strlen(text));
}

i32 mold_node_as_block(Node node, ValueCell* out, bool all, bool flat, ValueCell* arg_limit,
                       i32 limit, i32 indent) {
    ValueCell* b = stack_push_cell();
    cell_init(b, TYPE_BLOCK, 0, node);
    limit = block_mold(b, out, false, all, flat, arg_limit, limit, indent);
    stack_pop(1);
    return limit;
}

}  // namespace callable

namespace {

inline bool any_arg_word(u32 t) {
    return t == TYPE_WORD || t == TYPE_LIT_WORD || t == TYPE_GET_WORD;
}
inline u32 canon(u32 symbol) { return symbol_resolve(symbol); }
// The symbols of the refinements /local and /extern.
u32 sym_local() {
    return g_refinements.local ? word_symbol(g_refinements.local) : symbol_make("local");
}
u32 sym_extern() {
    return g_refinements.extern_ ? word_symbol(g_refinements.extern_) : symbol_make("extern");
}
inline i32 cells_in(Node n) { return static_cast<i32>(node_buffer(n)->used_bytes() / 16); }
inline ValueCell* cell_in(Node n, i32 i) { return node_buffer(n)->head_cells() + i; }

[[noreturn]] void bad_func_def(const ValueCell* spec) {
    ValueCell s = *spec;
    fire(Err::script_bad_func_def, &s);
}

}  // namespace

namespace {
// What function_more gives for a cell a short more block lacks.
ValueCell g_more_absent;
}  // namespace

ValueCell* function_more_absent() {
    unset_box(&g_more_absent);
    return &g_more_absent;
}

void function_more_room(const ValueCell* fn) {
    Node m = callable_body(fn);
    if (node_buffer(m)->used_bytes() >= FUNCTION_MORE_CELLS * 16) return;
    ValueCell* saved = g_stack.top;
    ValueCell* more = stack_push_cell();
    cell_init(more, TYPE_BLOCK, 0, m);
    ValueCell unset;
    unset_box(&unset);
    while (node_buffer(m)->used_bytes() < FUNCTION_MORE_CELLS * 16) block_append_cell(more, &unset);
    g_stack.top = saved;
}

// ---- creation -----------------------------------------------------------------------------------

namespace {

// The length of a block-like value's series (the spec and body of a
// function are blocks, whose unit is a cell).
inline i32 cells_of_series(const ValueCell* s) {
    return static_cast<i32>(series_of(s)->used_bytes() / 16);
}

// Clamps a block's position to its tail.
inline void clamp_to_tail(ValueCell* s) {
    i32 len = cells_of_series(s);
    if (series_index(s) > len) series_set_index(s, len);
}

// function_create and function_create_checked: with proto, the context made
// here shares that context's word table instead of building one. Unless
// own_spec (the spec is already a function's own), the function keeps a
// copy of its spec, nested blocks too: its arguments are parsed from it at
// the first call and must match the context made now.
Node create(const ValueCell* spec, const ValueCell* body, Node ctx, Node proto, u32 entry,
            i32 extra, u32 flags, bool own_spec, bool copy_body = false, Node then = 0) {
    ValueCell* saved = g_stack.top;
    // A context given by the caller is held on the data stack until the
    // function value refers to it: the allocations below may collect.
    if (ctx) cell_init(stack_push_cell(), TYPE_OBJECT, ctx);
    ValueCell* sp = stack_push(spec);
    ValueCell* bd = body ? stack_push(body) : nullptr;
    // A spec taken from a position is copied from there; positions are
    // clamped to the tails.
    clamp_to_tail(sp);
    if (!own_spec || series_index(sp) > 0) {
        ValueCell* copy = stack_push_cell();
        block_clone(sp, copy, !own_spec, false);
        cell_set_type(copy, TYPE_BLOCK);
        *sp = *copy;
        stack_pop(1);
    }
    if (bd) clamp_to_tail(bd);
    ValueCell* more = stack_push_cell();
    cell_init(more, TYPE_BLOCK, 0, alloc_cells_unset(FUNCTION_MORE_CELLS));
    {
        SeriesBuffer* mb = series_of(more);
        mb->tail = mb->head + FUNCTION_MORE_CELLS * 16;
    }
    bool made_here = ctx == 0;
    if (made_here)
        ctx = proto ? context_share_words(proto)
                    : context_make_from_block(sp, true, false, CTX_FUNCTION);
    ValueCell* fn = stack_push_cell();
    cell_init(fn, TYPE_FUNCTION | flags, ctx, block_node(sp), block_node(more));
    *context_owner(ctx) = *fn;
    // The body: a deep copy of blocks, parens and what they hold, bound to
    // a context made here in the same pass (or the copy an object's make
    // made, bound in place).
    ValueCell body_copy;
    if (bd) {
        ValueCell* copy = stack_push_cell();
        if (made_here && own_spec && !copy_body) {
            // (The caller's copy, taken as it is: see function_create_own_spec.)
            *copy = *bd;
            context_bind(copy, context_cell(ctx), false);
        } else if (made_here && then &&
                   context_copy_bound_then(bd, copy, context_cell(ctx), context_cell(then))) {
            // (Bound to then as well: see function_create_own_spec_copying.)
        } else if (made_here) {
            context_copy_bound(bd, copy, context_cell(ctx));
            if (then) context_bind_except(copy, context_cell(then), true, ctx);
        } else {
            block_clone(bd, copy, true, true);
        }
        cell_set_type(copy, TYPE_BLOCK);
        copy->header &= ~CELL_NEW_LINE;
        body_copy = *copy;
        stack_pop(1);
    } else {
        none_box(&body_copy);
    }
    // Nothing allocates from here: the cells of the "more" block are
    // written in place.
    ValueCell* m = series_of(more)->head_cells();
    m[MORE_BODY] = body_copy;
    unset_box(m + MORE_UNUSED);
    if (entry) integer_box(m + MORE_ENTRY, static_cast<i32>(entry));
    else unset_box(m + MORE_ENTRY);
    unset_box(m + MORE_CALLABLE);
    if (extra) integer_box(m + MORE_EXTRA, extra);
    else unset_box(m + MORE_EXTRA);
    ValueCell result = *fn;
    g_stack.top = saved;
    stack_push(&result);
    return ctx;
}

// The short more block of a function made again from a memo slot
// (taken): its body and the slot's spec cache when there is one.
inline void remade_more_fill(Node more, const ValueCell& body, const SpecMemoTaken& taken) {
    SeriesBuffer* mb = node_buffer(more);
    ValueCell* m = mb->head_cells();
    m[MORE_BODY] = body;
    if (taken.cache) m[MORE_UNUSED] = *taken.cache;
    else unset_box(m + MORE_UNUSED);
    mb->tail = mb->head + FUNCTION_MORE_SHORT_CELLS * 16;
}

// remake's work in one step for a body of at most 16 cells, none of them
// a block, paren, path or hash!, and a prototype of at most 8 words, when
// the active frames have room for the three buffers (so nothing collects
// and nothing needs holding on the data stack) and the data stack for the
// cells remake would hold there: the same buffers, made in the same order,
// the body's words bound to the new context as context_copy_bound binds
// them. False, nothing made, otherwise.
constexpr i32 AT_ONCE_CELLS = 16;
// The types a body's copy copies in turn or binds as a whole (block, paren,
// the paths, hash!), as one bit each.
constexpr u64 deep_types() {
    u64 m = (u64(1) << TYPE_BLOCK) | (u64(1) << TYPE_PAREN) | (u64(1) << TYPE_HASH);
    for (u32 t = TYPE_PATH; t <= TYPE_GET_PATH; t++) m |= u64(1) << t;
    return m;
}
static_assert(TYPE_BLOCK < 64 && TYPE_PAREN < 64 && TYPE_HASH < 64 && TYPE_GET_PATH < 64,
              "the deep types fit one word of bits");
inline bool copied_deep(u32 t) { return t < 64 && ((deep_types() >> t) & 1) != 0; }
constexpr u32 AT_ONCE_WORDS = 8;
// (*shape, when given, is set when it is the cells of the body or the
// prototype's words that refuse, not the room.)
[[gnu::always_inline]] inline bool remake_at_once(const SpecMemoTaken& taken,
                                                 const ValueCell* body, Node* made,
                                                 ValueCell* out, bool* shape = nullptr) {
    if (!body || g_stack.top + 3 >= g_stack.limit) return false;
    if (shape) *shape = true;
    const ValueCell* proto = context_cell(taken.context);
    u32 nwords = context_word_count(proto);
    if (nwords > AT_ONCE_WORDS) return false;
    SeriesBuffer* sb = series_of(body);
    i32 start = series_index(body);
    i32 n = static_cast<i32>(sb->used_bytes() / 16) - start;
    if (n < 0) n = 0;
    if (n > AT_ONCE_CELLS) return false;
    const ValueCell* from = sb->head_cells() + start;
    // The copy made last, of this source at this epoch through this word
    // table, unchanged since (both blocks marked then): its cells are this
    // copy's but for the context its words are bound to.
    const MadeCopy& last = g_made_copy;
    bool again = last.source == series_node(body) && last.head == static_cast<u32>(start) &&
                 last.words == context_word_table(proto) && last.epoch == g_maker_epoch &&
                 last.cycles == g_gc.series_cycles;
    if (!again)
        for (i32 i = 0; i < n; i++)
            if (copied_deep(from[i].type())) return false;
    if (shape) *shape = false;
    Node nodes[3];
    if (!alloc_cells_three(FUNCTION_MORE_SHORT_CELLS, 2, n < 1 ? 1u : static_cast<u32>(n), nodes))
        return false;
    Node more = nodes[0], ctx = nodes[1], copy = nodes[2];
    // The context, as context_share_words makes it, its owner the function.
    SeriesBuffer* cb = node_buffer(ctx);
    ValueCell* c = cb->head_cells();
    *c = *proto;
    assert(context_on_stack(c));
    set_context_values(c, 0);
    ValueCell fn;
    cell_init(&fn, TYPE_FUNCTION | taken.flags, ctx, block_node(taken.spec),
              more);
    c[1] = fn;
    cb->tail = cb->head + 32;
    // The body's copy, each word the prototype holds bound to the context
    // at the index of the first equal word.
    SeriesBuffer* bb = node_buffer(copy);
    ValueCell* to = bb->head_cells();
    if (again) {
        const ValueCell* prev = node_buffer(last.copy)->head_cells();
        for (i32 i = 0; i < n; i++) {
            to[i] = prev[i];
            u32 t = to[i].type();
            if (t >= TYPE_WORD && t <= TYPE_REFINEMENT && word_binding(to + i) == last.ctx)
                set_word_binding(to + i, ctx);
        }
    }
    const ValueCell* words = again ? nullptr : context_words_head(proto);
    for (i32 i = 0; i < n && !again; i++) {
        to[i] = from[i];
        u32 t = to[i].type();
        if (t < TYPE_WORD || t > TYPE_REFINEMENT) continue;
        u32 symbol = word_symbol(to + i);
        for (u32 k = 0; k < nwords; k++) {
            if (any_word_type_q(words[k].type()) && word_symbol(words + k) == symbol) {
                set_word_binding(to + i, ctx);
                set_word_index(to + i, static_cast<i32>(k));
                break;
            }
        }
    }
    bb->tail = bb->head + static_cast<u32>(n) * 16;
    bb->flags |= SERIES_MAKER_READ;
    sb->flags |= SERIES_MAKER_READ;
    g_made_copy = {copy,         series_node(body), static_cast<u32>(start), ctx,
                   context_word_table(c), g_maker_epoch, g_gc.series_cycles};
    ValueCell body_cell;
    cell_init(&body_cell, TYPE_BLOCK, 0, copy);
    remade_more_fill(more, body_cell, taken);
    *out = fn;
    *made = ctx;
    return true;
}

// Notes the copy of a flat body made the usual way (room lacking for
// remake_at_once) as remake_at_once notes its own, when that would have
// made it: the next copy of the source is then made from it, and a form
// moved over to copies of that source stays with them.
void made_copy_note(const ValueCell* source, const ValueCell* copy, Node ctx) {
    const ValueCell* c = context_cell(ctx);
    if (context_word_count(c) > AT_ONCE_WORDS || series_index(copy) != 0) return;
    SeriesBuffer* sb = series_of(source);
    i32 start = series_index(source);
    i32 n = static_cast<i32>(sb->used_bytes() / 16) - start;
    if (n < 0 || n > AT_ONCE_CELLS) return;
    SeriesBuffer* bb = series_of(copy);
    if (static_cast<i32>(bb->used_bytes() / 16) != n) return;
    const ValueCell* from = sb->head_cells() + start;
    for (i32 i = 0; i < n; i++)
        if (copied_deep(from[i].type())) return;
    bb->flags |= SERIES_MAKER_READ;
    sb->flags |= SERIES_MAKER_READ;
    g_made_copy = {series_node(copy), series_node(source), static_cast<u32>(start), ctx,
                   context_word_table(c), g_maker_epoch, g_gc.series_cycles};
}

// A function made again from a spec the memo found by its node (a function
// made in a loop): its context shares the word table of the slot's
// prototype, its spec is the slot's shared copy (at its head, never
// changed), and the body is copied and bound to the new context. The more
// block (two cells: see function.h) is allocated empty (the
// collector reads nothing in it) and takes its cells once nothing
// allocates any more.
Node remake(const SpecMemoTaken& taken, const ValueCell* body) {
    ValueCell made_fn;
    if (Node made; remake_at_once(taken, body, &made, &made_fn)) {
        stack_push(&made_fn);
        return made;
    }
    ValueCell* saved = g_stack.top;
    ValueCell* bd = body ? stack_push(body) : nullptr;
    if (bd) clamp_to_tail(bd);
    // One cell holds the more block, then the function itself, while the
    // context and the body are allocated.
    ValueCell* fn = stack_push_cell();
    Node more = alloc_cells(FUNCTION_MORE_SHORT_CELLS);
    cell_init(fn, TYPE_BLOCK, 0, more);
    Node ctx = context_share_words(taken.context);
    cell_init(fn, TYPE_FUNCTION | taken.flags, ctx, block_node(taken.spec),
              more);
    *context_owner(ctx) = *fn;
    ValueCell body_copy;
    if (bd) {
        ValueCell* copy = stack_push_cell();
        context_copy_bound(bd, copy, context_cell(ctx));
        cell_set_type(copy, TYPE_BLOCK);
        copy->header &= ~CELL_NEW_LINE;
        body_copy = *copy;
        made_copy_note(bd, copy, ctx);
    } else {
        none_box(&body_copy);
    }
    remade_more_fill(more, body_copy, taken);
    ValueCell result = *fn;
    g_stack.top = saved;
    stack_push(&result);
    return ctx;
}

}  // namespace

Node function_create(const ValueCell* spec, const ValueCell* body, Node ctx, u32 entry,
                     i32 extra, u32 flags) {
    return create(spec, body, ctx, 0, entry, extra, flags, false);
}

Node function_create_own_spec(const ValueCell* spec, const ValueCell* body, Node ctx, u32 entry,
                              i32 extra, u32 flags, Node words_of) {
    return create(spec, body, ctx, words_of, entry, extra, flags, true);
}

Node function_create_own_spec_copying(const ValueCell* spec, const ValueCell* body, u32 entry,
                                      i32 extra, u32 flags, Node words_of, Node then) {
    return create(spec, body, 0, words_of, entry, extra, flags, true, true, then);
}


namespace {
// The spec memo's slot for a spec at its head: found, or made after the
// spec's check passed (which fires on a bad spec); -1 when the memo does
// not take the spec.
i32 remembered_spec(ValueCell* spec) {
    if (series_index(spec) != 0) return -1;
    SpecKey key;
    if (!spec_key_make(block_node(spec), 0, key)) return -1;
    i32 slot = spec_memo_find(key);
    if (slot >= 0) return slot;
    u32 flags = function_check_spec(spec);
    Node proto = context_make_from_block(spec, true, false, CTX_FUNCTION);
    return spec_memo_store(key, flags, proto);
}

}  // namespace

namespace {
// True when no cell of the spec is a string! (a doc string), whose text
// the spec memo's key does not hold.
bool spec_without_text(const ValueCell* spec) {
    Node n = block_node(spec);
    for (i32 i = series_index(spec); i < cells_in(n); i++)
        if (cell_in(n, i)->type() == TYPE_STRING) return false;
    return true;
}
// True when the cells of two blocks of equal keys, nested blocks too, have
// the same headers (so the same line breaks) and none is a string!: one
// molds as the other.
bool same_layout(const ValueCell* a, const ValueCell* b) {
    SeriesBuffer* ba = series_of(a);
    SeriesBuffer* bb = series_of(b);
    i32 ia = series_index(a), ib = series_index(b);
    i32 n = static_cast<i32>(ba->used_bytes() / 16) - ia;
    if (n != static_cast<i32>(bb->used_bytes() / 16) - ib) return false;
    const ValueCell* ca = ba->head_cells() + ia;
    const ValueCell* cb = bb->head_cells() + ib;
    for (i32 k = 0; k < n; k++) {
        if (ca[k].header != cb[k].header || ca[k].type() == TYPE_STRING) return false;
        if (ca[k].type() == TYPE_BLOCK && !same_layout(ca + k, cb + k)) return false;
    }
    return true;
}
}  // namespace

namespace {
// function_create_checked after its quick way by node found nothing (or
// was not taken, for a fresh spec); *remade is set to the spec memo's slot
// when the function was made from the slot's shared spec (remake), else
// left alone. create holds the spec and body on the data stack before it
// allocates.
Node create_checked(ValueCell* spec, const ValueCell* body, bool fresh_spec, i32* remade) {
    ValueCell* saved = g_stack.top;
    // Held on the data stack: making a remembered spec's context may collect.
    ValueCell* sp = stack_push(spec);
    ValueCell* bd = body ? stack_push(body) : nullptr;
    i32 slot = remembered_spec(sp);
    Node ctx;
    if (slot >= 0) {
        // Functions of one spec without doc strings share one copy of it.
        const ValueCell* shared = spec_memo_spec(slot);
        if (shared && same_layout(shared, sp)) {
            ctx = remake(spec_memo_take(slot), bd);
            *remade = slot;
            if (!fresh_spec) spec_memo_note_node(block_node(sp), slot);
        } else {
            ctx = create(sp, bd, 0, spec_memo_context(slot), 0, 0, spec_memo_flags(slot), false);
            if (!shared && spec_without_text(sp)) {
                ValueCell own;
                cell_init(&own, TYPE_BLOCK, 0, callable_spec(stack_top_value()));
                spec_memo_set_spec(slot, &own);
            }
        }
    } else {
        u32 flags = function_check_spec(sp);
        ctx = create(sp, bd, 0, 0, 0, 0, flags, false);
    }
    ValueCell result = *stack_top_value();
    g_stack.top = saved;
    stack_push(&result);
    return ctx;
}
}  // namespace

Node function_create_checked(ValueCell* spec, const ValueCell* body, bool fresh_spec) {
    // The same spec block as a moment ago, unchanged: its slot without
    // building the key (remake takes the slot's argument cache only when
    // its key reads no word's value).
    if (!fresh_spec && series_index(spec) == 0) {
        Node n = block_node(spec);
        if (const SpecMemoTaken* again = spec_memo_taken_again(n)) {
            SpecMemoTaken taken = *again;
            return remake(taken, body);
        }
        if (SpecMemoTaken taken; spec_memo_take_node(n, &taken)) return remake(taken, body);
    }
    i32 remade = -1;
    return create_checked(spec, body, fresh_spec, &remade);
}

NotAtOnce g_not_at_once;

bool function_remake_at_once(const ValueCell* spec, const ValueCell* body, ValueCell* out) {
    // (The caller's first look found the spec taken last: looking for
    // another by its node is the usual way's work, not done twice.)
    assert(function_at_once_likely(spec, body));
    SpecMemoTaken taken = g_spec_memo_last.taken;
    Node made;
    bool shape = false;
    if (remake_at_once(taken, body, &made, out, &shape)) return true;
    if (shape) {
        g_not_at_once = {series_node(body), static_cast<u32>(series_index(body)), g_maker_epoch,
                         g_gc.series_cycles};
    }
    return false;
}

namespace {
// The slot function_remake_words took last for a spec of n words (one
// entry for each n below WORDS_MEMO_MAX), with the headers and symbols of
// the cells it was built from: the same cells again (does or has made in
// a loop) give the slot without building the key, while the slot still
// holds that filling and that shared spec.
constexpr u32 WORDS_MEMO_MAX = 8;
struct WordsMemo {
    u32 n = ~0u;
    u32 first_header = 0;  // 0: no first cell
    u32 first_symbol = 0;
    u32 headers[WORDS_MEMO_MAX] = {};
    u32 symbols[WORDS_MEMO_MAX] = {};
    i32 slot = -1;
    u32 stamp = 0;
    Node shared = 0;
};
WordsMemo g_words_memo[WORDS_MEMO_MAX];

// The entry's slot when it was noted for these cells and still holds; -1
// otherwise.
i32 words_memo_slot(const WordsMemo& w, const ValueCell* first, const ValueCell* words, u32 n) {
    if (w.n != n || w.slot < 0) return -1;
    if (first ? (w.first_header != first->header || w.first_symbol != word_symbol(first))
              : w.first_header != 0)
        return -1;
    for (u32 k = 0; k < n; k++)
        if (w.headers[k] != words[k].header || w.symbols[k] != word_symbol(words + k)) return -1;
    if (spec_memo_stamp(w.slot) != w.stamp) return -1;
    const ValueCell* shared = spec_memo_spec(w.slot);
    if (!shared || block_node(shared) != w.shared) return -1;
    return w.slot;
}

// Notes that the cells gave the slot, whose shared spec molds as they do.
void words_memo_note(WordsMemo& w, const ValueCell* first, const ValueCell* words, u32 n,
                     i32 slot) {
    w.n = n;
    w.first_header = first ? first->header : 0;
    w.first_symbol = first ? word_symbol(first) : 0;
    for (u32 k = 0; k < n; k++) {
        w.headers[k] = words[k].header;
        w.symbols[k] = word_symbol(words + k);
    }
    w.slot = slot;
    w.stamp = spec_memo_stamp(slot);
    w.shared = block_node(spec_memo_spec(slot));
}
}  // namespace

bool function_remake_words(const ValueCell* first, const ValueCell* words, u32 n,
                           const ValueCell* body) {
    WordsMemo* memo = n < WORDS_MEMO_MAX ? &g_words_memo[n] : nullptr;
    i32 slot = memo ? words_memo_slot(*memo, first, words, n) : -1;
    if (slot < 0) {
        SpecKey key;
        if (!spec_key_of_words(first, words, n, key)) return false;
        slot = spec_memo_find(key);
        if (slot < 0) return false;
        const ValueCell* shared = spec_memo_spec(slot);
        if (!shared) return false;
        // The shared spec molds as the spec that would be built: the same
        // cells with the same headers (line breaks).
        SeriesBuffer* sb = series_of(shared);
        u32 m = first ? 1 : 0;
        if (series_index(shared) != 0 || sb->used_bytes() / 16 != n + m) return false;
        const ValueCell* sc = sb->head_cells();
        if (first && sc[0].header != first->header) return false;
        for (u32 k = 0; k < n; k++)
            if (sc[m + k].header != words[k].header) return false;
        if (memo) words_memo_note(*memo, first, words, n, slot);
    }
    ValueCell* saved = g_stack.top;
    remake(spec_memo_take(slot), body);
    ValueCell result = *stack_top_value();
    g_stack.top = saved;
    stack_push(&result);
    return true;
}

void function_push_unused_refinement(i32 n) {
    logic_push(false);
    for (i32 i = 1; i < n; i++) none_push();
}

i32 function_refinement_arity(Node spec, u32 start, bool required) {
    i32 count = 0;
    bool found = false;
    i32 len = cells_in(spec);
    for (i32 i = static_cast<i32>(start); i < len; i++) {
        const ValueCell* c = cell_in(spec, i);
        if (!found) {
            if (c->type() == TYPE_REFINEMENT && canon(word_symbol(c)) == canon(sym_local())) {
                found = true;
                count = 1;
            }
        } else if (c->type() == TYPE_WORD) {
            count++;
        }
    }
    if (!found) return required ? -1 : 0;
    return count;
}

// ---- spec checks ---------------------------------------------------------------------------------

u32 function_check_spec(ValueCell* spec) {
    ValueCell* held = stack_push(spec);
    Node node = block_node(held);
    i32 len = cells_in(node);
    i32 i = series_index(held) < 0 ? 0 : series_index(held);
    u32 flags = 0;
    if (i < len && cell_in(node, i)->type() == TYPE_BLOCK) {
        Node attrs = block_node(cell_in(node, i));
        i32 alen = cells_in(attrs);
        for (i32 k = series_index(cell_in(node, i)); k < alen; k++) {
            const ValueCell* a = cell_in(attrs, k);
            if (a->type() != TYPE_WORD) bad_func_def(held);
            u32 s = canon(word_symbol(a));
            if (s == canon(g_sym.trace)) flags |= FUNCTION_TRACE;
            else if (s == canon(g_sym.no_trace)) flags |= FUNCTION_NO_TRACE;
        }
        i++;
    }
    bool in_local = false, after_return = false, return_seen = false;
    // Kept between calls: most functions are made at start-up, and the
    // check runs no code that could make another function meanwhile.
    static std::vector<u32> names;
    static std::vector<ValueCell> name_cells;
    names.clear();
    name_cells.clear();
    auto type_at = [&](i32 k) -> u32 { return k < len ? cell_in(node, k)->type() : 0; };
    while (i < len) {
        ValueCell c = *cell_in(node, i);
        u32 t = c.type();
        if (t == TYPE_STRING) {
            i++;
            continue;
        }
        if (any_arg_word(t)) {
            if (after_return && !in_local) bad_func_def(held);
            if (in_local && t != TYPE_WORD) bad_func_def(held);
            if (type_at(i + 1) == TYPE_STRING && type_at(i + 2) == TYPE_BLOCK) bad_func_def(held);
            names.push_back(canon(word_symbol(&c)));
            name_cells.push_back(c);
            if (type_at(i + 1) == TYPE_BLOCK) {
                Node types = block_node(cell_in(node, i + 1));
                i32 tlen = cells_in(types);
                for (i32 k = series_index(cell_in(node, i + 1)); k < tlen; k++) {
                    ValueCell w = *cell_in(types, k);
                    if (w.type() != TYPE_WORD) continue;
                    const ValueCell* v = spec_word_value(&w);
                    if (!v || (v->type() != TYPE_DATATYPE && v->type() != TYPE_TYPESET))
                        fire(Err::script_invalid_type_spec, &w);
                }
                i += 2;
            } else {
                i++;
            }
            continue;
        }
        if (t == TYPE_SET_WORD) {
            if (canon(word_symbol(&c)) != canon(g_sym.return_) || return_seen || in_local)
                bad_func_def(held);
            if (type_at(i + 1) != TYPE_BLOCK) bad_func_def(held);
            u32 after = type_at(i + 2);
            if (!(i + 2 >= len || after == TYPE_REFINEMENT || after == TYPE_STRING))
                bad_func_def(held);
            return_seen = after_return = true;
            i += 2;
            continue;
        }
        if (t == TYPE_REFINEMENT) {
            bool local = canon(word_symbol(&c)) == canon(sym_local());
            if (local) in_local = true;
            else if (in_local || after_return) bad_func_def(held);
            if (i + 1 < len) {
                u32 n = type_at(i + 1);
                if (!(n == TYPE_WORD || n == TYPE_GET_WORD || n == TYPE_LIT_WORD ||
                      n == TYPE_REFINEMENT || n == TYPE_SET_WORD || n == TYPE_STRING))
                    bad_func_def(held);
            }
            names.push_back(canon(word_symbol(&c)));
            name_cells.push_back(c);
            i++;
            continue;
        }
        bad_func_def(held);
    }
    for (size_t a = 0; a < names.size(); a++)
        for (size_t b = a + 1; b < names.size(); b++)
            if (names[a] == names[b]) {
                ValueCell w = name_cells[b];
                fire(Err::script_dup_vars, &w);
            }
    stack_pop(1);
    return flags;
}

// ---- the locals helper -------------------------------------------------------------------------------

namespace {

// The blocks and parens of the body that the last function_collect_locals
// walked (each once), in the order entered.
std::vector<Node> g_locals_walked;

// The words a function's body sets (and the words its loops name), found
// without allocating on the heap: the block is made once at the end.
struct LocalsWalk {
    std::vector<u32>& known;  // canonical symbols already in the spec or added
    std::vector<u32>& added;  // the symbols of the words to add, in order
    // The loop words whose next value names locals, canonical.
    u32 foreach = canon(g_sym.foreach);
    u32 repeat = canon(g_sym.repeat);
    u32 remove_each = canon(g_sym.remove_each);

    bool has(u32 s) const {
        for (u32 k : known)
            if (k == s) return true;
        return false;
    }
    void add(const ValueCell* w) {
        u32 s = canon(word_symbol(w));
        if (has(s)) return;
        known.push_back(s);
        added.push_back(word_symbol(w));
    }
    void add_loop_words(const ValueCell* v) {
        if (v->type() == TYPE_WORD) {
            add(v);
        } else if (v->type() == TYPE_BLOCK) {
            Node n = block_node(v);
            for (i32 k = series_index(v); k < cells_in(n); k++) {
                ValueCell w = *cell_in(n, k);
                if (w.type() == TYPE_WORD) add(&w);
            }
        }
    }
    void walk(Node block, i32 start, std::vector<Node>& seen) {
        for (Node s : seen)
            if (s == block) return;
        seen.push_back(block);
        g_locals_walked.push_back(block);
        i32 len = cells_in(block);
        for (i32 k = start < 0 ? 0 : start; k < len; k++) {
            ValueCell c = *cell_in(block, k);
            u32 t = c.type();
            if (t == TYPE_SET_WORD) {
                add(&c);
            } else if (t == TYPE_WORD) {
                u32 s = canon(word_symbol(&c));
                if ((s == foreach || s == repeat || s == remove_each) && k + 1 < len) {
                    ValueCell next = *cell_in(block, k + 1);
                    add_loop_words(&next);
                }
            } else if (t == TYPE_BLOCK || t == TYPE_PAREN) {
                walk(block_node(&c), 0, seen);
            }
        }
        seen.pop_back();
    }
};

}  // namespace

ValueCell* function_collect_locals(ValueCell* spec, ValueCell* body) {
    ValueCell* sp = stack_push(spec);
    ValueCell* bd = stack_push(body);
    // Kept between calls: the walk runs no code that could come back here.
    static std::vector<u32> known, added;
    static std::vector<Node> seen;
    known.clear();
    added.clear();
    seen.clear();
    g_locals_walked.clear();
    Node node = block_node(sp);
    i32 len = cells_in(node);
    i32 start = series_index(sp) < 0 ? 0 : series_index(sp);
    if (start > len) start = len;
    // /extern and its words leave the spec; the words are never locals.
    i32 ext = len, ext_end = len;
    for (i32 k = start; k < len; k++) {
        const ValueCell* c = cell_in(node, k);
        if (c->type() == TYPE_REFINEMENT && canon(word_symbol(c)) == canon(sym_extern())) {
            ext = k;
            break;
        }
    }
    if (ext < len) {
        ext_end = ext + 1;
        while (ext_end < len && cell_in(node, ext_end)->type() != TYPE_REFINEMENT) {
            ValueCell e = *cell_in(node, ext_end);
            if (e.type() != TYPE_WORD) fire(Err::script_bad_func_extern, &e);
            known.push_back(canon(word_symbol(&e)));
            ext_end++;
        }
    }
    bool has_local = false;
    for (i32 k = start; k < len; k++) {
        if (k == ext) k = ext_end;
        if (k >= len) break;
        const ValueCell* c = cell_in(node, k);
        u32 t = c->type();
        if (any_arg_word(t) || t == TYPE_REFINEMENT) known.push_back(canon(word_symbol(c)));
        if (t == TYPE_REFINEMENT && canon(word_symbol(c)) == canon(sym_local())) has_local = true;
    }
    LocalsWalk w{known, added};
    w.walk(block_node(bd), series_index(bd), seen);
    // The spec's cells without the /extern section, /local when it has
    // none, then the words found.
    u32 kept = static_cast<u32>((len - start) - (ext_end - ext));
    u32 total = kept + (has_local ? 0 : 1) + static_cast<u32>(added.size());
    Node made = alloc_cells(total < 1 ? 1 : total);
    ValueCell* to = node_buffer(made)->head_cells();
    const ValueCell* from = node_buffer(node)->head_cells();
    u32 n = 0;
    for (i32 k = start; k < len; k++) {
        if (k == ext) k = ext_end;
        if (k >= len) break;
        to[n++] = from[k];
    }
    if (!has_local) cell_init(to + n++, TYPE_REFINEMENT, 0, sym_local(), static_cast<u32>(-1));
    for (u32 symbol : added) cell_init(to + n++, TYPE_WORD, 0, symbol, static_cast<u32>(-1));
    node_buffer(made)->tail = node_buffer(made)->head + n * 16;
    ValueCell r;
    cell_init(&r, TYPE_BLOCK | (sp->header & CELL_NEW_LINE), 0, made);
    stack_pop(2);
    return stack_push(&r);
}

// ---- function made again from the same blocks ------------------------------------------------------

namespace {

// A function made by function_create_gathered from a spec and body block
// (at their positions) whose gathered spec came from the spec memo's slot
// and its shared spec. The blocks the gathering read (the spec, the body
// and every block and paren in it) were flagged SERIES_MAKER_READ, so that
// any change of one moves g_maker_epoch on: while the epoch and the
// collection count are those noted, no block changed and no node was
// given to another series, so gathering again would build the same spec.
struct GatheredEntry {
    Node spec = 0;
    Node body = 0;
    u32 spec_index = 0;
    u32 body_index = 0;
    u64 epoch = 0;
    u32 cycles = 0;
    i32 slot = -1;
    u32 stamp = 0;    // the slot's filling when noted
    Node shared = 0;  // the node of the slot's shared spec when noted
};
constexpr u32 GATHERED_SLOTS = 16;
// Blocks a body may hold (itself included) to be remembered.
constexpr size_t GATHERED_MAX_BLOCKS = 32;
GatheredEntry g_gathered[GATHERED_SLOTS];
inline GatheredEntry& gathered_entry(Node body) {
    return g_gathered[(body * 0x9E3779B1u) >> 28];
}

// The entry's slot when the entry stands for this spec and body, as they
// are now; -1 otherwise.
i32 gathered_slot(const GatheredEntry& e, const ValueCell* spec, const ValueCell* body) {
    if (e.body != block_node(body) || e.spec != block_node(spec) ||
        e.body_index != static_cast<u32>(series_index(body)) ||
        e.spec_index != static_cast<u32>(series_index(spec)) || e.epoch != g_maker_epoch ||
        e.cycles != g_gc.series_cycles || e.slot < 0 || spec_memo_stamp(e.slot) != e.stamp)
        return -1;
    const ValueCell* shared = spec_memo_spec(e.slot);
    if (!shared || block_node(shared) != e.shared) return -1;
    return e.slot;
}

// True when no cell of the spec from its position is a block (an
// attribute or type block, whose cells the gathered spec shares).
bool spec_without_blocks(const ValueCell* spec) {
    Node n = block_node(spec);
    for (i32 i = series_index(spec); i < cells_in(n); i++)
        if (cell_in(n, i)->type() == TYPE_BLOCK) return false;
    return true;
}

}  // namespace

Node function_create_gathered(ValueCell* spec, ValueCell* body) {
    GatheredEntry& e = gathered_entry(block_node(body));
    if (i32 slot = gathered_slot(e, spec, body); slot >= 0)
        return remake(spec_memo_take(slot), body);
    ValueCell* saved = g_stack.top;
    ValueCell* sp = stack_push(spec);
    ValueCell* bd = stack_push(body);
    u32 cycles = g_gc.series_cycles;
    ValueCell* full = function_collect_locals(sp, bd);
    bool may_note = g_locals_walked.size() <= GATHERED_MAX_BLOCKS && spec_without_blocks(sp);
    i32 remade = -1;
    Node ctx = create_checked(full, bd, true, &remade);
    // Noted only when the function shares the slot's spec, the slot's key
    // reads no word's value, and no collection came while the blocks were
    // walked and the function made (the nodes walked are the blocks').
    if (may_note && remade >= 0 && !spec_memo_reads_values(remade) &&
        cycles == g_gc.series_cycles) {
        for (Node n : g_locals_walked) node_buffer(n)->flags |= SERIES_MAKER_READ;
        node_buffer(block_node(sp))->flags |= SERIES_MAKER_READ;
        e.spec = block_node(sp);
        e.body = block_node(bd);
        e.spec_index = static_cast<u32>(series_index(sp));
        e.body_index = static_cast<u32>(series_index(bd));
        e.epoch = g_maker_epoch;
        e.cycles = cycles;
        e.slot = remade;
        e.stamp = spec_memo_stamp(remade);
        e.shared = block_node(spec_memo_spec(remade));
    }
    ValueCell result = *stack_top_value();
    g_stack.top = saved;
    stack_push(&result);
    return ctx;
}

// ---- actions ----------------------------------------------------------------------------------------

ValueCell* function_make(ValueCell* proto, ValueCell* spec, u32 type) {
    if (spec->type() != TYPE_BLOCK || block_length(spec) != 2) bad_func_def(spec);
    ValueCell* head = block_head_ptr(spec);
    if (head[0].type() != TYPE_BLOCK || head[1].type() != TYPE_BLOCK) bad_func_def(spec);
    ValueCell* fspec = stack_push(&head[0]);
    ValueCell* fbody = stack_push(&head[1]);
    function_create_checked(fspec, fbody);
    ValueCell r = *stack_top_value();
    stack_pop(3);
    (void)proto;
    (void)type;
    return stack_push(&r);
}

void function_reflect(ValueCell* value, u32 field) {
    u32 f = canon(field);
    if (f == canon(g_sym.spec)) {
        // A copy: the function's own spec must not change under it.
        ValueCell* own = stack_push_cell();
        cell_init(own, TYPE_BLOCK, 0, callable_spec(value));
        ValueCell* copy = stack_push_cell();
        block_clone(own, copy, true, false);
        cell_set_type(copy, TYPE_BLOCK);
        *stack_result() = *copy;
        stack_pop(2);
    } else if (f == canon(g_sym.body)) {
        if (g_interp_hooks.body_handed_out) g_interp_hooks.body_handed_out(value);
        *stack_result() = *function_more(value, MORE_BODY);
    } else if (f == canon(g_sym.words)) {
        ValueCell fn = *value;
        ValueCell* ctx = context_cell(context_of(&fn));
        u32 n = context_word_count(ctx);
        ValueCell* out = block_push_new(n);
        for (u32 i = 0; i < n; i++) {
            ValueCell w = context_words_head(context_cell(context_of(&fn)))[i];
            w.header = TYPE_WORD;
            set_word_binding(&w, context_of(&fn));
            set_word_index(&w, static_cast<i32>(i));
            block_append_cell(out, &w);
        }
        *stack_result() = *out;
    } else {
        fire(Err::internal_not_done);
    }
}

i32 function_form(ValueCell*, ValueCell* out, ValueCell*, i32 limit) {
    return callable::emit(out, "?function?", limit);
}

i32 function_mold(ValueCell* value, ValueCell* out, bool, bool all, bool flat,
                  ValueCell* arg_limit, i32 limit, i32 indent) {
    ValueCell fn = *value;
    ValueCell* held = stack_push(&fn);
    limit = callable::emit(out, "func ", limit);
    limit = callable::mold_node_as_block(callable_spec(held), out, all, flat, arg_limit, limit, indent);
    ValueCell body = *function_more(held, MORE_BODY);
    if (body.type() == TYPE_BLOCK) {
        ValueCell* b = stack_push(&body);
        limit = block_mold(b, out, false, all, flat, arg_limit, limit, indent);
        stack_pop(1);
    } else {
        limit = callable::emit(out, " none", limit);
    }
    stack_pop(1);
    return limit;
}

i32 function_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    if (value2->type() != TYPE_FUNCTION) return CMP_NOT_COMPARABLE;
    if (!callable::identity_op(op)) return CMP_NOT_COMPARABLE;
    return callable::compare_u32(callable_body(value1), callable_body(value2));
}

void function_init() {
    ActionRow row;
    row.set<ACT_MAKE>(function_make)
        .set<ACT_REFLECT>(function_reflect)
        .set<ACT_FORM>(function_form)
        .set<ACT_MOLD>(function_mold)
        .set<ACT_COMPARE>(function_compare);
    datatype_register(TYPE_FUNCTION, row);
}

}  // namespace zan
