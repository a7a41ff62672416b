// The numeric natives: sign tests, max and min, shift, to-hex, the
// trigonometric functions in degrees (radians with /radians), NaN?, zero?,
// logarithms, exp and square-root.
#include <cmath>
#include <cstring>

#include "runtime/core/errors.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/money.h"
#include "runtime/typesystem/number_peers.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/eval/interp/natives.h"
#include "runtime/eval/interp/natives_numeric.h"
#include "runtime/eval/interp/natives_quick.h"

namespace zan {

namespace {

// Each entry of refs is -1 when that refinement is absent; otherwise it is the frame index of the
// refinement's first argument, as native_to_hex reads it for /size.
bool given(const i32* refs, u32 n) { return refs[n] != -1; }

// The sign of a number!, money! or time! argument: -1, 0 or 1 (0 for a
// NaN). Any other type raises expect-arg for argument 0.
i32 number_sign(ValueCell* v) {
    switch (v->type()) {
        case TYPE_INTEGER: {
            i32 n = integer_get(v);
            return n > 0 ? 1 : n < 0 ? -1 : 0;
        }
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            double d = v->get_float();
            return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        case TYPE_MONEY:
            return money_sign(v);
        default:
            number_fire_expect_arg(v->type(), 0);
    }
}

void native_negative_q(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_NEGATIVE_Q, refs);
    // Integers and floats are answered by sign_test_quick; money, percent and time fall through to
    // number_sign.
    if (sign_test_quick(stack_arg(0), stack_result(), true)) return;
    logic_box(stack_result(), number_sign(stack_arg(0)) < 0);
}

void native_positive_q(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_POSITIVE_Q, refs);
    if (sign_test_quick(stack_arg(0), stack_result(), false)) return;
    logic_box(stack_result(), number_sign(stack_arg(0)) > 0);
}

void native_sign_q(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_SIGN_Q, refs);
    // The sign is boxed as an integer!, e.g. -2.5 gives -1 and 0:00 gives 0.
    integer_box(stack_result(), number_sign(stack_arg(0)));
}

void native_max(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_MAX, refs);
    // maxmin_values leaves its result in frame cell 0, not in the result cell.
    maxmin_values(true);
}

void native_min(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_MIN, refs);
    maxmin_values(false);
}

// shift data bits /left /logical
void native_shift(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_SHIFT, refs);
    i32 r = shift_integer(integer_get(stack_arg(0)), integer_get(stack_arg(1)), given(refs, 0),
                          given(refs, 1));
    integer_box(stack_result(), r);
}

// to-hex value /size length
void native_to_hex(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_TO_HEX, refs);
    i32 value = integer_get(stack_arg(0));
    i32 keep = 8;
    if (given(refs, 0)) {
        // refs[0] locates the /size length argument in the frame.
        const ValueCell* length = stack_arg(static_cast<u32>(refs[0]));
        keep = integer_get(length);
        // A length of zero or less raises invalid-arg on that length; one above 8 is cut to 8.
        if (keep <= 0) fire(Err::script_invalid_arg, length);
        if (keep > 8) keep = 8;
    }
    char digits[9];
    // Only the first 8 characters of the converted text are copied, and a terminator is added
    // after them.
    std::memcpy(digits, string_int_to_hex(value, true), 8);
    digits[8] = '\0';
    // Starting keep characters before the end keeps the lowest keep digits, e.g. /size 2 keeps the
    // last 2 of the 8.
    issue_make_at(digits + 8 - keep, stack_result());
}

// ---- trigonometry -----------------------------------------------------------------------

void native_sine(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_SINE, refs);
    float_make_at(stack_result(), sine_cosine(math_arg_to_float(), given(refs, 0), false));
}

void native_cosine(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_COSINE, refs);
    float_make_at(stack_result(), sine_cosine(math_arg_to_float(), given(refs, 0), true));
}

void native_tangent(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_TANGENT, refs);
    // In degrees the angle is folded into -90..90 first, e.g. 270 becomes -90, before conversion
    // to radians.
    double x = trig_arg(given(refs, 0), ANGLE_FOLD_TANGENT);
    double r;
    // An angle exactly equal to plus or minus NUM_PI / 2 gives an infinity of the matching sign in
    // place of the large finite value std::tan returns there.
    if (x == NUM_PI / 2.0) r = HUGE_VAL;
    else if (x == -NUM_PI / 2.0) r = -HUGE_VAL;
    else r = std::tan(x);
    float_make_at(stack_result(), r);
}

void native_arcsine(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ARCSINE, refs);
    // The kind selects the function in arc_trig: 2 is arcsine, 1 arccosine and 0 arctangent; an
    // input outside -1..1 gives NaN from std::asin.
    float_make_at(stack_result(), arc_trig(given(refs, 0), 2));
}

void native_arccosine(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ARCCOSINE, refs);
    float_make_at(stack_result(), arc_trig(given(refs, 0), 1));
}

