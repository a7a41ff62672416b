// The command line, the environment and the description of the system.
#include "runtime/io/host/os_env.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/core/errors.h"
#include "runtime/core/stack.h"
#include "runtime/core/unicode.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/scalars_basic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"

extern char** environ;

namespace zan {

namespace {

// Set only by host_set_command_line; from then on host_command_args answers from the recorded
// list, even one recorded with no arguments, and no longer reads /proc/self/cmdline.
bool g_args_recorded = false;
// A function-local static is built on its first use, so the list exists whenever start-up code
// records into it, whatever the order of static initialisation.
std::vector<std::string>& recorded_args() {
    static std::vector<std::string> args;
    return args;
}

// Only space and tab separate; a newline does not, so the split keeps it inside an argument.
bool separator_q(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---- command line -----------------------------------------------------------------------------------

void host_set_command_line(int argc, const char* const* argv) {
    auto& args = recorded_args();
    args.clear();
    // A null entry becomes an empty argument, so the list keeps exactly argc entries.
    for (int i = 0; i < argc; i++) args.emplace_back(argv[i] ? argv[i] : "");
    g_args_recorded = true;
}

std::vector<std::string> host_command_args() {
    if (g_args_recorded) return recorded_args();
    // The arguments as the kernel keeps them: NUL-terminated, one after
    // the other.
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    // Example: the bytes "a", NUL, NUL, "bc", NUL give "a", "", "bc"; the last NUL ends the loop
    // and adds no empty argument. A file that cannot be read gives no arguments.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::vector<std::string> command_line_split(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    for (;;) {
        while (i < n && separator_q(line[i])) i++;
        if (i == n) break;
        size_t start = i;
        bool quoted = false;
        // Example: for `"a b" c` the first quote turns quoting on, so the space is kept, and the
        // second turns it off; the token `"a b"` loses both quotes below and gives `a b`, then
        // `c`.
        while (i < n && (quoted || !separator_q(line[i]))) {
            if (line[i] == '"') quoted = !quoted;
            i++;
        }
        size_t b = start, e = i;
        if (line[b] == '"') b++;
        // The length test keeps a lone `"` from being dropped as both leading and trailing quote:
        // it gives an empty argument.
        if (e - start >= 2 && line[e - 1] == '"') e--;
        out.push_back(line.substr(b, e - b));
    }
    return out;
}

namespace {

// Whether the text, followed by a separator and another argument, splits
// back into the argument and that other one.
bool spelling_ok(const std::string& spelling, const std::string& arg) {
    // The appended " x" shows where the spelling really ends: an unclosed quote would swallow the
    // space and the x, leaving one part instead of two.
    std::vector<std::string> parts = command_line_split(spelling + " x");
    return parts.size() == 2 && parts[0] == arg && parts[1] == "x";
}

std::string spell_argument(const std::string& arg, bool* exact) {
    // An empty argument is never plain: written bare it would vanish between two separators.
    bool plain = !arg.empty();
    for (char c : arg)
        if (separator_q(c) || c == '"') plain = false;
    if (plain) return arg;
    // Tried in this order: as it is, wholly quoted, with a leading quote only, with a trailing
    // quote only. Example: `a b` fails bare (three parts) and is taken as `"a b"`.
    const std::string candidates[] = {arg, "\"" + arg + "\"", "\"" + arg, arg + "\""};
    // First a spelling that the console's skipping of the script name also
    // takes whole: from an opening double quote to the next one, or a bare
    // text up to white space.
    for (const std::string& c : candidates) {
        if (c.empty() || !spelling_ok(c, arg)) continue;
        // The first pass accepts only a spelling that is quoted from its first character to its
        // last with no other quote, or one with no white space at all. The second pass accepts any
        // spelling that splits back.
        bool whole = c[0] == '"' ? c.find('"', 1) == c.size() - 1
                                 : c.find_first_of(" \t\n") == std::string::npos;
        if (whole) return c;
    }
    for (const std::string& c : candidates)
        if (!c.empty() && spelling_ok(c, arg)) return c;
    // *exact is never set back to true here, so one argument without a spelling leaves it false
    // for the whole line.
    if (exact) *exact = false;
    return "\"" + arg + "\"";
}

}  // namespace

std::string command_line_join(const std::vector<std::string>& args, bool* exact) {
    if (exact) *exact = true;
    std::string line;
    for (size_t k = 0; k < args.size(); k++) {
        if (k) line.push_back(' ');
        line += spell_argument(args[k], exact);
    }
    return line;
}

ValueCell* string_load_lenient_push(const char* bytes, size_t length) {
    const u8* p = reinterpret_cast<const u8*>(bytes);
    const u8* end = p + length;
    ValueCell* s = string_push_new(static_cast<u32>(length) + 1);
    while (p < end) {
        i32 cp;
        const u8* next = utf8_decode_char_lenient(p, end, &cp);
        // A negative code point or one above UNICODE_MAX is stored as U+FFFD.
        string_append_char(s, cp < 0 || cp > static_cast<i32>(UNICODE_MAX) ? 0xFFFDu
                                                                           : static_cast<u32>(cp));
        p = next;
    }
    return s;
}

ValueCell* os_command_line() {
    std::string line = command_line_join(host_command_args());
    // Kept like a file name's bytes, so that an argument naming a file
    // whose name is not UTF-8 still names that file.
    return local_text_load(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()));
}

// ---- environment ---------------------------------------------------------------------------------------

ValueCell* os_list_env(const char* const* environment) {
    if (!environment) environment = environ;
    // The block and the map cell are pushed above this mark; the stack is cut back to it, and the
    // map, copied first, is pushed again as the only result.
    ValueCell* mark = g_stack.top;
    ValueCell* blk = block_push_new(100);
    for (const char* const* e = environment; e && *e; e++) {
        const char* entry = *e;
        size_t len = std::strlen(entry);
        // An empty entry ends the reading as the closing null does; any entries after it are not
        // listed.
        if (len == 0) break;
        // The search starts at the second character: "=C:=x" gives the name "=C:" and the value
        // "x"; a one-character entry "=" is a name with an empty value.
        const char* eq = len > 1 ? std::strchr(entry + 1, '=') : nullptr;
        size_t name_len = eq ? static_cast<size_t>(eq - entry) : len;
        // (Bytes that are not UTF-8 kept as get-env keeps them.)
        ValueCell* name = local_text_load(reinterpret_cast<const u8*>(entry),
                                          static_cast<u32>(name_len));
        block_append_cell(blk, name);
        // Each text is popped once appended, so the loop never holds more than one extra cell
        // above the block.
        stack_pop(1);
        const char* value = eq ? eq + 1 : entry + len;
        ValueCell* v = local_text_load(reinterpret_cast<const u8*>(value),
                                       static_cast<u32>(std::strlen(value)));
        block_append_cell(blk, v);
        stack_pop(1);
    }
    ValueCell* map = stack_push_cell();
    map_make_at(map, blk, 0);
    ValueCell m = *map;
    g_stack.top = mark;
    return stack_push(&m);
}

bool os_get_env(const char* name, std::string* value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    if (value) *value = v;
    return true;
}

bool os_set_env(const char* name, const char* value) {
    // Names that setenv and unsetenv would refuse are answered false before either is called.
    if (!name || !*name || std::strchr(name, '=')) return false;
    if (value) return setenv(name, value, 1) == 0;
    return unsetenv(name) == 0;
}

// ---- os-info --------------------------------------------------------------------------------------------

const char* os_arch_name(const char* m) {
    auto is = [&](const char* s) { return std::strcmp(m, s) == 0; };
    if (is("x86_64") || is("amd64")) return "x86-64";
    if (is("i386") || is("i486") || is("i586") || is("i686") || is("x86")) return "x86-32";
    if (is("aarch64") || is("arm64")) return "ARM64";
    // Matched after the exact names, so "arm64" is already ARM64; any other name starting with
    // "arm" counts as 32-bit ARM.
    if (std::strncmp(m, "arm", 3) == 0) return "ARM";
    if (is("ia64")) return "IA-64";
    return "Unknown";
}

void os_release_numbers(const char* release, u32 out[3]) {
    out[0] = out[1] = out[2] = 0;
    const char* p = release;
    for (int k = 0; k < 3; k++) {
        // A release that does not start with a digit gives 0 0 0; reading stops at the first
        // number not followed by '.', so "5.15" gives 5 15 0.
        if (*p < '0' || *p > '9') break;
        u32 n = 0;
        while (*p >= '0' && *p <= '9') {
            // Growth stops once n reaches 1000, though the digits are still consumed: "1234"
            // reaches 1234, stops, and is clamped to 255.
            if (n < 1000) n = n * 10 + static_cast<u32>(*p - '0');
            p++;
        }
        out[k] = n > 255 ? 255 : n;
        if (*p != '.') break;
        p++;
    }
}

i32 os_build_number(const char* version) {
    const char* p = std::strchr(version, '#');
    if (!p) return 0;
    p++;
    i64 n = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
        any = true;
        // n is an i64 and stops growing past 0x7FFFFFFF, so the multiply cannot overflow; the
        // result is then clamped to that value.
        if (n < 0x7FFFFFFF) n = n * 10 + (*p - '0');
        p++;
    }
    if (!any) return 0;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<i32>(n);
}

