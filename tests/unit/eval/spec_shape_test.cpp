// The shape a function's parameter cache records, which decides whether a
// call may fetch its arguments without walking the cache: plain
// parameters alone (with locals), plain parameters followed by
// refinements, or neither.
#include "eval/eval_helper.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/eval/interp/interp_internal.h"

namespace zan::evaltest {
namespace {

class SpecShapeTest : public EvalTest {};

// The shape word of the cache of the function the word f holds.
u32 shape_of_f() {
    ValueCell* fv = global_value_ptr(symbol_make("f"));
    EXPECT_TRUE(fv && fv->type() == TYPE_FUNCTION);
    if (!fv || fv->type() != TYPE_FUNCTION) return ~0u;
    ValueCell fn = *fv;
    interp_parse_spec(&fn);
    return block_extra(node_buffer(callable_more(&fn))->head_cells() + 1);
}

struct ShapeCase {
    const char* spec;
    u32 expected;
};

TEST_F(SpecShapeTest, EachSpecGetsTheShapeItsCallsMayUse) {
    const ShapeCase cases[] = {
        {"[]", SPEC_SHORT},
        {"[a b [integer!] c]", SPEC_SHORT | 3},
        {"[a /local x y]", SPEC_SHORT | SPEC_LOCALS | 1 | (3u << 8)},
        {"[\"doc\" a \"of a\" /r \"flag\"]", SPEC_ABSENT_REFS | 1},
        {"[a b /r c [block!] /s 'd :e]", SPEC_ABSENT_REFS | 2},
        {"[/r /s x /local y]", SPEC_ABSENT_REFS},
        {"[a 'b /r]", 0},  // a lit-word parameter: the long way
        {"[:a /r]", 0},
        {"[a b return: [integer!]]", SPEC_SHORT | 2},  // the return entry takes no slot
    };
    for (const ShapeCase& c : cases) {
        std::string src = std::string("f: func ") + c.spec + " [none] true";
        ASSERT_EQ(eval(src), "true") << c.spec;
        EXPECT_EQ(shape_of_f(), c.expected) << c.spec;
    }
}

// Calls of each shape fill the frame as the long way does: a refinement
// not named is false, its arguments none, the locals none.
TEST_F(SpecShapeTest, CallsOfEachShapeFillTheFrameAlike) {
    expect_cases({
        {"f: func [a /r b /local x] [reduce [a r b x]] f 1", "[1 false none none]"},
        {"f: func [/r /s x /local y] [reduce [r s x y]] f", "[false false none none]"},
        {"f: func [a 'b /r c] [reduce [a b r c]] f 1 w", "[1 w false none]"},
        {"f: func [a /r b /local x] [reduce [a r b x]] f/r 1 2", "[1 true 2 none]"},
    });
    EXPECT_EQ(eval_error_id("f: func [a b /r c] [a] f 1"), "script/no-arg");
}

}  // namespace
}  // namespace zan::evaltest
