#include <gtest/gtest.h>

#include "profiles/H264Level.h"

namespace kavlo {
namespace {

TEST(H264Level, LowestLevelThatCoversSizeRateAndBitRate) {
    struct Case {
        int width, height;
        double fps;
        int kbps, deviceLevel, level;
    };
    const Case cases[] = {
        {176, 144, 15, 64, 0, 10},
        {320, 240, 30000.0 / 1001, 384, 13, 13}, // 8991 macroblocks a second: above 1.2's 6000
        {320, 240, 30000.0 / 1001, 768, 30, 13},
        {320, 240, 30, 1500, 0, 20}, // the rate alone lifts it
        {352, 288, 30, 0, 0, 13},    // 11880 macroblocks a second: exactly 1.3's limit
        {480, 272, 30000.0 / 1001, 768, 0, 21},
        {720, 480, 30000.0 / 1001, 1200, 0, 30},
        {720, 576, 25, 0, 0, 30}, // 40500: exactly 3.0's limit
        {720, 576, 30, 0, 0, 31},
        {1280, 720, 24000.0 / 1001, 4000, 31, 31},
        {1280, 720, 60, 0, 0, 32},
        {1280, 720, 30, 20000, 0, 32}, // 3.1 carries 14000 kbit/s at most
        {1920, 1080, 30000.0 / 1001, 2500, 41, 40},
        {1920, 1080, 60, 8000, 0, 42},
        {1920, 1080, 30, 0, 31, 31}, // the device's level wins over what the stream needs
        {1920, 1080, 30, 0, 35, 32}, // a device level that is no level: the next one below
        {2160, 3840, 60, 0, 0, 52},  // upright 4K phone video
        {2048, 64, 30, 0, 0, 31},    // few macroblocks, but 128 of them in a row
        {640, 480, -1, 0, 0, 30},    // an unknown rate counts as 30 frames a second
        {8192, 4320, 240, 0, 0, 62}, // beyond every level: the highest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.fps << " fps, " << c.kbps
                                        << " kbit/s, device " << c.deviceLevel);
        EXPECT_EQ(H264LevelFor(c.width, c.height, c.fps, c.kbps, c.deviceLevel), c.level);
    }
}

TEST(H264Level, PeakRateAndBufferStayInTheLevelAndReachTheChosenRate) {
    struct Case {
        const char* what;
        int width, height;
        double fps;
        int kbps, profileMax, profileBuffer, deviceLevel;
        H264RateLimits expected;
    };
    const double ntsc = 30000.0 / 1001;
    const Case cases[] = {
        {"iPod 320x240", 320, 240, ntsc, 768, 1500, 2000, 30, {13, 768, 2000}},
        {"Walkman", 320, 240, ntsc, 384, 768, 768, 13, {13, 768, 768}},
        {"PS3 720p", 1280, 720, ntsc, 2500, 3500, 4000, 41, {31, 3500, 4000}},
        {"peak below the chosen rate", 1920, 1080, ntsc, 8000, 1500, 4000, 0, {40, 8000, 4000}},
        {"device level too low for the rate", 1280, 720, ntsc, 20000, 5000, 5000, 31, {31, 20000, 5000}},
        {"no profile values", 640, 480, 25, 1000, 0, 0, 0, {30, 10000, 10000}},
        {"no chosen rate", 1280, 720, 25, 0, 20000, 20000, 0, {31, 14000, 14000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const H264RateLimits r =
            H264RateLimitsFor(c.width, c.height, c.fps, c.kbps, c.profileMax, c.profileBuffer, c.deviceLevel);
        EXPECT_EQ(r.level, c.expected.level);
        EXPECT_EQ(r.maxKbps, c.expected.maxKbps);
        EXPECT_EQ(r.bufferKbit, c.expected.bufferKbit);
    }
}

} // namespace
} // namespace kavlo
