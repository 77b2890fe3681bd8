/*
 * Converts between library pictures and a BGR24 Bitmap24 through two cached swscale contexts, one
 * for each direction. ToBitmap sizes the bitmap first. It then copies rows directly, scales into
 * padded scratch rows, or scales straight into the bitmap. FromBitmap needs the bitmap to have the
 * picture's size already, so a ToBitmap at that size must run first. Reset and the destructor free
 * both contexts.
 */
#include "media/RgbHolder.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace kavlo {

RgbHolder::~RgbHolder() {
    Reset();
}

void RgbHolder::Reset() {
    // sws_freeContext ignores null, so Reset can run twice; the cleared pointers make the next
    // conversion build a new context.
    sws_freeContext(toRgb_);
    sws_freeContext(fromRgb_);
    toRgb_ = nullptr;
    fromRgb_ = nullptr;
}

bool RgbHolder::CanCopyRows(int width, int height, AVPixelFormat format, int linesize, int stride) {
    // The plain copy needs BGR24, even width and height, and a source row length equal to the
    // bitmap's stride.
    return format == AV_PIX_FMT_BGR24 && (width % 2) == 0 && (height % 2) == 0 && linesize == stride;
}

bool RgbHolder::ToBitmap(const uint8_t* const data[], const int linesize[], int width, int height,
                         AVPixelFormat format) {
    return ToBitmap(data, linesize, width, height, format, width, height);
}

bool RgbHolder::ToBitmap(const uint8_t* const data[], const int linesize[], int width, int height,
                         AVPixelFormat format, int outWidth, int outHeight) {
    // Fails before the bitmap is resized.
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0 || format == AV_PIX_FMT_NONE)
        return false;
    bitmap_.SetSize(outWidth, outHeight);
    const int stride = bitmap_.Stride();
    // A single memcpy of stride * height bytes, which is correct only because linesize[0] equals
    // the bitmap's stride.
    if (outWidth == width && outHeight == height && CanCopyRows(width, height, format, linesize[0], stride)) {
        std::memcpy(bitmap_.Bits(), data[0], static_cast<size_t>(stride) * height);
        return true;
    }
    // sws_getCachedContext reuses the old context when sizes, formats and flags match; otherwise
    // it frees the old one and builds a new one.
    toRgb_ = sws_getCachedContext(toRgb_, width, height, format, outWidth, outHeight, AV_PIX_FMT_BGR24,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!toRgb_)
        return false;
    if (outWidth == width && outHeight == height && (outWidth % 8) != 0) {
        // Same-size YUV to RGB takes the scaler's vector shortcut, which converts rows in steps
        // of eight pixels and leaves out the last width % 8 of each row when the destination
        // rows have no room for the whole last step. Rows with that room, then copied.
        const int wide = ((outWidth + 7) / 8 * 8 * 3 + 63) / 64 * 64;
        // Vector stores may run past the last row's end too.
        scratch_.resize(static_cast<size_t>(wide) * outHeight + 256);
        // For outWidth 100: 13 steps of 8 give 104 pixels, which is 312 bytes, padded to a
        // multiple of 64 as 320 bytes per row.
        uint8_t* dst[4] = {scratch_.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {wide, 0, 0, 0};
        sws_scale(toRgb_, data, linesize, 0, height, dst, dstStride);
        // Only outWidth * 3 bytes of each scratch row are copied, so the padding never reaches the
        // bitmap.
        for (int y = 0; y < outHeight; ++y)
            std::memcpy(bitmap_.ScanLine(y), scratch_.data() + static_cast<size_t>(y) * wide,
                        static_cast<size_t>(outWidth) * 3);
        return true;
    }
    // The scaler writes straight into the bitmap's rows; its stride is the bitmap's padded one.
    uint8_t* dst[4] = {bitmap_.Bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(toRgb_, data, linesize, 0, height, dst, dstStride);
    return true;
}

bool RgbHolder::ToBitmap(const AVFrame* frame) {
    return ToBitmap(frame->data, frame->linesize, frame->width, frame->height,
                    static_cast<AVPixelFormat>(frame->format));
}

bool RgbHolder::FromBitmap(uint8_t* const data[], const int linesize[], int width, int height,
                           AVPixelFormat format) {
    // Writing back never scales: a picture whose size differs from the bitmap's is refused.
    if (width != bitmap_.Width() || height != bitmap_.Height() || width <= 0 || height <= 0)
        return false;
    const int stride = bitmap_.Stride();
    // BGR24 is copied row by row, so the picture's linesize may differ from the bitmap's stride.
    if (format == AV_PIX_FMT_BGR24) {
        const size_t rowBytes = static_cast<size_t>(width) * 3;
        for (int y = 0; y < height; ++y)
            std::memcpy(data[0] + static_cast<ptrdiff_t>(y) * linesize[0], bitmap_.ScanLine(y), rowBytes);
        return true;
    }
    // Cached the same way as toRgb_, keyed on size and target format.
    fromRgb_ = sws_getCachedContext(fromRgb_, width, height, AV_PIX_FMT_BGR24, width, height, format,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!fromRgb_)
        return false;
    const uint8_t* src[4] = {bitmap_.Bits(), nullptr, nullptr, nullptr};
    int srcStride[4] = {stride, 0, 0, 0};
    sws_scale(fromRgb_, src, srcStride, 0, height, data, linesize);
    return true;
}

bool RgbHolder::FromBitmap(AVFrame* frame) {
    return FromBitmap(frame->data, frame->linesize, frame->width, frame->height,
                      static_cast<AVPixelFormat>(frame->format));
}

} // namespace kavlo
