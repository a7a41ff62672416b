// One level of an everyday path, answered in place: an object's field by
// word, a block's cell by integer position (or the value after a word), a
// string's character by integer position, a map's value by key (a word, an
// integer or a string), a date's accessor of an integer by word, a time's
// fields. Read or stored; each refuses (null or false, with nothing done)
// whatever the general path walk must answer: no such field, values not on
// the heap, a watched object, a store outside a block or of a key a map
// lacks. Shared by the walker's quick path (eval_path_quick) and the paths
// of a block's form, so that both give the same answers and the same
// refusals.
#pragma once
#include <cmath>

#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/context_field_cache.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/date_fields.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/time.h"
#include "runtime/eval/interp/interp_internal.h"

namespace zan {

constexpr u64 kFieldWordTypes = type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) |
                                type_bit(TYPE_GET_WORD) | type_bit(TYPE_LIT_WORD);
inline bool field_word_type(u32 t) { return t < 64 && ((kFieldWordTypes >> t) & 1); }

// Whether a value of type t, met at a level of a path, is one whose levels
// the quick path never answers (a date!, a pair!, a tuple!, ...: the general
// walk's, through the datatype's own path action). Not the types it
// answers (a time! is read, never stored), nor a value that only fails now
// (unset, none) or is called.
inline bool path_level_foreign(u32 t) {
    constexpr u64 kKnown = type_bit(TYPE_OBJECT) | type_bit(TYPE_BLOCK) | type_bit(TYPE_STRING) |
                           type_bit(TYPE_MAP) | type_bit(TYPE_UNSET) | type_bit(TYPE_NONE) |
                           type_bit(TYPE_TIME);
    return t < 64 && !(((kKnown >> t) & 1) || is_callable_type(t));
}

// The value slot of an object's field named by a word (a word bound to the
// object's own context gives its position directly), its position at
// *index; null when the general walk must answer (no such field, values
// not on the heap).
inline ValueCell* object_field_slot(const ValueCell* obj, const ValueCell* word, i32* index) {
    Node ctx = context_of(obj);
    const ValueCell* c = context_cell(ctx);
    u32 vals = context_values(c);
    if (ZAN_UNLIKELY(!vals || context_on_stack(c))) return nullptr;
    i32 i = word_binding(word) == ctx && word_index(word) >= 0
                ? word_index(word)
                : context_field_position(ctx, c, word_symbol(word));
    if (i < 0) return nullptr;
    *index = i;
    return node_buffer(vals)->head_cells() + i;
}

// Stores a value into an object's field found by object_field_slot, false
// (nothing done) for a watched object, which reports the change: the
// general walk.
inline bool object_field_store(const ValueCell* obj, ValueCell* slot, i32 index,
                               const ValueCell* value) {
    if (object_record(obj)) return false;
    Node ctx = context_of(obj);
    if (context_kind(context_cell(ctx)) == CTX_OBJECT)
        context_words_buffer(ctx)->head_cells()[index].header |= WORD_ASSIGNED;
    *slot = *value;
    return true;
}

// The buffer position that pick takes for an integer n of a series whose
// index is idx and whose buffer holds len units: n counts from 1 at the
// index, a negative n back from the index; -1 for none (n = 0, or outside
// the buffer).
inline i64 pick_at(i32 idx, i32 n, u32 len) {
    i64 pos = n > 0 ? i64(idx) + n - 1 : i64(idx) + n;
    return n == 0 || pos < 0 || pos >= i64(len) ? -1 : pos;
}

// The cell of a block at a pick position, or null when the position is not
// one of the block's cells.
inline ValueCell* block_cell_at(const ValueCell* block, i32 n) {
    SeriesBuffer* b = series_buffer(block);
    i64 pos = pick_at(series_index(block), n, b->used_bytes() / sizeof(ValueCell));
    return pos < 0 ? nullptr : b->head_cells() + pos;
}

// A string's character at a pick position into out (none outside it).
inline void string_pick_to(const ValueCell* str, i32 n, ValueCell* out) {
    SeriesBuffer* b = series_buffer(str);
    i64 pos = pick_at(series_index(str), n, b->used_bytes() >> unit_shift(b->unit()));
    if (pos < 0) cell_init(out, TYPE_NONE);
    else dt::char_box(out, string_char_at(str, static_cast<u32>(pos)));
}

