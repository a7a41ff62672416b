#include "runtime/eval/interp/form_quick.h"

#include <cstring>

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/eval/interp/library_calls.h"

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

const ActionQuickRow* library_quick_row_of(const ValueCell* fn) {
    if (fn->type() != TYPE_FUNCTION || (fn->header & (FUNCTION_TRACE | FUNCTION_NO_TRACE)))
        return nullptr;
    const ValueCell* entry = function_more(fn, MORE_ENTRY);
    const ValueCell* extra = function_more(fn, MORE_EXTRA);
    if (entry->type() != TYPE_INTEGER || extra->type() != TYPE_INTEGER || integer_get(extra) != 0)
        return nullptr;
    i64 e = integer_get(entry);
    return e > 0 && e < LIBRARY_QUICK_MAX ? g_library_quick[e] : nullptr;
}

const ActionQuickRow* quick_row_for_form(const ValueCell* fn, bool* parsed) {
    const ActionQuickRow* q = quick_row_of(fn);
    if (!q) q = library_quick_row_of(fn);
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
