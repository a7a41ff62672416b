#include "runtime/eval/interp/form_quick.h"

namespace zan {

const ActionQuickRow* quick_row_for_form(const ValueCell* fn, bool* parsed) {
    const ActionQuickRow* q = quick_row_of(fn);
    if (!q) return nullptr;
    const ValueCell* sc = node_buffer(callable_more(fn))->head_cells() + 1;
    if (sc->type() != TYPE_BLOCK) {
        // (What it pushes goes above the result cell of the frame on top,
        // which a loop that runs no round leaves as its value.)
        ValueCell* top = g_stack.top;
        if (top <= g_stack.base) g_stack.top = g_stack.base + 1;
        ValueCell fnv = *fn;
        interp_parse_spec(&fnv);
        g_stack.top = top;
        *parsed = true;
        return nullptr;
    }
    if (!quick_spec_cache(fn, q)) return nullptr;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    for (u32 k = 0; k < q->nargs; k++)
        for (u32 t = 0; t < TYPE_TABLE_SIZE; t++)
            if (((q->takes[k] >> t) & 1) && !arg_type_ok(ts + k, t)) return nullptr;
    return q;
}

u32 quick_action_call(EvalWalk& w, u32 i, const ValueCell* fn, const ActionQuickRow* q,
                      ValueCell* out) {
    if (ZAN_UNLIKELY(!room_for_ordinary_call())) return 0;
    const ValueCell* sc = quick_spec_cache(fn, q);
    if (ZAN_UNLIKELY(!sc)) return 0;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    ValueCell args[ACTION_QUICK_MAX_ARGS];
    // Nothing here allocates before the helper: the cells stay where they
    // are.
    const ValueCell* cells = w.at(0);
    u32 j = i + 1;
    for (u32 k = 0; k < q->nargs; k++, j++) {
        if (j >= w.end) return 0;
        const ValueCell* val =
            quick_plain_arg(cells + j, j + 1 < w.end ? cells + j + 1 : nullptr, ts, k);
        if (!val) return 0;
        args[k] = *val;
    }
    return q->fn(args, out) ? j : 0;
}

}  // namespace zan
