// The transcoder's set-up: the input and output stream tables, stream mapping, stream copy and
// encoder preparation, codec opening, bitstream filters, metadata, chapters and the headers.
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

namespace {

// How many frames a stream holds: the container's count when it keeps one, else an estimate
// from the stream's duration. Matroska and WebM keep neither in the stream header; their muxers
// write both as track statistics tags, which the demuxer hands on as stream metadata. Only when
// nothing says how long the stream is does the file's duration stand in. (The installed
// libraries keep the count of frames seen while probing to themselves.)
int64_t StreamFrameCount(const AVFormatContext* ic, const AVStream* st) {
    if (st->nb_frames > 0)
        return st->nb_frames;
    if (const int64_t tagged = TaggedFrameCount(st); tagged > 0)
        return tagged;
    double seconds = 0;
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        seconds = st->duration * av_q2d(st->time_base);
    else if (const double tagged = TaggedDurationSeconds(st); tagged > 0)
        seconds = tagged;
    else if (ic->duration > 0)
        seconds = ic->duration / static_cast<double>(AV_TIME_BASE);
    const AVCodecParameters* par = st->codecpar;
    double perSecond = 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num && st->avg_frame_rate.den)
        perSecond = av_q2d(st->avg_frame_rate);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
        perSecond = static_cast<double>(par->sample_rate) / std::max(par->frame_size, 1024);
    else if (seconds > 0)
        perSecond = 1;
    return static_cast<int64_t>(seconds * perSecond);
}

} // namespace

// Runs the whole set-up once, in an order each step relies on. The input tables come first because
// the map checks and source choice index into them. Each output is then prepared as a copy or an
// encode, with two-pass logs for encoded streams. Decoders open before encoders, then the clocks,
// bitstream filters, metadata, chapters and headers follow. setUpDone_ is set only after every
// step has passed, since any failing step stops in Fail.
void TTranscoder::SetUp() {
    encPkt_ = av_packet_alloc();
    audioOut_ = av_frame_alloc();
    // Both buffers serve the whole run; without them no packet can be encoded or audio frame
    // produced, so set-up stops here.
    if (!encPkt_ || !audioOut_)
        Fail("av_mallocz fail");
    BuildInputTables();
    CheckOutputsAndMaps();
    SelectSources();
    for (auto& ost : osts_) {
        auto& ist = ists_[ost.Source];
        const AVCodecParameters* ipar = ist.Stream->codecpar;
        // Tags already set on the output stream by the options win over the source's tags of the
        // same name.
        av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
        ost.Stream->disposition =
            ost.Copy ? ist.Stream->disposition : EncodedStreamDisposition(ist.Stream->disposition);
        // An encoded attached picture (cover art) is marked as a still; haveStills_ records that
        // at least one output carries one.
        if (!ost.Copy && ipar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ost.StillPicture = haveStills_ = true;
        if (ost.Copy) {
            PrepareStreamCopy(ost, ist);
            StartSmartCut(ost, ist);
        } else {
            // These two fields are carried over before PrepareEncoding, which may later clear
            // bits_per_raw_sample when a scaler will change the format.
            ost.Encoder->bits_per_raw_sample = ipar->bits_per_raw_sample;
            ost.Encoder->chroma_sample_location = ipar->chroma_location;
            PrepareEncoding(ost, ist);
        }
    }
    // The index passed is the stream's position across all outputs, which becomes part of the
    // two-pass log file name.
    for (size_t i = 0; i < osts_.size(); ++i)
        if (osts_[i].EncodingNeeded)
            PrepareTwoPass(osts_[i], static_cast<int>(i));
    // Decoders first: a subtitle encoder takes its style header from the decoder.
    OpenDecoders();
    // Encoders open after decoders because OpenEncoders copies the subtitle style header from the
    // opened decoder.
    OpenEncoders();
    // A reordering decoder's first frames come out late; start the clock before zero by that much.
    for (auto& ist : ists_) {
        // Only video decoders with a known average frame rate get a negative start; every other
        // stream starts at zero.
        const AVRational fr = ist.Stream->avg_frame_rate;
        // Worked example: has_b_frames 2 at 25 fps gives -2 * 1000000 / 25 = -80000 microseconds,
        // so the first frames come out at time zero.
        if (ist.Decoder && fr.num && fr.den && ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO)
            ist.Pts = -static_cast<int64_t>(ist.Decoder->has_b_frames * AV_TIME_BASE / av_q2d(fr));
        else
            ist.Pts = 0;
        // No next timestamp is known until the first packet or frame arrives; IsStart marks the
        // stream as not yet begun.
        ist.NextPts = AV_NOPTS_VALUE;
        ist.IsStart = true;
    }
    // Filters are set up after the encoders open, because each chain starts from the output
    // stream's final codec parameters and time base.
    SetUpBitstreamFilters();
    CopyMetaDataMaps();
    CopyChapters();
    // Headers are written last, once streams, tags and chapters are complete; muxers read them
    // when writing the header.
    WriteHeaders();
    LogStreamMapping();
    setUpDone_ = true;
}

// Flattens every input file's streams into one table, ists_, and records for each file where its
// streams begin in it.
void TTranscoder::BuildInputTables() {
    int first = 0;
    for (size_t f = 0; f < job_.Inputs.size(); ++f) {
        AVFormatContext* ic = job_.Inputs[f].Context;
        TInputFileState file;
        // FirstStream is the running total of earlier files' streams: with 2 streams in file 0 and
        // 3 in file 1, stream #1.1 is ists_[2 + 1] = ists_[3].
        file.FirstStream = first;
        file.StreamCount = static_cast<int>(ic->nb_streams);
        files_.push_back(file);
        for (unsigned s = 0; s < ic->nb_streams; ++s) {
            TInputStreamState ist;
            ist.FileIndex = static_cast<int>(f);
            ist.StreamIndex = static_cast<int>(s);
            ist.Stream = ic->streams[s];
            if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                // Only video streams carry a rotation and an upright filter chain; PrepareEncoding
                // later swaps width and height for 90 and 270 degrees.
                ist.Rotation = StreamOrientation(ist.Stream).ClockwiseDegrees();
                ist.UprightChain = UprightFilterChain(ist.Stream);
            }
            // Under rate emulation each stream records the wall-clock time at set-up as its start.
            if (opt_.RateEmulation)
                ist.Start = av_gettime();
            ists_.push_back(ist);
        }
        first += file.StreamCount;
    }
}

