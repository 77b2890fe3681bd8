#pragma once
#include "media/FFUtils.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

// Small helpers the transcoder's set-up, packet loop and finish share.
namespace kavlo::transcoder {

// Files are opened as "file:" + path so that a ":" in a name is never read as a protocol; what
// the user reads is the path they gave.
inline std::string ShownName(const AVFormatContext* ctx) {
    return URLToFileName(ctx && ctx->url ? ctx->url : "");
}

// A write the system refused, with its reason ("No space left on device").
inline std::string WriteFailureText(const AVFormatContext* ctx, int error) {
    return "Could not write " + ShownName(ctx) + ": " + ErrorCodeText(error);
}

inline int64_t ToMicro(int64_t ts, AVRational tb) {
    return av_rescale_q(ts, tb, AV_TIME_BASE_Q);
}

inline AVMediaType OutputType(const AVStream* st, const AVCodecContext* enc) {
    return enc ? enc->codec_type : st->codecpar->codec_type;
}

} // namespace kavlo::transcoder
