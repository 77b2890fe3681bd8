// The steps of the transcoder that make a stream fit an output that cannot take it as it is:
// silence in front of audio that starts after the picture, and a cover picture repeated into a
// video as long as the sound.
#include "engine/TTranscoder.h"

#include "core/TextUtils.h"
#include "engine/AmrFrames.h"
#include "engine/StreamFit.h"
#include "media/AVGuards.h"
#include "media/TFFLogger.h"

#include <algorithm>
#include <cinttypes>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
}

namespace kavlo {

// Some muxers (DV above all) need sound from the first picture on; an audio track that starts
// later (an empty edit in phone footage) gets silence up to its first sample, so every output
// starts its audio with the output and the audio keeps its place against the picture.
void TTranscoder::InsertLeadingSilence(TOutputStreamState& ost) {
    if (ost.LeadSettled)
        return;
    ost.LeadSettled = true;
    const int64_t pending = ost.Fifo ? av_audio_fifo_size(ost.Fifo) : 0;
    // With copied timestamps the output starts where the input's clock does, not at zero.
    if (ost.SyncOpts != 0 || pending != 0 || ost.FrameNumber != 0 || opt_.CopyTimestamps)
        return;
    AVCodecContext* enc = ost.Encoder;
    const double first = (ists_[ost.SyncSource].Pts - opt_.StartTime) / 1e6;
    int64_t lead = LeadingSilenceSamples(first, enc->sample_rate);
    if (lead <= 0)
        return;
    if (opt_.Verbosity > 2)
        Log(llVerbose, Format("adding %" PRId64 " audio samples of silence before the first sample", lead));
    AVFrame* silence = av_frame_alloc();
    if (!silence)
        Fail("Out of memory in do_audio_out");
    AVFrameGuard guard{silence};
    // A second at a time, so a track that starts minutes late needs no huge buffer.
    const int chunk = std::max(enc->sample_rate, 1);
    silence->format = enc->sample_fmt;
    silence->nb_samples = chunk;
    if (av_channel_layout_copy(&silence->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(silence, 0) < 0)
        Fail("Out of memory in do_audio_out");
    av_samples_set_silence(silence->extended_data, 0, chunk, enc->ch_layout.nb_channels, enc->sample_fmt);
    while (lead > 0 && !Stopping()) {
        const int n = static_cast<int>(std::min<int64_t>(lead, chunk));
        EncodeAudioSamples(ost, silence->extended_data, n);
        lead -= n;
    }
}

void TTranscoder::HoldStillPicture(TOutputStreamState& ost, const AVFrame* frame) {
    if (!frame)
        return;
    av_frame_free(&ost.Still);
    ost.Still = av_frame_clone(frame);
    if (!ost.Still)
        Fail("av_mallocz fail");
}

// Repeats every held cover picture up to where the other streams of its output file have got,
// so the picture shows as long as the sound plays and its frames interleave with the sound.
void TTranscoder::ExtendStillPictures() {
    for (auto& ost : osts_) {
        if (!ost.StillPicture || !ost.Still)
            continue;
        double until = 0;
        for (const auto& other : osts_)
            if (!other.StillPicture && other.FileIndex == ost.FileIndex)
                until = std::max(until, other.MuxTime);
        const AVRational frameTime = ost.Encoder->time_base;
        const int64_t frames = StillPictureFrames(until, frameTime);
        if (frames <= ost.SyncOpts)
            continue;
        // Half a frame into the last slot: the video sync then writes exactly the missing frames.
        TInputStreamState& ist = ists_[ost.Source];
        ist.Pts = opt_.StartTime +
                  av_rescale_q(2 * frames - 1, AVRational{frameTime.num, frameTime.den * 2}, AV_TIME_BASE_Q);
        AVFrame* copy = av_frame_clone(ost.Still);
        if (!copy)
            Fail("av_mallocz fail");
        AVFrameGuard guard{copy};
        copy->pts = av_rescale_q(ist.Pts, AV_TIME_BASE_Q, ist.Stream->time_base);
        DoVideoOut(ost, ist, copy);
    }
}

// The interleaver hands packets on in time order. A muxer that assembles frames from a picture
// and its share of sound counts samples, not times: sound is queued by the samples handed on so
// far (a gap or a resampler's lag in its times then cannot starve a frame), and each picture a
// frame late, so the sound of the frame before it is always complete when the picture comes.
void TTranscoder::QueueForFrameAssembly(TOutputStreamState& ost, AVPacket* pkt) const {
    const AVCodecParameters* par = ost.Stream->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        const int samples = av_get_audio_frame_duration2(const_cast<AVCodecParameters*>(par), pkt->size);
        if (samples <= 0 || par->sample_rate <= 0)
            return;
        pkt->dts = pkt->pts =
            av_rescale_q(ost.SamplesQueued, AVRational{1, par->sample_rate}, ost.Stream->time_base);
        ost.SamplesQueued += samples;
        return;
    }
    if (par->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    int64_t frame = pkt->duration;
    if (frame <= 0 && ost.Encoder)
        frame = av_rescale_q(1, ost.Encoder->time_base, ost.Stream->time_base);
    if (frame <= 0)
        return;
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += frame;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += frame;
}

// Each frame of a packet that holds several goes to the decoder as a packet of its own, timed
// where it starts, so none of them is dropped.
int TTranscoder::DecodeFramesOneByOne(TInputStreamState& ist, const AVPacket* pkt,
                                      const std::vector<int>& sizes) {
    const AVRational tb = ist.Stream->time_base;
    const int rate = ist.Decoder->sample_rate > 0 ? ist.Decoder->sample_rate : 8000;
    const int64_t step = av_rescale_q(AmrFrameSamples(ist.Decoder->codec_id), AVRational{1, rate}, tb);
    int offset = 0;
    int result = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        AVPacket* part = av_packet_clone(pkt);
        if (!part)
            Fail("av_mallocz fail");
        AVPacketGuard guard{part};
        part->data += offset;
        part->size = sizes[i];
        const int64_t shift = step * static_cast<int64_t>(i);
        if (part->pts != AV_NOPTS_VALUE)
            part->pts += shift;
        if (part->dts != AV_NOPTS_VALUE)
            part->dts += shift;
        part->duration = step;
        offset += sizes[i];
        if (DecodeAudioVideo(ist, part) < 0)
            result = -1;
        if (Stopping())
            break;
    }
    return result;
}

bool TTranscoder::FeedsStillPicture(int istIndex) const {
    for (const auto& ost : osts_)
        if (ost.StillPicture && ost.Source == istIndex)
            return true;
    return false;
}

} // namespace kavlo
