// The datatype registry (names and action rows) and datatype! itself.
#include "runtime/datatypes/datatype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/layout.h"
#include "runtime/core/stack.h"
#include "runtime/typesystem/action_table.h"
#include "runtime/typesystem/actions.h"
#include "runtime/typesystem/runtime_support.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"

namespace zan {

// One row of ACTION_ROW_STRIDE entries per type id: the row of type t starts at t *
// ACTION_ROW_STRIDE, and row 0 (no type) stays empty, so a type without a parent inherits null
// entries.
ActionEntry g_action_table[TYPE_TABLE_SIZE * ACTION_ROW_STRIDE];
TypeName g_type_names[TYPE_TABLE_SIZE];
// The highest id registered so far; datatype_names_init walks ids 1 to this value.
u32 g_highest_type = 0;

namespace {
// Set once datatype_names_init has run: later registrations make their
// name's word at once.
bool g_names_ready = false;

[[noreturn]] void registration_fault(const char* what, u32 type) {
    // Standard output is flushed first so that output already written appears before the fault
    // message; the process then exits with status 1.
    std::fflush(stdout);
    std::fprintf(stderr, "*** Datatype Error: %s: %u\n", what, type);
    std::fflush(stderr);
    std::exit(1);
}
}  // namespace

// A parent must be registered before its child because inherited entries are copied from the
// parent's row here, once: a later change to the parent's row does not reach the child.
void datatype_register(u32 type, const ActionRow& row) {
    if (type == 0 || type > TYPE_LAST) registration_fault("invalid type id", type);
    const char* name = type_name_of(type);
    u32 parent = type_decl(type).parent;
    if (parent != 0 && !g_type_names[parent].name)
        registration_fault("parent not registered for type", type);
    if (type > g_highest_type) g_highest_type = type;
    TypeName& tn = g_type_names[type];
    tn.name = name;
    // One less than the name's length: form writes the name without its last character, while mold
    // writes it whole and adds the one back.
    tn.length = static_cast<i32>(std::strlen(name)) - 1;
    cell_init(&tn.word, TYPE_UNSET);
    // Before datatype_names_init the word stays unset; datatype_names_init fills it in for every
    // type registered up to then.
    if (g_names_ready) tn.word = *word_load(name);
    ActionEntry* own = &g_action_table[type * ACTION_ROW_STRIDE];
    const ActionEntry* up = &g_action_table[parent * ACTION_ROW_STRIDE];
    tn.own_actions.reset();
    // INHERIT copies the parent's entry, or null when there is no parent. An explicit entry
    // replaces it, and only a non-null explicit entry sets the bit in own_actions, so an explicit
    // null removes an inherited action without counting as the type's own.
    for (u32 n = 0; n < ACT_COUNT; n++) {
        ActionEntry e = row.entries[n];
        if (e == INHERIT) {
            own[n] = parent ? up[n] : nullptr;
        } else {
            own[n] = e;
            if (e) tn.own_actions.set(n);
        }
    }
}

void datatype_registry_reset() {
    // The table starts zeroed: clearing it in a fresh process would only
    // make the system hand out its pages (most rows stay empty).
    static bool used = false;
    // The first call skips the clear because the table is still zero from static initialisation;
    // only later resets clear it.
    if (used) std::memset(g_action_table, 0, sizeof g_action_table);
    used = true;
    for (auto& tn : g_type_names) {
        tn.name = nullptr;
        tn.length = 0;
        tn.own_actions.reset();
        cell_init(&tn.word, TYPE_UNSET);
    }
    g_highest_type = 0;
    g_names_ready = false;
}

const char* datatype_name(u32 type) {
    // Ids out of range or never registered give "?".
    return type < TYPE_TABLE_SIZE && g_type_names[type].name ? g_type_names[type].name : "?";
}

void datatype_names_init() {
    for (u32 t = 1; t <= g_highest_type; t++)
        if (g_type_names[t].name) g_type_names[t].word = *word_load(g_type_names[t].name);
    g_names_ready = true;
}

ValueCell* datatype_push(u32 type) { return datatype_box(stack_push_cell(), type); }

ValueCell* datatype_make_in(ValueCell* block, u32 type) {
    return datatype_box(block_alloc_tail(block), type);
}

i32 datatype_form(ValueCell* value, ValueCell* out, ValueCell*, i32 limit) {
    // An id outside the table falls back to row 0, which never has a name (type 0 is refused at
    // registration), so nothing is written and limit comes back unchanged.
    const TypeName& tn = g_type_names[datatype_get(value) < TYPE_TABLE_SIZE ? datatype_get(value) : 0];
    if (!tn.name) return limit;
    string_append_bytes(out, tn.name, static_cast<u32>(tn.length));
    return limit - tn.length;
}

i32 datatype_mold(ValueCell* value, ValueCell* out, bool, bool all, bool, ValueCell*, i32 limit,
                  i32) {
    const TypeName& tn = g_type_names[datatype_get(value) < TYPE_TABLE_SIZE ? datatype_get(value) : 0];
    if (!tn.name) return limit;
    if (all) string_append_cstr(out, "#(");
    string_append_cstr(out, tn.name);
    if (all) string_append_cstr(out, ")");
    // The full name takes length + 1 characters and "#(" with ")" take 3 more; a 9-character name
    // molded with all subtracts 9 + 3 = 12 from limit.
    return limit - (tn.length + 1) - (all ? 3 : 0);
}

i32 datatype_compare(ValueCell* value1, ValueCell* value2, i32 op) {
    switch (op) {
        case CMP_EQUAL: case CMP_NOT_EQUAL: case CMP_STRICT_EQUAL: case CMP_SAME: case CMP_FIND:
            // Only the equality ops compare: 0 when the other value is a datatype! of the same id,
            // 1 otherwise, including values of other types.
            return value2->type() == TYPE_DATATYPE && datatype_get(value2) == datatype_get(value1) ? 0 : 1;
        default:
            return CMP_NOT_COMPARABLE;
    }
}

void datatype_init() {
    ActionRow row;
    row.set<ACT_FORM>(datatype_form).set<ACT_MOLD>(datatype_mold).set<ACT_COMPARE>(datatype_compare);
    datatype_register(TYPE_DATATYPE, row);
}

}  // namespace zan