// Checks that every output has streams and that any explicit maps are valid, then builds one
// output state per output stream.
void TTranscoder::CheckOutputsAndMaps() {
    size_t count = 0;
    for (size_t f = 0; f < job_.Outputs.size(); ++f) {
        AVFormatContext* oc = job_.Outputs[f].Context;
        // An output with no streams stops the run; the message names the reason given by the input
        // summaries when there is one.
        if (oc->nb_streams == 0) {
            av_dump_format(oc, static_cast<int>(f), ShownName(oc).c_str(), 1);
            const std::string reason = NoStreamReason(InputSummaries());
            Fail(reason.empty() ? Format("Output file #%d does not contain any stream", static_cast<int>(f))
                                : "Nothing could be converted: " + reason);
        }
        count += oc->nb_streams;
    }
    // Maps are all-or-nothing: when any are given there must be exactly one per output stream,
    // counted across all outputs in order.
    if (!job_.StreamMaps.empty() && job_.StreamMaps.size() != count)
        Fail("Number of stream maps must match number of output streams");
    const int nbInputs = static_cast<int>(files_.size());
    for (const auto& m : job_.StreamMaps) {
        // Each map's source and sync stream must lie inside its file's stream range, so the
        // FirstStream + Stream sums in SelectSources stay inside ists_.
        if (m.File < 0 || m.File >= nbInputs || m.Stream < 0 || m.Stream >= files_[m.File].StreamCount)
            Fail(Format("Could not find input stream #%d.%d", m.File, m.Stream));
        if (m.SyncFile < 0 || m.SyncFile >= nbInputs || m.SyncStream < 0 ||
            m.SyncStream >= files_[m.SyncFile].StreamCount)
            Fail(Format("Could not find sync stream #%d.%d", m.SyncFile, m.SyncStream));
    }
    for (size_t f = 0; f < job_.Outputs.size(); ++f) {
        auto& out = job_.Outputs[f];
        for (unsigned s = 0; s < out.Context->nb_streams; ++s) {
            TOutputStreamState ost;
            ost.FileIndex = static_cast<int>(f);
            ost.Index = static_cast<int>(s);
            ost.Stream = out.Context->streams[s];
            if (s < out.Streams.size()) {
                // A stream marked copy, or one with no encoder, is copied; output streams beyond
                // the configured list are always copied.
                ost.Encoder = out.Streams[s].Copy ? nullptr : out.Streams[s].Encoder;
                ost.ForcedEncoder = out.Streams[s].ForcedEncoder;
                ost.Copy = out.Streams[s].Copy || !out.Streams[s].Encoder;
            } else {
                ost.Copy = true;
            }
            osts_.push_back(ost);
        }
    }
}

