// series!: the positional actions shared by every series type, written
// once against the common layout (data1 head index in units, data2 node).
#include "runtime/datatypes/error.h"
#include "runtime/typesystem/ownership.h"
#include "runtime/datatypes/series.h"

#include <cstring>
#include <vector>

#include "runtime/core/collector.h"
#include "runtime/typesystem/dt_state.h"
#include "runtime/core/hashtable.h"
#include "runtime/core/murmur.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/pair.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/typesystem/services.h"
#include "runtime/typesystem/stack_report.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"

namespace zan {

// The node of one buffer reused by every take without /part. It is 0 until the first such take.
Node g_take_scratch = 0;

namespace {
// The collector keeps the take scratch buffer through this cell.
ValueCell g_take_scratch_cell{TYPE_UNSET, 0, 0, 0};
// The value answered by pick for non-block series.
ValueCell g_pick_scratch{TYPE_NONE, 0, 0, 0};

// The unit size, in bytes, of the series' buffer.
inline u32 unit_of(const ValueCell* s) { return series_buffer(s)->unit(); }
// Turns a unit position into a byte address by shifting. There is no range check.
inline u8* unit_addr(const ValueCell* s, i32 pos) {
    SeriesBuffer* b = series_buffer(s);
    return b->head_ptr() + (static_cast<i64>(pos) << unit_shift(b->unit()));
}

// Position p of pick/poke for a 1-based index n (in 64 bits: an index far
// past the tail must not wrap round to a position inside).
inline i64 pick_position(i32 idx, i32 n) { return n > 0 ? i64(idx) + n - 1 : i64(idx) + n; }

// The refinement named when a /part argument is refused.
ValueCell* part_refinement() { return g_refinements.part; }
}  // namespace

// ---- helpers ------------------------------------------------------------------------------

i32 series_buffer_length(const ValueCell* s) {
    // An image's pixels live outside the heap: its length is its size.
    if (s->type() == TYPE_IMAGE) return static_cast<i32>(image_count(s));
    // Used bytes shifted by the unit: 12 bytes of 4-byte units gives 3.
    SeriesBuffer* b = series_buffer(s);
    return static_cast<i32>(b->used_bytes() >> unit_shift(b->unit()));
}

// An index past the tail also counts as at the tail.
bool series_at_tail_q(const ValueCell* s) { return series_index(s) >= series_buffer_length(s); }

// The index is stored only if it stays at or before the tail. The answer is true when the new
// index reaches or passes the tail: at length 3, index 3 plus 1 stores nothing and answers true.
bool series_advance(ValueCell* s, i32 n) {
    i32 len = series_buffer_length(s);
    i32 nw = series_index(s) + n;
    if (nw <= len) series_set_index(s, nw);
    return nw >= len;
}

// A non-integer offset fires. For at, a positive offset is 1-based, while zero or a negative
// offset is applied as skip would apply it. The result is clamped to 0 through the length. For
// example, index 2 with at 3 gives 4, and with skip 3 gives 5.
i32 series_offset_index(const ValueCell* s, const ValueCell* offset, bool is_at) {
    if (offset->type() != TYPE_INTEGER) fire(Err::script_invalid_arg, offset);
    i64 off = dt::int_get(offset);
    i64 idx = series_index(s);
    i64 r = is_at && off >= 1 ? idx + off - 1 : idx + off;
    i64 len = series_buffer_length(s);
    if (r < 0) r = 0;
    if (r > len) r = len;
    return static_cast<i32>(r);
}

// An index past the tail is pulled back to the tail inside s itself, and the answer is 0. A
// negative index counts the whole buffer.
i32 series_remaining(ValueCell* s, bool whole) {
    i32 len = series_buffer_length(s);
    i32 idx = series_index(s);
    if (idx > len) {
        series_set_index(s, len);
        return 0;
    }
    if (whole || idx < 0) return len;
    return len - idx;
}

// The index is clamped to 0 through the length before the address is taken.
u8* series_head_address(const ValueCell* s) {
    i32 idx = series_index(s);
    i32 len = series_buffer_length(s);
    if (idx > len) idx = len;
    if (idx < 0) idx = 0;
    return unit_addr(s, idx);
}

SeriesSpan series_span(const ValueCell* s) {
    SeriesBuffer* b = series_buffer(s);
    u32 unit = b->unit();
    // Divides by the unit where the other helpers shift; the clamp matches series_head_address.
    i32 total = static_cast<i32>(b->used_bytes() / unit);
    i32 idx = series_index(s);
    if (idx > total) idx = total;
    if (idx < 0) idx = 0;
    return SeriesSpan{b->head_ptr() + static_cast<size_t>(idx) * unit, unit, total - idx};
}

// An integer is used as given. A position in the same buffer gives the difference of indexes,
// which can be negative. Anything else fires.
i32 series_part_count(const ValueCell* s, const ValueCell* part) {
    if (part->type() == TYPE_INTEGER) return dt::int_get(part);
    if (part->type() == s->type() && series_node(part) == series_node(s))
        return series_index(part) - series_index(s);
    fire(Err::script_invalid_refine_arg, part_refinement(), part);
}

bool series_has_owner(const ValueCell* series) {
    // An image's owner is found by its pixel slot in the table: no cell
    // of it carries a flag that every copy would have to share.
    if (series->type() == TYPE_IMAGE) return g_services.ownership_check != nullptr;
    // Only a watched buffer, or an owned one while an ownership hook is installed, counts as
    // having an owner.
    u32 flags = series_buffer(series)->flags;
    // (A block a form was read from is told of its changes too.)
    if (flags & SERIES_WATCHED) return true;
    return g_services.ownership_check && (flags & SERIES_OWNED);
}

// Answers true only when the ownership hook was called, which tells the caller to announce again
// after its change. Buffers that are neither owned nor watched leave at once. A null new_value
// reaches the hook as none.
bool series_announce(ValueCell* series, ValueCell* action_word, const ValueCell* new_value,
                     i32 index, i32 count) {
    if (series->type() != TYPE_IMAGE) {
        // Every modifying action passes here before (and, for an owned
        // series, again after) its change: the forms read from the block
        // learn of it by the epoch.
        u32 flags = series_buffer(series)->flags;
        if (__builtin_expect(!(flags & (SERIES_OWNED | SERIES_WATCHED)), 1)) return false;
        series_note_change(series_buffer(series));
        if (!(flags & SERIES_OWNED) || !g_services.ownership_check) return false;
    } else if (!g_services.ownership_check) {
        return false;
    }
    ValueCell nv = new_value ? *new_value : g_none_cell;
    return g_services.ownership_check(series, action_word, &nv, index, count);
}

// ---- navigation (frame actions) --------------------------------------------------------------

void series_at() {
    // at and skip differ only in the 1-based handling of positive offsets.
    ValueCell* s = stack_arg(0);
    series_set_index(s, series_offset_index(s, stack_arg(1), true));
}
void series_skip() {
    ValueCell* s = stack_arg(0);
    series_set_index(s, series_offset_index(s, stack_arg(1), false));
}
void series_head() { series_set_index(stack_arg(0), 0); }
void series_tail() {
    ValueCell* s = stack_arg(0);
    series_set_index(s, series_buffer_length(s));
}
// head? checks for index 0 exactly.
void series_head_q() { logic_set_result(series_index(stack_arg(0)) == 0); }
void series_tail_q() { logic_set_result(series_at_tail_q(stack_arg(0))); }
// index? answers the 1-based position.
void series_index_q() { dt::int_set_result(series_index(stack_arg(0)) + 1); }
void series_next() { series_advance(stack_arg(0), 1); }
void series_back() {
    ValueCell* s = stack_arg(0);
    // back never moves below index 0.
    if (series_index(s) > 0) series_set_index(s, series_index(s) - 1);
}

// The length counted from the index, as series_remaining counts it.
i32 series_length_q(ValueCell* series) { return series_remaining(series, false); }

// ---- pick and poke ---------------------------------------------------------------------------

ValueCell* series_pick(ValueCell* series, i32 n, ValueCell* index_cell) {
    // A float index is used only when the integer n is 0. Outside the buffer the answer is none,
    // held in a shared scratch cell that the next pick overwrites. For block-like series the
    // answer is the cell in the buffer itself. From index 2, n = 1 gives position 2 and n = -1
    // gives position 1.
    if (n == 0 && index_cell && index_cell->type() == TYPE_FLOAT) n = rt_to_integer(index_cell);
    i64 pos = pick_position(series_index(series), n);
    if (n == 0 || pos < 0 || pos >= series_buffer_length(series)) {
        cell_init(&g_pick_scratch, TYPE_NONE);
        return &g_pick_scratch;
    }
    i32 p = static_cast<i32>(pos);
    u32 t = series->type();
    if (type_block_like(t)) return reinterpret_cast<ValueCell*>(unit_addr(series, p));
    if (t == TYPE_VECTOR) {
        vector_element_to_value(series, static_cast<u32>(p), &g_pick_scratch);
        return &g_pick_scratch;
    }
    if (t == TYPE_BINARY) return dt::int_box(&g_pick_scratch, *unit_addr(series, p));
    return dt::char_box(&g_pick_scratch, string_get_char(unit_addr(series, p), unit_of(series)));
}

// Answers false for any type other than the string types and binary!, so the caller goes another
// way. Otherwise out receives the unit or none.
bool series_pick_text(const ValueCell* series, i32 n, ValueCell* out) {
    u32 t = series->type();
    if (!(t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL || t == TYPE_TAG ||
          t == TYPE_EMAIL || t == TYPE_BINARY))
        return false;
    SeriesBuffer* b = series_buffer(series);
    u32 unit = b->unit();
    i64 p = pick_position(series_index(series), n);
    if (n == 0 || p < 0 || p >= i64(b->used_bytes() >> unit_shift(unit))) {
        cell_init(out, TYPE_NONE);
        return true;
    }
    const u8* at = b->head_ptr() + (p << unit_shift(unit));
    if (t == TYPE_BINARY) dt::int_box(out, *at);
    else dt::char_box(out, string_get_char(at, unit));
    return true;
}

// The same kinds of check as above, with the length written into out.
bool series_length_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    if (!(t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_STRING || t == TYPE_FILE ||
          t == TYPE_URL || t == TYPE_TAG || t == TYPE_EMAIL || t == TYPE_BINARY))
        return false;
    // (As series_remaining counts: nothing past the tail, all of it from
    // below the head.)
    SeriesBuffer* b = series_buffer(a);
    i32 len = static_cast<i32>(b->used_bytes() >> unit_shift(b->unit()));
    i32 idx = series_index(a);
    i32 n = idx > len ? 0 : idx < 0 ? len : len - idx;
    dt::int_box(out, n);
    return true;
}

