/*
 * A fixed ring of kCapacity entries addressed by read and size; every method but Wake expects
 * mutex held. PopLocked notifies cond so a decoder waiting for a free slot continues.
 */
#include "player/PictureQueue.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace kavlo {

PictureQueue::~PictureQueue() {
    ClearLocked();
}

void PictureQueue::ClearLocked() {
    for (TEntry& p : entries)
        av_frame_free(&p.frame);
    read = 0;
    size = 0;
}

void PictureQueue::PopLocked() {
    // Example: read 2 with capacity 3 wraps to 0.
    read = (read + 1) % kCapacity;
    --size;
    cond.notify_all();
}

void PictureQueue::ShiftTargetsLocked(double seconds) {
    frameTimer += seconds;
    for (int i = 0; i < size; ++i)
        entries[(read + i) % kCapacity].target += seconds;
}

void PictureQueue::Wake() {
    { std::lock_guard<std::mutex> lock(mutex); }
    cond.notify_all();
}

} // namespace kavlo
