#pragma once
#include "core/Bitmap24.h"

#include <vector>

namespace kavlo {

// Black bars around a picture (letterbox above and below, pillarbox left and right), in pixels
// of the frames they were found in.
struct TBlackBars {
    int Top = 0;
    int Bottom = 0;
    int Left = 0;
    int Right = 0;
    bool operator==(const TBlackBars&) const = default;
};

// The bars every one of the frames has: a line counts as black when nearly all its pixels are
// dark (compression noise and a stray bright pixel allowed). Frames that are black all over
// (fades, the black before the first picture) say nothing and are skipped, as are frames of
// another size than the first. Bars that would leave less than 16 x 16 pixels, and frames that
// give no usable answer, give no bars.
TBlackBars DetectBlackBars(const std::vector<const Bitmap24*>& frames);

} // namespace kavlo
