// The datatype registry, the action table, lookups and datatype!.
#include <algorithm>
#include <bit>
#include <vector>

#include "dt_test_support.h"

namespace zan::test {
namespace {

// Adds nothing to DtTest; it only groups these tests under their own name.
class RegistryTest : public DtTest {};

// Own and inherited action entries of every datatype.
struct RowExpectation {
    // Type id, used both to index g_type_names and to look up action entries.
    u32 type;
    const char* name;
    // The type whose registered entry every inherited entry must equal; 0 where the row inherits
    // nothing.
    u32 parent;
    // Expected number of bits set in the type's own_actions.
    int own;
    // Expected number of actions with a non-null entry whose own bit is clear.
    int inherited;
};
// Order does not matter: the declaration test sorts both lists before comparing them.
constexpr RowExpectation kRows[] = {
    {TYPE_DATATYPE, "datatype!", 0, 3, 0},   {TYPE_UNSET, "unset!", 0, 5, 0},
    {TYPE_NONE, "none!", 0, 11, 0},          {TYPE_LOGIC, "logic!", 0, 10, 0},
    {TYPE_BLOCK, "block!", TYPE_SERIES, 17, 19},
    {TYPE_PAREN, "paren!", TYPE_BLOCK, 1, 34},
    {TYPE_STRING, "string!", TYPE_SERIES, 15, 20},
    {TYPE_FILE, "file!", TYPE_URL, 6, 30},   {TYPE_URL, "url!", TYPE_STRING, 7, 27},
    {TYPE_CHAR, "char!", TYPE_INTEGER, 13, 4}, {TYPE_INTEGER, "integer!", 0, 21, 0},
    {TYPE_FLOAT, "float!", 0, 17, 0},        {TYPE_SYMBOL, "symbol!", 0, 1, 0},
    {TYPE_CONTEXT, "context!", 0, 0, 0},     {TYPE_WORD, "word!", TYPE_SYMBOL, 6, 0},
    {TYPE_SET_WORD, "set-word!", TYPE_WORD, 1, 5},
    {TYPE_LIT_WORD, "lit-word!", TYPE_WORD, 1, 5},
    {TYPE_GET_WORD, "get-word!", TYPE_WORD, 1, 5},
    {TYPE_REFINEMENT, "refinement!", TYPE_WORD, 1, 4},
    {TYPE_ISSUE, "issue!", TYPE_WORD, 4, 1}, {TYPE_NATIVE, "native!", 0, 5, 0},
    {TYPE_ACTION, "action!", TYPE_NATIVE, 4, 1}, {TYPE_OP, "op!", TYPE_NATIVE, 4, 1},
    {TYPE_FUNCTION, "function!", TYPE_CONTEXT, 5, 0},
    {TYPE_PATH, "path!", TYPE_BLOCK, 5, 28}, {TYPE_LIT_PATH, "lit-path!", TYPE_PATH, 1, 32},
    {TYPE_SET_PATH, "set-path!", TYPE_PATH, 1, 32},
    {TYPE_GET_PATH, "get-path!", TYPE_PATH, 1, 32},
    {TYPE_ROUTINE, "routine!", TYPE_FUNCTION, 3, 1}, {TYPE_BITSET, "bitset!", 0, 22, 0},
    {TYPE_TRIPLE, "triple!", 0, 2, 0},       {TYPE_OBJECT, "object!", 0, 10, 0},
    // error! takes reflect, copy and select from object!; find, which the
    // registry table also counts, is unsupported for errors (object! has none).
    {TYPE_TYPESET, "typeset!", 0, 10, 0},    {TYPE_ERROR, "error!", TYPE_OBJECT, 5, 3},
    {TYPE_VECTOR, "vector!", TYPE_STRING, 15, 25}, {TYPE_HASH, "hash!", TYPE_BLOCK, 6, 29},
    {TYPE_PAIR, "pair!", 0, 20, 0},          {TYPE_PERCENT, "percent!", TYPE_FLOAT, 2, 15},
    {TYPE_TUPLE, "tuple!", 0, 19, 0},        {TYPE_MAP, "map!", 0, 14, 0},
    {TYPE_BINARY, "binary!", TYPE_STRING, 12, 27}, {TYPE_SERIES, "series!", 0, 21, 0},
    {TYPE_TIME, "time!", TYPE_FLOAT, 13, 5}, {TYPE_TAG, "tag!", TYPE_STRING, 2, 31},
    {TYPE_EMAIL, "email!", TYPE_STRING, 2, 31}, {TYPE_HANDLE, "handle!", TYPE_INTEGER, 3, 0},
    {TYPE_DATE, "date!", 0, 10, 0},          {TYPE_PORT, "port!", TYPE_OBJECT, 40, 3},
    {TYPE_MONEY, "money!", 0, 18, 0},        {TYPE_REF, "ref!", TYPE_STRING, 1, 29},
    {TYPE_POINT2D, "point2D!", 0, 17, 0},    {TYPE_POINT3D, "point3D!", 0, 17, 0},
    {TYPE_IMAGE, "image!", TYPE_SERIES, 16, 5},
    {TYPE_EVENT, "event!", 0, 6, 0},
};

// One row per declared datatype, none twice: a datatype added to the
// declarations needs its row here before this test passes.
TEST_F(RegistryTest, EveryDeclaredDatatypeHasOneRow) {
    std::vector<u32> declared;
// ZAN_DATATYPES expands this macro once per declared datatype, so only the id argument is kept and
// the rest are ignored.
#define ZAN_DECLARED(id, Enum, name, parent, d1, d2, d3, traits) declared.push_back(id);
    ZAN_DATATYPES(ZAN_DECLARED)
#undef ZAN_DECLARED
    std::vector<u32> rows;
    for (const RowExpectation& e : kRows) rows.push_back(e.type);
    // Sorting both lists before the vector comparison makes a missing row, an extra row and a
    // duplicated row all fail the same check.
    std::sort(declared.begin(), declared.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, declared);
}

TEST_F(RegistryTest, EveryDatatypeIsRegisteredWithItsOwnAndInheritedEntries) {
    for (const RowExpectation& e : kRows) {
        const TypeName& tn = g_type_names[e.type];
        SCOPED_TRACE(e.name);
        ASSERT_NE(tn.name, nullptr) << "not registered";
        EXPECT_STREQ(tn.name, e.name);
        int own = static_cast<int>(tn.own_actions.count()), inherited = 0;
        // Actions are numbered from 1, while own_actions and g_generic_actions are indexed from 0,
        // hence a - 1.
        for (u32 a = 1; a <= ACT_COUNT; a++) {
            ActionEntry x = action_entry(e.type, a);
            bool is_own = tn.own_actions[a - 1];
            // An entry counts as inherited only when it is present and its own bit is clear; a
            // null entry counts as neither own nor inherited.
            if (x && !is_own) {
                inherited++;
                // An inherited entry is the parent's entry as registered.
                EXPECT_EQ(x, action_entry(e.parent, a)) << "action " << a;
            }
            // A set own bit must come with an entry, so a declared but unfilled own action fails
            // here.
            if (is_own) {
                EXPECT_NE(x, nullptr) << "action " << a;
            }
        }
        EXPECT_EQ(own, e.own);
        EXPECT_EQ(inherited, e.inherited);
        // No row has entries past action 62 or for set-path.
        EXPECT_EQ(action_entry(e.type, ACT_SET_PATH), nullptr);
    }
    // event! is the last row, and after start-up the highest registered type is that one.
    EXPECT_EQ(g_highest_type, static_cast<u32>(TYPE_EVENT));
}

TEST_F(RegistryTest, PathChildrenCopyThePathEntriesNotTheBlockOnes) {
    EXPECT_EQ(action_entry(TYPE_LIT_PATH, ACT_COPY), action_entry(TYPE_PATH, ACT_COPY));
    EXPECT_NE(action_entry(TYPE_PATH, ACT_COPY), action_entry(TYPE_BLOCK, ACT_COPY));
    EXPECT_EQ(action_entry(TYPE_PATH, ACT_SORT), nullptr);
    EXPECT_EQ(action_entry(TYPE_PATH, ACT_RANDOM), nullptr);
    EXPECT_EQ(action_entry(TYPE_PAREN, ACT_TRIM), nullptr);
    EXPECT_EQ(action_entry(TYPE_PAREN, ACT_RANDOM), action_entry(TYPE_BLOCK, ACT_RANDOM));
    // Every series entry a paren answers is block's, except mold.
    for (u32 a = 1; a <= ACT_COUNT; a++) {
        // Trim is skipped as well as mold, because paren's trim entry is null (checked above) and
        // would not match block's.
        if (a == ACT_MOLD || a == ACT_TRIM) continue;
        EXPECT_EQ(action_entry(TYPE_PAREN, a), action_entry(TYPE_BLOCK, a)) << a;
    }
}

TEST_F(RegistryTest, DatatypeNamesBecomeWordsAfterStartUp) {
    const TypeName& tn = g_type_names[TYPE_DATATYPE];
    ASSERT_EQ(tn.word.type(), TYPE_WORD);
    EXPECT_STREQ(symbol_to_cstr(tn.word.data2), "datatype!");
    // The length is 8 against the 9 characters of datatype!, so the trailing ! is not counted in
    // it.
    EXPECT_EQ(tn.length, 8);
    EXPECT_STREQ(g_type_names[TYPE_EVENT].name, "event!");
}

TEST_F(RegistryTest, DatatypeFormMoldAndCompare) {
    ValueCell s;
    datatype_box(&s, TYPE_STRING);
    EXPECT_EQ(form(s), "string");
    EXPECT_EQ(mold(s), "string!");
    // The third argument selects the construction form, which wraps the name in #( ).
    EXPECT_EQ(mold(s, false, true), "#(string!)");
    ValueCell b;
    datatype_box(&b, TYPE_BLOCK);
    EXPECT_TRUE(action_compare(&s, &s, CMP_EQUAL));
    EXPECT_FALSE(action_compare(&s, &b, CMP_EQUAL));
    ValueCell none = g_none_cell;
    // A datatype compared with none is unequal rather than an error, so both equal and not-equal
    // answer.
    EXPECT_FALSE(action_compare(&s, &none, CMP_EQUAL));
    EXPECT_TRUE(action_compare(&s, &none, CMP_NOT_EQUAL));
    // Ordering kinds raise instead of returning false, unlike the equality kinds above.
    EXPECT_EQ(error_of([&] { action_compare(&s, &b, CMP_LESSER); }), Err::script_invalid_compare);
    // The datatype answers only its equality kinds.
    EXPECT_EQ(datatype_compare(&s, &s, CMP_WORD_EXACT), CMP_NOT_COMPARABLE);
}

TEST_F(RegistryTest, FormAndMoldBudgetsOfDatatype) {
    ValueCell s;
    datatype_box(&s, TYPE_STRING);
    ValueCell* out = string_push_new(16);
    // The returned value is the budget left: 100 minus the 6 characters of string gives 94, and
    // 100 minus the 10 characters of #(string!) gives 90.
    EXPECT_EQ(datatype_form(&s, out, nullptr, 100), 94);
    EXPECT_EQ(datatype_mold(&s, out, false, true, false, nullptr, 100, 0), 90);
}

TEST_F(RegistryTest, UnsupportedActionRaisesExpectArg) {
    ValueCell none = g_none_cell;
    ValueCell one = chr('x');
    EXPECT_EQ(error_of([&] {
                  // The arguments are none and a char, and none! has no append entry, so the
                  // dispatch raises expect-arg.
                  call({none, one}, [] { action_append(-1, -1, -1); });
              }),
              Err::script_expect_arg);
    // context! registers no entries at all (its row has 0 own and 0 inherited), so a form lookup
    // on it raises.
    EXPECT_EQ(error_of([&] { action_lookup(TYPE_CONTEXT, nullptr, ACT_FORM); }),
              Err::script_expect_arg);
}

TEST_F(RegistryTest, PathLookupRaisesBadPathTypes) {
    ValueCell none = g_none_cell;
    ValueCell el = word("a");
    // With no path given the error is bad-path-type2; the next call passes a path and index 1 and
    // gets bad-path-type instead.
    EXPECT_EQ(error_of([&] { action_lookup_path(&none, ACT_EVAL_PATH, nullptr, &el, 0); }),
              Err::script_bad_path_type2);
    ValueCell* path = blk({word("x"), word("a"), word("b")}, {}, TYPE_PATH);
    EXPECT_EQ(error_of([&] { action_lookup_path(&none, ACT_EVAL_PATH, path, &el, 1); }),
              Err::script_bad_path_type);
    // A type with the entry gets it.
    EXPECT_NE(action_lookup_path(path, ACT_EVAL_PATH, nullptr, &el, 0), nullptr);
}

TEST_F(RegistryTest, GenericTableHoldsEveryEntryButSetPath) {
    for (u32 a = 1; a <= ACT_COUNT; a++) {
        if (a == ACT_SET_PATH) {
            // Set-path is the one slot left empty in the generic table, matching the rows, none of
            // which has a set-path entry.
            EXPECT_EQ(g_generic_actions[a - 1], nullptr);
        } else {
            EXPECT_NE(g_generic_actions[a - 1], nullptr) << a;
        }
    }
    // The generic append slot is action_append itself, the same function called in
    // UnsupportedActionRaisesExpectArg.
    EXPECT_EQ(g_generic_actions[ACT_APPEND - 1], reinterpret_cast<ActionEntry>(action_append));
}

using RegistryDeathTest = RegistryTest;

TEST_F(RegistryDeathTest, BadRegistrationEndsTheProcessWithAFailureStatus) {
    // The threadsafe style runs each death test in a freshly started process, so the registry
    // reset inside the last block does not reach the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Id 0 and TYPE_LAST + 1 both fall outside the valid ids; the process must exit with status 1
    // and print the matched message.
    EXPECT_EXIT(datatype_register(0, ActionRow{}), ::testing::ExitedWithCode(1),
                "Datatype Error: invalid type id");
    EXPECT_EXIT(datatype_register(TYPE_LAST + 1, ActionRow{}), ::testing::ExitedWithCode(1),
                "invalid type id");
    // paren! inherits from block!: registered first into an empty registry,
    // it has no parent row to copy from.
    EXPECT_EXIT(
        {
            datatype_registry_reset();
            datatype_register(TYPE_PAREN, ActionRow{});
        },
        ::testing::ExitedWithCode(1), "parent not registered");
}

TEST_F(RegistryTest, LateRegistrationMakesItsNameWordAtOnce) {
    ActionRow row;
    row.set<ACT_FORM>(datatype_form);
    // TYPE_EVENT is registered again after start-up with a row holding only form; the highest type
    // stays event! and its name word must exist at once.
    datatype_register(TYPE_EVENT, row);
    EXPECT_EQ(g_highest_type, static_cast<u32>(TYPE_EVENT));
    ASSERT_EQ(g_type_names[TYPE_EVENT].word.type(), TYPE_WORD);
    EXPECT_STREQ(symbol_to_cstr(g_type_names[TYPE_EVENT].word.data2), "event!");
}

}  // namespace
}  // namespace zan::test
