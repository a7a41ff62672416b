// Action lookups, typed dispatchers, the table entries of the generic action
// table, and the comparison protocol.
#include "runtime/typesystem/actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/block_search.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/dt_util.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/port.h"
#include "runtime/typesystem/integer_ops.h"
#include "runtime/typesystem/plain_compare.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/series_quick_cases.h"
#include "runtime/typesystem/services.h"
#include "runtime/typesystem/stack_report.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/string_search.h"
#include "runtime/datatypes/symbol.h"

namespace zan {

// Slots are filled in list order by action_table_fill, each holding a table entry from the section
// below cast to ActionEntry. A caller must cast a slot back to that entry's own signature before
// calling it. The slot that actions_init leaves null has no entry.
ActionEntry g_generic_actions[ACT_COUNT];

// action_compare lets these seven codes come back as CMP_NOT_COMPARABLE without raising. An
// equality test between values that cannot be compared therefore still answers through
// compare_answer instead of failing.
bool compare_op_is_equality(i32 op) {
    return op == CMP_EQUAL || op == CMP_NOT_EQUAL || op == CMP_STRICT_EQUAL || op == CMP_SAME ||
           op == CMP_WORD_EXACT || op == CMP_WORD_FOLDED || op == CMP_FIND;
}

// ---- lookups ------------------------------------------------------------------------

ActionEntry action_lookup_slow(u32 type, const ValueCell* value, u32 action) {
    // A port may supply its own entry for actions from ACT_APPEND on. When port_action_entry gives
    // null, the port falls back to the type table like any other value.
    if (value && value->type() == TYPE_PORT && action >= ACT_APPEND) {
        if (ActionEntry e = port_action_entry(value, action)) return e;
    }
    // Type ids at or past TYPE_TABLE_SIZE have no row, so they count as having no entry rather
    // than indexing past the table.
    ActionEntry e = type < TYPE_TABLE_SIZE ? action_entry(type, action) : nullptr;
    if (e) return e;
    // With no entry at all, the call raises script_expect_arg naming the calling word, the value's
    // datatype and the argument word of position 0. The datatype is id 0 when the type has no row.
    // No entry is returned on this path.
    ValueCell* word = stack_calling_word();
    // The word cell is copied into a local before datatype_push and error_arg_word_of_call push
    // onto the stack.
    ValueCell w = *word;
    ValueCell* dt = datatype_push(type < TYPE_TABLE_SIZE ? type : 0);
    ValueCell* arg = error_arg_word_of_call(0);
    fire(Err::script_expect_arg, &w, dt, arg);
}

// Looks up by the type of the frame's first argument. The value is passed too, so a port's own
// entries are tried first.
ActionEntry action_lookup_first_arg(u32 action) {
    ValueCell* v = stack_arg(0);
    return action_lookup(v->type(), v, action);
}

// Unlike action_lookup_slow, ports get no special case here: only the type table is consulted.
ActionEntry action_lookup_path(const ValueCell* value, u32 action, const ValueCell* path,
                               const ValueCell* element, i32 index) {
    u32 type = value->type();
    ActionEntry e = action_entry(type, action);
    if (e) return e;
    ValueCell el = *element;
    // Without a path, only the element and the datatype can be reported, through
    // script_bad_path_type2.
    if (!path) {
        ValueCell* dt = datatype_push(type);
        fire(Err::script_bad_path_type2, &el, dt);
    }
    // The path copied from its head and cut after the element that failed.
    ValueCell p = *path;
    // Both the path copy and the clone's cell are pushed, so the error's cells live on the stack.
    // held keeps the path at its own index for the message.
    ValueCell* held = stack_push(&p);
    ValueCell* cut = stack_push_cell();
    ValueCell head = *held;
    // Setting index 0 on a copy of the held path makes the clone start at the path's head, even
    // when the path value itself stands further in.
    series_set_index(&head, 0);
    block_clone(&head, cut, false, false);
    // The clone is given the path's own type, so the error shows it as the same kind of path.
    cell_set_type(cut, held->type());
    // A failure at element index 1 of a four-element path gives keep 2, so the tail is set to 2
    // and the cut path holds its first two elements. Index -1 gives keep 0 and an empty cut. A
    // keep at or past the length leaves the clone whole.
    i32 keep = index + 1;
    if (keep < block_length(cut)) block_set_tail(cut, static_cast<u32>(keep < 0 ? 0 : keep));
    ValueCell* dt = datatype_push(type);
    fire(Err::script_bad_path_type, held, dt, cut);
}

// ---- generic table ----------------------------------------------------------------------

bool action_entry_call(ActionEntry e, const i32* a, u32 n) {
    using I = i32;
    // Calls e as a function of n i32 arguments taken from a[0] to a[n-1]; for example, n 3 with a
    // {5, 6, 7} calls e(5, 6, 7). Counts 0 to 12 return true after the call. Any other count calls
    // nothing and returns false. The entry must really take that many i32 arguments.
    switch (n) {
        case 0: reinterpret_cast<void (*)()>(e)(); break;
        case 1: reinterpret_cast<void (*)(I)>(e)(a[0]); break;
        case 2: reinterpret_cast<void (*)(I, I)>(e)(a[0], a[1]); break;
        case 3: reinterpret_cast<void (*)(I, I, I)>(e)(a[0], a[1], a[2]); break;
        case 4: reinterpret_cast<void (*)(I, I, I, I)>(e)(a[0], a[1], a[2], a[3]); break;
        case 5: reinterpret_cast<void (*)(I, I, I, I, I)>(e)(a[0], a[1], a[2], a[3], a[4]); break;
        case 6:
            reinterpret_cast<void (*)(I, I, I, I, I, I)>(e)(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 7:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I)>(e)(a[0], a[1], a[2], a[3], a[4], a[5],
                                                               a[6]);
            break;
        case 8:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I)>(e)(a[0], a[1], a[2], a[3], a[4],
                                                                  a[5], a[6], a[7]);
            break;
        case 9:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I)>(e)(a[0], a[1], a[2], a[3], a[4],
                                                                     a[5], a[6], a[7], a[8]);
            break;
        case 10:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I, I)>(e)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
            break;
        case 11:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I, I, I)>(e)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
            break;
        case 12:
            reinterpret_cast<void (*)(I, I, I, I, I, I, I, I, I, I, I, I)>(e)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
            break;
        default:
            return false;
    }
    return true;
}

// Overwrites every slot, so one call replaces the whole table, null slots included.
void action_table_fill(const ActionEntry (&entries)[ACT_COUNT]) {
    for (u32 i = 0; i < ACT_COUNT; i++) g_generic_actions[i] = entries[i];
}

namespace {
// Casts any function pointer to ActionEntry so that entries of different signatures share one
// array. Only the cast back at the call site decides how an entry is called.
template <class F>
ActionEntry E(F f) {
    return reinterpret_cast<ActionEntry>(f);
}
}  // namespace

void actions_init() {
    // The list's order is the table's order, with one entry per action. The eighth slot is null,
    // so the table gives no entry for that action.
    const ActionEntry entries[ACT_COUNT] = {
        E(action_make), E(action_random), E(action_reflect), E(action_to), E(action_form),
        E(action_mold), E(action_eval_path), nullptr, E(action_compare_entry),
        E(action_absolute), E(action_add), E(action_divide), E(action_multiply),
        E(action_negate), E(action_power), E(action_remainder), E(action_round),
        E(action_subtract), E(action_even_q), E(action_odd_q), E(action_and_t),
        E(action_complement), E(action_or_t), E(action_xor_t), E(action_append), E(action_at),
        E(action_back), E(action_change), E(action_clear), E(action_copy), E(action_find),
        E(action_head), E(action_head_q), E(action_index_q), E(action_insert),
        E(action_length_q), E(action_move), E(action_next), E(action_pick), E(action_poke),
        E(action_put), E(action_remove), E(action_reverse), E(action_select), E(action_sort),
        E(action_skip), E(action_swap), E(action_tail), E(action_tail_q), E(action_take),
        E(action_trim), E(action_create), E(action_close), E(action_delete), E(action_modify),
        E(action_open), E(action_open_q), E(action_query), E(action_read), E(action_rename),
        E(action_update), E(action_write),
    };
    action_table_fill(entries);
}

