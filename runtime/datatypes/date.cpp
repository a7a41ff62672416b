// date!: the calendar behind the packed date word, construction from
// blocks and epoch seconds, the fourteen accessors, arithmetic with days,
// times and other dates, comparison by instant, and the text form.
#include "runtime/datatypes/date.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/date_fields.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/typesystem/number_peers.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalar_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/typesystem/services.h"
#include "runtime/typesystem/stack_report.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/time.h"

namespace zan {

namespace {

constexpr i64 SECS_PER_DAY = 86400;

// Floor division and modulo: the calendar is proleptic, so negative years
// count leap days like positive ones.
i64 fdiv(i64 a, i64 b) {
    // C++ division truncates toward zero; this steps the quotient down when there is a remainder
    // and the signs differ: fdiv(-1, 4) gives q = 0, a remainder of -1, and returns -1.
    i64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
// For a positive b the result lies in [0, b): fmod_pos(-1, 7) is -1 - (-1 * 7) = 6.
i64 fmod_pos(i64 a, i64 b) { return a - fdiv(a, b) * b; }

// Day number of a year, month (1-12) and day; day may lie outside the
// month (0 is the last day of the previous month).
i64 days_of(i64 year, i64 month, i64 day) {
    // The year is counted from 1 March (mp 0 for March up to 11 for February), so January and
    // February belong to the year before and the leap day falls at the year's end. Day 0 is 1
    // March of year 0. For 1 January 1970: mp = 10, yp = 1969, and 718685 + 492 - 19 + 4 + 306 + 0
    // = 719468. month must be 1 to 12 here; callers carry other counts first.
    i64 mp = (month + 9) % 12;
    i64 yp = year - mp / 10;
    return 365 * yp + fdiv(yp, 4) - fdiv(yp, 100) + fdiv(yp, 400) + (306 * mp + 5) / 10 +
           (day - 1);
}

[[noreturn]] void fire_date_limit() { number_fire_type(Err::script_type_limit, TYPE_DATE); }

u32 pack(i32 year, u32 month, u32 day, u32 zone_bits, bool time_flag) {
    // The year goes in the bits from 17 up (a negative year keeps its sign there), the month from
    // bit 12, the day from bit 7, and the zone bits at the bottom under DATE_ZONE_MASK; zone_bits
    // outside the mask are dropped.
    return (static_cast<u32>(year) << 17) | (time_flag ? DATE_TIME_FLAG : 0u) | (month << 12) |
           (day << 7) | (zone_bits & DATE_ZONE_MASK);
}

// Carries a month count outside 1-12 into the year.
void carry_month(i64* year, i64* month) {
    // Month 14 of 2000 gives m = 13, year 2001, month 2; month 0 gives m = -1, the year before,
    // month 12.
    i64 m = *month - 1;
    *year += fdiv(m, 12);
    *month = fmod_pos(m, 12) + 1;
}

// 719468, by the trace in days_of.
i64 epoch_days() { return days_of(1970, 1, 1); }

}  // namespace

// ---- the packed word -----------------------------------------------------------------

i32 date_zone_offset(u32 zone_bits) {
    // Bits 2 to 5 hold whole hours and bits 0 to 1 quarter hours: bits 22 (5 << 2 | 2) give 5 *
    // 3600 + 2 * 900 = 19800 seconds, negated when DATE_ZONE_SIGN is set.
    i32 off = static_cast<i32>((zone_bits >> 2) & 0xF) * 3600 + static_cast<i32>(zone_bits & 3) * 900;
    return (zone_bits & DATE_ZONE_SIGN) ? -off : off;
}

bool date_zone_bits_of(i32 offset_seconds, u32* bits) {
    i64 a = offset_seconds < 0 ? -static_cast<i64>(offset_seconds) : offset_seconds;
    if (a > DATE_ZONE_MAX_SECONDS) return false;
    u32 hours = static_cast<u32>(a / 3600);
    // Seconds below a whole quarter hour are dropped: 5:40 becomes 5 hours and 2 quarters, 5:30.
    u32 quarters = static_cast<u32>((a % 3600) / 900);
    u32 b = (hours << 2) | quarters;
    // A zero zone never gets the sign bit, so every zero offset packs to 0.
    if (offset_seconds < 0 && b != 0) b |= DATE_ZONE_SIGN;
    *bits = b;
    return true;
}

i32 date_to_days(u32 packed) {
    return static_cast<i32>(days_of(date_year(packed), date_month(packed), date_day(packed)));
}

u32 date_from_days(i64 g, u32 zone_bits, bool time_flag) {
    // Far outside the year range: refuse before the float estimate.
    if (g > 6000000 || g < -6000000) fire_date_limit();
    // An estimate of the March-based year from the day count (about g / 365.2425); the estimate
    // can be one too high, and the check below steps back a year when the day falls before that
    // year's start.
    i64 y = static_cast<i64>(std::floor((10000.0 * static_cast<double>(g) + 14780.0) / 3652425.0));
    auto year_days = [](i64 yy) { return 365 * yy + fdiv(yy, 4) - fdiv(yy, 100) + fdiv(yy, 400); };
    i64 ddd = g - year_days(y);
    if (ddd < 0) {
        y -= 1;
        ddd = g - year_days(y);
    }
    // mi is the month counted from March (0 to 11); months 10 and 11 (January, February) move into
    // the next calendar year. For g = 719468: y = 1969, ddd = 719468 - 719162 = 306, mi = 30652 /
    // 3060 = 10, so month 1, year 1970, day 306 - 306 + 1 = 1.
    i64 mi = (100 * ddd + 52) / 3060;
    i64 month = (mi + 2) % 12 + 1;
    i64 year = y + (mi + 2) / 12;
    i64 day = ddd - (mi * 306 + 5) / 10 + 1;
    if (year < DATE_YEAR_MIN || year > DATE_YEAR_MAX) fire_date_limit();
    return pack(static_cast<i32>(year), static_cast<u32>(month), static_cast<u32>(day), zone_bits,
                time_flag);
}

i32 date_year_start(u32 packed) { return static_cast<i32>(days_of(date_year(packed), 1, 1)); }

bool date_leap_year_q(i32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Gives 1 for Monday up to 7 for Sunday: 719468 + 2 leaves 3 modulo 7, so 1 January 1970 gives 4,
// a Thursday.
i32 date_weekday_of_days(i64 days) { return static_cast<i32>(fmod_pos(days + 2, 7)) + 1; }

// Returns the day number of the Monday that opens ISO week 1: the Monday on or before 1 January,
// or the Monday after it when 1 January falls on Friday, Saturday or Sunday (w from 4 to 6).
// jan1_weekday, when given, gets 1 January's weekday as 1 to 7.
i32 date_week_base(u32 packed, i32* jan1_weekday) {
    i64 s = date_year_start(packed);
    i64 w = fmod_pos(s + 2, 7);  // 0 Monday
    if (jan1_weekday) *jan1_weekday = static_cast<i32>(w) + 1;
    i64 base = s - w;
    if (w >= 4) base += 7;
    return static_cast<i32>(base);
}

i32 date_yearday(u32 packed) { return date_to_days(packed) - date_year_start(packed) + 1; }

i32 date_week(u32 packed) {
    i64 j = fmod_pos(date_year_start(packed) + 3, 7);  // 0 when 1 January is a Sunday
    i64 d = date_yearday(packed);
    // Week 1 runs from 1 January to the first Saturday, and each later week starts on a Sunday.
    // With 1 January on a Monday (j = 1), day 7 (a Sunday) is the first past 7 - 1 = 6 and gives
    // (7 + 1 - 1) / 7 + 1 = 2.
    if (d > 7 - j) return static_cast<i32>((d + j - 1) / 7 + 1);
    return 1;
}

i32 date_isoweek(u32 packed) {
    i64 g = date_to_days(packed);
    i32 jan1 = 0;
    i64 base = date_week_base(packed, &jan1);
    i32 year = date_year(packed);
    if (g < base) {
        // The last week of the previous year.
        if (jan1 == 5) return 53;
        if (jan1 == 6) return date_leap_year_q(year - 1) ? 53 : 52;
        return 52;
    }
    // In the last year that can be packed, the year itself stands in for the next one, and the
    // test below is skipped so that no day is taken for week 1 of a year that cannot exist.
    i64 next_base = date_week_base(pack(year + 1 > DATE_YEAR_MAX ? year : year + 1, 1, 1, 0, false),
                                   nullptr);
    if (year < DATE_YEAR_MAX && g >= next_base) return 1;
    return static_cast<i32>((g - base) / 7 + 1);
}

// ---- time and zone -------------------------------------------------------------------

i32 date_to_epoch(const ValueCell* date) {
    // The float is the time of day in UTC seconds, added to the whole days since 1970.
    double days = static_cast<double>(date_to_days(date_packed(date)) - epoch_days());
    // Rounded to the nearest second (floor of x + 0.5, so that instants
    // before 1970 are not pulled one second toward it).
    double s = std::floor(days * SECS_PER_DAY + date->get_float() + 0.5);
    // Written as a negated range test so that a NaN fails it too and fires.
    if (!(s >= -2147483648.0 && s <= 2147483647.0))
        number_fire_type(Err::script_type_limit, TYPE_INTEGER);
    return static_cast<i32>(s);
}

double date_apply_zone(double seconds, u32 zone_bits, i32 direction) {
    double off = static_cast<double>(date_zone_offset(zone_bits));
    return direction > 0 ? seconds + off : seconds - off;
}

// Moves whole days out of the UTC time into the day count so that the local time (the time plus
// the zone offset) ends up in [0, 86400). With zone 0, 90000 s gives m = 1 and leaves 3600; -3600
// s gives m = 0, then local time is negative, so a day is borrowed and 82800 remains. The time
// itself stays in UTC.
void date_fold_time(i64* days, double* time, u32 zone_bits) {
    double t = *time;
    if (!std::isfinite(t)) fire_date_limit();
    double h = static_cast<double>(date_zone_offset(zone_bits)) / 3600.0;
    double m = std::trunc(std::trunc(t / 3600.0 + h) / 24.0);
    // Beyond any representable year: refuse before converting.
    if (std::fabs(m) > 1e7) fire_date_limit();
    *days += static_cast<i64>(m);
    t -= m * static_cast<double>(SECS_PER_DAY);
    // trunc rounds toward zero, so a negative local time is left one day short; this borrow brings
    // it into range.
    if (h * 3600.0 + t < 0) {
        *days -= 1;
        t += static_cast<double>(SECS_PER_DAY);
    }
    *time = t;
}

// t replaces the time; with to_utc it is read as local time in the cell's zone and converted
// first. The date then moves by whatever days the fold carries out, and the zone and time flag are
// kept.
void date_normalize(ValueCell* cell, double t, bool to_utc) {
    u32 packed = date_packed(cell);
    u32 zone = date_zone_bits(packed);
    if (to_utc) t = date_time_sub_zone(t, zone);
    i64 g = date_to_days(packed);
    date_fold_time(&g, &t, zone);
    set_date_packed(cell, date_from_days(g, zone, date_has_time(packed)));
    cell->put_float(t);
}

// ---- cells ---------------------------------------------------------------------------

ValueCell* date_push(u32 packed, double time) { return date_box(stack_push_cell(), packed, time); }

// Returns false on a field out of range without writing the cell. The day is only checked against
// 1 to 31, not against the month's length, and the fields are packed as given without passing
// through the day count.
bool date_make_at(ValueCell* cell, i32 year, i32 month, i32 day, double local_time,
                  i32 zone_hours, i32 zone_minutes, bool has_time) {
    if (year < DATE_YEAR_MIN || year > DATE_YEAR_MAX || month < 1 || month > 12 || day < 1 ||
        day > 31)
        return false;
    u32 zone = 0;
    if (has_time) {
        if (zone_hours < -15 || zone_hours > 15 || zone_minutes < -59 || zone_minutes > 59)
            return false;
        // West of UTC when either part is negative, so that -0:30 keeps its sign.
        bool west = zone_hours < 0 || zone_minutes < 0;
        u32 hours = static_cast<u32>(zone_hours < 0 ? -zone_hours : zone_hours);
        u32 minutes = static_cast<u32>(zone_minutes < 0 ? -zone_minutes : zone_minutes);
        // Minutes below a whole quarter hour are dropped: 5 hours 40 minutes packs as 5:30.
        zone = (hours << 2) | (minutes / 15);
        if (west && zone != 0) zone |= DATE_ZONE_SIGN;
    }
    u32 packed = pack(year, static_cast<u32>(month), static_cast<u32>(day), zone, has_time);
    // The cell keeps UTC time: the local time less the zone offset. A date without a time gets
    // zone 0 and time 0.
    date_box(cell, packed, has_time ? date_time_sub_zone(local_time, zone) : 0.0);
    return true;
}

ValueCell* date_make_from_parts(ValueCell* cell, i32 year, i32 month, i32 day, i32 hour,
                                i32 minute, i32 second, i32 nanoseconds) {
    // Months outside 1 to 12 are carried into the year, and a day past the month's end rolls on
    // through the day count; the zone is 0, the time flag is set, and the time is stored unfolded,
    // so hour 25 stays in the float.
    i64 y = year, m = month;
    carry_month(&y, &m);
    u32 packed = date_from_days(days_of(y, m, day), 0, true);
    double t = hour * 3600.0 + minute * 60.0 + second + nanoseconds * 1e-9;
    return date_box(cell, packed, t);
}

namespace {

// Replaces the day only: the zone bits, the time flag and the float are kept.
void set_days(ValueCell* cell, i64 g) {
    u32 p = date_packed(cell);
    set_date_packed(cell, date_from_days(g, date_zone_bits(p), date_has_time(p)));
}

}  // namespace

void date_set_week(ValueCell* cell, i32 week) {
    // Week 1 starts on the ISO week-1 Monday; week n starts 7 * (n - 1) days after it.
    set_days(cell, static_cast<i64>(date_week_base(date_packed(cell), nullptr)) + 7 * (static_cast<i64>(week) - 1));
}

void date_set_weekday(ValueCell* cell, i32 weekday) {
    i64 g = date_to_days(date_packed(cell));
    // Goes back to the Monday of the date's week, then forward weekday - 1 days; 8 reaches the
    // next Monday.
    set_days(cell, g - (date_weekday_of_days(g) - 1) + (static_cast<i64>(weekday) - 1));
}

void date_set_yearday(ValueCell* cell, i32 yearday) {
    set_days(cell, static_cast<i64>(date_year_start(date_packed(cell))) + yearday - 1);
}

// Replaces date1 with a time! of the seconds between the two instants: whole days times 86400 plus
// the difference of the UTC floats.
void date_difference(ValueCell* date1, const ValueCell* date2) {
    double days = static_cast<double>(date_to_days(date_packed(date1))) -
                  static_cast<double>(date_to_days(date_packed(date2)));
    double secs = days * SECS_PER_DAY + (date1->get_float() - date2->get_float());
    time_box(date1, secs);
}

// ---- arithmetic ----------------------------------------------------------------------

void date_math_op(i32 op) {
    // Argument 0 is the date and the result replaces it; argument 1 is an integer count of days, a
    // time! of seconds (which also gives the result a time), or, for subtraction only, another
    // date.
    ValueCell* d = stack_arg(0);
    ValueCell* v = stack_arg(1);
    u32 packed = date_packed(d);
    i64 g = date_to_days(packed);
    double t = d->get_float();
    bool time_flag = date_has_time(packed);
    i64 days = 0;
    double secs = 0.0;
    switch (v->type()) {
        case TYPE_INTEGER:
            days = integer_get(v);
            break;
        case TYPE_TIME:
            secs = v->get_float();
            time_flag = true;
            break;
        case TYPE_DATE: {
            if (op != MATH_SUBTRACT) number_fire_not_related(g_words.n.add, TYPE_DATE);
            // Whole days between the two instants, rounded down.
            i64 dd = g - date_to_days(date_packed(v));
            double dt = t - v->get_float();
            // Floor, not truncation: 2 January 00:30 less 1 January 23:00 (zone 0) gives dd = 1
            // and dt = -81000, floor(-0.9375) = -1, so the result is 0 days.
            double whole = std::floor(dt / static_cast<double>(SECS_PER_DAY));
            // Dates keep their floats within a few days of their day: any
            // other difference cannot be a whole number of days in 32 bits.
            if (!(std::fabs(whole) < 1e9)) number_fire_type(Err::script_type_limit, TYPE_INTEGER);
            dd += static_cast<i64>(whole);
            if (dd > INT32_MAX || dd < INT32_MIN) number_fire_type(Err::script_type_limit, TYPE_INTEGER);
            integer_box(d, static_cast<i32>(dd));
            return;
        }
        default:
            number_fire_type(Err::script_invalid_type, v->type());
    }
    if (op == MATH_SUBTRACT) {
        g -= days;
        t -= secs;
    } else {
        g += days;
        t += secs;
    }
    u32 zone = date_zone_bits(packed);
    // The sum can leave the time outside the day, so it is folded before the date is packed again;
    // the zone stays that of the date.
    date_fold_time(&g, &t, zone);
    date_box(d, date_from_days(g, zone, time_flag), t);
}

void date_add() { date_math_op(MATH_ADD); }
void date_subtract() { date_math_op(MATH_SUBTRACT); }

// ---- make and to ---------------------------------------------------------------------

namespace {

[[noreturn]] void bad_date_spec(const ValueCell* spec) { number_fire_bad_to_arg(TYPE_DATE, spec); }

// The zone bits of a zone given as a time! or as hours and minutes.
u32 zone_from_time(const ValueCell* zone) {
    double s = zone->get_float();
    u32 bits = 0;
    // The fabs test fires on NaN and on values too large for the cast to i32; date_zone_bits_of
    // then refuses offsets above DATE_ZONE_MAX_SECONDS.
    if (!(std::fabs(s) <= DATE_ZONE_MAX_SECONDS) || !date_zone_bits_of(static_cast<i32>(s), &bits))
        fire(Err::script_out_of_range, zone);
    return bits;
}
u32 zone_from_hours(const ValueCell* hours, const ValueCell* minutes) {
    i32 h = integer_get(hours);
    i32 m = minutes ? integer_get(minutes) : 0;
    if (h < -15 || h > 15) fire(Err::script_out_of_range, hours);
    if (m < 0 || m > 59) fire(Err::script_out_of_range, minutes);
    // The sign comes only from the hours, so a zone of -0:30 cannot be given this way; 0 hours
    // with 30 minutes is east of UTC.
    u32 bits = (static_cast<u32>(h < 0 ? -h : h) << 2) | static_cast<u32>(m / 15);
    if (h < 0 && bits != 0) bits |= DATE_ZONE_SIGN;
    return bits;
}

}  // namespace

// The spec is day, month and year as integers, then either a time! with an optional zone, or hours
// [minutes [seconds]] as integers (the seconds may be a float), where a zone is read only after
// the seconds. A zone is a time! or integer hours with optional minutes. Anything left over is
// refused. With normalise false, any field that would roll over is refused; with it true, it rolls
// on.
ValueCell* date_make_from_spec(ValueCell* spec, bool normalise) {
    i32 n = block_length(spec);
    ValueCell* v = block_head_ptr(spec);
    auto is = [&](i32 i, u32 t) { return i < n && v[i].type() == t; };
    if (n < 3 || !is(0, TYPE_INTEGER) || !is(1, TYPE_INTEGER) || !is(2, TYPE_INTEGER))
        bad_date_spec(spec);
    i64 day = integer_get(&v[0]);
    i64 month = integer_get(&v[1]);
    i64 year = integer_get(&v[2]);
    i32 i = 3;
    double t = 0.0;
    // Any element after the year marks the date as having a time.
    bool has_time = n > 3;
    bool parts = false;  // time given as h [m [s]]
    i64 want_hours = 0, want_minutes = 0;
    const ValueCell* zone_time = nullptr;
    const ValueCell* zone_h = nullptr;
    const ValueCell* zone_m = nullptr;
    auto read_zone = [&] {
        if (is(i, TYPE_TIME)) {
            zone_time = &v[i++];
        } else if (is(i, TYPE_INTEGER)) {
            zone_h = &v[i++];
            if (is(i, TYPE_INTEGER)) zone_m = &v[i++];
        }
    };
    if (is(i, TYPE_TIME)) {
        t = v[i++].get_float();
        read_zone();
    } else if (is(i, TYPE_INTEGER)) {
        parts = true;
        want_hours = integer_get(&v[i++]);
        if (is(i, TYPE_INTEGER)) want_minutes = integer_get(&v[i++]);
        double s = 0.0;
        bool have_s = false;
        if (is(i, TYPE_INTEGER)) {
            s = integer_get(&v[i++]);
            have_s = true;
        } else if (is(i, TYPE_FLOAT)) {
            s = v[i++].get_float();
            have_s = true;
        }
        t = static_cast<double>(want_hours) * 3600.0 + static_cast<double>(want_minutes) * 60.0 + s;
        if (have_s) read_zone();
    }
    if (i != n) bad_date_spec(spec);

    // Year first when the first value can only be a year.
    if (day >= 100 && day > year) std::swap(day, year);
    i64 y = year, m = month;
    carry_month(&y, &m);
    // Counting from the day before the 1st lets a day beyond the month roll into the next one: day
    // 32 of January is 1 February.
    i64 g = days_of(y, m, 1) - 1 + day;
    if (!std::isfinite(t)) bad_date_spec(spec);
    date_fold_time(&g, &t, 0);
    ValueCell* r = date_push(date_from_days(g, 0, has_time), t);

    // Strict checking compares the folded result with the fields asked for: a moved day, month or
    // year, hours outside 0 to 23, or minutes that differ after the fold (60 minutes carry into
    // the hour) are refused.
    if (!normalise) {
        u32 p = date_packed(r);
        bool moved = date_year(p) != year || static_cast<i64>(date_month(p)) != month ||
                     static_cast<i64>(date_day(p)) != day;
        if (!moved && has_time) {
            double asked = parts ? 0.0 : v[3].get_float();
            if (parts) {
                moved = want_hours < 0 || want_hours > 23 || time_minutes(t) != want_minutes ||
                        want_minutes < 0;
            } else if (asked != 0.0) {
                double h = std::trunc(asked / 3600.0);
                moved = h < 0 || h > 23 || time_minutes(t) != time_minutes(asked);
            }
        }
        if (moved) bad_date_spec(spec);
    }

    u32 zone = 0;
    if (zone_time) zone = zone_from_time(zone_time);
    else if (zone_h) zone = zone_from_hours(zone_h, zone_m);
    // The zone is put in only after the check, so the fields checked are the local ones given;
    // date_normalize then reads the time as local in that zone and stores it as UTC, so [1 1 2000
    // 10:00 2:00] keeps 8:00 in the float.
    set_date_packed(r, (date_packed(r) & ~DATE_ZONE_MASK) | zone);
    if (has_time) date_normalize(r, r->get_float(), true);
    return r;
}

ValueCell* date_to(ValueCell*, ValueCell* spec, u32) {
    switch (spec->type()) {
        case TYPE_DATE:
            return stack_push(spec);
        case TYPE_BLOCK:
        case TYPE_PAREN:
        case TYPE_HASH:
            return date_make_from_spec(spec, true);
        case TYPE_INTEGER: {
            i64 secs = integer_get(spec);
            // Integer division truncates toward zero, so negative seconds leave a negative
            // remainder; the normalize then folds it into the previous day: -1 gives 31 December
            // 1969 at 23:59:59.
            i64 g = epoch_days() + secs / SECS_PER_DAY;
            double t = static_cast<double>(secs % SECS_PER_DAY);
            ValueCell* r = date_push(date_from_days(g, 0, true), t);
            if (t < 0) date_normalize(r, t, false);
            return r;
        }
        default:
            bad_date_spec(spec);
    }
}

// make differs from to only for block-like specs, where a rollover is refused rather than carried.
ValueCell* date_make(ValueCell* proto, ValueCell* spec, u32 type) {
    switch (spec->type()) {
        case TYPE_BLOCK:
        case TYPE_PAREN:
        case TYPE_HASH:
            return date_make_from_spec(spec, false);
        default:
            return date_to(proto, spec, type);
    }
}

// ---- random --------------------------------------------------------------------------

void date_random(ValueCell* value, bool seed, bool secure, bool) {
    u32 packed = date_packed(value);
    double t = value->get_float();
    if (seed) {
        // Seeding leaves no date as result, only unset.
        g_services.random_seed(packed + static_cast<u32>(float_to_i32_or(t, 0)));
        unset_set_result();
        return;
    }
    i64 g = static_cast<i64>(g_services.random_int(date_to_days(packed), secure)) - 1;
    bool time_flag = date_has_time(packed);
    u32 zone = date_zone_bits(packed);
    ValueCell r;
    if (time_flag) {
        // A date with a time gets random zone bits and a time of a whole number of 24-second steps
        // (floor of a random float up to 3600, times 24), taken as local time in that zone.
        zone = g_services.random_next() & DATE_ZONE_MASK;
        double x = float_random_up_to(3600.0, secure);
        date_box(&r, date_from_days(g, zone, true), 0.0);
        date_normalize(&r, std::floor(x) * 24.0, true);
    } else {
        date_box(&r, date_from_days(g, zone, false), 0.0);
    }
    *stack_result() = r;
}

// ---- text ----------------------------------------------------------------------------

namespace {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

// The first three characters of the month's name from system/locale/months
// (built-in English names while there is no system object).
void append_month(ValueCell* out, u32 month) {
    // The fallback English names are used when the system setting is absent or not an object; once
    // it is an object, a missing or short months block or a non-string name fires invalid months.
    ValueCell* sys = system_setting({});
    if (!sys || sys->type() != TYPE_OBJECT) {
        char abbr[4] = {};
        std::memcpy(abbr, kMonthNames[(month - 1) % 12], 3);
        string_append_cstr(out, abbr);
        return;
    }
    ValueCell* months = system_setting({"locale", "months"});
    if (!months || !type_block_like(months->type()) || month < 1 ||
        static_cast<i32>(month) > block_length(months))
        fire(Err::script_invalid_months);
    ValueCell name = block_head_ptr(months)[month - 1];
    if (name.type() != TYPE_STRING) fire(Err::script_invalid_months);
    i32 len = string_length(&name);
    u32 first = static_cast<u32>(series_index(&name));
    // Up to three characters from the name's current index, fewer when the name is shorter.
    for (i32 i = 0; i < len && i < 3; i++)
        string_append_char(out, string_char_at(&name, first + static_cast<u32>(i)));
}

i32 date_form_into(const ValueCell* value, ValueCell* out, i32 limit) {
    u32 p = date_packed(value);
    i32 start = string_length(out);
    i32 year = date_year(p);
    // Negative years use '/' between the fields and write the year with its minus sign after it:
    // year -44 gives 15/Mar/-44; years 0 to 99 are padded to four digits, so 5 gives 0005.
    char sep = year < 0 ? '/' : '-';
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u%c", date_day(p), sep);
    string_append_cstr(out, buf);
    append_month(out, date_month(p));
    if (year < 0) std::snprintf(buf, sizeof buf, "%c-%d", sep, -year);
    else if (year > 99) std::snprintf(buf, sizeof buf, "%c%d", sep, year);
    else std::snprintf(buf, sizeof buf, "%c%04d", sep, year);
    string_append_cstr(out, buf);
    if (date_has_time(p)) {
        string_append_cstr(out, "/");
        u32 zone = date_zone_bits(p);
        // The time is written as local time, and a nonzero zone follows as +hh:mm or -hh:mm.
        time_form_into(date_time_add_zone(value->get_float(), zone), out, 0);
        if (zone != 0) {
            std::snprintf(buf, sizeof buf, "%c%02u:%02u", (zone & DATE_ZONE_SIGN) ? '-' : '+',
                          (zone >> 2) & 0xF, (zone & 3) * 15);
            string_append_cstr(out, buf);
        }
    }
    // Returns limit less the characters appended, counted from the output's length before and
    // after.
    return limit - (string_length(out) - start);
}

}  // namespace

i32 date_form(ValueCell* value, ValueCell* out, ValueCell*, i32 limit) {
    return date_form_into(value, out, limit);
}

i32 date_mold(ValueCell* value, ValueCell* out, bool, bool, bool, ValueCell*, i32 limit, i32) {
    return date_form_into(value, out, limit);
}

// ---- compare -------------------------------------------------------------------------

// Two dates are compared by their local calendar dates first (year, month
// and day, the zone left out) and then by their floats. Within one local
// date this orders by instant; across a change of date it does not: 23:00
// at -01:00 and 0:00 of the next day at zone 0 are one instant but unequal.
i32 date_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    if (value2->type() != TYPE_DATE) return CMP_NOT_COMPARABLE;
    double t1 = value1->get_float();
    double t2 = value2->get_float();
    // same needs the same packed word and the same bits in the float, so 0.0 and -0.0 differ.
    if (op == CMP_SAME)
        return date_packed(value1) == date_packed(value2) &&
                       std::bit_cast<u64>(t1) == std::bit_cast<u64>(t2)
                   ? 0
                   : 1;
    // Year (signed), month and day, in that order of weight.
    auto key = [](const ValueCell* d) {
        // Dropping the time flag and the low 7 bits (the zone) leaves year, month and day; the
        // signed shift keeps a negative year below every positive one.
        return static_cast<i32>(date_packed(d) & ~DATE_TIME_FLAG) >> 7;
    };
    i32 k1 = key(value1), k2 = key(value2);
    // Times within one date are equal when float_almost_equal holds, not only when they are
    // identical.
    bool equal = k1 == k2 && float_almost_equal(t1, t2);
    switch (op) {
        case CMP_EQUAL:
        case CMP_NOT_EQUAL:
        case CMP_STRICT_EQUAL:
        case CMP_WORD_EXACT:
        case CMP_WORD_FOLDED:
        case CMP_FIND:
            return equal ? 0 : 1;
        default:
            if (equal) return 0;
            if (k1 != k2) return k1 < k2 ? -1 : 1;
            return t1 < t2 ? -1 : 1;
    }
}

// ---- accessors -----------------------------------------------------------------------

namespace {
struct FieldEntry {
    const u32* symbol;  // the accessor's well-known symbol
    i32 field;
};
// julian is another name for yearday. An entry whose symbol is still 0 never matches.
constexpr FieldEntry k_date_fields[] = {
    {&g_sym.date, DATE_FIELD_DATE},       {&g_sym.year, DATE_FIELD_YEAR},
    {&g_sym.month, DATE_FIELD_MONTH},     {&g_sym.day, DATE_FIELD_DAY},
    {&g_sym.zone, DATE_FIELD_ZONE},       {&g_sym.time, DATE_FIELD_TIME},
    {&g_sym.hour, DATE_FIELD_HOUR},       {&g_sym.minute, DATE_FIELD_MINUTE},
    {&g_sym.second, DATE_FIELD_SECOND},   {&g_sym.weekday, DATE_FIELD_WEEKDAY},
    {&g_sym.yearday, DATE_FIELD_YEARDAY}, {&g_sym.julian, DATE_FIELD_YEARDAY},
    {&g_sym.timezone, DATE_FIELD_TIMEZONE}, {&g_sym.week, DATE_FIELD_WEEK},
    {&g_sym.isoweek, DATE_FIELD_ISOWEEK},
};
constexpr u32 k_date_field_count = sizeof k_date_fields / sizeof k_date_fields[0];
// The entry the last lookup found: a program reads the same accessor again
// and again, so it is tried first.
u32 g_last_date_field = 0;
inline bool date_field_is(u32 k, u32 key) {
    u32 s = *k_date_fields[k].symbol;
    return s != 0 && symbol_resolve(s) == key;
}
}  // namespace

// Returns the DATE_FIELD_ number for a word naming an accessor, or -1 when the word has no key or
// names none.
i32 date_field_index(const ValueCell* word) {
    u32 key = scalar_word_key(word);
    if (key == 0) return -1;
    if (date_field_is(g_last_date_field, key)) return k_date_fields[g_last_date_field].field;
    for (u32 k = 0; k < k_date_field_count; k++) {
        if (date_field_is(k, key)) {
            g_last_date_field = k;
            return k_date_fields[k].field;
        }
    }
    return -1;
}

// Answers the fields that are integers and returns false for the rest (date, zone, timezone, time,
// second); hour and minute are read from local time.
bool date_field_integer(const ValueCell* date, i32 field, i32* out) {
    u32 p = date_packed(date);
    switch (field) {
        case DATE_FIELD_YEAR: *out = date_year(p); return true;
        case DATE_FIELD_MONTH: *out = static_cast<i32>(date_month(p)); return true;
        case DATE_FIELD_DAY: *out = static_cast<i32>(date_day(p)); return true;
        case DATE_FIELD_HOUR:
            *out = time_hours(date_time_add_zone(date->get_float(), date_zone_bits(p)));
            return true;
        case DATE_FIELD_MINUTE:
            *out = time_minutes(date_time_add_zone(date->get_float(), date_zone_bits(p)));
            return true;
        case DATE_FIELD_WEEKDAY: *out = date_weekday_of_days(date_to_days(p)); return true;
        case DATE_FIELD_YEARDAY: *out = date_yearday(p); return true;
        case DATE_FIELD_WEEK: *out = date_week(p); return true;
        case DATE_FIELD_ISOWEEK: *out = date_isoweek(p); return true;
        default: return false;
    }
}

ValueCell* date_get_field(const ValueCell* date, i32 field) {
    i32 n;
    if (date_field_integer(date, field, &n)) return integer_push(n);
    u32 p = date_packed(date);
    u32 zone = date_zone_bits(p);
    double local = date_time_add_zone(date->get_float(), zone);
    switch (field) {
        case DATE_FIELD_DATE:
            // The date field drops the time flag and the zone, giving a date without a time.
            return date_push(p & ~(DATE_TIME_FLAG | DATE_ZONE_MASK), 0.0);
        case DATE_FIELD_ZONE:
        case DATE_FIELD_TIMEZONE:
            if (!date_has_time(p)) return none_push();
            return time_push(static_cast<double>(date_zone_offset(zone)));
        case DATE_FIELD_TIME:
            if (!date_has_time(p)) return none_push();
            return time_push(local);
        // The only field left is the second: a float of the seconds within the minute of local
        // time.
        default: return float_push(std::fmod(local, TIME_SECS_MINUTE));
    }
}

namespace {

i32 need_integer(const ValueCell* value) {
    if (value->type() != TYPE_INTEGER) fire(Err::script_invalid_arg, value);
    return integer_get(value);
}

// The zone bits of a zone value set through a date's path: an integer is
// a count of hours taken modulo 16 (the remainder keeps the sign: 17 is
// 1, -17 is -1), which the packed word always holds; a time is taken
// modulo a day first, and one still beyond what the word holds (15:45
// either way) is refused, never wrapped.
u32 zone_of_value(const ValueCell* value) {
    if (value->type() == TYPE_INTEGER) {
        // The % keeps the sign, so -16 gives 0, which packs with no sign bit.
        i32 h = integer_get(value) % 16;
        u32 bits = static_cast<u32>(h < 0 ? -h : h) << 2;
        if (h < 0) bits |= DATE_ZONE_SIGN;
        return bits;
    }
    if (value->type() == TYPE_TIME) {
        double s = std::fmod(value->get_float(), 86400.0);
        u32 bits = 0;
        if (!(std::fabs(s) <= DATE_ZONE_MAX_SECONDS) ||
            !date_zone_bits_of(static_cast<i32>(s), &bits))
            fire(Err::script_out_of_range, value);
        return bits;
    }
    fire(Err::script_invalid_arg, value);
}

// Sets accessor `field` of the date in d to value.
void date_set_field(ValueCell* d, i32 field, const ValueCell* value) {
    u32 p = date_packed(d);
    double t = d->get_float();
    u32 zone = date_zone_bits(p);
    bool tf = date_has_time(p);
    i64 y = date_year(p), m = date_month(p), day = date_day(p);
    i64 g = date_to_days(p);
    auto store_days = [&](i64 days) { date_box(d, date_from_days(days, zone, tf), t); };
    switch (field) {
        // A value with a time keeps this date's zone and float; only its day and time flag are
        // taken.
        case DATE_FIELD_DATE: {
            if (value->type() != TYPE_DATE) fire(Err::script_invalid_arg, value);
            u32 q = date_packed(value);
            bool qt = date_has_time(q);
            // A date without a time has no zone and no time either.
            if (!qt) {
                date_box(d, q & ~(DATE_TIME_FLAG | DATE_ZONE_MASK), 0.0);
                return;
            }
            date_box(d, (q & ~DATE_ZONE_MASK) | zone, t);
            return;
        }
        case DATE_FIELD_YEAR: {
            i32 v = need_integer(value);
            if (v < DATE_YEAR_MIN || v > DATE_YEAR_MAX) fire(Err::script_out_of_range, value);
            // The month and day are kept, and a day the new year's month lacks rolls on: 29
            // February set to a non-leap year gives 1 March.
            store_days(days_of(v, m, day));
            return;
        }
        case DATE_FIELD_MONTH: {
            i64 mm = need_integer(value);
            // Month 13 becomes January of the next year; a day the new month lacks rolls into the
            // month after.
            carry_month(&y, &mm);
            store_days(days_of(y, mm, day));
            return;
        }
        case DATE_FIELD_DAY:
            // Counting from the day before the 1st, 0 gives the last day of the previous month and
            // 32 a day of the next.
            store_days(days_of(y, m, 1) - 1 + need_integer(value));
            return;
        case DATE_FIELD_ZONE: {
            u32 nz = zone_of_value(value);
            // zone keeps the local time and moves the instant; a date without a time gets local
            // midnight in the new zone, and the time flag is set in both cases.
            double local = tf ? date_time_add_zone(t, zone) : 0.0;
            date_box(d, (p & ~DATE_ZONE_MASK) | nz | DATE_TIME_FLAG, date_time_sub_zone(local, nz));
            return;
        }
        case DATE_FIELD_TIMEZONE: {
            u32 nz = zone_of_value(value);
            // timezone keeps the instant and changes the zone; the normalize moves the date when
            // the local time in the new zone falls on another day.
            date_box(d, (p & ~DATE_ZONE_MASK) | nz | DATE_TIME_FLAG, t);
            date_normalize(d, t, false);
            return;
        }
        case DATE_FIELD_TIME:
            // none drops the time flag and zeroes the float.
            if (value->type() == TYPE_NONE) {
                date_box(d, p & ~DATE_TIME_FLAG, 0.0);
                return;
            }
            if (value->type() != TYPE_TIME) fire(Err::script_invalid_arg, value);
            date_box(d, p | DATE_TIME_FLAG, t);
            // A time! value is taken as local time in the date's current zone.
            date_normalize(d, value->get_float(), true);
            return;
        case DATE_FIELD_HOUR:
        case DATE_FIELD_MINUTE:
        case DATE_FIELD_SECOND: {
            // The field is set on the local time, so that zones of whole
            // quarter hours keep the other fields as they were.
            double local = date_time_add_zone(t, zone);
            // Needs hour, minute and second to be consecutive in the same order in both the
            // DATE_FIELD_ and TIME_FIELD_ numbers; time_set_field refusing the value fires invalid
            // argument.
            if (!time_set_field(&local, field - DATE_FIELD_HOUR + TIME_FIELD_HOUR, value))
                fire(Err::script_invalid_arg, value);
            date_box(d, p | DATE_TIME_FLAG, t);
            date_normalize(d, local, true);
            return;
        }
        case DATE_FIELD_WEEKDAY: {
            i64 v = need_integer(value);
            // Weekday is set within the Monday-based week, as in date_set_weekday.
            store_days(g - (date_weekday_of_days(g) - 1) + (v - 1));
            return;
        }
        case DATE_FIELD_YEARDAY:
            store_days(static_cast<i64>(date_year_start(p)) + need_integer(value) - 1);
            return;
        case DATE_FIELD_WEEK: {
            i64 v = need_integer(value);
            i64 s = date_year_start(p);
            // Week 1 is 1 January itself; week n otherwise starts on the Sunday on or before 1
            // January (s - j, j being 0 for a Sunday) plus 7 * (n - 1), matching date_week's
            // Sunday weeks.
            if (v == 1) {
                store_days(s);
                return;
            }
            i64 j = fmod_pos(s + 3, 7);
            store_days(s - j + 7 * (v - 1));
            return;
        }
        default: {
            i64 v = need_integer(value);
            // The ISO week: the Monday of ISO week v, as in date_set_week.
            store_days(static_cast<i64>(date_week_base(p, nullptr)) + 7 * (v - 1));
            return;
        }
    }
}

i32 selector_field(const ValueCell* element) {
    if (element->type() == TYPE_INTEGER) {
        i32 n = integer_get(element);
        // An integer selector 1 to 14 is taken as the field number itself, so it relies on the
        // DATE_FIELD_ values being numbered 1 to 14.
        return n >= 1 && n <= 14 ? n : -1;
    }
    return date_field_index(element);
}

}  // namespace

ValueCell* date_eval_path(ValueCell* parent, ValueCell* element, ValueCell* value,
                          ValueCell* path, ValueCell* holder, ValueCell* holder_item, i32,
                          bool, bool, bool, bool notify) {
    i32 field = selector_field(element);
    if (field < 0) fire(Err::script_invalid_path, path ? path : element, element);
    if (!value) return date_get_field(parent, field);
    // The set works on a copy, so a value the set refuses fires before the parent changes; the old
    // and new cells then go to scalar_path_changed.
    ValueCell changed = *parent;
    date_set_field(&changed, field, value);
    ValueCell old = *parent;
    *parent = changed;
    scalar_path_changed(holder, holder_item, &old, parent, notify);
    return value;
}

ValueCell* date_pick(ValueCell* value, i32, ValueCell* index_cell) {
    i32 field = selector_field(index_cell);
    // Unlike a path, an unknown selector fires out of range here.
    if (field < 0) fire(Err::script_out_of_range, index_cell);
    return date_get_field(value, field);
}

void date_init() {
    ActionRow row;
    row.set<ACT_MAKE>(date_make)
        .set<ACT_RANDOM>(date_random)
        .set<ACT_TO>(date_to)
        .set<ACT_FORM>(date_form)
        .set<ACT_MOLD>(date_mold)
        .set<ACT_EVAL_PATH>(date_eval_path)
        .set<ACT_COMPARE>(date_compare)
        .set<ACT_ADD>(date_add)
        .set<ACT_SUBTRACT>(date_subtract)
        .set<ACT_PICK>(date_pick);
    datatype_register(TYPE_DATE, row);
}

}  // namespace zan
