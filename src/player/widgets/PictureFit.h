#pragma once

namespace kavlo {

// Where a picture of the given shape (width / height as shown) lands when fitted whole into an
// area, centred, with bars on the two sides it does not fill. Every value is in pixels of the
// same grid; the result is at least 1 x 1 for a non-empty area. A shape of 0 or less fills the
// area.
struct TFitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

TFitRect FitPicture(double aspect, int areaWidth, int areaHeight);

} // namespace kavlo
