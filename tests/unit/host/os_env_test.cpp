// The command line (joining arguments so that the start-up splitting rule
// gives them back), the environment list and the os-info description.
#include <sys/utsname.h>

#include "host/host_test_support.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/object.h"
#include "runtime/io/host/os_env.h"

namespace zan::test {
namespace {

using Args = std::vector<std::string>;

// Adds no members of its own; each test runs with what HostTest sets up.
class OsEnvTest : public HostTest {};

TEST_F(OsEnvTest, SplittingRule) {
    // Each line is split and compared whole with the expected list: an empty line gives no
    // arguments, while a lone quote or a pair of quotes gives one empty argument.
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        // The example of the start-up rule: quotes dropped, c on its own.
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"", {}},
        {"\"\"", {""}},
        {"\"", {""}},
        // Inner quotes stay; a quote opens a mode where separators do not
        // split.
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
        {"ab\" x", {"ab\" x"}},
        {"\"a\"b", {"a\"b"}},
        {"ab\"\"", {"ab\""}},
    };
    // The line is streamed on failure so the failing case can be told apart.
    for (const Case& c : cases) EXPECT_EQ(command_line_split(c.line), c.args) << c.line;
}

TEST_F(OsEnvTest, JoinedArgumentsSplitBack) {
    const Args lists[] = {
        {"/usr/bin/zan", "script.zan", "plain"},
        {"/opt/my apps/zan", "a b", "", "c"},
        {"zan", "say \"hi\"", "x"},
        {"zan", "a\"b", "\"lead", "trail\"", "\"both\"", "\"\""},
        {"zan", "tab\there", "a \"b", "a\" b"},
        {"zan", "h\xC3\xA9llo w\xC3\xB6rld"},
    };
    // For each list, join must report an exact spelling and split must give the same list back.
    for (const Args& args : lists) {
        // Starts false so that a true result shows join set the flag itself.
        bool exact = false;
        std::string line = command_line_join(args, &exact);
        EXPECT_TRUE(exact) << line;
        EXPECT_EQ(command_line_split(line), args) << line;
    }
    // Plain arguments are written as they are.
    EXPECT_EQ(command_line_join({"zan", "-v", "x.zan"}), "zan -v x.zan");
    // An argument with a space, and an empty one, are wrapped in quotes; the others are written
    // bare.
    EXPECT_EQ(command_line_join({"zan", "a b", ""}), "zan \"a b\" \"\"");
    // Some arguments have no spelling: a separator before a closing quote,
    // a lone double quote (every spelling leaves the quote mode open or
    // drops the quote).
    for (const char* arg : {"a b\"", "\""}) {
        // Starts true so that a false result shows join cleared the flag.
        bool exact = true;
        command_line_join({"zan", arg}, &exact);
        EXPECT_FALSE(exact) << arg;
    }
}

TEST_F(OsEnvTest, CommandLineString) {
    const char* argv[] = {"/usr/bin/zan", "my script.zan", "--flag", "\xC3\xA9t\xC3\xA9"};
    // Takes a count and array in the shape of main's argc and argv; os_command_line builds its
    // string from them.
    host_set_command_line(4, argv);
    ValueCell* s = os_command_line();
    ASSERT_EQ(s->type(), TYPE_STRING);
    // Only the argument holding a space is quoted; the UTF-8 bytes of the last one pass unchanged.
    EXPECT_EQ(text(s), "/usr/bin/zan \"my script.zan\" --flag \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(command_line_split(text(s)),
              (Args{"/usr/bin/zan", "my script.zan", "--flag", "\xC3\xA9t\xC3\xA9"}));
    // Bytes that are not UTF-8 are kept as in file names (U+DC00 plus the
    // byte), so that the argument gives back the bytes it came as.
    const char* bad[] = {"zan", "a\xFF" "b"};
    host_set_command_line(2, bad);
    ValueCell* line = os_command_line();
    // Index 5 is the byte after "zan a" (z0 a1 n2 space3 a4), so 0xFF is stored as 0xDC00 + 0xFF =
    // 0xDCFF.
    EXPECT_EQ(string_char_at(line, 5), 0xDCFFu);
    std::string bytes;
    // Turning the string back into local bytes maps that character back to the raw 0xFF.
    ASSERT_TRUE(local_text_bytes(line, &bytes));
    EXPECT_EQ(bytes, "zan a\xFF" "b");
}