// A refinement's position is -1 when it was not given, which yields null. Otherwise the result is
// the frame cell at that position, which holds the refinement's argument.
ValueCell* action_refinement_cell(i32 position) {
    return position < 0 ? nullptr : stack_arg(static_cast<u32>(position));
}

// The index comes from frame argument 1. An integer! or char! gives its number. Logic true gives 1
// and false gives 2, so pick with true takes the first item and with false the second. Any other
// type gives 0, and the entries also receive the cell itself.
i32 action_index_arg() {
    ValueCell* c = stack_arg(1);
    switch (c->type()) {
        case TYPE_INTEGER: case TYPE_CHAR: return dt::int_get(c);
        case TYPE_LOGIC: return logic_get(c) ? 1 : 2;
        default: return 0;
    }
}

// ---- typed dispatchers ----------------------------------------------------------------------

namespace {
// Returns the entry found by action_lookup_as, already cast to the signature ActionSig gives for
// action A, so the dispatchers below call it directly.
template <u32 A>
typename ActionSig<A>::type lookup(const ValueCell* v) {
    return action_lookup_as<A>(v);
}
// A datatype! value stands for the type it names, and any other value for its own type: make
// integer! and make 5 both resolve to TYPE_INTEGER.
u32 proto_type(const ValueCell* proto) {
    return proto->type() == TYPE_DATATYPE ? datatype_get(proto) : proto->type();
}
}  // namespace

// The entry is found by the resolved type but still receives proto, and also t. It therefore knows
// the target type whether proto is a datatype or an example value.
ValueCell* action_make_dispatch(ValueCell* proto, ValueCell* spec) {
    u32 t = proto_type(proto);
    auto fn = reinterpret_cast<MakeFn>(action_lookup(t, proto, ACT_MAKE));
    return fn(proto, spec, t);
}
// to shares make's MakeFn signature and its way of lookup; only the action id differs.
ValueCell* action_to_dispatch(ValueCell* proto, ValueCell* spec) {
    u32 t = proto_type(proto);
    auto fn = reinterpret_cast<MakeFn>(action_lookup(t, proto, ACT_TO));
    return fn(proto, spec, t);
}
// Each dispatcher from here finds the entry by the type of its first value and calls it with the
// arguments unchanged. Refinement flags arrive as bool and refinement arguments as cells or null.
void action_random_dispatch(ValueCell* v, bool seed, bool secure, bool only) {
    lookup<ACT_RANDOM>(v)(v, seed, secure, only);
}
void action_reflect_dispatch(ValueCell* v, u32 field) { lookup<ACT_REFLECT>(v)(v, field); }
i32 action_form_dispatch(ValueCell* v, ValueCell* out, ValueCell* arg_limit, i32 limit) {
    return lookup<ACT_FORM>(v)(v, out, arg_limit, limit);
}
i32 action_mold_dispatch(ValueCell* v, ValueCell* out, bool only, bool all, bool flat,
                         ValueCell* arg_limit, i32 limit, i32 indent) {
    return lookup<ACT_MOLD>(v)(v, out, only, all, flat, arg_limit, limit, indent);
}
// Only this dispatcher looks up through action_lookup_path, so a missing entry reports the path
// and its failing element instead of the calling word.
ValueCell* action_eval_path_dispatch(ValueCell* parent, ValueCell* element, ValueCell* value,
                                     ValueCell* path, ValueCell* holder, ValueCell* holder_item,
                                     i32 index, bool case_sensitive, bool f1, bool f2, bool f3) {
    auto fn = reinterpret_cast<EvalPathFn>(
        action_lookup_path(parent, ACT_EVAL_PATH, path, element, index));
    return fn(parent, element, value, path, holder, holder_item, index, case_sensitive, f1, f2,
              f3);
}
void action_negate_dispatch(ValueCell* v) { lookup<ACT_NEGATE>(v)(v); }
void action_round_dispatch(ValueCell* v, ValueCell* scale, bool even, bool down, bool half_down,
                           bool floor, bool ceiling, bool half_ceiling) {
    lookup<ACT_ROUND>(v)(v, scale, even, down, half_down, floor, ceiling, half_ceiling);
}
bool action_even_q_dispatch(ValueCell* v) { return lookup<ACT_EVEN_Q>(v)(v); }
bool action_odd_q_dispatch(ValueCell* v) { return lookup<ACT_ODD_Q>(v)(v); }
ValueCell* action_complement_dispatch(ValueCell* v) { return lookup<ACT_COMPLEMENT>(v)(v); }
// Append and insert share one entry signature. The final flag is true for append and false for
// insert, and each looks up its own action, not the other's.
void action_append_dispatch(ValueCell* s, ValueCell* v, i32 part, bool only, i32 dup) {
    lookup<ACT_APPEND>(s)(s, v, part, only, dup, true);
}
void action_insert_dispatch(ValueCell* s, ValueCell* v, i32 part, bool only, i32 dup) {
    lookup<ACT_INSERT>(s)(s, v, part, only, dup, false);
}
void action_change_dispatch(ValueCell* s, ValueCell* v, i32 part, bool only, i32 dup) {
    // Change's entry takes no append flag.
    lookup<ACT_CHANGE>(s)(s, v, part, only, dup);
}
void action_clear_dispatch(ValueCell* s) { lookup<ACT_CLEAR>(s)(s); }
ValueCell* action_copy_dispatch(ValueCell* v, ValueCell* fresh, ValueCell* part, bool deep,
                                ValueCell* types) {
    return lookup<ACT_COPY>(v)(v, fresh, part, deep, types);
}
ValueCell* action_find_dispatch(ValueCell* s, ValueCell* v, ValueCell* part, bool only,
                                bool case_sensitive, bool same, bool any, ValueCell* with,
                                ValueCell* skip, bool last, bool reverse, bool tail, bool match) {
    return lookup<ACT_FIND>(s)(s, v, part, only, case_sensitive, same, any, with, skip, last,
                               reverse, tail, match);
}
i32 action_length_q_dispatch(ValueCell* s) { return lookup<ACT_LENGTH_Q>(s)(s); }
ValueCell* action_move_dispatch(ValueCell* origin, ValueCell* target, ValueCell* part) {
    return lookup<ACT_MOVE>(origin)(origin, target, part);
}
ValueCell* action_pick_dispatch(ValueCell* s, i32 index, ValueCell* index_cell) {
    return lookup<ACT_PICK>(s)(s, index, index_cell);
}
ValueCell* action_poke_dispatch(ValueCell* s, i32 index, ValueCell* v, ValueCell* index_cell) {
    return lookup<ACT_POKE>(s)(s, index, v, index_cell);
}
ValueCell* action_put_dispatch(ValueCell* s, ValueCell* key, ValueCell* v, bool case_sensitive) {
    return lookup<ACT_PUT>(s)(s, key, v, case_sensitive);
}
void action_remove_dispatch(ValueCell* s, ValueCell* part, ValueCell* key) {
    lookup<ACT_REMOVE>(s)(s, part, key);
}
void action_reverse_dispatch(ValueCell* s, ValueCell* part, ValueCell* skip) {
    lookup<ACT_REVERSE>(s)(s, part, skip);
}
ValueCell* action_select_dispatch(ValueCell* s, ValueCell* v, ValueCell* part, bool only,
                                  bool case_sensitive, bool same, bool any, ValueCell* with,
                                  ValueCell* skip, bool last, bool reverse) {
    return lookup<ACT_SELECT>(s)(s, v, part, only, case_sensitive, same, any, with, skip, last,
                                 reverse);
}
ValueCell* action_sort_dispatch(ValueCell* s, bool case_sensitive, ValueCell* skip,
                                ValueCell* comparator, ValueCell* part, bool all, bool reverse,
                                bool stable) {
    return lookup<ACT_SORT>(s)(s, case_sensitive, skip, comparator, part, all, reverse, stable);
}
// The entry is found by a's type alone; b plays no part in the lookup.
void action_swap_dispatch(ValueCell* a, ValueCell* b) { lookup<ACT_SWAP>(a)(a, b); }
ValueCell* action_take_dispatch(ValueCell* s, ValueCell* part, bool deep, bool last) {
    return lookup<ACT_TAKE>(s)(s, part, deep, last);
}
void action_trim_dispatch(ValueCell* s, bool head, bool tail, bool auto_, bool lines, bool all,
                          ValueCell* with) {
    lookup<ACT_TRIM>(s)(s, head, tail, auto_, lines, all, with);
}
ValueCell* action_create_dispatch(ValueCell* p) { return lookup<ACT_CREATE>(p)(p); }
ValueCell* action_close_dispatch(ValueCell* p) { return lookup<ACT_CLOSE>(p)(p); }
ValueCell* action_delete_dispatch(ValueCell* f) { return lookup<ACT_DELETE>(f)(f); }
ValueCell* action_modify_dispatch(ValueCell* t, ValueCell* field, ValueCell* v,
                                  bool case_sensitive) {
    return lookup<ACT_MODIFY>(t)(t, field, v, case_sensitive);
}
ValueCell* action_open_dispatch(ValueCell* p, bool new_, bool read, bool write, bool seek,
                                ValueCell* allow) {
    return lookup<ACT_OPEN>(p)(p, new_, read, write, seek, allow);
}
ValueCell* action_open_q_dispatch(ValueCell* p) { return lookup<ACT_OPEN_Q>(p)(p); }
ValueCell* action_query_dispatch(ValueCell* t) { return lookup<ACT_QUERY>(t)(t); }
ValueCell* action_read_dispatch(ValueCell* src, ValueCell* part, ValueCell* seek, bool binary,
                                bool lines, bool info, ValueCell* as) {
    return lookup<ACT_READ>(src)(src, part, seek, binary, lines, info, as);
}
ValueCell* action_rename_dispatch(ValueCell* from, ValueCell* to) {
    return lookup<ACT_RENAME>(from)(from, to);
}
ValueCell* action_update_dispatch(ValueCell* p) { return lookup<ACT_UPDATE>(p)(p); }
ValueCell* action_write_dispatch(ValueCell* dest, ValueCell* data, bool binary, bool lines,
                                 bool info, bool append, ValueCell* part, ValueCell* seek,
                                 ValueCell* allow, ValueCell* as) {
    return lookup<ACT_WRITE>(dest)(dest, data, binary, lines, info, append, part, seek, allow,
                                   as);
}

