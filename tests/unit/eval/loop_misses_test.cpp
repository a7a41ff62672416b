// The table of loop bodies whose quick rounds gave way at once: which
// entries skip the attempt, when one is tried again, and what a success or
// another body in the same entry does to it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "runtime/eval/interp/loop_misses.h"

namespace zan {
namespace {

// The entries of the next n calls of skip for node: true where skipped.
std::vector<bool> entries(LoopMisses& m, Node node, u32 n) {
    std::vector<bool> out;
    for (u32 k = 0; k < n; k++) out.push_back(m.skip(node));
    return out;
}

// Two distinct nodes that share a slot of the table.
std::pair<Node, Node> colliding_nodes() {
    Node a = 100;
    for (Node b = a + 1;; b++)
        if (LoopMisses::slot_of(b) == LoopMisses::slot_of(a)) return {a, b};
}

TEST(LoopMisses, ABodyNeverNotedOrThatSucceededIsAlwaysTried) {
    LoopMisses m{};
    for (bool s : entries(m, 7, 100)) EXPECT_FALSE(s);
    m.note(7, false);
    for (bool s : entries(m, 7, 100)) EXPECT_FALSE(s);
}

TEST(LoopMisses, AFailedBodyIsSkippedAndTriedAgainOnSchedule) {
    LoopMisses m{};
    m.note(42, true);
    const u32 every = LoopMisses::RETRY_EVERY;
    std::vector<bool> got = entries(m, 42, 3 * every);
    for (u32 k = 0; k < got.size(); k++) {
        // Entries every, 2 * every, ... (counted from 1) try again.
        bool retry = (k + 1) % every == 0;
        EXPECT_EQ(got[k], !retry) << "entry " << k + 1;
    }
    // A retry that fails again keeps the schedule rather than starting
    // over; one that succeeds ends the skipping.
    m.note(42, true);
    EXPECT_TRUE(m.skip(42));
    m.note(42, false);
    for (bool s : entries(m, 42, 2 * every)) EXPECT_FALSE(s);
}

TEST(LoopMisses, ABodyInTheSameEntryTakesItOver) {
    LoopMisses m{};
    auto [a, b] = colliding_nodes();
    m.note(a, true);
    EXPECT_TRUE(m.skip(a));
    EXPECT_FALSE(m.skip(b));  // not b's failure
    m.note(b, true);
    EXPECT_FALSE(m.skip(a));  // a is tried again
    EXPECT_TRUE(m.skip(b));
    // A success of a leaves b's failure alone.
    m.note(a, false);
    EXPECT_TRUE(m.skip(b));
}

TEST(LoopMisses, ASecondReadThatGaveWayIsNotMadeAgainUntilATrySucceeds) {
    LoopMisses m{};
    auto [a, b] = colliding_nodes();
    EXPECT_TRUE(m.second_worth(a));  // never tried
    m.note(a, true);                 // first round gave way, no second read
    EXPECT_TRUE(m.second_worth(a));
    m.note_second(a, true);  // the second read gave way too
    EXPECT_FALSE(m.second_worth(a));
    EXPECT_TRUE(m.skip(a));
    m.note(a, true);  // a later try's first round gave way: still no second read
    EXPECT_FALSE(m.second_worth(a));
    EXPECT_TRUE(m.second_worth(b));  // another body's entry is its own
    m.note(a, false);                // a try that succeeds forgets it all
    EXPECT_TRUE(m.second_worth(a));
    EXPECT_FALSE(m.skip(a));
    // A second read that succeeds leaves no miss and no mark.
    m.note(a, true);
    m.note_second(a, false);
    EXPECT_TRUE(m.second_worth(a));
    EXPECT_FALSE(m.skip(a));
}

}  // namespace
}  // namespace zan
