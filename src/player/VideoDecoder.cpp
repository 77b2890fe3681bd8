#include "player/VideoDecoder.h"

#include "media/CodecLock.h"
#include "media/ColourPlan.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"
#include "player/PlaySessionState.h"
#include "player/PlayerConstants.h"
#include "player/TCustomPlayer.h"

#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace kavlo {

namespace {

// How far the frame timer may fall behind the present before it is moved up to it.
constexpr double kMaxTimerLag = 0.1;

} // namespace

VideoDecoder::VideoDecoder(PlaySessionState& state) : s_(state), heldPts_(kNan), skipUntil_(kNan) {}

VideoDecoder::~VideoDecoder() {
    Close();
    sws_freeContext(convertCtx_);
    toneMap_.Free();
}

void VideoDecoder::Open(AVCodecContext* decoder, AVStream* st) {
    decoder_ = decoder;
    s_.videoStream = st;
    const AVCodecParameters* par = st->codecpar;
    orientation_ = FrameOrientation::FromStream(st);
    const int w = par->width > 0 ? par->width : decoder->width;
    const int h = par->height > 0 ? par->height : decoder->height;
    orientation_.UprightSize(w, h, frameWidth_, frameHeight_);
    AVRational sar = av_guess_sample_aspect_ratio(s_.ic, st, nullptr);
    double aspect = (sar.num > 0 && sar.den > 0) ? av_q2d(sar) : 1.0;
    aspect = h > 0 ? aspect * w / h : 0;
    streamAspect_ = (orientation_.SwapsAxes() && aspect > 0) ? 1.0 / aspect : aspect;
    const AVRational rate = av_guess_frame_rate(s_.ic, st, nullptr);
    frameDuration_ = (rate.num > 0 && rate.den > 0) ? av_q2d(av_inv_q(rate)) : 0.04;
    s_.pictures.delay.Reset(frameDuration_);
    thread_.Start([this] { Run(); });
}

void VideoDecoder::Close() {
    s_.pictures.Wake();
    thread_.Join();
    std::lock_guard<std::mutex> lock(CodecLock());
    avcodec_free_context(&decoder_);
}

void VideoDecoder::BeginFlush(double exactTarget) {
    flushPending_.fetch_add(1);
    // A seek right after another clears the earlier seek's marker before this thread took it;
    // still counted, it would keep every later picture from being shown.
    flushPending_.fetch_sub(s_.videoq.Flush());
    s_.videoq.PutFlush(exactTarget);
}

void VideoDecoder::Run() {
    AVFrame* frame = av_frame_alloc();
    held_ = av_frame_alloc();
    if (!frame || !held_) {
        av_frame_free(&frame);
        av_frame_free(&held_);
        return;
    }
    haveHeld_ = false;
    heldPts_ = kNan;
    skipUntil_ = kNan;
    {
        std::lock_guard<std::mutex> lock(s_.pictures.mutex);
        s_.pictures.frameTimer = PlaySessionState::Now();
    }
    const double timeBase = av_q2d(s_.videoStream->time_base);

    PacketQueue::TItem item;
    while (!s_.abortRequested.load() && s_.videoq.Get(item, true) > 0) {
        if (item.kind == PacketQueue::pkFlush) {
            Flush(item.seekTarget);
            continue;
        }
        int ret;
        if (item.kind == PacketQueue::pkDrain) {
            ret = avcodec_send_packet(decoder_, nullptr);
        } else {
            ret = avcodec_send_packet(decoder_, item.packet);
            av_packet_free(&item.packet);
        }
        (void)ret; // a damaged packet only costs its pictures
        ReceivePictures(frame, timeBase);
        if (item.kind == PacketQueue::pkDrain) {
            if (haveHeld_) {
                // The target lies past the last picture: show the last one.
                skipUntil_ = kNan;
                Deliver(held_, heldPts_, timeBase);
                av_frame_unref(held_);
                haveHeld_ = false;
            }
            FinishDrain();
        }
    }
    av_frame_free(&frame);
    av_frame_free(&held_);
}

void VideoDecoder::Flush(double seekTarget) {
    avcodec_flush_buffers(decoder_);
    PictureQueue& q = s_.pictures;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.ClearLocked();
        reorder_.Reset();
        q.frameTimer = PlaySessionState::Now();
        q.skip.Reset();
        q.delay.Reset(frameDuration_);
        // Without an exact target the pictures after the key frame lag behind the
        // clock and are let go quickly.
        q.afterSeek = std::isnan(seekTarget);
        q.freshPicture = true;
        flushPending_.fetch_sub(1);
    }
    q.cond.notify_all();
    skipUntil_ = seekTarget;
    av_frame_unref(held_);
    haveHeld_ = false;
}