// ---- comparison ----------------------------------------------------------------------------

bool action_compare(ValueCell* v1, ValueCell* v2, i32 op) {
    // r is the compare entry's answer for op, found by v1's type; compare_answer then turns op and
    // r into the boolean.
    i32 r = lookup<ACT_COMPARE>(v1)(v1, v2, op);
    // Values that cannot be compared raise script_invalid_compare only for ordering ops. The
    // equality codes of compare_op_is_equality go on to compare_answer with the not-comparable
    // result.
    if (r == CMP_NOT_COMPARABLE && !compare_op_is_equality(op)) {
        // The error receives copies of both values.
        ValueCell a = *v1, b = *v2;
        fire(Err::script_invalid_compare, &a, &b);
    }
    return compare_answer(op, r);
}

// Compares the frame's first two arguments under op and stores the boolean as the logic result.
void action_compare_logic(i32 op) {
    bool r = action_compare(stack_arg(0), stack_arg(1), op);
    logic_set_result(r);
}

i32 action_compare_int(ValueCell* v1, ValueCell* v2, i32 op) {
    // While g_compare_bound is set, compare_bound_declines may refuse the pair with CMP_DECLINED
    // before any value is compared. __builtin_expect marks that case as rare.
    if (__builtin_expect(g_compare_bound != 0, 0) && compare_bound_declines(v1, v2))
        return CMP_DECLINED;
    // sign reduces a pair to -1, 0 or 1; sign(3, 9) is -1.
    auto sign = [](i32 a, i32 b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (v1->type()) {
        case TYPE_LOGIC:
            // Logic values compare as 0 and 1 after the cast, so true against false gives 1 and
            // false against true gives -1.
            return static_cast<i32>(logic_get(v1)) - static_cast<i32>(logic_get(v2));
        case TYPE_NATIVE: case TYPE_ACTION: case TYPE_OP:
            // Natives, actions and ops are ordered by their callable_entry taken as i32.
            return sign(static_cast<i32>(callable_entry(v1)), static_cast<i32>(callable_entry(v2)));
        case TYPE_FUNCTION: case TYPE_ROUTINE:
            // Functions and routines are ordered by callable_body in the same way.
            return sign(static_cast<i32>(callable_body(v1)), static_cast<i32>(callable_body(v2)));
        default:
            // Every other type answers through the compare entry of v1's type, with op passed on.
            return lookup<ACT_COMPARE>(v1)(v1, v2, op);
    }
}

// ---- table entries ---------------------------------------------------------------------------

namespace {
// The entry found for the first argument is called as a FrameFn with no arguments; it reads what
// it needs from the frame itself.
inline void frame_call(u32 action) {
    reinterpret_cast<FrameFn>(action_lookup_first_arg(action))();
}

// Whether a value has a series buffer that /part positions can refer to.
bool part_value_type(u32 t) { return type_series(t) || t == TYPE_MAP; }

// Pulls an index past the buffer's end back to it: index 7 in a buffer of length 5 becomes 5.
// Indexes at or below the length, negative ones included, stay as they are.
void clamp_to_tail(ValueCell* v) {
    i32 len = series_buffer_length(v);
    if (series_index(v) > len) series_set_index(v, len);
}

// The word that script_invalid_refine_arg names for a bad /part.
ValueCell* part_word() { return g_refinements.part; }

// The count of a /part argument measured on `on` (the value for append and
// insert, the series for change); false when the action must do nothing.
bool normalise_part(ValueCell* on, i32 part_pos, bool for_change, i32* count) {
    *count = -1;
    // Position -1 means no /part: count stays -1 and the action goes ahead.
    if (part_pos == -1) return true;
    ValueCell* p = stack_arg(static_cast<u32>(part_pos));
    u32 t = on->type();
    // change on a port or an image skips the clamp to the tail.
    bool no_clamp = for_change && (t == TYPE_PORT || t == TYPE_IMAGE);
    // For append and insert, /part needs the value to have a series buffer (a series or a map!);
    // change skips this test.
    if (!for_change && !part_value_type(t)) fire(Err::script_invalid_part, p);
    if (!no_clamp && part_value_type(t)) clamp_to_tail(on);
    i32 n;
    // An integer! /part is the count as given, negative counts included.
    if (p->type() == TYPE_INTEGER) {
        n = dt::int_get(p);
    } else {
        // A position /part must be a value of the same type at the same series node, and not a
        // port (nor an image for change). Otherwise it raises script_invalid_refine_arg with a
        // copy of the argument.
        if (p->type() != t || series_node(p) != series_node(on) || t == TYPE_PORT ||
            (for_change && t == TYPE_IMAGE)) {
            ValueCell a = *p;
            fire(Err::script_invalid_refine_arg, part_word(), &a);
        }
        clamp_to_tail(p);
        // The count is the distance between the two indexes after both are clamped to the tail; a
        // position before on gives a negative count.
        n = series_index(p) - series_index(on);
    }
    i32 idx = series_index(on);
    // A zero count, or a backward count from the head, leaves nothing to do, and the caller
    // returns at once.
    if (n == 0 || (n < 0 && idx == 0)) return false;
    if (n < 0) {
        // A backward count moves on's index back and makes the count positive, stopping at the
        // head. Index 5 with -3 gives start 2 and count 3; index 2 with -5 gives start 0 and count
        // 2.
        i32 from = idx + n < 0 ? 0 : idx + n;
        n = idx - from;
        series_set_index(on, from);
    }
    *count = n;
    return true;
}

// Without /dup the value goes in once. A /dup count of zero or less returns false, so the action
// does nothing. Otherwise the count is used as given.
bool dup_count(i32 dup_pos, i32* dup) {
    *dup = 1;
    if (dup_pos == -1) return true;
    i32 d = dt::int_get(stack_arg(static_cast<u32>(dup_pos)));
    if (d <= 0) return false;
    *dup = d;
    return true;
}

// Shared by append and insert; part, only and dup are refinement positions, -1 when not given. The
// /part count is measured on the inserted value, not on the series. An empty /part or a /dup of
// zero or less returns before any lookup.
[[gnu::noinline]] void insert_entry(bool append, i32 part, i32 only, i32 dup) {
    ValueCell* series = stack_arg(0);
    ValueCell* value = stack_arg(1);
    i32 count, times;
    if (!normalise_part(value, part, false, &count)) return;
    if (!dup_count(dup, &times)) return;
    // Only the action asked for is looked up: ref! has insert but no append.
    auto fn = append ? action_lookup_as<ACT_APPEND>(series)
                     : action_lookup_as<ACT_INSERT>(series);
    // count is -1 without /part and times is at least 1. The final flag tells the entry whether it
    // is appending.
    fn(series, value, count, only != -1, times, append);
}
}  // namespace

// The entry's returned cell becomes the frame's result through stack_set_last.
void action_make() { stack_set_last(action_make_dispatch(stack_arg(0), stack_arg(1))); }

// a points at the first of the frame's consecutive argument cells, so a + 1 is the value to
// convert. Only integer!, char! and float! targets have helpers, and each may still decline by
// returning false.
bool to_quick(ValueCell* a, ValueCell* out) {
    switch (proto_type(a)) {
        case TYPE_INTEGER: return integer_to_quick(a + 1, out);
        case TYPE_CHAR: return char_to_quick(a + 1, out);
        case TYPE_FLOAT: return float_to_quick(a + 1, out);
        default: return false;
    }
}

// A helper that succeeds has already written stack_result. Otherwise the make-style lookup by
// proto_type is taken with ACT_TO.
void action_to() {
    if (to_quick(stack_arg(0), stack_result())) return;
    stack_set_last(action_to_dispatch(stack_arg(0), stack_arg(1)));
}
// Refinement flags arrive as positions, with -1 meaning not given.
void action_random(i32 seed, i32 secure, i32 only) {
    action_random_dispatch(stack_arg(0), seed != -1, secure != -1, only != -1);
}
// The field argument is a word; its symbol tells the entry which property to give.
void action_reflect() {
    ValueCell* field = stack_arg(1);
    action_reflect_dispatch(stack_arg(0), word_symbol(field));
}

namespace {
// Form and mold: a new string made by `make` (out, /part argument or null,
// limit), cut to the /part limit (part is its argument's position, -1 when
// not given). A limit of zero or less makes nothing.
template <typename Make>
void text_action(i32 part, Make make) {
    // The /part argument is copied into limit_cell. A null arg_limit together with FORM_NO_LIMIT
    // tells make that no limit was asked.
    ValueCell limit_cell;
    ValueCell* arg_limit = nullptr;
    i32 limit = FORM_NO_LIMIT;
    if (part != -1) {
        limit_cell = *stack_arg(static_cast<u32>(part));
        arg_limit = &limit_cell;
        limit = dt::int_arg(arg_limit);
        // A /part of zero or less sets the result through string_set_result(16), and make is never
        // called.
        if (limit <= 0) {
            string_set_result(16);
            return;
        }
    }
    // The new string starts with room for 16 units.
    ValueCell* out = string_push_new(16);
    make(out, arg_limit, limit);
    // make may write past the limit, so the string is cut to it afterwards; a 10-unit result with
    // /part 3 keeps its first 3 units.
    if (arg_limit) string_clip_length(out, static_cast<u32>(limit));
    stack_set_last(out);
}
}  // namespace

void action_form(i32 part) {
    text_action(part, [](ValueCell* out, ValueCell* arg_limit, i32 limit) {
        action_form_dispatch(stack_arg(0), out, arg_limit, limit);
    });
}

// mold always starts at indent 0 here.
void action_mold(i32 only, i32 all, i32 flat, i32 part) {
    text_action(part, [&](ValueCell* out, ValueCell* arg_limit, i32 limit) {
        action_mold_dispatch(stack_arg(0), out, only != -1, all != -1, flat != -1, arg_limit,
                             limit, 0);
    });
}

// With setting given, frame argument 2 is the value to set; otherwise null asks for a read. No
// path, holder or index (-1) is passed, so a missing entry raises script_bad_path_type2.
void action_eval_path(i32 setting) {
    ValueCell* r = action_eval_path_dispatch(stack_arg(0), stack_arg(1),
                                             setting != -1 ? stack_arg(2) : nullptr, nullptr,
                                             nullptr, nullptr, -1, false, false, true, false);
    stack_set_last(r);
}

// compare has no word: frame cells 0 and 1, with the op code in cell 2 when
// it is there (equality otherwise).
void action_compare_entry() {
    i32 op = CMP_EQUAL;
    // More than two cells on the frame means cell 2 exists. A non-integer there is ignored, and
    // equality is used.
    if (g_stack.top - g_stack.base > 2 && stack_arg(2)->type() == TYPE_INTEGER)
        op = dt::int_get(stack_arg(2));
    action_compare_logic(op);
}

// absolute's and negate's fast helpers: an integer (but the least, whose
// result overflows and which the action raises for) or a float; the cell is
// the argument's with its value changed, as the datatypes' own entries give.
bool number_absolute_quick(ValueCell* a, ValueCell* out) {
    if (a->type() == TYPE_INTEGER) {
        i32 v = integer_get(a);
        // INT32_MIN has no positive i32, so the helper declines and the action's own entry handles
        // it. For -5 the result is 5, in a copy of the argument's cell.
        if (v == INT32_MIN) return false;
        *out = *a;
        integer_set(out, v < 0 ? -v : v);
        return true;
    }
    if (a->type() != TYPE_FLOAT) return false;
    *out = *a;
    out->put_float(float_abs_bits(a->get_float()));
    return true;
}
bool number_negate_quick(ValueCell* a, ValueCell* out) {
    if (a->type() == TYPE_INTEGER) {
        i32 v = integer_get(a);
        // The same decline applies to INT32_MIN, whose negation would overflow.
        if (v == INT32_MIN) return false;
        *out = *a;
        integer_set(out, -v);
        return true;
    }
    if (a->type() != TYPE_FLOAT) return false;
    *out = *a;
    // The result is 0.0 minus the value: 2.5 gives -2.5, and 0.0 gives +0.0 rather than -0.0.
    out->put_float(0.0 - a->get_float());
    return true;
}

// A helper that answers has already written the result, so no dispatch follows.
void action_absolute() {
    if (number_absolute_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_ABSOLUTE);
}
void action_add() { frame_call(ACT_ADD); }
void action_divide() { frame_call(ACT_DIVIDE); }
void action_multiply() { frame_call(ACT_MULTIPLY); }
void action_negate() {
    if (number_negate_quick(stack_arg(0), stack_result())) return;
    // Negate falls to its typed dispatcher rather than to frame_call.
    action_negate_dispatch(stack_arg(0));
}
bool power_quick(ValueCell* a, ValueCell* out) {
    u32 bt = a[0].type(), et = a[1].type();
    // Base and exponent must each be integer! or float!; otherwise the action's entry decides.
    if ((bt != TYPE_INTEGER && bt != TYPE_FLOAT) || (et != TYPE_INTEGER && et != TYPE_FLOAT))
        return false;
    i32 r;
    // Two integers with a non-negative exponent stay an integer when int_power_checked succeeds: 2
    // ** 10 gives 1024. A negative exponent, or a failed check, falls to the float path below, so
    // 2 ** -1 gives 0.5.
    if (bt == TYPE_INTEGER && et == TYPE_INTEGER && integer_get(a + 1) >= 0 &&
        int_power_checked(integer_get(a), integer_get(a + 1), &r)) {
        integer_box(out, r);
        return true;
    }
    double e = et == TYPE_INTEGER ? static_cast<double>(integer_get(a + 1)) : a[1].get_float();
    if (bt == TYPE_INTEGER) {
        // An integer base makes a new float cell, while a float base keeps its own cell with the
        // value changed.
        float_make_at(out, std::pow(static_cast<double>(integer_get(a)), e));
    } else {
        // (The base's cell with its value changed, as float's own entry gives.)
        double b = a[0].get_float();
        *out = a[0];
        out->put_float(std::pow(b, e));
    }
    return true;
}

void action_power() {
    if (power_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_POWER);
}
void action_remainder() {
    // Two integers whose remainder raises nothing: no dispatch.
    if (int_remainder_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_REMAINDER);
}
void action_round(i32 to, i32 even, i32 down, i32 half_down, i32 floor, i32 ceiling,
                  i32 half_ceiling) {
    // to is the position of /to's argument, read as the scale cell or null.
    action_round_dispatch(stack_arg(0), action_refinement_cell(to), even != -1, down != -1,
                          half_down != -1, floor != -1, ceiling != -1, half_ceiling != -1);
}
void action_subtract() { frame_call(ACT_SUBTRACT); }
void action_even_q() {
    if (int_even_quick(stack_arg(0), stack_result())) return;
    // even? and odd? try the integer helpers first; otherwise the entry's bool becomes the logic
    // result.
    logic_set_result(action_even_q_dispatch(stack_arg(0)));
}
void action_odd_q() {
    if (int_odd_quick(stack_arg(0), stack_result())) return;
    logic_set_result(action_odd_q_dispatch(stack_arg(0)));
}
void action_and_t() { frame_call(ACT_AND_T); }
void action_complement() { stack_set_last(action_complement_dispatch(stack_arg(0))); }
void action_or_t() { frame_call(ACT_OR_T); }
void action_xor_t() { frame_call(ACT_XOR_T); }
namespace {
// The appends of action_append past its copy of bytes in place, apart so
// that action_append makes no call it returns from (and saves no registers).
[[gnu::noinline]] void append_to_string(i32 only) {
    if (string_append_quick(stack_arg(0), stack_arg(1), stack_result())) return;
    // When string_append_quick declines, the general path runs with no /part and no /dup.
    insert_entry(true, -1, only, -1);
}
[[gnu::noinline]] void append_to_block(i32 only) {
    if (block_append_quick(stack_arg(0), stack_arg(1), only != -1, stack_result())) return;
    insert_entry(true, -1, only, -1);
}
}  // namespace

bool append_quick(ValueCell* a, ValueCell* out) {
    // For a string!, string_append_bytes_quick adds the bytes, and the result is the string at
    // index 0. If it declines, string_append_growing is tried. A block! uses block_append_growing
    // without /only. Other types decline.
    u32 st = a[0].type();
    if (st == TYPE_STRING) {
        if (string_append_bytes_quick(a, a + 1)) {
            *out = a[0];
            series_set_index(out, 0);
            return true;
        }
        return string_append_growing(a, a + 1, out);
    }
    if (st == TYPE_BLOCK) return block_append_growing(a, a + 1, false, out);
    return false;
}

bool append_only_quick(ValueCell* a, ValueCell* out) {
    // The /only variant for a block! series, used through append's refined entry set in
    // quick_rows.
    return a[0].type() == TYPE_BLOCK && block_append_growing(a, a + 1, true, out);
}

void action_append(i32 part, i32 only, i32 dup) {
    // (All three positions -1, all bits set, when no refinement was given.)
    if ((part & only & dup) == -1 && append_quick(stack_arg(0), stack_result())) return;
    // Without /part and /dup, blocks and strings take their own helpers, which still honour /only.
    // Anything else, or any /part or /dup, goes through insert_entry.
    if (part == -1 && dup == -1) {
        u32 st = stack_arg(0)->type();
        if (st == TYPE_BLOCK) return append_to_block(only);
        if (st == TYPE_STRING) return append_to_string(only);
    }
    insert_entry(true, part, only, dup);
}
namespace {
// select's fast helper: a map! (map_select_args_quick) or a block!
// (block_select_quick) and a key, as the action selects when no refinement
// is named.
bool select_quick(ValueCell* a, ValueCell* out) {
    if (a[0].type() == TYPE_MAP) return map_select_args_quick(a, out);
    // Any non-map goes to block_select_quick, which decides for itself whether the series
    // qualifies.
    return block_select_quick(a, a + 1, out);
}

// insert's fast helper: one value at the position of a string!
// (string_insert_growing) or of a block! (block_insert_quick), as the
// action inserts it when no refinement is named.
bool insert_quick(ValueCell* a, ValueCell* out) {
    u32 st = a[0].type();
    if (st == TYPE_STRING) return string_insert_growing(a, a + 1, out);
    if (st == TYPE_BLOCK) return block_insert_quick(a, a + 1, out);
    return false;
}
}  // namespace

void action_insert(i32 part, i32 only, i32 dup) {
    // (All three positions -1, all bits set, when no refinement was given.)
    if ((part & only & dup) == -1 && insert_quick(stack_arg(0), stack_result())) return;
    // Any refinement, or a helper that declines, goes through insert_entry as an insert.
    insert_entry(false, part, only, dup);
}
void action_at() { frame_call(ACT_AT); }
void action_back() {
    if (series_back_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_BACK);
}

void action_change(i32 part, i32 only, i32 dup) {
    ValueCell* series = stack_arg(0);
    i32 count, times;
    // change measures /part on the series itself (for_change true), while append and insert
    // measure it on the value.
    if (!normalise_part(series, part, true, &count)) return;
    if (!dup_count(dup, &times)) return;
    // count is -1 without /part and times is at least 1.
    action_change_dispatch(series, stack_arg(1), count, only != -1, times);
}

void action_clear() { action_clear_dispatch(stack_arg(0)); }

namespace {
// A string copied whole from an index within it (not before its head):
// what series_copy makes, without the dispatch and the scratch cell.
[[gnu::always_inline]] inline void copy_string_whole(const ValueCell* s, ValueCell* out) {
    SeriesBuffer* b = series_of(s);
    // len counts units: used_bytes shifted by the unit's shift, so 12 bytes with shift 1 is 6
    // units. An index past the end copies nothing, because start is clamped to len and gives
    // length 0. The index is cast to u32, so callers check it is not negative first.
    u32 len = b->used_bytes() >> unit_shift(b->unit());
    u32 at = static_cast<u32>(series_index(s));
    u32 start = at < len ? at : len;
    // The source cell's new-line bit carries over to the copy.
    u32 new_line = s->header & CELL_NEW_LINE;
    Node n = series_alloc_like(s, start, len - start);
    cell_init(out, TYPE_STRING | new_line, 0, n, 0);
}
}  // namespace

bool copy_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    // Declines for negative indexes and while memory_collection_due reports a collection due. From
    // then on, a GcHold lives to the end of the function.
    if ((t != TYPE_STRING && t != TYPE_BLOCK) || series_index(a) < 0 || memory_collection_due())
        return false;
    GcHold hold;
    if (t == TYPE_STRING) {
        ValueCell made;
        copy_string_whole(a, &made);
        *out = made;
        return true;
    }
    // A block! goes through its copy entry with a local copy of the argument and a fresh unset
    // cell: no /part, not deep, no /types.
    ValueCell fresh, arg = *a;
    unset_box(&fresh);
    *out = *action_copy_dispatch(&arg, &fresh, nullptr, false, nullptr);
    return true;
}

