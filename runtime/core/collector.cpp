#include "runtime/core/collector.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <emmintrin.h>
#include <signal.h>
#include <sys/mman.h>

#include "runtime/core/cycles.h"
#include "runtime/core/externals.h"
#include "runtime/core/layout.h"
#include "runtime/core/stack.h"

namespace zan {

CollectorState g_gc{};
u32 g_gc_self_symbol = 0;

namespace {
std::vector<MarkCallback> g_callbacks;
std::vector<WeakTable> g_weak_tables;
std::vector<ValueCell*> g_roots;
std::vector<Node> g_fixed;
// A stack of nodes whose push, in line, takes the node by value and leaves
// growing to a call: a reference argument or an iterator passed to a call
// would be a stack object in every marking frame of the sanitizer build.
class NodeStack {
public:
    bool empty() const { return size_ == 0; }
    void push_back(Node n) {
        if (size_ == room_) [[unlikely]]
            grow();
        top_[size_++] = n;
    }
    Node back() const { return top_[size_ - 1]; }
    void pop_back() { size_--; }

private:
    [[gnu::noinline]] void grow() {
        store_.resize(store_.empty() ? 1024 : store_.size() * 2);
        top_ = store_.data();
        room_ = store_.size();
    }
    std::vector<Node> store_;
    Node* top_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};
NodeStack g_scan;                          // marked series whose cells wait to be marked
NodeStack g_scan_ctx;                      // marked contexts waiting
std::unordered_map<Node, Node> g_relocation;
TableMarkFn g_table_marker = nullptr;
OldTableMarkFn g_old_table_marker = nullptr;
// g_relocation holds entries: marking rewrites the nodes it finds there.
bool g_relocating = false;

bool node_is_live(Node n) {
    if (!n) return false;
    u32 b = node_slot(n);
    return b != 0;
}

const char* g_root_label = "a root";

// A value refers to a node that was freed: some code kept it unrooted across
// an allocation. Marking through it would write into whatever reused the
// slot, so the process stops, naming the type and the data word of the cell
// that held it, or (type 0) the root being walked. The marking helpers pass
// these two words along as plain arguments: a struct would be a stack object,
// which the sanitizer build guards in every frame of the marking switch.
[[noreturn, gnu::noinline, gnu::cold]] void dangling_reference(Node n, u32 type, u32 word) {
    char text[160];
    const char* name = type_name_of(type);
    if (name)
        std::snprintf(text, sizeof text, "the collector found a freed node (%08X) in data%u of a %s",
                      n, word, name);
    else
        std::snprintf(text, sizeof text, "the collector found a freed node (%08X) in %s", n,
                      g_root_label);
    std::fflush(stdout);
    std::fprintf(stderr, "\n*** Internal Error: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

// The node frames ordered by address, made before a sweep, so that the node
// of each reclaimed buffer finds its frame by a binary search (consecutive
// ones mostly lie in the frame found last), and how many nodes the sweep
// freed in each. Kept from one collection to the next, as their room would
// be new pages of the C library's each time.
std::vector<HeapRef> g_node_frames;
std::vector<u32> g_frame_freed;

// What a freed node's slot holds until its frame's free list takes it: no
// buffer, free link or null handle is odd.
constexpr u32 NODE_FREED_MARK = 1;

void index_node_frames() {
    g_node_frames.clear();
    for (HeapRef r = g_mem.node_head; r; r = hptr<NodeFrame>(r)->next) g_node_frames.push_back(r);
    std::sort(g_node_frames.begin(), g_node_frames.end());
    g_frame_freed.assign(g_node_frames.size(), 0);
}

// The node frame the sweep freed a node in last: its slots' range, and the
// nodes freed there since it became the current one, which its count takes
// when another frame does (or the sweep ends). A local of the sweep, so
// that it stays in registers while the sweep writes node slots.
struct FreeCursor {
    HeapRef lo = 0;  // the frame's first slot
    u32 span = 0;    // the bytes of its slots; 0 when there is no frame
    u32 frame = 0;   // its index in g_node_frames
    u32 pending = 0;
};

// Gives the nodes freed in the cursor's frame to its counts. (The cursor
// goes by value here and below, so that the sweep's stays in registers.)
void flush_cursor(FreeCursor cur) {
    if (!cur.pending) return;
    hptr<NodeFrame>(g_node_frames[cur.frame])->used -= cur.pending;
    g_frame_freed[cur.frame] += cur.pending;
}

// Flushes cur and returns the cursor of the frame that holds node n, or an
// empty one (span 0) when no frame does.
[[gnu::noinline]] FreeCursor cursor_for(FreeCursor cur, Node n) {
    flush_cursor(cur);
    auto it = std::upper_bound(g_node_frames.begin(), g_node_frames.end(), n);
    if (it == g_node_frames.begin()) return FreeCursor{};
    size_t k = static_cast<size_t>(it - g_node_frames.begin()) - 1;
    auto* f = hptr<NodeFrame>(g_node_frames[k]);
    if (!f->holds(n)) return FreeCursor{};
    HeapRef lo = f->first_slot_ref();
    return FreeCursor{lo, f->capacity * 4, static_cast<u32>(k), 0};
}

// Marks the node of a reclaimed buffer freed in its frame; release_freed
// puts it on the frame's free list. The sweep frees runs of nodes of one
// frame, so the cursor's frame is tried first, in line.
[[gnu::always_inline]] inline void free_node(FreeCursor& cur, Node n) {
    if (n - cur.lo >= cur.span) [[unlikely]] {
        cur = cursor_for(cur, n);
        if (!cur.span) return;
    }
    node_slot(n) = NODE_FREED_MARK;
    cur.pending++;
}

// The cursor big_series_sweep's callback frees with (after the frame sweep).
FreeCursor g_big_cursor;
void free_big_node(Node n) { free_node(g_big_cursor, n); }

// Pushes the nodes the sweep freed onto their frames' free lists from the
// lowest handle up, so that each list hands them out from the highest down
// before the nodes it held already. Slots are compared eight at a time, and
// a frame's scan ends once it has found as many as were freed in it.
void release_freed() {
    const __m128i mark = _mm_set1_epi32(static_cast<int>(NODE_FREED_MARK));
    for (size_t k = 0; k < g_node_frames.size(); k++) {
        u32 left = g_frame_freed[k];
        if (!left) continue;
        auto* f = hptr<NodeFrame>(g_node_frames[k]);
        u32* slots = f->slots();
        HeapRef first = f->first_slot_ref();
        HeapRef head = f->free_head;
        u32 i = 0;
        for (; left && i + 8 <= f->capacity; i += 8) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + i + 4));
            u32 low = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, mark))));
            u32 high = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, mark))));
            u32 hits = low | high << 4;
            for (; hits; hits &= hits - 1) {
                u32 j = i + static_cast<u32>(__builtin_ctz(hits));
                slots[j] = head;
                head = first + j * 4;
                left--;
            }
        }
        for (; left && i < f->capacity; i++) {
            if (slots[i] != NODE_FREED_MARK) continue;
            slots[i] = head;
            head = first + i * 4;
            left--;
        }
        f->free_head = head;
    }
}

