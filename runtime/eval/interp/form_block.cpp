// The compiled form of a block (BlockForm): its statements read once into
// a small program, run in place of the walker wherever the form is kept.
// Its parts: the reading and run() here; the flat program of number
// expressions (form_flat.inc); parse parens' kept forms (form_paren.inc);
// the rounds of every loop native (form_loops.inc, form_loop_kept.inc);
// function bodies' kept forms (form_body_kept.inc); operands that call
// (form_operand_build.inc); statements left to the walker in place
// (form_walked.*).
//
// The rounds of every loop native (while and its condition, until, loop,
// repeat, forever, foreach, forall) over a body of calls that actions' fast
// helpers answer (see ActionQuick in actions.h), run from
// a form of the body resolved once per run of the loop.
//
// A body such as [seed: remainder seed * 75 + 74 65537 append t pick vocab
// 1 + remainder seed 50 append t " "] holds nothing the walker must do:
// every statement is a call of an action with a fast helper whose
// arguments are values, words holding plain values, inline integer
// operators or nested such calls, or a pure expression, each with or without a set-word. The walker
// would decide again, every round, what each cell is and what each word
// holds; here the statements are read once into small programs over a
// stack of cells (a literal's copy, a word's value slot, an operator's
// code, a routine with its argument count), and the rounds run them.
//
// What the walker would decide differently in a later round is checked
// where it would decide it, before anything changes:
// - a word read as an operand holds a callable, an operator or nothing:
//   the statement is left to the walker;
// - a word the walker looks at for an operator after an argument is
//   written by a set-word of the body: its value is looked at again there;
// - a store of the body landing on the word of a routine or an operator
//   (or the counter on one) makes the form refuse the body;
// - an append to the body itself is left to the walker, which then sees
//   the grown block.
// Only the helpers change anything, each as the last thing its statement
// does, all or nothing (see ActionQuick); a set-word of a conditional's
// condition is stored before its branch runs, and put back when the
// statement goes to the walker after all. A routine that may allocate
// (append, put) may run a collection, which moves value slots: after one,
// the form is read again before the next statement. Such a statement's
// value goes to the loop's result cell, never through a set-word.
//
// A body made only of plain number expressions and plain values (each
// stored or left as the round's value) runs from a flat list of steps
// instead (run_pure): one per expression's head, one per operator (the
// last one storing the value), so that a round is a short run of small
// steps with every operand's type and every overflow checked. Integers
// and floats run inline; every other case takes the walker's operator
// step of number_infix.h, and what that declines is the walker's. The
// rounds of while, until, loop, repeat, foreach and forall over such a
// body run inside the list too, their test or step its last entry.
//
// No frame the language sees is skipped: rounds start only with tracing
// off, with room for the body's frame and for every frame of the ordinary
// calls, and with no interrupt pending (tested each round).
#include <cstring>

#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/series_each.h"
#include "runtime/eval/interp/form_number.h"
#include "runtime/eval/interp/form_path.h"
#include "runtime/eval/interp/form_body.h"
#include "runtime/eval/interp/form_call.h"
#include "runtime/eval/interp/form_operand.h"
#include "runtime/eval/interp/form_quick.h"
#include "runtime/eval/interp/form_rounds.h"
#include "runtime/eval/interp/form_walked.h"
#include "runtime/eval/interp/form_branch.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/switch_case.h"

namespace zan {

namespace {

// What a word read as an operand must not hold (the walker would call it,
// apply it or refuse it).
constexpr u64 kNotPlain = type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) |
                          type_bit(TYPE_ROUTINE) | type_bit(TYPE_UNSET) | type_bit(TYPE_OP);
static_assert(TYPE_TABLE_SIZE <= 64, "type ids fit the mask");

// The orders of a and b (-1, 0, 1 as bits 0, 1, 2) for which the integer
// comparison code holds: (mask >> (int_order(a, b) + 1)) & 1 is
// int_compare(code, a, b), without a branch on the code.
constexpr u8 order_mask(i32 code) {
    return static_cast<u8>((int_compare(code, -1, 0) ? 1 : 0) | (int_compare(code, 0, 0) ? 2 : 0) |
                           (int_compare(code, 1, 0) ? 4 : 0));
}
inline bool order_holds(u8 mask, i32 a, i32 b) { return (mask >> (int_order(a, b) + 1)) & 1; }
// The values a switch of the form compares with its cases itself (their
// comparisons read the cells and allocate nothing).
constexpr u64 kSwitchValues =
    type_bit(TYPE_NONE) | type_bit(TYPE_LOGIC) | type_bit(TYPE_INTEGER) | type_bit(TYPE_FLOAT) |
    type_bit(TYPE_CHAR) | type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) | type_bit(TYPE_LIT_WORD) |
    type_bit(TYPE_GET_WORD) | type_bit(TYPE_REFINEMENT) | type_bit(TYPE_ISSUE) |
    type_bit(TYPE_STRING) | type_bit(TYPE_FILE) | type_bit(TYPE_URL) | type_bit(TYPE_TAG) |
    type_bit(TYPE_EMAIL);

struct BlockForm {
    static constexpr u32 MAX_STEPS = 12;
    static constexpr u32 MAX_CODE = 160;
    static constexpr u32 MAX_CONSTS = 32;
    static constexpr u32 MAX_SLOTS = 32;
    static constexpr u32 MAX_BLOCKS = 2 + 4 * MAX_STEPS;
    static constexpr u32 MAX_SET_WORDS = 2 * MAX_STEPS;  // of the body and the other block
    static constexpr u32 MAX_EXPR_OPS = 32;
    static constexpr u32 STACK = 16;
    static constexpr u32 MAX_STORES = 4;  // set-words inside one statement's conditionals
    static constexpr u32 DONE = ~0u;
    // What run() returns after a break or a continue of a branch: the
    // round is over (the loop's result cell must be unset!, as the
    // walker's exit leaves it).
    static constexpr u32 BROKE = ~0u - 2;
    static constexpr u32 CONTINUED = ~0u - 3;
    // What a looped flat list (see P_LOOP) returns when its test leaves
    // the loop, and when an interrupt is pending before the next round.
    static constexpr u32 LEFT = ~0u - 4;
    static constexpr u32 INTERRUPTED = ~0u - 5;
    // (after_call_changes: the walker ran the rest of the round.)
    static constexpr u32 ROUND_OVER = ~0u - 6;
    // (A function body's form: a code came out of a call and is pending.)
    static constexpr u32 PENDING = ~0u - 7;
    enum Kind : u8 {
        I_CONST,   // push the literal's copy
        I_SLOT,    // push a word's value (a plain value only)
        I_NOT_OP,  // a word written by the body holds no operator
        I_OP,      // the operator of code arg on the two cells on top
        I_CALL,    // the routine on the arg cells on top
        I_CHANGE,  // the same on two, the first no block the form was read from
        I_CHANGE_ANY,  // I_CHANGE on any count of arguments
        I_SURE,    // I_CALL of a helper that never gives unset!
        I_STORE,   // a set-word's store of the cell on top, which stays
        I_TEST,    // the conditional (native arg) on the cell on top, taken
                   // off (kept at p when p is set): on to its branch, or to
                   // jump
        I_JUMP,    // on to jump
        I_NONE,    // push none (the branch of if or unless not taken)
        I_EXIT,    // break (arg 0) or continue (arg 1) standing alone in a branch
        I_RETURN,  // return of the value on top, ending a branch: out of the
                   // function the loop stands in, as the walker's return
        I_TEMP,    // a paren's pure integer expression (as I_EXPR) into the
                   // scratch cell dest
        I_EXPR,    // push a pure integer expression: a head (p) and arg
                   // operators from exprs[jump] on
        I_PATH,    // push the value of paths[jump] (p: its cell)
        I_PTEMP,   // the value of paths[jump] into its cell (p), an operand's
        I_SETPATH, // paths[jump]'s store of the cell on top, which stays
        I_UCALL,   // the call of a function (site jump) on the arg cells on
                   // top, the whole statement (form_call.h)
        I_CCALL,   // the call of a function (osites[jump]) as the condition of the
                   // statement's conditional, its value pushed (form_condition_call)
        I_OCALL,   // the call of a function (osites[jump]) as an operand inside
                   // the statement, on the operators' left operands and the
                   // arg cells on top (form_operand.h)
        I_WALK,    // a branch the form could not read, taken: the statement
                   // is the walker's from its start
        I_WALKED,  // a statement the form could not read (site jump), run by
                   // the walker at its position (form_walked.h)
        I_ALL,     // all's test of the value on top: not truthy, none in its
                   // place and on to jump; else taken off (kept when arg is 1:
                   // the block's last value)
        I_ANY,     // any's: truthy, kept and on to jump; else taken off (none in
                   // its place when arg is 1)
        I_BRANCH,  // a branch of several statements begins (site jump) at walk
                   // index at of its block: the walker's from there when a step
                   // gives way
        I_BNEXT,   // its next statement begins at walk index at: those before it
                   // are done, the stack back to arg cells
        I_BREST,   // the rest of such a branch, from walk index at, is the walker's
        I_SET,     // a set-word's store ending such a statement (nothing to put back)
        I_NOT,     // not of the value on top, in its place
        I_SWITCH,  // switch's choice by the value on top, taken off: on to the
                   // target of the first of arg cases from scases[jump] that
                   // matches it, else to that of scases[jump + arg]
        I_POP,     // the value on top taken off (a branch's statement before its last)
        I_UNSET,   // push unset! (an empty branch, whose value nothing takes)
        I_REDUCE,  // a new block of the arg cells on top, in their place
        I_TAKE,    // take (arg 0) or take/last (arg 1) of the block on top, by
                   // the helper work, in its place: noted to be put back when
                   // a later step hands the statement to the walker
        I_END,     // the statement's value to its place
    };
    // A case value of a switch read into the form (a copy of the cell in
    // the case block) and where its branch's code begins.
    struct SwitchCase {
        ValueCell value;
        u32 target;
        u32 key;  // its switch_key, when its type has one
    };
    static constexpr u32 MAX_SWITCH_CASES = 40;
    SwitchCase scases[MAX_SWITCH_CASES];
    u32 nscases;
    // An operator of a pure integer expression and its right operand (a
    // literal's copy or a word's slot).
    struct ExprOp {
        i32 code;
        const ValueCell* rhs;
    };
    struct Instr {
        u8 kind;
        u8 arg;
        u16 jump;
        ValueCell* p;  // the literal's copy or the word's slot
        union {
            ActionQuick work;  // the fast helper of I_CALL, I_CHANGE(_ANY) and I_SURE
            ValueCell* dest;   // I_TEMP's scratch cell
            u32 at;            // I_BRANCH's and I_BREST's statement
        };
    };
    static constexpr u32 MAX_TEMPS = 8;
    ValueCell temps[MAX_TEMPS];  // the values of parens standing as operands (integers)
    u32 ntemps;
    static constexpr u32 MAX_PATHS = 12;
    FormPath paths[MAX_PATHS];  // the paths read or stored (form_path.h)
    u32 npaths;
    struct Step {
        u32 index;         // walk index of the statement
        u32 first;         // its code, ending with I_END
        ValueCell* dest;   // the set-word's slot, or the loop's result cell
        // A pure statement (all_pure): its value or head, and its
        // operators (nops of them from exprs[first_op]; none: a value).
        const ValueCell* head;
        const ValueCell* peek;  // a word looked at for an operator after it, or null
        u16 first_op;
        u8 nops;
        u8 npre;         // I_TEMPs before it, from code[first]
        // The statement is `if cond [break]` or the like (the condition's
        // value, head and operators as above), read for the flat list as
        // P_XCMP or P_EXIT with these flags (0: not such a statement).
        u8 exit_flags;
        bool exits;
        bool allocates;  // a routine it may call may allocate
        FormPath* setpath;  // a set-path's store (its value in dest), or null
        bool calls;      // a call of a function (I_UCALL) is the statement
    };
    // Calls of functions, and what is checked after each (the callee may
    // change anything): the blocks (by the epoch, see memory.h), the
    // routines' and operators' words, the words looked at for an
    // operator, the contexts' values.
    static constexpr u32 MAX_SITES = 4;
    // (The statements the walker runs take sites too, beyond the calls'.)
    static constexpr u32 MAX_WALKED = 4;
    // (And the branches of several statements, one site each.)
    static constexpr u32 MAX_BRANCH_LISTS = 8;
    static constexpr u32 MAX_ALL_SITES = MAX_SITES + MAX_WALKED + MAX_BRANCH_LISTS;
    FormCallSite sites[MAX_ALL_SITES];
    u32 nsites;
    // Where the code of each branch list ends (by the list's site; one
    // past its last instruction), and whether the form holds any: a step
    // refused within that code hands the branch to the walker.
    u32 list_end[MAX_ALL_SITES];
    bool has_lists;
    bool unguarded;  // too many contexts or looks to check after a call
    u64 epoch;       // g_form_epoch when the blocks were marked (snapshot)
    u32 body_used;   // the body's bytes then
    ValueCell callee_snap[32];
    HeapRef global_snap;
    bool snapshot();
    void mark_blocks();
    bool calls_valid() const;
    bool made_valid() const;
    bool blocks_same() const;
    u32 after_call_changes(EvalWalk& w, u32 next);
    // Makes the form (and the other block's) be read again before its next
    // run, as after a collection: a round ended by an exit out of a call
    // that changed what it was read from.
    // Reads the form again at the start of a round, from the block as it
    // is now (as the walker's round reads it).
    bool rebuild(EvalWalk& w) {
        w.restart();
        return build(w, counter_word_, other_, each_words_, neach_);
    }
    void stale() {
        cycles = g_gc.series_cycles - 1;
        if (partner) partner->cycles = g_gc.series_cycles - 1;
    }
    BlockForm* partner;  // the other form of a while, checked after a call too
    bool spec_made;        // build made a function's or an action's spec cache (read it again)
    u32 user_call(u32 j, u32 index, bool set, bool loops = false);
    u32 lit_arg(u32 j);
    bool loop_site(const FormCallSite& site) const;
    FormOperandSite osites[MAX_SITES];
    u32 nosites;
    u32 operand_call(u32 j, u32 index, bool set, const ValueCell* setpath);
    u32 condition_call(u32 j, FormBranch* fb, bool* allocates);
    u32 condition_ops(u32 j);
    u32 operand_expr(FormOperandSite& site, u32 j, bool in_paren);
    u32 operand_paren(FormOperandSite& site, u32 j, bool head);
    u32 operand_callee(FormOperandSite& site, u32 j);
    bool conditional_calls(u32 j);
    bool in_branch_call;  // reading a call that fills a statement's conditional's branch
    u32 operand_conditional(FormOperandSite& site, u32 k, i32 op);
    u32 operand_ops_after(u32 i, i32 op);
    bool paren_conditional(const ValueCell* paren);
    bool paren_operand_calls(const ValueCell* paren);
    u32 operand_tail(u32 j);
    bool tail_chain(FormOperandSite& site, const ValueCell* wc, u32 we, u32 j, u32* stop);
    bool tail_peek(const ValueCell* slot);
    void operand_site_tail(FormOperandSite& site, const ValueCell* body, u32 next);
    // Conditional statements whose branches hold calls (form_call.h), the
    // conditions' values kept for the calls' frames.
    FormBranch fbranches[MAX_SITES];
    ValueCell fconds[MAX_SITES];
    ValueCell ccall_kept;  // where a condition's call with no operator after it keeps its value
    u32 nfbranches;
    u32 branch_stmt;          // walk index of a statement whose conditional may call, or ~0u
    const ValueCell* branch_cells;  // and the cells it stands in
    FormBranch* cur_fbranch;  // the conditional whose branch is being read, or null
    u32 cur_taken;            // and the branch's number
    u32 branch_call(u32 at, bool* allocates);
    u32 read_statement(Step& s, u32 i);
    u32 walked_statement(Step& s, u32 i);
    Step steps[MAX_STEPS];
    Instr code[MAX_CODE];
    ValueCell consts[MAX_CONSTS];
    const ValueCell* callees[MAX_SLOTS];  // the slots of the routines' and operators' words
    const ValueCell* stores[MAX_SET_WORDS];  // the set-words' slots
    ExprOp exprs[MAX_EXPR_OPS];
    const ValueCell* peeks[MAX_SLOTS];    // the words looked at for an operator (kept form)
    Node blocks[MAX_BLOCKS];              // the body and the branches read
    u64 guard_mask;  // form_guard_bit of each of blocks (set when the form is read)
    u32 nsteps, ncode, nconsts, ncallees, nstores, nblocks, npeeks, nexprs;
    // The fill of the tables a statement's reading takes entries of, noted
    // before it, so that a statement that is not read gives back what only
    // its code would have used.
    struct TableFill {
        u32 consts, temps, exprs, paths, scases;
    };
    TableFill table_fill() const { return {nconsts, ntemps, nexprs, npaths, nscases}; }
    void give_back(const TableFill& f) {
        nconsts = f.consts;
        ntemps = f.temps;
        nexprs = f.exprs;
        npaths = f.paths;
        nscases = f.scases;
    }
    u32 plevel;           // call levels taken by the parens around the expression read
    bool* cur_allocates;  // the flag of the statement being read
    // Calls of helpers that change a series read so far (only ever counted
    // up): a part of a statement that must change nothing, because a step
    // after it may refuse and hand the statement to the walker, compares
    // the count before and after its reading.
    u32 nchanging = 0;
    u32 first_index;      // walk index of the body's first statement
    ValueCell* counter_;        // the slot of the loop's word, or null
    const ValueCell* counter_word_;
    // A foreach over records: the words after the first (counter_word_),
    // which each step gives a value too, and their slots.
    static constexpr u32 MAX_EACH_MORE = 7;
    const ValueCell* each_words_ = nullptr;
    u32 neach_ = 0;
    ValueCell* each_slots_[MAX_EACH_MORE];
    bool each_slot(const ValueCell* slot) const {
        for (u32 k = 0; k < neach_; k++)
            if (each_slots_[k] == slot) return true;
        return false;
    }
    // Whether the loop words' slots are still those given by words (the
    // first, then more of them).
    __attribute__((always_inline)) bool loop_slots_are(const ValueCell* word,
                                                       const ValueCell* more, u32 nmore) const {
        if ((word ? word_slot_direct(word) : nullptr) != counter_ || nmore != neach_) return false;
        return ZAN_LIKELY(!nmore) || more_slots_are(more);
    }
    [[gnu::noinline]] bool more_slots_are(const ValueCell* more) const {
        for (u32 k = 0; k < neach_; k++)
            if (word_slot_direct(more + k) != each_slots_[k]) return false;
        return true;
    }
    EvalWalk* other_;           // the other block of a while, or null
    EvalWalk* walk_ = nullptr;  // the block run() runs, or null (see run)
    bool counter_written;       // a set-word of the blocks writes the counter
    ValueCell* last_dest;       // where the last statement run left its value
    bool all_pure;  // every statement a value or one I_EXPR, stored (run_pure)
    bool has_exit;   // a branch breaks, continues or returns
    u32 depth;        // of the stack, while reading
    u32 step_stores;  // set-words inside the statement being read
    // The stores one run of a statement may make are those along one way
    // through its branches: each branch counts its own from where the
    // branches begin (from), the most of them (*most) standing after all.
    void branch_stores(u32 from, u32* most) {
        if (step_stores > *most) *most = step_stores;
        step_stores = from;
    }
    const ValueCell* cells;
    u32 end;
    u32 walk_end;
    u32 cycles;         // the collector's count when the slots were read
    u32 nbuilds;        // how many times the form was read (begun)
    ValueCell* result;  // where a statement without a set-word leaves its value
    // Kept for another run later (a paren of parse): every word's context
    // is noted, and every word looked at for an operator is looked at
    // again each run.
    bool kept;
    // The body last read into this form (not kept) and the rounds run of
    // it since (see short_loop_body).
    Node read_node;
    u32 rounds_run;
    // The body this form was last read from at its depth and noted for
    // the checks (0: none), and its count of reads then (reuse_form); for
    // a while's body, its condition's node and walk start (0: none).
    Node reuse_node;
    u32 reuse_start;
    u32 reuse_builds;
    Node reuse_cnode;
    u32 reuse_cstart;
    // A function body's kept form (form_body_kept.inc): it may call
    // functions, and its pointers into the function's frame (its values
    // from frame_at on, and the cell above them that stands for the body
    // frame's result cell) are moved to the frame of the call running it:
    // frame_cells of them, the function's context frame_ctx.
    bool body_calls;
    ValueCell* frame_at;
    u32 frame_cells;
    Node frame_ctx;
    static constexpr u32 MAX_FRAME_PTRS = 48;
    void* frame_ptrs[MAX_FRAME_PTRS];  // where the form's pointers into the frame are
    u32 nframe_ptrs;
    __attribute__((always_inline)) inline void refit_frame();
    // The gate of the operand sites' tails: the frame's slots refitted
    // (a body's form) and the checks after a call passed (or not needed:
    // local, the call changed nothing outside the callee's frame).
    static bool tail_gate(void* form, bool local) {
        BlockForm* f = static_cast<BlockForm*>(form);
        if (f->body_calls) f->refit_frame();
        return local || f->calls_valid();
    }
    struct Context {
        Node node;
        u32 values;   // its values (a buffer's node, or on the stack)
        HeapRef buf;  // the buffer of a values node
    };
    static constexpr u32 MAX_CONTEXTS = 4;
    Context contexts[MAX_CONTEXTS];
    u32 ncontexts;
    bool global_words;
    HeapRef global_buf;

