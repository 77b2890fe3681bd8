// The rate a stream's pictures really come at, from the demuxer's base and average rates.
#include "media/PictureRate.h"

#include <gtest/gtest.h>

namespace kavlo {
namespace {

// Each case gives the demuxer's base and average rates and the rate expected. The first row shows
// a clock-tick base of 57600/1 giving way to the average 2689/90 (about 29.88), which comes out as
// the standard 30000/1001.
TEST(PictureRate, AClockTickIsNoPictureRate) {
    const struct {
        const char* what;
        // The base and average are as the demuxer reports them, and expected is the rate that
        // PictureRate should return.
        AVRational base, average, expected;
    } cases[] = {
        {"phone clip counting in 1/57600 s", {57600, 1}, {2689, 90}, {30000, 1001}},
        {"Core Media clip counting in 1/600 s, 123 pictures in 9 s", {600, 1}, {41, 3}, {41, 3}},
        {"a steady rate is kept", {30000, 1001}, {30000, 1001}, {30000, 1001}},
        {"a variable-rate screen recording keeps its base", {30, 1}, {12, 1}, {30, 1}},
        {"interlaced fields at twice the picture rate are kept", {50, 1}, {25, 1}, {50, 1}},
        {"a slow-motion clip is no clock", {240, 1}, {240, 1}, {240, 1}},
        {"no average: the base", {25, 1}, {0, 1}, {25, 1}},
        {"no base: the average, made standard", {0, 1}, {2997, 100}, {30000, 1001}},
        {"neither", {0, 0}, {0, 0}, {0, 1}},
    };
    for (const auto& c : cases) {
        const AVRational got = PictureRate(c.base, c.average);
        // av_cmp_q compares values, not fields, so 60000/2002 would match 30000/1001.
        EXPECT_EQ(av_cmp_q(got, c.expected), 0) << c.what << ": " << got.num << "/" << got.den;
    }
}

} // namespace
} // namespace kavlo
