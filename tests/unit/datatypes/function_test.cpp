// function!, routine!, native!, action! and op!.
#include "fn_test_support.h"

#include <algorithm>
#include <functional>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function_spec_memo.h"

namespace zan::test {
namespace {

// Adds nothing to FnTest. Every test below uses its helpers (make_func, load1, mold, reflect,
// error_of, caught) and its value stack as they are.
class FunctionTest : public FnTest {};

// Form gives only a placeholder. Mold gives the source-like form, with the spec and body blocks
// written next to each other and no space between them.
TEST_F(FunctionTest, MakeFormMoldAndReflect) {
    ValueCell* f = make_func("[a b] [a b: 2]");
    EXPECT_EQ(f->type(), TYPE_FUNCTION);
    EXPECT_EQ(form(*f), "?function?");
    EXPECT_EQ(mold(*f), "func [a b][a b: 2]");
    // A copy of the function's spec: changing it leaves the function alone.
    ValueCell spec = reflect(*f, "spec");
    // data2 holds the series node, so the copy is checked to have its own node before it is
    // emptied and the spec is read again.
    EXPECT_NE(spec.data2, f->data2);
    EXPECT_EQ(mold(spec), "[a b]");
    block_set_tail(&spec, 0);
    EXPECT_EQ(mold(reflect(*f, "spec")), "[a b]");
    EXPECT_EQ(mold(reflect(*f, "body")), "[a b: 2]");
    // Each word in the words block carries the function's data1, the context node. Two words are
    // checked because the spec has two.
    ValueCell words = reflect(*f, "words");
    EXPECT_EQ(mold(words), "[a b]");
    for (i32 i = 0; i < 2; i++) {
        ValueCell* w = block_cell_at(&words, static_cast<u32>(i));
        EXPECT_EQ(w->data1, f->data1) << "word " << i << " bound to the function";
    }
    // An unknown reflector is not reported as a script error; it raises internal_not_done.
    EXPECT_EQ(error_of([&] { reflect(*f, "nothing"); }), Err::internal_not_done);
    // The context's owner cell holds the function.
    EXPECT_EQ(context_owner(f->data1)->data3, f->data3);
}

// With a null body and zeros for the last four arguments, function_create still makes a function.
// The body cell is none, and entry and extra stay unset instead of holding integer 0.
TEST_F(FunctionTest, MoldWithoutBodyAndFlags) {
    ValueCell* spec = load1("[x]");
    function_create(spec, nullptr, 0, 0, 0, 0);
    // function_create leaves the new function on top of the stack. The cell is copied out so that
    // later pushes cannot change what the test reads.
    ValueCell f = *stack_top_value();
    EXPECT_EQ(mold(f), "func [x] none");
    EXPECT_EQ(function_more(&f, MORE_BODY)->type(), TYPE_NONE);
    EXPECT_EQ(function_more(&f, MORE_ENTRY)->type(), TYPE_UNSET);
    EXPECT_EQ(function_more(&f, MORE_EXTRA)->type(), TYPE_UNSET);
    // A block as the first spec item is read as attributes. trace sets FUNCTION_TRACE, and
    // no-trace sets FUNCTION_NO_TRACE without it. The unknown word other raises no error.
    ValueCell* traced = make_func("[[trace] a] []");
    EXPECT_TRUE(traced->header & FUNCTION_TRACE);
    ValueCell* quiet = make_func("[[no-trace other] a] []");
    EXPECT_TRUE(quiet->header & FUNCTION_NO_TRACE);
    EXPECT_FALSE(quiet->header & FUNCTION_TRACE);
}

// Checks three levels: the body, the block inside it and the paren inside that block each get a
// new series node.
TEST_F(FunctionTest, BodyIsADeepCopyBoundToTheContext) {
    ValueCell* spec = load1("[a]");
    ValueCell* body = load1("[a [a (a)]]");
    function_create(spec, body, 0, 0, 0, 0);
    ValueCell f = *stack_top_value();
    ValueCell fbody = *function_more(&f, MORE_BODY);
    EXPECT_NE(fbody.data2, body->data2);
    ValueCell* inner = block_cell_at(&fbody, 1);
    ValueCell* orig_inner = block_cell_at(body, 1);
    EXPECT_NE(inner->data2, orig_inner->data2);
    ValueCell* paren = block_cell_at(inner, 1);
    EXPECT_NE(paren->data2, block_cell_at(orig_inner, 1)->data2);
    // Every a, nested ones too, is bound to the function's context.
    EXPECT_EQ(block_cell_at(&fbody, 0)->data1, f.data1);
    EXPECT_EQ(block_cell_at(inner, 0)->data1, f.data1);
    EXPECT_EQ(block_cell_at(paren, 0)->data1, f.data1);
    // Changing the original leaves the function alone.
    ValueCell one = integer(1);
    // Appending to the source body after the function exists must not reach the copy, whose length
    // stays at 2.
    block_append_cell(body, &one);
    EXPECT_EQ(block_length(&fbody), 2);
}

// Only the cells from the spec's index onward are copied, so the word skipped, at index 0, is not
// in the function's spec.
TEST_F(FunctionTest, SpecFromAPositionIsCopied) {
    ValueCell* spec = load1("[skipped a b]");
    series_set_index(spec, 1);
    ValueCell* body = load1("[]");
    function_create(spec, body, 0, 0, 0, 0);
    ValueCell f = *stack_top_value();
    EXPECT_NE(f.data2, spec->data2);
    EXPECT_EQ(mold(reflect(f, "spec")), "[a b]");
}

// The type block [integer!] nested in the spec is copied as well, not shared; its series node is
// compared separately from the outer one.
TEST_F(FunctionTest, SpecIsTheFunctionsOwnDeepCopy) {
    ValueCell* spec = load1("[a [integer!] b]");
    function_create(spec, nullptr, 0, 0, 0, 0);
    ValueCell f = *stack_top_value();
    EXPECT_NE(f.data2, spec->data2);
    ValueCell own = reflect(f, "spec");
    EXPECT_NE(block_cell_at(&own, 1)->data2, block_cell_at(spec, 1)->data2);
    // Changing the block the function was made from, type block too,
    // changes neither its spec nor the context made from it.
    block_set_tail(block_cell_at(spec, 1), 0);
    block_set_tail(spec, 1);
    EXPECT_EQ(mold(reflect(f, "spec")), "[a [integer!] b]");
    EXPECT_EQ(mold(f), "func [a [integer!] b] none");
    EXPECT_EQ(mold(reflect(f, "words")), "[a b]");
}

// Functions made from equal specs share one copy of the spec only when
// nothing the memo's key leaves out (doc strings, line breaks) differs;
// each molds its spec as it was written.
TEST_F(FunctionTest, FunctionsOfOnePlainSpecShareItsCopy) {
    // Each row makes one pair of functions. shared says whether they hold the same spec series,
    // and second_spec is how the second function's spec must mold.
    struct Case {
        const char* first;
        const char* second;
        bool shared;
        const char* second_spec;  // the mold of the second function's spec
    };
    // Only the first row shares, even though its bodies differ. A doc string, even an equal one,
    // or a line break anywhere in the spec (nested type blocks included) keeps each function on
    // its own copy. That copy molds the line break with four-space indentation.
    const Case cases[] = {
        {"[p q /r s] [p]", "[p q /r s] [q]", true, "[p q /r s]"},
        {"[\"one\" p] [p]", "[\"two\" p] [p]", false, "[\"two\" p]"},
        {"[\"one\" p] [p]", "[\"one\" p] [p]", false, "[\"one\" p]"},
        {"[p q] [p]", "[p\n q] [p]", false, "[p\n    q\n]"},
        {"[p [integer!]] [p]", "[p [\n integer!]] [p]", false, "[p [\n    integer!\n]]"},
    };
    for (const Case& c : cases) {
        ValueCell* f = make_func(c.first);
        ValueCell* g = make_func(c.second);
        // Sharing is tested by identity of the spec series node in data2.
        EXPECT_EQ(f->data2 == g->data2, c.shared) << c.first << " / " << c.second;
        EXPECT_EQ(mold(reflect(*g, "spec")), c.second_spec) << c.second;
    }
}

// When the caller passes a context, function_create returns that same node. It stores entry 77 and
// extra 5 as integer cells in the more block.
TEST_F(FunctionTest, CompiledFunctionKeepsItsEntryAndBody) {
    ValueCell* spec = load1("[x]");
    ValueCell* body = load1("[x + 1]");
    Node ctx = context_make_from_block(spec, true, false, CTX_FUNCTION);
    Node got = function_create(spec, body, ctx, 77, 5, 0);
    EXPECT_EQ(got, ctx);
    ValueCell f = *stack_top_value();
    EXPECT_EQ(integer_get(function_more(&f, MORE_ENTRY)), 77);
    EXPECT_EQ(integer_get(function_more(&f, MORE_EXTRA)), 5);
    EXPECT_EQ(mold(reflect(f, "body")), "[x + 1]");
    // A context given by the maker is not bound by function_create.
    EXPECT_NE(block_cell_at(function_more(&f, MORE_BODY), 0)->data1, ctx);
}

// Rows: a single item, a string where the body goes, a third block, and an integer where the spec
// goes. Each gives script_bad_func_def, and so does a bare integer passed as the whole definition.
TEST_F(FunctionTest, MakeRejectsBadDefinitions) {
    const char* bad[] = {"[[a]]", "[[a] \"x\"]", "[[a] [b] [c]]", "[1 [b]]"};
    for (const char* src : bad) {
        ValueCell* s = load1(src);
        EXPECT_EQ(error_of([&] { function_make(s, s, TYPE_FUNCTION); }), Err::script_bad_func_def)
            << src;
    }
    ValueCell* i = stack_push_cell();
    integer_box(i, 3);
    EXPECT_EQ(error_of([&] { function_make(i, i, TYPE_FUNCTION); }), Err::script_bad_func_def);
}

// One spec and the error function_check_spec must raise for it.
struct SpecCase {
    const char* spec;
    Err expected;  // internal_not_done: the spec is valid
};

// The rows set out the rules. A name may appear only once, whether as word, refinement or
// lit-word. A type block must follow its word directly, not a doc string. return: comes after
// every argument, takes one block and appears once. /local takes plain words, and no refinement
// may follow it. Refinements take no type block. Other set-words, integers and a leading block
// holding an integer are refused.
TEST_F(FunctionTest, SpecChecks) {
    const SpecCase cases[] = {
        {"[a b /ref c \"doc\" /local d e]", Err::internal_not_done},
        {"[\"doc\" a [integer!] \"about a\" return: [integer!]]", Err::internal_not_done},
        {"[a return: [block!] /local x]", Err::internal_not_done},
        {"[a [integer! number!]]", Err::internal_not_done},
        {"[a a]", Err::script_dup_vars},
        {"[a /a]", Err::script_dup_vars},
        {"[a 'a]", Err::script_dup_vars},
        {"[a [foo]]", Err::script_invalid_type_spec},
        {"[a \"doc\" [integer!]]", Err::script_bad_func_def},
        {"[return: [integer!] a]", Err::script_bad_func_def},
        {"[/local a: 1]", Err::script_bad_func_def},
        {"[/local 'a]", Err::script_bad_func_def},
        {"[/local a /ref]", Err::script_bad_func_def},
        {"[return: [integer!] /ref]", Err::script_bad_func_def},
        {"[return: a]", Err::script_bad_func_def},
        {"[return: [integer!] return: [integer!]]", Err::script_bad_func_def},
        {"[result: [integer!]]", Err::script_bad_func_def},
        {"[/ref [integer!]]", Err::script_bad_func_def},
        {"[[1] a]", Err::script_bad_func_def},
        {"[a 1]", Err::script_bad_func_def},
    };
    // number! is a typeset in the environment; give the word one.
    ValueCell nw = *word_load("number!");
    // An empty typeset is enough for the row [a [integer! number!]] to pass the type check.
    ValueCell ts;
    cell_init(&ts, TYPE_TYPESET);
    context_set(&nw, &ts);
    for (const SpecCase& c : cases) {
        ValueCell* s = load1(c.spec);
        if (c.expected == Err::internal_not_done) {
            function_check_spec(s);
        } else {
            EXPECT_EQ(error_of([&] { function_check_spec(s); }), c.expected) << c.spec;
        }
        // Moves the stack top back to the loaded spec's slot, dropping the spec and anything the
        // check pushed, so every row starts from the same depth.
        g_stack.top = s;
    }
}

// x and /X count as the same name, so names are compared without case. The error's first argument
// is the later of the two, molded as written.
TEST_F(FunctionTest, DuplicateNamesAreReportedWithTheWord) {
    ValueCell* s = load1("[x y /X]");
    ValueCell err = caught([&] { function_check_spec(s); });
    EXPECT_EQ(id_of(err), "dup-vars");
    EXPECT_EQ(mold(*error_field(&err, ERR_FIELD_ARG1)), "/X");
}

// Two functions made from the same source still differ, while a copy of one cell equals it. Only
// equality is defined: CMP_LESSER, like a comparison with an integer, gives CMP_NOT_COMPARABLE.
TEST_F(FunctionTest, CompareIsIdentity) {
    ValueCell* f = make_func("[a] [a]");
    ValueCell* g = make_func("[a] [a]");
    ValueCell copy = *f;
    // function_compare gives 0 for equal, while action_compare answers with a boolean, for plain
    // and strict equality alike.
    EXPECT_EQ(function_compare(f, &copy, CMP_EQUAL), 0);
    EXPECT_NE(function_compare(f, g, CMP_EQUAL), 0);
    EXPECT_FALSE(action_compare(f, g, CMP_EQUAL));
    EXPECT_TRUE(action_compare(f, &copy, CMP_STRICT_EQUAL));
    ValueCell i = integer(1);
    EXPECT_EQ(function_compare(f, &i, CMP_EQUAL), CMP_NOT_COMPARABLE);
    EXPECT_EQ(function_compare(f, &copy, CMP_LESSER), CMP_NOT_COMPARABLE);
}

// function_push_unused_refinement(3) pushes exactly three cells: false first, then none for the
// rest.
TEST_F(FunctionTest, UnusedRefinementsAndLocalArity) {
    ValueCell* before = g_stack.top;
    function_push_unused_refinement(3);
    ASSERT_EQ(g_stack.top - before, 3);
    EXPECT_EQ(mold(before[0]), "false");
    EXPECT_EQ(before[1].type(), TYPE_NONE);
    EXPECT_EQ(before[2].type(), TYPE_NONE);
    // Drops those three cells again before the arity cases.
    g_stack.top = before;

    // start is a cell index into the spec series. [a b] gives -1 when required is true and 0 when
    // it is false. The doc string and type block in the second row leave the count at 3, as in the
    // first row.
    struct Case {
        const char* spec;
        u32 start;
        bool required;
        i32 expected;
    } cases[] = {
        {"[a /local b c]", 0, false, 3},
        {"[a /local b \"doc\" c [integer!]]", 0, false, 3},
        {"[a /local]", 0, false, 1},
        {"[a b]", 0, true, -1},
        {"[a b]", 0, false, 0},
        {"[/local x]", 1, false, 0},
        {"[w o n /Local x y]", 0, false, 3},
    };
    for (const Case& c : cases) {
        ValueCell* s = load1(c.spec);
        EXPECT_EQ(function_refinement_arity(s->data2, c.start, c.required), c.expected) << c.spec;
    }
}

// The rows set out the rules. Set-words anywhere in the body, nested blocks and parens included,
// are added after /local, as are words taken by foreach, repeat and remove-each; each name is
// added once, in first-seen order. Argument names, names already local and words listed after
// /extern are left out, with names compared without case. /extern and its words are dropped, and
// /local is written in every row, even with nothing after it.
TEST_F(FunctionTest, CollectLocals) {
    struct Case {
        const char* spec;
        const char* body;
        const char* expected;
    } cases[] = {
        {"[a]", "[b: 1 foreach x s [c: [d: 2] (e: 3)] a: 4 b: 5]",
         "[a /local b x c d e]"},
        {"[a /local z]", "[z: 1 y: 2]", "[a /local z y]"},
        {"[a /extern c e]", "[c: 1 d: 2 e: 3]", "[a /local d]"},
        {"[a /extern c /ref r]", "[c: 1 r: 2]", "[a /ref r /local]"},
        {"[]", "[repeat i 3 [] remove-each [k v] m []]", "[/local i k v]"},
        {"[a]", "[]", "[a /local]"},
        {"[\"doc\" a [integer!] /local]", "[A: 1 x: 2 X: 3 (y: 4)]",
         "[\"doc\" a [integer!] /local x y]"},
        {"[a /extern b /ref]", "[b: 1 B: 2 q: 3]", "[a /ref /local q]"},
    };
    for (const Case& c : cases) {
        ValueCell* spec = load1(c.spec);
        ValueCell* body = load1(c.body);
        ValueCell* r = function_collect_locals(spec, body);
        EXPECT_EQ(mold(*r), c.expected) << c.spec << " " << c.body;
        // The result is a new series, so the spec passed in is not changed.
        EXPECT_NE(r->data2, spec->data2);
        // Resets the stack to the spec's slot, dropping the spec, body and result before the next
        // row.
        g_stack.top = spec;
    }
    // A non-word after /extern raises script_bad_func_extern.
    ValueCell* spec = load1("[a /extern 1]");
    ValueCell* body = load1("[]");
    EXPECT_EQ(error_of([&] { function_collect_locals(spec, body); }), Err::script_bad_func_extern);
}

// Contexts of functions made from equal specs share one word table, never
// their values: each body is bound to its own function's context.
TEST_F(FunctionTest, FunctionsOfOneSpecShareTheWordTableNotTheContext) {
    // f1 and f2 have the same spec and other has a different one, so only the first two may share
    // a word table.
    ValueCell* f1 = make_func("[a b /local c] [c: a [b c]]");
    ValueCell* f2 = make_func("[a b /local c] [c: a [b c]]");
    ValueCell* other = make_func("[a c] [a]");
    Node t1 = context_word_table(context_cell(f1->data1));
    // Sharing stops at the table: each function still has its own context node in data1.
    EXPECT_NE(f1->data1, f2->data1);
    EXPECT_EQ(t1, context_word_table(context_cell(f2->data1)));
    EXPECT_NE(t1, context_word_table(context_cell(other->data1)));
    // For both functions, the words c, a, b and c in the body, the nested block included, are
    // bound to that function's own context and not to the other's.
    for (ValueCell* f : {f1, f2}) {
        ValueCell body = *function_more(f, MORE_BODY);
        ValueCell* inner = block_cell_at(&body, 2);
        for (ValueCell* w : {block_cell_at(&body, 0), block_cell_at(&body, 1),
                             block_cell_at(inner, 0), block_cell_at(inner, 1)})
            EXPECT_EQ(w->data1, f->data1) << mold(*w);
        EXPECT_EQ(context_owner(f->data1)->data3, f->data3);
        ValueCell words = reflect(*f, "words");
        // /local appears among the words as the plain word local, so c sits at index 3.
        EXPECT_EQ(mold(words), "[a b local c]");
        EXPECT_EQ(block_cell_at(&words, 3)->data1, f->data1);
    }
    // A spec of the same shape with a fault is refused as always.
    EXPECT_EQ(error_of([&] { make_func("[a a /local c] [a]"); }), Err::script_dup_vars);
}

// The key of a spec follows what a function is made from: the cells' kinds
// and names, nested blocks, and the values of the words in them.
TEST_F(FunctionTest, SpecKeysFollowContentAndTypeWordValues) {
    // Keys the block from index 0 and pops the loaded block, so each call leaves the stack level.
    // Returns whether a key could be made.
    auto key = [&](const char* src, SpecKey& k) {
        ValueCell* s = load1(src);
        bool ok = spec_key_make(block_node(s), 0, k);
        stack_pop(1);
        return ok;
    };
    // Two keys are equal when count, hash and every word entry match.
    auto same = [](const SpecKey& x, const SpecKey& y) {
        return x.count == y.count && x.hash == y.hash &&
               std::equal(x.words, x.words + x.count, y.words);
    };
    // Names, the word kind (b against :b) and type words change the key, but doc strings do not.
    // So equal keys alone do not decide sharing, as the doc string rows in
    // FunctionsOfOnePlainSpecShareItsCopy show.
    struct Case {
        const char* one;
        const char* two;
        bool equal;
    } cases[] = {
        {"[a b]", "[a b]", true},
        {"[a b]", "[a c]", false},
        {"[a b]", "[a :b]", false},
        {"[\"one\" a]", "[\"two\" a]", true},
        {"[a [integer!]]", "[a [integer!]]", true},
        {"[a [integer!]]", "[a [string!]]", false},
        {"[a /ref b]", "[a /ref]", false},
        {"[]", "[]", true},
    };
    for (const Case& c : cases) {
        SpecKey k1, k2;
        ASSERT_TRUE(key(c.one, k1)) << c.one;
        ASSERT_TRUE(key(c.two, k2)) << c.two;
        EXPECT_EQ(same(k1, k2), c.equal) << c.one << " " << c.two;
    }
    SpecKey k;
    // An integer in the spec, or a block nested inside a type block, makes spec_key_make return
    // false.
    EXPECT_FALSE(key("[a 1]", k));
    EXPECT_FALSE(key("[a [[integer!]]]", k));
    // The same text [a [t]] keys differently once t is rebound from integer! to string!: the key
    // reads the value the type word holds when the key is made.
    ValueCell dt;
    datatype_box(&dt, TYPE_INTEGER);
    bind_global("t", dt);
    SpecKey before, after;
    ASSERT_TRUE(key("[a [t]]", before));
    datatype_box(&dt, TYPE_STRING);
    bind_global("t", dt);
    ASSERT_TRUE(key("[a [t]]", after));
    EXPECT_FALSE(same(before, after));
}

// Copying a body bound in one pass gives what a deep copy followed by the
// binding walk gives, a block that holds itself included (the walk binds
// the block itself, which the copy keeps).
TEST_F(FunctionTest, CopyingBoundEqualsCopyingThenBinding) {
    // The context made from [a b] is the binding target for every body below.
    ValueCell* spec = load1("[a b]");
    Node ctx = context_make_from_block(spec, true, false, CTX_FUNCTION);
    cell_init(stack_push_cell(), TYPE_OBJECT, ctx);
    // Walks two trees side by side. Headers must match cell for cell, and cells of types TYPE_WORD
    // through TYPE_REFINEMENT must carry the same data1 and data3. Nested blocks or parens are
    // entered only when their nodes differ, and at most 8 levels deep, so a block that holds
    // itself cannot recurse forever.
    std::function<void(const ValueCell*, const ValueCell*, int)> same_tree;
    same_tree = [&](const ValueCell* x, const ValueCell* y, int depth) {
        ASSERT_EQ(block_length(x), block_length(y));
        for (i32 i = 0; i < block_length(x); i++) {
            const ValueCell* cx = block_cell_at(x, static_cast<u32>(i));
            const ValueCell* cy = block_cell_at(y, static_cast<u32>(i));
            ASSERT_EQ(cx->header, cy->header) << i;
            u32 t = cx->type();
            if (t >= TYPE_WORD && t <= TYPE_REFINEMENT) {
                EXPECT_EQ(cx->data1, cy->data1) << mold(*cx);
                EXPECT_EQ(cx->data3, cy->data3) << mold(*cx);
            } else if ((t == TYPE_BLOCK || t == TYPE_PAREN) && cx->data2 != cy->data2 && depth < 8) {
                same_tree(cx, cy, depth + 1);
            }
        }
    };
    const char* bodies[] = {"[a b c]", "[a [b (a c)] [] b]", "[(a) [[a x]] x: b]", "[]"};
    for (const char* src : bodies) {
        ValueCell* body = load1(src);
        // one is built by context_copy_bound in a single pass. two is built by a deep clone
        // followed by context_bind. The two trees must match.
        ValueCell* one = stack_push_cell();
        context_copy_bound(body, one, context_cell(ctx));
        ValueCell* two = stack_push_cell();
        block_clone(body, two, true, true);
        context_bind(two, context_cell(ctx), false);
        EXPECT_NE(one->data2, body->data2);
        same_tree(one, two, 0);
    }
    ValueCell* looped = load1("[a [b]]");
    // The inner block now ends with a cell for looped itself, so a deep walk arrives back at
    // looped.
    block_append_cell(block_cell_at(looped, 1), looped);
    ValueCell* one = stack_push_cell();
    context_copy_bound(looped, one, context_cell(ctx));
    EXPECT_EQ(block_cell_at(looped, 0)->data1, ctx) << "the kept block is bound in place";
    ValueCell* two = stack_push_cell();
    block_clone(looped, two, true, true);
    context_bind(two, context_cell(ctx), false);
    same_tree(one, two, 0);
}

// routine_table_find returns 0 for an unknown name and entry 0 is null, so 0 serves as the
// not-found answer here.
TEST_F(FunctionTest, Routines) {
    auto entry = [] { integer_box(stack_result(), 7); };
    u32 index = routine_table_register("seven", +entry);
    EXPECT_EQ(routine_table_find("seven"), index);
    EXPECT_EQ(routine_table_find("missing"), 0u);
    EXPECT_EQ(routine_table_entry(index), +entry);
    EXPECT_EQ(routine_table_entry(0), nullptr);
    // A name registered again keeps its number and takes the new entry; a
    // new name is numbered after the last.
    auto other = [] { integer_box(stack_result(), 8); };
    u32 eight = routine_table_register("eight", +other);
    EXPECT_GT(eight, index);
    EXPECT_EQ(routine_table_register("seven", +other), index);
    EXPECT_EQ(routine_table_entry(index), +other);
    // Registering seven again used no number, so nine comes right after eight, and the slot one
    // past nine has no entry.
    EXPECT_EQ(routine_table_register("nine", +other), eight + 1);  // "seven" took no number
    EXPECT_EQ(routine_table_find("eight"), eight);
    EXPECT_EQ(routine_table_entry(eight + 2), nullptr);
    // Puts seven's first entry back.
    routine_table_register("seven", +entry);

    ValueCell* spec = load1("[a [integer!] b \"doc\" /ref c return: [integer!]]");
    ValueCell* body = load1("[a + b]");
    // The last argument sets ROUTINE_FLAG, as r2, made with false, shows. Entry holds the table
    // index and extra holds the -1 passed in.
    ValueCell r = *routine_make(spec, body, index, -1, true);
    EXPECT_EQ(r.type(), TYPE_ROUTINE);
    EXPECT_EQ(routine_arity(&r), 3u);  // a, b and c: only word! entries count
    EXPECT_TRUE(r.header & ROUTINE_FLAG);
    EXPECT_EQ(function_more(&r, MORE_BODY)->data2, body->data2);  // kept, not copied
    EXPECT_EQ(integer_get(function_more(&r, MORE_ENTRY)), static_cast<i32>(index));
    EXPECT_EQ(integer_get(function_more(&r, MORE_EXTRA)), -1);
    EXPECT_EQ(form(r), "?routine?");
    EXPECT_EQ(mold(r), "routine [a [integer!] b \"doc\" /ref c return: [integer!]][a + b]");
    EXPECT_EQ(mold(reflect(r, "body")), "[a + b]");  // reflect comes from function!

    ValueCell* noop = load1("[x]");
    ValueCell r2 = *routine_make(noop, nullptr, index, 0, false);
    // Without a body the mold ends in none, with no space after the spec.
    EXPECT_EQ(mold(r2), "routine [x]none");
    EXPECT_FALSE(r2.header & ROUTINE_FLAG);
    // A copy of the cell is equal to it. A routine from another spec is not, and neither is a
    // function with the same spec and body.
    ValueCell copy = r;
    EXPECT_TRUE(action_compare(&r, &copy, CMP_EQUAL));
    EXPECT_FALSE(action_compare(&r, &r2, CMP_EQUAL));
    // Not equal to a function with the same spec and body.
    ValueCell* f = make_func("[a [integer!] b \"doc\" /ref c return: [integer!]] [a + b]");
    EXPECT_FALSE(action_compare(&r, f, CMP_EQUAL));
}

// The dispatch spec is an argument block followed by a number. The number is what body reflects,
// and mold leaves it out.
TEST_F(FunctionTest, NativesAndActions) {
    ValueCell* spec = load1("[[value series] 25]");
    ValueCell* proto = stack_push_cell();
    datatype_box(proto, TYPE_ACTION);
    ValueCell append = *action_make_dispatch(proto, spec);
    EXPECT_EQ(append.type(), TYPE_ACTION);
    EXPECT_EQ(reflect(append, "body").type(), TYPE_INTEGER);
    EXPECT_EQ(int_of(reflect(append, "body")), 25);
    EXPECT_EQ(mold(reflect(append, "spec")), "[value series]");
    EXPECT_EQ(form(append), "?action?");
    EXPECT_EQ(mold(append), "make action! [[value series]]");
    // Unlike functions, actions have no words reflector.
    EXPECT_EQ(error_of([&] { reflect(append, "words"); }), Err::internal_not_done);
    // The more block: the spec's context! cell, then none.
    ValueCell* more = node_buffer(append.data3)->head_cells();
    EXPECT_EQ(more[0].type(), TYPE_CONTEXT);
    EXPECT_EQ(more[1].type(), TYPE_NONE);

    // The same maker builds a native! once the prototype holds TYPE_NATIVE.
    ValueCell* nspec = load1("[[a] 7]");
    datatype_box(proto, TYPE_NATIVE);
    ValueCell nat = *action_make_dispatch(proto, nspec);
    EXPECT_EQ(form(nat), "?native?");
    EXPECT_EQ(mold(nat), "make native! [[a]]");
    EXPECT_EQ(int_of(reflect(nat, "body")), 7);

    // Refused: the numbers 0 and 121, a missing number, a spec that is not a block, a number
    // written as a string, and an extra item.
    const char* bad[] = {"[[a] 0]", "[[a] 121]", "[[a]]", "[a 5]", "[[a] \"5\"]", "[[a] 5 6]"};
    for (const char* src : bad) {
        ValueCell* s = load1(src);
        EXPECT_EQ(error_of([&] { native_make(proto, s, TYPE_NATIVE); }), Err::script_bad_make_arg)
            << src;
    }
    // 120 is accepted and stored in data1 of the result.
    ValueCell* s = load1("[[a] 120]");
    EXPECT_EQ(native_make(proto, s, TYPE_NATIVE)->data1, 120u);
    // action_value_make refuses 63 for an action, although native_make takes 120.
    ValueCell* a63 = load1("[[a] 63]");
    EXPECT_EQ(error_of([&] { action_value_make(proto, a63, TYPE_ACTION); }),
              Err::script_bad_make_arg);
    // A definition that is not a block is refused as well.
    ValueCell i = integer(1);
    EXPECT_EQ(error_of([&] { native_make(proto, &i, TYPE_NATIVE); }), Err::script_bad_make_arg);
}

// An op! made from an action reports the action's type as its wrapped type and reflects the
// action's number as its body.
TEST_F(FunctionTest, Operators) {
    ValueCell* proto = stack_push_cell();
    datatype_box(proto, TYPE_ACTION);
    ValueCell* add_spec = load1("[[value1 value2] 11]");
    ValueCell add = *action_make_dispatch(proto, add_spec);
    ValueCell op1 = *op_make(proto, &add, TYPE_OP);
    ValueCell op2 = *op_make(proto, &add, TYPE_OP);
    EXPECT_EQ(op1.type(), TYPE_OP);
    EXPECT_EQ(op_wrapped_type(&op1), TYPE_ACTION);
    EXPECT_EQ(int_of(reflect(op1, "body")), 11);
    // Two ops over the same action compare equal even though they are separate cells; an op and
    // the action it wraps do not.
    EXPECT_TRUE(action_compare(&op1, &op2, CMP_EQUAL));
    EXPECT_FALSE(action_compare(&op1, &add, CMP_EQUAL));  // another datatype
    EXPECT_EQ(form(op1), "?op?");
    EXPECT_EQ(mold(op1), "make op! [[value1 value2]]");

    // Over a function, mold shows the whole func form, where an op over an action shows only the
    // spec.
    ValueCell* f = make_func("[a b /local c] [a + b]");
    ValueCell fop = *op_make(proto, f, TYPE_OP);
    EXPECT_EQ(op_wrapped_type(&fop), TYPE_FUNCTION);
    EXPECT_EQ(mold(fop), "make op! func [a b /local c][a + b]");
    EXPECT_EQ(mold(reflect(fop, "body")), "[a + b]");
    // The function is kept in its more block for the evaluator.
    ValueCell* kept = function_more(f, MORE_CALLABLE);
    EXPECT_EQ(kept->type(), TYPE_FUNCTION);
    EXPECT_EQ(kept->data3, f->data3);

    // Refused op specs: three arguments, a lit-word or get-word first argument, a single argument,
    // or a refinement.
    const char* bad[] = {"[a b c] []", "['a b] []", "[:a b] []", "[a] []", "[a /ref b] []"};
    for (const char* src : bad) {
        ValueCell* g = make_func(src);
        EXPECT_EQ(error_of([&] { op_make(proto, g, TYPE_OP); }), Err::script_bad_op_spec) << src;
    }
    // A lit-word second argument and a return: spec are allowed.
    ValueCell* ok = make_func("[a 'b return: [integer!]] []");
    EXPECT_EQ(op_make(proto, ok, TYPE_OP)->type(), TYPE_OP);
    ValueCell i = integer(1);
    // A value that is not callable raises invalid-type, with its datatype as the first argument.
    ValueCell err = caught([&] { op_make(proto, &i, TYPE_OP); });
    EXPECT_EQ(id_of(err), "invalid-type");
    EXPECT_EQ(mold(*error_field(&err, ERR_FIELD_ARG1)), "integer!");

    // An op over a routine molds like one over an action: only the spec block is shown.
    ValueCell* r = load1("[x y]");
    ValueCell rt = *routine_make(r, nullptr, 1, -1, false);
    ValueCell rop = *op_make(proto, &rt, TYPE_OP);
    EXPECT_EQ(op_wrapped_type(&rop), TYPE_ROUTINE);
    EXPECT_EQ(mold(rop), "make op! [[x y]]");
}

// Reflect is shared: action and op use native's entry, and routine uses function's. Make for op
// differs from native's.
TEST_F(FunctionTest, RegistryRows) {
    EXPECT_EQ(action_entry(TYPE_ACTION, ACT_REFLECT), action_entry(TYPE_NATIVE, ACT_REFLECT));
    EXPECT_EQ(action_entry(TYPE_OP, ACT_REFLECT), action_entry(TYPE_NATIVE, ACT_REFLECT));
    EXPECT_EQ(action_entry(TYPE_ROUTINE, ACT_REFLECT), action_entry(TYPE_FUNCTION, ACT_REFLECT));
    EXPECT_NE(action_entry(TYPE_OP, ACT_MAKE), action_entry(TYPE_NATIVE, ACT_MAKE));
    // None of the five types has an append or copy entry.
    const u32 types[] = {TYPE_NATIVE, TYPE_ACTION, TYPE_OP, TYPE_FUNCTION, TYPE_ROUTINE};
    for (u32 t : types) {
        EXPECT_EQ(action_entry(t, ACT_APPEND), nullptr);
        EXPECT_EQ(action_entry(t, ACT_COPY), nullptr);
    }
    // routine! has no make entry; routines in this file are built with routine_make.
    EXPECT_EQ(action_entry(TYPE_ROUTINE, ACT_MAKE), nullptr);
    EXPECT_STREQ(datatype_name(TYPE_ROUTINE), "routine!");
}

// A function made again from a remembered spec keeps two cells in its more
// block (body and spec cache); the cells it lacks read as unset, and an op!
// made of it gives it the other three, keeping the first two.
TEST_F(FunctionTest, FunctionsMadeAgainHaveAShortMoreBlock) {
    // Same spec, different bodies: the second function is made from the memo's shared spec.
    ValueCell* first = make_func("[a b] [a * 10 + b]");
    ValueCell* again = make_func("[a b] [a - b]");
    ASSERT_EQ(first->data2, again->data2);  // the spec memo's shared copy
    // Counts the cells in the more block, at 16 bytes a cell.
    auto cells = [](const ValueCell* f) {
        return node_buffer(callable_more(f))->used_bytes() / 16;
    };
    EXPECT_EQ(cells(first), u32(FUNCTION_MORE_CELLS));
    EXPECT_EQ(cells(again), u32(FUNCTION_MORE_SHORT_CELLS));
    // Reads as unset both where the cells exist but hold nothing (first) and where they lie past
    // the end of the short block (again).
    for (u32 n : {u32(MORE_ENTRY), u32(MORE_CALLABLE), u32(MORE_EXTRA)}) {
        EXPECT_EQ(function_more(first, n)->type(), TYPE_UNSET) << n;
        EXPECT_EQ(function_more(again, n)->type(), TYPE_UNSET) << n;
    }
    EXPECT_EQ(mold(*function_more(again, MORE_BODY)), "[a - b]");
    EXPECT_EQ(mold(*again), "func [a b][a - b]");
    // Saved so the cache cell can be compared after the block grows.
    ValueCell cache = *function_more(again, MORE_UNUSED);

    // With the collector on in stress mode, collections can run inside op_make while the short
    // block grows.
    g_gc.enabled = true;
    set_collect_stress(true);
    ValueCell* proto = stack_push_cell();
    datatype_box(proto, TYPE_ACTION);
    ValueCell op = *op_make(proto, again, TYPE_OP);
    set_collect_stress(false);
    // op_make grew the block to full size. The body and cache were carried over, and MORE_CALLABLE
    // now holds the function.
    EXPECT_EQ(cells(again), u32(FUNCTION_MORE_CELLS));
    EXPECT_EQ(mold(*function_more(again, MORE_BODY)), "[a - b]");
    EXPECT_EQ(function_more(again, MORE_UNUSED)->header, cache.header);
    EXPECT_EQ(function_more(again, MORE_UNUSED)->data2, cache.data2);
    EXPECT_EQ(function_more(again, MORE_CALLABLE)->data3, again->data3);
    EXPECT_EQ(function_more(&op, MORE_CALLABLE)->type(), TYPE_FUNCTION);
    EXPECT_EQ(function_more(again, MORE_ENTRY)->type(), TYPE_UNSET);
    EXPECT_EQ(function_more(again, MORE_EXTRA)->type(), TYPE_UNSET);
    EXPECT_EQ(mold(op), "make op! func [a b][a - b]");
    // Room asked for again changes nothing.
    function_more_room(again);
    // The block is already full size, so asking for room again keeps its count and contents.
    EXPECT_EQ(cells(again), u32(FUNCTION_MORE_CELLS));
    EXPECT_EQ(function_more(again, MORE_CALLABLE)->data3, again->data3);
}

// A runtime started again in the same process hands out the same nodes in
// the same order, so nothing noted while making functions before may stand
// for the new runtime's blocks: each run's functions mold as written.
TEST_F(FunctionTest, ARuntimeStartedAgainTakesNothingNotedBefore) {
    // The runs share one spec and differ in bodies. The third run repeats the first run's first
    // body with a new second body.
    struct Run {
        const char* first;
        const char* again;
        const char* first_mold;
        const char* again_mold;
    };
    const Run runs[] = {
        {"[a b] [a * 10 + b]", "[a b] [a - b]", "func [a b][a * 10 + b]", "func [a b][a - b]"},
        {"[a b] [b * 10 + a]", "[a b] [b - a]", "func [a b][b * 10 + a]", "func [a b][b - a]"},
        {"[a b] [a * 10 + b]", "[a b] [b + b]", "func [a b][a * 10 + b]", "func [a b][b + b]"},
    };
    // The first run uses the fixture's own setup; each later run tears the runtime down and starts
    // it again.
    bool started = false;
    for (const Run& r : runs) {
        if (started) {
            TearDown();
            SetUp();
        }
        started = true;
        ValueCell* first = make_func(r.first);
        ValueCell* again = make_func(r.again);
        // Within each run the two functions still share the spec copy.
        EXPECT_EQ(first->data2, again->data2) << r.again;  // the spec memo's shared copy
        EXPECT_EQ(mold(*first), r.first_mold);
        EXPECT_EQ(mold(*again), r.again_mold);
        // Each body's first word is bound to its own function's context.
        for (ValueCell* f : {first, again}) {
            ValueCell body = *function_more(f, MORE_BODY);
            EXPECT_EQ(block_cell_at(&body, 0)->data1, f->data1) << r.again;
        }
    }
}

// Runs three rounds under collector stress. Each round makes a function whose body holds a block,
// a paren and a string, and collects locals from a body that nests a block; each result must mold
// exactly.
TEST_F(FunctionTest, MakingFunctionsUnderCollectorStress) {
    g_gc.enabled = true;
    set_collect_stress(true);
    for (int k = 0; k < 3; k++) {
        ValueCell* f = make_func("[a /local b] [b: [a (a) \"text\"] a]");
        EXPECT_EQ(mold(*f), "func [a /local b][b: [a (a) \"text\"] a]");
        ValueCell* spec = load1("[x y]");
        ValueCell* locals = function_collect_locals(spec, load1("[z: 1 w: [v: 2]]"));
        EXPECT_EQ(mold(*locals), "[x y /local z w v]");
    }
}

}  // namespace
}  // namespace zan::test
