// float!: IEEE arithmetic with its result types, remainder, conversions,
// the approximate equality, rounding, unary actions, random draws and the
// exact form and mold texts.
#include <cfloat>

#include "number_test_support.h"
#include "runtime/datatypes/pair.h"

namespace zan::test {
namespace {

// Fixture for float! tests. core runs float_math_op on the two operands directly, so the
// arithmetic core's results and errors can be checked apart from the action dispatch that math
// goes through. core_error returns the error that the core call raises.
class FloatTest : public NumberTest {
protected:
    // The float arithmetic core itself, which time! also runs on.
    static ValueCell core(const ValueCell& a, i32 op, const ValueCell& b) {
        return call({a, b}, [op] { float_math_op(op); });
    }
    static Err core_error(const ValueCell& a, i32 op, const ValueCell& b) {
        return error_of([&] { core(a, op, b); });
    }
};

// Checks that r has the expected type and value. Integers are compared by value, and an expected
// NaN matches any NaN. Other floats are compared by bit pattern, so 0.0 and -0.0, or two values
// one unit apart in the last place, count as different.
void expect_same_number(const ValueCell& r, const ValueCell& expected) {
    ASSERT_EQ(r.type(), expected.type());
    if (r.type() == TYPE_INTEGER) {
        EXPECT_EQ(iget(r), iget(expected));
    } else if (std::isnan(fget(expected))) {
        EXPECT_TRUE(std::isnan(fget(r)));
    } else {
        EXPECT_EQ(bits_of(fget(r)), bits_of(fget(expected))) << fget(r) << " vs " << fget(expected);
    }
}

// For float! and percent! the result takes the left operand's type, while a time! on either side
// gives time!. A char! counts as its code, so 1.0 + 'a' is 98.0. Division by zero and overflow
// give infinities or NaN. A remainder takes the sign of the dividend (-7.5 by 2 is -1.5), and an
// infinite divisor returns the dividend. An infinite dividend or a zero divisor gives NaN.
TEST_F(FloatTest, ArithmeticAndResultTypes) {
    const MathCase cases[] = {
        {F(1.5), MATH_ADD, F(1.5), F(3.0)},
        {F(0.1), MATH_ADD, F(0.2), F(0.30000000000000004)},
        {F(1.0), MATH_SUBTRACT, I(3), F(-2.0)},
        {F(1.0), MATH_ADD, C('a'), F(98.0)},
        {F(1.0), MATH_DIVIDE, F(0.0), F(kInf)},
        {F(-1.0), MATH_DIVIDE, F(0.0), F(-kInf)},
        {F(0.0), MATH_DIVIDE, F(0.0), F(kNaN)},
        {F(1e308), MATH_MULTIPLY, F(10.0), F(kInf)},
        {P(0.5), MATH_ADD, F(0.5), P(1.0)},      // 50% + 0.5 is 100%
        {F(0.5), MATH_ADD, P(0.5), F(1.0)},      // 0.5 + 50% is 1.0
        {P(0.5), MATH_MULTIPLY, P(0.5), P(0.25)},
        {P(0.5), MATH_MULTIPLY, I(2), P(1.0)},
        {T(10.0), MATH_ADD, T(5.0), T(15.0)},
        {F(2.0), MATH_MULTIPLY, T(5.0), T(10.0)},
        {T(10.0), MATH_DIVIDE, I(4), T(2.5)},
        {P(0.5), MATH_ADD, T(1.0), T(1.5)},
        {F(5.5), MATH_REMAINDER, F(2.0), F(1.5)},
        {F(-7.5), MATH_REMAINDER, I(2), F(-1.5)},
        {F(5.0), MATH_REMAINDER, F(kInf), F(5.0)},
        {F(kInf), MATH_REMAINDER, F(kInf), F(kNaN)},
        {F(5.0), MATH_REMAINDER, F(kNaN), F(kNaN)},
        {F(kInf), MATH_REMAINDER, F(2.0), F(kNaN)},
        {F(5.0), MATH_REMAINDER, F(0.0), F(kNaN)},
    };
    for (const MathCase& c : cases) {
        SCOPED_TRACE(testing::Message() << fget(c.a) << " op " << c.op << " " << fget(c.b));
        expect_same_number(core(c.a, c.op, c.b), c.expected);
        // math goes through the action and is skipped when the left operand is a time!.
        if (c.a.type() != TYPE_TIME) expect_same_number(math(c.a, c.op, c.b), c.expected);
    }
}

// core raises script_invalid_type for operands it cannot use, script_cannot_use for the bitwise
// ops, and script_not_related for a pair! or point3d! on the right.
TEST_F(FloatTest, ArithmeticErrors) {
    struct Case {
        ValueCell a;
        i32 op;
        ValueCell b;
        Err err;
    } const cases[] = {
        {F(1.5), MATH_ADD, NONE(), Err::script_invalid_type},
        {P(0.5), MATH_ADD, C('a'), Err::script_invalid_type},
        {T(1.0), MATH_ADD, C('a'), Err::script_invalid_type},
        {F(1.5), MATH_AND, I(1), Err::script_cannot_use},   // reached from integer!
        {F(1.5), MATH_OR, F(1.0), Err::script_cannot_use},
        {P(1.5), MATH_XOR, P(1.0), Err::script_cannot_use},
        {F(2.0), MATH_SUBTRACT, OTHER(TYPE_PAIR), Err::script_not_related},
        {F(2.0), MATH_DIVIDE, OTHER(TYPE_POINT3D), Err::script_not_related},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " type " << c.b.type());
        EXPECT_EQ(core_error(c.a, c.op, c.b), c.err);
    }
    // float! and percent! have no bitwise actions of their own.
    EXPECT_EQ(math_error(F(1.5), MATH_AND, I(1)), Err::script_expect_arg);
    EXPECT_EQ(math_error(P(1.5), MATH_OR, I(1)), Err::script_expect_arg);
    EXPECT_EQ(math_error(P(0.5), MATH_ADD, C('a')), Err::script_invalid_type);
}

// Multiplying by a pair! on the right gives the same as the pair's own multiply with the operands
// exchanged, here (2, 6). Subtraction is not exchanged and raises script_not_related.
TEST_F(FloatTest, PointLikeRightOperandsAreExchanged) {
    auto pair = [](i32 x, i32 y) {
        ValueCell p;
        pair_make_at(&p, x, y);
        return p;
    };
    ValueCell r = math(F(2.0), MATH_MULTIPLY, pair(1, 3));
    ValueCell same = call({pair(1, 3), F(2.0)}, action_multiply);
    EXPECT_EQ(mold(r), mold(same));
    EXPECT_EQ(mold(r), "(2, 6)");
    EXPECT_EQ(math_error(F(2.0), MATH_SUBTRACT, pair(1, 1)), Err::script_not_related);
    // A time! on the left is never handed over.
    EXPECT_EQ(core_error(T(2.0), MATH_ADD, pair(1, 1)), Err::script_invalid_type);
}

// Each case is checked through both to and make, which agree for these scalar sources.
TEST_F(FloatTest, MakeAndToFromEachSourceType) {
    struct Case {
        u32 target;
        ValueCell spec;
        ValueCell expected;
    } const cases[] = {
        {TYPE_FLOAT, I(5), F(5.0)},
        {TYPE_FLOAT, C('a'), F(97.0)},
        {TYPE_FLOAT, F(1.25), F(1.25)},
        {TYPE_FLOAT, P(0.5), F(0.5)},            // to float! 50% is 0.5
        {TYPE_FLOAT, T(90.5), F(90.5)},
        {TYPE_PERCENT, F(0.5), P(0.5)},          // to percent! 0.5 is 50%
        {TYPE_PERCENT, I(5), P(5.0)},            // make percent! 5 is 500%
    };
    for (const Case& c : cases) {
        expect_same_number(to(c.target, c.spec), c.expected);
        expect_same_number(make(c.target, c.spec), c.expected);
    }
    // A binary! is read as the bit pattern of a double in big-endian order, so 3F F0 00 00 00 00
    // 00 00 is 1.0. The single byte 01 gives the pattern 1, the smallest subnormal, and an empty
    // binary gives 0.0.
    expect_same_number(to(TYPE_FLOAT, *bin({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})), F(1.0));
    expect_same_number(to(TYPE_FLOAT, *bin({0x01})), F(std::numeric_limits<double>::denorm_min()));
    expect_same_number(to(TYPE_FLOAT, *bin({})), F(0.0));
    // make from a two-item block scales the first item by ten to the power of the second, so 15
    // and -1 give 1.5. With 2.5 and 2.9 the result is 250.0, so the exponent 2.9 counts as 2.
    expect_same_number(make(TYPE_FLOAT, *blk({I(15), I(-1)})), F(1.5));
    // 3 with exponent -1 must equal the double nearest 0.3 bit for bit, not 3 × 0.1, which is
    // 0.30000000000000004.
    expect_same_number(make(TYPE_FLOAT, *blk({I(3), I(-1)})), F(0.3));
    expect_same_number(make(TYPE_FLOAT, *blk({F(2.5), F(2.9)})), F(250.0));
    // For percent! the same block gives the stored number 0.5, that is 50%.
    expect_same_number(make(TYPE_PERCENT, *blk({I(5), I(-1)})), P(0.5));
}

// Text may use "," as the decimal point and "'" between digits, may leave out the digits on either
// side of the point, and may carry a sign and an exponent. An exponent too large gives infinity
// and one too small gives 0.0.
TEST_F(FloatTest, ToFromText) {
    struct Case {
        const char* text;
        double expected;
    } const cases[] = {
        {"1.5", 1.5},       {"-2", -2.0},         {"1,5", 1.5},        {"1'000.5", 1000.5},
        {".5", 0.5},        {"5.", 5.0},          {"1e3", 1000.0},     {"1.5E-2", 0.015},
        {"+0.25", 0.25},    {"1e400", kInf},      {"1e-400", 0.0},     {"1,5e2", 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expect_same_number(to(TYPE_FLOAT, *str(c.text)), F(c.expected));
    }
    // The special texts are literals of their own, not float text.
    for (const char* bad : {"", "abc", "1.5x", "1e", "--1", ".", "1 2", "\xC3\xA9", "1.#INF",
                            "-1.#INF", "1.#NaN"}) {
        // An empty text, trailing letters, a bare exponent marker, a doubled sign, a lone point,
        // an inner space, a non-ASCII character and the special texts all raise script_bad_to_arg.
        EXPECT_EQ(error_of([&] { to(TYPE_FLOAT, *str(bad)); }), Err::script_bad_to_arg) << bad;
    }
    // 313 ones name a value past the double range, but 1e400 above converts to infinity, so this
    // refusal comes from the length of the text.
    std::string long_text(313, '1');
    EXPECT_EQ(error_of([&] { to(TYPE_FLOAT, *str(long_text)); }), Err::script_bad_to_arg);
    // percent! loads one number literal.
    expect_same_number(to(TYPE_PERCENT, *str("50%")), P(0.5));
    // Text without a "%" gives the stored number itself, so "5" is 500% and "0.25" is 25%.
    expect_same_number(to(TYPE_PERCENT, *str("5")), P(5.0));
    expect_same_number(to(TYPE_PERCENT, *str("0.25")), P(0.25));
    EXPECT_EQ(error_of([&] { to(TYPE_PERCENT, *str("abc")); }), Err::script_bad_to_arg);
}

// The digits follow a non-ASCII character; with the cell changed as on the next line the text
// converts to 1.5, while the same character after the digits is refused.
TEST_F(FloatTest, ToFromTextInWideStrings) {
    ValueCell* s = str("\xE2\x82\xAC" "1.5");
    s->data1 = 1;
    expect_same_number(to(TYPE_FLOAT, *s), F(1.5));
    EXPECT_EQ(error_of([&] { to(TYPE_FLOAT, *str("1.5\xE2\x82\xAC")); }), Err::script_bad_to_arg);
}

// A none! or logic! spec raises script_bad_to_arg for both targets.
TEST_F(FloatTest, ToErrorsNameTheTarget) {
    struct Case {
        u32 target;
        ValueCell spec;
    } const cases[] = {
        {TYPE_FLOAT, NONE()},
        {TYPE_FLOAT, g_true_cell},
        {TYPE_PERCENT, NONE()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { to(c.target, c.spec); }), Err::script_bad_to_arg);
    // For make, a block of three items, a percent! as the second item, and an empty block are all
    // refused.
    EXPECT_EQ(error_of([&] { make(TYPE_FLOAT, *blk({I(1), I(2), I(3)})); }), Err::script_bad_to_arg);
    EXPECT_EQ(error_of([&] { make(TYPE_FLOAT, *blk({I(1), P(0.5)})); }), Err::script_bad_to_arg);
    EXPECT_EQ(error_of([&] { make(TYPE_FLOAT, *blk({})); }), Err::script_bad_to_arg);
}

// CMP_EQUAL is approximate, so 0.1 + 0.2 equals 0.3 and 1e-20 equals 2e-20. CMP_STRICT_EQUAL needs
// the same type and the exact value, and it still treats 0.0 and -0.0 as equal. CMP_SAME compares
// bit patterns, so a NaN is the same as itself but 0.0 is not -0.0. Every ordering test involving
// a NaN is false.
TEST_F(FloatTest, CompareWithEveryOpCode) {
    struct Case {
        ValueCell a;
        i32 op;
        ValueCell b;
        bool expected;
    } const cases[] = {
        {F(0.1 + 0.2), CMP_EQUAL, F(0.3), true},
        {F(0.1 + 0.2), CMP_STRICT_EQUAL, F(0.3), false},
        {F(0.1 + 0.2), CMP_NOT_EQUAL, F(0.3), false},
        {F(1e-20), CMP_EQUAL, F(2e-20), true},
        {F(1.0), CMP_EQUAL, F(1.0001), false},
        {F(kNaN), CMP_LESSER, F(1.0), false},
        {F(kNaN), CMP_GREATER, F(1.0), false},
        {F(kNaN), CMP_LESSER_EQUAL, F(1.0), false},
        {F(1.0), CMP_GREATER_EQUAL, F(kNaN), false},
        {F(kNaN), CMP_EQUAL, F(kNaN), false},
        {F(kNaN), CMP_NOT_EQUAL, F(kNaN), true},
        {F(kNaN), CMP_STRICT_EQUAL, F(kNaN), false},
        {F(kNaN), CMP_FIND, F(kNaN), false},
        {F(kNaN), CMP_SAME, F(kNaN), true},           // the same bit pattern
        {F(1.0), CMP_EQUAL, I(1), true},
        {F(1.0), CMP_STRICT_EQUAL, I(1), false},
        {F(0.0), CMP_STRICT_EQUAL, F(-0.0), true},
        {F(0.0), CMP_SAME, F(-0.0), false},
        {F(0.0), CMP_EQUAL, F(-0.0), true},
        {F(1.0), CMP_LESSER, F(2.0), true},
        {F(2.0), CMP_LESSER_EQUAL, I(2), true},
        {F(-1.0), CMP_GREATER, I(-2), true},
        {F(1.0), CMP_FIND, F(1.0), true},
        {P(0.5), CMP_EQUAL, F(0.5), true},
        {P(0.5), CMP_STRICT_EQUAL, F(0.5), false},
        {F(60.0), CMP_EQUAL, T(60.0), true},
        {F(1.0), CMP_EQUAL, NONE(), false},
        {F(1.5), CMP_EQUAL, M(1.5), true},
        {F(1.5), CMP_STRICT_EQUAL, M(1.5), false},
        {F(2.5), CMP_GREATER, M(1.5), true},
        {F(1e30), CMP_LESSER, M(1.0), false},    // beyond money's range: by value
        {F(-1e30), CMP_LESSER, M(1.0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << fget(c.a) << " op " << c.op);
        EXPECT_EQ(cmp(c.a, c.op, c.b), c.expected);
    }
    // cmp_raw with CMP_SORT gives -1 when the left is smaller, and 0 for a NaN against 2.0.
    EXPECT_EQ(cmp_raw(F(1.0), CMP_SORT, F(2.0)), -1);
    EXPECT_EQ(cmp_raw(F(kNaN), CMP_SORT, F(2.0)), 0);
    // Ordering against a none! raises script_invalid_compare, where equality with none! was simply
    // false.
    EXPECT_EQ(error_of([] { cmp(F(1.0), CMP_LESSER, NONE()); }), Err::script_invalid_compare);
}

// From 1.0, ten steps up by nextafter still count as equal and eleven do not.
TEST_F(FloatTest, ApproximateEqualityCountsTenUnitsInTheLastPlace) {
    double x = 1.0;
    double ten = x, eleven = x;
    for (int i = 0; i < 10; i++) ten = std::nextafter(ten, 2.0);
    for (int i = 0; i < 11; i++) eleven = std::nextafter(eleven, 2.0);
    EXPECT_TRUE(float_almost_equal(x, ten));
    EXPECT_FALSE(float_almost_equal(x, eleven));
    // Across zero: the two sides of 0 meet on the ordered scale.
    EXPECT_TRUE(float_almost_equal(-std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::denorm_min()));
    // 1e300 and 1.0000000001e300 differ by about 1e-10 relative, hundreds of thousands of units in
    // the last place, so they are not equal.
    EXPECT_FALSE(float_almost_equal(1e300, 1.0000000001e300));

    // The float32 version counts steps of float precision, so one step from 1.0f is equal, 1.001f
    // is not, and the two zeros meet. FLT_MAX and +infinity are neighbouring bit patterns and
    // count as equal, while -infinity lies on the far side of zero.
    EXPECT_TRUE(float32_almost_equal(1.0f, std::nextafter(1.0f, 2.0f)));
    EXPECT_FALSE(float32_almost_equal(1.0f, 1.001f));
    EXPECT_TRUE(float32_almost_equal(0.0f, -0.0f));
    EXPECT_FALSE(float32_almost_equal(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    EXPECT_TRUE(float32_almost_equal(FLT_MAX, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(float32_almost_equal(FLT_MAX, -std::numeric_limits<float>::infinity()));
}

// With no refinement, halves round away from zero. R_EVEN sends a half to the even neighbour,
// R_HALF_DOWN toward zero and R_HALF_CEILING upward. R_DOWN truncates, and R_FLOOR and R_CEILING
// go to the lower and upper integer. A scale gives the step and the result's type: 7.3 to integer
// 2 is integer 8, and a scale of -2.0 acts like 2.0. Infinity and NaN come back unchanged.
TEST_F(FloatTest, RoundWithEveryRefinement) {
    struct Case {
        ValueCell x;
        bool given;
        ValueCell scale;
        unsigned flags;
        ValueCell expected;
    } const cases[] = {
        {F(2.5), false, NONE(), 0, F(3.0)},
        {F(-2.5), false, NONE(), 0, F(-3.0)},
        {F(2.4), false, NONE(), 0, F(2.0)},
        {F(2.5), false, NONE(), R_EVEN, F(2.0)},
        {F(3.5), false, NONE(), R_EVEN, F(4.0)},
        {F(-2.5), false, NONE(), R_HALF_DOWN, F(-2.0)},
        {F(2.5), false, NONE(), R_HALF_DOWN, F(2.0)},
        {F(-2.5), false, NONE(), R_HALF_CEILING, F(-2.0)},
        {F(2.5), false, NONE(), R_HALF_CEILING, F(3.0)},
        {F(2.7), false, NONE(), R_DOWN, F(2.0)},
        {F(-2.7), false, NONE(), R_DOWN, F(-2.0)},
        {F(-2.1), false, NONE(), R_FLOOR, F(-3.0)},
        {F(2.1), false, NONE(), R_CEILING, F(3.0)},
        {F(2.6), false, NONE(), R_EVEN, F(3.0)},
        {F(3.14159), true, F(0.01), 0, F(3.14)},
        {F(7.3), true, I(2), 0, I(8)},
        {F(7.3), true, F(-2.0), 0, F(8.0)},
        {F(1e300), true, I(1), 0, F(1e300)},           // too large for the scale to matter
        {F(kInf), false, NONE(), 0, F(kInf)},
        {F(kNaN), false, NONE(), 0, F(kNaN)},
        {F(0.0), true, F(0.0), 0, F(0.0)},             // nothing to round to
        {F(5.5), true, P(0.5), 0, P(5.5)},             // the scale's type
        {P(0.12345), false, NONE(), 0, P(0.12)},       // round 12.345% is 12%
        {P(0.12346), true, F(0.1), 0, F(0.123)},       // the scale is divided by 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << fget(c.x) << " flags " << c.flags);
        // round_call gets a null scale when the case gives none, so the unscaled path runs rather
        // than one with a none! scale.
        expect_same_number(round_call(c.x, c.given ? &c.scale : nullptr, c.flags), c.expected);
    }
}

TEST_F(FloatTest, RoundToASubnormalScale) {
    // 1 / 1e-310 overflows; both sides are scaled by a power of two instead.
    ValueCell s = F(1e-310);
    // 3.2e-310 rounds to three steps of 1e-310, and 3.7e-310 with R_DOWN rounds to three as well.
    // The results are compared by ratio because these steps are not exact in binary.
    ValueCell r = round_call(F(3.2e-310), &s, 0);
    ASSERT_EQ(r.type(), TYPE_FLOAT);
    EXPECT_NEAR(fget(r) / 1e-310, 3.0, 1e-9);
    ValueCell down = round_call(F(3.7e-310), &s, R_DOWN);
    EXPECT_NEAR(fget(down) / 1e-310, 3.0, 1e-9);
}

// A money! scale is not related. Rounding 1.7e308 to a step of 1e308 gives 2e308, past the double
// range. An integer scale asks for an integer result, which cannot hold 1e10. A string scale is an
// invalid argument.
TEST_F(FloatTest, RoundErrors) {
    ValueCell money = OTHER(TYPE_MONEY);
    EXPECT_EQ(error_of([&] { round_call(F(1.5), &money, 0); }), Err::script_not_related);
    ValueCell big = F(1e308);
    EXPECT_EQ(error_of([&] { round_call(F(1.7e308), &big, 0); }), Err::math_overflow);
    ValueCell one = I(1);
    EXPECT_EQ(error_of([&] { round_call(F(1e10), &one, 0); }), Err::math_overflow);
    ValueCell text = *str("x");
    EXPECT_EQ(error_of([&] { round_call(F(1.5), &text, 0); }), Err::script_invalid_arg);
}

// negate of 0.0 gives +0.0 rather than -0.0, and both negate and absolute of -0.0 give +0.0.
// absolute of a percent! stays a percent!.
TEST_F(FloatTest, UnaryActions) {
    EXPECT_EQ(bits_of(fget(call({F(0.0)}, action_negate))), bits_of(0.0));
    EXPECT_EQ(bits_of(fget(call({F(-0.0)}, action_negate))), bits_of(0.0));
    EXPECT_EQ(fget(call({F(1.5)}, action_negate)), -1.5);
    EXPECT_EQ(fget(call({F(-1.5)}, action_absolute)), 1.5);
    EXPECT_EQ(bits_of(fget(call({F(-0.0)}, action_absolute))), bits_of(0.0));
    EXPECT_EQ(call({P(-0.5)}, action_absolute).type(), TYPE_PERCENT);

    // Parity looks at the integer part: 2.9 and 0.5 are even and -3.5 is odd. 3e9 + 1 is odd
    // although it lies past the 32-bit range, 1e300 is even, and NaN and infinity are neither.
    struct Parity {
        double v;
        bool even, odd;
    } const parities[] = {
        {2.9, true, false}, {-3.5, false, true}, {0.5, true, false}, {3e9 + 1, false, true},
        {1e300, true, false}, {kNaN, false, false}, {kInf, false, false},
    };
    for (const Parity& p : parities) {
        EXPECT_EQ(lget(call({F(p.v)}, action_even_q)), p.even) << p.v;
        EXPECT_EQ(lget(call({F(p.v)}, action_odd_q)), p.odd) << p.v;
    }

    // power keeps the base's type, so 50% squared is 25%. A percent! or none! exponent raises
    // script_expect_arg.
    expect_same_number(call({F(2.0), I(3)}, action_power), F(8.0));
    expect_same_number(call({F(4.0), F(0.5)}, action_power), F(2.0));
    expect_same_number(call({P(0.5), I(2)}, action_power), P(0.25));
    EXPECT_EQ(error_of([] { call({F(2.0), P(0.5)}, action_power); }), Err::script_expect_arg);
    EXPECT_EQ(error_of([] { call({F(2.0), NONE()}, action_power); }), Err::script_expect_arg);
}

// form may round where mold keeps every digit: 0.30000000000000004 forms as 0.3 but molds in full.
// mold writes plain decimals for 1e-7 and 1e16 and switches to an exponent at 1e-8 and 1e17, while
// form uses the exponent for all four. form drops the sign of -0.0 and shows 1e-20 as 0.0, and
// infinity and NaN have texts of their own.
TEST_F(FloatTest, FormAndMoldTexts) {
    struct Case {
        double v;
        const char* formed;
        const char* molded;
    } const cases[] = {
        {0.1, "0.1", "0.1"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {2.0, "2.0", "2.0"},
        {-2.5, "-2.5", "-2.5"},
        {100.0, "100.0", "100.0"},
        {1e300, "1.0e300", "1.0e300"},
        {-0.0, "0.0", "-0.0"},
        {0.0, "0.0", "0.0"},
        {1e-7, "1.0e-7", "0.0000001"},
        {1e-8, "1.0e-8", "1.0e-8"},
        {1e16, "1.0e16", "10000000000000000.0"},
        {1e17, "1.0e17", "1.0e17"},
        {123456789012345680.0, "1.234567890123457e17", "1.2345678901234568e17"},
        {0.30000000000000004, "0.3", "0.30000000000000004"},
        {0.7999999999999999, "0.8", "0.7999999999999999"},
        {1e-20, "0.0", "1.0e-20"},
        {1e20, "1.0e20", "1.0e20"},
        {1.5e-7, "1.5e-7", "0.00000015"},
        {kInf, "1.#INF", "1.#INF"},
        {-kInf, "-1.#INF", "-1.#INF"},
        {kNaN, "1.#NaN", "1.#NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form(F(c.v)), c.formed) << c.v;
        EXPECT_EQ(mold(F(c.v)), c.molded) << c.v;
    }
    ValueCell v = F(2.5);
    ValueCell* out = string_push_new(16);
    EXPECT_EQ(float_form(&v, out, nullptr, 10), 7);
    EXPECT_EQ(float_mold(&v, out, false, false, false, nullptr, 2, 0), -1);
}

// The fake random services are capture-free lambdas, so they work through these globals. g_draws
// holds the queued draws, g_draw_at the index of the next one to hand out, and g_seed the last
// seed given.
u32 g_draws[4];
int g_draw_at;
u32 g_seed;

TEST_F(FloatTest, RandomStaysBetweenZeroAndTheValue) {
    g_services.random_next = [] { return g_draws[g_draw_at++]; };
    g_services.random_secure_next = [] { return g_draws[g_draw_at++]; };
    g_services.random_seed = [](u32 s) { g_seed = s; };
    // draw empties the queue back to its start and returns the float that random gives for v.
    // secure puts 0 instead of -1 in the second argument.
    auto draw = [](double v, bool secure) {
        g_draw_at = 0;
        return fget(call({F(v)}, [secure] { action_random(-1, secure ? 0 : -1, -1); }));
    };
    // A draw of 2147483647 gives v itself and a draw of 0 gives 0. 1073741824 is just over half of
    // 2147483647, so 10.0 lands within 1e-8 of 5.0.
    g_draws[0] = 2147483647;
    EXPECT_EQ(draw(10.0, false), 10.0);
    g_draws[0] = 0;
    EXPECT_EQ(draw(10.0, false), 0.0);
    g_draws[0] = 2147483647 / 2 + 1;
    EXPECT_NEAR(draw(10.0, false), 5.0, 1e-8);
    // Secure: (r2 + r1 / 2147483647) x v / 2147483648, both draws at most.
    g_draws[0] = 2147483647;
    g_draws[1] = 2147483647;
    EXPECT_EQ(draw(2.0, true), 2.0);
    // Worked through the formula above: r1 = 0 from the first draw and r2 = 1073741824 from the
    // second give (1073741824 + 0) × 2 / 2147483648 = 1.0. With both draws at 2147483647 the
    // result is (2147483647 + 1) × 2 / 2147483648 = 2.0.
    g_draws[0] = 0;
    g_draws[1] = 1073741824;
    EXPECT_EQ(draw(2.0, true), 1.0);

    // A percent! value draws a percent!.
    ValueCell p = call({P(0.5)}, [] {
        g_draw_at = 0;
        action_random(-1, -1, -1);
    });
    EXPECT_EQ(p.type(), TYPE_PERCENT);

    ValueCell v = F(1.5);
    // With 0 in the first argument, random seeds instead of drawing. It returns unset and hands
    // random_seed the data2 XOR data3 of the float's cell.
    ValueCell seeded = call({v}, [] { action_random(0, -1, -1); });
    EXPECT_EQ(seeded.type(), TYPE_UNSET);
    EXPECT_EQ(g_seed, v.data2 ^ v.data3);
    // The hooks are cleared so that later tests do not call into this test's queue.
    g_services.random_next = nullptr;
    g_services.random_secure_next = nullptr;
    g_services.random_seed = nullptr;
}

}  // namespace
}  // namespace zan::test
