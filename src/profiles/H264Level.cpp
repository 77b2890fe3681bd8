/*
 * Holds the H.264 level table and picks, for a picture size, frame rate and bit rate, the lowest
 * level whose limits all fit, optionally capped at a device's level. H264RateLimitsFor uses that
 * level to bound a profile's peak rate and buffer size.
 */
#include "profiles/H264Level.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

const std::vector<H264LevelLimits>& H264Levels() {
    static const std::vector<H264LevelLimits> levels = {
        {10, 1485, 99, 64, 175},
        {11, 3000, 396, 192, 500},
        {12, 6000, 396, 384, 1000},
        {13, 11880, 396, 768, 2000},
        {20, 11880, 396, 2000, 2000},
        {21, 19800, 792, 4000, 4000},
        {22, 20250, 1620, 4000, 4000},
        {30, 40500, 1620, 10000, 10000},
        {31, 108000, 3600, 14000, 14000},
        {32, 216000, 5120, 20000, 20000},
        {40, 245760, 8192, 20000, 25000},
        {41, 245760, 8192, 50000, 62500},
        {42, 522240, 8704, 50000, 62500},
        {50, 589824, 22080, 135000, 135000},
        {51, 983040, 36864, 240000, 240000},
        {52, 2073600, 36864, 240000, 240000},
        {60, 4177920, 139264, 240000, 240000},
        {61, 8355840, 139264, 480000, 480000},
        {62, 16711680, 139264, 800000, 800000},
    };
    return levels;
}

const H264LevelLimits* FindH264Level(int level) {
    for (const H264LevelLimits& l : H264Levels())
        if (l.level == level)
            return &l;
    return nullptr;
}

int H264LevelFor(int width, int height, double fps, int kbps, int deviceLevel) {
    // Sizes are counted in 16-pixel macroblocks, rounded up: 1920x1080 gives 120 by 68, or 8160
    // macroblocks a frame.
    const int64_t mbWide = (std::max(width, 1) + 15) / 16, mbHigh = (std::max(height, 1) + 15) / 16;
    const int64_t frameMbs = mbWide * mbHigh;
    // A rate the caller does not know is taken as 30 frames a second, the common video rate.
    const double rate = fps > 0 && std::isfinite(fps) ? fps : 30.0;
    const std::vector<H264LevelLimits>& levels = H264Levels();
    int chosen = levels.back().level;
    // The table runs from the lowest level to the highest, so the first level that fits is the
    // lowest one. When none fits, the highest level is kept.
    for (const H264LevelLimits& l : levels) {
        // Neither side of the picture may exceed sqrt(8 x MaxFS) macroblocks.
        const int64_t side = static_cast<int64_t>(std::sqrt(8.0 * l.maxFrameMbs));
        if (frameMbs <= l.maxFrameMbs && mbWide <= side && mbHigh <= side &&
            static_cast<double>(frameMbs) * rate <= static_cast<double>(l.maxMbPerSec) * (1 + 1e-9) &&
            kbps <= l.maxKbps) {
            chosen = l.level;
            break;
        }
    }
    if (deviceLevel > 0 && chosen > deviceLevel) {
        // The device's own level, or the highest known level below it when it names none.
        int capped = levels.front().level;
        // For example, a device level of 35 is not in the table, so 32 is used. A device level
        // below every table entry falls back to the first entry.
        for (const H264LevelLimits& l : levels)
            if (l.level <= deviceLevel)
                capped = l.level;
        chosen = capped;
    }
    return chosen;
}

H264RateLimits H264RateLimitsFor(int width, int height, double fps, int kbps, int profileMaxKbps,
                                 int profileBufferKbit, int deviceLevel) {
    H264RateLimits r;
    const int chosen = std::max(kbps, 0);
    r.level = H264LevelFor(width, height, fps, chosen, deviceLevel);
    // The level always comes from the table through H264LevelFor, so this lookup finds it.
    const H264LevelLimits& l = *FindH264Level(r.level);
    const int peak = profileMaxKbps > 0 ? profileMaxKbps : l.maxKbps;
    // The profile's peak is held to the level's maximum but never drops below the requested rate.
    // Asking for 5000 kbps at a level allowing 4000 gives 5000.
    r.maxKbps = std::max(chosen, std::min(peak, l.maxKbps));
    const int buffer = profileBufferKbit > 0 ? profileBufferKbit : l.maxCpbKbit;
    r.bufferKbit = std::min(buffer, l.maxCpbKbit);
    return r;
}

} // namespace kavlo
