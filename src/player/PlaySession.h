#pragma once
#include "player/AudioOutput.h"
#include "player/DisplayTimer.h"
#include "player/PlaySessionState.h"
#include "player/PlayerEventRing.h"
#include "player/PlayerThread.h"
#include "player/StreamReader.h"
#include "player/SubtitleDecoder.h"
#include "player/VideoDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

struct AVFormatContext;
struct AVFrame;

namespace kavlo {

class TCustomPlayer;
class TVideoSurface;

// The playback of one open file. The work is done by one worker per thread around the shared
// state: the reader (read thread), the video and subtitle decoders (their threads), the audio
// output (SDL's audio callback) and the display timer (play thread); this class starts and ends
// the threads, delivers the events on the event thread and answers the player component.
// The player component creates one per Open and frees it once every thread has ended.
class PlaySession {
public:
    using TOptions = TPlaySessionOptions;

    // Clocks in seconds on the file's own time line (file start time not removed); NaN when the
    // clock has no value yet.
    struct TClocks {
        double audio;
        double video;
        double external;
        double master;
    };

    // The SDL audio driver the next audio device starts with; nullptr: SDL's own choice.
    static void SetAudioDriver(const char* name);

    PlaySession(TCustomPlayer& owner, const std::string& fileName, TVideoSurface* surface,
                const TOptions& options);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Opening: the read thread opens the file and its streams and reports 1 (ok) or -1 (failed,
    // Error() says why); it then waits for BeginPlayback before reading packets.
    void StartReadThread();
    int ReadResult() const { return readResult_.load(); }
    const std::string& Error() const { return reader_.Error(); }
    // Starts the play (refresh) and event threads and lets the read thread go on.
    void BeginPlayback(int displayWidth, int displayHeight);

    // Asks every thread to end; they wind down on their own.
    void RequestAbort();
    bool AbortRequested() const { return state_.abortRequested.load(); }
    // True when every thread has ended (the event thread only when includeEvents).
    bool ThreadsFinished(bool includeEvents) const;
    // Joins the threads that have ended.
    void JoinFinishedThreads();

    AVFormatContext* FormatContext() const { return state_.ic; }
    int64_t StartTime() const { return state_.startTime; }
    int64_t Duration() const { return state_.duration; }
    bool IsImageSequence() const { return state_.imageSequence; }
    bool HasVideo() const { return state_.videoStream != nullptr; }
    bool HasAudio() const { return state_.audioStream != nullptr; }
    bool Visualization() const { return state_.visualization; }
    // Upright frame size; -1 x -1 without video.
    int FrameWidth() const { return video_.FrameWidth(); }
    int FrameHeight() const { return video_.FrameHeight(); }

    bool Paused() const { return state_.paused.load(); }
    void TogglePause();
    // Absolute target in microseconds (byte position in byte mode); false when a seek is
    // already pending.
    bool RequestSeek(int64_t target, int64_t rel, int flags);
    bool SeekPending() const { return reader_.SeekPending(); }
    bool SeekDone() const { return reader_.SeekDone(); }
    bool FirstFrameShown() const { return state_.firstFrame.load(); }
    bool Seeking() const { return state_.seeking.load(); }
    // Current byte position of the stream (for byte seeks).
    int64_t BytePosition() const;
    int64_t BitRate() const;

    TClocks Clocks() const;
    double MasterClock() const;

    // A reference to the picture last shown (nullptr: none yet); the caller frees it.
    AVFrame* LastShownPicture() const { return display_.LastShownPicture(); }
    // Shows the last picture again (the display area or the aspect ratio changed).
    void Redisplay() { display_.Redisplay(); }
    // Tells the surface that playback is over; the session does not call it afterwards.
    void DetachSurface() { display_.DetachSurface(); }

    void PushEvent(const PlayerEventRing::TEntry& entry) { state_.events.Push(entry); }

    // Counters for measurements.
    int64_t FramesShown() const { return state_.framesShown.load(); }
    int64_t FramesDropped() const { return state_.framesDropped.load(); }

private:
    void ReadThread();
    void PlayThread();
    void EventThread();
    void CloseComponents();

    PlaySessionState state_;
    AudioOutput audio_;
    SubtitleDecoder subtitles_;
    VideoDecoder video_;
    DisplayTimer display_;
    StreamReader reader_;

    // read thread hand-over
    std::atomic<int> readResult_{0};
    std::mutex goMutex_;
    std::condition_variable goCond_;
    bool go_ = false;

    PlayerThread readThread_, playThread_, eventThread_;
};

} // namespace kavlo