// Picks one input stream as each output's source, from the explicit maps in order when given,
// otherwise by ranking the inputs of the same media type.
void TTranscoder::SelectSources() {
    size_t mapIndex = 0;
    for (auto& ost : osts_) {
        AVFormatContext* oc = job_.Outputs[ost.FileIndex].Context;
        const AVMediaType type = OutputType(ost.Stream, ost.Encoder);
        // mapIndex advances once per output stream, which is why CheckOutputsAndMaps demands
        // exactly one map per output stream.
        if (!job_.StreamMaps.empty()) {
            const TStreamMap& m = job_.StreamMaps[mapIndex++];
            const int src = files_[m.File].FirstStream + m.Stream;
            const AVMediaType itype = ists_[src].Stream->codecpar->codec_type;
            // A mapped input must have the same media type as the output stream, for example no
            // audio input feeding a video output.
            if (itype != type) {
                av_dump_format(oc, ost.FileIndex, ShownName(oc).c_str(), 1);
                Fail(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.File, m.Stream,
                            TypeName(itype).c_str(), ost.FileIndex, ost.Index, TypeName(type).c_str()));
            }
            ost.Source = src;
            ost.SyncSource = files_[m.SyncFile].FirstStream + m.SyncStream;
        } else {
            int best = -1;
            int64_t bestFrames = -1;
            // -2 means the library has not been asked yet; -1 is the library's own "none found"
            // answer, so it cannot serve as the marker.
            int libraryChoice = -2; // asked for only when two streams rank the same
            // For subtitles with an encoder, only inputs whose subtitle codec that encoder can
            // take are eligible; every other type always fits.
            const auto fits = [&](const TInputStreamState& ist) {
                return type != AVMEDIA_TYPE_SUBTITLE || !ost.Encoder ||
                       SubtitleEncoderTakes(ist.Stream->codecpar->codec_id, ost.Encoder->codec_id);
            };
            for (size_t j = 0; j < ists_.size(); ++j) {
                const auto& ist = ists_[j];
                // Only streams still marked Discard are ranked. A chosen source is cleared at the
                // end of this loop, so later outputs skip streams already taken.
                if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
                    ist.Stream->codecpar->codec_type != type || !fits(ist))
                    continue;
                // With a program id set, a stream is ranked only if a program with that id in its
                // file lists its index.
                if (opt_.ProgramId) {
                    AVFormatContext* ic = job_.Inputs[ist.FileIndex].Context;
                    bool inProgram = false;
                    for (unsigned p = 0; p < ic->nb_programs && !inProgram; ++p) {
                        const AVProgram* prog = ic->programs[p];
                        if (prog->id != opt_.ProgramId)
                            continue;
                        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
                            if (static_cast<int>(prog->stream_index[k]) == ist.StreamIndex)
                                inProgram = true;
                    }
                    if (!inProgram)
                        continue;
                }
                AVFormatContext* ic = job_.Inputs[ist.FileIndex].Context;
                const int64_t frames = StreamFrameCount(ic, ist.Stream);
                // A tie in frame count with the current best from the same file is settled by the
                // library's own best-stream choice. That choice is asked once per tie and wins
                // only if it names this stream.
                if (frames == bestFrames && ists_[best].FileIndex == ist.FileIndex) {
                    if (libraryChoice == -2)
                        libraryChoice = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
                    if (libraryChoice == ist.StreamIndex)
                        best = static_cast<int>(j);
                } else if (frames > bestFrames) {
                    bestFrames = frames;
                    best = static_cast<int>(j);
                    libraryChoice = -2;
                }
            }
            // Fallback when nothing ranked: the last stream of the right type that is not fully
            // discarded and fits, even one already used by another output. It is skipped when a
            // program id is set.
            if (best < 0 && !opt_.ProgramId) {
                for (size_t j = 0; j < ists_.size(); ++j) {
                    const auto& ist = ists_[j];
                    if (ist.Stream->codecpar->codec_type == type && ist.Stream->discard != AVDISCARD_ALL &&
                        fits(ist))
                        best = static_cast<int>(j);
                }
            }
            if (best < 0) {
                av_dump_format(oc, ost.FileIndex, ShownName(oc).c_str(), 1);
                Fail(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.FileIndex,
                            ost.Index, TypeName(type).c_str()));
            }
            // Without maps a stream is its own sync source.
            ost.Source = best;
            ost.SyncSource = best;
        }
        // Marks the chosen input as in use, so it is read and no longer ranked in the first pass
        // for later outputs.
        ists_[ost.Source].Discard = false;
    }
}

