/*
 * The read thread's side of playback. Open finds the file's format, chooses the best streams, and
 * hands each opened decoder to its worker (audio output, video decoder, subtitle decoder).
 * ReadLoop then pulls packets into the session's queues, stopping at back-pressure, end of file or
 * abort. Seeks cross threads as a handshake: RequestSeek stores the request under seekMutex_ and
 * wakes the loop, and HandleSeek, run on the read thread, seeks, flushes the queues and workers,
 * and marks the seek done. WaitRead and Wake let the loop sleep briefly without missing an abort
 * or a seek.
 */
#include "player/StreamReader.h"

#include "media/FormatGuess.h"

#include "core/TextUtils.h"
#include "media/CodecLock.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"
#include "player/AudioOutput.h"
#include "player/PlaySessionState.h"
#include "player/PlayerConstants.h"
#include "player/SubtitleDecoder.h"
#include "player/VideoDecoder.h"

#include <chrono>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// The read thread pauses when the queues hold this much in total...
constexpr int64_t kMaxQueueBytes = 15 * 1024 * 1024;
// ...or when every open queue has enough to go on with.
constexpr int64_t kAudioEnoughBytes = 327680;
constexpr int kEnoughPackets = 5;

} // namespace

StreamReader::StreamReader(PlaySessionState& state, AudioOutput& audio, VideoDecoder& video,
                           SubtitleDecoder& subtitles)
    : s_(state), audio_(audio), video_(video), subtitles_(subtitles) {}

// libavformat polls this during blocking I/O; a nonzero result makes the pending open or read give
// up, so RequestAbort also ends a stalled open or read.
int StreamReader::InterruptCallback(void* opaque) {
    return static_cast<PlaySessionState*>(opaque)->abortRequested.load() ? 1 : 0;
}

bool StreamReader::Open() {
    if (!OpenFile())
        return false;
    ChooseAndOpenStreams();
    // Neither audio nor video came through ChooseAndOpenStreams, for example when every decoder
    // was missing or failed to open.
    if (!s_.audioStream && !s_.videoStream) {
        error_ = Format("%s: could not open codecs, no stream to play.", s_.fileName.c_str());
        s_.Log(llError, error_);
        return false;
    }
    // Visualization is set only for sound without pictures that still has a surface to draw on: an
    // audio file with a surface and the display on gets it, the same file without a surface plays
    // sound only.
    s_.visualization.store(!s_.videoStream && s_.audioStream && s_.hasSurface && !s_.options.disableDisplay);
    return true;
}

bool StreamReader::OpenFile() {
    // Rejected names never reach libavformat, so no context is allocated for them.
    if (const std::string special = SpecialFileReason(s_.fileName); !special.empty()) {
        error_ = special;
        s_.Log(llError, error_);
        return false;
    }
    s_.ic = avformat_alloc_context();
    if (!s_.ic) {
        error_ = "av_mallocz() failed.";
        return false;
    }
    // The interrupt callback is set before opening, so even a slow open can be aborted.
    s_.ic->interrupt_callback.callback = &StreamReader::InterruptCallback;
    s_.ic->interrupt_callback.opaque = &s_;
    const std::string url = FileNameToURL(s_.fileName);
    int err = avformat_open_input(&s_.ic, url.c_str(), nullptr, nullptr);
    // A weak guess (an MP3 with junk before its first frame read as raw AMR) plays noise; the
    // format the extension names is taken when it reads the file, as a conversion does.
    if (const AVInputFormat* better = err < 0 ? nullptr : BetterFormatByExtension(s_.fileName, s_.ic)) {
        // The first context is closed and a new one allocated; the callback has to be set again on
        // the new one.
        avformat_close_input(&s_.ic);
        s_.ic = avformat_alloc_context();
        if (!s_.ic) {
            error_ = "av_mallocz() failed.";
            return false;
        }
        s_.ic->interrupt_callback.callback = &StreamReader::InterruptCallback;
        s_.ic->interrupt_callback.opaque = &s_;
        err = avformat_open_input(&s_.ic, url.c_str(), better, nullptr);
    }
    if (err < 0) {
        // avformat_open_input frees the context on failure.
        s_.ic = nullptr;
        error_ = ErrorText(s_.fileName, err);
        s_.Log(llError, error_);
        return false;
    }
    {
        // avformat_find_stream_info can open decoders to probe the streams, so it runs under the
        // same lock as the decoder opens and frees below.
        std::lock_guard<std::mutex> lock(CodecLock());
        err = avformat_find_stream_info(s_.ic, nullptr);
    }
    if (err < 0) {
        error_ = Format("%s: could not find codec parameters", s_.fileName.c_str());
        s_.Log(llError, error_);
        return false;
    }
    const AVFormatContext* ic = s_.ic;
    // An unknown start time counts as 0; an unknown or negative duration is stored as -1.
    s_.startTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    s_.duration = ic->duration != AV_NOPTS_VALUE && ic->duration >= 0 ? ic->duration : -1;
    const std::string formatName = ic->iformat && ic->iformat->name ? ic->iformat->name : "";
    s_.imageSequence = formatName == "image2";
    s_.liveSource = formatName == "vfwcap" || formatName == "vfwcapture" || formatName == "video4linux2,v4l2";
    {
        std::lock_guard<std::mutex> lock(s_.clockMutex);
        // The external clock starts at the file's start time: a start_time of 1400000 µs gives 1.4
        // s.
        s_.externalClock = s_.startTime / 1000000.0;
        s_.externalClockTime = PlaySessionState::Now();
    }
    return true;
}

