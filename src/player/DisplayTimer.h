#pragma once
#include "core/Bitmap24.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

struct AVFrame;

namespace kavlo {

class AudioOutput;
class PlaySessionState;
class SubtitleDecoder;
class TVideoSurface;
class VideoDecoder;

// The play thread's work: shows each queued picture on the surface when it is due (letting late
// ones go), or the audio visualisation without video, and reports the position and the end.
class DisplayTimer {
public:
    DisplayTimer(PlaySessionState& state, TVideoSurface* surface, const VideoDecoder& video,
                 SubtitleDecoder& subtitles, AudioOutput& audio);
    ~DisplayTimer();
    DisplayTimer(const DisplayTimer&) = delete;
    DisplayTimer& operator=(const DisplayTimer&) = delete;

    // The refresh loop; returns when the session is aborted.
    void Run();
    void Wake();

    // A reference to the picture last shown (nullptr: none yet); the caller frees it.
    AVFrame* LastShownPicture() const;
    // Shows the last picture again (the display area or the aspect ratio changed).
    void Redisplay();
    // Tells the surface that playback is over; the timer does not call it afterwards.
    void DetachSurface();

private:
    void RefreshStep();
    // Shows the head of the picture queue when it is due; late pictures are let go.
    void ShowDuePicture();
    void PresentPicture(const AVFrame* frame, double pts);
    // The first picture after opening or a seek was shown: the later ones are timed from now.
    void StartTimeLineAfter(double pts, double target);
    void ShowVisualization();
    void ReportPosition();
    void ReportEnd();

    PlaySessionState& s_;
    const VideoDecoder& video_;
    SubtitleDecoder& subtitles_;
    AudioOutput& audio_;

    std::mutex surfaceMutex_;
    TVideoSurface* surface_; // surfaceMutex_

    mutable std::mutex shownMutex_;
    AVFrame* lastShown_ = nullptr;
    double lastShownPts_ = 0;

    std::mutex playMutex_;
    std::condition_variable playCond_;
    bool redisplay_ = false; // playMutex_

    bool havePosition_ = false;
    int64_t lastPosition_ = 0;
    bool endReported_ = false;
    Bitmap24 visualImage_;
};

} // namespace kavlo
