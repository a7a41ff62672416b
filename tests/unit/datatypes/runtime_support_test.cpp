// Support routines for compiled code: tails, boot cells, argument checks,
// word and slot access, calls by index, path evaluation, switch lookup,
// limited form, the stack reports and the collector's view of the datatypes.
#include "dt_test_support.h"

namespace zan::test {
namespace {

// Shares the fixture's setup; the tests below push and unwind their own stack frames.
class RuntimeSupportTest : public DtTest {};

TEST_F(RuntimeSupportTest, ToIntegerChecksTheRange) {
    // Builds a float cell so that rt_to_integer sees each value as a float! rather than an
    // integer!.
    auto f = [](double d) {
        ValueCell c;
        cell_init(&c, TYPE_FLOAT);
        c.put_float(d);
        return c;
    };
    // The range test applies to the unrounded value, while in-range values are truncated toward
    // zero. -2.7 gives -2 and 2147483647.0 passes. 2147483647.9 raises even though truncating it
    // would give 2147483647, and -2147483648.5 raises at the low end.
    ValueCell a = f(-2.7), b = f(2147483647.9), c = f(-2147483648.5), d = f(2147483647.0);
    EXPECT_EQ(rt_to_integer(&a), -2);
    EXPECT_EQ(rt_to_integer(&d), 2147483647);
    EXPECT_EQ(error_of([&] { rt_to_integer(&b); }), Err::script_out_of_range);
    EXPECT_EQ(error_of([&] { rt_to_integer(&c); }), Err::script_out_of_range);
    // An integer cell comes back unchanged, with no range check.
    ValueCell i = integer(-5);
    EXPECT_EQ(rt_to_integer(&i), -5);
}

TEST_F(RuntimeSupportTest, CellAndTailHelpers) {
    ValueCell a = integer(1);
    // Copying a cell onto itself must leave its value intact.
    cell_copy(&a, &a);
    EXPECT_EQ(dt::int_get(&a), 1);
    ValueCell* b = block_push_new(1);
    // The block starts with room for one cell, so these 40 tail allocations must grow the block's
    // buffer.
    for (int i = 0; i < 40; i++) *block_alloc_tail(b) = integer(i);
    EXPECT_EQ(block_length(b), 40);
    EXPECT_EQ(dt::int_get(block_cell_at(b, 39)), 39);
    u8 buf[13] = {'a', 'b', 'c'};
    // The first 3 bytes are repeated to fill 4 units, which writes 12 bytes into the 13-byte
    // buffer.
    mem_replicate(buf, 3, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "abcabcabcabc");
    mem_replicate(buf, 0, 5);  // an empty unit: nothing written, and it returns
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 12), "abcabcabcabc");
    ValueCell* s = str("x");
    // Two levels add 8 spaces after "x", and the result is the limit left over: 100 - 8 = 92.
    EXPECT_EQ(mold_indent(s, 2, 100), 92);
    EXPECT_EQ(text(s), "x        ");
    ValueCell* t = str("hello");
    // Copies 3 units starting at index 1 of "hello", which gives "ell" in a new buffer of 3 used
    // bytes.
    Node n = series_alloc_like(t, 1, 3);
    EXPECT_EQ(node_buffer(n)->used_bytes(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node_buffer(n)->head_ptr()), 3), "ell");
    // The binary lives in a pushed stack cell, and its node is read back from data2.
    ValueCell* held = unset_push();
    cell_init(held, TYPE_BINARY, 0, alloc_bytes(16));
    Node bn = held->data2;
    // Ten tail allocations of 5 units each, starting from a 16-byte binary, give 50 used bytes.
    for (int i = 0; i < 10; i++) std::memcpy(series_alloc_tail_units(node_buffer(bn), 5), "12345", 5);
    EXPECT_EQ(node_buffer(bn)->used_bytes(), 50u);
}