void drain();

// ---- node-frame compaction --------------------------------------------------------

NodeFrame* frame_with_room(NodeFrame* except) {
    for (HeapRef r = g_mem.node_head; r; r = hptr<NodeFrame>(r)->next) {
        auto* f = hptr<NodeFrame>(r);
        if (f != except && f->free_head && !f->evacuated) return f;
    }
    return nullptr;
}

void node_frame_evacuate(NodeFrame* f) {
    u32* slots = f->slots();
    HeapRef lo = f->first_slot_ref();
    HeapRef hi = lo + f->capacity * 4;
    // Free slots hold links inside the frame (or 0 at the end of the chain).
    std::vector<bool> is_free(f->capacity, false);
    for (HeapRef r = f->free_head; r; r = node_slot(r)) is_free[(r - lo) / 4] = true;
    for (u32 i = 0; i < f->capacity; i++) {
        if (is_free[i]) continue;
        u32 content = slots[i];
        if (content >= lo && content < hi) continue;
        NodeFrame* dst = hptr<NodeFrame>(g_mem.node_active);
        if (dst == f || !dst->free_head || dst->evacuated) dst = frame_with_room(f);
        if (!dst) return;  // nowhere to go: leave the rest in place
        g_mem.node_active = heap_off(dst);
        Node old_node = lo + i * 4;
        Node nn = dst->free_head;
        dst->free_head = node_slot(nn);
        dst->used++;
        node_slot(nn) = content;
        if (content) hptr<SeriesBuffer>(content)->node = nn;
        g_relocation[old_node] = nn;
        f->used--;
    }
    f->evacuated = 1;
}

void node_frames_compact() {
    NodeFrame* active = frame_with_room(nullptr);
    if (!active) return;
    g_mem.node_active = heap_off(active);
    u64 free_slots = 0;
    for (HeapRef r = g_mem.node_head; r; r = hptr<NodeFrame>(r)->next) {
        auto* f = hptr<NodeFrame>(r);
        if (f->free_head && !f->evacuated) free_slots += f->capacity - f->used;
    }
    u32 mask = (1u << (g_gc.node_compaction_setting + 1)) - 1;
    bool evacuated = false;
    for (HeapRef r = g_mem.node_tail; r; r = hptr<NodeFrame>(r)->prev) {
        auto* f = hptr<NodeFrame>(r);
        if ((f->stability & mask) == mask && f->used < NODE_FRAME_CAPACITY / 2 &&
            free_slots > NODE_FRAME_CAPACITY && r != g_mem.node_active && !f->evacuated) {
            node_frame_evacuate(f);
            evacuated = true;
            free_slots -= NODE_FRAME_CAPACITY;
        }
    }
    if (evacuated) g_gc.nodes_cycles++;
}

// ---- marking -------------------------------------------------------------------------

// Rewrites a node that node-frame evacuation moved.
[[gnu::noinline]] void relocate_slot(Node* slot) {
    auto it = g_relocation.find(*slot);
    if (it != g_relocation.end()) *slot = it->second;
}

