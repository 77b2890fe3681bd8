/*
 * The play thread's refresh loop. Run sleeps on playCond_ for a period cut short by the head
 * picture's target, then RefreshStep shows the due picture from the shared picture queue, or the
 * audio visualisation when there is no video, and reports the position and the end as events.
 * ShowDuePicture takes pictures under the queue lock, drops late ones, sets the video clock under
 * clockMutex and keeps the shown frame in lastShown_ under shownMutex_; presenting happens after
 * the queue lock is released. Surface access goes through surfaceMutex_, so DetachSurface and
 * Redisplay can come from other threads.
 */
#include "player/DisplayTimer.h"

#include "player/AudioOutput.h"
#include "player/PlaySessionState.h"
#include "player/PlayerConstants.h"
#include "player/SubtitleDecoder.h"
#include "player/TCustomPlayer.h"
#include "player/TVideoSurface.h"
#include "player/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kavlo {

DisplayTimer::DisplayTimer(PlaySessionState& state, TVideoSurface* surface, const VideoDecoder& video,
                           SubtitleDecoder& subtitles, AudioOutput& audio)
    : s_(state), video_(video), subtitles_(subtitles), audio_(audio), surface_(surface) {}

DisplayTimer::~DisplayTimer() {
    av_frame_free(&lastShown_);
}

void DisplayTimer::Run() {
    while (!s_.abortRequested.load()) {
        bool redraw = false;
        {
            // The refresh period, or less when the next picture is due sooner.
            double wait = s_.visualization.load() ? 0.020 : 0.005;
            {
                std::lock_guard<std::mutex> pqLock(s_.pictures.mutex);
                if (s_.pictures.size > 0 && !s_.paused.load())
                    wait = std::clamp(s_.pictures.HeadLocked().target - PlaySessionState::Now(), 0.0, wait);
            }
            std::unique_lock<std::mutex> lock(playMutex_);
            // Returns early on abort or Redisplay; a timeout just falls through to RefreshStep.
            playCond_.wait_for(lock, std::chrono::duration<double>(wait),
                               [&] { return s_.abortRequested.load() || redisplay_; });
            redraw = redisplay_;
            redisplay_ = false;
        }
        if (s_.abortRequested.load())
            break;
        // Only this thread replaces the last picture, so it may use it without the lock.
        if (redraw && lastShown_)
            PresentPicture(lastShown_, lastShownPts_);
        RefreshStep();
    }
}

// Taking and releasing playMutex_ before notifying means a Run that has just tested its predicate
// is either already waiting or will see abortRequested, so the wake is not lost.
void DisplayTimer::Wake() {
    { std::lock_guard<std::mutex> lock(playMutex_); }
    playCond_.notify_all();
}

// Position and end are checked on every step, paused or not; the visualisation is drawn only while
// playing.
void DisplayTimer::RefreshStep() {
    if (s_.videoStream)
        ShowDuePicture();
    else if (s_.visualization.load() && !s_.paused.load())
        ShowVisualization();
    ReportPosition();
    ReportEnd();
}