    // counter_word: the word the loop itself gives a value each round
    // (its slot in counter_), or null; other: the other block of a while.
    // more, nmore: a foreach's words after the first.
    bool build(EvalWalk& w, const ValueCell* counter_word, EvalWalk* other = nullptr,
               const ValueCell* more = nullptr, u32 nmore = 0);
    u32 run(EvalWalk* w);
    // The statements of an all_pure block laid out flat for run_pure: for
    // each, its look for an operator, its parens' expressions into their
    // scratch cells, then its own expression into its place. An expression
    // is its head and one entry per operator (the operator's own kind, its
    // right operand in p), the last one also storing the value (into q),
    // so that each entry is one step.
    // 0 .. 7: the math of that code (MATH_ADD .. MATH_XOR) with the
    // operand p; P_LAST + such a code: the same, the number then stored
    // into q; P_CMP + a comparison's code (CMP_EQUAL .. CMP_GREATER_EQUAL):
    // that comparison, the expression's last operator, its logic! stored
    // into q. An expression runs over integers inline, and over floats
    // inline from its first float operand or result on (see run_pure).
    static constexpr u16 P_LAST = 8;
    static constexpr u16 P_CMP = 16;
    enum PureKind : u16 {
        P_HEAD = 23,  // an expression's integer head p
        P_PLAIN,      // a plain value p (a statement without operators) into q
        P_PEEK,       // a word p holding no operator
        P_DONE,
        // Only in a looped list (a while's condition and body, or an until's
        // body, as one list run round after round):
        P_WHILE,  // leave the loop (LEFT) when the condition's value p is not true
        P_UNTIL,  // leave the loop (LEFT) when the body's value p is true, else
                  // as P_LOOP
        P_LOOP,   // the round is over: INTERRUPTED when one is pending, else
                  // back to the first entry
    };
    // A while's condition ending in a comparison: P_WCMP + its code, the
    // comparison tested as P_WHILE tests it (its value is not kept). An
    // until's body ending in one: P_UCMP + its code, tested as P_UNTIL
    // tests it, its true stored into q when it leaves.
    static constexpr u16 P_WCMP = P_LOOP + 1;
    static constexpr u16 P_UCMP = P_WCMP + 7;
    // The end of a round of a counted loop looped as one list: LEFT after
    // round count_n, INTERRUPTED when one is pending, else the counter (if
    // any) given the next round's number and back to the first entry.
    static constexpr u16 P_COUNT = P_UCMP + 7;
    // The same two on the head p and the operand q: P_WCMP2, P_UCMP2.
    static constexpr u16 P_WCMP2 = P_COUNT + 1;
    static constexpr u16 P_UCMP2 = P_WCMP2 + 7;
    // The end of a round of a foreach looped as one list over a block-like
    // series: INTERRUPTED when one is pending, LEFT at the end (each_end),
    // else the element each_at to the word (counter_), each_at advanced,
    // and back to the first entry (as the rounds of form_foreach_rounds).
    // (P_EACHT, over each_series of another kind: the same on the series
    // itself, went_round set.)
    static constexpr u16 P_EACH = P_UCMP2 + 7;
    ValueCell* each_series;
    // The same for a forall: the series in the word (counter_) advanced,
    // LEFT when it reaches each_end (its length when the rounds began).
    static constexpr u16 P_ALL = P_EACH + 1;
    static constexpr u16 P_PATH = P_ALL + 1;     // the value of the path into its cell
    static constexpr u16 P_SETPATH = P_ALL + 2;  // the path's store of the value in its cell
    // modulo's integer rule (FORM_MODULO) with the operand p, as 0 .. 7
    // are; P_MODULO_LAST: the same, the number then stored into q. Over
    // integers only: any other operand, and a case the rule declines, is
    // the walker's from the statement.
    static constexpr u16 P_MODULO = P_SETPATH + 1;
    static constexpr u16 P_MODULO_LAST = P_SETPATH + 2;
    // A statement `if cond [break]` (or unless, or continue): P_XCMP + a
    // comparison's code as the condition's last operator, P_EXIT on the
    // condition's value p (a plain value, or an expression's in exit_cell).
    // Taken (the value truthy, or not for unless: flag X_UNLESS), the
    // loop's result cell exit_to is left unset! and the list returns BROKE
    // (CONTINUED with X_CONTINUE), as run() leaves the round; else none,
    // the value of if not taken, goes to the statement's place q.
    static constexpr u16 P_XCMP = P_MODULO_LAST + 1;
    static constexpr u16 P_EXIT = P_XCMP + 7;
    // The end of a round of a foreach looped as one list over a text series
    // or a binary (P_EACH: over a block-like one).
    static constexpr u16 P_EACHT = P_EXIT + 1;
    // An exit whose condition compares two values (head p, operand q),
    // with no none to store (not the block's last statement, or a
    // forever's): P_XCMP2 + the comparison's code.
    static constexpr u16 P_XCMP2 = P_EACHT + 1;
    // P_ALL for a list that stores through paths (which might reach the
    // forall's word): the word still holding a series of each_type on
    // each_node, else ROUND_OVER, the walker's step to come.
    static constexpr u16 P_ALLC = P_XCMP2 + 7;
    u32 each_type;
    Node each_node;
    static constexpr u16 X_CONTINUE = 1;
    static constexpr u16 X_UNLESS = 2;
    ValueCell exit_cell;
    ValueCell* exit_to;
    i32 count_k;  // the round running
    i32 count_n;
    // The element a foreach's looped list reads next (each_at, below
    // each_end) from each_cells, the cells of a block-like series, which
    // nothing in such a list can move or resize; for a forall, each_end
    // is the length of the series in its word. The series' own index is
    // set from each_at when the list returns (form_foreach_rounds).
    const ValueCell* each_cells;
    u32 each_at;
    u32 each_end;
    struct PureOp {
        u16 kind;
        u16 flag;   // P_XCMP, P_EXIT: X_CONTINUE, X_UNLESS
        u32 index;  // walk index of the statement (where the walker resumes)
        union {
            ValueCell* p;
            FormPath* path;  // P_PATH, P_SETPATH
        };
        ValueCell* q;
        PureOp() = default;
        PureOp(u16 k, u32 at, ValueCell* p_, ValueCell* q_, u16 f = 0)
            : kind(k), flag(f), index(at), p(p_), q(q_) {}
    };
    static constexpr u32 MAX_PROG = 128;
    PureOp prog[MAX_PROG];
    u32 nprog;
    u32 fail_op;      // the entry of prog where run_pure last failed
    bool went_round;  // a looped list reached P_LOOP
    bool pure_expr_ops(const ValueCell* head, u32 first, u32 nops, ValueCell* dest, u32 index,
                       bool exits = false, u16 exit_flags = 0);
    // Whether the code from k on is an if's or unless's test of the value
    // on top whose branch is break or continue alone (what follows it up
    // to I_END taking four entries), its flags for P_XCMP and P_EXIT.
    bool exit_statement(u32 k, u8* flags) const {
        const Instr* c = code + k;
        if (c[0].kind != I_TEST || c[0].p || (c[0].arg != NAT_IF && c[0].arg != NAT_UNLESS) ||
            c[1].kind != I_EXIT || c[2].kind != I_JUMP || c[3].kind != I_NONE ||
            c[4].kind != I_END || c[0].jump != k + 3 || c[2].jump != k + 4)
            return false;
        *flags = static_cast<u8>((c[1].arg ? X_CONTINUE : 0) | (c[0].arg == NAT_UNLESS ? X_UNLESS : 0));
        return true;
    }
    bool pure_program();
    // Makes a looped list test its block's last statement where it
    // computes it, when that statement is a comparison whose value goes to
    // the result cell (no set-word: the value is not kept): kind one + its
    // code on the operator, or two + its code on the head and the operand
    // together when the statement compares two values. The list then ends
    // there (nprog cut back); restore_test puts it back. False when the
    // list does not end so.
    PureOp saved_end[3];
    u32 saved_nprog;
    bool fuse_test(u16 one, u16 two) {
        if (nprog < 3) return false;
        PureOp* c = prog + nprog - 2;
        if (!(c->kind >= P_CMP && c->kind < P_HEAD && c->q == result && last_dest == result))
            return false;
        u16 code = static_cast<u16>(c->kind - P_CMP);
        std::memcpy(saved_end, prog + nprog - 3, sizeof saved_end);
        saved_nprog = nprog;
        PureOp* h = c - 1;
        if (h->kind == P_HEAD) {
            *h = PureOp{static_cast<u16>(two + code), c->index, h->p, c->p};
            nprog -= 2;
        } else {
            c->kind = static_cast<u16>(one + code);
            nprog -= 1;
        }
        return true;
    }
    void restore_test() {
        nprog = saved_nprog;
        std::memcpy(prog + nprog - 3, saved_end, sizeof saved_end);
    }
    // run() for a block whose statements are all pure (all_pure), from
    // the entry from of its list (a looped list's step, after a round
    // ended by continue).
    u32 run_pure(u32 from = 0);
    bool temp_value(const Instr& t);
    // One run of the block: run_pure when it applies. (Between the runs of
    // a single pure block nothing can collect: only a while, whose other
    // block may, needs shared.)
    template <bool shared = false>
    __attribute__((always_inline)) u32 round(EvalWalk* w) {
        rounds_run++;
        if (ZAN_LIKELY(all_pure) && (!shared || ZAN_LIKELY(g_gc.series_cycles == cycles)))
            return run_pure();
        return run(w);
    }
    // A while's condition of one comparison of two values (a word's or a
    // literal's, no set-word, no operator looked at after it) read into a
    // flat list: decided here, as the list would decide it, when both are
    // integers and nothing collected since the list was read: 1 true, 0
    // false; -1 when the list must run.
    // (lone_test: the list is such a comparison, noted by build; the
    // list itself may be changed after, by a while joining it to its body.)
    bool lone_test;
    u8 lone_mask;  // its order_mask
    int lone_compare() const {
        if (!lone_test || g_gc.series_cycles != cycles || prog[1].kind >= P_HEAD) return -1;
        const ValueCell* a = prog[0].p;
        const ValueCell* b = prog[1].p;
        if (a->type() != TYPE_INTEGER || b->type() != TYPE_INTEGER) return -1;
        return order_holds(lone_mask, integer_get(a), integer_get(b)) ? 1 : 0;
    }
    // The statements run() runs: nsteps, or one fewer when an until
    // computes the last one itself (form_until_rounds sets it before a
    // round when last_test is set; build puts it back to nsteps, so that a
    // body read again in the round runs whole).
    u32 run_steps;
    // The last statement, not the only one, is a comparison of two values
    // whose value goes to the result cell, with no paren before it and no
    // operator looked at after it: its head, its operator and its step.
    bool last_test;
    const ValueCell* test_head;
    const ExprOp* test_op;
    const Step* test_step;
    u8 test_mask;  // the comparison's order_mask
    void note_last_test() {
        last_test = false;
        if (nsteps < 2 || all_pure) return;
        const Step& t = steps[nsteps - 1];
        const Instr& in = code[t.first];
        if (in.kind != I_EXPR || in.arg != 1 || exprs[in.jump].code < 16 ||
            code[t.first + 1].kind != I_END || t.dest != result)
            return;
        last_test = true;
        test_head = in.p;
        test_op = exprs + in.jump;
        test_step = &t;
        test_mask = order_mask(test_op->code - 16);
    }
    // Whether a set-word of the block (or of the other block) writes slot.
    bool stored(const ValueCell* slot) const {
        for (u32 k = 0; k < nstores; k++)
            if (stores[k] == slot) return true;
        return false;
    }