namespace {
// The series whose navigation the helpers below answer: those whose rows
// take series_tail_q, series_next and the others from the series' row.
bool navigable(u32 t) {
    return t == TYPE_BLOCK || t == TYPE_PAREN || t == TYPE_STRING || t == TYPE_FILE ||
           t == TYPE_URL || t == TYPE_TAG || t == TYPE_EMAIL || t == TYPE_BINARY;
}
}  // namespace

// The quick forms write into out without using a frame.
bool series_tail_q_quick(ValueCell* a, ValueCell* out) {
    if (!navigable(a->type())) return false;
    logic_box(out, series_at_tail_q(a));
    return true;
}

bool series_head_q_quick(ValueCell* a, ValueCell* out) {
    if (!navigable(a->type())) return false;
    logic_box(out, series_index(a) == 0);
    return true;
}

bool series_index_q_quick(ValueCell* a, ValueCell* out) {
    if (!navigable(a->type())) return false;
    dt::int_box(out, series_index(a) + 1);
    return true;
}

// Works on a copy, so a itself is not moved.
bool series_next_quick(ValueCell* a, ValueCell* out) {
    if (!navigable(a->type())) return false;
    ValueCell s = *a;
    series_advance(&s, 1);
    *out = s;
    return true;
}

bool series_back_quick(ValueCell* a, ValueCell* out) {
    if (!navigable(a->type())) return false;
    ValueCell s = *a;
    if (series_index(&s) > 0) series_set_index(&s, series_index(&s) - 1);
    *out = s;
    return true;
}

