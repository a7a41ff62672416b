// split: a text cut into new pieces at each delimiter.
#pragma once

#include "runtime/core/cell.h"

namespace zan {

// Whether string_split_push takes these arguments: text of any string-like
// type, and a delimiter that is a string!, a char! or a bitset!.
bool string_split_takes(const ValueCell* series, const ValueCell* dlm);

// The pieces of the text from its position, cut at each delimiter, as a new
// block pushed on the data stack. A string delimiter is read from its own
// position: one unit there is searched as that char!, more as a run of
// text, none (at or past its tail) never matches and gives a copy of the
// whole text. Chars and runs are found with the comparisons of find (case
// folded), a bitset's members as they are. A delimiter at either end gives
// an empty piece there, two in a row an empty piece between them; each
// piece is a new series of the text's type.
ValueCell* string_split_push(const ValueCell* series, const ValueCell* dlm);

}  // namespace zan
