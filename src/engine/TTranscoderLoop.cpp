// The transcoder's packet loop: choosing the input to read, timestamp offsets and
// discontinuities, decoding, stream copy, flushing the encoders and writing packets.
#include "engine/TTranscoder.h"
#include "engine/TranscoderHelpers.h"

#include "core/TextUtils.h"
#include "engine/AmrFrames.h"
#include "engine/ProgressReport.h"
#include "engine/StreamFit.h"
#include "engine/TPauseGate.h"
#include "engine/VideoRotation.h"
#include "engine/VideoSync.h"
#include "media/AVGuards.h"
#include "media/CodecLock.h"
#include "media/DisplayOrientation.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kavlo {

using namespace transcoder;

// Each pass picks one input with NextInputFile, reads one packet from it, shifts its timestamps
// and hands it to decoding or stream copy through OutputPacket. The loop ends on a stop request, a
// frame limit, the output size limit, when every input is exhausted, or (with Shortest) at the
// first input that ends.
void TTranscoder::PacketLoop() {
    // Marks polled inputs that answered EAGAIN since the last real packet so NextInputFile passes
    // over them; noPacketCount counts every such answer, including those from inputs beyond
    // kPolledInputs.
    std::array<bool, kPolledInputs> noPacket{};
    int noPacketCount = 0;
    int64_t lastReport = av_gettime();
    // The single packet is reused for every read, so each path below unrefs it before the next
    // av_read_frame.
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        Fail("av_mallocz fail");
    AVPacketGuard guard{pkt};

    while (!Stopping()) {
        // Pass() runs before every read; Stopping is checked again after it returns so a stop that
        // arrived during the call ends the loop before another packet is read.
        if (job_.Gate) {
            job_.Gate->Pass();
            if (Stopping())
                break;
        }
        bool limitReached = false;
        const int fileIndex = NextInputFile(noPacket, limitReached);
        if (fileIndex < 0) {
            // Inputs that had nothing ready yet are asked again after a short wait.
            if (noPacketCount > 0 && !limitReached) {
                noPacket.fill(false);
                noPacketCount = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Nothing is waiting: every input has ended or its streams are past the recording
            // time, or an output stream reached its frame limit.
            break;
        }
        // Checked before each read, so the packet that carried the first output past the limit has
        // already been written.
        if (OutputSizeLimitReached())
            break;

        AVFormatContext* ic = job_.Inputs[fileIndex].Context;
        const int ret = av_read_frame(ic, pkt);
        // Only inputs below kPolledInputs can be marked as waiting; any other input answering
        // EAGAIN stays eligible and is simply asked again on the next pass.
        if (ret == AVERROR(EAGAIN)) {
            if (fileIndex < kPolledInputs)
                noPacket[fileIndex] = true;
            ++noPacketCount;
            continue;
        }
        // Any other error, the end of the file included, marks the input as ended so NextInputFile
        // stops choosing it; its streams still take part in the frame-limit check.
        if (ret < 0) {
            files_[fileIndex].Eof = true;
            if (opt_.Shortest)
                break;
            continue;
        }
        // A real packet clears the waiting marks so every input is eligible again.
        noPacket.fill(false);
        noPacketCount = 0;
        if (opt_.Dump)
            av_pkt_dump_log2(nullptr, AV_LOG_INFO, pkt, opt_.Hex ? 1 : 0, ic->streams[pkt->stream_index]);

        const int istIndex = StreamOfPacket(fileIndex, pkt);
        if (istIndex < 0) {
            av_packet_unref(pkt);
            continue;
        }
        auto& ist = ists_[istIndex];
        auto& input = job_.Inputs[fileIndex];
        // The order matters: the offset and scale are applied first, the discontinuity check then
        // compares the shifted dts with the expected one, and the recording-time test sees the
        // final timestamps.
        OffsetAndScaleTimestamps(ist, input, pkt);
        FollowDiscontinuity(ist, input, pkt);
        if (MarkPastRecordingTime(ist, pkt)) {
            av_packet_unref(pkt);
            continue;
        }
        // A decode failure is counted and logged and the loop goes on; only ExitOnError makes
        // ReportDecodeError end the run.
        if (OutputPacket(ist, istIndex, pkt) < 0) {
            ReportDecodeError(ist);
            av_packet_unref(pkt);
            continue;
        }
        av_packet_unref(pkt);
        if (haveStills_)
            ExtendStillPictures();
        // av_gettime is in microseconds, so with a ProgressInterval of 500000 a report comes out
        // at most about twice a second while packets keep arriving.
        const int64_t now = av_gettime();
        if (now - lastReport > opt_.ProgressInterval) {
            lastReport = now;
            ReportProgress(false, fileIndex);
        }
    }
}

// The input whose streams lag furthest behind (by input time with isync, else by output time);
// -1 when every input has ended or waits, or when a stream reached its frame limit.
int TTranscoder::NextInputFile(const std::array<bool, kPolledInputs>& noPacket, bool& limitReached) const {
    int fileIndex = -1;
    double optsMin = 1e100;
    int64_t iptsMin = INT64_MAX;
    limitReached = false;
    // Each output stream votes for the input of its source stream; a stream past the recording
    // time, or one whose input is waiting, is skipped entirely and so is not checked against the
    // frame limits either.
    for (const auto& ost : osts_) {
        const auto& ist = ists_[ost.Source];
        if (ist.PastRecordingTime || (ist.FileIndex < kPolledInputs && noPacket[ist.FileIndex]))
            continue;
        const double opts = ost.MuxTime;
        const int64_t ipts = ist.Pts;
        // Example with input sync: two inputs whose streams stand at Pts 2000000 and 1500000 lead
        // to the second being chosen; without it, the input feeding the output with the smallest
        // MuxTime in seconds wins.
        if (!files_[ist.FileIndex].Eof) {
            if (opt_.InputSync) {
                if (ipts < iptsMin) {
                    iptsMin = ipts;
                    fileIndex = ist.FileIndex;
                }
            } else if (opts < optsMin) {
                optsMin = opts;
                fileIndex = ist.FileIndex;
            }
        }
        // Limit slots: 0 video, 1 audio, 2 data, 3 every other type; the first output stream at
        // its limit stops the whole search, and limitReached tells the caller not to wait and
        // retry.
        const int type = OutputType(ost.Stream, ost.Encoder);
        const int limitIndex = type == AVMEDIA_TYPE_VIDEO   ? 0
                               : type == AVMEDIA_TYPE_AUDIO ? 1
                               : type == AVMEDIA_TYPE_DATA  ? 2
                                                            : 3;
        if (ost.FrameNumber >= opt_.FrameLimits[limitIndex]) {
            limitReached = true;
            return -1;
        }
    }
    return fileIndex;
}

// Only the first output's byte position is measured; a limit of zero or less, or an output without
// an I/O context, never ends the loop.
bool TTranscoder::OutputSizeLimitReached() const {
    return opt_.FileSizeLimit > 0 && !job_.Outputs.empty() && job_.Outputs[0].Context->pb &&
           avio_tell(job_.Outputs[0].Context->pb) > opt_.FileSizeLimit;
}

// The input-stream table index of the packet's stream; -1 for streams the file did not have when
// it was opened and for streams nothing reads.
int TTranscoder::StreamOfPacket(int fileIndex, const AVPacket* pkt) const {
    // ists_ holds the streams of all inputs one after another, with FirstStream being this input's
    // start; a stream_index at or beyond StreamCount means a stream that appeared after the file
    // was opened.
    const auto& file = files_[fileIndex];
    if (pkt->stream_index >= file.StreamCount)
        return -1;
    const int istIndex = file.FirstStream + pkt->stream_index;
    return ists_[istIndex].Discard ? -1 : istIndex;
}

// TsOffset is in AV_TIME_BASE units and is rescaled to the stream's time base before it is added;
// for example 2000000 with a time base of 1/90000 adds 180000. A scale of 0, or no entry for the
// stream, leaves the timestamps unscaled, and a scale multiplies the offset as well because it is
// applied afterwards.
void TTranscoder::OffsetAndScaleTimestamps(const TInputStreamState& ist, const TTranscodeInputFile& input,
                                           AVPacket* pkt) const {
    const AVRational tb = ist.Stream->time_base;
    const int64_t offset = av_rescale_q(input.TsOffset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += offset;
    const double scale =
        ist.StreamIndex < static_cast<int>(input.TsScale.size()) ? input.TsScale[ist.StreamIndex] : 0.0;
    if (scale != 0.0) {
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts = std::llround(pkt->pts * scale);
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts = std::llround(pkt->dts * scale);
    }
}

// In formats whose timestamps may jump (MPEG-TS and the like), a jump beyond the threshold moves
// the input's offset so that the output's time runs on.
void TTranscoder::FollowDiscontinuity(TInputStreamState& ist, TTranscodeInputFile& input, AVPacket* pkt) {
    // The check needs a known dts, a known expected time, and a format whose flags allow timestamp
    // jumps.
    if (pkt->dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE ||
        !(input.Context->iformat->flags & AVFMT_TS_DISCONT))
        return;
    const AVRational tb = ist.Stream->time_base;
    const int64_t pktDts = ToMicro(pkt->dts, tb);
    // delta is the distance in AV_TIME_BASE units between where the packet is and where the stream
    // expected its next one.
    const int64_t delta = pktDts - ist.NextPts;
    // A jump larger than DtsDeltaThreshold seconds in either direction, or a dts more than one
    // unit behind the last Pts, counts as a discontinuity. Example: with a threshold of 10, an
    // expected 5000000 and a packet at 100000000, delta is 95000000, and both the offset and this
    // packet move back by 95 s.
    if ((std::llabs(delta) > static_cast<int64_t>(opt_.DtsDeltaThreshold * AV_TIME_BASE) ||
         pktDts + 1 < ist.Pts) &&
        !opt_.CopyTimestamps) {
        // Moving the input's offset shifts every later packet of all its streams in
        // OffsetAndScaleTimestamps; this packet already carries the old offset, so it is corrected
        // directly below.
        input.TsOffset -= delta;
        if (opt_.Verbosity > 2)
            Log(llVerbose,
                Format("timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, input.TsOffset));
        const int64_t d = av_rescale_q(delta, AV_TIME_BASE_Q, tb);
        pkt->dts -= d;
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts -= d;
        ist.IsStart = true;
    }
}

// A packet decoded after the recording time can hold no frame before it, so the stream is done.
bool TTranscoder::MarkPastRecordingTime(TInputStreamState& ist, const AVPacket* pkt) const {
    // An unlimited recording time never ends a stream here.
    if (opt_.RecordingTime == kRecordingTimeUnlimited)
        return false;
    // Decoded streams are judged by dts when it is known, otherwise by pts; a packet with neither
    // timestamp is kept. The end point is StartTime + RecordingTime, so with a start of 10 s and a
    // duration of 5 s the first packet at or after 15 s ends the stream, and NextInputFile ignores
    // it from then on.
    const int64_t ts = ist.DecodingNeeded && pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts == AV_NOPTS_VALUE ||
        av_compare_ts(ts, ist.Stream->time_base, opt_.RecordingTime + opt_.StartTime, AV_TIME_BASE_Q) < 0)
        return false;
    ist.PastRecordingTime = true;
    return true;
}

// The same message ends the run through Fail when ExitOnError is set; otherwise it is logged when
// Verbosity is zero or more.
void TTranscoder::ReportDecodeError(TInputStreamState& ist) {
    ist.DecodeErrors++;
    const std::string msg = Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                                   TypeName(ist.Stream->codecpar->codec_type).c_str());
    if (opt_.ExitOnError)
        Fail(msg);
    if (opt_.Verbosity >= 0)
        Log(llVerbose, msg);
}

// pts is in AV_TIME_BASE units and must fall in [StartTime, StartTime + RecordingTime); with a
// StartTime of 0 the lower bound is not applied, so negative times pass.
bool TTranscoder::IsOutputTime(int64_t pts) const {
    if (opt_.StartTime != 0 && pts < opt_.StartTime)
        return false;
    if (opt_.RecordingTime != kRecordingTimeUnlimited && pts >= opt_.RecordingTime + opt_.StartTime)
        return false;
    return true;
}

// A null packet means the input has ended: the decoder is drained and the encoders fed by this
// stream are flushed. Otherwise Pts and NextPts jump to the packet's dts when it is known, and
// NextPts starts from Pts the first time it is unknown.
int TTranscoder::OutputPacket(TInputStreamState& ist, int istIndex, AVPacket* pkt) {
    if (ist.NextPts == AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts;
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts = ToMicro(pkt->dts, ist.Stream->time_base);

    const AVMediaType type = ist.Stream->codecpar->codec_type;
    // Stream types that cannot be decoded here make the call fail with -1.
    if (ist.DecodingNeeded) {
        int ret = 0;
        if (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)
            ret = DecodeAudioVideo(ist, pkt);
        else if (type == AVMEDIA_TYPE_SUBTITLE)
            ret = DecodeSubtitle(ist, pkt);
        else
            ret = -1;
        if (ret < 0)
            return -1;
    } else if (pkt) {
        // stream copy
        if (type == AVMEDIA_TYPE_AUDIO) {
            // Audio copy advances the expected time by one codec frame; for example a frame_size
            // of 1024 at 48000 Hz adds 21333 µs, and an unknown rate adds nothing.
            const int rate = ist.Stream->codecpar->sample_rate;
            if (rate > 0)
                ist.NextPts += static_cast<int64_t>(ist.Stream->codecpar->frame_size) * AV_TIME_BASE / rate;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            // Video copy uses the packet's duration, else one frame at the average rate: 25 fps
            // adds 40000 µs.
            if (pkt->duration > 0)
                ist.NextPts += ToMicro(pkt->duration, ist.Stream->time_base);
            else if (ist.Stream->avg_frame_rate.num)
                ist.NextPts += static_cast<int64_t>(AV_TIME_BASE / av_q2d(ist.Stream->avg_frame_rate));
        }
        if (opt_.RateEmulation) {
            // ahead is how far the stream's time runs ahead of wall time since ist.Start; the
            // sleep happens only when this exceeds 1 ms and is rounded down to whole milliseconds,
            // so an ahead of 2500 sleeps 2000 µs.
            const int64_t ahead = ist.Pts - (av_gettime() - ist.Start);
            if (ahead > 1000)
                av_usleep(static_cast<unsigned>(ahead / 1000 * 1000));
        }
        // Copied packets before the start point are dropped, judged by the Pts just taken from the
        // dts.
        if (opt_.StartTime == 0 || ist.Pts >= opt_.StartTime)
            CopyPacket(ist, istIndex, pkt);
    }
    if (!pkt)
        FlushEncoders(ist, istIndex);
    return 0;
}

int TTranscoder::DecodeAudioVideo(TInputStreamState& ist, AVPacket* pkt) {
    AVCodecContext* dec = ist.Decoder;
    // Audio packets that AmrFrameSizes splits into frames are decoded frame by frame by
    // DecodeFramesOneByOne instead.
    if (pkt && dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        const std::vector<int> frames = AmrFrameSizes(dec->codec_id, pkt->data, pkt->size);
        if (!frames.empty())
            return DecodeFramesOneByOne(ist, pkt, frames);
    }
    // DecoderDrained makes the decoder receive the end signal only once; later flushes of this
    // stream return 0 at once.
    if (!pkt) {
        if (ist.DecoderDrained)
            return 0;
        ist.DecoderDrained = true;
    }
    int ret = avcodec_send_packet(dec, pkt);
    // EOF and EAGAIN from sending are not treated as errors here; the receive loop still runs and
    // takes whatever frames the decoder has ready.
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
        ist.LastDecodeError = ret;
        return -1;
    }
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        Fail("av_mallocz fail");
    AVFrameGuard guard{frame};
    int result = 0;
    // Every frame the decoder has ready is passed to the audio or video handler and unrefed before
    // the frame is reused; a receive error records its code and returns -1, but frames handled
    // before it have already gone out.
    while (true) {
        ret = avcodec_receive_frame(dec, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            ist.LastDecodeError = ret;
            result = -1;
            break;
        }
        ist.FramesDecoded++;
        if (dec->codec_type == AVMEDIA_TYPE_AUDIO)
            HandleAudioFrame(ist, frame);
        else
            HandleVideoFrame(ist, frame);
        av_frame_unref(frame);
        // A stop ends the loop early only for a normal packet; while draining, every remaining
        // frame is still handled.
        if (Stopping() && pkt)
            break;
    }
    // After the decoder is drained, the upright chain gets its own end signal, once only, guarded
    // by UprightFlushed; the null call then only pulls what the sink still holds.
    if (!pkt && dec->codec_type == AVMEDIA_TYPE_VIDEO && ist.Upright.Graph && !ist.UprightFlushed) {
        // Let a deinterlacer give up the frame it holds back.
        ist.UprightFlushed = true;
        if (av_buffersrc_add_frame(ist.Upright.Source, nullptr) >= 0)
            HandleVideoFrame(ist, nullptr);
    }
    return result;
}

void TTranscoder::HandleAudioFrame(TInputStreamState& ist, AVFrame* frame) {
    // Without a known sample rate no duration can be computed, so the frame is dropped.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : ist.Decoder->sample_rate;
    if (rate <= 0)
        return;
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE)
        ist.Pts = ToMicro(ts, ist.Stream->time_base);
    else
        ist.Pts = ist.NextPts;
    // The frame's length sets the next expected time: 1024 samples at 48000 Hz add 21333 µs.
    ist.NextPts = ist.Pts + static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / rate;
    if (opt_.RateEmulation) {
        const int64_t ahead = ist.Pts - (av_gettime() - ist.Start);
        if (ahead > 1000)
            av_usleep(static_cast<unsigned>(ahead / 1000 * 1000));
    }
    // Samples before the start point or after the recording end are cut off exactly, so that
    // the audio begins and ends where the pictures do.
    const int64_t begin = std::max<int64_t>(opt_.StartTime, 0);
    const int64_t end =
        opt_.RecordingTime == kRecordingTimeUnlimited ? INT64_MAX : opt_.RecordingTime + opt_.StartTime;
    // Example: with a start of 10000000 and a frame at 9990000 at 48000 Hz, skip is 10000 × 48000
    // / 1000000 = 480 samples; keep counts the samples up to the end point, clamped to
    // 0…nb_samples, and a frame lying wholly outside the window is dropped below.
    int skip = 0;
    int keep = frame->nb_samples;
    if (ist.Pts < begin)
        skip = static_cast<int>(
            std::min<int64_t>(frame->nb_samples, av_rescale(begin - ist.Pts, rate, AV_TIME_BASE)));
    if (end != INT64_MAX) {
        const int64_t until = av_rescale(end - ist.Pts, rate, AV_TIME_BASE);
        keep = static_cast<int>(std::clamp<int64_t>(until, 0, frame->nb_samples));
    }
    if (keep - skip <= 0)
        return;
    // A volume of 256 is unity and leaves the samples untouched.
    if (opt_.AudioVolume != 256)
        ApplyVolume(frame);
    AVFrame* view = frame;
    AVFrame* trimmed = nullptr;
    // trimmed is a second reference to the same buffers with its pointers moved past the skipped
    // samples, so no sample data is copied. A planar format steps one sample per plane; a packed
    // one steps a sample for every channel, so s16 stereo with a skip of 480 moves 1920 bytes.
    // data mirrors only the first AV_NUM_DATA_POINTERS planes.
    if (skip > 0 || keep < frame->nb_samples) {
        trimmed = av_frame_alloc();
        if (!trimmed || av_frame_ref(trimmed, frame) < 0)
            Fail("av_mallocz fail");
        const int bps = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
        const int channels = frame->ch_layout.nb_channels;
        const int step = planar ? bps : bps * channels;
        const int planes = planar ? channels : 1;
        for (int p = 0; p < planes; ++p)
            trimmed->extended_data[p] += static_cast<ptrdiff_t>(skip) * step;
        for (int p = 0; p < std::min(planes, AV_NUM_DATA_POINTERS); ++p)
            trimmed->data[p] = trimmed->extended_data[p];
        trimmed->nb_samples = keep - skip;
        view = trimmed;
    }
    // Pts is moved to the first kept sample while the encoders run (480 samples at 48000 Hz add
    // 10000), then restored so that NextPts still refers to the untrimmed frame.
    const int64_t savedPts = ist.Pts;
    ist.Pts += static_cast<int64_t>(skip) * AV_TIME_BASE / rate;
    for (auto& ost : osts_) {
        if (&ists_[ost.Source] != &ist || !ost.EncodingNeeded)
            continue;
        DoAudioOut(ost, ist, view);
    }
    ist.Pts = savedPts;
    av_frame_free(&trimmed);
}

// Scales the samples in place by AudioVolume/256 and leaves the frame unchanged if it cannot be
// made writable. Integer formats round (+128, then >>8) and clamp to their range: an s16 sample of
// 10000 at volume 512 becomes (5120000 + 128) >> 8 = 20000. Float formats clamp to [-1, 1], and
// unknown formats are left as they are.
void TTranscoder::ApplyVolume(AVFrame* frame) {
    if (av_frame_make_writable(frame) < 0)
        return;
    const auto fmt = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int channels = frame->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // Planar audio loops once per channel over nb_samples values; packed audio uses one plane of
    // nb_samples × channels values.
    const int count = frame->nb_samples * (planar ? 1 : channels);
    const int vol = opt_.AudioVolume;
    const double gain = vol / 256.0;
    for (int p = 0; p < planes; ++p) {
        uint8_t* d = frame->extended_data[p];
        // Mapping to the packed format lets one case serve both the planar and the packed layout.
        switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16: {
            auto* s = reinterpret_cast<int16_t*>(d);
            for (int i = 0; i < count; ++i)
                s[i] = static_cast<int16_t>(std::clamp((s[i] * vol + 128) >> 8, -32768, 32767));
            break;
        }
        // Unsigned 8-bit samples centre on 128, so the volume is applied to the distance from 128.
        case AV_SAMPLE_FMT_U8:
            for (int i = 0; i < count; ++i)
                d[i] = static_cast<uint8_t>(std::clamp((((d[i] - 128) * vol + 128) >> 8) + 128, 0, 255));
            break;
        case AV_SAMPLE_FMT_S32: {
            auto* s = reinterpret_cast<int32_t*>(d);
            for (int i = 0; i < count; ++i)
                s[i] = static_cast<int32_t>(
                    std::clamp<int64_t>((static_cast<int64_t>(s[i]) * vol + 128) >> 8, INT32_MIN, INT32_MAX));
            break;
        }
        case AV_SAMPLE_FMT_S64: {
            auto* s = reinterpret_cast<int64_t*>(d);
            for (int i = 0; i < count; ++i)
                s[i] = static_cast<int64_t>(std::clamp(s[i] * gain, -9.2e18, 9.2e18));
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            auto* s = reinterpret_cast<float*>(d);
            for (int i = 0; i < count; ++i)
                s[i] = std::clamp(static_cast<float>(s[i] * gain), -1.0f, 1.0f);
            break;
        }
        case AV_SAMPLE_FMT_DBL: {
            auto* s = reinterpret_cast<double*>(d);
            for (int i = 0; i < count; ++i)
                s[i] = std::clamp(s[i] * gain, -1.0, 1.0);
            break;
        }
        default:
            break;
        }
    }
}

