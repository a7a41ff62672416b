// object!: construction, duplication, the change handlers, reflection, text
// forms, comparison and field access.
#include "runtime/datatypes/object.h"

#include <cstring>

#include "runtime/core/collector.h"
#include "runtime/core/cycles.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/context_field_cache.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/typesystem/interp_hooks.h"
#include "runtime/typesystem/ownership.h"
#include "runtime/datatypes/pair.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/typesystem/services.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

namespace zan {

// Definition of the interpreter hooks; the code here calls their eval_block and call_function
// members, and native_reflect calls body_handed_out when it is set.
InterpHooks g_interp_hooks{};
// The counter starts at OBJECT_CLASS_ERROR, so each id handed out is greater than it;
// object_state_reset sets it back to that value.
u32 g_object_class_counter = OBJECT_CLASS_ERROR;

// Pre-increment: the first id after a start or reset is OBJECT_CLASS_ERROR + 1. An object gets a
// fresh id when its word set differs from its prototype's or it has no prototype.
u32 object_new_class_id() { return ++g_object_class_counter; }

namespace {

inline ValueCell* ctx_of(const ValueCell* obj) { return context_cell(context_of(obj)); }
inline u32 canon(u32 s) { return symbol_resolve(s); }

// Restores the data top when a C++ scope ends normally.
struct TopGuard {
    // The top is taken when the guard is built. The top is put back only by an explicit restore():
    // there is no destructor, so a path that fires an error leaves its pushed cells.
    ValueCell* saved = g_stack.top;
    void restore() { g_stack.top = saved; }
};

// Uses the symbol of the preset word cell when it has been set up, and otherwise makes the symbol
// from the name.
u32 sym_of_word(ValueCell* const* well_known, const char* name) {
    return *well_known ? word_symbol(*well_known) : symbol_make(name);
}
u32 on_change_symbol() { return sym_of_word(&g_words.n.on_change, "on-change*"); }
u32 on_deep_change_symbol() { return sym_of_word(&g_words.n.on_deep_change, "on-deep-change*"); }

// Compares resolved symbols, so a handler word is matched through symbol_resolve (canon) rather
// than by its raw symbol.
bool is_handler_word(u32 symbol) {
    u32 s = canon(symbol);
    return s == canon(on_change_symbol()) || s == canon(on_deep_change_symbol());
}

inline bool object_like(u32 t) { return t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT; }

// The series kinds that a copy of an object copies, so that a copy never
// shares a mutable series with its original.
bool copied_kind(u32 t) {
    // Strings, blocks, binaries, vectors, images, bitsets and maps get their own copy. Other
    // values, scalars among them, are shared by value.
    return type_string_like(t) || type_block_like(t) || t == TYPE_BINARY || t == TYPE_VECTOR ||
           t == TYPE_IMAGE || t == TYPE_BITSET || t == TYPE_MAP;
}

// Replaces value i of the context by a copy made through the copy action
// (types whose datatype is not registered keep the shared value).
void copy_value_at(Node ctx, u32 i, bool deep) {
    // The value is pushed so that it is held on the data stack while the copy action may allocate.
    ValueCell* v = stack_push(context_values_head(context_cell(ctx)) + i);
    // When no copy action is registered for the type, the context keeps the shared value and only
    // the held cell is popped.
    if (!action_entry(v->type(), ACT_COPY)) {
        stack_pop(1);
        return;
    }
    ValueCell* fresh = unset_push();
    ValueCell* r = action_copy_dispatch(v, fresh, nullptr, deep, nullptr);
    ValueCell keep = *r;
    // The copy keeps the new-line marker of the value it replaces, so the layout of the molded
    // body does not change.
    keep.header = (keep.header & ~CELL_NEW_LINE) | (v->header & CELL_NEW_LINE);
    // The values head is read again after the copy, because the copy may have allocated.
    context_values_head(context_cell(ctx))[i] = keep;
    stack_pop(2);
}

void rebind_function_at(Node ctx, u32 i) {
    // The function is pushed so it is held while it is rebuilt, then stored back into slot i.
    ValueCell* v = stack_push(context_values_head(context_cell(ctx)) + i);
    object_rebind_function(v, ctx);
    context_values_head(context_cell(ctx))[i] = *v;
    stack_pop(1);
}

// A word cell of the object's table bound to the object, by index.
ValueCell bound_word(Node ctx, u32 i) {
    // Copies the word from the context's word table and replaces the whole header with TYPE_WORD.
    // This drops any flag such as WORD_ASSIGNED before the binding is set.
    ValueCell w = *object_word_at(ctx, i);
    w.header = TYPE_WORD;
    set_word_binding(&w, ctx);
    set_word_index(&w, static_cast<i32>(i));
    return w;
}

// Pushes a copy of the word bound to the object (unchanged when it already is).
ValueCell* push_bound(ValueCell* word, Node ctx) {
    ValueCell* w = stack_push(word);
    // Looks the symbol up again only when the word is bound elsewhere or has no index. A symbol
    // the object lacks leaves the pushed word as it was.
    if (word_binding(w) != ctx || word_index(w) < 0) {
        i32 i = context_find_word(context_cell(ctx), word_symbol(w), true);
        if (i >= 0) {
            set_word_binding(w, ctx);
            set_word_index(w, i);
        }
    }
    return w;
}

[[noreturn]] void not_done() { fire(Err::internal_not_done); }

// Calls a handler: opens its function frame named after the handler word,
// pushes the arguments, the unused /local values, runs it and pops the frame.
void call_handler(ValueCell* fn, Node obj_ctx, u32 name_symbol, const ValueCell* args, u32 nargs,
                  i32 locals, u32 callback) {
    ValueCell* name = stack_push_cell();
    // The name word takes index -1; stack_mark_func uses it to name the frame after the handler.
    cell_init(name, TYPE_WORD, 0, name_symbol, static_cast<u32>(-1));
    ValueCell* f = stack_push(fn);
    stack_mark_func(name, context_of(f));
    for (u32 k = 0; k < nargs; k++) stack_push(&args[k]);
    // locals is the refinement arity that object_handler_due computed; that many unused /local
    // values follow the arguments.
    if (locals > 0) function_push_unused_refinement(locals);
    g_interp_hooks.call_function(f, obj_ctx, name, callback);
    // The frame is unwound after the call returns, in the reverse order of stack_mark_func.
    stack_unwind_func();
}

}  // namespace

// ---- shared operations -------------------------------------------------------------------------

ValueCell* object_word_at(Node ctx, u32 n) { return context_words_head(context_cell(ctx)) + n; }
// Every one of these accessors goes through the context node, so they see the object's current
// values buffer.
ValueCell* object_values(const ValueCell* obj) { return context_values_head(ctx_of(obj)); }
u32 object_word_count(const ValueCell* obj) { return context_word_count(ctx_of(obj)); }

i32 object_find_word(const ValueCell* obj, const ValueCell* word) {
    // Lookup goes through the field cache by symbol; the result is -1 when the word is absent.
    return context_field_index(context_of(obj), word_symbol(word));
}

const ValueCell* object_select_word(const ValueCell* obj, const ValueCell* word) {
    i32 i = object_find_word(obj, word);
    // A missing word gives the shared none cell, not a pushed value.
    return i < 0 ? &g_none_cell : object_values(obj) + i;
}

// (A store into a watched object reports the change: the forms that store
// into objects' fields without a report are read again, g_form_epoch
// moved on.)
void object_refresh_owner(const ValueCell* obj) {
    // Watched objects bump g_form_epoch on each refresh, which makes the cached forms be read
    // again.
    if (object_record(obj)) g_form_epoch++;
    *context_owner(context_of(obj)) = *obj;
}

// The object starts with room for n words, OBJECT_CLASS_EMPTY and no events record, and its
// context's owner slot is set to it.
ValueCell* object_make_at(ValueCell* cell, u32 n) {
    Node ctx = context_create(n, false, true, nullptr, CTX_OBJECT);
    cell_init(cell, TYPE_OBJECT, ctx, OBJECT_CLASS_EMPTY, 0);
    object_refresh_owner(cell);
    return cell;
}

ValueCell* object_push(Node ctx, Node events, u32 class_id) {
    ValueCell* c = stack_push_cell();
    cell_init(c, TYPE_OBJECT, ctx, class_id, events);
    object_refresh_owner(c);
    return c;
}

// A context kept off the data stack may have a values buffer longer than its words. Its tail is
// cut to n cells, with 16 bytes per cell as used_bytes()/16 counts them elsewhere. For example, 3
// words with 80 used bytes leave 48.
ValueCell* object_push_from_context(Node ctx, u32 class_id) {
    ValueCell* c = context_cell(ctx);
    u32 n = context_word_count(c);
    if (!context_on_stack(c)) {
        SeriesBuffer* vb = node_buffer(context_values(c));
        if (vb->used_bytes() > n * 16) vb->tail = vb->head + n * 16;
    }
    return object_push(ctx, 0, class_id);
}

bool word_value_is_object_q(const ValueCell* word, u32 class_id) {
    // Copied to a local because context_get takes a mutable cell.
    ValueCell w = *word;
    const ValueCell* v = context_get(&w);
    return v->type() == TYPE_OBJECT && object_class(v) == class_id;
}

bool object_value_is_object_q(Node ctx, u32 n, u32 class_id) {
    const ValueCell* v = context_values_head(context_cell(ctx)) + n;
    return v->type() == TYPE_OBJECT && object_class(v) == class_id;
}

// Clears the WORD_ASSIGNED flag on every word. object_make calls this after running a spec, so
// assignments made while building are not reported by reflect changed.
void cells_clear_changed(Node ctx) {
    ValueCell* c = context_cell(ctx);
    ValueCell* w = context_words_head(c);
    u32 n = context_word_count(c);
    for (u32 i = 0; i < n; i++) w[i].header &= ~WORD_ASSIGNED;
    // (The forms that store into fields whose words were marked assigned
    // mark none: they are read again. Only a form read with such a slot
    // flagged the context.)
    if (c->header & CONTEXT_FORM_STORES) {
        c->header &= ~CONTEXT_FORM_STORES;
        g_form_epoch++;
    }
}

// ---- change handlers ---------------------------------------------------------------------------

Node object_event_record_make(i32 change_index, i32 change_count, i32 deep_index,
                              i32 deep_count) {
    // Two pair cells: cell 0 for on-change* and cell 1 for on-deep-change*, read back by
    // object_event_slot with `which`.
    Node rec = alloc_cells(2);
    SeriesBuffer* b = node_buffer(rec);
    b->tail = b->head + 32;
    ValueCell* c = b->head_cells();
    auto slot = [](ValueCell* cell, i32 index, i32 count) {
        // Packs x as (index << 16) | count, each in 16 bits; a negative index is stored as 0xFFFF
        // and a negative count as 0. For example, index 3 and count 2 give x = 196610. y, the
        // function identity, starts at 0.
        u32 idx = index < 0 ? 0xFFFFu : static_cast<u32>(index) & 0xFFFFu;
        cell_init(cell, TYPE_PAIR, 0, (idx << 16) | (static_cast<u32>(count < 0 ? 0 : count) & 0xFFFFu),
                  0);
    };
    slot(c, change_index, change_count);
    slot(c + 1, deep_index, deep_count);
    return rec;
}

ObjectHandlerSlot object_event_slot(Node record, u32 which) {
    const ValueCell* c = node_buffer(record)->head_cells() + which;
    ObjectHandlerSlot s;
    // Unpacks the halves written by the slot lambda; y holds the spec node of the handler that the
    // locals count was computed for.
    s.index = pair_x(c) >> 16;
    s.locals = pair_x(c) & 0xFFFF;
    s.identity = static_cast<u32>(pair_y(c));
    return s;
}

Node object_attach_events(Node ctx, i32 change_index, i32 change_count, i32 deep_index,
                          i32 deep_count) {
    // The object must be the top cell of the data stack; the record is attached to that cell.
    ValueCell* obj = stack_top_value();
    Node rec = object_event_record_make(change_index, change_count, deep_index, deep_count);
    set_object_record(obj, rec);
    // The counts are given: they belong to the handlers stored now.
    ValueCell* vals = context_values_head(context_cell(ctx));
    ValueCell* cells = node_buffer(rec)->head_cells();
    const i32 idx[2] = {change_index, deep_index};
    for (u32 k = 0; k < 2; k++) {
        // Each present handler slot that holds a function gets that function's spec node as its
        // identity. object_handler_due then keeps the given count instead of computing it again.
        if (idx[k] >= 0 && vals[idx[k]].type() == TYPE_FUNCTION)
            pair_make_at(cells + k, pair_x(cells + k), static_cast<i32>(callable_spec(vals + idx[k])));
    }
    object_refresh_owner(obj);
    // With an on-deep-change* handler, ownership is bound with the object as owner and word,
    // through a pushed copy of the object.
    if (deep_index >= 0) {
        ValueCell* o = stack_push(obj);
        ownership_bind_object(o, o, o);
        stack_pop(1);
    }
    return rec;
}

void object_update_events(ValueCell* obj, Node ctx) {
    ValueCell* c = context_cell(ctx);
    // The handler words are found by symbol. A handler word whose value is neither a function nor
    // a routine fires bad-field-set with the bound word and its datatype.
    i32 ci = context_find_word(c, on_change_symbol(), true);
    i32 di = context_find_word(c, on_deep_change_symbol(), true);
    const i32 found[2] = {ci, di};
    for (i32 i : found) {
        if (i < 0) continue;
        ValueCell v = context_values_head(context_cell(ctx))[i];
        if (v.type() != TYPE_FUNCTION && v.type() != TYPE_ROUTINE) {
            ValueCell w = bound_word(ctx, static_cast<u32>(i));
            ValueCell* held = stack_push(&w);
            ValueCell* dt = datatype_push(v.type());
            fire(Err::script_bad_field_set, held, dt);
        }
    }
    if (ci >= 0 || di >= 0) {
        // Counts of 0 and identity 0: the first time a handler becomes due, its refinement arity
        // is computed and cached.
        Node rec = object_event_record_make(ci, 0, di, 0);
        set_object_record(obj, rec);
        object_refresh_owner(obj);
        if (di >= 0) {
            ValueCell* o = stack_push(obj);
            ownership_bind_object(o, o, o);
            stack_pop(1);
        }
    } else {
        // With no handler words, any earlier record is dropped, so a duplicate made with
        // reset_events loses the prototype's events.
        set_object_record(obj, 0);
    }
    object_refresh_owner(obj);
}

ValueCell* object_handler_due(ValueCell* obj, u32 which, i32* locals) {
    // Returns null when there is no record, when the slot index lies outside the current words, or
    // when a deep-change slot holds no function. A change slot holding a non-function fires
    // invalid-obj-evt.
    if (!object_record(obj)) return nullptr;
    ObjectHandlerSlot s = object_event_slot(object_record(obj), which);
    if (s.index < 0 || static_cast<u32>(s.index) >= object_word_count(obj)) return nullptr;
    ValueCell* h = object_values(obj) + s.index;
    if (h->type() != TYPE_FUNCTION) {
        if (which == 1) return nullptr;
        ValueCell v = *h;
        fire(Err::script_invalid_obj_evt, &v);
    }
    // The identity is compared with the function's spec node. When the function was replaced, its
    // refinement arity is recounted and stored back with the new identity, so later calls reuse
    // it.
    if (s.identity != callable_spec(h)) {
        i32 n = function_refinement_arity(callable_spec(h), 0, false);
        ValueCell* cell = node_buffer(object_record(obj))->head_cells() + which;
        u32 packed = (static_cast<u32>(s.index) << 16) | (static_cast<u32>(n) & 0xFFFFu);
        pair_make_at(cell, static_cast<i32>(packed), static_cast<i32>(callable_spec(h)));
        s.locals = n;
    }
    if (locals) *locals = s.locals;
    return object_values(obj) + s.index;
}

void object_fire_on_change(ValueCell* obj, ValueCell* word, ValueCell* old_value,
                           ValueCell* new_value) {
    // The word and both values are copied into a C++ array before anything is pushed, so the
    // arguments stay the same whatever the calls below do to the stack.
    TopGuard top;
    ValueCell* o = stack_push(obj);
    ValueCell args[3] = {*word, *old_value, *new_value};
    i32 locals = 0;
    ValueCell* h = object_handler_due(o, 0, &locals);
    if (!h) {
        top.restore();
        return;
    }
    ValueCell* fn = stack_push(h);
    // A word bound to another context, for example the word of a path set, is passed rebound to
    // this object when the object has that field.
    if (word_binding(&args[0]) != context_of(o)) {
        ValueCell* w = push_bound(&args[0], context_of(o));
        args[0] = *w;
    }
    call_handler(fn, context_of(o), on_change_symbol(), args, 3, locals, CALLBACK_ON_CHANGE);
    top.restore();
}

void object_fire_on_deep_change(ValueCell* owner, ValueCell* word, ValueCell* target,
                                ValueCell* action, ValueCell* new_value, i32 index, i32 part) {
    TopGuard top;
    ValueCell* o = stack_push(owner);
    // A deep change on an object without a record fires invalid-obj-evt here, before any handler
    // lookup.
    if (!object_record(o)) fire(Err::script_invalid_obj_evt, o);
    i32 locals = 0;
    ValueCell* h = object_handler_due(o, 1, &locals);
    if (!h) {
        top.restore();
        return;
    }
    ValueCell* fn = stack_push(h);
    ValueCell args[7];
    args[0] = *o;
    args[1] = *word;
    args[2] = *target;
    args[3] = *action;
    // A missing new value is passed as none. index and part become integers, completing the seven
    // handler arguments.
    args[4] = new_value ? *new_value : g_none_cell;
    integer_box(&args[5], index);
    integer_box(&args[6], part);
    call_handler(fn, context_of(o), on_deep_change_symbol(), args, 7, locals, CALLBACK_ON_DEEP_CHANGE);
    top.restore();
}

// ---- duplication -------------------------------------------------------------------------------

void object_rebind_function(ValueCell* fn, Node ctx) {
    TopGuard top;
    ValueCell* f = stack_push(fn);
    // The body is copied out before the pushes; a body that is not a block fires bad-func-def.
    ValueCell body = *function_more(f, MORE_BODY);
    if (body.type() != TYPE_BLOCK) fire(Err::script_bad_func_def, f);
    ValueCell* b = stack_push(&body);
    ValueCell* spec = stack_push_cell();
    cell_init(spec, TYPE_BLOCK, 0, callable_spec(f));
    const ValueCell* entry = function_more(f, MORE_ENTRY);
    // An integer entry marks a compiled function, and the other case gives 0.
    u32 e = entry->type() == TYPE_INTEGER ? static_cast<u32>(integer_get(entry)) : 0;
    // A compiled function is called with its owner context: the new object.
    const ValueCell* extra = function_more(f, MORE_EXTRA);
    // For a compiled function the extra slot becomes the new context node; otherwise an integer
    // extra is kept, and a non-integer gives 0.
    i32 x = extra->type() == TYPE_INTEGER ? (e ? static_cast<i32>(ctx) : integer_get(extra)) : 0;
    // Only the trace flags are carried over to the rebuilt function.
    u32 flags = f->header & (FUNCTION_TRACE | FUNCTION_NO_TRACE);
    // (The copy's context shares the word table of the function's own: one
    // spec, the same words.)
    Node words_of = context_on_stack(context_cell(context_of(f))) ? context_of(f) : 0;
    // The body copied and bound to the new function's context, its other
    // words to the object, in one pass: what binding a copy to the object
    // and then to the function's context gives.
    function_create_own_spec_copying(spec, b, e, x, flags, words_of, ctx);
    // The new function is on top of the data stack; it is copied out before the top is restored,
    // then written over *fn.
    ValueCell made = *stack_top_value();
    top.restore();
    *fn = made;
}

ValueCell* object_duplicate(ValueCell* src, ValueCell* dst, bool deep, ValueCell* types,
                            bool reset_events) {
    TopGuard top;
    // With types given, a context already being copied fires no-cycle, so a nested copy that comes
    // back to the same object stops.
    CycleScope cycles;
    ValueCell* s = stack_push(src);
    if (types) {
        if (cycles_find(context_of(s))) fire(Err::internal_no_cycle);
        cycles_push(context_of(s));
    }
    ValueCell* d = stack_push(src);
    u32 n = context_word_count(ctx_of(s));
    Node ctx = context_clone(d, CTX_OBJECT);
    // Values are copied raw at 16 bytes per cell. The new context starts sharing every value, and
    // the loop below separates the ones that must not be shared.
    if (n) std::memcpy(context_values_head(context_cell(ctx)), object_values(s), n * 16u);
    // Without reset_events the copy shares the source's events record.
    set_object_record(d, reset_events ? 0 : object_record(s));
    object_refresh_owner(d);
    for (u32 i = 0; i < n; i++) {
        u32 t = context_values_head(context_cell(ctx))[i].type();
        // Functions are always rebuilt against the new context. With deep and no types, series
        // kinds are deep-copied; with types, block_copy_nested copies them instead.
        if (t == TYPE_FUNCTION) rebind_function_at(ctx, i);
        else if (deep && !types && copied_kind(t)) copy_value_at(ctx, i, true);
    }
    if (types) {
        ValueCell* vals = stack_push_cell();
        cell_init(vals, TYPE_BLOCK, 0, context_values(context_cell(ctx)));
        block_copy_nested(vals, 0, n, types, deep);
    }
    // Recomputing the events scans the copy's own words, so the record points at the copy's
    // handler slots.
    if (reset_events) object_update_events(d, ctx);
    ValueCell made = *d;
    top.restore();
    *dst = made;
    return dst;
}

ValueCell* object_copy(ValueCell* value, ValueCell* fresh, ValueCell* part, bool deep,
                       ValueCell* types) {
    // copy/part is refused on objects: invalid-refine-arg with a /part refinement word and the
    // part value.
    if (part) {
        ValueCell p = *part;
        ValueCell* word = stack_push_cell();
        cell_init(word, TYPE_REFINEMENT, 0, symbol_make("part"), static_cast<u32>(-1));
        fire(Err::script_invalid_refine_arg, word, &p);
    }
    // A plain copy always resets events, so the copy gets a record of its own.
    return object_duplicate(value, fresh, deep, types, true);
}

// ---- make, construct, set ------------------------------------------------------------------------

namespace {
// The set-words of a block from its position (not of the blocks in it).
u32 set_words_in(const ValueCell* block) {
    // Counts set-words from the block's index to its tail, without descending into nested blocks;
    // a negative index counts from the head.
    SeriesBuffer* b = series_of(block);
    i32 len = static_cast<i32>(b->used_bytes() / 16);
    i32 start = series_index(block) < 0 ? 0 : series_index(block);
    u32 n = 0;
    for (i32 i = start; i < len; i++)
        if (b->head_cells()[i].type() == TYPE_SET_WORD) n++;
    return n;
}

// The words of objects made from a block without a prototype, in
// contexts of their own (values unset), kept by the block's node so that
// the next object of the same set-words copies a word table rather than
// adding the words one by one. An entry is built at the second make from
// one block; `plain` when the words name no change handler.
struct MadeWords {
    ValueCell words;
    Node spec;
    i32 index;
    bool plain;
};
constexpr u32 MADE_WORDS_SLOTS = 8;
MadeWords g_made[MADE_WORDS_SLOTS];
bool g_made_rooted = false;

// Spreads block nodes over the eight slots by multiplying and shifting. Two blocks can share a
// slot; the later note replaces the earlier entry, and a mismatch is caught by made_words_match.
MadeWords& made_entry(Node spec) { return g_made[(spec * 0x9E3779B1u) >> 29]; }

// The entry whose words are, in order and spelling, the block's set-words
// from its position (collecting them into an empty context would give
// exactly those words), or null.
const MadeWords* made_words_match(const ValueCell* block) {
    // Matches exact symbols without symbol_resolve, and requires the same count. A block with an
    // extra, missing or differently spelled set-word gets null.
    const MadeWords& e = made_entry(series_node(block));
    if (e.words.type() != TYPE_OBJECT) return nullptr;
    const ValueCell* kc = context_cell(context_of(&e.words));
    const ValueCell* kw = context_words_head(kc);
    u32 kn = context_word_count(kc);
    SeriesBuffer* b = series_of(block);
    i32 len = static_cast<i32>(b->used_bytes() / 16);
    i32 start = series_index(block) < 0 ? 0 : series_index(block);
    const ValueCell* cells = b->head_cells();
    u32 k = 0;
    for (i32 i = start; i < len; i++) {
        if (cells[i].type() != TYPE_SET_WORD) continue;
        if (k == kn || word_symbol(cells + i) != word_symbol(kw + k)) return nullptr;
        k++;
    }
    return k == kn ? &e : nullptr;
}

// Keeps the words of a context just filled from a block's set-words, when
// the same block made the object before and each set-word gave a word.
void made_words_note(ValueCell* obj, const ValueCell* block, u32 set_words) {
    Node node = series_node(block);
    i32 index = series_index(block);
    MadeWords& e = made_entry(node);
    // The first make from a block and index only records them; the words are kept on a second make
    // from the same place. A different block in the slot starts over.
    bool again = node == e.spec && index == e.index;
    e.spec = node;
    e.index = index;
    const ValueCell* c = context_cell(context_of(obj));
    // When the word count differs from the set-word count (for example [a: 1 a: 2] gives one word
    // for two set-words), nothing is kept.
    if (!again || set_words == 0 || context_word_count(c) != set_words) return;
    bool plain = context_find_word(c, on_change_symbol(), true) < 0 &&
                 context_find_word(c, on_deep_change_symbol(), true) < 0;
    // A clone of the context is kept, so later values stored in this object do not reach the kept
    // words.
    ValueCell copy = *obj;
    context_clone(&copy, CTX_OBJECT);
    // The slots are made garbage-collector roots once, the first time an entry is kept.
    if (!g_made_rooted) {
        for (MadeWords& m : g_made) {
            cell_init(&m.words, TYPE_UNSET);
            gc_add_root(&m.words);
        }
        g_made_rooted = true;
    }
    MadeWords& kept = made_entry(node);
    kept.words = copy;
    kept.plain = plain;
}
// True when every set-word of the block (from its position) names a word
// the prototype has: collecting them into a copy of its context adds
// nothing. The positions come from the field cache, which a make from the
// same prototype and spec finds again.
bool proto_has_set_words(Node proto_ctx, const ValueCell* block) {
    // Scans the set-words from the block's index; the first one the prototype lacks answers false.
    SeriesBuffer* b = series_of(block);
    i32 len = static_cast<i32>(b->used_bytes() / 16);
    i32 start = series_index(block) < 0 ? 0 : series_index(block);
    for (i32 i = start; i < len; i++) {
        const ValueCell* c = b->head_cells() + i;
        if (c->type() == TYPE_SET_WORD && context_field_index(proto_ctx, word_symbol(c)) < 0)
            return false;
    }
    return true;
}

// Whether a prototype's words name no change handler, remembered for the
// last prototype asked about: its word table, word count and the
// collection count then (words are only appended, and a table's node is
// given again only after a collection).
struct PlainProto {
    Node table = 0;
    u32 count = 0;
    u32 cycles = 0;
    bool plain = false;
};
PlainProto g_plain_proto;

bool proto_plain(Node proto_ctx) {
    const ValueCell* c = context_cell(proto_ctx);
    Node table = context_word_table(c);
    u32 n = context_word_count(c);
    PlainProto& m = g_plain_proto;
    // The handler check runs again only when the word table node, the word count or the collection
    // count differs from the remembered ones.
    if (table != m.table || n != m.count || g_gc.series_cycles != m.cycles) {
        m.table = table;
        m.count = n;
        m.cycles = g_gc.series_cycles;
        m.plain = context_find_word(c, on_change_symbol(), true) < 0 &&
                  context_find_word(c, on_deep_change_symbol(), true) < 0;
    }
    return m.plain;
}
}  // namespace

ValueCell* object_make(ValueCell* proto, ValueCell* spec, u32) {
    // The result slot is pushed first; the function ends with the top just past it, leaving only
    // the new object.
    ValueCell* res = unset_push();
    ValueCell* pr = stack_push(proto);
    ValueCell* sp = stack_push(spec);
    bool proto_obj = pr->type() == TYPE_OBJECT;
    bool words_given = false;
    u32 spec_words = 0;
    const MadeWords* made = nullptr;
    bool made_plain = false;
    u32 made_count = 0;
    if (proto_obj) {
        // A prototype object is deep-duplicated with its events record kept; object_update_events
        // below settles the events.
        object_duplicate(pr, res, true, nullptr, false);
        res->set_type(TYPE_OBJECT);
    } else if (sp->type() == TYPE_BLOCK && (made = made_words_match(sp))) {
        // (The entry may be replaced while the block runs.)
        made_plain = made->plain;
        // plain and the word count are read before the block runs, because running it can replace
        // the entry.
        made_count = context_word_count(context_cell(context_of(&made->words)));
        ValueCell words = made->words;
        // The kept context is cloned for this object, so the words need not be added one by one
        // and the kept table stays unchanged.
        context_clone(&words, CTX_OBJECT);
        cell_init(res, TYPE_OBJECT, context_of(&words), OBJECT_CLASS_EMPTY, 0);
        object_refresh_owner(res);
        words_given = true;
    } else {
        // Room for the set-words of a spec block at once: the word table
        // then need not grow while they are collected.
        if (sp->type() == TYPE_BLOCK) spec_words = set_words_in(sp);
        // For example, a spec with 3 set-words gets room for 7 words.
        object_make_at(res, 4 + spec_words);
    }
    Node ctx = context_of(res);
    // proto_words is the count before the spec adds words; growth past it calls for a new class
    // id.
    u32 proto_words = context_word_count(context_cell(ctx));
    u32 class_id = proto_obj ? object_class(pr) : object_class(res);
    // An object-like spec adds its words, or overwrites ones already there, with its values. Every
    // function in the result is rebuilt and every series kind is copied shallowly.
    if (object_like(sp->type())) {
        u32 n = object_word_count(sp);
        for (u32 i = 0; i < n; i++) {
            ValueCell w = *object_word_at(context_of(sp), i);
            i32 k = context_add_word(context_cell(ctx), &w);
            context_values_head(context_cell(ctx))[k] = object_values(sp)[i];
        }
        u32 total = context_word_count(context_cell(ctx));
        for (u32 i = 0; i < total; i++) {
            u32 t = context_values_head(context_cell(ctx))[i].type();
            if (t == TYPE_FUNCTION) rebind_function_at(ctx, i);
            else if (copied_kind(t)) copy_value_at(ctx, i, false);
        }
        if (total > proto_words) class_id = object_new_class_id();
    } else if (sp->type() == TYPE_BLOCK) {
        bool grew = true;
        // When the prototype already has every set-word, no words are collected, the class stays
        // the prototype's, and the plain test uses the prototype's cached answer.
        if (proto_obj && proto_has_set_words(context_of(pr), sp)) {
            // (The copy's words are the prototype's, in the same places.)
            grew = false;
            made_plain = proto_plain(context_of(pr));
            made_count = proto_words;
        } else if (!words_given) {
            grew = context_collect_set_words(context_cell(ctx), sp);
            // Only makes without a prototype feed the word cache.
            if (!proto_obj) made_words_note(res, sp, spec_words);
            ctx = context_of(res);
        }
        // Binding is deep, so the set-words and the words of nested blocks in the spec refer to
        // the new object.
        context_bind(sp, context_cell(ctx), true);
        if (proto_obj) {
            // Inherited blocks were copied by the duplication; their words
            // now refer to the new object.
            for (u32 i = 0; i < proto_words; i++) {
                ValueCell v = context_values_head(context_cell(ctx))[i];
                if (!type_block_like(v.type())) continue;
                ValueCell* held = stack_push(&v);
                context_bind(held, context_cell(ctx), true);
                stack_pop(1);
            }
        }
        // The evaluation's leftovers are dropped by restoring the top.
        ValueCell* top = g_stack.top;
        g_interp_hooks.eval_block(sp);
        g_stack.top = top;
        // Clears the assigned flags set while the spec ran, then drops the new-line markers from
        // the stored values.
        cells_clear_changed(ctx);
        ValueCell* vals = context_values_head(context_cell(ctx));
        u32 total = context_word_count(context_cell(ctx));
        for (u32 i = 0; i < total; i++) vals[i].header &= ~CELL_NEW_LINE;
        // A kept word set still counts as grown, so each object without a prototype gets a fresh
        // class id.
        if (grew || !proto_obj) class_id = object_new_class_id();
    } else {
        fire(Err::syntax_malconstruct, sp);
    }
    set_object_class(res, class_id);
    // The record is dropped only when the kept or inherited words name no handler and the spec
    // added no word; otherwise the events are found by scanning the words.
    if (made_plain && context_word_count(context_cell(ctx)) == made_count) {
        // The kept words name no change handler and none was added.
        set_object_record(res, 0);
        object_refresh_owner(res);
    } else {
        object_refresh_owner(res);
        object_update_events(res, ctx);
    }
    g_stack.top = res + 1;
    return res;
}

ValueCell* object_construct(ValueCell* spec, ValueCell* proto, bool only) {
    ValueCell* res = unset_push();
    ValueCell* sp = stack_push(spec);
    // Without a prototype object the result starts empty with a fresh class. With one, a deep
    // duplicate keeps the prototype's class unless words are added.
    bool proto_obj = proto && proto->type() == TYPE_OBJECT;
    if (proto_obj) {
        object_duplicate(proto, res, true, nullptr, false);
    } else {
        object_make_at(res, 4);
        set_object_class(res, object_new_class_id());
    }
    Node ctx = context_of(res);
    u32 before = context_word_count(context_cell(ctx));
    i32 len = block_length(sp);
    for (i32 i = 0; i < len;) {
        ValueCell c = block_head_ptr(sp)[i];
        if (c.type() != TYPE_SET_WORD) {
            i++;
            continue;
        }
        // A run of consecutive set-words takes the single value after it. For example, [a: b: 1 c:
        // on] gives a and b 1 and c true. A run at the end of the block takes none.
        i32 run_end = i;
        while (run_end < len && block_head_ptr(sp)[run_end].type() == TYPE_SET_WORD) run_end++;
        ValueCell value = run_end < len ? block_head_ptr(sp)[run_end] : g_none_cell;
        // Unless /only is given, the words true, yes, on, false, no, off and none become the
        // matching logic or none value; other values are stored as they are, without evaluation.
        if (!only && value.type() == TYPE_WORD) {
            u32 s = canon(word_symbol(&value));
            if (s == canon(g_sym.true_) || s == canon(g_sym.yes) || s == canon(g_sym.on))
                logic_box(&value, true);
            else if (s == canon(g_sym.false_) || s == canon(g_sym.no) || s == canon(g_sym.off))
                logic_box(&value, false);
            else if (s == canon(g_sym.none))
                none_box(&value);
        }
        value.header &= ~CELL_NEW_LINE;
        for (i32 k = i; k < run_end; k++) {
            ValueCell w = block_head_ptr(sp)[k];
            i32 idx = context_add_word(context_cell(ctx), &w);
            context_values_head(context_cell(ctx))[idx] = value;
        }
        // Skips past the value cell that the run consumed.
        i = run_end + 1;
    }
    if (proto_obj && context_word_count(context_cell(ctx)) > before)
        set_object_class(res, object_new_class_id());
    object_refresh_owner(res);
    g_stack.top = res + 1;
    return res;
}

void object_set_many(ValueCell* obj, ValueCell* values, bool any, bool only, bool some) {
    TopGuard top;
    ValueCell* o = stack_push(obj);
    ValueCell* v = stack_push(values);
    Node ctx = context_of(o);
    u32 n = context_word_count(context_cell(ctx));
    // /only stores the given value into every word. A block is used by position, an object-like
    // value by matching word names, and any other value goes into every word.
    enum { POSITIONAL, BY_WORD, EVERY } mode =
        only ? EVERY : v->type() == TYPE_BLOCK ? POSITIONAL : object_like(v->type()) ? BY_WORD : EVERY;
    // The value that word i would take; false when it is left alone.
    auto source = [&](u32 i, ValueCell* out) -> bool {
        switch (mode) {
            case POSITIONAL: {
                i32 len = block_length(v);
                *out = static_cast<i32>(i) < len ? block_head_ptr(v)[i] : g_none_cell;
                return true;
            }
            case BY_WORD: {
                ValueCell w = *object_word_at(ctx, i);
                i32 k = context_find_word(ctx_of(v), word_symbol(&w), true);
                // A word that the source object lacks is left alone.
                if (k < 0) return false;
                *out = object_values(v)[k];
                return true;
            }
            default:
                *out = *v;
                return true;
        }
    };
    // Unless /any, /only or /some is given, the unset check runs over all words before the first
    // store, so a need-value error leaves the object unchanged.
    if (!only && !some && !any) {
        for (u32 i = 0; i < n; i++) {
            ValueCell val;
            if (source(i, &val) && val.type() == TYPE_UNSET) {
                ValueCell w = bound_word(ctx, i);
                fire(Err::script_need_value, &w);
            }
        }
    }
    for (u32 i = 0; i < n; i++) {
        ValueCell val;
        if (!source(i, &val)) continue;
        if (some && val.type() == TYPE_NONE) continue;
        val.header &= ~CELL_NEW_LINE;
        ValueCell* w = stack_push_cell();
        *w = bound_word(ctx, i);
        ValueCell* nv = stack_push(&val);
        // On a watched object, a store into a word other than a handler word reports through
        // on-change* with the old value, which is pushed before the store.
        if (object_record(o) && !is_handler_word(word_symbol(w))) {
            ValueCell* old = stack_push(context_values_head(context_cell(ctx)) + i);
            context_set_word(w, nv, context_cell(ctx), false);
            object_fire_on_change(o, w, old, nv);
        } else {
            context_set_word(w, nv, context_cell(ctx), false);
        }
        // Drops this pass's pushed cells, so the stack does not grow with the word count.
        g_stack.top = w;
    }
    top.restore();
}

// ---- reflection -------------------------------------------------------------------------------------

ValueCell* object_body_of(ValueCell* obj) {
    ValueCell* o = stack_push(obj);
    Node ctx = context_of(o);
    u32 n = context_word_count(context_cell(ctx));
    ValueCell* out = block_push_new(n * 2);
    for (u32 i = 0; i < n; i++) {
        ValueCell w = bound_word(ctx, i);
        // Each field opens a new line in the body as a set-word.
        w.header = TYPE_SET_WORD | CELL_NEW_LINE;
        block_append_cell(out, &w);
        ValueCell v = context_values_head(context_cell(ctx))[i];
        if (v.header == 0) cell_init(&v, TYPE_UNSET);
        // Words and paths are quoted as lit-words and lit-paths, so evaluating the body gives back
        // the stored values instead of looking them up.
        if (v.type() == TYPE_WORD) v.set_type(TYPE_LIT_WORD);
        else if (v.type() == TYPE_PATH) v.set_type(TYPE_LIT_PATH);
        v.header &= ~CELL_NEW_LINE;
        block_append_cell(out, &v);
    }
    ValueCell r = *out;
    // Pops the held object and the built block, then pushes the block again as the single result.
    stack_pop(2);
    return stack_push(&r);
}

void object_reflect(ValueCell* obj, u32 field) {
    ValueCell* o = stack_push(obj);
    Node ctx = context_of(o);
    u32 f = canon(field);
    u32 n = context_word_count(context_cell(ctx));
    ValueCell result;
    // changed gives only the words flagged WORD_ASSIGNED since the last clear, while words gives
    // all of them; both return bound words.
    if (f == canon(symbol_make("changed")) || f == canon(g_sym.words)) {
        bool changed_only = f != canon(g_sym.words);
        ValueCell* out = block_push_new(n);
        for (u32 i = 0; i < n; i++) {
            if (changed_only && !(object_word_at(ctx, i)->header & WORD_ASSIGNED)) continue;
            ValueCell w = bound_word(ctx, i);
            block_append_cell(out, &w);
        }
        result = *out;
    } else if (f == canon(g_sym.class_)) {
        integer_box(&result, static_cast<i32>(object_class(o)));
    } else if (f == canon(g_sym.values)) {
        ValueCell* out = block_push_new(n);
        for (u32 i = 0; i < n; i++) {
            ValueCell v = context_values_head(context_cell(ctx))[i];
            if (v.header == 0) cell_init(&v, TYPE_UNSET);
            block_append_cell(out, &v);
        }
        result = *out;
    } else if (f == canon(g_sym.body)) {
        result = *object_body_of(o);
    } else if (f == canon(g_sym.owner)) {
        // owner answers whether the context carries CONTEXT_IS_OWNER; events? answers whether a
        // record is attached.
        logic_box(&result, (context_cell(ctx)->header & CONTEXT_IS_OWNER) != 0);
    } else if (f == canon(g_sym.events_q)) {
        logic_box(&result, object_record(o) != 0);
    } else {
        // Any other field fires internal not-done.
        not_done();
    }
    *stack_result() = result;
}

// ---- comparison -------------------------------------------------------------------------------------

i32 object_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    if (!object_like(value2->type())) return CMP_NOT_COMPARABLE;
    // One shared context is always equal; two different contexts under CMP_SAME are always -1.
    if (context_of(value1) == context_of(value2)) return 0;
    if (op == CMP_SAME) return -1;
    // When value1's context is already being compared, the answer is 0 if value2's is too and -1
    // if not, so cyclic objects end the recursion.
    if (cycles_find(context_of(value1))) return cycles_find(context_of(value2)) ? 0 : -1;
    TopGuard top;
    ValueCell* a = stack_push(value1);
    ValueCell* b = stack_push(value2);
    u32 na = object_word_count(a), nb = object_word_count(b);
    // Objects are ordered first by word count, then by the resolved symbols of their words in
    // order, and only then by their values.
    if (na != nb) {
        top.restore();
        return na < nb ? -1 : 1;
    }
    CycleScope cycles;
    cycles_push(context_of(a));
    cycles_push(context_of(b));
    for (u32 i = 0; i < na; i++) {
        u32 sa = canon(word_symbol(object_word_at(context_of(a), i)));
        u32 sb = canon(word_symbol(object_word_at(context_of(b), i)));
        if (sa != sb) {
            top.restore();
            return sa < sb ? -1 : 1;
        }
    }
    for (u32 i = 0; i < na; i++) {
        ValueCell* va = stack_push(object_values(a) + i);
        ValueCell* vb = stack_push(object_values(b) + i);
        if (va->header == 0) cell_init(va, TYPE_UNSET);
        if (vb->header == 0) cell_init(vb, TYPE_UNSET);
        u32 ta = va->type(), tb = vb->type();
        i32 r;
        // Values of different types are ordered by type number, except that two word kinds or two
        // numbers go to the compare action. For example, integer 1 and float 1.0 compare as
        // numbers.
        if (ta != tb && !(any_word_type_q(ta) && any_word_type_q(tb)) &&
            !(dt::is_number(ta) && dt::is_number(tb))) {
            r = ta < tb ? -1 : 1;
        } else {
            r = action_compare_int(va, vb, op);
        }
        stack_pop(2);
        if (r != 0) {
            top.restore();
            return r;
        }
    }
    top.restore();
    return 0;
}

