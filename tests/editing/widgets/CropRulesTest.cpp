// The crop dialog's geometry: fitting, the tracker's limits, margins to even source pixels, the
// zoom selector, the smallest crop, the outline on preview frames and black-bar detection on
// made-up pictures.

#include "editing/CropRules.h"
#include "editing/BlackBars.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavlo;

namespace {

TEST(CropRules, RoundingIsHalfToEven) {
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.49, 3}, {13.4, 13}, {-0.5, 0}};
    for (const auto& [v, r] : cases)
        EXPECT_EQ(RoundHalfEven(v), r) << v;
    const std::pair<double, int> even[] = {{13.4, 12}, {14.5, 14},  {15.5, 16}, {2.5, 2},
                                           {20.0, 20}, {24.48, 24}, {0.4, 0}};
    for (const auto& [v, r] : even)
        EXPECT_EQ(EvenSourcePixels(v), r) << v;
}

TEST(CropRules, FitRectCentresThePicture) {
    // Wider than the target: full width, bars above and below.
    EXPECT_EQ(FitRect(720, 480, {0, 0, 370, 253}), (TCropRect{0, 3, 370, 247}));
    // Taller: full height, bars at the sides.
    EXPECT_EQ(FitRect(180, 320, {10, 20, 370, 253}), (TCropRect{10 + 114, 20, 370 - 228, 253}));
    // A margin of exactly half a pixel rounds to even: 0 here, 2 for one and a half.
    EXPECT_EQ(FitRect(100, 50, {0, 0, 100, 51}), (TCropRect{0, 0, 100, 51}));
    EXPECT_EQ(FitRect(100, 50, {0, 0, 100, 53}), (TCropRect{0, 2, 100, 49}));
    EXPECT_EQ(FitRect(0, 50, {1, 2, 3, 4}), (TCropRect{1, 2, 3, 4})) << "no picture: the target";
    EXPECT_EQ(FittedPictureArea(720, 480, {0, 0, 370, 253}), (TCropRect{1, 4, 368, 245}));
    EXPECT_EQ(FittedPictureArea(0, 0, {0, 0, 370, 253}), TCropRect{});
}

