#include "media/PictureRate.h"

#include <cmath>

namespace kavlo {

namespace {

bool Known(AVRational r) {
    return r.num > 0 && r.den > 0;
}

AVRational Standard(AVRational average) {
    static constexpr AVRational kStandard[] = {{24000, 1001}, {24, 1}, {25, 1},  {30000, 1001}, {30, 1},
                                               {48, 1},       {50, 1}, {60000, 1001}, {60, 1},  {120, 1}};
    const double a = av_q2d(average);
    const AVRational* nearest = nullptr;
    for (const AVRational& s : kStandard)
        if (!nearest || std::fabs(a - av_q2d(s)) < std::fabs(a - av_q2d(*nearest)))
            nearest = &s;
    if (std::fabs(a - av_q2d(*nearest)) <= av_q2d(*nearest) * 0.01)
        return *nearest;
    return av_d2q(a, 100000);
}

} // namespace

AVRational PictureRate(AVRational base, AVRational average) {
    if (!Known(average))
        return Known(base) ? base : AVRational{0, 1};
    if (!Known(base))
        return Standard(average);
    // Interlaced field rates (twice the average) and variable-rate screen recordings (a base well
    // above a still screen's average) are real picture rates; a clock tick is far above both.
    const double b = av_q2d(base);
    const double a = av_q2d(average);
    if (b > 2.5 * a && b > 120)
        return Standard(average);
    return base;
}

} // namespace kavlo
