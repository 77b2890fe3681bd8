#pragma once
#include "player/PlayerTiming.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct AVFrame;

namespace kavlo {

// The decoded pictures waiting for their display time, between the video decoder and the display
// timer, with the timing state both sides keep under the same lock.
class PictureQueue {
public:
    // Three pictures (120 ms at 25 fps) let the decoder ride out a key frame or a busy moment of
    // the machine without the display running dry.
    static constexpr int kCapacity = 3;

    struct TEntry {
        AVFrame* frame = nullptr; // yuv420p or bgr24, upright
        double pts = 0;           // seconds
        int64_t pos = -1;
        double target = 0;   // display time on the session's monotonic clock
        double duration = 0; // seconds until the next picture is due
    };

    PictureQueue() = default;
    ~PictureQueue();
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // All of the following: mutex held.
    void ClearLocked();
    TEntry& HeadLocked() { return entries[read]; }
    TEntry& NextLocked() { return entries[(read + 1) % kCapacity]; }
    TEntry& FreeSlotLocked() { return entries[(read + size) % kCapacity]; }
    // Lets the head go (its frame is taken or freed by the caller) and wakes the decoder.
    void PopLocked();
    // Moves every waiting picture's display time on by the time playback was paused.
    void ShiftTargetsLocked(double seconds);

    // Wakes whoever waits on the queue (abort, flush).
    void Wake();

    mutable std::mutex mutex;
    std::condition_variable cond;
    TEntry entries[kCapacity];
    int read = 0;
    int size = 0;
    TFrameSkip skip;
    TFrameDelay delay;
    double frameTimer = 0;
    bool afterSeek = false;
    // The next picture is the first since the start or a seek: it is shown even while paused and
    // completes a seek that waits for it.
    bool freshPicture = true;
};

} // namespace kavlo
