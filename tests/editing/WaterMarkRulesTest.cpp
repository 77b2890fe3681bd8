/*
 * Unit tests for the watermark dialog rules: turning percentages into frame pixels, placing a logo
 * so it stays whole in the frame, storing dialog control values into a file record, the clear and
 * reset buttons, how stored values show when the dialog opens, and the shortened path in the
 * title. Each test builds a TlvFilesRecord, passes it through one rule and checks the fields that
 * rule sets. The expected pixels are traced by hand from the frame size and the percentages.
 */
#include <string>

#include <gtest/gtest.h>

#include "editing/WaterMarkRules.h"

namespace kavlo {
namespace {

// The pixel is size * percent / 100, truncated, and never below zero: 333 * 33 = 10989 gives 109,
// and 333 * 99 = 32967 gives 329.
TEST(WaterMarkRules, PercentagesBecomeFramePixelsTruncated) {
    struct Case {
        int size, percent, pixels;
    };
    const Case cases[] = {
        {640, 50, 320}, {480, 25, 120}, {333, 33, 109}, {333, 99, 329}, {640, 100, 640},
        {640, 0, 0},    {640, -5, 0},   {0, 50, 0},     {-1, 50, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentToPixel(c.size, c.percent), c.pixels) << c.size << " x " << c.percent << "%";
}

// The logo's sliders span the room it leaves: at every position it is whole in the frame.
TEST(WaterMarkRules, TheLogoIsPlacedWithinTheRoomItLeaves) {
    // The place is (size - item) * percent / 100: a 100-pixel logo in 640 leaves 540, so 50% gives
    // 270. An item with no known size is treated as a point (640 at 50% gives 320), and an item as
    // large as the frame or larger is placed at 0.
    const struct {
        int size, item, percent, place;
    } cases[] = {
        {640, 100, 0, 0},   {640, 100, 50, 270}, {640, 100, 100, 540}, // flush with the far edge
        {640, 0, 100, 640}, {640, -3, 50, 320},                        // no known size: a point
        {640, 640, 100, 0}, {640, 900, 60, 0},                         // as large as the frame or larger
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentToPlace(c.size, c.item, c.percent), c.place) << c.size << " " << c.item << " " << c.percent;
    TlvFilesRecord controls;
    controls.WatermarkImageFile = "/logos/mark.png";
    controls.ImageHorizPercent = 100;
    controls.ImageVertPercent = 100;
    TlvFilesRecord stored;
    // With a 64 x 48 logo at 100%, the stored position puts the logo's far edges on the frame's:
    // 640 - 64 = 576.
    StoreControlValues(stored, controls, 640, 480, {64, 48});
    EXPECT_EQ(stored.ImageX + 64, 640);
    EXPECT_EQ(stored.ImageY + 48, 480);
    EXPECT_EQ(PreviewRecord(controls, 640, 480, {64, 48}).ImageX, stored.ImageX) << "the preview draws it there too";
}

TEST(WaterMarkRules, OkStoresPercentagesAndTheirPixelsOnTheSourceFrame) {
    TlvFilesRecord record;
    record.SourceFile = "/videos/a.mov";
    record.TrimStart = 5000000;
    record.CropTop = 8;
    // ControlValuesOf takes the dialog's starting values from the record.
    TlvFilesRecord controls = ControlValuesOf(record);
    controls.ImageHorizPercent = 50;
    controls.ImageVertPercent = 25;
    controls.TextHorizPercent = 10;
    controls.TextVertPercent = 90;
    controls.WatermarkText = "Kavlo";
    controls.WatermarkImageFile = "/logos/mark.png";
    controls.Brightness = 300;
    controls.ImageBlendStyle = 2;

    TlvFilesRecord stored = record;
    // With no logo size given, positions are plain percentages of the 640 x 480 frame: the image
    // at 320 and 120, the text at 10% of 640 = 64 and 90% of 480 = 432.
    StoreControlValues(stored, controls, 640, 480);
    EXPECT_EQ(stored.ImageX, 320);
    EXPECT_EQ(stored.ImageY, 120);
    EXPECT_EQ(stored.TextX, 64);
    EXPECT_EQ(stored.TextY, 432);
    EXPECT_EQ(stored.ImageHorizPercent, 50);
    EXPECT_EQ(stored.ImageVertPercent, 25);
    EXPECT_EQ(stored.WatermarkText, "Kavlo");
    EXPECT_EQ(stored.WatermarkImageFile, "/logos/mark.png");
    EXPECT_EQ(stored.Brightness, 300);
    EXPECT_EQ(stored.ImageBlendStyle, 2);
    EXPECT_EQ(stored.TrimStart, 5000000) << "fields of other dialogs are kept";
    EXPECT_EQ(stored.CropTop, 8);
    EXPECT_EQ(stored.SourceFile, "/videos/a.mov");

    // The live preview draws at exactly the stored pixels.
    const TlvFilesRecord preview = PreviewRecord(controls, 640, 480);
    EXPECT_EQ(preview.ImageX, stored.ImageX);
    EXPECT_EQ(preview.TextY, stored.TextY);

    // Nothing could be played: no frame size, so no pixel position either.
    TlvFilesRecord unplayed = record;
    // A frame size of -1 gives zero pixel positions, while the percentages are still stored.
    StoreControlValues(unplayed, controls, -1, -1);
    EXPECT_EQ(unplayed.ImageX, 0);
    EXPECT_EQ(unplayed.ImageY, 0);
    EXPECT_EQ(unplayed.TextX, 0);
    EXPECT_EQ(unplayed.ImageHorizPercent, 50);
}

TEST(WaterMarkRules, ClearAndResetButtons) {
    TlvFilesRecord controls;
    controls.WatermarkText = "t";
    controls.TextHorizPercent = 40;
    controls.WatermarkImageFile = "/logos/mark.bmp";
    controls.ImageHorizPercent = 30;
    controls.ImageVertPercent = 70;
    controls.ImageAlpha = 200;
    controls.Brightness = 10;
    controls.Contrast = -40;
    controls.Saturation = 500;
    controls.Exposure = 12;
    controls.ProcessText = controls.ProcessImage = true;

    TlvFilesRecord image = controls;
    // Clearing the image empties its file and positions, and the stored opacity becomes 125, while
    // the text fields are kept.
    ClearImageValues(image);
    TlvFilesRecord stored;
    StoreControlValues(stored, image, 640, 480);
    EXPECT_EQ(stored.WatermarkImageFile, "");
    EXPECT_EQ(stored.ImageX, 0);
    EXPECT_EQ(stored.ImageY, 0);
    EXPECT_EQ(stored.ImageAlpha, 125);
    EXPECT_EQ(stored.WatermarkText, "t") << "the text stays";

    TlvFilesRecord text = controls;
    // Clearing the text empties only the text fields and leaves the image file alone.
    ClearTextValues(text);
    EXPECT_EQ(text.WatermarkText, "");
    EXPECT_EQ(text.TextHorizPercent, 0);
    EXPECT_EQ(text.WatermarkImageFile, "/logos/mark.bmp");

    TlvFilesRecord reset = controls;
    // Reset sets brightness and saturation to 255, contrast and exposure to 0, and turns both
    // process flags off, but keeps the chosen image.
    ResetEffectValues(reset);
    EXPECT_EQ(reset.Brightness, 255);
    EXPECT_EQ(reset.Contrast, 0);
    EXPECT_EQ(reset.Saturation, 255);
    EXPECT_EQ(reset.Exposure, 0);
    EXPECT_FALSE(reset.ProcessText);
    EXPECT_FALSE(reset.ProcessImage);
    EXPECT_EQ(reset.WatermarkImageFile, "/logos/mark.bmp");
}

TEST(WaterMarkRules, OpeningShowsNegativeValuesAsZeroAndOtherStylesAsTwo) {
    TlvFilesRecord r;
    r.TextHorizPercent = -3;
    r.ImageAlpha = -1;
    r.ImageBlendStyle = 7;
    // On opening, negative values show as 0, a blend style the dialog does not know shows as 2,
    // and a default record shows opacity 168.
    const TlvFilesRecord c = ControlValuesOf(r);
    EXPECT_EQ(c.TextHorizPercent, 0);
    EXPECT_EQ(c.ImageAlpha, 0);
    EXPECT_EQ(c.ImageBlendStyle, 2);
    EXPECT_EQ(ControlValuesOf(TlvFilesRecord{}).ImageAlpha, 168);
}

TEST(WaterMarkRules, TitleShortensLongPathsKeepingTheExtension) {
    EXPECT_EQ(WaterMarkTitlePath("/v/a.mov"), "/v/a.mov");
    const std::string longPath = "/home/someone/Videos/holidays/2026/summer/beach-day-one-long-name.mov";
    ASSERT_GE(longPath.size(), 56u);
    // A long path becomes its first 50 characters, then "...", then the extension and two spaces.
    EXPECT_EQ(WaterMarkTitlePath(longPath), longPath.substr(0, 50) + "...mov  ");
    // Counted in characters: a name of 55 two-byte letters is not cut.
    std::string wide;
    for (int i = 0; i < 55; ++i)
        wide += "\xC3\xA9";
    // The limit counts UTF-8 characters, not bytes: 55 two-byte letters (110 bytes) are left
    // whole.
    EXPECT_EQ(WaterMarkTitlePath(wide), wide);
}

} // namespace
} // namespace kavlo