// The value at one level of a read: cur's selector sel (a word, an integer
// or a string; a get-word or a paren is the caller's) in the cell it lives
// in, or in *scratch when it lives in none (a map's value, a character,
// none outside a block); null when the general walk must answer. cur may
// be scratch itself.
inline const ValueCell* path_level_read(const ValueCell* cur, const ValueCell* sel,
                                        ValueCell* scratch) {
    u32 et = sel->type();
    u32 ct = cur->type();
    if (ct == TYPE_OBJECT) {
        if (!field_word_type(et)) return nullptr;
        i32 index;
        ValueCell* slot = object_field_slot(cur, sel, &index);
        if (!slot || slot->header == 0 || slot->type() == TYPE_UNSET) return nullptr;
        return slot;
    }
    if (ct == TYPE_BLOCK) {
        if (et == TYPE_INTEGER) {
            ValueCell* cell = block_cell_at(cur, dt::int_get(sel));
            if (cell) return cell;
            cell_init(scratch, TYPE_NONE);
            return scratch;
        }
        if (et == TYPE_WORD) return block_select_word(cur, word_symbol(sel), true);
        return nullptr;
    }
    if (ct == TYPE_STRING) {
        if (et != TYPE_INTEGER) return nullptr;
        string_pick_to(cur, dt::int_get(sel), scratch);
        return scratch;
    }
    if (ct == TYPE_MAP) {
        if (!(field_word_type(et) || et == TYPE_INTEGER || et == TYPE_STRING)) return nullptr;
        ValueCell found;
        if (!map_select_quick(cur, sel, &found)) return nullptr;
        *scratch = found;
        return scratch;
    }
    if (ct == TYPE_DATE) {
        // An accessor whose value is an integer (year, weekday...), as the
        // date's path answers it; the others are the general walk's.
        i32 n;
        if (et != TYPE_WORD || !date_field_integer(cur, date_field_index(sel), &n)) return nullptr;
        integer_box(scratch, n);
        return scratch;
    }
    if (ct == TYPE_TIME) {
        // hour, minute and second (by word or as 1, 2 and 3), as the time's
        // path answers them; the errors (another selector, an hour count
        // beyond 32 bits) are the general walk's.
        i32 field = -1;
        if (et == TYPE_WORD) field = time_field_index(sel);
        else if (et == TYPE_INTEGER) field = dt::int_get(sel);
        double seconds = cur->get_float();
        i32 n;
        if (field == TIME_FIELD_SECOND) {
            float_make_at(scratch, std::fmod(seconds, TIME_SECS_MINUTE));
            return scratch;
        }
        if (field == TIME_FIELD_MINUTE) n = time_minutes(seconds);
        else if (field != TIME_FIELD_HOUR || !time_hours_fit(seconds, &n)) return nullptr;
        integer_box(scratch, n);
        return scratch;
    }
    return nullptr;
}

// The store at the last level of a set-path: value into cur's selector
// sel; false, with nothing done, when the general walk must do it.
inline bool path_level_store(const ValueCell* cur, const ValueCell* sel, const ValueCell* value) {
    u32 et = sel->type();
    u32 ct = cur->type();
    if (ct == TYPE_OBJECT) {
        if (!field_word_type(et)) return false;
        i32 index;
        ValueCell* slot = object_field_slot(cur, sel, &index);
        return slot && object_field_store(cur, slot, index, value);
    }
    if (ct == TYPE_BLOCK) {
        if (et != TYPE_INTEGER) return false;
        ValueCell* cell = block_cell_at(cur, dt::int_get(sel));
        if (!cell || series_has_owner(cur)) return false;
        *cell = *value;
        return true;
    }
    if (ct == TYPE_MAP) {
        if (!(field_word_type(et) || et == TYPE_INTEGER || et == TYPE_STRING)) return false;
        return map_store_existing(cur, sel, value);
    }
    return false;
}

}  // namespace zan
