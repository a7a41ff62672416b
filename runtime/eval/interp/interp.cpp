// The interpreter core: blocks, expressions, the infix rule, calls with
// their argument fetch, functions and their bodies.
#include "runtime/eval/interp/interp.h"
#include "runtime/eval/interp/library_calls.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/core/collector.h"
#include "runtime/core/interrupt.h"
#include "runtime/terminal/print_hooks.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/typesystem/fast_ops.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/typesystem/interp_hooks.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/routine.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/eval/interp/form_quick.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/forms_switch.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/loop_misses.h"
#include "runtime/eval/interp/form_body.h"

namespace zan {

InterpState g_interp{};
bool g_library_caller_is_library = false;
u32 g_modulo_entry = 0;
const ActionQuickRow* g_library_quick[LIBRARY_QUICK_MAX] = {};
HeldCell* g_held_top = nullptr;

namespace {

const CompiledFunctionEntry* g_compiled = nullptr;
u32 g_compiled_count = 0;
bool g_roots_registered = false;

// The collector's view of the interpreter: the cells held on the machine
// stack and the position cell.
void mark_interp_roots() {
    for (HeldCell* h = g_held_top; h; h = h->prev) gc_mark_cells(&h->v, &h->v + 1);
    for (ValueCell* p : {&g_interp.position, &g_interp.caller_position})
        if (p->type() == TYPE_BLOCK || p->type() == TYPE_PAREN) gc_mark_cells(p, p + 1);
}

// The position cell is saved on entry to a block and restored on exit,
// also when an exception passes.
struct PositionGuard {
    ValueCell saved;
    PositionGuard() { stack_copy_cell(&saved, &g_interp.position); }
    ~PositionGuard() { stack_copy_cell(&g_interp.position, &saved); }
};

inline void store_value(const ValueCell* v, bool push) {
    if (push) stack_push(v);
    else stack_set_last_reset(v);
}

inline void trace_push(EvalWalk& w, u32 i, bool push) {
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_PUSH, &w.block(), trace_offset(w, i), nullptr,
                           push ? stack_top_value() : stack_result());
}


// ---- errors ----------------------------------------------------------------------------------

[[noreturn]] void fire_no_arg(const ValueCell* fn, const ValueCell* name, u32 k) {
    ValueCell n = *name, p;
    spec_entry_word(fn, k, &p);
    fire(Err::script_no_arg, &n, &p);
}

[[noreturn]] void fire_expect_arg(const ValueCell* fn, const ValueCell* name, u32 k,
                                  const ValueCell* value) {
    ValueCell n = *name, p, dt;
    spec_entry_word(fn, k, &p);
    datatype_box(&dt, value->type());
    fire(Err::script_expect_arg, &n, &dt, &p);
}

// ---- the argument fetch ------------------------------------------------------------------------

constexpr u32 MAX_REFINEMENTS = 16;

inline Node cache_of(const ValueCell* fn) {
    ValueCell* c = node_buffer(callable_more(fn))->head_cells() + 1;
    if (ZAN_LIKELY(c->type() == TYPE_BLOCK)) return block_node(c);
    return interp_parse_spec(fn);
}
inline ValueCell* cache_cells(Node cache) { return node_buffer(cache)->head_cells(); }

// The cache's node and its shape word (see SPEC_SHORT).
struct SpecInfo {
    Node cache;
    u32 digest;
};
inline SpecInfo spec_info(const ValueCell* fn) {
    ValueCell* c = node_buffer(callable_more(fn))->head_cells() + 1;
    if (ZAN_UNLIKELY(c->type() != TYPE_BLOCK)) {
        interp_parse_spec(fn);
        c = node_buffer(callable_more(fn))->head_cells() + 1;
    }
    return SpecInfo{block_node(c), block_extra(c)};
}
inline u32 cache_length(Node cache) { return node_buffer(cache)->used_bytes() / 16; }

// Fetches one argument by its fetch mode, pushing it. Returns the next
// index of the walk.
u32 fetch_one(EvalWalk& w, u32 i, u32 mode, const ValueCell* fn, const ValueCell* name,
              Node cache, u32 k, u32 apply_mode, bool no_infix) {
    if (ZAN_UNLIKELY(i >= w.end)) {
        if (apply_mode & 1) {
            none_push();
            return i;
        }
        if (mode == FETCH_LIT && typeset_has_type(cache_cells(cache) + k, TYPE_UNSET)) {
            unset_push();
            return i;
        }
        fire_no_arg(fn, name, k);
    }
    if (ZAN_LIKELY(mode == FETCH_WORD)) return eval_arg(w, i, no_infix);
    ValueCell v = *w.at(i);
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_FETCH, &w.block(), trace_offset(w, i), nullptr, &v);
    if (mode == FETCH_GET) {
        stack_push(&v);
        return i + 1;
    }
    // A lit-word parameter: parens and get-paths are evaluated, get-words
    // replaced by their value, anything else taken as it is.
    switch (v.type()) {
        case TYPE_PAREN:
            eval_paren_p(&v, true);
            break;
        case TYPE_GET_WORD:
            stack_push(word_value(&v));
            break;
        case TYPE_GET_PATH:
            eval_path(w, i, &v, PATH_GET, true, nullptr, false);
            break;
        default:
            stack_push(&v);
            break;
    }
    return i + 1;
}


inline void check_arg(const ValueCell* fn, const ValueCell* name, Node cache, u32 k,
                      const ValueCell* value) {
    if (ZAN_UNLIKELY(!arg_type_ok(cache_cells(cache) + k, value->type())))
        fire_expect_arg(fn, name, k, value);
}

// The entry index of the refinement named by a word (by symbol, case
// folded); -1 when the spec has none.
i32 find_refinement(Node cache, u32 symbol) {
    u32 n = cache_length(cache);
    u32 want = symbol_resolve(symbol);
    for (u32 k = 0; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        if (e->type() == TYPE_REFINEMENT && symbol_resolve(word_symbol(e)) == want)
            return static_cast<i32>(k);
    }
    return -1;
}

struct Fetched {
    i32 refs[MAX_REFINEMENTS];
    u32 nrefs;
    // Every refinement position absent (-1): four 16-byte stores, cheaper
    // than a loop of the refinement count (which compiles to a string
    // store), and known to change only 32-bit words (a copy through memcpy
    // would make the compiler read the heap base again after it).
    void clear_refs() {
        typedef i32 RefBits __attribute__((vector_size(16), aligned(4)));
        static_assert(MAX_REFINEMENTS == 16, "four stores");
        RefBits absent = {-1, -1, -1, -1};
        for (u32 q = 0; q < 4; q++) reinterpret_cast<RefBits*>(refs)[q] = absent;
    }
};

// Fetches the arguments of one refinement's entries after entry r
// (typesets until the next refinement or the end), pushing them.
u32 fetch_refinement_args(EvalWalk& w, u32 i, const ValueCell* fn, const ValueCell* name,
                          Node cache, u32 r, u32 apply_mode, bool keep) {
    u32 n = cache_length(cache);
    for (u32 k = r + 1; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        if (e->type() != TYPE_TYPESET) break;
        u32 mode = e->header & FETCH_MODE_MASK;
        if (mode == FETCH_RETURN) continue;
        i = fetch_one(w, i, mode, fn, name, cache, k, apply_mode, false);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
        check_arg(fn, name, cache, k, stack_top_value());
        if (!keep) stack_pop(1);
    }
    return i;
}

// Number of argument entries of refinement entry r.
u32 refinement_arity(Node cache, u32 r) {
    u32 n = cache_length(cache), a = 0;
    for (u32 k = r + 1; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        if (e->type() != TYPE_TYPESET) break;
        if ((e->header & FETCH_MODE_MASK) != FETCH_RETURN) a++;
    }
    return a;
}

// Turns the refinement named by a path element into a refinement entry
// index; raises bad-refine, no-refine. *on receives whether it is given (a
// get-word's value decides).
u32 path_refinement(Node cache, const ValueCell* elem, const ValueCell* name, bool* on) {
    ValueCell e = *elem;
    *on = true;
    if (e.type() == TYPE_GET_WORD) {
        *on = truthy(word_value(&e));
    } else if (e.type() != TYPE_WORD) {
        fire(Err::script_bad_refine, &e);
    }
    i32 r = find_refinement(cache, word_symbol(&e));
    if (r < 0) {
        ValueCell n = *name, wd = e;
        wd.set_type(TYPE_WORD);
        fire(Err::script_no_refine, &n, &wd);
    }
    return static_cast<u32>(r);
}

u32 set_word_arg(EvalWalk& w, u32 i);

// Parameter k's argument evaluated at i (not past the end) and checked;
// returns the next index (unchecked when a code is pending).
// (Inlined where it is called: a call of one argument saves the routine's
// entry and exit.)
__attribute__((always_inline)) inline u32 fetch_checked_arg(const ValueCell* fn, EvalWalk& w,
                                                            u32 i, const ValueCell* name,
                                                            Node cache, u32 k) {
    i = eval_arg(w, i, false);
    if (ZAN_LIKELY(!g_throw_code)) check_arg(fn, name, cache, k, g_stack.top - 1);
    return i;
}

// The short path of the argument fetch (SPEC_SHORT): np plain word
// parameters from the walk, each type-checked; the same errors as the long
// path, raised in the same frame. With inline_values (natives and
// actions) eval_arg's steps for a value, a word holding one or a word
// holding a callable are taken here; a value with no operator after it is
// checked at once (nothing ran that could leave a code pending). Each case
// ends in its own check: one shared tail cost 3 to 30 instructions per
// unit on the benchmarks. stopped is set when a pending code ended the
// fetch (a flag of the caller's, which the compiler can follow, where a
// test of g_throw_code after the fetch costs a load and a branch).
// With a frame marked later (lazy: a call of an action with a fast helper),
// the frame is marked where the first argument needs it: one to evaluate
// or one to refuse (the cells pushed before are its arguments); a value
// taken as it stands needs none.
struct FrameLater {
    ValueCell* args;          // where the frame's cells begin
    const ValueCell* name;    // the calling word
    bool marked;
    void mark() {
        if (marked) return;
        marked = true;
        ValueCell* top = g_stack.top;
        g_stack.top = args;
        frame_mark(name, FRAME_BITS_NATIVE_FLAGGED);
        g_stack.top = top;
    }
};
template <bool inline_values, bool lazy = false>
__attribute__((always_inline)) inline u32 fetch_plain_args_body(const ValueCell* fn, EvalWalk& w,
                                                                u32 i, const ValueCell* name,
                                                                Node cache, u32 np,
                                                                bool& stopped,
                                                                FrameLater* later = nullptr) {
    // The cache's entries, read again after anything was evaluated (which
    // may move them); a value taken as it stands moves nothing.
    const ValueCell* ts = cache_cells(cache);
    for (u32 k = 0; k < np; k++) {
        if (ZAN_UNLIKELY(i >= w.end)) {
            if (lazy) later->mark();
            fire_no_arg(fn, name, k);
        }
        if (inline_values && ZAN_LIKELY(!g_interp.tracing)) {
            ValueCell* c = w.at(i);
            const ValueCell* callable = nullptr;
            const ValueCell* val;
            if (lazy && !later->marked) {
                // (A word without a value raises its error in the frame.)
                const ValueCell* wv = c->type() == TYPE_WORD ? word_value_if_available(c) : c;
                if (!wv) later->mark();
                val = !wv ? simple_value(c, &callable)
                          : wv == c ? (self_evaluating(c->type()) ? c : nullptr)
                                    : simple_word_value(wv, &callable);
            } else {
                val = simple_value(c, &callable);
            }
            if (val) {
                ValueCell* entry_top = g_stack.top;
                // (The type read before the push, which the compiler
                // cannot see leaves it as it was.)
                u32 vt = val->type();
                stack_push(val);
                const ValueCell* op = i + 1 < w.end ? op_cell(c + 1) : nullptr;
                if (!op) {
                    i++;
                    if (ZAN_UNLIKELY(!arg_type_ok(ts + k, vt))) {
                        if (lazy) later->mark();
                        fire_expect_arg(fn, name, k, val);
                    }
                    continue;
                }
                if (lazy) later->mark();
                i = eval_infix(w, i + 1, entry_top, true, op);
                if (ZAN_UNLIKELY(g_throw_code)) {
                    stopped = true;
                    return i;
                }
                check_arg(fn, name, cache, k, g_stack.top - 1);
                ts = cache_cells(cache);
                continue;
            }
            // (A set-word, as in either c: select m k [...], goes to
            // set_word_arg, which does what eval_expr does with it.)
            if (lazy) later->mark();
            if (callable || c->type() == TYPE_SET_WORD) {
                i = callable ? eval_word_call(w, i, callable, true, c) : set_word_arg(w, i);
                if (ZAN_UNLIKELY(g_throw_code)) {
                    stopped = true;
                    return i;
                }
                check_arg(fn, name, cache, k, g_stack.top - 1);
                ts = cache_cells(cache);
                continue;
            }
        }
        if (lazy) later->mark();
        i = fetch_checked_arg(fn, w, i, name, cache, k);
        if (ZAN_UNLIKELY(g_throw_code)) {
            stopped = true;
            return i;
        }
        ts = cache_cells(cache);
    }
    return i;
}

template <bool inline_values>
inline u32 fetch_plain_args(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                            Node cache, u32 np) {
    bool stopped = false;
    return fetch_plain_args_body<inline_values>(fn, w, i, name, cache, np, stopped);
}

// The positional arguments of a native!, action!, function! or routine!:
// the typeset entries at the head of the cache, each fetched and checked.
// With infix the caller has already counted the left operand on the stack:
// it is the first argument.
// Advances i past what they took and k to the first cache entry after
// them; false when a pending code stopped the fetch.
inline bool fetch_positional_args(const ValueCell* fn, EvalWalk& w, u32& i, const ValueCell* name,
                                  Node cache, u32 n, u32& k, u32 apply_mode, bool infix) {
    bool left = infix;
    for (; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        if (e->type() != TYPE_TYPESET) break;
        u32 mode = e->header & FETCH_MODE_MASK;
        if (mode == FETCH_RETURN) continue;
        if (left) {
            left = false;
        } else if (ZAN_LIKELY(mode == FETCH_WORD && i < w.end)) {
            i = eval_arg(w, i, infix);
            if (ZAN_UNLIKELY(g_throw_code)) return false;
        } else {
            i = fetch_one(w, i, mode, fn, name, cache, k, apply_mode, infix);
            if (ZAN_UNLIKELY(g_throw_code)) return false;
        }
        check_arg(fn, name, cache, k, g_stack.top - 1);
    }
    return true;
}

