// native!: the built-in functions of the natives table. Also the reflect and
// compare entries that action! and op! share with it.
#include "runtime/datatypes/native.h"

#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/interp_hooks.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/native_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/symbol.h"

namespace zan {

namespace native_support {

namespace {

// The layout of the argument frame a spec gives: one bit per argument
// slot in order (0 an argument word, 1 a refinement), and their count.
// A built-in's entry reads its arguments by frame position, so a value
// made with a spec of another layout would read cells that are not its
// arguments.
struct FrameShape {
    u64 bits = 0;
    u32 count = 0;
    bool operator==(const FrameShape&) const = default;
};

// false when the spec has more slots than a shape holds.
bool frame_shape_of(const ValueCell* fspec, FrameShape* out) {
    FrameShape s;
    const ValueCell* cells = block_head_ptr(fspec);
    i32 n = block_length(fspec);
    for (i32 k = 0; k < n; k++) {
        u32 t = cells[k].type();
        bool refinement = t == TYPE_REFINEMENT;
        if (!refinement && t != TYPE_WORD && t != TYPE_LIT_WORD && t != TYPE_GET_WORD) continue;
        if (s.count == 64) return false;
        if (refinement) s.bits |= u64{1} << s.count;
        s.count++;
    }
    *out = s;
    return true;
}

// The shape of each built-in as first made (by the boot image, before any
// code of the language runs), by datatype and index.
struct KnownShape {
    FrameShape shape;
    bool known = false;
};
KnownShape g_native_shapes[NATIVE_TABLE_SLOTS + 1];
KnownShape g_action_shapes[ACT_COUNT + 1];

// Whether fspec may make the built-in at index: the first make of an index
// records its layout, every later one must have the same (typesets and
// documentation may differ).
bool frame_shape_fits(u32 type, u32 index, const ValueCell* fspec) {
    FrameShape s;
    if (!frame_shape_of(fspec, &s)) return false;
    KnownShape& k = (type == TYPE_NATIVE ? g_native_shapes : g_action_shapes)[index];
    if (!k.known) {
        k = {s, true};
        return true;
    }
    return k.shape == s;
}

}  // namespace

void builtin_shapes_note_globals() {
    for (KnownShape& k : g_native_shapes) k.known = false;
    for (KnownShape& k : g_action_shapes) k.known = false;
    const ValueCell* ctx = context_cell(g_global_ctx);
    const ValueCell* values = context_values_head(ctx);
    u32 n = context_word_count(ctx);
    for (u32 k = 0; k < n; k++) {
        const ValueCell* v = values + k;
        u32 t = v->type();
        if (t != TYPE_NATIVE && t != TYPE_ACTION) continue;
        u32 index = callable_entry(v);
        u32 max = t == TYPE_NATIVE ? NATIVE_TABLE_SLOTS : ACT_COUNT;
        if (index < 1 || index > max) continue;
        ValueCell fspec;
        cell_init(&fspec, TYPE_BLOCK, 0, callable_spec(v));
        frame_shape_fits(t, index, &fspec);
    }
}

ValueCell* make_builtin(ValueCell* spec, u32 type, u32 max_index) {
    bool ok = spec->type() == TYPE_BLOCK && block_length(spec) == 2;
    if (ok) {
        ValueCell* head = block_head_ptr(spec);
        ok = head[0].type() == TYPE_BLOCK && head[1].type() == TYPE_INTEGER;
        if (ok) {
            i32 index = integer_get(&head[1]);
            ok = index >= 1 && static_cast<u32>(index) <= max_index &&
                 frame_shape_fits(type, static_cast<u32>(index), &head[0]);
        }
    }
    if (!ok) {
        ValueCell s = *spec;
        ValueCell* dt = datatype_push(type);
        fire(Err::script_bad_make_arg, dt, &s);
    }
    ValueCell* saved = g_stack.top;
    ValueCell* fspec = stack_push(block_head_ptr(spec));
    i32 index = integer_get(block_head_ptr(spec) + 1);
    if (series_index(fspec) != 0) {
        ValueCell* copy = stack_push_cell();
        block_clone(fspec, copy, false, false);
        cell_set_type(copy, TYPE_BLOCK);
        *fspec = *copy;
        stack_pop(1);
    }
    ValueCell* more = stack_push_cell();
    cell_init(more, TYPE_BLOCK, 0, alloc_cells_unset(2));
    SeriesBuffer* mb = series_of(more);
    mb->tail = mb->head + 32;
    Node ctx = context_make_from_block(fspec, true, false, CTX_FUNCTION);
    ValueCell* cells = series_of(more)->head_cells();
    cells[0] = *context_cell(ctx);
    none_box(&cells[1]);
    ValueCell result;
    cell_init(&result, type, static_cast<u32>(index), block_node(fspec), block_node(more));
    g_stack.top = saved;
    return stack_push(&result);
}

}  // namespace native_support

ValueCell* native_make(ValueCell*, ValueCell* spec, u32) {
    return native_support::make_builtin(spec, TYPE_NATIVE, NATIVE_TABLE_SLOTS);
}

void native_reflect(ValueCell* value, u32 field) {
    u32 f = symbol_resolve(field);
    if (f == symbol_resolve(g_sym.spec)) {
        cell_init(stack_result(), TYPE_BLOCK, 0, callable_spec(value));
        return;
    }
    if (f == symbol_resolve(g_sym.body)) {
        u32 wrapped = value->type() == TYPE_OP ? op_wrapped_type(value) : 0;
        if (wrapped == TYPE_FUNCTION && g_interp_hooks.body_handed_out)
            g_interp_hooks.body_handed_out(function_more(value, MORE_CALLABLE));
        if (wrapped == TYPE_FUNCTION || wrapped == TYPE_ROUTINE)
            *stack_result() = *function_more(value, MORE_BODY);
        else
            integer_box(stack_result(), static_cast<i32>(callable_entry(value)));
        return;
    }
    fire(Err::internal_not_done);
}

i32 native_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    if (value2->type() != value1->type()) return CMP_NOT_COMPARABLE;
    if (!callable::identity_op(op)) return CMP_NOT_COMPARABLE;
    return callable::compare_u32(callable_entry(value1), callable_entry(value2));
}

i32 native_form(ValueCell*, ValueCell* out, ValueCell*, i32 limit) {
    return callable::emit(out, "?native?", limit);
}

i32 native_mold(ValueCell* value, ValueCell* out, bool, bool all, bool flat, ValueCell* arg_limit,
                i32 limit, i32 indent) {
    Node spec = callable_spec(value);
    limit = callable::emit(out, "make native! [", limit);
    limit = callable::mold_node_as_block(spec, out, all, flat, arg_limit, limit, indent);
    return callable::emit(out, "]", limit);
}

void native_init() {
    ActionRow row;
    row.set<ACT_MAKE>(native_make)
        .set<ACT_REFLECT>(native_reflect)
        .set<ACT_FORM>(native_form)
        .set<ACT_MOLD>(native_mold)
        .set<ACT_COMPARE>(native_compare);
    datatype_register(TYPE_NATIVE, row);
}

}  // namespace zan
