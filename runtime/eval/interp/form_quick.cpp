#include "runtime/eval/interp/form_quick.h"

#include <cstring>
#include <utility>

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/routine.h"
#include "runtime/datatypes/scalars_basic.h"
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

namespace {

// Whether the spec of fn lets a form call row q's helper on arguments of
// any datatype the row takes (see quick_row_for_form).
__attribute__((always_inline)) inline bool spec_takes_row(const ValueCell* fn,
                                                         const ActionQuickRow* q, bool* parsed) {
    const ValueCell* sc = spec_cache_for_form(fn, parsed);
    if (!sc) return false;
    if (!quick_spec_cache(fn, q)) return false;
    const ValueCell* ts = node_buffer(block_node(sc))->head_cells();
    for (u32 k = 0; k < q->nargs; k++) {
        // (As arg_type_ok reads a typeset.)
        u64 low;
        std::memcpy(&low, typeset_words(ts + k), sizeof low);
        if ((low & q->takes_typeset[k]) != q->takes_typeset[k]) return false;
    }
    return true;
}

// Every datatype a value may have (any-type!), bit t for type t, and the
// same set as a typeset's words hold it (type t at bit t ^ 7): a type
// predicate's parameter must take all of them.
constexpr u64 kAnyType = ((u64(1) << (TYPE_EVENT + 1)) - 1) &
                         ~((u64(1) << 0) | (u64(1) << TYPE_SYMBOL) | (u64(1) << TYPE_CONTEXT) |
                           (u64(1) << TYPE_TRIPLE) | (u64(1) << TYPE_SERIES));
constexpr u64 typeset_layout(u64 types) {
    u64 m = 0;
    for (u32 t = 0; t < 64; t++)
        if ((types >> t) & 1) m |= u64(1) << (t ^ 7);
    return m;
}

template <u32 T>
bool type_test_quick(ValueCell* a, ValueCell* out) {
    logic_box(out, a->type() == T);
    return true;
}

// A row per datatype for the routines that test for it.
template <u32... Types>
constexpr std::array<ActionQuickRow, sizeof...(Types)> type_test_rows(
    std::integer_sequence<u32, Types...>) {
    return {ActionQuickRow{type_test_quick<Types>,
                           1,
                           false,
                           false,
                           false,
                           {kAnyType, 0, 0},
                           {typeset_layout(kAnyType), 0, 0},
                           {0, nullptr}}...};
}
constexpr auto kTypeTestRows = type_test_rows(std::make_integer_sequence<u32, TYPE_TABLE_SIZE>{});

}  // namespace

const ActionQuickRow* quick_row_for_form(const ValueCell* fn, bool* parsed) {
    const ActionQuickRow* q = form_row_of(fn);
    if (!q) q = library_quick_row_of(fn);
    return q && spec_takes_row(fn, q, parsed) ? q : nullptr;
}

const ActionQuickRow* type_test_row_for_form(const ValueCell* fn, bool* parsed) {
    if (fn->type() != TYPE_ROUTINE) return nullptr;
    const ValueCell* entry = node_buffer(callable_more(fn))->head_cells() + MORE_ENTRY;
    if (entry->type() != TYPE_INTEGER) return nullptr;
    RoutineFn rf = routine_table_entry(static_cast<u32>(integer_get(entry)));
    i32 type = rf ? routine_type_test(rf) : -1;
    if (type < 0 || type >= static_cast<i32>(kTypeTestRows.size())) return nullptr;
    const ActionQuickRow* q = &kTypeTestRows[static_cast<u32>(type)];
    return spec_takes_row(fn, q, parsed) ? q : nullptr;
}

}  // namespace zan
