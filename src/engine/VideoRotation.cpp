/*
 * Turns a stream's display orientation into the libavfilter transpose and flip filters that undo
 * it; an upright stream gets an empty chain.
 */
#include "engine/VideoRotation.h"

#include "media/DisplayOrientation.h"

namespace kavlo {

std::string UprightFilterChain(const AVStream* stream) {
    const TDisplayOrientation o = StreamOrientation(stream);
    switch (o.QuarterTurns) {
    case 1:
        return o.Mirror ? "transpose=cclock_flip" : "transpose=clock";
    case 2:
        // A vertical flip followed by a half turn equals hflip alone.
        return o.Mirror ? "hflip" : "hflip,vflip";
    case 3:
        return o.Mirror ? "transpose=clock_flip" : "transpose=cclock";
    default:
        return o.Mirror ? "vflip" : std::string();
    }
}

} // namespace kavlo
