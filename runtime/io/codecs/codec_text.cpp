/*
 * Converts between vectors of code points and string values. codec_push_text builds a new string
 * on the data stack in the narrowest unit that holds the largest code point, and codec_read_text
 * appends a string's characters to a vector. Units are moved with memcpy, so the byte buffer need
 * not be aligned for the unit type.
 */
#include "runtime/io/codecs/codec_text.h"

#include <cstring>

#include "runtime/core/unicode.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"

namespace zan {

namespace {

// Each code point is narrowed to Unit, and the caller picks a Unit that holds the largest of them,
// so nothing is cut off.
template <typename Unit>
void put_units(u8* d, const u32* cps, size_t n) {
    for (size_t i = 0; i < n; i++) {
        Unit u = static_cast<Unit>(cps[i]);
        std::memcpy(d + i * sizeof(Unit), &u, sizeof(Unit));
    }
}

template <typename Unit>
void get_units(const u8* p, u32* to, size_t n) {
    for (size_t i = 0; i < n; i++) {
        Unit u;
        std::memcpy(&u, p + i * sizeof(Unit), sizeof(Unit));
        to[i] = u;
    }
}

}  // namespace

// The string is made at once in the narrowest unit that holds the largest
// code point, and its units stored in one pass.
ValueCell* codec_push_text(const std::vector<u32>& code_points) {
    u32 top = 0;
    for (u32 cp : code_points) top = cp > top ? cp : top;
    u32 unit = unicode_unit_for(top);
    size_t n = code_points.size();
    // The product is taken in 64 bits so that it cannot wrap for a huge input before the test.
    if (u64(n) * unit > 0x3FFFFFFFu) {
        // Far past any text a codec makes; the general appends raise.
        ValueCell* s = string_push_new(16);
        for (u32 cp : code_points) string_append_char(s, cp);
        return s;
    }
    ValueCell* s = string_make_at_unit(unset_push(), static_cast<u32>(n), unit);
    SeriesBuffer* b = series_buffer(s);
    u8* d = b->head_ptr();
    if (unit == 1) put_units<u8>(d, code_points.data(), n);
    else if (unit == 2) put_units<u16>(d, code_points.data(), n);
    else std::memcpy(d, code_points.data(), n * 4);
    // The tail is set in bytes: for example, 3 code points in unit 2 end 6 bytes past the head.
    b->tail = b->head + static_cast<u32>(n * unit);
    return s;
}

void codec_read_text(const ValueCell* string, std::vector<u32>& out) {
    i32 len = string_length(string);
    // An empty string, or a length of zero or less, leaves out unchanged.
    if (len <= 0) return;
    size_t n = static_cast<size_t>(len);
    u32 unit = series_buffer(string)->unit();
    const u8* p = unicode_head_ptr(string);
    // The characters are appended after what out already holds, starting at its old size.
    size_t at = out.size();
    out.resize(at + n);
    if (unit == 1) get_units<u8>(p, out.data() + at, n);
    else if (unit == 2) get_units<u16>(p, out.data() + at, n);
    else get_units<u32>(p, out.data() + at, n);
}

}  // namespace zan
