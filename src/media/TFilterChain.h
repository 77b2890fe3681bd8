#pragma once
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFilterContext;
struct AVFilterGraph;

namespace kavlo {

// A small filter graph: buffer source -> chain -> buffer sink.
struct TFilterChain {
    AVFilterGraph* Graph = nullptr;
    AVFilterContext* Source = nullptr;
    AVFilterContext* Sink = nullptr;
    int InWidth = 0;
    int InHeight = 0;
    int InFormat = -1;
    void Free();
};

// Builds source -> filters -> sink for pictures of width x height in `format`; the sink takes
// only sinkFormat when it is not AV_PIX_FMT_NONE. A negative AVERROR when it cannot be built.
int BuildChain(TFilterChain& chain, int width, int height, int format, AVRational tb, AVRational sar,
               const std::string& filters, int sinkFormat, int swsFlags);

} // namespace kavlo