    // A while's condition whose value lands in the loop's result cell, as
    // the walker's does, so that it may call: only its last statement
    // calls, and nothing in it is a statement or branch the walker runs
    // (an exit out of those would end the loop, where the walker's
    // condition raises its error).
    bool cond_calls;
    bool cond_calls_fit() const;
    // A while's condition: a call alone is worth reading (the body's form
    // runs beside it, where the walker would take the whole loop).
    bool while_cond;

private:
    bool emit(Kind kind, u8 arg, ValueCell* p = nullptr, ActionQuick work = nullptr) {
        if (ncode == MAX_CODE) return false;
        code[ncode++] = Instr{kind, arg, 0, p, {work}};
        return true;
    }
    bool push(Kind kind, ValueCell* p) {
        if (++depth > STACK) return false;
        return emit(kind, 0, p);
    }
    // The fast helper's row of the callable v as the form may call it
    // (quick_row_for_form); a library function's quick case only in a form
    // read from code outside the library (its helper notes the caller so).
    const ActionQuickRow* quick_row(const ValueCell* v) {
        if (v->type() == TYPE_FUNCTION &&
            (node_buffer(blocks[0])->flags & SERIES_LIBRARY_CODE))
            return nullptr;
        return quick_row_for_form(v, &spec_made);
    }
    bool callee(const ValueCell* slot) {
        for (u32 k = 0; k < ncallees; k++)
            if (callees[k] == slot) return true;
        if (ncallees == MAX_SLOTS) return false;
        callees[ncallees++] = slot;
        return true;
    }
    // A word after an argument, looked at for an operator: in a loop, again
    // where the walker looks when a store of the body may change it; in a
    // kept form, before each run.
    bool peek(ValueCell* slot) {
        if (!kept) {
            // (Noted too for the checks after a call of a function.)
            bool noted = false;
            for (u32 k = 0; k < npeeks && !noted; k++) noted = peeks[k] == slot;
            if (!noted) {
                if (npeeks < MAX_SLOTS) peeks[npeeks++] = slot;
                else unguarded = true;
            }
            return !stored(slot) || emit(I_NOT_OP, 0, slot);
        }
        for (u32 k = 0; k < npeeks; k++)
            if (peeks[k] == slot) return true;
        if (npeeks == MAX_SLOTS) return false;
        peeks[npeeks++] = slot;
        return true;
    }
    bool guarded(Node n) const {
        for (u32 k = 0; k < nblocks; k++)
            if (blocks[k] == n) return true;
        return false;
    }
    // (The contexts are noted in every form: a loop's form checks them
    // after a call of a function.)
    ValueCell* lookup(const ValueCell* word) {
        ValueCell* v = word_value_if_available(word);
        return v && !noted(word) ? nullptr : v;
    }
    ValueCell* set_slot(const ValueCell* word) {
        ValueCell* v = form_store_slot(word);
        return v && !noted(word) ? nullptr : v;
    }
    bool noted(const ValueCell* word) {
        if (note_context(word)) return true;
        unguarded = true;
        return !kept;
    }
    bool note_context(const ValueCell* word);
    bool note_stores(const ValueCell* from, u32 at, u32 end, u32 level);
    bool note_block_stores(const ValueCell* block, u32 level);
    u32 paren(u32 j, u32 level);
    bool paren_cells(const ValueCell* c, u32 level);
    const ValueCell* paren_selector(const ValueCell* c);
    FormPath* path_ref(const ValueCell* c, u32 mode);
    bool set_path_store(u32 first, FormPath* p, u32 changing);
    bool set_path_branch(u32 at, bool* allocates);
    u32 path_operand(u32 j, u32 mode);
    void fuse(u32 at);
    u32 operand(u32 j, u32 level);
    u32 arg(u32 j, u32 level);
    u32 call(u32 j, const ActionQuickRow* d, u32 level, ActionQuick helper = nullptr);
    u32 type_test_operand(u32 j, const ValueCell* v, u32 level);
    u32 reduce_operand(u32 j, u32 level);
    u32 take_operand(u32 j, u32 level);
    const ActionQuickRow* refined_path(const ValueCell* c, ValueCell** slot, ActionQuick* helper);
    u32 refined_operand(u32 j, u32 level);
    u32 expression(u32 j, bool* allocates, bool free = false);
    u32 conditional(u32 j, u32 nat, bool* allocates, bool free = false);
    u32 conditional_operand(u32 j, const ValueCell* v, u32 level);
    u32 all_any(u32 j, u32 nat, u32 level);
    u32 case_of(u32 j, u32 level, bool* allocates, bool free = false);
    u32 switch_of(u32 j, u32 level, bool* allocates, bool with_default = false,
                  bool free = false);
    bool switch_default_path(const ValueCell* c);
    u32 switch_operand(u32 j, u32 level, bool with_default);
    struct InnerBlock;
    const ValueCell* literal_block_arg(u32 j, u32 level, u32* next, ValueCell* held);
    void take_back_const(const ValueCell* c);
    bool branch(const ValueCell* block, bool* allocates, bool free = false);
    bool before_last(u32 c0, u32 sites0, u32 changing) const;
    bool branch_or_walk(const ValueCell* block, bool* allocates, FormBranch* fb, bool* walked,
                        bool free);
    bool branch_list(const ValueCell* block, bool* allocates, FormBranch* fb, u32 taken);
    u32 branch_statement(u32 at, bool* allocates);
    bool exit_branch(u32 at);
    bool return_word(u32 at);
    u32 return_statement(u32 at);
    // Methods are called by the form outside library code (where the
    // walker's path marks a frame of its own).
    bool methods;
    bool method_noted(const FormCallSite& site, u32 j);
    bool method_args(const FormCallSite& site, u32 at) const;
    bool method_at(u32 j);
    bool method_cell(const ValueCell* p);
};

// Whether the method site read from the path at j has its head word's
// context noted (the word's slot checked after calls, and moved with a
// function's frame): true for a call by a word.
bool BlockForm::method_noted(const FormCallSite& site, u32 j) {
    if (!site.head) return true;
    const ValueCell* p = cells + j;
    return lookup(node_buffer(series_node(p))->head_cells() + series_head(p)) == site.head;
}

// Whether the arguments read from code[at] on may be computed before a
// method's object and field are looked at: the walker looks first, so no
// store may come between (a set-word or a set-path in a paren or a
// conditional among them).
bool BlockForm::method_args(const FormCallSite& site, u32 at) const {
    if (!site.head) return true;
    for (u32 k = at; k < ncode; k++)
        if (code[k].kind == I_STORE || code[k].kind == I_SETPATH) return false;
    return true;
}

// Whether the cell at j is a method's path whose field holds a function
// (read as an operand's call).
bool BlockForm::method_at(u32 j) { return method_cell(cells + j); }

bool BlockForm::method_cell(const ValueCell* p) {
    if (!methods || p->type() != TYPE_PATH) return false;
    SeriesBuffer* b = node_buffer(series_node(p));
    u32 s = series_head(p);
    if (b->used_bytes() / sizeof(ValueCell) != s + 2) return false;
    const ValueCell* pc = b->head_cells() + s;
    if (pc[0].type() != TYPE_WORD || pc[1].type() != TYPE_WORD) return false;
    const ValueCell* hv = word_value_if_available(pc);
    if (!hv || hv->type() != TYPE_OBJECT) return false;
    const ValueCell* f = path_object_field(hv, pc + 1);
    return f && f->type() == TYPE_FUNCTION;
}

// Notes the context of a word (bound: its value was found), for the check
// that its values are where they were; false when there are too many.
bool BlockForm::note_context(const ValueCell* word) {
    Node n = word_binding(word);
    if (n == g_global_values.ctx) {
        global_words = true;
        global_buf = g_global_values.buffer;
        return true;
    }
    for (u32 k = 0; k < ncontexts; k++)
        if (contexts[k].node == n) return true;
    if (ncontexts == MAX_CONTEXTS) return false;
    const ValueCell* ctx = context_cell(n);
    u32 vals = context_values(ctx);
    contexts[ncontexts++] = {n, vals, (ctx->header & CONTEXT_VALUES_ON_STACK) ? 0 : node_slot(vals)};
    return true;
}

// An operand at j as operand_at reads it (a nested call only of a routine
// that changes nothing); the index after it, or 0.
u32 BlockForm::operand(u32 j, u32 level) {
    if (j >= end) return 0;
    const ValueCell* c = cells + j;
    u32 t = c->type();
    if (self_evaluating(t)) {
        if (nconsts == MAX_CONSTS) return 0;
        consts[nconsts] = *c;
        return push(I_CONST, consts + nconsts++) ? j + 1 : 0;
    }
    if (t == TYPE_LIT_WORD) {
        // (Its word, as the walker makes it.)
        if (nconsts == MAX_CONSTS) return 0;
        consts[nconsts] = *c;
        consts[nconsts].set_type(TYPE_WORD);
        return push(I_CONST, consts + nconsts++) ? j + 1 : 0;
    }
    if (t == TYPE_PAREN) return paren(j, level);
    if (t == TYPE_PATH && switch_default_path(c)) return switch_operand(j, level, true);
    if (t == TYPE_PATH) {
        u32 taken = take_operand(j, level);
        if (taken || spec_made) return taken;
        taken = refined_operand(j, level);
        if (taken || spec_made) return taken;
    }
    if (t == TYPE_PATH || t == TYPE_GET_PATH)
        return path_operand(j, t == TYPE_PATH ? PATH_NORMAL : PATH_GET);
    if (t != TYPE_WORD) return 0;
    ValueCell* v = lookup(c);
    if (!v) return 0;
    u32 vt = v->type();
    if (vt == TYPE_ACTION && callable_entry(v) == ACT_TAKE) return take_operand(j, level);
    if (vt == TYPE_ACTION || vt == TYPE_FUNCTION ||
        (vt == TYPE_NATIVE && native_quick_row(callable_entry(v)))) {
        const ActionQuickRow* d = quick_row(v);
        if (vt != TYPE_FUNCTION || d) {
            if (!d || d->changes || level >= FORM_MAX_DEPTH || !callee(v)) return 0;
            return call(j + 1, d, level + 1);
        }
    }
    if (vt == TYPE_ROUTINE) return type_test_operand(j, v, level);
    if (conditional_native(v)) return conditional_operand(j, v, level);
    if (v->type() == TYPE_NATIVE && callable_entry(v) == NAT_NOT) {
        // (Its argument one level of calls deeper, as a routine's.)
        if (level >= FORM_MAX_DEPTH || !callee(v)) return 0;
        u32 next = arg(j + 1, level + 1);
        return next && emit(I_NOT, 0) ? next : 0;
    }
    if (all_any_native(v)) return callee(v) ? all_any(j + 1, callable_entry(v), level) : 0;
    if (case_native(v)) {
        // (As an operand: nothing in it may change anything; see all_any.)
        bool allocates = false;
        u32 first = ncode, changing = nchanging;
        u32 after = callee(v) ? case_of(j + 1, level, &allocates) : 0;
        for (u32 k = first; after && k < ncode; k++)
            if (code[k].kind == I_EXIT || code[k].kind == I_RETURN || code[k].kind == I_SETPATH)
                return 0;
        return allocates || nchanging != changing ? 0 : after;
    }
    if (switch_native(v)) return callee(v) ? switch_operand(j, level, false) : 0;
    if (vt == TYPE_NATIVE && callable_entry(v) == NAT_REDUCE)
        return callee(v) ? reduce_operand(j, level) : 0;
    if (is_callable_type(vt) || vt == TYPE_UNSET || vt == TYPE_OP) return 0;
    return push(I_SLOT, v) ? j + 1 : 0;
}

// A call at j of the routine v (its word) when it is a datatype predicate,
// answered as an action's helper is; else 0. (Out of line: the reading of
// operands stays as small as it was.)
__attribute__((noinline)) u32 BlockForm::type_test_operand(u32 j, const ValueCell* v, u32 level) {
    const ActionQuickRow* d = type_test_row_for_form(v, &spec_made);
    if (!d || level >= FORM_MAX_DEPTH || !callee(v)) return 0;
    return call(j + 1, d, level + 1);
}

// take or take/last of a block at j standing as an operand (in a
// condition, an argument): its helper's call, whose change is noted when
// the form runs and put back, the taken value where it was, when a later
// step of the statement gives way before the statement is done. The walker
// then evaluates the statement from its start and makes the change itself,
// so that it is made once. 0 when it is not so.
__attribute__((noinline)) u32 BlockForm::take_operand(u32 j, u32 level) {
    const ValueCell* c = cells + j;
    const ValueCell* head = c;
    if (c->type() == TYPE_PATH) {
        SeriesBuffer* b = node_buffer(series_node(c));
        u32 s = series_head(c);
        if (b->used_bytes() / sizeof(ValueCell) != s + 2) return 0;
        head = b->head_cells() + s;
    }
    if (head->type() != TYPE_WORD) return 0;
    ValueCell* v = lookup(head);
    if (!v || v->type() != TYPE_ACTION || callable_entry(v) != ACT_TAKE) return 0;
    ActionQuick helper = nullptr;
    const ActionQuickRow* d = nullptr;
    if (c->type() == TYPE_PATH) {
        ValueCell* hv = nullptr;
        d = refined_path(c, &hv, &helper);
    } else {
        d = quick_row(v);
        helper = d ? d->fn : nullptr;
    }
    if (spec_made || !d || !helper || d->nargs != 1 || level >= FORM_MAX_DEPTH || !callee(v))
        return 0;
    u32 next = arg(j + 1, level + 1);
    if (!next || !emit(I_TAKE, c->type() == TYPE_PATH ? 1 : 0, nullptr, helper)) return 0;
    return next;
}

// either, if or unless at j (its word's value v) standing as an operand:
// read as a statement's (conditional), its value left on top, one level of
// calls deeper. Only when no branch may allocate (the code after it reads
// slots and cells that a collection would move) and no branch does what
// cannot be taken back when the statement goes to the walker after all (a
// helper refusing an argument before it, which the walker would have
// refused before evaluating the conditional): a break or a continue, a
// set-path's store. (The set-words' stores are put back.)
u32 BlockForm::conditional_operand(u32 j, const ValueCell* v, u32 level) {
    if (level >= FORM_MAX_DEPTH || !callee(v)) return 0;
    u32 saved = plevel;
    plevel = level + 1;
    bool allocates = false;
    u32 first = ncode, changing = nchanging;
    u32 after = conditional(j + 1, callable_entry(v), &allocates);
    plevel = saved;
    if (allocates || nchanging != changing) return 0;
    for (u32 k = first; after && k < ncode; k++)
        if (code[k].kind == I_EXIT || code[k].kind == I_RETURN || code[k].kind == I_SETPATH ||
            code[k].kind == I_BRANCH)
            return 0;
    return after;
}

