// Calls of interpreted functions as an operator's right operand, made by a
// loop's form: see form_operand.h.
#include "runtime/eval/interp/form_operand.h"

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/form_body.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/form_inline_steps.h"

namespace zan {

namespace {

// The checks of a call site before anything is done: the word still holds
// the function read with the form (in *fn), its spec's shape unchanged,
// each argument of a type its parameter takes (as form_user_call checks
// them), and there is room for the frames the walker marks before the
// callee's body (the round's, the set-word's, the levels', a
// conditional's, the function's) and the cells it pushes, with the
// statement calls' margin: any overflow comes inside the callee's body.
// The callee's more block, or null when the call must give way.
[[gnu::always_inline]] inline const ValueCell* site_callee_ready(const FormOperandSite& site,
                                                                 const ValueCell* args,
                                                                 ValueCell* loop_base,
                                                                 const ValueCell** fn) {
    const FormCallSite& cs = site.call;
    *fn = form_site_slot(cs);
    const ValueCell* more =
        *fn && (*fn)->type() == TYPE_FUNCTION ? form_site_callee_more(cs, *fn) : nullptr;
    if (ZAN_UNLIKELY(!more)) return nullptr;
    // (A function not called yet takes its spec's shared cache, as the
    // walker's call would.)
    if (ZAN_UNLIKELY(more[1].type() != TYPE_BLOCK) && !interp_spec_cache_shared(*fn))
        return nullptr;
    if (ZAN_UNLIKELY(block_extra(more + 1) != cs.digest)) return nullptr;
    const ValueCell* ts = node_buffer(block_node(more + 1))->head_cells();
    for (u32 k = 0; k < cs.nargs; k++)
        if (ZAN_UNLIKELY(!arg_type_ok(ts + k, args[k].type()))) return nullptr;
    if (ZAN_UNLIKELY(!form_call_room(cs, loop_base, site.room_levels))) return nullptr;
    return more;
}

// What the levels of one call share while they run.
struct OperandRun {
    const FormOperandSite& site;
    const ValueCell* lefts;  // the operators' left operands, outermost first
    const ValueCell* args;
    const ValueCell* fn;
    bool (*gate)(void*, bool);
    void* form;
    ValueCell* loop_base;
    bool tailed;  // the tail ended the statement: the levels return at once
    bool local;   // the call changed nothing outside the callee's frame
};

// The tail of the site after its call returned the integer v (the walker's frames
// of the levels still on the stacks): the statement's value computed by
// the tail's steps on integers, stored into the set-word's slot and the
// round's result cell; false when the gate or a step declines (nothing
// changed).
bool tail_run(OperandRun& r, const ValueCell* v) {
    const FormOperandSite& site = r.site;
    if (g_interp.tracing || g_interrupt_pending || !r.gate(r.form, r.local))
        return false;
    i32 acc = integer_get(v);
    ValueCell out;
    const FormTailStep* t = site.tail;
    for (const FormTailStep* e = t + site.ntail; t < e; t++) {
        i32 a = acc, b;
        if (t->kind == TAIL_LEFT) {
            const ValueCell* l = r.lefts + t->left;
            if (l->type() != TYPE_INTEGER) return false;
            a = integer_get(l);
            b = acc;
        } else if (t->kind == TAIL_LIT) {
            b = t->lit;
        } else {
            if (t->slot->type() != TYPE_INTEGER) return false;
            b = integer_get(t->slot);
        }
        if (t->code >= 16) {
            logic_box(&out, int_compare(t->code - 16, a, b));
            goto store;
        }
        // (An overflow is the walker's: its result is a float.)
        if (!int_math_checked(t->code, a, b, &acc)) return false;
    }
    integer_box(&out, acc);
store:
    if (site.dest) *site.dest = out;
    *r.loop_base = out;
    r.tailed = true;
    return true;
}

// Level K of the site, standing in walk w in an expression whose values are
// pushed when push (left: the index of its left operand when it is an
// operator's): its frame, the levels inside it and the call, then the
// walker's steps after them up to the end of the expression holding the
// level (the operator's chain; the paren's walk and, for a paren heading
// its expression, the operators after it). Past the last level, the call
// itself: an operator's right operand, or the whole statement of a paren.
// Returns the index after it in w; a code may be pending. (One routine a
// level, all inlined into form_operand_call.)
template <u32 K, bool Tail>
__attribute__((always_inline)) inline u32 level_run(OperandRun& r, EvalWalk& w, bool push,
                                                    u32 left) {
    const FormOperandSite& site = r.site;
    const FormCallSite& cs = site.call;
    if (K == site.nlevels) {
        // An operator's right operand: pushed, no operator after it looked
        // at; a paren's statement: in the paren's result cell, the
        // operators after it its own; a set-path's value: pushed, the
        // operators after it its own.
        // (A conditional's branch: its one statement.)
        bool operand = false, statement = false;
        if constexpr (K > 0) {
            operand = !site.levels[K - 1].paren && !site.levels[K - 1].branch;
            statement = !operand;
        }
        ValueCell* entry_top = stack_push(r.fn);
        u32 j = form_call_function(w, cs.end, entry_top, &cs.word, r.args, cs.nargs, cs.digest,
                                   !statement, !operand);
        r.local = g_form_call_local;
        // (The tail is tried on an integer value only.)
        const ValueCell* v = statement ? g_stack.base : g_stack.top - 1;
        if (Tail && ZAN_LIKELY(!g_throw_code)) {
            if (v->type() == TYPE_INTEGER && tail_run(r, v)) return site.tail_end;
            // (A site whose tail keeps declining stops trying it.)
            if (++site.tail_declines >= FormOperandSite::TAIL_TRIES) site.tail_off = true;
        }
        return j;
    }
    if constexpr (K < FormOperandSite::MAX_LEVELS) {
        const FormOperandLevel& lv = site.levels[K];
        if constexpr (K > 0) if (lv.branch) {
            // The conditional's call as the walker makes an operator's
            // right operand's or a paren's statement's
            // (native_word_call_body): the callable pushed, the native's
            // frame holding the condition and the blocks; then
            // eval_branch_p's frame, the call the one statement of its
            // walk. The end of the branch's walk and of the conditional's
            // call are the walker's own code.
            const FormBranch& b = *lv.branch;
            ValueCell* entry_top = stack_push(b.fn);
            frame_mark(&b.word, FRAME_BITS_NATIVE_FLAGGED);
            stack_push(b.cond);
            for (u32 k = 0; k < b.nblocks; k++) stack_push(b.blocks + k);
            EvalWalk bw(b.blocks + lv.taken);
            CallFrame* bf = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
            {
                FormShownPosition in(&bw.block(), bw.start);
                u32 j = level_run<K + 1, Tail>(r, bw, false, left);
                if (Tail && r.tailed) return j;
                if (ZAN_UNLIKELY(g_throw_code)) return lv.at;
                if (form_paren_walk_end(bw, bf, false)) return lv.at;
            }
            if (site.levels[K - 1].paren) return form_native_call_end(w, b.end, entry_top, &b.word);
            return form_native_operand_end(w, b.end, entry_top, &b.word);
        }
        if (!lv.paren) {
            // The operator's value as the walker reads it, before its right
            // operand. (Its word is checked after every call and no store
            // of the body reaches it: it holds the operator the form read.)
            HeldCell op(*lv.opslot);
            // The left operand where the walker's head left it, the
            // operator's frame based on it, the right operand evaluated
            // pushed above it (eval_infix_chain).
            ValueCell* l = stack_push(r.lefts + left);
            g_stack.top = l;
            frame_mark(&lv.cell, FRAME_BITS_NATIVE_FLAGGED);
            g_stack.top = l + 1;
            u32 j = level_run<K + 1, Tail>(r, w, true, left + 1);
            if (ZAN_UNLIKELY(g_throw_code) || (Tail && r.tailed)) return j;
            j = form_infix_after_call(w, j, l, &op.v, &lv.cell, push);
            if (lv.traced && ZAN_LIKELY(!g_throw_code)) form_expr_event(w, j);
            return j;
        }
        // The paren's frame (eval_paren_p), its walk showing the paren's
        // statement, whose value is in the paren's result cell.
        ValueCell* entry = g_stack.top;
        EvalWalk pw(&lv.cell);
        CallFrame* pf = frame_mark(g_words.n.body, FRAME_BITS_NATIVE_FLAGGED);
        {
            FormShownPosition in(&pw.block(), pw.start);
            u32 j = level_run<K + 1, Tail>(r, pw, false, left);
            if (Tail && r.tailed) return j;
            if (ZAN_UNLIKELY(g_throw_code)) return lv.at;
            if (form_paren_walk_end(pw, pf, push)) return lv.at;
        }
        // (An operator's right operand: its chain goes on after the paren.)
        if (!lv.head) return lv.at + 1;
        return form_expr_tail(w, lv.at + 1, entry, push);
    } else {
        __builtin_unreachable();
    }
}

// The call of a site with a tail made without the walker's frames (see
// FormOperandSite::args_at): the callee's body from its flat list at once,
// then the tail on its value, the statement ended as form_site_frames ends
// it after a tail. False when either gives way, nothing seen changed: the
// call is then made the ordinary way. The caller checked the callee, the
// arguments' types and the room for the walker's frames.
__attribute__((noinline)) bool operand_at_once(const FormOperandSite& site, const ValueCell* vals,
                                               const ValueCell* fn, const ValueCell* more,
                                               ValueCell* loop_base, u32* next, bool in_body,
                                               bool (*gate)(void*, bool), void* form) {
    const FormCallSite& cs = site.call;
    const ValueCell* args = vals + site.nleft;
    ValueCell v;
    // (The callee's run stored only into its own values: the gate's checks
    // after a call would find nothing changed.)
    OperandRun run{site, vals, args, fn, gate, form, loop_base, false, true};
    if (!form_body_at_once(fn, more, args, cs.nargs, cs.digest, loop_base + site.args_at, &v) ||
        v.type() != TYPE_INTEGER || !tail_run(run, &v)) {
        cs.at_once_declined();
        return false;
    }
    cs.at_once_declines = 0;
    site.tail_declines = 0;
    g_form_call_local = true;
    g_stack.top = in_body ? loop_base : loop_base + 1;
    *next = site.tail_end;
    return true;
}

// form_operand_call with the site's tail tried (Tail) or not: two
// routines, so that a site without a tail runs none of its code.
template <bool Tail>
__attribute__((noinline)) FormCallEnd operand_call(const FormOperandSite& site,
                                                   const ValueCell* vals, ValueCell* loop_base,
                                                   EvalWalk& w, u32* next, bool in_body,
                                                   bool (*gate)(void*, bool), void* form) {
    const FormCallSite& cs = site.call;
    const ValueCell* args = vals + site.nleft;
    const ValueCell* fn;
    const ValueCell* more = site_callee_ready(site, args, loop_base, &fn);
    // (A Ctrl-C is the walker's, at the branch's start.)
    if (ZAN_UNLIKELY(!more) || ZAN_UNLIKELY((cs.branch || site.cond) && g_interrupt_pending))
        return FormCallEnd::give_way;
    if (Tail && !cs.branch && cs.at_once_try() && ZAN_LIKELY(!g_interp.tracing) &&
        ZAN_LIKELY(!g_interrupt_pending) &&
        operand_at_once(site, vals, fn, more, loop_base, next, in_body, gate, form))
        return FormCallEnd::tailed;
    bool tailed = false;
    FormCallEnd end = form_site_frames(cs, loop_base, w, next, in_body, [&](EvalWalk& sw) __attribute__((always_inline)) {
        if (cs.set) {
            frame_mark(&cs.setword, FRAME_BITS_NATIVE_FLAGGED);
            stack_push(&cs.setword);
        } else if (site.has_setpath) {
            frame_mark(g_words.n.set_path, FRAME_BITS_NATIVE_FLAGGED);
        }
        OperandRun run{site, vals, args, fn, gate, form, loop_base, false, false};
        u32 j = level_run<0, Tail>(run, sw, cs.set || site.has_setpath, 0);
        if (Tail && run.tailed) {
            tailed = true;
            site.tail_declines = 0;
            return j;
        }
        // (The walker's code after the call may have run anything: the
        // form's checks are made.)
        g_form_call_local = false;
        if ((cs.set || site.has_setpath) && ZAN_LIKELY(!g_throw_code)) {
            // (The walker's statement ends so after its store. When the
            // outermost level is an operator's, the last thing run was its
            // form_infix_after_call, whose look the store may reuse.)
            if (g_infix_ahead && cs.set && site.nlevels && !site.levels[0].paren) {
                j = form_set_word_store_ahead(sw, cs.index, j, loop_base);
            } else {
                j = cs.set ? form_set_word_store(sw, cs.index, j)
                           : form_set_path_store(sw, &site.setpath, cs.index, j);
                if (ZAN_LIKELY(!g_throw_code)) j = form_expr_tail(sw, j, loop_base, false);
            }
        }
        return j;
    });
    return Tail && tailed && end == FormCallEnd::done ? FormCallEnd::tailed : end;
}

// Each native level of a condition site as native_word_call_body lays out
// its call: the callable pushed (at tops[k]), its frame; the call its first
// argument.
[[gnu::always_inline]] inline void condition_levels(const FormOperandSite& site, ValueCell** tops) {
    for (u32 k = 0; k < site.nlevels; k++) {
        tops[k] = stack_push(k ? site.levels[k].opslot : &site.conditional);
        frame_mark(&site.levels[k].cell, FRAME_BITS_NATIVE_FLAGGED);
    }
}

// The rest of each native level's call after its first argument, the
// innermost first, as the walker goes on (*j: the walk index).
[[gnu::always_inline]] inline void condition_levels_rest(const FormOperandSite& site, ValueCell** tops, EvalWalk& w,
                                                      u32* j) {
    for (u32 k = site.nlevels; k-- > 0 && ZAN_LIKELY(!g_throw_code);)
        *j = form_native_args_rest(w, *j, tops[k], &site.levels[k].cell, k > 0);
}

}  // namespace

FormCallEnd form_condition_call(const FormOperandSite& site, const ValueCell* args,
                                ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body,
                                ValueCell* out) {
    const FormCallSite& cs = site.call;
    const ValueCell* fn;
    const ValueCell* more = site_callee_ready(site, args, loop_base, &fn);
    if (ZAN_UNLIKELY(!more)) return FormCallEnd::give_way;
    // A callee whose body runs at once from its flat list, with no operator
    // after the call: nothing of the frames could be seen.
    if (cs.at_once_try() && ZAN_LIKELY(!g_interp.tracing) && ZAN_LIKELY(!g_interrupt_pending)) {
        const ValueCell* after = site.cond_ops ? nullptr : word_slot_at(w, cs.end);
        if (!(after && after->type() == TYPE_OP)) {
            if (form_body_at_once(fn, more, args, cs.nargs, cs.digest, loop_base + site.args_at,
                                  out) &&
                out->type() != TYPE_UNSET) {
                cs.at_once_declines = 0;
                g_form_call_local = true;
                g_stack.top = in_body ? loop_base : loop_base + 1;
                return FormCallEnd::tailed;
            }
            cs.at_once_declined();
        }
    }
    FormCallDepth depth;
    FormShownPosition pos(&w.block(), cs.index);
    g_stack.top = loop_base;
    CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    ValueCell* tops[FormOperandSite::MAX_LEVELS];
    condition_levels(site, tops);
    ValueCell* entry_top = stack_push(fn);
    bool ops = site.cond_ops != 0;
    u32 j = form_call_function(w, cs.end, entry_top, &cs.word, args, cs.nargs, cs.digest, true,
                               !ops);
    bool local = g_form_call_local;
    if (ZAN_LIKELY(!g_throw_code)) {
        const ValueCell* v = g_stack.top - 1;
        if (ZAN_LIKELY(j == site.cond_end) && v->type() != TYPE_UNSET &&
            ZAN_LIKELY(!g_interp.tracing) && ZAN_LIKELY(!g_interrupt_pending)) {
            // (Nothing ran in the native frames but the call and the
            // operators after it: they are dropped as form_call_end drops
            // the round's.)
            *out = *v;
            g_stack.ctop = body;
            g_stack.base = hptr<ValueCell>(body->saved_base);
            g_stack.top = in_body ? loop_base : loop_base + 1;
            g_form_call_local = local;
            return FormCallEnd::tailed;
        }
        // The walker's own code goes on: the operators after the call,
        // each native's other arguments and its run, the innermost first.
        if (ops) j = form_expr_tail(w, j, entry_top, true);
        condition_levels_rest(site, tops, w, &j);
    }
    g_form_call_local = false;
    return form_call_end(body, loop_base, j, next, in_body);
}

FormCallEnd form_condition_after(const FormOperandSite& site, const ValueCell* value,
                                 ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body) {
    FormCallDepth depth;
    FormShownPosition pos(&w.block(), site.call.index);
    g_stack.top = loop_base;
    CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    ValueCell* tops[FormOperandSite::MAX_LEVELS];
    condition_levels(site, tops);
    ValueCell* entry_top = stack_push(value);
    u32 j = form_expr_tail(w, site.call.end, entry_top, true);
    condition_levels_rest(site, tops, w, &j);
    g_form_call_local = false;
    return form_call_end(body, loop_base, j, next, in_body);
}

FormCallEnd form_condition_rest(const FormOperandSite& site, ValueCell* loop_base, EvalWalk& w,
                                u32* next, bool in_body) {
    const FormBranch& b = *site.fb;
    FormCallDepth depth;
    FormShownPosition pos(&w.block(), b.index);
    // (As form_conditional_frames, the callable the one read.)
    g_stack.top = loop_base;
    CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    ValueCell* entry_top = stack_push(&site.conditional);
    frame_mark(&b.word, FRAME_BITS_NATIVE_FLAGGED);
    stack_push(b.cond);
    for (u32 k = 0; k < b.nblocks; k++) stack_push(b.blocks + k);
    u32 j = form_native_run_end(w, b.end, entry_top, &b.word);
    g_form_call_local = false;
    return form_call_end(body, loop_base, j, next, in_body);
}

FormCallEnd form_operand_call(const FormOperandSite& site, const ValueCell* vals,
                              ValueCell* loop_base, EvalWalk& w, u32* next, bool in_body,
                              bool (*gate)(void*, bool), void* form) {
    if (site.has_tail && !site.tail_off)
        return operand_call<true>(site, vals, loop_base, w, next, in_body, gate, form);
    return operand_call<false>(site, vals, loop_base, w, next, in_body, gate, form);
}

}  // namespace zan