// A block copied empty is most often filled next: its first appends stay in
// its buffer, and the values the appends leave are the ones given.
TEST_F(RuntimeSupportTest, AnEmptyBlockCopyTakesItsFirstAppendsInPlace) {
    ValueCell* source = blk({});
    ValueCell* copy = unset_push();
    // An empty copy made from an empty source: index 0, length 0.
    cell_init(copy, TYPE_BLOCK, 0, series_alloc_like(source, 0, 0));
    EXPECT_EQ(block_length(copy), 0);
    SeriesBuffer* first = series_of(copy);
    for (int i = 0; i < 4; i++) {
        ValueCell v = integer(i * 10);
        block_append_value(copy, &v);
        EXPECT_EQ(series_of(copy), first) << "append " << i << " moved the block";
    }
    // This fifth append may move the buffer, so only the values are checked after it.
    ValueCell v = integer(40);
    block_append_value(copy, &v);
    ASSERT_EQ(block_length(copy), 5);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(dt::int_get(block_cell_at(copy, i)), static_cast<i32>(i) * 10);
    // The source block is never touched by appends to its copy.
    EXPECT_EQ(block_length(source), 0);
}

TEST_F(RuntimeSupportTest, BootCellsAreRootBlockCells) {
    ValueCell* root = block_head_ptr(&g_root_block);
    // Boot cell i sits at g_boot_cells_first + i in the root block's cells.
    EXPECT_EQ(boot_cell_at(0), root + g_boot_cells_first);
    ValueCell* c = boot_cell_at(3);
    // boot_cell_data(i) reads the data1 field of boot cell i.
    EXPECT_EQ(boot_cell_data(3), c->data1);
}

TEST_F(RuntimeSupportTest, ArgumentChecks) {
    ValueCell ts;
    cell_init(&ts, TYPE_TYPESET);
    u8 bits[12] = {};
    // Type t's bit lives in byte t >> 3 with the high bit first; type 10, for example, would set
    // mask 0x20 in byte 1. The 12 bytes are copied into data1.
    bits[TYPE_BLOCK >> 3] |= 0x80 >> (TYPE_BLOCK & 7);
    std::memcpy(&ts.data1, bits, 12);
    ValueCell* b = blk({});
    // A value whose type is in the set is returned as it is.
    EXPECT_EQ(rt_check_arg_type(&ts, 0, b), b);
    ValueCell n = g_none_cell;
    EXPECT_EQ(error_of([&] { rt_check_arg_type(&ts, 0, &n); }), Err::script_expect_arg);
    // With the refinement false, the argument is passed without being checked against the typeset.
    EXPECT_EQ(rt_check_refinement_arg(&g_false_cell, &ts, 0, &n), &n);
    EXPECT_EQ(error_of([&] { rt_check_not_unset(0, const_cast<ValueCell*>(&g_unset_cell)); }),
              Err::script_expect_arg);
    // A native frame whose three pushed cells are arguments 0 to 2.
    stack_mark_native(g_words.n.body);
    ValueCell r = g_false_cell, x = integer(1);
    stack_push(&r);
    stack_push(&x);
    stack_push(&x);
    // A false refinement sets the argument cells 1 and 2 to none.
    rt_init_refinement(&g_false_cell, 0, 2);
    EXPECT_EQ(stack_arg(1)->type(), TYPE_NONE);
    EXPECT_EQ(stack_arg(2)->type(), TYPE_NONE);
    // A true refinement leaves the refinement slot itself with data1 equal to 1.
    rt_init_refinement(&g_true_cell, 0, 2);
    EXPECT_EQ(stack_arg(0)->data1, 1u);
    stack_unwind();
}