// ---- field access -----------------------------------------------------------------------------------

ValueCell* object_eval_path(ValueCell* parent, ValueCell* element, ValueCell* value,
                            ValueCell* path, ValueCell*, ValueCell*, i32, bool, bool lenient,
                            bool, bool) {
    u32 et = element->type();
    auto fail = [&](Err id) {
        ValueCell* p = stack_push(path ? path : &g_none_cell);
        ValueCell* e = stack_push(element);
        fire(id, p, e);
    };
    // Only the four word kinds may select a field; anything else fires invalid-path with the path
    // (or none) and the element.
    if (!(et == TYPE_WORD || et == TYPE_SET_WORD || et == TYPE_GET_WORD || et == TYPE_LIT_WORD))
        fail(Err::script_invalid_path);
    Node ctx = context_of(parent);
    // The element caches its binding to the object it was last applied to.
    if (word_binding(element) != ctx || word_index(element) < 0) {
        i32 i = context_field_index(ctx, word_symbol(element));
        if (i >= 0) {
            set_word_binding(element, ctx);
            set_word_index(element, i);
        } else {
            // A lenient get of an unknown field gives a pushed unset. An unknown field in a set or
            // a strict get fires invalid-path.
            if (!value && lenient) return unset_push();
            fail(Err::script_invalid_path);
        }
    }
    u32 index = static_cast<u32>(word_index(element));
    if (!value) {
        ValueCell* v = context_values_head(context_cell(ctx)) + index;
        // A strict get of an unset or never-set field fires unset-path; a lenient one returns the
        // slot itself.
        if ((v->header == 0 || v->type() == TYPE_UNSET) && !lenient) fail(Err::script_unset_path);
        return v;
    }
    TopGuard top;
    ValueCell* o = stack_push(parent);
    ValueCell* w = stack_push_cell();
    *w = bound_word(ctx, index);
    ValueCell* nv = stack_push(value);
    // A set on an object with events reports on-change* with the old value pushed before the
    // store; handler words are not exempt here, unlike object_set_many.
    if (object_record(o)) {
        ValueCell* old = stack_push(context_values_head(context_cell(ctx)) + index);
        context_set_word(w, nv, context_cell(ctx), false);
        object_fire_on_change(o, w, old, nv);
    } else {
        context_set_word(w, nv, context_cell(ctx), false);
    }
    top.restore();
    // The value that was given is returned, not the stored slot.
    return value;
}

