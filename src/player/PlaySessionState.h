#pragma once
#include "player/PacketQueue.h"
#include "player/PictureQueue.h"
#include "player/PlayerEventRing.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace kavlo {

class TCustomPlayer;

struct TPlaySessionOptions {
    bool disableAudio = false;
    bool disableVideo = false;
    bool disableDisplay = false;
    bool startPaused = false;
};

// What the threads of one playback share: the open file and its chosen streams, the packet and
// picture queues between the threads, the run flags and the clocks. Each thread's own state
// stays with its worker (reader, video decoder, subtitle decoder, audio output, display timer).
class PlaySessionState {
public:
    PlaySessionState(TCustomPlayer& owner, const std::string& fileName, const TPlaySessionOptions& options,
                     bool hasSurface);
    ~PlaySessionState();
    PlaySessionState(const PlaySessionState&) = delete;
    PlaySessionState& operator=(const PlaySessionState&) = delete;

    // Seconds on a monotonic clock.
    static double Now();
    void Log(int level, const std::string& msg) const;
    void CloseInput();

    // Clocks in seconds on the file's own time line; clockMutex held.
    double AudioClockLocked(double now) const;
    double VideoClockLocked(double now) const;
    double ExternalClockLocked(double now) const;
    double MasterClockLocked(double now) const;
    // Audio follows the master clock only when it is not the master itself.
    bool AudioIsMaster() const { return syncType == 0 || (syncType == 1 && !videoStream); }
    // Pictures are timed against the master clock (else they follow their own pts).
    bool VideoFollowsMaster() const { return (syncType == 0 && audioStream) || syncType == 2; }

    TCustomPlayer& owner;
    const std::string fileName;
    TPlaySessionOptions options;
    // Pictures have somewhere to go (else only the sound plays).
    const bool hasSurface;

    AVFormatContext* ic = nullptr;
    int64_t startTime = 0; // microseconds
    int64_t duration = -1;
    bool imageSequence = false;
    bool liveSource = false;

    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* subtitleStream = nullptr;
    PacketQueue audioq, videoq, subtitleq;
    PictureQueue pictures;
    PlayerEventRing events;

    std::atomic<bool> abortRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> eof{false};
    std::atomic<bool> endReached{false};
    std::atomic<bool> audioFinished{false};
    std::atomic<bool> firstFrame{false};
    std::atomic<bool> seeking{false};
    std::atomic<bool> forcePositionReport{false};
    std::atomic<bool> visualization{false};
    std::atomic<int64_t> lastReadPos{-1};
    std::atomic<int> displayWidth{0};
    std::atomic<int> displayHeight{0};
    std::atomic<int64_t> framesShown{0};
    std::atomic<int64_t> framesDropped{0};

    // The clocks, all under clockMutex.
    mutable std::mutex clockMutex;
    double videoCurrentPts;
    double videoCurrentPtsDrift = 0;
    double videoClockLimit = 0; // pts + duration of the picture shown
    int64_t videoCurrentPos = -1;
    double audioClock;   // pts at the end of the decoded data
    double audioCbClock; // clock when the last callback handed its data over
    double audioCbTime = 0;
    double audioCbSpan = 0; // seconds of real audio that callback handed over
    double audioPausedClock;
    double externalClock = 0;
    double externalClockTime = 0;
    double pausedAt = 0;
    int syncType = 0; // 0 audio master, 1 video master, 2 external clock
};

} // namespace kavlo
