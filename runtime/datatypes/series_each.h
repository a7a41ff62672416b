// The elements foreach steps over without a call: a block-like series'
// cells, a text series' chars (string!, file!, url!, tag!, email!) and a
// binary!'s bytes (integer!), as pick gives them. Other series (vector!,
// image!, ref!, map!) take the general step.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"

namespace zan {

// Whether the series' elements are read by series_each_at.
inline bool series_each_type(u32 t) {
    return type_block_like(t) || t == TYPE_STRING || t == TYPE_FILE || t == TYPE_URL ||
           t == TYPE_TAG || t == TYPE_EMAIL || t == TYPE_BINARY;
}

// The count of elements of the series' buffer (from its head).
inline i32 series_each_length(const ValueCell* s) {
    SeriesBuffer* b = series_buffer(s);
    if (__builtin_expect(type_block_like(s->type()), 1))
        return static_cast<i32>(b->used_bytes() / sizeof(ValueCell));
    return static_cast<i32>(b->used_bytes() >> unit_shift(b->unit()));
}

// Element at (below series_each_length) of the series' buffer into *out.
inline void series_each_at(const ValueCell* s, i32 at, ValueCell* out) {
    SeriesBuffer* b = series_buffer(s);
    u32 t = s->type();
    if (__builtin_expect(type_block_like(t), 1)) {
        *out = b->head_cells()[at];
        return;
    }
    u32 unit = b->unit();
    const u8* p = b->head_ptr() + (static_cast<size_t>(at) << unit_shift(unit));
    if (t == TYPE_BINARY) integer_box(out, *p);
    else char_box(out, string_get_char(p, unit));
}

}  // namespace zan
