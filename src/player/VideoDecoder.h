#pragma once
#include "media/RgbHolder.h"
#include "media/TFilterChain.h"
#include "player/FrameOrientation.h"
#include "player/PlayerThread.h"
#include "player/PlayerTiming.h"

#include <atomic>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwsContext;

namespace kavlo {

class PlaySessionState;

// The video thread: decodes video packets, turns the pictures upright, lets the hook draw on
// them and queues them with their display time for the display timer.
class VideoDecoder {
public:
    explicit VideoDecoder(PlaySessionState& state);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Takes the opened decoder of st, reads the stream's geometry and starts the thread.
    void Open(AVCodecContext* decoder, AVStream* st);
    // Ends the thread and frees the decoder.
    void Close();
    PlayerThread& Thread() { return thread_; }
    const PlayerThread& Thread() const { return thread_; }

    // A seek: the decoder is flushed before new packets come; a picture being queued is let go.
    void BeginFlush(double exactTarget);

    // Upright frame size; -1 x -1 without video.
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }
    // Display aspect of the upright picture as the stream gives it; 0 when unknown.
    double StreamAspect() const { return streamAspect_; }

private:
    void Run();
    void Flush(double seekTarget);
    // Takes the decoder's pictures; those before a seek target are passed over.
    void ReceivePictures(AVFrame* frame, double timeBase);
    // The end of the stream: a held picture is shown and nobody waits for one that cannot come.
    void FinishDrain();
    // Frame skipping, the decoder-side clock and the queue, for a frame that is to be shown.
    void Deliver(AVFrame* frame, double pts, double timeBase);
    AVFrame* UprightPicture(AVFrame* decoded);
    AVFrame* UprightOf(AVFrame* decoded);
    // An HDR picture tone-mapped as a conversion to an 8-bit output maps it, in the matrix the
    // video surface reads; null for any other picture or when the filters cannot be set up.
    AVFrame* ToneMapped(const AVFrame* decoded);
    // The hook's drawing on a copy of the picture; the picture itself when there is none.
    AVFrame* HookedPicture(AVFrame* picture, double pts);
    bool QueuePicture(AVFrame* decoded, double pts, double duration, int64_t pos);

    PlaySessionState& s_;
    AVCodecContext* decoder_ = nullptr;
    FrameOrientation orientation_;
    int frameWidth_ = -1;
    int frameHeight_ = -1;
    double streamAspect_ = 0;
    double frameDuration_ = 0.04;
    SwsContext* convertCtx_ = nullptr;
    TFilterChain toneMap_;
    bool toneMapFailed_ = false;
    RgbHolder hookHolder_;
    double videoClock_ = 0; // the expected pts of the next frame
    TReorderStats reorder_;
    std::atomic<int> flushPending_{0};
    // The last picture before a seek target, shown when no later one comes.
    AVFrame* held_ = nullptr;
    bool haveHeld_ = false;
    double heldPts_;
    double skipUntil_;
    PlayerThread thread_;
};

} // namespace kavlo
