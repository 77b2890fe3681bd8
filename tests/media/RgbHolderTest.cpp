// The RGB holder: every column of a picture reaches the bitmap, whatever its width, and a
// scaled conversion lands at the size asked for.

#include "media/RgbHolder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavlo;

namespace {

// A mid-grey YUV 4:2:0 picture of the given size.
struct Grey {
    Grey(int w, int h)
        : y(static_cast<size_t>(w) * h, 128), c(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2), 128) {
        data[0] = y.data();
        data[1] = data[2] = c.data();
        linesize[0] = w;
        linesize[1] = linesize[2] = (w + 1) / 2;
    }
    std::vector<uint8_t> y, c;
    const uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
};

int DarkColumns(const Bitmap24& b) {
    int dark = 0;
    for (int x = 0; x < b.Width(); ++x) {
        bool all = true;
        for (int y = 0; y < b.Height() && all; ++y)
            all = b.ScanLine(y)[x * 3 + 1] < 32;
        dark += all;
    }
    return dark;
}

} // namespace

TEST(RgbHolder, EveryColumnIsConvertedForWidthsThatAreNotMultiplesOfEight) {
    // Vector converters work eight pixels at a time; the rest of a row must not be left out.
    for (int width : {180, 182, 318, 33, 2}) {
        Grey picture(width, 64);
        RgbHolder holder;
        ASSERT_TRUE(holder.ToBitmap(picture.data, picture.linesize, width, 64, AV_PIX_FMT_YUV420P)) << width;
        EXPECT_EQ(holder.Bitmap().Width(), width);
        EXPECT_EQ(DarkColumns(holder.Bitmap()), 0) << width;
    }
}

TEST(RgbHolder, ScaledConversionLandsAtTheAskedSize) {
    Grey picture(720, 480);
    RgbHolder holder;
    ASSERT_TRUE(holder.ToBitmap(picture.data, picture.linesize, 720, 480, AV_PIX_FMT_YUV420P, 243, 114));
    EXPECT_EQ(holder.Bitmap().Width(), 243);
    EXPECT_EQ(holder.Bitmap().Height(), 114);
    EXPECT_EQ(DarkColumns(holder.Bitmap()), 0);
    EXPECT_FALSE(holder.ToBitmap(picture.data, picture.linesize, 720, 480, AV_PIX_FMT_YUV420P, 0, 114));
}