// The argument fetch of interp_fetch_args for a native! or action!.
u32 fetch_native_args(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                      const PathRefs* path, u32 apply_mode, bool infix, Fetched& f) {
    if (infix) g_stack.top++;  // the left operand is the first argument
    Node cache = cache_of(fn);
    ValueCell* base = g_stack.base;
    u32 n = cache_length(cache);
    u32 k = 0;
    if (ZAN_UNLIKELY(!fetch_positional_args(fn, w, i, name, cache, n, k, apply_mode, infix)))
        return i;
    // Refinements: positions stay -1 unless given. Their number is the
    // cache's last cell.
    f.nrefs = 0;
    if (k < n) {
        ValueCell* last = cache_cells(cache) + n - 1;
        if (last->type() == TYPE_INTEGER) f.nrefs = static_cast<u32>(integer_get(last));
    }
    // With no refinement of its own, a path or argument block that names
    // one still goes through the lookups below, which refuse it.
    if (f.nrefs == 0 && !path && !(apply_mode & 2)) return i;
    if (f.nrefs > MAX_REFINEMENTS) runtime_fatal(101, "too many refinements");
    f.clear_refs();

    if (apply_mode & 1) {
        // Every refinement in order: its flag, then its arguments.
        for (u32 r = k; r < n; r++) {
            ValueCell* e = cache_cells(cache) + r;
            if (e->type() != TYPE_REFINEMENT) continue;
            u32 ord = static_cast<u32>(word_index(e));
            ValueCell* mark = g_stack.top;
            i = fetch_one(w, i, FETCH_WORD, fn, name, cache, r, apply_mode, false);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
            bool on = truthy(mark);
            g_stack.top = mark;
            if (on) f.refs[ord - 1] = static_cast<i32>(g_stack.top - base);
            i = fetch_refinement_args(w, i, fn, name, cache, r, apply_mode, on);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
        return i;
    }
    if (apply_mode & 2) {
        // refinement! values in the argument block, each followed by its
        // flag and arguments.
        while (i < w.end && w.at(i)->type() == TYPE_REFINEMENT) {
            ValueCell rv = *w.at(i);
            rv.set_type(TYPE_WORD);
            bool dummy;
            u32 r = path_refinement(cache, &rv, name, &dummy);
            u32 ord = static_cast<u32>(word_index(cache_cells(cache) + r));
            if (f.refs[ord - 1] != -1) {
                ValueCell b = w.block();
                fire(Err::script_dup_refine, &b);
            }
            i++;
            ValueCell* mark = g_stack.top;
            i = fetch_one(w, i, FETCH_WORD, fn, name, cache, r, apply_mode, false);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
            bool on = truthy(mark);
            g_stack.top = mark;
            if (!on && (apply_mode & 4)) {
                u32 skip = refinement_arity(cache, r);
                i = i + skip < w.end ? i + skip : w.end;
                continue;
            }
            if (on) f.refs[ord - 1] = static_cast<i32>(g_stack.top - base);
            i = fetch_refinement_args(w, i, fn, name, cache, r, apply_mode, on);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    if (path) {
        EvalWalk& pw = *path->walk;
        for (u32 j = path->elem + 1; j < pw.end; j++) {
            bool on;
            u32 r = path_refinement(cache, pw.at(j), name, &on);
            u32 ord = static_cast<u32>(word_index(cache_cells(cache) + r));
            if (f.refs[ord - 1] != -1) {
                ValueCell p = pw.block();
                fire(Err::script_dup_refine, &p);
            }
            if (on) f.refs[ord - 1] = static_cast<i32>(g_stack.top - base);
            i = fetch_refinement_args(w, i, fn, name, cache, r, apply_mode, on);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    return i;
}

// The frame's cells after the parameters of a call that names no
// refinement (SPEC_ABSENT_REFS), from cache entry k: false for each
// refinement and none for each of its arguments, then the locals, as
// fetch_function_args fills them.
void spec_absent_tail(Node cache, u32 k) {
    u32 n = cache_length(cache);
    for (; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        u32 t = e->type();
        if (t == TYPE_REFINEMENT) {
            logic_box(stack_push_cell(), false);
        } else if (t == TYPE_TYPESET) {
            if ((e->header & FETCH_MODE_MASK) != FETCH_RETURN) none_box(stack_push_cell());
        } else {
            i32 locals = integer_get(e);
            if (locals > 0) {
                logic_box(stack_push_cell(), false);
                for (i32 l = 1; l < locals; l++) none_box(stack_push_cell());
            }
            return;
        }
    }
}

// The plain parameters of a SPEC_SHORT or SPEC_ABSENT_REFS call.
template <bool inline_values>
inline u32 fetch_short_params(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                              Node cache, u32 np) {
    if (np == 1 && ZAN_LIKELY(i < w.end)) return fetch_checked_arg(fn, w, i, name, cache, 0);
    return fetch_plain_args<inline_values>(fn, w, i, name, cache, np);
}

// The arguments of a SPEC_ABSENT_REFS call that names no refinement: the
// parameters the short way, the rest of the frame absent.
u32 fetch_absent_refs_args(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                           SpecInfo si) {
    u32 np = spec_params(si.digest);
    i = fetch_short_params<true>(fn, w, i, name, si.cache, np);
    if (ZAN_LIKELY(!g_throw_code)) spec_absent_tail(si.cache, np);
    return i;
}

// The argument fetch for a function! or routine!: refinements are logic!
// slots followed by their arguments, in spec order; the locals follow.
u32 fetch_function_args(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                        const PathRefs* path, u32 apply_mode, bool infix) {
    // Plain parameters before the refinements (SPEC_ABSENT_REFS) are
    // fetched the short way; with no refinement named, so is the rest.
    u32 short_params = 0;
    if (ZAN_LIKELY(!infix && !apply_mode)) {
        SpecInfo si = spec_info(fn);
        if (si.digest & SPEC_ABSENT_REFS) {
            if (!path) return fetch_absent_refs_args(fn, w, i, name, si);
            short_params = spec_params(si.digest);
            i = fetch_short_params<true>(fn, w, i, name, si.cache, short_params);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    if (infix) g_stack.top++;  // the left operand is the first argument
    Node cache = cache_of(fn);
    ValueCell* base = g_stack.base;
    u32 n = cache_length(cache);
    u32 k = short_params;
    if (!short_params &&
        ZAN_UNLIKELY(!fetch_positional_args(fn, w, i, name, cache, n, k, apply_mode, infix)))
        return i;
    // (A path or argument block naming a refinement of a function that has
    // none goes on to the lookups below, which refuse it.)
    if (k >= n && !path && !(apply_mode & 2)) return i;
    // Refinement slots and their arguments.
    i32 locals = 0;
    for (u32 r = k; r < n; r++) {
        ValueCell* e = cache_cells(cache) + r;
        u32 t = e->type();
        if (t == TYPE_REFINEMENT) {
            if (apply_mode & 1) {
                ValueCell* mark = g_stack.top;
                i = fetch_one(w, i, FETCH_WORD, fn, name, cache, r, apply_mode, false);
                if (ZAN_UNLIKELY(g_throw_code)) return i;
                logic_box(mark, truthy(mark));
                i = fetch_refinement_args(w, i, fn, name, cache, r, apply_mode, true);
                if (ZAN_UNLIKELY(g_throw_code)) return i;
                // skip its argument entries
                while (r + 1 < n && (cache_cells(cache) + r + 1)->type() == TYPE_TYPESET) r++;
                continue;
            }
            logic_box(stack_push_cell(), false);
        } else if (t == TYPE_TYPESET) {
            if ((e->header & FETCH_MODE_MASK) != FETCH_RETURN) none_push();
        } else if (t == TYPE_INTEGER) {
            locals = integer_get(e);
            break;
        }
    }
    // Refinements given in the argument block (apply) or in the path.
    auto give = [&](u32 r, bool on, bool skip_off) -> bool {
        ValueCell* e = cache_cells(cache) + r;
        u32 slot = static_cast<u32>(word_index(e));
        if (base[slot].type() == TYPE_LOGIC && logic_get(&base[slot])) return false;
        if (!on && skip_off) {
            u32 a = refinement_arity(cache, r);
            i = i + a < w.end ? i + a : w.end;
            return true;
        }
        if (on) logic_box(base + slot, true);
        ValueCell* mark = g_stack.top;
        i = fetch_refinement_args(w, i, fn, name, cache, r, apply_mode, true);
        if (ZAN_UNLIKELY(g_throw_code)) return true;
        u32 got = static_cast<u32>(g_stack.top - mark);
        if (on)
            for (u32 a = 0; a < got; a++) base[slot + 1 + a] = mark[a];
        g_stack.top = mark;
        return true;
    };
    if (apply_mode & 2) {
        while (i < w.end && w.at(i)->type() == TYPE_REFINEMENT) {
            ValueCell rv = *w.at(i);
            rv.set_type(TYPE_WORD);
            bool dummy;
            u32 r = path_refinement(cache, &rv, name, &dummy);
            i++;
            ValueCell* mark = g_stack.top;
            i = fetch_one(w, i, FETCH_WORD, fn, name, cache, r, apply_mode, false);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
            bool on = truthy(mark);
            g_stack.top = mark;
            if (!give(r, on, (apply_mode & 4) != 0)) {
                ValueCell b = w.block();
                fire(Err::script_dup_refine, &b);
            }
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    if (path) {
        EvalWalk& pw = *path->walk;
        for (u32 j = path->elem + 1; j < pw.end; j++) {
            bool on;
            u32 r = path_refinement(cache, pw.at(j), name, &on);
            if (!give(r, on, false)) {
                ValueCell p = pw.block();
                fire(Err::script_dup_refine, &p);
            }
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    if (locals > 0) {
        logic_box(stack_push_cell(), false);
        for (i32 l = 1; l < locals; l++) none_push();
    }
    return i;
}

// The argument fetch of a routine! or of a function! that does not run
// through the walker's own body path (a library function): the short path
// when the parameter list holds nothing but plain parameters (and locals)
// and the call gives no refinement, else fetch_function_args. Both push
// the same cells and raise the same errors in the same frame.
u32 fetch_callee_args(const ValueCell* fn, EvalWalk& w, u32 i, const ValueCell* name,
                      const PathRefs* path, u32 apply_mode, bool infix) {
    if (ZAN_LIKELY(!infix && !path && !apply_mode)) {
        SpecInfo si = spec_info(fn);
        if (ZAN_LIKELY(si.digest & SPEC_SHORT)) {
            u32 np = spec_params(si.digest);
            i = np == 1 && ZAN_LIKELY(i < w.end)
                    ? fetch_checked_arg(fn, w, i, name, si.cache, 0)
                    : fetch_plain_args<false>(fn, w, i, name, si.cache, np);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
            if (si.digest & SPEC_LOCALS) {
                u32 locals = spec_local_count(si.digest);
                if (locals > 0) {
                    logic_box(stack_push_cell(), false);
                    for (u32 l = 1; l < locals; l++) none_push();
                }
            }
            return i;
        }
    }
    return fetch_function_args(fn, w, i, name, path, apply_mode, infix);
}

// The context handed to a function: the parent object's, the maker's
// integer, or the context of the frame's word.
Node choose_context(const ValueCell* fn, const ValueCell* name, const ValueCell* parent) {
    if (parent && parent->type() == TYPE_OBJECT && context_of(parent) != g_global_ctx)
        return context_of(parent);
    const ValueCell* extra = function_more(fn, MORE_EXTRA);
    if (extra->type() == TYPE_INTEGER) return static_cast<Node>(integer_get(extra));
    return word_binding(name);
}


// The callable an op! stands for.
ValueCell op_callable(const ValueCell* op) {
    u32 t = op_wrapped_type(op);
    if (t == TYPE_FUNCTION || t == TYPE_ROUTINE)
        return *function_more(op, MORE_CALLABLE);
    ValueCell c = *op;
    c.header = t;
    return c;
}

// Runs a native or action whose two operands are already pushed at the
// frame base (the generic path of an infix operator when the inline one
// does not apply): the frame is marked below them, both are type-checked.
void run_ready_binary(const ValueCell* fn, const ValueCell* name, ValueCell* left, bool push) {
    g_stack.top = left;
    frame_mark(name, FRAME_BITS_NATIVE_FLAGGED);
    g_stack.top = left + 2;
    Node cache = cache_of(fn);
    u32 n = cache_length(cache), seen = 0;
    for (u32 k = 0; k < n && seen < 2; k++) {
        ValueCell* e = cache_cells(cache) + k;
        if (e->type() != TYPE_TYPESET) break;
        if ((e->header & FETCH_MODE_MASK) == FETCH_RETURN) continue;
        check_arg(fn, name, cache, k, left + seen);
        seen++;
    }
    if (fn->type() == TYPE_NATIVE) {
        u32 idx = callable_entry(fn);
        NativeEntry e = idx - 1 < NATIVES_TABLE_SIZE ? g_natives[idx - 1] : nullptr;
        if (!e) e = native_not_done;
        e(false, nullptr);
    } else {
        call_action_entry(callable_entry(fn), nullptr, 0);
    }
    if (ZAN_UNLIKELY(g_throw_code)) return;
    frame_unwind(push);
}

}  // namespace

// ---- walks ----------------------------------------------------------------------------------------

void EvalWalk::reload() {
    SeriesBuffer* b = node_buffer(series_node(&held.v));
    slot = &node_slot(series_node(&held.v));
    buf = *slot;
    cells = b->head_cells();
    tail = b->tail;
    tailp = &b->tail;
    // A block that shrank under its own evaluation ends where it now ends.
    // The cells between its tail and the walk's old end are no longer the
    // block's (the collector does not keep what they refer to): a part of
    // the walk still reading them (an expression that had begun) reads
    // unset values there instead.
    u32 n = b->used_bytes() / sizeof(ValueCell);
    if (end > n) {
        u32 room = (b->end_ref() - b->head) / sizeof(ValueCell);
        for (u32 k = n; k < end && k < room; k++) unset_box(cells + k);
        end = n;
    }
}

ValueCell* EvalWalk::reload_at(u32 i) {
    reload();
    return cells + i;
}

// ---- values ---------------------------------------------------------------------------------------

ValueCell* word_value_slow(ValueCell* word) { return context_get(word); }

GlobalValues g_global_values{};

void global_values_refresh() {
    g_global_values.buffer = node_slot(g_global_values.values);
    g_global_values.head = node_buffer(g_global_values.values)->head_cells();
}

void word_assign(ValueCell* word, const ValueCell* value) {
    Node n = word_binding(word);
    i32 idx = word_index(word);
    if (ZAN_LIKELY(n != 0 && idx >= 0)) {
        if (n == g_global_values.ctx) {
            *global_value_slot(static_cast<u32>(idx)) = *value;
            return;
        }
        ValueCell* ctx = context_cell(n);
        u32 vals = context_values(ctx);
        if (ZAN_LIKELY(vals != 0)) {
            if (ctx->header & CONTEXT_VALUES_ON_STACK) {
                hptr<ValueCell>(vals)[idx] = *value;
                return;
            }
            if (context_kind(ctx) == CTX_GLOBAL) {
                node_buffer(vals)->head_cells()[idx] = *value;
                return;
            }
        }
    }
    context_set(word, value);
}

namespace {
// A call of an action number out of range, or of one not built.
[[noreturn]] __attribute__((cold)) void action_entry_fault(u32 n) {
    if (n < 1 || n > ACT_COUNT) runtime_fatal(101, "bad action number");
    fire(Err::internal_not_done);
}

// Every refinement position absent: the positions of a call that names none.
constexpr i32 kNoRefs[MAX_REFINEMENTS] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1};

// An action's table entry called with four or more refinement positions.
void call_action_wide(ActionEntry e, const i32* r, u32 count) {
    if (!action_entry_call(e, r, count)) runtime_fatal(101, "too many refinements for an action");
}

// An action's table entry called with four or more positions, all absent
// (a call that names no refinement).
__attribute__((noinline)) void call_action_absent(ActionEntry e, u32 count) {
    using I = i32;
    constexpr I a = -1;
    switch (count) {
        case 4: reinterpret_cast<void (*)(I, I, I, I)>(e)(a, a, a, a); break;
        case 5: reinterpret_cast<void (*)(I, I, I, I, I)>(e)(a, a, a, a, a); break;
        case 6: reinterpret_cast<void (*)(I, I, I, I, I, I)>(e)(a, a, a, a, a, a); break;
        case 7: reinterpret_cast<void (*)(I, I, I, I, I, I, I)>(e)(a, a, a, a, a, a, a); break;
        case 8:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I)>(e)(a, a, a, a, a, a, a, a);
            break;
        case 9:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I)>(e)(a, a, a, a, a, a, a, a, a);
            break;
        case 10:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I, I)>(e)(a, a, a, a, a, a, a, a, a,
                                                                        a);
            break;
        case 11:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I, I, I)>(e)(a, a, a, a, a, a, a, a,
                                                                           a, a, a);
            break;
        default: call_action_wide(e, kNoRefs, count); break;
    }
}

// Calls action number n's table entry with the refinement positions; the
// common calls (up to three positions, or all absent) made without the
// table of arities.
template <bool absent>
__attribute__((always_inline)) inline void call_action_body(u32 n, const i32* r, u32 count) {
    if (ZAN_UNLIKELY(n - 1 >= ACT_COUNT)) action_entry_fault(n);
    ActionEntry e = g_generic_actions[n - 1];
    if (ZAN_UNLIKELY(!e)) action_entry_fault(n);
    using I = i32;
    if (ZAN_LIKELY(count == 0)) {
        reinterpret_cast<void (*)()>(e)();
        return;
    }
    switch (count) {
        case 1: reinterpret_cast<void (*)(I)>(e)(r[0]); break;
        case 2: reinterpret_cast<void (*)(I, I)>(e)(r[0], r[1]); break;
        case 3: reinterpret_cast<void (*)(I, I, I)>(e)(r[0], r[1], r[2]); break;
        default:
            if (absent) call_action_absent(e, count);
            else call_action_wide(e, r, count);
            break;
    }
}
template <bool absent = false>
inline void call_action(u32 n, const i32* r, u32 count) { call_action_body<absent>(n, r, count); }
}  // namespace

void call_action_entry(u32 n, const i32* r, u32 count) { call_action(n, r, count); }

void settle_at(CallFrame* frame) {
    while (g_stack.ctop - 1 > frame) {
        if ((g_stack.ctop - 1)->kind() == FRAME_FUNCTION) stack_unwind_func_last();
        else stack_unwind_last();
    }
    stack_keep();
}

// ---- interruption ---------------------------------------------------------------------------------

// Takes a pending Ctrl-C: the global function _interrupt decides (the
// console stops the command like halt, a script ends). Without one (the
// environment is not built yet) the process ends with the interrupted
// status. Afterwards g_throw_code tells whether a throw is on its way.
__attribute__((noinline)) void take_interrupt() {
    g_interrupt_pending = 0;
    g_interrupts_taken++;
    u32 symbol = symbol_make("_interrupt");
    const ValueCell* handler = global_value_ptr(symbol);
    if (!handler || handler->type() != TYPE_FUNCTION) std::exit(INTERRUPTED_STATUS);
    ValueCell* mark = g_stack.top;
    ValueCell* code = block_push_new(1);
    ValueCell word;
    word_make_at(symbol, &word);
    block_append_cell(code, &word);
    interp_eval_block(code, false);
    if (!g_throw_code) g_stack.top = mark;
}

void interp_take_interrupt() {
    if (!g_interrupt_pending) return;
    take_interrupt();
    if (g_throw_code) raise_code(g_throw_code);
}

namespace {
// The end of an expression whose head left its value (at entry_top, or in
// the result cell): the operators after it (with infix), then the trace
// of the expression.
__attribute__((always_inline)) inline u32 expr_tail(EvalWalk& w, u32 i, ValueCell* entry_top, bool push, bool infix) {
    if (infix) {
        if (const ValueCell* op = op_at(w, i)) {
            i = eval_infix(w, i, entry_top, push, op);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    }
    if (ZAN_UNLIKELY(g_interp.tracing) && !push)
        interp_trace_event(TRACE_EXPR, &w.block(), trace_offset(w, i), nullptr, stack_result());
    return i;
}

// expr_tail with the operators after it, telling where it ended and what
// its look-ahead found (see CallEnd; nothing when tracing, whose events may
// run code).
__attribute__((always_inline)) inline CallEnd expr_tail_ahead(EvalWalk& w, u32 i,
                                                              ValueCell* entry_top, bool push) {
    const ValueCell* next = word_slot_at(w, i);
    if (next && next->type() == TYPE_OP) {
        i = eval_infix(w, i, entry_top, push, next);
        if (ZAN_UNLIKELY(g_throw_code)) return CallEnd{i, nullptr};
        next = nullptr;
    }
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        next = nullptr;
        if (!push)
            interp_trace_event(TRACE_EXPR, &w.block(), trace_offset(w, i), nullptr,
                               stack_result());
    }
    return CallEnd{i, next};
}
}  // namespace

// ---- blocks -----------------------------------------------------------------------------------------

namespace {
// The value of the word after a set-word (next, read since the last
// allocation) when it holds a callable, else null: the set-word's frame
// then calls it at once, without looking the word up again.
inline const ValueCell* set_word_callable(const ValueCell* next) {
    if (next->type() != TYPE_WORD) return nullptr;
    const ValueCell* v = word_value_if_available(next);
    return v && is_callable_type(v->type()) ? v : nullptr;
}

// A set-word in its native frame (eval_set_word without its frameless
// form).
// fn: the value of the word after the set-word when it holds a callable
// (read since the last allocation), or null; c: the set-word's cell, read
// since the last allocation.
// The end it gives tells what the look-ahead after the value's call found
// when the assignment cannot have changed it (else null).
// (One instance for each of push's values.)
template <bool push>
CallEnd eval_set_word_framed(EvalWalk& w, u32 i, const ValueCell* fn, const ValueCell* c);
// The statements after a statement that ended at end.i, as long as each
// begins with a word that the look-ahead of the one before found holding
// a native or action: each is called at once, as the walk's next round
// would call it (its position set, the stack reset; tracing is off, or
// the look-ahead would have told nothing), without looking its word up
// again. Returns where the last one ended (a code may be pending).
// (The rounds out of line, in the walk only their test.)
__attribute__((noinline)) u32 native_statements_chain(EvalWalk& w, CallEnd end) {
    do {
        const ValueCell* fn = end.next;
        // (A Ctrl-C is the walk's to take, at its next statement.)
        if (ZAN_UNLIKELY(g_interrupt_pending)) break;
        if (fn->type() != TYPE_NATIVE && fn->type() != TYPE_ACTION) break;
        stack_reset();
        series_set_index(&g_interp.position, static_cast<i32>(end.i));
        end = native_word_call_statement(w, end.i, fn, w.at(end.i));
    } while (end.next);
    return end.i;
}
inline u32 native_statements_after(EvalWalk& w, CallEnd end) {
    if (ZAN_LIKELY(!end.next)) return end.i;
    return native_statements_chain(w, end);
}

// Evaluates the expressions of a walk from index i (its start, or where a
// loop's pure run of the block stopped) in the top frame (marked by the
// caller), the last value in its result cell; an empty walk gives unset!.
// Returns the pending code of an exit that goes on (0 when none).
// outer: null, or the position a caller saved for several walks in turn
// (the rounds of a loop), which interrupts and the entry's event see as
// the position before the walk, as they would without it.
__attribute__((always_inline)) inline u32 run_walk_body(EvalWalk& w, CallFrame* frame, u32 i,
                                                        const ValueCell* outer = nullptr) {
    if (ZAN_UNLIKELY(g_interrupt_pending)) {
        if (outer) stack_copy_cell(&g_interp.position, outer);
        take_interrupt();
        if (g_throw_code) return g_throw_code;
    }
    std::optional<PositionGuard> pos;
    if (!outer) pos.emplace();
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        if (outer) stack_copy_cell(&g_interp.position, outer);
        interp_trace_event(TRACE_ENTER, &w.block(), 0, nullptr, nullptr);
    }
    if (i >= w.end) {
        unset_box(stack_result());
        stack_keep();
    } else {
        stack_copy_cell(&g_interp.position, &w.block());
        while (i < w.end) {
            series_set_index(&g_interp.position, static_cast<i32>(i));
            // A Ctrl-C stops the block at the next statement, whatever the
            // statement before it was.
            if (ZAN_UNLIKELY(g_interrupt_pending)) {
                take_interrupt();
                if (g_throw_code) goto pending;
            }
            if (ZAN_LIKELY(!g_interp.tracing)) {
                ValueCell* c = w.at(i);
                if (c->type() == TYPE_SET_WORD) {
                    // What eval_expr does with a set-word, without its
                    // tests of the cell.
                    if (ZAN_LIKELY(!g_interrupt_pending)) {
                        const ValueCell* fn = i + 1 < w.end ? set_word_callable(c + 1) : nullptr;
                        ValueCell* entry_top = g_stack.top;
                        CallEnd end = eval_set_word_framed<false>(w, i, fn, c);
                        i = end.i;
                        if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                        // A look-ahead that found no operator at i, with
                        // nothing run since, would find none again.
                        if (!end.next) {
                            i = expr_tail(w, i, entry_top, false, true);
                        } else {
                            i = native_statements_after(w, end);
                        }
                        if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                        if (i < w.end) stack_reset();
                        continue;
                    }
                }
                // A value or a plain word standing alone needs no call.
                // (Nothing since c was read allocates: c is still valid.)
                const ValueCell* fn = nullptr;
                const ValueCell* val = simple_value(c, &fn);
                if (fn) {
                    if (fn->type() == TYPE_NATIVE || fn->type() == TYPE_ACTION)
                        i = native_statements_after(w, native_word_call_statement(w, i, fn, c));
                    else
                        i = other_word_call(w, i, fn, false, c);
                    if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    if (i < w.end) stack_reset();
                    continue;
                }
                if (val) {
                    ValueCell* entry_top = g_stack.top;
                    stack_set_last_reset(val);
                    i++;
                    const ValueCell* op = i < w.end ? op_cell(c + 1) : nullptr;
                    if (op) {
                        i = eval_infix(w, i, entry_top, false, op);
                        if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    }
                    if (i < w.end) stack_reset();
                    continue;
                }
                if (c->type() == TYPE_PAREN && ZAN_LIKELY(!g_interrupt_pending)) {
                    // eval_expr's work on a paren, without its call.
                    ValueCell* entry_top = g_stack.top;
                    eval_paren_p(c, false);
                    if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    i = expr_tail(w, i + 1, entry_top, false, true);
                    if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    if (i < w.end) stack_reset();
                    continue;
                }
            }
            i = eval_expr(w, i, false, false, false);
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            if (i < w.end) stack_reset();
        }
        // One that came during the last statement is taken here, inside
        // the catches and tries around the block, not by whatever the
        // caller runs next.
        if (ZAN_UNLIKELY(g_interrupt_pending)) {
            take_interrupt();
            if (g_throw_code) goto pending;
        }
    }
    if (false) {
    pending:
        // A return aimed at this frame (marked by do/trace) ends the block
        // with the returned value.
        if (!pending_return_at(frame)) return g_throw_code;
        g_throw_code = 0;
        stack_clear_body_flag(&frame->header);
        stack_keep();
    }
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_EXIT, &w.block(), -1, nullptr, stack_result());
    return 0;
}

inline u32 run_walk(EvalWalk& w, CallFrame* frame, u32 i) { return run_walk_body(w, frame, i); }
}  // namespace

u32 eval_block_p(const ValueCell* block, bool chain) {
    EvalWalk w(block);
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (run_walk(w, f, w.start)) return g_throw_code;
    frame_unwind(!chain);
    return 0;
}

u32 eval_block_paused_p(const ValueCell* block, bool chain, u32 pause,
                        bool (*rest)(void*), void* arg) {
    EvalWalk w(block);
    u32 end = w.end;
    if (pause <= w.start || pause >= end) return eval_block_p(block, chain);
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    w.end = pause;
    if (run_walk(w, f, w.start)) return g_throw_code;
    // (A block that shrank under its walk has ended.)
    if (w.end == pause) {
        w.end = end;
        // What the walk does between two statements.
        stack_reset();
        if (!rest(arg) && run_walk(w, f, pause)) return g_throw_code;
    }
    frame_unwind(!chain);
    return 0;
}

// A branch holding nothing but a value or a word with a plain value (such
// as [n]) needs no frame when tracing is off: nothing in it can call,
// allocate or raise an error. Its value goes where the branch's would (the
// result cell, and on top as the frame's pop leaves it), after the frame's
// overflow check.
u32 eval_branch_p(const ValueCell* block) {
    SeriesBuffer* b = node_buffer(series_node(block));
    u32 head = series_head(block);
    if (head + 1 == b->used_bytes() / sizeof(ValueCell) && ZAN_LIKELY(!g_interp.tracing) &&
        ZAN_LIKELY(!g_interrupt_pending)) {
        if (const ValueCell* val = simple_value_quiet(b->head_cells() + head)) {
            if (ZAN_UNLIKELY(g_stack.ctop >= g_stack.climit)) stack_overflow();
            ValueCell* res = g_stack.top;
            stack_copy_cell(res, val);
            g_stack.top = res + 1;
            stack_copy_cell(g_stack.base, res);
            return 0;
        }
    }
    EvalWalk w(block);
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (run_walk(w, f, w.start)) return g_throw_code;
    frame_unwind(false);
    return 0;
}

u32 eval_branch_from_p(const ValueCell* block, u32 from) {
    if (from == series_head(block)) return eval_branch_p(block);
    EvalWalk w(block);
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (run_walk(w, f, from)) return g_throw_code;
    frame_unwind(false);
    return 0;
}

namespace {
// A loop's block run once more from walk index from, in its own frame.
__attribute__((always_inline)) inline u32 walk_again(EvalWalk& w, u32 from) {
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (run_walk(w, f, from)) return g_throw_code;
    frame_unwind(false);
    return 0;
}
}  // namespace

u32 eval_walk_again_p(EvalWalk& w) {
    w.restart();
    return walk_again(w, w.start);
}

// Readies the body frame shared by a loop's walker rounds for the next
// round: the kept frame gets its header back, or, when the last round's
// step had to pop it, a new one is marked.
__attribute__((always_inline)) static inline void rearm_round_frame(CallFrame*& f, u32& header) {
    if (ZAN_LIKELY(f != nullptr)) {
        f->header = header;
        stack_reset();
    } else {
        stack_reset();
        f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
        header = f->header;
    }
}

// The rounds share one body frame and one saved position: a round that
// ends normally leaves the frame as its mark made it (its base the loop's
// result cell, which the next round's mark would take again), so the next
// round only resets the top and the header. Nothing between two rounds can
// see the frame or the position but word_assign (which may raise an
// error): before it both are put back as they were between rounds.
u32 eval_counted_rounds_p(EvalWalk& w, ValueCell* word, i32& k, i32 count) {
    if (k > count) return 0;
    PositionGuard pos;
    CallFrame* f = nullptr;
    u32 header = 0;
    // The counter's context and its values on the stack when last looked
    // up: while the context still holds the same values there, the slot
    // is the same.
    Node cctx = 0;
    u32 cvals = 0;
    ValueCell* cslot = nullptr;
    // (The round's number in a register, written to k before anything
    // that may leave with it.)
    for (i32 n = k; n <= count; k = ++n) {
        if (word) {
            ValueCell* slot = nullptr;
            if (cslot) {
                const ValueCell* cc = context_cell(cctx);
                if (context_values(cc) == cvals && (cc->header & CONTEXT_VALUES_ON_STACK))
                    slot = cslot;
            }
            if (!slot) {
                slot = word_slot_direct(word);
                Node n = word_binding(word);
                cslot = nullptr;
                if (slot && n != g_global_values.ctx &&
                    (context_cell(n)->header & CONTEXT_VALUES_ON_STACK)) {
                    cctx = n;
                    cvals = context_values(context_cell(n));
                    cslot = slot;
                }
            }
            if (slot) {
                integer_box(slot, n);
            } else {
                if (f) {
                    frame_unwind(false);
                    stack_copy_cell(&g_interp.position, &pos.saved);
                    f = nullptr;
                }
                ValueCell counter;
                integer_box(&counter, n);
                word_assign(word, &counter);
            }
        }
        rearm_round_frame(f, header);
        w.restart();
        if (run_walk_body(w, f, w.start, &pos.saved)) return g_throw_code;
    }
    frame_unwind(false);
    return 0;
}

// The blocks share one frame and one saved position, as the rounds of
// repeat do; a condition whose value ends the loop or raises its error is
// tested with the frame popped and the position put back.
u32 eval_while_rounds_p(EvalWalk& cond, EvalWalk& body, bool& in_cond) {
    PositionGuard pos;
    EvalWalk* w = &cond;
    stack_reset();
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    u32 header = f->header;
    for (;;) {
        in_cond = w == &cond;
        w->restart();
        if (run_walk_body(*w, f, w->start, &pos.saved)) return g_throw_code;
        if (in_cond) {
            const ValueCell* r = stack_result();
            if (ZAN_UNLIKELY(r->type() == TYPE_UNSET || !truthy(r))) {
                frame_unwind(false);
                stack_copy_cell(&g_interp.position, &pos.saved);
                strict_true(stack_result());  // (unset! raises its error)
                return 0;
            }
            w = &body;
        } else {
            w = &cond;
        }
        f->header = header;
        stack_reset();
    }
}

u32 eval_until_rounds_p(EvalWalk& body) {
    PositionGuard pos;
    stack_reset();
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    u32 header = f->header;
    for (;;) {
        body.restart();
        if (run_walk_body(body, f, body.start, &pos.saved)) return g_throw_code;
        const ValueCell* r = stack_result();
        if (ZAN_UNLIKELY(r->type() == TYPE_UNSET || truthy(r))) {
            frame_unwind(false);
            stack_copy_cell(&g_interp.position, &pos.saved);
            strict_true(stack_result());  // (unset! raises its error)
            return 0;
        }
        f->header = header;
        stack_reset();
    }
}

// The rounds share one body frame and one saved position, as repeat's do;
// a step that needs more than quick can give is taken with the frame popped
// and the position put back, as the loop takes it between separate rounds.
u32 eval_stepped_rounds_p(EvalWalk& w, const RoundStep& step) {
    PositionGuard pos;
    CallFrame* f = nullptr;
    u32 header = 0;
    for (;;) {
        i32 q = f ? step.quick(step.state) : -1;
        if (q <= 0 && f) {
            frame_unwind(false);
            stack_copy_cell(&g_interp.position, &pos.saved);
            f = nullptr;
        }
        if (q == 0) {
            stack_reset();
            return 0;
        }
        if (q < 0) {
            stack_reset();
            if (!step.full(step.state)) return 0;
        }
        rearm_round_frame(f, header);
        w.restart();
        if (run_walk_body(w, f, w.start, &pos.saved)) return g_throw_code;
    }
}

u32 eval_walk_resume_p(EvalWalk& w, u32 from) {
    w.restart();
    return walk_again(w, from);
}

u32 eval_walk_rest_p(EvalWalk& w, u32 from, u32 end) {
    w.restart();
    // (A block that shrank meanwhile ends where it now ends.)
    if (end < w.end) w.end = end;
    return walk_again(w, from);
}

u32 eval_next(EvalWalk& w, u32 i, bool push) {
    frame_mark(g_words.n.body, FRAME_BITS_NATIVE_FLAGGED);
    i = eval_expr(w, i, false, push, false);
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    frame_unwind(push);
    return i;
}

// A paren's contents are evaluated as a block inside the native frame that
// the paren opens (one frame, where a block of its own would add another).
void eval_paren_p(const ValueCell* paren, bool push) {
    EvalWalk w(paren);
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_NATIVE_FLAGGED);
    if (run_walk(w, f, w.start)) return;
    frame_unwind(push);
}

namespace {

[[noreturn]] __attribute__((noinline)) void fire_word_value(const ValueCell* word, u32 t) {
    ValueCell wd = *word;
    fire(t == TYPE_UNSET ? Err::script_no_value : Err::script_no_op_arg, &wd);
}

__attribute__((noinline)) void trace_fetch(EvalWalk& w, u32 i) {
    ValueCell f = *w.at(i);
    interp_trace_event(TRACE_FETCH, &w.block(), trace_offset(w, i), nullptr, &f);
}

// A set-path: the value evaluated (pushed) in a native frame named
// set-path, then stored through the path; the value is the expression's.
__attribute__((noinline)) u32 eval_set_path(EvalWalk& w, u32 i, bool push) {
    ValueCell sp = *w.at(i);
    if (ZAN_UNLIKELY(i + 1 >= w.end)) fire(Err::script_need_value, &sp);
    frame_mark(g_words.n.set_path, FRAME_BITS_NATIVE_FLAGGED);
    u32 next = eval_expr(w, i + 1, false, true, false);
    if (ZAN_UNLIKELY(g_throw_code)) return next;
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_SET, &w.block(), trace_offset(w, i), &sp, g_stack.base);
    ValueCell value = *g_stack.base;
    eval_path(w, i, &sp, PATH_SET, true, &value, false);
    *g_stack.base = value;
    frame_unwind(push);
    return next;
}

// The expressions that are not the everyday ones: paths, get-words,
// lit-words, literal functions, operators and issues.
// (eval_expr has offered its paths to the quick walk already.)
__attribute__((noinline)) u32 eval_expr_rare(EvalWalk& w, u32 i, bool push, bool no_call) {
    ValueCell* v = w.at(i);
    switch (v->type()) {
        case TYPE_PATH: {
            ValueCell p = *v;
            return eval_path_walk(w, i, &p, PATH_NORMAL, push, nullptr, false);
        }
        case TYPE_GET_PATH: {
            ValueCell p = *v;
            return eval_path_walk(w, i, &p, PATH_GET, push, nullptr, false);
        }
        case TYPE_GET_WORD: {
            ValueCell gw = *v;
            store_value(word_value(&gw), push);
            trace_push(w, i, push);
            return i + 1;
        }
        case TYPE_LIT_WORD: {
            ValueCell lw = *v;
            lw.set_type(TYPE_WORD);
            store_value(&lw, push);
            trace_push(w, i, push);
            return i + 1;
        }
        case TYPE_LIT_PATH: {
            ValueCell lp = *v;
            lp.set_type(TYPE_PATH);
            set_block_extra(&lp, 0);
            store_value(&lp, push);
            trace_push(w, i, push);
            return i + 1;
        }
        case TYPE_NATIVE:
        case TYPE_ACTION:
        case TYPE_FUNCTION:
        case TYPE_ROUTINE: {
            ValueCell fn = *v;
            if (no_call) {
                store_value(&fn, push);
                trace_push(w, i, push);
                return i + 1;
            }
            return eval_code(&fn, w, i + 1, push, g_words.n.anon, nullptr, nullptr, 0, false);
        }
        case TYPE_OP:
            fire(Err::internal_not_done);
        case TYPE_ISSUE: {
            if (i + 1 < w.end && w.at(i + 1)->type() == TYPE_BLOCK) {
                u32 s = symbol_resolve(word_symbol(w.at(i)));
                if (s == symbol_resolve(g_sym.system) || s == symbol_resolve(g_sym.system_global))
                    fire(Err::internal_zan_system);
            }
            store_value(w.at(i), push);
            trace_push(w, i, push);
            return i + 1;
        }
        default:
            store_value(v, push);
            trace_push(w, i, push);
            return i + 1;
    }
}

// An operator after a value: the generic call (tracing, a missing right
// operand, or an operator without an inline path).
__attribute__((noinline)) u32 eval_infix_call(EvalWalk& w, u32 i, bool push, ValueCell* op,
                                              ValueCell* opword) {
    ValueCell fnv = op_callable(op);
    return eval_code(&fnv, w, i + 1, push, opword, nullptr, nullptr, 0, true);
}

// An operator with an inline path whose operands the step did not answer
// (another datatype, an error to raise, or no room left on the stacks):
// the comparison or the action runs on the two pushed operands.
__attribute__((noinline)) void eval_infix_generic(ValueCell* left, i32 code, ValueCell* op,
                                                  ValueCell* opword) {
    ValueCell right = left[1];
    u32 lt = left->type(), rt = right.type();
    if (code >= 16) {
        g_stack.top = left + 1;
        fastop_compare_top(code - 16, opword, &right);
    } else if ((lt == TYPE_INTEGER && rt == TYPE_INTEGER && code != MATH_DIVIDE) ||
               (lt == TYPE_FLOAT && rt == TYPE_FLOAT && code <= MATH_MULTIPLY)) {
        g_stack.top = left + 1;
        fastop_math_top(code, opword, &right);
    } else {
        ValueCell fnv = op_callable(op);
        run_ready_binary(&fnv, opword, left, true);
    }
}

}  // namespace

namespace {

// A set-word: the value of the next expression assigned to the word, in a
// native frame named by the set-word.
__attribute__((noinline)) u32 eval_set_word(EvalWalk& w, u32 i, bool push) {
    const ValueCell* fn = nullptr;
    if (ZAN_LIKELY(!g_interp.tracing) && i + 1 < w.end) fn = set_word_callable(w.at(i + 1));
    if (push) return eval_set_word_framed<true>(w, i, fn, w.at(i)).i;
    return eval_set_word_framed<false>(w, i, fn, w.at(i)).i;
}

// A set-word as an argument (pushed), with tracing off: eval_expr's work
// on it without its tests of the cell.
__attribute__((noinline)) u32 set_word_arg(EvalWalk& w, u32 i) {
    if (ZAN_UNLIKELY(g_interrupt_pending)) return eval_expr(w, i, false, true, false);
    ValueCell* entry_top = g_stack.top;
    i = eval_set_word(w, i, true);
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    return expr_tail(w, i, entry_top, true, true);
}

// The end of a set-word in its native frame, the value pushed above the
// set-word: its trace, the value checked and stored, the frame popped.
// at: the set-word's walk index.
template <bool push>
__attribute__((always_inline)) inline CallEnd set_word_store(EvalWalk& w, u32 at, CallEnd end) {
    ValueCell* sw = g_stack.base;
    ValueCell* value = sw + 1;
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        end.next = nullptr;
        interp_trace_event(TRACE_SET, &w.block(), trace_offset(w, at), sw, value);
    }
    if (ZAN_UNLIKELY(value->type() == TYPE_UNSET)) fire(Err::script_need_value, sw);
    CellBits v;
    if (ValueCell* slot = word_slot_direct(sw)) {
        v = *reinterpret_cast<const CellBits*>(value);
        *reinterpret_cast<CellBits*>(slot) = v;
        // The look-ahead's word keeps what it held unless this store went
        // to its slot or to the cell it read (nothing else ran, nothing
        // allocated: the walk's cells are as the look-ahead read them).
        if (end.next == slot || slot == w.cells + end.i) end.next = nullptr;
    } else {
        word_assign(sw, value);
        end.next = nullptr;
        v = *reinterpret_cast<const CellBits*>(value);
    }
    // The frame popped with the value as its result, as frame_unwind
    // leaves it (the value already in hand).
    CallFrame* f = --g_stack.ctop;
    ValueCell* res = g_stack.base;
    *reinterpret_cast<CellBits*>(res) = v;
    g_stack.top = res + 1;
    ValueCell* b = hptr<ValueCell>(f->saved_base);
    g_stack.base = b;
    if (!push) *reinterpret_cast<CellBits*>(b) = v;
    return end;
}

template <bool push>
__attribute__((noinline)) CallEnd eval_set_word_framed(EvalWalk& w, u32 i, const ValueCell* fn,
                                                       const ValueCell* c) {
    // The set-word is read from the frame's first cell, where it is pushed
    // (the stack's cells stay where they are).
    frame_mark(c, FRAME_BITS_NATIVE_FLAGGED);
    stack_push(c);
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        interp_trace_event(TRACE_PUSH, &w.block(), trace_offset(w, i), nullptr, g_stack.base);
        fn = nullptr;  // eval_arg reports the fetch
    }
    // (A callable found after the set-word lies before the end.)
    if (!fn && ZAN_UNLIKELY(i + 1 >= w.end)) fire(Err::script_need_value, g_stack.base);
    u32 at = i;
    // (Without the event nothing ran or allocated since fn and c were
    // read.)
    CallEnd end{0, nullptr};
    if (fn) {
        if (fn->type() == TYPE_NATIVE || fn->type() == TYPE_ACTION)
            end = native_word_call_pushed(w, i + 1, fn, c + 1);
        else
            end.i = other_word_call(w, i + 1, fn, true, c + 1);
    } else {
        end.i = eval_arg(w, i + 1, false);
    }
    if (ZAN_UNLIKELY(g_throw_code)) return end;
    return set_word_store<push>(w, at, end);
}

}  // namespace

