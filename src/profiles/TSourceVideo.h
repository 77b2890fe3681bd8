#pragma once

namespace kavlo {

class TAVProbe;

// What the job option builder needs to know about a source: the number of video streams and,
// for the first one, its upright size (as a viewer sees it after the stream's rotation), the
// shape it is shown at, its bit rate and frame rate.
struct TSourceVideo {
    int VideoStreamCount = 0;
    int Width = -1;
    int Height = -1;
    int BitRate = -1; // bit/s, -1 when unknown
    // Shown width / height of the upright picture (its pixels need not be square); -1 when
    // unknown, which counts as square pixels.
    double DisplayAspectRatio = -1;
    double FrameRate = -1; // frames a second (the stream's real base rate), -1 when unknown
};

// The facts of a probe that has the source open; a closed probe reports no video.
TSourceVideo SourceVideoOf(TAVProbe& probe);

} // namespace kavlo