// Sets an output stream up to take the input's packets unchanged, copying codec parameters, timing
// and side data, and refusing options that need decoded frames.
void TTranscoder::PrepareStreamCopy(TOutputStreamState& ost, TInputStreamState& ist) {
    const AVCodecParameters* ipar = ist.Stream->codecpar;
    AVCodecParameters* opar = ost.Stream->codecpar;
    const AVOutputFormat* ofmt = job_.Outputs[ost.FileIndex].Context->oformat;
    // The extradata size plus padding must fit in an int before the parameters are copied.
    if (static_cast<uint64_t>(ipar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
        Fail("icodec.extradata_size is invalid (too large)");
    // A codec tag set on the output beforehand is kept across the copy, which would otherwise
    // overwrite it.
    const uint32_t requestedTag = opar->codec_tag;
    if (avcodec_parameters_copy(opar, ipar) < 0)
        Fail("av_mallocz fail");
    if (requestedTag) {
        opar->codec_tag = requestedTag;
    } else {
        const AVCodecTag* const* tags = ofmt->codec_tag;
        unsigned int tag = 0;
        // The input's tag is kept when the format has no tag table, when the table maps that tag
        // back to the same codec, or when the table has no tag for the codec. Otherwise it is
        // cleared to zero.
        if (!tags || av_codec_get_id(tags, ipar->codec_tag) == ipar->codec_id ||
            !av_codec_get_tag2(tags, ipar->codec_id, &tag))
            opar->codec_tag = ipar->codec_tag;
        else
            opar->codec_tag = 0;
    }
    // A copied stream keeps the input's time base and rates, since its packet timestamps are not
    // rewritten here.
    ost.Stream->time_base = ist.Stream->time_base;
    ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
    ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
    switch (ipar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Any volume other than 256 needs decoded samples, which a copy never has.
        if (opt_.AudioVolume != 256)
            Fail("-acodec copy and -vol are incompatible (frames are not decoded)");
        // block_align is cleared for MP3 with a value of 1 and for every AC-3 stream, so the muxer
        // does not take it as a fixed packet size.
        if ((opar->block_align == 1 && opar->codec_id == AV_CODEC_ID_MP3) ||
            opar->codec_id == AV_CODEC_ID_AC3)
            opar->block_align = 0;
        break;
    case AVMEDIA_TYPE_VIDEO:
        // A hook needs decoded pictures, so video copy with a hook stops set-up.
        if (job_.Callbacks.CustomHook)
            Fail("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (opt_.HookModulesActive)
            Fail("-vcodec copy and -vhook are incompatible (frames are not decoded)");
        // A preview shows encoded pictures; a copied stream has none, so the window shows the
        // source's own picture instead and the copy goes on.
        // The stored picture is the source's, not the upright one the set-up sized for: its
        // pixels keep their own shape.
        ost.Stream->sample_aspect_ratio =
            ist.Stream->sample_aspect_ratio.num ? ist.Stream->sample_aspect_ratio : ipar->sample_aspect_ratio;
        // The picture is not touched, so the rotation must travel with it for players to apply;
        // so do the mastering display, light level and Dolby Vision records of HDR footage.
        for (int i = 0; i < ist.Stream->nb_side_data; ++i) {
            // Each stream side data record is duplicated into the output stream; a record whose
            // allocation fails is skipped, not fatal.
            const AVPacketSideData& sd = ist.Stream->side_data[i];
            uint8_t* dst = av_stream_new_side_data(ost.Stream, sd.type, sd.size);
            if (dst)
                std::memcpy(dst, sd.data, sd.size);
        }
        break;
    // Subtitles need no extra preparation; any other media type cannot be copied.
    case AVMEDIA_TYPE_SUBTITLE:
        break;
    default:
        Fail("invalid codec_type of output stream");
    }
}

// Marks the source for decoding and the output for encoding, and works out whether audio needs
// resampling and what video conversion, crop and colour work the encoder's settings call for.
void TTranscoder::PrepareEncoding(TOutputStreamState& ost, TInputStreamState& ist) {
    AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* ipar = ist.Stream->codecpar;
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Audio is resampled when the rates differ, or whenever AudioSync is above 1, even at
        // equal rates.
        ost.AudioResample = enc->sample_rate != ipar->sample_rate || opt_.AudioSync > 1;
        ist.DecodingNeeded = true;
        ost.EncodingNeeded = true;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        ist.DecodingNeeded = true;
        ost.EncodingNeeded = true;
        break;
    case AVMEDIA_TYPE_VIDEO: {
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            Fail("Video pixel format is unknown, stream cannot be encoded");
        // The frames reach the output upright, so the sizes seen here are the upright ones.
        int srcW = ipar->width;
        int srcH = ipar->height;
        // Example: a 1920x1080 stream rotated 90 degrees is sized here as 1080x1920.
        if (ist.Rotation == 90 || ist.Rotation == 270)
            std::swap(srcW, srcH);
        // A stream whose probe decoded no picture has no known format yet: the graph is built for
        // the common one and rebuilt for whatever the first decoded frame really is.
        const int srcFmt = ipar->format >= 0 ? ipar->format : AV_PIX_FMT_YUV420P;
        // Any non-zero crop band turns cropping on; the original bands are kept beside the working
        // ones.
        ost.VideoCrop = (opt_.CropTop | opt_.CropBottom | opt_.CropLeft | opt_.CropRight) != 0;
        if (ost.VideoCrop) {
            ost.TopBand = ost.OriginalTopBand = opt_.CropTop;
            ost.BottomBand = ost.OriginalBottomBand = opt_.CropBottom;
            ost.LeftBand = ost.OriginalLeftBand = opt_.CropLeft;
            ost.RightBand = ost.OriginalRightBand = opt_.CropRight;
        }
        // Example: cropping 8 from the left and 8 from the right of a 1080-wide upright picture
        // leaves 1064.
        const int cropW = srcW - ost.LeftBand - ost.RightBand;
        const int cropH = srcH - ost.TopBand - ost.BottomBand;
        // With user filters the filter graph sets the size, so the encoder's size is only evened
        // when there are none.
        if (opt_.VideoFilters.empty())
            EvenEncoderSize(ost);
        // Any difference in the cropped size or pixel format from the encoder's settings needs a
        // scaler, for example 1064x1920 into 720x1280.
        ost.VideoResample = cropW != enc->width || cropH != enc->height || srcFmt != enc->pix_fmt;
        ost.ResampleWidth = cropW;
        ost.ResampleHeight = cropH;
        ost.ResampleFormat = srcFmt;
        ost.OriginalWidth = srcW;
        ost.OriginalHeight = srcH;
        ist.DecodingNeeded = true;
        ost.EncodingNeeded = true;
        // Colour planning must come before the filter decision below, since it may set
        // ColourFilterNeeded.
        PlanOutputColour(ost, ist, srcH);
        // A filter graph is built for user filters or colour work; otherwise a plain scaler
        // handles any size or format change.
        if (!opt_.VideoFilters.empty() || ost.ColourFilterNeeded) {
            BuildVideoFilters(ost, srcW, srcH, srcFmt, true);
        } else if (ost.VideoResample) {
            // The scaler is made for the first frame that arrives: its size and format are the
            // ones the decoder really delivers.
            enc->bits_per_raw_sample = 0;
        }
        break;
    }
    default:
        Fail("invalid codec_type of output stream");
    }
}

// The output is tagged with the colours it holds; the filters convert when its matrix or range
// must differ from the source's, and tone-map HDR for an 8-bit encoder.
void TTranscoder::PlanOutputColour(TOutputStreamState& ost, const TInputStreamState& ist, int sourceHeight) {
    AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* par = ist.Stream->codecpar;
    TColourDescription source;
    source.Primaries = par->color_primaries;
    source.Transfer = par->color_trc;
    source.Matrix = par->color_space;
    source.Range = par->color_range;
    // Pixel formats named with the yuvj prefix are full range whatever range the stream states.
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format));
    if (in && std::strncmp(in->name, "yuvj", 4) == 0)
        source.Range = AVCOL_RANGE_JPEG;
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(enc->pix_fmt);
    // Output is full range when the encoder's format is a yuvj one or its range is already set to
    // full.
    const bool outFull = (out && std::strncmp(out->name, "yuvj", 4) == 0) || enc->color_range == AVCOL_RANGE_JPEG;
    const bool outRgb = out && (out->flags & AV_PIX_FMT_FLAG_RGB);
    // Deep output (more than 8 bits in the first component) is passed on so PlanColour can decide
    // on tone-mapping.
    const bool highDepth = out && out->comp[0].depth > 8;
    ost.Colour = PlanColour(source, sourceHeight, enc->height, outFull, highDepth);
    // An RGB or palette encoder (GIF, PNG) has no matrix to tag; only the tone-mapping applies.
    if (outRgb || (out && (out->flags & AV_PIX_FMT_FLAG_PAL))) {
        ost.Colour.ConvertMatrix = ost.Colour.ConvertRange = false;
        ost.ColourFilterNeeded = ost.Colour.ToneMap;
        return;
    }
    // The encoder is tagged with the planned output colours, so the stream describes what the
    // filters deliver.
    enc->color_primaries = ost.Colour.Output.Primaries;
    enc->color_trc = ost.Colour.Output.Transfer;
    enc->colorspace = ost.Colour.Output.Matrix;
    enc->color_range = ost.Colour.Output.Range;
    ost.ColourFilterNeeded = ost.Colour.ToneMap || ost.Colour.ConvertMatrix || ost.Colour.ConvertRange;
}

