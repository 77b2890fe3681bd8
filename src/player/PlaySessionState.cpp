/*
 * The constructor and destructor of the shared playback state, and the clock readings the threads
 * take with clockMutex held. The audio clock runs on from the last callback's hand-over, capped at
 * the span that callback delivered. The video clock runs on from its drift, capped at the end of
 * the picture shown. The external clock runs freely from its set point, and MasterClockLocked
 * picks one of the three by syncType, falling back when a stream is missing.
 */
#include "player/PlaySessionState.h"

#include "media/TFFLogger.h"
#include "player/PlayerConstants.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace kavlo {

PlaySessionState::PlaySessionState(TCustomPlayer& owner, const std::string& fileName,
                                   const TPlaySessionOptions& options, bool hasSurface)
    : owner(owner), fileName(fileName), options(options), hasSurface(hasSurface), videoCurrentPts(kNan),
      audioClock(kNan), audioCbClock(kNan), audioPausedClock(kNan) {
    // Turning the display off also turns video off, so the reader never chooses a video stream.
    if (this->options.disableDisplay)
        this->options.disableVideo = true;
    paused.store(this->options.startPaused);
    pausedAt = Now();
}

PlaySessionState::~PlaySessionState() {
    CloseInput();
}

void PlaySessionState::CloseInput() {
    if (ic)
        avformat_close_input(&ic);
}

double PlaySessionState::Now() {
    return av_gettime_relative() / 1000000.0;
}

void PlaySessionState::Log(int level, const std::string& msg) const {
    FFLogger().Log(&owner, static_cast<TLogLevel>(level), msg);
}

double PlaySessionState::AudioClockLocked(double now) const {
    if (paused.load())
        return audioPausedClock;
    if (std::isnan(audioCbClock))
        return kNan;
    // Example: audioCbClock 12.0 set at audioCbTime 100.0 with a span of 0.046 s; at now 100.02
    // this reads 12.02, and from 100.046 on it stays at 12.046 until the next callback; a now
    // before audioCbTime clamps to 12.0.
    return audioCbClock + std::clamp(now - audioCbTime, 0.0, audioCbSpan);
}

double PlaySessionState::VideoClockLocked(double now) const {
    // Until a picture has set videoCurrentPts, this reads the file's start time in seconds.
    if (std::isnan(videoCurrentPts))
        return startTime / 1000000.0;
    if (paused.load())
        return videoCurrentPts;
    // Between pictures the clock runs on, but not past the time of the next one: a picture
    // shown late would otherwise make the clock (and the position) step backwards.
    return std::min(videoCurrentPtsDrift + now, videoClockLimit);
}

double PlaySessionState::ExternalClockLocked(double now) const {
    if (paused.load())
        return externalClock;
    return externalClock + (now - externalClockTime);
}

double PlaySessionState::MasterClockLocked(double now) const {
    // syncType 1 falls back to the audio clock without video; 0 and any other value fall back to
    // the video clock without audio.
    switch (syncType) {
    case 1:
        return videoStream ? VideoClockLocked(now) : AudioClockLocked(now);
    case 2:
        return ExternalClockLocked(now);
    default:
        return audioStream ? AudioClockLocked(now) : VideoClockLocked(now);
    }
}

} // namespace kavlo
