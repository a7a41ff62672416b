// The arithmetic and comparisons of integer! and float! operands, and of a
// time! with a number or a time!, computed without a call: what the add,
// subtract, multiply, divide, remainder, or~, and~ and xor~ actions and the
// comparison natives give for them, bit for bit. Every case these do not
// answer (another datatype, an operation that raises an error) is the
// action's: they say false and change nothing.
//
// Operation codes: the math codes (MATH_ADD .. MATH_XOR) and, for the
// comparisons, the compare protocol's codes CMP_EQUAL .. CMP_GREATER_EQUAL.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/integer_ops.h"
#include "runtime/typesystem/plain_compare.h"

namespace zan {

// The float! arithmetic of two doubles: add, subtract, multiply and divide
// in IEEE doubles (divide by zero gives an infinity or a NaN, no error);
// false for every other operation (the action's).
[[gnu::always_inline]] inline bool float_math_checked(i32 op, double a, double b, double* out) {
    switch (op) {
        case MATH_ADD: *out = a + b; return true;
        case MATH_SUBTRACT: *out = a - b; return true;
        case MATH_MULTIPLY: *out = a * b; return true;
        case MATH_DIVIDE: *out = a / b; return true;
        default: return false;
    }
}

// The orderings of two doubles as IEEE orders them (false with a NaN);
// false for the equalities, which depend on the operands' datatypes.
[[gnu::always_inline]] inline bool float_order_checked(i32 op, double a, double b, bool* out) {
    switch (op) {
        case CMP_LESSER: *out = a < b; return true;
        case CMP_LESSER_EQUAL: *out = a <= b; return true;
        case CMP_GREATER: *out = a > b; return true;
        case CMP_GREATER_EQUAL: *out = a >= b; return true;
        default: return false;
    }
}

// Two integers whose plain operation did not apply (overflow, divide):
// the action's result over left, or false when the action raises an error
// or the operation has no inline form. An overflowing add, subtract or
// multiply gives the exact float!; an exact divide keeps the integer!
// cell (its header too, as the action does), an inexact one gives the
// float! quotient.
__attribute__((noinline)) inline bool int_math_wide(i32 op, ValueCell* left, i32 a, i32 b) {
    switch (op) {
        // (Each case with its own constant code: one instruction each.)
        case MATH_ADD:
            float_make_at(left, int_math_as_float(MATH_ADD, a, b));
            return true;
        case MATH_SUBTRACT:
            float_make_at(left, int_math_as_float(MATH_SUBTRACT, a, b));
            return true;
        case MATH_MULTIPLY:
            float_make_at(left, int_math_as_float(MATH_MULTIPLY, a, b));
            return true;
        case MATH_DIVIDE: {
            i32 q;
            bool exact;
            if (!int_divide_checked(a, b, &q, &exact)) return false;
            if (exact) integer_set(left, q);
            else float_make_at(left, int_math_as_float(MATH_DIVIDE, a, b));
            return true;
        }
        default: return false;
    }
}

// A comparison of two numbers as doubles, its logic! answer put in out: =
// and <> approximate (float_almost_equal), == exact and false unless
// same_type, the orderings as IEEE orders. False (out unchanged) where the
// ordering is not answered here.
[[gnu::always_inline]] inline bool float_compare_at(i32 op, double a, double b, bool same_type,
                                                    ValueCell* out) {
    bool r;
    switch (op) {
        case CMP_EQUAL: r = float_almost_equal(a, b); break;
        case CMP_NOT_EQUAL: r = !float_almost_equal(a, b); break;
        case CMP_STRICT_EQUAL: r = same_type && a == b; break;
        default:
            if (!float_order_checked(op, a, b, &r)) return false;
    }
    logic_box(out, r);
    return true;
}

// A time! on the left and a time!, integer! or float! on the right, as the
// time! actions answer: the comparisons as float! compares them; add and
// subtract a time!, multiply and divide by a number a time!, a time!
// divided by a time! a float! ratio. False for every other case.
__attribute__((noinline)) inline bool time_op_inline(i32 op, bool compare, ValueCell* left,
                                                     const ValueCell* right) {
    u32 rt = right->type();
    if (left->type() != TYPE_TIME || !(rt == TYPE_TIME || rt == TYPE_INTEGER || rt == TYPE_FLOAT))
        return false;
    double a = left->get_float();
    double b = rt == TYPE_INTEGER ? static_cast<double>(integer_get(right)) : right->get_float();
    if (compare) return float_compare_at(op, a, b, rt == TYPE_TIME, left);
    u32 type = TYPE_TIME;
    if (rt == TYPE_TIME) {
        if (op == MATH_DIVIDE) type = TYPE_FLOAT;
        else if (op == MATH_MULTIPLY) return false;
    }
    double r;
    if (!float_math_checked(op, a, b, &r)) return false;
    float_make_typed_at(left, type, r);
    return true;
}

// A pair! (left) added to, subtracted from or multiplied by a pair! or an
// integer!, as the pair! action answers when both components stay 32-bit
// integers. False for every other case (a component overflowing becomes a
// point, divisions may raise errors: the action's).
__attribute__((noinline)) inline bool pair_op_inline(i32 op, ValueCell* left,
                                                     const ValueCell* right) {
    if (op < MATH_ADD || op > MATH_MULTIPLY) return false;
    i32 rx, ry;
    if (right->type() == TYPE_PAIR) {
        rx = pair_x(right);
        ry = pair_y(right);
    } else if (right->type() == TYPE_INTEGER) {
        rx = ry = integer_get(right);
    } else {
        return false;
    }
    i32 nx, ny;
    if (!int_math_checked(op, pair_x(left), rx, &nx) || !int_math_checked(op, pair_y(left), ry, &ny))
        return false;
    pair_make_at(left, nx, ny);
    return true;
}

// At least one float! operand and the other an integer! or float!.
// Arithmetic: add, subtract, multiply and divide in IEEE doubles (the
// float action divides by zero without an error), a float! result.
// Comparisons: = and <> approximate (float_almost_equal), == exact and
// false across datatypes, the orderings as IEEE orders (false with a NaN).
__attribute__((noinline)) inline bool float_op_inline(i32 op, bool compare, ValueCell* left,
                                                      const ValueCell* right) {
    u32 lt = left->type(), rt = right->type();
    if (!((lt == TYPE_FLOAT || lt == TYPE_INTEGER) && (rt == TYPE_FLOAT || rt == TYPE_INTEGER)))
        return time_op_inline(op, compare, left, right);
    double a = lt == TYPE_FLOAT ? left->get_float() : static_cast<double>(integer_get(left));
    double b = rt == TYPE_FLOAT ? right->get_float() : static_cast<double>(integer_get(right));
    if (compare) return float_compare_at(op, a, b, lt == rt, left);
    double r;
    if (!float_math_checked(op, a, b, &r)) return false;
    float_make_at(left, r);
    return true;
}

// The math operation op on left and right, the result over left; false
// (nothing changed) when the action has to run.
__attribute__((always_inline)) inline bool number_math_inline(i32 op, ValueCell* left,
                                                              const ValueCell* right) {
    if (__builtin_expect(left->type() == TYPE_INTEGER && right->type() == TYPE_INTEGER, 1)) {
        i32 a = integer_get(left), b = integer_get(right), r;
        if (__builtin_expect(int_math_checked(op, a, b, &r), 1)) {
            cell_init(left, TYPE_INTEGER, 0, static_cast<u32>(r), 0);
            return true;
        }
        return int_math_wide(op, left, a, b);
    }
    if (left->type() == TYPE_FLOAT && right->type() == TYPE_FLOAT) {
        double r;
        if (!float_math_checked(op, left->get_float(), right->get_float(), &r)) return false;
        float_make_at(left, r);
        return true;
    }
    if (left->type() == TYPE_LOGIC && right->type() == TYPE_LOGIC && op >= MATH_OR &&
        op <= MATH_XOR) {
        // (As the logic! action computes them.)
        bool x = logic_get(left), y = logic_get(right);
        logic_box(left, op == MATH_AND ? (x && y) : op == MATH_OR ? (x || y) : x != y);
        return true;
    }
    if (left->type() == TYPE_PAIR) return pair_op_inline(op, left, right);
    return float_op_inline(op, false, left, right);
}

// The comparison op on left and right, the logic! answer over left; false
// (nothing changed) when the comparison has to run in full. Chars, text
// and words are answered too (plain_compare.h).
__attribute__((always_inline)) inline bool number_compare_inline(i32 op, ValueCell* left,
                                                                 const ValueCell* right) {
    if (__builtin_expect(left->type() == TYPE_INTEGER && right->type() == TYPE_INTEGER, 1)) {
        bool r = int_compare(op, integer_get(left), integer_get(right));
        logic_box(left, r);
        return true;
    }
    bool r;
    if (left->type() == TYPE_FLOAT && right->type() == TYPE_FLOAT &&
        float_order_checked(op, left->get_float(), right->get_float(), &r)) {
        logic_box(left, r);
        return true;
    }
    return float_op_inline(op, true, left, right) || plain_compare_inline(op, left, right);
}

}  // namespace zan
