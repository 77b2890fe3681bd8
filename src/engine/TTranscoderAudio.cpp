// The audio and subtitle output paths of the transcoder: resampling, drift handling (pad, cut,
// compensate), framing to the encoder's frame size, encoding; subtitle re-timing.
#include "engine/TTranscoder.h"

#include "core/TextUtils.h"
#include "engine/AudioSync.h"
#include "media/AVGuards.h"
#include "media/TFFLogger.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kavlo {

namespace {

// Keeps a sample buffer in the encoder's format with room for at least `samples` samples.
void EnsureSamples(AVFrame* buf, const AVCodecContext* enc, int samples) {
    // The buffer is reused only when it already holds data, has room for enough samples, and
    // matches the encoder's sample format and channel count. Otherwise it is released and
    // allocated again, so pointers into the old buffer stop being valid after this call.
    if (buf->data[0] && buf->nb_samples >= samples && buf->format == enc->sample_fmt &&
        buf->ch_layout.nb_channels == enc->ch_layout.nb_channels)
        return;
    av_frame_unref(buf);
    buf->format = enc->sample_fmt;
    av_channel_layout_copy(&buf->ch_layout, &enc->ch_layout);
    buf->sample_rate = enc->sample_rate;
    // A request for zero samples still gets a one-sample buffer, because av_frame_get_buffer needs
    // a positive count. nb_samples stays at the capacity, and callers that encode set it to the
    // real count afterwards.
    buf->nb_samples = std::max(samples, 1);
    if (av_frame_get_buffer(buf, 0) < 0)
        throw TTranscodeError("Out of memory in do_audio_out");
}

} // namespace

void TTranscoder::SetUpResampler(TOutputStreamState& ost, const AVFrame* frame) {
    AVCodecContext* enc = ost.Encoder;
    // Any earlier resampler is freed first, so a change in the input format replaces it rather
    // than adding a second one.
    swr_free(&ost.Resampler);
    const int inRate = frame->sample_rate;
    const int inChannels = frame->ch_layout.nb_channels;
    const auto inFormat = static_cast<AVSampleFormat>(frame->format);
    AVChannelLayout inLayout{};
    // Input with an unspecified channel order gets the default layout for its channel count, so
    // swr has a layout to map from.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, inChannels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    int ret = swr_alloc_set_opts2(&ost.Resampler, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                                  &inLayout, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (ret >= 0) {
        // These quality options are set between allocation and swr_init, because they take effect
        // only when the resampler is initialised.
        av_opt_set_int(ost.Resampler, "filter_size", 16, 0);
        av_opt_set_int(ost.Resampler, "phase_shift", 10, 0);
        av_opt_set_int(ost.Resampler, "linear_interp", 0, 0);
        av_opt_set_double(ost.Resampler, "cutoff", 0.8, 0);
        ret = swr_init(ost.Resampler);
    }
    if (ret < 0) {
        swr_free(&ost.Resampler);
        // When the rate and channel count already match the encoder, only the sample format is
        // left to blame, so that message is chosen.
        if (inRate == enc->sample_rate && inChannels == enc->ch_layout.nb_channels)
            Fail(Format("Cannot convert %s sample format to %s sample format",
                        av_get_sample_fmt_name(inFormat), av_get_sample_fmt_name(enc->sample_fmt)));
        Fail(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels, inRate,
                    enc->ch_layout.nb_channels, enc->sample_rate));
    }
    // These cached input parameters are what DoAudioOut compares against each frame to decide
    // whether the resampler must be rebuilt.
    ost.InSampleRate = inRate;
    ost.InFormat = frame->format;
    ost.InChannels = inChannels;
    // The mask is kept only for native order; any other order is stored as 0.
    ost.InLayoutMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
}

