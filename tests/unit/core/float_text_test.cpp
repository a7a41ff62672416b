// Float <-> text: special and zero texts, capped digits, layout, the
// formatter's clean-up rules per kind, text-to-float edge cases, and the
// big-integer block recycling.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dtoa.h"
#include "runtime/core/dtoa_bigint.h"

namespace zan {
namespace {

// Built from IEEE 754 bit patterns rather than library macros, so each test pins an exact
// encoding. NAN_NEG sets the sign bit and a payload bit, which lets the tests check that the sign
// is still reported while the text and any parsed value stay the plain quiet NaN.
const double INF = std::bit_cast<double>(u64(0x7FF0000000000000ull));
const double NAN_Q = std::bit_cast<double>(u64(0x7FF8000000000000ull));
const double NAN_NEG = std::bit_cast<double>(u64(0xFFF8000000000001ull));

// Puts the pretty-printing switch back on (its start-up state) after a test.
struct PrettyGuard {
    // The destructor always switches pretty-printing back on rather than restoring the earlier
    // value, so an inner guard ending inside an outer one leaves it on.
    explicit PrettyGuard(bool on) { float_set_pretty(on); }
    ~PrettyGuard() { float_set_pretty(true); }
};

TEST(FloatConstants, HoldTheSharedValues) {
    EXPECT_EQ(g_float_max, DBL_MAX);
    EXPECT_EQ(g_float_inf, INFINITY);
    EXPECT_EQ(g_float_neg_inf, -INFINITY);
    EXPECT_EQ(std::bit_cast<u64>(g_float_nan), 0x7FF8000000000000ull);
    // The half constant must be the double just below 0.5, not 0.5 itself.
    EXPECT_EQ(g_float_round_half, std::nextafter(0.5, 0.0));
}

TEST(FloatDigits, SpecialAndZeroTexts) {
    // For specials and zeros, point is a sentinel rather than a decimal exponent. The text carries
    // its own minus sign ("-1.#INF", "-0.0"), except for NaN, whose sign shows only in sign.
    // zero_text decides between "0.0" and "0" and has no effect on specials.
    struct Case { double v; bool zero_text; const char* text; int point, sign; };
    const Case cases[] = {
        {INF, false, "1.#INF", DTOA_POS_SPECIAL, 0},
        {-INF, true, "-1.#INF", DTOA_POS_SPECIAL, 1},
        {NAN_Q, false, "1.#NaN", DTOA_POS_SPECIAL, 0},
        {NAN_NEG, false, "1.#NaN", DTOA_POS_SPECIAL, 1},
        {0.0, true, "0.0", DTOA_POS_ZERO, 0},
        {-0.0, true, "-0.0", DTOA_POS_ZERO, 1},
        {0.0, false, "0", DTOA_POS_ZERO, 0},
        {-0.0, false, "-0", DTOA_POS_ZERO, 1},
    };
    for (const Case& c : cases) {
        int point = 0, sign = 0, count = 0;
        // The result is read by count, not up to a terminator.
        const char* t = dtoa_float_to_digits(c.v, 0, &point, &sign, &count, c.zero_text);
        EXPECT_EQ(std::string(t, size_t(count)), c.text) << c.text;
        EXPECT_EQ(point, c.point) << c.text;
        EXPECT_EQ(sign, c.sign) << c.text;
    }
}

TEST(FloatDigits, CapRoundsTheExactValueHalfEven) {
    // point is the decimal exponent of 0.digits, so the value is 0.digits × 10^point. For example,
    // 123456 with cap 3 gives "123" and point 6 (0.123e6). 9.9999999 with cap 3 rounds to 10.0,
    // which carries out of the first digit and leaves "1" with point 2 (0.1e2). A cap of -1 or 0
    // gives the shortest digits.
    struct Case { double v; int cap; const char* digits; int point; };
    const Case cases[] = {
        {1.0 / 3, 6, "333333", 0},
        {2.0 / 3, 6, "666667", 0},
        {0.125, 2, "12", 0},        // exactly half, even digit stays
        {0.375, 2, "38", 0},        // exactly half, odd digit rounds up
        {9.9999999, 3, "1", 2},     // carry out of the first digit
        {123456.0, 3, "123", 6},    // integer path
        {125.0, 2, "12", 3},        // integer path, tie to even
        {135.0, 2, "14", 3},
        {999999.0, 3, "1", 7},
        {1.5, 6, "15", 1},          // shorter than the cap: untouched
        {0.1, -1, "1", 0},          // no cap
        {1e300, 6, "1", 301},
        {12.3456789, 6, "123457", 2},
        {1.2000001, 6, "12", 1},    // trailing zeros dropped after rounding down
    };
    for (const Case& c : cases) {
        int point = 0, sign = 0, count = 0;
        const char* t = dtoa_float_to_digits(c.v, c.cap, &point, &sign, &count, false);
        EXPECT_EQ(std::string(t, size_t(count)), c.digits) << c.v << " cap " << c.cap;
        EXPECT_EQ(point, c.point) << c.v << " cap " << c.cap;
    }
}

TEST(FloatForm, PlainAndExponentLayout) {
    // With cap 0 the layout stays plain from 1e-7 up to 1e16; 1e17 and 1e-8 switch to exponent
    // form. dot_zero adds ".0" to whole mantissas in both layouts ("1.0e17" against "1e17"). With
    // cap 6, 59.9999999 rounds to "60" and gets no point when dot_zero is off.
    struct Case { double v; int cap; bool dot_zero; const char* text; };
    const Case cases[] = {
        {1.0, 0, true, "1.0"},
        {100.0, 0, true, "100.0"},
        {0.1, 0, true, "0.1"},
        {1e17, 0, true, "1.0e17"},
        {1e16, 0, true, "10000000000000000.0"},
        {1e-7, 0, true, "0.0000001"},
        {1e-8, 0, true, "1.0e-8"},
        {-2.5, 0, true, "-2.5"},
        {1.0 / 3, 0, true, "0.3333333333333333"},
        {1e300, 0, true, "1.0e300"},
        {-0.0, 0, true, "-0.0"},
        {123456789012345680.0, 0, true, "1.2345678901234568e17"},
        {5e-324, 0, true, "5.0e-324"},
        {-1.7976931348623157e308, 0, true, "-1.7976931348623157e308"},
        {-INF, 0, true, "-1.#INF"},
        {NAN_Q, 0, true, "1.#NaN"},
        {1.0, 0, false, "1"},
        {1e17, 0, false, "1e17"},
        {0.0, 0, false, "0"},
        {1e-8, 0, false, "1e-8"},
        {12345.678, 0, false, "12345.678"},
        {1.5, 6, false, "1.5"},
        {1.0 / 3, 6, false, "0.333333"},
        {12.3456789, 6, false, "12.3457"},
        {59.9999999, 6, false, "60"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(dtoa_form_float(c.v, c.cap, c.dot_zero), c.text) << c.text;
}

// kind selects which set of float_to_cstr rules applies; the table comments name each kind.
struct CstrCase { int kind; double v; const char* text; };

void expect_cstr(const CstrCase* cases, size_t n, bool pretty) {
    // The switch holds for the whole loop, and each result is compared at once with EXPECT_STREQ,
    // before the next call.
    PrettyGuard guard(pretty);
    for (size_t i = 0; i < n; ++i)
        EXPECT_STREQ(float_to_cstr(cases[i].v, cases[i].kind), cases[i].text)
            << "kind " << cases[i].kind << " expected " << cases[i].text;
}

TEST(FloatToCstr, KindsWithPrettyPrinting) {
    // With pretty-printing on, kind 1 snaps tiny magnitudes such as ±1e-20 to an unsigned "0.0"
    // but keeps 1e-15. Percent kinds drop the ".0". Kind 4 keeps "0.0" for zero, while kind 5
    // writes "0". Kind 5 caps at seven significant digits, so 123456789 becomes "1.234568e8".
    const CstrCase cases[] = {
        // kind 1: float! form
        {1, 0.30000000000000004, "0.3"},
        {1, 0.7999999999999999, "0.8"},           // "...99" noise, retried
        {1, -0.7999999999999999, "-0.8"},
        {1, 0.799999999999999, "0.799999999999999"},  // 17 characters after "0": kept
        {1, 56.99999999999999, "57.0"},
        {1, 1234567890123.401, "1234567890123.4"},
        {1, 1.999999999999999e20, "2.0e20"},        // the mantissa is retried too
        {1, 1.0 / 3, "0.3333333333333333"},
        {1, 1e-20, "0.0"},
        {1, -1e-20, "0.0"},
        {1, 1e-15, "1.0e-15"},
        {1, 3e-16, "3.0e-16"},
        {1, 2.0, "2.0"},
        {1, 1e20, "1.0e20"},
        {1, 1e-7, "1.0e-7"},
        {1, -2.5e-10, "-2.5e-10"},
        {1, 1.5e300, "1.5e300"},
        {1, 1e16, "1.0e16"},
        {1, 123456789.0, "123456789.0"},
        // kind 3: percent! (already multiplied by 100)
        {3, 50.0, "50%"},
        {3, 0.0, "0%"},
        {3, 12.5, "12.5%"},
        {3, 1e-20, "0%"},
        {3, 1e20, "1e20%"},
        {3, 100.0 / 3, "33.33333333333%"},
        // kind 0: 32-bit float elements
        {0, 3.0, "3.0"},
        {0, double(0.1f), "0.1"},
        {0, 1e20, "1.0e20"},
        {0, 1.5e-10, "1.5e-10"},
        // kind 2: 32-bit percent elements
        {2, 50.0, "50%"},
        {2, double(12.5f), "12.5%"},
        // kind 4: time! seconds
        {4, 1.5, "1.5"},
        {4, 1.0 / 3, "0.333333"},
        {4, 5.0, "5"},
        {4, 12.3456789, "12.3457"},
        {4, 0.0, "0.0"},
        // kind 5: point coordinates
        {5, 1.0, "1"},
        {5, -0.25, "-0.25"},
        {5, 0.0, "0"},
        {5, 1e-20, "0"},
        {5, 1e10, "1e10"},
        {5, 123456789.0, "1.234568e8"},
        {5, 1.5e-7, "1.5e-7"},
    };
    expect_cstr(cases, std::size(cases), true);
}

TEST(FloatToCstr, WithoutPrettyPrinting) {
    // Without pretty-printing, both the noise retry and the tiny-value snapping stop. 1e-20 prints
    // its own digits, -0.0 keeps its sign, and kind 4 lays 1e-7 out plainly.
    const CstrCase cases[] = {
        {1, 1e-20, "9.999999999999999e-21"},  // no retry without pretty-printing
        {1, 0.7999999999999999, "0.7999999999999999"},
        {1, 0.0, "0.0"},
        {1, -0.0, "-0.0"},
        {3, 0.0, "0%"},
        {3, 1e-20, "1e-20%"},
        {5, 1e-20, "1e-20"},
        {4, 1e-7, "0.0000001"},
    };
    expect_cstr(cases, std::size(cases), false);
}

TEST(FloatToCstr, InfinitiesAndNaNInEveryKind) {
    // Every kind gives the same special texts: no percent sign is added, and the sign of NAN_NEG
    // is dropped.
    for (int kind = 0; kind <= 5; ++kind) {
        EXPECT_STREQ(float_to_cstr(INF, kind), "1.#INF") << kind;
        EXPECT_STREQ(float_to_cstr(-INF, kind), "-1.#INF") << kind;
        EXPECT_STREQ(float_to_cstr(NAN_NEG, kind), "1.#NaN") << kind;
    }
}

// adjust is added to the decimal exponent, so "12.5" with -2 reads as 0.125. unread counts the
// characters left after the last one consumed.
struct ParseCase { const char* text; int adjust; double value; int unread; };

TEST(TextToFloat, SpecialTextsAdjustmentAndPartialInput) {
    // A dangling exponent marker is not consumed: "1e+" reads 1 and leaves its two characters.
    // "12.#INF" is no special text, so reading stops before "#INF", leaving 4.
    const ParseCase cases[] = {
        {"1.#INF", 0, INF, 0},
        {"-1.#INF", 0, -INF, 0},
        {"+1.#inf", 0, INF, 0},
        {"001.#INF", 0, INF, 0},
        {"1.#Ixyz", 0, INF, 3},      // one letter decides; the rest is left
        {"12.#INF", 0, 12.0, 4},     // not a special text: reading stops at "#"
        {"50", -2, 0.5, 0},
        {"12.5", -2, 0.125, 0},
        {"1e400", 0, INF, 0},
        {"-1e400", 0, -INF, 0},
        {"1e-400", 0, 0.0, 0},
        {"1e99999999999", 0, INF, 0},
        {"1e-99999999999", 0, 0.0, 0},
        {"0e999999", 0, 0.0, 0},
        {"abc", 0, 0.0, 3},
        {"", 0, 0.0, 0},
        {"-", 0, 0.0, 1},
        {".", 0, 0.0, 1},
        {"0", 0, 0.0, 0},
        {"0.000", 0, 0.0, 0},
        {"1e", 0, 1.0, 1},
        {"1e+", 0, 1.0, 2},
        {"2.5e3x", 0, 2500.0, 1},
        {"1.5 ", 0, 1.5, 1},
        {".5", 0, 0.5, 0},
        {"5.", 0, 5.0, 0},
        {"+0012.50E-1", 0, 1.25, 0},
        {"0.000000000000000000000000000001e30", 0, 1.0, 0},
        {"100000000000000000000000000000e-28", 0, 10.0, 0},
    };
    for (const ParseCase& c : cases) {
        int unread = -1;
        // The end pointer bounds the input, so the texts need no terminator.
        double v = dtoa_text_to_float(c.text, c.text + std::strlen(c.text), c.adjust, &unread);
        // Comparing bit patterns tells +0.0 from -0.0 and catches a result that is one ulp off.
        EXPECT_EQ(std::bit_cast<u64>(v), std::bit_cast<u64>(c.value)) << '"' << c.text << '"';
        EXPECT_EQ(unread, c.unread) << '"' << c.text << '"';
    }
}

TEST(TextToFloat, NaNIsQuietAndSignedZerosKeepTheirSign) {
    // Any case and sign of the NaN text gives the one quiet NaN pattern, with the minus dropped.
    const char* texts[] = {"1.#NaN", "1.#nan", "-1.#NAN"};
    for (const char* t : texts) {
        int unread = -1;
        double v = dtoa_text_to_float(t, t + std::strlen(t), 0, &unread);
        EXPECT_EQ(std::bit_cast<u64>(v), 0x7FF8000000000000ull) << t;
        EXPECT_EQ(unread, 0) << t;
    }
    int unread;
    // Negative zeros keep their sign, even when it comes from underflow, as in "-1e-400".
    const char* neg[] = {"-0", "-0.0e5", "-1e-400"};
    for (const char* t : neg) {
        double v = dtoa_text_to_float(t, t + std::strlen(t), 0, &unread);
        EXPECT_EQ(v, 0.0) << t;
        EXPECT_TRUE(std::signbit(v)) << t;
    }
}

TEST(TextToFloat, ReadsOnlyTheGivenRange) {
    const char* text = "123456";
    int unread = -1;
    EXPECT_EQ(dtoa_text_to_float(text, text + 3, 0, &unread), 123.0);
    EXPECT_EQ(unread, 0);
    const char* exp = "1e5000";
    // Only "1e5" lies inside the range, so the result is 1e5 rather than infinity, and unread is 0
    // because nothing in the range is left over.
    EXPECT_EQ(dtoa_text_to_float(exp, exp + 3, 0, &unread), 1e5);
    EXPECT_EQ(unread, 0);
}

TEST(TextToFloat, LongDigitRunsBalanceLargeExponents) {
    int unread = -1;
    // The 1 sits 25001 places after the point, so the digits are 1.5 × 10^-25001; the exponent of
    // 25001 balances them back to 1.5. Neither part alone is in double range.
    std::string tiny = "0." + std::string(25000, '0') + "15e25001";  // 1.5
    EXPECT_EQ(dtoa_text_to_float(tiny.data(), tiny.data() + tiny.size(), 0, &unread), 1.5);
    EXPECT_EQ(unread, 0);
    std::string huge = "15" + std::string(25000, '0') + "e-25001";  // 1.5
    EXPECT_EQ(dtoa_text_to_float(huge.data(), huge.data() + huge.size(), 0, &unread), 1.5);
    // 2000 significant digits just above the halfway point between 1 and
    // its successor: the digits past the 800th still decide.
    std::string above = "1.00000000000000011102230246251565404236316680908203125" +
                        std::string(2000, '0') + "1";
    EXPECT_EQ(dtoa_text_to_float(above.data(), above.data() + above.size(), 0, &unread),
              std::nextafter(1.0, 2.0));
    std::string exact = "1.00000000000000011102230246251565404236316680908203125" +
                        std::string(2000, '0');
    EXPECT_EQ(dtoa_text_to_float(exact.data(), exact.data() + exact.size(), 0, &unread), 1.0);
}

TEST(FloatBigint, SmallBlocksAreRecycledPerClass) {
    // Class 3 yields a block of 8 words, 1 << 3.
    Bigint* a = dtoa_big_alloc(3);
    EXPECT_EQ(a->maxwds, 8);
    dtoa_big_free(a);
    Bigint* b = dtoa_big_alloc(3);
    EXPECT_EQ(b, a);  // the most recently freed block comes back first
    // A recycled block comes back reading as zero, not with its old contents.
    EXPECT_TRUE(big_is_zero(b));
    dtoa_big_free(b);
}

TEST(FloatBigint, QuotientDigitAndRemainder) {
    // S = 2^64 + 12345, b = 7 S + 99.
    Bigint* S = big_lshift(big_from_u64(1), 64);
    S = big_multadd(S, 1, 12345);
    Bigint* b = big_multadd(big_copy(S), 7, 99);
    EXPECT_EQ(big_quorem(b, S), 7);
    Bigint* r = big_from_u64(99);
    EXPECT_EQ(big_cmp(b, r), 0);
    // Since 99 < S, big_diff gives the magnitude S - 99 with sign set to 1; subtracting that from
    // S recovers 99.
    Bigint* d = big_diff(r, S);
    EXPECT_EQ(d->sign, 1);
    Bigint* back = big_diff(S, d);  // S - (S - 99)
    EXPECT_EQ(big_cmp(back, r), 0);
    // All five numbers are returned to the block pool.
    for (Bigint* x : {S, b, r, d, back}) dtoa_big_free(x);
}

}  // namespace
}  // namespace zan

namespace zan {
namespace {

// What float! form writes, built from the library formatter's "%.16g"
// text for values where no clean-up applies: ".0" after a whole number.
std::string printf_float_text(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%.16g", v);
    std::string s = t;
    // "%.16g" drops the point for whole values, so 3 prints as "3" and gets ".0". Texts in
    // exponent form are left as they are.
    if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
    return s;
}

TEST(FloatText, WholeAndBinaryFractionsMatchTheLibraryFormatter) {
    // Whole numbers of 1/1024ths, near and across the edges of the
    // magnitude and fraction bounds, both signs, pretty-printing off and on.
    std::vector<double> values = {0.5, 1.5, 4.5, 0.25, 0.0009765625, 0.001953125, 3.0,
                                  99999.0, 99999.9990234375, 99999.5, 100000.0, 100000.5,
                                  123456.0, 1e15, 65536.0009765625, 0.00048828125, 0.1,
                                  0.3, 1.0 / 3.0, 2.675, 7.0 / 1024.0, 12345.6789};
    // Multiples of 1/1024 have short exact decimal expansions. This run reaches about 293, and the
    // next reaches just under 100000, which crosses the magnitude edges the formatter has to
    // handle.
    for (i64 m = 1; m < 300000; m += 997) values.push_back(double(m) / 1024.0);
    for (i64 m = 1; m < 102400000; m += 1234567) values.push_back(double(m) / 1024.0);
    for (bool pretty : {false, true}) {
        PrettyGuard guard(pretty);
        for (double v : values)
            for (double x : {v, -v}) {
                // For these values, FLOAT_TEXT_FLOAT must match printf's text, with
                // pretty-printing both off and on.
                EXPECT_EQ(std::string(float_to_cstr(x, FLOAT_TEXT_FLOAT)), printf_float_text(x))
                    << x << " pretty " << pretty;
            }
    }
    // mold's shortest text: the same values laid out from the digits the
    // general digit generator gives.
    for (double v : values)
        for (double x : {v, -v}) {
            int point, sign, n;
            std::string d = dtoa_float_to_digits(x, 0, &point, &sign, &n, true);
            std::string want = sign ? "-" : "";
            // Plain layout built from the digits. With point 1, digits "15" give "1.5". With point
            // -3, digits "9765625" give "0." plus three zeros plus the digits, "0.0009765625". For
            // 1e15, point 16 pads "1" to sixteen places and then adds ".0".
            if (point >= 1) {
                while (int(d.size()) < point) d += '0';
                std::string rest = d.substr(size_t(point));
                want += d.substr(0, size_t(point)) + "." + (rest.empty() ? "0" : rest);
            } else {
                want += "0." + std::string(size_t(-point), '0') + d;
            }
            // The expected text is built first and only then skipped for points that would use
            // exponent form.
            if (point > 17) continue;  // exponent layout, not a short text
            EXPECT_EQ(std::string(dtoa_form_float(x, 0, true)), want) << x;
        }
    // This guard lasts to the end of the test, so the remaining checks run with pretty-printing
    // off. Negative zero keeps its sign in both functions.
    PrettyGuard guard(false);
    EXPECT_STREQ(dtoa_form_float(-0.0, 0, true), "-0.0");
    EXPECT_STREQ(dtoa_form_float(-2.0, 0, false), "-2");
    EXPECT_STREQ(dtoa_form_float(0.0009765625, 0, true), "0.0009765625");
    EXPECT_STREQ(float_to_cstr(-0.0, FLOAT_TEXT_FLOAT), "-0.0");
    EXPECT_STREQ(float_to_cstr(0.0, FLOAT_TEXT_FLOAT), "0.0");
}

}  // namespace
}  // namespace zan
