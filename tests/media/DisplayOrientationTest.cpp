// The one place that decides how a stream's pictures are shown upright.
#include "media/DisplayOrientation.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

namespace kavlo {
namespace {

TEST(DisplayOrientation, QuarterTurnsWithinTheToleranceAndTiltsUpright) {
    // The matrix an iPhone writes for a clip shot upright: the stored landscape picture is
    // turned a quarter turn clockwise for showing (x to the right becomes y downwards).
    const int32_t iphone[9] = {0, 65536, 0, -65536, 0, 0, 0, 0, 1 << 30};
    EXPECT_EQ(DisplayMatrixOrientation(iphone).ClockwiseDegrees(), 90);
    EXPECT_FALSE(DisplayMatrixOrientation(iphone).Mirror);

    // av_display_rotation_set builds a clockwise turn here (y points down in the picture).
    const struct {
        double clockwise;
        int quarterTurns;
    } cases[] = {
        {0, 0},    {90, 1},    {-90, 3},  {180, 2}, {-180, 2}, {270, 3},
        {89.6, 1}, {95, 1},    {80.5, 1}, {81, 1},  {100, 1},  // within 10 degrees: turned
        {79.5, 0}, {100.5, 0}, {30, 0},   {45, 0},  {10.5, 0}, // tilts: shown as stored
        {-9.5, 0}, {189, 2},
    };
    for (const auto& c : cases) {
        int32_t m[9];
        av_display_rotation_set(m, c.clockwise);
        const TDisplayOrientation o = DisplayMatrixOrientation(m);
        EXPECT_EQ(o.QuarterTurns, c.quarterTurns) << c.clockwise;
        EXPECT_FALSE(o.Mirror) << c.clockwise;
    }
    int32_t singular[9] = {0};
    EXPECT_TRUE(DisplayMatrixOrientation(singular).IsUpright());
    EXPECT_TRUE(DisplayMatrixOrientation(nullptr).IsUpright());
    EXPECT_TRUE(StreamOrientation(nullptr).IsUpright());
}

TEST(DisplayOrientation, MirrorImagesKeepTheirTurnAndSignMatrix) {
    // Each of the eight orientations from a matrix libavutil builds, as the sign matrix of the
    // matrix's first two columns: the form the player turns planes with.
    for (int q = 0; q < 4; ++q)
        for (bool hflip : {false, true}) {
            int32_t m[9];
            av_display_rotation_set(m, -90.0 * q);
            if (hflip)
                av_display_matrix_flip(m, 1, 0);
            const TDisplayOrientation o = DisplayMatrixOrientation(m);
            EXPECT_EQ(o.Mirror, hflip) << q;
            EXPECT_EQ(o.SwapsAxes(), q % 2 == 1) << q << hflip;
            int a, b, c, d;
            o.SignMatrix(a, b, c, d);
            const auto sign = [](int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
            EXPECT_EQ(a, sign(m[0])) << q << hflip;
            EXPECT_EQ(b, sign(m[1])) << q << hflip;
            EXPECT_EQ(c, sign(m[3])) << q << hflip;
            EXPECT_EQ(d, sign(m[4])) << q << hflip;
        }
}

} // namespace
} // namespace kavlo
