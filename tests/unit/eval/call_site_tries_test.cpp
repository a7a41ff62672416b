// A loop form's call site that tries the callee's body at once: how many
// failed tries in a row make it pause, how long each pause lasts, and that
// a call made at once ends the pauses. A run of failures never switches
// the try off for good.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/eval/interp/form_call.h"

namespace zan {
namespace {

// A site as a form's read leaves it: no declines, no pause.
FormCallSite fresh_site() {
    FormCallSite s{};
    s.at_once_declines = 0;
    s.at_once_wait = 0;
    return s;
}

// Runs n calls of a site whose callee never runs at once; the calls on
// which the site tried, counted from 0.
std::vector<u32> tries_when_failing(const FormCallSite& s, u32 n) {
    std::vector<u32> tried;
    for (u32 c = 0; c < n; c++) {
        if (!s.at_once_try()) continue;
        tried.push_back(c);
        s.at_once_declined();
    }
    return tried;
}

TEST(CallSiteTries, FailuresPauseForGrowingStretchesAndTryAgainAfterEach) {
    FormCallSite s = fresh_site();
    // 16 tries, a pause of 64 calls, one try, 128, one try, 256, ...
    // Worked out: tries at 0..15, then at 16+64 = 80, 80+1+128 = 209,
    // 209+1+256 = 466, 466+1+512 = 979, 979+1+1024 = 2004.
    std::vector<u32> got = tries_when_failing(s, 2005);
    std::vector<u32> want;
    for (u32 c = 0; c < 16; c++) want.push_back(c);
    for (u32 c : {80u, 209u, 466u, 979u, 2004u}) want.push_back(c);
    EXPECT_EQ(got, want);
}

TEST(CallSiteTries, PausesStopGrowingAtTheCap) {
    FormCallSite s = fresh_site();
    // 64 << 8 = 16384 is the cap: after 9 pauses each lasts that long.
    for (u32 p = 0; p < 12; p++) {
        while (s.at_once_try()) s.at_once_declined();
        u32 skipped = 1;
        while (!s.at_once_try()) skipped++;
        u32 want = FormCallSite::AT_ONCE_PAUSE << (p < 8 ? p : 8);
        EXPECT_EQ(skipped, want < FormCallSite::AT_ONCE_MAX_PAUSE
                                   ? want
                                   : FormCallSite::AT_ONCE_MAX_PAUSE)
            << "pause " << p;
        s.at_once_declined();
    }
}

TEST(CallSiteTries, ACallMadeAtOnceEndsThePausesAndTheCount) {
    FormCallSite s = fresh_site();
    // Three pauses, then the callee runs at once again.
    std::vector<u32> tried = tries_when_failing(s, 16 + 64 + 1 + 128 + 1 + 256 + 1);
    ASSERT_EQ(tried.size(), 19u);
    while (!s.at_once_try()) {
    }
    s.at_once_declines = 0;  // the call made at once
    // The next run of failures starts over: 16 tries, then a pause of 64.
    EXPECT_EQ(tries_when_failing(s, 16 + 64 + 1),
              (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 80}));
    // Fewer than 16 failures in a row never pause the site.
    FormCallSite t = fresh_site();
    for (u32 c = 0; c < 1000; c++) {
        ASSERT_TRUE(t.at_once_try()) << c;
        if (c % 10 == 9) t.at_once_declines = 0;
        else t.at_once_declined();
    }
}

}  // namespace
}  // namespace zan
