// Calls of actions (and, in the forms, natives) answered by their fast helpers (ActionQuick, actions.h)
// on arguments evaluated without the call's frame: by the walker
// (quick_word_call in interp.cpp), when every argument is a value taken as
// it stands, and by the loops' forms, which read the call once.
#pragma once
#include "runtime/eval/interp/interp_internal.h"
#include "runtime/eval/interp/natives_quick.h"
#include "runtime/typesystem/actions.h"

namespace zan {

// The fast helper's row of a callable value (an action with a helper in
// the column), or null: the walker's calls. (The natives' rows are read by
// the forms alone: form_row_of.)
inline const ActionQuickRow* quick_row_of(const ValueCell* fn) {
    return fn->type() == TYPE_ACTION ? action_quick_row(callable_entry(fn)) : nullptr;
}

// The row of an action or of a native with a helper in its column, or
// null: the calls a form reads.
inline const ActionQuickRow* form_row_of(const ValueCell* fn) {
    u32 t = fn->type();
    if (t == TYPE_ACTION) return action_quick_row(callable_entry(fn));
    return t == TYPE_NATIVE ? native_quick_row(callable_entry(fn)) : nullptr;
}

// The row of a library function's quick case (g_library_quick) when fn is
// such a function as sealed (not a copy an object made of it, whose body
// is bound to the object's words), traced as any other; else null.
const ActionQuickRow* library_quick_row_of(const ValueCell* fn);

// The row of the action or native fn (or of the library function fn, see
// library_quick_row_of) when a form may call its helper on arguments of
// any datatype the row takes without checking them against the spec: the
// action's spec names the row's count of plain parameters (a call without
// a refinement takes those), and each parameter's typeset holds every
// datatype the row takes there. Else null (an action made with another
// spec, whose calls are the walker's). An action with a helper whose spec's
// cache was not made yet (never called) has it made now, as its first call
// would (which may allocate), and *parsed set: null then, and the form is
// read again.
const ActionQuickRow* quick_row_for_form(const ValueCell* fn, bool* parsed);

// The row answering a call of the routine fn when the routine only tests
// its one argument's datatype (a type predicate, routine_type_test) and its
// spec's one plain parameter takes every datatype: such a call gives a
// logic! and does nothing else, so a form answers it as it would an
// action's helper. Else null; *parsed as for quick_row_for_form.
const ActionQuickRow* type_test_row_for_form(const ValueCell* fn, bool* parsed);

// The cell of the callable fn's spec cache (a block) when it was made;
// else it is made now, as the walker's first call would make it (which
// may allocate), *parsed is set and the answer is null.
const ValueCell* spec_cache_for_form(const ValueCell* fn, bool* parsed);

// The cell of the action fn's spec cache when it was made and its shape
// word says a call without refinements takes the row's q count of plain
// parameters, else null (the ordinary call makes the cache, which
// allocates, or takes the other shape).
inline const ValueCell* quick_spec_cache(const ValueCell* fn, const ActionQuickRow* q);

// The helper of row q for a call through a path naming the refinement ref
// (a path's element) alone, as the spec cache (a block cell) sc of the
// action has it: a word whose refinement takes no argument and whose
// position the row lists a helper for; else null. *ord: that position.
ActionQuick quick_refined_helper(const ValueCell* sc, const ActionQuickRow* q,
                                 const ValueCell* ref, u32* ord);

// The forms' row of row q (action_quick_refined_row) for a call through a
// path naming the refinement ref alone, as the spec cache sc has it: its
// argument, when it takes one, evaluated and of a typeset holding every
// datatype the row takes there; else null.
const ActionQuickRow* quick_refined_row(const ValueCell* sc, const ActionQuickRow* q,
                                        const ValueCell* ref);

// ---- inline definitions ----------------------------------------------------------------------

inline const ValueCell* quick_spec_cache(const ValueCell* fn, const ActionQuickRow* q) {
    const ValueCell* sc = node_buffer(callable_more(fn))->head_cells() + 1;
    if (sc->type() != TYPE_BLOCK) return nullptr;
    u32 digest = block_extra(sc);
    return (digest & SPEC_SHORT) && spec_params(digest) == q->nargs ? sc : nullptr;
}

}  // namespace zan