void VideoDecoder::ReceivePictures(AVFrame* frame, double timeBase) {
    while (!s_.abortRequested.load() && avcodec_receive_frame(decoder_, frame) >= 0) {
        const int64_t ts = reorder_.Choose(frame->pts, frame->pkt_dts);
        const double pts = ts != AV_NOPTS_VALUE ? ts * timeBase : kNan;
        if (!std::isnan(skipUntil_)) {
            if (!std::isnan(pts) && pts + frameDuration_ / 2 < skipUntil_) {
                // Before the seek target; kept in case no later picture comes.
                av_frame_unref(held_);
                av_frame_move_ref(held_, frame);
                heldPts_ = pts;
                haveHeld_ = true;
                continue;
            }
            skipUntil_ = kNan;
            av_frame_unref(held_);
            haveHeld_ = false;
        }
        Deliver(frame, pts, timeBase);
        av_frame_unref(frame);
    }
}

void VideoDecoder::FinishDrain() {
    {
        // No picture since the last seek will come any more.
        std::lock_guard<std::mutex> lock(s_.pictures.mutex);
        if (s_.pictures.freshPicture && s_.pictures.size == 0)
            s_.firstFrame.store(true);
    }
    s_.forcePositionReport.store(true);
}

void VideoDecoder::Deliver(AVFrame* f, double pts, double timeBase) {
    bool take;
    {
        std::lock_guard<std::mutex> lock(s_.pictures.mutex);
        take = s_.pictures.skip.Take();
    }
    if (!take) {
        s_.framesDropped.fetch_add(1);
        return;
    }
    if (!std::isnan(pts))
        videoClock_ = pts;
    else
        pts = videoClock_;
    double duration = f->pkt_duration > 0 ? f->pkt_duration * timeBase : frameDuration_;
    duration += f->repeat_pict * duration * 0.5;
    videoClock_ += duration;
    QueuePicture(f, pts, duration, f->pkt_pos);
}

AVFrame* VideoDecoder::UprightPicture(AVFrame* decoded) {
    AVFrame* mapped = ToneMapped(decoded);
    AVFrame* upright = UprightOf(mapped ? mapped : decoded);
    av_frame_free(&mapped);
    return upright;
}