namespace {
// The operator (infix_code code, its cell nv) applied in place when its
// right operand is simple and operator_step_inline answers for the operands:
// the left operand at entry_top becomes the result (also in the result
// cell unless push). A simple right operand needs no evaluation (and
// nothing moves); a word without a value (or not bound) is left to the
// general path, which raises its error inside the operator's frame.
__attribute__((always_inline)) inline bool infix_inline_step(i32 code, ValueCell* entry_top, const ValueCell* nv, bool push) {
    ValueCell* left = entry_top;
    const ValueCell* rv = simple_value_quiet(nv + 1);
    if (!(rv && operator_step_inline(code, left, rv, 1))) return false;
    g_stack.top = entry_top + 1;
    if (!push) stack_set_last_reset(entry_top);
    return true;
}

// eval_infix from the operator first at i on, its cell nv read since the
// last allocation (or null).
__attribute__((noinline)) u32 eval_infix_chain(EvalWalk& w, u32 i, ValueCell* entry_top,
                                               bool push, const ValueCell* first,
                                               ValueCell* nv) {
    for (const ValueCell* opv = first; opv;
         opv = i < w.end ? op_cell(nv ? nv : (nv = w.at(i))) : nullptr) {
        // The left operand becomes the first cell of the new frame.
        if (!push && g_stack.base != entry_top) *entry_top = *g_stack.base;
        g_stack.top = entry_top;
        i32 code = infix_code(opv);
        if (code >= 0 && !g_interp.tracing && i + 1 < w.end) {
            ValueCell* left = entry_top;
            if (infix_inline_step(code, entry_top, nv, push)) {
                // Nothing was evaluated: the cells have not moved.
                i += 2;
                nv += 2;
                continue;
            }
            // Remainder and divide with a right operand to evaluate take
            // the operator's ordinary call.
            if (ZAN_UNLIKELY(code == FAST_REMAINDER || code == MATH_DIVIDE)) goto ordinary_call;
            // Both operands on the stack, then the operation on them.
            HeldCell held(*opv);
            ValueCell opword = *nv;
            // The right operand is fetched inside the operator's frame (its
            // base the left operand), as the call protocol has it: errors and
            // calls made while it is evaluated see the operator's frame.
            g_stack.top = entry_top;
            frame_mark(&opword, FRAME_BITS_NATIVE_FLAGGED);
            g_stack.top = entry_top + 1;
            i = eval_arg(w, i + 1, true);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
            // Closed again: the operation opens its own frame when it needs one.
            g_stack.base = hptr<ValueCell>((--g_stack.ctop)->saved_base);
            if (operator_step_inline(code, left, left + 1, 1)) {
                g_stack.top = entry_top + 1;
            } else {
                eval_infix_generic(left, code, &held.v, &opword);
                if (ZAN_UNLIKELY(g_throw_code)) return i;
            }
            if (!push) stack_set_last_reset(entry_top);
            nv = nullptr;
            continue;
        }
    ordinary_call:
        ValueCell op = *opv;
        ValueCell opword = *nv;
        if (ZAN_UNLIKELY(g_interp.tracing))
            interp_trace_event(TRACE_FETCH, &w.block(), trace_offset(w, i), nullptr, &opword);
        i = eval_infix_call(w, i, push, &op, &opword);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
        nv = nullptr;
    }
    return i;
}
}  // namespace

