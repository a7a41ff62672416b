/*
 * Keeps the two stacks every call runs on, inside fixed buffers made by stack_init: the data stack
 * of 16-byte value cells and the call stack of 20-byte CallFrame records. All state lives in
 * g_stack and in the limit pointers kept here, so stack_init must run before any push or mark.
 * Each mark pushes a record holding the caller's base as a heap offset, and each unwind puts that
 * base back. The non-local exits first search the records below the top for a loop, body or catch
 * record, stopping at a try/all record. Only if one answers do they pop down to it, putting
 * function contexts back on the way; otherwise they fire the refusal with the registers as they
 * were.
 */
#include "runtime/core/stack.h"
#include "runtime/core/layout.h"

#include <cstdlib>

#include "runtime/core/cycles.h"

namespace zan {

StackState g_stack{};
StackErrorHooks g_stack_error_hooks{};

namespace {
// The limits with the reserve closed and open.
ValueCell* g_limit_closed = nullptr;
ValueCell* g_limit_open = nullptr;
// The call-stack pair is counted in CallFrame records, not in cells.
CallFrame* g_climit_closed = nullptr;
CallFrame* g_climit_open = nullptr;

// The reserve frames in 16-byte cells, rounded up: 16 records of 20 bytes are 320 bytes, which is
// 20 cells.
constexpr u32 RESERVE_FRAME_CELLS = (STACK_RESERVE_FRAMES * sizeof(CallFrame) + 15) / 16;

// Pushes and marks compare only against limit and climit, so moving both at once moves the
// overflow point past the reserve or back.
void set_reserve(bool open) {
    g_stack.limit = open ? g_limit_open : g_limit_closed;
    g_stack.climit = open ? g_climit_open : g_climit_closed;
}
}  // namespace

// The buffers must exist before stack_set_divisor, which derives every limit from bottom and
// cbottom. The reset also zeroes sym_body and sym_anon.
void stack_init() {
    g_stack = StackState{};
    g_stack.data_node = alloc_series_fixed(DATA_STACK_CELLS + STACK_RESERVE_CELLS, 16, 0);
    // 15000 cells of 16 bytes are 240000 bytes, room for 12000 records of 20 bytes, plus the 20
    // cells of the reserve.
    g_stack.call_node = alloc_series_fixed(CALL_STACK_CELLS + RESERVE_FRAME_CELLS, 16, 0);
    SeriesBuffer* d = node_buffer(g_stack.data_node);
    g_stack.bottom = g_stack.top = g_stack.base = d->head_cells();
    SeriesBuffer* c = node_buffer(g_stack.call_node);
    g_stack.cbottom = g_stack.ctop = reinterpret_cast<CallFrame*>(c->head_ptr());
    g_stack.throw_frame = nullptr;
    stack_set_divisor(stack_divisor_from_env());
}

namespace {
u32 g_divisor = 1;
}

// Only a whole decimal string from 2 to 16 counts: "8" gives 8, while "8x", "0", "1" and "" all
// give 1.
u32 stack_divisor_from_env() {
    const char* text = std::getenv("ZAN_STACK_DIVISOR");
    if (!text || !*text) return 1;
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    return *end == '\0' && n >= 2 && n <= STACK_DIVISOR_MAX ? static_cast<u32>(n) : 1;
}

// Example: with divisor 4 the data limit is bottom + 5000 and the open limit is 64 cells further.
// The call limit is 12000 / 4 = 3000 records, and the open call limit is 16 records further. Each
// call closes the reserve.
void stack_set_divisor(u32 divisor) {
    if (divisor < 1 || divisor > STACK_DIVISOR_MAX) divisor = 1;
    g_divisor = divisor;
    // The reserve lies just past the part in use, inside the buffers.
    g_limit_closed = g_stack.bottom + DATA_STACK_CELLS / divisor;
    g_limit_open = g_limit_closed + STACK_RESERVE_CELLS;
    g_climit_closed = g_stack.cbottom + CALL_STACK_CELLS * 16 / sizeof(CallFrame) / divisor;
    g_climit_open = g_climit_closed + STACK_RESERVE_FRAMES;
    set_reserve(false);
}

void stack_set_reserved_symbols(u32 sym_body, u32 sym_anon) {
    g_stack.sym_body = sym_body;
    g_stack.sym_anon = sym_anon;
}

// The reserve counts as open only while limit equals the open pointer that set_reserve gave it.
bool stack_reserve_open() { return g_stack.limit == g_limit_open; }

void stack_overflow() {
    // The raise needs only a few cells and no frame: running out of the
    // reserve as well is a fault of the runtime.
    if (stack_reserve_open()) runtime_fatal(101, "stack overflow while raising a stack overflow");
    // Closed on every way out, once the raise has unwound the stacks.
    struct Reserve {
        Reserve() { set_reserve(true); }
        ~Reserve() { set_reserve(false); }
    } reserve;
    cycles_reset();
    fire(Err::internal_stack_overflow);
}

// ---- marking -------------------------------------------------------------------

void stack_mark(const ValueCell* word, u32 bits) {
    // The check comes before the push, so the record at climit is never written while the reserve
    // is closed. A symbol of 0x12345 is stored as 0x2345 in bits 8-23. A null word leaves the
    // symbol and name_ctx at 0.
    if (g_stack.ctop >= g_stack.climit) stack_overflow();
    CallFrame* f = g_stack.ctop++;
    f->header = (word ? (word_symbol(word) << FRAME_SYMBOL_SHIFT) & FRAME_SYMBOL_MASK : 0) | bits;
    f->saved_base = heap_off(g_stack.base);
    f->name_ctx = word ? word_binding(word) : 0;
    f->func_ctx = 0;
    f->saved_values = 0;
    g_stack.base = g_stack.top;
}

static inline u32 kind_bits(u32 k) { return k << FRAME_KIND_SHIFT; }

// With a zero ctx, saved_values stays 0 and restore_context later does nothing for this frame.
void stack_mark_func(const ValueCell* word, Node ctx) {
    stack_mark(word, kind_bits(FRAME_FUNCTION));
    CallFrame* f = g_stack.ctop - 1;
    f->func_ctx = ctx;
    if (ctx) f->saved_values = context_values(context_cell(ctx));
}
void stack_mark_native(const ValueCell* w) { stack_mark(w, kind_bits(FRAME_NATIVE)); }
void stack_mark_try(const ValueCell* w) { stack_mark(w, kind_bits(FRAME_TRY)); }
void stack_mark_try_all(const ValueCell* w) { stack_mark(w, kind_bits(FRAME_TRY_ALL)); }
void stack_mark_catch(const ValueCell* w) { stack_mark(w, kind_bits(FRAME_CATCH)); }
void stack_mark_loop(const ValueCell* w) { stack_mark(w, kind_bits(FRAME_LOOP)); }
void stack_mark_native_flagged(const ValueCell* w) {
    stack_mark(w, kind_bits(FRAME_NATIVE) | FRAME_INTERPRETED);
}
// The context is pointed at the base in force before the mark, which is where the arguments lie.
// func_ctx stays 0, so unwinding this frame does not put the old values back.
void stack_mark_func_body(const ValueCell* word, Node ctx) {
    if (ctx) set_context_values(context_cell(ctx), heap_off(g_stack.base));
    stack_mark(word, kind_bits(FRAME_NATIVE) | FRAME_BODY);
}

// At least one frame must be marked.
void stack_set_top_interpreted() { (g_stack.ctop - 1)->header |= FRAME_INTERPRETED; }
bool stack_set_body_flag_below() {
    if (g_stack.ctop - g_stack.cbottom < 2) return false;
    CallFrame* f = g_stack.ctop - 2;
    if (f->header & FRAME_BODY) return false;
    f->header |= FRAME_BODY;
    return true;
}
void stack_clear_body_flag(u32* header) { *header &= ~FRAME_BODY; }

// ---- unwinding -----------------------------------------------------------------

static inline void restore_context(const CallFrame* f) {
    if (f->func_ctx) set_context_values(context_cell(f->func_ctx), f->saved_values);
}
static inline ValueCell* cell_at(HeapRef r) { return hptr<ValueCell>(r); }

// The callee's result slot lies at the caller's old top, so keeping one cell above the callee's
// base leaves it as the caller's top value. Example: caller base 10 and top 13; the mark sets base
// 13; the unwind gives top 14 and base 10. No context is put back here, so function frames need
// the _func forms.
void stack_unwind() {
    CallFrame* f = --g_stack.ctop;
    g_stack.top = g_stack.base + 1;
    g_stack.base = cell_at(f->saved_base);
}
void stack_unwind_last() {
    CallFrame* f = --g_stack.ctop;
    ValueCell* res = g_stack.base;
    g_stack.top = res + 1;
    g_stack.base = cell_at(f->saved_base);
    *g_stack.base = *res;
}
void stack_unwind_func() {
    restore_context(g_stack.ctop - 1);
    stack_unwind();
}
void stack_unwind_func_last() {
    restore_context(g_stack.ctop - 1);
    stack_unwind_last();
}
// Both registers go to the caller's base, so the caller's own cells above that base go too.
void stack_unwind_reset() {
    CallFrame* f = --g_stack.ctop;
    g_stack.base = g_stack.top = cell_at(f->saved_base);
}

// ---- primitives ----------------------------------------------------------------

void stack_adjust_try_result() {
    // A result that is not an error leaves the slot as it was. Either way only the slot stays.
    ValueCell* last = stack_top_value();
    if (last->type() == TYPE_ERROR) *g_stack.base = *last;
    g_stack.top = g_stack.base + 1;
}

ValueCell* stack_top_value() {
    return g_stack.top > g_stack.bottom ? g_stack.top - 1 : g_stack.bottom;
}

// ---- non-local exits ---------------------------------------------------------------

namespace {
// The snapshot is taken before any search or pop, so a refused exit can fire its error from the
// exact stack it started on.
struct SavedRegs {
    ValueCell* base;
    ValueCell* top;
    CallFrame* ctop;
    SavedRegs() : base(g_stack.base), top(g_stack.top), ctop(g_stack.ctop) {}
    void restore() const {
        g_stack.base = base;
        g_stack.top = top;
        g_stack.ctop = ctop;
    }
};

// The nearest record below the top one (the exiting native's own) that
// answers `target`, or null when a try/all record or the bottom comes
// first. Nothing is changed: a refused exit must leave every function's
// context as it was, since the try that catches the refusal goes on in it.
template <typename Target>
CallFrame* find_exit_target(Target target, bool skip_own) {
    // r points one past the record examined. A try/all record is tested before the target, so it
    // always blocks and is never itself a target.
    CallFrame* r = g_stack.ctop;
    if (skip_own && r > g_stack.cbottom) r--;
    for (; r > g_stack.cbottom; r--) {
        CallFrame* f = r - 1;
        if (f->kind() == FRAME_TRY_ALL) return nullptr;
        if (target(f)) return f;
    }
    return nullptr;
}

// Pops the top record (the exiting native's own), restoring its context.
void pop_own_record() {
    // Only the base moves here; each caller sets top once the target is reached.
    if (g_stack.ctop == g_stack.cbottom) return;
    CallFrame* f = --g_stack.ctop;
    if (f->kind() == FRAME_FUNCTION) restore_context(f);
    g_stack.base = cell_at(f->saved_base);
}
}  // namespace

// The value is read from the exiting native's base before any pop can move that base. Once the
// loop record is on top, base is the loop's own base, which receives the value, or unset for
// continue and for a break without a value. The loop record itself stays.
u32 stack_throw_break_prepare(bool with_value, bool is_continue) {
    SavedRegs saved;
    ValueCell value = *g_stack.base;
    Err refusal = is_continue ? Err::throw_continue : Err::throw_break;
    if (!find_exit_target([](CallFrame* f) { return f->kind() == FRAME_LOOP; }, true)) {
        saved.restore();
        fire(refusal);
    }
    pop_own_record();
    while (g_stack.ctop > g_stack.cbottom) {
        CallFrame* r = g_stack.ctop - 1;
        u32 k = r->kind();
        if (k == FRAME_TRY_ALL) break;
        if (k == FRAME_LOOP) {
            g_stack.top = g_stack.base;
            if (with_value && !is_continue) *g_stack.base = value;
            else cell_init(g_stack.base, TYPE_UNSET);
            return is_continue ? THROW_CONTINUE : THROW_BREAK;
        }
        if (k == FRAME_FUNCTION) restore_context(r);
        g_stack.base = cell_at(r->saved_base);
        g_stack.ctop--;
    }
    saved.restore();
    fire(refusal);
}

// from_top includes the top record in the search, so nothing is popped before the walk. An exit
// whose own record is a try/all is refused at once.
u32 stack_throw_exit_prepare(bool with_value, bool from_top) {
    SavedRegs saved;
    ValueCell value = *g_stack.base;
    bool skip_own = !from_top && g_stack.ctop > g_stack.cbottom;
    if ((skip_own && (g_stack.ctop - 1)->kind() == FRAME_TRY_ALL) ||
        !find_exit_target([](CallFrame* f) { return (f->header & FRAME_BODY) != 0; }, skip_own)) {
        saved.restore();
        fire(Err::throw_return);
    }
    if (skip_own) pop_own_record();
    while (g_stack.ctop > g_stack.cbottom) {
        CallFrame* r = g_stack.ctop - 1;
        if (r->kind() == FRAME_TRY_ALL) break;
        if (r->header & FRAME_BODY) {
            g_stack.top = g_stack.base;
            if (with_value) {
                *g_stack.base = value;
                return THROW_RETURN;
            }
            cell_init(g_stack.base, TYPE_UNSET);
            return THROW_EXIT;
        }
        if (r->kind() == FRAME_FUNCTION) restore_context(r);
        g_stack.base = cell_at(r->saved_base);
        g_stack.ctop--;
    }
    saved.restore();
    fire(Err::throw_return);
}

// The search changes nothing, so returning 0 needs no saved registers. The value is copied first
// so that one lying on the data stack is read before its cell can be written.
u32 stack_return_prepare(const ValueCell* value) {
    if (!find_exit_target([](CallFrame* f) { return (f->header & FRAME_BODY) != 0; }, false))
        return 0;
    ValueCell v = *value;
    while (g_stack.ctop > g_stack.cbottom) {
        CallFrame* r = g_stack.ctop - 1;
        if (r->header & FRAME_BODY) {
            g_stack.top = g_stack.base;
            *g_stack.base = v;
            return THROW_RETURN;
        }
        if (r->kind() == FRAME_FUNCTION) restore_context(r);
        g_stack.base = cell_at(r->saved_base);
        g_stack.ctop--;
    }
    return 0;
}

u32 stack_throw_value_prepare(u32 code) {
    SavedRegs saved;
    ValueCell value = g_stack.base[0];
    // A throw with only one cell above the base gets a none cell for the name.
    ValueCell name = g_stack.top - g_stack.base > 1 ? g_stack.base[1] : ValueCell{TYPE_NONE, 0, 0, 0};
    if (!find_exit_target([](CallFrame* f) { return f->kind() == FRAME_CATCH; }, true)) {
        saved.restore();
        fire(Err::throw_throw, &value);
    }
    pop_own_record();
    // A throw_frame already set is kept, so the frame where the first throw started stays
    // recorded.
    if (!g_stack.throw_frame) g_stack.throw_frame = g_stack.ctop;
    while (g_stack.ctop > g_stack.cbottom) {
        CallFrame* r = g_stack.ctop - 1;
        u32 k = r->kind();
        if (k == FRAME_TRY_ALL) break;
        if (k == FRAME_CATCH) {
            g_stack.top = g_stack.base;
            g_stack.top[0] = value;
            g_stack.top[1] = name;
            g_stack.top += 2;
            // The frames above the catch are gone: a later error must not
            // take its calling word from the one the throw started in.
            g_stack.throw_frame = nullptr;
            return code;
        }
        if (k == FRAME_FUNCTION) restore_context(r);
        g_stack.base = cell_at(r->saved_base);
        g_stack.ctop--;
    }
    saved.restore();
    g_stack.throw_frame = nullptr;
    fire(Err::throw_throw, &value);
}

void stack_throw_break(bool with_value, bool is_continue) {
    raise_code(stack_throw_break_prepare(with_value, is_continue));
}
void stack_throw_exit(bool with_value, bool from_top) {
    raise_code(stack_throw_exit_prepare(with_value, from_top));
}

// prepare_error runs only when a record exists. For each popped record, own_base is the base it
// had while on top, so on reaching a try or try/all the error lands where that record's result
// slot was, as stack_unwind would leave it.
void stack_throw_error(ValueCell* error) {
    ValueCell err = *error;
    if (g_stack.ctop > g_stack.cbottom) {
        if (g_stack_error_hooks.prepare_error) g_stack_error_hooks.prepare_error(&err);
        // Pop down to the nearest try or try/all record, then that record too.
        while (g_stack.ctop > g_stack.cbottom) {
            CallFrame* r = g_stack.ctop - 1;
            u32 k = r->kind();
            if (k == FRAME_FUNCTION) restore_context(r);
            ValueCell* own_base = g_stack.base;
            g_stack.base = cell_at(r->saved_base);
            g_stack.ctop--;
            if (k == FRAME_TRY || k == FRAME_TRY_ALL) {
                g_stack.top = own_base;
                *g_stack.top++ = err;
                raise_code(THROW_ERROR);
            }
        }
    }
    // Nothing catches it: the error is printed and the process ends.
    g_stack.base = g_stack.top = g_stack.bottom;
    *g_stack.top++ = err;
    if (g_stack_error_hooks.print_uncaught) g_stack_error_hooks.print_uncaught(g_stack.bottom);
    // On POSIX only the low eight bits of the status reach the parent, so -2 is seen as 254.
    std::exit(EXIT_UNCAUGHT_ERROR);
}

}  // namespace zan