void TTranscoder::DoAudioOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    AVCodecContext* enc = ost.Encoder;
    const int inChannels = frame->ch_layout.nb_channels;
    // AudioResample is only ever set here, never cleared, so one frame with a different channel
    // count keeps later frames on the conversion path.
    if (inChannels != enc->ch_layout.nb_channels)
        ost.AudioResample = true;
    // Layouts are compared by mask only when both sides use native order; other orders never count
    // as differing here.
    const bool layoutDiffers = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                               enc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE &&
                               frame->ch_layout.u.mask != enc->ch_layout.u.mask;
    const bool needConvert = ost.AudioResample || frame->sample_rate != enc->sample_rate ||
                             frame->format != enc->sample_fmt || layoutDiffers;
    const uint64_t inMask = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    // The resampler is rebuilt when conversion is needed and either none exists or a cached input
    // parameter changed. For example, input moving from 44100 Hz to 48000 Hz fails the
    // InSampleRate check and triggers a rebuild. A resampler that exists while no conversion is
    // needed is kept.
    if (needConvert &&
        (!ost.Resampler || ost.InSampleRate != frame->sample_rate || ost.InFormat != frame->format ||
         ost.InChannels != inChannels || ost.InLayoutMask != inMask)) {
        // This is read before SetUpResampler creates the resampler, so the warning appears only on
        // the first setup.
        const bool first = !ost.Resampler;
        SetUpResampler(ost, frame);
        // libswresample changes the rate in s16 when neither side has more than 16 bits per
        // sample (else in float): only then is an input of another format converted to s16 first.
        const auto inFormat = static_cast<AVSampleFormat>(frame->format);
        if (first && opt_.Verbosity > 0 && frame->sample_rate != enc->sample_rate &&
            av_get_bytes_per_sample(inFormat) <= 2 && av_get_bytes_per_sample(enc->sample_fmt) <= 2 &&
            av_get_packed_sample_fmt(inFormat) != AV_SAMPLE_FMT_S16)
            Log(llVerbose, "Warning, using s16 intermediate sample format for resampling");
    }

    InsertLeadingSilence(ost);
    // The sync decision comes before conversion, so a Compensate decision sets the stretch on the
    // resampler before swr_convert handles this frame.
    const TAudioSyncDecision d = SyncAudio(ost, ist, frame);
    uint8_t** data = frame->extended_data;
    int samples = frame->nb_samples;
    // After conversion, data and samples point into audioOut_. If conversion fails and errors do
    // not end the run, the frame is dropped.
    if (ost.Resampler && !ConvertAudio(ost, frame, data, samples))
        return;
    // Silence is encoded ahead of the frame's own samples, so the gap comes before them in the
    // output.
    if (d.Action == TAudioSyncDecision::Pad && d.Samples > 0)
        EncodeSilence(ost, d.Samples);
    // The cut is applied to converted samples, so its count is in output samples. Returning here
    // keeps the whole frame from also being encoded.
    if (d.Action == TAudioSyncDecision::Discard && d.Samples > 0) {
        EncodeAfterDiscarding(ost, data, samples, d.Samples);
        return;
    }
    if (samples > 0)
        EncodeAudioSamples(ost, data, samples);
}

