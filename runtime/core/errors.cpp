/*
 * Maps error ids and category numbers to their catalogue words by linear search, and turns a
 * raised error into a ThrowSignal: through the installed raiser when there is one, else by
 * recording the id in g_raw_error and throwing THROW_ERROR. runtime_fatal flushes stdout, runs the
 * installed cleanup, prints its message and ends the process without running exit handlers.
 */
#include "runtime/core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zan {

u32 g_throw_code = 0;
Err g_raw_error = Err::internal_not_done;

namespace {
ErrorRaiser g_raiser = nullptr;

struct IdName {
    Err id;
    const char* word;
};
constexpr IdName kIds[] = {
#define ZAN_X(code, cat, name, word) {Err::name, word},
    ZAN_ERROR_IDS(ZAN_X)
#undef ZAN_X
};
constexpr const char* kCategories[] = {
#define ZAN_X(idx, cat, word) word,
    ZAN_ERROR_CATEGORIES(ZAN_X)
#undef ZAN_X
};
}  // namespace

const char* err_id_name(Err e) {
    for (const auto& n : kIds)
        if (n.id == e) return n.word;
    return "?";
}

const char* err_category_name(u32 category) {
    return category < ERRCAT_COUNT ? kCategories[category] : "?";
}

void raise_code(u32 code) {
    g_throw_code = code;
    throw ThrowSignal{code};
}

void set_error_raiser(ErrorRaiser r) { g_raiser = r; }

void fire(Err id, const ValueCell* a1, const ValueCell* a2, const ValueCell* a3) {
    if (g_raiser) {
        g_raiser(id, a1, a2, a3);  // does not return
        // fire is noreturn, so if an installed raiser does return, the process stops here.
        std::abort();
    }
    g_raw_error = id;
    raise_code(THROW_ERROR);
}

namespace {
void (*g_fatal_cleanup)() = nullptr;
}

void set_fatal_cleanup(void (*cleanup)()) { g_fatal_cleanup = cleanup; }

void fatal_cleanup() {
    if (g_fatal_cleanup) g_fatal_cleanup();
}

void runtime_fatal(int number, const char* text) {
    std::fflush(stdout);
    fatal_cleanup();
    std::fprintf(stderr, "\n*** Runtime Error %d: %s\n", number, text);
    std::fflush(stderr);
    // The status is the number only within 1 to 255; 0, 300 or a negative number all give status
    // 1. _Exit skips stream flushing, which is why both streams were flushed first.
    std::_Exit(number > 0 && number < 256 ? number : 1);
}

}  // namespace zan
