/*
 * Helpers for tests of the command-line tools. RunTool starts a built program with its home and
 * XDG folders moved into a test folder, and collects stdout and stderr through two polled pipes.
 * It can also let a callback signal the child. MakeShortClip and WriteSolidBmp make input files.
 * ParseJsonLines turns line-delimited JSON into string maps. ReadMediaFacts reads an output back
 * with the project's probe and FFmpeg packet scans. GrayFrame decodes one frame to 8-bit grey, and
 * MeanLuma and FindPictureBox work on top of it.
 */
#include "CliTestUtil.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "core/Paths.h"
#include "fixtures/Fixtures.h"
#include "media/TFFmpegLoader.h"
#include "probe/TAVProbe.h"
#include "probe/TVideoStreamInfo.h"

extern char** environ;

namespace kavlo::test {

namespace {

// True for HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME entries; matching includes the
// '=' so an entry such as "HOMEDIR=x" is kept, and rfind from position 0 is a prefix test.
bool DropFromEnvironment(const std::string& entry) {
    for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME="})
        if (entry.rfind(name, 0) == 0)
            return true;
    return false;
}

} // namespace

ToolResult RunConvert(const std::vector<std::string>& args, const std::string& home,
                      const std::function<int(const std::string& err)>& onStderr) {
    // No work folder is passed, so the child runs in the test's current folder.
    return RunTool("kavlo-convert", args, home, onStderr);
}

ToolResult RunTool(const std::string& name, const std::vector<std::string>& args, const std::string& home,
                   const std::function<int(const std::string& err)>& onStderr, const std::string& workDir) {
    ToolResult result;
    // The name is appended to ProgramFolder() as it is, with no separator added.
    const std::string program = ProgramFolder() + name;
    // argv[0] is the full program path; argv holds pointers into argStore's strings, so argStore
    // must not change while argv is in use.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    // The child gets the parent's environment minus the dropped names; XDG_DATA_HOME is removed
    // and not set again below.
    for (char** e = environ; *e; ++e)
        if (!DropFromEnvironment(*e))
            envStore.emplace_back(*e);
    envStore.push_back("HOME=" + home);
    envStore.push_back("XDG_CONFIG_HOME=" + home + "/config");
    envStore.push_back("XDG_CACHE_HOME=" + home + "/cache");
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 copies onto fds 1 and 2
    // are what the child writes to.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // stdin reads /dev/null, so a child that reads input gets end of file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent then closes its write ends; if it kept them open, the reads below would never see
    // end of file and the loop would not end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // posix_spawn returns the error number itself rather than setting errno, hence strerror(rc).
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }

    bool outOpen = true, errOpen = true, signalled = false;
    char buf[4096];
    // Runs until both pipes report end of file or a hard read error. The 50 ms poll timeout makes
    // sure onStderr is still asked even while the child prints nothing.
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        ::poll(fds, 2, 50);
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so a closed pipe is read once more, returning 0 and
            // marking it done.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                (i == 0 ? outOpen : errOpen) = false;
        }
        // The callback sees all stderr gathered so far on every pass until it returns a positive
        // signal number. The child is signalled at most once; for example, returning SIGINT after
        // a progress line appears interrupts a conversion midway.
        if (onStderr && !signalled) {
            const int sig = onStderr(result.err);
            if (sig > 0) {
                ::kill(pid, sig);
                signalled = true;
            }
        }
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the exit status is not lost.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives its code, and death by a signal gives 128 plus the signal, e.g. SIGTERM
    // (15) gives 143. Any other status leaves exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

std::string MakeShortClip(const std::string& dir, const std::string& name, double seconds, uint32_t seed,
                          int width, int height) {
    fixtures::FixtureRecipe recipe;
    recipe.seed = seed;
    fixtures::VideoRecipe v;
    v.width = width;
    v.height = height;
    // Frames at 25 fps, rounded to nearest: 1.0 s gives 25 frames, 0.5 s gives 12.5 + 0.5 = 13.
    v.frameCount = static_cast<int>(seconds * 25 + 0.5);
    recipe.video = v;
    fixtures::AudioRecipe a;
    a.durationSeconds = seconds;
    recipe.audio.push_back(a);
    const std::string path = dir + "/" + name;
    std::string error;
    // The path is returned even when generation fails; the test is marked failed instead.
    if (!fixtures::Generate(recipe, path, &error))
        ADD_FAILURE() << "fixture: " << error;
    return path;
}

std::vector<std::map<std::string, std::string>> ParseJsonLines(const std::string& text) {
    std::vector<std::map<std::string, std::string>> out;
    size_t start = 0;
    // Lines are split on '\n'; a last line without a newline is still parsed, and empty lines are
    // skipped.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
        // A bad line fails the test and is skipped, and parsing goes on with the next line.
        if (err.error != QJsonParseError::NoError || !doc.isObject()) {
            ADD_FAILURE() << "not a JSON object: " << line;
            continue;
        }
        std::map<std::string, std::string> fields;
        const QJsonObject obj = doc.object();
        // Numbers become text with three decimals (42 gives "42.000"); arrays and nested objects
        // are stored as an empty string.
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QJsonValue v = it.value();
            std::string value;
            if (v.isString())
                value = v.toString().toStdString();
            else if (v.isDouble())
                value = QString::number(v.toDouble(), 'f', 3).toStdString();
            else if (v.isNull())
                value = "null";
            else if (v.isBool())
                value = v.toBool() ? "true" : "false";
            fields[it.key().toStdString()] = value;
        }
        out.push_back(std::move(fields));
    }
    return out;
}