// No type check is made. The cell at the position is copied into out, or out is set to none.
void series_pick_block(const ValueCell* block, i32 n, ValueCell* out) {
    SeriesBuffer* b = series_buffer(block);
    i64 p = pick_position(series_index(block), n);
    if (n == 0 || p < 0 || p >= i64(b->used_bytes() / sizeof(ValueCell)))
        cell_init(out, TYPE_NONE);
    else
        *out = b->head_cells()[p];
}

// An index outside the buffer fires out_of_range with the index cell, or with n boxed when there
// is no index cell. A vector! takes only its element type, a binary! an integer or a char, a
// string type only a char, and a block any value. The owner is told before and after the store.
ValueCell* series_poke(ValueCell* series, i32 n, ValueCell* value, ValueCell* index_cell) {
    if (n == 0 && index_cell && index_cell->type() == TYPE_FLOAT) n = rt_to_integer(index_cell);
    i64 pos = pick_position(series_index(series), n);
    if (n == 0 || pos < 0 || pos >= series_buffer_length(series)) {
        ValueCell ic;
        dt::int_box(&ic, n);
        fire(Err::script_out_of_range, index_cell ? index_cell : &ic);
    }
    i32 p = static_cast<i32>(pos);
    u32 t = series->type();
    ValueCell v = *value;
    if (t == TYPE_VECTOR) {
        if (v.type() != vector_element_type(series)) fire(Err::script_invalid_arg, &v);
    } else if (t == TYPE_BINARY) {
        if (v.type() != TYPE_INTEGER && v.type() != TYPE_CHAR) fire(Err::script_invalid_arg, &v);
    } else if (!type_block_like(t) && v.type() != TYPE_CHAR) {
        fire(Err::script_invalid_arg, &v);
    }
    bool owned = series_announce(series, g_words.n.poke, &v, p, 1);
    if (type_block_like(t)) {
        ValueCell* c = reinterpret_cast<ValueCell*>(unit_addr(series, p));
        *c = v;
        // A hash! re-enters the stored cell so its index reflects the new value.
        if (is_hash(series)) hashtable_put(hashed_table(series), c);
    } else if (t == TYPE_VECTOR) {
        vector_store_value(series, static_cast<u32>(p), &v);
    } else if (t == TYPE_BINARY) {
        *unit_addr(series, p) = static_cast<u8>(dt::int_get(&v));
    } else {
        string_set_char(series_buffer(series), unit_addr(series, p), dt::char_get(&v));
    }
    if (owned) series_announce(series, g_words.n.poked, &v, p, 1);
    return value;
}

