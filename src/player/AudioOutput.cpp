/*
 * Plays a stream's decoded audio through an SDL device. Open starts the device, whose callback
 * Fill pulls packets from the session's audio queue, decodes and resamples them to signed 16-bit
 * samples at the device rate and mixes them into SDL's buffer. On the way it drops samples before
 * a seek target, moves the session's audio clock and, when audio is not the master, stretches or
 * shrinks each chunk to follow the master clock. Fill runs on SDL's thread while Open, Close and
 * SetDriver run elsewhere; SDL's init state is guarded by one process-wide mutex and the clock
 * fields by the session's clockMutex.
 */
#include "player/AudioOutput.h"

#include "core/TextUtils.h"
#include "media/CodecLock.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"
#include "player/PlaySessionState.h"
#include "player/PlayerConstants.h"
#include "player/TCustomPlayer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace kavlo {

namespace {

// Frames per callback: in stereo 1024 frames are 4096 bytes, about 21 ms at 48000 Hz.
constexpr int kAudioBufferSamples = 1024;
// The longest the sound waits for the first picture.
constexpr double kAudioWaitLimit = 1.0;

// SDL's subsystem reference counts are not guarded; every player of the process shares them.
std::mutex& SdlAudioLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// A NaN skipUntil_ means no seek target is pending.
AudioOutput::AudioOutput(PlaySessionState& state) : s_(state), frame_(av_frame_alloc()), skipUntil_(kNan) {}

// Close stops the callback before frame_ and the resampler it uses are freed.
AudioOutput::~AudioOutput() {
    Close();
    av_frame_free(&frame_);
    swr_free(&swr_);
    av_channel_layout_uninit(&swrInLayout_);
}

// Affects devices opened afterwards; null hands the choice back to SDL's default, and the override
// priority wins over the environment.
void AudioOutput::SetDriver(const char* name) {
    std::lock_guard<std::mutex> lock(SdlAudioLock());
    if (name)
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, name, SDL_HINT_OVERRIDE);
    else
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

bool AudioOutput::Open(AVCodecContext* decoder, AVStream* st) {
    // Mono stays mono and anything wider is resampled to stereo; a zero or negative count becomes
    // 1.
    const int channels = std::clamp(decoder->ch_layout.nb_channels, 1, 2);
    if (decoder->sample_rate <= 0 || !OpenDevice(decoder->sample_rate, channels))
        return false;
    diff_.Setup(rate_);
    // The decoder is owned from here on and freed in Close; after a failed Open the caller still
    // owns it.
    decoder_ = decoder;
    s_.audioStream = st;
    // Unpaused last, so the first callback already sees decoder_ and the stream set.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

// Safe to call twice: the second call finds device_ 0, sdlInitialized_ false and decoder_ null.
void AudioOutput::Close() {
    {
        std::lock_guard<std::mutex> lock(SdlAudioLock());
        if (device_) {
            // Returns once the callback has left; nothing touches the decoder after this.
            SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (sdlInitialized_) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlInitialized_ = false;
            // SDL keeps some state of its own until it is shut down completely.
            if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
                SDL_Quit();
        }
    }
    // The decoder is freed under the codec lock shared with other codec work.
    std::lock_guard<std::mutex> lock(CodecLock());
    avcodec_free_context(&decoder_);
}

// Only when both streams are present; Fill lets the sound through once the deadline passes.
void AudioOutput::HoldForVideo() {
    if (!s_.videoStream || !s_.audioStream)
        return;
    // Not for ever: a video stream that gives no picture must not keep the sound silent.
    waitDeadline_.store(PlaySessionState::Now() + kAudioWaitLimit);
    waitsForVideo_.store(true);
}

bool AudioOutput::OpenDevice(int sampleRate, int channels) {
    std::lock_guard<std::mutex> lock(SdlAudioLock());
    // Termination signals belong to the program, not to SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        s_.Log(llError, Format("Could not initialize SDL audio: %s", SDL_GetError()));
        return false;
    }
    sdlInitialized_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    s_.Log(llDebug, Format("using audio driver: %s", driver ? driver : "none"));
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    // Matches the AV_SAMPLE_FMT_S16 output of the resampler.
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = kAudioBufferSamples;
    wanted.callback = &AudioOutput::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to what the device takes, so the callback always
    // delivers exactly this format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    // Undoes the subsystem init so the reference count stays balanced.
    if (!device_) {
        s_.Log(llError, std::string("SDL_OpenAudio() failed: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
        sdlInitialized_ = false;
        return false;
    }
    rate_ = sampleRate;
    channels_ = channels;
    // 48000 Hz stereo gives 48000 × 2 × 2 = 192000 bytes per second.
    bytesPerSec_ = sampleRate * 2 * channels;
    return true;
}

void AudioOutput::Callback(void* opaque, uint8_t* stream, int len) {
    static_cast<AudioOutput*>(opaque)->Fill(stream, len);
}

void AudioOutput::Fill(uint8_t* stream, int len) {
    // Zeroed first because SDL_MixAudioFormat adds onto what is there, and every early return must
    // leave silence.
    std::memset(stream, 0, static_cast<size_t>(len));
    if (s_.abortRequested.load() || s_.paused.load() || !decoder_)
        return;
    const double now = PlaySessionState::Now();
    // At the start and after a seek the sound waits for the first picture, so that neither has
    // to catch up with the other.
    if (waitsForVideo_.load() && now < waitDeadline_.load())
        return;
    // Marks the current buffer as consumed, so the next decoded frame is played.
    if (discardBuffer_.exchange(false))
        bufferIndex_ = bufferSize_;
    const int volume = std::clamp(s_.owner.AudioVolume(), 0, SDL_MIX_MAXVOLUME);
    const bool mute = s_.owner.Mute();
    const int frameBytes = 2 * channels_;
    int realBytes = 0;
    uint8_t* out = stream;
    int remaining = len;
    while (remaining > 0) {
        if (bufferIndex_ >= bufferSize_) {
            int size = DecodeFrame();
            if (size < 0) {
                // Nothing to play right now: a short stretch of silence keeps the device fed.
                size = std::max(std::min(1024, remaining) / frameBytes * frameBytes, frameBytes);
                if (static_cast<int>(buffer_.size()) < size)
                    buffer_.resize(size);
                std::memset(buffer_.data(), 0, size);
                bufferSilent_ = true;
            } else {
                bufferSilent_ = false;
            }
            bufferSize_ = size;
            bufferIndex_ = 0;
        }
        const int chunk = std::min(remaining, bufferSize_ - bufferIndex_);
        if (!bufferSilent_) {
            if (!mute)
                SDL_MixAudioFormat(out, buffer_.data() + bufferIndex_, AUDIO_S16SYS, chunk, volume);
            // Only decoded audio counts towards the span, even when muted.
            realBytes += chunk;
        }
        out += chunk;
        remaining -= chunk;
        bufferIndex_ += chunk;
    }
    std::lock_guard<std::mutex> lock(s_.clockMutex);
    if (!std::isnan(s_.audioClock) && bytesPerSec_ > 0) {
        // The audio clock stands at the end of the last decoded chunk; with audioClock 10.0, 19200
        // unread bytes (0.1 s) and 3840 bytes played (0.02 s), audioCbClock becomes 9.88 at time
        // now.
        const int unread = bufferSilent_ ? 0 : bufferSize_ - bufferIndex_;
        s_.audioCbSpan = static_cast<double>(realBytes) / bytesPerSec_;
        s_.audioCbClock = s_.audioClock - static_cast<double>(unread) / bytesPerSec_ - s_.audioCbSpan;
        s_.audioCbTime = now;
    }
}

// Returns the byte count of converted samples now in buffer_, or -1 when nothing can be played
// yet.
int AudioOutput::DecodeFrame() {
    const int frameBytes = 2 * channels_;
    for (;;) {
        const int received = ReceiveFrame();
        if (received < 0)
            return -1;
        if (received == 0)
            continue;
        const AVFrame* f = frame_;
        // pts is read here because ConvertFrame unreferences the frame.
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        double pts = ts != AV_NOPTS_VALUE ? ts * av_q2d(s_.audioStream->time_base) : kNan;
        const int got = ConvertFrame();
        if (got < 0)
            return -1;
        if (got == 0)
            continue;
        int size = got * frameBytes;
        // False means the whole frame lies before the seek target and is dropped.
        if (!SkipBeforeSeekTarget(got, size, pts))
            continue;
        FollowClock(size, pts);
        if (s_.visualization.load())
            visualizer_.AddSamples(reinterpret_cast<const int16_t*>(buffer_.data()), size / frameBytes,
                                   channels_);
        return size;
    }
}

// Returns 1 with a frame in frame_, 0 to try again, -1 when nothing is available now.
int AudioOutput::ReceiveFrame() {
    if (s_.abortRequested.load())
        return -1;
    if (needPacket_) {
        PacketQueue::TItem item;
        if (s_.audioq.Get(item, false) <= 0)
            return -1;
        // A flush marks a seek: the decoder is reset, the new target stored and the finished flag
        // and the synchronisation history cleared.
        if (item.kind == PacketQueue::pkFlush) {
            avcodec_flush_buffers(decoder_);
            skipUntil_ = item.seekTarget;
            s_.audioFinished.store(false);
            diff_.Reset();
            return 0;
        }
        int ret;
        // A null packet puts the decoder into draining, so receiving yields the remaining frames
        // and then AVERROR_EOF.
        if (item.kind == PacketQueue::pkDrain) {
            ret = avcodec_send_packet(decoder_, nullptr);
        } else {
            ret = avcodec_send_packet(decoder_, item.packet);
            av_packet_free(&item.packet);
        }
        // After a send, frames are pulled until the decoder asks for input again.
        needPacket_ = false;
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
            // A damaged packet: skip it, the caller plays a little silence.
            needPacket_ = true;
            return -1;
        }
    }
    const int ret = avcodec_receive_frame(decoder_, frame_);
    if (ret == AVERROR(EAGAIN)) {
        needPacket_ = true;
        return 0;
    }
    if (ret == AVERROR_EOF) {
        // End of stream: the finished flag is set and later calls wait for a flush.
        s_.audioFinished.store(true);
        needPacket_ = true;
        return -1;
    }
    if (ret < 0) {
        needPacket_ = true;
        return -1;
    }
    return 1;
}

int AudioOutput::ConvertFrame() {
    AVFrame* f = frame_;
    const int frameBytes = 2 * channels_;
    // The resampler is rebuilt whenever format, rate or layout of the input changes.
    if (!swr_ || f->format != swrInFormat_ || f->sample_rate != swrInRate_ ||
        av_channel_layout_compare(&f->ch_layout, &swrInLayout_) != 0) {
        swr_free(&swr_);
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, channels_);
        AVChannelLayout inLayout{};
        // A layout without order gets the default for its channel count, for example stereo for 2,
        // and mono for none.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inLayout, std::max(f->ch_layout.nb_channels, 1));
        else
            av_channel_layout_copy(&inLayout, &f->ch_layout);
        int err = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &inLayout,
                                      static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        if (err >= 0)
            err = swr_init(swr_);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
        if (err < 0) {
            s_.Log(llError, Format("Cannot convert audio from %d Hz %s: %s", f->sample_rate,
                                   av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format)),
                                   ErrorCodeText(err).c_str()));
            swr_free(&swr_);
            av_frame_unref(f);
            return -1;
        }
        swrInFormat_ = f->format;
        swrInRate_ = f->sample_rate;
        av_channel_layout_uninit(&swrInLayout_);
        // The frame's own layout is stored, not the substituted one, so the next frame of the same
        // kind compares equal.
        av_channel_layout_copy(&swrInLayout_, &f->ch_layout);
    }
    const int outCapacity = swr_get_out_samples(swr_, f->nb_samples) + 32;
    // Room for the synchronisation to stretch the chunk by up to 10 %.
    const size_t needed = static_cast<size_t>(outCapacity) * frameBytes * 11 / 10 + frameBytes;
    if (buffer_.size() < needed)
        buffer_.resize(needed);
    uint8_t* outPtr = buffer_.data();
    const int got =
        swr_convert(swr_, &outPtr, outCapacity, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    // Unreferenced on both outcomes, so frame_ is ready for the next receive.
    av_frame_unref(f);
    return got < 0 ? -1 : got;
}

