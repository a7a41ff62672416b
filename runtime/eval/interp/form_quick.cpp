#include "runtime/eval/interp/form_quick.h"

#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/interp_pure.h"

namespace zan {

namespace {
// The cell of fn's spec cache, or null before the spec was read (reading it
// allocates: the ordinary call does it).
inline const ValueCell* spec_cache_cell(const ValueCell* fn) {
    const ValueCell* c = node_buffer(callable_more(fn))->head_cells() + 1;
    return c->type() == TYPE_BLOCK ? c : nullptr;
}
// Whether a spec's shape word says a call without refinements takes nargs
// plain parameters.
inline bool spec_takes(u32 digest, u32 nargs) {
    return (digest & SPEC_SHORT) && spec_params(digest) == nargs;
}
}  // namespace

const ActionQuickRow* quick_row_for_form(const ValueCell* fn) {
    const ActionQuickRow* q = quick_row_of(fn);
    const ValueCell* sc = q ? spec_cache_cell(fn) : nullptr;
    if (!sc || !spec_takes(block_extra(sc), q->nargs)) return nullptr;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    for (u32 k = 0; k < q->nargs; k++)
        for (u32 t = 0; t < TYPE_TABLE_SIZE; t++)
            if (((q->takes[k] >> t) & 1) && !arg_type_ok(ts + k, t)) return nullptr;
    return q;
}

u32 quick_action_call(EvalWalk& w, u32 i, const ValueCell* fn, const ActionQuickRow* q,
                      ValueCell* out) {
    if (ZAN_UNLIKELY(!room_for_ordinary_call())) return 0;
    const ValueCell* sc = spec_cache_cell(fn);
    if (ZAN_UNLIKELY(!sc) || ZAN_UNLIKELY(!spec_takes(block_extra(sc), q->nargs))) return 0;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    ValueCell args[ACTION_QUICK_MAX_ARGS];
    // Nothing here allocates before the helper: the cells stay where they
    // are. (The last argument takes the operators after it, as the
    // walker's fetch does: none follows the call.)
    const ValueCell* cells = w.at(0);
    u32 j = i + 1;
    for (u32 k = 0; k < q->nargs; k++) {
        if (j >= w.end) return 0;
        j = pure_expr_in(cells, w.end, j, args + k, nullptr, 0);
        if (!j || !arg_type_ok(ts + k, args[k].type())) return 0;
    }
    return q->fn(args, out) ? j : 0;
}

}  // namespace zan