// ---- clear and remove ------------------------------------------------------------------------

void series_clear(ValueCell* series) {
    // Truncates the buffer at the index. The result is the series at the same index, now at its
    // tail.
    ValueCell s = *series;
    i32 rem = series_remaining(&s, false);
    if (rem > 0) {
        i32 idx = series_index(&s);
        bool owned = series_announce(&s, g_words.n.clear, nullptr, idx, rem);
        // Hash entries for the cleared range are removed before the tail moves.
        if (is_hash(&s)) hashtable_remove_range(hashed_table(&s), idx, rem);
        SeriesBuffer* b = series_buffer(&s);
        b->tail = b->head + (static_cast<u32>(idx) << unit_shift(b->unit()));
        if (owned) series_announce(&s, g_words.n.cleared, nullptr, idx, 0);
    }
    *stack_result() = s;
}

namespace {
// Removes count units at position pos (the caller checked the range),
// keeping a hash! index in step.
void remove_units(ValueCell* s, i32 pos, i32 count) {
    // A range that reaches the end is a plain truncation. Otherwise the units after it move down:
    // with length 5, position 1 and count 2, units 3 and 4 move to 1 and 2.
    SeriesBuffer* b = series_buffer(s);
    u32 sh = unit_shift(b->unit());
    i32 len = static_cast<i32>(b->used_bytes() >> sh);
    if (pos + count >= len) {
        if (is_hash(s)) hashtable_remove_range(hashed_table(s), pos, len - pos);
        b->tail = b->head + (static_cast<u32>(pos) << sh);
        return;
    }
    u8* at = b->head_ptr() + (static_cast<u32>(pos) << sh);
    u32 moved = static_cast<u32>(len - pos - count) << sh;
    if (is_hash(s)) {
        // Delete the removed keys first, then renumber those that move down.
        i32 r = hashtable_shift_indexes(hashed_table(s), -count, pos + count, len - pos - count);
        std::memmove(at, at + (static_cast<u32>(count) << sh), moved);
        b->tail -= static_cast<u32>(count) << sh;
        if (r) hashtable_reset(hashed_table(s), len - count);
        return;
    }
    std::memmove(at, at + (static_cast<u32>(count) << sh), moved);
    b->tail -= static_cast<u32>(count) << sh;
}
}  // namespace

// A /part count below 1 leaves the series alone. With a key, the key is searched from the head,
// and none is answered when it is not found. When it is found, the removal starts at the key and
// takes one more unit than otherwise, so the key and the value after it go together.
void series_remove(ValueCell* series, ValueCell* part, ValueCell* key) {
    ValueCell s = *series;
    i32 count = 1;
    if (part) {
        count = series_part_count(&s, part);
        if (count < 1) {
            *stack_result() = s;
            return;
        }
    }
    if (key) {
        ValueCell* saved_top = g_stack.top;
        ValueCell* held = stack_push(&s);
        series_set_index(held, 0);
        ValueCell k = *key;
        ValueCell* kc = stack_push(&k);
        ValueCell* found = action_find_dispatch(held, kc, nullptr, false, false, false, false,
                                                nullptr, nullptr, false, false, false, false);
        bool hit = found->type() != TYPE_NONE;
        i32 at = hit ? series_index(found) : 0;
        // Dropping the pushes also drops the find result, whose index was already read.
        g_stack.top = saved_top;
        if (!hit) {
            none_set_result();
            return;
        }
        series_set_index(&s, at);
        count++;
    }
    i32 len = series_buffer_length(&s);
    i32 idx = series_index(&s);
    // An index outside the buffer removes nothing, but the series is still answered.
    if (idx >= 0 && idx < len) {
        bool owned = series_announce(&s, g_words.remove, nullptr, idx, count);
        remove_units(&s, idx, count);
        if (owned) series_announce(&s, g_words.n.removed, nullptr, idx, 0);
    }
    *stack_result() = s;
}

