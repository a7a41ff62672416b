// The C++ bodies of empty?, first, second, third, last and last? (see
// library_bodies.h). Each calls the same action entries as its source
// (length? and pick), for the series whose pick and length? raise nothing
// and run no code of the language; any other argument is the evaluated
// body's.
#include "boot/library_bodies.h"
#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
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