// The buffer of node n, found in a cell's data word (type and word name it
// for the report of a freed node), newly marked, or null when it was marked
// already. A freed node's slot holds the free-list link (0 at its end),
// never a buffer that points back to it. base: the heap base, which the scan
// loop holds in a register.
[[gnu::always_inline]] inline SeriesBuffer* claim_node(u8* base, Node n, u32 type, u32 word) {
    HeapRef ref = *reinterpret_cast<u32*>(base + n);
    if (!ref) dangling_reference(n, type, word);
    // The marker stops at an old buffer: it is live until a full collection.
    if (ref < g_old_limit && g_old_pages[ref >> 12]) return nullptr;
    auto* b = reinterpret_cast<SeriesBuffer*>(base + ref);
    u32 flags = b->flags;
    if (b->node != n) dangling_reference(n, type, word);
    if (flags & SERIES_MARK) return nullptr;
    b->flags = flags | SERIES_MARK;
    return b;
}

[[gnu::always_inline]] inline bool mark_buffer_of(Node* slot, u32 type = 0, u32 word = 0) {
    if (!*slot) return false;
    if (g_relocating) [[unlikely]]
        relocate_slot(slot);
    return claim_node(g_heap_base, *slot, type, word) != nullptr;
}

[[gnu::always_inline]] inline void mark_series_cells_deferred(Node* slot, u32 type = 0,
                                                               u32 word = 0) {
    if (mark_buffer_of(slot, type, word) && node_buffer(*slot)->unit() == 16)
        g_scan.push_back(*slot);
}

[[gnu::always_inline]] inline void mark_context_deferred(Node* slot, u32 type = 0, u32 word = 0) {
    if (mark_buffer_of(slot, type, word)) g_scan_ctx.push_back(*slot);
}

void mark_table(Node* slot, u32 type, u32 word) {
    if (!*slot) return;
    if (!g_table_marker) {
        mark_buffer_of(slot, type, word);
        return;
    }
    const char* outer = g_root_label;
    g_root_label = "a hash table";
    g_table_marker(slot);
    g_root_label = outer;
}

// Marks what data word W of a cell holds, as its type declares it (Kind).
template <Holds Kind, u32 W>
[[gnu::always_inline]] inline void mark_word(ValueCell* c, u32 type) {
    u32& w = cell_word(c, W);
    if constexpr (Kind == Holds::VALUE) {
        return;
    } else if constexpr (Kind == Holds::UNITS) {
        mark_buffer_of(&w, type, W);  // each of these passes over a 0
    } else if constexpr (Kind == Holds::CELLS) {
        mark_series_cells_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::CONTEXT) {
        mark_context_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::TABLE) {
        mark_table(&w, type, W);
    } else if constexpr (Kind == Holds::EXTERNAL) {
        if (static_cast<i32>(w) >= 0) externals_mark(static_cast<i32>(w), nullptr);
    } else if constexpr (Kind == Holds::BINDING) {
        // A self word stands for its object's block, any other word for its
        // context.
        if (!w) return;
        if (g_gc_self_symbol && word_symbol(c) == g_gc_self_symbol)
            mark_series_cells_deferred(&w, type, W);
        else
            mark_context_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::CTX_VALUES) {
        if (!(c->header & CONTEXT_VALUES_ON_STACK) && w) mark_series_cells_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::OP_CONTEXT) {
        u32 wrapped = (c->header & OP_WRAPPED_MASK) >> OP_WRAPPED_SHIFT;
        if ((wrapped == TYPE_FUNCTION || wrapped == TYPE_ROUTINE) && w)
            mark_context_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::EVENT_CELLS) {
        if ((c->header & EVENT_HAS_RECORD) && w) mark_series_cells_deferred(&w, type, W);
    } else if constexpr (Kind == Holds::IMAGE_UNITS) {
        if (w) mark_buffer_of(&w, type, W);
    }
}

// Marks the references of one cell: one case per declared datatype, made
// from the declaration table, so each type marks exactly the words its row
// declares.
void mark_cell(ValueCell* c) {
    switch (c->type()) {
#define ZAN_MARK_ROW(id, Enum, name, parent, d1, d2, d3, traits) \
    case id:                                                     \
        mark_word<Holds::d1, 1>(c, id);                          \
        mark_word<Holds::d2, 2>(c, id);                          \
        mark_word<Holds::d3, 3>(c, id);                          \
        break;
        ZAN_DATATYPES(ZAN_MARK_ROW)
#undef ZAN_MARK_ROW
        default:
            break;
    }
}

// How the scan loop treats a type: the rows most cells have are marked in
// line, a type that holds nothing is skipped, the rest go to mark_cell.
enum ScanClass : u8 { SCAN_NOTHING, SCAN_WORD, SCAN_BLOCK, SCAN_TEXT, SCAN_OTHER };

constexpr std::array<u8, CELL_TYPE_MASK + 1> make_scan_classes() {
    std::array<u8, CELL_TYPE_MASK + 1> t{};
    for (u32 id = 0; id < TYPE_TABLE_SIZE; id++) {
        const Holds* w = kTypeDecls[id].word;
        if (!kTypeDecls[id].name || kTypeDecls[id].references == 0)
            t[id] = SCAN_NOTHING;
        else if (w[0] == Holds::BINDING && w[1] == Holds::VALUE && w[2] == Holds::VALUE)
            t[id] = SCAN_WORD;
        else if (w[0] == Holds::VALUE && w[1] == Holds::CELLS && w[2] == Holds::VALUE)
            t[id] = SCAN_BLOCK;
        else if (w[0] == Holds::VALUE && w[1] == Holds::UNITS && w[2] == Holds::UNITS)
            t[id] = SCAN_TEXT;
        else
            t[id] = SCAN_OTHER;
    }
    return t;
}
constexpr std::array<u8, CELL_TYPE_MASK + 1> kScanClass = make_scan_classes();

