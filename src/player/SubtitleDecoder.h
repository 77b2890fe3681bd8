#pragma once
#include "player/PlayerThread.h"
#include "player/TVideoSurface.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

struct AVCodecContext;
struct AVStream;

namespace kavlo {

class PlaySessionState;

// The subtitle thread: decodes subtitle packets into a short queue from which the display timer
// takes the subtitle that belongs to the picture it shows.
class SubtitleDecoder {
public:
    explicit SubtitleDecoder(PlaySessionState& state);
    ~SubtitleDecoder();
    SubtitleDecoder(const SubtitleDecoder&) = delete;
    SubtitleDecoder& operator=(const SubtitleDecoder&) = delete;

    // Takes the opened decoder of st and starts the thread.
    void Open(AVCodecContext* decoder, AVStream* st);
    // Ends the thread and frees the decoder.
    void Close();
    PlayerThread& Thread() { return thread_; }
    const PlayerThread& Thread() const { return thread_; }

    // A seek: what is queued and decoded is let go before new packets come.
    void BeginFlush();
    void Wake();

    // Adds the subtitle shown at videoPts to the picture; expires those that ended.
    void ActiveSubtitle(double videoPts, TVideoPicture& picture);

private:
    struct TEntry;
    static constexpr int kQueueSize = 4;

    void Run();
    void ClearLocked();

    PlaySessionState& s_;
    AVCodecContext* decoder_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    TEntry* queue_ = nullptr; // ring of kQueueSize
    int read_ = 0;
    int size_ = 0;
    std::atomic<int> flushPending_{0};
    PlayerThread thread_;
};

} // namespace kavlo