void TTranscoder::HandleVideoFrame(TInputStreamState& ist, AVFrame* frame) {
    if (frame) {
        const int64_t ts = frame->best_effort_timestamp;
        // The nominal duration comes from the decoder's frame rate, extended by half a frame for
        // each repeat_pict (25 fps with repeat_pict 1 gives 40000 × 1.5 = 60000), else from the
        // stream's average rate.
        int64_t nominal = 0;
        if (ist.Decoder->framerate.num)
            nominal = static_cast<int64_t>(AV_TIME_BASE / av_q2d(ist.Decoder->framerate) *
                                           (1 + frame->repeat_pict * 0.5));
        else if (ist.Stream->avg_frame_rate.num)
            nominal = static_cast<int64_t>(AV_TIME_BASE / av_q2d(ist.Stream->avg_frame_rate));
        const int64_t packetDuration =
            frame->pkt_duration > 0 ? ToMicro(frame->pkt_duration, ist.Stream->time_base) : 0;
        const int64_t pts = ts != AV_NOPTS_VALUE ? ToMicro(ts, ist.Stream->time_base) : ist.NextPts;
        const int64_t duration = ShownFrameDuration(ist.Timing, pts, packetDuration, nominal);
        // When ShownFrameDuration picks another duration, pkt_duration is rewritten in the
        // stream's time base so OutputVideoFrame takes the same value.
        if (duration != packetDuration)
            frame->pkt_duration = av_rescale_q(duration, AV_TIME_BASE_Q, ist.Stream->time_base);
        ist.Pts = pts;
        ist.NextPts = ist.Pts + duration;
        ist.Quality = static_cast<float>(frame->quality);
        frame->pts = av_rescale_q(ist.Pts, AV_TIME_BASE_Q, ist.Stream->time_base);
    }
    // The upright chain is used when deinterlacing is requested or when the stream has entries in
    // UprightChain.
    const bool upright = opt_.Deinterlace || !ist.UprightChain.empty();
    if (!upright) {
        if (frame)
            OutputVideoFrame(ist, frame);
        return;
    }
    if (frame) {
        // The chain is rebuilt whenever the size or pixel format changes; if no graph results, the
        // frame goes out unfiltered.
        if (!ist.Upright.Graph || ist.Upright.InWidth != frame->width ||
            ist.Upright.InHeight != frame->height || ist.Upright.InFormat != frame->format)
            BuildUprightChain(ist, frame);
        if (!ist.Upright.Graph) {
            OutputVideoFrame(ist, frame);
            return;
        }
        // KEEP_REF leaves the caller's reference intact; if the chain refuses the frame, it is
        // passed on unfiltered.
        if (av_buffersrc_add_frame_flags(ist.Upright.Source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
            Log(llError, "Deinterlacing failed.");
            OutputVideoFrame(ist, frame);
            return;
        }
    }
    // A null frame with no graph (the end of a stream that never built one) has nothing left to
    // pull.
    if (!ist.Upright.Graph)
        return;
    AVFrame* out = av_frame_alloc();
    if (!out)
        Fail("av_mallocz fail");
    // The deinterlacer counts in half frames: its output has a time base of its own. Frames leave
    // here in the stream's time base again, as every later stage expects; the duration is carried
    // over from the source frame unchanged.
    const AVRational outTb = av_buffersink_get_time_base(ist.Upright.Sink);
    // One source frame can yield zero, one or several output frames; Pts follows each one that
    // carries a timestamp.
    while (av_buffersink_get_frame(ist.Upright.Sink, out) >= 0) {
        if (out->pts != AV_NOPTS_VALUE) {
            out->pts = av_rescale_q(out->pts, outTb, ist.Stream->time_base);
            ist.Pts = ToMicro(out->pts, ist.Stream->time_base);
        }
        OutputVideoFrame(ist, out);
        av_frame_unref(out);
    }
    av_frame_free(&out);
}

void TTranscoder::OutputVideoFrame(TInputStreamState& ist, AVFrame* frame) {
    // FrameDuration is the frame's duration in AV_TIME_BASE units, or 0 when the frame has none.
    ist.FrameDuration = frame->pkt_duration > 0 ? ToMicro(frame->pkt_duration, ist.Stream->time_base) : 0;
    PreProcessVideoFrame(ist, frame);
    if (opt_.RateEmulation) {
        const int64_t ahead = ist.Pts - (av_gettime() - ist.Start);
        if (ahead > 1000)
            av_usleep(static_cast<unsigned>(ahead / 1000 * 1000));
    }
    // A cover picture is kept even before a trim's start: it stands for the whole clip.
    for (auto& ost : osts_)
        if (ost.StillPicture && &ists_[ost.Source] == &ist)
            HoldStillPicture(ost, frame);
    // The time window is applied only after the still picture is held, so a cover before the start
    // point is kept.
    if (!IsOutputTime(ist.Pts))
        return;
    for (auto& ost : osts_) {
        if (&ists_[ost.Source] != &ist || !ost.EncodingNeeded)
            continue;
        DoVideoOut(ost, ist, frame);
    }
}

// A null packet has nothing to drain for subtitles.
int TTranscoder::DecodeSubtitle(TInputStreamState& ist, AVPacket* pkt) {
    if (!pkt)
        return 0;
    AVSubtitle sub{};
    int got = 0;
    const int ret = avcodec_decode_subtitle2(ist.Decoder, &sub, &got, pkt);
    if (ret < 0)
        return -1;
    if (!got)
        return 0;
    // Subtitles before the start point are dropped, judged by the Pts taken from the packet's dts;
    // the subtitle is freed on every path, and the catch frees it before an exception from
    // DoSubtitleOut passes on.
    if (opt_.StartTime == 0 || ist.Pts >= opt_.StartTime) {
        for (auto& ost : osts_) {
            if (&ists_[ost.Source] != &ist || !ost.EncodingNeeded)
                continue;
            try {
                DoSubtitleOut(ost, ist, &sub, pkt->pts);
            } catch (...) {
                avsubtitle_free(&sub);
                throw;
            }
        }
    }
    avsubtitle_free(&sub);
    return 0;
}

void TTranscoder::CopyPacket(TInputStreamState& ist, int istIndex, const AVPacket* pkt) {
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    for (auto& ost : osts_) {
        if (ost.Source != istIndex || ost.EncodingNeeded)
            continue;
        // A copy starts on a key frame unless CopyInitialNonKeyFrames is set; SeenKeyFrame is set
        // once the first packet is accepted, so later non-key frames pass.
        if (!ost.SeenKeyFrame && !opt_.CopyInitialNonKeyFrames && !(pkt->flags & AV_PKT_FLAG_KEY))
            continue;
        // Sound that ends before the cut is not heard. The packet across it, and the one before
        // that (the decoder needs it to rebuild the first one's overlap, as with an encoder's
        // priming), are kept whole; the container's edit list starts the sound at the cut.
        if (type == AVMEDIA_TYPE_AUDIO && pkt->pts != AV_NOPTS_VALUE && pkt->duration > 0 &&
            !opt_.CopyTimestamps && pkt->pts + 2 * pkt->duration <= 0)
            continue;
        // Audio example for the check above: with a duration of 1024, a packet at pts -2048 is
        // dropped (-2048 + 2048 = 0); one at -1500 is kept.
        ost.SeenKeyFrame = true;
        // When a Head is present and SmartCutTakes returns true, the packet is consumed there and
        // not written directly.
        if (ost.Head && SmartCutTakes(ost, ist, pkt))
            continue;
        WriteCopiedPacket(ost, ist, pkt);
    }
}

// Counts the bytes copied per media type, then writes a clone whose timestamps are rescaled to the
// output stream's time base and shifted back by the start time. Example: a start of 10 s, an input
// base of 1/90000 and an output base of 1/1000 turn pts 900000 into 10000 - 10000 = 0.
void TTranscoder::WriteCopiedPacket(TOutputStreamState& ost, const TInputStreamState& ist, const AVPacket* pkt) {
    const AVMediaType type = ist.Stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        audioBytes_ += pkt->size;
    else if (type == AVMEDIA_TYPE_VIDEO) {
        videoBytes_ += pkt->size;
        ost.SyncOpts++;
    }
    AVPacket* opkt = av_packet_clone(pkt);
    if (!opkt)
        Fail("av_mallocz fail");
    const AVRational itb = ist.Stream->time_base;
    const AVRational otb = ost.Stream->time_base;
    const int64_t ssOut = av_rescale_q(opt_.StartTime, AV_TIME_BASE_Q, otb);
    if (pkt->pts != AV_NOPTS_VALUE)
        opkt->pts = av_rescale_q(pkt->pts, itb, otb) - ssOut;
    else
        opkt->pts = AV_NOPTS_VALUE;
    // A missing dts is taken from the stream's Pts, which is kept in AV_TIME_BASE units.
    if (pkt->dts == AV_NOPTS_VALUE)
        opkt->dts = av_rescale_q(ist.Pts, AV_TIME_BASE_Q, otb) - ssOut;
    else
        opkt->dts = av_rescale_q(pkt->dts, itb, otb) - ssOut;
    opkt->duration = av_rescale_q(pkt->duration, itb, otb);
    opkt->flags = pkt->flags;
    opkt->time_base = otb;
    // The clone is freed on both paths; FrameNumber counts written packets for the frame limits in
    // NextInputFile.
    try {
        WriteFrame(ost, opkt);
    } catch (...) {
        av_packet_free(&opkt);
        throw;
    }
    av_packet_free(&opkt);
    ost.FrameNumber++;
}

// Only output streams that encode from this input stream are flushed; outputs of other types get
// nothing here.
void TTranscoder::FlushEncoders(TInputStreamState& ist, int istIndex) {
    for (auto& ost : osts_) {
        if (ost.Source != istIndex || !ost.EncodingNeeded)
            continue;
        AVCodecContext* enc = ost.Encoder;
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The encoder's filter graph gets its end signal once, guarded by FiltersFlushed, and
            // the frames it still holds go through DoVideoOut before the encoder itself is
            // drained.
            if (ost.Filters.Graph && !ost.FiltersFlushed) {
                ost.FiltersFlushed = true;
                if (av_buffersrc_add_frame(ost.Filters.Source, nullptr) >= 0)
                    DoVideoOut(ost, ist, nullptr);
            }
            HoldLastPicture(ost, ist);
            // If the encoder refuses the end signal and has no delay capability, there is nothing
            // to receive and the stream is skipped.
            if (avcodec_send_frame(enc, nullptr) < 0 && !(enc->codec->capabilities & AV_CODEC_CAP_DELAY))
                continue;
            ReceiveVideoPackets(ost, nullptr);
        } else if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
            FlushAudio(ost);
        }
    }
}