bool AudioOutput::SkipBeforeSeekTarget(int got, int& size, double& pts) {
    if (std::isnan(skipUntil_))
        return true;
    const int frameBytes = 2 * channels_;
    if (!std::isnan(pts)) {
        const double end = pts + static_cast<double>(got) / rate_;
        if (end <= skipUntil_)
            return false;
        // Target 5.0, pts 4.98, 1024 frames at 48000 Hz: the end 5.0013 lies past the target, 960
        // frames are dropped, 64 remain and pts becomes 5.0.
        const int drop = static_cast<int>(std::lround((skipUntil_ - pts) * rate_));
        if (drop > 0 && drop < got) {
            std::memmove(buffer_.data(), buffer_.data() + drop * frameBytes,
                         static_cast<size_t>(size - drop * frameBytes));
            size -= drop * frameBytes;
            pts += static_cast<double>(drop) / rate_;
        }
    }
    // A frame without pts cannot be placed, so the target is given up and that frame plays as
    // well.
    skipUntil_ = kNan;
    return true;
}

void AudioOutput::FollowClock(int& size, double pts) {
    std::lock_guard<std::mutex> lock(s_.clockMutex);
    // The clock marks the end of this chunk.
    if (!std::isnan(pts))
        s_.audioClock = pts + static_cast<double>(size) / bytesPerSec_;
    else if (!std::isnan(s_.audioClock))
        s_.audioClock += static_cast<double>(size) / bytesPerSec_;
    else
        s_.audioClock = s_.startTime / 1000000.0 + static_cast<double>(size) / bytesPerSec_;
    if (s_.AudioIsMaster())
        return;
    const double now = PlaySessionState::Now();
    const double diff = s_.AudioClockLocked(now) - s_.MasterClockLocked(now);
    // Any different size is applied in place, using the 10 % headroom ConvertFrame left in
    // buffer_.
    const int wanted = diff_.WantedSize(size, diff, rate_, channels_);
    if (wanted != size) {
        AdjustAudioChunk(buffer_.data(), size, wanted, channels_);
        size = wanted;
    }
}

} // namespace kavlo
