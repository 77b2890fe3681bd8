#pragma once
// The full-disk check the fuzz target runs on every input: one conversion whose output cannot
// grow past a byte the input names, so the disk "fills" anywhere in the file: in its header,
// among the media or in the closing index. Every run must end as a failure with the system's
// reason (and leave nothing, or a file that decodes), never as a success; the same conversion
// without the limit must succeed.
#include "engine/TFFmpegEngine.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo::fuzz {

namespace write_failure_detail {

inline TOutputOptions SmallOutput() {
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    o.FrameSize = "160x120";
    o.RecordingTime = 1000000;
    return o;
}

struct Run {
    bool added = false;
    int terminations = 0;
    TTerminateInfo first;
};

inline Run Convert(const std::string& source, const std::string& output) {
    static const TOutputOptions options = SmallOutput();
    Run run;
    std::error_code ec;
    std::filesystem::remove(output, ec);
    TFFmpegEngine engine;
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo& info) {
        if (run.terminations++ == 0)
            run.first = info;
    };
    const int index = engine.AddTask(source, nullptr);
    if (index < 0 || !engine.SetOutputFile(index, output, &options))
        return run;
    run.added = true;
    engine.StartTask(0);
    return run;
}

// Files of this process cannot grow past `bytes` while it lives: a write beyond fails with
// EFBIG instead of raising the signal that would end the process.
class WriteLimit {
public:
    explicit WriteLimit(rlim_t bytes) {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    WriteLimit(const WriteLimit&) = delete;
    WriteLimit& operator=(const WriteLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Empty when every packet of the file reads and decodes without an error.
inline std::string DecodeProblem(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return "does not open";
    std::string problem;
    std::map<int, AVCodecContext*> decoders;
    if (avformat_find_stream_info(format, nullptr) < 0)
        problem = "no stream facts";
    for (unsigned i = 0; problem.empty() && i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        decoders[static_cast<int>(i)] = ctx;
        if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0)
            problem = "stream " + std::to_string(i) + " has no working decoder";
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](AVCodecContext* ctx) {
        int r;
        while ((r = avcodec_receive_frame(ctx, frame)) >= 0)
            av_frame_unref(frame);
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    };
    for (int r; problem.empty() && (r = av_read_frame(format, packet)) != AVERROR_EOF; av_packet_unref(packet)) {
        if (r < 0) {
            problem = "a packet cannot be read";
            break;
        }
        const auto it = decoders.find(packet->stream_index);
        if (it == decoders.end())
            continue;
        if (avcodec_send_packet(it->second, packet) < 0 || !drain(it->second))
            problem = "a packet of stream " + std::to_string(packet->stream_index) + " does not decode";
    }
    for (auto& [index, ctx] : decoders) {
        if (problem.empty() && (avcodec_send_packet(ctx, nullptr) < 0 || !drain(ctx)))
            problem = "stream " + std::to_string(index) + " does not decode to its end";
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return problem;
}

} // namespace write_failure_detail

// Empty when the run passes, else what went wrong. The input's first byte picks the container,
// the next four where the disk fills (a byte of the whole output's size).
inline std::string WriteFailureProblem(const uint8_t* data, size_t size, const std::string& source,
                                       const std::string& scratch) {
    using namespace write_failure_detail;
    if (size < 5)
        return {};
    static const char* const kExtensions[] = {"mp4", "mov", "mkv"};
    const std::string extension = kExtensions[data[0] % 3];
    const std::string output = scratch + "/output." + extension;
    // The size of the whole output, once per container.
    static std::map<std::string, uintmax_t> wholeSizes;
    uintmax_t& whole = wholeSizes[extension];
    if (whole == 0) {
        const Run r = Convert(source, output);
        if (!r.added || r.terminations != 2 || r.first.Failed || !r.first.Finished)
            return "the conversion fails without a limit: " + r.first.ErrorMessage;
        std::error_code ec;
        whole = std::filesystem::file_size(output, ec);
        if (ec || whole == 0)
            return "the conversion without a limit leaves no file";
    }
    const uint32_t pick = static_cast<uint32_t>(data[1]) << 24 | static_cast<uint32_t>(data[2]) << 16 |
                          static_cast<uint32_t>(data[3]) << 8 | data[4];
    const rlim_t limit = static_cast<rlim_t>(pick % whole);
    Run r;
    {
        WriteLimit writeLimit(limit);
        r = Convert(source, output);
    }
    const std::string where = " (." + extension + ", disk full at byte " + std::to_string(limit) + " of " +
                              std::to_string(whole) + ")";
    if (!r.added)
        return {}; // refused at the set-up, with its reason: nothing was written
    if (r.terminations != 2)
        return "not one end per task and one per run" + where;
    if (!r.first.Failed || r.first.Finished)
        return "an output that did not fit reported as converted" + where;
    if (r.first.ErrorMessage.find("File too large") == std::string::npos)
        return "the failure does not give the system's reason: '" + r.first.ErrorMessage + "'" + where;
    std::error_code ec;
    if (std::filesystem::exists(output, ec))
        if (const std::string problem = DecodeProblem(output); !problem.empty())
            return "the output kept after the failure " + problem + where;
    return {};
}

} // namespace kavlo::fuzz
