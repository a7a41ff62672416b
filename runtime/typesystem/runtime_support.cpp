// Support routines for compiled code and the runtime at large.
#include "runtime/typesystem/runtime_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/collector.h"
#include "runtime/core/hashtable.h"
#include "runtime/typesystem/dt_state.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/typesystem/services.h"
#include "runtime/typesystem/stack_report.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"

namespace zan {

// Support routines that compiled code and the runtime call: a root block of boot cells, growth at
// series tails, the installed error raiser, argument checks, word and context-slot access with
// unset checks, calls through the action and native tables, path evaluation, switch lookup,
// scanning and limited forming. runtime_support_init must run first, since it installs
// rt_raise_error as the error raiser and key_compare as the hash tables' key comparison.
// rt_eval_path keeps each path level on the data stack as an element-and-value pair, and
// path_store_back depends on that layout, reading neighbouring levels at fixed cell offsets. The
// globals here are shared process state, and runtime_support_state_reset clears the root block and
// boot fields.
ValueCell g_root_block{TYPE_NONE, 0, 0, 0};
bool g_boot_flag = false;
u32 g_boot_cells_first = 0;
ActionEntry* g_native_table = nullptr;
u32 g_native_count = 0;
DatatypeServices g_services{};

// ---- root block and boot cells -------------------------------------------------------------

void runtime_support_state_reset() {
    // The root goes before the cell is reset to none, so the collector no longer scans a block
    // that is being dropped.
    gc_remove_root(&g_root_block);
    cell_init(&g_root_block, TYPE_NONE);
    g_boot_flag = false;
    g_boot_cells_first = 0;
}

void root_block_create(u32 cells) {
    // A request for zero cells still gets a one-cell buffer.
    Node n = alloc_series_fixed(cells ? cells : 1, 16, 0);
    gc_register_fixed(n);
    cell_init(&g_root_block, TYPE_BLOCK, 0, n);
    // Removing before adding keeps the cell registered once when the block is created again.
    gc_remove_root(&g_root_block);
    gc_add_root(&g_root_block);
    g_boot_cells_first = 0;
}

ValueCell* boot_cell_at(u32 n) {
    // n counts from g_boot_cells_first, so boot cell 0 is root-block cell g_boot_cells_first.
    return series_of(&g_root_block)->head_cells() + g_boot_cells_first + n;
}
u32 boot_cell_data(u32 n) { return cell_word(boot_cell_at(n), 1); }

// ---- cells and tails ------------------------------------------------------------------------

ValueCell* series_alloc_tail_cell(SeriesBuffer* buffer) {
    // Cells take 16 bytes each, and the buffer grows when one more would pass its end: size
    // doubles, or becomes 32 when empty.
    if (buffer->tail + 16 > buffer->end_ref()) {
        Node n = buffer->node;
        series_expand(buffer, buffer->size ? buffer->size * 2 : 32);
        // Expansion can move the buffer, so it is read again through its node; callers must use
        // the returned cell, not pointers taken earlier.
        buffer = node_buffer(n);
    }
    ValueCell* c = buffer->tail_cells();
    cell_init(c, TYPE_UNSET);
    buffer->tail += 16;
    return c;
}

ValueCell* block_alloc_tail(ValueCell* block) { return series_alloc_tail_cell(series_of(block)); }

u8* series_alloc_tail_units(SeriesBuffer* buffer, u32 n_bytes) {
    // The sum is widened to 64 bits so a large request cannot wrap past the end check.
    if (u64(buffer->tail) + n_bytes > buffer->end_ref()) {
        Node node = buffer->node;
        // Growth is twice the larger of the request and the current size, rounded up to 16: size
        // 40 with 100 bytes asked gives 200, then 208.
        u64 grow = n_bytes > buffer->size ? u64(n_bytes) * 2 : u64(buffer->size) * 2;
        if (grow > 0x7FFFFFF0u) fire(Err::internal_no_memory);
        series_expand(buffer, static_cast<u32>((grow + 15) & ~u64(15)));
        buffer = node_buffer(node);
    }
    u8* at = buffer->tail_ptr();
    buffer->tail += n_bytes;
    return at;
}

Node series_alloc_like(const ValueCell* series, u32 start, u32 count) {
    return alloc_series_copy(series_node(series), start, count);
}

void mem_replicate(u8* address, u32 unit_length, u32 count) {
    // Nothing to copy: an empty unit would never double.
    if (unit_length == 0) return;
    // Each pass copies everything written so far: unit 3 and count 5 give total 15; done grows 3,
    // 6, 12, and the last copy adds the remaining 3 bytes. Source and target never overlap.
    u64 total = u64(unit_length) * count;
    u64 done = unit_length;
    while (done * 2 <= total) {
        std::memcpy(address + done, address, done);
        done *= 2;
    }
    if (done < total) std::memcpy(address + done, address, total - done);
}

i32 mold_indent(ValueCell* out, i32 level, i32 limit) {
    for (i32 i = 0; i < level; i++) string_append_cstr(out, "    ");
    // Level 2 with limit 100 appends 8 spaces and answers 92.
    return limit - 4 * level;
}

// ---- errors ---------------------------------------------------------------------------------

void rt_raise_error(Err id, const ValueCell* a1, const ValueCell* a2, const ValueCell* a3) {
    // The id is recorded before the error value is built.
    g_raw_error = id;
    ValueCell* err = error_create(id, a1, a2, a3);
    // (A stack overflow is not traced: the tracer would run in its reserve.)
    if (g_services.trace_enabled && g_services.trace_enabled() && g_services.interp_trace_event &&
        !stack_reserve_open()) {
        // The pending throw code is cleared while the tracer runs and restored afterwards, so the
        // trace callback does not see it.
        u32 pending = g_throw_code;
        g_throw_code = 0;
        g_services.interp_trace_event(0x1000, err);
        g_throw_code = pending;
    }
    // Control does not come back from here.
    stack_throw_error(err);
}

namespace {
// Key comparison of the hash tables: the compare action, with types that
// have no compare entry equal only to an identical cell.
bool key_compare(ValueCell* a, ValueCell* b, i32 op) {
    // Without a compare entry two keys match only as identical cells, whatever op asks.
    if (!action_entry(a->type(), ACT_COMPARE))
        return cell_identical(a, b);
    return action_compare(a, b, op);
}
}  // namespace

void runtime_support_init() {
    set_error_raiser(rt_raise_error);
    hashtable_set_key_compare(key_compare);
}

// ---- argument checks ------------------------------------------------------------------------

bool typeset_bits_have(const ValueCell* typeset, u32 type) {
    u8 bytes[12];
    // The twelve bytes are copied out first; type t tests bit 0x80 >> (t & 7) of byte t >> 3, so
    // type 10 tests byte 1 with mask 0x20, and types 96 and above answer false.
    std::memcpy(bytes, typeset_bytes(typeset), 12);
    if ((type >> 3) >= 12) return false;
    return (bytes[type >> 3] & (0x80u >> (type & 7))) != 0;
}

namespace {
[[noreturn]] void expect_arg(const ValueCell* value, i32 position) {
    ValueCell word = *stack_calling_word();
    ValueCell* dt = datatype_push(value->type());
    ValueCell* arg = error_arg_word_of_call(position);
    // The error names the calling word, the datatype of the rejected value and the word of the
    // argument at position.
    fire(Err::script_expect_arg, &word, dt, arg);
}
}  // namespace

ValueCell* rt_check_arg_type(const ValueCell* typeset, i32 position, ValueCell* value) {
    if (typeset_bits_have(typeset, value->type())) return value;
    expect_arg(value, position);
}

ValueCell* rt_check_refinement_arg(const ValueCell* refinement, const ValueCell* typeset,
                                   i32 position, ValueCell* value) {
    // An unset refinement leaves its argument unchecked.
    if (!logic_get(refinement)) return value;
    return rt_check_arg_type(typeset, position, value);
}

ValueCell* rt_check_not_unset(i32 position, ValueCell* value) {
    if (value->type() == TYPE_UNSET) expect_arg(value, position);
    return value;
}

void rt_init_refinement(const ValueCell* refinement, i32 slot, i32 count) {
    ValueCell* at = g_stack.base + slot;
    // A true refinement marks only its own cell; otherwise the count cells after it become none,
    // and the refinement cell is left as it was.
    if (logic_cell_true_q(refinement, false, nullptr)) {
        logic_set(at, true);
        return;
    }
    for (i32 i = 1; i <= count; i++) none_box(at + i);
}

// ---- words and context slots ----------------------------------------------------------------

ValueCell* rt_get_word(ValueCell* word) {
    ValueCell* v = context_get(word);
    if (v->type() == TYPE_UNSET) fire(Err::script_no_value, word);
    return v;
}

void rt_set_word(ValueCell* word) {
    ValueCell* v = stack_top_value();
    if (v->type() == TYPE_UNSET) fire(Err::script_need_value, word);
    // The value stored is a local copy of the stack top.
    ValueCell val = *v;
    context_set(word, &val);
}

namespace {
ValueCell* ctx_slot(Node ctx, u32 index) {
    ValueCell* c = context_cell(ctx);
    // A context on the stack keeps its values at a heap address; any other keeps them in a series
    // buffer.
    if (context_on_stack(c)) return hptr<ValueCell>(context_values(c)) + index;
    return node_buffer(context_values(c))->head_cells() + index;
}
}  // namespace

void rt_set_ctx_slot(Node ctx, u32 index) {
    ValueCell* v = stack_top_value();
    if (v->type() == TYPE_UNSET) fire(Err::script_need_value, context_word_at(ctx, index));
    *ctx_slot(ctx, index) = *v;
}

void rt_set_ctx_slot_reset(Node ctx, u32 index) {
    rt_set_ctx_slot(ctx, index);
    stack_reset();
}

void rt_store_ctx_slot_reset(Node ctx, u32 index) {
    ValueCell* c = context_cell(ctx);
    // In an object context the slot's word is flagged WORD_ASSIGNED before the value is stored,
    // and no unset check is made.
    if (context_kind(c) == CTX_OBJECT) context_word_at(ctx, index)->header |= WORD_ASSIGNED;
    *ctx_slot(ctx, index) = *stack_top_value();
    stack_reset();
}

ValueCell* rt_ctx_slot_ptr(Node ctx, u32 index) {
    ValueCell* c = context_cell(ctx);
    // A context with no values node, such as a function's outside its call, cannot give a slot.
    if (!context_values(c)) fire(Err::script_not_defined, context_word_at(ctx, index));
    return ctx_slot(ctx, index);
}

// ---- calls and paths --------------------------------------------------------------------------

namespace {
void call_with(ActionEntry e, const i32* a, u32 n) {
    if (!action_entry_call(e, a, n)) runtime_fatal(101, "too many refinements in a call by index");
}
}  // namespace

void rt_call_by_index(u32 number, i32 selector, u32 count, const RtRefinement* refinements) {
    constexpr u32 MAX_REFINEMENTS = 12;
    // The argument array holds twelve entries, and a native spends one on its leading check flag.
    if (count > MAX_REFINEMENTS - (selector == CALL_NATIVE ? 1 : 0))
        runtime_fatal(101, "too many refinements in a call by index");
    i32 args[MAX_REFINEMENTS];
    u32 lead = selector == CALL_NATIVE ? 1 : 0;
    if (lead) args[0] = 1;  // natives take their check flag first
    // Every refinement starts as -1 (not given); a set refinement at position p puts its
    // arg_position in entry lead + p - 1. For a native with two refinements where the second is
    // set at frame position 5, args become {1, -1, 5}.
    for (u32 i = 0; i < count; i++) args[lead + i] = -1;
    for (u32 i = 0; i < count; i++) {
        const RtRefinement& r = refinements[i];
        if (logic_cell_true_q(r.cell, false, nullptr)) {
            args[lead + static_cast<u32>(r.position) - 1] = r.arg_position;
        } else {
            // An unset refinement's argument cells in the frame become none.
            for (i32 k = 0; k < r.arg_count; k++) none_box(g_stack.base + r.arg_position + k);
        }
    }
    ActionEntry e = nullptr;
    if (selector == CALL_ACTION) {
        // Numbers are 1-based for both tables.
        if (number < 1 || number > ACT_COUNT) runtime_fatal(101, "bad action number");
        e = g_generic_actions[number - 1];
    } else {
        if (number < 1 || number > g_native_count || !g_native_table)
            runtime_fatal(101, "bad native number");
        e = g_native_table[number - 1];
    }
    if (!e) runtime_fatal(101, "missing entry in a call by index");
    call_with(e, args, count + lead);
}

bool path_field_in_cell(u32 type) {
    switch (type) {
        case TYPE_DATE:
        case TYPE_TIME:
        case TYPE_PAIR:
        case TYPE_TUPLE:
        case TYPE_POINT2D:
        case TYPE_POINT3D:
        case TYPE_EVENT:
            return true;
        default:
            return false;
    }
}

void path_store_back(ValueCell* path, ValueCell* value, u32 level, ValueCell* head_holder,
                     bool case_sensitive) {
    // The loop climbs while the value just changed is itself held in a cell; the value of each
    // level lies two cells above the previous one, with its element just below it.
    while (path_field_in_cell(value->type())) {
        ValueCell* item = value - 1;
        if (level == 0) {
            // The head's value: the head word takes it, as a set-word would.
            if (item->type() == TYPE_WORD) context_set(item, value);
            return;
        }
        ValueCell* up = value - 2;
        // The holder of the level above is the value two levels down, or head_holder when that
        // level is the head's.
        ValueCell* up_holder = level >= 2 ? value - 4 : head_holder;
        action_eval_path_dispatch(up, item, value, path, up_holder, value - 3,
                                  static_cast<i32>(level - 1), case_sensitive, false, true, false);
        value = up;
        level--;
    }
}

// The levels lie on the data stack as path_store_back reads them: the
// head and its value, then each element and the value it selected.
ValueCell* rt_eval_path(bool set, ValueCell* path, ValueCell* head, ValueCell* const* elements,
                        u32 count) {
    ValueCell* saved_top = g_stack.top;
    ValueCell* head_holder = nullptr;
    ValueCell* item;
    ValueCell* cur;
    // A head word bound to a context other than the global one, whose owner is not an object,
    // pushes that owner first as the holder of the head's value.
    if (head->type() == TYPE_WORD) {
        if (word_binding(head) && word_binding(head) != g_global_ctx) {
            ValueCell* owner = context_owner(word_binding(head));
            if (owner->type() != TYPE_OBJECT) head_holder = stack_push(owner);
        }
        item = stack_push(head);
        ValueCell v = *context_get(head);
        cur = stack_push(&v);
    } else {
        item = stack_push(head);
        // A head that is not a word stands as both its element and its value.
        cur = stack_push(head);
    }
    ValueCell* holder = head_holder;
    for (u32 i = 0; i < count; i++) {
        bool last = i + 1 == count;
        // A value held in its cell is stored back below, which reports the
        // change to the object or series holding it.
        bool in_cell = set && last && path_field_in_cell(cur->type());
        bool notify = false;
        // Change notices go only on the last step of a set path with at least two elements and a
        // holder: an object with a record reached through a word, or a block-like holder.
        if (set && last && count >= 2 && holder && !in_cell) {
            u32 ht = holder->type();
            notify = (ht == TYPE_OBJECT && object_record(holder) && item && item->type() == TYPE_WORD) ||
                     type_block_like(ht);
        }
        // On the last step of a set path the new value is the current result cell.
        ValueCell* r = action_eval_path_dispatch(cur, elements[i], set && last ? stack_result() : nullptr,
                                                 path, holder, item, static_cast<i32>(i), false,
                                                 false, last, notify);
        ValueCell rv = *r;
        if (in_cell) path_store_back(path, cur, i, head_holder, false);
        // Anything the dispatch left above the current value is dropped, so the element-and-value
        // pairs stay adjacent for path_store_back.
        g_stack.top = cur + 1;
        holder = cur;
        item = stack_push(elements[i]);
        cur = stack_push(&rv);
    }
    ValueCell v = *cur;
    // The stack is put back before the answer goes into the result cell.
    g_stack.top = saved_top;
    *stack_result() = v;
    return stack_result();
}

ValueCell* rt_switch_find(bool push, bool to_block) {
    ValueCell* value = stack_arg(0);
    ValueCell* cases = stack_arg(1);
    ValueCell answer = g_none_cell;
    // A block! value is never looked up, and the answer stays none.
    if (value->type() != TYPE_BLOCK) {
        i32 len = series_buffer_length(cases);
        // With push false only every other cell is tried as a case; with push true every cell is.
        // A negative index starts at the head.
        i32 step = push ? 1 : 2;
        for (i32 i = series_index(cases) < 0 ? 0 : series_index(cases); i < len; i += step) {
            ValueCell* c = series_of(cases)->head_cells() + i;
            // A case must have the value's exact type and compare equal.
            if (c->type() != value->type() || !action_compare(c, value, CMP_EQUAL)) continue;
            if (to_block) {
                // The next block after the match; none when the tail comes
                // first.
                for (i32 k = i + 1; k < len; k++) {
                    ValueCell* b = series_of(cases)->head_cells() + k;
                    if (b->type() == TYPE_BLOCK) {
                        answer = *b;
                        break;
                    }
                }
            } else {
                // Without to_block the answer is the cell after the match, or the match itself
                // when it is the last cell: cases [1 "a" 2 "b"] with value 2 and step 2 match at 2
                // and answer "b".
                answer = i + 1 < len ? series_of(cases)->head_cells()[i + 1] : *c;
            }
            break;
        }
    }
    if (push) return stack_push(&answer);
    *stack_result() = answer;
    return stack_result();
}

ValueCell* rt_scan_string_value(ValueCell* string, ValueCell* dest) {
    i32 consumed = 0;
    // The scan writes into a temporary stack cell, which is popped before returning.
    ValueCell* blk = unset_push();
    g_services.lexer_scan_string(string, blk, -1, &consumed);
    if (consumed < string_length(string)) {
        logic_box(dest, false);
    } else if (blk->type() == TYPE_BLOCK && block_length(blk) > 0) {
        *dest = *block_head_ptr(blk);
    } else {
        unset_box(dest);
    }
    stack_pop(1);
    return dest;
}

ValueCell* rt_scan_string_arg() { return rt_scan_string_value(stack_arg(0), stack_result()); }

ValueCell* rt_form_limited(ValueCell* value, i32 limit) {
    ValueCell* out = string_push_new(16);
    ValueCell lim;
    dt::int_box(&lim, limit);
    // A limit of zero or less forms without a limit; a positive one is both passed to the form and
    // applied afterwards by clipping.
    action_form_dispatch(value, out, limit > 0 ? &lim : nullptr, limit > 0 ? limit : FORM_NO_LIMIT);
    if (limit > 0) string_clip_length(out, static_cast<u32>(limit));
    return out;
}

i32 rt_to_integer(const ValueCell* cell) {
    if (cell->type() == TYPE_INTEGER) return dt::int_get(cell);
    double d = cell->get_float();
    // NaN and values beyond 32 bits raise out-of-range; others truncate toward zero, so -2.7 gives
    // -2.
    if (std::isnan(d) || d > 2147483647.0 || d < -2147483648.0) fire(Err::script_out_of_range, cell);
    return static_cast<i32>(d);
}

namespace dt {
i32 int_arg(const ValueCell* c) {
    if (c->type() == TYPE_INTEGER) return int_get(c);
    // float! and percent! go through the range check; any other type raises invalid-arg.
    if (c->type() == TYPE_FLOAT || c->type() == TYPE_PERCENT) return rt_to_integer(c);
    fire(Err::script_invalid_arg, c);
}
}  // namespace dt

}  // namespace zan