// Marks every cell in [c, end): what mark_cell does for each, with the rows
// most cells have (words, blocks, text) in line and the types that hold
// nothing skipped by one table load. The caller holds the heap base and the
// self symbol, and no relocation runs.
[[gnu::always_inline]] inline void mark_cells_in_line(u8* base, u32 self, ValueCell* c,
                                                      ValueCell* end) {
    for (; c < end; c++) {
        u32 type = c->type();
        u32 cls = kScanClass[type];
        if (cls == SCAN_NOTHING) continue;
        if (cls == SCAN_WORD) {
            Node n = c->data1;
            if (!n) continue;
            // A self word and any other word mark the same buffer; only
            // the queue a newly marked one goes to differs.
            SeriesBuffer* b = claim_node(base, n, type, 1);
            if (!b) continue;
            if (self && c->data2 == self) {
                if (b->unit() == 16) g_scan.push_back(n);
            } else {
                g_scan_ctx.push_back(n);
            }
        } else if (cls == SCAN_BLOCK) {
            Node n = c->data2;
            if (!n) continue;
            SeriesBuffer* b = claim_node(base, n, type, 2);
            if (b && b->unit() == 16) g_scan.push_back(n);
        } else if (cls == SCAN_TEXT) {
            if (c->data2) claim_node(base, c->data2, type, 2);
            if (c->data3) claim_node(base, c->data3, type, 3);
        } else {
            mark_cell(c);
        }
    }
}

void mark_cell_run(ValueCell* c, ValueCell* end) {
    if (g_relocating) {
        for (; c < end; c++) mark_cell(c);
        return;
    }
    mark_cells_in_line(g_heap_base, g_gc_self_symbol, c, end);
}

void scan_series(Node n) {
    SeriesBuffer* b = node_buffer(n);
    // Every cell of the buffer's used part; a head index beyond a shrunk tail
    // is harmless here.
    mark_cell_run(b->head_cells(), b->tail_cells());
}

void scan_context(Node n) {
    SeriesBuffer* b = node_buffer(n);
    ValueCell* ctx = b->head_cells();
    if (b->used_bytes() >= 16) mark_cell(ctx);  // word table and values
    if (b->used_bytes() >= 32) mark_cell(ctx + 1);  // the owner
}

void drain() {
    if (!g_relocating) {
        // scan_series in line, the heap base and self symbol held throughout.
        u8* const base = g_heap_base;
        const u32 self = g_gc_self_symbol;
        for (;;) {
            if (!g_scan.empty()) {
                Node n = g_scan.back();
                g_scan.pop_back();
                auto* b = reinterpret_cast<SeriesBuffer*>(base + *reinterpret_cast<u32*>(base + n));
                mark_cells_in_line(base, self, reinterpret_cast<ValueCell*>(base + b->head),
                                   reinterpret_cast<ValueCell*>(base + b->tail));
            } else if (!g_scan_ctx.empty()) {
                Node n = g_scan_ctx.back();
                g_scan_ctx.pop_back();
                scan_context(n);
            } else {
                return;
            }
        }
    }
    while (!g_scan.empty() || !g_scan_ctx.empty()) {
        if (!g_scan.empty()) {
            Node n = g_scan.back();
            g_scan.pop_back();
            scan_series(n);
        } else {
            Node n = g_scan_ctx.back();
            g_scan_ctx.pop_back();
            scan_context(n);
        }
    }
}

void mark_roots() {
    g_root_label = "a root cell";
    for (ValueCell* c : g_roots) mark_cell(c);
    drain();
    if (g_stack.data_node) {
        g_root_label = "the stacks";
        mark_buffer_of(&g_stack.data_node);
        mark_buffer_of(&g_stack.call_node);
        mark_cell_run(g_stack.bottom, g_stack.top);
        drain();
        g_root_label = "a call frame";
        for (CallFrame* f = g_stack.cbottom; f < g_stack.ctop; f++) {
            if (f->name_ctx) {
                if (g_gc_self_symbol && f->symbol() == (g_gc_self_symbol & 0xFFFFu))
                    mark_series_cells_deferred(&f->name_ctx);
                else
                    mark_context_deferred(&f->name_ctx);
            }
            if (f->func_ctx) {
                mark_context_deferred(&f->func_ctx);
                bool on_stack = context_cell(f->func_ctx)->header & CONTEXT_VALUES_ON_STACK;
                if (!on_stack && f->saved_values) mark_series_cells_deferred(&f->saved_values);
            }
            drain();
        }
    }
    g_root_label = "a subsystem's mark callback";
    for (MarkCallback cb : g_callbacks) {
        if (cb) {
            cb();
            drain();
        }
    }
}

// Marks through the weak tables until they reach nothing new, then purges them.
void settle_weak_tables() {
    bool more = true;
    while (more) {
        more = false;
        for (const WeakTable& w : g_weak_tables) {
            if (w.mark_live()) more = true;
            drain();
        }
    }
    for (const WeakTable& w : g_weak_tables) w.purge();
}

