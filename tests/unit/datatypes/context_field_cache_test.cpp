// The remembered word positions of contexts: the answer is always the
// word table's, for every spelling and across growth, and an entry whose
// position no longer holds its word (a context node given to another
// context, a position past the table's end) is not trusted. The short
// check (context node and word table) answers the same, and a collection,
// which may free and move nodes, forgets every entry.
#include "dt_test_support.h"
#include "runtime/datatypes/context_field_cache.h"

namespace zan::test {
namespace {

class ContextFieldCacheTest : public DtTest {
protected:
    static i32 table_answer(Node ctx, u32 symbol) {
        return context_find_word(context_cell(ctx), symbol, true);
    }
};

TEST_F(ContextFieldCacheTest, AnswersWhatTheWordTableAnswersForEverySpelling) {
    Node ctx = object_of_words({"alpha", "beta", "gamma"});
    for (const char* name : {"alpha", "beta", "gamma", "BETA", "Gamma", "delta"}) {
        u32 sym = symbol_make(name);
        // The first lookup fills the entry, the second is answered by it.
        for (int round = 0; round < 2; round++)
            EXPECT_EQ(context_field_index(ctx, sym), table_answer(ctx, sym)) << name << round;
    }
    EXPECT_EQ(context_field_index(ctx, symbol_make("BETA")), 1);
    EXPECT_EQ(context_field_index(ctx, symbol_make("delta")), -1);
}

TEST_F(ContextFieldCacheTest, PositionsStayRightWhenTheContextGrows) {
    Node ctx = object_of_words({"x", "y"});
    u32 y = symbol_make("y");
    u32 z = symbol_make("z");
    EXPECT_EQ(context_field_index(ctx, y), 1);
    EXPECT_EQ(context_field_index(ctx, z), -1);
    ValueCell wz = word("z");
    context_add_word(context_cell(ctx), &wz);
    EXPECT_EQ(context_field_index(ctx, y), 1);
    EXPECT_EQ(context_field_index(ctx, z), 2);
}

TEST_F(ContextFieldCacheTest, AnEntryWhosePositionHoldsAnotherWordIsNotTrusted) {
    Node first = object_of_words({"x", "y"});
    Node second = object_of_words({"y", "x"});
    u32 x = symbol_make("x");
    EXPECT_EQ(context_field_index(first, x), 0);
    // What an entry left by a context whose node another context now has
    // looks like: the node and spelling match, the position is the old one.
    FieldCacheEntry& e = field_cache_entry(second, x);
    Node table = context_word_table(context_cell(second));
    e = FieldCacheEntry{second, x, 0, x, table};
    EXPECT_EQ(context_field_index(second, x), 1);
    // A position past the end of the table.
    e = FieldCacheEntry{second, x, 40, x, table};
    EXPECT_EQ(context_field_index(second, x), 1);
    EXPECT_EQ(context_field_index(first, x), 0);
}

TEST_F(ContextFieldCacheTest, TheShortCheckAnswersWhatTheTableAnswersAcrossGrowth) {
    Node ctx = object_of_words({"alpha", "beta"});
    for (const char* name : {"alpha", "BETA", "delta", "alpha", "Beta"}) {
        u32 sym = symbol_make(name);
        EXPECT_EQ(context_field_position(ctx, context_cell(ctx), sym), table_answer(ctx, sym))
            << name;
    }
    ValueCell wd = word("delta");
    context_add_word(context_cell(ctx), &wd);
    u32 delta = symbol_make("delta");
    EXPECT_EQ(context_field_position(ctx, context_cell(ctx), delta), 2);
    EXPECT_EQ(context_field_position(ctx, context_cell(ctx), symbol_make("beta")), 1);
}

TEST_F(ContextFieldCacheTest, AnEntryOfAnotherWordTableIsNotTrusted) {
    Node first = object_of_words({"x", "y"});
    Node second = object_of_words({"y", "x"});
    u32 x = symbol_make("x");
    // The node and spelling match, the word table is another context's.
    field_cache_entry(second, x) =
        FieldCacheEntry{second, x, 0, x, context_word_table(context_cell(first))};
    EXPECT_EQ(context_field_position(second, context_cell(second), x), 1);
}

TEST_F(ContextFieldCacheTest, ACollectionForgetsEveryEntry) {
    object_of_words({"x", "y"});
    ValueCell* held = g_stack.top - 1;  // the object cell context_of_words left
    u32 y = symbol_make("y");
    Node ctx = context_of(held);
    ASSERT_EQ(context_field_position(ctx, context_cell(ctx), y), 1);
    // A wrong position under the right keys, as a context that had this
    // node and table before a collection could have left it.
    field_cache_entry(ctx, y).index = 0;
    gc_collect();
    ctx = context_of(held);  // the collection may have moved the node
    EXPECT_EQ(context_field_position(ctx, context_cell(ctx), y), 1);
}

TEST_F(ContextFieldCacheTest, ManyContextsSharingTheirEntriesEachGetTheirOwnPositions) {
    // More pairs than entries: they overwrite each other's.
    std::vector<Node> contexts;
    for (int i = 0; i < 700; i++)
        contexts.push_back(i % 3 == 0   ? object_of_words({"x", "y", "z"})
                           : i % 3 == 1 ? object_of_words({"z", "x"})
                                        : object_of_words({"y", "z", "w", "x"}));
    u32 x = symbol_make("x");
    for (int round = 0; round < 2; round++)
        for (size_t i = 0; i < contexts.size(); i++)
            ASSERT_EQ(context_field_index(contexts[i], x), i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 3)
                << i;
}

}  // namespace
}  // namespace zan::test
