// Function bodies run by their form without frames: see form_frameless.h.
//
// The tree follows the walker's rules of evaluation step by step: an
// expression is a term and the operators after it, left to right; an
// operator's right operand is a term alone; a call's arguments are whole
// expressions; a block's value is its last expression's.
//
// While a run lasts nothing changes but the locals of its own calls: it
// stores into nothing else, allocates nothing and runs nothing but what it
// understands. So a word that held a callable or an operator when a
// function's tree was read is checked once per run, the first time the run
// enters that function; every other word is read where it is used.
#include "runtime/eval/interp/form_frameless.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runtime/core/collector.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/routine.h"
#include "runtime/eval/interp/form_inline_steps.h"
#include "runtime/eval/interp/path_levels.h"

namespace zan {

FramelessFence g_frameless_fence;
FramelessNoTree g_frameless_no_tree[1u << FRAMELESS_NO_TREE_BITS];

namespace {

constexpr u32 MAX_VALS = FRAMELESS_MAX_VALS;

// ---- what a run has under way --------------------------------------------------------------------------

// One running call: its function's context and the values its words read.
struct Frame {
    Node ctx;
    u32 nvals;
    ValueCell* vals;  // the parameters, then the /local flag and the locals
    const Frame* up;
};

// What the walker would have on its stacks (call frames and data cells)
// for what a run has under way, counted generously, against what they had
// free when the run began. Only one run is ever under way: nothing it runs
// can start another.
struct Cost {
    u32 frames;
    u32 cells;
};
struct Run {
    Cost used;
    Cost room;
    u64 alloc_limit;  // the bytes allocated since the last collection it may reach
                      // (the collector is held off meanwhile)
    bool over_cap;    // it gave up for having allocated that much
    u64 id;              // which run this is (a function's words are checked once a run)
    Node global_ctx;
    ValueCell* globals;  // the global values (nothing moves them meanwhile)
    // A return ran: the blocks holding it end, up to the body of the
    // call it returns from, whose value it gave.
    bool returning;
};
Run g_run;

inline bool take(Cost c) {
    g_run.used.frames += c.frames;
    g_run.used.cells += c.cells;
    return g_run.used.frames < g_run.room.frames && g_run.used.cells < g_run.room.cells;
}
inline void give(Cost c) {
    g_run.used.frames -= c.frames;
    g_run.used.cells -= c.cells;
}

// What the walker pushes for each construct, at most: a function's frame,
// its callable and result (its body's block counts for itself, its values
// are added); a native's frame and a branch's (or an action's second
// frame), its callable, arguments and result; a block's or paren's frame
// and its statement's value; an operator's frame while its right operand
// is evaluated, and both operands; a set-word's frame, the word and value.
constexpr Cost FUNCTION_COST{1, 3}, NATIVE_COST{2, 5}, BLOCK_COST{1, 2}, OP_COST{1, 3},
    SET_COST{1, 3};
// The most items of a reduced block a tree takes.
constexpr u32 MAX_REDUCED = 16;
// A path of n selectors: the general walk's frame and two cells a level,
// with the few more it keeps.
inline Cost path_cost(u32 n) { return Cost{1, 2 * (n + 1) + 8}; }
constexpr Cost ROOM_MARGIN{8, 64};

// The slot a word reads: a running call's local (the latest call of its
// function, as the walker points the context at its newest frame), else
// where the walker would read it. Null when it has no value to read.
__attribute__((always_inline)) inline ValueCell* frame_slot(const Frame* f,
                                                          const ValueCell* word) {
    Node n = word_binding(word);
    u32 idx = static_cast<u32>(word_index(word));
    if (n == f->ctx) return idx < f->nvals ? f->vals + idx : nullptr;
    if (n == g_run.global_ctx) return g_run.globals + idx;
    if (!n || static_cast<i32>(idx) < 0) return nullptr;
    for (f = f->up; f; f = f->up)
        if (f->ctx == n) return idx < f->nvals ? f->vals + idx : nullptr;
    return word_value_if_available(word);
}

// The inline operation a prefix call of the native! or action! fn stands
// for: a fast operator code (add, subtract, multiply, remainder, or~,
// and~, xor~, and 16 + the code of a comparison native), PREFIX_NOT for
// not; -1 for any other.
constexpr i32 PREFIX_NOT = 64;
inline i32 prefix_code(const ValueCell* fn) {
    u32 e = callable_entry(fn);
    if (fn->type() == TYPE_ACTION) return action_math_code(e);
    if (e == NAT_NOT) return PREFIX_NOT;
    i32 c = native_compare_code(e);
    return c < 0 ? -1 : 16 + c;
}
// Its value on the arguments (one for not), into *out; false when the
// operator has no inline result for them.
inline bool prefix_result(i32 code, const ValueCell* args, ValueCell* out) {
    if (code == PREFIX_NOT) {
        logic_box(out, !truthy(args));
        return true;
    }
    if (args[0].type() != TYPE_INTEGER || args[1].type() != TYPE_INTEGER) return false;
    *out = args[0];
    return int_op_inline(code, out, args + 1);
}

// The spec cache of a callable whose calls take the short path (plain
// word parameters only); 0 when it is not built or not of that shape.
inline Node short_cache(const ValueCell* more, u32* digest) {
    if (more[1].type() != TYPE_BLOCK) return 0;
    *digest = block_extra(more + 1);
    if (!(*digest & SPEC_SHORT)) return 0;
    return block_node(more + 1);
}

// ---- the trees -----------------------------------------------------------------------------------------

enum NodeKind : u8 {
    N_CONST,   // cell: the value
    N_LOCAL,   // a word of ctx at idx (cell: the word)
    N_WORD,    // any other word, read where the walker reads it (cell: the word)
    N_MATH,    // a (code) b
    N_CALL,    // fn with kids[0..np) as arguments
    N_EITHER,  // a: condition, b and c: the branches
    N_IF,      // a: condition, b: the branch
    N_UNLESS,
    N_BLOCK,   // kids[0..idx): its expressions
    N_SET,     // the local idx of ctx takes a's value
    N_PREFIX,  // a prefix operation (code) on a and b (not: a only)
    N_TYPEQ,   // a routine testing whether a's datatype is code (ts: its parameter's types)
    N_PATH,    // the path from the word a through the idx selectors sels (integers, words)
    N_REDUCE,  // reduce of a literal block: a new block of the values of kids[0..idx)
    N_LENGTH,  // length? of a's block (ts: the action's parameter's types)
    N_RETURN,  // return of a's value (ts: the native's parameter types)
};

struct Func;

struct TreeNode {
    u8 kind;
    u8 right_plain;  // N_MATH: b needs no frame of its own
    i32 code;        // N_MATH: the fast operator code
    u32 idx;
    Cost cost;  // what the walker would have on its stacks evaluating it (calls' bodies apart)
    Node ctx;
    const ValueCell* ts;  // N_EITHER, N_IF, N_UNLESS, N_PREFIX: the native's parameter types
    ValueCell cell;
    TreeNode* a;
    TreeNode* b;
    TreeNode* c;
    TreeNode** kids;
    Func* fn;
    const ValueCell* sels;  // N_PATH: copies of the selectors
};

// A word whose value decided a tree's shape (a callable called, an
// operator applied): the tree holds while it holds the same value.
struct Held {
    ValueCell word;
    ValueCell value;
};

// A function whose body has (or had) a tree, found by its "more" node.
struct Func {
    Node more;
    Node ctx;
    u32 np;
    u32 nloc;
    u32 digest;             // its spec's shape when read
    Node spec;              // its spec cache's node then
    const ValueCell* ts;    // its parameters' types
    const ValueCell* body;  // the body's cell in the "more" block
    TreeNode* code;         // the body's tree; null while it is read or when it failed
    bool failed;            // its body has no tree (until the trees are all read again)
    bool reading;           // its body is being read
    bool retry;             // failed for want of a spec's cache not made yet: read again later
    u64 checked;            // the run that last checked its words
    u32 skips;              // runs left to the walker after a run gave up
    u32 backoff;            // the skips after the next run that gives up
    std::vector<Held> held;
};

// A function found to have no tree (not for want of a spec's cache)
// noted for the look in line.
inline void note_no_tree(const Func* cf) {
    if (!cf->failed || cf->retry) return;
    g_frameless_no_tree[frameless_no_tree_slot(cf->more)] =
        FramelessNoTree{cf->more, g_gc.series_cycles};
}

// Set while a tree is read when a function it calls has no spec's cache
// yet (it is made at the function's first call).
bool g_unmade_spec = false;
// The returns read into trees so far (a statement holding one is no
// operand).
u32 g_returns_read = 0;

// ---- the arena -----------------------------------------------------------------------------------------

constexpr size_t CHUNK_BYTES = 64 * 1024;
constexpr size_t MAX_CHUNKS = 16;  // the trees take no more than this
constexpr u32 MAX_BACKOFF = 1024;
constexpr u32 FUNC_CACHE_BITS = 8;
constexpr size_t MAX_FUNCS = 4096;  // records of functions kept before all are read again

struct Arena {
    std::vector<std::unique_ptr<char[]>> chunks;
    size_t chunk = 0;  // the chunk in use
    size_t used = 0;   // bytes used of it
    bool full = false;  // a read found no room (or too many records): begin again
    std::vector<std::unique_ptr<Func>> funcs;
    Func* by_more[1u << FUNC_CACHE_BITS] = {};  // the last record found in each slot
    std::unordered_map<Node, Func*> by_node;
    u64 epoch = 0;   // g_form_epoch when the trees were begun
    u32 cycles = 0;  // the collections counted then