// The common case first, in a routine small enough to cost little on
// entry: one operator with an inline path, integer! or float! operands,
// the right one simple, and no operator after it. Anything else goes on in
// eval_infix_chain, which does the same from where this one stopped.
u32 eval_infix(EvalWalk& w, u32 i, ValueCell* entry_top, bool push, const ValueCell* first) {
    ValueCell* nv = w.at(i);
    if (ZAN_LIKELY(!g_interp.tracing) && i + 1 < w.end) {
        i32 code = infix_code(first);
        if (code >= 0) {
            if (!push && g_stack.base != entry_top) *entry_top = *g_stack.base;
            g_stack.top = entry_top;
            if (infix_inline_step(code, entry_top, nv, push)) {
                i += 2;
                nv += 2;
                const ValueCell* next = i < w.end ? op_cell(nv) : nullptr;
                if (!next) return i;
                return eval_infix_chain(w, i, entry_top, push, next, nv);
            }
        }
    }
    return eval_infix_chain(w, i, entry_top, push, first, nv);
}


u32 eval_expr(EvalWalk& w, u32 i, bool no_infix, bool push, bool no_call) {
    if (ZAN_UNLIKELY(g_interrupt_pending)) {
        take_interrupt();
        if (g_throw_code) return i;
    }
    ValueCell* entry_top = g_stack.top;
    if (ZAN_UNLIKELY(g_interp.tracing)) trace_fetch(w, i);
    ValueCell* v = w.at(i);
    u32 t = v->type();
    u32 quick = PATH_QUICK_NO;
    if (t == TYPE_WORD) {
        ValueCell* val = word_value(v);
        u32 vt = val->type();
        if (ZAN_LIKELY(!is_callable_type(vt))) {
            if (ZAN_UNLIKELY(vt == TYPE_UNSET || vt == TYPE_OP)) fire_word_value(v, vt);
            store_value(val, push);
            if (ZAN_UNLIKELY(g_interp.tracing)) trace_push(w, i, push);
            i++;
        } else {
            i = eval_call(val, w, i + 1, push, v);
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
    } else if (self_evaluating(t)) {
        store_value(v, push);
        if (ZAN_UNLIKELY(g_interp.tracing)) trace_push(w, i, push);
        i++;
    } else if (t == TYPE_SET_WORD) {
        i = eval_set_word(w, i, push);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
    } else if (t == TYPE_PAREN) {
        ValueCell p = *v;
        eval_paren_p(&p, push);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
        i++;
    } else if ((t == TYPE_PATH || t == TYPE_GET_PATH) && ZAN_LIKELY(!g_interp.tracing) &&
               ZAN_LIKELY(!g_forms_off) &&
               (quick = eval_path_quick(v, t == TYPE_PATH ? PATH_NORMAL : PATH_GET, push,
                                        nullptr)) == PATH_QUICK_DONE) {
        i++;
    } else if (quick == PATH_QUICK_CALL && eval_path_method(w, i, v, push, &i)) {
        // (A method called through its object, the general walk's call
        // without the walk.)
        if (ZAN_UNLIKELY(g_throw_code)) return i;
    } else if (t == TYPE_SET_PATH) {
        i = eval_set_path(w, i, push);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
    } else {
        i = eval_expr_rare(w, i, push, no_call);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
    }
    return expr_tail(w, i, entry_top, push, !no_infix);
}


// ---- calls ---------------------------------------------------------------------------------------------

namespace {

// A native's or action's work once its arguments are in its frame: the
// call's trace, then the table entry with the refinement positions (the
// conditionals run in place).
template <bool absent>
__attribute__((always_inline)) inline void native_dispatch(const ValueCell& fnv, EvalWalk& w,
                                                           u32 i, const ValueCell& name,
                                                           const i32* refs, u32 nrefs) {
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_CALL, &w.block(), trace_offset(w, i), &name, &fnv);
    if (fnv.type() == TYPE_NATIVE) {
        u32 idx = callable_entry(&fnv);
        if (idx == NAT_EITHER || idx == NAT_IF || idx == NAT_UNLESS) {
            run_conditional(idx);
        } else {
            NativeEntry e = idx - 1 < NATIVES_TABLE_SIZE ? g_natives[idx - 1] : nullptr;
            if (ZAN_UNLIKELY(!e)) e = native_not_done;
            e(false, refs);
        }
    } else {
        // (Inlined for the call without refinements, the common one.)
        if constexpr (absent) call_action_body<true>(callable_entry(&fnv), refs, nrefs);
        else call_action<false>(callable_entry(&fnv), refs, nrefs);
    }
}

// The call of a native! or action! (fnv, held by the caller) in its native
// frame: the arguments, the table entry (the conditionals run in place),
// the frame's pop. Returns the next index; the frame stays when a code is
// pending.
template <bool inline_fetch, bool over_callable = false>
__attribute__((always_inline)) inline u32 native_call_body(const ValueCell& fnv, EvalWalk& w, u32 i,
                                                           bool push, ValueCell& name,
                                                           const PathRefs* path, u32 apply_mode,
                                                           bool infix) {
    frame_mark(&name, FRAME_BITS_NATIVE_FLAGGED);
    // (An infix call's left operand lies above the top: nothing may
    // be pushed before fetch_native_args takes it in.)
    SpecInfo si{0, 0};
    if (ZAN_LIKELY(!infix && !path && !apply_mode)) si = spec_info(&fnv);
    if (ZAN_LIKELY(si.digest & SPEC_SHORT)) {
        if (inline_fetch) {
            bool stopped = false;
            i = fetch_plain_args_body<true>(&fnv, w, i, &name, si.cache, spec_params(si.digest),
                                            stopped);
            if (ZAN_UNLIKELY(stopped)) return i;
        } else {
            i = fetch_plain_args<true>(&fnv, w, i, &name, si.cache, spec_params(si.digest));
            if (ZAN_UNLIKELY(g_throw_code)) return i;
        }
        // No refinement is given on this path: every position is absent.
        native_dispatch<true>(fnv, w, i, name, kNoRefs, spec_nrefs(si.digest));
    } else {
        Fetched f;
        i = fetch_native_args(&fnv, w, i, &name, path, apply_mode, infix, f);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
        native_dispatch<false>(fnv, w, i, name, f.refs, f.nrefs);
    }
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    if (over_callable) frame_unwind_over_callable(push);
    else frame_unwind(push);
    return i;
}

// The end of a call whose frame is popped: the return's trace, and a
// prefix call's result moved down over the callable it replaces.
// moved: the result is already where it goes (frame_unwind_over_callable).
__attribute__((always_inline)) inline void call_return(EvalWalk& w, u32 i, const ValueCell& name,
                                                      bool push, bool infix, bool moved = false) {
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_RETURN, &w.block(), trace_offset(w, i), &name,
                           push ? stack_top_value() : stack_result());
    if (!infix && !moved) {
        g_stack.top--;
        *(g_stack.top - 1) = *g_stack.top;
    }
}