MediaFacts ReadMediaFacts(const std::string& path) {
    MediaFacts f;
    // The libraries must be loaded before the probe can open files; on any failure ok stays false
    // and error holds the message.
    if (!FFmpegLoader().Load(kConverterLibraries)) {
        f.error = FFmpegLoader().LastErrMsg();
        return f;
    }
    TAVProbe probe;
    if (!probe.LoadFile(path)) {
        f.error = probe.LastErrMsg();
        return f;
    }
    AVFormatContext* ctx = probe.FormatContext();
    f.formatName = probe.FormatName();
    // The container's duration is in AV_TIME_BASE units (microseconds): 2,500,000 gives 2.5 s. A
    // duration of zero or less leaves -1.
    if (ctx->duration > 0)
        f.durationSec = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    if (const AVDictionaryEntry* t = av_dict_get(ctx->metadata, "title", nullptr, 0))
        f.title = t->value;
    // Indices are negative when the file has no such stream; every later use checks for that.
    int v = probe.FirstVideoStreamIndex(), a = probe.FirstAudioStreamIndex();
    // Bit rates from what the streams really carry: bytes over the span of their timestamps.
    struct Span {
        // first starts at the largest value and last at the smallest, so the first timestamp seen
        // sets both.
        int64_t bytes = 0, first = INT64_MAX, last = INT64_MIN;
    } spans[2];
    AVPacket* pkt = av_packet_alloc();
    // Every packet of the file is read once; packets of other streams are skipped.
    while (av_read_frame(ctx, pkt) >= 0) {
        const int which = pkt->stream_index == v ? 0 : pkt->stream_index == a ? 1 : -1;
        if (which >= 0) {
            Span& s = spans[which];
            s.bytes += pkt->size;
            // pts is preferred, then dts. Packets with neither still add bytes but do not widen
            // the span.
            const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (t != AV_NOPTS_VALUE) {
                s.first = std::min(s.first, t);
                // The span ends where the packet ends, using its duration; a negative duration
                // counts as zero.
                s.last = std::max(s.last, t + std::max<int64_t>(pkt->duration, 0));
            }
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Bits over the span in the stream's time base. For example, 125,000 bytes over 90,000 ticks
    // at 1/90000 is 1 s, giving 1,000,000 bit/s. It gives -1 for no stream, no timestamps or an
    // empty span.
    auto rate = [&](int stream, const Span& s) -> int64_t {
        if (stream < 0 || s.first == INT64_MAX || s.last <= s.first)
            return -1;
        const double seconds =
            static_cast<double>(s.last - s.first) * av_q2d(ctx->streams[stream]->time_base);
        return seconds > 0 ? static_cast<int64_t>(s.bytes * 8 / seconds) : -1;
    };
    // Some containers (SWF) carry no duration: take the longest stream's span.
    if (f.durationSec < 0)
        for (int i = 0; i < 2; ++i) {
            // Reached only when the container gave no positive duration; each stream with a
            // non-empty span can raise durationSec.
            const int stream = i == 0 ? v : a;
            const Span& s = spans[i];
            if (stream >= 0 && s.first != INT64_MAX && s.last > s.first)
                f.durationSec = std::max(f.durationSec, static_cast<double>(s.last - s.first) *
                                                            av_q2d(ctx->streams[stream]->time_base));
        }
    if (v >= 0) {
        const AVStream* st = ctx->streams[v];
        const AVCodecParameters* p = st->codecpar;
        f.hasVideo = true;
        f.videoCodec = avcodec_get_name(p->codec_id);
        f.width = p->width;
        f.height = p->height;
        // A pixel format or colour tag with no known name leaves the string empty.
        if (const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format)))
            f.pixelFormat = name;
        if (const char* name = av_color_transfer_name(p->color_trc))
            f.colourTransfer = name;
        if (const char* name = av_color_primaries_name(p->color_primaries))
            f.colourPrimaries = name;
        TVideoStreamInfo info;
        if (probe.GetVideoStreamInfo(v, info))
            f.displayAspect = info.DisplayAspectRatio;
        // The average frame rate is used when its numerator is positive, else r_frame_rate; for
        // example 25/1 gives 25.0, and a zero denominator gives 0.
        AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        f.fps = r.den > 0 ? av_q2d(r) : 0;
        // The bit rate is always worked out from packet sizes and timestamps, not read from the
        // stream's parameters.
        f.videoBitRate = rate(v, spans[0]);
        // Profile and level are filled only for H.264; other codecs keep an empty profile and
        // level -1.
        if (p->codec_id == AV_CODEC_ID_H264) {
            if (const char* name = avcodec_profile_name(p->codec_id, p->profile))
                f.h264Profile = name;
            f.h264Level = p->level;
        }
    }
    if (a >= 0) {
        const AVCodecParameters* p = ctx->streams[a]->codecpar;
        f.hasAudio = true;
        f.audioCodec = avcodec_get_name(p->codec_id);
        f.sampleRate = p->sample_rate;
        f.channels = p->ch_layout.nb_channels;
        f.audioBitRate = rate(a, spans[1]);
    }
    f.ok = true;
    return f;
}

