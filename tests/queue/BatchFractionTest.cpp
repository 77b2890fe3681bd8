// The batch's share done as the task bar shows it, fed the reports of files running together in
// the orders a loaded machine delivers them.
#include "queue/TBatchFraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kavlo {
namespace {

TEST(BatchFraction, NeverGoesBackWhateverOrderTheFilesReportIn) {
    struct Step {
        int file; // -1: the file in `share` ends
        double share;
    };
    const struct {
        const char* name;
        int files;
        std::vector<Step> steps;
        double last;
    } cases[] = {
        {"two together, interleaved", 2, {{0, .2}, {1, .1}, {0, .5}, {1, .6}, {0, 1}, {1, 1}}, 1.0},
        {"a file's own figure dips", 2, {{0, .5}, {0, .3}, {1, .4}, {1, .2}, {0, .6}}, .5},
        {"the second ends first, the first reports late", 2, {{1, .9}, {-1, 1}, {0, .1}, {0, 0}, {-1, 0}}, 1.0},
        {"out of range and out of batch", 3, {{0, 2.0}, {5, .9}, {-7, .9}, {1, -1}}, 1.0 / 3},
        {"an empty batch", 0, {{0, .5}}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBatchFraction fraction;
        fraction.Reset(c.files);
        std::vector<double> shown{fraction.Value()};
        for (const Step& s : c.steps)
            shown.push_back(s.file == -1 ? fraction.Finish(static_cast<int>(s.share)) : fraction.Report(s.file, s.share));
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
        EXPECT_NEAR(shown.back(), c.last, 1e-9);
        EXPECT_LE(shown.back(), 1.0);
    }
}

} // namespace
} // namespace kavlo
