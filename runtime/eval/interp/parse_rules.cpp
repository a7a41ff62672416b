// The keywords of the parse dialect and the rule records they push: what a
// keyword does at once, and what a finished record does to the input, to
// words and to the collect targets.
#include <algorithm>

#include "runtime/core/errors.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/parse_internal.h"
#include "runtime/typesystem/runtime_support.h"

namespace zan::parse_detail {

namespace {

// Builds the triple a keyword case hands to a pushed record as its first cell: repetitions use
// (min, max, 1), such as (1, -1, 1) for some, and other records put -1 in unused slots or keep an
// index or a saved mode in the second slot.
ValueCell triple_of(i32 a, i32 b, i32 c) {
    ValueCell t;
    triple_make_at(&t, a, b, c);
    return t;
}

// Relies on the path types lying in one contiguous range from TYPE_PATH to TYPE_GET_PATH; a path
// in a command or remove position raises parse-rule.
bool is_path_type(u32 t) { return t >= TYPE_PATH && t <= TYPE_GET_PATH; }

// A series that collect into/after may target, and that into may enter.
bool usable_series(u32 t) { return type_block_like(t) || type_string_like(t) || t == TYPE_BINARY; }

// The value slot of a word when it has one (never raises).
const ValueCell* value_if_any(const ValueCell* word) {
    // Cells of any non-word type give nullptr, so callers can pass any rule cell.
    if (!any_word_type_q(word->type())) return nullptr;
    return word_value_if_available(word);
}

// The value of a word that a rule needs: unbound or unset raise parse-rule.
ValueCell rule_word_value(const ValueCell* word) {
    const ValueCell* slot = value_if_any(word);
    // A null slot and an unset value both raise, so the dereference below only runs on a real
    // value.
    if (!slot || slot->type() == TYPE_UNSET) fire(Err::script_parse_rule, word);
    return *slot;
}

}  // namespace

// Gives a copy of a word's value in out only when that value is a position in the very series
// being parsed (same type and same node); remove, insert and change use this to tell a position
// mark from a value or a sub-rule. Only word! and get-word! qualify.
const ValueCell* Engine::marked_position(const ValueCell* cell, ValueCell* out) const {
    u32 t = cell->type();
    if (t != TYPE_WORD && t != TYPE_GET_WORD) return nullptr;
    const ValueCell* slot = value_if_any(cell);
    if (!slot || slot->type() != in->type() || series_node(slot) != series_node(in)) return nullptr;
    *out = *slot;
    return out;
}

// Reads the value argument of insert or change at rule index k: a paren is evaluated and its
// result taken, a word or get-word is read, and any other cell is taken as it stands. It returns
// false only when the paren event asks the parse to stop.
bool Engine::command_value(i32 k, ValueCell* out) {
    ValueCell c = rule_at(k);
    u32 t = c.type();
    if (is_path_type(t)) fire(Err::script_parse_rule, &c);
    if (t == TYPE_PAREN) {
        // The paren's result is left in paren by eval_paren and copied out from there.
        eval_paren(&c);
        *out = *paren;
        if (!event(g_words.n.paren)) return false;
        return true;
    }
    if (t == TYPE_WORD || t == TYPE_GET_WORD) {
        const ValueCell* slot = value_if_any(&c);
        if (!slot || slot->type() == TYPE_UNSET) {
            // The error shows the name as a plain word even when the rule held a get-word.
            ValueCell w = c;
            w.set_type(TYPE_WORD);
            fire(Err::script_no_value, &w);
        }
        *out = *slot;
        return true;
    }
    *out = c;
    return true;
}

// ---- collect targets ------------------------------------------------------------------------------

// Puts a value into a collect into/after target: the word (a get-word! for
// into, a refinement! for after) whose value is the target series.
void Engine::keep_into_target(ValueCell* target, const ValueCell* value) {
    // The marker is turned back into a plain word so its value, the target series, can be read.
    ValueCell word = *target;
    word.set_type(TYPE_WORD);
    const ValueCell* slot = value_if_any(&word);
    // A target without a value or holding a non-series raises into-type.
    if (!slot || !usable_series(slot->type())) fire(Err::script_parse_into_type);
    *tmp2 = *slot;
    // For into, the value goes in at the target's current position; after appends at the tail and
    // leaves the target's position alone.
    if (target->type() == TYPE_GET_WORD) {
        i32 before = series_buffer_length(tmp2);
        i32 at = series_index(tmp2);
        Node node = series_node(tmp2);
        action_insert_dispatch(tmp2, const_cast<ValueCell*>(value), -1, true, 1);
        // Measured from the buffer length, so a value that spreads into several units moves the
        // position by all of them: a target at index 2 given "ab" grows by 2 and moves to 4.
        i32 inserted = series_buffer_length(tmp2) - before;
        // The target's position moves past what was put in, so that kept
        // values stay in order.
        ValueCell* now = const_cast<ValueCell*>(value_if_any(&word));
        // The index is moved only if the word still refers to the same series node as before the
        // insert.
        if (now && series_node(now) == node) series_set_index(now, at + inserted);
    } else {
        action_append_dispatch(tmp2, const_cast<ValueCell*>(value), -1, true, 1);
    }
}

// The current collect target is the top data-stack cell: a get-word or refinement marker for into
// or after, otherwise the block being built, to which a copy of the value is appended.
void Engine::keep_value(const ValueCell* value) {
    ValueCell* target = g_stack.top - 1;
    if (target->type() == TYPE_GET_WORD || target->type() == TYPE_REFINEMENT) {
        keep_into_target(target, value);
    } else {
        ValueCell v = *value;
        block_append_cell(target, &v);
    }
}

// Copies the input units from lo up to hi into tmp2; callers pass lo <= hi, using min and max of
// two positions.
void Engine::copy_range(i32 lo, i32 hi) {
    if (in->type() == TYPE_STRING) {
        // What copy/part gives for a string, without its dispatch and its
        // measuring of the part.
        Node n = series_alloc_like(in, static_cast<u32>(lo), static_cast<u32>(hi - lo));
        // The new-line flag of the input cell is carried over to the copy.
        cell_init(tmp2, TYPE_STRING | (in->header & CELL_NEW_LINE), 0, n, 0);
    } else {
        *tmp = *in;
        series_set_index(tmp, lo);
        ValueCell count;
        integer_box(&count, hi - lo);
        action_copy_dispatch(tmp, tmp2, &count, false, nullptr);
    }
}

bool Engine::keep_quick(SeriesBuffer* rb, i32 tail) {
    // The quick path is not taken with a callback, outside any collect, or when nothing follows
    // keep; returning false makes keep push an ordinary record.
    if (has_cb || collect_depth <= 0 || rp < 0 || rp + 1 >= tail) return false;
    Keyword k = keyword_of(rb->head_cells() + rp + 1);
    // Only a following copy, a repetition keyword or a non-keyword value has a quick form.
    if (k == KW_COPY) return keep_copy_quick(rb, tail);
    if (k == KW_ANY || k == KW_SOME || k == KW_OPT || k == KW_WHILE || k == KW_NOT_KEYWORD)
        return keep_rule_quick(rb, tail, k);
    return false;
}

// Runs keep copy word rule without pushing records, then keeps what the copy assigned.
bool Engine::keep_copy_quick(SeriesBuffer* rb, i32 tail) {
    // The keep's record, the copy's and a repetition's or search's would
    // take these cells.
    if ((rs_cells + 6) * sizeof(ValueCell) >= PARSE_STACK_LIMIT_BYTES) return false;
    // Steps onto the copy keyword; if neither quick copy form applies, the step is undone and keep
    // falls back to a record.
    rp++;
    copied_in_tmp2 = false;
    if (!copy_searched(rb, tail) && !capture_quick(KW_COPY, rb, tail)) {
        rp--;
        return false;
    }
    // What the keep record's end does after a copy: the copy's word holds
    // the value to keep. When the copy was just assigned from tmp2, that is
    // the word's value, kept without reading the word again.
    if (match && g_stack.top - 1 > scratch) {
        if (copied_in_tmp2) {
            copied_in_tmp2 = false;
            *tmp = *tmp2;
            keep_value(tmp);
            // Part 2 of the position triple on the rule stack is set to R_KEEP, the slot
            // finish_record reads to see what kind of sub-rule came before.
            if (rs_view() >= 3) set_triple_part(rs_top(1), 2, R_KEEP);
            return true;
        }
        ValueCell w = *copy_word;
        if (const ValueCell* slot = value_if_any(&w)) {
            *tmp = *slot;
            keep_value(tmp);
        }
    }
    if (rs_view() >= 3) set_triple_part(rs_top(1), 2, R_KEEP);
    return true;
}

// Keeps the input units from lo to hi in the current target. Pick keeps each unit as its own
// value, stopping at the input tail; a single unit is kept as one value; a longer range is kept as
// one copied series, for example units 1 to 4 of "abcdef" give "bcd".
void Engine::keep_range(i32 lo, i32 hi, bool pick) {
    ValueCell* target = g_stack.top - 1;
    i32 n = hi - lo;
    if (n <= 0) return;
    if (pick) {
        for (i32 i = lo; i < hi && i < in_tail(); i++) {
            unit_value(i, tmp);
            keep_value(tmp);
        }
        return;
    }
    if (n == 1) {
        unit_value(lo, tmp);
        keep_value(tmp);
        return;
    }
    // Text or bytes into a text or binary target go in directly.
    bool marker = target->type() == TYPE_GET_WORD || target->type() == TYPE_REFINEMENT;
    // Only non-block input into a text or binary target goes straight in by insert or append,
    // which avoids making a copy first.
    if (marker && family() != FAM_BLOCK) {
        ValueCell word = *target;
        word.set_type(TYPE_WORD);
        const ValueCell* slot = value_if_any(&word);
        if (slot && (type_string_like(slot->type()) || slot->type() == TYPE_BINARY)) {
            *tmp2 = *slot;
            Node node = series_node(tmp2);
            i32 at = series_index(tmp2);
            i32 before = series_buffer_length(tmp2);
            *tmp = *in;
            series_set_index(tmp, lo);
            if (target->type() == TYPE_GET_WORD) {
                action_insert_dispatch(tmp2, tmp, n, false, 1);
                ValueCell* now = const_cast<ValueCell*>(value_if_any(&word));
                if (now && series_node(now) == node)
                    series_set_index(now, at + series_buffer_length(tmp2) - before);
            } else {
                action_append_dispatch(tmp2, tmp, n, false, 1);
            }
            return;
        }
    }
    copy_range(lo, hi);
    *tmp = *tmp2;
    keep_value(tmp);
}

// Runs keep over a repetition (any, some, opt, while) or over a bare value without pushing
// records, provided the sub-rule is a literal.
bool Engine::keep_rule_quick(SeriesBuffer* rb, i32 tail, Keyword rk) {
    bool rep = rk != KW_NOT_KEYWORD;
    // After a repetition keyword the sub-rule is two cells past keep; a bare value is the cell
    // right after keep.
    i32 sub = rep ? rp + 2 : rp + 1;
    ValueCell lit;
    if (!literal_subrule(sub, rb, tail, &lit)) return false;
    // Near the limits the records' pushes raise the error.
    if ((rs_cells + 6) * sizeof(ValueCell) >= PARSE_STACK_LIMIT_BYTES ||
        series_of(g_parse.input_stack)->used_bytes() >= PARSE_STACK_LIMIT_BYTES)
        return false;
    // via_word records whether the literal came from a word rather than standing in the rule
    // itself.
    via_word = rb->head_cells()[sub].type() == TYPE_WORD;
    *val = lit;
    push_extra = 0;
    rp = sub;
    i32 start = idx();
    if (rep) {
        // some needs at least one match, opt at most one, and -1 means no upper bound, so any and
        // while are (0, -1).
        i32 mn = rk == KW_SOME ? 1 : 0, mx = rk == KW_OPT ? 1 : -1;
        // The byte-and-charset repetition is tried first; the general literal repetition runs only
        // when it declines.
        if (!repeat_charset_bytes(mn, mx)) repeat_literal(mn, mx);
    } else {
        literal_here();
    }
    // What the keep record's end does with the range matched.
    i32 saved = std::clamp(start, 0, in_tail());
    i32 here = idx();
    if (match && g_stack.top - 1 > scratch) keep_range(std::min(saved, here), std::max(saved, here), false);
    if (rs_view() >= 3) set_triple_part(rs_top(1), 2, R_KEEP);
    return true;
}

// ---- keywords ------------------------------------------------------------------------------------------

State Engine::keyword() {
    // Acts on the keyword held in val: some keywords match or move at once and return ST_CHECK,
    // others set push_first and push_type and return ST_PUSH_RULE so a record runs over the
    // following sub-rule.
    ValueCell word = *val;
    Keyword kw = keyword_of(&word);
    i32 tail = rules_tail();
    // push_extra is nonzero only for keep pick, so it is cleared for every keyword.
    push_extra = 0;
    switch (kw) {
        case KW_BAR:
            // A bar ends the current alternative by moving rp to the rules' tail and popping
            // whatever is on top.
            rp = tail;
            return record_on_top() ? ST_POP_RULE : ST_POP_BLOCK;

        case KW_SKIP:
            // skip fails at the end of input and otherwise moves one unit forward.
            if (at_end()) {
                match = false;
                if (!event(g_words.n.match)) return ST_STOP;
                return ST_CHECK;
            }
            match = true;
            if (!event(g_words.n.match)) return ST_STOP;
            set_idx(idx() + 1);
            return ST_CHECK;

        case KW_ANY:
        case KW_SOME:
        case KW_OPT:
        case KW_WHILE: {
            // A missing sub-rule raises parse-end for any, some and opt; while is exempt from this
            // check.
            if (kw != KW_WHILE && rp + 1 >= tail) fire(Err::script_parse_end, &word);
            i32 mn = kw == KW_SOME ? 1 : 0;
            i32 mx = kw == KW_OPT ? 1 : -1;
            // Without a callback the repetition may be run at once, with no record pushed.
            if (!has_cb && repeat_quick(kw, series_of(rules), tail)) return ST_CHECK;
            push_first = triple_of(mn, mx, 1);
            push_type = kw == KW_WHILE ? R_WHILE : R_REPEAT;
            return ST_PUSH_RULE;
        }

        case KW_TO:
        case KW_THRU: {
            // to end and thru end always match and jump straight to the input's end limit.
            if (keyword_at(rp + 1, KW_END)) {
                match = true;
                if (!event(g_words.n.match)) return ST_STOP;
                rp++;
                set_idx(limit_end());
                return ST_CHECK;
            }
            ValueCell sought;
            bool literal = false;
            // A literal search is possible when the next cell's type is searched literally, or
            // when it is a word whose value can be.
            if (!has_cb && rp + 1 < tail) {
                sought = rule_at(rp + 1);
                literal = searched_literally(sought.type());
                if (!literal) {
                    const ValueCell* v = searched_word_value(&sought);
                    if (v) sought = *v;
                    literal = v != nullptr;
                }
            }
            if (literal) {
                // A literal to search for, and no callback to see the record
                // of the search: the search is made without pushing it.
                check_limits();
                rp++;
                *val = sought;
                via_word = false;
                i32 at;
                i32 type = kw == KW_TO ? R_TO : R_THRU;
                // The one-byte search is tried first; a negative result hands the search to the
                // general literal search.
                if (search_one_byte(type, &at) < 0) search_literal(type, &at);
                return ST_CHECK;
            }
            // The maximum slot keeps the index where the search begins.
            push_first = triple_of(-1, idx(), 1);
            push_type = kw == KW_TO ? R_TO : R_THRU;
            return ST_PUSH_RULE;
        }

        case KW_COPY:
        case KW_SET: {
            // copy and set need a target word and then a sub-rule, so two more cells must follow.
            if (rp + 2 >= tail) fire(Err::script_parse_end, &word);
            ValueCell target = rule_at(rp + 1);
            u32 t = target.type();
            if (t != TYPE_WORD && t != TYPE_SET_WORD && t != TYPE_GET_WORD && t != TYPE_LIT_WORD)
                fire(Err::script_parse_end, &word);
            if (!has_cb) {
                // Without a callback, copy over a search and other simple captures finish here
                // without pushing records.
                if (kw == KW_COPY && copy_searched()) return ST_CHECK;
                if (capture_quick(kw, series_of(rules), tail)) return ST_CHECK;
            }
            // rp moves onto the word, and the word becomes the record's first cell, read by
            // finish_copy or finish_set.
            rp++;
            push_first = target;
            push_type = kw == KW_COPY ? R_COPY : R_SET;
            return ST_PUSH_RULE;
        }

        case KW_REMOVE: {
            if (rp + 1 < tail) {
                ValueCell next = rule_at(rp + 1);
                if (is_path_type(next.type())) fire(Err::script_parse_rule, &next);
                ValueCell mark;
                // With a position mark, remove deletes between the mark and the current position:
                // mark 2 and position 5 remove 3 units from 2 and leave the index at 2. No
                // sub-rule runs.
                if (marked_position(&next, &mark)) {
                    i32 here = idx();
                    i32 at = std::clamp(series_index(&mark), 0, in_tail());
                    i32 lo = std::min(at, here), hi = std::max(at, here);
                    *tmp = *in;
                    series_set_index(tmp, lo);
                    ValueCell* count = integer_box(tmp2, hi - lo);
                    action_remove_dispatch(tmp, count, nullptr);
                    set_idx(lo);
                    rp++;
                    return ST_CHECK;
                }
            }
            // Otherwise remove wraps the next sub-rule, and finish_record removes what that
            // sub-rule matched.
            push_first = triple_of(-1, -1, 1);
            push_type = R_REMOVE;
            return ST_PUSH_RULE;
        }

        case KW_BREAK:
            // break leaves the enclosing rule as a success and steps past itself; reject below
            // leaves it as a failure.
            match = true;
            raise_break();
            pop_requested = true;
            if (rp < tail) rp++;
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_POP_RULE;

        case KW_REJECT:
            match = false;
            raise_break();
            pop_requested = true;
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_POP_RULE;

        case KW_FAIL:
            // fail only makes the current alternative fail; it raises no break.
            match = false;
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_POP_RULE;

        case KW_NONE:
            match = true;
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_CHECK;

        case KW_END:
            // end matches only when the index is at the end of input, and never moves it.
            match = at_end();
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_CHECK;

        case KW_NOT:
        case KW_AHEAD:
            // not and ahead both wrap a sub-rule; on finishing they put the index back, and not
            // also inverts the result.
            push_first = triple_of(-1, -1, 1);
            push_type = kw == KW_NOT ? R_NOT : R_AHEAD;
            return ST_PUSH_RULE;

        case KW_QUOTE:
            if (rp + 1 >= tail) fire(Err::script_parse_end, &word);
            // The next cell is matched as a literal value, even if it is a keyword or a word.
            rp++;
            *val = rule_at(rp);
            return ST_LITERAL;

        case KW_IF: {
            // if needs a paren right after it; anything else raises parse-end.
            if (rp + 1 >= tail || rule_at(rp + 1).type() != TYPE_PAREN)
                fire(Err::script_parse_end, &word);
            rp++;
            ValueCell code = rule_at(rp);
            eval_paren(&code);
            // The paren's code may have changed the rules or the input, so both positions are
            // clamped back into range before matching.
            clamp_rp(false);
            clamp_idx();
            match = truthy(paren);
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_CHECK;
        }

        case KW_CASE: {
            if (rp + 1 >= tail) fire(Err::script_parse_end, &word);
            ValueCell flag_word = rule_at(rp + 1);
            if (flag_word.type() != TYPE_WORD && flag_word.type() != TYPE_GET_WORD)
                fire(Err::script_parse_end, &word);
            rp++;
            // The old mode is kept in the triple's second slot so the case record can restore it
            // when its sub-rule finishes.
            ValueCell flag = *word_value(&flag_word);
            push_first = triple_of(-1, static_cast<i32>(mode), 1);
            mode = truthy(&flag) ? PARSE_MODE_STRICT : PARSE_MODE_EQUAL;
            push_type = R_CASE;
            return ST_PUSH_RULE;
        }

        case KW_INTO: {
            // into only works on block input; other input raises parse-block.
            if (family() != FAM_BLOCK) {
                ValueCell input = *in;
                fire(Err::script_parse_block, &input);
            }
            if (rp + 1 >= tail) fire(Err::script_parse_end, &word);
            ValueCell rule = rule_at(rp + 1);
            // A word before into's rule is read, but the rule must in the end be a block.
            if (rule.type() == TYPE_WORD) {
                const ValueCell* slot = value_if_any(&rule);
                if (slot) rule = *slot;
            }
            if (rule.type() != TYPE_BLOCK) fire(Err::script_parse_end, &word);
            if (!at_end()) {
                ValueCell element = series_of(in)->head_cells()[idx()];
                if (usable_series(element.type())) {
                    // into enters the element at the current position only when it is a series;
                    // otherwise the rule is skipped and into fails.
                    check_limits();
                    // The outer position is kept in the input stack's top
                    // cell; the element becomes the input.
                    SeriesBuffer* is = series_of(g_parse.input_stack);
                    // The last used cell of the input stack holds the current input.
                    ValueCell* top = is->head_cells() + (is->used_bytes() / sizeof(ValueCell) - 1);
                    series_set_index(top, idx());
                    block_append_cell(g_parse.input_stack, &element);
                    *in = element;
                    clamp_idx();
                    push_first = triple_of(-1, -1, 1);
                    push_type = R_INTO;
                    return ST_PUSH_RULE;
                }
            }
            rp++;  // past the rule, which is not run
            match = false;
            if (!event(g_words.n.match)) return ST_STOP;
            return ST_CHECK;
        }

        case KW_INSERT: {
            // Reads insert [only] [position] value; a missing value after insert or after only
            // raises parse-end.
            i32 k = rp + 1;
            if (k >= tail) fire(Err::script_parse_end, g_words.insert);
            bool only = false;
            if (keyword_at(k, KW_ONLY)) {
                only = true;
                if (++k >= tail) fire(Err::script_parse_end, g_words.insert);
            }
            i32 at = idx();
            ValueCell position = rule_at(k);
            ValueCell mark;
            // A position mark moves the insertion point from the current index to the mark and
            // needs a value cell after it.
            if (marked_position(&position, &mark)) {
                at = std::clamp(series_index(&mark), 0, in_tail());
                if (++k >= tail) fire(Err::script_parse_rule, &position);
            }
            if (!command_value(k, tmp)) return ST_STOP;
            rp = k;
            if (at > in_tail()) at = in_tail();
            *val = *in;
            series_set_index(val, at);
            i32 before = in_tail();
            action_insert_dispatch(val, tmp, -1, only, 1);
            i32 inserted = in_tail() - before;
            // An insertion at or before the current index pushes it forward: index 3 with "xy"
            // inserted at 1 becomes 5.
            if (at <= idx()) set_idx(idx() + inserted);
            return ST_NEXT_ACTION;
        }

        case KW_CHANGE: {
            i32 k = rp + 1;
            if (k >= tail) fire(Err::script_parse_rule, g_words.n.change);
            bool only = false;
            if (keyword_at(k, KW_ONLY)) {
                only = true;
                if (++k >= tail) fire(Err::script_parse_rule, g_words.n.change);
            }
            ValueCell position = rule_at(k);
            ValueCell mark;
            // With a position mark, the units between the mark and the current index are replaced
            // at once and the index goes to the lower end.
            if (marked_position(&position, &mark)) {
                if (++k >= tail) fire(Err::script_parse_rule, &position);
                if (!command_value(k, tmp)) return ST_STOP;
                rp = k;
                i32 here = idx();
                i32 at = std::clamp(series_index(&mark), 0, in_tail());
                i32 lo = std::min(at, here), hi = std::max(at, here);
                *val = *in;
                series_set_index(val, lo);
                action_change_dispatch(val, tmp, hi - lo, only, 1);
                set_idx(lo);
                return ST_CHECK;
            }
            // Left on the last modifier so the push steps onto the sub-rule; the value is read
            // when that record finishes.
            rp = k - 1;  // on the last modifier: the push steps onto the sub-rule
            push_first = triple_of(-1, -1, 1);
            push_type = only ? R_CHANGE_ONLY : R_CHANGE;
            return ST_PUSH_RULE;
        }

        case KW_KEEP: {
            // keep outside any collect raises parse-keep.
            if (collect_depth <= 0) fire(Err::script_parse_keep);
            if (keep_quick(series_of(rules), tail)) return ST_CHECK;
            if (keyword_at(rp + 1, KW_PICK)) {
                rp++;
                // push_extra set to 1 marks the record as keep pick.
                push_extra = 1;
            }
            // With a paren after keep, what is kept is the paren's result rather than the matched
            // input.
            bool paren_follows = rp + 1 < tail && rule_at(rp + 1).type() == TYPE_PAREN;
            push_first = triple_of(-1, -1, 1);
            push_type = paren_follows ? R_KEEP_PAREN : R_KEEP;
            return ST_PUSH_RULE;
        }

        case KW_COLLECT: {
            // The depth counts nested collects; keep needs it above zero and the collect record
            // lowers it again.
            collect_depth++;
            push_first = triple_of(-1, -1, 1);
            push_type = R_COLLECT;
            ValueCell modifier = rp + 1 < tail ? rule_at(rp + 1) : ValueCell{};
            Keyword mk = rp + 1 < tail ? keyword_of(&modifier) : KW_NOT_KEYWORD;
            if (mk == KW_SET || mk == KW_INTO || mk == KW_AFTER) {
                if (rp + 2 >= tail) fire(Err::script_parse_end, &word);
                ValueCell target = rule_at(rp + 2);
                if (target.type() != TYPE_WORD) fire(Err::script_parse_end, &word);
                rp += 2;
                if (mk == KW_SET) {
                    // collect set word: the word goes on the data stack under a new block, and the
                    // finished collect assigns the block to it.
                    stack_push(&target);
                    block_push_new(8);
                    return ST_PUSH_RULE;
                }
                const ValueCell* slot = value_if_any(&target);
                if (!slot) fire(Err::script_parse_into_type);
                ValueCell series = *slot;
                u32 st = series.type();
                if (!usable_series(st)) fire(Err::script_parse_into_type);
                u32 it = in->type();
                // A binary target needs the input to be binary too, and a text target cannot take
                // block input; a block target accepts any input.
                if (st != it && (st == TYPE_BINARY || (type_string_like(st) && type_block_like(it))))
                    fire(Err::script_parse_into_type);
                // Neither the input nor a series that into entered may be
                // the target.
                SeriesBuffer* is = series_of(g_parse.input_stack);
                // The scan starts at the input stack's head and covers every series that into has
                // entered.
                u32 n = is->used_bytes() / sizeof(ValueCell);
                for (u32 i = series_head(g_parse.input_stack); i < n; i++)
                    if (series_node(is->head_cells() + i) == series_node(&series))
                        fire(Err::script_parse_into_bad);
                if (series_node(&series) == series_node(in)) fire(Err::script_parse_into_bad);
                ValueCell marker = target;
                marker.set_type(mk == KW_INTO ? TYPE_GET_WORD : TYPE_REFINEMENT);
                stack_push(&marker);
                // The target's index at the start is kept in the triple's second slot; the
                // finished collect puts the target back there.
                push_first = triple_of(-1, series_index(&series), 1);
                return ST_PUSH_RULE;
            }
            // Plain collect builds a new block on the data stack.
            block_push_new(8);
            return ST_PUSH_RULE;
        }

        default: {
            // A word holding a rule.
            WordContext ctx = word_context();
            *val = rule_word_value(&word);
            via_word = true;
            // A word value is matched literally after a command (and in the
            // later rounds of one); other values are rules.
            if (val->type() == TYPE_WORD && (ctx == WC_COMMAND || ctx == WC_REARMED))
                return ST_LITERAL;
            // Any other value taken after a command becomes a sub-rule; elsewhere it goes through
            // the fetch state.
            return ctx == WC_COMMAND ? ST_SUBRULE_VALUE : ST_FETCH;
        }
    }
}

// The word is remembered even when the sub-rule failed, because a keep around the copy reads
// copy_word.
void Engine::finish_copy(const ValueCell& word, i32 lo, i32 hi) {
    *copy_word = word;
    if (!match) return;
    copy_range(lo, hi);
    ValueCell w = *copy_word;
    word_assign(&w, tmp2);
}

void Engine::finish_set(const ValueCell& word, i32 saved, i32 here) {
    if (!match) return;
    // set stores only the first unit matched, or none when the sub-rule consumed nothing.
    if (here > saved) unit_value(saved, tmp);
    else none_box(tmp);
    ValueCell w = word;
    word_assign(&w, tmp);
}

// ---- finished records ------------------------------------------------------------------------------------

bool Engine::finish_record(i32 type) {
    // The record's top three cells hold the first cell, a position triple whose second slot is the
    // saved start index, and a pair whose second value flags pick.
    ValueCell first = *rs_top(2);
    ValueCell pos = *rs_top(1);
    bool pick = pair_y(rs_top(0)) == 1;
    // The saved index is clamped because the sub-rule may have shortened the input.
    i32 saved = std::clamp(triple_part(&pos, 1), 0, in_tail());
    i32 here = idx();
    i32 lo = std::min(saved, here), hi = std::max(saved, here);

    switch (type) {
        case R_COPY:
            finish_copy(first, lo, hi);
            return true;

        case R_SET:
            finish_set(first, saved, here);
            return true;

        case R_NOT:
            match = !match;
            // not turns the result around and never consumes input.
            set_idx(saved);
            return true;

        case R_INTO: {
            // into succeeds only when the sub-rule matched and used up the whole entered series.
            bool ok = match && idx() >= in_tail() && reached_tail;
            SeriesBuffer* is = series_of(g_parse.input_stack);
            // The stack is popped only when more than one cell lies past its head, so the
            // outermost input is never removed.
            if (is->used_bytes() / sizeof(ValueCell) > series_head(g_parse.input_stack) + 1) {
                is->tail -= sizeof(ValueCell);
                *in = *(is->tail_cells() - 1);
            }
            clamp_idx();
            match = ok;
            // On success the index moves past the element that was entered.
            if (ok) set_idx(idx() + 1);
            return true;
        }

        case R_REMOVE:
            if (match) {
                *tmp = *in;
                series_set_index(tmp, lo);
                // Removes the range the sub-rule matched and leaves the index at its start.
                ValueCell* count = integer_box(tmp2, hi - lo);
                action_remove_dispatch(tmp, count, nullptr);
                set_idx(lo);
            }
            return true;

        case R_COLLECT: {
            collect_depth--;
            ValueCell* top = g_stack.top - 1;
            // Nothing above scratch means there is no collect result to place.
            if (top <= scratch) return true;
            if (top->type() == TYPE_GET_WORD || top->type() == TYPE_REFINEMENT) {
                // Back to the position the target had when collect began.
                ValueCell word = *top;
                word.set_type(TYPE_WORD);
                ValueCell* slot = const_cast<ValueCell*>(value_if_any(&word));
                // A negative saved index, or a target that no longer holds a series, leaves the
                // target's position as it is.
                if (slot && usable_series(slot->type()) && triple_part(&first, 1) >= 0)
                    series_set_index(slot, triple_part(&first, 1));
                g_stack.top--;
                return true;
            }
            ValueCell* below = top - 1;
            // The outermost collect without a target leaves its block in scratch as the result.
            if (below == scratch) {
                *scratch = *top;
                collect_result = true;
                g_stack.top--;
            } else if (below->type() == TYPE_WORD) {
                ValueCell w = *below;
                word_assign(&w, top);
                g_stack.top -= 2;
            } else if (below->type() == TYPE_GET_WORD || below->type() == TYPE_REFINEMENT) {
                keep_into_target(below, top);
                g_stack.top--;
            } else {
                // Inside a plain collect, the inner block becomes one value of the outer block.
                ValueCell block = *top;
                block_append_cell(below, &block);
                g_stack.top--;
            }
            return true;
        }

        case R_KEEP:
        case R_KEEP_PAREN: {
            if (!match) return true;
            ValueCell* target = g_stack.top - 1;
            if (target <= scratch) return true;
            if (type == R_KEEP_PAREN) {
                // keep pick of a block result keeps each element from the block's index on as its
                // own value.
                if (pick && paren->type() == TYPE_BLOCK) {
                    i32 n = series_buffer_length(paren);
                    for (i32 i = std::max(0, series_index(paren)); i < n; i++) {
                        *tmp = series_of(paren)->head_cells()[i];
                        keep_value(tmp);
                    }
                } else {
                    keep_value(paren);
                }
                return true;
            }
            // After a copy sub-rule its word already holds the copied value, so that value is kept
            // instead of copying again.
            if (triple_part(&pos, 2) == R_COPY) {
                // The sub-rule was a copy: its word holds the value already.
                ValueCell w = *copy_word;
                const ValueCell* slot = value_if_any(&w);
                if (slot) {
                    *tmp = *slot;
                    keep_value(tmp);
                }
                return true;
            }
            keep_range(lo, hi, pick);
            return true;
        }

        case R_AHEAD:
            // ahead keeps its result but puts the index back.
            set_idx(saved);
            return true;

        case R_CHANGE:
        case R_CHANGE_ONLY: {
            // The value after the sub-rule is read even when the sub-rule failed, so a paren there
            // still runs and rp still moves past it.
            i32 k = rp + 1;
            if (k >= rules_tail()) fire(Err::script_parse_end, g_words.n.change);
            if (!command_value(k, tmp)) return false;
            rp = k;
            if (match) {
                *val = *in;
                series_set_index(val, lo);
                i32 before = in_tail();
                action_change_dispatch(val, tmp, hi - lo, type == R_CHANGE_ONLY, 1);
                // put_in is the size of what went in: replacing units 2 to 5 (3 units) with "xy"
                // changes the length by -1, so put_in is 2 and the index becomes 4.
                i32 put_in = in_tail() - before + (hi - lo);
                set_idx(lo + put_in);
            }
            return true;
        }

        case R_CASE:
            // Restores the mode that case saved when it began.
            mode = triple_part(&first, 1) == PARSE_MODE_STRICT ? PARSE_MODE_STRICT : PARSE_MODE_EQUAL;
            return true;

        default:
            // Other record types need no work when they finish.
            return true;
    }
}

}  // namespace zan::parse_detail