TEST_F(RuntimeSupportTest, WordsAndSlots) {
    ValueCell w = *word_load("slot-word");
    // A word with no value set cannot be read.
    EXPECT_EQ(error_of([&] { rt_get_word(&w); }), Err::script_no_value);
    stack_mark_native(g_words.n.body);
    ValueCell v = integer(9);
    stack_push(&v);
    // The word takes its value from the top of the data stack, here 9.
    rt_set_word(&w);
    EXPECT_EQ(dt::int_get(rt_get_word(&w)), 9);
    unset_push();
    // An unset value on the top of the stack cannot be set into a word.
    EXPECT_EQ(error_of([&] { rt_set_word(&w); }), Err::script_need_value);
    stack_unwind();
    Node ctx = context_make_from_block(blk({word("p"), word("q")}), false, false, CTX_OBJECT);
    cell_init(unset_push(), TYPE_OBJECT, ctx);
    stack_mark_native(g_words.n.body);
    ValueCell seven = integer(7);
    stack_push(&seven);
    // Stores the top of the stack, 7, into slot 1, the slot of q.
    rt_set_ctx_slot(ctx, 1);
    EXPECT_EQ(dt::int_get(rt_ctx_slot_ptr(ctx, 1)), 7);
    unset_push();
    // Stores the unset on top into slot 0 and marks p's word WORD_ASSIGNED.
    rt_store_ctx_slot_reset(ctx, 0);
    EXPECT_EQ(rt_ctx_slot_ptr(ctx, 0)->type(), TYPE_UNSET);
    EXPECT_TRUE(context_word_at(ctx, 0)->header & WORD_ASSIGNED);
    stack_unwind();
    Node fn = context_make_from_block(blk({word("arg")}), true, false, CTX_FUNCTION);
    cell_init(unset_push(), TYPE_OBJECT, fn);
    // Reading or pushing a function context's slot raises not-defined.
    EXPECT_EQ(error_of([&] { rt_ctx_slot_ptr(fn, 0); }), Err::script_not_defined);
    EXPECT_EQ(error_of([&] { context_push_value(fn, 0); }), Err::script_not_defined);
}

TEST_F(RuntimeSupportTest, CallByIndexPassesRefinementPositions) {
    // copy/part through the generic table: refinement 1 (/part) is true.
    ValueCell* s = str("abcdef");
    ValueCell two = integer(2);
    stack_mark_native(g_words.n.body);
    stack_push(s);
    stack_push(&two);
    RtRefinement refs[3] = {{&g_true_cell, 1, 1, 1}, {&g_false_cell, 2, 2, 0},
                            {&g_false_cell, 3, 2, 1}};
    // Only the first refinement is true, so the call copies 2 units of "abcdef", giving "ab".
    rt_call_by_index(ACT_COPY, CALL_ACTION, 3, refs);
    EXPECT_EQ(text(stack_result()), "ab");
    stack_unwind();
}

TEST_F(RuntimeSupportTest, EvalPathThroughBlocks) {
    ValueCell inner = *blk({word("k"), integer(5)});
    ValueCell* outer = blk({word("in"), inner});
    ValueCell holder = word("holder");
    ValueCell* hv = stack_push(&holder);
    // holder's value becomes the outer block [in [k 5]].
    context_set(hv, outer);
    ValueCell* path = blk({holder, word("in"), word("k")}, {}, TYPE_PATH);
    ValueCell e1 = word("in"), e2 = word("k");
    ValueCell* elements[] = {&e1, &e2};
    stack_mark_native(g_words.n.body);
    unset_push();
    // Reading holder/in/k walks the outer block and then the inner block to reach 5.
    ValueCell* r = rt_eval_path(false, path, &holder, elements, 2);
    EXPECT_EQ(dt::int_get(r), 5);
    ValueCell six = integer(6);
    *stack_result() = six;
    // Setting the path writes the stack result, 6, into the inner block; the mold below shows that
    // inner shares the series changed.
    rt_eval_path(true, path, &holder, elements, 2);
    stack_unwind();
    EXPECT_EQ(mold(inner), "[k 6]");
}

