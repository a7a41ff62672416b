// The levels of a form's paths (see form_path.h) past the one inline case,
// an object's field: each level answered by path_levels.h as the walker's
// quick path answers it.
#include "runtime/eval/interp/form_path.h"

namespace zan {

bool form_path_read_levels(FormPath* p) {
    const ValueCell* cur = p->head;
    u32 ht = cur->type();
    if (ZAN_UNLIKELY(ht == TYPE_UNSET || ((kFormPathCallable >> (ht & 63)) & 1))) return false;
    cur = path_level_read(cur, p->selp[0], &p->out);
    if (ZAN_UNLIKELY(!cur)) return false;
    if (p->nsel == 2) {
        // (A function reached here is not called by the next level: it
        // refuses it.)
        cur = path_level_read(cur, p->selp[1], &p->out);
        if (ZAN_UNLIKELY(!cur)) return false;
    }
    if (p->mode == PATH_NORMAL && ZAN_UNLIKELY(is_callable_type(cur->type()))) return false;
    if (cur != &p->out) p->out = *cur;
    return true;
}

bool form_path_meets_call(const FormPath* p) {
    const ValueCell* cur = p->head;
    ValueCell scratch;
    for (u32 k = 0;; k++) {
        // (A get-path's function is its value, which no operand of the
        // form takes either.)
        if (is_callable_type(cur->type())) return true;
        if (k == p->nsel) return false;
        cur = path_level_read(cur, p->selp[k], &scratch);
        if (!cur) return false;
    }
}

bool form_path_meets_foreign(const FormPath* p) {
    const ValueCell* cur = p->head;
    ValueCell scratch;
    for (u32 k = 0; k < p->nsel; k++) {
        if (path_level_foreign(cur->type())) return true;
        // (A string's characters and a time's fields are read, never stored.)
        if (p->mode == PATH_SET && k + 1 == p->nsel)
            return cur->type() == TYPE_STRING || cur->type() == TYPE_TIME;
        cur = path_level_read(cur, p->selp[k], &scratch);
        if (!cur) return false;
    }
    return false;
}

bool form_path_store_levels(FormPath* p, const Node* guards, u32 nguards, u64 guard_mask) {
    const ValueCell* cur = p->head;
    u32 ht = cur->type();
    if (ZAN_UNLIKELY(ht == TYPE_UNSET || ((kFormPathCallable >> (ht & 63)) & 1))) return false;
    if (ZAN_UNLIKELY((kFormPathCallable >> (p->out.type() & 63)) & 1)) return false;
    ValueCell scratch;
    if (p->nsel == 2) {
        cur = path_level_read(cur, p->selp[0], &scratch);
        if (ZAN_UNLIKELY(!cur || is_callable_type(cur->type()))) return false;
    }
    const ValueCell* last = p->selp[p->nsel - 1];
    // (What the store replaces must not be a callable either: it may be
    // the value of a word the form has read as an operator or a routine.)
    if (cur->type() == TYPE_OBJECT) {
        if (!field_word_type(last->type())) return false;
        i32 index;
        ValueCell* slot = object_field_slot(cur, last, &index);
        if (!slot || ((kFormPathCallable >> (slot->type() & 63)) & 1)) return false;
        return object_field_store(cur, slot, index, &p->out);
    }
    if (cur->type() == TYPE_BLOCK && (guard_mask & form_guard_bit(series_node(cur)))) {
        Node n = series_node(cur);
        for (u32 k = 0; k < nguards; k++)
            if (guards[k] == n) return false;
    }
    return path_level_store(cur, last, &p->out);
}

}  // namespace zan
