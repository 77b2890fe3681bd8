#pragma once
#include "player/AudioVisualizer.h"
#include "player/PlayerTiming.h"

#include <atomic>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVStream;
struct SwrContext;

namespace kavlo {

class PlaySessionState;

// The sound: SDL's audio callback decodes audio packets on demand, converts them to signed
// 16-bit samples, keeps the audio clock and, when another clock is the master, stretches or cuts
// the chunks to follow it.
class AudioOutput {
public:
    explicit AudioOutput(PlaySessionState& state);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The SDL audio driver the next audio device starts with; nullptr: SDL's own choice.
    static void SetDriver(const char* name);

    // Opens the sound device for the opened decoder of st and starts it; false when there is no
    // device (the decoder stays with the caller then).
    bool Open(AVCodecContext* decoder, AVStream* st);
    // Closes the device (the callback has left when this returns) and frees the decoder.
    void Close();

    // At the start and after a seek the sound waits for the first picture, for at most a second.
    void HoldForVideo();
    void ReleaseForVideo() { waitsForVideo_.store(false); }
    // A seek: what is decoded but not played yet is let go.
    void DiscardBuffered() { discardBuffer_.store(true); }

    AudioVisualizer& Visualizer() { return visualizer_; }

private:
    bool OpenDevice(int sampleRate, int channels);
    static void Callback(void* opaque, uint8_t* stream, int len);
    void Fill(uint8_t* stream, int len);
    // Bytes of converted sound in buffer_, or -1 when there is nothing to play right now.
    int DecodeFrame();
    // The next decoded frame into frame_: 1 got one, 0 the decoder needs the next packet, -1 none.
    int ReceiveFrame();
    // frame_ as signed 16-bit samples of the device's layout into buffer_; -1 on failure.
    int ConvertFrame();
    // After a seek the sound before the requested time is cut; false: the whole chunk lies before.
    bool SkipBeforeSeekTarget(int got, int& size, double& pts);
    // Advances the audio clock and, when audio follows another clock, resizes the chunk.
    void FollowClock(int& size, double pts);

    PlaySessionState& s_;
    AVCodecContext* decoder_ = nullptr;
    uint32_t device_ = 0;
    bool sdlInitialized_ = false;
    int rate_ = 0;
    int channels_ = 0;
    int bytesPerSec_ = 0;
    SwrContext* swr_ = nullptr;
    int swrInFormat_ = -1;
    int swrInRate_ = 0;
    AVChannelLayout swrInLayout_{};
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> buffer_;
    int bufferSize_ = 0;
    int bufferIndex_ = 0;
    bool bufferSilent_ = false;
    bool needPacket_ = true;
    double skipUntil_;
    std::atomic<bool> discardBuffer_{false};
    std::atomic<bool> waitsForVideo_{false};
    std::atomic<double> waitDeadline_{0};
    TAudioDiffAverage diff_;
    AudioVisualizer visualizer_;
};

} // namespace kavlo
