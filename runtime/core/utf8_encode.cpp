#include "runtime/core/utf8_encode.h"

#include <emmintrin.h>

#include <cstring>

#include "runtime/core/unicode.h"

namespace zan {

namespace {

inline __m128i load16(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sixteen units at p, 16 * U bytes: a mask with bit i set when unit i is
// ASCII, and at *packed their low bytes (meaningful for the ASCII ones).
template <u32 U>
inline u32 ascii_block(const u8* p, __m128i* packed) {
    if constexpr (U == 1) {
        __m128i v = load16(p);
        *packed = v;
        return ~static_cast<u32>(_mm_movemask_epi8(v)) & 0xFFFF;
    } else if constexpr (U == 2) {
        __m128i a = load16(p), b = load16(p + 16);
        __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        __m128i zero = _mm_setzero_si128();
        __m128i ea = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        __m128i eb = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        // Only the ASCII units' bytes count, so saturation does no harm.
        *packed = _mm_packus_epi16(_mm_and_si128(a, _mm_set1_epi16(0x7F)),
                                   _mm_and_si128(b, _mm_set1_epi16(0x7F)));
        return static_cast<u32>(_mm_movemask_epi8(_mm_packs_epi16(ea, eb)));
    } else {
        __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFFFF80u));
        __m128i low = _mm_set1_epi32(0x7F);
        __m128i zero = _mm_setzero_si128();
        __m128i v[4], e[4];
        for (int i = 0; i < 4; i++) {
            __m128i x = load16(p + 16 * i);
            e[i] = _mm_cmpeq_epi32(_mm_and_si128(x, high), zero);
            v[i] = _mm_and_si128(x, low);
        }
        *packed = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        __m128i m = _mm_packs_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
        return static_cast<u32>(_mm_movemask_epi8(m));
    }
}

// The bits set in a 16-bit mask (by halves: the library's count is a call
// on processors assumed to lack the instruction).
inline size_t bits_set(u32 x) {
    x = x - (x >> 1 & 0x5555);
    x = (x & 0x3333) + (x >> 2 & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return (x + (x >> 8)) & 0x1F;
}

// Sixteen two-byte units at p: a mask with bit i set when unit i is 0800
// or above (takes three bytes).
inline u32 at_least_0800(const u8* p) {
    __m128i below = _mm_set1_epi16(0x7FF);
    __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_cmpeq_epi16(_mm_subs_epu16(load16(p), below), zero);
    __m128i b = _mm_cmpeq_epi16(_mm_subs_epu16(load16(p + 16), below), zero);
    return ~static_cast<u32>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) & 0xFFFF;
}

// The UTF-8 length of one code point; raises invalid-char above the range.
inline size_t length_of(u32 cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return utf8_char_length(cp);
}

template <u32 U>
size_t encoded_length(const u8* src, size_t n) {
    size_t total = 0;
    size_t i = 0;
    __m128i packed;
    for (; i + 16 <= n; i += 16) {
        u32 ascii = ascii_block<U>(src + i * U, &packed);
        if (ascii == 0xFFFF) {
            total += 16;
        } else if constexpr (U == 1) {
            total += 16 + bits_set(~ascii & 0xFFFF);
        } else if constexpr (U == 2) {
            total += 16 + bits_set(~ascii & 0xFFFF) + bits_set(at_least_0800(src + i * U));
        } else {
            for (size_t k = i; k < i + 16; k++) total += length_of(stored_unit<U>(src + k * U));
        }
    }
    for (; i < n; i++) total += length_of(stored_unit<U>(src + i * U));
    return total;
}

// One code point as UTF-8 at d; the end. One above the range raises
// invalid-char.
inline u8* put(u32 cp, u8* d) {
    if (cp < 0x80) {
        *d++ = static_cast<u8>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<u8>(0xC0 | cp >> 6);
        *d++ = static_cast<u8>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<u8>(0xE0 | cp >> 12);
        *d++ = static_cast<u8>(0x80 | (cp >> 6 & 0x3F));
        *d++ = static_cast<u8>(0x80 | (cp & 0x3F));
    } else {
        if (cp > UNICODE_MAX) utf8_char_length(cp);
        *d++ = static_cast<u8>(0xF0 | cp >> 18);
        *d++ = static_cast<u8>(0x80 | (cp >> 12 & 0x3F));
        *d++ = static_cast<u8>(0x80 | (cp >> 6 & 0x3F));
        *d++ = static_cast<u8>(0x80 | (cp & 0x3F));
    }
    return d;
}

// Every unit gives at least one byte, so while sixteen units remain the
// output has room for a sixteen-byte store, of which only the ASCII
// prefix is kept.
template <u32 U>
u8* encode(const u8* src, size_t n, u8* d) {
    size_t i = 0;
    __m128i packed;
    while (i + 16 <= n) {
        u32 ascii = ascii_block<U>(src + i * U, &packed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), packed);
        if (ascii == 0xFFFF) {
            i += 16;
            d += 16;
            continue;
        }
        u32 run = static_cast<u32>(__builtin_ctz(~ascii));
        i += run;
        d += run;
        // The other code points up to the next ASCII one (or the end).
        do {
            d = put(stored_unit<U>(src + i * U), d);
            i++;
        } while (i < n && stored_unit<U>(src + i * U) >= 0x80);
    }
    for (; i < n; i++) d = put(stored_unit<U>(src + i * U), d);
    return d;
}

}  // namespace

size_t utf8_encoded_length(const u8* src, size_t n, u32 unit) {
    switch (unit) {
        case 1: return encoded_length<1>(src, n);
        case 2: return encoded_length<2>(src, n);
        default: return encoded_length<4>(src, n);
    }
}

u8* utf8_encode_units(const u8* src, size_t n, u32 unit, u8* out) {
    switch (unit) {
        case 1: return encode<1>(src, n, out);
        case 2: return encode<2>(src, n, out);
        default: return encode<4>(src, n, out);
    }
}

}  // namespace zan
