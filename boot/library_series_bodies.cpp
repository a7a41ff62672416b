// The C++ bodies of empty?, first, second, third, last and last? (see
// library_bodies.h). Each calls the same action entries as its source
// (length? and pick), for the series whose pick and length? raise nothing
// and run no code of the language; any other argument is the evaluated
// body's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/eval/interp/library_calls.h"
#include "runtime/typesystem/actions.h"

namespace zan {

namespace {

// The series a C++ body takes: the block-like ones, the text ones and binary.
bool plain_series(u32 t) {
    switch (t) {
        case TYPE_BLOCK: case TYPE_PAREN: case TYPE_HASH: case TYPE_PATH: case TYPE_LIT_PATH:
        case TYPE_SET_PATH: case TYPE_GET_PATH: case TYPE_STRING: case TYPE_FILE: case TYPE_URL:
        case TYPE_TAG: case TYPE_EMAIL: case TYPE_REF: case TYPE_BINARY:
            return true;
        default:
            return false;
    }
}

// length? of a copy of the series cell (length? may move the index of the
// cell it is given back to the tail).
i32 length_of(const ValueCell* series) {
    ValueCell copy = *series;
    return action_length_q_dispatch(&copy);
}

// pick s n, its result in the frame's result cell.
void pick_result(ValueCell* series, i32 n) {
    ValueCell index;
    integer_box(&index, n);
    ValueCell picked = *action_pick_dispatch(series, n, &index);
    stack_set_last_reset(&picked);
}

// first, second, third: pick s n.
template <i32 n>
void pick_entry(Node ctx) {
    ValueCell* s = stack_arg(0);
    if (!library_body_may_run(ctx) || !plain_series(s->type())) {
        library_function_entry(ctx);
        return;
    }
    pick_result(s, n);
}

void logic_result(bool v) {
    ValueCell made;
    logic_box(&made, v);
    stack_set_last_reset(&made);
}

}  // namespace

// either data [zero? length? data][true]: a none is the evaluated body's
// (it reads the word true).
void library_empty_q_entry(Node ctx) {
    ValueCell* data = stack_arg(0);
    u32 t = data->type();
    if (!library_body_may_run(ctx) || !(plain_series(t) || t == TYPE_MAP)) {
        library_function_entry(ctx);
        return;
    }
    logic_result(length_of(data) == 0);
}

namespace {

// The series the quick cases take: those whose pick and length? the
// actions' fast helpers answer.
constexpr u64 k_quick_series = (u64(1) << TYPE_BLOCK) | (u64(1) << TYPE_STRING) |
                               (u64(1) << TYPE_FILE) | (u64(1) << TYPE_URL) |
                               (u64(1) << TYPE_TAG) | (u64(1) << TYPE_EMAIL) |
                               (u64(1) << TYPE_BINARY);

// Whether a quick case may answer on the series a: one it takes, with room
// for the walker's call; the caller noted as the call notes it (the forms
// take the quick cases only in code outside the library).
bool quick_may_answer(const ValueCell* a) {
    if (!((k_quick_series >> a->type()) & 1) || !library_quick_room()) return false;
    g_library_caller_is_library = false;
    return true;
}

// pick a n through pick's fast helper.
bool pick_quick_at(const ValueCell* a, i32 n, ValueCell* out) {
    ValueCell args[2];
    args[0] = *a;
    integer_box(args + 1, n);
    return series_pick_quick(args, out);
}

template <i32 n>
bool pick_quick(ValueCell* a, ValueCell* out) {
    return quick_may_answer(a) && pick_quick_at(a, n, out);
}

// pick s length? s
bool last_quick(ValueCell* a, ValueCell* out) {
    if (!quick_may_answer(a)) return false;
    ValueCell len;
    return series_length_quick(a, &len) && pick_quick_at(a, integer_get(&len), out);
}

// zero? length? data
bool empty_q_quick(ValueCell* a, ValueCell* out) {
    if (!quick_may_answer(a)) return false;
    ValueCell len;
    if (!series_length_quick(a, &len)) return false;
    logic_box(out, integer_get(&len) == 0);
    return true;
}

}  // namespace

// (pick may give the unset! a block holds.)
constexpr ActionQuickRow k_first_quick = action_quick_pure_row(pick_quick<1>, true, k_quick_series);
constexpr ActionQuickRow k_second_quick = action_quick_pure_row(pick_quick<2>, true, k_quick_series);
constexpr ActionQuickRow k_third_quick = action_quick_pure_row(pick_quick<3>, true, k_quick_series);
constexpr ActionQuickRow k_last_quick = action_quick_pure_row(last_quick, true, k_quick_series);
constexpr ActionQuickRow k_empty_q_quick = action_quick_pure_row(empty_q_quick, false, k_quick_series);

void library_first_entry(Node ctx) { pick_entry<1>(ctx); }
void library_second_entry(Node ctx) { pick_entry<2>(ctx); }
void library_third_entry(Node ctx) { pick_entry<3>(ctx); }

// pick s length? s
void library_last_entry(Node ctx) {
    ValueCell* s = stack_arg(0);
    if (!library_body_may_run(ctx) || !plain_series(s->type())) {
        library_function_entry(ctx);
        return;
    }
    pick_result(s, length_of(s));
}

// 1 = length? series
void library_last_q_entry(Node ctx) {
    ValueCell* s = stack_arg(0);
    if (!library_body_may_run(ctx) || !plain_series(s->type())) {
        library_function_entry(ctx);
        return;
    }
    logic_result(length_of(s) == 1);
}

}  // namespace zan
