#pragma once
#include <cstdint>

struct AVStream;

namespace kavlo {

// How the stored pictures of a stream are shown upright: flipped top to bottom first when Mirror
// is set, then turned QuarterTurns quarter turns clockwise. The probe reports it, the converter
// turns its output upright by it and the player shows its pictures by it, so all three agree.
struct TDisplayOrientation {
    int QuarterTurns = 0; // 0..3, clockwise
    bool Mirror = false;

    int ClockwiseDegrees() const { return QuarterTurns * 90; }
    // Width and height trade places.
    bool SwapsAxes() const { return QuarterTurns % 2 == 1; }
    bool IsUpright() const { return QuarterTurns == 0 && !Mirror; }
    // The same as a map of stored pixels: (x, y) lands at (a x + c y, b x + d y), each of a, b,
    // c, d one of -1, 0, 1 (the signs of the display matrix's first two columns).
    void SignMatrix(int& a, int& b, int& c, int& d) const;
};

// A display matrix whose turn is further than this from a quarter turn is a tilt, not a turn:
// showing such a picture as stored is closer to the intent than turning it a quarter.
inline constexpr double kQuarterTurnToleranceDegrees = 10.0;

// From a display matrix (nine 16.16/2.30 fixed-point values, the layout libavutil uses); null,
// singular or tilted matrices are upright.
TDisplayOrientation DisplayMatrixOrientation(const int32_t* matrix);
// From a stream's display matrix side data; upright without one.
TDisplayOrientation StreamOrientation(const AVStream* stream);

} // namespace kavlo
