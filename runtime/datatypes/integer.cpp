// integer!: 32-bit arithmetic with promotion to float! on overflow, the
// mixed-type arithmetic entry, conversions, comparison, rounding, random
// draws and the decimal text form.
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/integer.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/integer_ops.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/money.h"
#include "runtime/typesystem/number_peers.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/typesystem/services.h"
#include "runtime/typesystem/stack_report.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"

namespace zan {

// ---- shared by the number types ------------------------------------------------------


u32 number_op_action(i32 op) {
    // Maps a MATH_* operation to the action that carries it in a type's action row. Operations
    // with no action give 0.
    switch (op) {
        case MATH_ADD: return ACT_ADD;
        case MATH_SUBTRACT: return ACT_SUBTRACT;
        case MATH_MULTIPLY: return ACT_MULTIPLY;
        case MATH_DIVIDE: return ACT_DIVIDE;
        case MATH_REMAINDER: return ACT_REMAINDER;
        case MATH_OR: return ACT_OR_T;
        case MATH_AND: return ACT_AND_T;
        case MATH_XOR: return ACT_XOR_T;
        default: return 0;
    }
}

// Null when the operation has no action or the type lies outside the table, so callers can raise
// invalid_type instead of calling a missing entry.
ActionEntry number_peer_entry(u32 type, i32 op) {
    u32 action = number_op_action(op);
    if (action == 0 || type >= TYPE_TABLE_SIZE) return nullptr;
    return action_entry(type, action);
}

// The word named in errors: the global word for add, subtract, multiply and divide, and for any
// other operation the word of the call now running.
const ValueCell* number_op_word(i32 op) {
    const ValueCell* w = nullptr;
    switch (op) {
        case MATH_ADD: w = g_words.n.add; break;
        case MATH_SUBTRACT: w = g_words.n.subtract; break;
        case MATH_MULTIPLY: w = g_words.n.multiply; break;
        case MATH_DIVIDE: w = g_words.n.divide; break;
        default: break;
    }
    return w ? w : stack_calling_word();
}

// Boxes the type as a datatype! cell so the error shows it as an argument.
void number_fire_type(Err id, u32 type) {
    ValueCell dt;
    datatype_box(&dt, type);
    fire(id, &dt);
}

// A null word becomes a none! cell, so the error always gets two arguments.
void number_fire_not_related(const ValueCell* word, u32 type) {
    ValueCell w;
    if (word) w = *word;
    else cell_init(&w, TYPE_NONE);
    ValueCell dt;
    datatype_box(&dt, type);
    fire(Err::script_not_related, &w, &dt);
}

void number_fire_bad_to_arg(u32 type, const ValueCell* value) {
    ValueCell dt;
    datatype_box(&dt, type);
    fire(Err::script_bad_to_arg, &dt, value);
}

// n is the index of the offending argument of the running call. It gives error_arg_word_of_call
// the argument's word for the message.
void number_fire_expect_arg(u32 type, i32 n) {
    ValueCell word = *stack_calling_word();
    ValueCell dt;
    datatype_box(&dt, type);
    ValueCell* arg = error_arg_word_of_call(n);
    fire(Err::script_expect_arg, &word, &dt, arg);
}

// ---- cells ---------------------------------------------------------------------------

ValueCell* integer_push(i32 v) { return integer_box(stack_push_cell(), v); }
void integer_set_result(i32 v) { integer_box(stack_result(), v); }

// ---- services ------------------------------------------------------------------------

i32 integer_do_math(i32 left, i32 right, i32 op, ValueCell* result) {
    // Operations outside MATH_ADD..MATH_XOR stop the runtime rather than raising a script error.
    if (op < MATH_ADD || op > MATH_XOR) runtime_fatal(101, "integer arithmetic: unknown operation");
    // Division and remainder check their operands before any arithmetic, so a zero divisor raises
    // math_zero_divide and the case int_division_check reports as overflow raises math_overflow.
    if (op == MATH_DIVIDE || op == MATH_REMAINDER) {
        switch (int_division_check(left, right)) {
            case IntDivision::zero_divisor: fire(Err::math_zero_divide);
            case IntDivision::overflow: fire(Err::math_overflow);
            case IntDivision::ok: break;
        }
    }
    i32 r = 0;
    bool computed;
    // When the checked routine reports the integer result as not computed, the result cell becomes
    // a float! from int_math_as_float instead. The returned r is whatever the routine left, even
    // in that case.
    if (op == MATH_DIVIDE) {
        int_divide_checked(left, right, &r, &computed);
    } else {
        computed = int_math_checked(op, left, right, &r);
    }
    // A null result cell asks only for the return value.
    if (result) {
        if (computed)
            integer_set(result, r);
        else
            float_make_at(result, int_math_as_float(op, left, right));
    }
    return r;
}

namespace {

// Puts the right operand into cell 0 and the old left integer into cell 1,
// so that the other type's core sees itself first.
void swap_operands(ValueCell* left, ValueCell* right) {
    // Example: 3 - 1x2 has arg 0 = 3 and arg 1 = 1x2. After the swap arg 0 = 1x2 and arg 1 = 3,
    // boxed as integer!.
    i32 n = integer_get(left);
    *left = *right;
    integer_box(right, n);
}

// Raises script_invalid_type naming the datatype of v.
[[noreturn]] void invalid_type_of(const ValueCell* v) {
    number_fire_type(Err::script_invalid_type, v->type());
}

}  // namespace

// The left integer is argument 0 and the right operand argument 1. The right operand's type picks
// the core that computes, and most branches hand the frame to that type's own entry.
void integer_math_op(i32 op) {
    ValueCell* left = stack_arg(0);
    ValueCell* right = stack_arg(1);
    u32 rt = right->type();
    switch (rt) {
        case TYPE_CHAR:
        case TYPE_INTEGER:
            // A char! right operand counts by its code. The result is written over the left
            // argument cell.
            integer_do_math(integer_get(left), integer_get(right), op, left);
            return;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME:
            // Float-like right operands are computed entirely by the float core.
            float_math_op(op);
            return;
        case TYPE_MONEY: {
            // Money's entry runs with the operands in their places.
            ActionEntry e = number_peer_entry(rt, op);
            if (!e) invalid_type_of(right);
            reinterpret_cast<FrameFn>(e)();
            return;
        }
        case TYPE_PAIR:
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            // Integer divided by a pair or point is not related. Subtraction goes through the add
            // entry: 5 - 1x2 becomes -1x2 + 5, giving 4x3.
            if (op == MATH_DIVIDE) number_fire_not_related(number_op_word(op), TYPE_INTEGER);
            ActionEntry e = number_peer_entry(rt, op == MATH_SUBTRACT ? MATH_ADD : op);
            if (!e) invalid_type_of(right);
            swap_operands(left, right);
            // a - P is computed as -P + a.
            if (op == MATH_SUBTRACT) action_negate_dispatch(left);
            reinterpret_cast<FrameFn>(e)();
            return;
        }
        case TYPE_VECTOR:
            // The vector computes integer op element for each of its elements.
            if (!number_peer_entry(rt, op)) invalid_type_of(right);
            // The peer entry is only checked for presence here. vector_math_number_left does the
            // work.
            vector_math_number_left(op);
            return;
        case TYPE_TUPLE: {
            // The other core combines its elements with the integer as their
            // right operand, which would reverse these operations.
            if (op == MATH_SUBTRACT || op == MATH_DIVIDE)
                number_fire_not_related(number_op_word(op), TYPE_INTEGER);
            // Only the commutative operations reach this call: 2 * 1.2.3 is computed as 1.2.3 * 2.
            ActionEntry e = number_peer_entry(rt, op);
            if (!e) invalid_type_of(right);
            swap_operands(left, right);
            reinterpret_cast<FrameFn>(e)();
            return;
        }
        case TYPE_DATE: {
            // Only integer + date is taken; it runs as date + integer.
            if (op != MATH_ADD) number_fire_not_related(stack_calling_word(), TYPE_INTEGER);
            ActionEntry e = number_peer_entry(rt, op);
            if (!e) invalid_type_of(right);
            swap_operands(left, right);
            reinterpret_cast<FrameFn>(e)();
            return;
        }
        default:
            invalid_type_of(right);
    }
}

