// How switch tells the case a value takes: a case value matches when it is
// of the value's own type and the compare action finds the two equal. A
// block value matches no case. The native and the block form both ask
// here.
#pragma once

#include "runtime/core/cell.h"
#include "runtime/core/layout.h"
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

inline bool switch_case_matches(ValueCell* value, ValueCell* c) {
    u32 t = value->type();
    if (t == TYPE_BLOCK || c->type() != t) return false;
    u32 a, b;
    if (switch_key(value, &a)) return switch_key(c, &b) && a == b;
    return action_compare(value, c, CMP_EQUAL);
}

}  // namespace zan
