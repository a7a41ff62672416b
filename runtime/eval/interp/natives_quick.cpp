#include "runtime/eval/interp/natives_quick.h"

#include <array>
#include <cmath>

#include "runtime/core/case_folding.h"
#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/eval/interp/natives.h"
#include "runtime/eval/interp/natives_numeric.h"

namespace zan {

i32 shift_integer(i32 data, i32 bits, bool left, bool logical) {
    if (bits < 0) bits = 0;
    if (left) return bits > 31 ? 0 : static_cast<i32>(static_cast<u32>(data) << bits);
    if (logical) return bits > 31 ? 0 : static_cast<i32>(static_cast<u32>(data) >> bits);
    return bits > 31 ? (data < 0 ? -1 : 0) : (data >> bits);
}

namespace {

// shift data bits, and shift/left data bits: two integers.
bool shift_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER) return false;
    integer_box(out, shift_integer(integer_get(a), integer_get(a + 1), false, false));
    return true;
}
bool shift_left_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER) return false;
    integer_box(out, shift_integer(integer_get(a), integer_get(a + 1), true, false));
    return true;
}

// max and min of two integers: the larger or the smaller (the natives'
// comparison picks one of them unchanged).
bool max_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER) return false;
    *out = integer_get(a) >= integer_get(a + 1) ? a[0] : a[1];
    return true;
}
bool min_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() != TYPE_INTEGER || a[1].type() != TYPE_INTEGER) return false;
    *out = integer_get(a) <= integer_get(a + 1) ? a[0] : a[1];
    return true;
}

// zero? of an integer or a float.
bool zero_q_quick(ValueCell* a, ValueCell* out) {
    if (a->type() == TYPE_INTEGER) {
        logic_box(out, integer_get(a) == 0);
        return true;
    }
    if (a->type() == TYPE_FLOAT) {
        logic_box(out, a->get_float() == 0.0);
        return true;
    }
    return false;
}

}  // namespace

bool sign_test_quick(ValueCell* a, ValueCell* out, bool negative) {
    double d;
    if (a->type() == TYPE_INTEGER) d = integer_get(a);
    else if (a->type() == TYPE_FLOAT) d = a->get_float();
    else return false;
    logic_box(out, negative ? d < 0.0 : d > 0.0);
    return true;
}

bool square_root_quick(ValueCell* a, ValueCell* out) {
    double d;
    if (a->type() == TYPE_INTEGER) d = integer_get(a);
    else if (a->type() == TYPE_FLOAT) d = a->get_float();
    else return false;
    float_make_at(out, std::sqrt(d));
    return true;
}

namespace {

// sine and cosine of an integer or a float, in degrees or (/radians) radians.
template <bool cosine, bool radians>
bool trig_quick(ValueCell* a, ValueCell* out) {
    double d;
    if (a->type() == TYPE_INTEGER) d = integer_get(a);
    else if (a->type() == TYPE_FLOAT) d = a->get_float();
    else return false;
    float_make_at(out, sine_cosine(d, radians, cosine));
    return true;
}

// uppercase and lowercase of a string! (changed where it stands, as the
// natives change it) or of a char!. Widening the text allocates: only when
// no collection is due, the collector held meanwhile.
template <bool upper>
bool case_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    if (t != TYPE_STRING && t != TYPE_CHAR) return false;
    if (t == TYPE_STRING && memory_collection_due()) return false;
    GcHold hold;
    ValueCell v = *a;
    *out = *case_folding_change(&v, nullptr, upper);
    return true;
}

bool negative_q_quick(ValueCell* a, ValueCell* out) { return sign_test_quick(a, out, true); }
bool positive_q_quick(ValueCell* a, ValueCell* out) { return sign_test_quick(a, out, false); }

constexpr u64 typeset_layout(u64 types) {
    u64 m = 0;
    for (u32 t = 0; t < 64; t++)
        if ((types >> t) & 1) m |= u64(1) << (t ^ 7);
    return m;
}

constexpr auto native_rows() {
    std::array<ActionQuickRow, NAT_END_> rows{};
    const u64 integer = u64(1) << TYPE_INTEGER;
    // (/left is shift's first refinement, as the native's refs give it.)
    rows[NAT_SHIFT] = ActionQuickRow{shift_quick,
                                     2,
                                     false,
                                     false,
                                     false,
                                     {integer, integer, 0},
                                     {typeset_layout(integer), typeset_layout(integer), 0},
                                     {1, shift_left_quick}};
    // (A helper that changes nothing and allocates nothing, taking the
    // datatypes of a and b in its two arguments, or of a in its one.)
    auto pure = [](ActionQuick fn, u64 a, u64 b = 0) {
        return ActionQuickRow{fn,
                              static_cast<u8>(b ? 2 : 1),
                              false,
                              false,
                              false,
                              {a, b, 0},
                              {typeset_layout(a), typeset_layout(b), 0},
                              {0, nullptr}};
    };
    const u64 numbers = integer | (u64(1) << TYPE_FLOAT);
    rows[NAT_MAX] = pure(max_quick, integer, integer);
    rows[NAT_MIN] = pure(min_quick, integer, integer);
    rows[NAT_NEGATIVE_Q] = pure(negative_q_quick, numbers);
    rows[NAT_POSITIVE_Q] = pure(positive_q_quick, numbers);
    rows[NAT_SQUARE_ROOT] = pure(square_root_quick, numbers);
    rows[NAT_ZERO_Q] = pure(zero_q_quick, numbers);
    // (They change the string they are given: a form's change step.)
    const u64 text = (u64(1) << TYPE_STRING) | (u64(1) << TYPE_CHAR);
    rows[NAT_UPPERCASE] = pure(case_quick<true>, text);
    rows[NAT_UPPERCASE].changes = true;
    rows[NAT_LOWERCASE] = pure(case_quick<false>, text);
    rows[NAT_LOWERCASE].changes = true;
    // (/radians is the first refinement of sine and of cosine.)
    rows[NAT_SINE] = pure(trig_quick<false, false>, numbers);
    rows[NAT_SINE].refined = {1, trig_quick<false, true>};
    rows[NAT_COSINE] = pure(trig_quick<true, false>, numbers);
    rows[NAT_COSINE].refined = {1, trig_quick<true, true>};
    return rows;
}

}  // namespace

constinit const std::array<ActionQuickRow, NAT_END_> g_native_quick = native_rows();

}  // namespace zan
