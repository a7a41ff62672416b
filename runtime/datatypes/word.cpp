// word!, set-word!, lit-word!, get-word! and refinement!: making words from
// names and values, reading and writing through their contexts, and their
// actions. issue! is in issue.cpp.
#include "runtime/datatypes/word.h"

#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/typesystem/services.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"

namespace zan {

namespace {
// False until the root block has a node; otherwise a pointer range test of whether the cell lies
// in its storage.
bool in_root_block(const ValueCell* c) {
    if (!block_node(&g_root_block)) return false;
    SeriesBuffer* b = series_of(&g_root_block);
    return c >= b->head_cells() && c < b->tail_cells();
}
}  // namespace

// ---- making ---------------------------------------------------------------------------------

ValueCell* word_root_append(const ValueCell* cell) { return block_append_cell(&g_root_block, cell); }

// While g_boot_flag is set the global word is also appended to the root block, unless that cell
// already lies inside it; after boot it is returned as is.
ValueCell* word_load(const char* name) {
    u32 sym = symbol_make(name);
    ValueCell* w = context_add_global(sym, true, true);
    if (!g_boot_flag || in_root_block(w)) return w;
    return word_root_append(w);
}

// Made with binding 0 and index all ones, then always appended to the root block; the returned
// cell is the appended copy.
ValueCell* refinement_load(const char* name) {
    ValueCell r;
    cell_init(&r, TYPE_REFINEMENT, 0, symbol_make(name), static_cast<u32>(-1));
    return word_root_append(&r);
}

// Writes into the caller's cell with the global binding but index all ones, so no slot is
// attached.
ValueCell* issue_make_at(const char* name, ValueCell* cell) {
    u32 sym = symbol_make(name);
    cell_init(cell, TYPE_ISSUE, g_global_ctx, sym, static_cast<u32>(-1));
    return cell;
}

// context_add_word gives the position of the word's entry in the global context, whether new or
// found, and the slot stored is that entry's index.
ValueCell* word_make_at(u32 symbol, ValueCell* cell) {
    ValueCell w;
    cell_init(&w, TYPE_WORD, g_global_ctx, symbol, static_cast<u32>(-1));
    i32 i = context_add_word(context_cell(g_global_ctx), &w);
    // All spellings share the slot of the canonical entry.
    u32 slot = static_cast<u32>(word_index(context_word_at(g_global_ctx, static_cast<u32>(i))));
    cell_init(cell, TYPE_WORD, g_global_ctx, symbol, slot);
    return cell;
}

// Adds without the checks word_load asks for, and during boot appends to the root block every
// time.
ValueCell* word_make_global(u32 symbol) {
    ValueCell* w = context_add_global(symbol, false, false);
    if (!g_boot_flag) return w;
    return word_root_append(w);
}

// Appends a globally bound word to the block and returns the appended cell.
ValueCell* word_make_in_symbol(ValueCell* block, u32 symbol) {
    ValueCell w;
    word_make_at(symbol, &w);
    return block_append_cell(block, &w);
}

ValueCell* word_push_symbol(u32 symbol) {
    ValueCell w;
    word_make_at(symbol, &w);
    return stack_push(&w);
}

// ---- reading and writing ------------------------------------------------------------------------

ValueCell* word_push_value(ValueCell* word) {
    // An unset value raises no-value; word_push_value_raw and get_word_push_value push it as it
    // is.
    ValueCell* v = context_get(word);
    if (v->type() == TYPE_UNSET) fire(Err::script_no_value, word);
    return stack_push(v);
}
ValueCell* word_push_value_raw(ValueCell* word) { return stack_push(context_get(word)); }
ValueCell* get_word_push_value(ValueCell* word) { return stack_push(context_get(word)); }

// Stack arguments are the word then the value; unset raises need-value, and the value also becomes
// the result.
void word_set_from_args() {
    ValueCell* w = stack_arg(0);
    ValueCell* v = stack_arg(1);
    if (v->type() == TYPE_UNSET) fire(Err::script_need_value, w);
    ValueCell val = *v;
    context_set(w, &val);
    *stack_result() = val;
}

namespace {
// No unset check, so these types can store an unset value.
void set_unchecked() {
    ValueCell val = *stack_arg(1);
    context_set(stack_arg(0), &val);
    *stack_result() = val;
}
// Copies the value out even when it is unset.
void get_into_result() {
    ValueCell v = *context_get(stack_arg(0));
    *stack_result() = v;
}
}  // namespace

void lit_word_set() { set_unchecked(); }
void set_word_set() { set_unchecked(); }
void get_word_set() { set_unchecked(); }
void refinement_set() { set_unchecked(); }
void lit_word_get() { get_into_result(); }
void set_word_get() { get_into_result(); }
void refinement_get() { get_into_result(); }

// Copies the stack result into slot, raising need-value with slot when the result is unset.
void word_store_result(ValueCell* slot) {
    if (stack_result()->type() == TYPE_UNSET) fire(Err::script_need_value, slot);
    *slot = *stack_result();
}

// Pushes the symbol's spelling as a string cell.
ValueCell* word_push_name(const ValueCell* word) {
    ValueCell s;
    symbol_string_cell(word_symbol(word), &s);
    return stack_push(&s);
}

ValueCell* word_symbol_entry(const ValueCell* word) { return symbol_entry(word_symbol(word)); }

// ---- make and to ----------------------------------------------------------------------------------

namespace {
// Scans text into one value with the lexer; null when the lexer is not there.
ValueCell* scan_one(ValueCell* string) {
    // The whole string is scanned into a block and only its first value is returned; a non-block
    // or empty result gives null.
    ValueCell* out = unset_push();
    i32 consumed = 0;
    g_services.lexer_scan_string(string, out, -1, &consumed);
    if (out->type() != TYPE_BLOCK || block_length(out) < 1) return nullptr;
    return block_head_ptr(out);
}

ValueCell* name_string(const ValueCell* word) {
    ValueCell s;
    symbol_string_cell(word_symbol(word), &s);
    return stack_push(&s);
}

// The whole header is overwritten with the type; the binding and index are kept.
ValueCell* retyped(const ValueCell* w, u32 type) {
    ValueCell* r = stack_push(w);
    r->header = type;
    return r;
}

// Byte text the scanner reads as one plain word and nothing else: a letter,
// then letters, digits, '-', '?' or '!'. Such text is made a word directly.
bool plain_word_text(const ValueCell* s, const char** text, u32* len) {
    // Only byte-wide strings of 1 to 64 bytes from the index qualify.
    SeriesBuffer* b = series_of(s);
    if (b->unit() != 1) return false;
    u32 used = b->used_bytes();
    i32 idx = series_index(s);
    if (idx < 0 || static_cast<u32>(idx) >= used || used - static_cast<u32>(idx) > 64) return false;
    const u8* p = b->head_ptr() + idx;
    u32 n = used - static_cast<u32>(idx);
    // OR-ing 0x20 folds the case and the unsigned subtraction rejects non-letters: 'Q' (0x51)
    // becomes 'q', giving 16.
    auto letter = [](u8 c) { return static_cast<u8>((c | 0x20) - 'a') < 26; };
    if (!letter(p[0])) return false;
    for (u32 k = 1; k < n; k++) {
        u8 c = p[k];
        // "foo-bar?" qualifies; "a b" or "1a" does not and goes to the scanner.
        if (!letter(c) && static_cast<u8>(c - '0') >= 10 && c != '-' && c != '?' && c != '!')
            return false;
    }
    *text = reinterpret_cast<const char*>(p);
    *len = n;
    return true;
}
}  // namespace

// Serves both make and to; the prototype is unused.
ValueCell* word_make(ValueCell*, ValueCell* spec, u32 type) {
    u32 st = spec->type();
    switch (st) {
        case TYPE_WORD: case TYPE_SET_WORD: case TYPE_GET_WORD: case TYPE_LIT_WORD:
            // A word-family spec keeps its symbol, binding and index, and only its type changes.
            return retyped(spec, type);
        case TYPE_ISSUE: case TYPE_REFINEMENT: {
            // The name is rescanned and must yield a type in the TYPE_WORD to TYPE_GET_WORD range;
            // a failed scan counts as type 0 and raises bad-to-arg.
            ValueCell* name = name_string(spec);
            ValueCell* v = scan_one(name);
            u32 vt = v ? v->type() : 0;
            if (vt < TYPE_WORD || vt > TYPE_GET_WORD) {
                ValueCell* dt = datatype_push(type);
                fire(Err::script_bad_to_arg, dt, spec);
            }
            ValueCell w = *v;
            i32 i = context_find_word(context_cell(g_global_ctx), word_symbol(&w), false);
            // The word is bound to the global context only when its symbol is already there;
            // otherwise it stays as the scanner made it.
            if (i >= 0) {
                set_word_binding(&w, g_global_ctx);
                set_word_index(&w, word_index(context_word_at(g_global_ctx, static_cast<u32>(i))));
            }
            return retyped(&w, type);
        }
        case TYPE_STRING: case TYPE_CHAR: {
            const char* plain;
            u32 plain_len;
            if (st == TYPE_STRING && plain_word_text(spec, &plain, &plain_len)) {
                ValueCell w;
                word_make_at(symbol_make_text(plain, plain_len), &w);
                return retyped(&w, type);
            }
            ValueCell* text = spec;
            // A char! is scanned as a one-character string.
            if (st == TYPE_CHAR) {
                text = string_push_new(4);
                string_append_char(text, dt::char_get(spec));
            }
            ValueCell* v = scan_one(text);
            // Scanned text whose first value is not a word type raises invalid-chars.
            if (!v || !any_word_type_q(v->type())) fire(Err::script_invalid_chars, spec);
            ValueCell w = *v;
            return retyped(&w, type);
        }
        case TYPE_DATATYPE: {
            // A datatype number past the table maps to entry 0's name.
            u32 t = datatype_get(spec) < TYPE_TABLE_SIZE ? datatype_get(spec) : 0;
            return retyped(&g_type_names[t].word, type);
        }
        case TYPE_LOGIC: {
            ValueCell w;
            // true and false give the words true and false.
            word_make_at(logic_get(spec) ? g_sym.true_ : g_sym.false_, &w);
            return retyped(&w, type);
        }
        default: {
            // Any other type raises bad-to-arg with the target datatype and the spec.
            ValueCell* dt = datatype_push(type);
            fire(Err::script_bad_to_arg, dt, spec);
        }
    }
}

// ---- form and mold -------------------------------------------------------------------------------

i32 word_form(ValueCell* word, ValueCell* out, ValueCell*, i32 limit) {
    // The whole spelling is appended; the budget is only reduced by its length and never stops
    // output.
    ValueCell s;
    symbol_string_cell(word_symbol(word), &s);
    i32 n = string_length(&s);
    string_concatenate(out, &s, -1, 0, false, CONCAT_APPEND);
    return limit - n;
}

// Each prefix or suffix costs one from the budget: "a:", ":a", "'a", "/a", "#a".
i32 word_mold(ValueCell* word, ValueCell* out, bool, bool, bool, ValueCell*, i32 limit, i32) {
    switch (word->type()) {
        case TYPE_SET_WORD:
            limit = word_form(word, out, nullptr, limit);
            string_append_char(out, ':');
            return limit - 1;
        case TYPE_GET_WORD: string_append_char(out, ':'); break;
        case TYPE_LIT_WORD: string_append_char(out, '\''); break;
        case TYPE_REFINEMENT: string_append_char(out, '/'); break;
        case TYPE_ISSUE: string_append_char(out, '#'); break;
        default: return word_form(word, out, nullptr, limit);
    }
    return word_form(word, out, nullptr, limit - 1);
}

// ---- compare --------------------------------------------------------------------------------------

i32 word_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    u32 t1 = value1->type(), t2 = value2->type();
    // Only another word type is comparable, and an issue! only with an issue!.
    if (!any_word_type_q(t2)) return CMP_NOT_COMPARABLE;
    if ((t2 == TYPE_ISSUE) != (t1 == TYPE_ISSUE)) return CMP_NOT_COMPARABLE;
    u32 s1 = word_symbol(value1), s2 = word_symbol(value2);
    switch (op) {
        case CMP_EQUAL: case CMP_NOT_EQUAL: case CMP_FIND:
            // Equality ignores the types and compares resolved symbols: word a and set-word a: are
            // equal; 0 means equal, 1 unequal.
            return symbol_resolve(s1) == symbol_resolve(s2) ? 0 : 1;
        case CMP_STRICT_EQUAL:
            return t1 == t2 && s1 == s2 ? 0 : 1;
        case CMP_SAME:
            // Same also needs the same type, symbol and binding.
            return t1 == t2 && s1 == s2 && word_binding(value1) == word_binding(value2) ? 0 : 1;
        case CMP_WORD_EXACT:
        case CMP_WORD_FOLDED: {
            // Word and lit-word match each other here; the exact form compares raw symbols, the
            // folded form resolved ones.
            bool interchangeable = (t1 == TYPE_WORD && t2 == TYPE_LIT_WORD) ||
                                   (t1 == TYPE_LIT_WORD && t2 == TYPE_WORD);
            bool same_sym = op == CMP_WORD_EXACT ? s1 == s2
                                                 : symbol_resolve(s1) == symbol_resolve(s2);
            return (interchangeable || t1 == t2) && same_sym ? 0 : 1;
        }
        default: {
            ValueCell a, b;
            symbol_string_cell(s1, &a);
            symbol_string_cell(s2, &b);
            // Ordering compares the spellings as strings.
            return string_compare_values(&a, &b, op, false);
        }
    }
}