// ---- reverse -------------------------------------------------------------------------------------

void series_reverse(ValueCell* series, ValueCell* part, ValueCell* skip) {
    // The result is set first so that every early return answers the series.
    ValueCell s = *series;
    i32 rem = series_remaining(&s, false);
    *stack_result() = s;
    if (rem < 1) return;
    i32 count = rem;
    if (part) {
        count = series_part_count(&s, part);
        if (count < 1) return;
        if (count > rem) count = rem;
    }
    // With skip, records of k units are swapped as wholes, and count must be a multiple of k. Six
    // items with skip 2 turn a b c d e f into e f c d a b. A k equal to count is a single record,
    // so nothing changes.
    i32 record = 1;
    if (skip) {
        if (skip->type() != TYPE_INTEGER)
            fire(Err::script_invalid_refine_arg, g_refinements.skip, skip);
        i32 k = dt::int_get(skip);
        if (k == count) return;
        if (k < 1) fire(Err::script_out_of_range, skip);
        if (count < k || count % k != 0) fire(Err::script_invalid_refine_arg, g_refinements.skip, skip);
        record = k;
    }
    i32 idx = series_index(&s);
    bool owned = series_announce(&s, g_words.n.reverse, nullptr, idx, count);
    SeriesBuffer* b = series_buffer(&s);
    u32 unit = b->unit();
    u32 rsize = static_cast<u32>(record) * unit;
    u8* first = b->head_ptr() + static_cast<u64>(idx) * unit;
    u8* last = first + static_cast<u64>(count - record) * unit;
    std::vector<u8> scratch(rsize);
    bool hashed = is_hash(&s);
    // The positions pa and pb track the two records. In a hash! the buffer is re-read after the
    // puts and both pointers are rebuilt from these positions.
    i32 pa = idx, pb = idx + count - record;
    while (first < last) {
        // The cells of both records leave the hash index before the swap and re-enter after it.
        if (hashed) {
            for (i32 i = 0; i < record; i++) {
                hashtable_delete(hashed_table(&s), reinterpret_cast<ValueCell*>(first) + i);
                hashtable_delete(hashed_table(&s), reinterpret_cast<ValueCell*>(last) + i);
            }
        }
        std::memcpy(scratch.data(), first, rsize);
        std::memcpy(first, last, rsize);
        std::memcpy(last, scratch.data(), rsize);
        if (hashed) {
            for (i32 i = 0; i < record; i++) {
                hashtable_put(hashed_table(&s), reinterpret_cast<ValueCell*>(first) + i);
                hashtable_put(hashed_table(&s), reinterpret_cast<ValueCell*>(last) + i);
                b = series_buffer(&s);
            }
            first = b->head_ptr() + static_cast<u64>(pa) * unit;
            last = b->head_ptr() + static_cast<u64>(pb) * unit;
        }
        first += rsize;
        last -= rsize;
        pa += record;
        pb -= record;
    }
    if (owned) series_announce(&s, g_words.n.reversed, nullptr, idx, count);
}

// ---- take -----------------------------------------------------------------------------------------