// An argument at j: an operand and the operators after it, as arg_at reads
// them. The word after it, which the walker looks at for an operator, is
// looked at again each round when a store of the body may change it.
u32 BlockForm::arg(u32 j, u32 level) {
    u32 at = ncode;
    j = operand(j, level);
    while (j && j < end) {
        const ValueCell* c = cells + j;
        if (c->type() != TYPE_WORD) break;
        ValueCell* v = lookup(c);
        if (!v || v->type() != TYPE_OP) {
            if (v && !peek(v)) return 0;
            break;
        }
        i32 op = form_infix_code(v);
        if (op < 0 || !callee(v)) return 0;
        j = operand(j + 1, level);
        if (!j || !emit(I_OP, static_cast<u8>(op))) return 0;
        depth--;
    }
    if (j) fuse(at);
    return j;
}

// The code from at on, when it reads a literal or a word's value and then
// applies operators to literals or words' values only, becomes one
// I_EXPR: the whole expression computed over integers in one step.
void BlockForm::fuse(u32 at) {
    // (A look for an operator after the expression stays after it.)
    bool peeked = ncode > at && code[ncode - 1].kind == I_NOT_OP;
    u32 last = ncode - (peeked ? 1 : 0);
    // The operands and operators apart from the parens' own I_TEMPs, which
    // come first, in their order; a paren's expression (I_EXPR) standing as
    // an operand becomes one more, into a scratch cell of its own.
    Instr pre[MAX_CODE];
    Instr items[MAX_CODE];
    u32 npre = 0, nitems = 0;
    for (u32 k = at; k < last; k++)
        (code[k].kind == I_TEMP || code[k].kind == I_PTEMP ? pre[npre++] : items[nitems++]) = code[k];
    if (nitems == 1 && items[0].kind == I_PATH && ncode < MAX_CODE) {
        // A path alone: read into its cell, which is then taken as a
        // word's slot is.
        Instr peek_in = code[last];
        pre[npre] = items[0];
        pre[npre++].kind = I_PTEMP;
        items[0].kind = I_SLOT;
        u32 out = at;
        for (u32 k = 0; k < npre; k++) code[out++] = pre[k];
        code[out++] = items[0];
        if (peeked) code[out++] = peek_in;
        ncode = out;
        return;
    }
    if (nitems < 3 || nitems % 2 == 0) return;
    auto value_kind = [](u8 k) { return k == I_SLOT || k == I_CONST || k == I_EXPR || k == I_PATH; };
    // (Postfix: the head, then each right operand and its operator.)
    if (!value_kind(items[0].kind)) return;
    for (u32 k = 1; k < nitems; k += 2)
        if (!value_kind(items[k].kind) || items[k + 1].kind != I_OP) return;
    u32 nops = (nitems - 1) / 2;
    if (nexprs + nops > MAX_EXPR_OPS) return;
    // A paren heading the expression, itself one expression with no
    // comparison, goes on from left to right as if it were not there:
    // its head and operators come first, the expression's after them.
    u32 spliced = 0;
    if (items[0].kind == I_EXPR && nexprs + items[0].arg + nops <= MAX_EXPR_OPS) {
        spliced = items[0].arg;
        for (u32 m = 0; m < spliced; m++)
            if (exprs[items[0].jump + m].code >= 16) spliced = 0;
    }
    for (u32 k = spliced ? 1 : 0; k < nitems; k += k == 0 ? 1 : 2) {
        if (items[k].kind == I_PATH) {
            // (Its cell is the operand.)
            pre[npre] = items[k];
            pre[npre++].kind = I_PTEMP;
            continue;
        }
        if (items[k].kind != I_EXPR) continue;
        if (ntemps == MAX_TEMPS) return;
        Instr t = items[k];
        t.kind = I_TEMP;
        t.dest = temps + ntemps++;
        pre[npre++] = t;
        items[k].p = t.dest;
    }
    u32 first = nexprs;
    for (u32 m = 0; m < spliced; m++) exprs[nexprs++] = exprs[items[0].jump + m];
    for (u32 k = 1; k < nitems; k += 2) exprs[nexprs++] = ExprOp{items[k + 1].arg, items[k].p};
    u32 out = at;
    for (u32 k = 0; k < npre; k++) code[out++] = pre[k];
    code[out++] = Instr{I_EXPR, static_cast<u8>(spliced + nops), static_cast<u16>(first),
                        items[0].p, {nullptr}};
    if (peeked) code[out++] = code[last];
    ncode = out;
}

// A paren standing as an operand, filled by one statement (a set-word of
// the body may begin it) read as the walker reads it; its frame and the
// operator's count as one level of calls.
u32 BlockForm::paren(u32 j, u32 level) { return paren_cells(cells + j, level) ? j + 1 : 0; }

// The paren c (a cell of the block read, or a path's selector) read as
// paren() reads it.
bool BlockForm::paren_cells(const ValueCell* c, u32 level) {
    if (level >= FORM_MAX_DEPTH || nblocks == MAX_BLOCKS) return false;
    blocks[nblocks++] = series_node(c);
    const ValueCell* saved_cells = cells;
    u32 saved_end = end;
    u32 saved_level = plevel;
    SeriesBuffer* b = node_buffer(series_node(c));
    cells = b->head_cells();
    end = b->used_bytes() / sizeof(ValueCell);
    plevel = level + 1;
    u32 at = series_head(c);
    ValueCell* slot = nullptr;
    bool ok = at < end;
    if (ok && cells[at].type() == TYPE_SET_WORD) {
        slot = set_slot(cells + at);
        at++;
        // (Only a set-word noted before reading: its word is looked at
        // where the walker would look at it.)
        ok = slot && stored(slot) && at < end && ++step_stores <= MAX_STORES;
    }
    // (A helper that changes a series may not stand in it: the operators
    // after the paren may refuse, and the walker would make the change a
    // second time.)
    u32 changing = nchanging;
    ok = ok && expression(at, cur_allocates) == end && nchanging == changing;
    // (A collection during a routine would move the slot.)
    if (ok && slot) ok = !*cur_allocates && emit(I_STORE, 0, slot);
    cells = saved_cells;
    end = saved_end;
    plevel = saved_level;
    return ok;
}

// A paren selector of a path read: the cell its value will be in when the
// path is read, or null when it is not one value, a word's value or one
// integer expression (over parens of its own, computed before it). An expression is computed into a scratch cell of
// its own by an I_TEMP, which comes before the path's read in the code.
// (Nothing in such a paren changes anything: the walker, which computes
// it in the middle of the path's walk, finds the same value.)
const ValueCell* BlockForm::paren_selector(const ValueCell* c) {
    u32 at = ncode, d0 = depth;
    const ValueCell* value = nullptr;
    bool read = paren_cells(c, plevel) && ncode > at && depth == d0 + 1;
    // (Before its value, only the scratch cells of parens nested in it.)
    for (u32 k = at; read && k + 1 < ncode; k++) read = code[k].kind == I_TEMP || code[k].kind == I_PTEMP;
    if (read) {
        Instr& in = code[ncode - 1];
        if ((in.kind == I_SLOT || in.kind == I_CONST) && ncode == at + 1) {
            value = in.p;
            ncode = at;
        } else if (in.kind == I_EXPR && ntemps < MAX_TEMPS) {
            ValueCell* t = temps + ntemps++;
            // (Not a value yet: the checks made while reading see none.)
            cell_init(t, TYPE_NONE);
            in.kind = I_TEMP;
            in.dest = t;
            value = t;
        }
    }
    if (!value) ncode = at;
    depth = d0;
    return value;
}

// A path of the form (see form_path.h) from the path cell c, its head
// word's slot looked up as an operand's; null when it is not of the form.
// Its node is noted among the blocks read (an append to it is the
// walker's; a kept form sees it changed).
FormPath* BlockForm::path_ref(const ValueCell* c, u32 mode) {
    if (npaths == MAX_PATHS || nblocks == MAX_BLOCKS) return nullptr;
    SeriesBuffer* b = node_buffer(series_node(c));
    u32 s = series_head(c);
    if (s >= b->used_bytes() / sizeof(ValueCell)) return nullptr;
    const ValueCell* head = b->head_cells() + s;
    if (head->type() != TYPE_WORD) return nullptr;
    ValueCell* slot = lookup(head);
    FormPath* p = paths + npaths;
    if (!slot || !form_path_read_cells(p, c, slot, mode)) return nullptr;
    for (u32 k = 0; k < p->nsel; k++) {
        if (p->selp[k]) continue;
        // (A set-path's paren is the walker's: its value's expression comes
        // first in the form, after the paren in the walker.)
        if (p->sel[k].type() == TYPE_PAREN)
            p->selp[k] = mode == PATH_SET ? nullptr : paren_selector(p->sel + k);
        else
            p->selp[k] = lookup(p->sel + k);
        if (!p->selp[k]) return nullptr;
    }
    if (form_path_meets_foreign(p)) return nullptr;
    blocks[nblocks++] = series_node(c);
    npaths++;
    return p;
}

// The store of a set-path p after its expression, whose code begins at
// first: only of an expression that changes nothing (no set-word, no
// set-path, no routine but those that change nothing, no exit), so that a
// refused store leaves nothing done: the walker evaluates the statement
// again. changing: the count of changing helpers read before the
// expression.
bool BlockForm::set_path_store(u32 first, FormPath* p, u32 changing) {
    if (*cur_allocates || nchanging != changing) return false;
    for (u32 k = first; k < ncode; k++) {
        u8 kind = code[k].kind;
        if (!(kind == I_CONST || kind == I_SLOT || kind == I_NOT_OP || kind == I_OP ||
              kind == I_CALL || kind == I_SURE || kind == I_TEST || kind == I_JUMP ||
              kind == I_NONE || kind == I_TEMP || kind == I_EXPR || kind == I_PATH ||
              kind == I_PTEMP || kind == I_ALL || kind == I_ANY || kind == I_SWITCH ||
              kind == I_NOT))
            return false;
    }
    if (ncode == MAX_CODE) return false;
    code[ncode++] = Instr{I_SETPATH, 0, static_cast<u16>(p - paths), nullptr, {nullptr}};
    return true;
}

// A branch holding one set-path statement: its value's code, then the
// store, the value staying on top as the branch's value.
bool BlockForm::set_path_branch(u32 at, bool* allocates) {
    if (at + 1 >= end) return false;
    u32 first = ncode, changing = nchanging;
    FormPath* p = path_ref(cells + at, PATH_SET);
    return p && expression(at + 1, allocates) == end && set_path_store(first, p, changing);
}

// A path read as an operand: pushed. A path that reaches a function now
// (a call, perhaps with refinements, taking the values after it) leaves
// the block to the walker.
u32 BlockForm::path_operand(u32 j, u32 mode) {
    FormPath* p = path_ref(cells + j, mode);
    if (!p || form_path_meets_call(p) || ncode == MAX_CODE || ++depth > STACK) return 0;
    code[ncode++] = Instr{I_PATH, 0, static_cast<u16>(p - paths), &p->out, {nullptr}};
    return j + 1;
}

// Notes the slots the set-words among cells[at..end) write, those in
// parens included; false when one cannot be reached or there are too many.
bool BlockForm::note_stores(const ValueCell* from, u32 at, u32 to, u32 level) {
    for (u32 j = at; j < to; j++) {
        const ValueCell* c = from + j;
        if (c->type() == TYPE_SET_WORD) {
            ValueCell* slot = set_slot(c);
            if (!slot) return false;
            if (stored(slot)) continue;
            if (nstores == MAX_SET_WORDS) return false;
            stores[nstores++] = slot;
        } else if (c->type() == TYPE_PAREN && level < FORM_MAX_DEPTH) {
            SeriesBuffer* b = node_buffer(series_node(c));
            if (!note_stores(b->head_cells(), series_head(c), b->used_bytes() / sizeof(ValueCell),
                             level + 1))
                return false;
        } else if (c->type() == TYPE_BLOCK && level < FORM_MAX_DEPTH) {
            // (A block may be a branch whose statement is a set-word's.)
            if (!note_block_stores(c, level + 1)) return false;
        }
    }
    return true;
}

// Notes the slots of a block's set-words (and those of its blocks and
// parens) as note_stores does; a set-word whose slot cannot be reached is
// passed over (the block may be data: a branch with it is not read).
bool BlockForm::note_block_stores(const ValueCell* block, u32 level) {
    SeriesBuffer* b = node_buffer(series_node(block));
    const ValueCell* from = b->head_cells();
    u32 to = b->used_bytes() / sizeof(ValueCell);
    for (u32 j = series_head(block); j < to; j++) {
        const ValueCell* c = from + j;
        if (c->type() == TYPE_SET_WORD) {
            ValueCell* slot = form_store_slot(c);
            if (!slot || stored(slot)) continue;
            if (nstores == MAX_SET_WORDS) return false;
            stores[nstores++] = slot;
        } else if ((c->type() == TYPE_PAREN || c->type() == TYPE_BLOCK) && level < FORM_MAX_DEPTH) {
            if (!note_block_stores(c, level + 1)) return false;
        }
    }
    return true;
}

// The arguments of the action's call from j on, then its fast helper (d its
// row; helper, when given, the one of the refinement its path names).
u32 BlockForm::call(u32 j, const ActionQuickRow* d, u32 level, ActionQuick helper) {
    if (d->literal_arg && (j >= end || !d->literal_arg(cells + j))) return 0;
    for (u32 a = 0; a < d->nargs; a++) {
        j = arg(j, level);
        if (!j) return 0;
    }
    // (A helper that changes a series is refused one the form was read
    // from: the walker's action announces that change.)
    Kind kind = d->may_unset  ? I_CALL
                : !d->changes ? I_SURE
                : d->nargs == 2 ? I_CHANGE
                                : I_CHANGE_ANY;
    if (!emit(kind, d->nargs, nullptr, helper ? helper : d->fn)) return 0;
    depth -= d->nargs - 1u;
    return j;
}

// A path c of an action's word and one refinement that its row lists a
// helper for (take/last, append/only): the row, the word's slot in *slot
// and the refinement's helper in *helper, the path noted as a block read
// (a change of it is seen); else null.
const ActionQuickRow* BlockForm::refined_path(const ValueCell* c, ValueCell** slot,
                                              ActionQuick* helper) {
    if (nblocks == MAX_BLOCKS) return nullptr;
    SeriesBuffer* b = node_buffer(series_node(c));
    u32 s = series_head(c);
    if (b->used_bytes() / sizeof(ValueCell) != s + 2) return nullptr;
    const ValueCell* pc = b->head_cells() + s;
    if (pc[0].type() != TYPE_WORD) return nullptr;
    ValueCell* v = lookup(pc);
    if (!v || (v->type() != TYPE_ACTION && v->type() != TYPE_NATIVE)) return nullptr;
    const ActionQuickRow* d = quick_row_for_form(v, &spec_made);
    if (!d) return nullptr;
    u32 ord = 0;
    const ValueCell* sc = node_buffer(callable_more(v))->head_cells() + 1;
    ActionQuick h = quick_refined_helper(sc, d, pc + 1, &ord);
    if (!h) {
        // (A row of its own: a refinement that takes an argument, or one of
        // several the action's row lists.)
        d = quick_refined_row(sc, d, pc + 1);
        if (!d) return nullptr;
        h = d->fn;
    }
    blocks[nblocks++] = series_node(c);
    *slot = v;
    *helper = h;
    return d;
}

// A call at j through a path of an action's word and one refinement whose
// helper changes nothing (round/to, round/even) or makes a change that may
// be made again (trim/with), standing as an operand; else 0.
__attribute__((noinline)) u32 BlockForm::refined_operand(u32 j, u32 level) {
    ValueCell* hv = nullptr;
    ActionQuick helper = nullptr;
    const ActionQuickRow* d = refined_path(cells + j, &hv, &helper);
    if (spec_made || !d || (d->changes && !d->repeatable) || level >= FORM_MAX_DEPTH ||
        !callee(hv))
        return 0;
    if (d->changes) nchanging++;
    return call(j + 1, d, level + 1, helper);
}

