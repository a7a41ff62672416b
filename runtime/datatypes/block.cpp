// block!: helpers, construction and conversion, the modifying actions, the
// text forms and the comparison of blocks.
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/block_search.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/cycles.h"
#include "runtime/core/hashtable.h"
#include "runtime/core/stack.h"
#include "runtime/core/unicode.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/object.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series_quick_cases.h"
#include "runtime/typesystem/services.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"

namespace zan {

namespace {
// Blocks made with a null parent land here.
ValueCell g_block_scratch{TYPE_NONE, 0, 0, 0};

inline SeriesBuffer* buf(const ValueCell* b) { return series_of(b); }
// Counts the cells in use: used bytes shifted right by 4, since each cell takes 16 bytes. For
// example, 80 used bytes give 5 cells.
inline i32 cells_of(const SeriesBuffer* b) { return static_cast<i32>(b->used_bytes() >> 4); }

// Room for extra bytes from the head; the buffer may move.
SeriesBuffer* ensure_room(ValueCell* block, u64 need_bytes, u64 grow_to) {
    SeriesBuffer* b = buf(block);
    // Capacity is measured from the head to the end of the allocation, so the check is against the
    // whole span a tail can reach.
    u64 cap = b->end_ref() - b->head;
    if (cap >= need_bytes) return b;
    // The requested size is checked against the byte limit before growing; past it the no-memory
    // error fires and nothing is expanded.
    if (grow_to > 0x7FFFFFF0u) fire(Err::internal_no_memory);
    series_expand(b, static_cast<u32>(grow_to));
    // The buffer is looked up again because expanding may have moved it; the pointer read at the
    // top must not be used after this.
    return buf(block);
}
}  // namespace

// Appends one cell in place when the buffer already has room and no hash index, owner or watch
// flag needs attention. A false return means nothing was written and the caller must take the
// general path. Example: 3 cells with 64 bytes of room need 48+16=64, so the value goes to cell 3,
// the tail becomes 64 bytes and the result points at index 0.
bool block_append_quick(ValueCell* series, const ValueCell* value, bool only, ValueCell* result) {
    // A block-like value without only would be spread into several cells, which this single-cell
    // path does not do.
    if (type_block_like(value->type()) && !only) return false;
    SeriesBuffer* b = buf(series);
    // A block with an owner carries the flag (an image is the one other
    // kind); so does a block a form was read from (its change is announced).
    if (is_hash(series) || u64(b->used_bytes()) + 16 > u64(b->end_ref() - b->head) ||
        (b->flags & (SERIES_OWNED | SERIES_WATCHED)))
        return false;
    i32 len = cells_of(b);
    // An index past the tail is pulled back to the tail, as the general insert does, so the series
    // stays in range after the append.
    if (series_index(series) > len) series_set_index(series, len);
    *b->tail_cells() = *value;
    b->tail += 16;
    // An append returns the series at its head, whatever index the caller's series had.
    ValueCell r = *series;
    series_set_index(&r, 0);
    *result = r;
    return true;
}

// Like block_append_quick, but when only room is lacking it grows a plain block to twice the
// needed bytes and tries again. Types other than block, and hashed, owned or watched blocks, are
// left to the general path.
bool block_append_growing(ValueCell* series, const ValueCell* value, bool only,
                          ValueCell* result) {
    if (block_append_quick(series, value, only, result)) return true;
    if (series->type() != TYPE_BLOCK || (type_block_like(value->type()) && !only)) return false;
    SeriesBuffer* b = buf(series);
    u64 need = u64(b->used_bytes()) + 16;
    // Growth doubles the need, so the doubled figure must stay within the byte limit.
    if (is_hash(series) || (b->flags & (SERIES_OWNED | SERIES_WATCHED)) ||
        need * 2 > 0x7FFFFFF0u)
        return false;
    // Both cells are copied to the stack and used from there across the growth. The stack top is
    // restored afterwards whatever the retry returns.
    ValueCell* saved_top = g_stack.top;
    ValueCell* s = stack_push(series);
    ValueCell* v = stack_push(value);
    ensure_room(s, need, need * 2);
    bool done = block_append_quick(s, v, only, result);
    g_stack.top = saved_top;
    return done;
}

namespace {
// A block that a helper may change without telling anyone: no hash index
// to keep, no owner, no loop's form read from it (whose change the action
// announces).
inline bool block_plain_to_change(const ValueCell* series) {
    return series->type() == TYPE_BLOCK &&
           !(buf(series)->flags & (SERIES_OWNED | SERIES_WATCHED));
}
}  // namespace

// Inserts one non-block value at the index when there is room and no notification or hash upkeep
// is needed. Example: with 3 cells and index 1, cells 1 and 2 move to 2 and 3, the value goes to
// cell 1 and the result's index is 2.
bool block_insert_quick(ValueCell* series, const ValueCell* value, ValueCell* result) {
    if (type_block_like(value->type()) || !block_plain_to_change(series) || is_hash(series))
        return false;
    SeriesBuffer* b = buf(series);
    if (u64(b->used_bytes()) + 16 > u64(b->end_ref() - b->head)) return false;
    i32 len = cells_of(b);
    i32 idx = series_index(series);
    // The index is clamped into 0..len so the move below stays inside the buffer.
    i32 pos = idx < 0 ? 0 : idx > len ? len : idx;
    // The value is copied before the move because it may lie in the range being shifted.
    ValueCell v = *value;
    ValueCell* at = b->head_cells() + pos;
    std::memmove(at + 1, at, static_cast<size_t>(len - pos) * 16);
    *at = v;
    b->tail += 16;
    ValueCell r = *series;
    series_set_index(&r, pos + 1);
    *result = r;
    return true;
}

// a[0] is the block, a[1] the integer position and a[2] the new value. The call writes in place
// only when the position falls inside the cells; otherwise it returns false and the general poke
// handles the case.
bool block_poke_quick(ValueCell* a, ValueCell* out) {
    if (!block_plain_to_change(a) || a[1].type() != TYPE_INTEGER || a[2].type() == TYPE_UNSET)
        return false;
    i32 n = integer_get(a + 1);
    i32 idx = series_index(a);
    // (The cell n counts from the index: 1 the first, 0 none, -1 the one
    // before it.)
    i64 pos = n > 0 ? i64(idx) + n - 1 : i64(idx) + n;
    if (n == 0 || pos < 0 || pos >= cells_of(buf(a))) return false;
    ValueCell v = a[2];
    buf(a)->head_cells()[pos] = v;
    *out = v;
    return true;
}

// Removes the cell at the index and closes the gap by moving the rest down one cell. At or past
// the tail it yields none. An unset cell is left to the general take. Example: with 4 cells and
// index 1, cells 2 and 3 move down and the tail drops by 16 bytes.
bool block_take_quick(ValueCell* a, ValueCell* out) {
    if (!block_plain_to_change(a) || series_index(a) < 0) return false;
    SeriesBuffer* b = buf(a);
    i32 idx = series_index(a);
    i32 len = cells_of(b);
    if (idx >= len) {
        none_box(out);
        return true;
    }
    ValueCell* at = b->head_cells() + idx;
    if (at->type() == TYPE_UNSET) return false;
    ValueCell v = *at;
    std::memmove(at, at + 1, static_cast<size_t>(len - idx - 1) * sizeof(ValueCell));
    b->tail -= sizeof(ValueCell);
    *out = v;
    return true;
}

// Removes the block's last cell, as long as the index is before the tail; the index itself is not
// moved. At or past the tail it yields none.
bool block_take_last_quick(ValueCell* a, ValueCell* out) {
    if (!block_plain_to_change(a) || series_index(a) < 0) return false;
    SeriesBuffer* b = buf(a);
    i32 len = cells_of(b);
    if (series_index(a) >= len) {
        none_box(out);
        return true;
    }
    ValueCell* at = b->head_cells() + (len - 1);
    if (at->type() == TYPE_UNSET) return false;
    ValueCell v = *at;
    b->tail -= sizeof(ValueCell);
    *out = v;
    return true;
}

// ---- helpers ---------------------------------------------------------------------------

i32 block_length(const ValueCell* block) {
    // Cells from the index to the tail; an index past the tail gives 0. For example, 5 cells at
    // index 7 give 0.
    i32 n = cells_of(buf(block)) - series_index(block);
    return n < 0 ? 0 : n;
}

// Returns the cell at the index, with the index clamped into 0..len, so a stale index still gives
// a pointer within or at the end of the cells.
ValueCell* block_head_ptr(const ValueCell* block) {
    SeriesBuffer* b = buf(block);
    i32 idx = series_index(block);
    i32 len = cells_of(b);
    if (idx > len) idx = len;
    if (idx < 0) idx = 0;
    return b->head_cells() + idx;
}

ValueCell* block_tail_ptr(const ValueCell* block) { return buf(block)->tail_cells(); }

// True when the index is at or beyond the last cell, including after the block has shrunk under
// it.
bool block_at_tail_q(const ValueCell* block) {
    return series_index(block) >= cells_of(buf(block));
}

// Counts n from the buffer head, not from the series index, and checks no bound; callers keep n
// within the cells.
ValueCell* block_cell_at(const ValueCell* block, u32 n) { return buf(block)->head_cells() + n; }

// The change is noted before the tail moves. n counts cells, so n=3 puts the tail 48 bytes after
// the head.
void block_set_tail(ValueCell* block, u32 n) {
    SeriesBuffer* b = buf(block);
    series_note_change(b);
    b->tail = b->head + n * 16;
}

ValueCell* block_append_cell(ValueCell* block, const ValueCell* cell) {
    // The value is copied first because allocating the tail cell may move the buffer that the
    // source cell lives in.
    ValueCell v = *cell;
    series_note_change(buf(block));
    ValueCell* c = block_alloc_tail(block);
    *c = v;
    return c;
}

// Scans from the index for a word-class cell (types TYPE_WORD through TYPE_GET_WORD) whose symbol
// matches, resolving both sides when case-insensitive. It returns the cell after the match, or the
// shared none cell when the match is last or nothing matches. Example: in [a 1 b], b yields none
// and a yields the cell holding 1.
const ValueCell* block_select_word(const ValueCell* block, u32 symbol, bool case_insensitive) {
    u32 want = case_insensitive ? symbol_resolve(symbol) : symbol;
    SeriesBuffer* b = buf(block);
    ValueCell* c = block_head_ptr(block);
    ValueCell* end = b->tail_cells();
    for (; c < end; c++) {
        u32 t = c->type();
        if (t < TYPE_WORD || t > TYPE_GET_WORD) continue;
        u32 s = case_insensitive ? symbol_resolve(word_symbol(c)) : word_symbol(c);
        if (s == want) return c + 1 < end ? c + 1 : &g_none_cell;
    }
    return &g_none_cell;
}

namespace {
// Blocks are always cloned when nested; parens and path-like values are cloned only when deep_any
// is set.
bool clone_nested(u32 t, bool deep_any) {
    return t == TYPE_BLOCK || (deep_any && (t == TYPE_PAREN || type_path_like(t)));
}
}  // namespace

// Copies the cells from the source's index into a new node of at least one cell, at index 0,
// keeping the source's type and new-line flag. When deep, the source node goes on the cycle list
// and nested values chosen by clone_nested are cloned recursively. A nested series already on the
// list stays shared, which ends the recursion on self-reference.
ValueCell* block_clone(const ValueCell* source, ValueCell* out, bool deep, bool deep_any) {
    // The source cell is read from a local copy, so the type and header used after out is
    // initialised are still right when out and source are the same cell.
    ValueCell src = *source;
    i32 n = block_length(&src);
    Node node = alloc_cells(n < 1 ? 1u : static_cast<u32>(n));
    SeriesBuffer* nb = node_buffer(node);
    if (n > 0) std::memcpy(nb->head_ptr(), block_head_ptr(source), static_cast<size_t>(n) * 16);
    nb->tail = nb->head + static_cast<u32>(n) * 16;
    cell_init(out, src.type() | (src.header & CELL_NEW_LINE), 0, node);
    if (deep && n > 0) {
        CycleScope scope;
        cycles_push(series_node(&src));
        for (i32 i = 0; i < n; i++) {
            ValueCell* c = block_cell_at(out, static_cast<u32>(i));
            if (!clone_nested(c->type(), deep_any) || cycles_find(series_node(c))) continue;
            // The nested cell and its copy live on the stack while cloning allocates. The cell in
            // out is found again by position afterwards, since out's buffer may have moved.
            ValueCell* tmp = stack_push(c);
            ValueCell* copy = stack_push_cell();
            block_clone(tmp, copy, true, deep_any);
            // The copy takes the original cell's whole header, so its type and new-line flag match
            // what was there.
            copy->header = tmp->header;
            *block_cell_at(out, static_cast<u32>(i)) = *copy;
            stack_pop(2);
        }
    }
    return out;
}

// For cells first..first+count-1 whose type matches types (a single datatype, or a typeset's
// bits), and which are series, bitset, object, error or map, replaces the cell with a copy made by
// that type's copy action. Each copy keeps the original cell's new-line flag.
void block_copy_nested(ValueCell* block, u32 first, u32 count, ValueCell* types, bool deep) {
    for (u32 i = first; i < first + count; i++) {
        ValueCell* c = block_cell_at(block, i);
        u32 t = c->type();
        bool wanted = types->type() == TYPE_DATATYPE ? datatype_get(types) == t
                                                     : typeset_bits_have(types, t);
        if (!wanted) continue;
        if (!(type_series(t) || t == TYPE_BITSET || t == TYPE_OBJECT || t == TYPE_ERROR ||
              t == TYPE_MAP))
            continue;
        ValueCell* tmp = stack_push(c);
        ValueCell* fresh = unset_push();
        ValueCell* r = action_copy_dispatch(tmp, fresh, nullptr, deep, types);
        ValueCell keep = *r;
        keep.header = (keep.header & ~CELL_NEW_LINE) | (tmp->header & CELL_NEW_LINE);
        *block_cell_at(block, i) = keep;
        stack_pop(2);
    }
}

// Inserts a single cell at the index, or at the head when at_head is set, with the position
// clamped into 0..len. The change is noted before the buffer grows to double the need. On a hashed
// block, the index entries after the position are shifted; if the shift reports 1 the whole table
// is rebuilt for len+1 cells, and otherwise the new cell is added. advance moves the index just
// past the new cell.
void block_insert_value(ValueCell* block, const ValueCell* value, bool at_head, bool advance) {
    // The value is copied before growing, since it may be a cell inside this block's buffer.
    ValueCell v = *value;
    i32 len = cells_of(buf(block));
    i32 pos = at_head ? 0 : series_index(block);
    if (pos > len) pos = len;
    if (pos < 0) pos = 0;
    SeriesBuffer* b = buf(block);
    series_note_change(b);
    u64 need = u64(b->used_bytes()) + 16;
    b = ensure_room(block, need, need * 2);
    ValueCell* at = b->head_cells() + pos;
    std::memmove(at + 1, at, static_cast<size_t>(len - pos) * 16);
    *at = v;
    b->tail += 16;
    if (is_hash(block)) {
        if (pos < len && hashtable_shift_indexes(hashed_table(block), 1, pos + 1, len - pos) == 1)
            hashtable_reset(hashed_table(block), len + 1);
        else
            hashtable_put(hashed_table(block), buf(block)->head_cells() + pos);
    }
    if (advance) series_set_index(block, pos + 1);
}

// The value is stack argument 0 and the series is the cell just before it.
void block_insert_from_stack() { block_insert_value(stack_arg(0) - 1, stack_arg(0), false, false); }
void block_append_from_stack() { block_append_value(stack_arg(0) - 1, stack_arg(0)); }

ValueCell* block_append_value(ValueCell* block, const ValueCell* value) {
    ValueCell* c = block_append_cell(block, value);
    // On a hashed block the new cell is added to the table, and the cell the table returns is
    // passed back.
    if (is_hash(block)) c = hashtable_put(hashed_table(block), c);
    return c;
}

// A fixed block gets a fixed series with 16-byte units and at least one cell; otherwise the
// ordinary block constructor is used.
ValueCell* block_make_at_ex(ValueCell* cell, u32 n, bool fixed) {
    if (!fixed) return block_make_at(cell, n);
    Node node = alloc_series_fixed(n < 1 ? 1 : n, 16, 0);
    cell_init(cell, TYPE_BLOCK, 0, node);
    return cell;
}

namespace {
// A new block (fixed or not) in a new cell at the parent's tail, or in the
// scratch cell. The parent's tail cell is made first and found again by
// position after the allocation, which may move the parent.
ValueCell* make_in(ValueCell* parent, u32 n, bool fixed) {
    if (!parent) return block_make_at_ex(&g_block_scratch, n, fixed);
    // The tail cell is reserved first and only its position kept; the new block is built in a
    // local cell and then stored at that position.
    block_alloc_tail(parent);
    u32 pos = static_cast<u32>(cells_of(buf(parent)) - 1);
    ValueCell tmp;
    block_make_at_ex(&tmp, n, fixed);
    ValueCell* c = block_cell_at(parent, pos);
    *c = tmp;
    return c;
}
}  // namespace

ValueCell* block_make_in(ValueCell* parent, u32 n) { return make_in(parent, n, false); }
ValueCell* block_push_new(u32 n) {
    // An unset cell is pushed to hold the new block, so it sits on the stack from the start.
    ValueCell* c = unset_push();
    return block_make_at(c, n);
}

// ---- cycle guard -------------------------------------------------------------------------

bool cycles_detect(const ValueCell* value, ValueCell* out, i32* limit, bool mold) {
    // Objects, errors and ports are looked up by their context node and other values by their
    // series node. When the node is already on the cycle list, a placeholder is written and limit
    // drops by its length; for example "[...]" takes 5.
    u32 t = value->type();
    Node n = t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_PORT ? context_of(value) : series_node(value);
    if (!cycles_find(n)) return false;
    const char* text = "...";
    if (mold) {
        switch (t) {
            case TYPE_BLOCK: case TYPE_HASH: text = "[...]"; break;
            case TYPE_PAREN: text = "(...)"; break;
            case TYPE_MAP: text = "#[...]"; break;
            case TYPE_OBJECT: text = "make object! [...]"; break;
            default: text = "..."; break;
        }
    }
    string_append_cstr(out, text);
    *limit -= static_cast<i32>(std::strlen(text));
    return true;
}

// ---- make and to ----------------------------------------------------------------------------

namespace {
// Runs the service on the spec and retypes its result to the requested block type.
ValueCell* from_service(ValueCell* (*fn)(ValueCell*), ValueCell* spec, u32 type) {
    ValueCell* r = fn(spec);
    cell_set_type(r, type);
    return r;
}
}  // namespace

ValueCell* block_make_sized(ValueCell* spec, u32 type) {
    constexpr i64 most = 0x7FFFFFF;  // a room hint, not a promise
    i64 n;
    if (spec->type() == TYPE_INTEGER) {
        n = dt::int_get(spec);
    } else {
        double d = spec->get_float();
        if (std::isnan(d)) {
            ValueCell* dt = datatype_push(type);
            fire(Err::script_bad_make_arg, dt, spec);
        }
        n = d <= 0.0 ? 0 : d >= double(most) ? most : static_cast<i64>(d);
    }
    ValueCell* out = block_push_new(n < 1 ? 1 : static_cast<u32>(n > most ? most : n));
    // The header is set to the bare type value, so the result carries no other header bits.
    out->header = type;
    return out;
}

// A block-like spec is cloned shallowly from its index, a number sizes an empty block, and an
// object, map or vector is turned into a block by its service. Any other spec raises the
// bad-make-argument error.
ValueCell* block_make(ValueCell* proto, ValueCell* spec, u32 type) {
    u32 st = spec->type();
    if (type_block_like(st)) {
        ValueCell* out = unset_push();
        block_clone(spec, out, false, false);
        out->header = type;
        return out;
    }
    if (st == TYPE_INTEGER || st == TYPE_FLOAT) return block_make_sized(spec, type);
    if (st == TYPE_OBJECT) return from_service(object_body_of, spec, type);
    if (st == TYPE_MAP) return from_service(map_body_of, spec, type);
    if (st == TYPE_VECTOR) return from_service(vector_to_block, spec, type);
    (void)proto;
    ValueCell* dt = datatype_push(type);
    fire(Err::script_bad_make_arg, dt, spec);
}

// Object, map, vector and block-like specs convert as make does. A string is scanned by the lexer
// into values, and a typeset becomes a block of its types. Any other value becomes a one-cell
// block holding it.
ValueCell* block_to(ValueCell* proto, ValueCell* spec, u32 type) {
    u32 st = spec->type();
    if (st == TYPE_OBJECT || st == TYPE_MAP || st == TYPE_VECTOR || type_block_like(st))
        return block_make(proto, spec, type);
    if (st == TYPE_STRING) {
        ValueCell* out = unset_push();
        i32 consumed = 0;
        g_services.lexer_scan_string(spec, out, -1, &consumed);
        out->header = type;
        return out;
    }
    if (st == TYPE_TYPESET) {
        ValueCell* out = block_push_new(8);
        typeset_to_block(spec, out);
        out->header = type;
        return out;
    }
    // The value is copied before the new block is pushed, since pushing may reuse or move the cell
    // spec points at.
    ValueCell v = *spec;
    ValueCell* out = block_push_new(1);
    block_append_cell(out, &v);
    out->header = type;
    return out;
}

// ---- form and mold -----------------------------------------------------------------------------

namespace {
// Reads the last character in the output's own unit; an empty output gives false.
bool ends_with_break(ValueCell* out) {
    SeriesBuffer* b = series_of(out);
    if (b->tail == b->head) return false;
    u32 u = b->unit();
    u32 cp = string_get_char(b->tail_ptr() - u, u);
    return cp == '\t' || cp == '\n' || cp == '\r';
}

// Room in the output for the formed values of a block: each string's
// characters in its own unit, a few characters for any other value, and a
// separator each, so that a block of strings forms without regrowing.
void reserve_form_room(ValueCell* block, ValueCell* out, i32 start, i32 n) {
    u64 units = 0;
    u32 unit = 1;
    for (i32 i = 0; i < n; i++) {
        const ValueCell* c = block_cell_at(block, static_cast<u32>(start + i));
        units += 1;
        if (c->type() != TYPE_STRING) {
            units += 4;
            continue;
        }
        SeriesBuffer* sb = series_of(c);
        u32 u = sb->unit();
        // The shift turns bytes into characters; for example, 20 bytes of 2-byte units give 10.
        // from clamps the string's index into 0..len.
        u32 len = sb->used_bytes() >> (u == 1 ? 0 : u == 2 ? 1 : 2);
        i32 idx = series_index(c);
        u32 from = idx <= 0 ? 0u : static_cast<u32>(idx) < len ? static_cast<u32>(idx) : len;
        if (from == len) continue;
        units += len - from;
        // The reservation uses the widest unit met, so any string in the block fits without
        // widening the output.
        if (u > unit) unit = u;
    }
    string_reserve(out, units, unit);
}

// Forms the strings from value i on while the output has the room and the
// same unit: each preceded by a space unless the output ends in a tab or a
// line break, as the general loop does. Nothing here allocates. Returns
// the index of the first value not taken.
//
// The heap's base, the output's tail and its last character are kept in
// locals and the tail stored once at the end: the bytes written could
// otherwise alias them, which would have them read again after each string.
i32 form_string_run(ValueCell* block, ValueCell* out, i32 start, i32 i, i32 n) {
    u8* const heap = g_heap_base;
    // A node is an offset into the heap holding the u32 offset of its buffer; both are read
    // through the local heap base.
    auto buffer_of = [heap](const ValueCell* c) {
        return reinterpret_cast<SeriesBuffer*>(heap +
                                               *reinterpret_cast<u32*>(heap + series_node(c)));
    };
    SeriesBuffer* b = buffer_of(out);
    const u32 unit = b->unit();
    const u32 sh = unit == 1 ? 0 : unit == 2 ? 1 : 2;
    const ValueCell* cells = block_cell_at(block, static_cast<u32>(start + i));
    u8* const base = b->data();
    const u64 end = b->size;
    u64 tail = b->tail - b->data_ref();
    u32 last = b->tail == b->head ? 0 : string_get_char(base + tail - unit, unit);
    for (; i < n; i++, cells++) {
        if (cells->type() != TYPE_STRING) break;
        SeriesBuffer* sb = buffer_of(cells);
        // The run stops at a string of a different unit, which needs conversion, or at the output
        // itself, whose bytes change as they are written.
        if (sb->unit() != unit || sb == b) break;
        u32 slen = sb->used_bytes() >> sh;
        i32 idx = series_index(cells);
        u32 from = idx <= 0 ? 0u : static_cast<u32>(idx) < slen ? static_cast<u32>(idx) : slen;
        u64 bytes = u64(slen - from) << sh;
        // The run stops when the text plus one separator unit would pass the allocation. The
        // general loop then grows the output.
        if (tail + bytes + unit > end) break;
        if (last != '\t' && last != '\n' && last != '\r') {
            unicode_put_unit(base + tail, unit, ' ');
            tail += unit;
            last = ' ';
        }
        const u8* text = heap + sb->head + (u64(from) << sh);
        u8* to = base + tail;
        if (bytes <= 16) copy_short_bytes(to, text, bytes);
        else std::memcpy(to, text, bytes);
        tail += bytes;
        // last changes only when text was written, so an empty string leaves the previous
        // character deciding the next separator.
        if (bytes) last = unit == 1 ? to[bytes - 1] : string_get_char(base + tail - unit, unit);
    }
    // The tail is stored back once; until here, only the local offset tracked it.
    b->tail = static_cast<u32>(b->data_ref() + tail);
    return i;
}
}  // namespace

i32 block_form(ValueCell* block, ValueCell* out, ValueCell* arg_limit, i32 limit) {
    // A block already being formed writes a placeholder instead of recursing. Otherwise its node
    // stays on the cycle list for the whole loop.
    if (cycles_detect(block, out, &limit, false)) return limit;
    CycleScope scope;
    cycles_push(series_node(block));
    i32 n = block_length(block);
    // A negative index forms from the head.
    i32 start = series_index(block) < 0 ? 0 : series_index(block);
    // A short block gains nothing from the pass over its values.
    if (!arg_limit && n >= 8) reserve_form_room(block, out, start, n);
    for (i32 i = 0; i < n; i++) {
        if (arg_limit && limit <= 0) break;
        if (i >= block_length(block)) break;  // shrunk by a form
        // The fast run is skipped for the first value, because the run always puts a separator
        // before a string unless the output ends in a break.
        if (!arg_limit && i > 0 &&
            block_cell_at(block, static_cast<u32>(start + i))->type() == TYPE_STRING) {
            // Without a limit the count of characters left is not read.
            i32 next = form_string_run(block, out, start, i, n);
            // next-1 makes the loop's increment land on the first value not taken. When the run
            // took nothing (no room or a different unit), the general path below forms the string
            // and grows the output.
            if (next > i) {
                i = next - 1;
                continue;
            }
        }
        // Values are separated by a space unless the output already ends in a tab or line break.
        // With a limit, the space counts against it and can end the form.
        if (i > 0 && !ends_with_break(out)) {
            string_append_char(out, ' ');
            limit--;
            if (arg_limit && limit <= 0) break;
        }
        // A string forms as its own text: copied straight to the output. The
        // copy of the cell stays valid if growing the output moves the
        // block's cells; the block keeps the string alive.
        ValueCell item = *block_cell_at(block, static_cast<u32>(start + i));
        // With a limit, strings go through the form action instead, which stops at the limit.
        if (!arg_limit && item.type() == TYPE_STRING) {
            limit -= string_length(&item);
            string_append_text(out, &item);
            continue;
        }
        // The value is pushed onto the stack so the dispatched form works on a stack cell.
        ValueCell* c = stack_push(&item);
        limit = action_form_dispatch(c, out, arg_limit, limit);
        stack_pop(1);
    }
    return limit;
}

// Writes the values from the index, putting a line break and indent before each cell flagged
// new-line and a space between the others. The first new-line cell raises the indent one level,
// unless only. Example: [a b] with b flagged gives "a", a line break, indent at level+1, "b", and
// then, at the end, a line break and indent at the original level.
i32 block_mold_values(ValueCell* block, ValueCell* out, bool only, bool all, bool flat,
                      ValueCell* arg_limit, i32 limit, i32 indent) {
    CycleScope scope;
    cycles_push(series_node(block));
    i32 start = series_index(block) < 0 ? 0 : series_index(block);
    i32 n = block_length(block);
    bool raised = false;  // the indent rose for this block: a closing line is due
    i32 level = indent;
    for (i32 i = 0; i < n; i++) {
        if (arg_limit && limit <= 0) break;
        // The loop stops if molding a value shrank the block.
        if (start + i >= cells_of(buf(block))) break;
        // The separators below may collect and move the block's buffer:
        // the cell is read again after them.
        bool new_line = block_cell_at(block, static_cast<u32>(start + i))->new_line();
        if (!flat && new_line) {
            if (!raised && !only) {
                level++;
                raised = true;
            }
            // Under only, the first value gets no line break of its own, just the indent.
            if (!(i == 0 && only)) {
                string_append_char(out, '\n');
                limit--;
            }
            limit = mold_indent(out, level, limit);
        } else if (i > 0) {
            string_append_char(out, ' ');
            limit--;
        }
        ValueCell* v = stack_push(block_cell_at(block, static_cast<u32>(start + i)));
        limit = action_mold_dispatch(v, out, false, all, flat, arg_limit, limit, level);
        stack_pop(1);
    }
    // The closing line is left out when the limit has run out.
    if (raised && !(arg_limit && limit <= 0)) {
        string_append_char(out, '\n');
        limit--;
        limit = mold_indent(out, indent, limit);
    }
    return limit;
}

i32 block_mold(ValueCell* block, ValueCell* out, bool only, bool all, bool flat,
               ValueCell* arg_limit, i32 limit, i32 indent) {
    // A block already on the cycle list molds as "[...]".
    if (cycles_detect(block, out, &limit, true)) return limit;
    if (!only) {
        string_append_char(out, '[');
        limit--;
    }
    limit = block_mold_values(block, out, only, all, flat, arg_limit, limit, indent);
    if (!only) {
        string_append_char(out, ']');
        limit--;
    }
    return limit;
}

// ---- compare -------------------------------------------------------------------------------------

i32 block_compare(ValueCell* block1, ValueCell* block2, i32 op) {
    // Blocks compare value by value from their indexes while holding both nodes on the cycle list.
    // The result is 0 for equal, otherwise negative or positive, or not-comparable for unlike
    // types.
    u32 t1 = block1->type(), t2 = block2->type();
    // Unlike types compare only as path against lit-path under the two word comparisons.
    if (t1 != t2) {
        bool paths = (t1 == TYPE_PATH && t2 == TYPE_LIT_PATH) || (t1 == TYPE_LIT_PATH && t2 == TYPE_PATH);
        if (!(paths && (op == CMP_WORD_EXACT || op == CMP_WORD_FOLDED))) return CMP_NOT_COMPARABLE;
    }
    // The sameness test needs the same node and the same index, giving 0 or -1.
    if (op == CMP_SAME) return series_node(block1) == series_node(block2) && series_index(block1) == series_index(block2) ? 0 : -1;
    if (series_node(block1) == series_node(block2) && series_index(block1) == series_index(block2)) return 0;
    // When block1 is already being compared higher up, the pair counts as equal only if block2 is
    // as well; this ends the recursion on cycles.
    if (cycles_find(series_node(block1))) return cycles_find(series_node(block2)) ? 0 : -1;
    i32 l1 = block_length(block1), l2 = block_length(block2);
    bool equality = op == CMP_EQUAL || op == CMP_NOT_EQUAL || op == CMP_STRICT_EQUAL ||
                    op == CMP_WORD_EXACT || op == CMP_WORD_FOLDED || op == CMP_FIND;
    // Under an equality kind of comparison, different lengths settle it as unequal (1) before any
    // cell is read.
    if (l1 != l2 && equality) return 1;
    CycleScope scope;
    cycles_push(series_node(block1));
    cycles_push(series_node(block2));
    i32 n = l1 < l2 ? l1 : l2;
    i32 s1 = series_index(block1), s2 = series_index(block2);
    for (i32 i = 0; i < n; i++) {
        // The loop stops if either block shrank while earlier cells were being compared.
        if (s1 + i >= cells_of(buf(block1)) || s2 + i >= cells_of(buf(block2))) break;
        ValueCell* a = stack_push(block_cell_at(block1, static_cast<u32>(s1 + i)));
        ValueCell* b = stack_push(block_cell_at(block2, static_cast<u32>(s2 + i)));
        u32 ta = a->type(), tb = b->type();
        i32 r;
        // Cells of different types, unless both are words or both are numbers, order by type
        // number without calling the type's compare.
        if (ta != tb && !(any_word_type_q(ta) && any_word_type_q(tb)) &&
            !(dt::is_number(ta) && dt::is_number(tb))) {
            r = ta < tb ? -1 : 1;
        } else {
            r = action_compare_int(a, b, op);
        }
        stack_pop(2);
        if (r != 0) return r;
    }
    // Equal over the shorter length: the shorter block sorts first. For example, [1 2] against [1
    // 2 3] gives -1.
    return l1 < l2 ? -1 : l1 > l2 ? 1 : 0;
}

// ---- insert and append -----------------------------------------------------------------------------

void block_insert(ValueCell* series, ValueCell* value, i32 part, bool only, i32 dup, bool append) {
    // Inserts or appends the value dup times. A block-like value without only spreads its cells,
    // at most part of them.
    bool spread = type_block_like(value->type()) && !only;
    // A single append of one copy goes first through the in-place path.
    if (append && dup <= 1 && block_append_quick(series, value, only, stack_result())) return;
    i32 count = 1;
    if (spread) {
        count = block_length(value);
        // An empty block to spread leaves the series unchanged, and the series is the result.
        if (count == 0) {
            *stack_result() = *series;
            return;
        }
        if (part >= 0 && part < count) count = part;
    }
    SeriesBuffer* b = buf(series);
    i32 len = cells_of(b);
    if (series_index(series) > len) series_set_index(series, len);
    // Appends go at the tail, inserts at the index.
    i32 pos = append ? len : series_index(series);
    if (pos < 0) pos = 0;
    // Example: spreading 3 cells with dup 4 writes 12 cells. Both the count and the bytes are
    // checked against their limits.
    u64 total = u64(count) * u64(dup < 1 ? 1 : dup);
    if (total > 0x7FFFFFFu) fire(Err::internal_no_memory);
    u64 used = b->used_bytes();
    u64 need = used + total * 16;
    if (need > 0x7FFFFFF0u) fire(Err::internal_no_memory);
    // Room doubles for small dup counts; a dup of 5 or more reserves just what is needed.
    ensure_room(series, need, dup < 5 ? need * 2 : need);

    ValueCell* word = append ? g_words.n.append : g_words.insert;
    // The announcement runs before the cells move; owned says whether the finishing announcement
    // is due.
    bool owned = series_announce(series, word, value, pos, static_cast<i32>(total));

    // Copy the new cells only now: nothing allocates from here on, and the
    // source may share the buffer. A few cells are copied through a local
    // array (the common single value needs no heap allocation).
    // (The local cells start unwritten: their zero headers would cost more
    // than the copy of a single value.)
    constexpr i32 LOCAL_CELLS = 8;
    union LocalCells {
        ValueCell cell[LOCAL_CELLS];
        LocalCells() {}
    } local;
    std::vector<ValueCell> heap_cells;
    ValueCell* cells = local.cell;
    if (count > LOCAL_CELLS) {
        heap_cells.resize(static_cast<size_t>(count));
        cells = heap_cells.data();
    }
    if (spread) std::memcpy(cells, block_head_ptr(value), static_cast<size_t>(count) * 16);
    else cells[0] = *value;

    // The buffer and length are read again after growth and the announcement, and the position is
    // clamped to the new length.
    b = buf(series);
    len = cells_of(b);
    if (pos > len) pos = len;
    ValueCell* at = b->head_cells() + pos;
    bool rebuild = false;
    if (pos < len) {
        // Cells from the position onward move up by total to open the gap.
        std::memmove(at + total, at, static_cast<size_t>(len - pos) * 16);
        if (is_hash(series)) {
            rebuild = hashtable_shift_indexes(hashed_table(series), static_cast<i32>(total), pos,
                                              len - pos) == 1;
            // Shifting the index may allocate, and so move this buffer.
            b = buf(series);
            at = b->head_cells() + pos;
        }
    }
    if (count == 1) *at = cells[0];
    else std::memcpy(at, cells, static_cast<size_t>(count) * 16);
    // The first count cells are then repeated until total are filled; for example, 3 cells with
    // dup 4 are laid down four times over 12 cells.
    if (total > static_cast<u64>(count))
        mem_replicate(reinterpret_cast<u8*>(at), static_cast<u32>(count) * 16,
                      static_cast<u32>(total / static_cast<u64>(count)));
    b->tail += static_cast<u32>(total) * 16;
    // The table is rebuilt whole when shifting asked for it. Otherwise each new cell is added,
    // stopping when an add reports that the table was rebuilt, since a rebuild already takes in
    // every cell.
    if (is_hash(series)) {
        if (rebuild) {
            hashtable_reset(hashed_table(series), len + static_cast<i32>(total));
        } else {
            for (u64 i = 0; i < total; i++) {
                i32 st = 0;
                hashtable_put_key(hashed_table(series), buf(series)->head_cells() + pos + i, &st);
                if (st == HASH_PUT_REBUILT) break;
            }
        }
    }
    if (owned) series_announce(series, append ? g_words.n.appended : g_words.n.inserted, value, pos,
                               static_cast<i32>(total));
    // An append returns the series at index 0; an insert returns it just past the new cells,
    // clamped to the length.
    ValueCell r = *series;
    if (append) {
        series_set_index(&r, 0);
    } else {
        i32 after = pos + static_cast<i32>(total);
        i32 l = cells_of(buf(series));
        series_set_index(&r, after > l ? l : after);
    }
    *stack_result() = r;
}

// ---- change -------------------------------------------------------------------------------------------

void block_change(ValueCell* series, ValueCell* value, i32 part, bool only, i32 dup) {
    // Overwrites cells from the index with the value (spread when block-like and not only)
    // repeated dup times, growing or shrinking the block to fit.
    SeriesBuffer* b = buf(series);
    i32 len = cells_of(b);
    if (series_index(series) > len) series_set_index(series, len);
    i32 pos = series_index(series) < 0 ? 0 : series_index(series);
    i32 rem = len - pos;
    bool spread = type_block_like(value->type()) && !only;
    i32 n = spread ? block_length(value) : 1;
    i64 written = i64(n) * (dup < 1 ? 1 : dup);
    if (written > 0x7FFFFFF) fire(Err::internal_no_memory);
    // part sets how many cells are replaced; without it, as many as are written. Either way the
    // count is at most what remains. Example: 5 cells at index 3 changed to [x y z] give written
    // 3, replaced 2 and a new length of 6.
    i32 replaced = part >= 0 ? (part < rem ? part : rem)
                             : (written < rem ? static_cast<i32>(written) : rem);
    // The change is announced before anything moves, with the count of cells to be replaced.
    bool owned = series_announce(series, g_words.n.change, nullptr, pos, replaced);
    i64 newlen = i64(len) + written - replaced;
    if (newlen * 16 > 0x7FFFFFF0) fire(Err::internal_no_memory);
    // Room is reserved exactly for the new length, with no extra.
    ensure_room(series, static_cast<u64>(newlen) * 16, static_cast<u64>(newlen) * 16);

    // The source cells are copied out first because the source may share this buffer, which the
    // move below would change.
    std::vector<ValueCell> cells(static_cast<size_t>(n));
    if (n > 0) {
        if (spread) std::memcpy(cells.data(), block_head_ptr(value), static_cast<size_t>(n) * 16);
        else cells[0] = *value;
    }
    b = buf(series);
    len = cells_of(b);
    ValueCell* at = b->head_cells() + pos;
    // When the counts differ, the cells after the replaced ones slide to just after the written
    // ones and the tail is set to the new length.
    if (written != replaced) {
        std::memmove(at + written, at + replaced, static_cast<size_t>(len - pos - replaced) * 16);
        b->tail = b->head + static_cast<u32>(newlen) * 16;
    }
    if (n > 0) {
        std::memcpy(at, cells.data(), static_cast<size_t>(n) * 16);
        if (written > n)
            mem_replicate(reinterpret_cast<u8*>(at), static_cast<u32>(n) * 16,
                          static_cast<u32>(written / n));
    }
    // A hashed block's table is rebuilt for the new length instead of being patched.
    if (is_hash(series)) hashtable_reset(hashed_table(series), static_cast<i32>(newlen));
    if (owned) series_announce(series, g_words.n.changed, nullptr, pos, static_cast<i32>(written));
    ValueCell r = *series;
    // The result points just past the written cells, clamped to the length.
    i32 after = pos + static_cast<i32>(written);
    i32 l = cells_of(buf(series));
    series_set_index(&r, after > l ? l : after);
    *stack_result() = r;
}

// ---- copy and take ------------------------------------------------------------------------------------

namespace {
bool deep_copy_type(u32 t) { return type_series(t); }
}  // namespace

// Copies the series, then, when deep or types is given, replaces nested values with copies of
// their own. A hash copied this way comes back as a plain block.
ValueCell* block_copy(ValueCell* value, ValueCell* fresh, ValueCell* part, bool deep,
                      ValueCell* types) {
    ValueCell* out = series_copy(value, fresh, part, deep, types);
    if (!deep && !types) return out;
    if (value->type() == TYPE_HASH) cell_set_type(out, TYPE_BLOCK);
    CycleScope scope;
    if (deep) {
        // A deep copy of a series already being deep-copied higher up raises the cycle error.
        if (cycles_find(series_node(value))) fire(Err::internal_no_cycle);
        cycles_push(series_node(value));
    }
    i32 n = cells_of(buf(out));
    if (types) {
        block_copy_nested(out, 0, static_cast<u32>(n), types, deep);
    } else {
        // Without types, every nested series is deep-copied and keeps its original new-line flag.
        for (i32 i = 0; i < n; i++) {
            ValueCell* c = block_cell_at(out, static_cast<u32>(i));
            if (!deep_copy_type(c->type())) continue;
            ValueCell* src = stack_push(c);
            ValueCell* f = unset_push();
            ValueCell* r = action_copy_dispatch(src, f, nullptr, true, nullptr);
            ValueCell keep = *r;
            keep.header = (keep.header & ~CELL_NEW_LINE) | (src->header & CELL_NEW_LINE);
            *block_cell_at(out, static_cast<u32>(i)) = keep;
            stack_pop(2);
        }
    }
    return out;
}

// Takes cells through the general series take; none passes straight through. When deep, nested
// series in the taken block are replaced by deep copies.
ValueCell* block_take(ValueCell* series, ValueCell* part, bool deep, bool last) {
    ValueCell* r = series_take(series, part, deep, last);
    if (r->type() == TYPE_NONE) return r;
    i32 n = cells_of(buf(r));
    if (deep) {
        for (i32 i = 0; i < n; i++) {
            ValueCell* c = block_cell_at(r, static_cast<u32>(i));
            if (!deep_copy_type(c->type())) continue;
            ValueCell* src = stack_push(c);
            ValueCell* f = unset_push();
            ValueCell* copy = action_copy_dispatch(src, f, nullptr, true, nullptr);
            ValueCell keep = *copy;
            keep.header = (keep.header & ~CELL_NEW_LINE) | (src->header & CELL_NEW_LINE);
            *block_cell_at(r, static_cast<u32>(i)) = keep;
            stack_pop(2);
        }
    }
    // Without part, a single taken cell is returned as the value itself instead of a one-cell
    // block.
    if (!part && n == 1) {
        ValueCell v = *block_cell_at(r, 0);
        *r = v;
    }
    return r;
}

// ---- swap and trim --------------------------------------------------------------------------------------

void block_swap(ValueCell* series1, ValueCell* series2) {
    // Swaps the cells at the two indexes only when neither series is at its tail. Both owners are
    // told before and after the swap, and the result is series1.
    if (!type_block_like(series2->type())) fire(Err::script_invalid_arg, series2);
    if (!block_at_tail_q(series1) && !block_at_tail_q(series2)) {
        i32 i1 = series_index(series1), i2 = series_index(series2);
        bool o1 = series_announce(series1, g_words.n.swap, nullptr, i1, 1);
        bool o2 = series_announce(series2, g_words.n.swap, nullptr, i2, 1);
        ValueCell* a = block_cell_at(series1, static_cast<u32>(i1));
        ValueCell* b = block_cell_at(series2, static_cast<u32>(i2));
        // Hash entries are removed before the swap and added again after, because each cell's key
        // changes with its content.
        if (is_hash(series1)) hashtable_delete(hashed_table(series1), a);
        if (is_hash(series2)) hashtable_delete(hashed_table(series2), b);
        ValueCell t = *a;
        *a = *b;
        *b = t;
        if (is_hash(series1)) hashtable_put(hashed_table(series1), block_cell_at(series1, static_cast<u32>(i1)));
        if (is_hash(series2)) hashtable_put(hashed_table(series2), block_cell_at(series2, static_cast<u32>(i2)));
        if (o1) series_announce(series1, g_words.n.swaped, nullptr, i1, 1);
        if (o2) series_announce(series2, g_words.n.swaped, nullptr, i2, 1);
    }
    *stack_result() = *series1;
}

// Compacts the cells from idx onward, dropping each none cell and keeping the order of the rest,
// then sets the tail after the last kept cell.
void block_drop_nones(ValueCell* series, i32 idx) {
    SeriesBuffer* b = buf(series);
    ValueCell* to = b->head_cells() + idx;
    ValueCell* end = b->tail_cells();
    for (ValueCell* c = to; c < end; c++)
        if (c->type() != TYPE_NONE) *to++ = *c;
    b->tail = heap_off(to);
}

// The trim flags and their argument are not read; trimming a block only drops none cells from the
// index on.
void block_trim(ValueCell* series, bool, bool, bool, bool, bool, ValueCell*) {
    i32 idx = series_index(series) < 0 ? 0 : series_index(series);
    bool owned = series_announce(series, g_words.n.trim, nullptr, idx, 0);
    SeriesBuffer* b = buf(series);
    block_drop_nones(series, idx > cells_of(b) ? cells_of(b) : idx);
    // The table is rebuilt after the drop, since it changes the positions of the kept cells.
    if (is_hash(series)) hashtable_reset(hashed_table(series), cells_of(b));
    if (owned) series_announce(series, g_words.n.trimmed, nullptr, idx, 0);
    *stack_result() = *series;
}

// ---- registration ------------------------------------------------------------------------------------------

void block_init() {
    // Registers the block actions; append and insert both go to block_insert. The actions listed
    // in inherit are taken over instead of set here.
    ActionRow row;
    row.set<ACT_MAKE>(block_make)
        .set<ACT_TO>(block_to)
        .set<ACT_FORM>(block_form)
        .set<ACT_MOLD>(block_mold)
        .set<ACT_EVAL_PATH>(block_eval_path)
        .set<ACT_COMPARE>(block_compare)
        .set<ACT_APPEND>(block_insert)
        .set<ACT_INSERT>(block_insert)
        .set<ACT_CHANGE>(block_change)
        .set<ACT_COPY>(block_copy)
        .set<ACT_FIND>(block_find)
        .set<ACT_PUT>(block_put)
        .set<ACT_SELECT>(block_select)
        .set<ACT_SORT>(block_sort)
        .set<ACT_SWAP>(block_swap)
        .set<ACT_TAKE>(block_take)
        .set<ACT_TRIM>(block_trim)
        .inherit({ACT_RANDOM, ACT_REFLECT, ACT_AT, ACT_BACK, ACT_CLEAR, ACT_HEAD, ACT_HEAD_Q,
                  ACT_INDEX_Q, ACT_LENGTH_Q, ACT_MOVE, ACT_NEXT, ACT_PICK, ACT_POKE, ACT_REMOVE,
                  ACT_REVERSE, ACT_SKIP, ACT_TAIL, ACT_TAIL_Q, ACT_MODIFY});
    datatype_register(TYPE_BLOCK, row);
}

}  // namespace zan
