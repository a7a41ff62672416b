// The quick cases of insert and of select on a block (see ActionQuick in
// typesystem/actions.h): each answers a call that names no refinement as
// the action answers it, or declines (false, nothing done) whatever the
// action must do itself.
#pragma once
#include "runtime/core/cell.h"

namespace zan {

// insert of a char!, an integer! or a text value (not a tag) into a
// string! without an owner or a form read from it: a char moved in place
// where the buffer has the room and its unit holds the char, else the
// action's own insertion, which may allocate (the arguments are pushed on
// the data stack meanwhile). The series just past the value into *result.
// Raises no error short of running out of memory.
bool string_insert_growing(ValueCell* series, ValueCell* value, ValueCell* result);

// insert of one value that is not a block (nor a paren, a path...) into a
// block! that no owner, hash index or form read watches, when the buffer
// has the room: the series just past it into *result. Nothing here
// allocates.
bool block_insert_quick(ValueCell* series, const ValueCell* value, ValueCell* result);

// select in a block, on the operands block_find_quick takes (an integer!,
// char!, logic!, none! or word! key): the value after the match, or none
// (no match, or the match the last cell) into *out.
bool block_select_quick(const ValueCell* series, const ValueCell* key, ValueCell* out);

}  // namespace zan
