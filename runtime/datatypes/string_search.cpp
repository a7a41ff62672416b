// find and select on the text types, and on binary! and vector!, which
// take these entries from string!. Keys are single units (char!, numbers
// in binary! and vector! series), a bitset! of units, or a run of units
// (text, a word's name, or any other value formed into text).
#include "runtime/datatypes/string_search.h"

#include <cstring>

#include "runtime/core/case_folding.h"
#include "runtime/core/stack.h"
#include "runtime/core/unicode.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/text_scan.h"
#include "runtime/datatypes/vector.h"
#include "runtime/datatypes/word.h"

namespace zan {

namespace {
// Reads the elements of a series' buffer: code points or bytes, or, for a
// vector!, signed integers and floats.
struct Units {
    // Head of the series' buffer; element i is read at base + i * unit. It is taken once, so it
    // stays valid only while nothing allocates, which string_find_position relies on after
    // building its key.
    const u8* base = nullptr;
    u32 unit = 1;
    bool vector = false;
    bool vector_float = false;
    bool vector_signed = false;  // integer! elements; char! elements are code points

    // Only a vector! of float! or percent! elements reads floats, and only one of integer!
    // elements reads signed numbers. A char! vector and every other series read each unit as an
    // unsigned code point or byte.
    explicit Units(const ValueCell* s) {
        SeriesBuffer* b = series_of(s);
        base = b->head_ptr();
        unit = b->unit();
        vector = s->type() == TYPE_VECTOR;
        vector_float = vector && (vector_element_type(s) == TYPE_FLOAT || vector_element_type(s) == TYPE_PERCENT);
        vector_signed = vector && vector_element_type(s) == TYPE_INTEGER;
    }
    // The offset is multiplied in 64 bits, so an index times an 8-byte unit cannot overflow 32
    // bits.
    const u8* at(i32 i) const { return base + static_cast<u64>(i) * unit; }
    // A code point, a byte, or an integer element as its 32 bits.
    u32 cp(i32 i) const {
        // A signed element keeps only its low 32 bits here, so -1 reads as 0xFFFFFFFF. That is
        // what bitset_has and select's char! and integer! boxes receive.
        if (vector_signed) return static_cast<u32>(int_at(i));
        return unicode_get_unit(at(i), unit);
    }
    // An integer or char! element as a number.
    i64 number_at(i32 i) const {
        return vector_signed ? int_at(i) : static_cast<i64>(unicode_get_unit(at(i), unit));
    }
    // Units of 1, 2 and 4 bytes are sign-extended; any other unit is read as 8 bytes. memcpy lets
    // the element sit at any alignment.
    i64 int_at(i32 i) const {
        const u8* p = at(i);
        switch (unit) {
            case 1: return static_cast<int8_t>(*p);
            case 2: {
                int16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                i32 v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: {
                i64 v;
                std::memcpy(&v, p, 8);
                return v;
            }
        }
    }
    // A 4-byte unit is a float widened to double; any other unit is read as an 8-byte double.
    double float_at(i32 i) const {
        const u8* p = at(i);
        if (unit == 4) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
};

// The bits run high to low within each byte: cp 9 is byte 1, mask 0x80 >> 1 = 0x40. A code point
// past the stored bits answers with the complement flag, so a complemented bitset holds everything
// beyond its end.
bool bitset_has(Node bits, u32 cp) {
    SeriesBuffer* b = node_buffer(bits);
    if (cp >= b->used_bytes() * 8u) return (b->flags & SERIES_COMPLEMENT) != 0;
    return (b->head_ptr()[cp >> 3] & (0x80u >> (cp & 7))) != 0;
}

// One search key; kind says which of the fields below are read.
struct Key {
    enum Kind { unit, number, bitset, run } kind = unit;
    u32 cp = 0;             // unit: folded when folding applies
    bool is_float = false;  // number: which of the two holds it
    i64 ival = 0;
    double fval = 0;
    Node bits = 0;              // bitset
    ValueCell* text = nullptr;  // text: a string-like or binary! cell on the data stack
    // Units the key covers at a match: 1 for all kinds but run. The tail refinement and select
    // step past this many units.
    i32 len = 1;
};

// Integer! and char! as their numbers; any other type through get_float.
double number_of(const ValueCell* v) {
    switch (v->type()) {
        case TYPE_INTEGER: return dt::int_get(v);
        case TYPE_CHAR: return dt::char_get(v);
        default: return v->get_float();
    }
}
}  // namespace

// The match's index from the buffer's head, or -1, with the key's length in units put into
// *length. The series and value are pushed on the data stack while the key is built.
i32 string_find_position(ValueCell* series, ValueCell* value, ValueCell* part, bool case_sensitive,
                         bool same, bool any, ValueCell* with, ValueCell* skip, bool last,
                         bool reverse, bool match, i32* length) {
    // Every normal return resets the stack to here, dropping the pushed copies and any key text
    // formed below.
    ValueCell* saved_top = g_stack.top;
    ValueCell* s = stack_push(series);
    ValueCell* v = stack_push(value);
    i32 total = series_buffer_length(s);
    i32 head = series_index(s) < 0 ? 0 : series_index(s);
    if (head > total) head = total;
    // An empty series, or a forward search that starts at the tail, finds nothing. A reverse
    // search from the tail still looks back.
    if (total == 0 || (!reverse && head >= total)) {
        g_stack.top = saved_top;
        return -1;
    }
    if (any || with) fire(Err::internal_not_done);
    i32 step = 1;
    if (skip) {
        step = dt::int_arg(skip);
        if (step < 1) fire(Err::script_out_of_range, skip);
    }
    // Forward: the units from the head to the tail. Reverse: the units before the head.
    i32 count = reverse ? head : total - head;
    if (part) {
        i32 n = 0;
        // An integer or a position in the same buffer, as a distance from the head. For example,
        // head 2 and part at 7 give n = 5 forward. Below 1 nothing is found, and a larger n never
        // widens count.
        if (part->type() == TYPE_INTEGER) n = dt::int_get(part);
        else if (part->type() == s->type() && series_node(part) == series_node(s))
            n = reverse ? head - series_index(part) : series_index(part) - head;
        else fire(Err::script_invalid_refine_arg, g_refinements.part, part);
        if (n < 1) {
            g_stack.top = saved_top;
            return -1;
        }
        if (n < count) count = n;
    }

    u32 st = s->type();
    bool text_series = type_string_like(st);
    bool numeric_series = st == TYPE_VECTOR || st == TYPE_BINARY;
    // Case folding applies only to text series, and only when neither case_sensitive nor same is
    // set.
    bool fold = text_series && !case_sensitive && !same;
    Key key;
    u32 vt = v->type();
    // A char! is a single unit except in a vector of neither char! nor integer! elements, where it
    // falls to the number branch.
    if (vt == TYPE_CHAR &&
        !(st == TYPE_VECTOR && vector_element_type(s) != TYPE_CHAR && vector_element_type(s) != TYPE_INTEGER)) {
        key.cp = fold ? case_fold_fast(dt::char_get(v)) : dt::char_get(v);
    } else if (numeric_series &&
               (vt == TYPE_INTEGER || vt == TYPE_FLOAT || vt == TYPE_PERCENT || vt == TYPE_CHAR)) {
        // ival is truncated from the integer or char; fval is always set, and is_float chooses
        // which one is compared.
        key.kind = Key::number;
        if (vt == TYPE_INTEGER || vt == TYPE_CHAR) key.ival = static_cast<i64>(number_of(v));
        key.is_float = vt == TYPE_FLOAT || vt == TYPE_PERCENT;
        key.fval = number_of(v);
    } else if (vt == TYPE_BITSET) {
        key.kind = Key::bitset;
        key.bits = series_node(v);
    } else if (any_word_type_q(vt)) {
        key.kind = Key::run;
        key.text = stack_push_cell();
        symbol_string_cell(word_symbol(v), key.text);
    } else if ((type_string_like(vt) && vt != TYPE_TAG) || vt == TYPE_BINARY) {
        // A tag! is searched as it is written, angle brackets and all: it
        // is formed below like any other value.
        if (vt == TYPE_BINARY && text_series) fire(Err::script_invalid_arg, v);
        // The text or binary value itself is the key, from its own index.
        key.kind = Key::run;
        key.text = v;
    } else {
        // Any other value is formed into a new stack string without a limit. A tag! <a> becomes
        // the three characters "<a>".
        key.kind = Key::run;
        key.text = string_push_new(16);
        action_form_dispatch(v, key.text, nullptr, FORM_NO_LIMIT);
    }
    if (key.kind == Key::run) {
        // The units from the key's index to its tail; an empty key finds nothing.
        key.len = series_buffer_length(key.text) - series_index(key.text);
        if (key.len <= 0) {
            g_stack.top = saved_top;
            return -1;
        }
    }
    *length = key.len;

    // Nothing below allocates: the addresses stay valid.
    Units u(s);
    // For keys other than runs, ku only mirrors the series and is not read.
    Units ku = key.kind == Key::run ? Units(key.text) : Units(s);
    i32 kstart = key.kind == Key::run ? series_index(key.text) : 0;
    auto unit_at = [&](i32 i) {
        u32 c = u.cp(i);
        return fold ? case_fold_fast(c) : c;
    };
    auto matches = [&](i32 i) {
        switch (key.kind) {
            // key.cp was already folded when it was built, so only the series side is folded here.
            case Key::unit: return unit_at(i) == key.cp;
            case Key::number:
                // If either side is a float, both are compared as doubles; otherwise as 64-bit
                // integers.
                if (u.vector_float || key.is_float)
                    return (u.vector_float ? u.float_at(i) : static_cast<double>(u.number_at(i))) ==
                           key.fval;
                return u.number_at(i) == key.ival;
            case Key::bitset: return bitset_has(key.bits, u.cp(i));
            case Key::run:
                // A run that would go past the buffer's tail cannot match there.
                if (i + key.len > total) return false;
                for (i32 j = 0; j < key.len; j++) {
                    u32 kc = ku.cp(kstart + j);
                    if (unit_at(i + j) != (fold ? case_fold_fast(kc) : kc)) return false;
                }
                return true;
        }
        return false;
    };

    i32 found = -1;
    if (reverse) {
        // Records before the head, the nearest first.
        if (!match && head > 0)
            for (i32 i = head - step; i >= head - count; i -= step)
                if (matches(i)) {
                    found = i;
                    break;
                }
    } else if (last) {
        // Starts where the key last fits before end, brought down to a multiple of step from head.
        // Head 0, count 10, len 3, step 4 gives from 7, then 4; it tries 4 and then 0. With match
        // only the first position tried counts.
        i32 end = head + count;
        i32 from = end - key.len;
        if (from >= head) from = head + (from - head) / step * step;
        for (i32 i = from; i >= head; i -= step) {
            if (matches(i)) {
                found = i;
                break;
            }
            if (match) break;
        }
    } else if (key.kind == Key::run && step == 1 && u.unit == 1 && ku.unit == 1 && !u.vector &&
               !ku.vector) {
        // Bytes in bytes, the common case of text: the same comparisons
        // without reading each unit through the general accessors (a
        // search sifts the first byte before comparing the rest; the fold
        // of a byte is k_case_fold_bytes', which makes the same pairs equal).
        const u8* hay = u.base;
        const u8* needle = ku.base + kstart;
        if (!match) {
            // Without match, find_bytes scans [head, head + count) and its answer is returned
            // after the stack is restored.
            found = text_scan::find_bytes(hay, head, head + count, needle, key.len, fold);
            g_stack.top = saved_top;
            return found;
        }
        // Bytes are equal as they are, or after folding when folding applies.
        auto same_at = [&](i32 i) {
            for (i32 j = 0; j < key.len; j++) {
                u32 a = hay[i + j], b = needle[j];
                if (a != b && (!fold || case_fold_fast(a) != case_fold_fast(b))) return false;
            }
            return true;
        };
        i32 end = head + count;
        // Only match reaches this loop, so only the head itself is tested before the break.
        for (i32 i = head; i + key.len <= end; i++) {
            if (same_at(i)) {
                found = i;
                break;
            }
            if (match) break;
        }
    } else {
        // Tests positions at step intervals while the key still fits before end; with match, only
        // the head is tested.
        i32 end = head + count;
        for (i32 i = head; i + key.len <= end; i += step) {
            if (matches(i)) {
                found = i;
                break;
            }
            if (match) break;
        }
    }
    g_stack.top = saved_top;
    return found;
}

// A case-insensitive find of a char! or string! in a string!, folding every unit; no part, skip or
// other refinement. It is false, out untouched, for other types; otherwise true, with out set to
// none or to the series at the match.
bool string_find_quick(const ValueCell* series, const ValueCell* key, ValueCell* out) {
    u32 kt = key->type();
    if (series->type() != TYPE_STRING || (kt != TYPE_CHAR && kt != TYPE_STRING)) return false;
    SeriesBuffer* b = series_of(series);
    u32 unit = b->unit();
    // The unit count is the used bytes shifted down by the unit's shift: 10 bytes of 2-byte units
    // give 5.
    i32 total = static_cast<i32>(b->used_bytes() >> unit_shift(unit));
    i32 head = series_index(series) < 0 ? 0 : series_index(series);
    const u8* hay = b->head_ptr();
    // (Folded units: a byte through the table that case_fold answers for
    // bytes, a wider unit through case_fold_fast.)
    auto folded = [&](i32 i) {
        return unit == 1 ? k_case_fold_bytes[hay[i]] : case_fold_fast(unicode_get_unit(hay + (static_cast<u64>(i) << unit_shift(unit)), unit));
    };
    i32 found = -1;
    if (kt == TYPE_CHAR) {
        // The key is folded once; bytes of the series go through the byte table and are compared
        // against it.
        u32 want = case_fold_fast(dt::char_get(key));
        if (unit == 1) {
            for (i32 i = head; i < total; i++)
                if (k_case_fold_bytes[hay[i]] == want) {
                    found = i;
                    break;
                }
        } else {
            for (i32 i = head; i < total; i++)
                if (folded(i) == want) {
                    found = i;
                    break;
                }
        }
    } else {
        SeriesBuffer* kb = series_of(key);
        u32 kunit = kb->unit();
        i32 ktotal = static_cast<i32>(kb->used_bytes() >> unit_shift(kunit));
        i32 kstart = series_index(key) < 0 ? 0 : series_index(key);
        // A key index at or past its tail gives klen 0 or less, which skips the scan and yields
        // none.
        i32 klen = ktotal - kstart;
        const u8* needle = kb->head_ptr() + (static_cast<u64>(kstart) << unit_shift(kunit));
        auto kfolded = [&](i32 j) {
            return kunit == 1 ? k_case_fold_bytes[needle[j]]
                              : case_fold_fast(unicode_get_unit(
                                    needle + (static_cast<u64>(j) << unit_shift(kunit)), kunit));
        };
        // Each start is compared unit by unit until a difference, so the search is quadratic at
        // worst.
        for (i32 i = head; klen > 0 && i + klen <= total; i++) {
            i32 j = 0;
            while (j < klen && folded(i + j) == kfolded(j)) j++;
            if (j == klen) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        none_box(out);
    } else {
        // The index is set from the buffer's head, as string_find_position counts.
        ValueCell r = *series;
        series_set_index(&r, found);
        *out = r;
    }
    return true;
}

// The series at the match, or just past the key with tail. Finding "bc" in "abcd" with tail gives
// index 1 + 2 = 3. Otherwise none.
ValueCell* string_find(ValueCell* series, ValueCell* value, ValueCell* part, bool,
                       bool case_sensitive, bool same, bool any, ValueCell* with, ValueCell* skip,
                       bool last, bool reverse, bool tail, bool match) {
    i32 len = 1;
    i32 i = string_find_position(series, value, part, case_sensitive, same, any, with, skip, last,
                                 reverse, match, &len);
    if (i < 0) return none_push();
    ValueCell* r = stack_push(series);
    series_set_index(r, tail ? i + len : i);
    return r;
}

ValueCell* string_select(ValueCell* series, ValueCell* value, ValueCell* part, bool,
                         bool case_sensitive, bool same, bool any, ValueCell* with, ValueCell* skip,
                         bool last, bool reverse) {
    i32 len = 1;
    // Always searched without match; the answer is the element just after the key.
    i32 i = string_find_position(series, value, part, case_sensitive, same, any, with, skip, last,
                                 reverse, false, &len);
    if (i < 0) return none_push();
    i32 at = i + len;
    // A key that ends at the buffer's tail has nothing after it, so none is the answer.
    if (at >= series_buffer_length(series)) return none_push();
    ValueCell r;
    u32 st = series->type();
    Units u(series);
    // A binary! gives its byte as an integer!, a vector! gives a value of its element type, and
    // text gives a char!.
    if (st == TYPE_BINARY) {
        dt::int_box(&r, static_cast<i32>(u.cp(at)));
    } else if (st == TYPE_VECTOR) {
        switch (vector_element_type(series)) {
            case TYPE_CHAR: dt::char_box(&r, u.cp(at)); break;
            case TYPE_FLOAT:
            case TYPE_PERCENT:
                cell_init(&r, vector_element_type(series));
                r.put_float(u.float_at(at));
                break;
            // Integer elements come from int_at with their sign kept.
            default: dt::int_box(&r, static_cast<i32>(u.int_at(at))); break;
        }
    } else {
        dt::char_box(&r, u.cp(at));
    }
    return stack_push(&r);
}

}  // namespace zan