ValueCell* object_select(ValueCell* obj, ValueCell* key, ValueCell*, bool, bool, bool, bool,
                         ValueCell*, ValueCell*, bool, bool) {
    // Any word kind is accepted as key; other types fire invalid-type. A missing field gives a
    // pushed none.
    if (!any_word_type_q(key->type())) {
        ValueCell* dt = datatype_push(key->type());
        fire(Err::script_invalid_type, dt);
    }
    i32 i = object_find_word(obj, key);
    if (i < 0) return none_push();
    return stack_push(object_values(obj) + i);
}

ValueCell* object_put(ValueCell* obj, ValueCell* key, ValueCell* value, bool case_sensitive) {
    // put accepts only word! keys; the store then follows the path set, with its on-change*
    // report.
    if (key->type() != TYPE_WORD) {
        ValueCell* dt = datatype_push(key->type());
        fire(Err::script_invalid_key_type, dt);
    }
    ValueCell* k = stack_push(key);
    // lenient is passed as false, so put on a field the object lacks fires invalid-path rather
    // than adding the word.
    object_eval_path(obj, k, value, nullptr, nullptr, nullptr, 0, case_sensitive, false, true,
                     false);
    return value;
}

ValueCell* object_modify(ValueCell* obj, ValueCell* field, ValueCell* value, bool) {
    // Fields that are not words leave the object untouched.
    if (!any_word_type_q(field->type())) return obj;
    u32 f = canon(word_symbol(field));
    if (f == canon(symbol_make("changed"))) {
        // changed may only be set to none, which clears the assigned flags; any other value fires
        // invalid-arg.
        if (value->type() != TYPE_NONE) {
            ValueCell v = *value;
            fire(Err::script_invalid_arg, &v);
        }
        cells_clear_changed(context_of(obj));
    } else if (f == canon(g_sym.owner)) {
        ValueCell* o = stack_push(obj);
        ownership_bind_object(o, o, o);
        stack_pop(1);
    } else if (f == canon(g_sym.owned)) {
        // owned none releases ownership. A block of at least two cells names the owner and the
        // word to bind. Other values do nothing.
        if (value->type() == TYPE_NONE) {
            ownership_release(obj);
        } else if (value->type() == TYPE_BLOCK && block_length(value) >= 2) {
            ValueCell* o = stack_push(obj);
            ValueCell* owner = stack_push(block_head_ptr(value));
            ValueCell* word = stack_push(block_head_ptr(value) + 1);
            ownership_bind_object(o, owner, word);
            stack_pop(3);
        }
    }
    return obj;
}