int StreamReader::BestVideoStream() const {
    AVFormatContext* ic = s_.ic;
    int videoIndex = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A cover picture is no video to play; look for a real one, else the file is audio.
    if (videoIndex >= 0 && (ic->streams[videoIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        videoIndex = -1;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* st = ic->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                videoIndex = static_cast<int>(i);
                break;
            }
        }
    }
    return videoIndex;
}

void StreamReader::ChooseAndOpenStreams() {
    AVFormatContext* ic = s_.ic;
    // Every stream starts discarded, so the demuxer drops packets of streams nobody decodes;
    // OpenComponent re-enables only the streams it opens.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;

    const int videoIndex = s_.options.disableVideo ? -1 : BestVideoStream();
    int audioIndex = -1;
    if (!s_.options.disableAudio)
        audioIndex = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
    int subtitleIndex = -1;
    if (videoIndex >= 0)
        subtitleIndex = av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1,
                                            audioIndex >= 0 ? audioIndex : videoIndex, nullptr, 0);

    // Streams open in the order audio, video, subtitles; a failure of one does not stop the
    // others, since the results are not checked here.
    if (audioIndex >= 0)
        OpenComponent(audioIndex);
    if (videoIndex >= 0)
        OpenComponent(videoIndex);
    // Subtitles are opened only when the video stream really opened, not just when one was found.
    if (subtitleIndex >= 0 && s_.videoStream)
        OpenComponent(subtitleIndex);
}

AVCodecContext* StreamReader::OpenDecoder(int streamIndex) {
    AVStream* st = s_.ic->streams[streamIndex];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        s_.Log(llError, Format("%s: no decoder for stream #%d (%s)", s_.fileName.c_str(), streamIndex,
                               avcodec_get_name(par->codec_id)));
        return nullptr;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    // The lambda captures ctx by reference, so avcodec_free_context also clears the local pointer;
    // the free runs under CodecLock like the open.
    auto freeContext = [&ctx] {
        std::lock_guard<std::mutex> lock(CodecLock());
        avcodec_free_context(&ctx);
    };
    if (avcodec_parameters_to_context(ctx, par) < 0) {
        freeContext();
        return nullptr;
    }
    // The decoder needs the stream's time base to interpret packet time stamps.
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = 0; // as many as the machine offers
    int err;
    {
        std::lock_guard<std::mutex> lock(CodecLock());
        err = avcodec_open2(ctx, codec, nullptr);
    }
    if (err < 0) {
        s_.Log(llError, "avcodec_open() failed.");
        freeContext();
        return nullptr;
    }
    return ctx;
}

int StreamReader::OpenComponent(int streamIndex) {
    AVCodecContext* ctx = OpenDecoder(streamIndex);
    if (!ctx)
        return -1;
    AVStream* st = s_.ic->streams[streamIndex];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Only the audio output's Open can refuse here; then the context is freed and the stream
        // stays discarded.
        if (!audio_.Open(ctx, st)) {
            std::lock_guard<std::mutex> lock(CodecLock());
            avcodec_free_context(&ctx);
            return -1;
        }
        break;
    case AVMEDIA_TYPE_VIDEO:
        video_.Open(ctx, st);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        subtitles_.Open(ctx, st);
        break;
    default: {
        std::lock_guard<std::mutex> lock(CodecLock());
        avcodec_free_context(&ctx);
        return -1;
    }
    }
    // Reached only for a stream whose worker accepted it.
    st->discard = AVDISCARD_DEFAULT;
    return 0;
}

