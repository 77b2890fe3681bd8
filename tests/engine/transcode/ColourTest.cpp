// The colours a viewer sees: outputs carry their colour description, convert where the output's
// matrix or range must differ from the source's, and bring HDR down to BT.709 for 8-bit outputs.
#include "TranscodeTestUtil.h"

#include <cmath>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kavlo::test {
namespace {

class Colour : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
};

// RGB of a decoded pixel, read with the matrix and range the output is tagged with.
void ToRgb(const PictureFacts& p, int x, int y, double rgb[3]) {
    // BT.470BG and SMPTE 170M share the BT.601 weights.
    const double kr = p.matrix == AVCOL_SPC_BT709 ? 0.2126 : 0.299;
    const double kb = p.matrix == AVCOL_SPC_BT709 ? 0.0722 : 0.114;
    const bool full = p.range == AVCOL_RANGE_JPEG;
    const double l = full ? p.Y(x, y) / 255.0 : (p.Y(x, y) - 16) / 219.0;
    const double cb = (p.U(x, y) - 128) / (full ? 255.0 : 224.0);
    const double cr = (p.V(x, y) - 128) / (full ? 255.0 : 224.0);
    const double r = l + 2 * (1 - kr) * cr;
    const double b = l + 2 * (1 - kb) * cb;
    rgb[0] = r * 255;
    rgb[1] = (l - kr * r - kb * b) / (1 - kr - kb) * 255;
    rgb[2] = b * 255;
}

fixtures::FixtureRecipe Bars(int width, int height, const char* codec, const char* pixelFormat,
                             fixtures::Options tags) {
    fixtures::FixtureRecipe r;
    r.video = fixtures::VideoRecipe{};
    r.video->pattern = fixtures::VideoPattern::ColourBars;
    r.video->codec = codec;
    r.video->pixelFormat = pixelFormat;
    r.video->width = width;
    r.video->height = height;
    r.video->frameCount = 5;
    r.video->codecOptions = std::move(tags);
    return r;
}

TEST_F(Colour, OutputsCarryTheirColoursAndConvertWhereTheMatrixOrRangeChanges) {
    const fixtures::Options bt709 = {{"colorspace", "bt709"}, {"color_primaries", "bt709"}, {"color_trc", "bt709"}};
    const struct {
        const char* what;
        fixtures::FixtureRecipe source;
        const char* size;       // output frame size; empty: the source's
        const char* pixelFormat; // the encoder's, as device profiles ask; empty: the encoder's choice
        int matrix, primaries, range; // expected output tags
    } cases[] = {
        {"BT.709 HD made SD takes BT.601 values", Bars(1280, 720, "libx264", "", bt709), "640x360", "",
         AVCOL_SPC_SMPTE170M, AVCOL_PRI_BT709, AVCOL_RANGE_MPEG},
        {"BT.709 HD stays BT.709", Bars(1280, 720, "libx264", "", bt709), "", "", AVCOL_SPC_BT709, AVCOL_PRI_BT709,
         AVCOL_RANGE_MPEG},
        {"untagged SD is read and tagged as BT.601", Bars(320, 240, "libx264", "", {}), "", "",
         AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_RANGE_MPEG},
        {"full-range Motion JPEG becomes limited range", Bars(320, 240, "mjpeg", "yuvj420p", {}), "", "yuv420p",
         AVCOL_SPC_BT470BG, AVCOL_PRI_BT470BG, AVCOL_RANGE_MPEG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = dir.Path("bars.mov");
        std::string error;
        ASSERT_TRUE(fixtures::Generate(c.source, input, &error)) << error;
        TOutputOptions o = Mp4Options();
        o.FrameSize = c.size;
        if (*c.pixelFormat)
            o.ExtOptions = std::string("pix_fmt=") + c.pixelFormat;
        const std::string output = dir.Path("out.mp4");
        ConvertAndInspect(input, output, o);
        const PictureFacts p = DecodePicture(output, 2);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.matrix, c.matrix);
        EXPECT_EQ(p.range, c.range);
        EXPECT_EQ(p.primaries, c.primaries);
        for (int bar = 0; bar < fixtures::kColourBarCount; ++bar) {
            int want[3];
            fixtures::ColourBarRgb(bar, want);
            double got[3];
            ToRgb(p, (2 * bar + 1) * p.width / (2 * fixtures::kColourBarCount), p.height / 2, got);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[k], 8) << "bar " << bar << " component " << k;
        }
    }
}

} // namespace
} // namespace kavlo::test