// Writes the digits backwards into the end of an 11-char buffer (10 digits and a sign), then
// copies them out with no terminator and returns their count. The magnitude is taken unsigned so
// INT32_MIN gives 2147483648. Example: -42 puts '2', '4', '-' at 10, 9, 8, copies 3.
u32 integer_write_digits(i32 v, char* out) {
    char tmp[11];
    u32 k = 11;
    u32 m = v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
    do {
        tmp[--k] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    if (v < 0) tmp[--k] = '-';
    std::memcpy(out, tmp + k, 11 - k);
    return 11 - k;
}

// Counts what integer_write_digits would write, without writing: 12345 gives 5 and -7 gives 2.
u32 integer_text_length(i32 v) {
    u32 m = v < 0 ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
    u32 n = 1;
    while (m >= 10) {
        m /= 10;
        n++;
    }
    return v < 0 ? n + 1 : n;
}

// The buffer is static, so each call overwrites the text returned by the call before it.
const char* integer_to_cstr(i32 v) {
    static char buf[16];
    buf[integer_write_digits(v, buf)] = 0;
    return buf;
}

i32 integer_absolute_value(i32 v) {
    // INT32_MIN has no positive i32, so it raises math_overflow.
    if (v == INT32_MIN) fire(Err::math_overflow);
    return v < 0 ? -v : v;
}

bool integer_float_overflow_q(double d) {
    return std::isnan(d) || d > 2147483647.0 || d < -2147483648.0;
}
bool integer_float_overflow_q(const ValueCell* f) { return integer_float_overflow_q(f->get_float()); }

// ---- make and to ---------------------------------------------------------------------

namespace {

// -1 marks a character that is not a hexadecimal digit.
i32 hex_digit(u32 c) {
    if (c >= '0' && c <= '9') return static_cast<i32>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<i32>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<i32>(c - 'A' + 10);
    return -1;
}

// Index clamped to the tail and the units from there, for any series.
struct SeriesSpan {
    const u8* p;
    u32 unit;
    i32 count;
};
// The index is clamped into 0..total, so count is never negative. Example: 10 units at index 12
// gives count 0.
SeriesSpan span_of(const ValueCell* s) {
    SeriesBuffer* b = series_buffer(s);
    u32 unit = b->unit();
    i32 total = static_cast<i32>(b->used_bytes() / unit);
    i32 idx = series_index(s);
    if (idx > total) idx = total;
    if (idx < 0) idx = 0;
    return SeriesSpan{b->head_ptr() + static_cast<size_t>(idx) * unit, unit, total - idx};
}

// The quick conversion runs first. So a float! or percent! reaching the switch is out of range and
// raises type_limit.
i32 integer_from_spec(ValueCell* spec) {
    ValueCell quick;
    if (integer_to_quick(spec, &quick)) return integer_get(&quick);
    u32 t = spec->type();
    switch (t) {
        case TYPE_FLOAT:
        case TYPE_PERCENT:
            number_fire_type(Err::script_type_limit, TYPE_INTEGER);
        case TYPE_TIME: {
            // Adds 0.5 then truncates toward zero: 2.5 gives 3, and -2.5 gives -2.0, so -2.
            double d = spec->get_float() + 0.5;
            if (integer_float_overflow_q(d)) number_fire_type(Err::script_type_limit, TYPE_INTEGER);
            return static_cast<i32>(d);
        }
        case TYPE_DATE:
            return date_to_epoch(spec);
        case TYPE_MONEY:
            return money_to_integer(spec);
        case TYPE_BINARY: {
            SeriesSpan s = span_of(spec);
            u32 v = 0;
            // Reads at most the first four bytes, big-endian: #{0102} gives 258, and an empty
            // binary gives 0.
            for (i32 i = 0; i < s.count && i < 4; i++) v = (v << 8) | s.p[i];
            return static_cast<i32>(v);
        }
        case TYPE_ISSUE: {
            // Takes the issue's name as 1 to 8 hexadecimal digits, else raises invalid_data. "FF"
            // gives 255 and "FFFFFFFF" gives -1 as an i32.
            const char* name = symbol_to_cstr(word_symbol(spec));
            size_t n = std::strlen(name);
            if (n == 0 || n > 8) fire(Err::script_invalid_data, spec);
            u32 v = 0;
            for (size_t i = 0; i < n; i++) {
                i32 d = hex_digit(static_cast<u8>(name[i]));
                if (d < 0) fire(Err::script_invalid_data, spec);
                v = (v << 4) | static_cast<u32>(d);
            }
            return static_cast<i32>(v);
        }
        default:
            // Other string-like series are scanned by the text service, with the unit size telling
            // it the width of each character. Any error code raises bad_to_arg.
            if (type_string_like(t)) {
                SeriesSpan s = span_of(spec);
                i32 v = 0;
                i32 error = 0;
                v = g_services.scan_integer_text(s.p, static_cast<u32>(s.count), s.unit, &error);
                if (error != 0) number_fire_bad_to_arg(TYPE_INTEGER, spec);
                return v;
            }
            number_fire_bad_to_arg(TYPE_INTEGER, spec);
    }
}

}  // namespace

// False tells the caller to take the long way: an out-of-range float and every type not listed
// return it. Floats truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
bool integer_to_quick(const ValueCell* spec, ValueCell* out) {
    switch (spec->type()) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            integer_box(out, integer_get(spec));
            return true;
        case TYPE_FLOAT:
        case TYPE_PERCENT: {
            double d = spec->get_float();
            if (integer_float_overflow_q(d)) return false;
            integer_box(out, static_cast<i32>(d));
            return true;
        }
        default:
            return false;
    }
}

