// What making a function learns from its spec block, remembered by the
// spec's content: the header flags the spec check gives, a context made
// from the spec whose word table new functions' contexts share, and the
// parsed argument cache of the first call. A function made in a loop from
// the same spec (or from equal specs, as does, has and function build
// afresh each time) then checks, tables and parses its spec once.
//
// The key is the content itself: the types and symbols of the spec's cells,
// the shape of its nested blocks and the current value of every word in
// them (type words are checked and turned into typesets by their values),
// so a changed spec, or a type word given another value, is a different
// key and goes the long way.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/core/collector.h"
#include "runtime/core/memory.h"

namespace zan {

// A spec's content in a comparable form.
struct SpecKey {
    static constexpr u32 MAX_WORDS = 192;
    u32 words[MAX_WORDS];
    u32 count = 0;
    u32 hash = 0;
    // Set when the key holds the value of a word (a type block's words):
    // such a key says what the spec means only at the time it was made.
    bool reads_values = false;
};

// Builds the key of the spec cells of node from start to the tail; false
// when the spec holds something the memo does not take (then nothing is
// remembered for it).
bool spec_key_make(Node spec, u32 start, SpecKey& key);

// The key of the spec [] (first null, n 0) or of first followed by the n
// cells words, made without the spec block; false when one of the cells is
// not a word or a refinement.
bool spec_key_of_words(const ValueCell* first, const ValueCell* words, u32 n, SpecKey& key);

// The slot remembered for the key, or -1.
i32 spec_memo_find(const SpecKey& key);
// Remembers a checked spec: its flags and the context made from it (no
// function's: it is only a source of word tables). Returns the slot.
i32 spec_memo_store(const SpecKey& key, u32 flags, Node proto_ctx);
u32 spec_memo_flags(i32 slot);
// What a function made from a found slot takes of it, in one call: the
// shared spec (as spec_memo_spec), the prototype context, the flags and
// the argument cache (as spec_memo_cache, but null when the slot's key
// reads words' values: its cache was parsed at a first call, when the
// words may have had other values).
struct SpecMemoTaken {
    const ValueCell* spec;
    Node context;
    u32 flags;
    const ValueCell* cache;
};
SpecMemoTaken spec_memo_take(i32 slot);
Node spec_memo_context(i32 slot);
// Which filling of the slot holds it now (a later store gives another
// stamp), and whether its key reads words' values.
u32 spec_memo_stamp(i32 slot);
bool spec_memo_reads_values(i32 slot);
// The argument cache remembered for the slot (a block! cell), or null.
const ValueCell* spec_memo_cache(i32 slot);
void spec_memo_set_cache(i32 slot, const ValueCell* cache);
// A function's own spec (a block! cell) that later functions of a spec
// without doc strings share, or null; the key says all of such a spec.
const ValueCell* spec_memo_spec(i32 slot);
void spec_memo_set_spec(i32 slot, const ValueCell* spec);

// A quicker way to the slot of a spec made again from the same block (a
// function made in a loop): the block's node and its cells as they were
// when the slot was found by its key, for specs of a few words and small
// type blocks only (anything else goes by the key). The slot is given only
// while the cells, those of the type blocks too, are still exactly those,
// the words of the type blocks still have the values they had, the slot
// still holds the entry of that time and the slot's shared spec is the one
// seen then. Gives spec_memo_take of that slot; false, *taken left alone,
// when the quick way finds none.
bool spec_memo_take_node(Node spec, SpecMemoTaken* taken);

// What spec_memo_take_node gave last for a spec found by the look at the
// spec found before it, and when: forgotten (node 0) whenever a slot is
// filled or given a cache or a shared spec, so that while the maker epoch
// and the collection count stand (the spec is marked SERIES_MAKER_READ),
// taking the same spec again would give the same.
struct SpecMemoLast {
    Node node = 0;  // 0: nothing (no block's node)
    u64 epoch = 0;
    u32 cycles = 0;
    SpecMemoTaken taken{};
};
extern SpecMemoLast g_spec_memo_last;
// What spec_memo_take_node would give for spec now, when it is what it
// gave last; null otherwise (then ask it).
inline const SpecMemoTaken* spec_memo_taken_again(Node spec) {
    const SpecMemoLast& l = g_spec_memo_last;
    if (l.node == spec && spec && l.epoch == g_maker_epoch && l.cycles == g_gc.series_cycles)
        [[likely]]
        return &l.taken;
    return nullptr;
}
// Notes that the cells of spec (from its head) gave slot, whose shared spec
// had the same layout, with the values its type blocks' words have now.
// Specs the quick way does not take are left alone.
void spec_memo_note_node(Node spec, i32 slot);

// The value of a word, or null when it has none that can be read now.
const ValueCell* spec_word_value(const ValueCell* w);

// Forgets everything (the heap is being reset).
void spec_memo_reset();

}  // namespace zan
