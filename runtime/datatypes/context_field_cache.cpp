// The remembered word positions of contexts (see context_field_cache.h).
#include "runtime/datatypes/context_field_cache.h"

#include <cstring>

#include "runtime/core/collector.h"
#include "runtime/datatypes/context.h"

namespace zan {

FieldCacheEntry g_field_cache[1u << FIELD_CACHE_BITS];

namespace {

// Run by every collection (as one of its mark callbacks, marking nothing):
// the nodes an entry names may be freed or moved by it.
void field_cache_forget() { std::memset(g_field_cache, 0, sizeof g_field_cache); }

}  // namespace

i32 context_field_index_slow(Node ctx, u32 symbol) {
    static bool forgets = false;
    if (!forgets) {
        gc_add_mark_callback(field_cache_forget);
        forgets = true;
    }
    i32 i = context_find_word(context_cell(ctx), symbol, true);
    if (i < 0) return -1;
    FieldCacheEntry& e = field_cache_entry(ctx, symbol);
    e.ctx = ctx;
    e.symbol = symbol;
    e.index = static_cast<u32>(i);
    e.table_word = word_symbol(context_words_buffer(ctx)->head_cells() + i);
    e.table = context_word_table(context_cell(ctx));
    return i;
}

}  // namespace zan
