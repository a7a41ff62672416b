// Platform services: virtual memory, clock and calendar, sleeping, current
// directory and environment.
#include "runtime/core/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/core/errors.h"
#include "runtime/core/heap.h"
#include "runtime/core/interrupt.h"

namespace zan {
namespace {

// Offset east of UTC, in seconds, that 7 zone bits stand for (the reading
// of platform_zone_bits: bit 6 west, bits 2-5 hours, bits 0-1 quarters).
i32 zone_offset_of(u32 zone_bits) {
    // Worked example: bits 0x4E have bit 6 set, (0x4E >> 2) & 15 = 3 hours and 0x4E & 3 = 2
    // quarters, so the result is -(3 * 3600 + 2 * 900) = -12600 seconds, that is -3:30.
    i32 s = static_cast<i32>((zone_bits >> 2) & 15u) * 3600 + static_cast<i32>(zone_bits & 3u) * 900;
    return (zone_bits & 0x40u) ? -s : s;
}

// Runs f and returns the code of the ThrowSignal it raises, or 0 if f returns normally; any other
// exception passes through to the test.
u32 thrown_code(void (*f)()) {
    try {
        f();
    } catch (const ThrowSignal& s) {
        return s.code;
    }
    return 0;
}

// Permissions of the mapping that holds p, from /proc/self/maps ("rwxp").
std::string mapping_permissions(const void* p) {
    // Each line starts "lo-hi perms", with lo and hi in hex; the first range with lo <= address <
    // hi gives its permissions, and the result is empty if no range holds the address.
    std::ifstream maps("/proc/self/maps");
    auto addr = reinterpret_cast<uintptr_t>(p);
    for (std::string line; std::getline(maps, line);) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        // The %7s width keeps the field within perms[8] and leaves room for its NUL.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && addr >= lo && addr < hi)
            return perms;
    }
    return "";
}

TEST(PlatformMemory, BlocksAreWholeZeroedPagesInsideTheHeapRegion) {
    size_t page = platform_page_size();
    EXPECT_EQ(page, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    auto* p = static_cast<u8*>(platform_alloc_virtual(10000, false));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(heap_contains(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    // With 4096-byte pages, (10000 + 4095) / 4096 = 3 pages, so all 12288 bytes must read zero,
    // not just the 10000 asked for.
    size_t rounded = (10000 + page - 1) / page * page;
    for (size_t i = 0; i < rounded; i++) ASSERT_EQ(p[i], 0) << i;
    // Filling with a nonzero byte means the zero check on q below shows that released pages are
    // cleared, not merely untouched.
    std::memset(p, 0xAB, rounded);
    EXPECT_EQ(mapping_permissions(p).substr(0, 3), "rw-");
    platform_free_virtual(p);
    // The region hands the same pages out again, zeroed.
    auto* q = static_cast<u8*>(platform_alloc_virtual(page, false));
    EXPECT_EQ(q[0], 0);
    platform_free_virtual(q);
}

TEST(PlatformMemory, ExecutableFlagAddsExecutePermission) {
    void* p = platform_alloc_virtual(100, true);
    EXPECT_EQ(mapping_permissions(p).substr(0, 3), "rwx");
    platform_free_virtual(p);
}

TEST(PlatformMemory, FailuresRaiseTheirThrowCodes) {
    // An 8 GiB request the region cannot hold throws rather than returning null.
    EXPECT_EQ(thrown_code([] { platform_alloc_virtual(size_t(1) << 33, false); }),
              THROW_VIRTUAL_ALLOC_FAILED);
    EXPECT_EQ(thrown_code([] {
                  // A static variable's address never came from platform_alloc_virtual, so freeing
                  // it must throw.
                  static int not_a_block;
                  platform_free_virtual(&not_a_block);
              }),
              THROW_VIRTUAL_FREE_FAILED);
    EXPECT_EQ(thrown_code([] {
                  void* p = platform_alloc_virtual(64, false);
                  platform_free_virtual(p);
                  platform_free_virtual(p);  // twice
              }),
              THROW_VIRTUAL_FREE_FAILED);
    EXPECT_EQ(thrown_code([] { platform_free_virtual(nullptr); }), THROW_VIRTUAL_FREE_FAILED);
}

TEST(PlatformWait, MillisecondsAreAtLeastOneAndTruncated) {
    struct Case { double seconds; u32 ms; };
    // Results below a millisecond, negatives and NaN all become 1 ms; fractions are cut, not
    // rounded (1.9999 s gives 1999); a value past the u32 range saturates at 0xFFFFFFFF.
    const Case cases[] = {
        {0.0, 1}, {0.0001, 1}, {1.9999, 1999}, {2.5, 2500}, {-3.0, 1},
        {std::nan(""), 1}, {1e12, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(platform_wait_millis(c.seconds), c.ms) << c.seconds;
    EXPECT_TRUE(platform_wait(0));  // returns after its one millisecond
}

TEST(PlatformWait, AnInterruptionEndsTheWait) {
    // Noted before the wait, or by another thread during it (as the signal
    // handler may run on any thread): a 60 s wait ends at once.
    g_interrupt_pending = 1;
    EXPECT_FALSE(platform_wait(60));
    // Clearing the flag after each wait keeps it from ending waits in later tests.
    g_interrupt_pending = 0;
    auto start = std::chrono::steady_clock::now();
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_interrupt_pending = 1;
    });
    EXPECT_FALSE(platform_wait(60));
    later.join();
    g_interrupt_pending = 0;
    // Six seconds is far below the 60 s asked for, so the check shows the wait ended early without
    // depending on tight timing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST(PlatformClock, TimeOfDayCountsSecondsSinceUtcMidnight) {
    tm parts{};
    parts.tm_year = 2024 - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 5;
    parts.tm_hour = 13;
    parts.tm_min = 5;
    parts.tm_sec = 7;
    i64 t = timegm(&parts);
    // 13:05:07 is 13 * 3600 + 5 * 60 + 7 = 47107 seconds; the 250000000 ns add 0.25 only when the
    // precise flag is true.
    EXPECT_EQ(platform_time_of_day(t, 250000000, false), 47107.0);
    EXPECT_EQ(platform_time_of_day(t, 250000000, true), 47107.25);
    // One second before the epoch falls on the previous day, so the result is 86399 and not -1.
    EXPECT_EQ(platform_time_of_day(-1, 0, false), 86399.0);  // 23:59:59 on 31 Dec 1969
    double now = platform_get_time(true);
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 86400.0);
}

TEST(PlatformClock, ZoneBitsHoldSignHoursAndQuarters) {
    struct Case { i32 minutes; u32 bits; };
    const Case cases[] = {
        {0, 0x00},
        {60, 0x04},
        {120, 0x08},           // UTC+1 in daylight time: hours 2
        {330, 0x16},           // +5:30: hours 5, quarters 2
        {345, 0x17},           // +5:45
        {-210, 0x4E},          // -3:30: sign, hours 3, quarters 2
        {-225, 0x4F},          // -3:45 keeps its three quarters
        {-30, 0x42},           // -0:30 keeps its sign
        {-600, 0x68},          // -10:00
        {840, 0x38},           // +14:00
    };
    for (const auto& c : cases) {
        // Each case is checked both ways: seconds to bits, then bits back through zone_offset_of
        // to the same seconds; for example 840 minutes is 14 hours, 14 << 2 = 0x38.
        EXPECT_EQ(platform_zone_bits(c.minutes * 60), c.bits) << c.minutes;
        EXPECT_EQ(zone_offset_of(c.bits), c.minutes * 60) << c.minutes;
    }
}

TEST(PlatformClock, PackedDateFields) {
    // Year from bit 17 up, month in bits 12-15, day in bits 7-11, zone in bits 0-6; the arithmetic
    // shift keeps a negative year such as -44.
    i32 d = platform_pack_date(2024, 1, 5, 0x16);
    EXPECT_EQ(d >> 17, 2024);
    EXPECT_EQ((d >> 12) & 15, 1);
    EXPECT_EQ((d >> 7) & 31, 5);
    EXPECT_EQ(d & 0x7F, 0x16);
    EXPECT_EQ(d & static_cast<i32>(PACKED_DATE_TIME_FLAG), 0);
    EXPECT_EQ(platform_pack_date(-44, 3, 15, 0) >> 17, -44);
}

// Saves TZ before each test and restores or unsets it afterwards, calling tzset so later tests see
// the process's own zone again.
class ZoneEnv : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        if (tz) saved = tz;
    }
    void TearDown() override {
        if (had_tz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void use_zone(const char* tz) {
        // tzset makes the C library's local-time calls take up the new TZ at once.
        setenv("TZ", tz, 1);
        tzset();
    }
    static i64 utc(int y, int mo, int d, int h, int mi, int s) {
        tm parts{};
        parts.tm_year = y - 1900;
        parts.tm_mon = mo - 1;
        parts.tm_mday = d;
        parts.tm_hour = h;
        parts.tm_min = mi;
        parts.tm_sec = s;
        // timegm reads the fields as UTC; tm_mon is zero-based, hence mo - 1.
        return timegm(&parts);
    }
    bool had_tz = false;
    std::string saved;
};

TEST_F(ZoneEnv, LocalDateCarriesTheZoneAndTimeFromTheStartOfTheLocalDay) {
    struct Case {
        const char* tz;
        i64 instant;
        bool utc;
        i32 year, month, day;
        u32 zone;
        double local_seconds;  // time of day on the local clock
    };
    // POSIX TZ signs are reversed, so IST-5:30 is east: 20:00 UTC on the 5th is 01:30 on the 6th,
    // 5400 local seconds; dt.time stays relative to UTC, here 5400 - 19800 = -14400.
    const Case cases[] = {
        {"IST-5:30", utc(2024, 1, 5, 20, 0, 0), false, 2024, 1, 6, 0x16, 5400},
        {"IST-5:30", utc(2024, 1, 5, 20, 0, 0), true, 2024, 1, 5, 0x00, 72000},
        {"<-0330>3:30", utc(2024, 1, 1, 2, 0, 0), false, 2023, 12, 31, 0x4E, 81000},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 7, 1, 12, 0, 0), false, 2024, 7, 1, 0x08, 50400},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 1, 1, 12, 0, 0), false, 2024, 1, 1, 0x04, 46800},
        // Offsets the zone bits cannot hold (beyond 15:45, or not whole
        // quarters) are taken as the zone kept, date and time with them.
        {"XXX+20", utc(2024, 1, 5, 18, 0, 0), false, 2024, 1, 5, 0x7C, 10800},
        {"XXX-16", utc(2024, 1, 5, 6, 0, 0), false, 2024, 1, 5, 0x3C, 75600},
        {"XXX-0:20:30", utc(2024, 1, 5, 23, 42, 0), false, 2024, 1, 5, 0x01, 86220},
    };
    for (const auto& c : cases) {
        use_zone(c.tz);
        PlatformDateTime dt = platform_date_time_at(c.instant, 0, c.utc, false);
        EXPECT_EQ(dt.date >> 17, c.year) << c.tz;
        EXPECT_EQ((dt.date >> 12) & 15, c.month) << c.tz;
        EXPECT_EQ((dt.date >> 7) & 31, c.day) << c.tz;
        EXPECT_EQ(static_cast<u32>(dt.date) & 0x7F, c.zone) << c.tz;
        EXPECT_TRUE(static_cast<u32>(dt.date) & PACKED_DATE_TIME_FLAG);
        // Adding the zone offset turns dt.time into time on the local clock, as the cases list it.
        EXPECT_EQ(dt.time + zone_offset_of(c.zone), c.local_seconds) << c.tz;
    }
    // Precise mode adds the 0.5 s of nanoseconds to one second past UTC midnight.
    PlatformDateTime precise = platform_date_time_at(utc(2024, 1, 5, 0, 0, 1), 500000000, true, true);
    EXPECT_EQ(precise.time, 1.5);
}

