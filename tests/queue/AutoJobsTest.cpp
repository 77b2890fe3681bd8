#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "queue/ParallelJobs.h"
#include "queue/TAutoJobs.h"

namespace kavlo {
namespace {

// One poll of the rule: the clocks, what runs and waits, and the answer expected.
struct Poll {
    double wall, cpu;
    int running, waiting;
    bool start;
};

struct Case {
    const char* name;
    int cores;
    std::vector<Poll> polls;
};

// The polls fall on the rule's own times: S after a start it has settled, W later a window is
// measured. The CPU clock runs at the busy share of the cores.
constexpr double S = TAutoJobs::kSettleSeconds;
constexpr double W = TAutoJobs::kWindowSeconds;

TEST(AutoJobs, StartsAnotherFileWhileTheRunningOnesLeaveACoreIdle) {
    const std::vector<Case> cases = {
        // One H.264 conversion keeps both cores busy: it stays alone.
        {"h264 on 2 cores",
         2,
         {{S, 2 * S, 1, 7, false},
          {S + W, 2 * (S + W), 1, 7, false},
          {S + 2 * W, 2 * (S + 2 * W), 1, 7, false},
          {3.0, 6.0, 1, 7, false}}},
        // One MPEG-4 conversion keeps 1.2 of 2 cores busy: a second starts once measured, then the
        // cores are all taken.
        {"mpeg4 on 2 cores",
         2,
         {{S, 1.2 * S, 1, 7, false},
          {S + W, 1.2 * (S + W), 1, 7, true},
          {S + W + 0.1, 1.2 * (S + W) + 0.2, 2, 6, false},
          {3.0, 3.0, 2, 6, false}}},
        // The start of a file (probing, encoder set-up) uses one thread: the settling time is
        // left out of the measure.
        {"start-up not measured", 2, {{S, 0.2 * S, 1, 7, false}, {S + W, 0.2 * S + 2 * W, 1, 7, false}}},
        // No decision before a whole window was measured after settling.
        {"window not full",
         2,
         {{0.8 * S, 0.4 * S, 1, 7, false},
          {S, 0.5 * S, 1, 7, false},
          {S + 0.8 * W, 0.5 * S + 0.6 * 0.8 * W, 1, 7, false},
          {S + W, 0.5 * S + 0.6 * W, 1, 7, true}}},
        // Nothing waits: nothing starts however idle the cores are.
        {"nothing waiting", 2, {{0.5, 0.0, 1, 0, false}, {1.0, 0.1, 1, 0, false}, {2.0, 0.2, 1, 0, false}}},
        // Between files nothing runs; the engine starts the next one by itself.
        {"none running", 2, {{0.5, 0.0, 0, 3, false}, {1.0, 0.0, 0, 3, false}}},
        // A single core never gets a second conversion.
        {"one core", 1, {{0.5, 0.1, 1, 7, false}, {1.0, 0.2, 1, 7, false}, {2.0, 0.3, 1, 7, false}}},
        // Four cores and two-core encoders: a second one starts and settles; then all four are
        // busy and a third waits.
        {"h264 on 4 cores",
         4,
         {{S, 2 * S, 1, 7, false},
          {S + W, 2 * (S + W), 1, 7, true},
          {2 * S + W, 2 * (S + W) + 4 * S, 2, 6, false},
          {2 * S + 2 * W, 2 * (S + W) + 4 * (S + W), 2, 6, false},
          {2 * S + 3 * W, 2 * (S + W) + 4 * (S + 2 * W), 2, 6, false}}},
        // Just under the idle share (1.45 busy of 2): no start; just over (1.35 busy): a start.
        {"threshold",
         2,
         {{S, 1.4 * S, 1, 7, false},
          {S + W, 1.4 * S + 1.45 * W, 1, 7, false},
          {S + 2 * W, 1.4 * S + 2.8 * W, 1, 7, true}}},
        // Clocks going backwards (a sample of another origin) start the settling over.
        {"clock back",
         2,
         {{S, S, 1, 7, false},
          {S - 0.05, S, 1, 7, false},
          {2 * S - 0.05, S + 0.05, 1, 7, false},
          {2 * S - 0.05 + W, S + 0.05 + 0.8 * W, 1, 7, true}}},
    };
    for (const Case& c : cases) {
        TAutoJobs rule(c.cores);
        rule.Changed({0.0, 0.0});
        for (size_t i = 0; i < c.polls.size(); ++i) {
            const Poll& p = c.polls[i];
            EXPECT_EQ(rule.StartAnother({p.cpu, p.wall}, p.running, p.waiting), p.start)
                << c.name << ", poll " << i;
        }
    }
}

// Resuming after a pause: the paused time looked idle, so the rule settles and measures anew.
TEST(AutoJobs, ChangedStartsTheSettlingOver) {
    TAutoJobs rule(2);
    rule.Changed({0.0, 0.0});
    EXPECT_FALSE(rule.StartAnother({2 * S, S}, 1, 5)); // settled, measuring from here
    rule.Changed({0.9, 0.6});
    EXPECT_FALSE(
        rule.StartAnother({0.9 + 0.5 * S, 0.6 + 0.6 * S}, 1, 5)); // the window would be full, but it settles
    EXPECT_FALSE(rule.StartAnother({0.9 + S, 0.6 + S}, 1, 5));    // settled
    EXPECT_TRUE(rule.StartAnother({0.9 + S + 0.6 * W, 0.6 + S + W}, 1, 5)); // 0.6 of 2 cores busy
}

TEST(AutoJobs, CoreCountIsAtLeastOne) {
    EXPECT_EQ(TAutoJobs(0).Cores(), 1);
    EXPECT_EQ(TAutoJobs(-3).Cores(), 1);
    EXPECT_GE(UsableCoreCount(), 1);
}

TEST(AutoJobs, ProcessSampleCountsTheWorkOfThisProcess) {
    const TCpuSample before = ProcessCpuSample();
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i * 0.5;
    const TCpuSample after = ProcessCpuSample();
    EXPECT_GT(after.CpuSeconds, before.CpuSeconds);
    EXPECT_GT(after.WallSeconds, before.WallSeconds);
}

TEST(ParallelJobsSetting, StoredValuesAndTheirDefault) {
    struct Stored {
        const char* text; // nullptr: no key
        int jobs;
    };
    for (const Stored& s : {Stored{nullptr, 1}, Stored{"0", 0}, Stored{"1", 1}, Stored{"2", 2},
                            Stored{"64", 64}, Stored{"65", 1}, Stored{"-1", 1}, Stored{"auto", 1}}) {
        test::TempDir dir;
        IniFile settings(dir.Path("settings.ini"));
        if (s.text)
            settings.WriteString(settings::kSection, settings::kParallelJobs, s.text);
        EXPECT_EQ(StoredParallelJobs(settings), s.jobs) << (s.text ? s.text : "none");
    }
}

} // namespace
} // namespace kavlo
