// Statements a form leaves to the walker at their own position: see
// form_walked.h.
#include "runtime/eval/interp/form_walked.h"

#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/form_quick.h"

namespace zan {

namespace {

// Reads the extent of expressions as the walker's fetch would take them.
// Each level takes at least one cell, and the nesting is bounded besides
// (a deeper statement is not foreseen).
struct ExtentReader {
    const ValueCell* cells;
    u32 end;
    bool* parsed;
    u32 depth = 0;
    static constexpr u32 MAX_DEPTH = 24;

    // An expression: an operand, then each operator and its right operand.
    u32 expr(u32 j) {
        j = term(j);
        while (j && j < end) {
            const ValueCell* c = cells + j;
            if (c->type() != TYPE_WORD) break;
            const ValueCell* v = word_value_if_available(c);
            if (!v || v->type() != TYPE_OP) break;
            j = term(j + 1);
        }
        return j;
    }

    // One operand: a value, a word's value, a call with its arguments, a
    // set-word or set-path with its value.
    u32 term(u32 j) {
        if (j >= end || ++depth > MAX_DEPTH) return 0;
        u32 r = term_at(j);
        depth--;
        return r;
    }

    u32 term_at(u32 j) {
        const ValueCell* c = cells + j;
        switch (c->type()) {
            case TYPE_SET_WORD:
            case TYPE_SET_PATH:
                return expr(j + 1);
            case TYPE_WORD: {
                const ValueCell* v = word_value_if_available(c);
                if (!v) return 0;
                u32 vt = v->type();
                if (vt == TYPE_OP || vt == TYPE_UNSET) return 0;
                if (is_callable_type(vt)) return args(v, j + 1);
                return j + 1;
            }
            case TYPE_PATH: {
                const ValueCell* head;
                const ValueCell* refs;
                u32 nrefs;
                path_parts(c, &head, &refs, &nrefs);
                if (!head || head->type() != TYPE_WORD) return 0;
                const ValueCell* v = word_value_if_available(head);
                if (!v) return 0;
                u32 vt = v->type();
                if (is_callable_type(vt)) return args_refined(v, j + 1, refs, nrefs);
                // (A path through an object may reach a function: not
                // foreseen.)
                if (vt == TYPE_OBJECT || vt == TYPE_ERROR || vt == TYPE_PORT || vt == TYPE_CONTEXT ||
                    vt == TYPE_OP || vt == TYPE_UNSET)
                    return 0;
                return j + 1;
            }
            default:
                return j + 1;
        }
    }

    static void path_parts(const ValueCell* path, const ValueCell** head, const ValueCell** rest,
                           u32* nrest) {
        SeriesBuffer* b = node_buffer(series_node(path));
        u32 n = b->used_bytes() / sizeof(ValueCell);
        u32 s = series_head(path);
        *head = s < n ? b->head_cells() + s : nullptr;
        *rest = s < n ? b->head_cells() + s + 1 : nullptr;
        *nrest = s < n ? n - s - 1 : 0;
    }

    // The spec cache of a callable, or null (made now when it was not:
    // *parsed set, as the walker's first call would make it).
    const ValueCell* cache(const ValueCell* fn, u32* n) {
        const ValueCell* sc = spec_cache_for_form(fn, parsed);
        if (!sc) return nullptr;
        SeriesBuffer* b = node_buffer(block_node(sc));
        *n = b->used_bytes() / sizeof(ValueCell);
        return b->head_cells();
    }

    // The arguments of the entries from k on, up to the next refinement
    // (or the cache's end), from j on.
    u32 entries(const ValueCell* ce, u32 n, u32 k, u32 j) {
        for (; j && k < n && ce[k].type() == TYPE_TYPESET; k++) {
            u32 mode = ce[k].header & FETCH_MODE_MASK;
            if (mode == FETCH_RETURN) continue;
            if (j >= end) return 0;
            j = mode == FETCH_WORD ? expr(j) : j + 1;
        }
        return j;
    }

    u32 args(const ValueCell* fn, u32 j) {
        u32 n = 0;
        const ValueCell* ce = cache(fn, &n);
        return ce ? entries(ce, n, 0, j) : 0;
    }

    // A call through a path naming refinements: the plain arguments, then
    // each refinement's in the path's order.
    u32 args_refined(const ValueCell* fn, u32 j, const ValueCell* refs, u32 nrefs) {
        u32 n = 0;
        const ValueCell* ce = cache(fn, &n);
        if (!ce) return 0;
        j = entries(ce, n, 0, j);
        for (u32 r = 0; j && r < nrefs; r++) {
            if (refs[r].type() != TYPE_WORD) return 0;
            u32 want = symbol_resolve(word_symbol(refs + r));
            u32 k = 0;
            while (k < n && !(ce[k].type() == TYPE_REFINEMENT &&
                              symbol_resolve(word_symbol(ce + k)) == want))
                k++;
            if (k == n) return 0;
            j = entries(ce, n, k + 1, j);
        }
        return j;
    }
};

// The statement at i as the walker's block walk takes it: one that begins
// with a word holding a native or an action is called at once (tracing is
// off, no interrupt waits), anything else is eval_expr's.
u32 walk_statement(EvalWalk& w, u32 i) {
    ValueCell* c = w.at(i);
    if (c->type() == TYPE_WORD && ZAN_LIKELY(!g_interp.tracing) &&
        ZAN_LIKELY(!g_interrupt_pending)) {
        const ValueCell* fn = nullptr;
        simple_value(c, &fn);
        if (fn && (fn->type() == TYPE_NATIVE || fn->type() == TYPE_ACTION))
            return native_word_call_statement(w, i, fn, c).i;
    }
    return eval_expr(w, i, false, false, false);
}

}  // namespace

u32 form_walked_end(const ValueCell* cells, u32 i, u32 end, bool* parsed) {
    ExtentReader r{cells, end, parsed};
    return r.expr(i);
}

u32 form_operand_end(const ValueCell* cells, u32 i, u32 end, bool* parsed) {
    ExtentReader r{cells, end, parsed};
    return r.term(i);
}

FormCallEnd form_walked_statement(const FormCallSite& site, ValueCell* loop_base, EvalWalk& w,
                                  u32* next, bool in_body) {
    // (Room for the frames the form keeps beside any call; without it the
    // walker takes the statement and the rest of the round.)
    if (ZAN_UNLIKELY(!form_call_room(site, loop_base, 0))) return FormCallEnd::give_way;
    return form_site_frames(site, loop_base, w, next, in_body, [&](EvalWalk& sw) {
        // (An exit raised rather than left pending, as parse raises one
        // out of its parens, becomes pending here, as the walker's loop
        // takes it around its rounds; an error goes on as it came.)
        u32 j = site.index;
        run_handled(THROW_BREAK, [&] { j = walk_statement(sw, site.index); });
        g_form_call_local = false;
        return j;
    });
}

}  // namespace zan
