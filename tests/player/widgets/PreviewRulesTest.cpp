// The preview panel's rules as plain functions: time texts, the state table, the stored volume,
// the slider's seek position and where a picture lands in its area.

#include "player/PlayTimeText.h"
#include "player/widgets/PictureFit.h"
#include "player/widgets/PreviewState.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

using namespace kavlo;

TEST(PlayTimeText, FormatPlayTimeKeepsHoursUnwrapped) {
    const struct {
        int64_t us;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},         {3725400000LL, "01:02:05.400"}, {90000000000LL, "25:00:00.000"},
        {999, "00:00:00.000"},       {59999999, "00:00:59.999"},     {-1500000, "-00:00:01.500"},
        {INT64_MIN, "00:00:00.000"}, // the libraries' "no time"
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPlayTime(c.us), c.text) << c.us;
}

TEST(PlayTimeText, FormatSecondsCountsNegativeAsZero) {
    const struct {
        int32_t s;
        const char* text;
    } cases[] = {{3725, "1:02:05"}, {59, "0:00:59"}, {-5, "0:00:00"}, {0, "0:00:00"}, {360000, "100:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatSeconds(c.s), c.text) << c.s;
}

TEST(PreviewState, EveryStateEnablesItsControls) {
    const struct {
        TPreviewState state;
        bool play, pause, stop, snap, slider;
    } table[] = {
        {TPreviewState::Idle, true, false, false, false, false},
        {TPreviewState::Playing, false, true, true, true, true},
        {TPreviewState::Paused, true, false, true, true, true},
        {TPreviewState::Ended, true, false, false, false, false},
    };
    for (const auto& row : table) {
        const TPreviewControls c = ControlsFor(row.state);
        EXPECT_EQ(c.play, row.play) << static_cast<int>(row.state);
        EXPECT_EQ(c.pause, row.pause) << static_cast<int>(row.state);
        EXPECT_EQ(c.stop, row.stop) << static_cast<int>(row.state);
        EXPECT_EQ(c.snap, row.snap) << static_cast<int>(row.state);
        EXPECT_EQ(c.slider, row.slider) << static_cast<int>(row.state);
    }
}

TEST(PreviewState, StoredVolumeOutsideTheRangeGivesTheMiddle) {
    EXPECT_EQ(VolumeFromSetting(true, 200), 64);
    EXPECT_EQ(VolumeFromSetting(true, -1), 64);
    EXPECT_EQ(VolumeFromSetting(true, 129), 64);
    EXPECT_EQ(VolumeFromSetting(true, 0), 0);
    EXPECT_EQ(VolumeFromSetting(true, 128), 128);
    EXPECT_EQ(VolumeFromSetting(true, 37), 37);
    // Nothing stored: where the player starts, full volume.
    EXPECT_EQ(VolumeFromSetting(false, 0), 128);
}

TEST(PreviewState, SliderReleaseSeeksToItsShareOfTheDuration) {
    const int64_t duration = 60000000;
    EXPECT_EQ(SliderSeekPosition(200, 200, duration), duration); // right end: the full length
    EXPECT_EQ(SliderSeekPosition(0, 200, duration), 0);
    EXPECT_EQ(SliderSeekPosition(100, 200, duration), 30000000);
    EXPECT_EQ(SliderSeekPosition(1, 3, 10), 3);       // truncated
    EXPECT_EQ(SliderSeekPosition(120, 243, 0), 0);    // no length: the start
    EXPECT_EQ(SliderSeekPosition(120, 243, -1), 0);   // unknown length
    EXPECT_EQ(SliderSeekPosition(5, 0, duration), 0); // no range
    // A week-long stream on a wide slider does not overflow.
    EXPECT_EQ(SliderSeekPosition(4000, 8000, 604800000000LL), 302400000000LL);
}

TEST(PictureFit, ShapesLandCentredWithBars) {
    const struct {
        double aspect;
        int w, h;
        TFitRect expect;
    } cases[] = {
        {4.0 / 3.0, 320, 240, {0, 0, 320, 240}},    // same shape: fills
        {32.0 / 15.0, 320, 320, {0, 85, 320, 150}}, // anamorphic 720x480 shown 32:15
        {9.0 / 16.0, 320, 320, {70, 0, 180, 320}},  // upright phone
        {16.0 / 9.0, 243, 171, {0, 17, 243, 137}},  // the panel's own size
        {0.0, 100, 50, {0, 0, 100, 50}},            // no shape known: fills
        {10000.0, 100, 50, {0, 24, 100, 1}},        // extreme shapes keep a pixel
        {2.0, 0, 50, {0, 0, 0, 0}},                 // no area
    };
    for (const auto& c : cases) {
        const TFitRect r = FitPicture(c.aspect, c.w, c.h);
        EXPECT_EQ(r.x, c.expect.x) << c.aspect << " in " << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expect.y) << c.aspect << " in " << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.expect.width) << c.aspect << " in " << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.expect.height) << c.aspect << " in " << c.w << "x" << c.h;
    }
}
