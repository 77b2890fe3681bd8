// The video output path of the transcoder: upright turn and deinterlacing, the custom hook and
// frame-hook modules, A/V sync, crop, scale, encode, previews and per-frame statistics.
#include "engine/TTranscoder.h"

#include "core/TextUtils.h"
#include "engine/VideoRotation.h"
#include "engine/VideoSync.h"
#include "media/AVGuards.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace kavlo {

namespace {

// A DV frame size and rate fix the pixel format. The format was chosen for the size asked for;
// when the filters (a letterbox pad) make another size, it is chosen again for that one.
bool MatchDvPixelFormat(AVCodecContext* enc) {
    // Returns true only when the pixel format had to change. Encoders other than DV, encoders with
    // no format list, and sizes whose current format already has a DV profile at this rate all
    // leave it untouched.
    if (enc->codec_id != AV_CODEC_ID_DVVIDEO || !enc->codec || !enc->codec->pix_fmts ||
        av_dv_codec_profile2(enc->width, enc->height, enc->pix_fmt, enc->framerate))
        return false;
    // Takes the first format in the encoder's list that has a DV profile at this size and rate. If
    // none has one, the format stays and false is returned, so the caller does not rebuild the
    // chain for it.
    for (const AVPixelFormat* p = enc->codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (av_dv_codec_profile2(enc->width, enc->height, *p, enc->framerate)) {
            enc->pix_fmt = *p;
            return true;
        }
    return false;
}

// Joins two filter descriptions in sequence and drops an empty side, so no stray comma reaches the
// graph parser: "a" and "" give "a", and "a" and "b" give "a,b".
std::string JoinFilters(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return a + "," + b;
}

} // namespace

// Builds the chain that runs on decoded pictures before any output sees them: deinterlacing first
// when asked for, then the stream's own upright chain. Its input takes the frame's size, format
// and aspect ratio and the stream's time base.
void TTranscoder::BuildUprightChain(TInputStreamState& ist, const AVFrame* frame) {
    std::string chain;
    if (opt_.Deinterlace)
        chain = "yadif=mode=send_frame:parity=auto:deint=all";
    chain = JoinFilters(chain, ist.UprightChain);
    const int ret = BuildChain(ist.Upright, frame->width, frame->height, frame->format, ist.Stream->time_base,
                               frame->sample_aspect_ratio, chain, AV_PIX_FMT_NONE, opt_.ScalerFlags);
    // A failed chain is logged and freed, and the run goes on.
    if (ret < 0) {
        Log(llError, "Deinterlacing failed.");
        ist.Upright.Free();
    }
}

void TTranscoder::PreProcessVideoFrame(TInputStreamState& ist, AVFrame* frame) {
    // Counted before the early return, so every decoded picture counts whether or not a hook runs;
    // hooks and previews are handed this count.
    job_.DecodedVideoFrames++;
    if (!hookActive_ && !hookModulesActive_)
        return;
    // Hooks draw on a picture of their own, never on a buffer the decoder still refers to.
    if (av_frame_make_writable(frame) < 0) {
        Log(llError, "hook buf malloc error.");
        return;
    }
    // When both flags are set, only the custom hook runs for this picture.
    if (hookActive_)
        RunCustomHook(ist, frame);
    else if (hookModulesActive_)
        job_.Callbacks.FrameHookProcess(frame, ist.Pts);
}

// Converts the picture to an RGB bitmap and hands it to the host, which may clear update to leave
// the picture as it was or set stop. An exception from the host is logged and skips only the
// write-back. A failed conversion or a stop request turns off both hook kinds for the rest of the
// run.
void TTranscoder::RunCustomHook(TInputStreamState& ist, AVFrame* frame) {
    bool stop = false;
    if (!hookRgb_.ToBitmap(frame)) {
        Log(llError, "Cannot initialize the toRGB conversion context");
        stop = true;
    } else {
        bool update = true;
        try {
            job_.Callbacks.CustomHook(hookRgb_.Bitmap(), job_.DecodedVideoFrames, ist.Pts, update, stop);
        } catch (const std::exception& e) {
            Log(llError, std::string("Error occurs OnCustomHook: ") + e.what());
            update = false;
        } catch (...) {
            Log(llError, "Error occurs OnCustomHook: unknown exception");
            update = false;
        }
        if (update && !hookRgb_.FromBitmap(frame)) {
            Log(llError, "Cannot initialize the fromRGB conversion context");
            stop = true;
        }
    }
    if (stop) {
        hookActive_ = false;
        hookModulesActive_ = false;
    }
}

// Chain order: crop, then colour or scale to the encoder size, then the user's filters. For a
// 720x576 input with 8-pixel bands on every side, cropW is 704 and cropH is 560; with a 640x480
// encoder the chain starts "crop=w=704:h=560:x=8:y=8,scale=640:480:flags=0x...".
void TTranscoder::BuildVideoFilters(TOutputStreamState& ost, int width, int height, int format, bool setUp) {
    AVCodecContext* enc = ost.Encoder;
    const auto& ist = ists_[ost.Source];
    std::string chain;
    const int cropW = width - ost.LeftBand - ost.RightBand;
    const int cropH = height - ost.TopBand - ost.BottomBand;
    if (ost.VideoCrop)
        chain = Format("crop=w=%d:h=%d:x=%d:y=%d", cropW, cropH, ost.LeftBand, ost.TopBand);
    // Kept without the "scale=" prefix because ColourFilter takes the bare size and flags; the
    // prefix is added only when no colour filter is needed. Empty when the crop already matches
    // the encoder size.
    const std::string resize = cropW != enc->width || cropH != enc->height
                                   ? Format("%d:%d:flags=0x%X", enc->width, enc->height,
                                            static_cast<unsigned>(opt_.ScalerFlags))
                                   : std::string();
    chain = JoinFilters(chain, ost.ColourFilterNeeded ? ColourFilter(ost.Colour, resize, enc->pix_fmt)
                                                      : resize.empty() ? std::string() : "scale=" + resize);
    chain = JoinFilters(chain, opt_.VideoFilters);
    // Once the encoder is open its size is fixed: whatever the chain makes of a new input size
    // is brought to it.
    if (!setUp)
        chain = JoinFilters(chain, Format("scale=%d:%d", enc->width, enc->height));
    // The sink is pinned to the encoder's pixel format; the source takes the stream's time base
    // and aspect ratio.
    int ret = BuildChain(ost.Filters, width, height, format, ist.Stream->time_base,
                         ist.Stream->codecpar->sample_aspect_ratio, chain, enc->pix_fmt, opt_.ScalerFlags);
    // On first setup the encoder takes the size the sink actually yields, so user filters that
    // resize decide the encoder size. If even-sizing or the DV format rule then changes size or
    // format, the chain is built again with a final scale to the adjusted size.
    if (ret >= 0 && setUp) {
        enc->width = av_buffersink_get_w(ost.Filters.Sink);
        enc->height = av_buffersink_get_h(ost.Filters.Sink);
        const int w = enc->width;
        const int h = enc->height;
        EvenEncoderSize(ost);
        const bool formatChanged = MatchDvPixelFormat(enc);
        if (w != enc->width || h != enc->height || formatChanged)
            ret = BuildChain(ost.Filters, width, height, format, ist.Stream->time_base,
                             ist.Stream->codecpar->sample_aspect_ratio,
                             JoinFilters(chain, Format("scale=%d:%d", enc->width, enc->height)), enc->pix_fmt,
                             opt_.ScalerFlags);
    }
    // Any build error ends the run, after the graph is freed; the message carries the library's
    // error text when there is one.
    if (ret < 0) {
        ost.Filters.Free();
        const std::string text = ErrorCodeText(ret);
        if (text.empty())
            Fail("Error opening filters!");
        Fail("Error opening filters: " + text);
    }
}

// The scaler maps the cropped input size and format onto the encoder's. The old context is freed
// first, so this can be called again after a size change. The temporary picture is allocated once,
// at the encoder's size, and kept across rebuilds.
void TTranscoder::BuildScaler(TOutputStreamState& ost) {
    AVCodecContext* enc = ost.Encoder;
    sws_freeContext(ost.Scaler);
    ost.Scaler =
        sws_getContext(ost.ResampleWidth, ost.ResampleHeight, static_cast<AVPixelFormat>(ost.ResampleFormat),
                       enc->width, enc->height, enc->pix_fmt, opt_.ScalerFlags, nullptr, nullptr, nullptr);
    if (!ost.Scaler)
        Fail("Cannot get resampling context");
    if (!ost.PictTmp) {
        ost.PictTmp = av_frame_alloc();
        if (!ost.PictTmp)
            Fail("Cannot allocate temp picture, check pix fmt");
        ost.PictTmp->format = enc->pix_fmt;
        ost.PictTmp->width = enc->width;
        ost.PictTmp->height = enc->height;
        if (av_frame_get_buffer(ost.PictTmp, 0) < 0)
            Fail("Cannot allocate temp picture, check pix fmt");
    }
}

// Without a graph, crop and scale happen at encoding (filtered 0), and a null frame does nothing.
// With one, a new input size or format rebuilds the graph without touching the encoder size; a
// null frame adds nothing and only drains what the sink holds.
void TTranscoder::DoVideoOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    if (!ost.Filters.Graph) {
        if (frame)
            EncodeVideoPicture(ost, ist, frame, frame, 0);
        return;
    }
    if (frame) {
        if (frame->width != ost.Filters.InWidth || frame->height != ost.Filters.InHeight ||
            frame->format != ost.Filters.InFormat) {
            // Quiet for the very first picture: nothing has been placed or written yet.
            if (ost.FrameNumber > 0 || ost.SyncOpts > 0)
                Log(llQuiet, Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex,
                                    ist.StreamIndex, frame->width, frame->height,
                                    av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format))));
            BuildVideoFilters(ost, frame->width, frame->height, frame->format, false);
        }
        // KEEP_REF leaves the caller's frame its own; a frame the source refuses is dropped
        // without output.
        if (av_buffersrc_add_frame_flags(ost.Filters.Source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
            return;
    }
    AVFrame* out = av_frame_alloc();
    if (!out)
        Fail("av_mallocz fail");
    while (av_buffersink_get_frame(ost.Filters.Sink, out) >= 0) {
        try {
            // The decoded frame, or the filtered one when draining, supplies the interlacing
            // flags. out has no guard, so it is freed here before the exception goes on, and
            // unreferenced to be reused.
            EncodeVideoPicture(ost, ist, out, frame ? frame : out, 1);
        } catch (...) {
            av_frame_free(&out);
            throw;
        }
        av_frame_unref(out);
    }
    av_frame_free(&out);
}