// form_body under the handler the walker's run of a body has: an exit
// (return, exit, break, continue, throw) raised inside the form's run, out
// of a walk of the walker's that it made, becomes pending (FORM_PENDING) as
// one the walker's run raises does; an error passes on as it came.
__attribute__((always_inline)) inline u32 form_body_handled(const ValueCell* body, Node fctx,
                                                           ValueCell* out, Node more, i32 nvals) {
    try {
        return form_body(body, fctx, out, more, nvals);
    } catch (ThrowSignal& s) {
        if (s.code > THROW_BREAK) throw;
        g_throw_code = s.code;
        return FORM_PENDING;
    }
}

// A body after its kept form's run (from): the form's value where the
// body's frame leaves it (on top and in the result cell), a pending exit's
// code, or the walker's run from the statement the form gave way at (from
// the start when it ran none), an exit it raises taken as pending; a body
// that is not a block gives unset. The throw code, 0 for none.
__attribute__((always_inline)) inline u32 body_after_form(ValueCell* body, u32 from,
                                                         const ValueCell& value) {
    if (from == FORM_DONE) {
        ValueCell* res = stack_push(&value);
        stack_copy_cell(g_stack.base, res);
        return 0;
    }
    if (ZAN_UNLIKELY(from == FORM_PENDING)) return g_throw_code;
    if (ZAN_LIKELY(body->type() == TYPE_BLOCK)) {
        if (from == WALK_START) return run_handled(THROW_BREAK, [&] { eval_block_p(body, true); });
        return run_handled(THROW_BREAK, [&] {
            EvalWalk bw(body);
            eval_walk_rest_p(bw, from, g_form_body_end);
        });
    }
    unset_box(stack_result());
    stack_keep();
    return 0;
}

// The body of an interpreted function whose frame is marked with its
// context's values in it (nvals of them when the short fetch took them,
// else -1): with tracing, the call's event and the traced run; else the
// values pointed at the frame, the body run (its kept form tried first)
// and a return or exit aimed at the frame taken. BODY_STOPPED when a code
// goes on; BODY_RAN with the body's value on top of its frame and in the
// result cell; with done given, BODY_FORMED when the body's form gave its
// value, which is then in *done alone (nothing pushed: the caller pops the
// frame and puts the value where the pop would).
constexpr u32 BODY_STOPPED = 0;
constexpr u32 BODY_RAN = 1;
constexpr u32 BODY_FORMED = 2;
// interpreted_body_run untraced (also a native's call back).
__attribute__((always_inline)) inline u32 body_run_framed(const ValueCell& fnv, CallFrame* frame,
                                                          i32 nvals, ValueCell* done) {
    set_context_values(context_cell(context_of(&fnv)), heap_off(g_stack.base));
    frame->header |= FRAME_BODY;
    ValueCell body = *(node_buffer(callable_more(&fnv))->head_cells() + MORE_BODY);
    ValueCell local;
    ValueCell& value = done ? *done : local;
    // The body's kept form first (its tree without frames, when it has
    // one), then the walker (from where the form stopped). An exit raised
    // inside the form's run (out of a walker's walk it made) is taken as
    // the walker's body takes it: pending, then consumed below.
    u32 from = WALK_START;
    if (ZAN_LIKELY(body.type() == TYPE_BLOCK) && ZAN_LIKELY(!g_forms_off))
        from = form_body_handled(&body, frame->func_ctx, &value, callable_more(&fnv), nvals);
    if (from == FORM_DONE && done) return BODY_FORMED;
    u32 code = body_after_form(&body, from, value);
    if (ZAN_UNLIKELY(code)) {
        if (code != THROW_RETURN && code != THROW_EXIT) return BODY_STOPPED;
        g_throw_code = 0;
        settle_at(frame);
    }
    return BODY_RAN;
}

__attribute__((always_inline)) inline u32 interpreted_body_run(const ValueCell& fnv,
                                                               CallFrame* frame, i32 nvals,
                                                               EvalWalk& w, u32 i,
                                                               ValueCell& name,
                                                               const ValueCell* parent,
                                                               ValueCell* done = nullptr) {
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        interp_trace_event(TRACE_CALL, &w.block(), trace_offset(w, i), &name, &fnv);
        call_function_p(&fnv, choose_context(&fnv, &name, parent), &name, 0);
        return g_throw_code ? BODY_STOPPED : BODY_RAN;
    }
    return body_run_framed(fnv, frame, nvals, done);
}