    void* get(size_t n) {
        n = (n + 15) & ~size_t(15);
        if (chunks.empty() || used + n > CHUNK_BYTES) {
            if (!chunks.empty()) chunk++;
            if (chunk >= MAX_CHUNKS || n > CHUNK_BYTES) {
                full = true;
                return nullptr;
            }
            if (chunk == chunks.size()) chunks.emplace_back(new char[CHUNK_BYTES]);
            used = 0;
        }
        void* p = chunks[chunk].get() + used;
        used += n;
        return p;
    }
    void reset() {
        chunk = 0;
        used = 0;
        full = false;
        funcs.clear();
        by_node.clear();
        std::memset(by_more, 0, sizeof by_more);
        epoch = g_form_epoch;
        cycles = g_gc.series_cycles;
    }
};
Arena g_arena;

inline u32 func_slot(Node more) { return (more * 2654435761u) >> (32 - FUNC_CACHE_BITS); }

// The bytes the last run begun at a function's call allocated (the new
// blocks of reduce), by its "more" node: kept across collections, which
// read the trees again. (A stale entry only moves a collection.)
struct Allocates {
    Node more;
    u64 bytes;
};
Allocates g_allocates[1u << FUNC_CACHE_BITS];

TreeNode* new_node(u8 kind) {
    void* p = g_arena.get(sizeof(TreeNode));
    if (!p) return nullptr;
    TreeNode* n = static_cast<TreeNode*>(p);
    *n = TreeNode{};
    n->kind = kind;
    return n;
}

// ---- reading a body into its tree ----------------------------------------------------------------------

// The larger of two costs, part by part, and a construct's own cost
// added to what is nested in it.
inline Cost most(Cost a, Cost b) {
    return Cost{a.frames > b.frames ? a.frames : b.frames, a.cells > b.cells ? a.cells : b.cells};
}
inline Cost plus(Cost own, Cost nested) {
    return Cost{own.frames + nested.frames, own.cells + nested.cells};
}

Func* func_of(Node more_node, Node ctx);
void func_read(Func* cf);
TreeNode* build_block(Func* cf, const ValueCell* block, bool statements = false);
TreeNode* build_path(Func* cf, const ValueCell* path);
u32 build_expr(Func* cf, const ValueCell* cells, u32 i, u32 end, TreeNode** out,
               bool statement = false);

// How a word reads in a run: a local of the function read, a word whose
// value is read where it is used, or one whose value (in *value) decides
// the tree's shape.
enum WordUse { W_FAIL, W_LOCAL, W_READ, W_HELD };

// The slot of a word that is not a running call's local, as a run reads
// it; null when it has none.
inline const ValueCell* outer_slot(const ValueCell* word) {
    Node n = word_binding(word);
    i32 idx = word_index(word);
    if (!n || idx < 0) return nullptr;
    if (n == g_run.global_ctx) return g_run.globals + idx;
    if (context_cell(n)->header & CONTEXT_VALUES_ON_STACK) return nullptr;
    return word_value_if_available(word);
}

WordUse word_use(Node ctx, const ValueCell* word, const ValueCell** value) {
    Node n = word_binding(word);
    i32 idx = word_index(word);
    if (!n || idx < 0) return W_FAIL;
    if (n == ctx) return W_LOCAL;
    if (n != g_run.global_ctx && (context_cell(n)->header & CONTEXT_VALUES_ON_STACK))
        return W_READ;
    *value = outer_slot(word);
    return *value ? W_HELD : W_FAIL;
}

// Notes that cf's tree holds while word holds value.
bool hold(Func* cf, const ValueCell* word, const ValueCell* value) {
    cf->held.push_back(Held{*word, *value});
    return true;
}

// Types a word may hold and be read as a value (not a callable, an
// operator or unset!).
constexpr u64 kNotPlain = type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) |
                          type_bit(TYPE_ROUTINE) | type_bit(TYPE_UNSET) | type_bit(TYPE_OP);
static_assert(TYPE_NATIVE < 64 && TYPE_ACTION < 64 && TYPE_FUNCTION < 64 && TYPE_ROUTINE < 64 &&
              TYPE_UNSET < 64 && TYPE_OP < 64);
inline bool plain_type(u32 t) { return t >= 64 || !((kNotPlain >> t) & 1); }

// A block or paren read into a tree: flagged, so that any change of it
// moves g_form_epoch on and the trees are read again.
inline void mark_read(const ValueCell* block) {
    node_buffer(series_node(block))->flags |= SERIES_FORM_READ;
}

// reduce of a block written where the call is (`reduce [a b + 1 f c]`):
// each of its expressions read as an expression of the body, evaluated in
// order into a new block as the walker's reduce evaluates them.
u32 build_reduce(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
                 TreeNode** out) {
    u32 digest = 0;
    Node cache = short_cache(node_buffer(callable_more(fn))->head_cells(), &digest);
    if (!cache || spec_params(digest) != 1 || i >= end) return 0;
    const ValueCell* block = cells + i;
    if (block->type() != TYPE_BLOCK || !arg_type_ok(node_buffer(cache)->head_cells(), TYPE_BLOCK))
        return 0;
    // (An operator after the block applies to the new block: not taken.)
    if (i + 1 < end && cells[i + 1].type() == TYPE_WORD) {
        const ValueCell* v = nullptr;
        WordUse use = word_use(cf->ctx, cells + i + 1, &v);
        if (use == W_HELD && v->type() == TYPE_OP) return 0;
    }
    SeriesBuffer* b = node_buffer(series_node(block));
    const ValueCell* items = b->head_cells();
    u32 iend = b->used_bytes() / sizeof(ValueCell);
    u32 j = series_head(block);
    mark_read(block);
    TreeNode* kids[MAX_REDUCED];
    u32 n = 0;
    Cost c{0, 0};
    while (j < iend) {
        if (n == MAX_REDUCED) return 0;
        j = build_expr(cf, items, j, iend, kids + n);
        if (!j) return 0;
        c = most(c, kids[n]->cost);
        n++;
    }
    TreeNode* node = new_node(N_REDUCE);
    if (!node) return 0;
    if (n) {
        node->kids = static_cast<TreeNode**>(g_arena.get(n * sizeof(TreeNode*)));
        if (!node->kids) return 0;
        for (u32 k = 0; k < n; k++) node->kids[k] = kids[k];
    }
    node->idx = n;
    // (The native's frame, its items' frame and the new block's cell.)
    node->cost = plus(NATIVE_COST, plus(BLOCK_COST, plus(Cost{0, 1}, c)));
    *out = node;
    return i + 1;
}

// length? with its argument: answered in the tree for a block, where the
// series action counts the cells from the index to the tail.
u32 build_length(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
                 TreeNode** out) {
    u32 digest = 0;
    Node cache = short_cache(node_buffer(callable_more(fn))->head_cells(), &digest);
    if (!cache || spec_params(digest) != 1 || i >= end) return 0;
    TreeNode* node = new_node(N_LENGTH);
    if (!node) return 0;
    node->ts = node_buffer(cache)->head_cells();
    i = build_expr(cf, cells, i, end, &node->a);
    if (!i) return 0;
    node->cost = plus(NATIVE_COST, node->a->cost);
    *out = node;
    return i;
}

// return with its argument, a statement of the body or of a branch of a
// conditional standing as such a statement (nothing takes its value).
u32 build_return(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
                 TreeNode** out) {
    u32 digest = 0;
    Node cache = short_cache(node_buffer(callable_more(fn))->head_cells(), &digest);
    if (!cache || spec_params(digest) != 1 || i >= end) return 0;
    TreeNode* node = new_node(N_RETURN);
    if (!node) return 0;
    node->ts = node_buffer(cache)->head_cells();
    i = build_expr(cf, cells, i, end, &node->a);
    if (!i) return 0;
    node->cost = plus(NATIVE_COST, node->a->cost);
    g_returns_read++;
    *out = node;
    return i;
}

// either, if or unless with its arguments (the branches must be blocks
// written where the call is), or a prefix operation of prefix_code's with
// its arguments.
u32 build_native(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
                 TreeNode** out, bool statement) {
    u32 nat = callable_entry(fn);
    u8 kind = 0;
    i32 code = -1;
    if (fn->type() == TYPE_NATIVE && nat == NAT_REDUCE) return build_reduce(cf, fn, cells, i, end, out);
    if (fn->type() == TYPE_ACTION && nat == ACT_LENGTH_Q) return build_length(cf, fn, cells, i, end, out);
    if (fn->type() == TYPE_NATIVE && nat == NAT_RETURN)
        return statement ? build_return(cf, fn, cells, i, end, out) : 0;
    if (fn->type() == TYPE_NATIVE)
        kind = nat == NAT_EITHER ? N_EITHER : nat == NAT_IF ? N_IF : nat == NAT_UNLESS ? N_UNLESS : 0;
    if (!kind) {
        code = prefix_code(fn);
        if (code < 0) return 0;
        kind = N_PREFIX;
    }
    u32 n = kind == N_EITHER ? 3 : code == PREFIX_NOT ? 1 : 2;
    u32 digest = 0;
    Node cache = short_cache(node_buffer(callable_more(fn))->head_cells(), &digest);
    if (!cache || spec_params(digest) != n) return 0;
    TreeNode* node = new_node(kind);
    if (!node) return 0;
    node->ts = node_buffer(cache)->head_cells();
    TreeNode* args[3];
    for (u32 k = 0; k < n; k++) {
        if (i >= end) return 0;
        i = build_expr(cf, cells, i, end, args + k);
        if (!i) return 0;
        if (k == 0 || kind == N_PREFIX) continue;
        if (args[k]->kind != N_CONST || args[k]->cell.type() != TYPE_BLOCK ||
            !arg_type_ok(node->ts + k, TYPE_BLOCK))
            return 0;
        args[k] = build_block(cf, &args[k]->cell, statement);
        if (!args[k]) return 0;
    }
    node->code = code;
    node->a = args[0];
    node->b = n >= 2 ? args[1] : nullptr;
    node->c = n == 3 ? args[2] : nullptr;
    Cost c = node->a->cost;
    if (node->b) c = most(c, node->b->cost);
    if (node->c) c = most(c, node->c->cost);
    node->cost = plus(NATIVE_COST, c);
    *out = node;
    return i;
}

// A routine that only tests its one argument's datatype (a type
// predicate) with its argument. Its spec's cache is made by its first
// call: until then the body is read again later.
u32 build_routine(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
                  TreeNode** out) {
    const ValueCell* more = node_buffer(callable_more(fn))->head_cells();
    const ValueCell* entry = more + MORE_ENTRY;
    if (entry->type() != TYPE_INTEGER) return 0;
    RoutineFn rf = routine_table_entry(static_cast<u32>(integer_get(entry)));
    i32 type = rf ? routine_type_test(rf) : -1;
    if (type < 0) return 0;
    if (more[1].type() != TYPE_BLOCK) {
        g_unmade_spec = true;
        return 0;
    }
    u32 digest = 0;
    Node cache = short_cache(more, &digest);
    if (!cache || spec_params(digest) != 1 || i >= end) return 0;
    TreeNode* node = new_node(N_TYPEQ);
    if (!node) return 0;
    node->ts = node_buffer(cache)->head_cells();
    node->code = type;
    i = build_expr(cf, cells, i, end, &node->a);
    if (!i) return 0;
    node->cost = plus(NATIVE_COST, node->a->cost);
    *out = node;
    return i;
}

u32 build_call(Func* cf, const ValueCell* fn, const ValueCell* cells, u32 i, u32 end,
               TreeNode** out) {
    Func* callee = func_of(callable_more(fn), context_of(fn));
    if (callee->failed && callee->retry && !callee->reading) func_read(callee);
    // (A callee whose tree is being read, its caller's own, is not known
    // to fail yet: its calls run the tree it gets.)
    if (callee->failed && !callee->reading) {
        if (callee->retry) g_unmade_spec = true;
        return 0;
    }
    TreeNode* node = new_node(N_CALL);
    if (!node) return 0;
    node->fn = callee;
    if (callee->np) {
        node->kids = static_cast<TreeNode**>(g_arena.get(callee->np * sizeof(TreeNode*)));
        if (!node->kids) return 0;
    }
    Cost c{0, 0};
    for (u32 k = 0; k < callee->np; k++) {
        if (i >= end) return 0;
        i = build_expr(cf, cells, i, end, node->kids + k);
        if (!i) return 0;
        c = most(c, node->kids[k]->cost);
    }
    node->cost = plus(Cost{FUNCTION_COST.frames, FUNCTION_COST.cells + callee->np + callee->nloc}, c);
    *out = node;
    return i;
}

// A path read as a value: a word (a local, or one holding a plain value)
// and integer or word selectors, each level read as the walker's quick
// path reads it (path_levels.h); a run gives up where that would refuse,
// or where the value reached is not a plain one (the walker would call a
// function found so).
TreeNode* build_path(Func* cf, const ValueCell* path) {
    SeriesBuffer* b = node_buffer(series_node(path));
    const ValueCell* cells = b->head_cells();
    u32 end = b->used_bytes() / sizeof(ValueCell);
    u32 i = series_head(path);
    if (i >= end || end - i < 2 || end - i > 9 || cells[i].type() != TYPE_WORD) return nullptr;
    const ValueCell* v = nullptr;
    WordUse use = word_use(cf->ctx, cells + i, &v);
    if (use == W_FAIL || (use == W_HELD && !plain_type(v->type()))) return nullptr;
    u32 n = end - i - 1;
    for (u32 k = 1; k <= n; k++) {
        u32 st = cells[i + k].type();
        if (st != TYPE_INTEGER && st != TYPE_WORD) return nullptr;
    }
    mark_read(path);
    TreeNode* head = new_node(use == W_LOCAL ? N_LOCAL : N_WORD);
    TreeNode* node = new_node(N_PATH);
    ValueCell* sels = static_cast<ValueCell*>(g_arena.get(n * sizeof(ValueCell)));
    if (!head || !node || !sels) return nullptr;
    head->cell = cells[i];
    head->ctx = cf->ctx;
    head->idx = static_cast<u32>(word_index(cells + i));
    for (u32 k = 0; k < n; k++) sels[k] = cells[i + 1 + k];
    node->a = head;
    node->sels = sels;
    node->idx = n;
    node->cost = path_cost(n);
    return node;
}

// A term at i: returns the index after it, or 0 when it has no tree.
u32 build_term(Func* cf, const ValueCell* cells, u32 i, u32 end, TreeNode** out,
               bool statement = false) {
    const ValueCell* c = cells + i;
    u32 t = c->type();
    if (self_evaluating(t)) {
        TreeNode* n = new_node(N_CONST);
        if (!n) return 0;
        n->cell = *c;
        *out = n;
        return i + 1;
    }
    if (t == TYPE_WORD) {
        const ValueCell* v = nullptr;
        WordUse use = word_use(cf->ctx, c, &v);
        if (use == W_FAIL) return 0;
        if (use == W_HELD) {
            u32 vt = v->type();
            if (vt == TYPE_FUNCTION) {
                // (The function's context is the word's to read in its body.)
                const ValueCell* more = node_buffer(callable_more(v))->head_cells();
                if (!plain_interpreted(v, more)) return 0;
                return hold(cf, c, v) ? build_call(cf, v, cells, i + 1, end, out) : 0;
            }
            if (vt == TYPE_NATIVE || vt == TYPE_ACTION)
                return hold(cf, c, v) ? build_native(cf, v, cells, i + 1, end, out, statement)
                                      : 0;
            if (vt == TYPE_ROUTINE)
                return hold(cf, c, v) ? build_routine(cf, v, cells, i + 1, end, out) : 0;
            if (!plain_type(vt)) return 0;
        }
        // (A word of another function's context or holding a plain value:
        // read where it is used, where anything but a plain value makes
        // the run give up.)
        TreeNode* n = new_node(use == W_LOCAL ? N_LOCAL : N_WORD);
        if (!n) return 0;
        n->cell = *c;
        n->ctx = cf->ctx;
        n->idx = static_cast<u32>(word_index(c));
        *out = n;
        return i + 1;
    }
    if (t == TYPE_PAREN) {
        *out = build_block(cf, c);
        return *out ? i + 1 : 0;
    }
    if (t == TYPE_PATH) {
        *out = build_path(cf, c);
        return *out ? i + 1 : 0;
    }
    if (t == TYPE_SET_WORD) {
        if (word_binding(c) != cf->ctx || word_index(c) < 0 || i + 1 >= end) return 0;
        TreeNode* n = new_node(N_SET);
        if (!n) return 0;
        n->ctx = cf->ctx;
        n->idx = static_cast<u32>(word_index(c));
        i = build_expr(cf, cells, i + 1, end, &n->a);
        if (!i) return 0;
        n->cost = plus(SET_COST, n->a->cost);
        *out = n;
        return i;
    }
    return 0;
}

// An expression: a term and the operators after it. Only a word whose
// value is held can be an operator here; a local in that place is read as
// the next expression's start, where an operator in it makes the run give
// up, and so is a word holding a plain value (one that holds an operator
// when the tree is checked has it read again).
u32 build_expr(Func* cf, const ValueCell* cells, u32 i, u32 end, TreeNode** out,
               bool statement) {
    u32 returns = g_returns_read;
    i = build_term(cf, cells, i, end, out, statement);
    // (A statement that may return is not an operator's operand.)
    if (g_returns_read != returns && i && i < end && cells[i].type() == TYPE_WORD) {
        const ValueCell* v = nullptr;
        if (word_use(cf->ctx, cells + i, &v) == W_HELD && v->type() == TYPE_OP) return 0;
    }
    while (i && i < end) {
        const ValueCell* c = cells + i;
        if (c->type() != TYPE_WORD) break;
        const ValueCell* v = nullptr;
        if (word_use(cf->ctx, c, &v) != W_HELD) break;
        if (v->type() != TYPE_OP) {
            if (!hold(cf, c, v)) return 0;
            break;
        }
        i32 code = fast_code(v);
        if (code < 0 && op_over_modulo(v)) code = FORM_MODULO;
        if (code < 0 || i + 1 >= end || !hold(cf, c, v)) return 0;
        TreeNode* n = new_node(N_MATH);
        if (!n) return 0;
        n->code = code;
        n->a = *out;
        i = build_term(cf, cells, i + 1, end, &n->b);
        if (!i) return 0;
        // (A paren of one value is such a node too, but the walker gives
        // it the operator's frame and its own.)
        u8 bk = n->b->kind;
        u32 rt = cells[i - 1].type();
        n->right_plain = (bk == N_CONST || bk == N_LOCAL || bk == N_WORD) &&
                         (rt == TYPE_WORD || self_evaluating(rt));
        Cost b = n->b->cost;
        if (!n->right_plain) b.frames += OP_COST.frames;
        // (The walker calls modulo's function from the operator's frame,
        // and its C++ body answers only with room for the source body.)
        if (code == FORM_MODULO)
            b = plus(b, Cost{OP_COST.frames + FUNCTION_COST.frames + LIBRARY_BODY_ROOM_FRAMES,
                             FUNCTION_COST.cells + 2 + LIBRARY_BODY_ROOM_CELLS});
        n->cost = plus(Cost{0, OP_COST.cells}, most(n->a->cost, b));
        *out = n;
    }
    return i;
}

TreeNode* build_block(Func* cf, const ValueCell* block, bool statements) {
    SeriesBuffer* b = node_buffer(series_node(block));
    const ValueCell* cells = b->head_cells();
    u32 end = b->used_bytes() / sizeof(ValueCell);
    u32 i = series_head(block);
    if (i >= end) return nullptr;
    mark_read(block);
    TreeNode* exprs[64];
    u32 n = 0;
    while (i < end) {
        if (n == 64) return nullptr;
        i = build_expr(cf, cells, i, end, exprs + n, statements);
        if (!i) return nullptr;
        n++;
    }
    Cost c{0, 0};
    for (u32 k = 0; k < n; k++) c = most(c, exprs[k]->cost);
    if (n == 1) {
        // One expression stands for its block (its frame counted in it).
        exprs[0]->cost = plus(BLOCK_COST, c);
        return exprs[0];
    }
    TreeNode* node = new_node(N_BLOCK);
    if (!node) return nullptr;
    node->kids = static_cast<TreeNode**>(g_arena.get(n * sizeof(TreeNode*)));
    if (!node->kids) return nullptr;
    for (u32 k = 0; k < n; k++) node->kids[k] = exprs[k];
    node->idx = n;
    node->cost = plus(BLOCK_COST, c);
    return node;
}

// cf's body read into its tree (again), its held words noted afresh. A
// body that failed for want of a callee's spec's cache is read again
// later (retry).
void read_tree(Func* cf) {
    bool outer = g_unmade_spec;
    g_unmade_spec = false;
    cf->held.clear();
    cf->code = nullptr;
    cf->reading = true;
    cf->code = build_block(cf, cf->body, true);
    cf->reading = false;
    cf->failed = !cf->code;
    cf->retry = cf->failed && g_unmade_spec;
    g_unmade_spec = outer || cf->retry;
    note_no_tree(cf);
}

// The function's record, its body read the first time; null when it
// cannot take part in a run at all.
// cf's spec's shape and body read from its "more" cells, then its body
// into its tree. A function whose calls do not take the short path, or
// with more values than a run copies, is noted as one without a tree; one
// whose spec's cache is not made yet (its first call makes it) is read
// again later (retry).
void func_read(Func* cf) {
    const ValueCell* more = node_buffer(cf->more)->head_cells();
    u32 digest = 0;
    Node cache = short_cache(more, &digest);
    cf->digest = digest;
    cf->spec = cache;
    cf->np = cache ? spec_params(digest) : 0;
    cf->nloc = cache && (digest & SPEC_LOCALS) ? spec_local_count(digest) : 0;
    cf->ts = cache ? node_buffer(cache)->head_cells() : nullptr;
    cf->body = more + MORE_BODY;
    cf->code = nullptr;
    cf->failed = true;
    cf->retry = more[1].type() != TYPE_BLOCK;
    if (cf->retry) {
        g_unmade_spec = true;
        return;
    }
    if (cache && more[MORE_BODY].type() == TYPE_BLOCK && cf->np + cf->nloc <= MAX_VALS)
        read_tree(cf);
    else
        note_no_tree(cf);
}

// The function's record, its body read the first time.
Func* func_of(Node more_node, Node ctx) {
    Func*& slot = g_arena.by_more[func_slot(more_node)];
    if (slot && slot->more == more_node) return slot;
    auto found = g_arena.by_node.find(more_node);
    if (found != g_arena.by_node.end()) return slot = found->second;
    // (Functions made in a loop and called often each have a record: past
    // the limit, the next run begins the records again.)
    if (g_arena.funcs.size() >= MAX_FUNCS) g_arena.full = true;
    g_arena.funcs.push_back(std::make_unique<Func>());
    Func* cf = g_arena.funcs.back().get();
    cf->more = more_node;
    cf->ctx = ctx;
    cf->reading = false;
    cf->checked = g_run.id;
    cf->skips = 0;
    cf->backoff = 1;
    slot = cf;
    g_arena.by_node.emplace(more_node, cf);
    func_read(cf);
    return cf;
}

// Whether cf's tree holds for this run: its spec's cache and body where
// they were, every held word holding its value (a tree whose words changed
// is read again). Checked once a run.
__attribute__((noinline)) bool func_check(Func* cf) {
    cf->checked = g_run.id;
    const ValueCell* more = node_buffer(cf->more)->head_cells();
    if (more[1].type() != TYPE_BLOCK || block_node(more + 1) != cf->spec ||
        block_extra(more + 1) != cf->digest || more + MORE_BODY != cf->body)
        return false;
    if (cf->failed) return false;
    for (const Held& h : cf->held) {
        const ValueCell* v = outer_slot(&h.word);
        if (!v || std::memcmp(v, &h.value, sizeof(ValueCell)) != 0) {
            read_tree(cf);
            return !cf->failed;
        }
    }
    return true;
}
__attribute__((always_inline)) inline bool func_current(Func* cf) {
    if (ZAN_LIKELY(cf->checked == g_run.id)) return !cf->failed;
    return func_check(cf);
}

// ---- running a tree ------------------------------------------------------------------------------------

bool run_node(const TreeNode* n, const Frame* f, ValueCell* out);
bool run_reduce(const TreeNode* n, const Frame* f, ValueCell* out);
bool run_path(const TreeNode* n, const Frame* f, ValueCell* out);

// (A running call's locals hold only plain values: its arguments and
// stores are values a run computed, and the first call's were checked.)
inline bool read_word(const TreeNode* n, const Frame* f, ValueCell* out) {
    const ValueCell* v;
    if (n->kind == N_LOCAL && f->ctx == n->ctx && n->idx < f->nvals) {
        *out = f->vals[n->idx];
        return true;
    }
    v = frame_slot(f, &n->cell);
    if (!v || !plain_type(v->type())) return false;
    *out = *v;
    return true;
}

// A constant or a local of the running call read in place; anything else
// through run_node.
__attribute__((always_inline)) inline bool run_value(const TreeNode* n, const Frame* f,
                                                    ValueCell* out) {
    if (n->kind == N_CONST) {
        *out = n->cell;
        return true;
    }
    if (n->kind == N_LOCAL && f->ctx == n->ctx && n->idx < f->nvals) {
        *out = f->vals[n->idx];
        return true;
    }
    return run_node(n, f, out);
}

// The body of cf run on its frame nf; the caller took the function's own
// frame and values.
__attribute__((always_inline)) inline bool run_body(Func* cf, const Frame* nf, ValueCell* out) {
    if (!func_current(cf)) return false;
    const TreeNode* code = cf->code;
    if (!take(code->cost) || !run_node(code, nf, out)) return false;
    give(code->cost);
    g_run.returning = false;
    return true;
}

__attribute__((noinline)) bool run_call(const TreeNode* n, const Frame* f, ValueCell* out) {
    if (ZAN_UNLIKELY(g_interrupt_pending)) return false;
    Func* cf = n->fn;
    // (Each argument is written by run_value before it is read, each local
    // by its box below; no cell at or beyond nvals is ever read.)
    UnwrittenCells<MAX_VALS> vals;
    for (u32 k = 0; k < cf->np; k++) {
        if (!run_value(n->kids[k], f, vals + k) || !arg_type_ok(cf->ts + k, vals[k].type()))
            return false;
    }
    u32 nvals = cf->np + cf->nloc;
    if (cf->nloc) {
        logic_box(vals + cf->np, false);
        for (u32 k = cf->np + 1; k < nvals; k++) none_box(vals + k);
    }
    Frame nf{cf->ctx, nvals, vals, f};
    return run_body(cf, &nf, out);
}

bool run_node(const TreeNode* n, const Frame* f, ValueCell* out) {
    switch (n->kind) {
        case N_CONST:
            *out = n->cell;
            return true;
        case N_LOCAL:
        case N_WORD:
            return read_word(n, f, out);
        case N_MATH: {
            if (!run_value(n->a, f, out) || out->type() != TYPE_INTEGER) return false;
            ValueCell right;
            if (n->right_plain) {
                if (!run_value(n->b, f, &right)) return false;
            } else if (!run_node(n->b, f, &right)) {
                return false;
            }
            if (right.type() != TYPE_INTEGER) return false;
            if (int_op_inline(n->code, out, &right)) return true;
            i32 r;
            if (n->code != FORM_MODULO ||
                !form_modulo_step(integer_get(out), integer_get(&right), &r))
                return false;
            integer_box(out, r);
            return true;
        }
        case N_BLOCK:
            for (u32 k = 0; k < n->idx; k++) {
                if (!run_value(n->kids[k], f, out)) return false;
                if (ZAN_UNLIKELY(g_run.returning)) return true;
            }
            return true;
        case N_RETURN:
            if (!run_value(n->a, f, out) || !arg_type_ok(n->ts, out->type())) return false;
            g_run.returning = true;
            return true;
        case N_EITHER:
        case N_IF:
        case N_UNLESS: {
            if (!run_value(n->a, f, out) || !arg_type_ok(n->ts, out->type())) return false;
            const TreeNode* branch;
            if (n->kind == N_EITHER) {
                branch = truthy(out) ? n->b : n->c;
            } else if (truthy(out) != (n->kind == N_IF)) {
                none_box(out);
                return true;
            } else {
                branch = n->b;
            }
            return run_value(branch, f, out);
        }
        case N_SET: {
            if (!run_value(n->a, f, out) || out->type() == TYPE_UNSET || f->ctx != n->ctx ||
                n->idx >= f->nvals)
                return false;
            f->vals[n->idx] = *out;
            return true;
        }
        case N_CALL: {
            // (The caller's cost counted the function's frame and values.)
            return run_call(n, f, out);
        }
        case N_PREFIX: {
            ValueCell args[2];
            if (!run_value(n->a, f, args) || !arg_type_ok(n->ts, args[0].type())) return false;
            if (n->b && (!run_value(n->b, f, args + 1) || !arg_type_ok(n->ts + 1, args[1].type())))
                return false;
            return prefix_result(n->code, args, out);
        }
        case N_REDUCE:
            return run_reduce(n, f, out);
        case N_LENGTH: {
            // (As series_remaining counts: an index past the tail gives 0, a
            // negative one the whole length.)
            if (!run_value(n->a, f, out) || out->type() != TYPE_BLOCK ||
                !arg_type_ok(n->ts, TYPE_BLOCK))
                return false;
            i32 len = static_cast<i32>(series_buffer(out)->used_bytes() / sizeof(ValueCell));
            i32 idx = series_index(out);
            dt::int_box(out, idx > len ? 0 : idx < 0 ? len : len - idx);
            return true;
        }
        case N_TYPEQ:
            if (!run_value(n->a, f, out) || !arg_type_ok(n->ts, out->type())) return false;
            logic_box(out, out->type() == static_cast<u32>(n->code));
            return true;
        case N_PATH:
            return run_path(n, f, out);
        default:
            return false;
    }
}

// A path's value, each level read as the walker's quick path reads it.
// (A block's cell by integer position, the commonest level, is read in
// line as path_level_read reads it.)
__attribute__((noinline)) bool run_path(const TreeNode* n, const Frame* f, ValueCell* out) {
    ValueCell head, scratch;
    const TreeNode* h = n->a;
    const ValueCell* cur;
    if (h->kind == N_LOCAL && f->ctx == h->ctx && h->idx < f->nvals) {
        cur = f->vals + h->idx;
    } else {
        if (!read_word(h, f, &head)) return false;
        cur = &head;
    }
    for (u32 k = 0; k < n->idx; k++) {
        const ValueCell* sel = n->sels + k;
        if (cur->type() == TYPE_BLOCK && sel->type() == TYPE_INTEGER) {
            const ValueCell* cell = block_cell_at(cur, dt::int_get(sel));
            if (!cell) {
                none_box(&scratch);
                cell = &scratch;
            }
            cur = cell;
        } else {
            cur = path_level_read(cur, sel, &scratch);
            if (!cur) return false;
        }
        if (!plain_type(cur->type())) return false;
    }
    *out = *cur;
    return true;
}

// The values of a reduced block's items, in order, then the new block
// made of them. (The collector is held off while a run lasts: the values
// held here stay as they are.)
__attribute__((noinline)) bool run_reduce(const TreeNode* n, const Frame* f, ValueCell* out) {
    UnwrittenCells<MAX_REDUCED> vals;  // (each written by run_value before it is read)
    for (u32 k = 0; k < n->idx; k++)
        if (!run_value(n->kids[k], f, vals + k)) return false;
    block_make_at(out, n->idx);
    SeriesBuffer* b = series_of(out);
    for (u32 k = 0; k < n->idx; k++) b->tail_cells()[k] = vals[k];
    b->tail += n->idx * sizeof(ValueCell);
    if (ZAN_UNLIKELY(g_mem.allocated > g_run.alloc_limit)) {
        g_run.over_cap = true;
        return false;
    }
    return true;
}

}  // namespace

