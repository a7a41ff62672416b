#include "runtime/eval/interp/form_quick.h"

#include <cstring>

#include "runtime/datatypes/typeset.h"

namespace zan {

const ValueCell* spec_cache_for_form(const ValueCell* fn, bool* parsed) {
    const ValueCell* sc = node_buffer(callable_more(fn))->head_cells() + 1;
    if (sc->type() == TYPE_BLOCK) return sc;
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

const ActionQuickRow* quick_row_for_form(const ValueCell* fn, bool* parsed) {
    const ActionQuickRow* q = form_row_of(fn);
    if (!q) return nullptr;
    const ValueCell* sc = spec_cache_for_form(fn, parsed);
    if (!sc) return nullptr;
    if (!quick_spec_cache(fn, q)) return nullptr;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    for (u32 k = 0; k < q->nargs; k++) {
        // (As arg_type_ok reads a typeset.)
        u64 low;
        std::memcpy(&low, typeset_words(ts + k), sizeof low);
        if ((low & q->takes_typeset[k]) != q->takes_typeset[k]) return nullptr;
    }
    return q;
}

}  // namespace zan
