// UTF-8 out of text storage in bulk: the exact length first, then the
// bytes, sixteen units at a time where they are ASCII. Units are of 1
// (Latin-1), 2 or 4 bytes, each one code point.
#pragma once
#include <cstddef>

#include "runtime/core/cell.h"

namespace zan {

// The bytes the UTF-8 encoding of n units at src takes. A unit above the
// Unicode range raises invalid-char (as encoding it would), before anything
// is written.
size_t utf8_encoded_length(const u8* src, size_t n, u32 unit);

// Encodes n units at src as UTF-8 at out, which must hold
// utf8_encoded_length(src, n, unit) bytes; returns the end. A unit above
// the Unicode range raises invalid-char when it is reached.
u8* utf8_encode_units(const u8* src, size_t n, u32 unit, u8* out);

}  // namespace zan
