#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

struct AVCodecContext;
struct AVPacket;

namespace kavlo {

class AudioOutput;
class PlaySessionState;
class SubtitleDecoder;
class VideoDecoder;

// The read thread's work: opens the file and its streams, then reads packets into the queues of
// the decoders, carries out seeks and pauses the demuxer, and notices the end of the file.
class StreamReader {
public:
    StreamReader(PlaySessionState& state, AudioOutput& audio, VideoDecoder& video,
                 SubtitleDecoder& subtitles);
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Opens the file, chooses and opens its streams; false with Error() saying why.
    bool Open();
    const std::string& Error() const { return error_; }
    // Reads until the session is aborted; false: ended by a read error.
    bool ReadLoop();
    // Wakes the loop from its short waits (abort, pause).
    void Wake();

    // Absolute target in microseconds (byte position in byte mode); false when a seek is
    // already pending.
    bool RequestSeek(int64_t target, int64_t rel, int flags);
    bool SeekPending() const;
    bool SeekDone() const { return seekDone_.load(); }

private:
    bool OpenFile();
    void ChooseAndOpenStreams();
    int BestVideoStream() const;
    int OpenComponent(int streamIndex);
    AVCodecContext* OpenDecoder(int streamIndex);

    void FollowPause();
    void HandleSeek();
    // Flushes the queues and decoders after a seek that succeeded.
    void FlushAfterSeek(double exactTarget);
    bool QueuesFull() const;
    // The end of the file: the decoders give out what they hold, then the end is reached.
    void DrainAtEnd(bool& drainSent);
    // A failed read; false when reading cannot go on.
    bool ReadFailed(int ret, bool& endLogged);
    void RoutePacket(AVPacket* pkt);
    void WaitRead(int ms);
    static int InterruptCallback(void* opaque);

    PlaySessionState& s_;
    AudioOutput& audio_;
    VideoDecoder& video_;
    SubtitleDecoder& subtitles_;
    std::string error_;
    bool lastPaused_ = false;

    mutable std::mutex seekMutex_;
    bool seekRequest_ = false;
    int64_t seekTarget_ = 0;
    int64_t seekRel_ = 0;
    int seekFlags_ = 0;
    std::atomic<bool> seekDone_{true};

    std::mutex wakeMutex_;
    std::condition_variable wake_;
};

} // namespace kavlo