bool form_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    // Only integer!, float!, char! and string! are formed here; other types decline.
    if (t != TYPE_INTEGER && t != TYPE_FLOAT && t != TYPE_CHAR && t != TYPE_STRING) return false;
    return form_made_at_once(a, out);
}

bool form_made_at_once(ValueCell* a, ValueCell* out) {
    // Declines while a collection is due. Otherwise it forms a copy of a into a new 16-unit
    // string, with no limit, under a GcHold.
    if (memory_collection_due()) return false;
    GcHold hold;
    ValueCell made, arg = *a;
    string_make_at(&made, 16);
    action_form_dispatch(&arg, &made, nullptr, FORM_NO_LIMIT);
    *out = made;
    return true;
}

void action_copy(i32 part, i32 deep, i32 types) {
    // A string copied whole, without refinements: without the dispatch and
    // the scratch cell (the room for that cell still asked, so that an
    // overflow comes where it did).
    if ((part & deep & types) == -1) {
        ValueCell* s = stack_arg(0);
        // This path needs an index not before the head and room for one more stack cell. Otherwise
        // the general path below handles the value.
        if (s->type() == TYPE_STRING && series_index(s) >= 0 && g_stack.top + 1 < g_stack.limit) {
            copy_string_whole(s, stack_result());
            return;
        }
    }
    ValueCell* kind = action_refinement_cell(types);
    // /types must be a datatype! or typeset!. Anything else raises script_expect_arg with the
    // calling word, the argument's datatype and the /types argument word.
    if (kind && kind->type() != TYPE_DATATYPE && kind->type() != TYPE_TYPESET) {
        ValueCell* w = stack_calling_word();
        ValueCell word = *w;
        ValueCell* dt = datatype_push(kind->type());
        ValueCell* arg = error_arg_word_of_call(types);
        fire(Err::script_expect_arg, &word, dt, arg);
    }
    // The fresh unset cell is pushed on the stack and handed to the entry as fresh.
    ValueCell* fresh = unset_push();
    ValueCell* r = action_copy_dispatch(stack_arg(0), fresh, action_refinement_cell(part),
                                        deep != -1, kind);
    stack_set_last(r);
}

