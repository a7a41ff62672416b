// The everyday paths without the general walk's bookkeeping: fields of
// objects, keys of maps, words and integer positions of blocks, read or
// set, and integer positions of strings, read, any number of levels. Every
// level either is one of these, answered in place, or the whole path is
// left to eval_path's general walk, which then runs it from its head as if
// this had not been tried: nothing here raises an error, allocates, calls a
// function or changes a value before the last level is known to be one of
// its own.
#include "runtime/eval/interp/path_levels.h"

namespace zan {

namespace {

// Paths that reached a function when last walked here (a method called
// through its object, `account/deposit 10`, or a function with
// refinements, `take/last stack`): the general walk calls it, so
// this walk is not tried for such a path again until its next 64 runs have
// gone by. Keyed by the path's node and head; a node used again by another
// path costs that path no more than its quick walk for a while.
// A path whose level held a value the quick levels never answer (a
// date's field, a pair's coordinate) is noted the same way, for its mode.
struct PathCallNote {
    Node node;
    u32 head;
    u32 skips;
    bool method;  // an object's field reached by its two words (eval_path_method's)
    u8 mode;      // the path's mode (a call is noted for PATH_NORMAL)
};
constexpr u32 PATH_CALL_NOTE_BITS = 6;
constexpr u32 PATH_CALL_SKIPS = 64;
PathCallNote g_path_calls[1u << PATH_CALL_NOTE_BITS];
bool g_path_found_call = false;
bool g_path_found_method = false;
bool g_path_found_foreign = false;

// The refusal of a path whose level holds a value of type t that the quick
// levels never answer.
inline bool found_foreign(u32 t) {
    if (path_level_foreign(t)) g_path_found_foreign = true;
    return false;
}

inline PathCallNote& path_call_note(Node n) {
    return g_path_calls[(n * 0x9E3779B1u) >> (32 - PATH_CALL_NOTE_BITS)];
}

// The refusal of a path whose level holds a function to call (method: the
// field of an object named by the path's second and last word).
inline bool found_call(bool method = false) {
    g_path_found_call = true;
    g_path_found_method = method;
    return false;
}

// Stores a path's value: pushed, or into the frame's result cell. The
// caller has seen room on the data stack for the general walk's cells, so
// the push needs no overflow check.
inline void path_result(const ValueCell* value, bool push) {
    ValueCell result = *value;
    if (push) stack_copy_cell(g_stack.top++, &result);
    else stack_set_last_reset(&result);
}

// The commonest path, an object and one word: the loop's object level
// alone (the same answers, the same refusals). The field's position comes
// from the remembered (context, spelling) entries, checked against the
// context's node and word table on every use.
inline bool object_field_quick(const ValueCell* obj, const ValueCell* word, u32 mode, bool push,
                               const ValueCell* set_value) {
    i32 index;
    ValueCell* slot = object_field_slot(obj, word, &index);
    if (!slot) return false;
    if (mode == PATH_SET) {
        if (!object_field_store(obj, slot, index, set_value)) return false;
        path_result(set_value, push);
        return true;
    }
    u32 t = slot->type();
    if (slot->header == 0 || t == TYPE_UNSET) return false;
    if (mode == PATH_NORMAL && is_callable_type(t)) return found_call(true);
    path_result(slot, push);
    return true;
}

// The other common short path, a block and an integer position read or
// set: the loop's block level alone (a position outside the block reads
// none; a set there, or of a block an object owns, is the general walk's).
inline bool block_pick_quick(const ValueCell* block, const ValueCell* sel, u32 mode, bool push,
                             const ValueCell* set_value) {
    ValueCell* cell = block_cell_at(block, dt::int_get(sel));
    if (mode == PATH_SET) {
        if (!cell || series_has_owner(block)) return false;
        *cell = *set_value;
        path_result(set_value, push);
        return true;
    }
    if (!cell) {
        path_result(&g_none_cell, push);
        return true;
    }
    if (mode == PATH_NORMAL && is_callable_type(cell->type())) return found_call();
    path_result(cell, push);
    return true;
}

// A map and one key (a word, an integer or a string), read or set: the
// loop's map level alone (a key the map lacks, or a function found in a
// normal path, is the general walk's).
inline bool map_key_quick(const ValueCell* map, const ValueCell* key, u32 mode, bool push,
                          const ValueCell* set_value) {
    if (mode == PATH_SET) {
        if (!map_store_existing(map, key, set_value)) return false;
        path_result(set_value, push);
        return true;
    }
    ValueCell found;
    if (!map_select_quick(map, key, &found)) return false;
    if (mode == PATH_NORMAL && is_callable_type(found.type())) return found_call();
    path_result(&found, push);
    return true;
}

// Any number of levels (cells[0] the head word, its value head_value, len
// cells in all): each level an object's field, a map's key or a block's
// word or integer position, else false with nothing done.
__attribute__((noinline)) bool path_levels_quick(const ValueCell* cells, u32 len,
                                                 const ValueCell* head_value, u32 mode, bool push,
                                                 const ValueCell* set_value) {
    if (head_value->type() == TYPE_UNSET) return false;
    // A function with refinements (`take/last`) is called by the general
    // walk: noted as any other path that reaches a function.
    if (is_callable_type(head_value->type())) return mode == PATH_NORMAL ? found_call() : false;
    const ValueCell* cur = head_value;
    ValueCell scratch;  // a value that lives in no cell (a map's answer)
    for (u32 j = 1; j < len; j++) {
        const ValueCell* sel = cells + j;
        u32 et = sel->type();
        if (et == TYPE_GET_WORD) {
            sel = word_value_if_available(sel);
            if (!sel) return false;
        } else if (et == TYPE_PAREN) {
            return false;
        }
        if (mode == PATH_SET && j + 1 == len) {
            if (!path_level_store(cur, sel, set_value)) return found_foreign(cur->type());
            break;
        }
        u32 ct = cur->type();
        cur = path_level_read(cur, sel, &scratch);
        if (!cur) return found_foreign(ct);
        // A function reached in a normal path is called: the general walk.
        if (mode == PATH_NORMAL && is_callable_type(cur->type())) return found_call();
    }
    path_result(mode == PATH_SET ? set_value : cur, push);
    return true;
}

}  // namespace

ValueCell* path_object_field(const ValueCell* obj, const ValueCell* word) {
    i32 index;
    ValueCell* slot = object_field_slot(obj, word, &index);
    return slot && slot->header != 0 ? slot : nullptr;
}

namespace {

bool path_quick(const ValueCell* path, SeriesBuffer* buf, u32 s, u32 mode, bool push,
                const ValueCell* set_value) {
    u32 n = buf->used_bytes() / sizeof(ValueCell);
    if (s >= n) return false;
    u32 len = n - s;
    const ValueCell* cells = buf->head_cells() + s;
    if (len < 2 || cells[0].type() != TYPE_WORD) return false;
    const ValueCell* head_value = word_value_if_available_inline(cells);
    if (!head_value) return false;
    // The general walk may mark a frame (in library code) and keeps two
    // cells per level on the data stack (a few more around a set): with
    // less room than that, it is the one that meets the overflow.
    if (ZAN_UNLIKELY(g_stack.ctop >= g_stack.climit)) return false;
    if (len == 2) {
        if (ZAN_UNLIKELY(g_stack.limit - g_stack.top <= 2 * 2 + 8)) return false;
        u32 ht = head_value->type();
        u32 et = cells[1].type();
        if (ht == TYPE_OBJECT && et == TYPE_WORD)
            return object_field_quick(head_value, cells + 1, mode, push, set_value);
        if (ht == TYPE_BLOCK && et == TYPE_INTEGER)
            return block_pick_quick(head_value, cells + 1, mode, push, set_value);
        // (A get-word stands for its value: the loop below reads it.)
        if (ht == TYPE_MAP && et != TYPE_GET_WORD &&
            (field_word_type(et) || et == TYPE_INTEGER || et == TYPE_STRING))
            return map_key_quick(head_value, cells + 1, mode, push, set_value);
    } else if (ZAN_UNLIKELY(g_stack.limit - g_stack.top <= 2 * static_cast<i64>(len) + 8)) {
        return false;
    }
    return path_levels_quick(cells, len, head_value, mode, push, set_value);
}

}  // namespace

u32 eval_path_quick(const ValueCell* path, u32 mode, bool push, const ValueCell* set_value) {
    // The path's cells are read in place: nothing below allocates.
    Node node = series_node(path);
    u32 head = series_head(path);
    PathCallNote& note = path_call_note(node);
    if (ZAN_UNLIKELY(note.node == node) && note.head == head && note.mode == mode) {
        if (--note.skips) return note.method ? PATH_QUICK_CALL : PATH_QUICK_NO;
        note.node = 0;
    }
    if (path_quick(path, node_buffer(node), head, mode, push, set_value)) return PATH_QUICK_DONE;
    if (g_path_found_call) {
        g_path_found_call = false;
        g_path_found_foreign = false;
        note = {node, head, PATH_CALL_SKIPS, g_path_found_method, static_cast<u8>(PATH_NORMAL)};
        return g_path_found_method ? PATH_QUICK_CALL : PATH_QUICK_NO;
    }
    if (g_path_found_foreign) {
        g_path_found_foreign = false;
        note = {node, head, PATH_CALL_SKIPS, false, static_cast<u8>(mode)};
    }
    return PATH_QUICK_NO;
}

}  // namespace zan