// filtered: 0 = picture still needs crop and scale; 1 = it comes out of the filter graph at the
// encoder's size and format.
void TTranscoder::EncodeVideoPicture(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* picture,
                                     const AVFrame* input, int filtered) {
    // The copy count is capped by the frame limit: 3 copies with a limit of 100 and 99 frames
    // written give n = 1. The sync position has already moved even when nothing is written.
    const TVideoSlots slots = PlaceVideoFrame(ost, ist, picture, filtered);
    const int n = static_cast<int>(std::min<int64_t>(slots.Copies, opt_.FrameLimits[0] - ost.FrameNumber));
    if (n <= 0)
        return;

    // The guard keeps view alive to the end of this call, which matters because final may point
    // into it.
    AVFrame* view = av_frame_alloc();
    if (!view)
        Fail("av_mallocz fail");
    AVFrameGuard guard{view};
    const AVFrame* final = picture;
    if (!filtered) {
        final = CropAndScale(ost, ist, picture, view);
        if (!final)
            return;
    }
    WriteVideoCopies(ost, ist, final, input, n);
    // LastPicture then references the same buffers as final; when final is PictTmp, the next
    // av_frame_make_writable in CropAndScale gives PictTmp fresh buffers instead of overwriting
    // the remembered picture.
    RememberLastPicture(ost, final, input, slots);
}