// ---- series-frame compaction ------------------------------------------------------------

void rebase_run(HeapRef from, HeapRef to, u32 len) {
    // The run is already moved to `to`; fix every buffer's node and ends.
    i64 delta = static_cast<i64>(to) - static_cast<i64>(from);
    HeapRef p = to;
    HeapRef end = to + len;
    while (p < end) {
        auto* b = hptr<SeriesBuffer>(p);
        b->head = static_cast<HeapRef>(b->head + delta);
        b->tail = static_cast<HeapRef>(b->tail + delta);
        if (b->node) node_slot(b->node) = p;
        p += b->size + SERIES_OVERHEAD;
    }
}

void move_run(HeapRef from, HeapRef to, u32 len) {
    if (from == to || !len) return;
    std::memmove(hptr(to), hptr(from), len);
    rebase_run(from, to, len);
}

// Slides the live buffers of one frame down, moving runs into the free tail
// of the previous frame while it has comfortable room; the nodes of the
// buffers it reclaims are freed through the cursor.
[[gnu::always_inline]] inline void compact_frame(SeriesFrame* f, SeriesFrame* prev,
                                                 FreeCursor& cur) {
    HeapRef p = f->first_buffer();
    HeapRef dest = 0;
    while (p < f->heap) {
        auto* b = hptr<SeriesBuffer>(p);
        bool live = (b->flags & SERIES_MARK) && (b->flags & SERIES_IN_USE);
        if (!live) {
            // A run of reclaimed buffers.
            if (!dest) dest = p;
            for (;;) {
                if ((b->flags & SERIES_IN_USE) && b->node) free_node(cur, b->node);
                p += b->size + SERIES_OVERHEAD;
                if (p >= f->heap) break;
                b = hptr<SeriesBuffer>(p);
                if ((b->flags & SERIES_MARK) && (b->flags & SERIES_IN_USE)) break;
            }
            continue;
        }
        // A run of marked buffers.
        HeapRef run = p;
        u32 len = 0;
        while (p < f->heap) {
            auto* q = hptr<SeriesBuffer>(p);
            if (!((q->flags & SERIES_MARK) && (q->flags & SERIES_IN_USE))) break;
            q->flags &= ~SERIES_MARK;
            u32 s = q->size + SERIES_OVERHEAD;
            len += s;
            p += s;
        }
        // Into the previous frame while it has room to spare.
        while (len && prev && prev->end - prev->heap > SERIES_FRAME_MIN_ROOM) {
            u32 room = prev->end - prev->heap;
            u32 fit = 0;
            HeapRef q = run;
            while (q < run + len) {
                u32 s = hptr<SeriesBuffer>(q)->size + SERIES_OVERHEAD;
                if (fit + s >= room) break;
                fit += s;
                q += s;
            }
            if (!fit) {
                prev = nullptr;  // the first buffer alone does not fit
                break;
            }
            move_run(run, prev->heap, fit);
            prev->heap += fit;
            if (!dest) dest = run;
            run += fit;
            len -= fit;
            if (prev->end - prev->heap <= SERIES_FRAME_MIN_ROOM) prev = nullptr;
        }
        if (len && dest) {
            move_run(run, dest, len);
            dest += len;
        } else if (len) {
            // Stays in place.
        }
    }
    if (dest) f->heap = dest;
}

// An empty frame is given back unless it is the last young one: with the
// old generation on, the young frames may all lie below an old one, and
// giving the last of them back would make the next allocation map a new
// frame (at every allocation when the collector is stressed).
void sweep_series_frames() {
    HeapRef r = g_mem.series_head;
    SeriesFrame* prev = nullptr;
    SeriesFrame* spare = nullptr;  // an empty young frame, kept while no other young one stays
    bool young_kept = false;
    FreeCursor cur;
    while (r) {
        auto* f = hptr<SeriesFrame>(r);
        HeapRef next = f->next;
        if (heap_is_old(r)) {
            // Neither swept nor a place for young buffers.
            prev = nullptr;
            r = next;
            continue;
        }
        compact_frame(f, prev, cur);
        bool empty = f->heap == f->first_buffer();
        if (empty && next) {
            if (young_kept || spare) series_frame_free(f);
            else spare = f;
        } else {
            prev = f;
            young_kept = true;
        }
        r = next;
    }
    if (spare && young_kept) series_frame_free(spare);
    flush_cursor(cur);
    if (!g_mem.series_active) g_mem.series_active = g_mem.series_tail;
}

void clear_fixed_marks() {
    if (g_stack.data_node) {
        node_buffer(g_stack.data_node)->flags &= ~SERIES_MARK;
        node_buffer(g_stack.call_node)->flags &= ~SERIES_MARK;
    }
    for (Node n : memory_fixed_nodes())
        if (node_is_live(n)) node_buffer(n)->flags &= ~SERIES_MARK;
    for (Node n : g_fixed)
        if (node_is_live(n)) node_buffer(n)->flags &= ~SERIES_MARK;
}

// ---- the old generation ---------------------------------------------------------------