// Sets up the statistics log for a first or second pass; encoders with neither pass flag are left
// as they are.
void TTranscoder::PrepareTwoPass(TOutputStreamState& ost, int ostIndex) {
    AVCodecContext* enc = ost.Encoder;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        return;
    // Example: with no prefix, output stream 2 uses the file ffmpeg2pass-2.log; longer names are
    // cut to 1023 characters.
    std::string name =
        (opt_.PassLogFilePrefix.empty() ? std::string("ffmpeg2pass") : opt_.PassLogFilePrefix) + "-" +
        std::to_string(ostIndex) + ".log";
    if (name.size() > 1023)
        name.resize(1023);
    ost.LogFileName = name;
    const AVCodec* codec = ost.ForcedEncoder ? ost.ForcedEncoder : avcodec_find_encoder(enc->codec_id);
    // For libx264 only the name is handed over through its stats option, and no file is opened or
    // read here.
    if (codec && std::strcmp(codec->name, "libx264") == 0) {
        // x264 keeps its own statistics file; give it ours by name.
        av_opt_set(enc->priv_data, "stats", name.c_str(), 0);
        return;
    }
    // Pass 1 opens the log for writing; pass 2 reads it whole into memory.
    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.LogFile = std::fopen(name.c_str(), "wb");
        if (!ost.LogFile)
            Fail(Format("Cannot write log file %s for pass-1 encoding", name.c_str()));
    } else {
        std::ifstream in(name, std::ios::binary);
        if (!in)
            Fail(Format("Cannot read file: Error reading log file \"%s\" for pass-2 encoding", name.c_str()));
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        // The buffer holds the text plus its terminating zero; the encoder reads it through
        // stats_in, and ost.StatsIn keeps the pointer to the allocation.
        ost.StatsIn = static_cast<char*>(av_malloc(text.size() + 1));
        if (!ost.StatsIn)
            Fail(Format("Could not allocate file buffer: Error reading log file \"%s\" for pass-2 encoding",
                        name.c_str()));
        std::memcpy(ost.StatsIn, text.c_str(), text.size() + 1);
        enc->stats_in = ost.StatsIn;
    }
}

// Rounds the encoder's width and height down to even numbers when the pixel format subsamples
// chroma in that direction.
void TTranscoder::EvenEncoderSize(TOutputStreamState& ost) {
    AVCodecContext* enc = ost.Encoder;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(enc->pix_fmt);
    if (!desc)
        return;
    // Subsampled chroma needs whole chroma samples; an odd size would make the encoder refuse
    // the stream, so the picture loses its last column or row instead.
    if (desc->log2_chroma_w > 0 && (enc->width & 1) && enc->width > 1)
        enc->width &= ~1;
    if (desc->log2_chroma_h > 0 && (enc->height & 1) && enc->height > 1)
        enc->height &= ~1;
}