// The result is pushed onto the stack.
ValueCell* integer_to(ValueCell*, ValueCell* spec, u32) {
    return integer_push(integer_from_spec(spec));
}

ValueCell* integer_make(ValueCell* proto, ValueCell* spec, u32 type) {
    // A logic! gives 1 or 0, and any other spec converts as to does.
    if (spec->type() == TYPE_LOGIC) return integer_push(logic_get(spec) ? 1 : 0);
    return integer_to(proto, spec, type);
}

// ---- random, text, compare -----------------------------------------------------------

void integer_random(ValueCell* value, bool seed, bool secure, bool) {
    // With seed the integer seeds the generator and the call returns unset.
    if (seed) {
        g_services.random_seed(static_cast<u32>(integer_get(value)));
        unset_set_result();
        return;
    }
    i32 n = integer_get(value);
    // Zero stays 0 without a draw. The result copies the value's header before the payload, so a
    // char! value gives a char! result.
    if (n != 0) {
        n = g_services.random_int(n, secure);
    }
    // char! takes this entry: only the payload changes.
    ValueCell* r = stack_result();
    cell_copy(value, r);
    integer_set(r, n);
}

// Returns the space left in limit after the text is appended.
i32 integer_form(ValueCell* value, ValueCell* out, ValueCell*, i32 limit) {
    const char* text = integer_to_cstr(integer_get(value));
    i32 len = static_cast<i32>(std::strlen(text));
    string_append_cstr(out, text);
    return limit - len;
}

