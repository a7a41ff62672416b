// handle! and triple!: two small opaque datatypes that can only be shown
// (and, for handles, compared).
//
// A handle! cell: data1 the kind (0 none, 1 fd, 2 monitor, 3 window, 4 font,
// 5 rich-text), data2 the 32-bit handle, data3 a slot of the
// external-resource table (runtime/core/externals.h) or -1.
// The collector marks the slot in data3 when it is not negative, so that
// slot and its resource outlive every collection in which the handle is
// reachable; data2 is never marked. handle_make_at writes -1 there, and
// no part of the system stores a handle's resource in the table yet (the
// GUI's window handles carry plain ids, and null-handle is 0): today no
// handle keeps anything alive. A binding that records a resource for a
// handle puts its slot in data2 (the address stays in the table, never in
// the cell) and in data3 (which keeps it). handle_address answers only
// when the two agree: a slot in data2 alone is freed at the next
// collection and may be handed to another resource, so such a handle
// reaches nothing, before a collection as after it.
// A triple! cell: data1-data3 three signed 32-bit integers.
#pragma once
#include "runtime/core/cell.h"

namespace zan {

enum HandleKind : u32 {
    HANDLE_NONE = 0, HANDLE_FD, HANDLE_MONITOR, HANDLE_WINDOW, HANDLE_FONT, HANDLE_RICH_TEXT,
};
// The name of a kind ("null", "fd", ...), "null" for unknown kinds.
const char* handle_kind_name(u32 kind);

// A handle of a plain value, with no resource behind it (data3 -1).
ValueCell* handle_make_at(ValueCell* cell, u32 value, u32 kind);
inline u32 handle_get(const ValueCell* c) { return c->data2; }
inline u32 handle_kind(const ValueCell* c) { return c->data1; }
// The address kept in the table for a handle, or null when the handle does
// not hold its slot in data3, or the slot is free or out of the table.
void* handle_address(const ValueCell* handle);

i32 handle_form(ValueCell* value, ValueCell* out, ValueCell* arg_limit, i32 limit);
i32 handle_mold(ValueCell* value, ValueCell* out, bool only, bool all, bool flat,
                ValueCell* arg_limit, i32 limit, i32 indent);
i32 handle_compare(ValueCell* value1, ValueCell* value2, i32 op);
void handle_init();

ValueCell* triple_make_at(ValueCell* cell, i32 a, i32 b, i32 c);
i32 triple_form(ValueCell* value, ValueCell* out, ValueCell* arg_limit, i32 limit);
i32 triple_mold(ValueCell* value, ValueCell* out, bool only, bool all, bool flat,
                ValueCell* arg_limit, i32 limit, i32 indent);
void triple_init();

}  // namespace zan
