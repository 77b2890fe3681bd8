// The texts that explain a conversion with nothing to show for it.
#include "engine/FailureReasons.h"

#include <gtest/gtest.h>

namespace kavlo {
namespace {

// NoStreamReason looks at which kinds the inputs hold between them. With no picture and no sound
// anywhere, even with an empty input list, it names both. With one kind missing, it names that
// kind. When both kinds exist, even split across two inputs as in the last case, it returns empty
// text.
TEST(FailureReasons, SayWhatTheInputLacks) {
    const auto in = [](bool picture, bool sound) {
        TInputSummary s;
        s.HasPicture = picture;
        s.HasSound = sound;
        return s;
    };
    EXPECT_EQ(NoStreamReason({in(false, false)}), "the file holds no picture or sound"); // timecode only
    EXPECT_EQ(NoStreamReason({}), "the file holds no picture or sound");
    EXPECT_EQ(NoStreamReason({in(true, false)}), "the file has no sound to convert");
    EXPECT_EQ(NoStreamReason({in(false, true)}), "the file has no picture to convert");
    EXPECT_EQ(NoStreamReason({in(true, true)}), "") << "the options left the streams out";
    EXPECT_EQ(NoStreamReason({in(true, false), in(false, true)}), "");
}

// Durations are in microseconds. A start equal to the duration already counts as past the end. A
// duration of -1 or 0 gives no length, so the decode text appears instead. 9'400'000 prints as
// 0:00:09, so seconds are cut, not rounded.
TEST(FailureReasons, TrimPastTheEndNamesTheLength) {
    const struct {
        int64_t duration, start;
        const char* text;
    } cases[] = {
        {9'400'000, 12'000'000, "the trim starts after the end of the file (length 0:00:09)"},
        {9'400'000, 9'400'000, "the trim starts after the end of the file (length 0:00:09)"},
        {3'725'000'000, 4'000'000'000, "the trim starts after the end of the file (length 1:02:05)"},
        {9'400'000, 9'000'000, "no frame of the input could be decoded"},
        {-1, 12'000'000, "no frame of the input could be decoded"}, // length unknown
        {0, 0, "no frame of the input could be decoded"},
    };
    for (const auto& c : cases) {
        TInputSummary s;
        s.Duration = c.duration;
        s.Start = c.start;
        EXPECT_EQ(NothingWrittenReason({s}), c.text) << c.duration << " " << c.start;
    }
    // Hours do not wrap at 24, and a negative length prints as zero.
    EXPECT_EQ(FormatClockLength(100LL * 3600 * 1000000), "100:00:00");
    EXPECT_EQ(FormatClockLength(-5), "0:00:00");
}

} // namespace
} // namespace kavlo