bool StreamReader::QueuesFull() const {
    // Example: 16 MiB queued in total counts as full at once. Otherwise, with audio and video
    // open, the queues are full only when audio holds more than 327680 bytes and video more than 5
    // packets; a stream that is not open counts as having enough.
    const int64_t total = s_.audioq.Bytes() + s_.videoq.Bytes() + s_.subtitleq.Bytes();
    if (total > kMaxQueueBytes)
        return true;
    const bool audioEnough = !s_.audioStream || s_.audioq.Bytes() > kAudioEnoughBytes;
    const bool videoEnough = !s_.videoStream || s_.videoq.Count() > kEnoughPackets;
    const bool subtitleEnough = !s_.subtitleStream || s_.subtitleq.Count() > kEnoughPackets;
    return audioEnough && videoEnough && subtitleEnough;
}

void StreamReader::WaitRead(int ms) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // The predicate ends the wait early only on abort or a pending seek; otherwise the thread
    // sleeps the full ms.
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return s_.abortRequested.load() || SeekPending(); });
}

void StreamReader::Wake() {
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wake_.notify_all();
}

// Each pass checks, in order, pause, a pending seek, back-pressure, end of file, then reads; seeks
// come before the full-queue check so a seek is not held up behind full queues. Returns false only
// when no packet can be allocated or a read fails with EIO.
bool StreamReader::ReadLoop() {
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return false;
    bool good = true;
    bool drainSent = false;
    bool endLogged = false;
    while (!s_.abortRequested.load()) {
        FollowPause();
        if (SeekPending()) {
            HandleSeek();
            // A new position may reach its end again, so it drains and logs anew.
            drainSent = false;
            endLogged = false;
            continue;
        }
        if (QueuesFull()) {
            WaitRead(10);
            continue;
        }
        // Once eof is set, no more packets are read until a seek clears it in FlushAfterSeek.
        if (s_.eof.load()) {
            DrainAtEnd(drainSent);
            continue;
        }
        const int ret = av_read_frame(s_.ic, pkt);
        // EAGAIN means no data is available yet; the loop waits 10 ms and tries again.
        if (ret == AVERROR(EAGAIN)) {
            WaitRead(10);
            continue;
        }
        if (ret < 0) {
            // An abort interrupts the read through the callback; the loop ends with the result
            // still good.
            if (s_.abortRequested.load())
                break;
            if (!ReadFailed(ret, endLogged)) {
                good = false;
                break;
            }
            continue;
        }
        RoutePacket(pkt);
    }
    av_packet_free(&pkt);
    return good;
}

void StreamReader::FollowPause() {
    const bool paused = s_.paused.load();
    if (paused == lastPaused_)
        return;
    // av_read_pause and av_read_play are called only when the paused flag changes.
    lastPaused_ = paused;
    if (paused)
        av_read_pause(s_.ic);
    else
        av_read_play(s_.ic);
}

void StreamReader::DrainAtEnd(bool& drainSent) {
    if (!drainSent) {
        // Decoders hold frames back for reordering; an empty packet gives them out.
        if (s_.videoStream)
            s_.videoq.PutDrain();
        // The subtitle queue gets no drain packet.
        if (s_.audioStream)
            s_.audioq.PutDrain();
        drainSent = true;
    }
    WaitRead(10);
    // The end counts as reached only once all three queues have been emptied by their consumers;
    // until then the loop polls every 10 ms.
    if (s_.audioq.Empty() && s_.videoq.Empty() && s_.subtitleq.Empty())
        s_.endReached.store(true);
}

bool StreamReader::ReadFailed(int ret, bool& endLogged) {
    // The end is either a reported EOF or the I/O context saying it has hit the end of the file.
    const bool atEnd = ret == AVERROR_EOF || (s_.ic->pb && avio_feof(s_.ic->pb));
    // Nobody may wait for a picture that cannot come. At the end the video thread
    // still gives out what its decoder holds and says so itself.
    if (!atEnd || !s_.videoStream)
        s_.firstFrame.store(true);
    if (!endLogged) {
        if (atEnd)
            s_.Log(llInfo, Format("reach end of file: %s", s_.fileName.c_str()));
        else
            s_.Log(llError, Format("error #%d while reading file: %s", ret, s_.fileName.c_str()));
        endLogged = true;
    }
    // Any read failure ends reading: the next passes go to DrainAtEnd until a seek clears eof.
    s_.eof.store(true);
    // EIO ends the read loop with a failure; any other error keeps the loop alive so that a seek
    // can resume reading.
    if (ret == AVERROR(EIO))
        return false;
    if (!atEnd)
        WaitRead(100);
    return true;
}

