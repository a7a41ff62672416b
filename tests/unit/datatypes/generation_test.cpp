// The old generation: what was there when it started is write-protected
// and left alone by minor collections. A young value reached only through
// a write into an old block, an old series' grown buffer or an old
// context's value survives them; a full collection takes old garbage and
// leaves every page protected again.
#include "dt_test_support.h"

namespace zan::test {
namespace {

class GenerationTest : public DtTest {
protected:
    void SetUp() override {
        DtTest::SetUp();
        g_gc.stress = false;
        set_collect_stress(false);
    }
    void TearDown() override {
        if (g_old_generation_reset) g_old_generation_reset();
        DtTest::TearDown();
    }
    // 0: not old; 1: old and protected; 2: old and written since.
    static u8 page_state(const void* p) {
        HeapRef r = heap_off(p);
        return r < g_old_limit ? g_old_pages[r >> 12] : 0;
    }
    static size_t dirty_pages() {
        size_t n = 0;
        for (HeapRef pg = 0; pg < g_old_limit >> 12; pg++) n += g_old_pages[pg] == 2;
        return n;
    }
    // Starts the generation, or skips the test when it is switched off.
    static bool start() {
        gc_generation_start(true);
        return gc_generation_on();
    }
    // Garbage enough to fill what minor collections free, with two of them.
    static void churn_and_collect() {
        for (int round = 0; round < 2; round++) {
            for (int i = 0; i < 3000; i++) {
                str(std::string(100 + i % 50, 'g'));
                stack_pop(1);
            }
            gc_collect();
        }
    }
    static u64 framed_bytes() {
        u64 n = 0;
        for (HeapRef r = g_mem.series_head; r; r = hptr<SeriesFrame>(r)->next)
            n += hptr<SeriesFrame>(r)->heap - hptr<SeriesFrame>(r)->first_buffer();
        return n;
    }
    static Node object_of_words(std::initializer_list<const char*> names) {
        ValueCell* spec = block_push_new(static_cast<u32>(names.size()));
        for (const char* n : names) {
            ValueCell w = word(n);
            block_append_cell(spec, &w);
        }
        Node ctx = context_make_from_block(spec, false, false, CTX_OBJECT);
        ValueCell* c = unset_push();
        cell_init(c, TYPE_OBJECT, ctx);
        return ctx;
    }
};

TEST_F(GenerationTest, AYoungValueStoredIntoAnOldBlockSurvivesMinorCollections) {
    ValueCell* lib = blk({integer(1), integer(2)});
    if (!start()) GTEST_SKIP() << "generation switched off";
    ValueCell* cells = node_buffer(lib->data2)->head_cells();
    ASSERT_EQ(page_state(cells), 1);
    ValueCell* young = str("young text");
    EXPECT_EQ(page_state(node_buffer(young->data2)), 0);
    cells[1] = *young;  // a fault makes the page writable and dirty
    EXPECT_EQ(page_state(cells), 2);
    stack_pop(1);
    u32 minors = g_gc.minor_cycles;
    churn_and_collect();
    EXPECT_GE(g_gc.minor_cycles, minors + 2);
    cells = node_buffer(lib->data2)->head_cells();
    EXPECT_EQ(text(&cells[1]), "young text");
    EXPECT_EQ(cells[0].type(), TYPE_INTEGER);
}

TEST_F(GenerationTest, YoungValuesInAnOldSeriesGrownBufferSurvive) {
    ValueCell* lib = blk({integer(7)});
    if (!start()) GTEST_SKIP() << "generation switched off";
    Node n = lib->data2;
    ASSERT_EQ(page_state(hptr(n)), 1);
    for (int i = 0; i < 60; i++) {
        ValueCell* s = str("item " + std::to_string(i));
        block_append_cell(lib, s);
        stack_pop(1);
    }
    // The node is old; its buffer is a new one.
    EXPECT_EQ(page_state(hptr(n)), 2);
    EXPECT_FALSE(heap_is_old(node_slot(n)));
    u32 minors = g_gc.minor_cycles;
    churn_and_collect();
    EXPECT_GE(g_gc.minor_cycles, minors + 2);
    SeriesBuffer* b = node_buffer(lib->data2);
    ASSERT_EQ(b->used_bytes() / 16, 61u);
    for (int i = 0; i < 60; i++)
        EXPECT_EQ(text(&b->head_cells()[i + 1]), "item " + std::to_string(i));
}

TEST_F(GenerationTest, AYoungValueOfAnOldContextSurvives) {
    object_of_words({"x", "y"});
    ValueCell* held = g_stack.top - 1;
    if (!start()) GTEST_SKIP() << "generation switched off";
    ValueCell* values = context_values_head(context_cell(context_of(held)));
    ASSERT_EQ(page_state(values), 1);
    ValueCell* young = str("held by y");
    values[1] = *young;
    stack_pop(1);
    churn_and_collect();
    values = context_values_head(context_cell(context_of(held)));
    EXPECT_EQ(text(&values[1]), "held by y");
}

TEST_F(GenerationTest, MinorCollectionsLeaveNoMarkInOldBuffers) {
    blk({integer(1), integer(2)});
    if (!start()) GTEST_SKIP() << "generation switched off";
    u32 minors = g_gc.minor_cycles;
    churn_and_collect();
    EXPECT_GE(g_gc.minor_cycles, minors + 2);
    u32 old_buffers = 0;
    for (HeapRef r = g_mem.series_head; r; r = hptr<SeriesFrame>(r)->next) {
        if (!heap_is_old(r)) continue;
        auto* f = hptr<SeriesFrame>(r);
        for (HeapRef p = f->first_buffer(); p < f->heap;) {
            auto* b = hptr<SeriesBuffer>(p);
            EXPECT_FALSE(b->flags & SERIES_MARK) << "old buffer at " << p;
            old_buffers++;
            p += b->size + SERIES_OVERHEAD;
        }
    }
    EXPECT_GT(old_buffers, 0u);
}

TEST_F(GenerationTest, AFullCollectionProtectsPagesAgainAndMakesSurvivorsOld) {
    ValueCell* lib = blk({integer(1), integer(2)});
    if (!start()) GTEST_SKIP() << "generation switched off";
    ValueCell* cells = node_buffer(lib->data2)->head_cells();
    cells[0] = integer(5);  // no young reference
    ValueCell* young = str("promoted");
    cells[1] = *young;
    stack_pop(1);
    ASSERT_EQ(page_state(cells), 2);
    gc_collect_full();
    cells = node_buffer(lib->data2)->head_cells();
    EXPECT_EQ(page_state(cells), 1);
    EXPECT_EQ(dirty_pages(), 0u);
    EXPECT_TRUE(heap_is_old(node_slot(cells[1].data2)));
    EXPECT_EQ(text(&cells[1]), "promoted");
    EXPECT_EQ(cells[0].type(), TYPE_INTEGER);
    // The next write is caught again.
    cells[0] = integer(6);
    EXPECT_EQ(page_state(cells), 2);
}

TEST_F(GenerationTest, OnlyAFullCollectionFreesOldGarbage) {
    str(std::string(200000, 'o'));
    Node garbage = g_stack.top[-1].data2;
    stack_pop(1);
    if (!start()) GTEST_SKIP() << "generation switched off";
    u64 before = framed_bytes();
    churn_and_collect();
    EXPECT_EQ(node_buffer(garbage)->node, garbage);
    EXPECT_GE(framed_bytes(), before);
    gc_collect_full();
    EXPECT_LE(framed_bytes() + 200000, before);
}

}  // namespace
}  // namespace zan::test
