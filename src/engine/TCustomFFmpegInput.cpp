/*
 * Opens one input file for a task. It resolves the demuxer and decoders the option state forces,
 * opens the file through libavformat, and opens it again with a format guessed from the extension
 * when none was forced. It then selects a program, reads stream info under the shared codec lock,
 * seeks to the requested start, and copies each stream's properties into the option state as
 * current values. The context and one decoder per stream are appended to inputFiles and
 * inputCodecs only at the end; until then TInputGuard frees the context on every early return.
 */
#include "engine/TCustomFFmpeg.h"

#include "core/TextUtils.h"
#include "engine/CodecAliases.h"
#include "engine/StreamFit.h"
#include "media/CodecLock.h"
#include "media/DisplayOrientation.h"
#include "media/FFUtils.h"
#include "media/FormatGuess.h"
#include "media/PictureRate.h"
#include "media/TFFLogger.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kavlo {

namespace {

// Frees a demuxer or muxer context that is not (yet) part of the task's tables.
struct TInputGuard {
    AVFormatContext* ic = nullptr;
    // The guard closes only a non-null context. Callers set ic to null once the library has freed
    // the context or inputFiles owns it.
    ~TInputGuard() {
        if (ic)
            avformat_close_input(&ic);
    }
};

// The demuxer the option f forces for the next input (consumed), or null.
TResult ForcedInputFormat(TOptionState& opt, const AVInputFormat*& forced) {
    // forced is reset first, so the caller sees null when no format is asked for. The name is
    // cleared before the lookup, so even an unknown name is used up.
    forced = nullptr;
    if (opt.forcedFormat.empty())
        return {};
    std::string name = opt.forcedFormat;
    opt.forcedFormat.clear();
    forced = av_find_input_format(name.c_str());
    if (!forced)
        return TResult::Fail(TErrorCode::NotFound, Format("Unknown input format: \"%s\"", name.c_str()));
    return {};
}

// What raw and device demuxers cannot read from the file itself.
AVDictionary* DemuxerParameters(const TOptionState& opt) {
    // Each entry is added only when its option is set: the frame rate needs a positive numerator
    // and denominator, and the pixel format needs a known name. The dictionary goes to
    // avformat_open_input.
    AVDictionary* params = nullptr;
    if (opt.audioSampleRate > 0)
        av_dict_set_int(&params, "sample_rate", opt.audioSampleRate, 0);
    if (opt.audioChannels > 0)
        av_dict_set_int(&params, "channels", opt.audioChannels, 0);
    if (opt.frameRate.num > 0 && opt.frameRate.den > 0)
        av_dict_set(&params, "framerate", Format("%d/%d", opt.frameRate.num, opt.frameRate.den).c_str(), 0);
    if (opt.frameWidth > 0 && opt.frameHeight > 0)
        av_dict_set(&params, "video_size", Format("%dx%d", opt.frameWidth, opt.frameHeight).c_str(), 0);
    if (opt.framePixFmt != AV_PIX_FMT_NONE)
        if (const char* n = av_get_pix_fmt_name(static_cast<AVPixelFormat>(opt.framePixFmt)))
            av_dict_set(&params, "pixel_format", n, 0);
    if (opt.videoChannel)
        av_dict_set_int(&params, "channel", opt.videoChannel, 0);
    if (!opt.tvStandard.empty())
        av_dict_set(&params, "standard", opt.tvStandard.c_str(), 0);
    return params;
}

// The decoders the options name for video, audio and subtitles (null: the demuxer's choice).
using TForcedDecoders = std::array<const AVCodec*, 3>;

TResult FindForcedDecoders(const TCustomFFmpeg& task, TForcedDecoders& decoders) {
    // Index 0 is video, 1 is audio and 2 is subtitles; ApplyForcedDecoders and TakeStreamFacts
    // read the array in this same order. The first failing lookup is returned.
    const std::string* names[3] = {&task.opt.videoCodecName, &task.opt.audioCodecName,
                                   &task.opt.subtitleCodecName};
    const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
    for (int k = 0; k < 3; ++k)
        if (TResult r = task.FindCodec(*names[k], types[k], false,
                                       task.CodecOptions(types[k])->strict_std_compliance, decoders[k]);
            !r)
            return r;
    return {};
}

void ApplyForcedDecoders(AVFormatContext* ic, const TForcedDecoders& decoders) {
    // Both the codec id and the codec are set, so the demuxer uses the named decoder for every
    // stream of that type.
    if (decoders[0]) {
        ic->video_codec_id = decoders[0]->id;
        ic->video_codec = decoders[0];
    }
    if (decoders[1]) {
        ic->audio_codec_id = decoders[1]->id;
        ic->audio_codec = decoders[1];
    }
    if (decoders[2]) {
        ic->subtitle_codec_id = decoders[2]->id;
        ic->subtitle_codec = decoders[2];
    }
}

// Seeks to the start time the option ss asks for (consumed); the time seeked to, in the
// file's own clock.
int64_t SeekToStart(TCustomFFmpeg& task, AVFormatContext* ic, const std::string& fileName) {
    TOptionState& opt = task.opt;
    // startTime is in microseconds and is shifted into the file's clock. Example: ss 2000000 with
    // start_time 500000 seeks to 2500000.
    int64_t timestamp = opt.startTime;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    // A zero start time never seeks. A failed seek is only logged, and ss is consumed in both
    // cases.
    if (opt.startTime != 0) {
        const int ret = avformat_seek_file(ic, -1, INT64_MIN, timestamp, timestamp, 0);
        if (ret < 0 && opt.verbosity > 0)
            FFLogger().LogFmt(&task, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                              timestamp / 1000000.0);
        opt.startTime = 0;
    }
    // The returned value includes start_time even when no seek happened; OpenInputFile uses it for
    // TsOffset.
    return timestamp;
}

// The video stream's facts become the current frame values (size upright, aspect, pixel format,
// rate) and its discard setting follows the options.
void TakeVideoFacts(TCustomFFmpeg& task, AVStream* st, unsigned index) {
    TOptionState& opt = task.opt;
    AVCodecParameters* par = st->codecpar;
    int width = par->width;
    int height = par->height;
    AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    // A stream shown turned a quarter: the output is made upright, so the current size is the
    // upright one.
    if (StreamOrientation(st).SwapsAxes()) {
        std::swap(width, height);
        // A quarter turn swaps the axes, so the sample aspect is inverted to describe the upright
        // picture.
        if (sar.num && sar.den)
            sar = av_inv_q(sar);
    }
    int64_t lowres = 0;
    av_opt_get_int(task.CodecOptions(AVMEDIA_TYPE_VIDEO), "lowres", 0, &lowres);
    // lowres halves the size once per step, rounding up: a width of 1921 with lowres 1 gives 961.
    if (lowres > 0) {
        width = AV_CEIL_RSHIFT(width, static_cast<int>(lowres));
        height = AV_CEIL_RSHIFT(height, static_cast<int>(lowres));
    }
    opt.frameWidth = width;
    opt.frameHeight = height;
    // The display aspect is sar times width over height: 720x576 with sar 16/15 gives 1.333. A
    // zero height falls back to 4:3.
    if (sar.num && sar.den && height)
        opt.frameAspectRatio = av_q2d(sar) * width / height;
    else if (height)
        opt.frameAspectRatio = static_cast<double>(width) / height;
    else
        opt.frameAspectRatio = 4.0 / 3.0;
    // An unknown (negative) format is stored as 0.
    opt.framePixFmt = par->format < 0 ? 0 : par->format;
    if (st->avg_frame_rate.num && st->avg_frame_rate.den && st->r_frame_rate.den &&
        av_cmp_q(st->avg_frame_rate, st->r_frame_rate) != 0 && opt.verbosity >= 0)
        FFLogger().LogFmt(&task, llInfo,
                          "Seems stream %d codec frame rate differs from container frame rate: %2.2f "
                          "(%d/%d) -> %2.2f (%d/%d)",
                          index, av_q2d(st->avg_frame_rate), st->avg_frame_rate.num, st->avg_frame_rate.den,
                          av_q2d(st->r_frame_rate), st->r_frame_rate.num, st->r_frame_rate.den);
    // A cover picture has no rate of its own (the demuxer reports its clock's); the video made of
    // it takes the default rate unless one is asked for.
    if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
        opt.frameRate = PictureRate(st->r_frame_rate, st->avg_frame_rate);
    // Disabling video drops every packet of the stream; otherwise a non-zero videoDiscard is used
    // as the discard level.
    if (opt.videoDisable)
        st->discard = AVDISCARD_ALL;
    else if (opt.videoDiscard)
        st->discard = static_cast<AVDiscard>(opt.videoDiscard);
}

void TakeAudioFacts(TOptionState& opt, AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    // The channel layout mask is kept only for native order, and 0 otherwise. Channels and sample
    // rate change only when known, while the sample format is always copied.
    if (par->ch_layout.nb_channels > 0) {
        opt.audioChannels = par->ch_layout.nb_channels;
        opt.audioChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
    }
    if (par->sample_rate > 0)
        opt.audioSampleRate = par->sample_rate;
    opt.audioSampleFmt = par->format;
    if (opt.audioDisable)
        st->discard = AVDISCARD_ALL;
}

// Takes every stream's facts into the current values; the decoder each stream is forced to.
TResult TakeStreamFacts(TCustomFFmpeg& task, AVFormatContext* ic, const TForcedDecoders& forced,
                        std::vector<const AVCodec*>& decoders) {
    // One decoder entry is added per stream in stream order, so inputCodecs lines up with stream
    // indexes. When several streams share a type, the last one's facts remain. An unknown type
    // fails the whole open.
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            TakeVideoFacts(task, st, i);
            decoders.push_back(forced[0]);
            break;
        case AVMEDIA_TYPE_AUDIO:
            TakeAudioFacts(task.opt, st);
            decoders.push_back(forced[1]);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            decoders.push_back(forced[2]);
            if (task.opt.subtitleDisable)
                st->discard = AVDISCARD_ALL;
            break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
            decoders.push_back(nullptr);
            break;
        default:
            return TResult::Fail(TErrorCode::InvalidArgument, "invalid codec_type");
        }
    }
    return {};
}

