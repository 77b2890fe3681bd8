#include "queue/TListProbe.h"

#include "engine/TCustomFFmpeg.h"
#include "engine/TFFmpeg.h"
#include "engine/TInputOptions.h"
#include "probe/TAVProbe.h"
#include "probe/TFileStreamInfo.h"
#include "queue/FileListRules.h"

#include <algorithm>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// A stream counts as readable when a decoder for it is at hand: a stream without one makes the
// conversion fail later with a line of library text.
TStreamCounts CountStreams(const AVFormatContext* ctx) {
    TStreamCounts c;
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const bool readable = avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ++(readable ? c.Pictures : c.UnreadablePictures);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++(readable ? c.Sounds : c.UnreadableSounds);
    }
    return c;
}

// Whether a packet's data is there to read: a damaged file's index may name packets past its end.
int64_t PacketEndUs(const AVFormatContext* ctx, const AVPacket& pkt) {
    if (pkt.stream_index < 0 || static_cast<unsigned>(pkt.stream_index) >= ctx->nb_streams)
        return -1;
    const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    if (ts == AV_NOPTS_VALUE)
        return -1;
    const AVRational tb = ctx->streams[pkt.stream_index]->time_base;
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    return av_rescale_q(ts + std::max<int64_t>(pkt.duration, 0), tb, AV_TIME_BASE_Q) - start;
}

// The length the file's data holds, when it holds less than the claimed length: a damaged file
// whose header claims twenty minutes over eight seconds of data would otherwise set every time
// shown for it, and the whole batch's, by the claim. The end is looked at first (a seek and the
// packets up to the claimed end), so a sound file pays next to nothing; only a file whose data
// ends early is read through, and a read that grows too long keeps the claim. Returns -1 when
// the claim stands or cannot be checked.
int64_t HeldDurationUs(AVFormatContext* ctx, int64_t claimedUs) {
    constexpr int64_t kEndBudget = 16LL << 20;
    constexpr int64_t kReadLimit = 64LL << 20;
    if (!ctx || claimedUs <= 0)
        return -1;
    // Packets within half a second or a twentieth of the claimed end count as holding it.
    const int64_t enough = claimedUs - std::max<int64_t>(500000, claimedUs / 20);
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (av_seek_frame(ctx, -1, start + std::max<int64_t>(enough, 0), AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return -1;
    int64_t held = -1;
    int64_t bytes = 0;
    bool endedEarly = false;
    for (;;) {
        if (av_read_frame(ctx, pkt) < 0) {
            endedEarly = true;
            break;
        }
        held = std::max(held, PacketEndUs(ctx, *pkt));
        bytes += pkt->size;
        av_packet_unref(pkt);
        if (held >= enough || bytes > kEndBudget)
            break;
    }
    held = -1;
    bytes = 0;
    if (endedEarly && av_seek_frame(ctx, -1, start, AVSEEK_FLAG_BACKWARD) >= 0) {
        while (bytes < kReadLimit && av_read_frame(ctx, pkt) >= 0) {
            held = std::max(held, PacketEndUs(ctx, *pkt));
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    if (!endedEarly || bytes >= kReadLimit || held <= 0 || held >= enough)
        return -1;
    return held;
}

} // namespace

TListProbeResult TListProbe::Probe(const std::string& path) {
    TListProbeResult result;
    engine_.ClearTasks();
    TInputOptions input;
    input.FileName = path;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const int task = engine_.AddTask(path, &input);
    if (task < 0) {
        result.Error = OpenFailureReason(engine_.LastErrMsg(), ec ? -1 : static_cast<int64_t>(size));
        return result;
    }
    // The task's own input answers: opening the file a second time for the probe would double
    // the cost of every add.
    TFFmpeg* t = engine_.Task(task);
    if (t && !t->inputFiles.empty() && t->inputFiles.front().Context) {
        TAVProbe probe;
        probe.AttachContext(t->inputFiles.front().Context);
        TFileStreamInfo info;
        if (probe.GetFileStreamInfo(info) && info.Duration > 0)
            result.DurationUs = info.Duration;
        probe.CloseFile();
        const TStreamCounts counts = CountStreams(t->inputFiles.front().Context);
        result.Error = StreamsRefusal(counts);
        result.Warning = StreamsWarning(counts);
        if (result.Error.empty() && result.DurationUs > 0) {
            // Read last: the task is dropped after this and never converts from this position.
            const int64_t held = HeldDurationUs(t->inputFiles.front().Context, result.DurationUs);
            if (held > 0) {
                result.ClaimedUs = result.DurationUs;
                result.DurationUs = held;
                const std::string note = HeldLengthWarning(result.ClaimedUs, held);
                result.Warning = result.Warning.empty() ? note : result.Warning + "; " + note;
            }
        }
        result.HasPicture = counts.Pictures > 0;
    }
    result.Ok = result.Error.empty();
    engine_.RemoveTask(task);
    engine_.ClearTasks();
    return result;
}

} // namespace kavlo