// Sync: the frame's ideal position in output frames decides whether it is dropped, written once
// or duplicated; the drop and duplicate counters follow.
TTranscoder::TVideoSlots TTranscoder::PlaceVideoFrame(TOutputStreamState& ost, const TInputStreamState& ist,
                                                      const AVFrame* picture, int filtered) {
    AVCodecContext* enc = ost.Encoder;
    AVFormatContext* oc = job_.Outputs[ost.FileIndex].Context;
    // Times here are microseconds. A stream that syncs to itself and comes out of the graph with a
    // time uses the filter's own pts, rescaled from the sink's time base.
    int64_t syncTime = ists_[ost.SyncSource].Pts;
    if (ost.SyncSource == ost.Source && filtered && picture->pts != AV_NOPTS_VALUE)
        syncTime = av_rescale_q(picture->pts, av_buffersink_get_time_base(ost.Filters.Sink), AV_TIME_BASE_Q);
    const double frameSeconds = av_q2d(enc->time_base);
    TVideoSlots slots;
    // Positions are counted in output frame slots: with StartTime 0, syncTime 2,000,000 and a 1/25
    // time base, Ideal is 2 / 0.04 = 50; a 40,000 us FrameDuration is 1 slot; a 10 s recording
    // time ends at 250.
    slots.Ideal = (syncTime - opt_.StartTime) / 1e6 / frameSeconds;
    slots.Duration = ist.FrameDuration / 1e6 / frameSeconds;
    slots.End =
        opt_.RecordingTime == kRecordingTimeUnlimited ? HUGE_VAL : opt_.RecordingTime / 1e6 / frameSeconds;
    const bool variableRateFormat = (oc->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
    // LastVideoPts still at INT64_MIN tells the decision that nothing has been encoded yet.
    const TVideoSyncDecision d =
        DecideVideoSync(slots.Ideal, slots.Duration, slots.End, ost.SyncOpts, ost.LastVideoPts == INT64_MIN,
                        opt_.VideoSync, variableRateFormat);
    slots.Copies = d.Frames;
    // Taken even when the frame is dropped, so the next frame is placed from the decided position.
    ost.SyncOpts = d.OutputPosition;
    if (slots.Copies == 0) {
        // A drop counts once; a frame written k times adds k - 1 duplicates.
        dropped_++;
        countersChanged_ = true;
        if (opt_.Verbosity > 2)
            Log(llVerbose, "*** drop!");
    } else if (slots.Copies > 1) {
        duplicated_ += slots.Copies - 1;
        countersChanged_ = true;
        if (opt_.Verbosity > 2)
            Log(llVerbose, Format("*** %d dup!", slots.Copies - 1));
    }
    return slots;
}

// The picture at the encoder's size and format: view (a reference to picture) cropped by moving
// its plane pointers, then scaled into the stream's temporary picture when the size or format
// differ. Null when the crop cannot be applied and errors do not end the run.
const AVFrame* TTranscoder::CropAndScale(TOutputStreamState& ost, const TInputStreamState& ist,
                                         AVFrame* picture, AVFrame* view) {
    // view only references picture's buffers, so cropping moves view's plane pointers and leaves
    // picture's data as it was.
    if (av_frame_ref(view, picture) < 0)
        Fail("av_mallocz fail");
    // Runs before cropping because a new picture size rescales the bands.
    FollowPictureSize(ost, ist, picture);
    if (ost.VideoCrop) {
        view->crop_top = ost.TopBand;
        view->crop_bottom = ost.BottomBand;
        view->crop_left = ost.LeftBand;
        view->crop_right = ost.RightBand;
        // Bands that cover the whole width or height would leave nothing. Unaligned cropping cuts
        // exactly at the bands. With ExitOnError the run ends; otherwise null is returned and the
        // caller writes nothing for this picture.
        if (ost.TopBand + ost.BottomBand >= picture->height ||
            ost.LeftBand + ost.RightBand >= picture->width ||
            av_frame_apply_cropping(view, AV_FRAME_CROP_UNALIGNED) < 0) {
            if (opt_.ExitOnError)
                Fail("error cropping picture");
            Log(llError, "error cropping picture");
            return nullptr;
        }
    }
    // No scaling needed: the cropped view goes to the encoder directly, still pointing into the
    // decoded or filtered picture.
    if (!ost.VideoResample)
        return view;
    if (!ost.Scaler)
        BuildScaler(ost);
    // The previous scaled picture may still be referenced (by LastPicture or the encoder), so it
    // gets its own buffers first.
    if (av_frame_make_writable(ost.PictTmp) < 0)
        Fail("Cannot allocate temp picture, check pix fmt");
    // Scales the whole cropped height, ResampleHeight rows, into the temporary picture.
    sws_scale(ost.Scaler, view->data, view->linesize, 0, ost.ResampleHeight, ost.PictTmp->data,
              ost.PictTmp->linesize);
    // PictTmp is reused across frames, so pts and flags must be copied from this picture each
    // time.
    av_frame_copy_props(ost.PictTmp, picture);
    return ost.PictTmp;
}

// When the decoded size or format changes, the crop bands follow the new size in proportion and
// the scaler is rebuilt.
void TTranscoder::FollowPictureSize(TOutputStreamState& ost, const TInputStreamState& ist,
                                    const AVFrame* picture) {
    AVCodecContext* enc = ost.Encoder;
    const int srcW = picture->width;
    const int srcH = picture->height;
    // Nothing to do while the crop output and format are what the scaler was built for.
    if (srcW - ost.LeftBand - ost.RightBand == ost.ResampleWidth &&
        srcH - ost.TopBand - ost.BottomBand == ost.ResampleHeight && picture->format == ost.ResampleFormat)
        return;
    // No scaler and no frame written means this is the first picture, which is not reported as a
    // change.
    const bool firstPicture = ost.FrameNumber == 0 && !ost.Scaler;
    if (!firstPicture)
        Log(llQuiet,
            Format("Input Stream #%d.%d frame size changed to %dx%d, %s", ist.FileIndex, ist.StreamIndex,
                   srcW, srcH, av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format))));
    // Rescaling needs a known original size; zero would divide by zero. A top band of 16 at height
    // 576 becomes 288 * 16 / 576 = 8 at height 288; a left band of 10 at width 720 becomes 352 *
    // 10 / 720 = 4 at width 352. The & ~1 clears the low bit, so an odd result such as 5 becomes
    // 4.
    if (ost.VideoCrop && (srcW != ost.OriginalWidth || srcH != ost.OriginalHeight) && ost.OriginalWidth &&
        ost.OriginalHeight) {
        ost.TopBand = (srcH * ost.OriginalTopBand / ost.OriginalHeight) & ~1;
        ost.BottomBand = (srcH * ost.OriginalBottomBand / ost.OriginalHeight) & ~1;
        ost.LeftBand = (srcW * ost.OriginalLeftBand / ost.OriginalWidth) & ~1;
        ost.RightBand = (srcW * ost.OriginalRightBand / ost.OriginalWidth) & ~1;
    }
    ost.ResampleWidth = srcW - ost.LeftBand - ost.RightBand;
    ost.ResampleHeight = srcH - ost.TopBand - ost.BottomBand;
    ost.ResampleFormat = picture->format;
    // Decided afresh for the new size; the scaler is cleared so CropAndScale builds it again for
    // the new source.
    ost.VideoResample = ost.ResampleWidth != enc->width || ost.ResampleHeight != enc->height ||
                        ost.ResampleFormat != enc->pix_fmt;
    sws_freeContext(ost.Scaler);
    ost.Scaler = nullptr;
}

