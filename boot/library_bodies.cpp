// The C++ bodies of library functions (see library_bodies.h).
#include "boot/library_bodies.h"

#include "boot/library_code.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/string_split.h"

namespace zan {

const LibraryBody k_library_bodies[] = {
    {"split", library_split_entry},
};
const u32 k_library_body_count = sizeof k_library_bodies / sizeof k_library_bodies[0];

// The arguments lie at the frame's base (the function's context reads its
// values there); the first one's cell takes the result.
void library_split_entry(Node ctx) {
    ValueCell* series = stack_arg(0);
    ValueCell* dlm = stack_arg(1);
    if (!string_split_takes(series, dlm)) {
        library_function_entry(ctx);
        return;
    }
    ValueCell made = *string_split_push(series, dlm);
    stack_set_last_reset(&made);
}

}  // namespace zan
