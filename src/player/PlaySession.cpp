/*
 * Owns the shared session state and its components and runs the read, play and event threads. The
 * read thread opens the file through reader_, waits on goCond_ until BeginPlayback sets go_ or an
 * abort comes, then runs the read loop. The play thread runs the display loop and the event thread
 * hands position and state events to the owner. RequestAbort stops every queue and wakes every
 * waiter, and whichever thread ends first calls it. The destructor aborts, joins and closes the
 * components.
 */
#include "player/PlaySession.h"

#include "core/TextUtils.h"
#include "media/TFFLogger.h"
#include "player/PlayerConstants.h"
#include "player/TCustomPlayer.h"

#include <chrono>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo {

PlaySession::PlaySession(TCustomPlayer& owner, const std::string& fileName, TVideoSurface* surface,
                         const TOptions& options)
    : state_(owner, fileName, options, surface != nullptr), audio_(state_), subtitles_(state_),
      video_(state_), display_(state_, surface, video_, subtitles_, audio_),
      reader_(state_, audio_, video_, subtitles_) {}

PlaySession::~PlaySession() {
    // Aborting first keeps the joins from waiting on blocked queues or condition variables.
    RequestAbort();
    readThread_.Join();
    playThread_.Join();
    eventThread_.Join();
    CloseComponents();
    // The workers free what is left of their own; the shared state closes the file last.
}

