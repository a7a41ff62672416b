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
// owner watches, a pattern and a value of the kinds below. Anything else,
// a parse-mode pattern (block, bitset) and a function value included, is
// the evaluated body's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/interrupt.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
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
    if (all && plain && size > 0 && units_left(seek) >= REPLACE_ONE_PASS_UNITS &&
        !shares_buffer(pat, own) && !shares_buffer(value, own)) {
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