// A statement at j after its set-word: a helper's call, a conditional, or an
// argument's form (a pure expression). *allocates: a routine it may call
// may allocate.
u32 BlockForm::expression(u32 j, bool* allocates, bool free) {
    const ValueCell* c = cells + j;
    ValueCell* v = c->type() == TYPE_WORD ? lookup(c) : nullptr;
    if (v && conditional_native(v)) {
        if (!callee(v)) return 0;
        return conditional(j + 1, callable_entry(v), allocates, free);
    }
    if (v && all_any_native(v)) return callee(v) ? all_any(j + 1, callable_entry(v), plevel) : 0;
    if (v && case_native(v)) return callee(v) ? case_of(j + 1, plevel, allocates, free) : 0;
    if (v && switch_native(v)) return callee(v) ? switch_of(j + 1, plevel, allocates, false, free) : 0;
    if (c->type() == TYPE_PATH && switch_default_path(c))
        return switch_of(j + 1, plevel, allocates, true, free);
    if (c->type() == TYPE_PATH) {
        ValueCell* hv = nullptr;
        ActionQuick helper = nullptr;
        const ActionQuickRow* d = refined_path(c, &hv, &helper);
        // (A spec's cache made now may have moved the cells: read again.)
        if (ZAN_UNLIKELY(spec_made)) return 0;
        if (d) {
            if (!callee(hv)) return 0;
            if (d->changes) nchanging++;
            if (d->allocates) *allocates = true;
            return call(j + 1, d, plevel, helper);
        }
    }
    // (not is read as an operand is.)
    if (v && v->type() == TYPE_NATIVE && callable_entry(v) == NAT_NOT) return arg(j, plevel);
    const ActionQuickRow* d = v ? quick_row(v) : nullptr;
    // (A spec's cache made now may have moved the cells: read again.)
    if (ZAN_UNLIKELY(spec_made)) return 0;
    if (!d) return arg(j, plevel);
    if (!callee(v)) return 0;
    if (d->changes) nchanging++;
    if (d->allocates) *allocates = true;
    return call(j + 1, d, plevel);
}

// A branch block, its code leaving the branch's value on top: its
// statements one after the other (a set-word of the body may begin each,
// stored at once, put back when the statement goes to the walker after
// all), each before the last changing nothing else and its value taken
// off; the last as a branch of one statement is read (a set-path's store,
// a call of a function filling the branch of the statement's own
// conditional, or break or continue standing alone in it). An empty block
// gives unset!, as the walker's evaluation of it does, only when free:
// nothing takes the branch's value but a statement's place.
bool BlockForm::branch(const ValueCell* block, bool* allocates, bool free) {
    // (Only the conditional's own branch; not those of conditionals inside it.)
    FormBranch* fb = cur_fbranch;
    cur_fbranch = nullptr;
    if (nblocks == MAX_BLOCKS) return false;
    blocks[nblocks++] = series_node(block);
    const ValueCell* saved_cells = cells;
    u32 saved_end = end;
    SeriesBuffer* b = node_buffer(series_node(block));
    cells = b->head_cells();
    end = b->used_bytes() / sizeof(ValueCell);
    u32 head = series_head(block);
    u32 at = head;
    u32 d0 = depth;
    bool ok = at < end || (free && push(I_UNSET, nullptr));
    while (ok && at < end) {
        u32 c0 = ncode, sites0 = nsites + nosites, changing = nchanging;
        bool made = false;  // a routine of this statement may allocate
        // (A call filling the branch: its first statement alone.)
        bool may_fill = fb && at == head;
        u32 next = 0;
        if (cells[at].type() == TYPE_SET_PATH) {
            next = set_path_branch(at, &made) ? end : 0;
        } else if (cells[at].type() == TYPE_SET_WORD) {
            ValueCell* slot = set_slot(cells + at);
            // (Only a set-word noted before reading: its word is looked at
            // where the walker would look at it.)
            bool read = slot && stored(slot) && at + 1 < end;
            // A call filling the branch after the set-word: the walker's
            // code after the call stores its value.
            u32 called = read && may_fill ? branch_call(at, &made) : 0;
            if (called == end) {
                next = end;
            } else if (called != ~0u && read && ++step_stores <= MAX_STORES) {
                next = expression(at + 1, &made);
                // (A collection during a routine would move the slot.)
                if (next && (*allocates || made || !emit(I_STORE, 0, slot))) next = 0;
            }
        } else {
            u32 called = may_fill ? branch_call(at, &made) : 0;
            if (called == end || (called != ~0u && exit_branch(at))) next = end;
            else if (called != ~0u && return_word(at)) next = return_statement(at);
            else if (called != ~0u) next = expression(at, &made, free);
        }
        if (made) *allocates = true;
        if (!next || spec_made) {
            ok = false;
        } else if (next < end) {
            ok = !made && before_last(c0, sites0, changing) && emit(I_POP, 0);
            depth = d0;
        }
        at = next;
    }
    cells = saved_cells;
    end = saved_end;
    return ok;
}

// Whether the statement of a branch read from code[c0] on, one before the
// branch's last, may stand there: it changes nothing but its set-words
// (put back when a later step gives way) and calls nothing. It may end the
// round by break or continue in a branch of its own: nothing after it then
// runs, and the stores made before stay, as the walker's do.
// sites0: the calls' sites before it; changing: nchanging then.
bool BlockForm::before_last(u32 c0, u32 sites0, u32 changing) const {
    if (nchanging != changing || nsites + nosites != sites0) return false;
    for (u32 k = c0; k < ncode; k++) {
        u8 kind = code[k].kind;
        if (kind == I_SETPATH || kind == I_UCALL || kind == I_OCALL || kind == I_CCALL ||
            kind == I_WALK || kind == I_WALKED || kind == I_BRANCH || kind == I_BNEXT ||
            kind == I_BREST || kind == I_SET)
            return false;
    }
    return true;
}

// A branch of the statement's own conditional (fb, else null) read as
// branch reads it; when it cannot be, and the conditional may hold calls,
// I_WALK stands for it (*walked set): taking it gives the statement to the
// walker, which evaluates the condition again (the form's stores are put
// back). Everything the failed reading noted stays noted (more checks).
bool BlockForm::branch_or_walk(const ValueCell* block, bool* allocates, FormBranch* fb,
                                 bool* walked, bool free) {
    u32 c0 = ncode, d0 = depth, k0 = nconsts, t0 = ntemps, e0 = nexprs, p0 = npaths;
    u32 s0 = nsites, o0 = nosites, st0 = step_stores;
    bool a0 = *allocates;
    // (The conditionals read inside the branch set cur_taken for theirs.)
    u32 taken = cur_taken;
    if (branch(block, allocates, free)) return true;
    if (!fb || spec_made || nsites != s0 || nosites != o0) return false;
    ncode = c0;
    depth = d0;
    nconsts = k0;
    ntemps = t0;
    nexprs = e0;
    npaths = p0;
    step_stores = st0;
    *allocates = a0;
    if (branch_list(block, allocates, fb, taken)) return true;
    if (spec_made) return false;
    *walked = true;
    // (Counted as the branch's push.)
    return push(I_WALK, nullptr);
}

// A branch of the statement's own conditional fb (branch could not read
// it whole) as a list of statements: each begins with I_BRANCH, which
// marks the statements before it done, and is read as a branch's one
// statement is; the first that cannot be read, and the rest of the block,
// become I_BREST, the walker's run of the branch from there
// (form_branch.h). A step refused inside the list hands the branch to the
// walker from the statement it belongs to. False when the branch cannot
// be so (no site left, a form that cannot run the walker at a position,
// a block of one cell, whose walk the walker may take without a frame).
// taken: the branch's number.
bool BlockForm::branch_list(const ValueCell* block, bool* allocates, FormBranch* fb, u32 taken) {
    if ((kept && !body_calls) || nsites == MAX_ALL_SITES || nblocks == MAX_BLOCKS) return false;
    SeriesBuffer* b = node_buffer(series_node(block));
    u32 head = series_head(block), to = b->used_bytes() / sizeof(ValueCell);
    if (head + 1 == to) return false;
    u32 site_no = nsites;
    FormCallSite& site = sites[site_no];
    site = FormCallSite{};
    site.index = head;
    site.end = to;
    site.branch = fb;
    site.taken = taken;
    site.list = *block;
    blocks[nblocks++] = series_node(block);
    const ValueCell* saved_cells = cells;
    u32 saved_end = end;
    cells = b->head_cells();
    end = to;
    u32 d0 = depth;
    u32 at = head;
    bool ok = true;
    for (;;) {
        if (ncode == MAX_CODE) {
            ok = false;
            break;
        }
        Kind kind = at == head ? I_BRANCH : I_BNEXT;
        code[ncode++] = Instr{kind, static_cast<u8>(d0), static_cast<u16>(site_no), nullptr,
                              {nullptr}};
        code[ncode - 1].at = at;
        if (at >= end) break;
        u32 c0 = ncode;
        TableFill fill = table_fill();
        step_stores = 0;
        depth = d0;
        u32 next = branch_statement(at, allocates);
        if (spec_made) {
            ok = false;
            break;
        }
        if (!next) {
            ncode = c0;
            give_back(fill);
            break;
        }
        at = next;
        if (at >= end) break;
    }
    if (ok && (at < end || at == head)) {
        // (An empty block too: the walker's, which gives unset!. Counted
        // as the branch's push.)
        code[ncode - 1].kind = I_BREST;
        depth = d0 + 1;
        ok = depth <= STACK;
    }
    cells = saved_cells;
    end = saved_end;
    if (!ok) return false;
    nsites++;
    list_end[site_no] = ncode;
    has_lists = true;
    // (The walker's run of the branch may collect, as a call may.)
    *allocates = true;
    return true;
}

// One statement of a branch's list at walk index at (a set-word or a
// set-path may begin it), its value left on top; the index after it, or 0.
// A break or continue ends only the list's last statement.
u32 BlockForm::branch_statement(u32 at, bool* allocates) {
    bool changes = false;
    bool* saved = cur_allocates;
    cur_allocates = &changes;
    u32 next = 0;
    const ValueCell* c = cells + at;
    if (c->type() == TYPE_SET_PATH) {
        u32 first = ncode, changing = nchanging;
        FormPath* p = at + 1 < end ? path_ref(c, PATH_SET) : nullptr;
        next = p ? expression(at + 1, &changes) : 0;
        if (next && !set_path_store(first, p, changing)) next = 0;
    } else if (c->type() == TYPE_SET_WORD) {
        ValueCell* slot = set_slot(c);
        // (Only a set-word noted before reading: its word is looked at
        // where the walker would look at it.)
        bool ok = slot && stored(slot) && at + 1 < end;
        next = ok ? expression(at + 1, &changes) : 0;
        // (A collection during a routine would move the slot. The store is
        // the statement's last step: nothing after it may give way.)
        if (next && (changes || !emit(I_SET, 0, slot))) next = 0;
    } else if (at + 1 == end && exit_branch(at)) {
        next = end;
    } else if (return_word(at)) {
        next = return_statement(at);
    } else {
        next = expression(at, &changes);
    }
    cur_allocates = saved;
    if (changes) *allocates = true;
    return next;
}

// A branch holding break or continue alone, in a loop's form: its exit
// (the word's value looked at each round as a routine's is).
bool BlockForm::exit_branch(u32 at) {
    if (kept || at + 1 != end || cells[at].type() != TYPE_WORD) return false;
    ValueCell* v = lookup(cells + at);
    if (!v || v->type() != TYPE_NATIVE) return false;
    u32 nat = callable_entry(v);
    if ((nat != NAT_BREAK && nat != NAT_CONTINUE) || !callee(v)) return false;
    // (No value: the round ends here. Counted as the branch's push.)
    if (++depth > STACK) return false;
    has_exit = true;
    return emit(I_EXIT, nat == NAT_CONTINUE ? 1 : 0);
}

// Whether the cell at j is a word holding return, in a loop's form or a
// function body's (a parse paren's stands in neither).
bool BlockForm::return_word(u32 j) {
    if ((kept && !body_calls) || cells[j].type() != TYPE_WORD) return false;
    ValueCell* v = lookup(cells + j);
    return v && v->type() == TYPE_NATIVE && callable_entry(v) == NAT_RETURN;
}

// return at j (return_word) and its argument, the branch's last statement:
// the argument's code (read as an argument one level of calls deeper, as
// the walker fetches it inside return's frame; its value counted as the
// branch's push), then the return. The index after it (the branch's end),
// or 0. (The word's value is looked at as a routine's is.)
u32 BlockForm::return_statement(u32 j) {
    if (plevel + 1 >= FORM_MAX_DEPTH || !callee(lookup(cells + j))) return 0;
    u32 next = arg(j + 1, plevel + 1);
    if (next != end) return 0;
    has_exit = true;
    return emit(I_RETURN, 0) ? end : 0;
}

// either, if or unless (nat) from its arguments at j on, as the walker
// reads them: the condition (a set-word of it stored at
// once), then literal blocks, each branch a block of one statement; the
// branch of if or unless not taken gives none.
u32 BlockForm::conditional(u32 j, u32 nat, bool* allocates, bool free) {
    if (j >= end) return 0;
    // (The statement's own conditional, read before anything inside it.)
    FormBranch* fb = nullptr;
    if (branch_stmt == j - 1 && branch_cells == cells && nfbranches < MAX_SITES) {
        fb = fbranches + nfbranches;
        fb->word = cells[j - 1];
        fb->fn = lookup(cells + j - 1);
        fb->index = j - 1;
        fb->cond = fconds + nfbranches;
    }
    branch_stmt = ~0u;
    ValueCell* slot = nullptr;
    if (cells[j].type() == TYPE_SET_WORD) {
        slot = set_slot(cells + j);
        if (!slot) return 0;
        j++;
    }
    u32 d0 = depth;
    // (A condition that calls a function: its value kept for the walker
    // when a later step gives way.)
    u32 called = fb && !slot ? condition_call(j, fb, allocates) : 0;
    if (called == ~0u) return 0;
    bool cont = called != 0;
    if (cont) {
        j = called;
    } else {
        // (A helper in a paren of the condition that changes something is
        // refused: a branch's step refused later would hand the statement
        // to the walker, which would make the change a second time.)
        bool cond_changes = false;
        bool* saved_allocates = cur_allocates;
        cur_allocates = &cond_changes;
        j = arg(j, plevel);
        cur_allocates = saved_allocates;
        if (!j || cond_changes) return 0;
    }
    if (slot && (++step_stores > MAX_STORES || !emit(I_STORE, 0, slot))) return 0;
    ValueCell branch_cells_held[2];
    const ValueCell* branches[2] = {branch_cells_held, branch_cells_held + 1};
    u32 n = nat == NAT_EITHER ? 2 : 1;
    for (u32 b = 0; b < n; b++) {
        // The block's cell alone; its push is taken back (a look for an
        // operator after it stays).
        u32 at = ncode;
        u32 next = arg(j, plevel);
        if (next != j + 1 || code[at].kind != I_CONST || code[at].p->type() != TYPE_BLOCK)
            return 0;
        branch_cells_held[b] = *code[at].p;
        take_back_const(code[at].p);
        for (u32 k = at; k + 1 < ncode; k++) code[k] = code[k + 1];
        ncode--;
        depth--;
        j = next;
    }
    u32 test = ncode;
    if (!emit(I_TEST, static_cast<u8>(nat))) return 0;
    u32 sites0 = nsites + nosites;
    if (fb) {
        fb->nblocks = n;
        for (u32 b = 0; b < n; b++) fb->blocks[b] = *branches[b];
        fb->end = j;
    }
    depth = d0;
    cur_fbranch = fb;
    cur_taken = 0;
    bool walked = false;
    u32 stores0 = step_stores, most = step_stores;
    if (!branch_or_walk(branches[0], allocates, fb, &walked, free)) return 0;
    branch_stores(stores0, &most);
    u32 jump = ncode;
    if (!emit(I_JUMP, 0)) return 0;
    code[test].jump = static_cast<u16>(ncode);
    depth = d0;
    cur_fbranch = fb;
    cur_taken = 1;
    if (n == 2 ? !branch_or_walk(branches[1], allocates, fb, &walked, free)
               : !push(I_NONE, nullptr))
        return 0;
    branch_stores(stores0, &most);
    step_stores = most;
    cur_fbranch = nullptr;
    // (A branch left to the walker only beside one whose call the form
    // makes, or after a condition that calls.)
    if (walked && nsites + nosites == sites0 && !cont) return 0;
    code[jump].jump = static_cast<u16>(ncode);
    if (nsites + nosites != sites0 || cont) {
        // (A branch calls: the test keeps the condition for its frame.)
        code[test].p = fconds + nfbranches;
        nfbranches++;
    }
    return j;
}

