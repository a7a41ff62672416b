// Searches over text of one byte a unit (parse's to and thru, split): a
// byte found with memchr, and the first unit of a longer key sifted the
// same way before the rest is compared.
#pragma once
#include <cstring>

#include "runtime/core/case_folding.h"
#include "runtime/core/cell.h"

namespace zan::text_scan {

// Whether every byte above ASCII folds to a byte above ASCII (so that an
// ASCII byte that is no letter has no other byte folding to it, and an
// ASCII letter only its other case).
constexpr bool high_bytes_fold_high() {
    for (u32 c = 128; c < 256; c++)
        if (k_case_fold_bytes[c] < 128) return false;
    return true;
}
static_assert(high_bytes_fold_high(), "the byte searches below rely on it");

// Whether the byte b is an ASCII letter.
inline bool ascii_letter(u32 b) { return b < 128 && static_cast<u32>((b | 32) - 'a') < 26u; }

// Position of the byte b in hay[start, end), -1 when it is not there. The
// first bytes are looked at one by one (pieces of text are often short,
// and a call of memchr costs as much as a dozen of them).
inline i32 find_byte(const u8* hay, i32 start, i32 end, u8 b) {
    i32 near_end = end - start > 16 ? start + 16 : end;
    for (; start < near_end; start++)
        if (hay[start] == b) return start;
    if (start >= end) return -1;
    const void* p = std::memchr(hay + start, b, static_cast<size_t>(end - start));
    return p ? static_cast<i32>(static_cast<const u8*>(p) - hay) : -1;
}

// Position of the first byte of hay[start, end) whose fold (as
// k_case_fold_bytes gives it) is want, -1 when there is none.
inline i32 find_folded_byte(const u8* hay, i32 start, i32 end, u32 want) {
    if (want >= 256) return -1;
    if (want < 128 && !ascii_letter(want)) return find_byte(hay, start, end, static_cast<u8>(want));
    if (want < 128) {
        // A small ASCII letter: its capital is the one other byte folding to it.
        for (i32 i = start; i < end; i++)
            if ((hay[i] | 32u) == want) return i;
        return -1;
    }
    for (i32 i = start; i < end; i++)
        if (k_case_fold_bytes[hay[i]] == want) return i;
    return -1;
}

// Position in hay[start, end) where the n bytes of needle begin (all of
// them before end), compared folded unless fold is false; -1 when they are
// nowhere.
inline i32 find_bytes(const u8* hay, i32 start, i32 end, const u8* needle, i32 n, bool fold) {
    i32 last = end - n;  // the last position where the needle still fits
    if (n <= 0 || last < start) return -1;
    if (!fold) {
        for (i32 i = start; i <= last;) {
            i32 at = find_byte(hay, i, last + 1, needle[0]);
            if (at < 0) return -1;
            if (std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(n - 1)) == 0) return at;
            i = at + 1;
        }
        return -1;
    }
    u32 first = k_case_fold_bytes[needle[0]];
    for (i32 i = start; i <= last;) {
        i32 at = find_folded_byte(hay, i, last + 1, first);
        if (at < 0) return -1;
        i32 j = 1;
        while (j < n && k_case_fold_bytes[hay[at + j]] == k_case_fold_bytes[needle[j]]) j++;
        if (j == n) return at;
        i = at + 1;
    }
    return -1;
}

}  // namespace zan::text_scan
