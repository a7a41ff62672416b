// The spec memo of function making (see function_spec_memo.h): a small
// direct-mapped table of keys, each with its flags, a prototype context and
// the argument cache, the nodes held by root cells.
#include "runtime/datatypes/function_spec_memo.h"

#include <cstring>
#include <vector>

#include "runtime/core/collector.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/word.h"

namespace zan {

SpecMemoLast g_spec_memo_last;

namespace {

constexpr u32 SLOTS = 256;

struct MemoEntry {
    std::vector<u32> key;  // empty: the slot is free
    u32 hash = 0;
    u32 flags = 0;
    u32 stamp = 0;  // which store filled the slot (0: none since the reset)
    bool reads_values = false;  // the key's flag
};

// Counts the stores: a stamp names one filling of a slot. Never reset, so
// a stamp taken before a reset matches no slot after it.
u32 g_stamps = 0;

// The quick way by node (spec_memo_take_node): direct-mapped by node.
constexpr u32 NODE_SLOTS = 64;
constexpr u32 NODE_CELLS = 8;
// Cells of the spec's nested blocks (type blocks) the quick way takes.
constexpr u32 NESTED_CELLS = 12;
struct NodeEntry {
    Node node = 0;
    u32 count = 0;
    u32 stamp = 0;
    i32 slot = -1;
    Node shared = 0;  // the node of the slot's shared spec when noted
    u32 nested = 0;   // cells of the nested blocks, in inner
    ValueCell cells[NODE_CELLS];
    // The nested blocks' cells one after the other, and for each of them
    // that is a word, the word's value when noted (what the key read).
    ValueCell inner[NESTED_CELLS];
    ValueCell values[NESTED_CELLS];
};
NodeEntry g_nodes[NODE_SLOTS];

MemoEntry g_entries[SLOTS];
// Per slot: the prototype context (an object! cell), the argument cache
// (a block! cell, or unset) and the spec functions share (a block! cell, or
// unset). Registered as roots at the first store.
constexpr u32 HELD = 3;
ValueCell g_held[SLOTS][HELD];
bool g_rooted = false;

// Forgets what g_spec_memo_last holds (a slot was filled, or its cache or
// shared spec set).
inline void last_forget() { g_spec_memo_last.node = 0; }

inline bool word_like(u32 t) { return t >= TYPE_WORD && t <= TYPE_REFINEMENT; }
inline ValueCell* cells_of(Node n) { return node_buffer(n)->head_cells(); }
inline u32 length_of(Node n) { return node_buffer(n)->used_bytes() / 16; }

// spec_word_value, in line for the walks of this file.
inline const ValueCell* word_value_now(const ValueCell* w) {
    if (!word_binding(w) || word_index(w) < 0) return nullptr;
    ValueCell* ctx = context_cell(word_binding(w));
    if (ctx->type() != TYPE_CONTEXT) return nullptr;
    if (static_cast<u32>(word_index(w)) >= context_word_count(ctx)) return nullptr;
    ValueCell* vals = context_values_head(ctx);
    if (!vals) return nullptr;
    return vals + word_index(w);
}

struct KeyWriter {
    SpecKey& key;
    bool put(u32 v) {
        if (key.count >= SpecKey::MAX_WORDS) return false;
        key.words[key.count++] = v;
        return true;
    }
};

// The cells of a nested block (a type or attribute block): words by their
// symbol and current value, datatypes and typesets as they are.
bool put_nested(KeyWriter& out, const ValueCell* block) {
    Node n = block_node(block);
    u32 len = length_of(n);
    u32 start = series_index(block) < 0 ? 0 : static_cast<u32>(series_index(block));
    if (start > len) start = len;
    if (!out.put(TYPE_BLOCK | ((len - start) << 8))) return false;
    for (u32 k = start; k < len; k++) {
        const ValueCell* c = cells_of(n) + k;
        u32 t = c->type();
        if (word_like(t)) {
            if (!out.put(t) || !out.put(word_symbol(c))) return false;
            out.key.reads_values = true;
            const ValueCell* v = spec_word_value(c);
            u32 vt = v ? v->type() : ~u32(0);
            if (!out.put(vt)) return false;
            if (vt == TYPE_DATATYPE || vt == TYPE_TYPESET) {
                if (!out.put(v->data1) || !out.put(v->data2) || !out.put(v->data3)) return false;
            }
        } else if (t == TYPE_DATATYPE || t == TYPE_TYPESET) {
            if (!out.put(t) || !out.put(c->data1) || !out.put(c->data2) || !out.put(c->data3))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void root_once() {
    if (g_rooted) return;
    for (u32 s = 0; s < SLOTS; s++) {
        for (u32 h = 0; h < HELD; h++) {
            unset_box(&g_held[s][h]);
            gc_add_root(&g_held[s][h]);
        }
    }
    g_rooted = true;
}

}  // namespace

const ValueCell* spec_word_value(const ValueCell* w) { return word_value_now(w); }

namespace {
// The key's hash, once its words are in.
void finish_key(SpecKey& key) {
    u32 h = 2166136261u;
    for (u32 k = 0; k < key.count; k++) h = (h ^ key.words[k]) * 16777619u;
    key.hash = h ^ (h >> 15);
}
}  // namespace

bool spec_key_make(Node spec, u32 start, SpecKey& key) {
    key.count = 0;
    key.reads_values = false;
    KeyWriter out{key};
    u32 len = length_of(spec);
    for (u32 i = start; i < len; i++) {
        const ValueCell* c = cells_of(spec) + i;
        u32 t = c->type();
        bool ok;
        if (t == TYPE_STRING) ok = out.put(t);
        else if (word_like(t)) ok = out.put(t) && out.put(word_symbol(c));
        else if (t == TYPE_BLOCK) ok = put_nested(out, c);
        else ok = false;
        if (!ok) return false;
    }
    finish_key(key);
    return true;
}

bool spec_key_of_words(const ValueCell* first, const ValueCell* words, u32 n, SpecKey& key) {
    key.count = 0;
    key.reads_values = false;
    KeyWriter out{key};
    // The same words as spec_key_make writes for these cells in a block.
    auto put_word = [&](const ValueCell* c) {
        u32 t = c->type();
        return word_like(t) && out.put(t) && out.put(word_symbol(c));
    };
    if (first && !put_word(first)) return false;
    for (u32 k = 0; k < n; k++)
        if (!put_word(words + k)) return false;
    finish_key(key);
    return true;
}

i32 spec_memo_find(const SpecKey& key) {
    u32 s = key.hash % SLOTS;
    const MemoEntry& e = g_entries[s];
    if (g_held[s][0].type() != TYPE_OBJECT || e.hash != key.hash || e.key.size() != key.count)
        return -1;
    if (key.count && std::memcmp(e.key.data(), key.words, key.count * sizeof(u32)) != 0)
        return -1;
    return static_cast<i32>(s);
}

i32 spec_memo_store(const SpecKey& key, u32 flags, Node proto_ctx) {
    root_once();
    u32 s = key.hash % SLOTS;
    MemoEntry& e = g_entries[s];
    last_forget();
    e.key.assign(key.words, key.words + key.count);
    e.hash = key.hash;
    e.flags = flags;
    e.stamp = ++g_stamps;
    e.reads_values = key.reads_values;
    cell_init(&g_held[s][0], TYPE_OBJECT, proto_ctx);
    unset_box(&g_held[s][1]);
    unset_box(&g_held[s][2]);
    return static_cast<i32>(s);
}

u32 spec_memo_flags(i32 slot) { return g_entries[slot].flags; }
u32 spec_memo_stamp(i32 slot) { return g_entries[slot].stamp; }
bool spec_memo_reads_values(i32 slot) { return g_entries[slot].reads_values; }

Node spec_memo_context(i32 slot) { return context_of(&g_held[slot][0]); }

const ValueCell* spec_memo_cache(i32 slot) {
    return g_held[slot][1].type() == TYPE_BLOCK ? &g_held[slot][1] : nullptr;
}

void spec_memo_set_cache(i32 slot, const ValueCell* cache) {
    last_forget();
    g_held[slot][1] = *cache;
}

const ValueCell* spec_memo_spec(i32 slot) {
    return g_held[slot][2].type() == TYPE_BLOCK ? &g_held[slot][2] : nullptr;
}

void spec_memo_set_spec(i32 slot, const ValueCell* spec) {
    last_forget();
    g_held[slot][2] = *spec;
}

namespace {
inline NodeEntry& node_entry(Node spec) { return g_nodes[(spec ^ (spec >> 7)) % NODE_SLOTS]; }

inline bool same_cells(const ValueCell* a, const ValueCell* b, u32 count) {
    // Compared in line: a call of memcmp costs more than the few words.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (u32 k = 0; k < count * 2; k++) {
        u64 p, q;
        std::memcpy(&p, x + k * 8, 8);
        std::memcpy(&q, y + k * 8, 8);
        if (p != q) return false;
    }
    return true;
}

// The spec's cells, when the quick way takes them: a few words of any
// kind (parameters, refinements, a return: set-word) and type blocks at
// their heads holding words that have a value, datatypes and typesets
// (what the key takes of a nested block), a few cells in all; no doc
// string. nested is set to the count of the type blocks' cells.
bool node_takes(Node spec, u32 count, u32& nested) {
    nested = 0;
    if (count > NODE_CELLS) return false;
    const ValueCell* c = cells_of(spec);
    for (u32 k = 0; k < count; k++) {
        u32 t = c[k].type();
        if (word_like(t)) continue;
        if (t != TYPE_BLOCK || series_index(c + k) != 0) return false;
        Node n = block_node(c + k);
        u32 len = length_of(n);
        if (nested + len > NESTED_CELLS) return false;
        const ValueCell* in = cells_of(n);
        for (u32 j = 0; j < len; j++) {
            u32 it = in[j].type();
            if (word_like(it)) {
                if (!spec_word_value(in + j)) return false;
            } else if (it != TYPE_DATATYPE && it != TYPE_TYPESET) {
                return false;
            }
        }
        nested += len;
    }
    return true;
}

// True when the type blocks of spec (whose own cells are e.cells) still
// hold the cells noted, and their words the values noted (apart, so that
// the quick way for specs without type blocks saves no registers for it).
[[gnu::noinline]] bool same_nested(const NodeEntry& e) {
    u32 at = 0;
    for (u32 k = 0; k < e.count; k++) {
        if (e.cells[k].type() != TYPE_BLOCK) continue;
        Node n = block_node(e.cells + k);
        u32 len = length_of(n);
        if (at + len > e.nested) return false;
        const ValueCell* in = cells_of(n);
        if (!same_cells(in, e.inner + at, len)) return false;
        for (u32 j = 0; j < len; j++) {
            if (!word_like(in[j].type())) continue;
            const ValueCell* v = word_value_now(in + j);
            if (!v || !same_cells(v, e.values + at + j, 1)) return false;
        }
        at += len;
    }
    return at == e.nested;
}
}  // namespace

// The spec spec_memo_take_node found last, when its key reads no nested
// block: the spec is marked SERIES_MAKER_READ then, so that while the maker
// epoch and the collection count stand, its cells are those compared.
struct FoundLast {
    Node node = 0;
    u64 epoch = 0;
    u32 cycles = 0;
    i32 slot = -1;
    u32 stamp = 0;
    Node shared = 0;
};
FoundLast g_found_last;
namespace {
// spec_memo_take_node's lookup past the look at the spec found last; *noted is set
// when the spec is noted as the one found last.
[[gnu::always_inline]] inline i32 find_node_entry(Node spec, bool* noted) {
    const NodeEntry& e = node_entry(spec);
    u32 count = length_of(spec);
    if (e.node != spec || e.count != count) return -1;
    if (g_entries[e.slot].stamp != e.stamp || g_held[e.slot][0].type() != TYPE_OBJECT) return -1;
    const ValueCell* shared = spec_memo_spec(e.slot);
    if (!shared || block_node(shared) != e.shared) return -1;
    if (!same_cells(e.cells, cells_of(spec), count)) return -1;
    if (e.nested && !same_nested(e)) return -1;
    if (!e.nested) {
        node_buffer(spec)->flags |= SERIES_MAKER_READ;
        g_found_last = {spec, g_maker_epoch, g_gc.series_cycles, e.slot, e.stamp, e.shared};
        *noted = true;
    }
    return e.slot;
}

// The slot of the spec found last when spec is that one and still stands,
// else -1.
inline i32 found_last_slot(Node spec) {
    const FoundLast& l = g_found_last;
    if (l.node == spec && l.epoch == g_maker_epoch && l.cycles == g_gc.series_cycles &&
        g_entries[l.slot].stamp == l.stamp && g_held[l.slot][2].type() == TYPE_BLOCK &&
        block_node(&g_held[l.slot][2]) == l.shared)
        return l.slot;
    return -1;
}

// spec_memo_take, in line.
inline SpecMemoTaken take(i32 slot) {
    const ValueCell* spec = g_held[slot][2].type() == TYPE_BLOCK ? &g_held[slot][2] : nullptr;
    const ValueCell* cache = !g_entries[slot].reads_values && g_held[slot][1].type() == TYPE_BLOCK
                                 ? &g_held[slot][1]
                                 : nullptr;
    return {spec, context_of(&g_held[slot][0]), g_entries[slot].flags, cache};
}
}  // namespace

bool spec_memo_take_node(Node spec, SpecMemoTaken* taken) {
    // (A spec noted as the one found last, found so or noted now, is
    // noted for spec_memo_taken_again too: its key reads no nested block.)
    bool noted = true;
    i32 slot = found_last_slot(spec);
    if (slot < 0) {
        noted = false;
        slot = find_node_entry(spec, &noted);
        if (slot < 0) return false;
    }
    *taken = take(slot);
    if (noted && taken->spec)
        g_spec_memo_last = {spec, g_maker_epoch, g_gc.series_cycles, *taken};
    return true;
}

SpecMemoTaken spec_memo_take(i32 slot) { return take(slot); }

void spec_memo_note_node(Node spec, i32 slot) {
    u32 count = length_of(spec);
    const ValueCell* shared = spec_memo_spec(slot);
    u32 nested;
    if (!shared || !node_takes(spec, count, nested)) return;
    NodeEntry& e = node_entry(spec);
    e.node = spec;
    e.count = count;
    e.stamp = g_entries[slot].stamp;
    e.slot = slot;
    e.shared = block_node(shared);
    e.nested = nested;
    if (count) std::memcpy(e.cells, cells_of(spec), count * sizeof(ValueCell));
    u32 at = 0;
    for (u32 k = 0; k < count; k++) {
        if (e.cells[k].type() != TYPE_BLOCK) continue;
        Node n = block_node(e.cells + k);
        u32 len = length_of(n);
        const ValueCell* in = cells_of(n);
        for (u32 j = 0; j < len; j++) {
            e.inner[at + j] = in[j];
            if (word_like(in[j].type())) e.values[at + j] = *spec_word_value(in + j);
            else unset_box(e.values + at + j);
        }
        at += len;
    }
}

void spec_memo_reset() {
    last_forget();
    for (NodeEntry& e : g_nodes) e = NodeEntry{};
    for (u32 s = 0; s < SLOTS; s++) {
        g_entries[s] = MemoEntry{};
        for (u32 h = 0; h < HELD; h++) {
            if (g_rooted) gc_remove_root(&g_held[s][h]);
            unset_box(&g_held[s][h]);
        }
    }
    g_rooted = false;
}

}  // namespace zan
