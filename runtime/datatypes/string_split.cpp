// split: one pass over the text finds where every piece begins and ends,
// then the block is made at its final size and each piece is copied into a
// new series. Text of one byte a unit is searched with the byte scans that
// parse's to uses (memchr for a byte, the first byte of a run sifted the
// same way); wider text unit by unit with the comparisons of find.
#include "runtime/datatypes/string_split.h"

#include <algorithm>
#include <vector>

#include "runtime/core/case_folding.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/core/unicode.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/text_scan.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/runtime_support.h"

namespace zan {

namespace {

// What the delimiter is searched as.
struct Delimiter {
    enum Kind { never, unit, bits, run } kind = never;
    u32 cp = 0;           // unit: the char (not folded)
    Node node = 0;        // bits: the bitset; run: the text
    i32 start = 0;        // run: its first unit in node's buffer
    i32 len = 1;          // units a match spans
};

Delimiter delimiter_of(const ValueCell* dlm) {
    Delimiter d;
    switch (dlm->type()) {
        case TYPE_CHAR:
            d.kind = Delimiter::unit;
            d.cp = char_get(dlm);
            break;
        case TYPE_BITSET:
            d.kind = Delimiter::bits;
            d.node = series_node(dlm);
            break;
        default: {
            i32 at = std::max(series_index(dlm), 0);
            i32 n = series_buffer_length(dlm) - at;
            if (n <= 0) break;
            SeriesBuffer* b = series_of(dlm);
            if (n == 1) {
                d.kind = Delimiter::unit;
                d.cp = unicode_get_unit(b->head_ptr() + static_cast<u64>(at) * b->unit(), b->unit());
                break;
            }
            d.kind = Delimiter::run;
            d.node = series_node(dlm);
            d.start = at;
            d.len = n;
            break;
        }
    }
    return d;
}

inline bool in_bitset(const u8* bits, u32 count, bool complement, u32 n) {
    if (n >> 3 >= count) return complement;
    return (bits[n >> 3] & (0x80u >> (n & 7))) != 0;
}

// The first position in [pos, end) of text where d begins and ends by end,
// -1 when there is none. Nothing here allocates.
i32 find_delimiter(SeriesBuffer* text, i32 pos, i32 end, const Delimiter& d) {
    const u8* hay = text->head_ptr();
    u32 unit = text->unit();
    switch (d.kind) {
        case Delimiter::never: return -1;
        case Delimiter::unit: {
            u32 want = case_fold_fast(d.cp);
            if (unit == 1) return text_scan::find_folded_byte(hay, pos, end, want);
            for (i32 i = pos; i < end; i++)
                if (case_fold_fast(unicode_get_unit(hay + static_cast<u64>(i) * unit, unit)) == want)
                    return i;
            return -1;
        }
        case Delimiter::bits: {
            SeriesBuffer* sb = node_buffer(d.node);
            const u8* bits = sb->head_ptr();
            u32 count = sb->used_bytes();
            bool complement = (sb->flags & SERIES_COMPLEMENT) != 0;
            for (i32 i = pos; i < end; i++)
                if (in_bitset(bits, count, complement,
                              unicode_get_unit(hay + static_cast<u64>(i) * unit, unit)))
                    return i;
            return -1;
        }
        case Delimiter::run: {
            SeriesBuffer* kb = node_buffer(d.node);
            u32 kunit = kb->unit();
            const u8* key = kb->head_ptr() + static_cast<u64>(d.start) * kunit;
            if (unit == 1 && kunit == 1) return text_scan::find_bytes(hay, pos, end, key, d.len, true);
            u32 first = case_fold_fast(unicode_get_unit(key, kunit));
            for (i32 i = pos; i + d.len <= end; i++) {
                if (case_fold_fast(unicode_get_unit(hay + static_cast<u64>(i) * unit, unit)) != first)
                    continue;
                i32 j = 1;
                while (j < d.len &&
                       case_fold_fast(unicode_get_unit(hay + static_cast<u64>(i + j) * unit, unit)) ==
                           case_fold_fast(unicode_get_unit(key + static_cast<u64>(j) * kunit, kunit)))
                    j++;
                if (j == d.len) return i;
            }
            return -1;
        }
    }
    return -1;
}

// Bounds of the pieces, two a piece; kept between calls so that a split
// allocates nothing outside the heap once warm, unless a split of very
// many pieces made them large.
std::vector<i32> g_bounds;
constexpr size_t KEPT_BOUNDS = 1 << 16;

}  // namespace

bool string_split_takes(const ValueCell* series, const ValueCell* dlm) {
    u32 dt = dlm->type();
    return type_string_like(series->type()) &&
           (dt == TYPE_STRING || dt == TYPE_CHAR || dt == TYPE_BITSET);
}

ValueCell* string_split_push(const ValueCell* series_in, const ValueCell* dlm) {
    ValueCell* series = stack_push(series_in);
    Delimiter d = delimiter_of(dlm);
    if (d.kind == Delimiter::never) {
        // The whole text, as copy gives it.
        ValueCell* piece = action_copy_dispatch(series, unset_push(), nullptr, false, nullptr);
        ValueCell kept = *piece;
        ValueCell* out = block_push_new(1);
        block_append_cell(out, &kept);
        ValueCell made = *out;
        g_stack.top = series;
        return stack_push(&made);
    }

    i32 end = series_buffer_length(series);
    i32 pos = std::clamp(series_index(series), 0, end);
    g_bounds.clear();
    SeriesBuffer* text = series_of(series);
    for (;;) {
        i32 at = find_delimiter(text, pos, end, d);
        if (at < 0) break;
        g_bounds.push_back(pos);
        g_bounds.push_back(at);
        pos = at + d.len;
    }
    g_bounds.push_back(pos);
    g_bounds.push_back(end);

    u32 pieces = static_cast<u32>(g_bounds.size() / 2);
    ValueCell* out = block_push_new(pieces);
    u32 type = series->type();
    u32 piece_header = type | (series->header & CELL_NEW_LINE);
    Node source = series_node(series);
    for (u32 k = 0; k < pieces; k++) {
        i32 lo = g_bounds[2 * k], hi = g_bounds[2 * k + 1];
        ValueCell piece;
        if (type == TYPE_STRING) {
            // The block has room for every piece: nothing allocates between
            // the copy and its cell's store.
            Node n = alloc_series_copy(source, static_cast<u32>(lo), static_cast<u32>(hi - lo));
            cell_init(&piece, piece_header, 0, n, 0);
        } else {
            // The other text types take what copy/part gives.
            ValueCell* at = stack_push(series);
            series_set_index(at, lo);
            ValueCell count;
            integer_box(&count, hi - lo);
            piece = *action_copy_dispatch(at, unset_push(), &count, false, nullptr);
            g_stack.top = at;
        }
        // The block was made with room for every piece (and is new: no form
        // has read it), so the cell goes straight to its tail. The buffer is
        // found again: the piece's copy may have moved it.
        SeriesBuffer* ob = series_of(out);
        if (ob->tail + sizeof(ValueCell) <= ob->end_ref()) {
            *ob->tail_cells() = piece;
            ob->tail += sizeof(ValueCell);
        } else {
            block_append_cell(out, &piece);
        }
    }
    if (g_bounds.capacity() > KEPT_BOUNDS) std::vector<i32>().swap(g_bounds);
    ValueCell made = *out;
    g_stack.top = series;
    return stack_push(&made);
}

}  // namespace zan
