// Growth of series too large for a frame: in place when the pages after the
// big frame are free (and the data starts the data area), moved otherwise, and the data kept exactly either way,
// also with collections running at every allocation.
#include <cstring>
#include <string>

#include "runtime/core/collector.h"
#include "runtime/core/externals.h"
#include "runtime/core/heap.h"
#include "test_support.h"

namespace zan {
namespace {

constexpr u32 BIG_SIZE = 3u << 20;  // well past the frame limit

// The byte expected at position i of a filled series: a pattern whose
// period (251) divides no power of two, so a shifted copy shows.
u8 growth_pattern(u64 i) { return static_cast<u8>(i % 251); }

// A big byte series of size bytes whose head is lead bytes into its data
// area, with used bytes of the pattern from the head.
Node make_big_series(u32 size, u32 lead, u32 used) {
    Node n = alloc_series(size, 1, static_cast<i32>(lead));
    SeriesBuffer* b = node_buffer(n);
    u8* p = b->head_ptr();
    for (u32 i = 0; i < used; i++) p[i] = growth_pattern(i);
    b->tail = b->head + used;
    return n;
}

// The position of the first byte that breaks the pattern, or -1.
i64 first_wrong_byte(const SeriesBuffer* b) {
    const u8* p = const_cast<SeriesBuffer*>(b)->head_ptr();
    for (u32 i = 0; i < b->used_bytes(); i++)
        if (p[i] != growth_pattern(i)) return i;
    return -1;
}

// The end of a big series' block in the region, as an offset.
size_t big_block_end(const SeriesBuffer* b) {
    const u8* block = reinterpret_cast<const u8*>(b) - sizeof(BigFrame) - 4;
    u32 held;
    std::memcpy(&held, block, 4);
    return static_cast<size_t>(block - g_heap_base) + held;
}

using BigSeriesGrowthTest = test::RuntimeTest;

TEST_F(BigSeriesGrowthTest, GrowsInPlaceOrMovesKeepingHeadTailAndData) {
    // A second big series allocated right after the first takes the pages
    // the first would grow into, so the first must move.
    struct Case { u32 lead; bool neighbour; };
    for (auto c : {Case{0, false}, Case{4096, false}, Case{0, true}, Case{4096, true}}) {
        SCOPED_TRACE(testing::Message() << "lead " << c.lead << " neighbour " << c.neighbour);
        heap_region_release_warm();
        const u32 used = BIG_SIZE - c.lead - 100;
        Node n = make_big_series(BIG_SIZE, c.lead, used);
        SeriesBuffer* b = node_buffer(n);
        ASSERT_TRUE(b->flags & SERIES_BIG);
        Node other = 0;
        if (c.neighbour) {
            other = make_big_series(BIG_SIZE, 0, BIG_SIZE);
            SeriesBuffer* ob = node_buffer(other);
            ASSERT_EQ(static_cast<size_t>(reinterpret_cast<u8*>(ob) - g_heap_base) -
                          sizeof(BigFrame) - 4,
                      big_block_end(b))
                << "the neighbour does not lie right after the series";
        } else {
            ASSERT_EQ(big_block_end(b), heap_region_bump()) << "the series is not last in the region";
        }
        u64 total = g_mem.total;
        SeriesBuffer* nb = series_expand(b, 0);
        EXPECT_EQ(node_buffer(n), nb);
        EXPECT_EQ(nb->node, n);
        // In place only when the pages were free and the data starts the data
        // area: a head further in moves, so that the data starts the new one.
        bool in_place = !c.neighbour && c.lead == 0;
        EXPECT_EQ(nb == b, in_place);
        EXPECT_TRUE(nb->flags & SERIES_BIG);
        EXPECT_EQ(nb->size, 2 * BIG_SIZE);
        EXPECT_EQ(nb->head, nb->data_ref()) << "the data starts the data area, as after a move";
        EXPECT_EQ(nb->used_bytes(), used);
        EXPECT_EQ(first_wrong_byte(nb), -1);
        // The whole new room is writable.
        nb->head_ptr()[nb->size - 1] = 7;
        if (in_place) {
            EXPECT_EQ(g_mem.total, total + BIG_SIZE) << "the pages taken are counted";
        }
        if (other) {
            EXPECT_EQ(first_wrong_byte(node_buffer(other)), -1) << "the neighbour was touched";
        }
    }
}

TEST_F(BigSeriesGrowthTest, SmallerOrEqualSizesAreNotTakenInPlace) {
    // Asked for no more than it has, the series moves as before (to a buffer
    // of the size asked for), with the data that fits.
    Node n = make_big_series(BIG_SIZE, 0, BIG_SIZE);
    SeriesBuffer* b = node_buffer(n);
    SeriesBuffer* nb = series_expand(b, BIG_SIZE);
    EXPECT_NE(nb, b);
    EXPECT_EQ(nb->size, BIG_SIZE);
    EXPECT_EQ(nb->used_bytes(), BIG_SIZE);
    EXPECT_EQ(first_wrong_byte(nb), -1);
}

class BigSeriesGrowthCollectingTest : public test::RuntimeTest {
protected:
    void SetUp() override {
        test::RuntimeTest::SetUp();
        externals_init();
        gc_init();
        g_gc.enabled = true;
    }
    void TearDown() override {
        g_gc.enabled = false;
        set_collect_stress(false);
    }
};

TEST_F(BigSeriesGrowthCollectingTest, AppendsPastTheFrameLimitKeepEveryByte) {
    // A string grown by short appends from 16 bytes to 24 MB, held only by
    // the data stack, with garbage made between growths; once with the
    // collector paced as usual and once collecting at every allocation.
    for (bool stress : {false, true}) {
        SCOPED_TRACE(stress ? "stress" : "paced");
        set_collect_stress(stress);
        ValueCell* held = stack_push_cell();
        *held = ValueCell{TYPE_STRING, 0, alloc_bytes(16), 0};
        const u64 total = u64(24) << 20;
        u32 moves = 0, in_place = 0;
        for (u64 at = 0; at < total; at += 3) {
            SeriesBuffer* b = node_buffer(held->data2);
            if (b->tail + 3 > b->end_ref()) {
                alloc_bytes(4096);  // garbage for the collections to find
                b = node_buffer(held->data2);
                bool was_big = b->flags & SERIES_BIG;
                SeriesBuffer* nb = series_expand(b, 0);
                if (was_big) (nb == b ? in_place : moves)++;
                b = nb;
                ASSERT_EQ(node_buffer(held->data2), b);
                ASSERT_EQ(b->used_bytes(), at);
            }
            u8* t = b->tail_ptr();
            for (u32 k = 0; k < 3; k++) t[k] = growth_pattern(at + k);
            b->tail += 3;
        }
        SeriesBuffer* b = node_buffer(held->data2);
        EXPECT_TRUE(b->flags & SERIES_BIG);
        EXPECT_EQ(b->used_bytes(), total);
        EXPECT_EQ(first_wrong_byte(b), -1);
        EXPECT_GE(in_place, 1u) << "no growth of the big string was in place";
        gc_collect();
        b = node_buffer(held->data2);
        EXPECT_EQ(b->used_bytes(), total);
        EXPECT_EQ(first_wrong_byte(b), -1) << "the collection changed the string";
        stack_pop(1);
        gc_collect();
    }
}

}  // namespace
}  // namespace zan
