// The encoding natives: dehex and enhex (URL-style %XX escapes), debase and
// enbase (base-2, base-16, base-58 and base-64 text). They choose the base,
// size the output and call the codecs of the string and binary datatypes.
#include <algorithm>
#include <vector>

#include "runtime/core/collector.h"
#include "runtime/core/errors.h"
#include "runtime/core/stack.h"
#include "runtime/core/unicode.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/url.h"
#include "runtime/eval/interp/natives.h"

namespace zan {

namespace {

// A new 1-byte-unit string with room for the argument's length from its
// index, pushed.
ValueCell* text_out(ValueCell* value) {
    i32 n = string_length(value);
    return string_push_new(n > 0 ? static_cast<u32>(n) : 1);
}

void native_dehex(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_DEHEX, refs);
    ValueCell* value = stack_arg(0);
    ValueCell* out = text_out(value);
    url_decode(value, out);
    stack_set_last(out);
}

// A string! keeps only the unreserved characters plain; the other text
// types also keep the file-safe ones.
void native_enhex(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ENHEX, refs);
    ValueCell* value = stack_arg(0);
    ValueCell* out = text_out(value);
    url_encode(value, out, value->type() == TYPE_STRING ? URL_UNRESERVED : 0xFF);
    stack_set_last(out);
}

// The base of /base (64 without it); any base but 64, 58, 16 and 2 raises
// invalid-arg with the base.
u32 base_arg(const i32* refs) {
    if (refs[0] == -1) return 64;
    const ValueCell* cell = stack_arg(static_cast<u32>(refs[0]));
    i32 base = integer_get(cell);
    if (base != 64 && base != 58 && base != 16 && base != 2) fire(Err::script_invalid_arg, cell);
    return static_cast<u32>(base);
}

// debase value /base base-value: a binary!, or none when the text is not
// valid in the base.
void native_debase(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_DEBASE, refs);
    u32 base = base_arg(refs);
    ValueCell* text = stack_arg(0);
    i32 length = string_length(text);
    if (length < 0) length = 0;
    const u8* start = string_head_ptr(text);
    u32 unit = series_of(text)->unit();
    ValueCell* decoded = nullptr;
    switch (base) {
        case 2: decoded = binary_decode_base2(start, static_cast<u32>(length), unit); break;
        case 16: decoded = binary_decode_base16(start, static_cast<u32>(length), unit); break;
        case 58: decoded = binary_decode_base58(start, static_cast<u32>(length), unit); break;
        default: decoded = binary_decode_base64(start, static_cast<u32>(length), unit); break;
    }
    if (decoded) stack_set_last(decoded);
    else none_box(stack_result());
}

// Room for the text of n bytes in a base; more than a series can hold
// raises too-long.
u32 encoded_room(u32 base, u64 n) {
    u64 room;
    switch (base) {
        case 64: room = (n / 3) * 4 + ((n % 3) * 4) / 3 + (n / 32) * 2 + 5; break;
        case 58: room = n * 2; break;
        case 16: room = n * 2 + n / 32 + 32; break;
        default: room = n * 8 + (n / 8) * 2 + 4; break;
    }
    room = std::max<u64>(room, binary_encoded_size(base, static_cast<u32>(n)));
    if (room > 0x7FFFFFFFu) fire(Err::script_too_long);
    return static_cast<u32>(room);
}

u8* encode_in(u32 base, const u8* bytes, u32 n, u8* out) {
    switch (base) {
        case 2: return binary_encode_base2(bytes, n, out);
        case 16: return binary_encode_base16(bytes, n, out);
        case 58: return binary_encode_base58(bytes, n, out);
        default: return binary_encode_base64(bytes, n, out);
    }
}

// enbase value /base base-value: a string! is taken as its UTF-8 bytes, a
// binary! from its index. The text is written straight into the new
// string's buffer; a binary's bytes are read where they lie, their address
// taken after the string is made.
void native_enbase(bool check, const i32* refs) {
    if (check) natives_check_args(NAT_ENBASE, refs);
    u32 base = base_arg(refs);
    ValueCell* value = stack_push(stack_arg(0));
    std::vector<u8> copied;
    u32 n;
    if (value->type() == TYPE_BINARY) {
        n = static_cast<u32>(binary_length(value));
    } else {
        i32 len = -1;
        const char* utf8 = unicode_to_utf8(value, &len);
        copied.assign(reinterpret_cast<const u8*>(utf8), reinterpret_cast<const u8*>(utf8) + len);
        n = static_cast<u32>(copied.size());
    }
    u32 room = encoded_room(base, n);
    ValueCell* result = stack_result();
    string_make_at(result, room);
    GcHold hold;  // nothing allocates below; the buffers must not move
    const u8* bytes = value->type() == TYPE_BINARY ? binary_head_ptr(value) : copied.data();
    SeriesBuffer* b = series_of(result);
    u8* end = encode_in(base, bytes, n, b->head_ptr());
    b->tail = b->head + static_cast<u32>(end - b->head_ptr());
}

}  // namespace

void natives_encoding_init(NativeEntry* slots) {
    slots[NAT_DEHEX - 1] = native_dehex;
    slots[NAT_ENHEX - 1] = native_enhex;
    slots[NAT_DEBASE - 1] = native_debase;
    slots[NAT_ENBASE - 1] = native_enbase;
}

}  // namespace zan