TEST_F(RuntimeSupportTest, SwitchFind) {
    ValueCell a = word("a"), b = word("b");
    // Words a and b are followed by their blocks, and the trailing string is the last value.
    ValueCell* cases = blk({a, *blk({integer(1)}), b, *blk({integer(2)}), *str("last")});
    auto find = [&](ValueCell v, bool push, bool to_block, ValueCell* cs) {
        stack_mark_native(g_words.n.body);
        stack_push(&v);
        stack_push(cs);
        ValueCell* r = rt_switch_find(push, to_block);
        ValueCell out = *r;
        stack_unwind();
        stack_pop(1);
        return out;
    };
    // Matching b returns the block that follows it.
    EXPECT_EQ(mold(find(b, false, false, cases)), "[2]");
    ValueCell last = *str("last");
    EXPECT_EQ(mold(find(last, true, false, cases)), "\"last\"");
    // A value that matches nothing gives none.
    EXPECT_EQ(find(word("zz"), false, false, cases).type(), TYPE_NONE);
    ValueCell* with_block = blk({*blk({integer(1)}), *str("x")});
    // A block value finds no match among the cases.
    EXPECT_EQ(find(*blk({integer(1)}), true, false, with_block).type(), TYPE_NONE);
    ValueCell* words = blk({a, b, *blk({integer(3)})});
    // With to_block set, a is followed by b before any block, and the match falls through to the
    // next block, [3].
    EXPECT_EQ(mold(find(a, true, true, words)), "[3]");
}

TEST_F(RuntimeSupportTest, FormLimited) {
    ValueCell* b = blk({word("alpha"), word("beta")});
    // A limit of 7 cuts the formed text at "alpha b"; a limit of 0 forms it whole.
    EXPECT_EQ(text(rt_form_limited(b, 7)), "alpha b");
    EXPECT_EQ(text(rt_form_limited(b, 0)), "alpha beta");
}

TEST_F(RuntimeSupportTest, CallingWordPassesBodyFrames) {
    ValueCell outer = *word_load("outer-fn");
    ValueCell inner = *word_load("inner-fn");
    stack_mark_native(&outer);
    stack_mark_native(&inner);
    stack_mark_native(g_words.n.body);
    // Native body frames are passed over to reach the nearest named frame, inner-fn.
    EXPECT_STREQ(symbol_to_cstr(stack_calling_word()->data2), "inner-fn");
    stack_unwind();
    stack_unwind();
    stack_unwind();
    // Once every frame is unwound, the calling word reports "<not-found>".
    EXPECT_STREQ(symbol_to_cstr(stack_calling_word()->data2), "<not-found>");
}

TEST_F(RuntimeSupportTest, StackTraces) {
    ValueCell outer = *word_load("trace-outer");
    ValueCell inner = *word_load("trace-inner");
    stack_mark_native(&outer);
    stack_mark_native(g_words.n.anon);
    stack_mark_native(&inner);
    // Level 1 keeps only calls whose word holds a function!; level 2 all.
    ValueCell* words = blk({});
    // Neither word holds a function!, so level 1 keeps no entries.
    stack_trace_words(1, words, g_stack.ctop);
    EXPECT_EQ(block_length(words), 0);
    stack_trace_words(2, words, g_stack.ctop);
    // Level 2 lists the named calls and leaves out the anonymous frame.
    EXPECT_EQ(mold(*words), "[trace-outer trace-inner]");
    ValueCell* out = str("");
    ValueCell pos = integer(static_cast<i32>(g_stack.ctop - g_stack.cbottom));
    // "trace-outer trace-inner " is 11 + 1 + 11 + 1 = 24 characters, so the limit left over is 76.
    EXPECT_EQ(stack_trace_block(2, &pos, out, 100), 100 - 24);
    EXPECT_EQ(text(out), "trace-outer trace-inner ");
    stack_unwind();
    stack_unwind();
    stack_unwind();
}

TEST_F(RuntimeSupportTest, ErrorsRaisedUnderAGuardCarryTheCallingWord) {
    ValueCell name = *word_load("failing-fn");
    // A try marker lies below the named frame, so the raised error is caught here.
    stack_mark_try(nullptr);
    stack_mark_native(&name);
    ValueCell none = g_none_cell;
    bool raised = false;
    try {
        action_lookup(TYPE_NONE, &none, ACT_APPEND);
    } catch (const ThrowSignal& s) {
        raised = s.code == THROW_ERROR;
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(g_raw_error, Err::script_expect_arg);
    // The raise unwinds every call frame, down to the bottom of the call stack.
    EXPECT_EQ(g_stack.ctop, g_stack.cbottom);
    // The error value waits on the data stack for the try handler.
    EXPECT_EQ(stack_top_value()->type(), TYPE_ERROR);
}

}  // namespace
}  // namespace zan::test
