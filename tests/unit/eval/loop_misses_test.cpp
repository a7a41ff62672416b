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

// The set-words whose frameless value was refused: which are skipped, when
// one is tried again, and whether the set-words of one block stay apart.
TEST(SetWordMisses, ARefusedSetWordIsSkippedUntilItsRetry) {
    static SetWordMisses m{};
    std::vector<ValueCell> block(4);
    const ValueCell* c = &block[1];
    EXPECT_FALSE(m.missed(c));
    m.note(c);
    const u32 every = SetWordMisses::RETRY_EVERY;
    for (u32 round = 0; round < 2; round++) {
        for (u32 k = 1; k < every; k++) {
            ASSERT_TRUE(m.missed(c)) << "round " << round << " try " << k;
            EXPECT_FALSE(m.retry(c)) << "round " << round << " try " << k;
        }
        // The every-th is tried, and forgotten until refused again.
        ASSERT_TRUE(m.missed(c));
        EXPECT_TRUE(m.retry(c));
        EXPECT_FALSE(m.missed(c));
        if (round == 0) m.note(c);  // refused again: the schedule starts over
    }
    for (u32 k = 0; k < 3 * every; k++) EXPECT_FALSE(m.missed(c));
}

TEST(SetWordMisses, TheSetWordsOfOneBlockHaveEntriesOfTheirOwn) {
    static SetWordMisses m{};
    const u32 n = SetWordMisses::SIZE;
    std::vector<ValueCell> block(n + 1);
    m.note(&block[0]);
    for (u32 k = 1; k < n; k++) EXPECT_FALSE(m.missed(&block[k])) << "cell " << k;
    // The cell SIZE cells on shares the first one's entry and takes it over.
    m.note(&block[n]);
    EXPECT_TRUE(m.missed(&block[n]));
    EXPECT_FALSE(m.missed(&block[0]));
}

}  // namespace
}  // namespace zan
