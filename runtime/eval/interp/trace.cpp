// Interpreter tracing: the events sent to the tracer function of a do/trace
// run, its event mask, and the opening and closing of a run.
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/typesystem/services.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/interp_internal.h"

namespace zan {

namespace {

// Maps one event bit to the word the tracer gets as its first argument. A code naming no single
// event gives nullptr, so interp_trace_event sends nothing for it, and interp_trace_mask compares
// a spec word's symbol against these words.
const ValueCell* event_word(u32 event) {
    switch (event) {
        case TRACE_INIT: return g_words.n.init;
        case TRACE_END: return g_words.end;
        case TRACE_PROLOG: return g_words.n.prolog;
        case TRACE_EPILOG: return g_words.n.epilog;
        case TRACE_ENTER: return g_words.n.enter;
        case TRACE_EXIT: return g_words.n.exit;
        case TRACE_OPEN: return g_words.n.open;
        case TRACE_RETURN: return g_words.n.return_;
        case TRACE_FETCH: return g_words.n.fetch;
        case TRACE_PUSH: return g_words.n.push;
        case TRACE_SET: return g_words.set;
        case TRACE_CALL: return g_words.n.call;
        case TRACE_ERROR: return g_words.n.error;
        case TRACE_THROW: return g_words.n.throw_;
        case TRACE_CATCH: return g_words.n.catch_;
        case TRACE_EXPR: return g_words.n.expr;
        default: return nullptr;
    }
}

// Every event that event_word names, so that interp_trace_mask can test each word of a tracer's
// spec block against all of them.
constexpr u32 kEvents[] = {TRACE_INIT,   TRACE_END,   TRACE_PROLOG, TRACE_EPILOG,
                           TRACE_ENTER,  TRACE_EXIT,  TRACE_OPEN,   TRACE_RETURN,
                           TRACE_FETCH,  TRACE_PUSH,  TRACE_SET,    TRACE_CALL,
                           TRACE_ERROR,  TRACE_THROW, TRACE_CATCH,  TRACE_EXPR};

// Only these events pass their ref on to the tracer; for every other event the tracer gets none in
// that slot, even when the caller gave a ref.
bool ref_wanted(u32 event) {
    return event == TRACE_SET || event == TRACE_EPILOG || event == TRACE_PROLOG ||
           event == TRACE_RETURN || event == TRACE_CALL;
}

// Hooks reached through g_services once interp_trace_install_services has run. An event sent this
// way has no code and no ref, and offset -1.
bool service_trace_enabled() { return g_interp.tracing; }
void service_trace_event(u32 code, ValueCell* value) {
    interp_trace_event(code, nullptr, -1, nullptr, value);
}

}  // namespace

// An event is sent only when a function tracer is installed, its bit is in the mask and it has a
// word. The tracer is called with the event word, the code, the offset, the value, the ref and a
// pair of the base and top stack indices, in that order.
void interp_trace_event(u32 event, const ValueCell* code, i32 offset, const ValueCell* ref,
                        const ValueCell* value) {
    ValueCell* tracer_cell = g_interp.tracer;
    if (!tracer_cell || tracer_cell->type() != TYPE_FUNCTION) return;
    if (!(g_interp.trace_mask & event)) return;
    const ValueCell* word = event_word(event);
    if (!word) return;
    // Copies first: the arguments may be cells near the top of the stack.
    ValueCell code_v, ref_v, value_v;
    // Only a block, a paren or a type from TYPE_PATH to TYPE_GET_PATH counts as code. Anything
    // else becomes none, and the offset is then forced to -1, so the tracer never sees an offset
    // without its code.
    if (code && (code->type() == TYPE_BLOCK || code->type() == TYPE_PAREN ||
                 (code->type() >= TYPE_PATH && code->type() <= TYPE_GET_PATH)))
        code_v = *code;
    else
        none_box(&code_v);
    if (code_v.type() == TYPE_NONE) offset = -1;
    if (ref && ref_wanted(event)) ref_v = *ref;
    else none_box(&ref_v);
    // A missing value, or a value cell of type 0, is sent as none.
    if (value && value->type() != 0) value_v = *value;
    else none_box(&value_v);

    // The stack pointers are saved so that the frame built for the tracer is dropped afterwards.
    // The base and top are also kept as offsets from the bottom, for the pair argument.
    ValueCell* saved_top = g_stack.top;
    ValueCell* saved_base = g_stack.base;
    CallFrame* saved_ctop = g_stack.ctop;
    i32 base_index = static_cast<i32>(g_stack.base - g_stack.bottom);
    i32 top_index = static_cast<i32>(g_stack.top - g_stack.bottom);
    g_stack.top++;
    HeldCell tracer(*tracer_cell);
    const ValueCell* extra = function_more(&tracer.v, MORE_EXTRA);
    // An integer in the tracer's MORE_EXTRA slot is taken as the context node it runs in;
    // otherwise it runs in the global context.
    Node ctx = extra->type() == TYPE_INTEGER ? static_cast<Node>(integer_get(extra)) : g_global_ctx;
    stack_mark_func(g_words.n.interp_callback, context_of(&tracer.v));
    stack_push(word);
    stack_push(&code_v);
    integer_box(stack_push_cell(), offset);
    stack_push(&value_v);
    stack_push(&ref_v);
    cell_init(stack_push_cell(), TYPE_PAIR, 0, static_cast<u32>(base_index),
              static_cast<u32>(top_index));
    push_unused_slots(&tracer.v, 6);

    // Tracing is off while the tracer runs, so its own evaluation sends no events back into it. A
    // pending throw code is set aside so the tracer starts without one, and it is put back
    // afterwards.
    g_interp.tracing = false;
    u32 pending = g_throw_code;
    g_throw_code = 0;
    u32 c = run_handled(THROW_ERROR, [&] {
        call_function_p(&tracer.v, ctx, g_words.n.interp_callback, 0);
    });
    // Tracing is turned back on before any caught code is raised, so an error in the tracer does
    // not leave tracing off.
    g_interp.tracing = true;
    if (c) {
        // An error or exit raised inside the tracer has unwound the stacks
        // to its target outside the event: it goes on there as a raised
        // code (the routine that sent the event cannot take a pending one).
        raise_code(c);
    }
    // The saved pointers and the pending throw code are put back, so the event leaves the stack
    // and the throw state as it found them.
    g_stack.ctop = saved_ctop;
    g_stack.base = saved_base;
    g_stack.top = saved_top;
    g_throw_code = pending;
}

// The first element of the tracer's body, when it is a block, lists the events wanted. For
// example, [enter exit] gives TRACE_ENTER | TRACE_EXIT. Non-words and unknown words are skipped,
// so a block of only unknown words gives 0 and no events are sent. A body that is not a block, an
// empty body, a first element that is not a block, or an empty one gives TRACE_DEFAULT_MASK.
u32 interp_trace_mask(const ValueCell* tracer) {
    ValueCell* body = node_buffer(callable_more(tracer))->head_cells() + MORE_BODY;
    if (body->type() != TYPE_BLOCK) return TRACE_DEFAULT_MASK;
    SeriesBuffer* b = node_buffer(block_node(body));
    // The cell count: the used bytes divided by 16 bytes per cell.
    u32 n = b->used_bytes() / 16;
    if (series_head(body) >= n) return TRACE_DEFAULT_MASK;
    ValueCell* first = b->head_cells() + series_head(body);
    if (first->type() != TYPE_BLOCK) return TRACE_DEFAULT_MASK;
    SeriesBuffer* words = node_buffer(block_node(first));
    u32 m = words->used_bytes() / 16;
    if (series_head(first) >= m) return TRACE_DEFAULT_MASK;
    u32 mask = 0;
    for (u32 k = series_head(first); k < m; k++) {
        ValueCell* wd = words->head_cells() + k;
        if (wd->type() != TYPE_WORD) continue;
        u32 s = symbol_resolve(word_symbol(wd));
        for (u32 e : kEvents)
            if (symbol_resolve(word_symbol(event_word(e))) == s) mask |= e;
    }
    return mask;
}

// A second run is refused with false while one is open. The mask is computed from a copy before
// the tracer is installed, and TRACE_INIT is sent last.
bool interp_trace_open(const ValueCell* tracer) {
    if (g_interp.trace_run) return false;
    ValueCell t = *tracer;
    g_interp.trace_mask = interp_trace_mask(&t);
    *g_interp.tracer = t;
    g_interp.tracing = true;
    g_interp.trace_run = true;
    interp_trace_event(TRACE_INIT, nullptr, -1, nullptr, nullptr);
    return true;
}

// TRACE_END is sent only if tracing is on. The run's state is reset both when that event throws,
// with the exception rethrown, and on the normal path. Only the normal path puts back the pending
// throw code.
void interp_trace_close() {
    u32 pending = g_throw_code;
    g_throw_code = 0;
    try {
        if (g_interp.tracing) interp_trace_event(TRACE_END, nullptr, -1, nullptr, nullptr);
    } catch (...) {
        none_box(g_interp.tracer);
        g_interp.tracing = false;
        g_interp.trace_run = false;
        g_interp.trace_mask = TRACE_DEFAULT_MASK;
        throw;
    }
    none_box(g_interp.tracer);
    g_interp.tracing = false;
    g_interp.trace_run = false;
    g_interp.trace_mask = TRACE_DEFAULT_MASK;
    g_throw_code = pending;
}

// Ignored outside a run. The switch count grows with each call, and only the last state asked for
// is kept.
void interp_trace_switch(bool on) {
    if (!g_interp.trace_run) return;
    // Called from library code, which runs untraced: the frames between it
    // and the traced code take the switch as they end.
    g_interp.trace_switches++;
    g_interp.trace_switched_on = on;
}

void interp_trace_install_services() {
    g_services.trace_enabled = service_trace_enabled;
    g_services.interp_trace_event = service_trace_event;
}

}  // namespace zan
