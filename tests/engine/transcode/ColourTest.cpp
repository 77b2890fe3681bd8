// The colours a viewer sees: outputs carry their colour description, convert where the output's
// matrix or range must differ from the source's, and bring HDR down to BT.709 for 8-bit outputs.
#include "TranscodeTestUtil.h"

#include <algorithm>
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

// (max - min) / max of an RGB triple: 0 for grey, 1 for a pure primary.
double Saturation(const double rgb[3]) {
    const double hi = std::max({rgb[0], rgb[1], rgb[2]});
    const double lo = std::min({rgb[0], rgb[1], rgb[2]});
    return hi > 0 ? (hi - lo) / hi : 0;
}

int Strongest(const double rgb[3]) {
    return static_cast<int>(std::max_element(rgb, rgb + 3) - rgb);
}

TEST_F(Colour, HdrToAnEightBitOutputIsToneMappedToBt709) {
    const fixtures::Options hlg = {
        {"colorspace", "bt2020nc"}, {"color_primaries", "bt2020"}, {"color_trc", "arib-std-b67"}};
    const fixtures::Options pq = {
        {"colorspace", "bt2020nc"}, {"color_primaries", "bt2020"}, {"color_trc", "smpte2084"}};
    const struct {
        const char* what;
        fixtures::FixtureRecipe source;
        const char* size;
        int matrix;
    } cases[] = {
        {"HLG 10-bit BT.2020", Bars(1280, 720, "libx264", "yuv420p10le", hlg), "", AVCOL_SPC_BT709},
        {"PQ 10-bit BT.2020", Bars(1280, 720, "libx264", "yuv420p10le", pq), "", AVCOL_SPC_BT709},
        {"PQ 10-bit BT.2020 made SD", Bars(1280, 720, "libx264", "yuv420p10le", pq), "640x360",
         AVCOL_SPC_SMPTE170M},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string input = dir.Path("hdr.mov");
        std::string error;
        ASSERT_TRUE(fixtures::Generate(c.source, input, &error)) << error;
        TOutputOptions o = Mp4Options();
        o.FrameSize = c.size;
        o.ExtOptions = "pix_fmt=yuv420p"; // as every device profile asks
        const std::string output = dir.Path("out.mp4");
        ConvertAndInspect(input, output, o);
        const PictureFacts p = DecodePicture(output, 2);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.pixelFormat, "yuv420p");
        EXPECT_EQ(p.primaries, AVCOL_PRI_BT709);
        EXPECT_EQ(p.transfer, AVCOL_TRC_BT709);
        EXPECT_EQ(p.matrix, c.matrix);
        EXPECT_EQ(p.range, AVCOL_RANGE_MPEG);
        // Highlights and colours beyond BT.709 are brought inside limited range, never clipped
        // to the code values a player shows as blacker than black or whiter than white.
        const auto [lo, hi] = std::minmax_element(p.y.begin(), p.y.end());
        EXPECT_GE(*lo, 16);
        EXPECT_LE(*hi, 235);
        for (int bar = 0; bar < fixtures::kColourBarCount; ++bar) {
            SCOPED_TRACE("bar " + std::to_string(bar));
            const int x = (2 * bar + 1) * p.width / (2 * fixtures::kColourBarCount);
            int want[3];
            fixtures::ColourBarRgb(bar, want);
            const double intended[3] = {double(want[0]), double(want[1]), double(want[2])};
            // At the reference white the scene's colours keep their hue, most of their saturation
            // and a brightness near what a standard-range camera gives them: not flat, not grey.
            double got[3];
            ToRgb(p, x, p.height / 4, got);
            const bool coloured = Saturation(intended) > 0.5;
            if (coloured) {
                EXPECT_EQ(Strongest(got), Strongest(intended));
                EXPECT_GE(Saturation(got), 0.8 * Saturation(intended));
            } else {
                EXPECT_LT(Saturation(got), 0.1);
            }
            EXPECT_NEAR(*std::max_element(got, got + 3), *std::max_element(intended, intended + 3), 40);
            // Highlights stay the brightest part and keep their hue.
            double high[3];
            ToRgb(p, x, 3 * p.height / 4, high);
            if (coloured)
                EXPECT_EQ(Strongest(high), Strongest(intended));
            EXPECT_GT(*std::max_element(high, high + 3), *std::max_element(got, got + 3));
        }
    }
}

} // namespace
} // namespace kavlo::test
