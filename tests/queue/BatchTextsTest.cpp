#include <gtest/gtest.h>

#include "queue/BatchTexts.h"

namespace kavlo {
namespace {

TEST(BatchTexts, LabelsOfTheProgressWindow) {
    EXPECT_EQ(SecondsText(0), "0 Second");
    EXPECT_EQ(SecondsText(59999999), "59 Second");
    EXPECT_EQ(SecondsText(-1), "0 Second"); // an unknown length reads 0, not "-0"
    EXPECT_EQ(SizeText(999), "0 kb");
    EXPECT_EQ(SizeText(1234567), "1234 kb");
    EXPECT_EQ(SizeText(-5), "0 kb");
    EXPECT_EQ(TaskCountText(0, 3), "[1/3]");
    EXPECT_EQ(TaskCountText(2, 3), "[3/3]");
    EXPECT_EQ(PercentText(42), "42%");
}

TEST(BatchTexts, FileLabelShortensLongPathsKeepingTheExtension) {
    struct Case {
        std::string path, label;
    };
    const std::string dir50 = "/home/user/videos/holiday/" + std::string(24, 'a'); // 50 characters
    const std::string p60 = "/home/user/videos/holiday/2026/some-long-file-name-12345.mov";
    ASSERT_EQ(p60.size(), 60u);
    for (const Case& c : {
             Case{"/tmp/a.mov", "/tmp/a.mov"},
             Case{dir50, dir50},                            // 50 characters: shown as it is
             Case{dir50 + "x", dir50.substr(0, 44) + ".."}, // 51, no extension
             Case{p60, p60.substr(0, 44) + "...mov"},
             Case{"/videos/" + std::string(50, 'b') + ".file.mp4",
                  "/videos/" + std::string(36, 'b') + "...mp4"},
         })
        EXPECT_EQ(FileLabelText(c.path), c.label) << c.path;

    // 60 characters of two bytes each: cut after 44 characters, never inside one.
    std::string wide;
    for (int i = 0; i < 56; ++i)
        wide += "\xC3\xA9"; // é
    wide += ".mov";
    EXPECT_EQ(FileLabelText(wide), wide.substr(0, 88) + "...mov");
}

TEST(BatchTexts, LastTaskComesFromTheBatchsTaskCount) {
    EXPECT_TRUE(IsLastTask(2, 3));
    EXPECT_FALSE(IsLastTask(1, 3));
    EXPECT_FALSE(IsLastTask(-1, 0)); // the end-of-run record is no task
    EXPECT_TRUE(IsLastTask(0, 1));
}

TEST(BatchTexts, RemainingTimeFromTheMeasuredSpeed) {
    EXPECT_EQ(RemainingSeconds(10000000, 40000000, 5.0), 15); // 10 s of 40 in 5 s: 15 s to go
    EXPECT_EQ(RemainingSeconds(40000000, 40000000, 5.0), 0);
    EXPECT_EQ(RemainingSeconds(0, 40000000, 5.0), -1);        // nothing done yet
    EXPECT_EQ(RemainingSeconds(10000000, -1, 5.0), -1);       // length unknown
    EXPECT_EQ(RemainingSeconds(10000000, 40000000, 0.5), -1); // too early to tell
    EXPECT_EQ(RemainingSeconds(10000000, 40000000, 2.9), -1); // still measuring
    // Measured from where the file stood when the clock started: a slow start-up (2 s of the
    // file at once, then 2 s a second) does not count as speed.
    EXPECT_EQ(RemainingSeconds(12000000, 40000000, 5.0, 2000000), 14);
    EXPECT_EQ(RemainingSeconds(2000000, 40000000, 5.0, 2000000), -1); // nothing since
    EXPECT_EQ(RemainingText(-1), "");
    EXPECT_EQ(RemainingText(75), "1:15");
    EXPECT_EQ(RemainingText(3725), "1:02:05");
}

// A failure says what the user can do, by the kind of reason.
TEST(BatchTexts, FailuresSayWhatAUserCanDo) {
    const struct {
        const char* reason;
        const char* advice;
    } cases[] = {
        {"/out/a.mp4: No space left on device", "Free some space"},
        {"Could not write /out/a.mp4: Permission denied", "Choose an output folder you may write to"},
        {"/v/a.mov: No such file or directory", "Check that the file is still where it was"},
        {"Decoder (codec id 0) not found for input stream #0.1", "This program cannot read a format"},
        {"Encoder libx265 not found", "Pick another profile"},
        {"/v/a.mov: Invalid data found when processing input", "The file may be damaged"},
        {"conversion failed", "Try another profile"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureAdvice(c.reason).rfind(c.advice, 0), 0u) << c.reason << " -> " << FailureAdvice(c.reason);
        const std::string full = FailureWithAdvice(c.reason);
        EXPECT_EQ(full.rfind(c.reason, 0), 0u) << "the reason first: " << full;
        EXPECT_NE(full.find(c.advice), std::string::npos) << full;
        EXPECT_EQ(FailureWithAdvice(full), full) << "said once";
    }
    EXPECT_EQ(FailureWithAdvice(""), "conversion failed. " + FailureAdvice("conversion failed"));
}

TEST(BatchTexts, SummaryNamesEveryFailure) {
    EXPECT_EQ(BatchSummaryText(3, {}), "3 converted, 0 failed");
    EXPECT_EQ(BatchSummaryText(2, {{"/v/b.mov", "Invalid data found when processing input"}}),
              "2 converted, 1 failed\n/v/b.mov: Invalid data found when processing input");
}

TEST(BatchTexts, ConversionFrameFitsThePreview) {
    struct Case {
        int fw, fh, x, y, width, height;
    };
    for (const Case& c : {
             Case{1280, 720, 0, 22, 240, 136}, // a = 5.33 >= b = 4: bars of round(22.5) = 22
             Case{180, 320, 69, 0, 102, 180},  // upright: (240 - 101.25) / 2 = 69.4 left and right
             Case{320, 240, 0, 0, 240, 180},   // the preview's own shape: no bars
             Case{240, 175, 0, 2, 240, 176},   // (180 - 175) / 2 = 2.5 goes to the even 2
             Case{0, 720, 0, 0, 0, 0},         // no frame: nothing drawn
         }) {
        const TPreviewPlace p = PlaceConversionFrame(240, 180, c.fw, c.fh);
        EXPECT_EQ(p.x, c.x) << c.fw << "x" << c.fh;
        EXPECT_EQ(p.y, c.y) << c.fw << "x" << c.fh;
        EXPECT_EQ(p.width, c.width) << c.fw << "x" << c.fh;
        EXPECT_EQ(p.height, c.height) << c.fw << "x" << c.fh;
    }
}

} // namespace
} // namespace kavlo

namespace kavlo {
namespace {

// An output much shorter than its source states is said with both lengths; ordinary rounding at
// the ends is not.
TEST(BatchTexts, ShortOutputWarningNamesBothLengths) {
    const struct {
        double output;
        int64_t statedUs;
        const char* warning;
    } cases[] = {
        {0.09, 1000000, "the output holds 0.09 s of the 1.00 s the source states"},
        {59.0, 60000000, ""},           // within a tenth
        {0.6, 1000000, ""},             // within half a second
        {40.0, 60000000, "the output holds 40.00 s of the 60.00 s the source states"},
        {0.0, -1, ""},                  // no stated length
        {2.0, 1000000, ""},             // longer is not short
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortOutputWarning(c.output, c.statedUs), c.warning) << c.output << " of " << c.statedUs;
}

} // namespace
} // namespace kavlo
