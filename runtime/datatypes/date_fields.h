// A date's accessors whose values are integers, read without the data
// stack (the quick path's date level, path_levels.h).
#pragma once
#include "runtime/core/cell.h"

namespace zan {

// The value of accessor field (a DATE_FIELD_ number) when it is an
// integer! (year, month, day, hour, minute, weekday, yearday, week,
// isoweek) into *out, as date_get_field gives it; false for the others.
bool date_field_integer(const ValueCell* date, i32 field, i32* out);

}  // namespace zan