// The body of eval_code, inlined into it and into eval_call (where the
// arguments that are constant there drop the branches they decide). fnc:
// the callable's copy that nothing changes while the call runs; name: the
// caller's copy of the calling word.
__attribute__((always_inline)) inline u32 eval_code_body(const ValueCell* fnc, EvalWalk& w, u32 i,
                                                         bool push, ValueCell& name,
                                                         const PathRefs* path,
                                                         const ValueCell* parent, u32 apply_mode,
                                                         bool infix) {
    const ValueCell& fnv = *fnc;
    switch (fnv.type()) {
        case TYPE_NATIVE:
        case TYPE_ACTION:
            i = native_call_body<false>(fnv, w, i, push, name, path, apply_mode, infix);
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            break;
        case TYPE_FUNCTION: {
            // The function's "more" cells (entry, spec cache, body), read
            // once for the entry and the cache: nothing allocates between.
            ValueCell* more = node_buffer(callable_more(&fnv))->head_cells();
            if (ZAN_LIKELY(plain_interpreted(&fnv, more))) {
                // An interpreted function: its frame, its arguments, its body
                // with the context's values pointed at the frame. The frame
                // saved the values address and its pop restores it.
                CallFrame* frame =
                    frame_mark(&name, (FRAME_FUNCTION << FRAME_KIND_SHIFT) | FRAME_INTERPRETED);
                frame->func_ctx = context_of(&fnv);
                ValueCell* ctxc = context_cell(context_of(&fnv));
                frame->saved_values = context_values(ctxc);
                SpecInfo si{0, 0};
                if (ZAN_LIKELY(!infix && !path && !apply_mode))
                    si = ZAN_LIKELY(more[1].type() == TYPE_BLOCK)
                             ? SpecInfo{block_node(more + 1), block_extra(more + 1)}
                             : spec_info(&fnv);
                i32 nvals = -1;  // the context's values, when the short path took them
                if (ZAN_LIKELY(si.digest & SPEC_SHORT)) {
                    u32 np = spec_params(si.digest);
                    nvals = static_cast<i32>(np);
                    if (np == 1 && ZAN_LIKELY(i < w.end)) {
                        // One parameter (the common case) without the loop.
                        i = fetch_checked_arg(&fnv, w, i, &name, si.cache, 0);
                        if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    } else if (np > 0) {
                        i = fetch_plain_args<true>(&fnv, w, i, &name, si.cache, np);
                        if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                    }
                    if (si.digest & SPEC_LOCALS) {
                        u32 locals = spec_local_count(si.digest);
                        nvals += static_cast<i32>(locals);
                        if (locals > 0) {
                            // (none_push's work in line: one call less per local.)
                            logic_box(stack_push_cell(), false);
                            for (u32 l = 1; l < locals; l++) none_box(stack_push_cell());
                        }
                    }
                } else {
                    i = fetch_function_args(&fnv, w, i, &name, path, apply_mode, infix);
                }
                if (ZAN_UNLIKELY(g_throw_code)) goto pending;
                ValueCell done;
                u32 ran = interpreted_body_run(fnv, frame, nvals, w, i, name, parent,
                                               infix ? nullptr : &done);
                if (ZAN_UNLIKELY(ran == BODY_STOPPED)) goto pending;
                if (ran == BODY_FORMED) {
                    if (ZAN_LIKELY(!g_interp.tracing)) {
                        // The frame popped and the value put over the
                        // callable below it (and into the caller's result
                        // cell unless push), as frame_unwind_func and
                        // call_return leave it, without the moves between.
                        CallFrame* f = --g_stack.ctop;
                        set_context_values(context_cell(f->func_ctx), f->saved_values);
                        ValueCell* callee = g_stack.base - 1;
                        g_stack.base = hptr<ValueCell>(f->saved_base);
                        stack_copy_cell(callee, &done);
                        g_stack.top = callee + 1;
                        if (!push) stack_copy_cell(g_stack.base, &done);
                        return i;
                    }
                    ValueCell* res = stack_push(&done);
                    stack_copy_cell(g_stack.base, res);
                }
                frame_unwind_func(push);
                break;
            }
            Node ctx = choose_context(&fnv, &name, parent);
            stack_mark_func(&name, context_of(&fnv));
            stack_set_top_interpreted();
            i = fetch_callee_args(&fnv, w, i, &name, path, apply_mode, infix);
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            if (ZAN_UNLIKELY(g_interp.tracing))
                interp_trace_event(TRACE_CALL, &w.block(), trace_offset(w, i), &name, &fnv);
            call_function_p(&fnv, ctx, &name, 0);
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            frame_unwind_func(push);
            break;
        }
        case TYPE_ROUTINE: {
            frame_mark(&name, FRAME_BITS_NATIVE_FLAGGED);
            i = fetch_callee_args(&fnv, w, i, &name, path, apply_mode, infix);
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            if (ZAN_UNLIKELY(g_interp.tracing))
                interp_trace_event(TRACE_CALL, &w.block(), trace_offset(w, i), &name, &fnv);
            {
                ValueCell* entry = node_buffer(callable_more(&fnv))->head_cells() + MORE_ENTRY;
                RoutineFn rf = entry->type() == TYPE_INTEGER
                                   ? routine_table_entry(static_cast<u32>(integer_get(entry)))
                                   : nullptr;
                if (!rf) fire(Err::internal_not_done);
                rf();
            }
            if (ZAN_UNLIKELY(g_throw_code)) goto pending;
            frame_unwind(push);
            break;
        }
        default:
            runtime_fatal(101, "call of a value that is not callable");
    }
    call_return(w, i, name, push, infix);
    return i;
pending:
    return i;
}
}  // namespace

namespace {
inline void trace_open(EvalWalk& w, u32 i, const ValueCell* name, bool infix) {
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        if (infix) g_stack.top++;
        interp_trace_event(TRACE_OPEN, &w.block(), trace_offset(w, i), nullptr, name);
        if (infix) g_stack.top--;
    }
}
}  // namespace

// The callable is copied first: its cell may be a word's value, which the
// call itself may change. A prefix call pushes it as the cell its result
// replaces (the data stack stays where it is, and the collector sees it);
// an infix call's left operand is there, so the callable is held aside.
u32 eval_code(const ValueCell* callable, EvalWalk& w, u32 i, bool push, const ValueCell* name_in,
              const PathRefs* path, const ValueCell* parent, u32 apply_mode, bool infix) {
    ValueCell name = *name_in;
    if (infix) {
        HeldCell fn(*callable);
        trace_open(w, i, &name, true);
        return eval_code_body(&fn.v, w, i, push, name, path, parent, apply_mode, true);
    }
    trace_open(w, i, &name, false);
    const ValueCell* fnc = stack_push(callable);
    return eval_code_body(fnc, w, i, push, name, path, parent, apply_mode, false);
}

namespace {
__attribute__((always_inline)) inline u32 call_named(const ValueCell* callable, EvalWalk& w, u32 i,
                                                     bool push, const ValueCell* name_in) {
    ValueCell name = *name_in;
    trace_open(w, i, &name, false);
    const ValueCell* fnc = stack_push(callable);
    return eval_code_body(fnc, w, i, push, name, nullptr, nullptr, 0, false);
}
}  // namespace

u32 eval_call(const ValueCell* callable, EvalWalk& w, u32 i, bool push, const ValueCell* name) {
    return call_named(callable, w, i, push, name);
}

// The calls a word makes are made here rather than through eval_call: one
// routine less on the way into each. A native's or action's call has its
// own routine with the argument fetch inlined into it (one routine less
// again); inlined into the path that also serves functions, the fetch cost
// that path registers.
namespace {
// The end of a call made by a word whose value it left at entry_top (and
// in the result cell unless push), with tracing off: with ops, the
// operators after it, telling what the look-ahead found.
template <bool ops>
__attribute__((always_inline)) inline CallEnd after_word_call(EvalWalk& w, u32 i,
                                                              ValueCell* entry_top, bool push) {
    if (!ops) return CallEnd{i, nullptr};
    const ValueCell* next = word_slot_at(w, i);
    if (next && next->type() == TYPE_OP) {
        i = eval_infix(w, i, entry_top, push, next);
        if (ZAN_UNLIKELY(g_throw_code)) return CallEnd{i, nullptr};
        if (ZAN_UNLIKELY(g_interp.tracing) && !push)
            interp_trace_event(TRACE_EXPR, &w.block(), trace_offset(w, i), nullptr,
                               stack_result());
        return CallEnd{i, nullptr};
    }
    return CallEnd{i, next};
}

// The end of a call whose frame was popped, as native_word_call_body ends
// it (tracing may have been switched on by the call).
template <bool ops>
__attribute__((always_inline)) inline CallEnd after_native_call(EvalWalk& w, u32 i,
                                                                ValueCell* entry_top, bool push,
                                                                const ValueCell& name) {
    if (ZAN_UNLIKELY(g_interp.tracing)) {
        call_return(w, i, name, push, false, true);
        if (ops) return expr_tail_ahead(w, i, entry_top, push);
        return CallEnd{expr_tail(w, i, entry_top, push, false), nullptr};
    }
    return after_word_call<ops>(w, i, entry_top, push);
}

// How a quick call's start ended (quick_call_start).
enum class QuickStart : u8 {
    Answered,  // the helper answered on the arguments as they stand: no frame
    Stopped,   // the fetch stopped (an error or a throw left it)
    Declined,  // the helper declined: the frame is marked, the entry is to answer
    Framed,    // an argument was evaluated: the frame is marked, the helper not tried
};

// The start both quick calls share: the callable pushed, its arguments
// fetched where the frame's cells will be without the frame (FrameLater;
// the ordinary fetch marks it before an argument it must evaluate, as the
// ordinary call marked it before its first argument), and the helper
// tried on values taken as they stand. An answer is left where the
// ordinary call leaves its value: over the callable, and in the result
// cell unless push.
__attribute__((always_inline)) inline QuickStart quick_call_start(
    EvalWalk& w, u32 i, const ValueCell* fn, Node cache, u32 nargs, ActionQuick helper, bool push,
    const ValueCell* name, ValueCell* entry_top, const ValueCell** fnc, u32* next) {
    *fnc = stack_push(fn);
    FrameLater later{g_stack.top, name, false};
    bool stopped = false;
    *next = fetch_plain_args_body<true, true>(*fnc, w, i + 1, name, cache, nargs, stopped, &later);
    if (ZAN_UNLIKELY(stopped)) return QuickStart::Stopped;
    if (later.marked) return QuickStart::Framed;
    ValueCell v;
    if (helper(later.args, &v)) {
        stack_copy_cell(entry_top, &v);
        g_stack.top = entry_top + 1;
        if (!push) stack_copy_cell(g_stack.base, &v);
        return QuickStart::Answered;
    }
    later.mark();
    return QuickStart::Declined;
}

// The walker's memory of fast helpers that decline, by action number - 1:
// an action whose helper declined its last calls in a row (a select of a
// block, whose helper answers only maps) has its next calls made the
// ordinary way at once, which answers them for less than a quick start
// that ends in the ordinary call anyway; then the helper is tried again.
struct QuickDeclines {
    u8 streak;  // the declines in a row
    u8 skips;   // the calls left to make the ordinary way
};
constexpr u8 QUICK_DECLINE_STREAK = 4;
constexpr u8 QUICK_DECLINE_SKIPS = 32;
QuickDeclines g_quick_declines[ACT_COUNT];

inline QuickDeclines& quick_declines(const ActionQuickRow* q) {
    return g_quick_declines[q - g_action_quick.data()];
}

// Notes how a quick start ended for row q.
inline void note_quick_answer(const ActionQuickRow* q, bool answered) {
    QuickDeclines& d = quick_declines(q);
    if (answered) {
        d.streak = 0;
    } else if (++d.streak >= QUICK_DECLINE_STREAK) {
        d.streak = 0;
        d.skips = QUICK_DECLINE_SKIPS;
    }
}

// native_word_call_body's call of an action with a fast helper (row q):
// the ordinary call with its frame marked only when it is needed
// (quick_call_start); when the helper answers on the arguments as they
// stand the call needs no frame at all (nor its pop or the dispatch).
// Otherwise the fetch goes on inside the frame, and the helper, then the
// action's entry answers. False, nothing done, when the call must be the
// ordinary one from the start (no room for its frames, its spec not read
// yet or of another shape).
template <bool ops>
__attribute__((noinline)) bool quick_word_call(EvalWalk& w, u32 i, const ValueCell* fn,
                                               const ActionQuickRow* q, bool push,
                                               const ValueCell* word, CallEnd* end) {
    if (ZAN_UNLIKELY(!room_for_ordinary_call())) return false;
    const ValueCell* sc = quick_spec_cache(fn, q);
    if (ZAN_UNLIKELY(!sc)) return false;
    Node cache = block_node(sc);
    u32 nrefs = spec_nrefs(block_extra(sc));  // (sc may move once an argument is evaluated)
    ValueCell* entry_top = g_stack.top;
    ValueCell name = *word;
    const ValueCell* fnc;
    u32 j;
    switch (quick_call_start(w, i, fn, cache, q->nargs, q->fn, push, &name, entry_top, &fnc, &j)) {
        case QuickStart::Stopped:
            *end = CallEnd{j, nullptr};
            return true;
        case QuickStart::Answered:
            note_quick_answer(q, true);
            *end = after_word_call<ops>(w, j, entry_top, push);
            return true;
        case QuickStart::Declined:
            note_quick_answer(q, false);
            native_dispatch<true>(*fnc, w, j, name, kNoRefs, nrefs);
            break;
        case QuickStart::Framed:
            // (The helper on the arguments in the frame, its result in the
            // frame's result cell as the action's entry leaves it; else the
            // entry.)
            if (!ZAN_LIKELY(!g_interp.tracing) || !q->fn(g_stack.base, g_stack.base)) {
                note_quick_answer(q, false);
                native_dispatch<true>(*fnc, w, j, name, kNoRefs, nrefs);
            } else {
                note_quick_answer(q, true);
            }
            break;
    }
    if (ZAN_UNLIKELY(g_throw_code)) {
        *end = CallEnd{j, nullptr};
        return true;
    }
    frame_unwind_over_callable(push);
    *end = after_native_call<ops>(w, j, entry_top, push, name);
    return true;
}

// The call of an action with a fast helper (row q) through a path naming
// one refinement without arguments (ref, the path's second and last
// element) whose helper the row lists: quick_word_call's way
// (quick_call_start); else the frame is marked there and the action's
// entry takes the call with the refinement given, as the general walk
// gives it. The end is the path call's: no operator after it is evaluated
// here. False, nothing done, when the call is the general walk's (another
// refinement, a refinement the spec gives arguments, no room, a spec of
// another shape).
__attribute__((noinline)) bool quick_path_call_body(EvalWalk& w, u32 i, const ValueCell* fn,
                                                    const ActionQuickRow* q, bool push,
                                                    const ValueCell* word, const ValueCell* ref,
                                                    u32* next) {
    if (ZAN_UNLIKELY(!room_for_ordinary_call())) return false;
    const ValueCell* sc = quick_spec_cache(fn, q);
    if (ZAN_UNLIKELY(!sc)) return false;
    Node cache = block_node(sc);
    u32 ord = 0;
    ActionQuick helper = quick_refined_helper(sc, q, ref, &ord);
    if (!helper) return false;
    u32 nrefs = spec_nrefs(block_extra(sc));
    ValueCell* entry_top = g_stack.top;
    ValueCell name = *word;
    const ValueCell* fnc;
    u32 j;
    QuickStart how = quick_call_start(w, i, fn, cache, q->nargs, helper, push, &name, entry_top,
                                      &fnc, &j);
    *next = j;
    if (how == QuickStart::Stopped || how == QuickStart::Answered) return true;
    if (how == QuickStart::Framed && ZAN_LIKELY(!g_interp.tracing) &&
        helper(g_stack.base, g_stack.base)) {
        // (Answered in the frame's result cell, as the action's entry
        // leaves it.)
    } else {
        // The refinement given as the general fetch gives one without
        // arguments: its position, the frame's top after the arguments.
        i32 refs[MAX_REFINEMENTS];
        for (i32& x : refs) x = -1;
        refs[ord - 1] = static_cast<i32>(g_stack.top - g_stack.base);
        native_dispatch<false>(*fnc, w, j, name, refs, nrefs);
    }
    if (ZAN_UNLIKELY(g_throw_code)) return true;
    frame_unwind_over_callable(push);
    call_return(w, j, name, push, false, true);
    return true;
}

// ops: the operators after the call are evaluated.
// (With ops, the end tells what the look-ahead found.)
// Every caller takes this path only with tracing off (its open event is
// then not sent); an interrupt is left to the next walk's start or round.
// Tracing is tested again after the native ran, which may have switched it
// on: then the return's and the expression's events go as before.
// An action with a fast helper is first offered to it (quick_word_call).
template <bool ops>
__attribute__((always_inline)) inline CallEnd native_word_call_body(EvalWalk& w, u32 i,
                                                                    const ValueCell* fn, bool push,
                                                                    const ValueCell* word) {
    if (const ActionQuickRow* q = quick_row_of(fn);
        ZAN_UNLIKELY(q != nullptr) && ZAN_LIKELY(!g_forms_off) && !q->forms_only) {
        CallEnd end;
        QuickDeclines& d = quick_declines(q);
        if (ZAN_UNLIKELY(d.skips)) d.skips--;
        else if (quick_word_call<ops>(w, i, fn, q, push, word, &end)) return end;
    }
    ValueCell* entry_top = g_stack.top;
    ValueCell name = *word;
    const ValueCell* fnc = stack_push(fn);
    i = native_call_body<true, true>(*fnc, w, i + 1, push, name, nullptr, 0, false);
    if (ZAN_UNLIKELY(g_throw_code)) return CallEnd{i, nullptr};
    return after_native_call<ops>(w, i, entry_top, push, name);
}
}  // namespace

