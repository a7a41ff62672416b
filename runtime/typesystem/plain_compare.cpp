// The frameless comparisons of chars, text and words.
#include "runtime/typesystem/plain_compare.h"

#include "runtime/datatypes/char.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/integer_ops.h"

namespace zan {


__attribute__((noinline)) bool plain_compare_inline(i32 op, ValueCell* left,
                                                    const ValueCell* right) {
    u32 lt = left->type(), rt = right->type();
    if ((lt == TYPE_CHAR || lt == TYPE_INTEGER) && (rt == TYPE_CHAR || rt == TYPE_INTEGER)) {
        // Code points and integers order as 32-bit values; strict equality
        // also needs the same datatype.
        i32 a = integer_get(left), b = integer_get(right);
        bool r = op == CMP_STRICT_EQUAL ? lt == rt && a == b : int_compare(op, a, b);
        logic_box(left, r);
        return true;
    }
    if (lt >= TYPE_TABLE_SIZE) return false;
    // Only the entries known to be pure: whatever a datatype inherits them
    // into answers the same way.
    ActionEntry e = action_entry(lt, ACT_COMPARE);
    auto entry = reinterpret_cast<i32 (*)(ValueCell*, ValueCell*, i32)>(e);
    if (entry != string_compare && entry != word_compare && entry != char_compare) return false;
    ValueCell b = *right;
    i32 r = entry(left, &b, op);
    if (r == CMP_NOT_COMPARABLE && !compare_op_is_equality(op)) return false;
    logic_box(left, compare_answer(op, r));
    return true;
}

}  // namespace zan
