// The C++ body of replace (see library_bodies.h), for its find mode on
// text and binary. The source forms the pattern when the series is text
// and the pattern is not text (or is a tag), then, from the series on:
//
//     while [seek: either case [find/case seek :pattern][find seek :pattern]] [
//         seek: change/part seek value length? :pattern
//         unless all [break]
//     ]
//     series
//
// (/deep changes nothing on text or binary: the parse mode is only for
// lists or rule patterns.) The C++ body makes the same calls through the
// actions' own entries (form, find, change), for the arguments whose
// calls raise nothing and run no code of the language: a series that no
// owner watches, a pattern and a value of the kinds below (with /all, the
// matches found and the new text made by its own loop over the units, in
// one change). Anything else,
// a parse-mode pattern (block, bitset) and a function value included, is
// the evaluated body's.
#include <vector>

#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/case_folding.h"
#include "runtime/core/interrupt.h"
#include "runtime/core/unicode.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/text_scan.h"
#include "runtime/typesystem/actions.h"

namespace zan {

namespace {

// The positions of the arguments and refinements in the frame.
constexpr u32 ARG_SERIES = 0, ARG_PATTERN = 1, ARG_VALUE = 2, ARG_ALL = 3, ARG_CASE = 5;

// Whether a series cell stands at an index of its own (not before its head).
bool indexed_plainly(const ValueCell* v) { return series_index(v) >= 0; }

// The patterns taken on text: text (a tag is formed) and the plain values
// whose form runs nothing and raises nothing.
bool text_pattern(const ValueCell* p) {
    u32 t = p->type();
    if (type_string_like(t)) return indexed_plainly(p);
    switch (t) {
        case TYPE_CHAR: case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_WORD: case TYPE_LOGIC:
        case TYPE_NONE:
            return true;
        default:
            return false;
    }
}

// The values change puts into text without running anything or raising:
// those taken as patterns, and a block of them (formed item by item).
bool text_value(const ValueCell* v) {
    if (v->type() != TYPE_BLOCK) return text_pattern(v);
    if (!indexed_plainly(v)) return false;
    SeriesBuffer* b = series_buffer(v);
    u32 cells = b->used_bytes() / sizeof(ValueCell);
    for (u32 k = static_cast<u32>(series_index(v)); k < cells; k++)
        if (!text_pattern(&b->head_cells()[k])) return false;
    return true;
}

// Whether the C++ body takes the call: text or binary, and a pattern and a
// value it computes the source's answer for.
bool replace_taken(const ValueCell* series, const ValueCell* pattern, const ValueCell* value) {
    u32 st = series->type();
    if (!indexed_plainly(series) || (series_buffer(series)->flags & SERIES_OWNED)) return false;
    if (type_string_like(st)) return text_pattern(pattern) && text_value(value);
    if (st != TYPE_BINARY) return false;
    u32 pt = pattern->type(), vt = value->type();
    return (pt == TYPE_BINARY || pt == TYPE_STRING) && indexed_plainly(pattern) &&
           (vt == TYPE_BINARY || vt == TYPE_STRING) && indexed_plainly(value);
}

// Whether a text cell, or a text in a block of them, lies in the series'
// own buffer: the source would then insert or search text that its own
// changes keep altering.
bool shares_buffer(const ValueCell* v, const SeriesBuffer* own) {
    u32 t = v->type();
    if (type_string_like(t) || t == TYPE_BINARY) return series_buffer(v) == own;
    if (t != TYPE_BLOCK) return false;
    SeriesBuffer* b = series_buffer(v);
    u32 cells = b->used_bytes() / sizeof(ValueCell);
    for (u32 k = static_cast<u32>(series_index(v)); k < cells; k++)
        if (shares_buffer(&b->head_cells()[k], own)) return true;
    return false;
}

// The units left from a cell's index (length? of a copy of the cell, as
// length? may move the index of the cell it is given).
i32 units_left(const ValueCell* v) {
    ValueCell measured = *v;
    return action_length_q_dispatch(&measured);
}

// The length from which replace/all makes the changed text in one pass.
constexpr i32 REPLACE_ONE_PASS_UNITS = 1024;

// The units of a text or binary cell from its index to its tail.
struct Units {
    const u8* p;
    u32 unit;
    i32 n;
};
Units units_of(const ValueCell* v) {
    SeriesBuffer* b = series_of(v);
    u32 unit = b->unit();
    u32 sh = unit_shift(unit);
    i32 total = static_cast<i32>(b->used_bytes() >> sh);
    i32 i = series_index(v) < 0 ? 0 : series_index(v);
    if (i > total) i = total;
    return {b->head_ptr() + (static_cast<u64>(i) << sh), unit, total - i};
}

// Copies n units of width from into to's width (never narrower).
void copy_units(u8* to, u32 to_unit, const u8* from, u32 from_unit, i32 n) {
    if (to_unit == from_unit && n * to_unit <= 8) {
        for (i32 k = 0; k < n * static_cast<i32>(to_unit); k++) to[k] = from[k];
        return;
    }
    if (to_unit == from_unit) {
        std::memcpy(to, from, static_cast<size_t>(n) * to_unit);
        return;
    }
    for (i32 k = 0; k < n; k++)
        unicode_put_unit(to + static_cast<u64>(k) * to_unit, to_unit,
                         unicode_get_unit(from + static_cast<u64>(k) * from_unit, from_unit));
}

// The starts of the matches find would give one after another, each search
// from the end of the last match (folding case as find does on text).
template <class Found>
void match_starts(const Units& hay, const Units& key, bool fold, Found&& found) {
    i32 len = key.n;
    if (hay.unit == 1 && key.unit == 1 && len == 1) {
        // One byte: a plain scan, folded through the byte table find uses.
        u8 b = key.p[0];
        if (fold) {
            u8 want = k_case_fold_bytes[b];
            for (i32 i = 0; i < hay.n; i++)
                if (k_case_fold_bytes[hay.p[i]] == want) found(i);
        } else {
            for (i32 i = 0; i < hay.n; i++)
                if (hay.p[i] == b) found(i);
        }
        return;
    }
    if (hay.unit == 1 && key.unit == 1) {
        for (i32 i = 0;;) {
            i32 f = text_scan::find_bytes(hay.p, i, hay.n, key.p, len, fold);
            if (f < 0) return;
            found(f);
            i = f + len;
        }
    }
    std::vector<u32> want(static_cast<size_t>(len));
    for (i32 j = 0; j < len; j++) {
        u32 c = unicode_get_unit(key.p + static_cast<u64>(j) * key.unit, key.unit);
        want[static_cast<size_t>(j)] = fold ? case_fold_fast(c) : c;
    }
    auto unit_at = [&](i32 i) {
        u32 c = unicode_get_unit(hay.p + static_cast<u64>(i) * hay.unit, hay.unit);
        return fold ? case_fold_fast(c) : c;
    };
    for (i32 i = 0; i + len <= hay.n;) {
        if (unit_at(i) == want[0]) {
            i32 j = 1;
            while (j < len && unit_at(i + j) == want[static_cast<size_t>(j)]) j++;
            if (j == len) {
                found(i);
                i += len;
                continue;
            }
        }
        i++;
    }
}

// replace/all on a string! or binary! (series) in one pass: the matches are
// counted first, then the unchanged stretches and put's units between them
// are copied into one new buffer of the exact length, which takes the place
// of the text from the index in one change. False, nothing done, when the
// new text would be too long for one buffer.
bool replace_all_direct(ValueCell* seek, const ValueCell* pat, const ValueCell* put,
                        bool case_sensitive) {
    const bool binary = seek->type() == TYPE_BINARY;
    Units hay = units_of(seek), key = units_of(pat), with = units_of(put);
    const bool fold = !binary && !case_sensitive;
    // The starts are kept for a longer pattern; a one-unit pattern, whose
    // matches may be as many as the units, is searched again instead.
    std::vector<i32> starts;
    const bool keep = key.n > 1;
    i64 count = 0;
    match_starts(hay, key, fold, [&](i32 m) {
        count++;
        if (keep) starts.push_back(m);
    });
    if (count == 0) return true;
    u32 unit = binary ? 1 : (hay.unit > with.unit ? hay.unit : with.unit);
    i64 out_n = hay.n + count * (i64(with.n) - key.n);
    if (out_n * unit > 0x3FFFFFFF) return false;
    i32 total = hay.n;
    ValueCell* out = binary ? binary_push_new(static_cast<u32>(out_n))
                            : string_make_at_unit(unset_push(), static_cast<u32>(out_n), unit);
    // (The allocation may have moved the buffers: their addresses again.
    // A second search finds the same matches: nothing changed between.)
    hay = units_of(seek);
    key = units_of(pat);
    with = units_of(put);
    SeriesBuffer* ob = series_of(out);
    u8* to = ob->head_ptr();
    i32 from = 0;
    auto put_one = [&](i32 m) {
        copy_units(to, unit, hay.p + static_cast<u64>(from) * hay.unit, hay.unit, m - from);
        to += static_cast<u64>(m - from) * unit;
        copy_units(to, unit, with.p, with.unit, with.n);
        to += static_cast<u64>(with.n) * unit;
        from = m + key.n;
    };
    if (keep) {
        for (i32 m : starts) put_one(m);
    } else {
        match_starts(hay, key, fold, put_one);
    }
    copy_units(to, unit, hay.p + static_cast<u64>(from) * hay.unit, hay.unit, total - from);
    to += static_cast<u64>(total - from) * unit;
    ob->tail = heap_off(to);
    action_change_dispatch(seek, out, total, false, 1);
    return true;
}

bool refinement_set(u32 at) {
    const ValueCell* r = stack_arg(at);
    return r->type() == TYPE_LOGIC && logic_get(r);
}

}  // namespace

void library_replace_entry(Node ctx) {
    ValueCell* series = stack_arg(ARG_SERIES);
    ValueCell* pattern = stack_arg(ARG_PATTERN);
    ValueCell* value = stack_arg(ARG_VALUE);
    if (!library_body_may_run(ctx) || g_interp.tracing || g_interrupt_pending ||
        !replace_taken(series, pattern, value)) {
        library_function_entry(ctx);
        return;
    }
    bool all = refinement_set(ARG_ALL);
    bool case_sensitive = refinement_set(ARG_CASE);
    // The series as given is the answer; change leaves its results in the
    // frame's result cell, which is the series argument's.
    ValueCell* answer = stack_push(series);
    ValueCell* pat;
    u32 pt = pattern->type();
    if (type_string_like(series->type()) && (!type_string_like(pt) || pt == TYPE_TAG)) {
        pat = string_push_new(16);
        ValueCell* held = stack_push(pattern);
        action_form_dispatch(held, pat, nullptr, FORM_NO_LIMIT);
        g_stack.top = held;
    } else {
        pat = stack_push(pattern);
    }
    // length? :pattern (length? may move the index of the cell it is given).
    ValueCell measured = *pat;
    i32 size = action_length_q_dispatch(&measured);
    ValueCell* seek = stack_push(answer);
    // (Appending and changing leave their results in the series argument's
    // cell; the answer is kept apart.)
    const bool binary = answer->type() == TYPE_BINARY;
    const SeriesBuffer* own = series_buffer(answer);
    ValueCell* mark = g_stack.top;
    // (Stretches of a string! or binary! go into the new text as they are;
    // other text types would bring their marks, a tag's brackets.)
    const bool plain = binary || answer->type() == TYPE_STRING;
    // What each change puts in, made once, when the text is long enough
    // that moving its tail at each change would cost more than making it
    // anew (a short text is changed in place).
    ValueCell* put = nullptr;
    i32 put_units = 0;
    const bool separate = all && plain && size > 0 && !shares_buffer(pat, own) &&
                          !shares_buffer(value, own);
    if (separate && (!binary || pat->type() == TYPE_BINARY)) {
        // The value's units made once, then every change in one pass.
        put = binary ? binary_push_new(16) : string_push_new(16);
        action_append_dispatch(put, value, -1, false, 1);
        if (replace_all_direct(seek, pat, put, case_sensitive)) {
            ValueCell made = *answer;
            stack_set_last_reset(&made);
            return;
        }
        put = nullptr;
        g_stack.top = mark;
    }
    if (separate && units_left(seek) >= REPLACE_ONE_PASS_UNITS) {
        put = binary ? binary_push_new(16) : string_push_new(16);
        action_append_dispatch(put, value, -1, false, 1);
        put_units = units_left(put);
        if (put_units == size) {
            put = nullptr;
            g_stack.top = mark;
        }
        mark = g_stack.top;
    }
    if (put) {
        // Each change would move the whole tail; the same text is made in
        // one pass instead: the stretches between the matches and the
        // value's text after each, then put in place of the tail in one
        // change. The search from after each change sees the source's own
        // text there, so it finds the same matches.
        i32 total = units_left(seek);
        // Room for the text as it stands (and an eighth more where the
        // value is the longer), in the series' own unit: no regrowth for
        // the shrinking changes, no widening on the way.
        u64 room = u64(total) + (put_units > size ? u64(total) / 8 : 0) + 16;
        const u64 most = 0x3FFFFFFFu / (binary ? 1 : own->unit());
        if (room > most) room = most;
        ValueCell* out;
        if (binary) {
            out = binary_push_new(static_cast<u32>(room));
        } else {
            out = string_make_at_unit(unset_push(), static_cast<u32>(room), own->unit());
        }
        ValueCell* from = stack_push(seek);
        i32 start = series_index(seek);
        mark = g_stack.top;
        bool any_found = false;
        while (true) {
            ValueCell* found = action_find_dispatch(from, pat, nullptr, false, case_sensitive,
                                                    false, false, nullptr, nullptr, false, false,
                                                    false, false);
            if (found->type() == TYPE_NONE || found->type() == TYPE_LOGIC) break;
            i32 at = series_index(found);
            g_stack.top = mark;
            any_found = true;
            action_append_dispatch(out, from, at - series_index(from), false, 1);
            action_append_dispatch(out, put, -1, false, 1);
            i32 end = at + size;
            if (end > start + total) end = start + total;
            series_set_index(from, end);
        }
        g_stack.top = mark;
        if (any_found) {
            action_append_dispatch(out, from, -1, false, 1);
            action_change_dispatch(seek, out, total, false, 1);
        }
    } else {
        while (true) {
            ValueCell* found = action_find_dispatch(seek, pat, nullptr, false, case_sensitive,
                                                    false, false, nullptr, nullptr, false, false,
                                                    false, false);
            if (found->type() == TYPE_NONE || found->type() == TYPE_LOGIC) break;
            *seek = *found;
            g_stack.top = mark;
            action_change_dispatch(seek, value, size, false, 1);
            *seek = *stack_result();
            if (!all) break;
        }
    }
    ValueCell made = *answer;
    stack_set_last_reset(&made);
}

}  // namespace zan