TEST_F(OsEnvTest, LenientDecodingReplacesEachMaximalInvalidPartOnce) {
    // Expected results are those of the usual replacement decoding (Python's
    // bytes.decode("utf-8", "replace")): nothing after a broken sequence is
    // lost.
#define R "\xEF\xBF\xBD"
    struct Case {
        std::string bytes, text;
    } const cases[] = {
        {"A\xE9" "BCD", "A" R "BCD"},
        {"caf\xE9 ok", "caf" R " ok"},
        {"\xE2\x82", R},
        {"\xE2\x82" "A", R "A"},
        {"\xF0\x9F\x98x", R "x"},
        {"\xF1\x80\x80\xE1\x80" "C", R R "C"},
        {"\xED\xA0\x80", R R R},
        {"\xF0\x80\x80\x80", R R R R},
        {"\xE0\x80\xAF", R R R},
        {"\xC0\xAF", R R},
        {"\xF4\x90\x80\x80", R R R R},
        {"\xFF\xFE", R R},
        {"\x80\x80", R R},
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
    };
#undef R
    // Per the cases, three bytes that start a four-byte sequence but are cut short by x give one
    // replacement, while bytes that can never begin a valid sequence are each replaced on their
    // own.
    for (const Case& c : cases)
        EXPECT_EQ(text(string_load_lenient_push(c.bytes.data(), c.bytes.size())), c.text)
            << c.bytes;
}

TEST_F(OsEnvTest, EnvironmentList) {
    // A null-terminated list like environ; the entries cover a name starting with '=', an empty
    // value, a value holding '=' and an entry with no '='.
    const char* env[] = {"=C:=C:\\", "EMPTY=", "PATH=/bin:/usr/bin", "EQ=a=b", "NOEQ", nullptr};
    ValueCell* m = os_list_env(env);
    ASSERT_EQ(m->type(), TYPE_MAP);
    // Five entries give five keys. Per the lookups below, the name is split off at the first '='
    // after its first character, so "=C:=C:\\" has the name "=C:", and an entry with no '=' maps
    // to an empty string.
    EXPECT_EQ(map_count(m), 5);
    auto get = [&](const char* name) {
        ValueCell* key = str(name);
        ValueCell* r = action_select_dispatch(m, key, nullptr, false, true, false, false, nullptr,
                                              nullptr, false, false);
        return r->type() == TYPE_STRING ? text(r) : std::string("<none>");
    };
    EXPECT_EQ(get("=C:"), "C:\\");
    EXPECT_EQ(get("EMPTY"), "");
    EXPECT_EQ(get("PATH"), "/bin:/usr/bin");
    EXPECT_EQ(get("EQ"), "a=b");
    EXPECT_EQ(get("NOEQ"), "");
    // The process's own environment.
    ASSERT_EQ(setenv("ZAN_HOST_TEST_VAR", "v\xC3\xA9", 1), 0);
    // A null list makes os_list_env read the process's own environment.
    ValueCell* own = os_list_env(nullptr);
    ValueCell* key = str("ZAN_HOST_TEST_VAR");
    ValueCell* r = action_select_dispatch(own, key, nullptr, false, true, false, false, nullptr,
                                          nullptr, false, false);
    ASSERT_EQ(r->type(), TYPE_STRING);
    EXPECT_EQ(text(r), "v\xC3\xA9");
    // Removed so the variable does not reach later tests.
    unsetenv("ZAN_HOST_TEST_VAR");
}

TEST_F(OsEnvTest, GetAndSetVariables) {
    std::string v;
    EXPECT_TRUE(os_set_env("ZAN_HOST_X", "1"));
    EXPECT_TRUE(os_get_env("ZAN_HOST_X", &v));
    EXPECT_EQ(v, "1");
    // An empty value still sets the variable: get succeeds and returns "".
    EXPECT_TRUE(os_set_env("ZAN_HOST_X", ""));
    EXPECT_TRUE(os_get_env("ZAN_HOST_X", &v));
    EXPECT_EQ(v, "");
    // A null value removes the variable, so get then fails.
    EXPECT_TRUE(os_set_env("ZAN_HOST_X", nullptr));
    EXPECT_FALSE(os_get_env("ZAN_HOST_X", &v));
    // An empty name and a name holding '=' are both refused.
    EXPECT_FALSE(os_set_env("", "x"));
    EXPECT_FALSE(os_set_env("A=B", "x"));
}