bool frameless_declines(Node more) {
    if (g_arena.epoch != g_form_epoch || g_arena.cycles != g_gc.series_cycles) return false;
    Func* cf = g_arena.by_more[func_slot(more)];
    if (!cf || cf->more != more) return false;
    if (cf->failed && !cf->retry) return true;
    if (!cf->skips) return false;
    cf->skips--;
    return true;
}

namespace {

// The run of a function not known to decline (frameless_body_run's part
// after its quick answers).
__attribute__((noinline)) bool run_top(Node more, Node fctx, u32 nvals, ValueCell* out) {
    u32 frames_free = static_cast<u32>(g_stack.climit - g_stack.ctop);
    u32 cells_free = static_cast<u32>(g_stack.limit - g_stack.top);
    if (frames_free <= ROOM_MARGIN.frames || cells_free <= ROOM_MARGIN.cells) return false;
    global_value_slot(0);  // (brings the cached head up to date)
    // (With the collector off, as the walker would, it allocates freely.)
    // (It may allocate up to where a collection is due, as much as the last
    // one kept; with the collector off, as the walker would, freely.)
    u64 limit = g_gc.enabled ? g_mem.survived : ~u64(0);
    g_run = Run{Cost{0, 0},
                Cost{frames_free - ROOM_MARGIN.frames, cells_free - ROOM_MARGIN.cells},
                limit,
                false,
                g_run.id + 1, g_global_values.ctx, g_global_values.head, false};
    // (Nothing is collected while the run lasts: the values it holds, the
    // trees' pointers into blocks and the global values stay where they
    // are. The walker's next allocation collects when one is due.)
    GcHold hold;
    Func* cf = func_of(more, fctx);
    if (cf->failed && cf->retry && !cf->reading) {
        func_read(cf);
        if (cf->failed) {
            cf->skips = cf->backoff;
            if (cf->backoff < MAX_BACKOFF) cf->backoff *= 2;
        }
    }
    if (cf->failed || cf->ctx != fctx || cf->np + cf->nloc != nvals) return false;
    ValueCell vals[MAX_VALS];
    for (u32 k = 0; k < nvals; k++) {
        vals[k] = g_stack.base[k];
        if (!plain_type(vals[k].type())) return false;
    }
    Frame top{fctx, nvals, vals, nullptr};
    u64 before = g_mem.allocated;
    bool done = run_body(cf, &top, out);
    // (A run that gave up for want of room would have allocated more: twice
    // as much is expected of the next.)
    u64 bytes = g_mem.allocated - before;
    g_allocates[func_slot(more)] = Allocates{more, g_run.over_cap ? 2 * bytes : bytes};
    if (done) {
        cf->backoff = 1;
        return true;
    }
    // (A run that allocated too much is not held against the function: its
    // calls deeper down, each smaller, run without frames again.)
    if (g_run.over_cap) return false;
    CallFrame* f = g_stack.ctop;
    g_frameless_fence = FramelessFence{f, f[-1].saved_base, f[-1].header};
    // (Only a take that failed leaves a count at the room.)
    bool room = g_run.used.frames >= g_run.room.frames || g_run.used.cells >= g_run.room.cells;
    if (!room && !g_interrupt_pending) {
        cf->skips = cf->backoff;
        if (cf->backoff < MAX_BACKOFF) cf->backoff *= 2;
    }
    return false;
}

}  // namespace