AVFrame* VideoDecoder::ToneMapped(const AVFrame* decoded) {
    if (!IsHdrTransfer(decoded->color_trc) || toneMapFailed_)
        return nullptr;
    if (!toneMap_.Graph || decoded->width != toneMap_.InWidth || decoded->height != toneMap_.InHeight ||
        decoded->format != toneMap_.InFormat) {
        TColourDescription source;
        source.Primaries = decoded->color_primaries;
        source.Transfer = decoded->color_trc;
        source.Matrix = decoded->colorspace;
        source.Range = decoded->color_range;
        // The surface reads pictures as BT.601 at limited range, as players read standard definition.
        const std::string chain = ToneMapFilter(source, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P);
        const int ret = BuildChain(toneMap_, decoded->width, decoded->height, decoded->format,
                                   s_.videoStream->time_base, decoded->sample_aspect_ratio, chain,
                                   AV_PIX_FMT_YUV420P, SWS_BICUBIC);
        if (ret < 0) {
            // Shown untouched rather than not at all; said once.
            s_.Log(llError, "Cannot set up the tone-mapping of HDR pictures: " + ErrorCodeText(ret));
            toneMap_.Free();
            toneMapFailed_ = true;
            return nullptr;
        }
    }
    AVFrame* out = av_frame_alloc();
    if (!out)
        return nullptr;
    if (av_buffersrc_add_frame_flags(toneMap_.Source, const_cast<AVFrame*>(decoded), AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersink_get_frame(toneMap_.Sink, out) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    av_frame_copy_props(out, decoded);
    out->color_primaries = AVCOL_PRI_BT709;
    out->color_trc = AVCOL_TRC_BT709;
    out->colorspace = AVCOL_SPC_SMPTE170M;
    out->color_range = AVCOL_RANGE_MPEG;
    return out;
}

AVFrame* VideoDecoder::UprightOf(AVFrame* decoded) {
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (planar420 && orientation_.IsIdentity())
        return av_frame_clone(decoded);
    AVFrame* src = decoded;
    AVFrame* converted = nullptr;
    if (!planar420) {
        converted = av_frame_alloc();
        if (!converted)
            return nullptr;
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = decoded->width;
        converted->height = decoded->height;
        convertCtx_ =
            sws_getCachedContext(convertCtx_, decoded->width, decoded->height, format, decoded->width,
                                 decoded->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!convertCtx_ || av_frame_get_buffer(converted, 0) < 0) {
            s_.Log(llError, "Cannot initialize the conversion context");
            av_frame_free(&converted);
            return nullptr;
        }
        sws_scale(convertCtx_, decoded->data, decoded->linesize, 0, decoded->height, converted->data,
                  converted->linesize);
        av_frame_copy_props(converted, decoded);
        src = converted;
    }
    if (orientation_.IsIdentity())
        return converted;
    AVFrame* out = av_frame_alloc();
    if (!out) {
        av_frame_free(&converted);
        return nullptr;
    }
    out->format = src->format;
    orientation_.UprightSize(src->width, src->height, out->width, out->height);
    if (av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        av_frame_free(&converted);
        return nullptr;
    }
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (src->width + 1) / 2 : src->width;
        const int h = p ? (src->height + 1) / 2 : src->height;
        orientation_.ApplyPlane(src->data[p], src->linesize[p], w, h, out->data[p], out->linesize[p]);
    }
    av_frame_copy_props(out, src);
    if (orientation_.SwapsAxes() && src->sample_aspect_ratio.num > 0)
        out->sample_aspect_ratio = av_inv_q(src->sample_aspect_ratio);
    av_frame_free(&converted);
    return out;
}

AVFrame* VideoDecoder::HookedPicture(AVFrame* picture, double pts) {
    if (!s_.owner.HookActive())
        return picture;
    const int64_t hookPts = std::llround(pts * 1000000.0) - s_.startTime;
    if (!hookHolder_.ToBitmap(picture)) {
        s_.Log(llError, "Cannot initialize the toRGB conversion context");
        return picture;
    }
    if (!s_.owner.CallHook(hookHolder_.Bitmap(), hookPts))
        return picture;
    // The drawing goes into what is shown, never back into the decoder's picture.
    const Bitmap24& bmp = hookHolder_.Bitmap();
    AVFrame* rgb = av_frame_alloc();
    if (!rgb)
        return picture;
    rgb->format = AV_PIX_FMT_BGR24;
    rgb->width = bmp.Width();
    rgb->height = bmp.Height();
    if (av_frame_get_buffer(rgb, 0) < 0) {
        av_frame_free(&rgb);
        return picture;
    }
    for (int y = 0; y < bmp.Height(); ++y)
        std::memcpy(rgb->data[0] + static_cast<ptrdiff_t>(y) * rgb->linesize[0], bmp.ScanLine(y),
                    static_cast<size_t>(bmp.Width()) * 3);
    av_frame_copy_props(rgb, picture);
    av_frame_free(&picture);
    return rgb;
}

bool VideoDecoder::QueuePicture(AVFrame* decoded, double pts, double duration, int64_t pos) {
    AVFrame* picture = UprightPicture(decoded);
    if (!picture)
        return false;
    picture = HookedPicture(picture, pts);

    PictureQueue& q = s_.pictures;
    std::unique_lock<std::mutex> lock(q.mutex);
    if (q.size >= PictureQueue::kCapacity)
        q.skip.QueueFull();
    q.cond.wait(lock, [&] {
        return q.size < PictureQueue::kCapacity || s_.abortRequested.load() || flushPending_.load() > 0;
    });
    if (s_.abortRequested.load() || flushPending_.load() > 0) {
        av_frame_free(&picture);
        return false;
    }
    // The first picture since the start or a seek is timed from when it is ready, not from
    // when decoding began.
    if (q.freshPicture && q.size == 0)
        q.frameTimer = PlaySessionState::Now();
    double lead = kNan;
    bool syncToMaster;
    {
        std::lock_guard<std::mutex> clockLock(s_.clockMutex);
        const double now = PlaySessionState::Now();
        syncToMaster = s_.VideoFollowsMaster();
        // Where the master clock will stand when the timer comes, from where it stands now: the
        // pictures still queued ahead of this one are counted with every correction they got, so
        // that a correction is not made again for each of them. A paused clock says nothing about
        // when pictures will be due.
        const double master = s_.MasterClockLocked(now);
        if (!s_.paused.load() && !std::isnan(master))
            lead = pts - (master + (q.frameTimer - now));
    }
    q.frameTimer += q.delay.Next(pts, syncToMaster, lead);
    // Pictures that are due at once (video behind the master) leave the timer where it was; a
    // timer far in the past would make every later picture look late and be dropped for good.
    const double now = PlaySessionState::Now();
    if (q.frameTimer < now - kMaxTimerLag)
        q.frameTimer = now;
    PictureQueue::TEntry& slot = q.FreeSlotLocked();
    slot.frame = picture;
    slot.pts = pts;
    slot.pos = pos;
    slot.target = q.frameTimer;
    slot.duration = duration;
    ++q.size;
    return true;
}

} // namespace kavlo
