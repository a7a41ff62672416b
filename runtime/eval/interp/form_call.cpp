// Calls of interpreted functions made by a loop's form: see form_call.h.
#include "runtime/eval/interp/form_call.h"

#include "runtime/datatypes/function.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/form_body.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/form_quick.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/natives.h"
#include "runtime/eval/interp/path_levels.h"
#include "runtime/typesystem/action_table.h"

namespace zan {

u32 g_form_call_depth = 0;
bool g_form_call_local = false;


bool form_native_callable(const ValueCell* fn) {
    u32 e = callable_entry(fn);
    if (fn->type() == TYPE_ACTION)
        return !quick_row_of(fn) && e != ACT_MAKE && e != ACT_TO && e != ACT_EVAL_PATH &&
               e != ACT_SET_PATH;
    if (fn->type() != TYPE_NATIVE || form_row_of(fn)) return false;
    // (The conditionals, the loops, the function makers, switch, case and
    // do come first in the table. The function makers run nothing they are
    // given: they copy and bind a body, which the form may have them do.)
    static_assert(NAT_DO == 20 && NAT_GET == 21, "the natives that run blocks come first");
    static_assert(NAT_FUNC == 14 && NAT_FUNCTION == 15 && NAT_DOES == 16 && NAT_HAS == 17,
                  "the function makers stand together");
    if (e <= NAT_DO && (e < NAT_FUNC || e > NAT_HAS)) return false;
    switch (e) {
        // (not is read by the form itself, as an operand: its own step.)
        case NAT_NOT:
        case NAT_PRINT: case NAT_PRIN: case NAT_REDUCE: case NAT_COMPOSE: case NAT_PARSE:
        case NAT_CONSTRUCT: case NAT_TRY: case NAT_BREAK: case NAT_CONTINUE: case NAT_EXIT:
        case NAT_RETURN: case NAT_THROW: case NAT_CATCH: case NAT_EXTEND: case NAT_WAIT:
        case NAT_APPLY: case NAT_STATS:
            return false;
        default:
            return true;
    }
}

bool form_loop_native(const ValueCell* fn) {
    if (fn->type() != TYPE_NATIVE) return false;
    switch (callable_entry(fn)) {
        case NAT_REPEAT: case NAT_LOOP: case NAT_WHILE: case NAT_UNTIL: case NAT_FOREVER:
        case NAT_FOREACH: case NAT_FORALL:
            return true;
        default:
            return false;
    }
}

namespace {
// The parameters of a loop native's spec cache (cells, n entries): their
// count, each taken as written noted in *lits; ~0u when one is of
// another kind or anything but parameters follows.
u32 loop_params(const ValueCell* ce, u32 n, u32* lits) {
    *lits = 0;
    for (u32 k = 0; k < n; k++) {
        if (ce[k].type() != TYPE_TYPESET || k >= 8) return ~0u;
        u32 mode = ce[k].header & FETCH_MODE_MASK;
        if (mode == FETCH_LIT) *lits |= 1u << k;
        else if (mode != FETCH_WORD) return ~0u;
    }
    return n;
}
}  // namespace

const ValueCell* form_method_slot(const FormCallSite& site) {
    i32 index;
    ValueCell* slot = object_field_slot(site.head, &site.word, &index);
    if (!slot) return nullptr;
    site.obj_ctx = context_of(site.head);
    site.field = static_cast<u32>(index);
    return slot;
}

namespace {

// A method's path at c: two words, the head's value slot (when bound) at
// *head and the field's word at *name; false for any other path.
bool method_path(const ValueCell* c, const ValueCell** head, const ValueCell** name) {
    if (c->type() != TYPE_PATH) return false;
    SeriesBuffer* b = node_buffer(series_node(c));
    u32 s = series_head(c);
    if (b->used_bytes() / sizeof(ValueCell) != s + 2) return false;
    const ValueCell* pc = b->head_cells() + s;
    if (pc[0].type() != TYPE_WORD || pc[1].type() != TYPE_WORD) return false;
    *head = word_value_if_available(pc);
    *name = pc + 1;
    return *head != nullptr;
}

}  // namespace

bool form_call_site_read(FormCallSite& site, const ValueCell* cells, u32 index, u32 at, bool set,
                         bool* parsed, bool natives, bool methods, bool loops) {
    const ValueCell* c = cells + at;
    const ValueCell* head = nullptr;
    const ValueCell* v;
    if (c->type() == TYPE_WORD) {
        v = word_value_if_available(c);
    } else {
        const ValueCell* name;
        if (!methods || !method_path(c, &head, &name) || head->type() != TYPE_OBJECT) return false;
        c = name;
        v = path_object_field(head, name);
    }
    if (!v) return false;
    bool loop = loops && !head && form_loop_native(v);
    bool native = loop || (natives && form_native_callable(v));
    if (!native && v->type() != TYPE_FUNCTION) return false;
    const ValueCell* more = node_buffer(callable_more(v))->head_cells();
    if (!native && (!plain_interpreted(v, more) || more[MORE_BODY].type() != TYPE_BLOCK))
        return false;
    // (A routine not called yet has its spec's cache made now, as its
    // first call would make it.)
    if (!spec_cache_for_form(v, parsed)) return false;
    u32 digest = block_extra(more + 1);
    u32 lits = 0, nparams = spec_params(digest);
    if (loop) {
        // (No refinement, no local: the walker's fetch takes the
        // parameters in order, and the form's checks read the same cache.)
        SeriesBuffer* cb = node_buffer(block_node(more + 1));
        nparams = loop_params(cb->head_cells(), cb->used_bytes() / sizeof(ValueCell), &lits);
        if (nparams == ~0u || spec_local_count(digest) || spec_nrefs(digest)) return false;
    } else if (!(digest & SPEC_SHORT)) {
        return false;
    }
    site.word = *c;
    if (set) site.setword = cells[index];
    site.slot = v;
    site.head = head;
    site.obj_ctx = head ? context_of(head) : 0;
    site.field = head ? static_cast<u32>(v - context_values_head(context_cell(site.obj_ctx))) : 0;
    site.header = v->header;
    site.more = callable_more(v);
    site.digest = digest;
    site.entry = native ? callable_entry(v) : 0;
    site.maker = native && v->type() == TYPE_NATIVE && site.entry >= NAT_FUNC &&
                 site.entry <= NAT_HAS;
    site.nargs = nparams;
    site.lits = static_cast<u8>(lits);
    site.index = index;
    site.end = 0;
    site.set = set;
    site.branch = nullptr;
    site.taken = 0;
    site.at_once_declines = 0;
    site.at_once_wait = 0;
    return true;
}

namespace {
// A statement of a site calling func (alone or as a set-word's value),
// made without the walker's frames when function_remake_at_once makes the
// function: then nothing of func's call can be seen (it fires nothing,
// runs nothing, collects nothing, and the caller checked the room for its
// frames), and the statement ends as the walker's ends it: the value
// stored into the set-word's slot, left in the loop's result cell with
// the top where form_call_end leaves it. False, nothing done, when the
// walker's look after the call would find an operator there, the
// set-word's slot is not one it writes directly, or the function is not
// made so.
bool maker_at_once(const FormCallSite& site, const ValueCell* args, ValueCell* loop_base,
                   EvalWalk& w, u32* next, bool in_body) {
    if (!function_at_once_likely(args, args + 1)) return false;
    if (const ValueCell* after = word_slot_at(w, site.end); after && after->type() == TYPE_OP)
        return false;
    ValueCell* slot = nullptr;
    if (site.set && !(slot = word_slot_direct(&site.setword))) return false;
    ValueCell fn;
    if (!function_remake_at_once(args, args + 1, &fn)) return false;
    if (slot) *slot = fn;
    *loop_base = fn;
    g_stack.top = in_body ? loop_base : loop_base + 1;
    // (The form's checks after a maker's call are made.)
    g_form_call_local = false;
    *next = site.end;
    return true;
}

// A statement of a site calling an interpreted function (alone or as a
// set-word's value) made without the walker's frames when the callee's
// body runs at once from its flat list (form_body_at_once): nothing of
// the call could be seen, and the statement ends as the walker's ends it
// (the value stored into the set-word's slot and left in the loop's
// result cell, the top where form_call_end leaves it). False, nothing
// seen changed, when the walker's look after the call would find an
// operator there, the set-word's slot is not one it writes directly, the
// value is unset! (the walker's store raises its error) or the list gives
// way: the call is then made the ordinary way.
__attribute__((noinline)) bool user_at_once(const FormCallSite& site, const ValueCell* fn,
                                            const ValueCell* more, const ValueCell* args,
                                            ValueCell* loop_base, EvalWalk& w, u32* next,
                                            bool in_body) {
    if (const ValueCell* after = word_slot_at(w, site.end); after && after->type() == TYPE_OP)
        return false;
    ValueCell* slot = nullptr;
    if (site.set && !(slot = word_slot_direct(&site.setword))) return false;
    // (The walker's call lays the callee's values above the set-word and
    // the callable it pushes.)
    ValueCell v;
    if (!form_body_at_once(fn, more, args, site.nargs, site.digest, loop_base + (site.set ? 2 : 1),
                           &v) ||
        v.type() == TYPE_UNSET) {
        site.at_once_declined();
        return false;
    }
    site.at_once_declines = 0;
    if (slot) *slot = v;
    *loop_base = v;
    g_stack.top = in_body ? loop_base : loop_base + 1;
    // (The callee stored only into its own values.)
    g_form_call_local = true;
    *next = site.end;
    return true;
}
}  // namespace

FormCallEnd form_user_call(const FormCallSite& site, const ValueCell* args, ValueCell* loop_base,
                           EvalWalk& w, u32* next, bool in_body) {
    // The word still holds the function read with the form.
    // (The header holds the datatype; a native or action read is checked
    // by its entry number too.)
    const ValueCell* fn = form_site_slot(site);
    bool native = site.entry != 0;
    const ValueCell* more = fn ? form_site_callee_more(site, fn) : nullptr;
    if (ZAN_UNLIKELY(!more || (native && callable_entry(fn) != site.entry)))
        return FormCallEnd::give_way;
    // (The spec's cache, read again: its shape is what the site took. A
    // function not called yet, such as a method an object made has copied,
    // takes the cache of its spec that the walker's call would give it.)
    if (ZAN_UNLIKELY(more[1].type() != TYPE_BLOCK) && !interp_spec_cache_shared(fn))
        return FormCallEnd::give_way;
    if (ZAN_UNLIKELY(block_extra(more + 1) != site.digest)) return FormCallEnd::give_way;
    const ValueCell* ts = node_buffer(block_node(more + 1))->head_cells();
    for (u32 k = 0; k < site.nargs; k++)
        if (ZAN_UNLIKELY(!arg_type_ok(ts + k, args[k].type()))) return FormCallEnd::give_way;
    // Room for the body frame, the set-word's frame and the function's
    // (and a conditional's), and for what the walker's fetch would push,
    // with the margin the direct calls keep: any overflow then comes inside
    // the callee's body. (A Ctrl-C is the walker's, at the branch's start.)
    if (ZAN_UNLIKELY(!form_call_room(site, loop_base, 0)) ||
        ZAN_UNLIKELY(site.branch && g_interrupt_pending))
        return FormCallEnd::give_way;
    if (!native && !site.branch && site.at_once_try() && ZAN_LIKELY(!g_interp.tracing) &&
        ZAN_LIKELY(!g_interrupt_pending) &&
        user_at_once(site, fn, more, args, loop_base, w, next, in_body))
        return FormCallEnd::done;
    if (site.maker && site.entry == NAT_FUNC && !site.branch &&
        maker_at_once(site, args, loop_base, w, next, in_body))
        return FormCallEnd::done;
    return form_site_frames(site, loop_base, w, next, in_body, [&](EvalWalk& sw) __attribute__((always_inline)) {
        if (site.set) {
            frame_mark(&site.setword, FRAME_BITS_NATIVE_FLAGGED);
            stack_push(&site.setword);
            ValueCell* entry_top = stack_push(fn);
            u32 j = native ? form_call_native(sw, site.end, entry_top, &site.word, args,
                                              site.nargs, spec_nrefs(site.digest), true)
                           : form_call_function(sw, site.end, entry_top, &site.word, args,
                                                site.nargs, site.digest, true);
            if (ZAN_LIKELY(!g_throw_code)) j = form_set_word_store(sw, site.index, j);
            return j;
        }
        ValueCell* entry_top = stack_push(fn);
        if (native)
            return form_call_native(sw, site.end, entry_top, &site.word, args, site.nargs,
                                    spec_nrefs(site.digest), false);
        return form_call_function(sw, site.end, entry_top, &site.word, args, site.nargs,
                                  site.digest, false);
    });
}

FormCallEnd form_call_code_end(bool in_body) {
    u32 code = g_throw_code;
    if (in_body) return FormCallEnd::pending;
    if (code == THROW_BREAK || code == THROW_CONTINUE) {
        g_throw_code = 0;
        return code == THROW_BREAK ? FormCallEnd::broke : FormCallEnd::continued;
    }
    return FormCallEnd::pending;
}

}  // namespace zan