void native_arctangent(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ARCTANGENT, refs);
    float_make_at(stack_result(), arc_trig(given(refs, 0), 0));
}

// arctangent2 y x /radians
void native_arctangent2(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ARCTANGENT2, refs);
    double y = number_to_float(stack_arg(0));
    double x = number_to_float(stack_arg(1));
    // std::atan2 uses the signs of both y and x to pick the quadrant, giving -pi..pi; without
    // /radians it is scaled to degrees, e.g. y 1 and x -1 give 135.
    double r = std::atan2(y, x);
    if (!given(refs, 0)) r = r * 180.0 / NUM_PI;
    float_make_at(stack_result(), r);
}

// ---- tests --------------------------------------------------------------------------------

void native_nan_q(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_NAN_Q, refs);
    const ValueCell* v = stack_arg(0);
    // An integer! is never NaN, so its float bits are never read.
    bool nan = v->type() != TYPE_INTEGER && std::isnan(v->get_float());
    logic_box(stack_result(), nan);
}

void native_zero_q(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ZERO_Q, refs);
    ValueCell* v = stack_arg(0);
    bool zero;
    switch (v->type()) {
        case TYPE_MONEY: zero = money_zero_q(v); break;
        case TYPE_CHAR:
        // A char! is read through integer_get and is zero only for its code 0.
        case TYPE_INTEGER: zero = integer_get(v) == 0; break;
        case TYPE_TIME:
        case TYPE_PERCENT:
        case TYPE_FLOAT: zero = v->get_float() == 0.0; break;
        case TYPE_PAIR: zero = pair_x(v) == 0 && pair_y(v) == 0; break;
        // Float comparison makes -0.0 count as zero and a NaN coordinate count as nonzero.
        case TYPE_POINT2D: zero = point_x(v) == 0.0f && point_y(v) == 0.0f; break;
        case TYPE_POINT3D:
            zero = point_x(v) == 0.0f && point_y(v) == 0.0f && point_z(v) == 0.0f;
            break;
        case TYPE_TUPLE: zero = tuple_zero_q(v); break;
        default:
            number_fire_expect_arg(v->type(), 0);
    }
    logic_box(stack_result(), zero);
}

// ---- logarithms and powers -----------------------------------------------------------------

void native_log_2(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_LOG_2, refs);
    // The base-2 logarithm is the natural logarithm divided by ln 2, e.g. 8 gives 3; zero gives
    // negative infinity and a negative value NaN, as std::log does.
    float_make_at(stack_result(), std::log(math_arg_to_float()) / NUM_LN2);
}

void native_log_10(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_LOG_10, refs);
    float_make_at(stack_result(), std::log10(math_arg_to_float()));
}

void native_log_e(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_LOG_E, refs);
    float_make_at(stack_result(), std::log(math_arg_to_float()));
}

void native_exp(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_EXP, refs);
    // e is raised to the power of the argument with std::pow, e.g. 1 gives NUM_E.
    float_make_at(stack_result(), std::pow(NUM_E, math_arg_to_float()));
}

void native_square_root(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_SQUARE_ROOT, refs);
    // Integers and floats take the quick path; other types reach math_arg_to_float, which turns a
    // percent! into a float! in frame cell 0 before the root is taken.
    if (square_root_quick(stack_arg(0), stack_result())) return;
    float_make_at(stack_result(), std::sqrt(math_arg_to_float()));
}

}  // namespace

void natives_math_init(NativeEntry* slots) {
    // A native's table slot is one below its id.
    slots[NAT_NEGATIVE_Q - 1] = native_negative_q;
    slots[NAT_POSITIVE_Q - 1] = native_positive_q;
    slots[NAT_SIGN_Q - 1] = native_sign_q;
    slots[NAT_MAX - 1] = native_max;
    slots[NAT_MIN - 1] = native_min;
    slots[NAT_SHIFT - 1] = native_shift;
    slots[NAT_TO_HEX - 1] = native_to_hex;
    slots[NAT_SINE - 1] = native_sine;
    slots[NAT_COSINE - 1] = native_cosine;
    slots[NAT_TANGENT - 1] = native_tangent;
    slots[NAT_ARCSINE - 1] = native_arcsine;
    slots[NAT_ARCCOSINE - 1] = native_arccosine;
    slots[NAT_ARCTANGENT - 1] = native_arctangent;
    slots[NAT_ARCTANGENT2 - 1] = native_arctangent2;
    slots[NAT_NAN_Q - 1] = native_nan_q;
    slots[NAT_ZERO_Q - 1] = native_zero_q;
    slots[NAT_LOG_2 - 1] = native_log_2;
    slots[NAT_LOG_10 - 1] = native_log_10;
    slots[NAT_LOG_E - 1] = native_log_e;
    slots[NAT_EXP - 1] = native_exp;
    slots[NAT_SQUARE_ROOT - 1] = native_square_root;
}

}  // namespace zan