// What a page of the old generation holds: the buffers of a series frame
// (or a big frame's one), or node slots.
enum PageKind : u8 { PAGE_NONE, PAGE_BUFFERS, PAGE_NODES };
struct OldPage {
    u8 kind;
    HeapRef first;  // buffers: the first one overlapping the page; nodes: the first slot
    HeapRef stop;   // buffers: the frame's used end; nodes: past the last slot
};

struct Generation {
    bool enabled = false;   // ZAN_GENERATION=off turns it off
    bool checked = false;
    bool full_next = false;
    u32 minors = 0;         // minor collections since the last full one
    u64 old_bytes = 0;
    size_t page_count = 0;  // pages below g_old_limit
    std::vector<OldPage> pages;
    std::vector<std::pair<HeapRef, HeapRef>> node_free_heads;  // closed node frames' lists
    std::vector<std::pair<HeapRef, HeapRef>> series_ends;      // closed series frames' ends
    std::vector<std::pair<HeapRef, HeapRef>> ranges;           // protected spans [lo, hi)
    std::vector<Node> tables;  // the old hash table headers' nodes
    struct sigaction previous {};
};
Generation g_gen;

// Anything but a write to an old page goes to the handler that was there
// before.
void on_old_page_write(int signo, siginfo_t* info, void* context) {
    if (gc_old_page_fault(info)) return;
    const struct sigaction& p = g_gen.previous;
    if (p.sa_flags & SA_SIGINFO) {
        p.sa_sigaction(signo, info, context);
    } else if (p.sa_handler == SIG_DFL || p.sa_handler == SIG_IGN) {
        // The fault comes back at once and takes its default course.
        ::signal(signo, SIG_DFL);
    } else {
        p.sa_handler(signo);
    }
}

// Notes a frame's block [ref - 4, ref - 4 + its rounded size) as old
// pages; a page of buffers learns the first buffer that overlaps it.
void old_block(HeapRef ref, PageKind kind, HeapRef first, HeapRef stop) {
    u32 rounded;
    std::memcpy(&rounded, hptr(ref - 4), 4);
    HeapRef lo = ref - 4;
    HeapRef hi = lo + rounded;
    g_gen.ranges.push_back({lo, hi});
    for (HeapRef pg = lo >> 12; pg < hi >> 12; pg++) {
        g_old_pages[pg] = 1;
        g_gen.pages[pg] = OldPage{static_cast<u8>(kind), kind == PAGE_NODES ? first : 0, stop};
    }
    if (kind != PAGE_BUFFERS) return;
    for (HeapRef p = first; p < stop;) {
        const auto* b = hptr<SeriesBuffer>(p);
        HeapRef end = p + b->size + SERIES_OVERHEAD;
        if ((b->flags & SERIES_TABLE) && (b->flags & SERIES_IN_USE) && b->node)
            g_gen.tables.push_back(b->node);
        for (HeapRef pg = p >> 12; pg <= (end - 1) >> 12 && pg < hi >> 12; pg++)
            if (!g_gen.pages[pg].first) g_gen.pages[pg].first = p;
        p = end;
    }
}

// The protected spans in address order, those that meet (on the pages the
// protection covers) made one: frames mostly lie end to end, and each
// mprotect costs far more than the pages it changes.
void merge_ranges() {
    auto& r = g_gen.ranges;
    std::sort(r.begin(), r.end());
    size_t out = 0;
    for (size_t i = 0; i < r.size(); i++) {
        HeapRef page_end = (r[out].second + 4095) & ~HeapRef(4095);
        if (i > 0 && r[i].first <= page_end) {
            r[out].second = std::max(r[out].second, r[i].second);
        } else {
            if (i > 0) out++;
            r[out] = r[i];
        }
    }
    if (!r.empty()) r.resize(out + 1);
}

// Everything the heap holds becomes old: frames closed to new buffers,
// their pages protected; new frames take the allocations to come.
void gen_promote_all() {
    if (!g_old_pages) {
        void* m = ::mmap(nullptr, g_heap_size >> 12, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (m == MAP_FAILED) {
            g_gen.enabled = false;
            return;
        }
        g_old_pages = static_cast<u8*>(m);
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_old_page_write;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGSEGV, &sa, &g_gen.previous);
    }
    size_t bump = heap_region_bump();
    g_gen.page_count = bump >> 12;
    g_gen.pages.assign(g_gen.page_count, OldPage{});
    g_gen.ranges.clear();
    g_gen.tables.clear();
    g_gen.node_free_heads.clear();
    g_gen.series_ends.clear();
    g_gen.old_bytes = 0;
    std::memset(g_old_pages, 0, g_gen.page_count);
    for (HeapRef r = g_mem.series_head; r; r = hptr<SeriesFrame>(r)->next) {
        auto* f = hptr<SeriesFrame>(r);
        old_block(r, PAGE_BUFFERS, f->first_buffer(), f->heap);
        g_gen.series_ends.push_back({r, f->end});
        g_gen.old_bytes += f->heap - f->first_buffer();
        f->end = f->heap;
    }
    for (HeapRef r = g_mem.big_head; r; r = hptr<BigFrame>(r)->next) {
        auto* f = hptr<BigFrame>(r);
        HeapRef b = heap_off(f->buffer());
        old_block(r, PAGE_BUFFERS, b, b + f->size + SERIES_OVERHEAD);
        g_gen.old_bytes += f->size;
    }
    for (HeapRef r = g_mem.node_head; r; r = hptr<NodeFrame>(r)->next) {
        auto* f = hptr<NodeFrame>(r);
        old_block(r, PAGE_NODES, f->first_slot_ref(), f->first_slot_ref() + f->capacity * 4);
        g_gen.node_free_heads.push_back({r, f->free_head});
        f->free_head = 0;
    }
    g_old_limit = static_cast<HeapRef>(bump);
    // New buffers and nodes go to new frames.
    g_mem.series_active = heap_off(series_frame_alloc());
    g_mem.node_active = heap_off(node_frame_alloc(NODE_FRAME_CAPACITY));
    merge_ranges();
    for (auto [lo, hi] : g_gen.ranges) ::mprotect(hptr(lo), hi - lo, PROT_READ);
    g_gen.minors = 0;
    g_gen.full_next = false;
}