bool GrayFrame(const std::string& path, int frameIndex, std::vector<uint8_t>& pixels, int& width,
               int& height) {
    AVFormatContext* ctx = nullptr;
    // The "file:" prefix makes FFmpeg read the path through its file protocol.
    const std::string url = "file:" + path;
    if (avformat_open_input(&ctx, url.c_str(), nullptr, nullptr) < 0)
        return false;
    bool got = false;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    const AVCodec* codec = nullptr;
    int stream = -1;
    if (avformat_find_stream_info(ctx, nullptr) >= 0)
        stream = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // dec may be allocated even when a later step fails; avcodec_free_context at the end releases
    // it either way.
    if (stream >= 0 && codec && (dec = avcodec_alloc_context3(codec)) &&
        avcodec_parameters_to_context(dec, ctx->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        // Drains every frame the decoder has ready and counts them in decoded. Frames before
        // frameIndex are dropped: with frameIndex 2, frames 0 and 1 are released and the third is
        // converted. It returns true once the target frame is reached, even if swscale could not
        // be set up, in which case got stays false.
        auto take = [&]() -> bool {
            while (avcodec_receive_frame(dec, frame) >= 0) {
                if (decoded++ < frameIndex) {
                    av_frame_unref(frame);
                    continue;
                }
                width = frame->width;
                height = frame->height;
                // Rows are tightly packed, with a stride of width bytes, so pixel (x, y) is at y *
                // width + x.
                pixels.assign(static_cast<size_t>(width) * height, 0);
                uint8_t* dst[4] = {pixels.data(), nullptr, nullptr, nullptr};
                int dstStride[4] = {width, 0, 0, 0};
                SwsContext* sws =
                    sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                   AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr);
                if (sws) {
                    sws_scale(sws, frame->data, frame->linesize, 0, height, dst, dstStride);
                    sws_freeContext(sws);
                    got = true;
                }
                av_frame_unref(frame);
                return true;
            }
            return false;
        };
        bool done = false;
        while (!done && av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
                done = take();
            av_packet_unref(pkt);
        }
        // Sending a null packet flushes the decoder, so frames it still holds after the last
        // packet can reach the target index.
        if (!done && avcodec_send_packet(dec, nullptr) >= 0)
            take();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ctx);
    return got;
}

double MeanLuma(const std::string& path, int frameIndex, int x, int y, int w, int h) {
    std::vector<uint8_t> gray;
    int width = 0, height = 0;
    if (!GrayFrame(path, frameIndex, gray, width, height))
        return -1;
    int64_t sum = 0, n = 0;
    // The rectangle is clipped to the frame: x = -10 with w = 20 on a 320-wide frame covers
    // columns 0 to 9. A rectangle fully outside gives n = 0 and so -1.
    for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx, ++n)
            sum += gray[static_cast<size_t>(yy) * width + xx];
    return n > 0 ? static_cast<double>(sum) / n : -1;
}

bool FindPictureBox(const std::string& path, int frameIndex, PictureBox& box) {
    std::vector<uint8_t> gray;
    int width = 0, height = 0;
    if (!GrayFrame(path, frameIndex, gray, width, height))
        return false;
    // Bands are black (0 after the grey conversion, a few steps more near edges from coding);
    // every row and column of the fixtures' pictures has pixels far brighter.
    constexpr uint8_t kAboveBlack = 20;
    // The starting values are past the opposite edges, so the first bright pixel sets all four. x1
    // still -1 after the scan means no pixel was above the threshold.
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (gray[static_cast<size_t>(y) * width + x] > kAboveBlack) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return false;
    // Example: on a 640x480 frame with black rows 0 to 59 and 420 to 479, the box is y = 60,
    // height 360, with full width if the columns are bright.
    box = PictureBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1, width, height};
    return true;
}

void WriteSolidBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    // Each BMP row is padded to a multiple of 4 bytes: width 5 needs 15 bytes, stored as 16.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * height);
    // The 54-byte header is a 14-byte file header followed by a 40-byte info header. Fields not
    // written, such as the compression field, stay zero, meaning uncompressed.
    std::vector<uint8_t> file(54 + dataSize, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height means rows are stored bottom-up; since every pixel is the same colour, the
    // order does not matter here.
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * 3;
            // 24-bit BMP pixels are stored in blue, green, red order.
            file[at] = b;
            file[at + 1] = g;
            file[at + 2] = r;
        }
    // The temporary stream is closed at the end of the statement, which flushes the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

} // namespace kavlo::test
