// How switch tells the case a value takes: a case value matches when it is
// of the value's own type and the compare action finds the two equal. A
// block value matches no case. The native and the block form both ask
// here.
#pragma once

#include "runtime/core/case_folding.h"
#include "runtime/core/cell.h"
#include "runtime/core/layout.h"
#include "runtime/core/memory.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/typesystem/actions.h"

namespace zan {

// For a value whose type the compare action finds equal by one number
// (integers, and chars by their code points, as their 32-bit values;
// words of one type by their canonical symbols), that number into *key;
// false for the other types.
inline bool switch_key(const ValueCell* v, u32* key) {
    u32 t = v->type();
    if (t == TYPE_INTEGER || t == TYPE_CHAR) {
        *key = static_cast<u32>(integer_get(v));
        return true;
    }
    if (any_word_type_q(t)) {
        *key = symbol_resolve(word_symbol(v));
        return true;
    }
    return false;
}

// The bytes of a string of one-byte units from its index (clamped), and
// how many; false for wider units.
inline bool switch_bytes(const ValueCell* s, const u8** p, u32* n) {
    SeriesBuffer* b = series_of(s);
    if (b->unit() != 1) return false;
    u32 used = b->used_bytes();
    i32 idx = series_index(s);
    u32 at = idx < 0 ? 0 : static_cast<u32>(idx) > used ? used : static_cast<u32>(idx);
    *p = b->head_ptr() + at;
    *n = used - at;
    return true;
}

inline bool switch_case_matches(ValueCell* value, ValueCell* c) {
    u32 t = value->type();
    if (t == TYPE_BLOCK || c->type() != t) return false;
    u32 a, b;
    if (switch_key(value, &a)) return switch_key(c, &b) && a == b;
    if (t == TYPE_STRING) {
        // (Equal as the compare action has it: of one length, and the same
        // bytes but for case.)
        const u8 *pa, *pb;
        u32 na, nb;
        if (switch_bytes(value, &pa, &na) && switch_bytes(c, &pb, &nb))
            return na == nb && (na == 0 || case_fold_compare_bytes(pa, pb, na, true) == 0);
    }
    return action_compare(value, c, CMP_EQUAL);
}

}  // namespace zan
