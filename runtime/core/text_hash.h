// The text hash of the hash tables: the code points of a text, folded to
// lower case unless case-sensitive, taken eight at a time as the bytes of
// one 64-bit word when every folded code point is below 256 (the units left
// over as the last eight units), and one by one otherwise. Two texts equal under the fold hash alike whatever their unit
// width: a text of bytes and the same text in wider units give the same
// words. Inline, so that a table's probe hashes without a call.
#pragma once
#include <cstring>

#include "runtime/core/case_folding.h"
#include "runtime/core/cell.h"
#include "runtime/core/murmur.h"

namespace zan {

namespace text_hash_detail {

constexpr u64 HIGH_BITS = 0x8080808080808080ull;
constexpr u64 STEP_MULTIPLIER = 0x9E3779B97F4A7C15ull;
// Started from in place of the seed alone by texts with a folded code point
// of 256 or more, which no text of bytes equals.
constexpr u64 WIDE_START = 0x27D4EB2F165667C5ull;

// One word of eight units entering the running hash.
inline u64 step(u64 h, u64 w) {
    h = (h ^ w) * STEP_MULTIPLIER;
    return h ^ (h >> 32);
}

// The running hash with the number of code points, one multiply more, its
// top half kept: every bit of it depends on every bit of the words.
inline u32 finish(u64 h, u32 n) { return static_cast<u32>(((h ^ n) * STEP_MULTIPLIER) >> 32); }

// Eight bytes folded as k_case_fold_bytes folds each: ASCII capitals by
// arithmetic (each byte below 80h plus 3Fh reaches 80h from 'A' on, plus
// 25h past 'Z', with no carry into the next byte), other bytes by the table.
inline u64 fold_word(u64 w) {
    if (__builtin_expect((w & HIGH_BITS) == 0, 1)) {
        u64 capitals = ((w + 0x3F3F3F3F3F3F3F3Full) ^ (w + 0x2525252525252525ull)) & HIGH_BITS;
        return w | (capitals >> 2);
    }
    u64 folded = 0;
    for (int i = 0; i < 64; i += 8)
        folded |= u64(k_case_fold_bytes[(w >> i) & 0xFF]) << i;
    return folded;
}

// The last r bytes of a text (1 to 7) at p as the low bytes of a word, the
// rest zero, reading none past them.
inline u64 load_tail(const u8* p, u32 r) {
    if (r >= 4) {
        u32 a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + r - 4, 4);
        return u64(a) | (u64(b) << ((r - 4) * 8));
    }
    if (r >= 2) {
        u16 a, b;
        std::memcpy(&a, p, 2);
        std::memcpy(&b, p + r - 2, 2);
        return u64(a) | (u64(b) << ((r - 2) * 8));
    }
    return p[0];
}

inline u64 start() { return u64(murmur3_seed()) * STEP_MULTIPLIER + 0x811C9DC5u; }

}  // namespace text_hash_detail

// The last word a text of n byte units at p gives its hash: its last eight
// units, or all of them (the rest zero) when fewer.
[[gnu::always_inline]] inline u64 text_tail_word(const u8* p, u32 n) {
    if (n >= 8) {
        u64 w;
        std::memcpy(&w, p + n - 8, 8);
        return w;
    }
    return n ? text_hash_detail::load_tail(p, n) : 0;
}

// The hash of n byte units at p whose text_tail_word is tail: a word for
// each whole eight units, then, when units are left over, the tail word
// (which overlaps the last whole word when there is one).
[[gnu::always_inline]] inline u32 text_hash_bytes(const u8* p, u32 n, bool case_sensitive,
                                                  u64 tail) {
    using namespace text_hash_detail;
    u64 h = start();
    for (u32 left = n; left >= 8; left -= 8, p += 8) {
        u64 w;
        std::memcpy(&w, p, 8);
        h = step(h, case_sensitive ? w : fold_word(w));
    }
    if (n & 7) h = step(h, case_sensitive ? tail : fold_word(tail));
    return finish(h, n);
}

// The hash of n byte units at p.
[[gnu::always_inline]] inline u32 text_hash_bytes(const u8* p, u32 n, bool case_sensitive) {
    return text_hash_bytes(p, n, case_sensitive, text_tail_word(p, n));
}

// The hash of n units of two or four bytes at p (unit their width).
inline u32 text_hash_wide(const u8* p, u32 n, u32 unit, bool case_sensitive) {
    using namespace text_hash_detail;
    auto unit_at = [p, unit, case_sensitive](u32 i) {
        u32 cp;
        if (unit == 2) {
            u16 v;
            std::memcpy(&v, p + u64(i) * 2, 2);
            cp = v;
        } else {
            std::memcpy(&cp, p + u64(i) * 4, 4);
        }
        return case_sensitive ? cp : case_fold_fast(cp);
    };
    // As bytes while every folded code point fits one.
    u64 h = start();
    u64 w = 0;
    u32 i = 0;
    for (; i < n; i++) {
        u32 cp = unit_at(i);
        if (cp > 0xFF) break;
        w |= u64(cp) << ((i & 7) * 8);
        if ((i & 7) == 7) {
            h = step(h, w);
            w = 0;
        }
    }
    if (i == n) {
        if (n & 7) {
            // The last eight units when there are as many.
            if (n > 8) {
                w = 0;
                for (u32 j = 0; j < 8; j++) w |= u64(unit_at(n - 8 + j)) << (j * 8);
            }
            h = step(h, w);
        }
        return finish(h, n);
    }
    // Else one code point a step, from the start again.
    h = start() ^ WIDE_START;
    for (i = 0; i < n; i++) h = step(h, unit_at(i));
    return finish(h, n);
}

}  // namespace zan
