// The frameless comparisons of chars, text and words, and of blocks and
// objects whose contents compare the same way.
#include "runtime/typesystem/plain_compare.h"

#include "runtime/core/cycles.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/integer_ops.h"

namespace zan {

i32 g_compare_bound = 0;

namespace {

using CompareEntry = i32 (*)(ValueCell*, ValueCell*, i32);

CompareEntry compare_entry(u32 t) {
    return t < TYPE_TABLE_SIZE ? reinterpret_cast<CompareEntry>(action_entry(t, ACT_COMPARE))
                               : nullptr;
}

// Values whose comparison is pure and goes no deeper.
bool leaf_compare_type(u32 t) {
    switch (t) {
        case TYPE_NONE: case TYPE_LOGIC: case TYPE_INTEGER: case TYPE_FLOAT: case TYPE_CHAR:
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_OP: case TYPE_FUNCTION: case TYPE_ROUTINE:
            return true;
        default: {
            CompareEntry e = compare_entry(t);
            return e == string_compare || e == word_compare || e == char_compare;
        }
    }
}

bool deep_compare_type(u32 t) {
    CompareEntry e = compare_entry(t);
    return e == block_compare || e == object_compare;
}

// Most levels of blocks and objects a bounded comparison enters, and the
// cells each level may push.
constexpr i32 BOUND_LEVELS = 8;
constexpr i64 BOUND_CELLS = 4 * BOUND_LEVELS + 16;

}  // namespace

bool compare_bound_declines(const ValueCell* a, const ValueCell* b) {
    u32 ta = a->type(), tb = b->type();
    if (leaf_compare_type(ta)) return !leaf_compare_type(tb) && !deep_compare_type(tb);
    if (!deep_compare_type(ta)) return true;
    if (!leaf_compare_type(tb) && !deep_compare_type(tb)) return true;
    return static_cast<i32>(cycles_depth()) >= g_compare_bound;
}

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
    ValueCell b = *right;
    i32 r;
    if (entry == string_compare || entry == word_compare || entry == char_compare) {
        r = entry(left, &b, op);
    } else if (entry == object_compare || entry == block_compare) {
        // Blocks and objects compare here as the comparison natives compare
        // them, as long as the values reached are few levels deep and of
        // datatypes whose comparison neither raises, allocates nor runs code
        // (the stacks then cannot overflow); anything else is declined.
        // (The operands may be data-stack cells above the top: the
        // comparison's pushes go above them.)
        ValueCell* above = g_stack.top;
        for (const ValueCell* c : {static_cast<const ValueCell*>(left), right})
            if (c >= g_stack.base && c < g_stack.limit && c >= above)
                above = const_cast<ValueCell*>(c) + 1;
        if (g_compare_bound || g_stack.limit - above < BOUND_CELLS ||
            cycles_depth() + 2 * BOUND_LEVELS + 2 >= CYCLE_STACK_SIZE)
            return false;
        struct Bound {
            ValueCell* top = g_stack.top;
            explicit Bound(ValueCell* above) {
                g_stack.top = above;
                g_compare_bound = static_cast<i32>(cycles_depth()) + 2 * BOUND_LEVELS;
            }
            ~Bound() {
                g_compare_bound = 0;
                g_stack.top = top;
            }
        } bound(above);
        r = entry(left, &b, op);
        if (r == CMP_DECLINED) return false;
    } else {
        return false;
    }
    if (r == CMP_NOT_COMPARABLE && !compare_op_is_equality(op)) return false;
    logic_box(left, compare_answer(op, r));
    return true;
}

}  // namespace zan
