/*
 * Builds output files and their streams from the option state, and tears them down again.
 * OpenOutputFile picks the muxer, decides which kinds of stream to add from the options, the
 * container and the open inputs, adds the streams with their encoders configured, then writes
 * metadata, opens the file and applies muxer options. Each Add*Stream consumes the pending
 * per-kind options, so they apply to one stream only. Any failure after the file entry is pushed
 * is unwound through RemoveLastOutput. Cleanup releases everything, and both paths delete files
 * this task created that cannot play.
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

// Containers whose index is written by the trailer: without it nothing can play the file.
bool NeedsTrailerToPlay(const AVOutputFormat* fmt) {
    if (!fmt || !fmt->name)
        return false;
    for (const char* name : {"mov", "mp4", "3gp", "3g2", "ipod", "psp", "ismv", "f4v"})
        if (std::strcmp(fmt->name, name) == 0)
            return true;
    return false;
}

// Whether what reached the disk opens as media: a disk that filled before the first buffer was
// flushed leaves an empty file, one that filled inside the header a file no reader opens.
bool OpensAsMedia(const std::string& fileName) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + fileName).c_str(), nullptr, nullptr) < 0)
        return false;
    const bool streams = ic->nb_streams > 0;
    avformat_close_input(&ic);
    return streams;
}

// A file this task created is removed when it holds nothing, or when a run that failed left it
// without its index or without a readable header: it cannot play and it takes the space the
// next file needs.
void RemoveIfUnusable(const TOutputFile& out) {
    if (!out.CreatedFile)
        return;
    const bool failed = out.Context && !out.Completed;
    const bool indexMissing = failed && NeedsTrailerToPlay(out.Context->oformat);
    if (!out.HoldsMedia || indexMissing || (failed && !OpensAsMedia(out.FileName)))
        std::remove(out.FileName.c_str());
}

const char* CodecKindText(bool encoder) {
    return encoder ? "encoder" : "decoder";
}

// Freeing happens under CodecLock so it is serialised with the other codec work that takes the
// same lock. The reference is nulled by avcodec_free_context.
void FreeEncoder(AVCodecContext*& ctx) {
    if (!ctx)
        return;
    std::lock_guard<std::mutex> lock(CodecLock());
    avcodec_free_context(&ctx);
}

// The sample aspect ratio that shows a frame of the given size at the display aspect ratio;
// numerator and denominator at most 255.
AVRational SampleAspectFor(double aspect, int width, int height) {
    // Example: aspect 16/9 at 720x576 gives 16/9*576/720 ≈ 1.4222, which av_d2q turns into 64/45.
    // Without a size, the frame is taken as 4:3. An aspect of 0 gives 0.
    double sar = width && height ? aspect * height / width : aspect * 3 / 4;
    return av_d2q(sar, 255);
}

// "start,end,q" entries separated by "/".
std::vector<RcOverride> ParseRcOverride(const std::string& text) {
    std::vector<RcOverride> entries;
    for (const std::string& item : Split(text, '/')) {
        int start = 0, end = 0, q = 0;
        char tail = 0;
        // The trailing %c makes extra text after the third number a fifth match count, so it is
        // refused like a missing field. Example: "0,100,2/101,200,-50" gives qscale 2 for frames
        // 0-100, and quality factor 0.5 for frames 101-200.
        if (std::sscanf(item.c_str(), "%d,%d,%d%c", &start, &end, &q, &tail) != 3)
            throw FFmpegException("error parsing rc_override");
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            o.quality_factor = -q / 100.0f;
        }
        entries.push_back(o);
    }
    return entries;
}

// The buffer comes from av_malloc because the encoder context takes it over and frees it. The
// source must hold at least 64 values, as ApplyMatrix ensures.
uint16_t* CopyMatrix(const std::vector<uint16_t>& m) {
    auto* out = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    if (out)
        std::copy(m.begin(), m.begin() + 64, out);
    return out;
}

// "2024-01-31T12:00:00.000000Z" of a Unix time, as muxers read "creation_time".
std::string Iso8601(int64_t seconds) {
    // gmtime_r yields UTC, which matches the "Z" suffix. Fractional seconds are always written as
    // zeros.
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
    return buf;
}

} // namespace

// Success with a null codec means no codec was named, or the name is an alias for the container's
// default. Callers then let the container choose. An experimental codec is refused unless
// strictness is at or below experimental. The message names a non-experimental codec with the same
// id when one exists.
TResult TCustomFFmpeg::FindCodec(const std::string& name, AVMediaType type, bool encoder, int strictness,
                                 const AVCodec*& codec, const AVOutputFormat* outputFormat) const {
    codec = nullptr;
    if (name.empty())
        return {};
    std::string lookup = encoder ? ResolveEncoderName(name, outputFormat) : name;
    if (lookup.empty())
        return {}; // an alias for the container's default encoder
    const AVCodec* found =
        encoder ? avcodec_find_encoder_by_name(lookup.c_str()) : avcodec_find_decoder_by_name(lookup.c_str());
    if (!found)
        return TResult::Fail(TErrorCode::NotFound,
                             Format("Unknown %s '%s'", CodecKindText(encoder), name.c_str()));
    if (found->type != type)
        return TResult::Fail(TErrorCode::InvalidArgument,
                             Format("Invalid %s type '%s'", CodecKindText(encoder), name.c_str()));
    if ((found->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
        std::string msg = Format("%s '%s' is experimental and might produce bad results.\r\n"
                                 "Add '-strict experimental' if you want to use it.",
                                 CodecKindText(encoder), found->name);
        const AVCodec* def = encoder ? avcodec_find_encoder(found->id) : avcodec_find_decoder(found->id);
        if (def && !(def->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
            msg += Format("\r\nOr use the non experimental %s '%s'.", CodecKindText(encoder), def->name);
        return TResult::Fail(TErrorCode::Unsupported, msg);
    }
    codec = found;
    return {};
}

// The requested format is kept when the codec lists it. Otherwise the codec's first listed format
// is taken.
void TCustomFFmpeg::ChooseSampleFormat(AVCodecContext* ctx, const AVCodec* codec) {
    if (!codec || !codec->sample_fmts)
        return;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == ctx->sample_fmt)
            return;
    ctx->sample_fmt = codec->sample_fmts[0];
}

// Picks the closest listed rate, and the earlier one on ties. Example: a request for 22050 against
// {44100, 48000, 32000} gives 32000, a distance of 9950.
void TCustomFFmpeg::ChooseSampleRate(AVCodecContext* ctx, const AVCodec* codec) {
    if (!codec || !codec->supported_samplerates || !codec->supported_samplerates[0])
        return;
    int best = codec->supported_samplerates[0];
    for (const int* p = codec->supported_samplerates; *p; ++p)
        if (std::abs(*p - ctx->sample_rate) < std::abs(best - ctx->sample_rate))
            best = *p;
    if (best != ctx->sample_rate)
        av_log(ctx, AV_LOG_WARNING, "Requested sampling rate unsupported using closest supported (%d)\n",
               best);
    ctx->sample_rate = best;
}

// The default rule keeps a listed format and otherwise takes the first listed one. MJPEG and DV
// are handled before it.
void TCustomFFmpeg::ChoosePixelFormat(AVCodecContext* ctx, const AVCodec* codec) {
    if (!codec || !codec->pix_fmts)
        return;
    bool listed = false;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE && !listed; ++p)
        listed = *p == ctx->pix_fmt;
    if (codec->id == AV_CODEC_ID_MJPEG) {
        bool limitedRange = ctx->pix_fmt == AV_PIX_FMT_YUV420P || ctx->pix_fmt == AV_PIX_FMT_YUV422P ||
                            ctx->pix_fmt == AV_PIX_FMT_YUV444P;
        if (limitedRange) {
            // Kept only when strictness allows it; the encoder lists these formats but refuses
            // them at normal strictness, so otherwise the full-range twin is taken.
            if (ctx->strict_std_compliance < FF_COMPLIANCE_NORMAL)
                return;
            ctx->pix_fmt = ctx->pix_fmt == AV_PIX_FMT_YUV420P   ? AV_PIX_FMT_YUVJ420P
                           : ctx->pix_fmt == AV_PIX_FMT_YUV422P ? AV_PIX_FMT_YUVJ422P
                                                                : AV_PIX_FMT_YUVJ444P;
            return;
        }
    }
    if (codec->id == AV_CODEC_ID_DVVIDEO) {
        // A DV frame size and rate fix the pixel format; take the listed one that has a profile.
        if (av_dv_codec_profile2(ctx->width, ctx->height, ctx->pix_fmt, ctx->framerate))
            return;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (av_dv_codec_profile2(ctx->width, ctx->height, *p, ctx->framerate)) {
                ctx->pix_fmt = *p;
                return;
            }
    }
    if (!listed)
        ctx->pix_fmt = codec->pix_fmts[0];
}

// An id of 0 means no program is selected. The id is cleared once found, so it applies only to the
// input being opened now. Every stream is discarded, then only the wanted program's streams are
// turned back on.
TResult TCustomFFmpeg::SelectProgram(AVFormatContext* ic) {
    if (!opt.programId)
        return {};
    AVProgram* wanted = nullptr;
    // When several programs share the id, the last one found is used.
    for (unsigned i = 0; i < ic->nb_programs; ++i)
        if (ic->programs[i]->id == opt.programId)
            wanted = ic->programs[i];
    if (!wanted)
        return TResult::Fail(TErrorCode::NotFound, "Specified program id not found");
    opt.programId = 0;
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    for (unsigned i = 0; i < ic->nb_programs; ++i) {
        AVProgram* p = ic->programs[i];
        if (p != wanted) {
            p->discard = AVDISCARD_ALL;
            continue;
        }
        for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
            ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
    }
    return {};
}

// Frees the encoders of the last file's streams, closes its writer and checks whether to delete
// the file. The deletion check reads the context, so it runs before the context is freed. A muxer
// with AVFMT_NOFILE owns no writer here.
void TCustomFFmpeg::RemoveLastOutput() {
    int index = OutputCount() - 1;
    if (index < 0)
        return;
    for (auto it = outputStreams.begin(); it != outputStreams.end();)
        if (it->FileIndex == index) {
            FreeEncoder(it->Encoder);
            it = outputStreams.erase(it);
        } else {
            ++it;
        }
    TOutputFile& out = outputFiles.back();
    if (out.Context && out.Context->pb && !(out.Context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&out.Context->pb);
    RemoveIfUnusable(out);
    avformat_free_context(out.Context);
    outputFiles.pop_back();
}

namespace {

// The muxer: the one the option f forces (consumed), else the one the file name suggests.
TResult ChooseOutputFormat(TOptionState& opt, const std::string& fileName, const AVOutputFormat*& fmt) {
    if (!opt.forcedFormat.empty()) {
        std::string name = opt.forcedFormat;
        opt.forcedFormat.clear();
        fmt = av_guess_format(name.c_str(), nullptr, nullptr);
        if (!fmt)
            return TResult::Fail(
                TErrorCode::NotFound,
                Format("Requested output format '%s' is not a suitable output format", name.c_str()));
        return {};
    }
    fmt = av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!fmt)
        return TResult::Fail(TErrorCode::NotFound,
                             Format("Unable to find a suitable output format for '%s'", fileName.c_str()));
    return {};
}

// Why a picture or sound stream cannot be read at all; empty when it can.
std::string UnreadableReason(const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO)
        return {};
    if (par->codec_id == AV_CODEC_ID_NONE)
        return "it has no sample description the libraries know";
    if (!avcodec_find_decoder(par->codec_id))
        return std::string("the libraries have no decoder for ") + avcodec_get_name(par->codec_id);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
        return "its sample rate or channel count is unknown";
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0))
        return "its picture size is unknown";
    return {};
}

// The kinds of stream the inputs hold.
TResult InputStreamKinds(const std::vector<TInputFile>& inputs, TStreamKinds& kinds) {
    for (const TInputFile& in : inputs)
        for (unsigned i = 0; i < in.Context->nb_streams; ++i)
            switch (in.Context->streams[i]->discard == AVDISCARD_ALL ? AVMEDIA_TYPE_ATTACHMENT
                                                                       : in.Context->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                kinds.video = true;
                break;
            case AVMEDIA_TYPE_AUDIO:
                kinds.audio = true;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                kinds.subtitle = true;
                break;
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
                break;
            default:
                return TResult::Fail(TErrorCode::InvalidArgument,
                                     "check_audio_video_sub_inputs fail: invalid codec_type of input file");
            }
    return {};
}

} // namespace

// Returns the new number of outputs on success, or -1. setupError always takes the result's
// message, and callers read the reason from it.
int TCustomFFmpeg::OpenOutput(const std::string& fileName) {
    const TResult r = OpenOutputFile(fileName);
    setupError = r.Message();
    return r ? OutputCount() : -1;
}

// A kind is wanted when it is copied, when the container has a default codec for it, or when a
// codec is named. With inputs open, it must also exist among the non-discarded input streams.
// Disable options and subtitle fit can then remove it.
TResult TCustomFFmpeg::OutputStreamKinds(const AVOutputFormat* fmt, AVFormatContext* oc,
                                         const std::string& fileName, TStreamKinds& use) {
    use.video = opt.videoStreamCopy || fmt->video_codec != AV_CODEC_ID_NONE || !opt.videoCodecName.empty();
    use.audio = opt.audioStreamCopy || fmt->audio_codec != AV_CODEC_ID_NONE || !opt.audioCodecName.empty();
    use.subtitle =
        opt.subtitleStreamCopy || fmt->subtitle_codec != AV_CODEC_ID_NONE || !opt.subtitleCodecName.empty();
    if (!inputFiles.empty()) {
        // This runs before the kinds are counted, so that a stream left out here no longer counts.
        LeaveOutUnreadableStreams(fileName);
        TStreamKinds has;
        if (TResult r = InputStreamKinds(inputFiles, has); !r)
            return r;
        use.video = use.video && has.video;
        use.audio = use.audio && has.audio;
        use.subtitle = use.subtitle && has.subtitle;
    }
    if (opt.videoDisable)
        use.video = false;
    if (opt.audioDisable)
        use.audio = false;
    if (opt.subtitleDisable)
        use.subtitle = false;
    PlanStreamCopies(oc, use);
    if (use.subtitle && !opt.subtitleStreamCopy && !AnySubtitleFits(oc, fileName))
        use.subtitle = false;
    return {};
}

// A track that cannot be read beside one that can is left out, with the reason, so that the rest
// of the file converts; when nothing can be read, the file fails as a whole later.
void TCustomFFmpeg::LeaveOutUnreadableStreams(const std::string& fileName) {
    // The first pass only checks that at least one audio or video stream is readable. Without one,
    // nothing is discarded and the failure comes later.
    bool anyReadable = false;
    for (const TInputFile& in : inputFiles)
        for (unsigned i = 0; i < in.Context->nb_streams; ++i) {
            const AVStream* st = in.Context->streams[i];
            const AVMediaType type = st->codecpar->codec_type;
            anyReadable = anyReadable || ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
                                          st->discard != AVDISCARD_ALL && UnreadableReason(st).empty());
        }
    if (!anyReadable)
        return;
    for (size_t f = 0; f < inputFiles.size(); ++f)
        for (unsigned i = 0; i < inputFiles[f].Context->nb_streams; ++i) {
            AVStream* st = inputFiles[f].Context->streams[i];
            const std::string reason = UnreadableReason(st);
            if (reason.empty() || st->discard == AVDISCARD_ALL)
                continue;
            st->discard = AVDISCARD_ALL;
            FFLogger().Log(this, llWarning,
                           Format("%s stream #%d.%d left out of %s: %s",
                                  st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? "Sound" : "Picture",
                                  static_cast<int>(f), static_cast<int>(i), fileName.c_str(), reason.c_str()));
        }
}

// Kinds are added in the order video, audio, subtitle. An exception from an adder becomes a failed
// result. Streams added before it stay until the caller unwinds with RemoveLastOutput.
TResult TCustomFFmpeg::AddOutputStreams(int index, const TStreamKinds& use) {
    struct TStep {
        bool use;
        void (TCustomFFmpeg::*add)(int);
        const char* failure;
    };
    for (const TStep& step :
         {TStep{use.video, &TCustomFFmpeg::AddVideoStream, "new_video_stream fail: %s"},
          TStep{use.audio, &TCustomFFmpeg::AddAudioStream, "new_audio_stream fail: %s"},
          TStep{use.subtitle, &TCustomFFmpeg::AddSubtitleStream, "new_subtitle_stream fail: %s"}}) {
        if (!step.use)
            continue;
        try {
            (this->*step.add)(index);
        } catch (const std::exception& e) {
            return TResult::Fail(TErrorCode::InvalidArgument, Format(step.failure, e.what()));
        }
    }
    return {};
}

void TCustomFFmpeg::SetOutputMetadata(AVFormatContext* oc) {
    if (opt.recordingTimestamp)
        av_dict_set(&oc->metadata, "creation_time", Iso8601(opt.recordingTimestamp).c_str(), 0);
    // av_dict_set with flags 0 overwrites. Walking the list backwards therefore lets the first
    // value given for a key win. The list is cleared so the next output starts without it, while
    // the creation time stays for the next output too.
    for (auto it = opt.metadata.rbegin(); it != opt.metadata.rend(); ++it)
        av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    opt.metadata.clear();
}

// CreatedFile is set only after avio_open succeeds. A refused or failed open therefore never leads
// RemoveIfUnusable to delete a file this task did not make.
TResult TCustomFFmpeg::OpenOutputIo(const AVOutputFormat* fmt, AVFormatContext* oc,
                                    const std::string& fileName, const std::string& url) {
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(fileName.c_str()))
        return TResult::Fail(TErrorCode::InvalidArgument, ErrorText(fileName, AVERROR(EDOM)));
    if (fmt->flags & AVFMT_NOFILE)
        return {};
    // The special-file and existing-file checks apply only to names that NeedUnicodeURL marks as
    // local.
    const bool local = NeedUnicodeURL(fileName);
    if (const std::string special = SpecialFileReason(fileName); local && !special.empty())
        return TResult::Fail(TErrorCode::Io, special);
    // Never write over a file that is already there: only what this task creates is its own.
    if (local && FileSizeOf(fileName) >= 0)
        return TResult::Fail(TErrorCode::Io, ErrorText(fileName, AVERROR(EEXIST)));
    const int ret = avio_open(&oc->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0)
        return TResult::Fail(TErrorCode::Io, ErrorText(fileName, ret));
    outputFiles.back().CreatedFile = local;
    return {};
}

// Seconds become microseconds: a preload of 0.44 becomes 440000. Preload and loop are set only
// when the muxer has options by those names. The generic format options are copied last, so they
// can override these.
void TCustomFFmpeg::ApplyMuxerOptions(AVFormatContext* oc) {
    oc->max_delay = static_cast<int>(std::lrint(opt.muxMaxDelay * 1000000.0));
    if (oc->priv_data && av_opt_find(oc->priv_data, "preload", nullptr, 0, 0))
        av_opt_set_int(oc->priv_data, "preload", std::lrint(opt.muxPreload * 1000000.0), 0);
    if (oc->priv_data && av_opt_find(oc->priv_data, "loop", nullptr, 0, 0))
        av_opt_set_int(oc->priv_data, "loop", opt.loopOutput, 0);
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    CopyGenericFormatOptions(oc, AV_OPT_FLAG_ENCODING_PARAM);
}

// Init must have created the option contexts first, or this throws and does not return a failure.
TResult TCustomFFmpeg::OpenOutputFile(const std::string& fileName) {
    pendingOutputName_.clear();
    if (!codecOpts_[0])
        throw FFmpegException("The task has no option state (Init was not called)");
    if (OutputCount() >= kMaxFiles)
        return TResult::Fail(TErrorCode::Limit, Format("max output files %d reached", kMaxFiles));
    const AVOutputFormat* fmt = nullptr;
    if (TResult r = ChooseOutputFormat(opt, fileName, fmt); !r)
        return r;
    AVFormatContext* oc = nullptr;
    // Nothing is pushed to outputFiles yet, so a failure up to this point frees the context
    // directly and not through RemoveLastOutput.
    if (avformat_alloc_output_context2(&oc, fmt, nullptr, nullptr) < 0 || !oc)
        return TResult::Fail(TErrorCode::Library, "avformat_alloc_context failed");
    const std::string url = FileNameToURL(fileName);
    // av_strdup gives a copy that avformat_free_context releases. The URL is cut to at most 1024
    // characters.
    oc->url = av_strdup(url.substr(0, 1024).c_str());
    TStreamKinds use;
    if (TResult r = OutputStreamKinds(fmt, oc, fileName, use); !r) {
        avformat_free_context(oc);
        return r;
    }

    TOutputFile out;
    out.Context = oc;
    out.FileName = fileName;
    // The entry must exist before streams are added, because Add*Stream finds the context through
    // outputFiles.at(index).
    outputFiles.push_back(out);
    TResult r = AddOutputStreams(OutputCount() - 1, use);
    if (r) {
        try {
            AddOtherAudioTracks(OutputCount() - 1);
        } catch (const std::exception& e) {
            r = TResult::Fail(TErrorCode::InvalidArgument, Format("new_audio_stream fail: %s", e.what()));
        }
    }
    if (r) {
        SetOutputMetadata(oc);
        r = OpenOutputIo(fmt, oc, fileName, url);
    }
    if (!r) {
        RemoveLastOutput();
        return r;
    }
    ApplyMuxerOptions(oc);
    // Stream ids apply only to the output just opened. A failed open keeps them for the next
    // attempt.
    std::fill(std::begin(opt.streamIdMap), std::end(opt.streamIdMap), 0);
    return {};
}

namespace {

// Refuses a stream beyond the per-file limit; the index the new stream will get.
int NextStreamIndex(AVFormatContext* oc, int fileIndex) {
    if (oc->nb_streams >= static_cast<unsigned>(kMaxStreams))
        throw FFmpegException(
            Format("Too many streams in output file #%d (at most %d)", fileIndex, kMaxStreams));
    return static_cast<int>(oc->nb_streams);
}

// The muxer stream and the set-up entry of a new output stream. Everything that can be refused
// is checked before, so that a refusal never leaves a stream behind.
TOutputStreamSetup NewOutputStream(AVFormatContext* oc, int fileIndex, const int* streamIdMap,
                                   AVMediaType type, const AVCodec* codec) {
    AVCodecContext* enc = nullptr;
    if (codec) {
        enc = avcodec_alloc_context3(codec);
        if (!enc)
            throw FFmpegException("Could not alloc stream");
        // 0 lets libavcodec choose the thread count. The Add*Stream methods replace it with
        // codecThreads for every encoded stream.
        enc->thread_count = 0;
    }
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st) {
        avcodec_free_context(&enc);
        throw FFmpegException("Could not alloc stream");
    }
    // An id of 0 in the map means none was given, so the muxer's id stays.
    if (streamIdMap[st->index])
        st->id = streamIdMap[st->index];
    st->codecpar->codec_type = type;
    TOutputStreamSetup s;
    s.FileIndex = fileIndex;
    s.Index = st->index;
    s.Stream = st;
    s.Encoder = enc;
    s.Codec = codec;
    // A null codec marks the stream as a copy, and no encoder context is made for it.
    s.StreamCopy = codec == nullptr;
    return s;
}

// The encoder for a kind: by name (through FindCodec) or the container's proposal.
const AVCodec* ChooseEncoder(TCustomFFmpeg& task, const std::string& name, AVMediaType type,
                             AVFormatContext* oc, int outputIndex, int streamIndex, int strictness) {
    const AVCodec* codec = nullptr;
    if (TResult found = task.FindCodec(name, type, true, strictness, codec, oc->oformat); !found)
        throw FFmpegException(found.Message());
    if (codec)
        return codec;
    // When FindCodec returns no codec, the container's default for the URL and kind is used.
    AVCodecID id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
    codec = avcodec_find_encoder(id);
    if (!codec)
        throw FFmpegException(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", id,
                                     outputIndex, streamIndex, MediaTypeName(type).c_str()));
    return codec;
}

} // namespace

// The encoder is chosen and rc_override is parsed before NewOutputStream, so that a refusal adds
// no muxer stream.
void TCustomFFmpeg::AddVideoStream(int fileIndex) {
    AVFormatContext* oc = outputFiles.at(fileIndex).Context;
    int streamIndex = NextStreamIndex(oc, fileIndex);
    const AVCodec* codec = nullptr;
    std::vector<RcOverride> rcOverride;
    if (!opt.videoStreamCopy) {
        codec = ChooseEncoder(*this, opt.videoCodecName, AVMEDIA_TYPE_VIDEO, oc, fileIndex, streamIndex,
                              codecOpts_[AVMEDIA_TYPE_VIDEO]->strict_std_compliance);
        if (!opt.rcOverride.empty())
            rcOverride = ParseRcOverride(opt.rcOverride);
    }
    TOutputStreamSetup s = NewOutputStream(oc, fileIndex, opt.streamIdMap, AVMEDIA_TYPE_VIDEO, codec);
    AVStream* st = s.Stream;
    AVCodecContext* enc = s.Encoder;
    // The pending filter chain moves to this stream. The clear leaves the moved-from vector
    // definitely empty for the next stream.
    s.BitstreamFilters = std::move(opt.videoBitstreamFilters);
    opt.videoBitstreamFilters.clear();
    if (opt.videoCodecTag)
        st->codecpar->codec_tag = opt.videoCodecTag;
    // The stream is stored before the encoder is configured, so that from here on RemoveLastOutput
    // and Cleanup free the encoder.
    outputStreams.push_back(std::move(s)); // the task owns the encoder context from here on

    if (!enc) {
        // A copied stream gets only the aspect. Size, rate and format stay with the copy plan.
        st->sample_aspect_ratio = st->codecpar->sample_aspect_ratio =
            SampleAspectFor(opt.frameAspectRatio, opt.frameWidth, opt.frameHeight);
    } else {
        // Without a usable requested rate, 25 fps is assumed.
        AVRational rate = opt.frameRate.num > 0 && opt.frameRate.den > 0 ? opt.frameRate : AVRational{25, 1};
        if (opt.videoCodecTag)
            enc->codec_tag = opt.videoCodecTag;
        // The libx264 of the presets' generation started from other defaults than x264's own:
        // CAVLC, no 8x8 transform, no B-frames (nor pyramid or weighted bi-prediction), no
        // weighted P prediction. Options and presets override them; without that, a Baseline
        // preset (libx264-ipod) would give a High profile stream.
        if (std::string(codec->name) == "libx264") {
            enc->max_b_frames = 0;
            for (auto [name, value] : {std::pair{"coder", "0"},
                                       {"8x8dct", "0"},
                                       {"b-pyramid", "none"},
                                       {"weightb", "0"},
                                       {"mixed-refs", "0"},
                                       {"wpredp", "0"}})
                av_opt_set(enc->priv_data, name, value, 0);
            if (copyReplacedVideo_)
                av_opt_set(enc->priv_data, "crf", "20", 0);
        }
        CopyGenericCodecOptions(enc, AVMEDIA_TYPE_VIDEO,
                                AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        // After the generic options: a "flags" value of theirs must not undo the header flags.
        if ((opt.videoGlobalHeader & 1) ||
            (opt.videoGlobalHeader == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER)))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (opt.videoGlobalHeader & 2)
            enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        enc->thread_count = opt.codecThreads; // the threads option, not a generic one, decides
        // A codec with a fixed list of rates gets the closest one unless forceFps is set.
        if (codec->supported_framerates && !opt.forceFps)
            rate = codec->supported_framerates[av_find_nearest_q_idx(rate, codec->supported_framerates)];
        // The time base is the inverse of the rate: 30000/1001 gives 1001/30000.
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        enc->width = opt.frameWidth;
        enc->height = opt.frameHeight;
        enc->sample_aspect_ratio = st->sample_aspect_ratio =
            SampleAspectFor(opt.frameAspectRatio, opt.frameWidth, opt.frameHeight);
        enc->pix_fmt = static_cast<AVPixelFormat>(opt.framePixFmt);
        ChoosePixelFormat(enc, codec);

        if (opt.intraOnly)
            enc->gop_size = 0;
        if (opt.videoQScale != 0 || opt.sameQuality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * opt.videoQScale);
        }
        if (!opt.intraMatrix.empty())
            enc->intra_matrix = CopyMatrix(opt.intraMatrix);
        if (!opt.interMatrix.empty())
            enc->inter_matrix = CopyMatrix(opt.interMatrix);
        if (!rcOverride.empty()) {
            enc->rc_override =
                static_cast<RcOverride*>(av_malloc_array(rcOverride.size(), sizeof(RcOverride)));
            if (enc->rc_override) {
                std::copy(rcOverride.begin(), rcOverride.end(), enc->rc_override);
                enc->rc_override_count = static_cast<int>(rcOverride.size());
            }
        }
        // An unset initial occupancy becomes three quarters of the buffer: 1835008 gives 1376256.
        if (enc->rc_initial_buffer_occupancy == 0)
            enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
        // The option holds bits of precision and the encoder field holds the bits beyond 8, so 8
        // gives 0 and 10 gives 2.
        enc->intra_dc_precision = opt.intraDcPrecision - 8;
        if (opt.psnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (opt.pass == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (opt.pass == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
        st->time_base = enc->time_base;
        avcodec_parameters_from_context(st->codecpar, enc);
    }

    if (!opt.videoLanguage.empty())
        av_dict_set(&st->metadata, "language", opt.videoLanguage.c_str(), 0);
    // The per-kind options are reset after each stream, so they apply to this stream only.
    // Bitrate-style generic options stay in the option context.
    opt.videoLanguage.clear();
    opt.videoDisable = false;
    opt.videoCodecName.clear();
    opt.videoStreamCopy = false;
    opt.framePixFmt = AV_PIX_FMT_NONE;
}

void TCustomFFmpeg::AddAudioStream(int fileIndex) {
    AVFormatContext* oc = outputFiles.at(fileIndex).Context;
    int streamIndex = NextStreamIndex(oc, fileIndex);
    const AVCodec* codec = nullptr;
    if (!opt.audioStreamCopy)
        codec = ChooseEncoder(*this, opt.audioCodecName, AVMEDIA_TYPE_AUDIO, oc, fileIndex, streamIndex,
                              codecOpts_[AVMEDIA_TYPE_AUDIO]->strict_std_compliance);
    TOutputStreamSetup s = NewOutputStream(oc, fileIndex, opt.streamIdMap, AVMEDIA_TYPE_AUDIO, codec);
    AVStream* st = s.Stream;
    AVCodecContext* enc = s.Encoder;
    s.BitstreamFilters = std::move(opt.audioBitstreamFilters);
    opt.audioBitstreamFilters.clear();
    if (opt.audioCodecTag)
        st->codecpar->codec_tag = opt.audioCodecTag;
    outputStreams.push_back(std::move(s));

    // A copied stream gets the default layout for the requested channel count and the requested
    // rate, with no encoder checks.
    if (!enc) {
        av_channel_layout_uninit(&st->codecpar->ch_layout);
        av_channel_layout_default(&st->codecpar->ch_layout, opt.audioChannels);
        st->codecpar->sample_rate = opt.audioSampleRate;
    } else {
        if (opt.audioCodecTag)
            enc->codec_tag = opt.audioCodecTag;
        CopyGenericCodecOptions(enc, AVMEDIA_TYPE_AUDIO,
                                AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        enc->thread_count = opt.codecThreads;
        // A value at or below -99999 leaves quality-scale mode off.
        if (opt.audioQScale > -99999) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * opt.audioQScale);
        }
        av_channel_layout_uninit(&enc->ch_layout);
        // The layout mask is used only when its bit count equals the channel count. A 6-bit mask
        // with 2 channels falls back to the default stereo layout.
        if (opt.audioChannelLayout && av_popcount64(opt.audioChannelLayout) == opt.audioChannels)
            av_channel_layout_from_mask(&enc->ch_layout, opt.audioChannelLayout);
        else
            av_channel_layout_default(&enc->ch_layout, opt.audioChannels);
        enc->sample_fmt = static_cast<AVSampleFormat>(opt.audioSampleFmt);
        enc->sample_rate = opt.audioSampleRate;
        ChooseSampleFormat(enc, codec);
        ChooseSampleRate(enc, codec);
        // Audio counts time in samples, so 48000 Hz gives a time base of 1/48000. A rate of 0 or
        // less falls back to 1/1.
        enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
        st->time_base = enc->time_base;
        avcodec_parameters_from_context(st->codecpar, enc);
    }

    if (!opt.audioLanguage.empty())
        av_dict_set(&st->metadata, "language", opt.audioLanguage.c_str(), 0);
    opt.audioLanguage.clear();
    opt.audioDisable = false;
    opt.audioCodecName.clear();
    opt.audioStreamCopy = false;
}

// True as soon as one input subtitle stream suits the chosen encoder. Only when none suits are the
// reasons logged and the kind is dropped. With no input subtitle stream at all, the result is
// false with no log.
bool TCustomFFmpeg::AnySubtitleFits(AVFormatContext* oc, const std::string& fileName) {
    const AVCodec* codec = nullptr;
    const bool known = FindCodec(opt.subtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true,
                                 codecOpts_[AVMEDIA_TYPE_SUBTITLE]->strict_std_compliance, codec, oc->oformat)
                           .Succeeded();
    if (!known)
        return true; // the stream set-up reports the unknown name
    // With no named encoder, the one the container would guess is judged.
    const AVCodecID encoder =
        codec ? codec->id : av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_SUBTITLE);
    std::vector<std::string> unfit;
    for (size_t f = 0; f < inputFiles.size(); ++f) {
        const AVFormatContext* ic = inputFiles[f].Context;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVCodecParameters* par = ic->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_SUBTITLE)
                continue;
            if (SubtitleEncoderTakes(par->codec_id, encoder))
                return true;
            const AVCodecDescriptor* d = avcodec_descriptor_get(encoder);
            const bool textOnly = d && (d->props & AV_CODEC_PROP_TEXT_SUB);
            unfit.push_back(Format("Subtitle stream #%d.%d (%s) left out of %s: the %s encoder takes %s "
                                   "subtitles only",
                                   static_cast<int>(f), static_cast<int>(i), avcodec_get_name(par->codec_id),
                                   fileName.c_str(), avcodec_get_name(encoder),
                                   textOnly ? "text" : "picture"));
        }
    }
    for (const std::string& line : unfit)
        FFLogger().Log(this, llWarning, line);
    return false;
}

void TCustomFFmpeg::AddSubtitleStream(int fileIndex) {
    AVFormatContext* oc = outputFiles.at(fileIndex).Context;
    int streamIndex = NextStreamIndex(oc, fileIndex);
    const AVCodec* codec = nullptr;
    if (!opt.subtitleStreamCopy)
        codec = ChooseEncoder(*this, opt.subtitleCodecName, AVMEDIA_TYPE_SUBTITLE, oc, fileIndex, streamIndex,
                              codecOpts_[AVMEDIA_TYPE_SUBTITLE]->strict_std_compliance);
    TOutputStreamSetup s = NewOutputStream(oc, fileIndex, opt.streamIdMap, AVMEDIA_TYPE_SUBTITLE, codec);
    AVStream* st = s.Stream;
    AVCodecContext* enc = s.Encoder;
    s.BitstreamFilters = std::move(opt.subtitleBitstreamFilters);
    opt.subtitleBitstreamFilters.clear();
    if (opt.subtitleCodecTag)
        st->codecpar->codec_tag = opt.subtitleCodecTag;
    outputStreams.push_back(std::move(s));

    // A copied subtitle stream gets only its type and tag.
    if (enc) {
        if (opt.subtitleCodecTag)
            enc->codec_tag = opt.subtitleCodecTag;
        CopyGenericCodecOptions(enc, AVMEDIA_TYPE_SUBTITLE,
                                AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        enc->thread_count = opt.codecThreads;
        avcodec_parameters_from_context(st->codecpar, enc);
    }

    if (!opt.subtitleLanguage.empty())
        av_dict_set(&st->metadata, "language", opt.subtitleLanguage.c_str(), 0);
    opt.subtitleLanguage.clear();
    opt.subtitleDisable = false;
    opt.subtitleCodecName.clear();
    opt.subtitleStreamCopy = false;
}

// The stream always goes to the most recently opened output, so at least one output must exist.
void TCustomFFmpeg::NewStream(char kind) {
    if (outputFiles.empty())
        throw FFmpegException("At least one output file must be specified");
    int index = OutputCount() - 1;
    if (kind == 'v')
        AddVideoStream(index);
    else if (kind == 'a')
        AddAudioStream(index);
    else
        AddSubtitleStream(index);
}

// Each writer is closed before RemoveIfUnusable, so the file is complete on disk when it is tested
// or deleted. The inputs are closed after the outputs. The pending codec names, languages and
// stats name are cleared so the next run starts from the defaults.
void TCustomFFmpeg::Cleanup() {
    FreeOptionContexts();
    for (TOutputStreamSetup& s : outputStreams)
        FreeEncoder(s.Encoder);
    outputStreams.clear();
    for (TOutputFile& out : outputFiles) {
        if (out.Context && out.Context->pb && !(out.Context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&out.Context->pb);
        RemoveIfUnusable(out);
        if (out.Context) {
            avformat_free_context(out.Context);
            out.Context = nullptr;
        }
    }
    outputFiles.clear();
    for (TInputFile& in : inputFiles)
        avformat_close_input(&in.Context);
    inputFiles.clear();
    inputCodecs.clear();
    opt.vstatsFileName.clear();
    opt.videoCodecName.clear();
    opt.audioCodecName.clear();
    opt.subtitleCodecName.clear();
    opt.rcOverride.clear();
    opt.tvStandard.clear();
    opt.videoLanguage.clear();
    opt.audioLanguage.clear();
    opt.subtitleLanguage.clear();
    opt.subtitleCodecTag = 0;
    FrameHookRelease(hookModules);
}

} // namespace kavlo
