#pragma once
#include <cstdint>
#include <vector>

namespace kavlo {

// The limits of one H.264 level (ITU-T H.264 Annex A, Table A-1), with the bit rate and buffer
// limits of the Baseline, Main and Extended profiles (High allows a quarter more; the built-in
// presets code Baseline or Main, so these limits hold for every file they write).
struct H264LevelLimits {
    int level;           // level_idc: 31 for level 3.1
    int64_t maxMbPerSec; // macroblocks per second
    int maxFrameMbs;     // macroblocks per frame
    int maxKbps;         // peak video bit rate, kbit/s
    int maxCpbKbit;      // coded picture buffer, kbit
};

// Every level from 1 to 6.2 in rising order (level 1b is left out: 1.1 covers all it does).
const std::vector<H264LevelLimits>& H264Levels();

// The limits of `level` (level_idc), or null when it is not one of H264Levels().
const H264LevelLimits* FindH264Level(int level);

// The lowest level whose frame size (also in width and in height) and macroblock rate cover a
// width x height picture at `fps` frames a second and whose bit rate covers `kbps` (0: no rate
// to cover). `deviceLevel` (0: none) is the highest level the target device plays: the result
// never exceeds it, even when the stream needs more. A stream beyond every level gets the
// highest one.
int H264LevelFor(int width, int height, double fps, int kbps, int deviceLevel);

// Level and rate-control limits of one H.264 output.
struct H264RateLimits {
    int level = 0;      // level_idc
    int maxKbps = 0;    // peak rate for the encoder's buffer model, kbit/s
    int bufferKbit = 0; // its buffer size, kbit
};

// The level (as H264LevelFor, covering the chosen average rate `kbps`) and the peak rate and
// buffer the encoder runs with: the profile's own peak and buffer (0: none given, the level's
// limits apply), kept within the level's limits, and the peak never below the chosen rate so
// that the output reaches it.
H264RateLimits H264RateLimitsFor(int width, int height, double fps, int kbps, int profileMaxKbps,
                                 int profileBufferKbit, int deviceLevel);

} // namespace kavlo