OsInfo os_info_read() {
    OsInfo info;
    struct utsname u;
    // Without uname the name is the platform name alone, with no release.
    if (uname(&u) != 0) {
        info.name = HOST_PLATFORM_NAME;
        info.arch = "Unknown";
        info.version[0] = info.version[1] = info.version[2] = 0;
        info.build = 0;
        return info;
    }
    info.name = std::string(u.sysname) + " " + u.release;
    info.arch = os_arch_name(u.machine);
    os_release_numbers(u.release, info.version);
    info.build = os_build_number(u.version);
    return info;
}

ValueCell* os_info() {
    OsInfo info = os_info_read();
    ValueCell* obj = stack_push_cell();
    object_make_at(obj, 4);
    // The value is copied onto the stack for the call that adds the word, then popped, so obj is
    // again on top.
    auto field = [&](const char* name, const ValueCell* value) {
        ValueCell v = *value;
        ValueCell* held = stack_push(&v);
        ValueCell w;
        word_make_at(symbol_make(name), &w);
        context_add_word_value(context_cell(context_of(obj)), &w, held);
        stack_pop(1);
    };
    // Loaded leniently: invalid UTF-8 in the system's text becomes U+FFFD rather than being kept
    // as bytes.
    ValueCell* name = string_load_lenient_push(info.name.data(), info.name.size());
    field("name", name);
    stack_pop(1);
    ValueCell arch;
    word_make_at(symbol_make(info.arch.c_str()), &arch);
    field("arch", &arch);
    // The casts lose nothing: os_release_numbers keeps each number within 0..255.
    u8 bytes[3] = {static_cast<u8>(info.version[0]), static_cast<u8>(info.version[1]),
                   static_cast<u8>(info.version[2])};
    ValueCell version;
    tuple_make_at(&version, bytes, 3);
    field("version", &version);
    ValueCell build;
    integer_box(&build, info.build);
    field("build", &build);
    // Every other cell has been popped, so obj is the top of the stack.
    return obj;
}

// ---- checks ------------------------------------------------------------------------------------------------

void ensure_value_type(const ValueCell* value, u32 expected_type) {
    if (value->type() == expected_type) return;
    // A copy of the value is pushed so the error can carry it as its argument.
    ValueCell v = *value;
    ValueCell* held = stack_push(&v);
    fire(Err::script_invalid_arg, held);
}

}  // namespace zan