// Where the sound should be by the sync source decides whether samples are cut, silence is put in,
// the resampler stretches the sound, or the output position is moved; the decision is returned
// for the cut and the silence.
TAudioSyncDecision TTranscoder::SyncAudio(TOutputStreamState& ost, TInputStreamState& ist,
                                          const AVFrame* frame) {
    AVCodecContext* enc = ost.Encoder;
    const int outRate = enc->sample_rate;
    // Samples still waiting in the FIFO are passed in, so the decision knows how much output is
    // buffered but not yet encoded.
    const int64_t pending = ost.Fifo ? av_audio_fifo_size(ost.Fifo) : 0;
    // The times are divided by 1e6 to give seconds. For example, a Pts of 2500000 and a StartTime
    // of 500000 give 2.0.
    const double syncTime = (ists_[ost.SyncSource].Pts - opt_.StartTime) / 1e6;
    const TAudioSyncDecision d = DecideAudioSync(opt_.AudioSync, opt_.AudioDriftThreshold, syncTime, outRate,
                                                 ost.SyncOpts, pending, ist.IsStart);
    switch (d.Action) {
    case TAudioSyncDecision::Rebase:
        // Rebase only moves the output position; no samples are added or removed.
        ost.SyncOpts = d.OutputPosition;
        break;
    case TAudioSyncDecision::Discard:
        if (opt_.Verbosity > 2)
            Log(llVerbose, Format("discarding %d audio samples", static_cast<int>(std::lround(-d.Delta))));
        // Only a cut or a pad clears IsStart; Compensate and None leave it as it is.
        ist.IsStart = false;
        break;
    case TAudioSyncDecision::Pad:
        if (opt_.Verbosity > 2)
            Log(llVerbose,
                Format("adding %d audio samples of silence", static_cast<int>(std::lround(d.Delta))));
        ist.IsStart = false;
        break;
    case TAudioSyncDecision::Compensate:
        // Compensation can be needed when no conversion is. The resampler created here is then
        // non-null, so every later frame goes through ConvertAudio.
        if (!ost.Resampler)
            SetUpResampler(ost, frame);
        // d.Compensation samples are spread over outRate output samples, which is one second of
        // output. For example, 48 at 48000 Hz stretches the sound by 0.1%.
        swr_set_compensation(ost.Resampler, d.Compensation, outRate);
        if (opt_.Verbosity > 2)
            Log(llVerbose, Format("compensating audio timestamp drift:%f compensation:%d in:%d", d.Delta,
                                  d.Compensation, outRate));
        break;
    case TAudioSyncDecision::None:
        break;
    }
    return d;
}

// Converts the frame into the encoder's rate, layout and sample format; data and samples then
// point into the stream's conversion buffer. False when the conversion failed and errors do not
// end the run.
bool TTranscoder::ConvertAudio(TOutputStreamState& ost, const AVFrame* frame, uint8_t**& data, int& samples) {
    AVCodecContext* enc = ost.Encoder;
    // swr_get_out_samples gives an upper bound for this input, including what the resampler has
    // buffered. The 32 extra samples are further room on top of that.
    const int room = swr_get_out_samples(ost.Resampler, frame->nb_samples) + 32;
    EnsureSamples(audioOut_, enc, room);
    // The returned count can be smaller than room, because samples held in the resampler's delay
    // come out on later calls.
    const int got = swr_convert(ost.Resampler, audioOut_->extended_data, room,
                                const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) {
        if (opt_.ExitOnError)
            Fail("av_audio_convert() failed");
        Log(llError, "av_audio_convert() failed");
        return false;
    }
    data = audioOut_->extended_data;
    samples = got;
    return true;
}

void TTranscoder::EncodeSilence(TOutputStreamState& ost, int64_t pad) {
    AVCodecContext* enc = ost.Encoder;
    // The cap keeps the pad small enough for the int casts below. Anything above INT_MAX/4 fails
    // here.
    if (pad > INT_MAX / 4)
        Fail("Buffer sizes too large in do_audio_out");
    AVFrame* silence = av_frame_alloc();
    if (!silence)
        Fail("Out of memory in do_audio_out");
    AVFrameGuard guard{silence};
    EnsureSamples(silence, enc, static_cast<int>(pad));
    av_samples_set_silence(silence->extended_data, 0, static_cast<int>(pad), enc->ch_layout.nb_channels,
                           enc->sample_fmt);
    // Silence goes through the same path as real samples, so the FIFO and SyncOpts advance by pad.
    EncodeAudioSamples(ost, silence->extended_data, static_cast<int>(pad));
}

