#include "media/DisplayOrientation.h"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo {

void TDisplayOrientation::SignMatrix(int& a, int& b, int& c, int& d) const {
    static constexpr int kTurns[4][4] = {{1, 0, 0, 1}, {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0}};
    const int* t = kTurns[((QuarterTurns % 4) + 4) % 4];
    a = t[0];
    b = t[1];
    // Flipping the stored rows first reverses what y contributes.
    c = Mirror ? -t[2] : t[2];
    d = Mirror ? -t[3] : t[3];
}

TDisplayOrientation DisplayMatrixOrientation(const int32_t* matrix) {
    if (!matrix)
        return {};
    // The 2x2 part in 16.16; the matrix maps stored pixels to display positions with y down.
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0;
    const double c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-9 || std::hypot(a, b) == 0.0)
        return {};
    // The angle of the first column is the clockwise turn (libavutil reports the same angle,
    // counter-clockwise); a negative determinant is a mirror image.
    double cw = std::atan2(b, a) * 180.0 / M_PI;
    if (cw < 0)
        cw += 360.0;
    const double quarters = std::round(cw / 90.0);
    if (std::fabs(cw - quarters * 90.0) > kQuarterTurnToleranceDegrees)
        return {};
    TDisplayOrientation o;
    o.QuarterTurns = static_cast<int>(quarters) % 4;
    o.Mirror = det < 0;
    return o;
}

TDisplayOrientation StreamOrientation(const AVStream* stream) {
    if (!stream)
        return {};
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    return DisplayMatrixOrientation(reinterpret_cast<const int32_t*>(data));
}

} // namespace kavlo