ValueCell* series_take(ValueCell* series, ValueCell* part, bool, bool last) {
    // With nothing left from the index the answer is none. /part takes an integer or a position in
    // the same buffer; with /last, a position counts from itself to the tail. A negative count
    // takes from before the index: index 5 with /part -2 takes units 3 and 4.
    ValueCell s = *series;
    i32 rem = series_remaining(&s, false);
    if (rem < 1) return none_push();
    i32 idx = series_index(&s);
    i32 given = 1;
    if (part) {
        if (part->type() == TYPE_INTEGER) {
            given = dt::int_get(part);
        } else if (part->type() == s.type() && series_node(part) == series_node(&s)) {
            i32 pidx = series_index(part);
            if (pidx < idx) given = 0;
            else given = last ? idx + rem - pidx : pidx - idx;
        } else {
            fire(Err::script_invalid_refine_arg, part_refinement(), part);
        }
    }
    u32 unit = unit_of(&s);
    u32 sh = unit_shift(unit);
    i32 count = given;
    i32 available = rem;
    if (count < 0) {
        available = idx;
        count = last ? 1 : -count;
    }
    // The count is clamped to what is available in the chosen direction.
    if (count > available) count = available;

    // The new series: a buffer of exactly count units with /part, else the
    // reused one-unit scratch buffer.
    ValueCell* result = stack_push_cell();
    cell_init(result, s.type(), 0, 0, s.type() == TYPE_VECTOR ? vector_element_type(&s) : 0);
    if (part) {
        set_series_node(result, alloc_units(count > 0 ? static_cast<u32>(count) : 1, unit));
    } else {
        // Created on first use and rooted through its cell. The root is removed before it is
        // added, so it is never listed twice. Each later plain take rewrites this same buffer.
        if (!g_take_scratch) {
            g_take_scratch = alloc_bytes(16);
            cell_init(&g_take_scratch_cell, TYPE_BINARY, 0, g_take_scratch);
            gc_remove_root(&g_take_scratch_cell);
            gc_add_root(&g_take_scratch_cell);
        }
        SeriesBuffer* sb = node_buffer(g_take_scratch);
        // The unit flag is set to the source's unit and the buffer is emptied.
        sb->flags = (sb->flags & ~SERIES_UNIT_MASK) | unit;
        sb->head = sb->tail = sb->data_ref();
        set_series_node(result, g_take_scratch);
    }
    // take/part of 0 (or a backward take with nothing before the index, or
    // /last with a negative count) takes nothing: the empty new series.
    if ((part && given == 0) || (given < 0 && last) || count < 1) return result;

    i32 from;  // first unit taken
    if (given < 0) from = idx - count;
    else if (last) from = idx + rem - count;
    else from = idx;

    bool owned = series_announce(&s, g_words.n.take, nullptr, idx, count);
    SeriesBuffer* src = series_buffer(&s);
    SeriesBuffer* dst = node_buffer(series_node(result));
    u32 bytes = static_cast<u32>(count) << sh;
    std::memcpy(dst->head_ptr(), src->head_ptr() + (static_cast<u32>(from) << sh), bytes);
    dst->tail = dst->head + bytes;
    remove_units(&s, from, count);
    // A taken hash! gets its own index over the copied cells.
    if (result->type() == TYPE_HASH) {
        // The taken cells get a fresh index of their own.
        Node t = hashtable_init(count, result, HASH_KIND_HASH, 0);
        set_hashed_table(result, t);
    }
    if (owned) series_announce(&s, g_words.n.taken, nullptr, idx, 0);
    return result;
}

// ---- copy ------------------------------------------------------------------------------------------

ValueCell* series_copy(ValueCell* value, ValueCell* fresh, ValueCell* part, bool, ValueCell*) {
    // An integer /part counts from the index, and a negative count counts backwards from it. A
    // pair x by y gives a 1-based range from the index: at index 0, 2x5 gives start 1 and count 3.
    // When a backward count would start before the head, the copy covers the head up to the index.
    // The start and count are clamped to the buffer.
    ValueCell s = *value;
    i32 len = series_buffer_length(&s);
    i32 idx = series_index(&s);
    i32 start = idx;
    i32 count = len - idx;
    if (count < 0) count = 0;
    if (part) {
        if (part->type() == TYPE_INTEGER) {
            count = dt::int_get(part);
        } else if (part->type() == TYPE_PAIR) {
            i32 x = pair_x(part), y = pair_y(part);
            start = x < 0 ? idx + x : idx + x - 1;
            if (start < 0) start = 0;
            count = y < x ? 0 : y - x;
        } else if (part->type() == s.type() && series_node(part) == series_node(&s)) {
            count = series_index(part) - idx;
        } else {
            fire(Err::script_invalid_refine_arg, part_refinement(), part);
        }
        if (count < 0) {
            count = -count;
            start -= count;
            if (start < 0) {
                start = 0;
                count = idx;
            }
        }
    }
    if (start > len) {
        count = 0;
        start = len;
    }
    if (count > len - start) count = len - start;
    if (start < 0) start = 0;
    Node n = series_alloc_like(&s, static_cast<u32>(start), static_cast<u32>(count));
    ValueCell* out = fresh ? fresh : stack_push_cell();
    // The copy keeps the original's new-line bit.
    cell_init(out, s.type() | (s.header & CELL_NEW_LINE), 0, n,
              s.type() == TYPE_VECTOR ? vector_element_type(&s) : 0);
    return out;
}

// ---- move ------------------------------------------------------------------------------------------

namespace {
bool move_target_ok(u32 t) { return type_series(t); }
}  // namespace

