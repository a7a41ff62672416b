// The loop bodies whose quick rounds (the forms the loop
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
        bool second_failed;  // a second read after a walked first round gave way too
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
            if (e.node != n) e = Entry{n, 0, false};
        } else if (e.node == n) {
            e.node = 0;
        }
    }
    // Whether a body whose first round gave way is worth reading again
    // after the walker's first round: not when that read gave way the last
    // time it was made (a body that cannot be read at the first round for
    // a reason one round does not change would be read twice at every try).
    bool second_worth(Node n) const {
        const Entry& e = entries[slot_of(n)];
        return e.node != n || !e.second_failed;
    }
    // After such a second read: noted as note does, and a miss marks the
    // body's second reads as giving way until a try succeeds.
    void note_second(Node n, bool first_round_failed) {
        note(n, first_round_failed);
        if (first_round_failed) entries[slot_of(n)].second_failed = true;
    }
};

extern LoopMisses g_loop_misses;

}  // namespace zan
