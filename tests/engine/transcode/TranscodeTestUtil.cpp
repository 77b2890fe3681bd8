/*
 * Shared helpers for the transcode tests: they run one conversion through the engine and read the
 * results back with the FFmpeg libraries. RunOne adds a task, sets its output and starts it,
 * collecting terminations and progress calls. ConvertAndInspect wraps RunOne and then calls
 * Inspect, which reports per-stream parameters, packet counts, timestamp span and decoded audio
 * length. DecodePicture copies the planes of one decoded video frame. Remux and
 * WriteSizeChangeH264 build unusual inputs: remuxed MOV files with shifted audio, rotation, a set
 * last-frame length or HDR records, and a raw H.264 stream whose size changes. LoadLibraries has
 * to run before any engine converts.
 */
#include "TranscodeTestUtil.h"

#include "media/DisplayOrientation.h"
#include "media/TFFLogger.h"

#include <cstdio>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace kavlo::test {

// Searches in stream order and returns a pointer into streams, or null when no stream has the
// type. The pointer stays valid only while this MediaFacts lives and its streams are left
// unchanged.
const StreamFacts* MediaFacts::First(int type) const {
    for (const auto& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

// Maps a luma coordinate to its chroma sample. The chroma row width is rounded up, so a width of
// 1921 with shift 1 gives (1921+1)>>1 = 961 samples, and x = 1920 reads sample 960. This matches
// the tightly packed planes that DecodePicture stores.
int PictureFacts::U(int x, int yy) const {
    const int w = (width + (1 << chromaShiftX) - 1) >> chromaShiftX;
    return u[static_cast<size_t>(yy >> chromaShiftY) * w + (x >> chromaShiftX)];
}

// Uses the same indexing as U, applied to the V plane.
int PictureFacts::V(int x, int yy) const {
    const int w = (width + (1 << chromaShiftX) - 1) >> chromaShiftX;
    return v[static_cast<size_t>(yy >> chromaShiftY) * w + (x >> chromaShiftX)];
}

// Returns the colour fields and the planes of the nth decoded frame, counted from zero in decoder
// output order. p.ok stays false if the file will not open, has no video stream, or yields fewer
// than nth+1 frames. The colour fields come from the stream parameters, so they are filled in even
// when no frame is captured.
PictureFacts DecodePicture(const std::string& path, int nth) {
    PictureFacts p;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(ic, nullptr);
    const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs < 0) {
        avformat_close_input(&ic);
        return p;
    }
    const AVCodecParameters* par = ic->streams[vs]->codecpar;
    p.profile = par->profile;
    p.primaries = par->color_primaries;
    p.transfer = par->color_trc;
    p.matrix = par->color_space;
    p.range = par->color_range;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int seen = 0;
    // Pulls every frame the decoder has ready and skips the first nth. For example, with nth = 2,
    // frames 0 and 1 are skipped and the third is copied. Once p.ok is set, nothing more is taken.
    auto take = [&] {
        while (!p.ok && avcodec_receive_frame(dec, frame) >= 0) {
            if (seen++ < nth)
                continue;
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            p.pixelFormat = d ? d->name : "";
            p.width = frame->width;
            p.height = frame->height;
            // When the pixel format has no descriptor, 4:2:0 subsampling and 8-bit depth are
            // assumed.
            p.chromaShiftX = d ? d->log2_chroma_w : 1;
            p.chromaShiftY = d ? d->log2_chroma_h : 1;
            const int depth = d ? d->comp[0].depth : 8;
            const int cw = (frame->width + (1 << p.chromaShiftX) - 1) >> p.chromaShiftX;
            const int ch = (frame->height + (1 << p.chromaShiftY) - 1) >> p.chromaShiftY;
            // Removes the linesize padding into a contiguous w*h buffer. Samples deeper than 8
            // bits are read as 16-bit words and shifted down to 8 bits, so a 10-bit value of 1023
            // becomes 1023>>2 = 255.
            auto copy = [&](int plane, int w, int h, std::vector<uint8_t>& out) {
                out.resize(static_cast<size_t>(w) * h);
                for (int yy = 0; yy < h; ++yy)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(yy) * frame->linesize[plane];
                        out[static_cast<size_t>(yy) * w + x] =
                            depth > 8 ? static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(row)[x] >> (depth - 8))
                                      : row[x];
                    }
            };
            copy(0, frame->width, frame->height, p.y);
            copy(1, cw, ch, p.u);
            copy(2, cw, ch, p.v);
            p.ok = true;
        }
    };
    // Only packets of the chosen video stream reach the decoder, and reading stops as soon as the
    // frame has been captured.
    while (!p.ok && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0)
            take();
        av_packet_unref(pkt);
    }
    // Sending a null packet puts the decoder into draining mode, which releases frames held back
    // for reordering. Without this, a frame near the end of the file could never be reached.
    if (!p.ok) {
        avcodec_send_packet(dec, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return p;
}

// The first pass records the stream parameters. The read pass counts packets, tracks the timestamp
// span and decodes the audio streams. Durations come from timestamps: with time base 1/90000, a
// first pts of 0 and a last packet at 86400 lasting 3600, the duration is 90000 ticks, which is
// 1.0 s. The decoded field is samples divided by sample rate, so 72000 samples at 48000 Hz give
// 1.5 s. On failure ok stays false and error says why.
MediaFacts Inspect(const std::string& path) {
    MediaFacts facts;
    AVFormatContext* ic = nullptr;
    int ret = avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr);
    if (ret < 0) {
        facts.error = "open failed " + std::to_string(ret);
        return facts;
    }
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        facts.error = "no stream info";
        avformat_close_input(&ic);
        return facts;
    }
    facts.format = ic->iformat->name;
    // These sentinels mark a stream that has seen no timestamped packet; such a stream keeps the
    // default start and duration.
    std::vector<int64_t> first(ic->nb_streams, INT64_MAX), last(ic->nb_streams, INT64_MIN);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        StreamFacts s;
        s.type = st->codecpar->codec_type;
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        s.width = st->codecpar->width;
        s.height = st->codecpar->height;
        s.sampleRate = st->codecpar->sample_rate;
        s.channels = st->codecpar->ch_layout.nb_channels;
        s.frameSize = st->codecpar->frame_size;
        // A zero denominator means the average rate is unknown, and the frame rate is then
        // reported as 0 instead of being divided out.
        s.frameRate = st->avg_frame_rate.den ? av_q2d(st->avg_frame_rate) : 0;
        s.rotation = StreamOrientation(st).ClockwiseDegrees();
        facts.streams.push_back(s);
    }
    // Decoders exist only for audio streams whose decoder is found and opens; every other slot
    // stays null, and its decoded value stays at the default.
    std::vector<AVCodecContext*> decoders(ic->nb_streams, nullptr);
    std::vector<int64_t> samples(ic->nb_streams, 0);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        decoders[i]->pkt_timebase = ic->streams[i]->time_base;
        // avcodec_free_context also resets the pointer to null, so the later loops skip a decoder
        // that failed to open.
        if (avcodec_open2(decoders[i], codec, nullptr) < 0)
            avcodec_free_context(&decoders[i]);
    }
    AVFrame* frame = av_frame_alloc();
    // Adds up the samples of every frame the decoder has ready.
    auto drain = [&](unsigned i) {
        while (avcodec_receive_frame(decoders[i], frame) >= 0) {
            samples[i] += frame->nb_samples;
            av_frame_unref(frame);
        }
    };
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ic, pkt) >= 0) {
        if (decoders[pkt->stream_index] && avcodec_send_packet(decoders[pkt->stream_index], pkt) >= 0)
            drain(pkt->stream_index);
        const int i = pkt->stream_index;
        // The pts is preferred and the dts is the fallback. A packet with neither still counts
        // toward packets but does not move start or duration.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            first[i] = std::min(first[i], ts);
            // The end includes the last packet's own duration. The maximum is taken because, with
            // B-frames, packets arrive out of presentation order.
            last[i] = std::max(last[i], ts + pkt->duration);
        }
        facts.streams[i].packets++;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        if (!decoders[i])
            continue;
        // Flushing releases frames the decoder still holds, so trailing samples are counted in
        // decoded.
        avcodec_send_packet(decoders[i], nullptr);
        drain(i);
        if (decoders[i]->sample_rate > 0)
            facts.streams[i].decoded = static_cast<double>(samples[i]) / decoders[i]->sample_rate;
        avcodec_free_context(&decoders[i]);
    }
    av_frame_free(&frame);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        // Timestamps are converted to seconds in each stream's own time base.
        const double tb = av_q2d(ic->streams[i]->time_base);
        if (first[i] != INT64_MAX) {
            facts.streams[i].start = first[i] * tb;
            facts.streams[i].duration = (last[i] - first[i]) * tb;
        }
    }
    avformat_close_input(&ic);
    facts.ok = true;
    return facts;
}

