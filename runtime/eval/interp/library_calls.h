// What the evaluator and the library's C++ bodies share about calls of
// library functions: the note of who made the latest call, the entry of
// modulo's integer rule, and the room a C++ body asks for.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/actions.h"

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

// The quick cases of library functions' C++ bodies that a loop's form may
// call as it calls an action's fast helper (ActionQuick, actions.h), in
// place of the call, by the entry cell's integer (null: none). Installed
// with the table of compiled entries.
constexpr u32 LIBRARY_QUICK_MAX = 32;
extern const ActionQuickRow* g_library_quick[LIBRARY_QUICK_MAX];

// Whether a quick case may answer a call of a library function that a
// form stands for: room for the frames of the walker's call (a form's
// margin) and for the evaluated body beyond them, so that near the limits
// the walker makes the call and the stacks overflow where they would.
inline bool library_quick_room() {
    return g_stack.climit - g_stack.ctop >= LIBRARY_BODY_ROOM_FRAMES + 16 &&
           g_stack.limit - g_stack.top >= LIBRARY_BODY_ROOM_CELLS + 128;
}

}  // namespace zan
