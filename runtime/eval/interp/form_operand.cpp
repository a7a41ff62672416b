// Calls of interpreted functions as an operator's right operand, made by a
// loop's form: see form_operand.h.
#include "runtime/eval/interp/form_operand.h"

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/direct_call.h"
#include "runtime/eval/interp/interp_pure.h"

namespace zan {

namespace {

// The position the walker shows while it runs a statement at walk index
// index of block (a loop's round: the body's; a paren's walk: the paren's),
// put back after, also when an exception passes.
struct ShownPosition {
    ValueCell saved;
    ShownPosition(const ValueCell* block, u32 index) {
        stack_copy_cell(&saved, &g_interp.position);
        stack_copy_cell(&g_interp.position, block);
        series_set_index(&g_interp.position, static_cast<i32>(index));
    }
    ~ShownPosition() { stack_copy_cell(&g_interp.position, &saved); }
};

struct CallDepth {
    CallDepth() { g_form_call_depth++; }
    ~CallDepth() { g_form_call_depth--; }
};

// The operator's frame, the callable and the call, then the walker's steps
// up to the end of the expression holding them (in walk cw). push: the
// expression's values are pushed (the value of a set-word). Returns the
// index after the expression; a code may be pending.
u32 operand_call(const FormOperandSite& site, const ValueCell* left, const ValueCell* fn,
                 const ValueCell* opv, EvalWalk& cw, bool push) {
    const FormCallSite& cs = site.call;
    // The left operand where the walker's head left it, the operator's
    // frame based on it, the callable above it (eval_infix_chain).
    ValueCell* l = stack_push(left);
    g_stack.top = l;
    frame_mark(&site.opword, FRAME_BITS_NATIVE_FLAGGED);
    g_stack.top = l + 1;
    ValueCell* entry_top = stack_push(fn);
    u32 j = form_call_function(cw, cs.end, entry_top, &cs.word, left + 1, cs.nargs, cs.digest,
                               true, false);
    if (ZAN_UNLIKELY(g_throw_code)) return j;
    return form_infix_after_call(cw, j, l, opv, &site.opword, push);
}

}  // namespace

FormCallEnd form_operand_call(const FormOperandSite& site, const ValueCell* left,
                              ValueCell* loop_base, EvalWalk& w, u32* next) {
    const FormCallSite& cs = site.call;
    const ValueCell* args = left + 1;
    // The word still holds the function read with the form, its spec's
    // shape unchanged, each argument of a type its parameter takes (as
    // form_user_call checks them).
    const ValueCell* fn = cs.slot;
    if (ZAN_UNLIKELY(fn->type() != TYPE_FUNCTION || fn->header != cs.header ||
                     callable_more(fn) != cs.more))
        return FormCallEnd::give_way;
    const ValueCell* more = node_buffer(cs.more)->head_cells();
    if (ZAN_UNLIKELY(more[1].type() != TYPE_BLOCK || block_extra(more + 1) != cs.digest))
        return FormCallEnd::give_way;
    const ValueCell* ts = node_buffer(block_node(more + 1))->head_cells();
    for (u32 k = 0; k < cs.nargs; k++)
        if (ZAN_UNLIKELY(!arg_type_ok(ts + k, args[k].type()))) return FormCallEnd::give_way;
    // (The operator's word is checked after every call and no store of the
    // body reaches it: it holds what the form read.)
    if (ZAN_UNLIKELY(site.opslot->type() != TYPE_OP)) return FormCallEnd::give_way;
    // Room for the frames the walker marks before the callee's body (the
    // round's, the set-word's, the paren's, the operator's, the
    // function's) and the cells it pushes, with the statement calls'
    // margin: any overflow comes inside the callee's body.
    if (ZAN_UNLIKELY(g_stack.climit - g_stack.ctop < DIRECT_FRAME_ROOM + 5 ||
                     g_stack.limit - loop_base <
                         DIRECT_CELL_ROOM + 5 + cs.nargs + spec_local_count(cs.digest)))
        return FormCallEnd::give_way;
    ValueCell opv = *site.opslot;
    ShownPosition pos(&w.block(), cs.index);
    CallDepth depth;
    // The round's body frame, as the walker's rounds mark it: its base the
    // loop's result cell.
    g_stack.top = loop_base;
    CallFrame* body = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (cs.set) {
        frame_mark(&cs.setword, FRAME_BITS_NATIVE_FLAGGED);
        stack_push(&cs.setword);
    }
    u32 j;
    if (site.in_paren) {
        // The paren's frame (eval_paren_p), its walk showing the paren's
        // statement; its value pushed after a set-word, else in the
        // result cell.
        ValueCell* entry = g_stack.top;
        EvalWalk pw(&site.paren);
        CallFrame* pf = frame_mark(g_words.n.body, FRAME_BITS_NATIVE_FLAGGED);
        {
            ShownPosition in(&pw.block(), pw.start);
            j = operand_call(site, left, fn, &opv, pw, false);
            if (ZAN_LIKELY(!g_throw_code)) form_paren_walk_end(pw, pf, cs.set);
        }
        // The operators after the paren (and, without a set-word, the
        // statement's event).
        if (ZAN_LIKELY(!g_throw_code)) j = form_expr_tail(w, site.pat + 1, entry, cs.set);
    } else {
        j = operand_call(site, left, fn, &opv, w, cs.set);
    }
    if (cs.set && ZAN_LIKELY(!g_throw_code)) {
        j = form_set_word_store(w, cs.index, j);
        // (The walker's statement ends so after its set-word's store.)
        if (ZAN_LIKELY(!g_throw_code)) j = form_expr_tail(w, j, loop_base, false);
    }
    if (ZAN_UNLIKELY(g_throw_code)) {
        // The stacks stand at the exit's target already.
        u32 code = g_throw_code;
        if (code == THROW_BREAK || code == THROW_CONTINUE) {
            g_throw_code = 0;
            return code == THROW_BREAK ? FormCallEnd::broke : FormCallEnd::continued;
        }
        raise_code(code);
    }
    // The body frame popped: the statement's value stays in its result
    // cell, the loop's.
    g_stack.ctop = body;
    g_stack.base = hptr<ValueCell>(body->saved_base);
    g_stack.top = loop_base + 1;
    *next = j;
    return FormCallEnd::done;
}

}  // namespace zan