ActionQuick quick_refined_helper(const ValueCell* sc, const ActionQuickRow* q,
                                 const ValueCell* ref, u32* ord) {
    if (!q->refined.fn || ref->type() != TYPE_WORD) return nullptr;
    Node cache = block_node(sc);
    i32 r = find_refinement(cache, word_symbol(ref));
    if (r < 0 || refinement_arity(cache, static_cast<u32>(r)) != 0) return nullptr;
    *ord = static_cast<u32>(word_index(cache_cells(cache) + r));
    return action_quick_refined(q, *ord);
}

const ActionQuickRow* quick_refined_row(const ValueCell* sc, const ActionQuickRow* q,
                                        const ValueCell* ref) {
    if (!q->nrefined || ref->type() != TYPE_WORD) return nullptr;
    Node cache = block_node(sc);
    i32 r = find_refinement(cache, word_symbol(ref));
    if (r < 0) return nullptr;
    u32 arity = refinement_arity(cache, static_cast<u32>(r));
    u32 ord = static_cast<u32>(word_index(cache_cells(cache) + r));
    const ActionQuickRow* d = action_quick_refined_row(q, ord, arity);
    if (!d || arity == 0) return d;
    // Its argument evaluated, of a typeset holding every datatype the row
    // takes there.
    const ValueCell* e = cache_cells(cache) + r + 1;
    if (e->type() != TYPE_TYPESET || (e->header & FETCH_MODE_MASK) != FETCH_WORD) return nullptr;
    u64 low;
    std::memcpy(&low, typeset_words(e), sizeof low);
    u64 want = d->takes_typeset[d->nargs - 1];
    return (low & want) == want ? d : nullptr;
}

bool quick_path_call(EvalWalk& w, u32 i, const ValueCell* fn, bool push, const ValueCell* word,
                     const ValueCell* ref, u32* next) {
    const ActionQuickRow* q = quick_row_of(fn);
    if (!q || !q->refined.fn || g_forms_off || g_interp.tracing) return false;
    return quick_path_call_body(w, i, fn, q, push, word, ref, next);
}

CallEnd native_word_call_pushed(EvalWalk& w, u32 i, const ValueCell* fn, const ValueCell* word) {
    return native_word_call_body<true>(w, i, fn, true, word);
}

CallEnd native_word_call_statement(EvalWalk& w, u32 i, const ValueCell* fn,
                                   const ValueCell* word) {
    return native_word_call_body<true>(w, i, fn, false, word);
}

u32 word_call_alone(EvalWalk& w, u32 i, const ValueCell* fn, const ValueCell* word) {
    if (fn->type() == TYPE_NATIVE || fn->type() == TYPE_ACTION)
        return native_word_call_body<false>(w, i, fn, true, word).i;
    return eval_expr(w, i, true, true, false);
}

u32 other_word_call(EvalWalk& w, u32 i, const ValueCell* fn, bool push, const ValueCell* word) {
    if (ZAN_UNLIKELY(g_interrupt_pending)) return eval_expr(w, i, false, push, false);
    ValueCell* entry_top = g_stack.top;
    i = call_named(fn, w, i + 1, push, word);
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    return expr_tail(w, i, entry_top, push, true);
}

// ---- calls from a loop's form ------------------------------------------------------------------

// The frame of an interpreted function (the callable pushed below it, name
// its word, bits its kind) with its values: nargs arguments from args, then
// the locals of a spec of shape digest. The caller checked the room for
// them. The frame; *nvals the values laid.
__attribute__((always_inline)) inline CallFrame* lay_function_frame(const ValueCell& fnv,
                                                                    const ValueCell* name,
                                                                    u32 bits,
                                                                    const ValueCell* args,
                                                                    u32 nargs, u32 digest,
                                                                    i32* nvals) {
    CallFrame* frame = frame_mark(name, bits);
    frame->func_ctx = context_of(&fnv);
    frame->saved_values = context_values(context_cell(context_of(&fnv)));
    *nvals = static_cast<i32>(nargs);
    ValueCell* t = g_stack.top;
    for (u32 k = 0; k < nargs; k++) stack_copy_cell(t + k, args + k);
    t += nargs;
    if (digest & SPEC_LOCALS) {
        u32 locals = spec_local_count(digest);
        *nvals += static_cast<i32>(locals);
        if (locals > 0) {
            logic_box(t, false);
            for (u32 l = 1; l < locals; l++) none_box(t + l);
            t += locals;
        }
    }
    g_stack.top = t;
    return frame;
}

u32 form_call_function(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word,
                       const ValueCell* args, u32 nargs, u32 digest, bool push, bool infix) {
    ValueCell name = *word;
    const ValueCell& fnv = *entry_top;
    // (The callers checked the room for the arguments and the locals,
    // form_call_room.)
    i32 nvals;
    CallFrame* frame =
        lay_function_frame(fnv, &name, (FRAME_FUNCTION << FRAME_KIND_SHIFT) | FRAME_INTERPRETED,
                           args, nargs, digest, &nvals);
    g_local_body_top = nullptr;
    if (ZAN_UNLIKELY(interpreted_body_run(fnv, frame, nvals, w, i, name, nullptr) ==
                     BODY_STOPPED)) {
        g_form_call_local = false;
        return i;
    }
    // (Calls the body made, if any, had their frames above this one.)
    bool local = g_local_body_top == frame + 1;
    frame_unwind_func(push);
    call_return(w, i, name, push, false);
    u32 j = expr_tail(w, i, entry_top, push, infix);
    g_form_call_local = local && j == i;
    return j;
}

u32 form_call_native(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word,
                     const ValueCell* args, u32 nargs, u32 nrefs, bool push) {
    ValueCell name = *word;
    const ValueCell& fnv = *entry_top;
    frame_mark(&name, FRAME_BITS_NATIVE_FLAGGED);
    for (u32 k = 0; k < nargs; k++) stack_push(args + k);
    native_dispatch<true>(fnv, w, i, name, kNoRefs, nrefs);
    g_form_call_local = false;
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    frame_unwind_over_callable(push);
    return after_native_call<true>(w, i, entry_top, push, name).i;
}

u32 form_set_word_store(EvalWalk& w, u32 at, u32 i) {
    return set_word_store<false>(w, at, CallEnd{i, nullptr}).i;
}

u32 form_set_word_store_ahead(EvalWalk& w, u32 at, u32 i, ValueCell* entry_top) {
    CallEnd end = set_word_store<false>(w, at, CallEnd{i, g_infix_ahead});
    // (The look still holds: no operator after the statement, and with
    // tracing off no event of it either.)
    if (ZAN_UNLIKELY(g_throw_code) || end.next) return end.i;
    return expr_tail(w, end.i, entry_top, false, true);
}

u32 form_set_path_store(EvalWalk& w, const ValueCell* path, u32 at, u32 i) {
    // The end of eval_set_path: its path read before its value.
    ValueCell sp = *path;
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_SET, &w.block(), trace_offset(w, at), &sp, g_stack.base);
    ValueCell value = *g_stack.base;
    eval_path(w, at, &sp, PATH_SET, true, &value, false);
    *g_stack.base = value;
    frame_unwind(false);
    return i;
}

void form_expr_event(EvalWalk& w, u32 i) {
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_EXPR, &w.block(), trace_offset(w, i), nullptr, stack_result());
}

u32 form_expr_tail(EvalWalk& w, u32 i, ValueCell* entry_top, bool push) {
    return expr_tail(w, i, entry_top, push, true);
}

const ValueCell* g_infix_ahead;

u32 form_infix_after_call(EvalWalk& w, u32 i, ValueCell* left, const ValueCell* op,
                          const ValueCell* opword, bool push) {
    // As eval_infix_chain goes on after the right operand's eval_arg.
    g_infix_ahead = nullptr;
    HeldCell held(*op);
    ValueCell word = *opword;
    g_stack.base = hptr<ValueCell>((--g_stack.ctop)->saved_base);
    i32 code = infix_code(&held.v);
    if (operator_step_inline(code, left, left + 1, 1)) {
        g_stack.top = left + 1;
    } else {
        eval_infix_generic(left, code, &held.v, &word);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
    }
    if (!push) stack_set_last_reset(left);
    if (i >= w.end) return i;
    ValueCell* nv = w.at(i);
    if (nv->type() != TYPE_WORD) return i;
    const ValueCell* v = word_value_if_available_inline(nv);
    if (!v || v->type() != TYPE_OP) {
        if (ZAN_LIKELY(!g_interp.tracing)) g_infix_ahead = v;
        return i;
    }
    return eval_infix_chain(w, i, left, push, v, nv);
}

u32 form_paren_walk_end(EvalWalk& w, CallFrame* frame, bool push) {
    // The end of run_walk_body after its last statement, then eval_paren_p's pop.
    if (ZAN_UNLIKELY(g_interrupt_pending)) {
        take_interrupt();
        if (g_throw_code) {
            if (!pending_return_at(frame)) return g_throw_code;
            g_throw_code = 0;
            stack_clear_body_flag(&frame->header);
            stack_keep();
        }
    }
    if (ZAN_UNLIKELY(g_interp.tracing))
        interp_trace_event(TRACE_EXIT, &w.block(), -1, nullptr, stack_result());
    frame_unwind(push);
    return 0;
}

u32 form_native_call_end(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word) {
    ValueCell name = *word;
    frame_unwind_over_callable(false);
    return after_native_call<true>(w, i, entry_top, false, name).i;
}

u32 form_native_operand_end(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word) {
    ValueCell name = *word;
    frame_unwind_over_callable(true);
    return after_native_call<false>(w, i, entry_top, true, name).i;
}

// (Out of line, as the ends below: the walker's own call paths keep
// their inlining.)
__attribute__((noinline)) void form_native_dispatch(const ValueCell& fnv, EvalWalk& w, u32 i,
                                                    const ValueCell& name) {
    native_dispatch<true>(fnv, w, i, name, kNoRefs, spec_nrefs(spec_info(&fnv).digest));
}

u32 form_native_args_rest(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word,
                          bool push) {
    ValueCell name = *word;
    const ValueCell& fnv = *entry_top;
    SpecInfo si = spec_info(&fnv);
    check_arg(&fnv, &name, si.cache, 0, g_stack.top - 1);
    u32 np = spec_params(si.digest);
    for (u32 k = 1; k < np; k++) {
        if (ZAN_UNLIKELY(i >= w.end)) fire_no_arg(&fnv, &name, k);
        i = eval_arg(w, i, false);
        if (ZAN_UNLIKELY(g_throw_code)) return i;
        check_arg(&fnv, &name, si.cache, k, g_stack.top - 1);
    }
    form_native_dispatch(fnv, w, i, name);
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    if (!push) return form_native_call_end(w, i, entry_top, word);
    frame_unwind_over_callable(true);
    return after_native_call<true>(w, i, entry_top, true, name).i;
}

u32 form_native_run_end(EvalWalk& w, u32 i, ValueCell* entry_top, const ValueCell* word) {
    form_native_dispatch(*entry_top, w, i, *word);
    if (ZAN_UNLIKELY(g_throw_code)) return i;
    return form_native_call_end(w, i, entry_top, word);
}

bool form_native_plain(const ValueCell* fn) {
    if (fn->type() != TYPE_NATIVE || quick_row_of(fn)) return false;
    const ValueCell* c = node_buffer(callable_more(fn))->head_cells() + 1;
    return c->type() == TYPE_BLOCK && (block_extra(c) & SPEC_SHORT) && spec_params(block_extra(c)) >= 1;
}

// ---- functions -------------------------------------------------------------------------------------------

void call_function_p(const ValueCell* fn_in, Node ctx, const ValueCell* name, u32 trace_filter) {
    HeldCell fn(*fn_in);
    TracingGuard tguard;
    if (g_interp.tracing && trace_filter) g_interp.tracing = false;
    const ValueCell* entry = function_more(&fn.v, MORE_ENTRY);
    if (entry->type() == TYPE_INTEGER && integer_get(entry) != 0) {
        u32 idx = static_cast<u32>(integer_get(entry));
        if (!g_compiled || idx == 0 || idx > g_compiled_count || !g_compiled[idx - 1])
            fire(Err::internal_not_done);
        Node own = context_of(&fn.v);
        CallFrame* frame = stack_top_frame();
        HeapRef saved = context_values(context_cell(own));
        set_context_values(context_cell(own), heap_off(g_stack.base));
        u32 code = run_handled(THROW_BREAK, [&] {
            g_compiled[idx - 1](ctx && ctx != g_global_ctx ? ctx : 0);
        });
        if (code == THROW_RETURN || code == THROW_EXIT) {
            g_throw_code = 0;
            settle_at(frame);
        }
        set_context_values(context_cell(own), saved);
        return;
    }
    if (g_interp.tracing && trace_filter)
        interp_trace_event(TRACE_CALL, nullptr, -1, name, &fn.v);
    exec_body_p(&fn.v, name);
    if (g_throw_code) return;
    if (g_interp.tracing && trace_filter)
        interp_trace_event(TRACE_RETURN, nullptr, -1, name, stack_result());
}