bool frameless_has_tree(Node more) {
    if (g_arena.epoch != g_form_epoch || g_arena.cycles != g_gc.series_cycles || g_arena.full)
        return false;
    const Func* cf = g_arena.by_more[func_slot(more)];
    if (!cf || cf->more != more) {
        auto found = g_arena.by_node.find(more);
        if (found == g_arena.by_node.end()) return false;
        cf = found->second;
    }
    return cf->code && !cf->failed;
}

bool frameless_body_run(Node more, Node fctx, u32 nvals, ValueCell* out) {
    // A collection that is due, or that would be due before the end of a
    // run that allocates as much as this function's last one (and a
    // quarter more: the same tree costs a little more some times), comes now,
    // before the run holds the collector off (the call's frame and
    // arguments are in place, as when the walker's run of the body
    // allocates first).
    const Allocates& last = g_allocates[func_slot(more)];
    u64 expect = last.more == more ? last.bytes : 0;
    bool soon = g_mem.allocated + expect + expect / 4 > g_mem.survived;
    if (ZAN_UNLIKELY(soon || memory_collection_due()) && g_gc.enabled) gc_collect_if_enabled();
    // (A block read changed, a collection ran or the arena is spent: the
    // trees are all read again.)
    if (ZAN_UNLIKELY(g_arena.epoch != g_form_epoch || g_arena.cycles != g_gc.series_cycles ||
                     g_arena.full))
        g_arena.reset();
    // (A function known to have no tree, or left to the walker for a
    // while, is answered before the run's set-up.)
    Func* known = g_arena.by_more[func_slot(more)];
    if (known && known->more == more) {
        if (known->failed && !known->retry) return false;
        if (known->skips) {
            known->skips--;
            return false;
        }
    }
    return run_top(more, fctx, nvals, out);
}

}  // namespace zan