bool find_quick(ValueCell* a, ValueCell* out) {
    // A map! goes to its own helper only. Otherwise the block helper is tried first, then the
    // string helper.
    if (a[0].type() == TYPE_MAP) return map_find_args_quick(a, out);
    return block_find_quick(a, a + 1, out) || string_find_quick(a, a + 1, out);
}

void action_find(i32 part, i32 only, i32 case_, i32 same, i32 any, i32 with, i32 skip,
                 i32 last, i32 reverse, i32 tail, i32 match) {
    // (Every position -1, all bits set, when no refinement was given.)
    if ((part & only & case_ & same & any & with & skip & last & reverse & tail & match) == -1 &&
        find_quick(stack_arg(0), stack_result()))
        return;
    ValueCell* r = action_find_dispatch(
        stack_arg(0), stack_arg(1), action_refinement_cell(part), only != -1, case_ != -1,
        same != -1, any != -1, action_refinement_cell(with), action_refinement_cell(skip),
        last != -1, reverse != -1, tail != -1, match != -1);
    stack_set_last(r);
}

void action_head() { frame_call(ACT_HEAD); }
void action_head_q() {
    if (series_head_q_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_HEAD_Q);
}
void action_index_q() {
    if (series_index_q_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_INDEX_Q);
}

void action_length_q() {
    if (series_length_quick(stack_arg(0), stack_result())) return;
    // When the helper declines, the entry answers; -1 from it becomes none, and any other count
    // becomes an integer!.
    i32 n = action_length_q_dispatch(stack_arg(0));
    if (n == -1) none_set_result();
    else dt::int_set_result(n);
}