// Encodes what is left of the converted samples once the first `discard` are cut.
void TTranscoder::EncodeAfterDiscarding(TOutputStreamState& ost, uint8_t** data, int samples,
                                        int64_t discard) {
    // When the cut covers the whole converted frame, nothing is encoded. The part of the cut
    // beyond this frame is not carried over to later frames.
    if (discard >= samples)
        return;
    AVCodecContext* enc = ost.Encoder;
    const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
    const int bps = av_get_bytes_per_sample(enc->sample_fmt);
    const int channels = enc->ch_layout.nb_channels;
    const int planes = planar ? channels : 1;
    // The step is the byte width of one sample in one plane. Planar s16 stereo gives 2 planes with
    // a step of 2; packed s16 stereo gives 1 plane with a step of 4. A cut of 100 packed samples
    // therefore skips 400 bytes.
    const int step = planar ? bps : bps * channels;
    std::vector<uint8_t*> shifted(planes);
    for (int p = 0; p < planes; ++p)
        shifted[p] = data[p] + discard * step;
    EncodeAudioSamples(ost, shifted.data(), samples - static_cast<int>(discard));
}

void TTranscoder::EncodeAudioSamples(TOutputStreamState& ost, uint8_t** data, int samples) {
    AVCodecContext* enc = ost.Encoder;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        Fail("Out of memory in do_audio_out");
    AVFrameGuard guard{frame};
    // Here each frame's pts is the running SyncOpts, which then advances by the whole block.
    if (ost.PcmLike) {
        // Encoders of any block size take the whole block at once, without the FIFO.
        EnsureSamples(frame, enc, samples);
        frame->nb_samples = samples;
        av_samples_copy(frame->extended_data, data, 0, 0, samples, enc->ch_layout.nb_channels,
                        enc->sample_fmt);
        frame->pts = ost.SyncOpts;
        ost.SyncOpts += samples;
        EncodeAudioFrame(ost, frame);
        return;
    }
    if (av_audio_fifo_write(ost.Fifo, reinterpret_cast<void**>(data), samples) < samples)
        Fail("av_fifo_realloc2() failed");
    const int frameSize = enc->frame_size;
    // Only full frames leave the FIFO, and the rest waits for the next call or FlushAudio. For
    // example, with a frame size of 1024 and 2500 samples queued, two frames are sent, 452 samples
    // stay, and SyncOpts grows by 2048.
    while (av_audio_fifo_size(ost.Fifo) >= frameSize) {
        EnsureSamples(frame, enc, frameSize);
        frame->nb_samples = frameSize;
        av_audio_fifo_read(ost.Fifo, reinterpret_cast<void**>(frame->extended_data), frameSize);
        frame->pts = ost.SyncOpts;
        EncodeAudioFrame(ost, frame);
        ost.SyncOpts += frameSize;
        // The frame's buffer is dropped so the next pass allocates a new one instead of writing
        // into data the encoder may still reference.
        av_frame_unref(frame);
    }
}

void TTranscoder::EncodeAudioFrame(TOutputStreamState& ost, AVFrame* frame) {
    if (avcodec_send_frame(ost.Encoder, frame) < 0)
        Fail("Audio encoding failed");
    ReceiveAudioPackets(ost);
}

void TTranscoder::ReceiveAudioPackets(TOutputStreamState& ost) {
    AVCodecContext* enc = ost.Encoder;
    while (true) {
        const int ret = avcodec_receive_packet(enc, encPkt_);
        // EAGAIN (the encoder needs more input) and EOF (draining has finished) both end the loop
        // normally.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            Fail("Audio encoding failed");
        audioBytes_ += encPkt_->size;
        // Timestamps are rescaled from the encoder's time base to the stream's before the packet
        // is written.
        av_packet_rescale_ts(encPkt_, enc->time_base, ost.Stream->time_base);
        encPkt_->flags |= AV_PKT_FLAG_KEY;
        WriteFrame(ost, encPkt_);
        av_packet_unref(encPkt_);
        // FrameNumber counts packets written, not frames sent.
        ost.FrameNumber++;
    }
}