void DisplayTimer::ShowDuePicture() {
    PictureQueue& q = s_.pictures;
    AVFrame* show = nullptr;
    double showPts = 0;
    double showTarget = 0;
    bool shownPaused = false;
    bool fresh = false;
    // Each pass re-takes the queue lock and drops at most one late head before looking at the
    // next.
    for (;;) {
        // Released between pictures let go, so that the decoder can queue the next one.
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.size == 0)
            return;
        const bool paused = s_.paused.load();
        // While paused only the first picture after opening or a seek is shown.
        if (paused && !q.freshPicture)
            return;
        PictureQueue::TEntry& head = q.HeadLocked();
        const double now = PlaySessionState::Now();
        if (!paused && now < head.target)
            return;
        // The time the following picture is due. Example: only the head queued, target 10.00 and
        // duration 0.04, gives 10.04.
        const double nextTarget = q.size > 1 ? q.NextLocked().target : head.target + head.duration;
        // Right after a seek every head counts as late. A late head is dropped only when another
        // picture waits behind it or it is more than 0.5 s past nextTarget. Example, size 1 and
        // nextTarget 10.04: at now 10.30 it is still shown; at 10.60 it is dropped.
        if (!paused && ((now > nextTarget && !s_.liveSource) || q.afterSeek)) {
            q.skip.Late();
            if (q.size > 1 || now > nextTarget + 0.5) {
                av_frame_free(&head.frame);
                q.PopLocked();
                s_.framesDropped.fetch_add(1);
                continue;
            }
        }
        {
            // The queue lock is still held here, so the lock order is pictures.mutex, then
            // clockMutex, the same as TogglePause.
            std::lock_guard<std::mutex> clockLock(s_.clockMutex);
            s_.videoCurrentPts = head.pts;
            s_.videoCurrentPtsDrift = head.pts - now;
            s_.videoClockLimit = head.pts + head.duration;
            s_.videoCurrentPos = head.pos;
        }
        show = head.frame;
        showPts = head.pts;
        showTarget = head.target;
        shownPaused = paused;
        // The entry no longer owns the frame, so a later reuse of the slot or ClearLocked cannot
        // free what is about to be shown.
        head.frame = nullptr;
        q.PopLocked();
        q.afterSeek = false;
        fresh = q.freshPicture;
        q.freshPicture = false;
        break;
    }
    {
        // LastShownPicture clones lastShown_ from other threads, so it is swapped under
        // shownMutex_; the previous picture is freed here.
        std::lock_guard<std::mutex> lock(shownMutex_);
        av_frame_free(&lastShown_);
        lastShown_ = show;
        lastShownPts_ = showPts;
    }
    PresentPicture(show, showPts);
    s_.framesShown.fetch_add(1);
    // Skipped when the picture was shown while paused, since it was not shown against its display
    // time.
    if (fresh && !shownPaused)
        StartTimeLineAfter(showPts, showTarget);
    if (fresh) {
        audio_.ReleaseForVideo();
        s_.firstFrame.store(true);
        s_.seeking.store(false);
    }
}

// Example: target 5.00, now 5.12, so late 0.12: frameTimer and every waiting target move on by
// 0.12.
void DisplayTimer::StartTimeLineAfter(double pts, double target) {
    // The sound starts with the first picture after opening or a seek, once it is on screen.
    // Showing it can take a while (the surface's first allocations, a busy moment): the pictures
    // after it follow from when it was really shown instead of being late, and dropped, from the
    // start.
    const double now = PlaySessionState::Now();
    const double late = now - target;
    if (late <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(s_.pictures.mutex);
        s_.pictures.ShiftTargetsLocked(late);
    }
    std::lock_guard<std::mutex> clockLock(s_.clockMutex);
    // The drift is re-based only if the video clock still holds this picture's pts.
    if (s_.videoCurrentPts == pts)
        s_.videoCurrentPtsDrift = pts - now;
}

void DisplayTimer::DetachSurface() {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    if (surface_)
        surface_->Clear();
    surface_ = nullptr;
}

void DisplayTimer::PresentPicture(const AVFrame* frame, double pts) {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    // After DetachSurface nothing reaches the surface any more.
    if (!surface_ || !frame)
        return;
    TVideoPicture pic;
    pic.width = frame->width;
    pic.height = frame->height;
    // The surface may keep a reference to the picture instead of copying it: a 1080p picture
    // copied on this thread is time the next picture may not have.
    if (AVFrame* ref = av_frame_clone(frame)) {
        pic.pixels = std::shared_ptr<const void>(ref, [](const void* f) {
            AVFrame* owned = static_cast<AVFrame*>(const_cast<void*>(f));
            av_frame_free(&owned);
        });
        // The reference's data (a picture without reference counting is copied by the clone).
        frame = ref;
    }
    if (frame->format == AV_PIX_FMT_BGR24) {
        pic.format = TVideoPicture::pfBGR24;
        pic.data[0] = frame->data[0];
        pic.linesize[0] = frame->linesize[0];
    } else {
        pic.format = TVideoPicture::pfYUV420P;
        // Full range when the format is YUVJ420P or the frame says JPEG range.
        pic.fullRange = frame->format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        for (int p = 0; p < 3; ++p) {
            pic.data[p] = frame->data[p];
            pic.linesize[p] = frame->linesize[p];
        }
    }
    const double userAspect = s_.owner.AspectRatio();
    const double streamAspect = video_.StreamAspect();
    // The order is: the user's ratio, then the frame's sample aspect ratio, then the stream's,
    // then plain width over height. Example: 720x576 with SAR 16:15 gives 1.0667 * 720 / 576 =
    // 1.333.
    if (userAspect > 0)
        pic.aspectRatio = userAspect;
    else if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0 && frame->height > 0)
        pic.aspectRatio = av_q2d(frame->sample_aspect_ratio) * frame->width / frame->height;
    else if (streamAspect > 0)
        pic.aspectRatio = streamAspect;
    else
        pic.aspectRatio = frame->height > 0 ? static_cast<double>(frame->width) / frame->height : 1.0;
    pic.displayWidth = s_.displayWidth.load();
    pic.displayHeight = s_.displayHeight.load();
    // Microseconds from the session start. Example: pts 12.5 with startTime 0 gives 12500000.
    pic.pts = std::llround(pts * 1000000.0) - s_.startTime;
    subtitles_.ActiveSubtitle(pts, pic);
    surface_->ShowPicture(pic);
}

