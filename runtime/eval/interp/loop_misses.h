// The loop bodies whose quick rounds (the pure or direct forms the loop
// natives try before the walker) gave way in their first round the last
// time they were tried. A loop entered again and again with such a body
// (an inner loop over floats, say) goes to the walker at once instead of
// reading the body into a form that fails again; every RETRY_EVERY-th entry
// tries once more, so a body whose words came to hold other values, or a
// block changed since, gets its form back.
//
// Keyed by the body's node in a small table: a node reused for another
// block after a collection, or two nodes sharing an entry, costs at most
// the quick rounds for a few entries, never a different result (the
// walker computes what the forms compute).
#pragma once
#include <cstdint>

#include "runtime/core/cell.h"

namespace zan {

struct LoopMisses {
    static constexpr u32 SIZE = 256;
    static constexpr u32 RETRY_EVERY = 32;
    struct Entry {
        Node node;
        u32 skipped;
    };
    Entry entries[SIZE];

    static u32 slot_of(Node n) { return (static_cast<u32>(n) * 2654435761u) >> 24; }

    // Whether the body's quick rounds should be skipped this time.
    bool skip(Node n) {
        Entry& e = entries[slot_of(n)];
        if (e.node != n) return false;
        return ++e.skipped % RETRY_EVERY != 0;
    }
    // After a try: remembered when it gave way in its first round, else
    // forgotten.
    void note(Node n, bool first_round_failed) {
        Entry& e = entries[slot_of(n)];
        if (first_round_failed) {
            if (e.node != n) e = Entry{n, 0};
        } else if (e.node == n) {
            e.node = 0;
        }
    }
};

extern LoopMisses g_loop_misses;

// The set-words whose frameless value (a value followed by inline
// operators, computed without the walker's frame) was refused the last
// time it was tried: `t: t + any [...]`, whose right operand is a call,
// is refused at every round of its loop after the same lookups. Such a
// set-word goes to the walker at once; every RETRY_EVERY-th time it is
// tried again, so one whose words came to hold plain values gets its
// frameless value back.
//
// Keyed by the address of the cell after the set-word (its value's first
// cell), in the low half: a block moved or freed, its place taken by
// another, or two addresses alike in that half, cost at most a few
// attempts skipped, never a different result (the walker computes what
// the attempt computes).
struct SetWordMisses {
    static constexpr u32 SIZE = 256;
    static constexpr u32 RETRY_EVERY = 32;
    // (Cells are 16 bytes apart: the set-words of one block fall in
    // entries of their own.)
    struct Entry {
        u32 cell;
        u32 skipped;
    };
    Entry entries[SIZE];

    static u32 key_of(const ValueCell* cell) {
        return static_cast<u32>(reinterpret_cast<uintptr_t>(cell));
    }
    Entry& entry(u32 key) { return entries[(key >> 4) % SIZE]; }

    // Whether the set-word at cell was refused lately.
    bool missed(const ValueCell* cell) {
        u32 key = key_of(cell);
        return __builtin_expect(entry(key).cell == key, 0);
    }
    // For a set-word that missed(): whether to try it again this time,
    // forgotten if so (a new refusal is noted again).
    bool retry(const ValueCell* cell) {
        Entry& e = entry(key_of(cell));
        if (++e.skipped % RETRY_EVERY != 0) return false;
        e.cell = 0;
        return true;
    }
    // Remembers a refusal of the set-word at cell.
    void note(const ValueCell* cell) {
        u32 key = key_of(cell);
        entry(key) = Entry{key, 0};
    }
};

extern SetWordMisses g_set_word_misses;

}  // namespace zan