TEST_F(OsEnvTest, ArchitectureNames) {
    struct Case {
        const char* machine;
        const char* arch;
    } cases[] = {{"x86_64", "x86-64"}, {"i686", "x86-32"}, {"i386", "x86-32"},
                 {"aarch64", "ARM64"}, {"armv7l", "ARM"},  {"ia64", "IA-64"},
                 {"riscv64", "Unknown"}};
    // Machine strings as uname gives them; one not recognised, such as riscv64, maps to "Unknown".
    for (const Case& c : cases) EXPECT_STREQ(os_arch_name(c.machine), c.arch) << c.machine;
}

TEST_F(OsEnvTest, ReleaseAndBuildNumbers) {
    struct Case {
        const char* release;
        u32 v[3];
    } cases[] = {{"6.1.0-18-amd64", {6, 1, 0}},
                 {"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
                 {"4.9", {4, 9, 0}},
                 {"3.10.1000", {3, 10, 255}},
                 {"weird", {0, 0, 0}}};
    // Per the cases, the first three dot-separated numbers are kept and any later ones dropped,
    // missing ones become 0, a value over 255 is held at 255 (1000 gives 255), and a release with
    // no leading number gives all zeros.
    for (const Case& c : cases) {
        u32 out[3];
        os_release_numbers(c.release, out);
        EXPECT_EQ(out[0], c.v[0]) << c.release;
        EXPECT_EQ(out[1], c.v[1]) << c.release;
        EXPECT_EQ(out[2], c.v[2]) << c.release;
    }
    // The number right after the leading '#' is taken; a string without one gives 0.
    EXPECT_EQ(os_build_number("#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"), 1);
    EXPECT_EQ(os_build_number("#42-Ubuntu SMP"), 42);
    EXPECT_EQ(os_build_number("no number"), 0);
}

TEST_F(OsEnvTest, OsInfoObject) {
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    ValueCell* obj = os_info();
    ASSERT_EQ(obj->type(), TYPE_OBJECT);
    // Exactly four words: name, arch, version and build.
    EXPECT_EQ(object_word_count(obj), 4u);
    auto field = [&](const char* name) {
        ValueCell w = word(name);
        return *object_select_word(obj, &w);
    };
    ValueCell name = field("name");
    ASSERT_EQ(name.type(), TYPE_STRING);
    // The name is the system name and the release joined by one space.
    EXPECT_EQ(text(&name), std::string(u.sysname) + " " + u.release);
    ValueCell arch = field("arch");
    ASSERT_EQ(arch.type(), TYPE_WORD);
    EXPECT_STREQ(symbol_to_cstr(word_symbol(&arch)), os_arch_name(u.machine));
    ValueCell version = field("version");
    ASSERT_EQ(version.type(), TYPE_TUPLE);
    u32 nums[3];
    os_release_numbers(u.release, nums);
    // The version tuple molds as the three release numbers joined by dots.
    EXPECT_EQ(mold(version), std::to_string(nums[0]) + "." + std::to_string(nums[1]) + "." +
                                 std::to_string(nums[2]));
    ValueCell build = field("build");
    ASSERT_EQ(build.type(), TYPE_INTEGER);
    // The build comes from uname's version string, not its release.
    EXPECT_EQ(integer_get(&build), os_build_number(u.version));
}

TEST_F(OsEnvTest, EnsureValueType) {
    ValueCell* s = str("x");
    ensure_value_type(s, TYPE_STRING);
    // A matching type passes silently; any other raises script_invalid_arg.
    EXPECT_EQ(error_of([&] { ensure_value_type(s, TYPE_BLOCK); }), Err::script_invalid_arg);
}

}  // namespace
}  // namespace zan::test
