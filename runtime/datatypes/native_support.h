// Helpers shared by the native!, action! and op! files.
#pragma once
#include "runtime/core/cell.h"

namespace zan::native_support {

// make native! / make action!: the spec is a block of the spec block and an
// integer! index in 1..max_index, the spec block laying out the argument
// frame as the built-in at that index has it (its arguments and
// refinements in the same order), else bad-make-arg (type, spec). Pushes
// the new value and returns it.
ValueCell* make_builtin(ValueCell* spec, u32 type, u32 max_index);

// Notes the frame layout of every native! and action! the global context
// holds, by index: called once the boot image is in place, before any code
// of the language runs, so that later makes are checked against the
// built-ins' own layouts.
void builtin_shapes_note_globals();

}  // namespace zan::native_support