void TTranscoder::WriteFrame(TOutputStreamState& ost, AVPacket* pkt) {
    pkt->stream_index = ost.Stream->index;
    // Without bitstream filters the packet goes straight to the muxer; otherwise a clone passes
    // through each filter, and all packets that come out of one filter become the input of the
    // next.
    if (ost.Bsfs.empty()) {
        WriteOne(ost, pkt);
        return;
    }
    // Through every filter of the chain in turn; a filter may hold packets back or split them.
    std::vector<AVPacket*> current{av_packet_clone(pkt)};
    for (AVBSFContext* bsf : ost.Bsfs) {
        std::vector<AVPacket*> next;
        for (AVPacket* p : current) {
            int ret = av_bsf_send_packet(bsf, p);
            av_packet_free(&p);
            // A refused packet drops this stream's output for this call: the packets already
            // gathered for the next stage are freed, and the message is logged, or ends the run
            // through Fail with ExitOnError.
            if (ret < 0) {
                const std::string msg =
                    Format("%s failed for stream %d, codec %s", bsf->filter->name, ost.Stream->index,
                           ost.Encoder ? ost.Encoder->codec->name : "copy") +
                    ": " + ErrorCodeText(ret);
                for (AVPacket* q : next)
                    av_packet_free(&q);
                if (opt_.ExitOnError)
                    Fail(msg);
                Log(llError, msg);
                return;
            }
            // Every packet the filter releases is collected; any negative result, whether it means
            // "needs more" or the end, stops collecting.
            while (true) {
                AVPacket* out = av_packet_alloc();
                ret = av_bsf_receive_packet(bsf, out);
                if (ret < 0) {
                    av_packet_free(&out);
                    break;
                }
                next.push_back(out);
            }
        }
        current.swap(next);
    }
    // Each packet is written and then freed; if a write throws, it and the ones after it are freed
    // before the exception passes on.
    for (size_t i = 0; i < current.size(); ++i) {
        try {
            current[i]->stream_index = ost.Stream->index;
            WriteOne(ost, current[i]);
        } catch (...) {
            for (size_t j = i; j < current.size(); ++j)
                av_packet_free(&current[j]);
            throw;
        }
        av_packet_free(&current[i]);
    }
}