// The literal block argument of all, any or case at j (at the given level
// of calls), taken off the code as a block the form was read from, its
// cell copied to held (returned); null when the argument is not a literal
// block. *next: the index after it.
const ValueCell* BlockForm::literal_block_arg(u32 j, u32 level, u32* next, ValueCell* held) {
    if (nblocks == MAX_BLOCKS) return nullptr;
    u32 at = ncode;
    *next = arg(j, level);
    if (*next != j + 1 || code[at].kind != I_CONST || code[at].p->type() != TYPE_BLOCK)
        return nullptr;
    *held = *code[at].p;
    take_back_const(code[at].p);
    for (u32 k = at; k + 1 < ncode; k++) code[k] = code[k + 1];
    ncode--;
    depth--;
    blocks[nblocks++] = series_node(held);
    return held;
}

// A literal's copy whose push was taken off the code, given back when it
// is the last one taken (a block read as a branch or a block argument: its
// cell is held by the reader meanwhile).
void BlockForm::take_back_const(const ValueCell* c) {
    if (nconsts && c == consts + nconsts - 1) nconsts--;
}

// The reader inside such a block (its cells, at the given paren level,
// outside any statement's conditional) for as long as it lives, and back
// where it was after.
struct BlockForm::InnerBlock {
    BlockForm& f;
    const ValueCell* cells;
    u32 end, plevel, branch_stmt;
    FormBranch* fbranch;
    InnerBlock(BlockForm& form, const ValueCell* block, u32 level)
        : f(form), cells(form.cells), end(form.end), plevel(form.plevel),
          branch_stmt(form.branch_stmt), fbranch(form.cur_fbranch) {
        SeriesBuffer* b = node_buffer(series_node(block));
        f.cells = b->head_cells();
        f.end = b->used_bytes() / sizeof(ValueCell);
        f.plevel = level;
        f.branch_stmt = ~0u;
        f.cur_fbranch = nullptr;
    }
    ~InnerBlock() {
        f.cells = cells;
        f.end = end;
        f.plevel = plevel;
        f.branch_stmt = branch_stmt;
        f.cur_fbranch = fbranch;
    }
};

// all or any (nat) from its argument at j on, at the given level of calls:
// a literal block (the word after it looked at for an operator first, as
// the walker gathers the argument) whose expressions are read one level
// deeper, each as a statement (a set-word of the body may begin it, stored
// at once), each value tested where the walker tests it; an empty block
// gives none. Nothing in it may change what a second evaluation would see
// (a helper that changes something, a set-path, an exit): when a later step
// refuses, the statement goes to the walker, which evaluates the block
// again from its start (the set-words' stores are put back first).
u32 BlockForm::all_any(u32 j, u32 nat, u32 level) {
    if (level >= FORM_MAX_DEPTH) return 0;
    u32 next;
    ValueCell held;
    const ValueCell* block = literal_block_arg(j, level, &next, &held);
    if (!block) return 0;
    InnerBlock inner(*this, block, level + 1);
    bool* saved_allocates = cur_allocates;
    bool allocates = false;
    cur_allocates = &allocates;
    u32 first = ncode, d0 = depth, changing = nchanging;
    Kind test = nat == NAT_ALL ? I_ALL : I_ANY;
    u32 i = series_head(block);
    bool ok = i >= end ? push(I_NONE, nullptr) : true;
    while (ok && i < end) {
        ValueCell* slot = nullptr;
        if (cells[i].type() == TYPE_SET_WORD) {
            slot = set_slot(cells + i);
            i++;
            ok = slot && stored(slot) && i < end && ++step_stores <= MAX_STORES;
        }
        i = ok ? expression(i, &allocates) : 0;
        ok = i && !allocates && nchanging == changing && !spec_made &&
             (!slot || emit(I_STORE, 0, slot)) &&
             emit(test, i == end ? 1 : 0);
        if (i != end) depth = d0;
    }
    for (u32 k = first; ok && k < ncode; k++) {
        u8 kind = code[k].kind;
        ok = kind != I_EXIT && kind != I_RETURN && kind != I_SETPATH && kind != I_UCALL &&
             kind != I_OCALL && kind != I_CCALL &&
             kind != I_WALK && kind != I_WALKED && kind != I_BRANCH;
        // (A nested all's or any's tests were given their end already.)
        if (kind == test && code[k].jump == 0) code[k].jump = static_cast<u16>(ncode);
    }
    cur_allocates = saved_allocates;
    return ok ? next : 0;
}

// case from its argument at j on, at the given level of calls (its frame
// and the frame it marks for its block count as two): a literal block of
// conditions, each followed by a branch block of one statement as if's is
// read. Each condition is tested as if tests it, the first true one's
// branch giving the value, none when none is true. A condition may not
// change anything (a branch, the last thing case does, may, as if's).
u32 BlockForm::case_of(u32 j, u32 level, bool* allocates, bool free) {
    static constexpr u32 MAX_CASES = 8;
    if (level + 1 >= FORM_MAX_DEPTH) return 0;
    u32 next;
    ValueCell held;
    const ValueCell* block = literal_block_arg(j, level, &next, &held);
    if (!block) return 0;
    InnerBlock inner(*this, block, level + 2);
    u32 d0 = depth;
    u32 jumps[MAX_CASES];
    u32 njumps = 0;
    u32 i = series_head(block);
    bool ok = true;
    u32 most = step_stores;
    while (ok && i < end) {
        bool changes = false;
        ValueCell* slot = nullptr;
        if (cells[i].type() == TYPE_SET_WORD) {
            slot = set_slot(cells + i);
            i++;
            ok = slot && stored(slot) && i < end && ++step_stores <= MAX_STORES;
        }
        // (A paren's helper in the condition counts as the condition's.)
        bool* saved_allocates = cur_allocates;
        cur_allocates = &changes;
        u32 changing = nchanging;
        i = ok ? expression(i, &changes) : 0;
        changes = changes || nchanging != changing;
        cur_allocates = saved_allocates;
        // (The branch: a literal block right after its condition.)
        ok = i && i < end && !changes && !spec_made && njumps < MAX_CASES &&
             (!slot || emit(I_STORE, 0, slot)) && cells[i].type() == TYPE_BLOCK;
        u32 test = ncode;
        ok = ok && emit(I_TEST, NAT_IF);
        depth = d0;
        // (The conditions' stores are made one after the other; a branch's
        // only on its own way.)
        u32 stores0 = step_stores;
        ok = ok && branch(cells + i, allocates, free) && emit(I_JUMP, 0);
        branch_stores(stores0, &most);
        depth = d0;
        if (!ok) break;
        jumps[njumps++] = ncode - 1;
        code[test].jump = static_cast<u16>(ncode);
        i++;
    }
    ok = ok && !spec_made && push(I_NONE, nullptr);
    if (step_stores < most) step_stores = most;
    for (u32 k = 0; ok && k < njumps; k++) code[jumps[k]].jump = static_cast<u16>(ncode);
    return ok ? next : 0;
}

// reduce of a literal block at j + 1 (reduce's word at j) standing as an
// operand: each item read as an argument two levels of calls deeper (the
// native's frame and its block's, as case's), then I_REDUCE, the new
// block of their values in order. Nothing in it may store, change or
// allocate anything: a step refused after it hands the statement to the
// walker, whose reduce makes the block again.
__attribute__((noinline)) u32 BlockForm::reduce_operand(u32 j, u32 level) {
    static constexpr u32 MAX_ITEMS = 8;
    if (level + 1 >= FORM_MAX_DEPTH) return 0;
    u32 next;
    ValueCell held;
    const ValueCell* block = literal_block_arg(j + 1, level, &next, &held);
    if (!block) return 0;
    InnerBlock inner(*this, block, level + 2);
    bool allocates = false;
    bool* saved_allocates = cur_allocates;
    cur_allocates = &allocates;
    u32 first = ncode, d0 = depth, changing = nchanging, n = 0;
    u32 i = series_head(block);
    bool ok = true;
    while (ok && i < end) {
        i = n < MAX_ITEMS ? arg(i, level + 2) : 0;
        ok = i != 0;
        n++;
    }
    cur_allocates = saved_allocates;
    if (!ok || allocates || nchanging != changing || spec_made) return 0;
    for (u32 k = first; k < ncode; k++) {
        u8 kind = code[k].kind;
        if (kind == I_STORE || kind == I_SETPATH || kind == I_EXIT || kind == I_RETURN ||
            kind == I_UCALL ||
            kind == I_OCALL || kind == I_CCALL || kind == I_WALK || kind == I_WALKED ||
            kind == I_BRANCH)
            return 0;
    }
    // (Its items' pushes become the new block's one.)
    if (d0 + 1 > STACK || !emit(I_REDUCE, static_cast<u8>(n))) return 0;
    depth = d0 + 1;
    return next;
}

#include "runtime/eval/interp/form_switch.inc"

// Reads the statement at walk index i into s; the index after it, 0 when
// it is not of the form, ~0u when reading must stop (a spec's cache made).
u32 BlockForm::read_statement(Step& s, u32 i) {
    s.index = i;
    s.dest = result;
    s.first = ncode;
    s.allocates = false;
    s.setpath = nullptr;
    s.calls = false;
    depth = 0;
    step_stores = 0;
    cur_fbranch = nullptr;
    cur_allocates = &s.allocates;
    u32 changing = nchanging;
    bool set = false;
    if (cells[i].type() == TYPE_SET_WORD) {
        if (i + 1 >= end) return 0;
        s.dest = set_slot(cells + i);
        i++;
        set = true;
    } else if (cells[i].type() == TYPE_SET_PATH) {
        if (i + 1 >= end || !(s.setpath = path_ref(cells + i, PATH_SET))) return 0;
        s.dest = &s.setpath->out;
        i++;
    }
    bool may_call = !kept || body_calls;
    // (A function body's loop statement is called by the form as the
    // walker calls it: its rounds run from their own kept form.)
    u32 after_call =
        !may_call || s.setpath ? 0 : user_call(i, s.index, set, kept && body_calls && !set);
    if (after_call == ~0u) return ~0u;
    if (!after_call && may_call) {
        after_call = operand_call(i, s.index, set, s.setpath ? cells + i - 1 : nullptr);
        if (after_call == ~0u) return ~0u;
    }
    if (after_call) {
        // (The walker's store ends the statement, into the slot it finds.)
        s.dest = result;
        s.calls = true;
    }
    // (A conditional standing as the whole statement may call
    // functions from its branches.)
    branch_stmt = may_call && !set && !s.setpath ? i : ~0u;
    branch_cells = cells;
    // (A statement's value that goes to the result cell may be unset!, as
    // an empty branch gives it: the walker leaves it there too.)
    i = after_call ? after_call : expression(i, &s.allocates, !set && !s.setpath);
    branch_stmt = ~0u;
    // (A collection during a routine would move the slot.)
    if (!i || (s.allocates && s.dest != result) || ZAN_UNLIKELY(spec_made)) return 0;
    if (s.setpath && !s.calls && !set_path_store(s.first, s.setpath, changing)) return 0;
    if (!emit(I_END, 0)) return 0;
    return i;
}

// The statement at walk index i, which read_statement could not read, as
// one the walker runs at its position (I_WALKED): what its reading emitted
// dropped (what it noted stays noted: more checks), its end foreseen. The
// index after it, 0 when it cannot be so (a form that may not call, no
// site left, an end not foreseen).
u32 BlockForm::walked_statement(Step& s, u32 i) {
    // (The reading's calls and conditionals with calls are dropped with its
    // code; they were the last ones taken.)
    u32 s0 = nsites, o0 = nosites, b0 = nfbranches;
    for (u32 k = s.first; k < ncode; k++) {
        u32 kind = code[k].kind;
        if (kind == I_UCALL && code[k].jump < s0) s0 = code[k].jump;
        if ((kind == I_OCALL || kind == I_CCALL) && code[k].jump < o0) o0 = code[k].jump;
        if ((kind == I_BRANCH || kind == I_BNEXT || kind == I_BREST) && code[k].jump < s0)
            s0 = code[k].jump;
    }
    for (u32 k = 0; k < nfbranches; k++)
        if (fbranches[k].index >= i && k < b0) b0 = k;
    if ((kept && !body_calls) || s0 >= MAX_SITES + MAX_WALKED) return 0;
    u32 e = form_walked_end(cells, i, end, &spec_made);
    if (!e || spec_made) return 0;
    ncode = s.first;
    nsites = s0;
    nosites = o0;
    nfbranches = b0;
    s.dest = result;
    s.allocates = true;
    s.setpath = nullptr;
    s.calls = true;
    FormCallSite& site = sites[nsites];
    site.index = i;
    site.end = e;
    site.set = false;
    site.branch = nullptr;
    site.taken = 0;
    site.nargs = 0;
    site.lits = 0;
    site.digest = 0;
    site.entry = 0;
    site.slot = nullptr;
    site.head = nullptr;
    site.header = 0;
    site.more = 0;
    if (!emit(I_WALKED, 0) || !emit(I_END, 0)) return 0;
    code[ncode - 2].jump = static_cast<u16>(nsites++);
    return e;
}

// Whether a site of a function body's form calls a loop native.
inline bool BlockForm::loop_site(const FormCallSite& site) const {
    return kept && body_calls && site.entry && form_loop_native(site.slot);
}