// Completes each encoder's settings that depend on the codec and the output format, opens it, and
// publishes its parameters and time base on the output stream.
void TTranscoder::OpenEncoders() {
    for (auto& ost : osts_) {
        if (!ost.EncodingNeeded)
            continue;
        AVCodecContext* enc = ost.Encoder;
        // A forced encoder wins over the default for the codec id; with neither, set-up fails
        // after logging the mapping.
        const AVCodec* codec = ost.ForcedEncoder ? ost.ForcedEncoder : avcodec_find_encoder(enc->codec_id);
        const AVMediaType type = enc->codec_type;
        if (!codec) {
            LogStreamMapping();
            Fail(Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)", enc->codec_id,
                        ost.FileIndex, ost.Index, TypeName(type).c_str()));
        }
        enc->thread_count = job_.Options.CodecThreads;
        // A muxer that keeps codec headers out of the packets needs them from the encoder
        // (unless local headers were asked for).
        if ((job_.Outputs[ost.FileIndex].Context->oformat->flags & AVFMT_GLOBALHEADER) &&
            !(enc->flags2 & AV_CODEC_FLAG2_LOCAL_HEADER))
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // A layout with unknown channel order becomes the default layout for its channel count,
        // with at least one channel.
        if (type == AVMEDIA_TYPE_AUDIO && enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int channels = std::max(1, enc->ch_layout.nb_channels);
            av_channel_layout_uninit(&enc->ch_layout);
            av_channel_layout_default(&enc->ch_layout, channels);
        }
        if (type == AVMEDIA_TYPE_AUDIO && codec->ch_layouts) {
            // An encoder that lists its layouts only takes those; keep the channel count when
            // one of them has it.
            bool listed = false;
            // Codec layout lists end at an entry with zero channels.
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
                if (!av_channel_layout_compare(l, &enc->ch_layout))
                    listed = true;
            if (!listed) {
                // When the exact layout is not listed, the first listed layout with the same
                // channel count is used, else the first layout of the list.
                const AVChannelLayout* pick = codec->ch_layouts;
                for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
                    if (l->nb_channels == enc->ch_layout.nb_channels) {
                        pick = l;
                        break;
                    }
                av_channel_layout_uninit(&enc->ch_layout);
                av_channel_layout_copy(&enc->ch_layout, pick);
            }
        }
        if (type == AVMEDIA_TYPE_VIDEO) {
            // Evened again here because filters or user options may have set the size after
            // PrepareEncoding.
            EvenEncoderSize(ost);
            // Example: a time base of 1/25 with no frame rate gives a frame rate of 25/1.
            if (!enc->framerate.num && enc->time_base.num)
                enc->framerate = av_inv_q(enc->time_base);
        }
        if (type == AVMEDIA_TYPE_SUBTITLE) {
            const auto& ist = ists_[ost.Source];
            const AVCodecContext* dec = ist.Decoder;
            if (dec && dec->subtitle_header && !enc->subtitle_header) {
                // The extra zeroed byte leaves the copied header zero-terminated, with the size
                // recorded without it.
                enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(dec->subtitle_header_size + 1));
                if (!enc->subtitle_header)
                    Fail("av_mallocz fail");
                std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
                enc->subtitle_header_size = dec->subtitle_header_size;
            }
            // Subtitle encoders without a time base use microseconds; bitmap sources also pass
            // their size on to an encoder with none.
            if (!enc->time_base.num)
                enc->time_base = AV_TIME_BASE_Q;
            if (ist.Stream->codecpar->width && !enc->width) {
                enc->width = ist.Stream->codecpar->width;
                enc->height = ist.Stream->codecpar->height;
            }
        }
        int ret;
        {
            // Opening is done under the shared codec lock, so no two codec opens run at once.
            std::lock_guard<std::mutex> lock(CodecLock());
            ret = avcodec_open2(enc, codec, nullptr);
        }
        if (ret < 0) {
            LogStreamMapping();
            Log(llError, ErrorText(codec->name, ret));
            Fail(Format(
                "Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters "
                "such as bit_rate, rate, width or height. Please check error log message to find out "
                "more detail information.",
                ost.FileIndex, ost.Index, TypeName(type).c_str()));
        }
        // headerBytes_ sums the codec headers of every opened encoder.
        headerBytes_ += enc->extradata_size;
        if (avcodec_parameters_from_context(ost.Stream->codecpar, enc) < 0)
            Fail("av_mallocz fail");
        // The stream takes the encoder's time base, which later packet rescaling works from.
        ost.Stream->time_base = enc->time_base;
        if (type == AVMEDIA_TYPE_VIDEO)
            ost.Stream->avg_frame_rate = enc->framerate;
        if (type == AVMEDIA_TYPE_AUDIO) {
            // Audio with no fixed frame size, or a variable one, is PcmLike; the FIFO starts at
            // 1024 samples in the encoder's sample format and channel count.
            ost.PcmLike = enc->frame_size <= 1 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
            ost.Fifo = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024);
            if (!ost.Fifo)
                Fail("av_fifo_alloc fail");
        }
    }
}