TEST_F(ZoneEnv, TodayMatchesTheCalendarOfTheClock) {
    use_zone("IST-5:30");
    // The clock is read on both sides of the date calls, so a day change between them still passes
    // with either day.
    time_t before = time(nullptr);
    i32 local = platform_get_date(false);
    i32 in_utc = platform_get_date(true);
    time_t after = time(nullptr);
    // A plain date leaves the time flag clear, unlike the date from platform_date_time_at.
    EXPECT_EQ(static_cast<u32>(local) & PACKED_DATE_TIME_FLAG, 0u);
    EXPECT_EQ(local & 0x7F, 0x16);
    EXPECT_EQ(in_utc & 0x7F, 0);
    auto packed_day = [](time_t t, bool utc) {
        tm p{};
        if (utc)
            gmtime_r(&t, &p);
        else
            localtime_r(&t, &p);
        return (p.tm_year + 1900) * 10000 + (p.tm_mon + 1) * 100 + p.tm_mday;
    };
    auto day_of = [](i32 d) { return (d >> 17) * 10000 + ((d >> 12) & 15) * 100 + ((d >> 7) & 31); };
    EXPECT_TRUE(day_of(local) == packed_day(before, false) || day_of(local) == packed_day(after, false));
    EXPECT_TRUE(day_of(in_utc) == packed_day(before, true) || day_of(in_utc) == packed_day(after, true));
    PlatformDateTime now = platform_now(false, true);
    double local_time = now.time + zone_offset_of(static_cast<u32>(now.date) & 0x7F);
    EXPECT_GE(local_time, 0.0);
    EXPECT_LT(local_time, 86400.0);
}