// Reads the body's statements from the walk's start; false when one is not
// of the form, or a store of the body (or the counter) lands on the word
// of a routine or an operator.
bool BlockForm::build(EvalWalk& w, const ValueCell* counter_word, EvalWalk* other,
                      const ValueCell* more, u32 nmore) {
    nbuilds++;
    nsteps = ncode = nconsts = ncallees = nstores = ncontexts = npeeks = nexprs = ntemps = 0;
    nscases = 0;
    npaths = 0;
    nsites = 0;
    has_lists = false;
    nosites = 0;
    nfbranches = 0;
    cur_fbranch = nullptr;
    in_branch_call = false;
    unguarded = false;
    partner = nullptr;
    last_test = false;
    spec_made = false;
    plevel = 0;
    has_exit = false;
    global_words = false;
    counter_word_ = counter_word;
    other_ = other;
    methods = !(g_library_path_words[0] &&
                (node_buffer(series_node(&w.block()))->flags & SERIES_LIBRARY_CODE));
    ValueCell* counter = counter_ = counter_word ? word_slot_direct(counter_word) : nullptr;
    if (counter_word && !counter) return false;
    each_words_ = more;
    neach_ = 0;
    if (nmore > MAX_EACH_MORE) return false;
    for (u32 k = 0; k < nmore; k++)
        if (!(each_slots_[k] = word_slot_direct(more + k))) return false;
    neach_ = nmore;
    // Nothing here allocates: the cells stay where they are.
    cells = w.at(0);
    end = walk_end = w.end;
    blocks[0] = series_node(&w.block());
    nblocks = 1;
    if (other) blocks[nblocks++] = series_node(&other->block());
    u32 i = first_index = w.start;
    if (i >= end) return false;
    // The set-words' slots first (the other block's too): a word they
    // write is looked at each round. The counter counts as one.
    if (!note_stores(cells, i, end, 0) ||
        (other && !note_stores(other->at(0), other->start, other->end, 0)))
        return false;
    counter_written = counter && stored(counter);
    if (counter && !counter_written) {
        if (nstores == MAX_SET_WORDS) return false;
        stores[nstores++] = counter;
    }
    // (The other words of a record take any value each round too.)
    for (u32 k = 0; k < neach_; k++) {
        if (stored(each_slots_[k])) continue;
        if (nstores == MAX_SET_WORDS) return false;
        stores[nstores++] = each_slots_[k];
    }
    while (i < end) {
        if (nsteps == MAX_STEPS) return false;
        Step& s = steps[nsteps++];
        TableFill fill = table_fill();
        i = read_statement(s, i);
        // (An action's spec's cache made: nothing read so far may be where
        // it was.)
        if (ZAN_UNLIKELY(spec_made) || i == ~0u) return false;
        if (!i) {
            give_back(fill);
            i = walked_statement(s, s.index);
            if (!i) return false;
        }
    }
    for (u32 k = 0; k < ncallees; k++)
        if (stored(callees[k])) return false;
    // A block of nothing but calls of functions is the walker's: the form
    // would save nothing on it but cost its checks after each call. (A
    // call in a conditional's branch saves the conditional's reading, a
    // method's the walk of its path.
    // A function whose body runs at once from its flat list is an
    // exception: the form's call skips the walker's frames. So is a body's
    // loop statement: it saves the walker's walk of the body and its fetch
    // of the loop's arguments.)
    u32 whole = 0;
    for (u32 k = 0; k < nsites; k++)
        whole += sites[k].branch == nullptr && !sites[k].head && !loop_site(sites[k]) &&
                 !(sites[k].slot && sites[k].entry == 0 && !sites[k].maker &&
                   form_body_runs_at_once(node_buffer(sites[k].more)->head_cells()));
    if (whole == nsteps && !while_cond) return false;
    // A statement the walker runs costs the form more than the walker's
    // own round spends on it (its frames laid out, the checks after it):
    // only worth it beside as many statements of the form that compute
    // something (not a value or a word's value alone).
    u32 walked = 0, worthy = 0;
    for (u32 k = 0; k < nsteps; k++) {
        const Instr* c = code + steps[k].first;
        if (c->kind == I_WALKED) {
            walked++;
            continue;
        }
        // (A loop's call saves the walker as much beside a walked
        // statement as without it: it makes none worth it.)
        bool loop = false;
        for (const Instr* l = c; kept && l->kind != I_END && !loop; l++)
            loop = l->kind == I_UCALL && loop_site(sites[l->jump]);
        bool plain = loop || c->kind == I_CONST || c->kind == I_SLOT;
        for (c++; plain && !loop && c->kind != I_END; c++) plain = c->kind == I_NOT_OP;
        worthy += !plain;
    }
    if (walked > worthy) return false;
    all_pure = true;
    for (u32 k = 0; k < nsteps; k++) {
        Step& s = steps[k];
        s.npre = 0;
        while (code[s.first + s.npre].kind == I_TEMP || code[s.first + s.npre].kind == I_PTEMP)
            s.npre++;
        const Instr& in = code[s.first + s.npre];
        u32 next = s.first + s.npre + 1;
        s.peek = nullptr;
        if (code[next].kind == I_NOT_OP) s.peek = code[next++].p;
        if (code[next].kind == I_SETPATH) next++;
        s.exits = !s.setpath && exit_statement(next, &s.exit_flags);
        if (s.exits) next += 4;
        if (code[next].kind != I_END || (in.kind != I_EXPR && in.kind != I_SLOT && in.kind != I_CONST))
            all_pure = false;
        s.head = in.p;
        s.nops = in.kind == I_EXPR ? in.arg : 0;
        s.first_op = in.jump;
    }
    if (all_pure) all_pure = pure_program();
    lone_test = all_pure && nprog == 3 && prog[0].kind == P_HEAD && prog[1].kind >= P_CMP &&
                prog[1].kind < P_HEAD && prog[1].q == result;
    if (lone_test) lone_mask = order_mask(prog[1].kind - P_CMP);
    run_steps = nsteps;
    note_last_test();
    guard_mask = 0;
    for (u32 k = 0; k < nblocks; k++) guard_mask |= form_guard_bit(blocks[k]);
    last_dest = steps[nsteps - 1].dest;
    exit_to = result;
    cycles = g_gc.series_cycles;
    if (cond_calls && !cond_calls_fit()) return false;
    return !(nsites + nosites) || snapshot();
}

bool BlockForm::cond_calls_fit() const {
    for (u32 k = 0; k < nsteps; k++)
        if (steps[k].calls && k + 1 != nsteps) return false;
    for (u32 k = 0; k < ncode; k++) {
        u8 kind = code[k].kind;
        if (kind == I_WALKED || kind == I_WALK || kind == I_BRANCH || kind == I_BNEXT ||
            kind == I_BREST || kind == I_EXIT || kind == I_RETURN)
            return false;
    }
    return !has_exit;
}

// A call of a function at j, the statement's whole expression (after its
// set-word when set): its arguments, then I_UCALL. The index after it, or
// 0 when it is not such a call (nothing emitted that counts).
u32 BlockForm::user_call(u32 j, u32 index, bool set, bool loops) {
    if (nsites >= MAX_SITES || j >= end) return 0;
    FormCallSite& site = sites[nsites];
    if (!form_call_site_read(site, cells, index, j, set, &spec_made, true, methods, loops))
        return spec_made ? ~0u : 0;
    u32 at = ncode;
    u32 d0 = depth;
    if (!method_noted(site, j)) return 0;
    j++;
    for (u32 a = 0; a < site.nargs && j; a++)
        j = (site.lits >> a) & 1 ? lit_arg(j) : arg(j, plevel);
    if (j && !method_args(site, at)) j = 0;
    if (!j) {
        ncode = at;
        depth = d0;
        return 0;
    }
    site.end = j;
    if (!emit(I_UCALL, static_cast<u8>(site.nargs))) return 0;
    code[ncode - 1].jump = static_cast<u16>(nsites++);
    *cur_allocates = true;
    depth = d0 + 1;
    return j;
}

// An argument taken as written at j (a loop native's word or block of
// words), pushed as the walker's fetch pushes it: the cell itself. The
// index after it, or 0 for a cell the fetch would evaluate.
u32 BlockForm::lit_arg(u32 j) {
    if (j >= end || nconsts == MAX_CONSTS) return 0;
    const ValueCell* c = cells + j;
    if (c->type() != TYPE_WORD && c->type() != TYPE_BLOCK) return 0;
    consts[nconsts] = *c;
    return push(I_CONST, consts + nconsts++) ? j + 1 : 0;
}

// The statement at walk index at of a branch (cells: the branch's block)
// of the conditional cur_taken's call was read for, when it is a call of
// a function, alone or as an operand, after a set-word or not, filling the
// branch: its code, its
// site given the conditional. The branch's end, 0 when it is not so
// (nothing read counts), ~0u when a spec's cache was made.
u32 BlockForm::branch_call(u32 at, bool* allocates) {
    FormBranch* fb = fbranches + nfbranches;
    // (A conditional read among the call's arguments sets cur_taken for its
    // own branches.)
    u32 taken = cur_taken;
    u32 c0 = ncode, d0 = depth, b0 = nblocks, p0 = npaths, k0 = nconsts, t0 = ntemps, e0 = nexprs;
    u32 s0 = nsites, o0 = nosites;
    bool* saved = cur_allocates;
    cur_allocates = allocates;
    // (A set-word at at begins the statement; the call after it.)
    bool set = cells[at].type() == TYPE_SET_WORD;
    u32 j = set ? at + 1 : at;
    u32 e = user_call(j, at, set);
    if (e == end) {
        sites[nsites - 1].branch = fb;
        sites[nsites - 1].taken = taken;
    } else if (e != ~0u) {
        ncode = c0;
        depth = d0;
        nsites = s0;
        // (A conditional's call inside such a branch is not read: its
        // frames would stand inside the statement's conditional's.)
        in_branch_call = true;
        e = operand_call(j, at, set, nullptr);
        in_branch_call = false;
        if (e == end) {
            osites[nosites - 1].call.branch = fb;
            osites[nosites - 1].call.taken = taken;
        }
    }
    cur_allocates = saved;
    if (e == end || e == ~0u) return e;
    ncode = c0;
    depth = d0;
    nblocks = b0;
    npaths = p0;
    nconsts = k0;
    ntemps = t0;
    nexprs = e0;
    nsites = s0;
    nosites = o0;
    return 0;
}

#include "runtime/eval/interp/form_operand_build.inc"

// Notes what the checks after a call compare with: the blocks read are
// marked, so that any change of them moves g_form_epoch on, and the epoch
// is noted; false when the form's checks would not see everything (the
// form is not used).
bool BlockForm::snapshot() {
    if (unguarded || ncallees > 32) return false;
    mark_blocks();
    body_used = node_buffer(blocks[0])->used_bytes();
    for (u32 k = 0; k < ncallees; k++) callee_snap[k] = *callees[k];
    global_snap = node_slot(g_global_values.values);
    return true;
}

void BlockForm::mark_blocks() {
    for (u32 k = 0; k < nblocks; k++) node_buffer(blocks[k])->flags |= SERIES_FORM_READ;
    epoch = g_form_epoch;
}

// After a call of a function: whether the form still reads as it did (no
// collection, the values of every context where they were, every block
// as it was, the routines' and operators' words as they were, no word
// looked at for an operator holding one).
bool BlockForm::calls_valid() const {
    if (g_gc.series_cycles != cycles || node_slot(g_global_values.values) != global_snap)
        return false;
    for (u32 k = 0; k < ncontexts; k++) {
        const Context& c = contexts[k];
        if (context_values(context_cell(c.node)) != c.values || (c.buf && node_slot(c.values) != c.buf))
            return false;
    }
    if (!blocks_same()) return false;
    for (u32 k = 0; k < ncallees; k++)
        if (std::memcmp(callees[k], callee_snap + k, sizeof(ValueCell)) != 0) return false;
    for (u32 k = 0; k < npeeks; k++)
        if (peeks[k]->type() == TYPE_OP) return false;
    return !partner || partner->calls_valid();
}

// After a call of a function maker (func, function, does, has): the part
// of calls_valid such a call can change. A maker runs nothing it is given
// and sets no word; it copies and binds a body into new blocks and makes a
// context, so the values of the contexts the form reads, the marked
// blocks and the callees' words stay as they were unless a collection ran
// or the global values moved. (A body holding a hash! or itself has the
// copy bound again as a whole, which reaches the blocks it kept: the
// marked blocks are compared too.)
bool BlockForm::made_valid() const {
    if (g_gc.series_cycles != cycles || node_slot(g_global_values.values) != global_snap)
        return false;
    if (!blocks_same()) return false;
    return !partner || partner->made_valid();
}

// (No marked block changed since: a change of another block a form was
// read from counts too.)
bool BlockForm::blocks_same() const { return g_form_epoch == epoch; }

// After a call of a function that changed what the form was read from (or
// switched tracing on), before the statement at walk index next: DONE when
// the form, read again, goes on; else where the walker goes on. A body
// whose length changed has the rest of its round walked here, to the end
// the round began with (as the walker's round has it), and the form is
// read again for the next round: DONE, or walk_end when it cannot be.
u32 BlockForm::after_call_changes(EvalWalk& w, u32 next) {
    SeriesBuffer* b = node_buffer(blocks[0]);
    if (b->used_bytes() == body_used) {
        // (The walker reads the blocks again at once.)
        if (g_interp.tracing || partner || !blocks_same()) return next;
        return build(w, counter_word_, other_, each_words_, neach_) ? DONE : next;
    }
    // (A body cut back to before the next statement has nothing left for
    // this round: the round's value stays the call's, as the walker's.)
    if (next < walk_end && next < b->used_bytes() / sizeof(ValueCell)) {
        stack_reset();
        u32 code = run_handled(THROW_BREAK, [&] { eval_walk_rest_p(w, next, walk_end); });
        if (code == THROW_BREAK || code == THROW_CONTINUE) {
            g_throw_code = 0;
            return code == THROW_BREAK ? BROKE : CONTINUED;
        }
        if (code) raise_code(code);
        stack_keep();
    }
    // (The next round's walk reads the block as it is now; the end of the
    // walk tells the loop the round is over. The round's value is the
    // walker's, whatever the form read again ends with.)
    w.restart();
    bool built = !g_interp.tracing && !partner &&
                 build(w, counter_word_, other_, each_words_, neach_);
    // (A flat list would leave last_dest on this round's value after the
    // next rounds: they run the statements one by one, which move it.)
    if (built) all_pure = false;
    last_dest = result;
    return built ? ROUND_OVER : w.end;
}

#include "runtime/eval/interp/form_flat.inc"