void DisplayTimer::ShowVisualization() {
    std::lock_guard<std::mutex> lock(surfaceMutex_);
    if (!surface_)
        return;
    int w = s_.displayWidth.load();
    int h = s_.displayHeight.load();
    // No known display size: the visualisation is drawn at 320x240.
    if (w <= 0 || h <= 0) {
        w = 320;
        h = 240;
    }
    audio_.Visualizer().Draw(visualImage_, w, h);
    surface_->ShowVisualization(visualImage_);
}

void DisplayTimer::ReportPosition() {
    if (s_.imageSequence)
        return;
    double clock = kNan;
    {
        std::lock_guard<std::mutex> lock(s_.clockMutex);
        const double now = PlaySessionState::Now();
        if (s_.videoStream)
            clock = s_.VideoClockLocked(now);
        else if (s_.audioStream)
            clock = s_.AudioClockLocked(now);
    }
    // The forced flag is taken before the NaN test, so a request arriving while there is no clock
    // is consumed without a report.
    const bool force = s_.forcePositionReport.exchange(false);
    if (std::isnan(clock))
        return;
    // Clamped to 0 and, when the duration is known, to the duration.
    int64_t pos = std::llround(clock * 1000000.0) - s_.startTime;
    if (s_.duration >= 0)
        pos = std::min(pos, s_.duration);
    pos = std::max<int64_t>(pos, 0);
    // Reported the first time, on a change of more than 10000 microseconds (10 ms), or when
    // forced; lastPosition_ moves on even when the owner declines the event.
    if (!havePosition_ || std::llabs(pos - lastPosition_) > 10000 || force) {
        havePosition_ = true;
        lastPosition_ = pos;
        if (s_.owner.OnPosition())
            s_.events.Push({PlayerEventRing::ekPosition, psPlay, pos});
    }
}

void DisplayTimer::ReportEnd() {
    // endReported_ is cleared as soon as endReached goes false, so each time the end is reached it
    // is reported once.
    if (!s_.endReached.load()) {
        endReported_ = false;
        return;
    }
    if (s_.liveSource || endReported_)
        return;
    // The end counts only when no picture or video packet is left and audio, if any, has finished.
    bool drained = true;
    if (s_.videoStream) {
        std::lock_guard<std::mutex> lock(s_.pictures.mutex);
        drained = s_.pictures.size == 0 && s_.videoq.Empty();
    }
    if (s_.audioStream && !s_.audioFinished.load())
        drained = false;
    if (drained) {
        endReported_ = true;
        s_.events.Push({PlayerEventRing::ekState, psEnd, 0});
    }
}

AVFrame* DisplayTimer::LastShownPicture() const {
    std::lock_guard<std::mutex> lock(shownMutex_);
    // A new reference each call; the caller frees it.
    return lastShown_ ? av_frame_clone(lastShown_) : nullptr;
}

void DisplayTimer::Redisplay() {
    {
        // Set under playMutex_ so that Run's wait predicate sees it.
        std::lock_guard<std::mutex> lock(playMutex_);
        redisplay_ = true;
    }
    playCond_.notify_all();
}

} // namespace kavlo