// Before a full collection: every old page writable again, the closed
// frames open, and nothing counts as old while it runs.
void gen_open_all() {
    for (auto [lo, hi] : g_gen.ranges) ::mprotect(hptr(lo), hi - lo, PROT_READ | PROT_WRITE);
    for (auto [r, head] : g_gen.node_free_heads) hptr<NodeFrame>(r)->free_head = head;
    for (auto [r, end] : g_gen.series_ends) hptr<SeriesFrame>(r)->end = end;
    std::memset(g_old_pages, 0, g_gen.page_count);
    g_old_limit = 0;
}

// Ends the generation: every page writable, every frame open.
void gen_reset() {
    if (!g_old_limit) return;
    gen_open_all();
    g_gen.enabled = false;
    g_gen.page_count = 0;
    g_gen.ranges.clear();
    g_gen.tables.clear();
    g_gen.node_free_heads.clear();
    g_gen.series_ends.clear();
}

// Marks from every old buffer or node slot on a dirty page: what they
// refer to in the young part is reached, as from a root. A table header
// holds the nodes of its parts, not cells: the old tables are marked
// through by their own marker. Weak entries are left to the weak tables'
// settling: a purged one's cells may name nodes freed since.
void mark_dirty_pages() {
    g_root_label = "an old table";
    if (g_old_table_marker) {
        for (Node t : g_gen.tables) g_old_table_marker(t);
        drain();
    }
    g_root_label = "an old page";
    u8* const base = g_heap_base;
    for (size_t pg = 0; pg < g_gen.page_count; pg++) {
        if (g_old_pages[pg] != 2) continue;
        const OldPage& op = g_gen.pages[pg];
        HeapRef page_lo = static_cast<HeapRef>(pg << 12);
        HeapRef page_hi = page_lo + 4096;
        if (op.kind == PAGE_BUFFERS) {
            for (HeapRef p = op.first; p && p < op.stop && p < page_hi;) {
                auto* b = hptr<SeriesBuffer>(p);
                if ((b->flags & SERIES_IN_USE) && b->node && b->unit() == 16 &&
                    !(b->flags & SERIES_WEAK_ENTRIES))
                    mark_cell_run(b->head_cells(), b->tail_cells());
                p += b->size + SERIES_OVERHEAD;
            }
        } else if (op.kind == PAGE_NODES) {
            HeapRef lo = std::max(page_lo, op.first);
            HeapRef hi = std::min(page_hi, op.stop);
            for (HeapRef n = lo; n < hi; n += 4) {
                HeapRef v = *reinterpret_cast<u32*>(base + n);
                // Free links and old buffers need nothing.
                if (!v || heap_is_old(v) || v < 16) continue;
                auto* b = reinterpret_cast<SeriesBuffer*>(base + v);
                if (b->node != n) continue;
                SeriesBuffer* c = claim_node(base, n, 0, 0);
                if (!c) continue;
                if (c->unit() == 16 && !(c->flags & SERIES_WEAK_ENTRIES)) g_scan.push_back(n);
                if ((c->flags & SERIES_TABLE) && g_old_table_marker) g_old_table_marker(n);
            }
        }
        drain();
    }
}

// Whether the next collection is a full one: asked for, or the young part
// that survives has grown past the old one, or dirty pages abound.
bool gen_wants_full() {
    if (g_gen.full_next || g_gc.node_compaction_enabled) return true;
    if (g_gc.stress) return g_gen.minors >= 15;
    size_t dirty = 0;
    for (size_t pg = 0; pg < g_gen.page_count; pg++) dirty += g_old_pages[pg] == 2;
    return dirty * 4096 > g_gen.old_bytes / 4 + (256u << 10);
}

void gc_hook() {
    if (g_gc.enabled && !g_gc.active) gc_collect();
}
}  // namespace

void gc_init() {
    g_gc.active = false;
    g_gc.enabled = false;
    // Node-frame evacuation renumbers nodes. Value cells are rewritten during
    // the same collection, but a node handle held by native code across an
    // allocation would go stale, so evacuation runs only when asked for.
    g_gc.node_compaction_enabled = false;
    g_gc.node_compaction_setting = 5;
    // (The collection count goes on from an earlier start-up: notes kept
    // by it must not match the new heap's nodes.)
    g_gc.nodes_cycles = 0;
    const char* stress = std::getenv("ZAN_GC_STRESS");
    g_gc.stress = stress && *stress && *stress != '0';
    set_collect_hook(gc_hook);
    set_collect_stress(g_gc.stress);
}