// A target that is not a series fires expect_arg. Within one buffer the run is rotated in place.
// Otherwise, a block-like series and a non-block series cannot mix. Different units go through
// string_move, which binary! and vector! refuse. Equal units are inserted into the target and then
// removed from the origin.
ValueCell* series_move(ValueCell* origin, ValueCell* target, ValueCell* part) {
    ValueCell o = *origin;
    ValueCell t = *target;
    if (!move_target_ok(t.type())) {
        ValueCell word = *stack_calling_word();
        ValueCell* dt = datatype_push(t.type());
        ValueCell* arg = error_arg_word_of_call(1);
        fire(Err::script_expect_arg, &word, dt, arg);
    }
    i32 rem = series_remaining(&o, false);
    if (rem < 1) return target;
    i32 count = 1;
    if (part) {
        count = series_part_count(&o, part);
        if (count < 1) return target;
        if (count > rem) count = rem;
    }
    i32 oi = series_index(&o);
    i32 ti = series_index(&t);
    if (series_node(&o) == series_node(&t)) {
        i32 len = series_buffer_length(&o);
        if (ti > len) ti = len;
        if (ti == oi) return target;
        // A target inside the run itself leaves everything unchanged and answers origin. For
        // example, a run at 2 of count 3 with the target at 3.
        if (ti > oi && ti < len && ti - oi < count) return origin;
        bool owned = series_announce(&t, g_words.n.move, &o, oi, count);
        SeriesBuffer* b = series_buffer(&o);
        u32 unit = b->unit();
        u8* base = b->head_ptr();
        u32 bytes = static_cast<u32>(count) * unit;
        // The run is held aside while the units between it and the target shift.
        std::vector<u8> scratch(base + static_cast<u64>(oi) * unit,
                                base + static_cast<u64>(oi) * unit + bytes);
        i32 dest;
        // Example: in a b c d e, with the run d (index 3, count 1) and the target at 1, b and c
        // shift right, giving a d b c e.
        if (ti < oi) {
            // Backwards: the run lands at the target, before the unit there.
            std::memmove(base + static_cast<u64>(ti + count) * unit, base + static_cast<u64>(ti) * unit,
                         static_cast<u64>(oi - ti) * unit);
            dest = ti;
        } else {
            // Forwards: right after the unit at the target, or at the end.
            i32 after = ti >= len ? len : ti + 1;
            std::memmove(base + static_cast<u64>(oi) * unit, base + static_cast<u64>(oi + count) * unit,
                         static_cast<u64>(after - oi - count) * unit);
            dest = after - count;
        }
        std::memcpy(base + static_cast<u64>(dest) * unit, scratch.data(), bytes);
        // Whenever the range move answers nonzero, the index is rebuilt.
        if (is_hash(&o) && hashtable_move_range(hashed_table(&o), oi, count, dest))
            hashtable_reset(hashed_table(&o), len);
        if (owned) series_announce(&t, g_words.n.moved, nullptr, ti, count);
        return target;
    }
    bool ob = type_block_like(o.type()), tb = type_block_like(t.type());
    u32 ou = unit_of(&o), tu = unit_of(&t);
    if (ob != tb) {
        ValueCell* d1 = datatype_push(o.type());
        ValueCell* d2 = datatype_push(t.type());
        fire(Err::script_move_bad, d1, d2);
    }
    if (ou != tu) {
        if (o.type() == TYPE_BINARY || o.type() == TYPE_VECTOR || t.type() == TYPE_BINARY ||
            t.type() == TYPE_VECTOR) {
            ValueCell* d1 = datatype_push(o.type());
            ValueCell* d2 = datatype_push(t.type());
            fire(Err::script_move_bad, d1, d2);
        }
        bool owned = series_announce(&t, g_words.n.move, &o, oi, count);
        string_move(&o, &t, count);
        if (owned) series_announce(&t, g_words.n.moved, nullptr, series_index(&t), count);
        return target;
    }
    bool owned = series_announce(&t, g_words.n.move, &o, oi, count);
    // Same unit, two buffers: insert into the target, then remove from the
    // origin.
    u32 unit = ou;
    u32 bytes = static_cast<u32>(count) * unit;
    i32 tlen = series_buffer_length(&t);
    if (ti > tlen) ti = tlen;
    SeriesBuffer* tbuf = series_buffer(&t);
    // When the target is short of room, it grows to twice the needed size, and the buffer is
    // re-read after the growth.
    if (tbuf->used_bytes() + bytes > tbuf->end_ref() - tbuf->head) {
        series_expand(tbuf, (tbuf->used_bytes() + bytes) * 2);
        tbuf = series_buffer(&t);
    }
    SeriesBuffer* obuf = series_buffer(&o);
    u8* tat = tbuf->head_ptr() + static_cast<u64>(ti) * unit;
    std::memmove(tat + bytes, tat, static_cast<u64>(tlen - ti) * unit);
    std::memcpy(tat, obuf->head_ptr() + static_cast<u64>(oi) * unit, bytes);
    tbuf->tail += bytes;
    // When the shift of the existing indexes answers nonzero, the index is rebuilt. Otherwise each
    // inserted cell is entered one by one.
    if (is_hash(&t) && hashtable_shift_indexes(hashed_table(&t), count, ti + count, tlen - ti))
        hashtable_reset(hashed_table(&t), tlen + count);
    else if (is_hash(&t))
        for (i32 i = 0; i < count; i++)
            hashtable_put(hashed_table(&t), reinterpret_cast<ValueCell*>(series_buffer(&t)->head_ptr()) + ti + i);
    remove_units(&o, oi, count);
    if (owned) series_announce(&t, g_words.n.moved, nullptr, ti, count);
    return target;
}

