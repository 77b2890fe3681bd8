// The trim dialog's arithmetic: which marks Ok refuses, what it stores, the marks a showing
// starts from, slider positions and picture steps.

#include "editing/TrimRules.h"

#include <gtest/gtest.h>

using namespace kavlo;

namespace {

// All times in these rules are in microseconds.
constexpr int64_t kSecond = 1000000;

TEST(TrimRules, OkStoresOrRefusesTheMarks) {
    struct Case {
        const char* what;
        int64_t start, end, duration;
        TTrimProblem problem;
        int64_t trimStart, trimLength;
    };
    // Ends within a millisecond of the file's end count as the whole file. 59999500 is 500 µs
    // short of 60 s and still stores 0 and 0. A part must last at least 1000 µs: 500 is refused,
    // and 1000 is stored.
    const Case cases[] = {
        {"a part in the middle", 10 * kSecond, 30 * kSecond, 60 * kSecond, TTrimProblem::None, 10 * kSecond,
         20 * kSecond},
        {"from a start to the very end", 10 * kSecond, 60 * kSecond, 60 * kSecond, TTrimProblem::None,
         10 * kSecond, 50 * kSecond},
        {"the whole file", 0, 60 * kSecond, 60 * kSecond, TTrimProblem::None, 0, 0},
        {"within a millisecond of the whole file", 0, 59999500, 60 * kSecond, TTrimProblem::None, 0, 0},
        {"end before start", 10 * kSecond, 5 * kSecond, 60 * kSecond, TTrimProblem::EndNotAfterStart, 0, 0},
        {"end at the start", 10 * kSecond, 10 * kSecond, 60 * kSecond, TTrimProblem::EndNotAfterStart, 0, 0},
        {"half a millisecond", 2 * kSecond, 2000500, 60 * kSecond, TTrimProblem::EndNotAfterStart, 0, 0},
        {"exactly a millisecond", 2 * kSecond, 2001000, 60 * kSecond, TTrimProblem::None, 2 * kSecond, 1000},
        {"end past the file", 10 * kSecond, 61 * kSecond, 60 * kSecond, TTrimProblem::EndBeyondFile, 0, 0},
        {"negative start", -1, 30 * kSecond, 60 * kSecond, TTrimProblem::StartNegative, 0, 0},
        {"no duration known", 0, 0, 0, TTrimProblem::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckTrimMarks(c.start, c.end, c.duration), c.problem);
        // TrimStoreOf is only checked for marks that the check accepts.
        if (c.problem != TTrimProblem::None)
            continue;
        const TTrimStore s = TrimStoreOf(c.start, c.end, c.duration);
        EXPECT_EQ(s.TrimStart, c.trimStart);
        EXPECT_EQ(s.TrimLength, c.trimLength);
        // The grid cell is updated only when a duration is known. The zero-duration case stores 0
        // and 0 without an update.
        EXPECT_EQ(s.UpdateCell, c.duration > 0);
    }
}

TEST(TrimRules, AShowingStartsFromTheStoredPart) {
    TlvFilesRecord r;
    r.TrimStart = 10 * kSecond;
    r.TrimLength = 20 * kSecond;
    // The end mark is start plus length: 10 s + 20 s = 30 s.
    TTrimMarks m = MarksFromRecord(r, 60 * kSecond);
    EXPECT_EQ(m.Start, 10 * kSecond);
    EXPECT_EQ(m.End, 30 * kSecond);
    // Stored and shown again, the same part comes back.
    const TTrimStore s = TrimStoreOf(m.Start, m.End, 60 * kSecond);
    EXPECT_EQ(s.TrimStart, r.TrimStart);
    EXPECT_EQ(s.TrimLength, r.TrimLength);

    // A stored length of 0 means "to the end", so the end mark becomes the duration.
    r.TrimLength = 0; // to the end
    m = MarksFromRecord(r, 60 * kSecond);
    EXPECT_EQ(m.End, 60 * kSecond);
    // A negative stored start is shown as 0.
    r.TrimStart = -5;
    EXPECT_EQ(MarksFromRecord(r, 60 * kSecond).Start, 0);
}

TEST(TrimRules, SliderPositionsAndTimes) {
    // The slider position is time / duration × maximum: 15 s of 60 s on a 300-step slider gives
    // 75.
    EXPECT_EQ(SliderPositionOf(15 * kSecond, 300, 60 * kSecond), 75);
    EXPECT_EQ(SliderPositionOf(60 * kSecond, 300, 60 * kSecond), 300);
    EXPECT_EQ(SliderPositionOf(90 * kSecond, 300, 60 * kSecond), 300) << "clamped to the end";
    EXPECT_EQ(SliderPositionOf(5 * kSecond, 300, 0), 0) << "no duration: no division";
    EXPECT_EQ(SliderTimeOf(75, 300, 60 * kSecond), 15 * kSecond);
    // A slider with no range maps every position to time 0.
    EXPECT_EQ(SliderTimeOf(75, 0, 60 * kSecond), 0);
}

TEST(TrimRules, PictureStepsStayInsideTheFile) {
    // A step moves by one picture duration, here 40000 µs, in the given direction.
    EXPECT_EQ(FrameStepTarget(400000, 40000, 1, 2 * kSecond), 440000);
    EXPECT_EQ(FrameStepTarget(400000, 40000, -1, 2 * kSecond), 360000);
    // 20000 - 40000 would be negative, so the target is held at 0.
    EXPECT_EQ(FrameStepTarget(20000, 40000, -1, 2 * kSecond), 0);
    // 1980000 + 40000 = 2020000 is past the 2 s file, so the target is held at the duration.
    EXPECT_EQ(FrameStepTarget(1980000, 40000, 1, 2 * kSecond), 2 * kSecond);
    EXPECT_EQ(FrameStepTarget(1980000, 40000, 1, 0), 2020000) << "unknown duration: no limit";
}

} // namespace
