// Paths in a block's form: a path of a word and one or two selectors (each
// a word, an integer or a string, taken from the path when the form is
// read, or a get-word or a paren, whose value is read from its slot or
// computed into a cell of the form at every use),
// read as an operand or stored by a set-path. The head word's value
// is read from its slot at every use, and every level is answered by the
// quick path's own levels (path_levels.h): the same answers, the same
// refusals. A refusal sends the statement to the walker before anything
// of it changed (a read has no effect; a store is the statement's last
// step, and refuses before storing).
#pragma once
#include "runtime/eval/interp/path_levels.h"

namespace zan {

struct FormPath {
    static constexpr u32 MAX_SELS = 2;
    const ValueCell* head;  // the head word's value slot
    ValueCell sel[MAX_SELS];
    const ValueCell* selp[MAX_SELS];  // each selector: sel's cell, or a get-word's slot
    u16 nsel;
    bool one_field;  // one selector, of a word's kind (an object's field)
    bool one_index;  // one selector, an integer (a block's position)
    u32 mode;        // PATH_NORMAL, PATH_GET or PATH_SET
    ValueCell out;  // a read's value; a set-path's value to store
};

// Fills p from the path cell c (a path, get-path or set-path) whose head
// word's value slot is head; false when the path is not of the form (its
// head is not a word, it has more levels, a selector of another kind).
// The slot of a get-word or paren selector (its selp, null here) is the
// caller's to fill.
inline bool form_path_read_cells(FormPath* p, const ValueCell* c, const ValueCell* head,
                                 u32 mode) {
    SeriesBuffer* b = node_buffer(series_node(c));
    u32 n = b->used_bytes() / sizeof(ValueCell);
    u32 s = series_head(c);
    if (s >= n || n - s < 2 || n - s - 1 > FormPath::MAX_SELS) return false;
    const ValueCell* cells = b->head_cells() + s;
    if (cells[0].type() != TYPE_WORD) return false;
    p->nsel = n - s - 1;
    for (u32 k = 0; k < p->nsel; k++) {
        const ValueCell* e = cells + 1 + k;
        u32 t = e->type();
        if (!(t == TYPE_WORD || t == TYPE_SET_WORD || t == TYPE_LIT_WORD || t == TYPE_INTEGER ||
              t == TYPE_STRING || t == TYPE_GET_WORD || t == TYPE_PAREN))
            return false;
        p->sel[k] = *e;
        p->selp[k] = t == TYPE_GET_WORD || t == TYPE_PAREN ? nullptr : p->sel + k;
    }
    p->one_field = p->nsel == 1 && p->sel[0].type() != TYPE_GET_WORD &&
                   field_word_type(p->sel[0].type());
    p->one_index = p->nsel == 1 && p->sel[0].type() == TYPE_INTEGER;
    p->head = head;
    p->mode = mode;
    return true;
}

// What a path's head or a stored value must not be for the form: the
// walker calls a callable head with the path's refinements, and a callable
// or an operator stored into a field may be a word's of the form.
constexpr u64 kFormPathCallable = type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) |
                                  type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE) |
                                  type_bit(TYPE_OP);

// form_path_read and form_path_store past an object's field: every level
// through path_levels.h (form_path.cpp).
bool form_path_read_levels(FormPath* p);
bool form_path_store_levels(FormPath* p, const Node* guards, u32 nguards, u64 guard_mask);

// Whether a read of the path now meets a function (its head or a level's
// value one): the walker would call it, taking the values after it as its
// arguments (a get-path's function is its value, which no operand of the
// form takes either). A level that cannot be answered now (a selector not
// yet given its value, a missing key) says nothing: each read checks again.
bool form_path_meets_call(const FormPath* p);

// Whether a level of the path now holds a value whose levels the form never
// answers (a date!, a pair!, a tuple!, ...: the general walk's, through the
// datatype's own path action): such a path, read into the form, would send
// its statement back to the walker at every run. A level that cannot be
// answered now for another reason (a value not given yet, none, a missing
// key) says nothing.
bool form_path_meets_foreign(const FormPath* p);

// The path's value into p->out; false, with nothing done, when the walker
// must evaluate it (a head that is unset or callable, a level the quick
// path refuses, a function reached by a normal path).
__attribute__((always_inline)) inline bool form_path_read(FormPath* p) {
    const ValueCell* cur = p->head;
    if (ZAN_LIKELY(cur->type() == TYPE_OBJECT) && p->one_field) {
        // An object's field: path_level_read's object level.
        i32 index;
        const ValueCell* slot = object_field_slot(cur, p->sel, &index);
        if (ZAN_UNLIKELY(!slot)) return false;
        u32 t = slot->type();
        if (ZAN_UNLIKELY(slot->header == 0 || t == TYPE_UNSET ||
                         (p->mode == PATH_NORMAL && is_callable_type(t))))
            return false;
        p->out = *slot;
        return true;
    }
    if (ZAN_LIKELY(cur->type() == TYPE_BLOCK) && p->one_index) {
        // A block's position: path_level_read's block level (none outside it).
        const ValueCell* cell = block_cell_at(cur, dt::int_get(p->sel));
        if (!cell) {
            cell_init(&p->out, TYPE_NONE);
            return true;
        }
        if (ZAN_UNLIKELY(p->mode == PATH_NORMAL && is_callable_type(cell->type()))) return false;
        p->out = *cell;
        return true;
    }
    return form_path_read_levels(p);
}

// A set-path's store of p->out; false, with nothing done, when the walker
// must store it (the levels the quick path refuses, a callable or an
// operator stored or replaced, a store into one of the nguards blocks at
// guards: those the form was read from, whose cells it holds copies of;
// guard_mask has the bit form_guard_bit gives for each of them).
inline u64 form_guard_bit(Node n) { return u64{1} << (n & 63); }
__attribute__((always_inline)) inline bool form_path_store(FormPath* p, const Node* guards,
                                                           u32 nguards, u64 guard_mask) {
    const ValueCell* cur = p->head;
    if (ZAN_LIKELY(cur->type() == TYPE_OBJECT) && p->one_field) {
        if (ZAN_UNLIKELY((kFormPathCallable >> (p->out.type() & 63)) & 1)) return false;
        i32 index;
        ValueCell* slot = object_field_slot(cur, p->sel, &index);
        if (ZAN_UNLIKELY(!slot || ((kFormPathCallable >> (slot->type() & 63)) & 1))) return false;
        return object_field_store(cur, slot, index, &p->out);
    }
    return form_path_store_levels(p, guards, nguards, guard_mask);
}

}  // namespace zan
