// The inline number operations the evaluator's operator step uses, checked
// against the actions they stand in for: over a grid of integer! and float!
// operands (limits, signed zeros, NaN, infinities, values that are
// approximately but not exactly equal) each operation either gives the
// action's result cell bit for bit or declines, and it declines whenever
// the action raises an error.
#include <sstream>
#include <string>
#include <vector>

#include "number_test_support.h"
#include "runtime/datatypes/pair.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/typesystem/integer_ops.h"
#include "runtime/typesystem/number_infix.h"

namespace zan::test {
namespace {

bool same_cell(const ValueCell& x, const ValueCell& y);

class NumberInfixTest : public NumberTest {
protected:
    // What an entry gave: its result cell, or the error it raised.
    struct Outcome {
        bool raised = false;
        Err error{};
        ValueCell value{};
    };
    template <class F>
    static Outcome outcome_of(F f) {
        StackMark mark;
        stack_mark_try(nullptr);
        Outcome o;
        try {
            o.value = f();
        } catch (const ThrowSignal& s) {
            mark.restore();
            cycles_reset();
            EXPECT_EQ(s.code, THROW_ERROR);
            o.raised = true;
            o.error = g_raw_error;
            return o;
        }
        mark.restore();
        return o;
    }

    // Each comparison of a and b answered inline is the comparison action's
    // answer; a declined one leaves a unchanged and, when declines_only_raises
    // is set, is one the action raises an error for (or a float on the left,
    // which is the float action's).
    static void compares_as_the_action(const ValueCell& a, const ValueCell& b,
                                       bool declines_only_raises) {
        for (i32 op = CMP_EQUAL; op <= CMP_GREATER_EQUAL; op++) {
            ValueCell left = a;
            ValueCell x = a, y = b;
            Outcome want = outcome_of([&] {
                ValueCell r;
                logic_box(&r, action_compare(&x, &y, op));
                return r;
            });
            if (!number_compare_inline(op, &left, &b)) {
                if (declines_only_raises) {
                    EXPECT_TRUE(want.raised || a.type() == TYPE_FLOAT) << "op " << op;
                }
                EXPECT_TRUE(same_cell(left, a)) << "op " << op;
                continue;
            }
            ASSERT_FALSE(want.raised) << "op " << op;
            ASSERT_EQ(left.type(), TYPE_LOGIC);
            EXPECT_EQ(logic_get(&left), logic_get(&want.value)) << "op " << op;
        }
    }
    // The action's result of a op b into *out; false when it raised an error.
    static bool action_result(const ValueCell& a, i32 op, const ValueCell& b, ValueCell* out) {
        StackMark mark;
        stack_mark_try(nullptr);
        try {
            *out = math(a, op, b);
        } catch (const ThrowSignal& s) {
            mark.restore();
            cycles_reset();
            EXPECT_EQ(s.code, THROW_ERROR);
            return false;
        }
        mark.restore();
        return true;
    }
};

// A cell with the new-line flag set, as a value read from the start of a
// line of a block carries it.
ValueCell on_new_line(ValueCell c) {
    c.header |= CELL_NEW_LINE;
    return c;
}

std::vector<ValueCell> operand_grid() {
    const double eps = 2.220446049250313e-16;
    return {
        I(0), I(1), I(-1), I(3), I(7), I(-7), I(65536), I(2147483647), I(-2147483647 - 1),
        F(0.0), F(-0.0), F(1.0), F(3.0), F(0.1), F(0.2), F(0.30000000000000004), F(0.3),
        F(1.0 + 8 * eps), F(1.0 + 64 * eps), F(2147483648.0), F(1e308), F(-1e308), F(5e-324),
        F(kNaN), F(kInf), F(-kInf), on_new_line(I(6)), on_new_line(F(6.0)),
    };
}

bool same_cell(const ValueCell& x, const ValueCell& y) {
    return x.header == y.header && x.data1 == y.data1 && x.data2 == y.data2 &&
           x.data3 == y.data3;
}
// The same but for the new-line flag: the operator step has always given
// integer results a fresh cell where the integer action keeps the left
// operand's flag (KnownAnswers pins the flag where it matters).
bool same_value(const ValueCell& x, const ValueCell& y) {
    ValueCell a = x, b = y;
    a.header &= ~CELL_NEW_LINE;
    b.header &= ~CELL_NEW_LINE;
    return same_cell(a, b);
}

std::string show(const ValueCell& c) {
    std::ostringstream s;
    s << "type " << c.type() << " header " << std::hex << c.header << " data " << c.data1 << ' '
      << c.data2 << ' ' << c.data3;
    if (c.type() == TYPE_FLOAT) s << " (" << c.get_float() << ')';
    if (c.type() == TYPE_INTEGER) s << " (" << std::dec << integer_get(&c) << ')';
    return s.str();
}

TEST_F(NumberInfixTest, ArithmeticMatchesTheActionsOrDeclines) {
    const i32 ops[] = {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY, MATH_DIVIDE,
                       MATH_REMAINDER, MATH_OR, MATH_AND, MATH_XOR};
    std::vector<ValueCell> grid = operand_grid();
    for (i32 op : ops)
        for (const ValueCell& a : grid)
            for (const ValueCell& b : grid) {
                SCOPED_TRACE(testing::Message() << "op " << op << ": " << show(a) << " with "
                                                << show(b));
                ValueCell expected;
                bool ok = action_result(a, op, b, &expected);
                ValueCell left = a;
                bool inline_done = number_math_inline(op, &left, &b);
                if (!inline_done) {
                    EXPECT_TRUE(same_cell(left, a)) << "changed when declining: " << show(left);
                    // The four arithmetic operations on numbers decline only
                    // where the action raises its error.
                    if (op <= MATH_DIVIDE) {
                        EXPECT_FALSE(ok);
                    }
                    continue;
                }
                ASSERT_TRUE(ok) << "answered where the action raises an error";
                EXPECT_TRUE(same_value(left, expected))
                    << "inline " << show(left) << ", action " << show(expected);
            }
}

TEST_F(NumberInfixTest, ComparisonsMatchTheComparisonProtocol) {
    const i32 ops[] = {CMP_EQUAL, CMP_NOT_EQUAL, CMP_STRICT_EQUAL, CMP_LESSER,
                       CMP_LESSER_EQUAL, CMP_GREATER, CMP_GREATER_EQUAL};
    std::vector<ValueCell> grid = operand_grid();
    for (i32 op : ops)
        for (const ValueCell& a : grid)
            for (const ValueCell& b : grid) {
                SCOPED_TRACE(testing::Message() << "compare " << op << ": " << show(a)
                                                << " with " << show(b));
                ValueCell left = a;
                ASSERT_TRUE(number_compare_inline(op, &left, &b));
                ValueCell expected;
                logic_box(&expected, cmp(a, op, b));
                EXPECT_TRUE(same_cell(left, expected)) << "inline " << show(left);
            }
}

// A few answers spelled out, so that an action and the inline form that
// went wrong together would still be caught.
TEST_F(NumberInfixTest, KnownAnswers) {
    struct Case {
        ValueCell a;
        i32 op;
        ValueCell b;
        ValueCell expected;
    } const cases[] = {
        {I(1), MATH_DIVIDE, I(3), F(1.0 / 3.0)},
        {I(6), MATH_DIVIDE, I(3), I(2)},
        // An exact divide keeps the left cell, as the action does; a float
        // result is a fresh cell.
        {on_new_line(I(6)), MATH_DIVIDE, I(3), on_new_line(I(2))},
        {on_new_line(I(6)), MATH_DIVIDE, I(4), F(1.5)},
        {on_new_line(F(6.0)), MATH_DIVIDE, I(3), F(2.0)},
        {F(1.0), MATH_DIVIDE, I(0), F(kInf)},
        {I(2147483647), MATH_ADD, I(1), F(2147483648.0)},
        {I(1), MATH_ADD, F(0.5), F(1.5)},
        {F(0.5), MATH_MULTIPLY, I(-4), F(-2.0)},
        {I(-2147483647 - 1), MATH_SUBTRACT, F(1.0), F(-2147483649.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << ": " << show(c.a));
        ValueCell left = c.a;
        ASSERT_TRUE(number_math_inline(c.op, &left, &c.b));
        EXPECT_TRUE(same_cell(left, c.expected)) << show(left);
    }
    struct CmpCase {
        ValueCell a;
        i32 op;
        ValueCell b;
        bool expected;
    } const compares[] = {
        {F(0.1 + 0.2), CMP_EQUAL, F(0.3), true},
        {F(0.1 + 0.2), CMP_STRICT_EQUAL, F(0.3), false},
        {I(1), CMP_EQUAL, F(1.0), true},
        {I(1), CMP_STRICT_EQUAL, F(1.0), false},
        {F(kNaN), CMP_EQUAL, F(kNaN), false},
        {F(kNaN), CMP_NOT_EQUAL, F(kNaN), true},
        {F(kNaN), CMP_GREATER_EQUAL, I(0), false},
        {F(-0.0), CMP_LESSER, F(0.0), false},
        {I(2), CMP_GREATER, F(1.5), true},
    };
    for (const CmpCase& c : compares) {
        SCOPED_TRACE(testing::Message() << "compare " << c.op << ": " << show(c.a));
        ValueCell left = c.a;
        ASSERT_TRUE(number_compare_inline(c.op, &left, &c.b));
        ASSERT_EQ(left.type(), TYPE_LOGIC);
        EXPECT_EQ(lget(left), c.expected);
    }
}

// Integer operands at and near the limits of 32 bits, and the values whose
// products and quotients cross them.
const i32 kIntEdges[] = {
    INT32_MIN, INT32_MIN + 1, -65536, -46341, -46340, -7, -3, -2, -1, 0, 1, 2, 3, 7,
    46340, 46341, 65536, INT32_MAX - 1, INT32_MAX,
};
const i32 kIntOps[] = {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY, MATH_DIVIDE,
                       MATH_REMAINDER, MATH_OR, MATH_AND, MATH_XOR};

// The exact result of op in 64 bits (divide and remainder truncate toward
// zero; b is not 0).
i64 wide(i32 op, i64 a, i64 b) {
    switch (op) {
        case MATH_ADD: return a + b;
        case MATH_SUBTRACT: return a - b;
        case MATH_MULTIPLY: return a * b;
        case MATH_DIVIDE: return a / b;
        case MATH_REMAINDER: return a % b;
        case MATH_OR: return a | b;
        case MATH_AND: return a & b;
        default: return a ^ b;
    }
}
bool fits_32(i64 v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The shared integer operations against 64-bit arithmetic: a result is
// given exactly when the true one fits in 32 bits (and, for divide, when it
// is exact); a declined add, subtract or multiply leaves the wrapped value
// and its float! is the exact result rounded once; divide and remainder
// decline exactly for a zero divisor and -2147483648 by -1.
TEST(IntegerOps, MatchWideArithmetic) {
    for (i32 op : kIntOps)
        for (i32 a : kIntEdges)
            for (i32 b : kIntEdges) {
                SCOPED_TRACE(testing::Message() << "op " << op << ": " << a << ", " << b);
                bool division = op == MATH_DIVIDE || op == MATH_REMAINDER;
                IntDivision check = int_division_check(a, b);
                EXPECT_EQ(check, b == 0                      ? IntDivision::zero_divisor
                                 : a == INT32_MIN && b == -1 ? IntDivision::overflow
                                                             : IntDivision::ok);
                i64 exact = division && b == 0 ? 0 : wide(op, a, b);
                if (op == MATH_DIVIDE) {
                    i32 q = 12345;
                    bool is_exact = false;
                    bool done = int_divide_checked(a, b, &q, &is_exact);
                    EXPECT_EQ(done, check == IntDivision::ok);
                    if (!done) {
                        EXPECT_EQ(q, 12345) << "written when declining";
                        continue;
                    }
                    EXPECT_EQ(q, exact);
                    EXPECT_EQ(is_exact, exact * b == a);
                    EXPECT_EQ(int_math_as_float(op, a, b),
                              static_cast<double>(a) / static_cast<double>(b));
                    continue;
                }
                i32 r = 12345;
                bool done = int_math_checked(op, a, b, &r);
                if (division) {
                    EXPECT_EQ(done, check == IntDivision::ok);
                    i32 rr = 12345;
                    EXPECT_EQ(int_remainder_checked(a, b, &rr), done);
                    if (done) {
                        EXPECT_EQ(r, exact);
                        EXPECT_EQ(rr, exact);
                    } else {
                        EXPECT_EQ(r, 12345) << "written when declining";
                    }
                    continue;
                }
                EXPECT_EQ(done, fits_32(exact));
                // Computed or not, the 32 bits are the wrapped result.
                EXPECT_EQ(r, static_cast<i32>(static_cast<u32>(static_cast<u64>(exact))));
                if (!done) {
                    EXPECT_EQ(int_math_as_float(op, a, b), static_cast<double>(exact));
                }
                i32 single = 0;
                bool single_done = op == MATH_ADD        ? int_add_checked(a, b, &single)
                                   : op == MATH_SUBTRACT ? int_subtract_checked(a, b, &single)
                                   : op == MATH_MULTIPLY ? int_multiply_checked(a, b, &single)
                                                         : done;
                EXPECT_EQ(single_done, done);
                if (op <= MATH_MULTIPLY) {
                    EXPECT_EQ(single, r);
                }
            }
}

TEST(IntegerOps, OrderingsMatchWideComparison) {
    const i32 ops[] = {CMP_EQUAL, CMP_NOT_EQUAL, CMP_STRICT_EQUAL, CMP_LESSER,
                       CMP_LESSER_EQUAL, CMP_GREATER, CMP_GREATER_EQUAL};
    for (i32 a : kIntEdges)
        for (i32 b : kIntEdges) {
            i64 x = a, y = b;
            EXPECT_EQ(int_order(a, b), x < y ? -1 : x > y ? 1 : 0) << a << ", " << b;
            const bool expected[] = {x == y, x != y, x == y, x < y, x <= y, x > y, x >= y};
            for (i32 k = 0; k < 7; k++)
                EXPECT_EQ(int_compare(ops[k], a, b), expected[k])
                    << "compare " << ops[k] << ": " << a << ", " << b;
        }
}

// The integer! datatype's own arithmetic entry of a math op code.
void (*integer_entry(i32 op))() {
    switch (op) {
        case MATH_ADD: return integer_add;
        case MATH_SUBTRACT: return integer_subtract;
        case MATH_MULTIPLY: return integer_multiply;
        case MATH_DIVIDE: return integer_divide;
        case MATH_REMAINDER: return integer_remainder;
        case MATH_OR: return integer_or_t;
        case MATH_AND: return integer_and_t;
        default: return integer_xor_t;
    }
}

// Over the edge table, every path that computes integer arithmetic gives
// what the integer! entry gives, or leaves the case to it: the action's
// entry (remainder answers two integers itself), the operator step's
// number_math_inline, the evaluator's integer step int_op_inline (which
// also declines an overflow), integer_do_math without a result cell (the
// wrapped 32 bits, as vector! elements use), and pair! components (an
// integer where the integer! entry gives one, the same errors).
TEST_F(NumberInfixTest, IntegerPathsAgreeWithTheIntegerEntry) {
    for (i32 op : kIntOps)
        for (i32 a : kIntEdges)
            for (i32 b : kIntEdges) {
                SCOPED_TRACE(testing::Message() << "op " << op << ": " << a << ", " << b);
                Outcome entry = outcome_of([&] { return call({I(a), I(b)}, integer_entry(op)); });
                Outcome action = outcome_of([&] { return math(I(a), op, I(b)); });
                ASSERT_EQ(action.raised, entry.raised);
                if (entry.raised) {
                    EXPECT_EQ(action.error, entry.error);
                } else {
                    EXPECT_TRUE(same_cell(action.value, entry.value))
                        << "action " << show(action.value) << ", entry " << show(entry.value);
                }

                ValueCell left = I(a), right = I(b);
                if (number_math_inline(op, &left, &right)) {
                    ASSERT_FALSE(entry.raised) << "answered where the entry raises an error";
                    EXPECT_TRUE(same_value(left, entry.value)) << show(left);
                } else {
                    EXPECT_TRUE(entry.raised) << "declined an integer case";
                    EXPECT_TRUE(same_cell(left, I(a)));
                }

                // (Divide has no integer step: its result may be a float!.)
                if (op != MATH_DIVIDE) {
                    left = I(a);
                    if (int_op_inline(op, &left, &right)) {
                        ASSERT_FALSE(entry.raised);
                        ASSERT_EQ(entry.value.type(), TYPE_INTEGER);
                        EXPECT_TRUE(same_value(left, entry.value)) << show(left);
                    } else {
                        EXPECT_TRUE(entry.raised || entry.value.type() == TYPE_FLOAT);
                        EXPECT_TRUE(same_cell(left, I(a)));
                    }
                }

                if (!entry.raised) {
                    i32 wrapped = static_cast<i32>(static_cast<u32>(
                        static_cast<u64>(wide(op, a, b))));
                    EXPECT_EQ(integer_do_math(a, b, op, nullptr), wrapped);
                }

                ValueCell pa, pb;
                pair_make_at(&pa, a, a);
                pair_make_at(&pb, b, b);
                Outcome pair = outcome_of([&] { return call({pa, pb}, math_action(op)); });
                ASSERT_EQ(pair.raised, entry.raised);
                if (entry.raised) {
                    EXPECT_EQ(pair.error, entry.error);
                } else if (entry.value.type() == TYPE_INTEGER) {
                    ASSERT_EQ(pair.value.type(), TYPE_PAIR) << show(pair.value);
                    EXPECT_EQ(pair_x(&pair.value), integer_get(&entry.value));
                    EXPECT_EQ(pair_y(&pair.value), integer_get(&entry.value));
                } else {
                    EXPECT_NE(pair.value.type(), TYPE_PAIR) << "an inexact pair";
                }
            }
}

// Every other datatype on either side is left to the action, unchanged
// (chars are compared: CharsCompareAsTheActionDoes; a time on the left
// with a number: TimesMatchTheActionsOrDecline).
TEST_F(NumberInfixTest, OtherDatatypesDecline) {
    const ValueCell others[] = {P(0.5), T(60.0), M(1.5), C('a'), NONE()};
    const ValueCell numbers[] = {I(2), F(2.0)};
    for (const ValueCell& o : others)
        for (const ValueCell& n : numbers) {
            SCOPED_TRACE(show(o) + " / " + show(n));
            bool time = o.type() == TYPE_TIME;
            for (i32 op = MATH_ADD; op <= MATH_XOR; op++) {
                ValueCell left = o;
                if (!time || op > MATH_DIVIDE) {
                    EXPECT_FALSE(number_math_inline(op, &left, &n));
                    EXPECT_TRUE(same_cell(left, o));
                }
                left = n;
                EXPECT_FALSE(number_math_inline(op, &left, &o));
                EXPECT_TRUE(same_cell(left, n));
            }
            if (o.type() == TYPE_CHAR) continue;
            for (i32 op = CMP_EQUAL; op <= CMP_GREATER_EQUAL; op++) {
                ValueCell left = o;
                if (!time) {
                    EXPECT_FALSE(number_compare_inline(op, &left, &n));
                    EXPECT_TRUE(same_cell(left, o));
                }
                left = n;
                EXPECT_FALSE(number_compare_inline(op, &left, &o));
                EXPECT_TRUE(same_cell(left, n));
            }
        }
}

// A time on the left, a time, an integer, a float or another datatype on
// the right: each arithmetic operation gives the action's result cell bit
// for bit or declines, unchanged, and declines where the action raises an
// error or hands on (a time times a time, a time plus a date); each
// comparison gives the comparison action's answer or declines.
TEST_F(NumberInfixTest, TimesMatchTheActionsOrDecline) {
    const ValueCell lefts[] = {T(0.0), T(-0.0), T(60.0), T(34200.0), T(-5415.5), T(0.1),
                               T(1e16), T(kNaN), T(kInf)};
    const ValueCell rights[] = {T(0.0), T(2700.0), T(34200.0), T(0.2), T(kNaN), I(0), I(60),
                                I(-1), F(0.0), F(0.5), F(34200.0), F(kInf), P(0.5), C('a'),
                                NONE()};
    for (const ValueCell& a : lefts)
        for (const ValueCell& b : rights) {
            SCOPED_TRACE(show(a) + " with " + show(b));
            for (i32 op = MATH_ADD; op <= MATH_XOR; op++) {
                ValueCell expected;
                bool ok = action_result(a, op, b, &expected);
                ValueCell left = a;
                if (!number_math_inline(op, &left, &b)) {
                    EXPECT_TRUE(same_cell(left, a)) << "op " << op;
                    // The four operations decline a time only where the
                    // action raises or gives another datatype's answer.
                    if (op <= MATH_DIVIDE && b.type() != TYPE_PERCENT && b.type() != TYPE_CHAR &&
                        b.type() != TYPE_NONE) {
                        EXPECT_TRUE(!ok || (op == MATH_MULTIPLY && b.type() == TYPE_TIME))
                            << "op " << op;
                    }
                    continue;
                }
                ASSERT_TRUE(ok) << "op " << op << " answered where the action raises";
                EXPECT_TRUE(same_cell(left, expected))
                    << "op " << op << ": " << show(left) << " for " << show(expected);
            }
            compares_as_the_action(a, b, false);
        }
}

ValueCell XY(i32 x, i32 y) {
    ValueCell c{};
    pair_make_at(&c, x, y);
    return c;
}

// A pair on the left, a pair, an integer or another datatype on the
// right: each arithmetic operation gives the pair action's result cell bit
// for bit or declines, unchanged; add, subtract and multiply by a pair or an
// integer decline only where the action raises or makes a point (a
// component past 32 bits).
TEST_F(NumberInfixTest, PairsMatchTheActionsOrDecline) {
    const i32 big = 2147483647, low = -2147483647 - 1;
    const ValueCell lefts[] = {XY(0, 0), XY(3, 4), XY(-5, 7), XY(big, 1), XY(1, low),
                               on_new_line(XY(2, -2))};
    const ValueCell rights[] = {XY(0, 0), XY(1, -1), XY(-3, 2), XY(big, big), XY(-1, -1),
                                I(0), I(2), I(-1), I(big), F(0.5), F(2.0), P(0.5), C('a'),
                                NONE()};
    for (const ValueCell& a : lefts)
        for (const ValueCell& b : rights) {
            SCOPED_TRACE(show(a) + " with " + show(b));
            for (i32 op = MATH_ADD; op <= MATH_XOR; op++) {
                ValueCell expected;
                bool ok = action_result(a, op, b, &expected);
                ValueCell left = a;
                if (!number_math_inline(op, &left, &b)) {
                    EXPECT_TRUE(same_cell(left, a)) << "op " << op;
                    if (op <= MATH_MULTIPLY && (b.type() == TYPE_PAIR || b.type() == TYPE_INTEGER)) {
                        EXPECT_TRUE(!ok || expected.type() != TYPE_PAIR) << "op " << op;
                    }
                    continue;
                }
                ASSERT_TRUE(ok) << "op " << op << " answered where the action raises";
                EXPECT_TRUE(same_cell(left, expected))
                    << "op " << op << ": " << show(left) << " for " << show(expected);
            }
        }
}

// The pair operations that are answered, as a script meets them.
TEST_F(NumberInfixTest, PairKnownAnswers) {
    struct Row {
        ValueCell a;
        i32 op;
        ValueCell b;
        ValueCell expected;
    };
    const Row rows[] = {
        {XY(3, 4), MATH_ADD, XY(-1, 2), XY(2, 6)},
        {XY(3, 4), MATH_SUBTRACT, XY(-1, 2), XY(4, 2)},
        {XY(3, 4), MATH_MULTIPLY, XY(-1, 2), XY(-3, 8)},
        {XY(3, 4), MATH_ADD, I(10), XY(13, 14)},
        {XY(3, 4), MATH_MULTIPLY, I(-3), XY(-9, -12)},
        {on_new_line(XY(1, 1)), MATH_ADD, XY(1, 1), on_new_line(XY(2, 2))},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(r.a) + " op " + std::to_string(r.op) + " " + show(r.b));
        ValueCell left = r.a;
        ASSERT_TRUE(number_math_inline(r.op, &left, &r.b));
        EXPECT_TRUE(same_cell(left, r.expected)) << show(left);
    }
    ValueCell left = XY(2147483647, 0);
    ValueCell one = XY(1, 0);
    EXPECT_FALSE(number_math_inline(MATH_ADD, &left, &one));
    EXPECT_TRUE(same_cell(left, XY(2147483647, 0)));
}

// The operations on times that are answered: the values a script meets.
TEST_F(NumberInfixTest, TimeKnownAnswers) {
    struct Row {
        ValueCell a;
        i32 op;
        ValueCell b;
        ValueCell expected;
    };
    const Row rows[] = {
        {T(34200.0), MATH_ADD, T(2700.0), T(36900.0)},
        {T(2700.0), MATH_SUBTRACT, T(34200.0), T(-31500.0)},
        {T(34200.0), MATH_ADD, I(60), T(34260.0)},
        {T(34200.0), MATH_SUBTRACT, F(0.5), T(34199.5)},
        {T(34200.0), MATH_MULTIPLY, I(2), T(68400.0)},
        {T(34200.0), MATH_DIVIDE, I(4), T(8550.0)},
        {T(5400.0), MATH_DIVIDE, T(2700.0), F(2.0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(r.a) + " op " + std::to_string(r.op) + " " + show(r.b));
        ValueCell left = r.a;
        ASSERT_TRUE(number_math_inline(r.op, &left, &r.b));
        EXPECT_TRUE(same_cell(left, r.expected)) << show(left);
    }
    ValueCell left = T(34200.0);
    ValueCell right = T(2700.0);
    ASSERT_TRUE(number_compare_inline(CMP_GREATER, &left, &right));
    EXPECT_TRUE(logic_get(&left));
    left = T(34200.0);
    right = I(34200);
    ASSERT_TRUE(number_compare_inline(CMP_STRICT_EQUAL, &left, &right));
    EXPECT_FALSE(logic_get(&left));
    left = T(34200.0);
    ASSERT_TRUE(number_compare_inline(CMP_EQUAL, &left, &right));
    EXPECT_TRUE(logic_get(&left));
}

// Chars against chars, integers and floats: every comparison answered
// inline is the comparison action's answer; what the action raises an error
// for (an ordering against a float) is declined, unchanged.
TEST_F(NumberInfixTest, CharsCompareAsTheActionDoes) {
    const ValueCell values[] = {C('a'), C('A'), C('b'), C(0xE9), I(97), I(98), I(-1), F(97.0)};
    for (const ValueCell& a : values)
        for (const ValueCell& b : values) {
            if (a.type() != TYPE_CHAR && b.type() != TYPE_CHAR) continue;
            SCOPED_TRACE(show(a) + " / " + show(b));
            compares_as_the_action(a, b, true);
        }
}

}  // namespace
}  // namespace zan::test
