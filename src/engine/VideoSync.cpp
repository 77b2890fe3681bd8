#include "engine/VideoSync.h"

#include <algorithm>
#include <cmath>

namespace kavlo {

TVideoSyncDecision DecideVideoSync(double idealPosition, double duration, double endPosition,
                                   int64_t outputPosition, bool nothingWritten, int vsync,
                                   bool variableRateFormat) {
    TVideoSyncDecision d;
    d.OutputPosition = outputPosition;
    if (vsync == kVideoSyncOff) {
        d.OutputPosition = std::llround(idealPosition);
        return d;
    }
    if (duration <= 0)
        duration = 1.0;
    const double until = std::min(idealPosition + duration, endPosition);
    // A frame that starts the output goes to its own slot, however short it says it is; one that
    // ends before the start point (a frame decoded only to reach the cut) has no slot.
    if (nothingWritten) {
        const int64_t first = std::max<int64_t>(0, std::llround(idealPosition));
        const bool startsInside = idealPosition >= -1e-3 && idealPosition < endPosition;
        const int64_t stop = std::max<int64_t>(std::llround(until), startsInside ? first + 1 : first);
        if (stop <= first) {
            d.Frames = 0;
            return d;
        }
        d.OutputPosition = first;
        const bool variable = vsync == kVideoSyncVariable || (vsync < 0 && variableRateFormat);
        d.Frames = variable ? 1 : static_cast<int>(std::min<int64_t>(stop - first, INT32_MAX));
        return d;
    }
    if (vsync == kVideoSyncVariable || (vsync < 0 && variableRateFormat)) {
        const double offset = idealPosition - static_cast<double>(outputPosition);
        if (offset <= -0.6 || idealPosition >= endPosition)
            d.Frames = 0;
        else if (offset > 0.6)
            d.OutputPosition = std::llround(idealPosition);
        return d;
    }
    // Constant rate: the slots up to the one nearest the frame's end are this frame's.
    const int64_t stop = std::llround(until);
    d.Frames = static_cast<int>(std::clamp<int64_t>(stop - outputPosition, 0, INT32_MAX));
    return d;
}

int64_t VideoFrameDuration(int64_t packetDuration, int64_t nominalDuration) {
    if (packetDuration > 0 && (nominalDuration <= 0 || packetDuration * 2 >= nominalDuration))
        return packetDuration;
    return std::max<int64_t>(nominalDuration, 0);
}

int64_t ShownFrameDuration(TFrameTiming& timing, int64_t ts, int64_t packetDuration, int64_t nominalDuration) {
    if (timing.LastTs != INT64_MIN && ts > timing.LastTs) {
        timing.Gap = ts - timing.LastTs;
        if (timing.LastPacketDuration > 0 && timing.LastPacketDuration * 3 < timing.Gap * 2)
            timing.ShortPackets = true;
    }
    timing.LastTs = ts;
    timing.LastPacketDuration = packetDuration;
    const int64_t duration = VideoFrameDuration(packetDuration, nominalDuration);
    return timing.ShortPackets ? std::max(duration, timing.Gap) : duration;
}

} // namespace kavlo