TEST(PlatformEnv, GetSetAndRemove) {
    const char* name = "ZAN_PLATFORM_TEST_VAR";
    // The value is six bytes, one character taking two of them.
    ASSERT_EQ(platform_set_env(name, "h\xC3\xA9llo"), 1);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(platform_get_env(name, buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "h\xC3\xA9llo");
    // Too small, or no buffer: the size needed with its NUL, nothing copied.
    char small[6];
    std::memset(small, '#', sizeof small);
    // The value needs seven bytes with its NUL, so the call reports 7, and the unchanged first
    // byte shows nothing was written.
    EXPECT_EQ(platform_get_env(name, small, sizeof small), 7u);
    EXPECT_EQ(small[0], '#');
    EXPECT_EQ(platform_get_env(name, nullptr, 0), 7u);
    EXPECT_EQ(platform_get_env(name, buf, 7), 6u);  // exactly enough
    // A null value removes the variable, which the C library's getenv then confirms.
    ASSERT_EQ(platform_set_env(name, nullptr), 1);
    EXPECT_EQ(platform_get_env(name, buf, sizeof buf), 0u);
    EXPECT_EQ(std::getenv(name), nullptr);
    // A name holding '=' or an empty name is refused with 0.
    EXPECT_EQ(platform_set_env("BAD=NAME", "x"), 0);
    EXPECT_EQ(platform_set_env("", "x"), 0);
}

TEST(PlatformDir, CurrentDirectoryRoundTrip) {
    u32 len = 0;
    // Both directory strings are heap blocks that the caller releases with std::free.
    char* start = platform_get_current_dir(&len);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(len, std::strlen(start));
    char tmpl[] = "/tmp/zan-dir-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    EXPECT_EQ(platform_set_current_dir(tmpl), 1);
    char* here = platform_get_current_dir(&len);
    ASSERT_NE(here, nullptr);
    char real[4096];
    // The path is resolved through realpath because /tmp may itself lie behind a symbolic link.
    ASSERT_NE(realpath(tmpl, real), nullptr);
    EXPECT_STREQ(here, real);
    std::free(here);
    EXPECT_EQ(platform_set_current_dir("/nonexistent/zan/dir"), 0);
    // The original directory is restored before the temporary one is removed, so the process never
    // sits in a deleted directory.
    EXPECT_EQ(platform_set_current_dir(start), 1);
    rmdir(tmpl);
    std::free(start);
}

bool crypto_started = false;

TEST(PlatformInit, RunsTheCryptographicStartUp) {
    crypto_started = false;
    // The start-up hook is replaced so the test can see it run, then cleared so that later
    // platform_init calls do not touch this flag.
    g_platform_crypto_init = [] { crypto_started = true; };
    platform_init();
    g_platform_crypto_init = nullptr;
    EXPECT_TRUE(crypto_started);
}

}  // namespace
}  // namespace zan