// ---- random -----------------------------------------------------------------------------------------

void series_random(ValueCell* value, bool seed, bool secure, bool only) {
    // With seed, a murmur3 hash of the bytes from the index to the tail seeds the generator, and
    // the result is unset.
    ValueCell s = *value;
    if (seed) {
        SeriesBuffer* b = series_buffer(&s);
        u8* at = series_head_address(&s);
        g_services.random_seed(murmur3_32(at, static_cast<size_t>(b->tail_ptr() - at)));
        unset_set_result();
        return;
    }
    i32 rem = series_remaining(&s, false);
    if (only) {
        if (rem < 1) {
            none_set_result();
            return;
        }
        // r is used as a 1-based pick index from the current position.
        i32 r = g_services.random_int(rem, secure);
        ValueCell* v = series_pick(&s, r, nullptr);
        *stack_result() = *v;
        return;
    }
    i32 idx = series_index(&s);
    bool owned = series_announce(&s, g_words.n.random, nullptr, idx, rem);
    u32 unit = unit_of(&s);
    std::vector<u8> tmp(unit);
    // Walks from the index. Each step swaps the current unit with the unit r - 1 places on among
    // the k units not yet visited.
    for (i32 k = rem, pos = idx; k > 1; k--, pos++) {
        i32 r = g_services.random_int(k, secure);
        u8* a = unit_addr(&s, pos);
        u8* b = unit_addr(&s, pos + r - 1);
        if (a == b) continue;
        std::memcpy(tmp.data(), a, unit);
        std::memcpy(a, b, unit);
        std::memcpy(b, tmp.data(), unit);
    }
    // Units moved freely, so a hash! index is rebuilt over the whole buffer.
    if (is_hash(&s)) hashtable_reset(hashed_table(&s), series_buffer_length(&s));
    if (owned) series_announce(&s, g_words.n.randomized, nullptr, idx, rem);
    *stack_result() = s;
}

// ---- reflect and modify -------------------------------------------------------------------------------

void series_reflect(ValueCell* value, u32 field) {
    // Only the owned field is answered: the owner, or none.
    if (field != g_sym.owned) fire(Err::internal_not_done);
    ValueCell* owner = ownership_owner_of(series_node(value));
    if (owner) *stack_result() = *owner;
    else none_set_result();
}

// Only the word owned is handled. none releases the series, and a block of at least two values
// binds its first two cells as the owner. Any other value changes nothing, and the value is
// answered either way.
ValueCell* series_modify(ValueCell* target, ValueCell* field, ValueCell* value, bool) {
    if (!any_word_type_q(field->type()) || word_symbol(field) != g_sym.owned) return value;
    if (value->type() == TYPE_NONE) {
        ownership_release(target);
    } else if (value->type() == TYPE_BLOCK && block_length(value) >= 2) {
        ValueCell* owner = block_head_ptr(value);
        ownership_bind_object(target, owner, owner + 1);
    }
    return value;
}

// The scratch buffer is unrooted and forgotten, so the next plain take allocates a new one.
void series_state_reset() {
    gc_remove_root(&g_take_scratch_cell);
    cell_init(&g_take_scratch_cell, TYPE_UNSET);
    cell_init(&g_pick_scratch, TYPE_NONE);
    g_take_scratch = 0;
}

// One row for TYPE_SERIES carries every positional action listed above.
void series_init() {
    ActionRow row;
    row.set<ACT_RANDOM>(series_random)
        .set<ACT_REFLECT>(series_reflect)
        .set<ACT_AT>(series_at)
        .set<ACT_BACK>(series_back)
        .set<ACT_CLEAR>(series_clear)
        .set<ACT_COPY>(series_copy)
        .set<ACT_HEAD>(series_head)
        .set<ACT_HEAD_Q>(series_head_q)
        .set<ACT_INDEX_Q>(series_index_q)
        .set<ACT_LENGTH_Q>(series_length_q)
        .set<ACT_MOVE>(series_move)
        .set<ACT_NEXT>(series_next)
        .set<ACT_PICK>(series_pick)
        .set<ACT_POKE>(series_poke)
        .set<ACT_REMOVE>(series_remove)
        .set<ACT_REVERSE>(series_reverse)
        .set<ACT_SKIP>(series_skip)
        .set<ACT_TAIL>(series_tail)
        .set<ACT_TAIL_Q>(series_tail_q)
        .set<ACT_TAKE>(series_take)
        .set<ACT_MODIFY>(series_modify);
    datatype_register(TYPE_SERIES, row);
}

}  // namespace zan