// Remembered so that the end of the input can hold the last picture up to the source's end.
void TTranscoder::RememberLastPicture(TOutputStreamState& ost, const AVFrame* final, const AVFrame* input,
                                      const TVideoSlots& slots) {
    // Ideal plus the frame's length, or one slot when it is unknown, capped at the recording end:
    // Ideal 50 with no duration gives 51. HoldLastPicture holds at least this far.
    ost.VideoEnd = std::min(slots.Ideal + (slots.Duration > 0 ? slots.Duration : 1.0), slots.End);
    if (!ost.LastPicture)
        ost.LastPicture = av_frame_alloc();
    else
        av_frame_unref(ost.LastPicture);
    // The previous picture's reference is released first; the new one shares final's buffers.
    if (!ost.LastPicture || av_frame_ref(ost.LastPicture, final) < 0)
        Fail("av_mallocz fail");
    // Taken from the input picture, as each copy in WriteVideoCopies takes them.
    ost.LastPicture->interlaced_frame = input->interlaced_frame;
    ost.LastPicture->top_field_first = input->top_field_first;
}

void TTranscoder::WriteVideoCopies(TOutputStreamState& ost, TInputStreamState& ist, const AVFrame* final,
                                   const AVFrame* input, int n) {
    AVCodecContext* enc = ost.Encoder;
    AVFrame* send = av_frame_alloc();
    if (!send)
        Fail("av_mallocz fail");
    AVFrameGuard sendGuard{send};
    for (int i = 0; i < n; ++i) {
        // The first copy is always sent; further copies stop when the run is stopping.
        if (i > 0 && Stopping())
            break;
        // send takes its own reference and drops it after sending, so final stays intact for the
        // next copy and for RememberLastPicture.
        if (av_frame_ref(send, final) < 0)
            Fail("av_mallocz fail");
        send->interlaced_frame = input->interlaced_frame;
        // The field order is set only for interlaced encoding; -1 follows the input.
        if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
            send->top_field_first = opt_.TopFieldFirst == -1 ? input->top_field_first : opt_.TopFieldFirst;
        // SameQuality keeps the input picture's quality; otherwise the encoder's global quality
        // applies.
        send->quality = opt_.SameQuality ? static_cast<int>(ist.Quality) : enc->global_quality;
        if (!opt_.MeThreshold)
            send->pict_type = AV_PICTURE_TYPE_NONE;
        // Encoders refuse a time that does not move forward.
        if (ost.LastVideoPts != INT64_MIN && ost.SyncOpts <= ost.LastVideoPts)
            ost.SyncOpts = ost.LastVideoPts + 1;
        // The pts is the slot counter in encoder time base: with LastVideoPts 49 and SyncOpts 49,
        // this copy goes out at 50.
        send->pts = ost.SyncOpts;
        ost.LastVideoPts = ost.SyncOpts;
        send->pkt_duration = 0;
        const int ret = avcodec_send_frame(enc, send);
        av_frame_unref(send);
        if (ret < 0)
            Fail("Video encoding failed");
        // Drained after every send; the preview is shown from final.
        ReceiveVideoPackets(ost, final);
        // Three copies from slot 50 go out at 50, 51 and 52 and leave SyncOpts at 53.
        ost.SyncOpts++;
        ost.FrameNumber++;
    }
}

