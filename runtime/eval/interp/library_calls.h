// What the evaluator and the library's C++ bodies share about calls of
// library functions: the note of who made the latest call, the entry of
// modulo's integer rule, and the room a C++ body asks for.
#pragma once
#include "runtime/core/cell.h"

namespace zan {

// Whether the code that made the latest call of a library function is
// itself library code (noted at the start of each such call; a step the
// forms compute for a library function notes it as its call would).
extern bool g_library_caller_is_library;

// The entry cell's integer of the library function whose compiled entry
// computes modulo's integer rule (integer_modulo.h), 0 when there is
// none: the forms compute an operator over that function (//) on two
// integers without its call. Installed with the table of compiled entries.
extern u32 g_modulo_entry;

// More than the deepest the source bodies of the library functions with a
// C++ body go (frames and cells of their calls): a C++ body answers only
// with this much room left, so that below it the evaluated body runs and
// overflows the stacks where it would.
constexpr i64 LIBRARY_BODY_ROOM_FRAMES = 32;
constexpr i64 LIBRARY_BODY_ROOM_CELLS = 256;

}  // namespace zan