// Creates and opens a decoder only for inputs that PrepareEncoding marked for decoding;
// copied-only inputs get none.
void TTranscoder::OpenDecoders() {
    for (auto& ist : ists_) {
        if (!ist.DecodingNeeded)
            continue;
        const auto& in = job_.Inputs[ist.FileIndex];
        // A forced decoder listed for the stream's index takes precedence over the default decoder
        // for its codec id.
        const AVCodec* codec = ist.StreamIndex < static_cast<int>(in.ForcedDecoders.size())
                                   ? in.ForcedDecoders[ist.StreamIndex]
                                   : nullptr;
        const AVCodecParameters* par = ist.Stream->codecpar;
        if (!codec)
            codec = avcodec_find_decoder(par->codec_id);
        if (!codec) {
            LogStreamMapping();
            Fail(Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)", par->codec_id,
                        ist.FileIndex, ist.StreamIndex, TypeName(par->codec_type).c_str()));
        }
        ist.Decoder = avcodec_alloc_context3(codec);
        if (!ist.Decoder || avcodec_parameters_to_context(ist.Decoder, par) < 0)
            Fail("av_mallocz fail");
        // Packet timestamps arrive in the stream's time base, so the decoder is told that time
        // base.
        ist.Decoder->pkt_timebase = ist.Stream->time_base;
        ist.Decoder->thread_count = job_.Options.CodecThreads;
        if (job_.Callbacks.CopyCodecOptions) {
            int flags = AV_OPT_FLAG_DECODING_PARAM;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
                flags |= AV_OPT_FLAG_VIDEO_PARAM;
            else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
                flags |= AV_OPT_FLAG_AUDIO_PARAM;
            else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE)
                flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
            // The callback may set the thread count among its options; it is set again afterwards
            // so the job's setting holds.
            job_.Callbacks.CopyCodecOptions(ist.Decoder, flags);
            ist.Decoder->thread_count = job_.Options.CodecThreads;
        }
        // Frame threads would hold a cover picture back until the end of the input, too late to
        // repeat it alongside the sound; one picture gains nothing from threads anyway.
        if (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            ist.Decoder->thread_count = 1;
        int ret;
        {
            std::lock_guard<std::mutex> lock(CodecLock());
            ret = avcodec_open2(ist.Decoder, codec, nullptr);
        }
        if (ret < 0) {
            LogStreamMapping();
            Fail(Format("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex,
                        ist.StreamIndex, TypeName(par->codec_type).c_str()));
        }
    }
}

// Builds each output stream's chain of bitstream filters in order, each one's input being the
// previous filter's output, and gives the stream the chain's final parameters and time base.
void TTranscoder::SetUpBitstreamFilters() {
    for (auto& ost : osts_) {
        const auto& out = job_.Outputs[ost.FileIndex];
        // Streams beyond the configured list have no filter entries.
        if (ost.Index >= static_cast<int>(out.Streams.size()))
            continue;
        const AVCodecParameters* par = ost.Stream->codecpar;
        AVRational tb = ost.Stream->time_base;
        for (const auto& entry : out.Streams[ost.Index].BitstreamFilters) {
            // An entry is a name, optionally followed by '=' and options written as key=value
            // pairs joined by ':'.
            const auto eq = entry.find('=');
            const std::string name = Trim(entry.substr(0, eq));
            const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
            AVBSFContext* bsf = nullptr;
            if (!filter || av_bsf_alloc(filter, &bsf) < 0)
                Fail(Format("Unknown bitstream filter %s", Trim(entry).c_str()));
            ost.Bsfs.push_back(bsf);
            // Options are applied only when there are some and the filter has a private class to
            // take them.
            if (eq != std::string::npos && bsf->filter->priv_class)
                av_set_options_string(bsf->priv_data, entry.substr(eq + 1).c_str(), "=", ":");
            avcodec_parameters_copy(bsf->par_in, par);
            bsf->time_base_in = tb;
            const int ret = av_bsf_init(bsf);
            if (ret < 0)
                Fail(ErrorText(name, ret));
            // The next filter starts from this one's output, so a chain of two sees the first
            // filter's rewritten parameters.
            par = bsf->par_out;
            tb = bsf->time_base_out;
        }
        // The stream is updated only when at least one filter was set up, and then matches what
        // the muxer will receive.
        if (!ost.Bsfs.empty()) {
            avcodec_parameters_copy(ost.Stream->codecpar, par);
            ost.Stream->time_base = tb;
        }
    }
}