void gc_collect() {
    if (g_gc.active) return;
    __atomic_store_n(&g_gc.active, true, __ATOMIC_SEQ_CST);
    bool minor = g_gen.enabled && g_old_limit && !gen_wants_full();
    if (g_gen.enabled && !minor && g_old_limit) gen_open_all();
    if (g_gc.node_compaction_enabled) node_frames_compact();
    g_relocating = !g_relocation.empty();
    if (minor) mark_dirty_pages();
    mark_roots();
    if (minor) externals_mark_every();
    settle_weak_tables();
    if (!g_relocation.empty()) cycles_remap(gc_relocate);
    // An external an old value holds is not seen by a minor collection.
    if (minor) externals_clear_marks();
    else externals_sweep();
    index_node_frames();
    sweep_series_frames();
    g_big_cursor = FreeCursor{};
    big_series_sweep(free_big_node);
    flush_cursor(g_big_cursor);
    release_freed();
    node_frames_release();
    g_relocation.clear();
    g_relocating = false;
    clear_fixed_marks();
    if (g_gen.enabled) {
        if (minor) {
            g_gen.minors++;
            g_gc.minor_cycles++;
        } else {
            gen_promote_all();
        }
    }
    memory_note_collection();
    if (minor && g_mem.young_survived > g_gen.old_bytes + (4u << 20)) g_gen.full_next = true;
    g_gc.series_cycles++;
    __atomic_store_n(&g_gc.active, false, __ATOMIC_SEQ_CST);
}

// Valgrind's tools cannot take the barrier's faults: they run without the
// generation. Their preloaded helpers name them.
static bool under_valgrind() {
    const char* p = std::getenv("LD_PRELOAD");
    return p && std::strstr(p, "vgpreload");
}

void gc_generation_start(bool by_default) {
    if (g_gc.active || g_old_limit) return;
    const char* e = std::getenv("ZAN_GENERATION");
    bool on = e && *e ? std::strcmp(e, "off") != 0 : by_default;
    g_gen.enabled = on && heap_page_size() == 4096 && !under_valgrind();
    if (const char* s = std::getenv("ZAN_GEN_OLD_SHARE"))
        g_mem.old_share = static_cast<u32>(std::atoi(s));
    g_old_generation_reset = gen_reset;
    if (g_gen.enabled) gen_promote_all();
}

// A write to a protected old page: the page becomes writable and dirty,
// and the write is done again. Only a syscall and plain loads and stores.
bool gc_old_page_fault(const siginfo_t* info) {
    if (!info || info->si_signo != SIGSEGV || info->si_code != SEGV_ACCERR || !g_old_pages)
        return false;
    auto a = reinterpret_cast<std::uintptr_t>(info->si_addr);
    auto base = reinterpret_cast<std::uintptr_t>(g_heap_base);
    if (a < base || a >= base + g_old_limit) return false;
    size_t pg = (a - base) >> 12;
    // (Another thread may have opened the page since: the write is then
    // simply done again.)
    volatile u8* state = g_old_pages;
    if (state[pg] == 0) return false;
    int saved_errno = errno;
    bool opened = ::mprotect(g_heap_base + (pg << 12), 4096, PROT_READ | PROT_WRITE) == 0;
    errno = saved_errno;
    if (!opened) return false;
    state[pg] = 2;
    return true;
}

bool gc_generation_on() { return g_old_limit != 0; }
void gc_collect_full() {
    g_gen.full_next = true;
    gc_collect();
}

void gc_add_mark_callback(MarkCallback cb) { g_callbacks.push_back(cb); }
void gc_remove_mark_callback(MarkCallback cb) {
    auto it = std::find(g_callbacks.begin(), g_callbacks.end(), cb);
    if (it != g_callbacks.end()) *it = nullptr;
}

void gc_add_weak_table(WeakTable table) { g_weak_tables.push_back(table); }

void gc_add_root(ValueCell* cell) { g_roots.push_back(cell); }
void gc_remove_root(ValueCell* cell) {
    // Roots are mostly scoped guards, so the one to drop is usually last.
    for (size_t i = g_roots.size(); i-- > 0;) {
        if (g_roots[i] == cell) {
            g_roots.erase(g_roots.begin() + static_cast<long>(i));
            return;
        }
    }
}

bool gc_mark_node(Node* slot) { return mark_buffer_of(slot); }
void gc_mark_cells(ValueCell* first, ValueCell* last) {
    mark_cell_run(first, last);
    if (g_gc.active) drain();
}
void gc_mark_series_cells(Node* slot) {
    mark_series_cells_deferred(slot);
    if (g_gc.active) drain();
}
Node gc_relocate(Node n) {
    auto it = g_relocation.find(n);
    return it == g_relocation.end() ? n : it->second;
}

void gc_set_table_marker(TableMarkFn fn) { g_table_marker = fn; }
void gc_set_old_table_marker(OldTableMarkFn fn) { g_old_table_marker = fn; }
void gc_register_fixed(Node node) { g_fixed.push_back(node); }

}  // namespace zan