void PlaySession::SetAudioDriver(const char* name) {
    AudioOutput::SetDriver(name);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void PlaySession::StartReadThread() {
    readThread_.Start([this] { ReadThread(); });
}

void PlaySession::BeginPlayback(int displayWidth, int displayHeight) {
    state_.displayWidth.store(displayWidth);
    state_.displayHeight.store(displayHeight);
    {
        // The first picture is timed from now, not from when the decoder was set up.
        std::lock_guard<std::mutex> lock(state_.pictures.mutex);
        // Set under the queue lock the decoder also uses for its timing state.
        state_.pictures.frameTimer = PlaySessionState::Now();
    }
    // Audio is held before the play thread starts, so it cannot start ahead of the first picture.
    audio_.HoldForVideo();
    eventThread_.Start([this] { EventThread(); });
    playThread_.Start([this] { PlayThread(); });
    {
        std::lock_guard<std::mutex> lock(goMutex_);
        // go_ is set under goMutex_ and notified afterwards, so the waiting read thread cannot
        // miss it.
        go_ = true;
    }
    goCond_.notify_all();
}

void PlaySession::RequestAbort() {
    // The flag comes first, so every woken thread sees it in its wait predicate.
    state_.abortRequested.store(true);
    state_.audioq.Abort();
    state_.videoq.Abort();
    state_.subtitleq.Abort();
    state_.pictures.Wake();
    subtitles_.Wake();
    { std::lock_guard<std::mutex> lock(goMutex_); }
    goCond_.notify_all();
    reader_.Wake();
    display_.Wake();
}

bool PlaySession::ThreadsFinished(bool includeEvents) const {
    return readThread_.Finished() && video_.Thread().Finished() && subtitles_.Thread().Finished() &&
           playThread_.Finished() && (!includeEvents || eventThread_.Finished());
}

void PlaySession::JoinFinishedThreads() {
    // The play thread joins the read thread, and the read thread the decoders; the order
    // here only matters for threads that were never handed over.
    for (PlayerThread* w :
         {&playThread_, &readThread_, &video_.Thread(), &subtitles_.Thread(), &eventThread_})
        if (w->Finished())
            w->Join();
}

void PlaySession::CloseComponents() {
    video_.Close();
    subtitles_.Close();
    audio_.Close();
}

// ---------------------------------------------------------------------------------------------
// Threads

void PlaySession::ReadThread() {
    // On failure the session is aborted and cleaned up here, and readResult_ becomes -1; 1 is
    // stored before waiting for go_.
    if (!reader_.Open()) {
        RequestAbort();
        CloseComponents();
        readResult_.store(-1);
        return;
    }
    readResult_.store(1);
    {
        std::unique_lock<std::mutex> lock(goMutex_);
        goCond_.wait(lock, [&] { return go_ || state_.abortRequested.load(); });
    }
    bool good = true;
    if (!state_.abortRequested.load())
        good = reader_.ReadLoop();
    if (!good)
        state_.Log(llError, Format("%s: playback ended by a read error", state_.fileName.c_str()));
    // The end of reading, normal or not, ends the session.
    RequestAbort();
    CloseComponents();
}

void PlaySession::PlayThread() {
    // psPlay goes out before the loop; psStop only after the read thread has been joined.
    PushEvent({PlayerEventRing::ekState, psPlay, 0});
    try {
        display_.Run();
    } catch (const std::exception& e) {
        state_.Log(llFatal, std::string("PlayThread Exception: ") + e.what());
    }
    RequestAbort();
    readThread_.Join();
    PushEvent({PlayerEventRing::ekState, psStop, 0});
}

void PlaySession::EventThread() {
    for (;;) {
        PlayerEventRing::TEntry e;
        // The 100 ms timeout only lets the loop come round again; it ends on psStop or ekQuit, not
        // on abort.
        if (!state_.events.Pop(e, std::chrono::milliseconds(100)))
            continue;
        switch (e.kind) {
        case PlayerEventRing::ekPosition:
            state_.owner.DeliverPosition(e.position);
            break;
        case PlayerEventRing::ekState:
            state_.owner.DeliverState(e.state);
            if (e.state == psStop)
                return;
            break;
        case PlayerEventRing::ekQuit:
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Seeking, pausing and the clocks as the player component sees them

bool PlaySession::RequestSeek(int64_t target, int64_t rel, int flags) {
    return reader_.RequestSeek(target, rel, flags);
}

int64_t PlaySession::BytePosition() const {
    {
        std::lock_guard<std::mutex> lock(state_.clockMutex);
        // The byte position of the shown picture when known, otherwise the reader's last position.
        if (state_.videoStream && state_.videoCurrentPos >= 0)
            return state_.videoCurrentPos;
    }
    return state_.lastReadPos.load();
}

int64_t PlaySession::BitRate() const {
    return state_.ic ? state_.ic->bit_rate : 0;
}

double PlaySession::MasterClock() const {
    std::lock_guard<std::mutex> lock(state_.clockMutex);
    return state_.MasterClockLocked(PlaySessionState::Now());
}

PlaySession::TClocks PlaySession::Clocks() const {
    std::lock_guard<std::mutex> lock(state_.clockMutex);
    const double now = PlaySessionState::Now();
    TClocks c;
    c.audio = state_.audioStream ? state_.AudioClockLocked(now) : kNan;
    c.video = state_.videoStream ? state_.VideoClockLocked(now) : kNan;
    c.external = state_.ExternalClockLocked(now);
    c.master = state_.MasterClockLocked(now);
    return c;
}

void PlaySession::TogglePause() {
    PlaySessionState& s = state_;
    {
        // Same lock order as ShowDuePicture: pictures.mutex, then clockMutex.
        std::lock_guard<std::mutex> pqLock(s.pictures.mutex);
        std::lock_guard<std::mutex> lock(s.clockMutex);
        const double now = PlaySessionState::Now();
        if (s.paused.load()) {
            // Resuming: waiting pictures move on by the pause length. Example: paused at 100.0 and
            // resumed at 103.5 shifts them by 3.5. The video drift and the external clock's time
            // base are re-based to now.
            s.pictures.ShiftTargetsLocked(now - s.pausedAt);
            if (!std::isnan(s.videoCurrentPts))
                s.videoCurrentPtsDrift = s.videoCurrentPts - now;
            s.externalClockTime = now;
            s.paused.store(false);
        } else {
            // Pausing freezes each clock at its current value until the resume re-bases it.
            s.audioPausedClock = s.AudioClockLocked(now);
            if (!std::isnan(s.videoCurrentPts))
                s.videoCurrentPts = s.VideoClockLocked(now);
            s.externalClock = s.ExternalClockLocked(now);
            s.pausedAt = now;
            s.paused.store(true);
        }
    }
    reader_.Wake();
}

} // namespace kavlo