// A map copies an input's tags (title, artist, creation time, location and the like) to an
// output under whatever values the options already set; each muxer puts them where its container
// has a place. What describes the old file itself (its brand, the program that wrote it) is left
// behind: an MP3 would carry them as tags of its own.
void TTranscoder::CopyMetaDataMaps() {
    // Both indexes of every map are checked before any tags are copied for it.
    const int nbOut = static_cast<int>(job_.Outputs.size());
    const int nbIn = static_cast<int>(job_.Inputs.size());
    static const char* const kOwnTags[] = {"major_brand", "minor_version", "compatible_brands", "encoder"};
    for (const auto& m : job_.MetaDataMaps) {
        if (m.Out < 0 || m.Out >= nbOut) {
            LogStreamMapping();
            Fail(Format("Invalid output file index %d map_meta_data(%d,%d)", m.Out, m.Out, m.In));
        }
        if (m.In < 0 || m.In >= nbIn) {
            LogStreamMapping();
            Fail(Format("Invalid input file index %d map_meta_data(%d,%d)", m.In, m.Out, m.In));
        }
        const AVDictionaryEntry* e = nullptr;
        // Walks every entry of the input file's metadata, in the dictionary's order.
        while ((e = av_dict_get(job_.Inputs[m.In].Context->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) {
            // The comparison ignores case, so a key such as Encoder is left behind as well.
            const bool own = std::any_of(std::begin(kOwnTags), std::end(kOwnTags),
                                         [e](const char* t) { return av_strcasecmp(e->key, t) == 0; });
            if (!own)
                av_dict_set(&job_.Outputs[m.Out].Context->metadata, e->key, e->value, AV_DICT_DONT_OVERWRITE);
        }
    }
}

// Copies every input's chapters into every output, moved by the start time and clipped to the
// recording time in each chapter's own time base.
void TTranscoder::CopyChapters() {
    for (size_t i = 0; i < job_.Inputs.size(); ++i) {
        AVFormatContext* ic = job_.Inputs[i].Context;
        if (!ic->nb_chapters)
            continue;
        for (auto& out : job_.Outputs) {
            AVFormatContext* oc = out.Context;
            for (unsigned c = 0; c < ic->nb_chapters; ++c) {
                const AVChapter* in = ic->chapters[c];
                // Example: a start time of 10 s, no input offset and a 1/1000 time base give an
                // offset of 10000.
                const int64_t tsOff =
                    av_rescale_q(opt_.StartTime - job_.Inputs[i].TsOffset, AV_TIME_BASE_Q, in->time_base);
                const int64_t rt = opt_.RecordingTime == kRecordingTimeUnlimited
                                       ? INT64_MAX
                                       : av_rescale_q(opt_.RecordingTime, AV_TIME_BASE_Q, in->time_base);
                // Chapters that end before the cut start are dropped.
                if (in->end < tsOff)
                    continue;
                // The loop stops at the first chapter that starts after the recorded window,
                // without looking at later ones.
                if (rt != INT64_MAX && in->start > rt + tsOff)
                    break;
                auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!ch)
                    Fail("av_mallocz fail");
                ch->id = in->id;
                ch->time_base = in->time_base;
                // Example: a chapter from 5000 to 15000 with offset 10000 becomes 0 to 5000, or
                // less when the recording time is shorter.
                ch->start = std::max<int64_t>(0, in->start - tsOff);
                ch->end = std::min(rt, in->end - tsOff);
                av_dict_copy(&ch->metadata, in->metadata, 0);
                auto* grown = static_cast<AVChapter**>(
                    av_realloc_array(oc->chapters, oc->nb_chapters + 1, sizeof(*oc->chapters)));
                // If the array cannot grow, the new chapter and its tags are freed before failing.
                if (!grown) {
                    av_dict_free(&ch->metadata);
                    av_free(ch);
                    Fail("av_realloc fail");
                }
                oc->chapters = grown;
                oc->chapters[oc->nb_chapters++] = ch;
            }
        }
    }
}

// Writes each output's header in order and, when every output is RTP, logs the SDP describing them
// all.
void TTranscoder::WriteHeaders() {
    // Starts true only when there are outputs; any non-RTP output clears it.
    bool allRtp = !job_.Outputs.empty();
    for (size_t f = 0; f < job_.Outputs.size(); ++f) {
        AVFormatContext* oc = job_.Outputs[f].Context;
        const int ret = avformat_write_header(oc, nullptr);
        if (ret < 0) {
            LogStreamMapping();
            Log(llError, ErrorText(ShownName(oc), ret));
            // A write that the system refused (a full disk) is named as such, not as a codec fault.
            if (oc->pb && oc->pb->error < 0)
                Fail(WriteFailureText(oc, oc->pb->error));
            Fail(Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                        static_cast<int>(f)));
        }
        if (std::strcmp(oc->oformat->name, "rtp") != 0)
            allRtp = false;
    }
    if (allRtp) {
        std::vector<AVFormatContext*> list;
        for (auto& out : job_.Outputs)
            list.push_back(out.Context);
        char sdp[2048] = {0};
        // The SDP text is built into a fixed 2048-byte buffer.
        av_sdp_create(list.data(), static_cast<int>(list.size()), sdp, sizeof sdp);
        Log(llInfo, "SDP:\r\n" + Trim(sdp));
    }
}

// Dumps every output's format and, when verbose, each output stream's source and any separate sync
// source.
void TTranscoder::LogStreamMapping() {
    // A call nested inside another on the same thread returns at once, so the mapping is logged
    // only once per outer call.
    static thread_local bool inside = false;
    if (inside)
        return;
    inside = true;
    for (size_t f = 0; f < job_.Outputs.size(); ++f) {
        AVFormatContext* oc = job_.Outputs[f].Context;
        av_dump_format(oc, static_cast<int>(f), ShownName(oc).c_str(), 1);
    }
    // The mapping lines are skipped when the output states are not built yet, for example when a
    // check fails in CheckOutputsAndMaps.
    if (opt_.Verbosity >= 0 && !osts_.empty()) {
        Log(llVerbose, "Stream mapping:");
        for (const auto& ost : osts_) {
            const auto& ist = ists_[ost.Source];
            Log(llVerbose,
                Format("  Stream #%d.%d -> #%d.%d (%s)", ist.FileIndex, ist.StreamIndex, ost.FileIndex,
                       ost.Index, TypeName(ist.Stream->codecpar->codec_type).c_str()));
            // The sync stream is shown only when it differs from the source, which happens only
            // through explicit maps.
            if (ost.SyncSource != ost.Source) {
                const auto& sync = ists_[ost.SyncSource];
                Log(llVerbose, Format(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                                      TypeName(sync.Stream->codecpar->codec_type).c_str()));
            }
        }
    }
    inside = false;
}

} // namespace kavlo