// Runs the statements; DONE, or the walk index of the statement to resume
// at (it and those after it have not run). After a collection the form is
// read again; when it cannot be, the walker takes the statement after the
// one that ran (the walk's end when that was the last).
// (Without w, the form is not read again: the walker takes the rest.)
u32 BlockForm::run(EvalWalk* w) {
    // Threaded: each instruction's code jumps to the next one's.
    static constexpr const void* kLabels[] = {&&op_const, &&op_slot,  &&op_not_op, &&op_op,
                                              &&op_call,  &&op_change, &&op_change_any, &&op_sure,  &&op_store,
                                              &&op_test,
                                              &&op_jump,  &&op_none,   &&op_exit,
                                              &&op_return,
                                              &&op_temp,  &&op_expr,   &&op_path,
                                              &&op_ptemp, &&op_setpath, &&op_ucall,
                                              &&op_ccall, &&op_ocall, &&op_walk, &&op_walked,
                                              &&op_all,   &&op_any,    &&op_branch,
                                              &&op_bnext, &&op_brest, &&op_set,
                                              &&op_not,
                                              &&op_switch,
                                              &&op_pop,   &&op_unset,  &&op_reduce,
                                              &&op_take,
                                              &&op_end};
    static_assert(sizeof kLabels / sizeof kLabels[0] == I_END + 1, "one label a kind");
#define ZAN_DISPATCH() goto* kLabels[ip->kind]
#define ZAN_NEXT()   \
    do {             \
        ip++;        \
        ZAN_DISPATCH(); \
    } while (0)
    u32 si = 0;
    const Step* s;
    FormCallEnd call_end;  // how a call of a function ended, and where
    u32 call_after;
    bool call_made = false;  // the call was one of a function maker
    // (Only cells below sp are read, each pushed whole; the first nundo
    // undo entries are the only ones read, each written whole first.)
    UnwrittenCells<STACK> stack;
    // (A take's entry has no slot: its block's node and the taken value's
    // cell index in take_node and take_at, the value put back there.)
    static constexpr u32 MAX_UNDO = MAX_STORES + 4;
    ValueCell* undo_slot[MAX_UNDO];
    UnwrittenCells<MAX_UNDO> undo_value;
    Node take_node[MAX_UNDO];
    u32 take_at[MAX_UNDO];
    u32 nundo;
    // The conditional whose condition's call was made (I_CCALL), handed to
    // the walker with the condition's value (form_condition_rest).
    const FormOperandSite* made_cond;
    ValueCell* sp;
    const Instr* ip;
    // The branch of several statements the walker goes on with, and the
    // statement of it it goes on from (form_branch.h).
    const FormCallSite* resume;
    u32 resume_at;
    // (A collection since the form was read, in a round of the other block,
    // or a form made stale: read again, unless tracing is on.)
    if (ZAN_UNLIKELY(g_gc.series_cycles != cycles) &&
        (!w || g_interp.tracing || !rebuild(*w)))
        return first_index;
    // (Kept beside the form rather than in a register for the whole run: the
    // calls and the reading again after a collection take it from there.)
    walk_ = w;
    if (all_pure) return run_pure();
next_step:
    s = steps + si;
    sp = stack;
    nundo = 0;
    ip = code + s->first;
    ZAN_DISPATCH();
op_const:
    *sp++ = *ip->p;
    ZAN_NEXT();
op_slot:
    if (ZAN_UNLIKELY((kNotPlain >> (ip->p->type() & 63)) & 1)) goto fail;
    *sp++ = *ip->p;
    ZAN_NEXT();
op_not_op:
    if (ZAN_UNLIKELY(ip->p->type() == TYPE_OP)) goto fail;
    ZAN_NEXT();
op_op:
    // (Room for the operator's frame was checked when the rounds began.)
    if (!operator_step_inline(ip->arg, sp - 2, sp - 1, 1)) goto fail;
    sp--;
    ZAN_NEXT();
op_store:
    // (Put back if the statement goes to the walker after all, which
    // evaluates the condition again from the start.)
    undo_slot[nundo] = ip->p;
    undo_value[nundo] = *ip->p;
    nundo++;
    *ip->p = sp[-1];
    ZAN_NEXT();
op_test:
    sp--;
    if (ip->p) *ip->p = *sp;
    if (truthy(sp) != (ip->arg != NAT_UNLESS)) {
        ip = code + ip->jump;
        ZAN_DISPATCH();
    }
    ZAN_NEXT();
op_jump:
    ip = code + ip->jump;
    ZAN_DISPATCH();
op_none:
    none_box(sp++);
    ZAN_NEXT();
op_change:
    if (ZAN_UNLIKELY(type_block_like(sp[-2].type()) && guarded(series_node(sp - 2)))) goto fail;
    goto op_sure;
op_change_any:
    if (ZAN_UNLIKELY(type_block_like(sp[-ip->arg].type()) && guarded(series_node(sp - ip->arg))))
        goto fail;
    goto op_sure;
op_call : {
    sp -= ip->arg;
    ValueCell r;
    // (An unset! from pick or select, which a set-word refuses, is the
    // walker's: a helper that changes nothing did nothing. The helpers
    // whose row says they never give one are I_SURE's.)
    if (!ip->work(sp, &r) || ZAN_UNLIKELY(r.type() == TYPE_UNSET)) goto fail;
    *sp++ = r;
    ZAN_NEXT();
}
op_sure : {
    sp -= ip->arg;
    ValueCell r;
    if (!ip->work(sp, &r)) goto fail;
    *sp++ = r;
    ZAN_NEXT();
}
op_temp:
    if (!temp_value(*ip)) goto fail;
    ZAN_NEXT();
op_exit:
    // (The stores of the statement made so far stay, as the walker's. The
    // loop's result cell is left unset!, as the walker's exit leaves it; a
    // break out of a call or of a statement the walker ran has put its
    // value there already.)
    unset_box(result);
    return ip->arg ? CONTINUED : BROKE;
op_return: {
    // (The stores of the statement made so far stay. The stacks are
    // unwound to the function's body frame, its value there and the code
    // pending, as the walker's return leaves them; the loop's native
    // returns at once. With no function to return from, the walker takes
    // the statement again and its return raises the error.) In a body's
    // form the body's frame is not marked: the value is the body's, at once.
    if (kept) {
        *result = sp[-1];
        last_dest = result;
        return DONE;
    }
    u32 c = stack_return_prepare(sp - 1);
    if (ZAN_UNLIKELY(!c)) goto fail;
    g_throw_code = c;
    return PENDING;
}
op_expr: {
    const ExprOp* o = exprs + ip->jump;
    if (!expr_value(ip->p, o, o + ip->arg, sp)) goto fail;
    sp++;
    ZAN_NEXT();
}
op_path:
    if (ZAN_UNLIKELY(!form_path_read(paths + ip->jump))) goto fail;
    *sp++ = *ip->p;
    ZAN_NEXT();
op_ptemp:
    if (ZAN_UNLIKELY(!form_path_read(paths + ip->jump))) goto fail;
    ZAN_NEXT();
op_setpath:
    paths[ip->jump].out = sp[-1];
    if (ZAN_UNLIKELY(!form_path_store(paths + ip->jump, blocks, nblocks, guard_mask))) goto fail;
    ZAN_NEXT();
op_ucall:
    sp -= ip->arg;
    call_after = 0;
    call_made = sites[ip->jump].maker;
    call_end = form_user_call(sites[ip->jump], sp, result, *walk_, &call_after, body_calls);
    goto call_ended;
op_ocall:
    // (The operators' left operands, then the arguments.)
    sp -= ip->arg;
    call_after = 0;
    call_made = false;
    call_end = form_operand_call(osites[ip->jump], sp, result, *walk_, &call_after, body_calls,
                                 &BlockForm::tail_gate, this);
    goto call_ended;
op_ccall:
    sp -= ip->arg;
    call_after = 0;
    call_made = false;
    {
        const FormOperandSite& cs = osites[ip->jump];
        ValueCell v;
        call_end = form_condition_call(cs, sp, result, *walk_, &call_after, body_calls, &v);
        if (call_end != FormCallEnd::tailed) goto call_ended;
        if (body_calls) refit_frame();
        // (The call is made: what the statement did before it stays.)
        nundo = 0;
        if (ZAN_UNLIKELY(!g_form_call_local) && ZAN_UNLIKELY(!calls_valid())) {
            if (cs.cond_ops) {
                fconds[cs.fb - fbranches] = v;
                made_cond = &cs;
                goto condition_after;
            }
            // (The callee changed what the form was read from: the walker
            // tests the value, not after it, as its own not would.)
            if (ip[1].kind == I_NOT) logic_box(&v, !truthy(&v));
            fconds[cs.fb - fbranches] = v;
            made_cond = &cs;
            goto condition_rest;
        }
        // (Kept for a step of the operators after it that gives way, in
        // the conditional's cell, where the test writes the condition's
        // value over it.)
        *ip->p = v;
        *sp++ = v;
        ZAN_NEXT();
    }
call_ended: {
    // How the statement a call ended goes on, for both kinds of call.
    switch (call_end) {
        case FormCallEnd::give_way: goto fail;
        case FormCallEnd::broke: return BROKE;
        case FormCallEnd::continued:
            // (The next round is the loop's at once: what the call changed
            // is seen there, the form read again first, or the walker's.)
            if (ZAN_UNLIKELY(g_interp.tracing) ||
                ZAN_UNLIKELY(!(call_made ? made_valid() : calls_valid())))
                stale();
            return CONTINUED;
        case FormCallEnd::pending: return PENDING;
        case FormCallEnd::done: break;
        case FormCallEnd::tailed:
            // (The checks after the call were made before the tail ran.)
            if (body_calls) refit_frame();
            last_dest = result;
            goto step_over;
    }
    if (body_calls) refit_frame();
    last_dest = result;
    u32 next = si + 1 < nsteps ? steps[si + 1].index : walk_end;
    // (A word after the call made an operator: the walker took it, and
    // goes on from where it ended.)
    if (ZAN_UNLIKELY(call_after != next)) return call_after;
    // (A call that changed nothing outside the callee's frame leaves the
    // form as it was. After a body's last statement nothing of the form
    // runs this time, the walker has nothing left, and the body's next
    // run checks the form before it begins: the checks would decide
    // nothing.)
    if (body_calls && si + 1 == nsteps) goto step_over;
    if ((ZAN_UNLIKELY(!g_form_call_local) &&
         ZAN_UNLIKELY(!(call_made ? made_valid() : calls_valid()))) ||
        ZAN_UNLIKELY(g_interp.tracing)) {
        // (A body's form is not read again while it runs: the walker goes
        // on with the next statement.)
        if (body_calls) return next;
        u32 r = after_call_changes(*walk_, next);
        if (r == ROUND_OVER) return DONE;
        if (r != DONE) return r;
    }
    goto step_over;
}
op_walk:
    goto fail;
op_walked:
    // (A form run without its walk leaves such statements to the walker.)
    if (ZAN_UNLIKELY(!walk_)) goto fail;
    call_after = 0;
    call_end = form_walked_statement(sites[ip->jump], result, *walk_, &call_after, body_calls);
    goto call_ended;
op_all:
    if (!truthy(sp - 1)) {
        none_box(sp - 1);
        ip = code + ip->jump;
        ZAN_DISPATCH();
    }
    sp -= 1 - ip->arg;
    ZAN_NEXT();
op_any:
    if (truthy(sp - 1)) {
        ip = code + ip->jump;
        ZAN_DISPATCH();
    }
    if (ip->arg) none_box(sp - 1);
    else sp--;
    ZAN_NEXT();
op_branch:
    // (The condition's stores stay from here on: the walker evaluated it
    // once. The frames the walker's run of the branch marks are within the
    // room checked when the rounds or the body began, as a one-statement
    // branch's are.)
    nundo = 0;
    if (ZAN_UNLIKELY(g_interrupt_pending)) {
        resume = sites + ip->jump;
        resume_at = ip->at;
        goto resumed;
    }
    ZAN_NEXT();
op_bnext:
    // The statements before it are done: a step refused from here on
    // hands the branch to the walker from this one (see fail). The walker
    // takes a Ctrl-C before it; after a collection the slots read have
    // moved.
    nundo = 0;
    sp = stack + ip->arg;
    if (ZAN_UNLIKELY(g_interrupt_pending | (g_gc.series_cycles != cycles))) {
        resume = sites + ip->jump;
        resume_at = ip->at;
        goto resumed;
    }
    ZAN_NEXT();
op_set:
    *ip->p = sp[-1];
    ZAN_NEXT();
op_brest:
    resume = sites + ip->jump;
    resume_at = ip->at;
    goto resumed;
resumed:
    call_after = 0;
    call_made = false;
    call_end = form_branch_rest(*resume, resume_at, result, *walk_, &call_after, body_calls);
    goto call_ended;
condition_after:
    call_after = 0;
    call_made = false;
    call_end = form_condition_after(*made_cond, fconds + (made_cond->fb - fbranches), result,
                                    *walk_, &call_after, body_calls);
    goto call_ended;
condition_rest:
    call_after = 0;
    call_made = false;
    call_end = form_condition_rest(*made_cond, result, *walk_, &call_after, body_calls);
    goto call_ended;
op_not:
    logic_box(sp - 1, !truthy(sp - 1));
    ZAN_NEXT();
op_switch: {
    // (Only a value whose comparison with the cases runs nothing and
    // allocates nothing; any other is the walker's. A switch whose branch
    // is a list keeps it for the walker's frame.)
    sp--;
    if (ZAN_UNLIKELY(!((kSwitchValues >> (sp->type() & 63)) & 1))) goto fail;
    if (ip->p) *ip->p = *sp;
    SwitchCase* c = scases + ip->jump;
    SwitchCase* stop = c + ip->arg;
    u32 key;
    if (ZAN_LIKELY(switch_key(sp, &key))) {
        // (The cases' keys were taken when the form was read.)
        u32 t = sp->type();
        while (c != stop && !(c->value.type() == t && c->key == key)) c++;
    } else {
        while (c != stop && !switch_case_matches(sp, &c->value)) c++;
    }
    ip = code + c->target;
    ZAN_DISPATCH();
}
op_pop:
    sp--;
    ZAN_NEXT();
op_unset:
    unset_box(sp++);
    ZAN_NEXT();
op_reduce: {
    // (Made only when no collection is due, and with the collector held:
    // nothing the form holds or points to moves. When one is due the
    // statement is the walker's, whose reduce collects.)
    if (ZAN_UNLIKELY(memory_collection_due())) goto fail;
    u32 n = ip->arg;
    sp -= n;
    ValueCell made;
    {
        GcHold hold;
        block_make_at(&made, n);
    }
    SeriesBuffer* b = series_of(&made);
    if (n) std::memcpy(b->tail_cells(), sp, n * sizeof(ValueCell));
    b->tail += n * sizeof(ValueCell);
    *sp++ = made;
    ZAN_NEXT();
}
op_take: {
    // (Only a block the form was not read from; its buffer keeps its room,
    // so the value goes back without allocating.)
    ValueCell* a = sp - 1;
    if (ZAN_UNLIKELY(a->type() != TYPE_BLOCK) || ZAN_UNLIKELY(nundo == MAX_UNDO) ||
        ZAN_UNLIKELY(guarded(series_node(a))))
        goto fail;
    Node n = series_node(a);
    SeriesBuffer* b = node_buffer(n);
    u32 used = b->used_bytes();
    u32 at = ip->arg ? used / sizeof(ValueCell) - 1 : static_cast<u32>(series_index(a));
    ValueCell r;
    if (!ip->work(a, &r)) goto fail;
    if (node_buffer(n)->used_bytes() != used) {
        undo_slot[nundo] = nullptr;
        undo_value[nundo] = r;
        take_node[nundo] = n;
        take_at[nundo] = at;
        nundo++;
    }
    *a = r;
    ZAN_NEXT();
}
op_end:
    *s->dest = stack[0];
    if (ZAN_UNLIKELY(s->allocates) && g_gc.series_cycles != cycles) {
        // (The statement's value went to the result cell, which stays.)
        last_dest = s->dest;
        u32 next = si + 1 < nsteps ? steps[si + 1].index : walk_end;
        if (!walk_ || kept || !build(*walk_, counter_word_, other_, each_words_, neach_)) return next;
    }
step_over:
    if (++si < run_steps) {
        // A Ctrl-C: the walker takes it before the next statement.
        if (ZAN_UNLIKELY(g_interrupt_pending)) return steps[si].index;
        goto next_step;
    }
    last_dest = s->dest;
    return DONE;
fail:
    while (nundo) {
        nundo--;
        if (ZAN_LIKELY(undo_slot[nundo] != nullptr)) {
            *undo_slot[nundo] = undo_value[nundo];
            continue;
        }
        SeriesBuffer* b = node_buffer(take_node[nundo]);
        ValueCell* c = b->head_cells() + take_at[nundo];
        std::memmove(c + 1, c, b->used_bytes() - take_at[nundo] * sizeof(ValueCell));
        *c = undo_value[nundo];
        b->tail += sizeof(ValueCell);
    }
    if (ZAN_UNLIKELY(has_lists)) {
        // A step refused within a branch list's code: the walker goes on
        // with that branch from the statement of it the step belongs to,
        // the last one begun before it. (The statement's code runs forward
        // only and a list is entered at its I_BRANCH alone, so being within
        // its code means it was entered; the branches without a list come
        // after it, beyond its end.)
        const Instr* first = code + s->first;
        const Instr* b = ip;
        while (b != first && b->kind != I_BRANCH && b->kind != I_BNEXT) b--;
        if ((b->kind == I_BRANCH || b->kind == I_BNEXT) && ip < code + list_end[b->jump]) {
            resume = sites + b->jump;
            resume_at = b->at;
            goto resumed;
        }
    }
    // After a condition's call (made: the statement's code ran past it; a
    // refused call stops at it) the conditional is the walker's from its
    // test, the value kept by the form's test.
    for (const Instr* c = code + s->first; c < ip; c++) {
        if (c->kind == I_CCALL) {
            made_cond = osites + c->jump;
            // (Within the operators after the call: the walker takes them
            // from the call's value.)
            if (ip <= c + made_cond->cond_ops) goto condition_after;
            goto condition_rest;
        }
    }
    return s->index;
#undef ZAN_NEXT
#undef ZAN_DISPATCH
}

// The loops' forms, one of each kind per depth of calls made by forms (a
// callee's loop reads its own). This table and the other tables of forms
// (conditions, kept loops, bodies and parse parens) are constinit: made by
// the compiler, their pages stay untouched until a form is read (a
// constructor run at start-up would write into every form). A recursion
// through a loop's body may take two depths a level (the branch the walker
// goes on with, then the callee's body walking the loop): sixteen depths
// give eight such levels.
constexpr u32 FORM_DEPTHS = 16;
ZAN_FORM_TABLE BlockForm g_block_forms[FORM_DEPTHS];

#include "runtime/eval/interp/form_paren.inc"

#include "runtime/eval/interp/form_loops.inc"

}  // namespace zan

#include "runtime/eval/interp/form_body_kept.inc"