// Returns with added false and the engine's LastErrMsg when either AddTask or SetOutputFile fails.
// Callers read terminations as soon as this returns, so they depend on the run having terminated
// by the time StartTask comes back.
RunResult RunOne(TFFmpegEngine& engine, const std::string& input, const std::string& output,
                 const TOutputOptions& outputOptions, const TInputOptions* inputOptions) {
    RunResult r;
    // This handler replaces any OnTerminate set before; the termination info is appended to r.
    engine.OnTerminate = [&r](TCustomFFmpegEngine*, const TTerminateInfo& info) {
        r.terminations.push_back(info);
    };
    // A progress handler set by the caller is kept; otherwise the calls are only counted.
    if (!engine.OnProgress)
        engine.OnProgress = [&r](TCustomFFmpegEngine*, TProgressInfo*) { r.progressCalls++; };
    const int index = engine.AddTask(input, inputOptions);
    if (index < 0) {
        r.addError = engine.LastErrMsg();
        return r;
    }
    if (!engine.SetOutputFile(index, output, &outputOptions)) {
        r.addError = engine.LastErrMsg();
        return r;
    }
    r.added = true;
    engine.StartTask(0);
    return r;
}

// Returns a path inside the directory named by KAVLO_SHARED_MEDIA. It returns an empty string when
// the variable is unset or the file does not exist, which lets a test detect that the file is not
// available.
std::string SharedMedia(const std::string& name) {
    const char* dir = std::getenv("KAVLO_SHARED_MEDIA");
    if (!dir)
        return {};
    const std::string path = std::string(dir) + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

void LoadLibraries() {
    // KAVLO_TEST_LOG=1 shows the engine's and the libraries' log lines while debugging a test.
    if (std::getenv("KAVLO_TEST_LOG")) {
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetLogLevel(llVerbose);
        FFLogger().SetOnLog([](void*, uint32_t, TLogLevel level, const std::string& msg) {
            std::fprintf(stderr, "[log %d] %s\n", static_cast<int>(level), msg.c_str());
        });
    }
    TFFmpegEngine engine;
    // Because ASSERT_TRUE sits inside a void function, a failure here ends only this function; it
    // marks the running test or suite as failed.
    ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg();
}

} // namespace kavlo::test

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/opt.h>
}

