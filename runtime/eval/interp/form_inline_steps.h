// The inline steps the walker and the block forms share: an operator's
// step on two numbers in place (integers, and floats through
// number_infix.h), the operator codes that have one, a parameter's type
// test, the test for a plain interpreted function and the slot a set-word
// writes directly.
#pragma once
#include <bit>
#include <cstring>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/integer_modulo.h"
#include "runtime/typesystem/integer_ops.h"
#include "runtime/typesystem/number_infix.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/library_calls.h"

namespace zan {

// typeset_has_type read a word at a time: the bit of type t, bit 7 - (t & 7)
// of byte t >> 3, is bit (t & 31) ^ 7 of word t >> 5 on a little-endian
// machine (one shift of a word instead of a byte's load and a mask).
// The first two words read as one (every datatype id is below 64): the
// bit of type t is then bit t ^ 7 of the 64-bit word.
static_assert(std::endian::native == std::endian::little, "typeset words");
static_assert(TYPE_TABLE_SIZE <= 64, "type ids fit the typeset's first two words");
inline bool arg_type_ok(const ValueCell* ts, u32 t) {
    u64 low;
    std::memcpy(&low, typeset_words(ts), sizeof low);
    return t < 64 && ((low >> (t ^ 7)) & 1) != 0;
}

// An interpreted function without trace attributes: the common call.
// more: the function's "more" cells.
inline bool plain_interpreted(const ValueCell* fn, const ValueCell* more) {
    if (fn->header & (FUNCTION_TRACE | FUNCTION_NO_TRACE)) return false;
    // (A short more block, a function made again, has no entry cell.)
    if (node_buffer(callable_more(fn))->used_bytes() <= MORE_ENTRY * 16) return true;
    const ValueCell* entry = more + MORE_ENTRY;
    return entry->type() != TYPE_INTEGER || integer_get(entry) == 0;
}

// The code of remainder: inline for two integers only; every other case
// takes the operator's ordinary call.
constexpr i32 FAST_REMAINDER = 4;

// Inline paths of the common operators: the action or comparison they run
// (by its action or native number), as fast-operator codes; -1 when none.
inline i32 action_math_code(u32 action) {
    switch (action) {
        case ACT_ADD: return 0;
        case ACT_SUBTRACT: return 1;
        case ACT_MULTIPLY: return 2;
        case ACT_REMAINDER: return FAST_REMAINDER;
        case ACT_OR_T: return 5;
        case ACT_AND_T: return 6;
        case ACT_XOR_T: return 7;
        default: return -1;
    }
}
inline i32 native_compare_code(u32 native) {
    switch (native) {
        case NAT_EQUAL_Q: return 0;
        case NAT_NOT_EQUAL_Q: return 1;
        case NAT_STRICT_EQUAL_Q: return 2;
        case NAT_LESSER_Q: return 3;
        case NAT_LESSER_OR_EQUAL_Q: return 4;
        case NAT_GREATER_Q: return 5;
        case NAT_GREATER_OR_EQUAL_Q: return 6;
        default: return -1;
    }
}
inline i32 fast_math_code(const ValueCell* op) {
    return op_wrapped_type(op) == TYPE_ACTION ? action_math_code(callable_entry(op)) : -1;
}
inline i32 fast_compare_code(const ValueCell* op) {
    return op_wrapped_type(op) == TYPE_NATIVE ? native_compare_code(callable_entry(op)) : -1;
}

// Two integer! operands of an operator, the result written over the left
// one in place (one store, no temporary cell).
inline bool int_math_inline(i32 op, ValueCell* left, const ValueCell* right) {
    i32 r;
    if (!int_math_checked(op, integer_get(left), integer_get(right), &r)) return false;
    cell_put(left, TYPE_INTEGER, 0, static_cast<u32>(r), 0);
    return true;
}
inline bool int_compare_inline(i32 op, ValueCell* left, const ValueCell* right) {
    bool r = int_compare(op, integer_get(left), integer_get(right));
    cell_put(left, TYPE_LOGIC, r ? 1u : 0u, 0, 0);
    return true;
}

// The operation code of an operator with an inline path: 0..7 the math
// codes of add, subtract, multiply, or~, and~, xor~; 16 + the comparison
// code of the comparison natives; -1 for any other operator.
inline i32 fast_code(const ValueCell* op) {
    u32 t = op_wrapped_type(op);
    if (t == TYPE_ACTION) return fast_math_code(op);
    if (t == TYPE_NATIVE) {
        i32 c = fast_compare_code(op);
        return c < 0 ? -1 : 16 + c;
    }
    return -1;
}

// Either inline operation by its fast code (int_compare_inline for 16 and
// above, int_math_inline below).
inline bool int_op_inline(i32 code, ValueCell* left, const ValueCell* right) {
    return code >= 16 ? int_compare_inline(code - 16, left, right)
                      : int_math_inline(code, left, right);
}

// The operator codes the walker's operator step computes inline: those of
// fast_code and divide (MATH_DIVIDE).
inline i32 infix_code(const ValueCell* op) {
    u32 t = op_wrapped_type(op);
    if (t == TYPE_ACTION) {
        u32 a = callable_entry(op);
        return a == ACT_DIVIDE ? MATH_DIVIDE : action_math_code(a);
    }
    if (t == TYPE_NATIVE) {
        i32 c = fast_compare_code(op);
        return c < 0 ? -1 : 16 + c;
    }
    return -1;
}

// The code of an operator over the library's modulo (// as the library
// makes it): the forms' integer expressions compute it on two integers;
// every other case is the walker's. (Outside the codes of infix_code: no
// other step takes it.)
constexpr i32 FORM_MODULO = 8;
static_assert(FORM_MODULO > MATH_XOR && FORM_MODULO < 16, "a math code of its own");

// Whether op is an operator over the library function whose compiled
// entry is modulo's integer rule: the sealed function itself (its extra
// cell 0), not a copy an object made of it.
inline bool op_over_modulo(const ValueCell* op) {
    if (op_wrapped_type(op) != TYPE_FUNCTION || g_modulo_entry == 0) return false;
    const ValueCell* entry = function_more(op, MORE_ENTRY);
    const ValueCell* extra = function_more(op, MORE_EXTRA);
    return entry->type() == TYPE_INTEGER &&
           static_cast<u32>(integer_get(entry)) == g_modulo_entry &&
           extra->type() == TYPE_INTEGER && integer_get(extra) == 0;
}

// The operator codes the forms' expressions compute: infix_code's, and
// FORM_MODULO.
inline i32 form_infix_code(const ValueCell* op) {
    i32 c = infix_code(op);
    return c >= 0 ? c : op_over_modulo(op) ? FORM_MODULO : -1;
}

// modulo's integer rule in place of the operator's call: what its C++
// body answers, when that body would answer (room for the frames of the
// walker's call and for the evaluated body beyond them); it notes the call
// as the body does (its source calls mod). False, nothing changed, for
// every case the walker's call must make.
__attribute__((noinline)) inline bool form_modulo_step(i32 a, i32 b, i32* out) {
    if (g_stack.climit - g_stack.ctop < LIBRARY_BODY_ROOM_FRAMES + FORM_FRAME_ROOM ||
        g_stack.limit - g_stack.top < LIBRARY_BODY_ROOM_CELLS + FORM_CELL_ROOM)
        return false;
    if (!int_modulo_checked(a, b, out)) return false;
    g_library_caller_is_library = true;
    return true;
}

// The operation of an infix_code on integer! and float! operands, the
// result over left; false (left unchanged) when the action must run.
__attribute__((always_inline)) inline bool number_op_inline(i32 code, ValueCell* left,
                                                            const ValueCell* right) {
    return code >= 16 ? number_compare_inline(code - 16, left, right)
                      : number_math_inline(code, left, right);
}

// Whether frames more call frames fit in the stacks, with a margin of
// data cells wide enough for any way the walker takes to the same value
// (near the limits the inline steps give way, and the walker overflows
// where it always did).
inline bool room_for_frames(i64 frames) {
    return g_stack.climit - g_stack.ctop >= frames && g_stack.limit - g_stack.top > 64;
}

// An operator step on two operands at hand: number_op_inline, where the
// plain integer operations (no divide, no overflow) always apply, and
// every other case (which once called the operator with a frame of its
// own, frames deep from here) only with room for that frame, so that the
// stacks overflow where they always did.
__attribute__((always_inline)) inline bool operator_step_inline(i32 code, ValueCell* left,
                                                                const ValueCell* right,
                                                                i64 frames) {
    if (__builtin_expect(left->type() == TYPE_INTEGER && right->type() == TYPE_INTEGER &&
                             code != MATH_DIVIDE,
                         1) &&
        int_op_inline(code, left, right))
        return true;
    if (__builtin_expect(code == FORM_MODULO, 0)) {
        i32 r;
        if (left->type() != TYPE_INTEGER || right->type() != TYPE_INTEGER ||
            !form_modulo_step(integer_get(left), integer_get(right), &r))
            return false;
        cell_put(left, TYPE_INTEGER, 0, static_cast<u32>(r), 0);
        return true;
    }
    if (__builtin_expect(!room_for_frames(frames), 0)) return false;
    return number_op_inline(code, left, right);
}

// The slot a set-word writes when word_assign would write it directly (a
// global word, or a word of a context whose values are reachable without
// a call), else null.
__attribute__((always_inline)) inline ValueCell* word_slot_direct(const ValueCell* word) {
    Node n = word_binding(word);
    i32 idx = word_index(word);
    if (!n || idx < 0) return nullptr;
    if (n == g_global_values.ctx) return global_value_slot(static_cast<u32>(idx));
    ValueCell* ctx = context_cell(n);
    u32 vals = context_values(ctx);
    if (!vals) return nullptr;
    if (ctx->header & CONTEXT_VALUES_ON_STACK) return hptr<ValueCell>(vals) + idx;
    if (context_kind(ctx) == CTX_GLOBAL) return node_buffer(vals)->head_cells() + idx;
    return nullptr;
}

// The value slot of an object's field that a set-word bound to the object's
// context may store into by a plain write, or null: the store the walker
// makes (context_set_word) does no more there when the field's word is
// marked assigned already and no handler watches the object. What would
// change either (a handler attached, the marks cleared) moves g_form_epoch
// on, so a form read with this slot is read again first; the context is
// flagged, so that clearing the marks of a context no form stores into
// (an object just made) leaves the forms alone.
inline ValueCell* object_store_slot(const ValueCell* word) {
    Node n = word_binding(word);
    i32 idx = word_index(word);
    if (!n || idx < 0 || n == g_global_values.ctx) return nullptr;
    ValueCell* ctx = context_cell(n);
    u32 vals = context_values(ctx);
    if (!vals || (ctx->header & CONTEXT_VALUES_ON_STACK) || context_kind(ctx) != CTX_OBJECT)
        return nullptr;
    if (object_record(context_owner(n))) return nullptr;
    const ValueCell* words = context_words_head(ctx);
    if (!(words[idx].header & WORD_ASSIGNED)) return nullptr;
    ctx->header |= CONTEXT_FORM_STORES;
    return node_buffer(vals)->head_cells() + idx;
}

// The slot a set-word of a form stores into: a global word's, a function's
// own, or an object's field as object_store_slot allows; null otherwise.
inline ValueCell* form_store_slot(const ValueCell* word) {
    ValueCell* slot = word_slot_direct(word);
    return slot ? slot : object_store_slot(word);
}

}  // namespace zan
