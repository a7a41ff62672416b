// Library functions that also have a body written in C++: the sealed
// function keeps its spec and its source body (source, body-of and help
// show them), and its compiled entry runs the C++ body instead of
// evaluating the source. Arguments the C++ body does not take are handed
// to the evaluated body (library_function_entry), so both give the same
// result for every call.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/eval/interp/interp.h"

namespace zan {

struct LibraryBody {
    const char* name;  // the global word the start-up code defines
    CompiledFunctionEntry entry;
};

// The functions, in the order of their entries after LIBRARY_ENTRY.
extern const LibraryBody k_library_bodies[];
extern const u32 k_library_body_count;

// split series dlm.
void library_split_entry(Node ctx);

}  // namespace zan