void word_index_q() {
    ValueCell* w = stack_arg(0);
    // An index of -1 gives none; any other index is reported 1-based, so slot 0 gives 1.
    if (word_index(w) == -1) none_set_result();
    else dt::int_set_result(word_index(w) + 1);
}

// ---- registration ---------------------------------------------------------------------------------

void word_init() {
    ActionRow row;
    // make and to share word_make.
    row.set<ACT_MAKE>(word_make)
        .set<ACT_TO>(word_make)
        .set<ACT_FORM>(word_form)
        .set<ACT_MOLD>(word_mold)
        .set<ACT_COMPARE>(word_compare)
        .set<ACT_INDEX_Q>(word_index_q);
    datatype_register(TYPE_WORD, row);
}

namespace {
// Each child molds with word_mold and inherits make, to, form and compare; index? is inherited
// only when with_index is set.
void register_word_child(u32 type, bool with_index) {
    ActionRow row;
    row.set<ACT_MOLD>(word_mold).inherit({ACT_MAKE, ACT_TO, ACT_FORM, ACT_COMPARE});
    if (with_index) row.inherit({ACT_INDEX_Q});
    datatype_register(type, row);
}
}  // namespace

void lit_word_init() { register_word_child(TYPE_LIT_WORD, true); }
void set_word_init() { register_word_child(TYPE_SET_WORD, true); }
void get_word_init() { register_word_child(TYPE_GET_WORD, true); }
// refinement! is registered without index?.
void refinement_init() { register_word_child(TYPE_REFINEMENT, false); }

}  // namespace zan
