// The column of the actions' fast helpers: each row must take the arguments
// its action's spec declares (the walker and the forms hand it the
// arguments an ordinary call of that spec would fetch), the spec's
// typesets must hold every datatype the row says it takes (the forms skip
// the checks for those), and a helper must decline, changing nothing, for
// any argument of another datatype.
#include <cmath>
#include <cstring>
#include <string>

#include "eval/eval_helper.h"
#include "runtime/core/collector.h"
#include "runtime/core/memory.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/eval/interp/form_quick.h"

namespace zan::evaltest {
namespace {

class ActionQuickTest : public EvalTest {};

// The action of number n by its word, found through the environment.
std::string action_name(u32 n) {
    return eval("foreach w words-of system/words [if all [action? get/any w " +
                std::to_string(n) + " = reflect get/any w 'body] [break/return w]]");
}

const ValueCell* global_value(const char* name) {
    ValueCell w = *word_load(name);
    return word_value(&w);
}

TEST_F(ActionQuickTest, RowsTakeTheArgumentsTheirSpecsDeclare) {
    u32 rows = 0;
    for (u32 n = 1; n <= ACT_COUNT; n++) {
        const ActionQuickRow* q = action_quick_row(n);
        if (!q) continue;
        rows++;
        std::string name = action_name(n);
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        // The spec's entries before its first refinement or return: all
        // plain words (fetched by evaluation), as many as the row takes.
        std::string count = eval("n: 0 foreach e reflect :" + name +
                                 " 'spec [if any [refinement? e set-word? e] [break] "
                                 "if any-word? e [either word? e [n: n + 1] [n: -1000]]] n");
        EXPECT_EQ(count, std::to_string(q->nargs));
        // (The walk takes no operator after such a call: its last argument
        // took them, so a row needs one.)
        EXPECT_GT(q->nargs, 0u);
        EXPECT_LE(q->nargs, ACTION_QUICK_MAX_ARGS);
        // The builtin spec's typesets hold what the row takes.
        const ValueCell* fn = global_value(name.c_str());
        interp_parse_spec(fn);
        bool parsed = false;
        EXPECT_EQ(quick_row_for_form(fn, &parsed), q);
        EXPECT_FALSE(parsed);
    }
    EXPECT_EQ(rows, 26u);
}

// The natives with a row in the natives' column.
bool native_has_row(u32 n) {
    return n == NAT_SHIFT || n == NAT_MAX || n == NAT_MIN || n == NAT_ZERO_Q ||
           n == NAT_NEGATIVE_Q || n == NAT_POSITIVE_Q || n == NAT_SQUARE_ROOT || n == NAT_SINE ||
           n == NAT_COSINE || n == NAT_UPPERCASE || n == NAT_LOWERCASE;
}

// The natives' column: shift's row, taking the two integers its spec
// declares, with shift/left's helper for its first refinement; the form
// takes it on the built-in spec. Besides it max, min and zero?.
TEST_F(ActionQuickTest, TheNativesColumnHoldsShiftMaxMinAndZero) {
    for (u32 n = 0; n < NAT_END_; n++) EXPECT_EQ(native_quick_row(n) != nullptr, native_has_row(n)) << n;
    const ValueCell* fn = global_value("shift");
    // (The walker's calls take actions' rows alone.)
    EXPECT_EQ(quick_row_of(fn), nullptr);
    const ActionQuickRow* q = form_row_of(fn);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, native_quick_row(NAT_SHIFT));
    EXPECT_EQ(q->nargs, 2u);
    EXPECT_FALSE(q->changes);
    EXPECT_FALSE(q->allocates);
    EXPECT_EQ(q->refined.ord, 1u);
    interp_parse_spec(fn);
    bool parsed = false;
    EXPECT_EQ(quick_row_for_form(fn, &parsed), q);
    // The helpers on operands they take, and declining the others.
    ValueCell args[2];
    ValueCell out;
    integer_box(args, -8);
    integer_box(args + 1, 1);
    ASSERT_TRUE(q->fn(args, &out));
    EXPECT_EQ(integer_get(&out), -4);
    ASSERT_TRUE(q->refined.fn(args, &out));
    EXPECT_EQ(integer_get(&out), -16);
    cell_init(args + 1, TYPE_NONE);
    EXPECT_FALSE(q->fn(args, &out));
    EXPECT_FALSE(q->refined.fn(args, &out));
}

// max and min answer two integers (either of two equal ones), zero? an
// integer or a float; each declines every other operand, which the
// native's own body answers (or refuses) as before.
TEST_F(ActionQuickTest, MaxMinAndZeroAnswerIntegersAndDeclineTheRest) {
    const ActionQuickRow* max = form_row_of(global_value("max"));
    const ActionQuickRow* min = form_row_of(global_value("min"));
    const ActionQuickRow* zero = form_row_of(global_value("zero?"));
    ASSERT_TRUE(max && min && zero);
    EXPECT_EQ(max, native_quick_row(NAT_MAX));
    for (const ActionQuickRow* q : {max, min, zero}) {
        EXPECT_FALSE(q->changes);
        EXPECT_FALSE(q->allocates);
        EXPECT_FALSE(q->may_unset);
    }
    struct Case { i32 a, b, larger, smaller; };
    for (Case c : {Case{3, 5, 5, 3}, Case{-7, -2, -2, -7}, Case{4, 4, 4, 4},
                   Case{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}}) {
        ValueCell args[2], out;
        integer_box(args, c.a);
        integer_box(args + 1, c.b);
        ASSERT_TRUE(max->fn(args, &out));
        EXPECT_EQ(out.type(), TYPE_INTEGER);
        EXPECT_EQ(integer_get(&out), c.larger);
        ASSERT_TRUE(min->fn(args, &out));
        EXPECT_EQ(integer_get(&out), c.smaller);
    }
    ValueCell args[2], out;
    integer_box(args, 1);
    float_make_at(args + 1, 2.5);
    EXPECT_FALSE(max->fn(args, &out));
    EXPECT_FALSE(min->fn(args, &out));
    struct Zero { u32 type; double value; bool zero; };
    for (Zero z : {Zero{TYPE_INTEGER, 0, true}, Zero{TYPE_INTEGER, -3, false},
                   Zero{TYPE_FLOAT, 0.0, true}, Zero{TYPE_FLOAT, -0.0, true},
                   Zero{TYPE_FLOAT, 1e-300, false}}) {
        if (z.type == TYPE_INTEGER) integer_box(args, static_cast<i32>(z.value));
        else float_make_at(args, z.value);
        ASSERT_TRUE(zero->fn(args, &out));
        EXPECT_EQ(out.type(), TYPE_LOGIC);
        EXPECT_EQ(logic_get(&out), z.zero) << z.value;
    }
    cell_init(args, TYPE_NONE);
    EXPECT_FALSE(zero->fn(args, &out));
}

// absolute and negate answer integers (but the least, whose result
// overflows: the action raises) and floats; negative?, positive? and
// square-root answer integers and floats. Each declines any other operand.
TEST_F(ActionQuickTest, SignsAndSquareRootAnswerNumbersAndDeclineTheRest) {
    const ActionQuickRow* abs = form_row_of(global_value("absolute"));
    const ActionQuickRow* neg = form_row_of(global_value("negate"));
    const ActionQuickRow* below = form_row_of(global_value("negative?"));
    const ActionQuickRow* above = form_row_of(global_value("positive?"));
    const ActionQuickRow* root = form_row_of(global_value("square-root"));
    ASSERT_TRUE(abs && neg && below && above && root);
    EXPECT_EQ(root, native_quick_row(NAT_SQUARE_ROOT));
    for (const ActionQuickRow* q : {abs, neg, below, above, root}) {
        EXPECT_EQ(q->nargs, 1u);
        EXPECT_FALSE(q->changes);
        EXPECT_FALSE(q->allocates);
        EXPECT_FALSE(q->may_unset);
    }
    ValueCell a, out;
    struct Int { i32 v, absolute, negated; };
    for (Int c : {Int{-5, 5, 5}, Int{7, 7, -7}, Int{0, 0, 0}, Int{INT32_MAX, INT32_MAX, -INT32_MAX},
                  Int{INT32_MIN + 1, INT32_MAX, INT32_MAX}}) {
        integer_box(&a, c.v);
        ASSERT_TRUE(abs->fn(&a, &out));
        EXPECT_EQ(out.type(), TYPE_INTEGER);
        EXPECT_EQ(integer_get(&out), c.absolute);
        ASSERT_TRUE(neg->fn(&a, &out));
        EXPECT_EQ(integer_get(&out), c.negated);
        ASSERT_TRUE(below->fn(&a, &out));
        EXPECT_EQ(logic_get(&out), c.v < 0);
        ASSERT_TRUE(above->fn(&a, &out));
        EXPECT_EQ(logic_get(&out), c.v > 0);
    }
    integer_box(&a, INT32_MIN);
    EXPECT_FALSE(abs->fn(&a, &out));
    EXPECT_FALSE(neg->fn(&a, &out));
    struct Float { double v, absolute, negated; bool below, above; };
    for (Float c : {Float{-2.5, 2.5, 2.5, true, false}, Float{-0.0, 0.0, 0.0, false, false},
                    Float{1e300, 1e300, -1e300, false, true}}) {
        float_make_at(&a, c.v);
        ASSERT_TRUE(abs->fn(&a, &out));
        EXPECT_EQ(out.type(), TYPE_FLOAT);
        EXPECT_EQ(out.get_float(), c.absolute);
        EXPECT_FALSE(std::signbit(out.get_float()));
        ASSERT_TRUE(neg->fn(&a, &out));
        EXPECT_EQ(out.get_float(), c.negated);
        ASSERT_TRUE(below->fn(&a, &out));
        EXPECT_EQ(logic_get(&out), c.below);
        ASSERT_TRUE(above->fn(&a, &out));
        EXPECT_EQ(logic_get(&out), c.above);
    }
    float_make_at(&a, std::nan(""));
    ASSERT_TRUE(below->fn(&a, &out));
    EXPECT_FALSE(logic_get(&out));
    ASSERT_TRUE(above->fn(&a, &out));
    EXPECT_FALSE(logic_get(&out));
    integer_box(&a, 49);
    ASSERT_TRUE(root->fn(&a, &out));
    EXPECT_EQ(out.type(), TYPE_FLOAT);
    EXPECT_EQ(out.get_float(), 7.0);
    float_make_at(&a, -4.0);
    ASSERT_TRUE(root->fn(&a, &out));
    EXPECT_TRUE(std::isnan(out.get_float()));
    cell_init(&a, TYPE_NONE);
    for (const ActionQuickRow* q : {abs, neg, below, above, root}) EXPECT_FALSE(q->fn(&a, &out));
    char_box(&a, 'a');
    EXPECT_FALSE(abs->fn(&a, &out));
}

// The row of every action number, none past the last action, none for a
// native; the helpers that change a series say so.
TEST_F(ActionQuickTest, OnlyActionsWithAHelperHaveARow) {
    for (u32 n = 0; n <= ACT_COUNT + 70; n++) {
        ValueCell fn;
        cell_init(&fn, TYPE_ACTION, n);
        bool row = n >= 1 && n <= ACT_COUNT && g_action_quick[n - 1].fn;
        EXPECT_EQ(quick_row_of(&fn) != nullptr, row) << "action " << n;
        cell_init(&fn, TYPE_NATIVE, n);
        EXPECT_EQ(quick_row_of(&fn), nullptr) << "native " << n;
        EXPECT_EQ(form_row_of(&fn) != nullptr, native_has_row(n)) << "native " << n;
    }
    struct Row {
        const char* name;
        bool changes;
        bool allocates;  // a block or string grown, a map's entry added
        bool may_unset;  // a block's or map's cell, or the value it was given
    };
    for (Row r : {Row{"remainder", false, false, false}, Row{"pick", false, false, true},
                  Row{"select", false, false, true}, Row{"put", true, true, true},
                  Row{"append", true, true, false}, Row{"insert", true, true, false},
                  Row{"even?", false, false, false},
                  Row{"odd?", false, false, false}, Row{"length?", false, false, false},
                  Row{"find", false, false, false}, Row{"to", false, false, false},
                  Row{"poke", true, false, false}, Row{"take", true, false, false},
                  Row{"absolute", false, false, false}, Row{"negate", false, false, false},
                  Row{"power", false, false, false}, Row{"form", false, false, false},
                  Row{"copy", false, false, false}, Row{"round", false, false, false}}) {
        const ActionQuickRow* q = quick_row_of(global_value(r.name));
        ASSERT_NE(q, nullptr) << r.name;
        EXPECT_EQ(q->changes, r.changes) << r.name;
        EXPECT_EQ(q->allocates, r.allocates) << r.name;
        EXPECT_EQ(q->may_unset, r.may_unset) << r.name;
        // (form's and copy's are the forms' alone: the walker's call of
        // them is as quick.)
        EXPECT_EQ(q->forms_only, std::string(r.name) == "form" || std::string(r.name) == "copy")
            << r.name;
    }
    EXPECT_EQ(quick_row_of(global_value("subtract")), nullptr);
    EXPECT_EQ(quick_row_of(global_value("either")), nullptr);
}

// An action made with a narrower spec than the builtin one is not called
// through its helper by a form (its calls check their arguments).
TEST_F(ActionQuickTest, NarrowerSpecsAreNotTakenByForms) {
    eval("rem2: make action! [[a [string!] b [integer!]] 16] "
         "pick2: make action! [[s [block! string! file! url! tag! email! binary!] "
         "i [integer!]] 39] "
         "pick4: make action! [[s [block!] i [integer!]] 39] "
         "try [rem2 1 2] try [pick2 [1] 1] try [pick4 [1] 1]");
    bool parsed = false;
    const ValueCell* narrow = global_value("rem2");
    ASSERT_NE(quick_row_of(narrow), nullptr);
    interp_parse_spec(narrow);
    EXPECT_EQ(quick_row_for_form(narrow, &parsed), nullptr);
    // pick's row takes text series and binaries too: a block-only spec is
    // narrower.
    narrow = global_value("pick4");
    interp_parse_spec(narrow);
    EXPECT_EQ(quick_row_for_form(narrow, &parsed), nullptr);
    // A spec laying out the frame otherwise than the built-in (an argument
    // fewer, a refinement more) makes no action at all: the entry would read
    // cells that are not its arguments.
    for (const char* spec : {"[[a [integer!]] 16]", "[[s [block!] i [integer!] /x] 39]",
                             "[[series value /part length] 25]"})
        EXPECT_EQ(eval(std::string("e: try [make action! ") + spec + "] e/id"), "bad-make-arg")
            << spec;
    // The same typesets and count as the row's: taken.
    const ValueCell* fn = global_value("pick2");
    interp_parse_spec(fn);
    EXPECT_EQ(quick_row_for_form(fn, &parsed), quick_row_of(fn));
    EXPECT_FALSE(parsed);
    // An action never called has its spec's cache made, and the form is
    // read again.
    eval("pick3: make action! [[s [block! string! file! url! tag! email! binary!] "
         "i [integer!]] 39]");
    fn = global_value("pick3");
    EXPECT_EQ(quick_row_for_form(fn, &parsed), nullptr);
    EXPECT_TRUE(parsed);
    fn = global_value("pick3");
    parsed = false;
    EXPECT_EQ(quick_row_for_form(fn, &parsed), quick_row_of(fn));
    EXPECT_FALSE(parsed);
}

// Each helper on arguments it answers for, then with each argument in turn
// replaced by values of every other datatype: it declines and changes
// neither its arguments nor the series they hold.
TEST_F(ActionQuickTest, HelpersDeclineWhatTheyDoNotTake) {
    eval("m: make map! [\"k\" 5] blk: [10 20] "
         "samples: reduce [7 1.5 #\"a\" \"ab\" [1 2] make map! [] 'w none true 1x2 %f <t> "
         "10:00 $1 to paren! [1] #{00} 'w/x make object! [] :append]");
    const ValueCell* samples = global_value("samples");
    ASSERT_EQ(samples->type(), TYPE_BLOCK);
    const ValueCell* m = global_value("m");
    const ValueCell* blk = global_value("blk");
    struct Base {
        u32 action;
        const char* answer;  // the value the base arguments give, molded
        ValueCell args[ACTION_QUICK_MAX_ARGS];
    };
    ValueCell seven, one, three, key, text;
    cell_init(&seven, TYPE_INTEGER, 0, 7, 0);
    cell_init(&one, TYPE_INTEGER, 0, 1, 0);
    cell_init(&three, TYPE_INTEGER, 0, 3, 0);
    eval("key: \"k\" text: \"x\" dt: integer! pokes: [1 2 3] takes: [4 5 6] vowels: \"aeiou\"");
    key = *global_value("key");
    text = *global_value("text");
    ValueCell dt = *global_value("dt"), pokes = *global_value("pokes");
    ValueCell takes = *global_value("takes"), vowels = *global_value("vowels");
    ValueCell twenty, half, o;
    cell_init(&twenty, TYPE_INTEGER, 0, 20, 0);
    float_make_at(&half, 2.5);
    cell_init(&o, TYPE_CHAR, 0, 'O', 0);
    Base bases[] = {
        {ACT_REMAINDER, "1", {seven, three}},
        {ACT_EVEN_Q, "false", {seven}},
        {ACT_ODD_Q, "true", {seven}},
        {ACT_PICK, "10", {*blk, one}},
        {ACT_SELECT, "5", {*m, key}},
        {ACT_PUT, "7", {*m, key, seven}},
        {ACT_APPEND, "\"xk\"", {text, key}},
        {ACT_FIND, "[20]", {*blk, twenty}},
        {ACT_FIND, "\"ou\"", {vowels, o}},
        {ACT_TO, "2", {dt, half}},
        {ACT_POKE, "7", {pokes, one, seven}},
        {ACT_TAKE, "4", {takes}},
    };
    i32 nsamples = block_length(samples);
    for (Base& b : bases) {
        const ActionQuickRow* q = action_quick_row(b.action);
        ASSERT_NE(q, nullptr);
        SCOPED_TRACE(ACTION_NAMES[b.action - 1]);
        if (b.answer) {
            ValueCell a[ACTION_QUICK_MAX_ARGS], out;
            std::memcpy(a, b.args, sizeof a);
            ASSERT_TRUE(q->fn(a, &out));
            EXPECT_EQ(mold_text(&out, false), b.answer);
        }
        for (u32 k = 0; k < q->nargs; k++) {
            for (i32 s = 0; s < nsamples; s++) {
                const ValueCell* v = block_head_ptr(samples) + s;
                if ((q->takes[k] >> v->type()) & 1) continue;
                ValueCell a[ACTION_QUICK_MAX_ARGS], before[ACTION_QUICK_MAX_ARGS], out;
                std::memcpy(a, b.args, sizeof a);
                a[k] = *v;
                std::memcpy(before, a, sizeof a);
                std::string molded = mold_text(&a[0], false);
                EXPECT_FALSE(q->fn(a, &out)) << "argument " << k << " " << mold_text(v, false);
                EXPECT_EQ(std::memcmp(a, before, sizeof a), 0) << "argument " << k;
                EXPECT_EQ(mold_text(&a[0], false), molded) << "argument " << k;
            }
        }
    }
    // The map holds what the base put stored, the blocks what it held or
    // what the base poke and take left.
    EXPECT_EQ(eval("reduce [length? m select m \"k\" blk text pokes takes]"),
              "[1 7 [10 20] \"xk\" [7 2 3] [5 6]]");
}

// power answers two numbers as its datatypes' entries do (an integer while
// the squaring does not overflow, else a float; a float base's cell with
// its value changed); sine and cosine fold degrees (/radians takes the
// angle as it is) and give 0.0 near zero. Each declines other operands.
TEST_F(ActionQuickTest, PowerSineAndCosineAnswerNumbers) {
    const ActionQuickRow* power = form_row_of(global_value("power"));
    const ActionQuickRow* sine = form_row_of(global_value("sine"));
    const ActionQuickRow* cosine = form_row_of(global_value("cosine"));
    ASSERT_TRUE(power && sine && cosine);
    EXPECT_EQ(sine, native_quick_row(NAT_SINE));
    EXPECT_EQ(power->nargs, 2u);
    EXPECT_EQ(sine->refined.ord, 1u);
    EXPECT_EQ(cosine->refined.ord, 1u);
    ValueCell args[2], out;
    struct Int { i32 base, e; bool integer; double value; };
    for (Int c : {Int{2, 10, true, 1024}, Int{0, 0, true, 1}, Int{-3, 3, true, -27},
                  Int{-2, 31, true, INT32_MIN}, Int{2, 31, false, 2147483648.0},
                  Int{2, -1, false, 0.5}, Int{46341, 2, false, 2147488281.0}}) {
        integer_box(args, c.base);
        integer_box(args + 1, c.e);
        ASSERT_TRUE(power->fn(args, &out)) << c.base << " " << c.e;
        ASSERT_EQ(out.type(), c.integer ? TYPE_INTEGER : TYPE_FLOAT) << c.base << " " << c.e;
        EXPECT_EQ(c.integer ? integer_get(&out) : out.get_float(), c.value);
    }
    float_make_at(args, 2.5);
    args[0].header |= CELL_NEW_LINE;
    float_make_at(args + 1, 2.0);
    ASSERT_TRUE(power->fn(args, &out));
    EXPECT_EQ(out.get_float(), 6.25);
    EXPECT_TRUE(out.header & CELL_NEW_LINE);
    cell_init(args + 1, TYPE_NONE);
    EXPECT_FALSE(power->fn(args, &out));
    struct Angle { double v; bool radians; double sin, cos; };
    for (Angle c : {Angle{90, false, 1.0, 0.0}, Angle{180, false, 0.0, -1.0},
                    Angle{270, false, -1.0, 0.0}, Angle{-450, false, -1.0, 0.0},
                    Angle{0.5, true, std::sin(0.5), std::cos(0.5)}}) {
        float_make_at(args, c.v);
        ASSERT_TRUE((c.radians ? sine->refined.fn : sine->fn)(args, &out));
        EXPECT_EQ(out.get_float(), c.sin) << c.v;
        ASSERT_TRUE((c.radians ? cosine->refined.fn : cosine->fn)(args, &out));
        EXPECT_EQ(out.get_float(), c.cos) << c.v;
    }
    char_box(args, 'a');
    EXPECT_FALSE(sine->fn(args, &out));
    EXPECT_FALSE(cosine->refined.fn(args, &out));
}

// The bytes of a string of one-byte units, from its index.
std::string text_of(const ValueCell* s) {
    SeriesBuffer* b = series_of(s);
    u32 at = static_cast<u32>(series_index(s));
    return std::string(reinterpret_cast<const char*>(b->head_ptr()) + at, b->used_bytes() - at);
}

// form and copy make a new series, of the value's text or the series from
// its index, only when no collection is due; they decline other values.
TEST_F(ActionQuickTest, FormAndCopyMakeNewSeriesWhenNoCollectionIsDue) {
    const ActionQuickRow* form = form_row_of(global_value("form"));
    const ActionQuickRow* copy = form_row_of(global_value("copy"));
    ASSERT_TRUE(form && copy);
    ValueCell held, out;
    GcRoot root(&held);
    integer_box(&held, -42);
    ASSERT_TRUE(form->fn(&held, &out));
    ASSERT_EQ(out.type(), TYPE_STRING);
    EXPECT_EQ(text_of(&out), "-42");
    string_make_at(&held, 8);
    string_append_cstr(&held, "abc");
    series_set_index(&held, 1);
    ASSERT_TRUE(copy->fn(&held, &out));
    EXPECT_NE(series_node(&out), series_node(&held));
    EXPECT_EQ(series_index(&out), 0);
    EXPECT_EQ(text_of(&out), "bc");
    ASSERT_TRUE(form->fn(&held, &out));
    EXPECT_NE(series_node(&out), series_node(&held));
    EXPECT_EQ(text_of(&out), "bc");
    cell_init(&out, TYPE_NONE);
    EXPECT_FALSE(form->fn(&out, &out));
    EXPECT_FALSE(copy->fn(&out, &out));
    // With a collection due, nothing is made: the action's call collects.
    u64 allocated = g_mem.allocated;
    g_mem.allocated = g_mem.survived;
    bool due = memory_collection_due();
    bool formed = form->fn(&held, &out);
    bool copied = copy->fn(&held, &out);
    g_mem.allocated = allocated;
    EXPECT_TRUE(due);
    EXPECT_FALSE(formed);
    EXPECT_FALSE(copied);
}

// uppercase and lowercase: change rows of one argument; the string changed
// where it stands from its index and given back, a char's case changed, any
// other value declined; with a collection due a string is declined (its
// widening could allocate), a char still answered.
TEST_F(ActionQuickTest, UppercaseAndLowercaseChangeTheirText) {
    const ActionQuickRow* upper = form_row_of(global_value("uppercase"));
    const ActionQuickRow* lower = form_row_of(global_value("lowercase"));
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(upper, native_quick_row(NAT_UPPERCASE));
    EXPECT_TRUE(upper->changes && lower->changes);
    EXPECT_EQ(upper->nargs, 1u);
    ValueCell held, out;
    GcRoot root(&held);
    string_make_at(&held, 8);
    string_append_cstr(&held, "aBc-d");
    series_set_index(&held, 1);
    ASSERT_TRUE(upper->fn(&held, &out));
    EXPECT_EQ(series_node(&out), series_node(&held));
    EXPECT_EQ(text_of(&out), "BC-D");
    series_set_index(&held, 0);
    EXPECT_EQ(text_of(&held), "aBC-D");
    ASSERT_TRUE(lower->fn(&held, &out));
    EXPECT_EQ(text_of(&held), "abc-d");
    char_box(&out, 'q');
    ValueCell c = out;
    ASSERT_TRUE(upper->fn(&c, &out));
    ASSERT_EQ(out.type(), TYPE_CHAR);
    EXPECT_EQ(char_get(&out), u32('Q'));
    integer_box(&c, 5);
    EXPECT_FALSE(lower->fn(&c, &out));
    u64 allocated = g_mem.allocated;
    g_mem.allocated = g_mem.survived;
    bool due = memory_collection_due();
    bool text = upper->fn(&held, &out);
    char_box(&c, 'z');
    bool one = upper->fn(&c, &out);
    g_mem.allocated = allocated;
    EXPECT_TRUE(due);
    EXPECT_FALSE(text);
    EXPECT_TRUE(one);
    EXPECT_EQ(text_of(&held), "abc-d");
}

// reverse and trim: change rows of one argument; the string changed where
// it stands from its index and given back at that index (the value may go
// over the argument, as a frame's result cell does); a series a form was
// read from, a position before the head or past the tail, and any other
// value declined, nothing changed.
TEST_F(ActionQuickTest, ReverseAndTrimChangeTheirSeriesInPlace) {
    const ActionQuickRow* rev = form_row_of(global_value("reverse"));
    const ActionQuickRow* trim = form_row_of(global_value("trim"));
    ASSERT_TRUE(rev && trim);
    EXPECT_TRUE(rev->changes && trim->changes);
    EXPECT_FALSE(rev->allocates || trim->allocates);
    ValueCell held, out;
    GcRoot root(&held);
    string_make_at(&held, 16);
    string_append_cstr(&held, "ab cd ");
    series_set_index(&held, 1);
    ASSERT_TRUE(rev->fn(&held, &out));
    EXPECT_EQ(series_node(&out), series_node(&held));
    EXPECT_EQ(series_index(&out), 1);
    EXPECT_EQ(text_of(&out), " dc b");
    ValueCell arg = held;
    ASSERT_TRUE(trim->fn(&arg, &arg));
    EXPECT_EQ(series_index(&arg), 1);
    EXPECT_EQ(text_of(&arg), "dc b");
    series_set_index(&held, 0);
    EXPECT_EQ(text_of(&held), "adc b");
    series_buffer(&held)->flags |= SERIES_FORM_READ;
    bool reversed = rev->fn(&held, &out);
    bool trimmed = trim->fn(&held, &out);
    series_buffer(&held)->flags &= ~SERIES_FORM_READ;
    EXPECT_FALSE(reversed);
    EXPECT_FALSE(trimmed);
    series_set_index(&held, 9);
    EXPECT_FALSE(rev->fn(&held, &out));
    EXPECT_FALSE(trim->fn(&held, &out));
    series_set_index(&held, 0);
    EXPECT_EQ(text_of(&held), "adc b");
    integer_box(&arg, 5);
    EXPECT_FALSE(rev->fn(&arg, &out));
    EXPECT_FALSE(trim->fn(&arg, &out));
}

// Each row of a call naming one refinement is found through the builtin
// spec by that refinement's word, takes the plain arguments and the
// refinement's, and its spec's typesets hold what it takes.
TEST_F(ActionQuickTest, RefinedRowsMatchTheirRefinements) {
    u32 found = 0;
    for (u32 n = 1; n <= ACT_COUNT; n++) {
        const ActionQuickRow* q = action_quick_row(n);
        if (!q) continue;
        std::string name = action_name(n);
        const ValueCell* fn = global_value(name.c_str());
        interp_parse_spec(fn);
        const ValueCell* sc = node_buffer(callable_more(fn))->head_cells() + 1;
        for (u32 k = 0; k < q->nrefined; k++) {
            const ActionQuickRefinedRow& r = q->refined_rows[k];
            std::string ref = eval("n: 0 foreach e reflect :" + name +
                                   " 'spec [if refinement? e [n: n + 1 if n = " +
                                   std::to_string(r.ord) + " [break/return form e]]]");
            SCOPED_TRACE(name + "/" + ref);
            ASSERT_GE(ref.size(), 2u);
            ValueCell word = *word_load(ref.substr(1, ref.size() - 2).c_str());
            EXPECT_EQ(quick_refined_row(sc, q, &word), r.row);
            EXPECT_EQ(r.row->nargs, q->nargs + r.arity);
            found++;
        }
    }
    EXPECT_EQ(found, 8u);
}

// round's helpers answer as the action does and decline where it raises an
// error; trim/with's declines a set of another datatype.
TEST_F(ActionQuickTest, RoundAndTrimWithDeclineWhatWouldRaise) {
    const ActionQuickRow* round = form_row_of(global_value("round"));
    ASSERT_TRUE(round);
    const ActionQuickRow* to = action_quick_refined_row(round, 1, 1);
    const ActionQuickRow* even = action_quick_refined_row(round, 2, 0);
    ASSERT_TRUE(to && even);
    ValueCell a[2], out;
    float_make_at(a, -2.5);
    ASSERT_TRUE(round->fn(a, &out));
    EXPECT_EQ(out.get_float(), -3.0);
    ASSERT_TRUE(even->fn(a, &out));
    EXPECT_EQ(out.get_float(), -2.0);
    integer_box(a + 1, 1);
    ASSERT_TRUE(to->fn(a, &out));
    ASSERT_EQ(out.type(), u32(TYPE_INTEGER));
    EXPECT_EQ(integer_get(&out), -3);
    integer_box(&out, 77);
    float_make_at(a, 1e10);
    EXPECT_FALSE(to->fn(a, &out));
    integer_box(a, 2147483647);
    integer_box(a + 1, 10);
    EXPECT_FALSE(to->fn(a, &out));
    EXPECT_EQ(integer_get(&out), 77);
    integer_box(a, 2147483643);
    integer_box(a + 1, 2);
    ASSERT_TRUE(to->fn(a, &out));
    EXPECT_EQ(integer_get(&out), 2147483644);
    const ActionQuickRow* with = action_quick_refined_row(form_row_of(global_value("trim")), 6, 1);
    ASSERT_TRUE(with);
    EXPECT_TRUE(with->changes);
    GcRoot root(a);
    string_make_at(a, 16);
    string_append_cstr(a, "a,b;c");
    float_make_at(a + 1, 44.0);
    EXPECT_FALSE(with->fn(a, &out));
    EXPECT_EQ(text_of(a), "a,b;c");
    integer_box(a + 1, ';');
    ASSERT_TRUE(with->fn(a, &out));
    EXPECT_EQ(text_of(a), "a,bc");
}

}  // namespace
}  // namespace zan::evaltest