i32 integer_mold(ValueCell* value, ValueCell* out, bool, bool, bool, ValueCell* arg_limit,
                 i32 limit, i32) {
    return integer_form(value, out, arg_limit, limit);
}

// For strict equality, sameness and find, any other type returns 1, meaning different, even char!.
// Money, float, percent and time compare by converting the integer to their form and handing off
// to their compare.
i32 integer_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    u32 t2 = value2->type();
    // Strict equality, sameness and key matching need the same datatype.
    if ((op == CMP_STRICT_EQUAL || op == CMP_SAME || op == CMP_FIND) && t2 != TYPE_INTEGER)
        return 1;
    switch (t2) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            return int_order(integer_get(value1), integer_get(value2));
        case TYPE_MONEY: {
            ValueCell m;
            money_from_integer(&m, integer_get(value1));
            return money_compare(&m, value2, op);
        }
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            ValueCell f;
            float_make_at(&f, static_cast<double>(integer_get(value1)));
            return float_compare(&f, value2, op);
        }
        default:
            return CMP_NOT_COMPARABLE;
    }
}

// ---- unary actions -------------------------------------------------------------------

void integer_absolute() {
    // char! inherits this entry: the header stays.
    ValueCell* v = stack_arg(0);
    // integer_set changes only the payload, and INT32_MIN raises math_overflow.
    integer_set(v, integer_absolute_value(integer_get(v)));
}

