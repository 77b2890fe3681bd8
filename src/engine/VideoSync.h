#pragma once
#include <cstdint>

namespace kavlo {

// Video sync methods of option vsync.
constexpr int kVideoSyncAuto = -1;
constexpr int kVideoSyncOff = 0;
constexpr int kVideoSyncConstant = 1;
constexpr int kVideoSyncVariable = 2;

// What to do with one decoded frame on one output stream.
struct TVideoSyncDecision {
    int Frames = 1;             // 0 = drop, 1 = write once, n > 1 = write n times
    int64_t OutputPosition = 0; // output position to encode the frame at (possibly re-based)
};

// All positions are in encoder frames (the output rate's grid). idealPosition: the frame's time,
// relative to the start point; duration: how long the frame is shown (0 or less: one output
// frame); endPosition: the recording end, nothing is shown from there on; outputPosition: the
// next free slot; nothingWritten: no frame has been written to this output yet.
// variableRateFormat: the muxer declares variable frame rate, which the automatic method follows.
//
// At a constant rate every slot shows the source frame that is on screen at that slot's time,
// rounded to the nearest slot: a frame fills the slots from the next free one up to the slot
// nearest its end. The first frame written starts at its own (rounded) time, never before 0, so
// a cut keeps the picture where it was relative to the cut point.
TVideoSyncDecision DecideVideoSync(double idealPosition, double duration, double endPosition,
                                   int64_t outputPosition, bool nothingWritten, int vsync,
                                   bool variableRateFormat);

// How long a decoded frame is shown (us): the packet's duration, unless it is missing or less than
// half the nominal frame duration (some muxers store a tick or two there, not the frame's
// length); then the nominal one. 0 when neither is known.
int64_t VideoFrameDuration(int64_t packetDuration, int64_t nominalDuration);

// What a stream's pictures so far tell about its packet durations (all in us).
struct TFrameTiming {
    int64_t LastTs = INT64_MIN;
    int64_t LastPacketDuration = 0;
    int64_t Gap = 0;           // between the last two pictures
    bool ShortPackets = false; // a picture stayed up clearly longer than its packet said
};

// How long the picture at ts is shown: VideoFrameDuration, unless the stream has shown that its
// packets last less than the pictures stay up (a 60 fps capture that kept every second picture
// still says 1/60 s); then at least as long as the last gap between pictures.
int64_t ShownFrameDuration(TFrameTiming& timing, int64_t ts, int64_t packetDuration, int64_t nominalDuration);

} // namespace kavlo