void action_move(i32 part) {
    stack_set_last(action_move_dispatch(stack_arg(0), stack_arg(1), action_refinement_cell(part)));
}
void action_next() {
    if (series_next_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_NEXT);
}
void action_pick() {
    if (series_pick_quick(stack_arg(0), stack_result())) return;
    // The entry gets both the decoded index and the index cell, frame argument 1.
    stack_set_last(action_pick_dispatch(stack_arg(0), action_index_arg(), stack_arg(1)));
}
void action_poke() {
    if (block_poke_quick(stack_arg(0), stack_result())) return;
    // Poke's arguments are series, index and value. The result is the poked value, argument 2,
    // whatever the entry returns.
    action_poke_dispatch(stack_arg(0), action_index_arg(), stack_arg(2), stack_arg(1));
    stack_set_last(stack_arg(2));
}
namespace {
// Kept out of line; action_put calls it only for a non-map series.
[[gnu::noinline]] void put_dispatched(bool case_sensitive) {
    stack_set_last(action_put_dispatch(stack_arg(0), stack_arg(1), stack_arg(2), case_sensitive));
}
}  // namespace

void action_put(i32 case_) {
    // A map! goes to map_put_entry with the /case flag, without dispatch.
    if (stack_arg(0)->type() == TYPE_MAP) return map_put_entry(case_ != -1);
    put_dispatched(case_ != -1);
}
void action_remove(i32 part, i32 key) {
    action_remove_dispatch(stack_arg(0), action_refinement_cell(part),
                           action_refinement_cell(key));
}
namespace {
// A string! or block! that no owner or form read watches, its index within
// it (from 0 to the tail).
bool plain_at_index(const ValueCell* s) {
    // Declines a series whose buffer has SERIES_OWNED or SERIES_FORM_READ set, or whose index is
    // before the head or past the tail.
    if (series_buffer(s)->flags & (SERIES_OWNED | SERIES_FORM_READ)) return false;
    i32 idx = series_index(s);
    return idx >= 0 && idx <= series_buffer_length(s);
}
template <typename U>
void reverse_units(u8* from, u8* to) {
    // Reverses the range as elements of type U, so multi-byte units keep their own byte order.
    std::reverse(reinterpret_cast<U*>(from), reinterpret_cast<U*>(to));
}
}  // namespace

bool reverse_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    if ((t != TYPE_STRING && t != TYPE_BLOCK) || !plain_at_index(a)) return false;
    ValueCell s = *a;
    SeriesBuffer* b = series_buffer(&s);
    u32 unit = b->unit();
    // The range runs from the value's index to the buffer's tail, in unit-sized steps. At index 2
    // of "abcde" with 1-byte units, "cde" is reversed, and the string reads "abedc".
    u8* from = b->head_ptr() + static_cast<u64>(series_index(&s)) * unit;
    u8* to = b->head_ptr() + static_cast<u64>(series_buffer_length(&s)) * unit;
    switch (unit) {
        case 1: reverse_units<u8>(from, to); break;
        case 2: reverse_units<u16>(from, to); break;
        case 4: reverse_units<u32>(from, to); break;
        // Blocks reverse whole cells; a unit of any other width declines.
        case sizeof(ValueCell): reverse_units<ValueCell>(from, to); break;
        default: return false;
    }
    *out = s;
    return true;
}

bool trim_quick(ValueCell* a, ValueCell* out) {
    u32 t = a->type();
    if ((t != TYPE_STRING && t != TYPE_BLOCK) || !plain_at_index(a)) return false;
    ValueCell s = *a;
    // A string! trims through string_trim_modes with both flags false, and a block! through
    // block_drop_nones from its index. The row in quick_rows marks trim as changing its series.
    if (t == TYPE_STRING) {
        string_trim_modes(&s, false, false);
    } else {
        block_drop_nones(&s, series_index(&s));
    }
    *out = s;
    return true;
}

bool trim_with_quick(ValueCell* a, ValueCell* out) {
    // a[1] is the /with argument: a char!, integer! or string!, and only for a string! series.
    u32 wt = a[1].type();
    if (a->type() != TYPE_STRING || !plain_at_index(a) ||
        (wt != TYPE_CHAR && wt != TYPE_INTEGER && wt != TYPE_STRING))
        return false;
    ValueCell s = *a, with = a[1];
    string_trim_with(&s, &with);
    *out = s;
    return true;
}

namespace {
// round's refinements without an argument, as the action's entry takes them.
enum RoundMode : u32 {
    // The modes are in the order of kRoundModeRows; ROUND_HALF_AWAY is the mode of round with no
    // mode refinement.
    ROUND_HALF_AWAY, ROUND_EVEN, ROUND_DOWN, ROUND_HALF_DOWN, ROUND_FLOOR, ROUND_CEILING,
    ROUND_HALF_CEILING
};

// Whether round of v (an integer! or a float!) to the scale sc (an
// integer!, a float! or null) cannot raise an error: no result beyond what
// an integer! holds, no float overflow.
bool round_is_safe(const ValueCell* v, const ValueCell* sc) {
    u32 vt = v->type(), st = sc ? sc->type() : TYPE_NONE;
    if ((vt != TYPE_INTEGER && vt != TYPE_FLOAT) ||
        (sc && st != TYPE_INTEGER && st != TYPE_FLOAT))
        return false;
    if (!sc) return true;
    // An INT32_MIN scale declines.
    if (st == TYPE_INTEGER && integer_get(sc) == INT32_MIN) return false;
    double x = vt == TYPE_INTEGER ? integer_get(v) : v->get_float();
    double s = st == TYPE_INTEGER ? integer_get(sc) : sc->get_float();
    // (The result is within one scale of the value.)
    if (st == TYPE_INTEGER) return std::fabs(x) + std::fabs(s) < 2147483647.0;
    // For a float scale, both magnitudes must be under 1e300.
    return std::fabs(x) < 1e300 && std::fabs(s) < 1e300;
}

template <u32 Mode, bool Scaled>
bool round_mode_quick(ValueCell* a, ValueCell* out) {
    ValueCell v = a[0], sc, made;
    // When Scaled, a[1] is read as the /to scale; unscaled rounding passes null.
    if (Scaled) sc = a[1];
    if (!round_is_safe(&v, Scaled ? &sc : nullptr)) return false;
    // integer! values round through integer_round_into and float! values through float_round_into,
    // with the scale cell passed as is.
    auto rule = v.type() == TYPE_INTEGER ? integer_round_into : float_round_into;
    // Mode sets at most one of the six flags; ROUND_HALF_AWAY sets none.
    rule(&v, Scaled ? &sc : nullptr, Mode == ROUND_EVEN, Mode == ROUND_DOWN,
         Mode == ROUND_HALF_DOWN, Mode == ROUND_FLOOR, Mode == ROUND_CEILING,
         Mode == ROUND_HALF_CEILING, &made);
    *out = made;
    return true;
}
}  // namespace