// The per-input options are used up by the input they were given for.
void ClearPerInputOptions(TOptionState& opt) {
    // These are cleared only after a successful open; an input that fails leaves them set.
    opt.videoChannel = 0;
    opt.tvStandard.clear();
    opt.videoCodecName.clear();
    opt.audioCodecName.clear();
    opt.subtitleCodecName.clear();
}

} // namespace

bool TCustomFFmpeg::OpenInput(const std::string& fileName) {
    // The message is kept in setupError, where OpenTaskInput reads it when the open fails.
    const TResult r = OpenInputFile(fileName);
    setupError = r.Message();
    return r.Succeeded();
}

TResult TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
    // A null first codec option set means Init was not called; this case throws instead of
    // returning a result.
    if (!codecOpts_[0])
        throw FFmpegException("The task has no option state (Init was not called)");
    if (InputCount() >= kMaxFiles)
        return TResult::Fail(TErrorCode::Limit, Format("Too many input files (at most %d)", kMaxFiles));

    const AVInputFormat* forced = nullptr;
    if (TResult r = ForcedInputFormat(opt, forced); !r)
        return r;
    TForcedDecoders forcedDecoders{};
    if (TResult r = FindForcedDecoders(*this, forcedDecoders); !r)
        return r;
    if (const std::string special = SpecialFileReason(fileName); !special.empty())
        return TResult::Fail(TErrorCode::Io, special);
    TInputGuard guard;
    int ret = 0;
    const auto open = [&](const AVInputFormat* format) {
        // Each call allocates a fresh context and applies the generic options, forced decoders,
        // non-blocking flag and pgmyuv override. The parameter dictionary is rebuilt and freed on
        // each call.
        guard.ic = avformat_alloc_context();
        if (!guard.ic)
            return TResult::Fail(TErrorCode::Library, "avformat_alloc_context failed");
        CopyGenericFormatOptions(guard.ic, AV_OPT_FLAG_DECODING_PARAM);
        ApplyForcedDecoders(guard.ic, forcedDecoders);
        guard.ic->flags |= AVFMT_FLAG_NONBLOCK;
        if (opt.pgmyuv)
            guard.ic->video_codec_id = AV_CODEC_ID_PGMYUV;
        AVDictionary* params = DemuxerParameters(opt);
        ret = avformat_open_input(&guard.ic, FileNameToURL(fileName).c_str(), format, &params);
        av_dict_free(&params);
        if (ret < 0) {
            // avformat_open_input frees the context when it fails, so the guard must not close it
            // again.
            guard.ic = nullptr; // freed by the library
            return TResult::Fail(TErrorCode::Io, ErrorText(fileName, ret));
        }
        return TResult{};
    };
    if (TResult r = open(forced); !r)
        return r;
    // With no forced format, a format guessed from the extension replaces the probed one. The
    // first context is closed, and the file is opened again with the guessed format.
    if (!forced)
        if (const AVInputFormat* better = BetterFormatByExtension(fileName, guard.ic)) {
            avformat_close_input(&guard.ic);
            if (TResult r = open(better); !r)
                return r;
        }
    AVFormatContext* ic = guard.ic;
    if (TResult r = SelectProgram(ic); !r)
        return r;
    // The loop option is set only when the demuxer has a private "loop" option.
    if (opt.loopInput && ic->iformat->priv_class && av_opt_find(ic->priv_data, "loop", nullptr, 0, 0))
        av_opt_set_int(ic->priv_data, "loop", 1, 0);
    {
        // Reading stream info can open decoders, so it runs under the shared CodecLock.
        std::lock_guard<std::mutex> lock(CodecLock());
        ret = avformat_find_stream_info(ic, nullptr);
    }
    if (ret < 0 && opt.verbosity >= 0) {
        TResult r =
            TResult::Fail(TErrorCode::Io, Format("%s: could not find codec parameters", fileName.c_str()));
        FFLogger().Log(this, llVerbose, r.Message());
        return r;
    }

    // The requested start is saved here because SeekToStart resets opt.startTime to 0.
    const int64_t seekStart = opt.startTime;
    const int64_t timestamp = SeekToStart(*this, ic, fileName);
    std::vector<const AVCodec*> decoders;
    if (TResult r = TakeStreamFacts(*this, ic, forcedDecoders, decoders); !r)
        return r;
    // totalDuration keeps the largest duration seen across the task's inputs.
    if (ic->duration > opt.totalDuration)
        opt.totalDuration = ic->duration;

    TInputFile in;
    in.Context = ic;
    // Example: inputTsOffset 0, timestamp 2500000 and copyTs off give a TsOffset of -2500000. With
    // copyTs on, the offset is inputTsOffset alone.
    in.TsOffset = opt.inputTsOffset - (opt.copyTs ? 0 : timestamp);
    in.SeekStart = seekStart;
    // The guard is released before the push, so ownership passes to inputFiles and the guard's
    // destructor does not close the context.
    guard.ic = nullptr;
    inputFiles.push_back(in);
    inputCodecs.insert(inputCodecs.end(), decoders.begin(), decoders.end());
    // The dump uses the new input's index, which is one less than the new count.
    if (opt.verbosity >= 0)
        av_dump_format(ic, InputCount() - 1, fileName.c_str(), 0);
    ClearPerInputOptions(opt);
    return {};
}

} // namespace kavlo