void exec_body_p(const ValueCell* fn_in, const ValueCell* name) {
    HeldCell fn(*fn_in);
    Node own = context_of(&fn.v);
    HeapRef saved = context_values(context_cell(own));
    set_context_values(context_cell(own), heap_off(g_stack.base));
    CallFrame* frame = stack_top_frame();
    frame->header |= FRAME_BODY;
    TracingGuard tguard;
    if (fn.v.header & FUNCTION_TRACE) {
        if (g_interp.trace_run) g_interp.tracing = true;
    } else if (fn.v.header & FUNCTION_NO_TRACE) {
        g_interp.tracing = false;
    }
    ValueCell body = *(node_buffer(callable_more(&fn.v))->head_cells() + MORE_BODY);
    if (g_interp.tracing) {
        u32 c = run_handled(THROW_ERROR, [&] {
            interp_trace_event(TRACE_PROLOG, &body, -1, name, &fn.v);
        });
        if (c) {
            frame->header &= ~FRAME_BODY;
            set_context_values(context_cell(own), saved);
            if (c >= THROW_THROW) raise_code(c);
            return;
        }
    }
    // Untraced, a body called back by a native runs its kept form as a
    // direct call's does (not its tree without frames: the values here
    // were not counted), then the walker from where the form stopped.
    u32 from = WALK_START;
    ValueCell value;
    if (ZAN_LIKELY(!g_interp.tracing) && ZAN_LIKELY(!g_forms_off) && body.type() == TYPE_BLOCK &&
        frame->func_ctx == own)
        from = form_body_handled(&body, frame->func_ctx, &value, callable_more(&fn.v), -1);
    u32 code = body_after_form(&body, from, value);
    if (g_interp.tracing) {
        g_throw_code = 0;
        run_handled(THROW_BREAK, [&] {
            interp_trace_event(TRACE_EPILOG, &body, -1, name, &fn.v);
        });
        g_throw_code = code;
    }
    if (code == THROW_RETURN || code == THROW_EXIT) {
        g_throw_code = 0;
        settle_at(frame);
    }
    frame->header &= ~FRAME_BODY;
    set_context_values(context_cell(own), saved);
}

void push_unused_slots(const ValueCell* fn, u32 nparams) {
    Node cache = cache_of(fn);
    u32 n = cache_length(cache);
    u32 params = 0;
    bool in_refs = false;
    for (u32 k = 0; k < n; k++) {
        ValueCell* e = cache_cells(cache) + k;
        u32 t = e->type();
        if (t == TYPE_TYPESET) {
            if ((e->header & FETCH_MODE_MASK) == FETCH_RETURN) continue;
            if (!in_refs && params++ < nparams) continue;
            none_push();
        } else if (t == TYPE_REFINEMENT) {
            in_refs = true;
            logic_push(false);
        } else if (t == TYPE_INTEGER) {
            i32 locals = integer_get(e);
            if (locals > 0 && !callable_native_like(fn)) {
                logic_push(false);
                for (i32 l = 1; l < locals; l++) none_push();
            }
            break;
        }
    }
}

void call_function_with(const ValueCell* fn_in, const ValueCell* name_in, const ValueCell* args,
                        u32 n) {
    HeldCell fn(*fn_in);
    ValueCell name = *name_in;
    ValueCell* base = g_stack.top;
    for (u32 k = 0; k < n; k++) stack_push(args + k);
    g_stack.top = base;
    stack_mark_func(&name, context_of(&fn.v));
    stack_set_top_interpreted();
    g_stack.top = base + n;
    push_unused_slots(&fn.v, n);
    call_function_p(&fn.v, choose_context(&fn.v, &name, nullptr), &name, 0);
    if (g_throw_code) return;
    stack_unwind_func_last();
}

// The function whose calls last tried the flat list at once, and how many
// of them in a row found none (from CALL_BACK_AT_ONCE_TRIES on its calls
// stop trying until the forms' epoch moves or another function is called).
struct CallBackTries {
    Node more = 0;
    u64 epoch = 0;
    u32 declines = 0;
};
CallBackTries g_call_back_tries;
constexpr u32 CALL_BACK_AT_ONCE_TRIES = 16;
inline bool at_once_worth_trying(Node more) {
    CallBackTries& t = g_call_back_tries;
    if (t.more != more || t.epoch != g_form_epoch) {
        t.more = more;
        t.epoch = g_form_epoch;
        t.declines = 0;
    }
    return t.declines < CALL_BACK_AT_ONCE_TRIES;
}

// A function called back by a native once per item. Once its body's
// kept form is a flat list storing only into its own values, a call runs
// that list at once, without the frame (nothing of the frame could be
// seen); otherwise the frame is marked and the body run as
// call_function_p runs it, from its kept form first. Traced calls,
// compiled or traced functions and specs with refinements take the
// general call.
// session: see CallBackSession; a call that ran its body at once leaves
// it noted there, any other call clears it before it runs anything.
void call_back_p(CallBackSession* session, const ValueCell* fn_in, const ValueCell* name,
                 const ValueCell* args, u32 nargs, ValueCell* out) {
    if (session) session->more = 0;
    HeldCell fn(*fn_in);
    ValueCell nm = *name;
    if (ZAN_LIKELY(fn.v.type() == TYPE_FUNCTION) && ZAN_LIKELY(!g_interp.tracing)) {
        SpecInfo si = spec_info(&fn.v);
        const ValueCell* more = node_buffer(callable_more(&fn.v))->head_cells();
        if (plain_interpreted(&fn.v, more) && (si.digest & SPEC_SHORT) &&
            spec_params(si.digest) == nargs) {
            u32 locals = (si.digest & SPEC_LOCALS) ? spec_local_count(si.digest) : 0;
            u32 nvals = nargs + locals;
            bool room = g_stack.climit - g_stack.ctop >= FORM_FRAME_ROOM + 2 &&
                        g_stack.limit - g_stack.top >= FORM_CELL_ROOM + 2 + nvals;
            if (room && ZAN_LIKELY(!g_forms_off) && ZAN_LIKELY(!g_interrupt_pending) &&
                at_once_worth_trying(callable_more(&fn.v))) {
                void* entry = nullptr;
                ValueCell* at = g_stack.top + 1;
                if (form_body_at_once(&fn.v, more, args, nargs, si.digest, at, out, &entry)) {
                    g_call_back_tries.declines = 0;
                    if (session)
                        *session = CallBackSession{callable_more(&fn.v), entry, at,
                                                   context_of(&fn.v), si.digest,
                                                   g_gc.series_cycles, g_form_epoch};
                    return;
                }
                g_call_back_tries.declines++;
            }
            // The frame as the general call marks it, its body run as the
            // walker's call runs it (its tree without frames left out: the
            // values here were not counted).
            if (room) {
                stack_push(&fn.v);
                i32 laid;
                CallFrame* frame = lay_function_frame(fn.v, &nm, FRAME_FUNCTION << FRAME_KIND_SHIFT,
                                                      args, nargs, si.digest, &laid);
                Node own = context_of(&fn.v);
                HeapRef saved = frame->saved_values;
                body_run_framed(fn.v, frame, -1, nullptr);
                frame->header &= ~FRAME_BODY;
                set_context_values(context_cell(own), saved);
                if (g_throw_code) return;
                *out = *stack_result();
                stack_unwind_func();
                stack_pop(2);  // the frame's result cell and the function
                return;
            }
        }
    }
    // The general call: arguments beyond the parameters are left out, and
    // parameters beyond the arguments are none.
    u32 given = nargs;
    if (fn.v.type() == TYPE_FUNCTION) {
        Node cache = cache_of(&fn.v);
        u32 n = cache_length(cache), params = 0;
        for (u32 k = 0; k < n; k++) {
            const ValueCell* e = cache_cells(cache) + k;
            if (e->type() != TYPE_TYPESET) break;
            if ((e->header & FETCH_MODE_MASK) != FETCH_RETURN) params++;
        }
        if (params < given) given = params;
    }
    ValueCell* held = stack_push(&fn.v);
    stack_mark_func(&nm, context_of(&fn.v));
    for (u32 k = 0; k < given; k++) stack_push(args + k);
    push_unused_slots(&fn.v, given);
    call_function_p(held, context_of(held), &nm, 0);
    if (g_throw_code) return;
    *out = *stack_result();
    stack_unwind_func();
    stack_pop(2);
}

// ---- single values ----------------------------------------------------------------------------------------

void eval_value_p(const ValueCell* value, bool no_call, bool push) {
    // A block of one cell gives the value a position of its own.
    ValueCell* holder = none_push();
    block_make_at(holder, 1);
    block_append_cell(holder, value);
    ValueCell blk = *holder;
    EvalWalk w(&blk);
    g_stack.top--;
    eval_expr(w, 0, false, push, no_call);
}

// ---- raising entries ------------------------------------------------------------------------------------------

void interp_eval_block(const ValueCell* block, bool chain) {
    eval_block_p(block, chain);
    interp_raise_pending();
}

u32 interp_eval_next_at(const ValueCell* block, bool push) {
    EvalWalk w(block);
    u32 i = w.start;
    if (i >= w.end) {
        if (push) unset_push();
        else {
            unset_box(stack_result());
            stack_keep();
        }
        return i;
    }
    i = eval_next(w, i, push);
    interp_raise_pending();
    return i;
}

void interp_call_function(const ValueCell* fn, Node ctx, const ValueCell* name,
                          u32 trace_filter) {
    call_function_p(fn, ctx, name, trace_filter);
    interp_raise_pending();
}

void interp_apply(const ValueCell* callable, const ValueCell* args, const ValueCell* path,
                  u32 path_elem, const ValueCell* name, u32 mode) {
    EvalWalk w(args);
    if (path) {
        EvalWalk pw(path);
        PathRefs pr{&pw, path_elem};
        eval_code(callable, w, w.start, false, name, &pr, nullptr, mode, false);
    } else {
        eval_code(callable, w, w.start, false, name, nullptr, nullptr, mode, false);
    }
    interp_raise_pending();
}

void interp_eval_path_value(const ValueCell* path, bool get, const ValueCell* set_value,
                            bool case_sensitive) {
    ValueCell* holder = none_push();
    block_make_at(holder, 1);
    block_append_cell(holder, path);
    ValueCell blk = *holder;
    EvalWalk w(&blk);
    g_stack.top--;
    ValueCell p = *path;
    u32 mode = set_value ? PATH_SET : get ? PATH_GET : PATH_NORMAL;
    eval_path(w, 0, &p, mode, false, set_value, case_sensitive);
    interp_raise_pending();
}

// ---- set-up -----------------------------------------------------------------------------------------------------

void interp_set_compiled_table(const CompiledFunctionEntry* table, u32 count) {
    g_compiled = table;
    g_compiled_count = count;
}

namespace {
void hook_eval_block(ValueCell* block) {
    ValueCell b = *block;
    interp_eval_block(&b, false);
}
void hook_call_function(ValueCell* fn, Node ctx, ValueCell* name, u32 bit) {
    interp_call_function(fn, ctx, name, bit);
}
// The same function at the same place as a call that ran at once just
// before: nothing that call was checked against could have changed.
__attribute__((noinline)) bool call_back_again(CallBackSession* session, const ValueCell* fn,
                                               const ValueCell* args, u32 nargs,
                                               ValueCell* out) {
    return fn->type() == TYPE_FUNCTION && callable_more(fn) == session->more &&
           session->at == g_stack.top + 1 && session->cycles == g_gc.series_cycles &&
           session->epoch == g_form_epoch && ZAN_LIKELY(!g_interrupt_pending) &&
           ZAN_LIKELY(!g_interp.tracing) &&
           form_body_at_once_again(session->entry, session->fctx, args, nargs, session->digest,
                                   session->at, out);
}
void hook_call_back(CallBackSession* session, const ValueCell* fn, const ValueCell* name,
                    const ValueCell* args, u32 nargs, ValueCell* out) {
    if (session && session->more && call_back_again(session, fn, args, nargs, out)) return;
    call_back_p(session, fn, name, args, nargs, out);
    interp_raise_pending();
}
}  // namespace

bool position_in_library(const ValueCell* at) {
    return (at->type() == TYPE_BLOCK || at->type() == TYPE_PAREN) && block_node(at) &&
           (node_buffer(block_node(at))->flags & SERIES_LIBRARY_CODE);
}

const ValueCell* interp_error_position() {
    const ValueCell* at = &g_interp.position;
    if (position_in_library(at)) at = &g_interp.caller_position;
    return at->type() == TYPE_UNSET ? nullptr : at;
}

void interp_init() {
    forms_switch_read();
    g_held_top = nullptr;
    g_global_values.ctx = g_global_ctx;
    g_global_values.values = g_global_ctx ? context_values(context_cell(g_global_ctx)) : 0;
    if (g_global_values.values) global_values_refresh();
    cell_init(&g_interp.position, TYPE_UNSET);
    cell_init(&g_interp.caller_position, TYPE_UNSET);
    g_interp.tracing = false;
    g_interp.trace_run = false;
    g_interp.trace_mask = TRACE_DEFAULT_MASK;
    g_interp.trace_extra = 0;
    g_interp.trace_switches = 0;
    g_interp.trace_switched_on = false;
    g_interp.tracer = block_alloc_tail(&g_root_block);
    none_box(g_interp.tracer);
    if (!g_roots_registered) {
        gc_add_mark_callback(mark_interp_roots);
        g_roots_registered = true;
    }
    g_interp_hooks.eval_block = hook_eval_block;
    g_interp_hooks.call_function = hook_call_function;
    g_interp_hooks.call_back = hook_call_back;
    g_interp_hooks.position = interp_error_position;
    interp_trace_install_services();
}

// eval_block_p(paren, false) for an action of parse: the same frame and
// walk, the value copied to out and the stack left as it was found
// instead of pushed for the caller to take.
u32 eval_parse_paren_p(const ValueCell* paren, ValueCell* out) {
    u32 from = WALK_START;
    // A paren of helpers' calls needs no frame: its form is kept for the
    // next match.
    if (ZAN_LIKELY(!g_interp.tracing) && ZAN_LIKELY(!g_interrupt_pending) &&
        ZAN_LIKELY(!g_forms_off)) {
        from = form_paren_run(paren, out);
        if (from == FORM_DONE) return 0;
    }
    EvalWalk w(paren);
    if (from == WALK_START) from = w.start;
    CallFrame* f = frame_mark(g_words.n.body, FRAME_BITS_EVAL_FLAGGED);
    if (run_walk(w, f, from)) return g_throw_code;
    ValueCell* res = g_stack.base;
    *out = *res;
    g_stack.top = res;
    g_stack.base = hptr<ValueCell>((--g_stack.ctop)->saved_base);
    return 0;
}

}  // namespace zan
