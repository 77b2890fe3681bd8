// Averaging a large packed picture down before the scaler: how far, and what each block becomes.

#include "player/widgets/PictureShrink.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavlo;

TEST(PictureShrink, FactorLeavesAtLeastTheSizeShown) {
    struct Case {
        int width, height, outWidth, outHeight, factor;
    };
    const std::vector<Case> cases = {
        {1920, 1080, 364, 204, 5},   // the effects preview
        {1920, 1080, 960, 540, 2},   // exactly half
        {1920, 1080, 961, 540, 1},   // a pixel more than half: the scaler alone
        {1920, 1080, 1242, 698, 1},  // a large window
        {1920, 1080, 1920, 1080, 1}, // one to one
        {8192, 8192, 243, 171, 33},  // the smaller ratio decides
        {1920, 1080, 1280, 100, 1},  // squeezed one way only
        {1, 1, 243, 171, 1},         {0, 1080, 100, 100, 1}, {1920, 1080, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShrinkFactor(c.width, c.height, c.outWidth, c.outHeight), c.factor)
            << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight;
}

TEST(PictureShrink, BlocksAreAveragedAndEdgeBlocksTakeWhatIsLeft) {
    // 3 x 3 pixels in rows of 16 bytes: blue = 10 x + 100 y, green = 255 - blue, red 7.
    const int stride = 16;
    std::vector<uint8_t> pixels(stride * 3, 0xEE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = pixels.data() + y * stride + x * 3;
            p[0] = static_cast<uint8_t>(10 * x + 100 * y);
            p[1] = static_cast<uint8_t>(255 - p[0]);
            p[2] = 7;
        }
    TShrunkPlane out;
    ShrinkPlane(pixels.data(), stride, 3, 3, 3, 2, out);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 2);
    ASSERT_GE(out.stride, 6);
    // Blue of the four blocks: (0+10+100+110)/4, (20+120)/2, (200+210)/2, 220.
    const int blue[2][2] = {{55, 70}, {205, 220}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint8_t* p = out.pixels.data() + y * out.stride + x * 3;
            EXPECT_EQ(p[0], blue[y][x]) << x << "," << y;
            EXPECT_EQ(p[1], 255 - blue[y][x]) << x << "," << y;
            EXPECT_EQ(p[2], 7) << x << "," << y;
        }

    // Halves round up, less than a half down; the buffers of a larger picture serve a smaller one.
    const uint8_t two[] = {1, 1, 1, 2, 2, 2};
    ShrinkPlane(two, 6, 2, 1, 3, 2, out);
    ASSERT_EQ(out.width, 1);
    ASSERT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels[0], 2);
    const uint8_t four[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
    ShrinkPlane(four, 6, 2, 2, 3, 2, out);
    EXPECT_EQ(out.pixels[0], 1);

    // A block of 64 x 64 (half ones, half twos, the blue byte): the same rounding.
    std::vector<uint8_t> big(64 * 64 * 3);
    for (size_t i = 0; i < big.size(); i += 3)
        big[i] = i < big.size() / 2 ? 1 : 2;
    ShrinkPlane(big.data(), 64 * 3, 64, 64, 3, 64, out);
    ASSERT_EQ(out.width, 1);
    EXPECT_EQ(out.pixels[0], 2);
    EXPECT_EQ(out.pixels[1], 0);

    // A plane of one byte a pixel (luma, chroma), 5 x 2 by 2: 3 x 1, the last block one column.
    const uint8_t luma[] = {10, 20, 30, 40, 50, 0xEE, 11, 21, 31, 41, 51, 0xEE};
    ShrinkPlane(luma, 6, 5, 2, 1, 2, out);
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 1);
    EXPECT_EQ(out.pixels[0], 16); // 62 / 4 = 15.5
    EXPECT_EQ(out.pixels[1], 36); // 142 / 4 = 35.5
    EXPECT_EQ(out.pixels[2], 51); // 101 / 2 = 50.5
}