// At the end of the input the last picture stays on screen until the source ends: until the end
// of the video stream as the container gives it, but not past the sound of the same file, nor
// past the recording time.
void TTranscoder::HoldLastPicture(TOutputStreamState& ost, TInputStreamState& ist) {
    // Nothing to hold without a remembered picture that has data, with sync off, with the shortest
    // option, or when stopping.
    if (!ost.LastPicture || !ost.LastPicture->buf[0] || opt_.VideoSync == kVideoSyncOff || opt_.Shortest ||
        Stopping())
        return;
    AVCodecContext* enc = ost.Encoder;
    const double frameSeconds = av_q2d(enc->time_base);
    // Microseconds to output slots counted from the start time.
    auto toSlots = [&](int64_t us) { return (us - opt_.StartTime) / 1e6 / frameSeconds; };
    double end = ost.VideoEnd;
    const auto& input = job_.Inputs[ist.FileIndex];
    const AVStream* st = ist.Stream;
    // The container's duration counts only when positive and not estimated from the bit rate.
    if (st->duration > 0 && st->duration != AV_NOPTS_VALUE &&
        input.Context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const int64_t first = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        // Stream start plus duration, shifted by the input's offset: 10 s from 0 at a 1/25 time
        // base is 250 slots.
        double streamEnd =
            toSlots(av_rescale_q(first + st->duration, st->time_base, AV_TIME_BASE_Q) + input.TsOffset);
        // A header that promises more than the file holds (a cut-off file) is not followed
        // beyond the other streams' end.
        int64_t othersEnd = INT64_MIN;
        // Only audio streams of the same file that are decoded, and the furthest next time among
        // them.
        for (const auto& other : ists_)
            if (&other != &ist && other.FileIndex == ist.FileIndex && other.DecodingNeeded &&
                other.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                othersEnd = std::max(othersEnd, other.NextPts);
        if (othersEnd != INT64_MIN)
            streamEnd = std::min(streamEnd, toSlots(othersEnd));
        // Holding never ends before VideoEnd.
        end = std::max(end, streamEnd);
    }
    if (opt_.RecordingTime != kRecordingTimeUnlimited)
        end = std::min(end, opt_.RecordingTime / 1e6 / frameSeconds);
    // Rounded to the nearest slot: 249.6 gives 250.
    const int64_t stop = std::llround(end);
    AVFormatContext* oc = job_.Outputs[ost.FileIndex].Context;
    // Variable rate when asked for, or when the setting is automatic (negative) and the format
    // accepts variable frame rates.
    const bool variableRate = opt_.VideoSync == kVideoSyncVariable ||
                              (opt_.VideoSync < 0 && (oc->oformat->flags & AVFMT_VARIABLE_FPS));
    int64_t n = 0;
    if (variableRate) {
        // One closing copy in the last slot: the picture before it lasts until then.
        if (stop - 1 > ost.LastVideoPts) {
            ost.SyncOpts = stop - 1;
            n = 1;
        }
    } else {
        // Constant rate fills every slot: SyncOpts 201 and stop 250 give 49 copies.
        n = stop - ost.SyncOpts;
    }
    n = std::min<int64_t>(n, opt_.FrameLimits[0] - ost.FrameNumber);
    if (n <= 0)
        return;
    // All held copies count as duplicates.
    duplicated_ += n;
    countersChanged_ = true;
    // The last picture also supplies its own interlacing flags; the count is clamped to int.
    WriteVideoCopies(ost, ist, ost.LastPicture, ost.LastPicture,
                     static_cast<int>(std::min<int64_t>(n, INT32_MAX)));
}

void TTranscoder::ReceiveVideoPackets(TOutputStreamState& ost, const AVFrame* picture) {
    AVCodecContext* enc = ost.Encoder;
    while (true) {
        // Drains until the encoder wants input or has finished; encPkt_ is reused and unreferenced
        // after each write.
        const int ret = avcodec_receive_packet(enc, encPkt_);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            Fail("Video encoding failed");
        size_t sdSize = 0;
        const uint8_t* sd = av_packet_get_side_data(encPkt_, AV_PKT_DATA_QUALITY_STATS, &sdSize);
        // The quality value is the first 4 bytes, divided by FF_QP2LAMBDA; byte 4 is the picture
        // type, byte 5 the count of error values, of which at most 4 are kept, each 8 bytes from
        // offset 8 and read only when the data reaches that far.
        if (sd && sdSize >= 6) {
            int32_t q;
            std::memcpy(&q, sd, 4);
            ost.LastQuality = static_cast<float>(q) / FF_QP2LAMBDA;
            ost.LastPictType = av_get_picture_type_char(static_cast<AVPictureType>(sd[4]));
            const int errors = std::min<int>(sd[5], 4);
            for (int j = 0; j < errors && sdSize >= 8 + 8u * (j + 1); ++j)
                std::memcpy(&ost.LastError[j], sd + 8 + 8 * j, 8);
        }
        // Saved before the packet is written and unreferenced.
        const int size = encPkt_->size;
        // The preview time is the packet's pts in microseconds, taken while still in encoder time
        // base.
        if (picture && CurrentPreviewFlags() && encPkt_->pts != AV_NOPTS_VALUE)
            Preview(picture, av_rescale_q(encPkt_->pts, enc->time_base, AV_TIME_BASE_Q));
        // Every packet lasts one slot of the output rate, the last one too: without a duration a
        // container ends the track at the start of the last picture.
        if (encPkt_->duration <= 0)
            encPkt_->duration = 1;
        // Done after the one-slot duration is set, so that duration is rescaled with the
        // timestamps.
        av_packet_rescale_ts(encPkt_, enc->time_base, ost.Stream->time_base);
        videoBytes_ += size;
        // Encoder statistics for a later pass go to the stream's log file when both exist.
        if (ost.LogFile && enc->stats_out)
            std::fputs(enc->stats_out, ost.LogFile);
        WriteFrame(ost, encPkt_);
        av_packet_unref(encPkt_);
        if (!opt_.StatsFileName.empty())
            DoVideoStats(ost, size);
    }
}

int TTranscoder::CurrentPreviewFlags() const {
    // The host's flags are ANDed with this object's, so a bit dropped here stays off even if the
    // host still reports it.
    if (job_.Callbacks.PreviewFlags)
        return job_.Callbacks.PreviewFlags() & previewFlags_;
    return previewFlags_;
}

void TTranscoder::DropPreviewFlag(int bit) {
    previewFlags_ &= ~bit;
    // The host is told as well, so it can stop asking for that preview.
    if (job_.Callbacks.DropPreviewFlags)
        job_.Callbacks.DropPreviewFlags(bit);
}

void TTranscoder::Preview(const AVFrame* picture, int64_t ptsUs) {
    const int flags = CurrentPreviewFlags();
    const int64_t now = av_gettime();
    // Bit 2 with a bitmap callback takes precedence over the bit 1 window. Both are throttled by
    // PreviewInterval, in av_gettime microseconds.
    if ((flags & 2) && job_.Callbacks.PreviewBitmap) {
        if (now - lastPreview_ > opt_.PreviewInterval) {
            if (previewRgb_.ToBitmap(picture)) {
                job_.Callbacks.PreviewBitmap(previewRgb_.Bitmap(), job_.DecodedVideoFrames, ptsUs);
            } else {
                Log(llError, "Cannot initialize the toRGB conversion context");
                DropPreviewFlag(2);
            }
            // Updated even after a failure, so a failing preview is not retried every frame.
            lastPreview_ = now;
        }
    } else if (flags & 1) {
        if (now - lastPreview_ > opt_.PreviewInterval) {
            // The window is created on first use.
            if (!previewer_)
                previewer_ = CreatePreviewer();
            bool shown = false;
            if (previewer_ && !previewRgb_.ToBitmap(picture))
                Log(llError, "Cannot initialize the toRGB conversion context");
            else if (previewer_)
                shown = previewer_->Show(previewRgb_.Bitmap(), job_.DecodedVideoFrames, ptsUs);
            // No window to draw into, or the user closed it: the preview ends, the conversion
            // goes on.
            if (!shown) {
                DropPreviewFlag(1);
                previewer_.reset();
            }
            lastPreview_ = now;
        }
    }
    // The window is released whenever bit 1 is off, including when the bitmap path served this
    // picture.
    if (!(flags & 1))
        previewer_.reset();
}

void TTranscoder::DoVideoStats(TOutputStreamState& ost, int frameSize) {
    AVCodecContext* enc = ost.Encoder;
    if (!vstats_) {
        // Opened on first use and truncated; a file that cannot be opened ends the run.
        vstats_ = std::fopen(opt_.StatsFileName.c_str(), "w");
        if (!vstats_)
            Fail("fopen fail: " + opt_.StatsFileName);
    }
    // Called once the packet is written, so lines count from 1 as the report does, and the
    // encoder's look-ahead cannot make two lines carry the same number.
    std::fprintf(vstats_, "frame= %5d q= %2.1f ", static_cast<int>(ost.PacketsWritten),
                 static_cast<double>(ost.LastQuality));
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        const double error = static_cast<double>(ost.LastError[0]);
        // PSNR from the first error value: -10 log10(error / (w * h * 255^2)). An error equal to
        // one hundredth of w * h * 255^2 gives 20 dB; no error gives 99.
        const double psnr =
            error > 0
                ? -10.0 * std::log10(error / (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0))
                : 99.0;
        std::fprintf(vstats_, "PSNR= %6.2f ", psnr);
    }
    std::fprintf(vstats_, "f_size= %6d ", frameSize);
    // Slots times frame length: 250 slots at 1/25 is 10 s. The floor of 0.01 keeps the average
    // from dividing by zero.
    double reportTime = static_cast<double>(ost.SyncOpts) * av_q2d(enc->time_base);
    if (reportTime < 0.01)
        reportTime = 0.01;
    // One frame's bits over one frame's length: 5000 bytes at 1/25 give 5000 * 8 * 25 / 1000 =
    // 1000 kbit/s.
    const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
    const double avgBitrate = static_cast<double>(videoBytes_) * 8 / reportTime / 1000.0;
    std::fprintf(vstats_, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(videoBytes_) / 1024, reportTime, bitrate, avgBitrate);
    std::fprintf(vstats_, "type= %c\n", ost.LastPictType);
}

} // namespace kavlo
