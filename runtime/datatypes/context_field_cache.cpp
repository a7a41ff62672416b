// The remembered word positions of contexts (see context_field_cache.h).
#include "runtime/datatypes/context_field_cache.h"

#include <cassert>
#include <cstring>

#include "runtime/core/collector.h"
#include "runtime/datatypes/context.h"

namespace zan {

FieldCacheEntry g_field_cache[1u << FIELD_CACHE_BITS];

namespace {

// Run by every collection (as one of its mark callbacks, marking nothing):
// the nodes an entry names may be freed or moved by it.
void field_cache_forget() { std::memset(g_field_cache, 0, sizeof g_field_cache); }

// A spelling's position remembered with the spellings of the words up to
// it: a context whose words begin with the same spellings (an object made
// from the same prototype as the one looked in) has the spelling at the
// same position, and the table lookup, which gives the first word of that
// spelling, would answer it there. Nothing here names a node, so a
// collection leaves it.
constexpr u32 PREFIX_WORDS = 12;
constexpr u32 PREFIX_CACHE_BITS = 8;
struct PrefixEntry {
    u32 symbol;
    u32 index;
    u32 words[PREFIX_WORDS];
};
PrefixEntry g_prefix_cache[1u << PREFIX_CACHE_BITS];

PrefixEntry& prefix_entry(u32 symbol) {
    return g_prefix_cache[(symbol * 0x9E3779B1u) >> (32 - PREFIX_CACHE_BITS)];
}

// The remembered position when the context's words begin as recorded, -1
// otherwise.
i32 prefix_index(Node ctx, u32 symbol) {
    const PrefixEntry& e = prefix_entry(symbol);
    if (e.symbol != symbol || symbol == 0) return -1;
    SeriesBuffer* words = context_words_buffer(ctx);
    if (e.index >= words->used_bytes() / sizeof(ValueCell)) return -1;
    const ValueCell* w = words->head_cells();
    for (u32 k = 0; k <= e.index; k++)
        if (!is_word_type(w[k].type()) || word_symbol(w + k) != e.words[k]) return -1;
    return static_cast<i32>(e.index);
}

void prefix_note(Node ctx, u32 symbol, u32 index) {
    if (index >= PREFIX_WORDS) return;
    const ValueCell* w = context_words_buffer(ctx)->head_cells();
    for (u32 k = 0; k <= index; k++)
        if (!is_word_type(w[k].type())) return;
    PrefixEntry& e = prefix_entry(symbol);
    e.symbol = symbol;
    e.index = index;
    for (u32 k = 0; k <= index; k++) e.words[k] = word_symbol(w + k);
}

}  // namespace

// A new runtime gives symbols and nodes anew: nothing remembered holds.
void context_field_cache_reset() {
    std::memset(g_field_cache, 0, sizeof g_field_cache);
    std::memset(g_prefix_cache, 0, sizeof g_prefix_cache);
}

i32 context_field_index_slow(Node ctx, u32 symbol) {
    static bool forgets = false;
    if (!forgets) {
        gc_add_mark_callback(field_cache_forget);
        forgets = true;
    }
    i32 i = prefix_index(ctx, symbol);
    if (i < 0) {
        i = context_find_word(context_cell(ctx), symbol, true);
        if (i < 0) return -1;
        prefix_note(ctx, symbol, static_cast<u32>(i));
    }
    assert(i == context_find_word(context_cell(ctx), symbol, true));
    FieldCacheEntry& e = field_cache_entry(ctx, symbol);
    e.ctx = ctx;
    e.symbol = symbol;
    e.index = static_cast<u32>(i);
    e.table_word = word_symbol(context_words_buffer(ctx)->head_cells() + i);
    e.table = context_word_table(context_cell(ctx));
    return i;
}

}  // namespace zan
