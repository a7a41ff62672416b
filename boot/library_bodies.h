// Library functions that also have a body written in C++: the sealed
// function keeps its spec and its source body (source, body-of and help
// show them), and its compiled entry runs the C++ body instead of
// evaluating the source. Arguments the C++ body does not take are handed
// to the evaluated body (library_function_entry), so both give the same
// result for every call: a C++ body takes only arguments for which it
// computes exactly what the source computes and where the source raises
// no error, and leaves everything else (errors included) to the source.
#pragma once
#include "runtime/core/cell.h"
#include "runtime/eval/interp/interp.h"
#include "runtime/typesystem/actions.h"

namespace zan {

struct LibraryBody {
    const char* name;  // the global word the start-up code defines
    CompiledFunctionEntry entry;
    // The C++ body's quick case a loop's form may call in place of the
    // call (see g_library_quick), or null.
    const ActionQuickRow* quick = nullptr;
};

// The functions, in the order of their entries after LIBRARY_ENTRY.
extern const LibraryBody k_library_bodies[];
extern const u32 k_library_body_count;

// Whether the C++ body may answer the call being made (its arguments lie
// at the frame's base): false when the stacks are so near their limits
// that the evaluated body might overflow them (it then does, where it
// would have), and for a copy an object made of the function, whose body
// is bound to the object's words (ctx: the context the call runs in, 0
// for the global one).
bool library_body_may_run(Node ctx);

// split series dlm.
void library_split_entry(Node ctx);
// mod a b, modulo a b (and the // operator): two integers.
void library_mod_entry(Node ctx);
void library_modulo_entry(Node ctx);
// Their quick cases: two integers the rules answer.
extern const ActionQuickRow k_mod_quick;
extern const ActionQuickRow k_modulo_quick;
// empty? data, first, second, third, last, last? (single?) s: the plain
// series (block, paren, hash, paths, strings, binary) and, for empty?, maps.
void library_empty_q_entry(Node ctx);
void library_first_entry(Node ctx);
void library_second_entry(Node ctx);
void library_third_entry(Node ctx);
void library_last_entry(Node ctx);
void library_last_q_entry(Node ctx);
// The quick cases of empty?, first, second, third and last: a block!, a
// text series or a binary!, answered as the C++
// body answers it (pick and length? through their fast helpers) when
// there is room for the call the walker would make.
extern const ActionQuickRow k_empty_q_quick;
extern const ActionQuickRow k_first_quick;
extern const ActionQuickRow k_second_quick;
extern const ActionQuickRow k_third_quick;
extern const ActionQuickRow k_last_quick;
// rejoin block: a block of items that run nothing when reduced, its first
// value a string or a plain value to form.
void library_rejoin_entry(Node ctx);
// Its quick case: a block of items that run nothing when reduced, the
// first one the C++ body takes; read by a form only for a literal block of
// words and values that evaluate to themselves (rejoin_plain_block).
extern const ActionQuickRow k_rejoin_quick;
bool rejoin_plain_block(const ValueCell* c);
// replace series pattern value: its find mode on text and binary, for a
// pattern of text or a plain value to form and a value of text or a plain
// value (no function), with or without /all and /case.
void library_replace_entry(Node ctx);
// pad str n /left /with c: a string no owner watches or a plain value to
// form, padded with a char.
void library_pad_entry(Node ctx);
// to-integer value, to-string value: to's conversion of the values it makes
// without an error (numbers, chars, a string of an integer's text; numbers,
// chars, words, logic values, strings), and their quick cases.
void library_to_integer_entry(Node ctx);
void library_to_string_entry(Node ctx);
extern const ActionQuickRow k_to_integer_quick;
extern const ActionQuickRow k_to_string_quick;

}  // namespace zan