void object_init() {
    ActionRow row;
    row.set<ACT_MAKE>(object_make)
        .set<ACT_REFLECT>(object_reflect)
        .set<ACT_FORM>(object_form)
        .set<ACT_MOLD>(object_mold)
        .set<ACT_EVAL_PATH>(object_eval_path)
        .set<ACT_COMPARE>(object_compare)
        .set<ACT_COPY>(object_copy)
        .set<ACT_PUT>(object_put)
        .set<ACT_SELECT>(object_select)
        .set<ACT_MODIFY>(object_modify);
    datatype_register(TYPE_OBJECT, row);
    // Publishes the change notifier to services outside this file.
    g_services.object_fire_on_change = object_fire_on_change;
}

// ---- text forms -------------------------------------------------------------------------------------

i32 object_mold_body(ValueCell* obj, ValueCell* out, bool, bool all, bool flat,
                     ValueCell* arg_limit, i32 limit, i32 indent, bool mold_mode) {
    TopGuard top;
    ValueCell* o = stack_push(obj);
    Node ctx = context_of(o);
    CycleScope cycles;
    cycles_push(ctx);
    u32 n = context_word_count(context_cell(ctx));
    bool first = true;
    for (u32 i = 0; i < n; i++) {
        // With a limit given, output stops at the first field once the limit is used up.
        if (arg_limit && limit <= 0) break;
        ValueCell w = *object_word_at(ctx, i);
        // Without /all, the handler fields are not shown.
        if (!all && is_handler_word(word_symbol(&w))) continue;
        // Flat mold separates fields with spaces; normal mold puts each field on its own line,
        // indented one more level than the object; form and mold/only separate fields with line
        // breaks.
        if (mold_mode && flat) {
            if (!first) limit = callable::emit(out, " ", limit);
        } else if (mold_mode) {
            limit = callable::emit(out, "\n", limit);
            limit = mold_indent(out, indent + 1, limit);
        } else if (!first) {
            limit = callable::emit(out, "\n", limit);
        }
        first = false;
        limit = callable::emit(out, symbol_to_cstr(word_symbol(&w)), limit);
        limit = callable::emit(out, ": ", limit);
        ValueCell* v = stack_push(context_values_head(context_cell(ctx)) + i);
        if (v->header == 0) cell_init(v, TYPE_UNSET);
        // A word value is preceded by a quote mark, so molded text reads back as a word and not as
        // a reference.
        if (v->type() == TYPE_WORD) limit = callable::emit(out, "'", limit);
        limit = action_mold_dispatch(v, out, false, all, flat, arg_limit, limit,
                                     mold_mode ? indent + 1 : indent);
        stack_pop(1);
    }
    // The closing newline and indent are written only when at least one field was written and the
    // limit was not used up.
    if (mold_mode && !flat && !first && !(arg_limit && limit <= 0)) {
        limit = callable::emit(out, "\n", limit);
        limit = mold_indent(out, indent, limit);
    }
    top.restore();
    return limit;
}

