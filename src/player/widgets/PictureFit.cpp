/*
 * Fits a picture of a given display shape into an area, centred with bars, rounding the fitted
 * side and holding it between 1 and the area's side.
 */
#include "player/widgets/PictureFit.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

TFitRect FitPicture(double aspect, int areaWidth, int areaHeight) {
    if (areaWidth <= 0 || areaHeight <= 0)
        return {};
    if (!(aspect > 0) || !std::isfinite(aspect))
        return {0, 0, areaWidth, areaHeight};
    TFitRect r;
    // Example: 16/9 into 800 x 600 is wider than the area (16/9 * 600 ≈ 1067 ≥ 800), so width 800,
    // height 450, x 0, y 75.
    if (aspect * areaHeight >= areaWidth) {
        r.width = areaWidth;
        r.height = std::clamp(static_cast<int>(std::lround(areaWidth / aspect)), 1, areaHeight);
    } else {
        r.height = areaHeight;
        r.width = std::clamp(static_cast<int>(std::lround(areaHeight * aspect)), 1, areaWidth);
    }
    r.x = (areaWidth - r.width) / 2;
    r.y = (areaHeight - r.height) / 2;
    return r;
}

} // namespace kavlo