bool round_quick(ValueCell* a, ValueCell* out) {
    // round with no refinement: the ROUND_HALF_AWAY mode with no scale.
    return round_mode_quick<ROUND_HALF_AWAY, false>(a, out);
}

void action_reverse(i32 part, i32 skip) {
    // Any /part or /skip goes straight to the entry.
    if ((part & skip) == -1 && reverse_quick(stack_arg(0), stack_result())) return;
    action_reverse_dispatch(stack_arg(0), action_refinement_cell(part),
                            action_refinement_cell(skip));
}
namespace {
[[gnu::noinline]] void select_dispatched(i32 part, i32 only, i32 case_, i32 same, i32 any,
                                         i32 with, i32 skip, i32 last, i32 reverse) {
    ValueCell* r = action_select_dispatch(
        stack_arg(0), stack_arg(1), action_refinement_cell(part), only != -1, case_ != -1,
        same != -1, any != -1, action_refinement_cell(with), action_refinement_cell(skip),
        last != -1, reverse != -1);
    stack_set_last(r);
}
}  // namespace

void action_select(i32 part, i32 only, i32 case_, i32 same, i32 any, i32 with, i32 skip,
                   i32 last, i32 reverse) {
    // A map takes no refinement but /case and /same.
    // (Both positions -1, all bits set, when neither was given.)
    if (stack_arg(0)->type() == TYPE_MAP) {
        // A map! with neither /case nor /same uses map_select_plain, and with either it uses
        // map_select_entry. Other refinements are not looked at for a map.
        if ((case_ & same) == -1) return map_select_plain();
        return map_select_entry(case_ != -1, same != -1);
    }
    // (Every position -1, all bits set, when no refinement was given.)
    if ((part & only & case_ & same & any & with & skip & last & reverse) == -1 &&
        block_select_quick(stack_arg(0), stack_arg(1), stack_result()))
        return;
    select_dispatched(part, only, case_, same, any, with, skip, last, reverse);
}
void action_sort(i32 case_, i32 skip, i32 compare, i32 part, i32 all, i32 reverse, i32 stable) {
    ValueCell* r = action_sort_dispatch(stack_arg(0), case_ != -1, action_refinement_cell(skip),
                                        action_refinement_cell(compare),
                                        action_refinement_cell(part), all != -1, reverse != -1,
                                        stable != -1);
    stack_set_last(r);
}
void action_skip() { frame_call(ACT_SKIP); }
void action_swap() { action_swap_dispatch(stack_arg(0), stack_arg(1)); }
void action_tail() { frame_call(ACT_TAIL); }
void action_tail_q() {
    if (series_tail_q_quick(stack_arg(0), stack_result())) return;
    frame_call(ACT_TAIL_Q);
}
void action_take(i32 part, i32 deep, i32 last) {
    // take without refinements tries block_take_quick. With /last alone it tries
    // block_take_last_quick. Otherwise, or when a helper declines, the entry runs.
    if ((part & deep & last) == -1 && block_take_quick(stack_arg(0), stack_result())) return;
    if ((part & deep) == -1 && last != -1 && block_take_last_quick(stack_arg(0), stack_result()))
        return;
    stack_set_last(
        action_take_dispatch(stack_arg(0), action_refinement_cell(part), deep != -1, last != -1));
}
void action_trim(i32 head, i32 tail, i32 auto_, i32 lines, i32 all, i32 with) {
    // The helpers are tried only when no mode refinement is given: trim_quick without /with, and
    // trim_with_quick with it.
    if ((head & tail & auto_ & lines & all) == -1) {
        if (with == -1 && trim_quick(stack_arg(0), stack_result())) return;
        if (with != -1) {
            // The series and the /with argument are copied side by side, because trim_with_quick
            // reads them as a[0] and a[1], and /with's argument is not at frame position 1.
            ValueCell args[2] = {*stack_arg(0), *stack_arg(static_cast<u32>(with))};
            if (trim_with_quick(args, stack_result())) return;
        }
    }
    action_trim_dispatch(stack_arg(0), head != -1, tail != -1, auto_ != -1, lines != -1,
                         all != -1, action_refinement_cell(with));
}
void action_create() { stack_set_last(action_create_dispatch(stack_arg(0))); }
void action_close() { stack_set_last(action_close_dispatch(stack_arg(0))); }
void action_delete() { stack_set_last(action_delete_dispatch(stack_arg(0))); }
void action_modify(i32 case_) {
    action_modify_dispatch(stack_arg(0), stack_arg(1), stack_arg(2), case_ != -1);
}
void action_open(i32 new_, i32 read, i32 write, i32 seek, i32 allow) {
    stack_set_last(action_open_dispatch(stack_arg(0), new_ != -1, read != -1, write != -1,
                                        seek != -1, action_refinement_cell(allow)));
}
void action_open_q() { stack_set_last(action_open_q_dispatch(stack_arg(0))); }
void action_query() { stack_set_last(action_query_dispatch(stack_arg(0))); }
void action_read(i32 part, i32 seek, i32 binary, i32 lines, i32 info, i32 as) {
    stack_set_last(action_read_dispatch(stack_arg(0), action_refinement_cell(part),
                                        action_refinement_cell(seek), binary != -1,
                                        lines != -1, info != -1, action_refinement_cell(as)));
}
void action_rename() { stack_set_last(action_rename_dispatch(stack_arg(0), stack_arg(1))); }
void action_update() { stack_set_last(action_update_dispatch(stack_arg(0))); }
void action_write(i32 binary, i32 lines, i32 info, i32 append, i32 part, i32 seek, i32 allow,
                  i32 as) {
    stack_set_last(action_write_dispatch(
        stack_arg(0), stack_arg(1), binary != -1, lines != -1, info != -1, append != -1,
        action_refinement_cell(part), action_refinement_cell(seek), action_refinement_cell(allow),
        action_refinement_cell(as)));
}

// ---- the column of fast helpers ----------------------------------------------------------

