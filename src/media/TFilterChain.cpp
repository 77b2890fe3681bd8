/*
 * Builds and frees a libavfilter graph that takes pictures in at a buffer source, passes them
 * through an optional filter description and delivers them at a buffer sink. BuildChain always
 * frees the previous graph first and records the input size and format only after the graph
 * configures, so the In fields describe the last graph that built fully. Free resets the chain to
 * the empty state BuildChain expects.
 */
#include "media/TFilterChain.h"

#include "core/TextUtils.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace kavlo {

// avfilter_graph_free also frees the filter contexts and nulls Graph, so Source and Sink only need
// their pointers cleared; -1 equals AV_PIX_FMT_NONE.
void TFilterChain::Free() {
    avfilter_graph_free(&Graph);
    Source = nullptr;
    Sink = nullptr;
    InWidth = InHeight = 0;
    InFormat = -1;
}

int BuildChain(TFilterChain& chain, int width, int height, int format, AVRational tb, AVRational sar,
               const std::string& filters, int sinkFormat, int swsFlags) {
    // After a failure further down, the partial graph stays in chain until the next BuildChain or
    // Free releases it.
    chain.Free();
    chain.Graph = avfilter_graph_alloc();
    if (!chain.Graph)
        return AVERROR(ENOMEM);
    // swsFlags 4 gives "flags=0x4", applied to the scale filters the graph inserts itself.
    const std::string flags = Format("flags=0x%X", static_cast<unsigned>(swsFlags));
    chain.Graph->scale_sws_opts = av_strdup(flags.c_str());
    // A zero in either part becomes 0/1, the unknown aspect.
    if (!sar.num || !sar.den)
        sar = AVRational{0, 1};
    // 1920x1080, format 0, tb 1/25, sar 1/1 gives
    // "video_size=1920x1080:pix_fmt=0:time_base=1/25:pixel_aspect=1/1".
    const std::string args = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", width,
                                    height, format, tb.num, tb.den, sar.num, sar.den);
    int ret = avfilter_graph_create_filter(&chain.Source, avfilter_get_by_name("buffer"), "src", args.c_str(),
                                           nullptr, chain.Graph);
    if (ret < 0)
        return ret;
    ret = avfilter_graph_create_filter(&chain.Sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, chain.Graph);
    if (ret < 0)
        return ret;
    if (sinkFormat != AV_PIX_FMT_NONE) {
        // The list ends with AV_PIX_FMT_NONE, the terminator av_opt_set_int_list is told to stop
        // at.
        const AVPixelFormat fmts[] = {static_cast<AVPixelFormat>(sinkFormat), AV_PIX_FMT_NONE};
        ret = av_opt_set_int_list(chain.Sink, "pix_fmts", fmts, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
        if (ret < 0)
            return ret;
    }
    // An empty description links source to sink directly.
    if (filters.empty()) {
        ret = avfilter_link(chain.Source, 0, chain.Sink, 0);
    } else {
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!outputs || !inputs) {
            avfilter_inout_free(&outputs);
            avfilter_inout_free(&inputs);
            return AVERROR(ENOMEM);
        }
        // The source's open output is labelled "in" and the sink's open input "out", the labels
        // the description uses for its ends.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = chain.Source;
        outputs->pad_idx = 0;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = chain.Sink;
        inputs->pad_idx = 0;
        ret = avfilter_graph_parse_ptr(chain.Graph, filters.c_str(), &inputs, &outputs, nullptr);
        // Freed on success and failure alike, since parsing leaves unused entries in the lists.
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
    }
    if (ret < 0)
        return ret;
    // Negotiates formats between filters; fails when the sink's format cannot be reached.
    ret = avfilter_graph_config(chain.Graph, nullptr);
    if (ret < 0)
        return ret;
    chain.InWidth = width;
    chain.InHeight = height;
    chain.InFormat = format;
    return 0;
}

} // namespace kavlo