// For INT32_MIN the result holds the unchanged value when the overflow error is raised.
void integer_negate(ValueCell* value) {
    i32 v = integer_get(value);
    ValueCell* r = stack_result();
    cell_copy(value, r);
    if (v == INT32_MIN) {
        integer_set(r, v);  // 0 - v wraps to itself
        fire(Err::math_overflow);
    }
    integer_set(r, -v);
}

// The parity test uses the unsigned bits, so negatives work: -3 is odd.
bool integer_even_q(ValueCell* value) { return (static_cast<u32>(integer_get(value)) & 1u) == 0; }
bool integer_odd_q(ValueCell* value) { return (static_cast<u32>(integer_get(value)) & 1u) != 0; }

// Bitwise not, pushed as a new integer: ~5 is -6.
ValueCell* integer_complement(ValueCell* value) { return integer_push(~integer_get(value)); }

// ---- power ---------------------------------------------------------------------------

void integer_power() {
    ValueCell* base_cell = stack_arg(0);
    ValueCell* exp_cell = stack_arg(1);
    u32 et = exp_cell->type();
    // The exponent must be integer! or float!, else the error names argument 1.
    if (et != TYPE_INTEGER && et != TYPE_FLOAT) number_fire_expect_arg(et, 1);
    i32 base = integer_get(base_cell);
    i32 result;
    // Only a non-negative integer exponent whose power fits stays integer. A negative or float
    // exponent, or an overflowing power, turns the base into a float! in place and lets
    // float_power finish.
    if (et == TYPE_INTEGER && integer_get(exp_cell) >= 0 &&
        int_power_checked(base, integer_get(exp_cell), &result)) {
        integer_set_result(result);
        return;
    }
    float_make_at(base_cell, static_cast<double>(base));
    float_power();
}

// ---- round ---------------------------------------------------------------------------

void integer_round(ValueCell* value, ValueCell* scale, bool even, bool down, bool half_down,
                   bool floor, bool ceiling, bool half_ceiling) {
    integer_round_into(value, scale, even, down, half_down, floor, ceiling, half_ceiling,
                       stack_result());
}

