// The old generation: what was there when it started is write-protected
// and left alone by minor collections. A young value reached only through
// a write into an old block, an old series' grown buffer or an old
// context's value or an old map's new buckets survives them; a full collection takes old garbage and
// leaves every page protected again.
#include "dt_test_support.h"
#include "runtime/core/hashtable.h"
#include "runtime/datatypes/map.h"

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

// A map's table header is not a buffer of cells: the parts a rehash gives
// an old map (its buckets) are reached only through it. Cases: a map made
// before the generation started with entries then and after, and one made
// empty; each grows well past its first buckets while old.
TEST_F(GenerationTest, AnOldMapGrownByRehashesKeepsItsNewBuckets) {
    for (u32 made_with : {0u, 3u}) {
        SCOPED_TRACE(made_with);
        ValueCell first[6] = {integer(-1), integer(100), integer(-2), integer(200),
                              integer(-3), integer(300)};
        ValueCell* m = unset_push();
        map_make_from_cells(m, first, made_with * 2);
        if (!start()) GTEST_SKIP() << "generation switched off";
        Node table = m->data3;
        ASSERT_EQ(page_state(hptr(node_slot(table))), 1);
        Node first_keys = hashtable_header(table)->keys;
        for (int i = 0; i < 400; i++) {
            ValueCell* k = str("key " + std::to_string(i));
            ValueCell iv = integer(i * 3);
            ValueCell* v = stack_push(&iv);
            map_put(m, k, v, false);
            stack_pop(2);
        }
        // Rehashed while old: the header names new, young buckets.
        Node keys = hashtable_header(table)->keys;
        ASSERT_NE(keys, first_keys);
        EXPECT_FALSE(heap_is_old(node_slot(keys)));
        u32 minors = g_gc.minor_cycles;
        churn_and_collect();
        EXPECT_GE(g_gc.minor_cycles, minors + 2);
        HashTableHeader* h = hashtable_header(table);
        EXPECT_EQ(node_buffer(h->keys)->node, h->keys);
        EXPECT_EQ(node_buffer(h->flags)->node, h->flags);
        EXPECT_EQ(map_count(m), static_cast<i32>(400 + made_with));
        // Fresh garbage over what a wrongly freed part held, then every key
        // looked up.
        churn_and_collect();
        for (int i = 0; i < 400; i++) {
            ValueCell* k = str("key " + std::to_string(i));
            ValueCell out;
            ASSERT_TRUE(map_select_quick(m, k, &out));
            EXPECT_EQ(out.type(), TYPE_INTEGER) << i;
            ValueCell want = integer(i * 3);
            EXPECT_EQ(int_word(&out), int_word(&want)) << i;
            stack_pop(1);
        }
        for (u32 i = 0; i < made_with; i++) {
            ValueCell k = integer(-1 - static_cast<i32>(i));
            ValueCell want = integer(100 * (static_cast<i32>(i) + 1));
            ValueCell out;
            ASSERT_TRUE(map_select_quick(m, &k, &out));
            EXPECT_EQ(int_word(&out), int_word(&want));
        }
        g_old_generation_reset();
        stack_pop(1);
    }
}

}  // namespace
}  // namespace zan::test