void TTranscoder::WriteOne(TOutputStreamState& ost, AVPacket* pkt) {
    AVFormatContext* oc = job_.Outputs[ost.FileIndex].Context;
    const AVRational tb = ost.Stream->time_base;
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        // A missing dts takes the pts, so the order checks below have something to compare.
        if (pkt->dts == AV_NOPTS_VALUE)
            pkt->dts = pkt->pts;
        // A muxer refuses a decoding time that goes backwards; move such a packet just after
        // the previous one instead of ending the conversion.
        if (pkt->dts != AV_NOPTS_VALUE && ost.LastMuxDts != INT64_MIN) {
            // A dts must exceed the last one by at least 1, or only equal it for formats that
            // allow equal times. Example: last 1000 and a packet with pts 990, dts 990 becomes
            // 1001 for both; with pts 1020, dts 990 only the dts moves to 1001.
            const int64_t least = ost.LastMuxDts + ((oc->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
            if (pkt->dts < least) {
                if (pkt->pts != AV_NOPTS_VALUE && pkt->pts == pkt->dts)
                    pkt->pts = least;
                pkt->dts = least;
                if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts)
                    pkt->pts = pkt->dts;
            }
        }
        // A damaged source may show a copied picture before it is decoded, which no muxer takes:
        // its decoding time comes down to its showing time as far as the order allows, and it
        // is shown no earlier than it is decoded.
        if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) {
            // Example: last 1000 and a packet with pts 1005, dts 1010 gets dts max(1005, 1001) =
            // 1005 and pts 1005; for the first packet the dts simply takes the pts.
            pkt->dts = ost.LastMuxDts == INT64_MIN ? pkt->pts : std::max(pkt->pts, ost.LastMuxDts + 1);
            pkt->pts = std::max(pkt->pts, pkt->dts);
        }
        if (pkt->dts != AV_NOPTS_VALUE)
            ost.LastMuxDts = pkt->dts;
    }
    // MuxTime is the end in seconds of the furthest packet written and never decreases: dts 3000
    // with duration 40 in 1/1000 gives 3.04. NextInputFile uses it to pick the lagging input.
    const int64_t t = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (t != AV_NOPTS_VALUE)
        ost.MuxTime = std::max(ost.MuxTime, (t + std::max<int64_t>(pkt->duration, 0)) * av_q2d(tb));
    // Formats chosen by NeedsSoundBeforePicture also get the packet queued before it is written.
    if (NeedsSoundBeforePicture(oc->oformat->name))
        QueueForFrameAssembly(ost, pkt);
    const int ret = av_interleaved_write_frame(oc, pkt);
    // A write the system refused (a full disk) may leave the muxer's own result untouched: the
    // file's error is looked at too, so the run ends there instead of encoding into nothing.
    if (oc->pb && oc->pb->error < 0)
        Fail(WriteFailureText(oc, oc->pb->error));
    // The counters rise only after a successful write.
    if (ret < 0)
        Fail("av_interleaved_write_frame()" + std::string(": ") + ErrorCodeText(ret));
    ost.PacketsWritten++;
    job_.Outputs[ost.FileIndex].PacketsWritten++;
}

} // namespace kavlo