void TTranscoder::FlushAudio(TOutputStreamState& ost) {
    AVCodecContext* enc = ost.Encoder;
    const int left = ost.Fifo ? av_audio_fifo_size(ost.Fifo) : 0;
    // PcmLike streams never queue samples in the FIFO, so there is nothing left to send for them.
    if (left > 0 && !ost.PcmLike) {
        // The last samples: a short frame where the encoder allows one, else a full frame
        // padded with silence.
        const bool small = (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        // For example, with a frame size of 1024 and 300 samples left: an encoder that allows a
        // short last frame gets 300 samples; otherwise it gets 1024, of which the last 724 are
        // silence. SyncOpts grows by 300 either way.
        const int size = small ? left : enc->frame_size;
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            Fail("Out of memory in do_audio_out");
        AVFrameGuard guard{frame};
        EnsureSamples(frame, enc, size);
        frame->nb_samples = size;
        // The whole frame is silenced first, and then the FIFO read overwrites its first `left`
        // samples.
        av_samples_set_silence(frame->extended_data, 0, size, enc->ch_layout.nb_channels, enc->sample_fmt);
        av_audio_fifo_read(ost.Fifo, reinterpret_cast<void**>(frame->extended_data), left);
        frame->pts = ost.SyncOpts;
        EncodeAudioFrame(ost, frame);
        ost.SyncOpts += left;
    }
    // A null frame starts draining; the packets the encoder still holds are then collected.
    if (avcodec_send_frame(enc, nullptr) < 0)
        return;
    ReceiveAudioPackets(ost);
}

void TTranscoder::DoSubtitleOut(TOutputStreamState& ost, TInputStreamState& ist, AVSubtitle* sub,
                                int64_t pts) {
    AVCodecContext* enc = ost.Encoder;
    if (pts == AV_NOPTS_VALUE) {
        if (opt_.ExitOnError)
            Fail("Subtitle packets must have a pts");
        Log(llError, "Subtitle packets must have a pts");
        return;
    }
    // The 1 MiB buffer is allocated once and reused for every subtitle.
    if (subtitleBuffer_.empty())
        subtitleBuffer_.resize(1024 * 1024);
    const int passes = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    // basePts is in microseconds. For example, a pts of 90000 in 1/90000 gives 1000000, and a
    // start_display_time of 500 ms adds 500000.
    const int64_t basePts = av_rescale_q(pts, ist.Stream->time_base, AV_TIME_BASE_Q) +
                            static_cast<int64_t>(sub->start_display_time) * 1000;
    // The start offset is folded into basePts, so the end becomes a duration from the new start.
    // For example, a start of 500 and an end of 3500 become 0 and 3000.
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    const uint32_t endDisplay = sub->end_display_time;
    const unsigned rects = sub->num_rects;
    for (int i = 0; i < passes; ++i) {
        sub->pts = basePts - opt_.StartTime;
        // The rectangle count is zeroed only for the second pass, and it is restored after the
        // loop and before any rethrow.
        if (passes == 2 && i == 1)
            sub->num_rects = 0; // the second DVB packet clears the display
        const int size = avcodec_encode_subtitle(enc, subtitleBuffer_.data(),
                                                 static_cast<int>(subtitleBuffer_.size()), sub);
        if (size < 0)
            Fail("Subtitle encoding failed");
        AVPacket* pkt = av_packet_alloc();
        if (!pkt || av_new_packet(pkt, size) < 0) {
            av_packet_free(&pkt);
            Fail("Subtitle encoding failed");
        }
        std::memcpy(pkt->data, subtitleBuffer_.data(), size);
        pkt->pts = av_rescale_q(sub->pts, AV_TIME_BASE_Q, ost.Stream->time_base);
        pkt->duration = av_rescale_q(endDisplay, AVRational{1, 1000}, ost.Stream->time_base);
        if (passes == 2)
            pkt->pts += av_rescale_q(90LL * (i == 0 ? sub->start_display_time : endDisplay),
                                     AVRational{1, 90000}, ost.Stream->time_base);
        pkt->dts = pkt->pts;
        try {
            WriteFrame(ost, pkt);
        } catch (...) {
            av_packet_free(&pkt);
            // The rectangle count is restored before rethrowing, so the caller's subtitle still
            // reaches all its rectangles, for instance when freeing it.
            sub->num_rects = rects;
            throw;
        }
        av_packet_free(&pkt);
        ost.FrameNumber++;
    }
    sub->num_rects = rects;
}

} // namespace kavlo