void StreamReader::RoutePacket(AVPacket* pkt) {
    // Packets with an unknown position (-1) leave the last known byte position unchanged.
    if (pkt->pos >= 0)
        s_.lastReadPos.store(pkt->pos);
    if (s_.audioStream && pkt->stream_index == s_.audioStream->index)
        s_.audioq.Put(pkt);
    else if (s_.videoStream && pkt->stream_index == s_.videoStream->index)
        s_.videoq.Put(pkt);
    else if (s_.subtitleStream && pkt->stream_index == s_.subtitleStream->index)
        s_.subtitleq.Put(pkt);
    else
        av_packet_unref(pkt);
}

bool StreamReader::SeekPending() const {
    std::lock_guard<std::mutex> lock(seekMutex_);
    return seekRequest_;
}

bool StreamReader::RequestSeek(int64_t target, int64_t rel, int flags) {
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        // A second seek is refused while one is pending, and none is accepted after an abort.
        if (seekRequest_ || s_.abortRequested.load())
            return false;
        seekRequest_ = true;
        seekTarget_ = target;
        seekRel_ = rel;
        seekFlags_ = flags;
        seekDone_.store(false);
        // Only with video is there a first picture to wait for after the seek.
        if (s_.videoStream)
            s_.firstFrame.store(false);
        s_.seeking.store(true);
    }
    // Wakes a read thread sleeping in WaitRead.
    wake_.notify_all();
    return true;
}

void StreamReader::HandleSeek() {
    int64_t target, rel;
    int flags;
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        target = seekTarget_;
        rel = seekRel_;
        flags = seekFlags_;
    }
    // A time seek lands on the requested picture: the decoders pass over what lies before it,
    // so the demuxer must start at a key frame at or before the target.
    const bool exact = !(flags & (AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME));
    // The window runs from just past the starting position (target minus rel) toward the target.
    // Example: target 10000000 and rel 5000000 give minTs 5000002 and, when exact, maxTs 10000000;
    // a non-exact backward seek with rel -5000000 gives maxTs 14999998 and no lower bound.
    const int64_t minTs = rel > 0 ? target - rel + 2 : std::numeric_limits<int64_t>::min();
    const int64_t maxTs = exact ? target : (rel < 0 ? target - rel - 2 : std::numeric_limits<int64_t>::max());
    int ret = avformat_seek_file(s_.ic, -1, minTs, target, maxTs, flags);
    // If the ranged seek fails, a plain seek with the same flags is tried, then one with the
    // backward flag flipped.
    if (ret < 0)
        ret = av_seek_frame(s_.ic, -1, target, flags);
    if (ret < 0)
        ret = av_seek_frame(s_.ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    if (ret < 0) {
        s_.Log(llError, Format("%s: error while seeking", s_.fileName.c_str()));
        // After a failed seek no picture will come, so nobody should wait for one.
        s_.firstFrame.store(true);
    } else {
        // An exact seek passes its target in seconds; other seeks pass NaN.
        FlushAfterSeek(exact ? target / 1000000.0 : kNan);
    }
    {
        std::lock_guard<std::mutex> lock(seekMutex_);
        // The request is cleared before seekDone_ is set, so a caller that sees the seek done can
        // place the next one.
        seekRequest_ = false;
    }
    seekDone_.store(true);
    // With video and a successful seek, seeking stays set; this method does not clear it.
    if (!s_.videoStream || ret < 0)
        s_.seeking.store(false);
}

void StreamReader::FlushAfterSeek(double exactTarget) {
    if (s_.audioStream) {
        s_.audioq.Flush();
        // The queue is emptied first, then a flush marker carrying the exact target is queued for
        // the audio side.
        s_.audioq.PutFlush(exactTarget);
        audio_.DiscardBuffered();
    }
    if (s_.subtitleStream)
        subtitles_.BeginFlush();
    if (s_.videoStream) {
        video_.BeginFlush(exactTarget);
        audio_.HoldForVideo();
        s_.pictures.Wake();
    }
    // Clearing eof lets the loop read again from the new position.
    s_.eof.store(false);
    s_.endReached.store(false);
    s_.audioFinished.store(false);
    std::lock_guard<std::mutex> lock(s_.clockMutex);
    // Until the sound plays again (it waits for the first picture) its clock stands where the
    // seek left it: pictures timed against it would be rushed or held back.
    if (s_.videoStream && s_.audioStream)
        s_.audioCbClock = kNan;
    // Only an exact seek moves the external and paused clocks; byte and frame seeks leave them
    // where they were.
    if (!std::isnan(exactTarget)) {
        s_.externalClock = exactTarget;
        s_.externalClockTime = PlaySessionState::Now();
        // A paused file reports the new place at once, not when playback goes on.
        s_.audioPausedClock = exactTarget;
    }
}

} // namespace kavlo