i32 object_form(ValueCell* obj, ValueCell* out, ValueCell* arg_limit, i32 limit) {
    // cycles_detect writes the cycle marker and updates limit when the object is already being
    // formed.
    if (cycles_detect(obj, out, &limit, false)) return limit;
    return object_mold_body(obj, out, false, false, false, arg_limit, limit, 0, false);
}

i32 object_mold(ValueCell* obj, ValueCell* out, bool only, bool all, bool flat,
                ValueCell* arg_limit, i32 limit, i32 indent) {
    if (cycles_detect(obj, out, &limit, true)) return limit;
    // mold/only gives the fields without the make object! wrapper, laid out as form lays them out.
    if (only) return object_mold_body(obj, out, true, all, flat, arg_limit, limit, indent, false);
    limit = callable::emit(out, "make object! [", limit);
    limit = object_mold_body(obj, out, false, all, flat, arg_limit, limit, indent, true);
    return callable::emit(out, "]", limit);
}

void object_state_reset() {
    // Resets the class counter and empties every kept word slot. The slots stay registered as
    // roots, so g_made_rooted is left as it is.
    g_object_class_counter = OBJECT_CLASS_ERROR;
    for (MadeWords& m : g_made) {
        cell_init(&m.words, TYPE_UNSET);
        m.spec = 0;
        m.index = -1;
    }
}

}  // namespace zan