TEST(CropRules, PreviewMarginsBecomeEvenSourcePixels) {
    struct Case {
        TCropMargins view;
        int areaW, areaH, srcW, srcH;
        TSourceCrop crop;
    };
    const Case cases[] = {
        // Half-size preview: every margin doubles.
        {{10, 0, 0, 0}, 360, 240, 720, 480, {20, 0, 0, 0}},
        // 7 x 1280 / 366 = 24.48.
        {{0, 0, 7, 0}, 366, 206, 1280, 720, {0, 24, 0, 0}},
        // 67 x 100 / 500 = 13.4 -> 12; 5 x 100 / 200 = 2.5 -> 2.
        {{67, 0, 0, 5}, 200, 500, 100, 100, {12, 0, 0, 2}},
        // Same size: nothing scaled, odd values made even downwards.
        {{3, 5, 7, 9}, 320, 240, 320, 240, {2, 6, 4, 8}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceCropOf(c.view, c.areaW, c.areaH, c.srcW, c.srcH), c.crop);
    // And back to the preview for a proposed crop.
    EXPECT_EQ(ViewMarginsOf({20, 24, 40, 48}, 360, 240, 720, 480), (TCropMargins{10, 20, 12, 24}));
}

TEST(CropRules, TheCropMustLeaveSixteenPixels) {
    EXPECT_TRUE(CropLeavesEnough({112, 152, 112, 152}, 320, 240));  // 16 x 16 left
    EXPECT_FALSE(CropLeavesEnough({114, 152, 112, 152}, 320, 240)); // 14 high
    EXPECT_FALSE(CropLeavesEnough({112, 154, 112, 152}, 320, 240)); // 14 wide
    EXPECT_FALSE(CropLeavesEnough({-2, 0, 0, 0}, 320, 240));
    EXPECT_TRUE(CropLeavesEnough({0, 0, 0, 0}, 0, 0)) << "no video: nothing to check";
}

TEST(CropRules, ReadoutSaysWhatTheOutputGetsInSourcePixels) {
    const struct {
        TSourceCrop crop;
        int w, h;
        const char* text;
    } cases[] = {
        {{70, 0, 70, 0}, 960, 540, "Cuts 70 top, 70 bottom: 960x540 \u2192 960x400"},
        {{0, 40, 0, 40}, 320, 240, "Cuts 40 left, 40 right: 320x240 \u2192 240x240"},
        {{2, 4, 6, 8}, 640, 480, "Cuts 2 top, 6 bottom, 4 left, 8 right: 640x480 \u2192 628x472"},
        {{}, 960, 540, "Cuts nothing: 960x540"},
        {{8, 0, 0, 0}, 0, 0, ""}, // no picture to speak of
    };
    for (const auto& c : cases)
        EXPECT_EQ(CropReadout(c.crop, c.w, c.h), c.text);
}

TEST(CropRules, ZoomSelector) {
    const std::tuple<const char*, int, const char*> cases[] = {
        {"full", 0, "full"},  {"lbox", 1, "lbox"}, {"orig", -1, "orig"},
        {"cent", -1, "cent"}, {"pan", 0, "full"},  {"center", 0, "full"},
    };
    for (const auto& [mode, index, after] : cases) {
        EXPECT_EQ(ZoomIndexOf(mode), index) << mode;
        EXPECT_EQ(ZoomModeAfterOk(ZoomIndexOf(mode), mode), after) << mode;
    }
}

TEST(CropRules, TrackerStaysInsideTheArea) {
    const TCropRect area{10, 20, 300, 200};
    // Dragged past the left edge: the left edge stays where the Left margin had it.
    TTrackerFit fit = FitTracker({5, 40, 100, 100}, area, 12, 22, 40);
    EXPECT_EQ(fit.Bounds.Left, 22);
    EXPECT_EQ(fit.Margins.Left, 12);
    // Past the top edge: snapped to the top of the area.
    fit = FitTracker({40, 15, 100, 100}, area, 30, 40, 30);
    EXPECT_EQ(fit.Bounds.Top, 20);
    EXPECT_EQ(fit.Margins.Up, 0);
    EXPECT_EQ(fit.Margins.Down, 100);
    // Past the right and bottom: back where the drag started, reaching the area's far edges.
    fit = FitTracker({260, 170, 100, 100}, area, 0, 200, 100);
    EXPECT_EQ(fit.Bounds, (TCropRect{200, 100, 110, 120}));
    EXPECT_EQ(fit.Margins, (TCropMargins{80, 0, 190, 0}));
    // Inside: unchanged, and the margins say where it is.
    fit = FitTracker({30, 50, 100, 80}, area, 0, 30, 50);
    EXPECT_EQ(fit.Bounds, (TCropRect{30, 50, 100, 80}));
    EXPECT_EQ(fit.Margins, (TCropMargins{30, 90, 20, 180}));
    EXPECT_EQ(TrackerBoundsFor(area, fit.Margins), fit.Bounds);
    // Resized past two edges: those stop at the area, the other two stay.
    fit = FitTracker({0, 5, 140, 150}, area, 20, 30, 50, true);
    EXPECT_EQ(fit.Bounds, (TCropRect{10, 20, 130, 135}));
    EXPECT_EQ(fit.Margins, (TCropMargins{0, 65, 0, 170}));
}

TEST(CropRules, MarginsCannotShrinkTheTrackerBelowTen) {
    EXPECT_TRUE(MarginChangeAllowed(90, 89, 100, 200));  // leaves 10
    EXPECT_FALSE(MarginChangeAllowed(91, 90, 100, 200)); // would leave 9
    EXPECT_TRUE(MarginChangeAllowed(89, 95, 110, 200)) << "shrinking a margin is always allowed";
}

TEST(CropRules, OutlineIsDrawnInGreenAtTheStoredCrop) {
    Bitmap24 f(40, 30);
    f.Fill(200, 200, 200);
    TlvFilesRecord r;
    r.CropLeft = 4;
    r.CropTop = 6;
    r.CropRight = 8;
    r.CropBottom = 2;
    DrawCropOutline(f, r);
    const auto green = [&](int x, int y) {
        const uint8_t* p = f.ScanLine(y) + x * 3;
        return p[0] == 0 && p[1] == 128 && p[2] == 0;
    };
    EXPECT_TRUE(green(4, 6) && green(5, 7) && green(31, 27) && green(30, 26) && green(20, 6) && green(4, 20));
    EXPECT_FALSE(green(3, 6) || green(6, 8) || green(32, 27) || green(20, 28) || green(20, 15));
    // A crop larger than the frame draws inside it and writes nowhere else.
    r.CropLeft = 100;
    r.CropBottom = 100;
    DrawCropOutline(f, r);
}

// A grey picture with noise, black bars painted at its edges.
Bitmap24 Picture(int w, int h, int top, int bottom, int left, int right, int seed, int level = 120) {
    Bitmap24 f(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = f.ScanLine(y) + x * 3;
            const bool bar = y < top || y >= h - bottom || x < left || x >= w - right;
            const int v = bar ? static_cast<int>(rng() % 12) : level + static_cast<int>(rng() % 40) - 20;
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return f;
}

TEST(BlackBars, FoundOnEverySideOfMadeUpPictures) {
    const Bitmap24 a = Picture(320, 240, 30, 28, 0, 0, 1), b = Picture(320, 240, 30, 28, 0, 0, 2);
    EXPECT_EQ(DetectBlackBars({&a, &b}), (TBlackBars{30, 28, 0, 0}));
    const Bitmap24 c = Picture(320, 240, 0, 0, 40, 42, 3);
    EXPECT_EQ(DetectBlackBars({&c}), (TBlackBars{0, 0, 40, 42}));
    // A stray bright pixel in a bar (a logo's speck, noise) does not end it.
    Bitmap24 d = Picture(320, 240, 30, 30, 0, 0, 4);
    std::fill_n(d.ScanLine(5) + 100 * 3, 3, uint8_t{255});
    EXPECT_EQ(DetectBlackBars({&d}).Top, 30);
}

TEST(BlackBars, OnlyWhatIsBlackInEveryFrameCounts) {
    // A dark scene at the top of one frame is not a bar of the file.
    const Bitmap24 a = Picture(320, 240, 60, 20, 0, 0, 5), b = Picture(320, 240, 20, 20, 0, 0, 6);
    EXPECT_EQ(DetectBlackBars({&a, &b}), (TBlackBars{20, 20, 0, 0}));
    // Frames black all over say nothing; nor do frames of another size or none at all.
    const Bitmap24 black = Picture(320, 240, 240, 0, 0, 0, 7), other = Picture(100, 100, 0, 0, 0, 0, 8);
    EXPECT_EQ(DetectBlackBars({&black, &a, &other}), (TBlackBars{60, 20, 0, 0}));
    EXPECT_EQ(DetectBlackBars({&black}), TBlackBars{});
    EXPECT_EQ(DetectBlackBars({}), TBlackBars{});
    // Bars that leave less than 16 lines are no answer.
    const Bitmap24 slit = Picture(320, 240, 112, 114, 0, 0, 9);
    EXPECT_EQ(DetectBlackBars({&slit}), TBlackBars{});
}

} // namespace