namespace kavlo::test {

// Copies every stream into a MOV container without re-encoding. Optional changes: audio timestamps
// shifted by audioShiftUs, a rotation matrix on video streams, an explicit length for the last
// video packet, and HDR side data. It returns false if the input cannot be opened, or if the
// header, any packet write or the trailer fails.
bool Remux(const std::string& input, const std::string& output, int64_t audioShiftUs, int rotation,
           int64_t lastVideoDurationUs, bool hdrRecords) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + input).c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(ic, nullptr);
    AVFormatContext* oc = nullptr;
    avformat_alloc_output_context2(&oc, nullptr, "mov", nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = avformat_new_stream(oc, nullptr);
        avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
        // The codec tag is cleared so that the MOV muxer chooses its own tag instead of keeping
        // the source container's.
        st->codecpar->codec_tag = 0;
        st->time_base = ic->streams[i]->time_base;
        if (rotation && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // 36 bytes hold the 3x3 matrix of int32 values.
            auto* m = reinterpret_cast<int32_t*>(av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 36));
            av_display_rotation_set(m, rotation); // this library generation's setter turns clockwise
        }
        if (hdrRecords && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            auto* md = reinterpret_cast<AVMasteringDisplayMetadata*>(av_stream_new_side_data(
                st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
            *md = AVMasteringDisplayMetadata{};
            const int primaries[3][2] = {{35400, 14600}, {8500, 39850}, {6550, 2300}}; // R, G, B in 1/50000
            for (int c = 0; c < 3; ++c)
                for (int xy = 0; xy < 2; ++xy)
                    md->display_primaries[c][xy] = AVRational{primaries[c][xy], 50000};
            md->white_point[0] = AVRational{15635, 50000};
            md->white_point[1] = AVRational{16450, 50000};
            md->min_luminance = AVRational{50, 10000};
            md->max_luminance = AVRational{10000000, 10000};
            md->has_primaries = md->has_luminance = 1;
            auto* cll = reinterpret_cast<AVContentLightMetadata*>(
                av_stream_new_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
            cll->MaxCLL = 1000;
            cll->MaxFALL = 400;
        }
    }
    bool ok = avio_open(&oc->pb, ("file:" + output).c_str(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(oc, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    AVPacket* heldVideo = av_packet_alloc();
    while (ok && av_read_frame(ic, pkt) >= 0) {
        AVStream* ist = ic->streams[pkt->stream_index];
        AVStream* ost = oc->streams[pkt->stream_index];
        if (ist->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioShiftUs) {
            // The shift is converted into the input time base before rescaling: 40000 us at
            // 1/48000 becomes 1920 ticks.
            const int64_t shift = av_rescale_q(audioShiftUs, AVRational{1, 1000000}, ist->time_base);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts += shift;
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts += shift;
        }
        // The output time base is the one the muxer settled on in avformat_write_header, which may
        // differ from the value set above.
        av_packet_rescale_ts(pkt, ist->time_base, ost->time_base);
        // Byte positions in the input have no meaning in the output file.
        pkt->pos = -1;
        if (lastVideoDurationUs && ist->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // One picture behind, so that the last one can be given its length.
            std::swap(pkt, heldVideo);
            if (!pkt->data)
                continue;
        }
        if (av_interleaved_write_frame(oc, pkt) < 0)
            ok = false;
    }
    // The last video packet gets its length in the output time base; for example, 40000 us at
    // 1/12800 is 512 ticks.
    if (ok && heldVideo->data) {
        heldVideo->duration = av_rescale_q(lastVideoDurationUs, AVRational{1, 1000000},
                                           oc->streams[heldVideo->stream_index]->time_base);
        ok = av_interleaved_write_frame(oc, heldVideo) >= 0;
    }
    av_packet_free(&heldVideo);
    av_packet_free(&pkt);
    if (ok)
        ok = av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    avformat_close_input(&ic);
    return ok;
}

// Writes a raw H.264 stream in two parts, each from its own libx264 encoder: first at size A, then
// at size B. Each encoder is flushed at the end of its part, so all of part A precedes part B. pts
// keeps counting across both parts. There are 25 fps, a key frame every 25 frames and no B-frames.
bool WriteSizeChangeH264(const std::string& output, int widthA, int heightA, int framesA, int widthB,
                         int heightB, int framesB) {
    FILE* f = std::fopen(output.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    int64_t pts = 0;
    for (int part = 0; part < 2 && ok; ++part) {
        const int w = part ? widthB : widthA;
        const int h = part ? heightB : heightA;
        const int n = part ? framesB : framesA;
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* enc = avcodec_alloc_context3(codec);
        enc->width = w;
        enc->height = h;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, 25};
        enc->framerate = AVRational{25, 1};
        enc->gop_size = 25;
        enc->max_b_frames = 0;
        av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
        if (avcodec_open2(enc, codec, nullptr) < 0) {
            avcodec_free_context(&enc);
            ok = false;
            break;
        }
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
        AVPacket* pkt = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_packet(enc, pkt) >= 0) {
                std::fwrite(pkt->data, 1, pkt->size, f);
                av_packet_unref(pkt);
            }
        };
        for (int i = 0; i < n; ++i) {
            // The encoder may still hold a reference to the previous frame's buffer; making the
            // frame writable gives the new picture its own buffer.
            av_frame_make_writable(frame);
            // Luma is a diagonal ramp that moves 4 steps per frame and stays within 16 to 215;
            // chroma is a flat 128.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frame->data[0][y * frame->linesize[0] + x] =
                        static_cast<uint8_t>(16 + (x + y + i * 4) % 200);
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < h / 2; ++y)
                    std::memset(frame->data[p] + y * frame->linesize[p], 128, w / 2);
            frame->pts = pts++;
            if (avcodec_send_frame(enc, frame) >= 0)
                drain();
        }
        avcodec_send_frame(enc, nullptr);
        drain();
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
    }
    std::fclose(f);
    return ok;
}

// The base options that most tests start from: libx264 with the ultrafast preset for video, and
// AAC for audio. Callers change single fields as needed.
TOutputOptions Mp4Options() {
    TOutputOptions o;
    o.VideoCodec = "libx264";
    o.VideoPreset = "libx264-ultrafast";
    o.AudioCodec = "aac";
    return o;
}

// Uses a fresh engine for each call. Failures are recorded with EXPECT, so the test goes on. An
// empty MediaFacts (ok false, no streams) comes back when the task was not added or never
// terminated; the output is still inspected after a failed run.
MediaFacts ConvertAndInspect(const std::string& input, const std::string& output, const TOutputOptions& o,
                             const TInputOptions* in) {
    TFFmpegEngine engine;
    const RunResult r = RunOne(engine, input, output, o, in);
    EXPECT_TRUE(r.added) << r.addError;
    if (!r.added || r.terminations.empty())
        return {};
    EXPECT_TRUE(r.terminations[0].Finished);
    EXPECT_FALSE(r.terminations[0].Failed) << r.terminations[0].ErrorMessage;
    MediaFacts facts = Inspect(output);
    EXPECT_TRUE(facts.ok) << facts.error;
    return facts;
}

} // namespace kavlo::test