namespace {
// Sets bit t for each listed type id; ids must be under 64 to fit the u64.
constexpr u64 type_bits(std::initializer_list<u32> types) {
    u64 m = 0;
    for (u32 t : types) m |= u64(1) << t;
    return m;
}
// Every datatype a value may have (any-type!): the ids up to the last,
// but the runtime's own rows that no value has.
constexpr u64 ANY_TYPE = ((u64(1) << (TYPE_EVENT + 1)) - 1) &
                         ~type_bits({0, TYPE_SYMBOL, TYPE_CONTEXT, TYPE_TRIPLE, TYPE_SERIES});

// A row of the forms' alone (see ActionQuickRefinedRow).
constexpr ActionQuickRow refined_quick_row(ActionQuick fn, u8 nargs, bool changes, u64 a0,
                                           u64 a1 = 0) {
    // layout moves bit t to bit t ^ 7, which reverses the bit order within each byte: type 1 lands
    // on bit 6, and type 9 on bit 14.
    auto layout = [](u64 types) {
        u64 m = 0;
        for (u32 t = 0; t < 64; t++)
            if ((types >> t) & 1) m |= u64(1) << (t ^ 7);
        return m;
    };
    // Refined rows record the changes flag as given, are never marked as allocating or giving
    // unset, and take at most two argument masks; the third mask is 0.
    return ActionQuickRow{fn,           nargs, changes, false, false, {a0, a1, 0},
                          {layout(a0), layout(a1), 0}, {0, nullptr}};
}
constexpr u64 kRoundTakes = type_bits({TYPE_INTEGER, TYPE_FLOAT});
// There is one row per round refinement. The /to row takes value and scale (two arguments), and
// each mode row takes the value alone. All accept only integer! and float!.
constexpr ActionQuickRow kRoundModeRows[] = {
    refined_quick_row(round_mode_quick<ROUND_HALF_AWAY, true>, 2, false, kRoundTakes,
                      kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_EVEN, false>, 1, false, kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_DOWN, false>, 1, false, kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_HALF_DOWN, false>, 1, false, kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_FLOOR, false>, 1, false, kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_CEILING, false>, 1, false, kRoundTakes),
    refined_quick_row(round_mode_quick<ROUND_HALF_CEILING, false>, 1, false, kRoundTakes),
};
// (By the refinements' positions in round's spec: /to, then the modes.)
constexpr ActionQuickRefinedRow kRoundRefined[] = {
    {1, 1, &kRoundModeRows[0]}, {2, 0, &kRoundModeRows[1]}, {3, 0, &kRoundModeRows[2]},
    {4, 0, &kRoundModeRows[3]}, {5, 0, &kRoundModeRows[4]}, {6, 0, &kRoundModeRows[5]},
    {7, 0, &kRoundModeRows[6]},
};
constexpr ActionQuickRow trim_with_row() {
    // trim/with's row takes a string! series and a char!, integer! or string! argument, and is
    // marked as changing the series.
    ActionQuickRow r = refined_quick_row(trim_with_quick, 2, true, type_bits({TYPE_STRING}),
                                         type_bits({TYPE_CHAR, TYPE_INTEGER, TYPE_STRING}));
    // Of the rows built in this file, only this one sets repeatable.
    r.repeatable = true;
    return r;
}
constexpr ActionQuickRow kTrimWithRow = trim_with_row();
// (/with is trim's sixth refinement.)
constexpr ActionQuickRefinedRow kTrimRefined[] = {{6, 1, &kTrimWithRow}};

constexpr auto quick_rows() {
    // rows{} zero-fills, so an action not listed below has a null fn and empty argument masks.
    std::array<ActionQuickRow, ACT_COUNT> rows{};
    auto layout = [](u64 types) {
        u64 m = 0;
        for (u32 t = 0; t < 64; t++)
            if ((types >> t) & 1) m |= u64(1) << (t ^ 7);
        return m;
    };
    // (What a helper does besides answering: nothing, changes a series, or
    // changes one and may allocate.)
    enum Effect { PURE, CHANGES, ALLOCATES };
    // Each row is stored at action - 1. CHANGES and ALLOCATES both set the changes flag, and only
    // ALLOCATES sets the allocates flag. Each mask is kept both as given and in layout's
    // byte-reversed form.
    auto row = [&](u32 action, ActionQuick fn, u8 nargs, Effect effect, bool may_unset, u64 a0,
                   u64 a1, u64 a2 = 0) {
        rows[action - 1] =
            ActionQuickRow{fn, nargs, effect != PURE, effect == ALLOCATES, may_unset,
                           {a0, a1, a2}, {layout(a0), layout(a1), layout(a2)}, {0, nullptr}};
    };
    const u64 integer = type_bits({TYPE_INTEGER});
    // remainder, even? and odd? take integer! values only; absolute, negate and power take
    // integer! and float!.
    row(ACT_REMAINDER, int_remainder_quick, 2, PURE, false, integer, integer);
    row(ACT_EVEN_Q, int_even_quick, 1, PURE, false, integer, 0);
    const u64 numbers = type_bits({TYPE_INTEGER, TYPE_FLOAT});
    row(ACT_ABSOLUTE, number_absolute_quick, 1, PURE, false, numbers, 0);
    row(ACT_NEGATE, number_negate_quick, 1, PURE, false, numbers, 0);
    row(ACT_ODD_Q, int_odd_quick, 1, PURE, false, integer, 0);
    // pick, select and put are the rows marked as possibly giving unset.
    row(ACT_PICK, series_pick_quick, 2, PURE, true,
        type_bits({TYPE_BLOCK, TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL,
                   TYPE_BINARY}),
        integer);
    row(ACT_LENGTH_Q, series_length_quick, 1, PURE, false,
        type_bits({TYPE_BLOCK, TYPE_PAREN, TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG,
                   TYPE_EMAIL, TYPE_BINARY}),
        0);
    // The series navigation rows share one type list, which includes paren!, unlike pick's list.
    const u64 navigable = type_bits({TYPE_BLOCK, TYPE_PAREN, TYPE_STRING, TYPE_FILE, TYPE_URL,
                                     TYPE_TAG, TYPE_EMAIL, TYPE_BINARY});
    row(ACT_TAIL_Q, series_tail_q_quick, 1, PURE, false, navigable, 0);
    row(ACT_HEAD_Q, series_head_q_quick, 1, PURE, false, navigable, 0);
    row(ACT_INDEX_Q, series_index_q_quick, 1, PURE, false, navigable, 0);
    row(ACT_NEXT, series_next_quick, 1, PURE, false, navigable, 0);
    row(ACT_BACK, series_back_quick, 1, PURE, false, navigable, 0);
    row(ACT_SELECT, select_quick, 2, PURE, true, type_bits({TYPE_MAP, TYPE_BLOCK}),
        MAP_QUICK_KEYS |
            type_bits({TYPE_INTEGER, TYPE_CHAR, TYPE_LOGIC, TYPE_NONE, TYPE_WORD}));
    // put takes a map! with a MAP_QUICK_KEYS key and a value of any type, and is marked as
    // allocating.
    row(ACT_PUT, map_put_args_quick, 3, ALLOCATES, true, type_bits({TYPE_MAP}), MAP_QUICK_KEYS,
        ANY_TYPE);
    // append and insert accept any value type into a string! or block! and are marked as
    // allocating.
    row(ACT_APPEND, append_quick, 2, ALLOCATES, false, type_bits({TYPE_STRING, TYPE_BLOCK}),
        ANY_TYPE);
    row(ACT_INSERT, insert_quick, 2, ALLOCATES, false, type_bits({TYPE_STRING, TYPE_BLOCK}),
        ANY_TYPE);
    row(ACT_FIND, find_quick, 2, PURE, false, type_bits({TYPE_BLOCK, TYPE_STRING, TYPE_MAP}),
        type_bits({TYPE_INTEGER, TYPE_CHAR, TYPE_LOGIC, TYPE_NONE, TYPE_WORD, TYPE_STRING}));
    // to's first argument may be a datatype or an example value, matching proto_type in to_quick.
    row(ACT_TO, to_quick, 2, PURE, false,
        type_bits({TYPE_DATATYPE, TYPE_INTEGER, TYPE_CHAR, TYPE_FLOAT}),
        type_bits({TYPE_INTEGER, TYPE_CHAR, TYPE_FLOAT, TYPE_PERCENT}));
    // poke's value may be any type except unset!.
    row(ACT_POKE, block_poke_quick, 3, CHANGES, false, type_bits({TYPE_BLOCK}),
        type_bits({TYPE_INTEGER}), ANY_TYPE & ~type_bits({TYPE_UNSET}));
    row(ACT_TAKE, block_take_quick, 1, CHANGES, false, type_bits({TYPE_BLOCK}), 0);
    row(ACT_FORM, form_quick, 1, PURE, false,
        type_bits({TYPE_INTEGER, TYPE_FLOAT, TYPE_CHAR, TYPE_STRING}), 0);
    row(ACT_COPY, copy_quick, 1, PURE, false, type_bits({TYPE_STRING, TYPE_BLOCK}), 0);
    row(ACT_POWER, power_quick, 2, PURE, false, numbers, numbers);
    row(ACT_REVERSE, reverse_quick, 1, CHANGES, false, type_bits({TYPE_STRING, TYPE_BLOCK}), 0);
    row(ACT_TRIM, trim_quick, 1, CHANGES, false, type_bits({TYPE_STRING, TYPE_BLOCK}), 0);
    row(ACT_ROUND, round_quick, 1, PURE, false, kRoundTakes, 0);
    // The form and copy rows are marked forms_only.
    rows[ACT_FORM - 1].forms_only = true;
    rows[ACT_COPY - 1].forms_only = true;
    // round and trim also get rows chosen by refinement position, through refined_rows and
    // nrefined.
    rows[ACT_ROUND - 1].refined_rows = kRoundRefined;
    rows[ACT_ROUND - 1].nrefined = sizeof kRoundRefined / sizeof kRoundRefined[0];
    rows[ACT_TRIM - 1].refined_rows = kTrimRefined;
    rows[ACT_TRIM - 1].nrefined = 1;
    // (The positions of /only among append's refinements and of /last among
    // take's, as action_append and action_take receive them.)
    rows[ACT_APPEND - 1].refined = {2, append_only_quick};
    rows[ACT_TAKE - 1].refined = {3, block_take_last_quick};
    return rows;
}
}  // namespace

// Built by quick_rows during compilation (constinit), so the table needs no startup call, unlike
// g_generic_actions and actions_init.
constinit const std::array<ActionQuickRow, ACT_COUNT> g_action_quick = quick_rows();

}  // namespace zan