void integer_round_into(ValueCell* value, ValueCell* scale, bool even, bool down,
                        bool half_down, bool floor, bool ceiling, bool half_ceiling,
                        ValueCell* result) {
    // Rounding an integer to a money! scale is not related.
    if (scale && scale->type() == TYPE_MONEY)
        number_fire_not_related(stack_calling_word(), TYPE_MONEY);
    i32 n = integer_get(value);
    // INT32_MIN is returned as it is for every scale and option.
    if (n == INT32_MIN) {
        integer_box(result, n);
        return;
    }
    // A scale of another type, such as float!, rounds the value as a float!.
    if (scale && scale->type() != TYPE_INTEGER) {
        float_make_at(result, static_cast<double>(n));
        float_round_into(result, scale, even, down, half_down, floor, ceiling, half_ceiling,
                         result);
        return;
    }
    // Without a scale the step is 1, which leaves every value unchanged. A scale of 0 also returns
    // n.
    i32 s = scale ? integer_absolute_value(integer_get(scale)) : 1;
    if (s == 0) {
        integer_box(result, n);
        return;
    }
    // a is the magnitude and r its remainder, d the distance to the next multiple away from zero
    // and u that multiple. Example: n = -17, s = 5 gives a = 17, r = 2, d = 3, u = 20, so toward
    // yields -15 and away yields -20.
    i64 a = n < 0 ? -static_cast<i64>(n) : n;
    i64 r = a % s;
    if (r == 0) {
        integer_box(result, n);
        return;
    }
    i64 d = s - r;
    i64 u = a + d;
    i64 sign = n < 0 ? -1 : 1;
    auto toward = [&] { integer_box(result, static_cast<i32>(sign * (a - r))); };
    auto away = [&] {
        if (u > INT32_MAX) fire(Err::math_overflow);
        integer_box(result, static_cast<i32>(sign * u));
    };
    // down always truncates toward zero.
    if (down) return toward();
    if (floor || ceiling) {
        if (u > INT32_MAX) fire(Err::math_overflow);
        // floor moves away from zero only for negatives, ceiling only for positives.
        bool go_away = floor ? n < 0 : n > 0;
        return go_away ? away() : toward();
    }
    // Nearest multiple first; the options decide only ties, where r equals d.
    if (r < d) return toward();
    if (r > d) return away();
    // Example with s = 10: 15 has quotient 1, odd, so it goes away to 20; 25 has quotient 2, even,
    // so it goes toward to 20.
    if (even) return ((a / s) % 2 == 0) ? toward() : away();
    if (half_down) return toward();
    if (half_ceiling) return n > 0 ? away() : toward();
    // The default tie goes away from zero: -15 at scale 10 gives -20.
    away();
}

// ---- frame entries -------------------------------------------------------------------

void integer_add() { integer_math_op(MATH_ADD); }
void integer_subtract() { integer_math_op(MATH_SUBTRACT); }
void integer_multiply() { integer_math_op(MATH_MULTIPLY); }
void integer_divide() { integer_math_op(MATH_DIVIDE); }
void integer_remainder() { integer_math_op(MATH_REMAINDER); }
void integer_or_t() { integer_math_op(MATH_OR); }
void integer_and_t() { integer_math_op(MATH_AND); }
void integer_xor_t() { integer_math_op(MATH_XOR); }

// Registers integer!'s actions in the action table.
void integer_init() {
    ActionRow row;
    row.set<ACT_MAKE>(integer_make)
        .set<ACT_RANDOM>(integer_random)
        .set<ACT_TO>(integer_to)
        .set<ACT_FORM>(integer_form)
        .set<ACT_MOLD>(integer_mold)
        .set<ACT_COMPARE>(integer_compare)
        .set<ACT_ABSOLUTE>(integer_absolute)
        .set<ACT_ADD>(integer_add)
        .set<ACT_DIVIDE>(integer_divide)
        .set<ACT_MULTIPLY>(integer_multiply)
        .set<ACT_NEGATE>(integer_negate)
        .set<ACT_POWER>(integer_power)
        .set<ACT_REMAINDER>(integer_remainder)
        .set<ACT_ROUND>(integer_round)
        .set<ACT_SUBTRACT>(integer_subtract)
        .set<ACT_EVEN_Q>(integer_even_q)
        .set<ACT_ODD_Q>(integer_odd_q)
        .set<ACT_AND_T>(integer_and_t)
        .set<ACT_COMPLEMENT>(integer_complement)
        .set<ACT_OR_T>(integer_or_t)
        .set<ACT_XOR_T>(integer_xor_t);
    datatype_register(TYPE_INTEGER, row);
}

}  // namespace zan
