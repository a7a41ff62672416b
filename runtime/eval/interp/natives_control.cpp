// Conditionals and loops: if, unless, either, any, all, switch, case,
// while, until, loop, repeat, forever, foreach, forall, remove-each, and the
// steppers that compiled loops drive the same loop state with.
//
// Every loop marks a loop frame (kind 8) named <body> and evaluates its body
// with the result chained into that frame's first cell. After each run of
// the body the pending code decides: none, next iteration; break, the loop
// ends (its value, if any, is already in the loop frame's cell); continue,
// next iteration; anything else goes on to the handlers outside.
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/word.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/map.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/series_each.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/forms_switch.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/loop_misses.h"
#include "runtime/eval/interp/switch_case.h"

namespace zan {

LoopMisses g_loop_misses;

namespace {

// Evaluates a block with its value chained into the current frame's first
// cell; returns the pending code (0 when none).
inline u32 run_block(const ValueCell* block) {
    return run_handled(THROW_BREAK, [&] { eval_block_p(block, true); });
}
// The same for a loop's body or condition, walked again on each run: the
// walk is made once per loop and restarted per run (from: where the loop's
// form of the block stopped, or WALK_START).
inline u32 run_block(EvalWalk& w, u32 from = WALK_START) {
    return run_handled(THROW_BREAK, [&] {
        if (ZAN_LIKELY(from == WALK_START)) eval_walk_again_p(w);
        else eval_walk_resume_p(w, from);
    });
}

// The key of a loop's body among the loop misses (read where it is needed,
// so that it takes no register through the rounds).
inline Node body_key(const EvalWalk& body) { return series_node(&body.block()); }

// Pops the loop frame, its value going to the native's result cell.
inline void end_loop() { stack_unwind_last(); }

// What a loop does after a run of its body, given the pending code: go on
// (none), skip to the next run (continue), stop (break), or leave with the
// code still pending for the handlers outside. A break or continue is
// consumed here.
enum class BodyEnd { go_on, skip, stop, leave };
inline BodyEnd body_end(u32 code) {
    if (ZAN_LIKELY(code == 0)) return BodyEnd::go_on;
    if (code == THROW_BREAK) {
        g_throw_code = 0;
        return BodyEnd::stop;
    }
    if (code == THROW_CONTINUE) {
        g_throw_code = 0;
        return BodyEnd::skip;
    }
    return BodyEnd::leave;
}

// ---- conditionals ---------------------------------------------------------------------------

void native_if(bool, const i32*) { run_conditional(NAT_IF); }
void native_unless(bool, const i32*) { run_conditional(NAT_UNLESS); }
void native_either(bool, const i32*) { run_conditional(NAT_EITHER); }

void native_any(bool, const i32*) {
    ValueCell* result = stack_result();
    EvalWalk w(stack_arg(0));
    u32 i = w.start;
    while (i < w.end) {
        i = eval_next(w, i, false);
        if (ZAN_UNLIKELY(g_throw_code)) return;
        stack_keep();
        if (truthy(result)) return;
    }
    none_box(result);
}

void native_all(bool, const i32*) {
    ValueCell* result = stack_result();
    EvalWalk w(stack_arg(0));
    u32 i = w.start;
    if (i >= w.end) {
        none_box(result);
        return;
    }
    while (i < w.end) {
        i = eval_next(w, i, false);
        if (ZAN_UNLIKELY(g_throw_code)) return;
        stack_keep();
        if (!truthy(result)) {
            none_box(result);
            return;
        }
    }
}

void native_switch(bool, const i32* refs) {
    ValueCell value = *stack_arg(0);
    ValueCell cases = *stack_arg(1);
    bool found = false;
    ValueCell body;
    if (value.type() != TYPE_BLOCK) {
        i32 n = series_buffer_length(&cases);
        for (i32 k = series_index(&cases); k < n && !found; k++) {
            ValueCell c = *(series_buffer(&cases)->head_cells() + k);
            if (!switch_case_matches(&value, &c)) continue;
            for (i32 j = k + 1; j < n; j++) {
                ValueCell* b = series_buffer(&cases)->head_cells() + j;
                if (b->type() == TYPE_BLOCK) {
                    body = *b;
                    found = true;
                    break;
                }
            }
            break;
        }
    }
    if (!found && refs[0] >= 0) {
        body = *stack_arg(static_cast<u32>(refs[0]));
        found = true;
    }
    if (!found) {
        none_box(stack_result());
        return;
    }
    eval_block_p(&body, true);
}

void native_case(bool, const i32* refs) {
    bool all = refs[0] >= 0;
    ValueCell* result = stack_result();
    EvalWalk w(stack_arg(0));
    none_box(result);
    u32 i = w.start;
    if (i >= w.end) return;
    stack_mark_native_flagged(g_words.n.body);
    ValueCell* cell = stack_result();
    while (i < w.end) {
        i = eval_expr(w, i, false, false, false);
        if (ZAN_UNLIKELY(g_throw_code)) return;
        if (i >= w.end) {
            ValueCell last = *w.at(i - 1);
            fire(Err::script_need_value, &last);
        }
        if (!strict_true(cell)) {
            i++;
            continue;
        }
        ValueCell branch = *w.at(i);
        if (branch.type() == TYPE_BLOCK) {
            eval_block_p(&branch, true);
            i++;
        } else {
            i = eval_expr(w, i, false, false, false);
        }
        if (ZAN_UNLIKELY(g_throw_code)) return;
        *result = *cell;
        if (!all) break;
        stack_keep();
    }
    stack_unwind();
}

// ---- counted loops ----------------------------------------------------------------------------

i32 loop_count(ValueCell* cell) {
    if (cell->type() == TYPE_FLOAT) float_to_integer_arg(cell);
    return integer_get(cell);
}

// ---- the walker's rounds --------------------------------------------------------------------------
// Each runs a block of a loop (from walk index from) and tells the loop
// what comes next: another step, its end, or leaving with a code pending.
enum class Next { go_on, stop, leave };

// A code left pending by a while's condition: break and continue are
// errors there; anything else leaves.
Next cond_code(u32 code) {
    if (code == THROW_BREAK || code == THROW_CONTINUE) {
        g_throw_code = 0;
        fire(Err::throw_while_cond);
    }
    return Next::leave;
}

__attribute__((always_inline)) inline Next while_cond(EvalWalk& cond, u32 from) {
    stack_reset();
    u32 code = run_block(cond, from);
    if (code) return cond_code(code);
    return strict_true(stack_result()) ? Next::go_on : Next::stop;
}

// A body run (continue goes on as the end of the body does).
__attribute__((always_inline)) inline Next body_run(EvalWalk& body, u32 from) {
    stack_reset();
    BodyEnd end = body_end(run_block(body, from));
    if (end == BodyEnd::stop) return Next::stop;
    if (end == BodyEnd::leave) return Next::leave;
    return Next::go_on;
}

// until's body: a truthy value ends the loop (not after a continue).
__attribute__((always_inline)) inline Next until_round(EvalWalk& body, u32 from) {
    stack_reset();
    BodyEnd end = body_end(run_block(body, from));
    if (end == BodyEnd::stop) return Next::stop;
    if (end == BodyEnd::skip) return Next::go_on;
    if (end == BodyEnd::leave) return Next::leave;
    return strict_true(stack_result()) ? Next::stop : Next::go_on;
}

// The walker's rounds k up to count of loop or repeat (word: repeat's word,
// or null) after next, the end of the round before them.
Next counted_rounds(EvalWalk& body, ValueCell* word, i32& k, i32 count, Next next) {
    while (next == Next::go_on && k <= count) {
        u32 code = run_handled(THROW_BREAK, [&] { eval_counted_rounds_p(body, word, k, count); });
        if (!code) break;
        BodyEnd end = body_end(code);
        if (end == BodyEnd::stop) return Next::stop;
        if (end == BodyEnd::leave) return Next::leave;
        k++;
    }
    return next;
}

// The walker's rounds of until (a break or continue consumed; after a
// continue the next round comes without a test).
__attribute__((noinline)) Next until_rounds(EvalWalk& body) {
    for (;;) {
        u32 code = run_handled(THROW_BREAK, [&] { eval_until_rounds_p(body); });
        if (!code) return Next::stop;
        BodyEnd end = body_end(code);
        if (end == BodyEnd::stop) return Next::stop;
        if (end == BodyEnd::leave) return Next::leave;
    }
}

// The walker's rounds of a while from its condition on. (A routine of its
// own: inlined into native_while, it cost the form's rounds registers.)
__attribute__((noinline)) Next while_rounds(EvalWalk& cond, EvalWalk& body) {
    for (;;) {
        bool in_cond = true;
        u32 code = run_handled(THROW_BREAK, [&] { eval_while_rounds_p(cond, body, in_cond); });
        if (!code) return Next::stop;
        if (in_cond) return cond_code(code);
        BodyEnd end = body_end(code);
        if (end == BodyEnd::stop) return Next::stop;
        if (end == BodyEnd::leave) return Next::leave;
    }
}

// The end of the round in which a while's forms stopped (stop, from).
Next while_round_end(EvalWalk& cond, EvalWalk& body, FormStop stop, u32 from) {
    if (stop == FormStop::over) return Next::stop;
    if (stop == FormStop::left) return Next::leave;
    if (stop == FormStop::in_body) return body_run(body, from);
    if (from == WALK_START) return Next::go_on;
    Next next = while_cond(cond, from);
    if (next == Next::go_on) next = body_run(body, WALK_START);
    return next;
}

void native_while(bool, const i32*) {
    EvalWalk cond(stack_arg(0));
    EvalWalk body(stack_arg(1));
    stack_mark_loop(g_words.n.body);
    Next next = Next::go_on;
    if (!g_loop_misses.skip(body_key(body))) {
        u32 from;
        bool ran;
        FormStop stop = form_while_rounds(cond, body, &from, &ran);
        // As for loop and repeat (run_counted_loop): forms that gave way
        // before a whole round ran were read before the blocks had run
        // once (a word the body sets held nothing yet); the walker runs
        // that round, the forms are read once more for the next, and the
        // miss is noted only when that try gives way too.
        // (With tracing on the forms do not run: the walker's rounds.)
        bool second_try =
            !ran && stop != FormStop::over && !g_loop_body_short && !g_interp.tracing;
        if (!second_try) g_loop_misses.note(body_key(body), !ran);
        // (Forms that could not be read at all.)
        bool unread = stop == FormStop::in_cond && from == WALK_START;
        next = while_round_end(cond, body, stop, from);
        if (second_try) {
            if (next == Next::go_on && from == WALK_START) {
                next = while_cond(cond, WALK_START);
                if (next == Next::go_on) next = body_run(body, WALK_START);
            }
            if (next == Next::go_on) {
                stop = form_while_rounds(cond, body, &from, &ran);
                g_loop_misses.note(body_key(body), !ran);
                next = while_round_end(cond, body, stop, from);
            } else if (unread) {
                // A loop over before the second read (a condition false at
                // once): its forms would be read, and refused, at every
                // entry. Noted as a miss.
                g_loop_misses.note(body_key(body), true);
            }
        }
    }
    if (next == Next::go_on) next = while_rounds(cond, body);
    if (next == Next::leave) return;
    unset_box(stack_result());
    end_loop();
}

void native_until(bool, const i32*) {
    EvalWalk body(stack_arg(0));
    stack_mark_loop(g_words.n.body);
    Next next = Next::go_on;
    if (!g_loop_misses.skip(body_key(body))) {
        u32 from;
        bool ran;
        FormStop stop = form_until_rounds(body, &from, &ran);
        // (A second try as while's, after the walker's first round.)
        bool second_try =
            !ran && stop != FormStop::over && !g_loop_body_short && !g_interp.tracing;
        if (!second_try) g_loop_misses.note(body_key(body), !ran);
        if (stop == FormStop::left) return;
        if (stop == FormStop::over) {
            end_loop();
            return;
        }
        if (from != WALK_START || second_try) next = until_round(body, from);
        if (second_try && next == Next::go_on) {
            stop = form_until_rounds(body, &from, &ran);
            g_loop_misses.note(body_key(body), !ran);
            if (stop == FormStop::left) return;
            if (stop == FormStop::over) {
                end_loop();
                return;
            }
            if (from != WALK_START) next = until_round(body, from);
        }
    }
    if (next == Next::go_on) next = until_rounds(body);
    if (next == Next::leave) return;
    end_loop();
}

namespace {
// The rounds of loop and repeat over a body already set up as the loop's
// frame: the form's rounds first where they apply (word: repeat's word,
// or null), then the walker's from where they stopped. A
// round the form leaves to the walker part way is finished by the
// walker, and the form is tried again for the next round when it
// had run this many rounds (an append that must grow a block fails now and
// then and comes back; most other failures would come again at once).
constexpr i32 FORM_RETRY_ROUNDS = 8;

void run_counted_loop(EvalWalk& body, ValueCell* word, i32 count) {
    i32 k = 1;
    u32 from = WALK_START;
    Next next = Next::go_on;
    i32 began = 1;
    // A form that gave way in the loop's first round was read before the
    // body had run once: a word the body sets to a function (a local made
    // in the loop and called after it) held something else then. It is
    // read again once for the second round, and the body is noted as a
    // miss only when that try gives way in its first round too. (Not read
    // at all, or given way before the round began: the walker runs the
    // first round whole, then the form is read.)
    bool second_try = false;
    if (!g_loop_misses.skip(body_key(body))) {
        from = form_counted_rounds(body, k, count, word);
        bool missed = k == 1 && from != FORM_BROKE && from != FORM_LEFT;
        second_try = missed && count > 1 && !g_loop_body_short;
        if (second_try && from == WALK_START) {
            second_try = false;
            next = counted_rounds(body, word, k, 1, next);
            if (next == Next::go_on && k <= count) {
                began = k;
                from = form_counted_rounds(body, k, count, word);
                missed = k == began && from != FORM_BROKE && from != FORM_LEFT;
            }
        }
        if (!second_try) g_loop_misses.note(body_key(body), missed);
    }
    if (from == FORM_LEFT) return;
    if (from == FORM_BROKE) {
        end_loop();
        return;
    }
    while (from != WALK_START) {
        bool again = k - began >= FORM_RETRY_ROUNDS || second_try;
        next = body_run(body, from);
        k++;
        from = WALK_START;
        if (next != Next::go_on || k > count || !again) break;
        began = k;
        from = form_counted_rounds(body, k, count, word);
        if (second_try) {
            second_try = false;
            g_loop_misses.note(body_key(body), k == began && from != FORM_BROKE && from != FORM_LEFT);
        }
        if (from == FORM_LEFT) return;
        if (from == FORM_BROKE) {
            end_loop();
            return;
        }
    }
    // (The loop ended before the second try.)
    if (second_try) g_loop_misses.note(body_key(body), true);
    next = counted_rounds(body, word, k, count, next);
    if (next == Next::leave) return;
    end_loop();
}
}  // namespace

void native_loop(bool, const i32*) {
    i32 count = loop_count(stack_arg(0));
    if (count < 1) {
        none_box(stack_result());
        return;
    }
    EvalWalk body(stack_arg(1));
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    run_counted_loop(body, nullptr, count);
}

void native_repeat(bool, const i32*) {
    i32 count = loop_count(stack_arg(1));
    if (count < 1) {
        none_box(stack_result());
        return;
    }
    ValueCell* word = stack_arg(0);
    EvalWalk body(stack_arg(2));
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    run_counted_loop(body, word, count);
}

void native_forever(bool, const i32*) {
    EvalWalk body(stack_arg(0));
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    Next next = Next::go_on;
    if (!g_loop_misses.skip(body_key(body))) {
        u32 from;
        bool ran;
        FormStop stop = form_forever_rounds(body, &from, &ran);
        // (A second try as while's, after the walker's first round.)
        bool second_try = !ran && stop != FormStop::over && !g_loop_body_short &&
                          !g_interp.tracing && g_loop_misses.second_worth(body_key(body));
        if (!second_try) g_loop_misses.note(body_key(body), !ran);
        if (stop == FormStop::left) return;
        if (stop == FormStop::over) next = Next::stop;
        else if (from != WALK_START || second_try) next = body_run(body, from);
        if (second_try && next == Next::go_on) {
            stop = form_forever_rounds(body, &from, &ran);
            g_loop_misses.note_second(body_key(body), !ran);
            if (stop == FormStop::left) return;
            if (stop == FormStop::over) next = Next::stop;
            else if (from != WALK_START) next = body_run(body, from);
        }
    }
    while (next == Next::go_on) next = body_run(body, WALK_START);
    if (next == Next::leave) return;
    end_loop();
}

// ---- series loops --------------------------------------------------------------------------------

bool word_like(u32 t) { return t >= TYPE_WORD && t <= TYPE_GET_WORD; }

// The words of a word block (each must be a word type); raises invalid-arg.
i32 word_block_count(const ValueCell* words) {
    i32 n = block_length(words);
    if (n < 1) {
        ValueCell b = *words;
        fire(Err::script_invalid_arg, &b);
    }
    for (i32 k = 0; k < n; k++) {
        if (!word_like((block_head_ptr(words) + k)->type())) {
            ValueCell b = *words;
            fire(Err::script_invalid_arg, &b);
        }
    }
    return n;
}

// Sets up the loop state below a loop frame: a copy of the series, then the
// word or word block; returns the record size (words per step).
i32 push_loop_state(ValueCell* word, ValueCell* series) {
    i32 n = 1;
    if (word->type() == TYPE_BLOCK) {
        n = word_block_count(word);
        if (series->type() == TYPE_MAP && n != 2) fire(Err::script_invalid_arg, word);
    } else if (series->type() == TYPE_MAP) {
        fire(Err::script_invalid_arg, series);
    }
    stack_push(series);
    stack_push(word);
    return word->type() == TYPE_BLOCK ? n : 0;
}

// One step of a loop over the state below the current top (0: single word).
inline bool loop_step(i32 n) { return n == 0 ? foreach_next() : foreach_next_block(n); }

// The walker's rounds of a series loop (a continue goes on with the next
// step): stop when the steps or a break end them, leave with a code that
// goes on.
Next series_rounds(EvalWalk& body, const RoundStep& step) {
    for (;;) {
        u32 code = run_handled(THROW_BREAK, [&] { eval_stepped_rounds_p(body, step); });
        BodyEnd end = body_end(code);
        if (end == BodyEnd::leave) return Next::leave;
        if (end != BodyEnd::skip) return Next::stop;
    }
}

// foreach's state below its loop frame: the series (a copy, advanced by
// the steps) and the word or word block; n: loop_step's record size.
struct EachState {
    ValueCell* series;
    ValueCell* words;
    i32 n;
};

// The most words a quick step of foreach gives values to.
constexpr i32 EACH_QUICK_WORDS = 8;

// foreach's step over a series of series_each_type whose words word_assign
// writes directly: the elements go to the slots as loop_step would give
// them.
i32 each_quick(void* state) {
    auto* st = static_cast<EachState*>(state);
    ValueCell* series = st->series;
    i32 at = series_index(series);
    if (type_block_like(series->type()) && st->n == 0) {
        // (A block's element is its cell.)
        SeriesBuffer* b = series_buffer(series);
        ValueCell* slot = word_slot_direct(st->words);
        if (!slot) return -1;
        if (at >= static_cast<i32>(b->used_bytes() / sizeof(ValueCell))) return 0;
        *slot = b->head_cells()[at];
        series_set_head(series, series_head(series) + 1);
        return 1;
    }
    if (series->type() == TYPE_MAP) {
        // (Two words: push_loop_state checked.)
        ValueCell* key = word_slot_direct(block_head_ptr(st->words));
        ValueCell* value = word_slot_direct(block_head_ptr(st->words) + 1);
        if (!key || !value) return -1;
        return map_each_record(series, key, &value, 1) ? 1 : 0;
    }
    if (!series_each_type(series->type())) return -1;
    i32 len = series_each_length(series);
    if (st->n == 0) {
        ValueCell* slot = word_slot_direct(st->words);
        if (!slot) return -1;
        if (at >= len) return 0;
        series_each_at(series, at, slot);
        series_set_head(series, series_head(series) + 1);
        return 1;
    }
    if (st->n > EACH_QUICK_WORDS) return -1;
    ValueCell* slots[EACH_QUICK_WORDS];
    const ValueCell* words = block_head_ptr(st->words);
    for (i32 k = 0; k < st->n; k++) {
        slots[k] = word_slot_direct(words + k);
        if (!slots[k]) return -1;
    }
    if (at >= len) return 0;
    for (i32 k = 0; k < st->n; k++) {
        if (at + k < len) series_each_at(series, at + k, slots[k]);
        else none_box(slots[k]);
    }
    series_set_head(series, series_head(series) + static_cast<u32>(st->n));
    return 1;
}

bool each_full(void* state) { return loop_step(static_cast<EachState*>(state)->n); }

// Whether foreach's series (its loop copy) has an element or a map entry's
// place left at its index for the form's steps.
bool each_left(const ValueCell* series) {
    if (series->type() == TYPE_MAP)
        return series_head(series) < node_buffer(series_node(series))->used_bytes() / sizeof(ValueCell);
    return series_each_type(series->type()) && series_index(series) < series_each_length(series);
}

void native_foreach(bool, const i32*) {
    EvalWalk body(stack_arg(2));
    i32 n = push_loop_state(stack_arg(0), stack_arg(1));
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    if (!g_loop_misses.skip(body_key(body))) {
        u32 from;
        bool ran;
        FormStop stop = form_foreach_rounds(body, g_stack.base - 2, g_stack.base - 1, &from, &ran);
        // (A second try as while's, after the walker's first round.)
        bool second_try = !ran && stop == FormStop::in_body && !g_loop_body_short &&
                          !g_interp.tracing && g_loop_misses.second_worth(body_key(body));
        if (!second_try) g_loop_misses.note(body_key(body), !ran);
        for (;;) {
            if (stop == FormStop::left) return;
            if (stop == FormStop::over) {
                stack_keep();
                end_loop();
                return;
            }
            if (stop == FormStop::in_body) {
                stack_reset();
                BodyEnd end = body_end(run_block(body, from));
                if (end == BodyEnd::leave) return;
                if (end == BodyEnd::stop) {
                    stack_keep();
                    end_loop();
                    return;
                }
            }
            if (!second_try) break;
            second_try = false;
            // (No element left for the form: the first round's miss stands.
            // Noted as a round run, a body over one element would be read
            // and given way at every entry.)
            if (!each_left(g_stack.base - 2)) {
                g_loop_misses.note(body_key(body), true);
                break;
            }
            stop = form_foreach_rounds(body, g_stack.base - 2, g_stack.base - 1, &from, &ran);
            g_loop_misses.note_second(body_key(body), !ran);
        }
    }
    EachState st{g_stack.base - 2, g_stack.base - 1, n};
    if (series_rounds(body, RoundStep{each_quick, each_full, &st}) == Next::leave) return;
    stack_keep();
    end_loop();
}

void native_remove_each(bool, const i32*) {
    ValueCell body = *stack_arg(2);
    ValueCell data = *stack_arg(1);
    integer_box(stack_push_cell(), 0);  // the counter
    i32 n = push_loop_state(stack_arg(0), stack_arg(1));
    i32 record = n == 0 ? 1 : n;
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    EvalWalk walk(&body);
    bool over = false;
    if (n == 0 && !g_loop_misses.skip(body_key(walk))) {
        // The rounds through the body's form first, as foreach's; a round
        // it leaves to the walker part way is finished by the walker (its
        // removal after it), the rest are the walker's.
        u32 from;
        bool ran;
        FormStop stop = form_remove_each_rounds(walk, g_stack.base - 2, g_stack.base - 1, &from, &ran);
        g_loop_misses.note(body_key(walk), !ran);
        if (stop == FormStop::left) return;
        over = stop == FormStop::over;
        if (stop == FormStop::in_body) {
            stack_reset();
            BodyEnd end = body_end(run_block(walk, from));
            if (end == BodyEnd::leave) return;
            if (end == BodyEnd::stop) over = true;
            else if (end == BodyEnd::go_on) remove_each_step(record);
        }
    }
    while (!over) {
        stack_reset();
        if (!loop_step(n)) break;
        BodyEnd end = body_end(run_block(&body));
        if (end == BodyEnd::stop) break;
        if (end == BodyEnd::skip) continue;
        if (end == BodyEnd::leave) return;
        remove_each_step(record);
    }
    // The result is the data series itself (at its own index), whatever
    // the body's last value was.
    *stack_result() = data;
    stack_keep();
    end_loop();
}

// forall's state: its word and the series it started with; first: no
// round has run yet (the first step only tests the series).
struct AllState {
    ValueCell* word;
    const ValueCell* start;
    bool first;
};

// forall's step when the word's slot is reached directly and still holds
// the series it started with: advanced by one, tested.
i32 all_quick(void* state) {
    auto* st = static_cast<AllState*>(state);
    ValueCell* slot = word_slot_direct(st->word);
    if (!slot || slot->type() != st->start->type() || series_node(slot) != series_node(st->start))
        return -1;
    series_set_head(slot, series_head(slot) + 1);
    return loop_series_check(slot) ? 1 : 0;
}

// forall's step: the word's series (after a round: checked to be the one it
// started with, advanced by one, given back to the word) tested.
bool all_full(void* state) {
    auto* st = static_cast<AllState*>(state);
    if (!st->first) {
        ValueCell now = *word_value(st->word);
        if (now.type() != st->start->type() || series_node(&now) != series_node(st->start))
            fire(Err::script_bad_loop_series, &now);
        series_set_head(&now, series_head(&now) + 1);
        word_assign(st->word, &now);
    }
    st->first = false;
    ValueCell cur = *word_value(st->word);
    return loop_series_check(&cur);
}

void native_forall(bool, const i32*) {
    ValueCell* word = stack_arg(0);
    ValueCell body = *stack_arg(1);
    ValueCell start = *word_value(word);
    if (!type_series(start.type())) {
        ValueCell dt, wd = *word;
        ValueCell name = *word_make_global(symbol_make("forall"));
        datatype_box(&dt, start.type());
        fire(Err::script_expect_arg, &name, &dt, &wd);
    }
    stack_mark_loop(g_words.n.body);
    unset_box(stack_result());
    EvalWalk walk(&body);
    u32 from = WALK_START;
    FormStop stop = FormStop::next_round;
    bool second_try = false;
    if (!g_loop_misses.skip(body_key(walk))) {
        bool ran;
        stop = form_forall_rounds(walk, word, &from, &ran);
        // (A second try as while's, after the walker's first round.)
        second_try = !ran && stop != FormStop::over && !g_loop_body_short &&
                     !g_interp.tracing && g_loop_misses.second_worth(body_key(walk));
        if (second_try && stop == FormStop::next_round) {
            // Nothing ran (the form could not be read): the walker's first
            // round, its step's test made here.
            ValueCell* slot = word_slot_direct(word);
            if (slot && !g_interrupt_pending && loop_series_check(slot)) stop = FormStop::in_body;
            else second_try = false;
        }
        if (!second_try) g_loop_misses.note(body_key(walk), !ran);
        if (stop == FormStop::left) return;
    }
    AllState st{word, &start, true};
    bool more = stop != FormStop::over;
    while (stop == FormStop::in_body) {
        // The rest of the round the form left to the walker.
        stack_reset();
        BodyEnd end = body_end(run_block(walk, from));
        if (end == BodyEnd::leave) return;
        more = end != BodyEnd::stop;
        st.first = false;
        if (!second_try || !more) break;
        // The step after the round, then the form read once more (a step
        // the quick step cannot take is the walker's rounds').
        second_try = false;
        i32 step = all_quick(&st);
        if (step < 0) {
            g_loop_misses.note(body_key(walk), true);
            break;
        }
        if (step == 0) {
            more = false;
            g_loop_misses.note(body_key(walk), true);
            break;
        }
        bool ran;
        stop = form_forall_rounds(walk, word, &from, &ran);
        g_loop_misses.note_second(body_key(walk), !ran);
        if (stop == FormStop::left) return;
        more = stop != FormStop::over;
        // (Left at the next round's element: the walker's step only tests it.)
        if (stop == FormStop::next_round) st.first = true;
    }
    if (second_try) g_loop_misses.note(body_key(walk), true);
    if (more && series_rounds(walk, RoundStep{all_quick, all_full, &st}) == Next::leave) return;
    word_assign(word, &start);
    end_loop();
}

}  // namespace

// ---- steppers ---------------------------------------------------------------------------------------

void float_to_integer_arg(ValueCell* cell) {
    if (cell->type() != TYPE_FLOAT) return;
    i32 v = rt_to_integer(cell);
    integer_box(cell, v);
}

void loop_count_arg() { float_to_integer_arg(stack_arg(0)); }

bool loop_series_check(const ValueCell* series) {
    if (series->type() == TYPE_MAP) return false;
    return series_index(series) < series_buffer_length(series);
}

namespace {
// Element k (from 0) of the series at its index, into out; false past the
// tail.
bool series_element(ValueCell* series, i32 k, ValueCell* out) {
    i32 at = series_index(series) + k;
    if (at >= series_buffer_length(series)) return false;
    if (type_block_like(series->type())) {
        *out = *(series_buffer(series)->head_cells() + at);
        return true;
    }
    ValueCell probe = *series;
    series_set_index(&probe, at);
    ValueCell idx;
    integer_box(&idx, 1);
    *out = *action_pick_dispatch(&probe, 1, &idx);
    return true;
}
}  // namespace

bool foreach_next() {
    ValueCell* series = g_stack.top - 2;
    ValueCell* word = g_stack.top - 1;
    ValueCell v;
    if (type_block_like(series->type())) {
        // A block's element is its cell (series_element without the calls).
        SeriesBuffer* b = series_buffer(series);
        i32 at = series_index(series);
        if (at >= static_cast<i32>(b->used_bytes() / sizeof(ValueCell))) return false;
        v = b->head_cells()[at];
        word_assign(word, &v);
        series_set_head(series, series_head(series) + 1);
        return true;
    }
    if (!series_element(series, 0, &v)) return false;
    word_assign(word, &v);
    series_set_head(series, series_head(series) + 1);
    return true;
}

bool foreach_next_block(i32 n) {
    ValueCell* series = g_stack.top - 2;
    ValueCell* words = g_stack.top - 1;
    if (n <= 0) return false;
    // A map gives its key/value pairs (removed entries skipped). Its stepper
    // works on the stack above the top, and the cell at the top is the loop's
    // result so far (the body's last value): step above it, or the last,
    // failing step would leave its scratch cells as the loop's result.
    if (series->type() == TYPE_MAP) {
        g_stack.top++;
        bool more = map_set_words(words, series, n);
        g_stack.top--;
        return more;
    }
    if (!loop_series_check(series)) return false;
    for (i32 k = 0; k < n; k++) {
        ValueCell v;
        if (!series_element(series, k, &v)) none_box(&v);
        ValueCell w = *(block_head_ptr(words) + k);
        word_assign(&w, &v);
    }
    series_set_head(series, series_head(series) + static_cast<u32>(n));
    return true;
}

void remove_each_step(i32 n) {
    if (!truthy(g_stack.base)) return;
    ValueCell* series = g_stack.base - 2;
    i32 at = series_index(series) - n;
    if (at < 0) at = 0;
    ValueCell target = *series;
    series_set_index(&target, at);
    i32 len = series_buffer_length(&target);
    if (at >= len) return;
    if (n > 1) {
        ValueCell part;
        integer_box(&part, n);
        action_remove_dispatch(&target, &part, nullptr);
    } else {
        action_remove_dispatch(&target, nullptr, nullptr);
    }
    series_set_index(series, at);
}

bool forall_loop_test(ValueCell* word, bool advance) {
    ValueCell cur = *word_value(word);
    if (advance) {
        series_set_head(&cur, series_head(&cur) + 1);
        word_assign(word, &cur);
    }
    return !loop_series_check(&cur);
}

void forall_next() {
    ValueCell* saved = g_stack.top - 2;
    ValueCell* word = g_stack.top - 1;
    word_assign(word, saved);
}

void forall_end() {
    ValueCell* saved = g_stack.top - 2;
    ValueCell* word = g_stack.top - 1;
    series_set_head(saved, series_head(word_value(word)));
}

void repeat_next() {
    ValueCell* counter = g_stack.top - 1;
    integer_box(counter, integer_get(counter) + 1);
}

void natives_control_init(NativeEntry* s) {
    s[NAT_IF - 1] = native_checked<NAT_IF, native_if>;
    s[NAT_UNLESS - 1] = native_checked<NAT_UNLESS, native_unless>;
    s[NAT_EITHER - 1] = native_checked<NAT_EITHER, native_either>;
    s[NAT_ANY - 1] = native_checked<NAT_ANY, native_any>;
    s[NAT_ALL - 1] = native_checked<NAT_ALL, native_all>;
    s[NAT_WHILE - 1] = native_checked<NAT_WHILE, native_while>;
    s[NAT_UNTIL - 1] = native_checked<NAT_UNTIL, native_until>;
    s[NAT_LOOP - 1] = native_checked<NAT_LOOP, native_loop>;
    s[NAT_REPEAT - 1] = native_checked<NAT_REPEAT, native_repeat>;
    s[NAT_FOREVER - 1] = native_checked<NAT_FOREVER, native_forever>;
    s[NAT_FOREACH - 1] = native_checked<NAT_FOREACH, native_foreach>;
    s[NAT_FORALL - 1] = native_checked<NAT_FORALL, native_forall>;
    s[NAT_REMOVE_EACH - 1] = native_checked<NAT_REMOVE_EACH, native_remove_each>;
    s[NAT_SWITCH - 1] = native_checked<NAT_SWITCH, native_switch>;
    s[NAT_CASE - 1] = native_checked<NAT_CASE, native_case>;
}

}  // namespace zan
