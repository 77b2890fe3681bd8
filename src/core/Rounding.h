#pragma once
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace kavlo {

// Rounding to the nearest integer with halves to even, as the picture geometry rules ask
// (non-finite values give 0, values beyond the range the nearest limit).
inline int64_t RoundHalfEven(double v) {
    if (!std::isfinite(v))
        return 0;
    if (v >= static_cast<double>(INT64_MAX))
        return INT64_MAX;
    if (v <= static_cast<double>(INT64_MIN))
        return INT64_MIN;
    // nearbyint follows the rounding mode; say which rather than rely on nobody having changed it.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return static_cast<int64_t>(r);
}

} // namespace kavlo
