// Where a word sits in a context's word table, remembered per context and
// spelling so that selecting the same field of the same object again (a
// path in a loop body, select, in) skips hashing the symbol into the table.
//
// Positions in a word table never change once given (words are only ever
// appended, and a context keeps its table for life), so an entry holds for
// as long as its context keeps its node. Nodes are freed and moved only by
// a collection, and every collection empties the cache: between two
// collections an entry whose context node and word-table node both match
// names the position the table lookup would. context_field_index checks
// besides that the word at the position has the spelling the table had
// there when the entry was made.
// Nothing in an entry is a reference the collector must see.
#pragma once
#include "runtime/core/hashtable.h"
#include "runtime/core/layout.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/context.h"

namespace zan {

struct FieldCacheEntry {
    Node ctx;        // the context
    u32 symbol;      // the spelling looked for
    u32 index;       // the position found
    u32 table_word;  // the spelling the table holds at that position
    Node table;      // the context's word table
};

constexpr u32 FIELD_CACHE_BITS = 9;
extern FieldCacheEntry g_field_cache[1u << FIELD_CACHE_BITS];

// The block of a context's word cells (one per word, in position order).
inline SeriesBuffer* context_words_buffer(Node ctx) {
    return node_buffer(hashtable_header(context_word_table(context_cell(ctx)))->values);
}

// The entry a (context, spelling) pair uses.
inline FieldCacheEntry& field_cache_entry(Node ctx, u32 symbol) {
    return g_field_cache[((ctx * 0x9E3779B1u) ^ (symbol * 0x85EBCA77u)) >> (32 - FIELD_CACHE_BITS)];
}

// Forgets every remembered position (a new runtime's start).
void context_field_cache_reset();

// The table lookup (case-insensitive), remembered; -1 when absent.
i32 context_field_index_slow(Node ctx, u32 symbol);

// The position of the symbol's word in the context (case-insensitive), or
// -1 when the context has no such word.
inline i32 context_field_index(Node ctx, u32 symbol) {
    const FieldCacheEntry& e = field_cache_entry(ctx, symbol);
    if (e.ctx == ctx && e.symbol == symbol) {
        SeriesBuffer* words = context_words_buffer(ctx);
        if (e.index < words->used_bytes() / sizeof(ValueCell) &&
            word_symbol(words->head_cells() + e.index) == e.table_word)
            return static_cast<i32>(e.index);
    }
    return context_field_index_slow(ctx, symbol);
}

// The position of the symbol's word in the context whose context! cell is
// c, or -1 when the context has no such word: a remembered entry of the
// same context and word table is answered without reading the table.
inline i32 context_field_position(Node ctx, const ValueCell* c, u32 symbol) {
    const FieldCacheEntry& e = field_cache_entry(ctx, symbol);
    if (e.ctx == ctx && e.symbol == symbol && e.table == context_word_table(c))
        return static_cast<i32>(e.index);
    return context_field_index_slow(ctx, symbol);
}

// What global_value_ptr answers (the value slot of the symbol's global word,
// or null), the word's position remembered as context_field_index keeps it.
inline ValueCell* global_value_ptr_remembered(Node global_ctx, u32 symbol) {
    i32 i = context_field_index(global_ctx, symbol);
    if (i < 0) return nullptr;
    ValueCell* c = context_cell(global_ctx);
    // Spellings share the slot of their canonical entry.
    i32 slot = word_index(context_words_buffer(global_ctx)->head_cells() + i);
    return context_values_head(c) + slot;
}

}  // namespace zan
