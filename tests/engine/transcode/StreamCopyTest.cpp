// Copying streams into another container: which streams go over as they are and which are
// re-encoded or left out (with the reason), that copied packets arrive bit for bit in order, that
// the tags players need travel with them, and that the result decodes without an error.
#include "TranscodeTestUtil.h"

#include "engine/StreamCopyPlan.h"
#include "engine/TFFmpeg.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;
using fixtures::FixtureRecipe;

// One stream's packets as a demuxer hands them on: codec, count and a hash of their bytes in order.
struct PacketTrail {
    int type = -1;
    std::string codec;
    uint32_t tag = 0;
    int packets = 0;
    uint64_t hash = 1469598103934665603ull;
    AVCodecParameters* par = nullptr; // kept open for the tag checks
    int rotation = 0;
    std::string language;
    // The HDR records: peak of the mastering display (cd/m², 0 = none) and the brightest pixel
    // and frame average (cd/m², 0 = none).
    double masteringPeak = 0;
    int maxCll = 0, maxFall = 0;
    double start = 0; // seconds, the stream's start as the demuxer reports it (edit lists applied)
};

struct FileTrail {
    bool ok = false;
    std::string error;
    std::vector<PacketTrail> streams;
    int chapters = 0;
    int decodeErrors = 0;
    int decodedFrames = 0;
    ~FileTrail() {
        for (auto& s : streams)
            avcodec_parameters_free(&s.par);
    }
    const PacketTrail* First(int type) const {
        for (const auto& s : streams)
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

void Mix(uint64_t& h, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
}

// Reads every packet, hashing it, and decodes the audio and video streams to the end.
void ReadTrail(const std::string& path, FileTrail& t) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0) {
        t.error = "cannot open " + path;
        return;
    }
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        t.error = "no stream info in " + path;
        avformat_close_input(&ic);
        return;
    }
    t.chapters = static_cast<int>(ic->nb_chapters);
    std::vector<AVCodecContext*> decoders(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        PacketTrail s;
        s.type = st->codecpar->codec_type;
        s.codec = avcodec_get_name(st->codecpar->codec_id);
        s.tag = st->codecpar->codec_tag;
        s.par = avcodec_parameters_alloc();
        avcodec_parameters_copy(s.par, st->codecpar);
        const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
        if (matrix)
            s.rotation = static_cast<int>(std::lround(av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix))));
        if (const auto* md = reinterpret_cast<const AVMasteringDisplayMetadata*>(
                av_stream_get_side_data(st, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr));
            md && md->has_luminance)
            s.masteringPeak = av_q2d(md->max_luminance);
        if (const auto* cll = reinterpret_cast<const AVContentLightMetadata*>(
                av_stream_get_side_data(st, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr))) {
            s.maxCll = static_cast<int>(cll->MaxCLL);
            s.maxFall = static_cast<int>(cll->MaxFALL);
        }
        if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0))
            s.language = e->value;
        if (st->start_time != AV_NOPTS_VALUE)
            s.start = st->start_time * av_q2d(st->time_base);
        t.streams.push_back(s);
        if (s.type != AVMEDIA_TYPE_AUDIO && s.type != AVMEDIA_TYPE_VIDEO)
            continue;
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
        if (ctx && avcodec_parameters_to_context(ctx, st->codecpar) >= 0 && avcodec_open2(ctx, dec, nullptr) >= 0)
            decoders[i] = ctx;
        else
            avcodec_free_context(&ctx);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](AVCodecContext* ctx) {
        int ret = 0;
        while ((ret = avcodec_receive_frame(ctx, frame)) >= 0) {
            t.decodedFrames++;
            av_frame_unref(frame);
        }
        if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
            t.decodeErrors++;
    };
    while (av_read_frame(ic, pkt) >= 0) {
        PacketTrail& s = t.streams[static_cast<size_t>(pkt->stream_index)];
        s.packets++;
        Mix(s.hash, pkt->data, static_cast<size_t>(pkt->size));
        if (AVCodecContext* ctx = decoders[static_cast<size_t>(pkt->stream_index)]) {
            if (avcodec_send_packet(ctx, pkt) < 0)
                t.decodeErrors++;
            drain(ctx);
        }
        av_packet_unref(pkt);
    }
    for (AVCodecContext*& ctx : decoders)
        if (ctx) {
            avcodec_send_packet(ctx, nullptr);
            drain(ctx);
            avcodec_free_context(&ctx);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    t.ok = true;
}

// What the copy of one kind of stream must become: "copy", a re-encoded codec's name, or "" for
// no such stream in the output.
struct CopyCase {
    const char* name;
    std::function<std::string(const std::string& dir)> source;
    const char* extension;
    const char* video;
    const char* audio;
    const char* note; // a line the set-up must report, "" for none
    std::function<void(const FileTrail& in, const FileTrail& out)> extra;
};

std::string Make(FixtureKind kind, const std::string& dir) {
    return fixtures::MakeFixture(kind, dir);
}

std::string Generated(const FixtureRecipe& recipe, const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::string error;
    if (!fixtures::Generate(recipe, path, &error))
        throw std::runtime_error(error);
    return path;
}

bool HasEncoder(const char* name) {
    return avcodec_find_encoder_by_name(name) != nullptr;
}

// A phone-style HEVC clip: turned a quarter, with the colour description of an HDR recording.
std::string HevcPhoneClip(const std::string& dir) {
    FixtureRecipe r = fixtures::RecipeFor(FixtureKind::MovH264Aac);
    r.video->codec = "libx265";
    r.video->frameCount = 25;
    r.video->codecOptions = {{"x265-params", "log-level=none"},
                             {"color_primaries", "bt2020"},
                             {"color_trc", "smpte2084"},
                             {"colorspace", "bt2020nc"}};
    r.audio[0].durationSeconds = 1.0;
    const std::string plain = Generated(r, dir, "hevc-plain.mov");
    const std::string turned = dir + "/hevc-turned.mov";
    if (!Remux(plain, turned, 0, 90, 0, true))
        throw std::runtime_error("remux failed");
    return turned;
}

std::string TimecodeAndChapters(const std::string& dir) {
    FixtureRecipe r = fixtures::RecipeFor(FixtureKind::MovH264Aac);
    r.metadata.emplace_back("timecode", "01:00:00:00");
    r.chapters = {{0, 1000, "One"}, {1000, 2000, "Two"}};
    return Generated(r, dir, "timecode.mov");
}

std::string MkvOpus(const std::string& dir) {
    FixtureRecipe r = fixtures::RecipeFor(FixtureKind::MovH264Aac);
    r.format = "matroska";
    r.extension = "mkv";
    r.audio[0].codec = "libopus";
    return Generated(r, dir, "opus.mkv");
}

std::vector<CopyCase> Cases() {
    std::vector<CopyCase> cases = {
        {"MovH264AacToMp4", [](const std::string& d) { return Make(FixtureKind::MovH264Aac, d); }, "mp4", "copy",
         "copy", "", nullptr},
        {"MovPcmToMp4", [](const std::string& d) { return Make(FixtureKind::MovMpeg4Pcm, d); }, "mp4", "copy", "aac",
         "audio re-encoded to AAC: MP4 cannot hold pcm_s16le", nullptr},
        {"MovMjpegPcmToMp4", [](const std::string& d) { return Make(FixtureKind::MovMjpegPcm, d); }, "mp4", "h264",
         "aac", "video re-encoded to H.264: MP4 cannot hold mjpeg", nullptr},
        {"TimecodeAndChaptersToMp4", TimecodeAndChapters, "mp4", "copy", "copy", "timecode track left out",
         [](const FileTrail& in, const FileTrail& out) {
             EXPECT_EQ(in.chapters, 2);
             EXPECT_EQ(out.chapters, 2);
         }},
        {"LateAudioToMp4", [](const std::string& d) { return Make(FixtureKind::MovLateAudio, d); }, "mp4", "copy",
         "copy", "", nullptr},
        {"TwoAudioTracksToMp4", [](const std::string& d) { return Make(FixtureKind::TwoAudioStreams, d); }, "mp4",
         "copy", "copy", "",
         [](const FileTrail& in, const FileTrail& out) {
             std::vector<const PacketTrail*> a, b;
             for (const auto& s : in.streams)
                 if (s.type == AVMEDIA_TYPE_AUDIO)
                     a.push_back(&s);
             for (const auto& s : out.streams)
                 if (s.type == AVMEDIA_TYPE_AUDIO)
                     b.push_back(&s);
             ASSERT_EQ(b.size(), a.size()) << "every sound track is kept";
             for (size_t i = 0; i < a.size(); ++i) {
                 EXPECT_EQ(b[i]->hash, a[i]->hash) << "track " << i;
                 EXPECT_EQ(b[i]->language, a[i]->language) << "track " << i;
             }
         }},
        {"AviMp3ToMp4", [](const std::string& d) { return Make(FixtureKind::AviMpeg4Mp3, d); }, "mp4", "copy", "copy",
         "", nullptr},
        {"MovToMkv", [](const std::string& d) { return Make(FixtureKind::MovMpeg4Pcm, d); }, "mkv", "copy", "copy",
         "", nullptr},
    };
    if (HasEncoder("libopus")) {
        cases.push_back({"MkvOpusToMp4", MkvOpus, "mp4", "copy", "copy", "", nullptr});
        cases.push_back({"MkvOpusToMov", MkvOpus, "mov", "copy", "aac", "audio re-encoded to AAC: MOV cannot hold opus",
                         nullptr});
    }
    // The picture is copied, so the facts players need to show it travel with it: the turn,
    // the colour description and the HDR records.
    const auto keepsHdr = [](const FileTrail& in, const FileTrail& out) {
        const PacketTrail* src = in.First(AVMEDIA_TYPE_VIDEO);
        const PacketTrail* v = out.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::abs(v->rotation), 90);
        EXPECT_EQ(v->par->color_primaries, AVCOL_PRI_BT2020);
        EXPECT_EQ(v->par->color_trc, AVCOL_TRC_SMPTE2084);
        EXPECT_EQ(v->par->color_space, AVCOL_SPC_BT2020_NCL);
        ASSERT_EQ(src->masteringPeak, 1000) << "the source holds the mastering display";
        ASSERT_EQ(src->maxCll, 1000) << "the source holds the light level";
        EXPECT_EQ(v->masteringPeak, 1000) << "mastering display";
        EXPECT_EQ(v->maxCll, 1000) << "content light level";
        EXPECT_EQ(v->maxFall, 400) << "content light level";
    };
    if (HasEncoder("libx265")) {
        cases.push_back({"HevcTurnedHdrToMp4", HevcPhoneClip, "mp4", "copy", "copy", "",
                         [keepsHdr](const FileTrail& in, const FileTrail& out) {
                             keepsHdr(in, out);
                             const PacketTrail* v = out.First(AVMEDIA_TYPE_VIDEO);
                             ASSERT_NE(v, nullptr);
                             EXPECT_EQ(v->tag, MKTAG('h', 'v', 'c', '1')) << "Apple players need hvc1";
                         }});
        cases.push_back({"HevcTurnedHdrToMov", HevcPhoneClip, "mov", "copy", "copy", "", keepsHdr});
        // Matroska files of this library cannot say a picture is turned: copied, it would play
        // on its side, so it is re-encoded upright and the row says why.
        cases.push_back({"HevcTurnedToMkv", HevcPhoneClip, "mkv", "h264", "copy",
                         "video re-encoded to H.264 upright: MATROSKA cannot hold the picture's rotation",
                         [](const FileTrail& in, const FileTrail& out) {
                             const PacketTrail* src = in.First(AVMEDIA_TYPE_VIDEO);
                             const PacketTrail* v = out.First(AVMEDIA_TYPE_VIDEO);
                             ASSERT_NE(src, nullptr);
                             ASSERT_NE(v, nullptr);
                             EXPECT_EQ(v->rotation, 0);
                             EXPECT_EQ(v->par->width, src->par->height) << "stored upright";
                             EXPECT_EQ(v->par->height, src->par->width) << "stored upright";
                         }});
    }
    return cases;
}

void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamCopy : public ::testing::TestWithParam<CopyCase> {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
};

TEST_P(StreamCopy, CopiesWhatTheContainerHoldsAndReencodesTheRest) {
    const CopyCase& c = GetParam();
    TempDir dir;
    const std::string input = c.source(dir.Root());
    const std::string output = dir.Path(std::string("copy.") + c.extension);
    TOutputOptions o;
    o.VideoCodec = "copy";
    o.AudioCodec = "copy";
    o.SubtitleCodec = "copy";
    TFFmpegEngine engine;
    const RunResult r = RunOne(engine, input, output, o);
    ASSERT_TRUE(r.added) << r.addError;
    ASSERT_FALSE(r.terminations.empty());
    EXPECT_FALSE(r.terminations[0].Failed) << r.terminations[0].ErrorMessage;
    std::string notes;
    for (const std::string& n : engine.Task(0)->copyNotes)
        notes += n + "\n";
    if (*c.note) {
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    } else {
        EXPECT_EQ(notes, "");
    }

    FileTrail in, out;
    ReadTrail(input, in);
    ReadTrail(output, out);
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.decodeErrors, 0);
    EXPECT_GT(out.decodedFrames, 0);
    for (auto [type, expected] : {std::pair{AVMEDIA_TYPE_VIDEO, c.video}, std::pair{AVMEDIA_TYPE_AUDIO, c.audio}}) {
        SCOPED_TRACE(type == AVMEDIA_TYPE_VIDEO ? "video" : "audio");
        const PacketTrail* src = in.First(type);
        const PacketTrail* dst = out.First(type);
        if (!*expected) {
            EXPECT_EQ(dst, nullptr);
            continue;
        }
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        if (std::string(expected) == "copy") {
            EXPECT_EQ(dst->codec, src->codec);
            EXPECT_EQ(dst->packets, src->packets);
            EXPECT_EQ(dst->hash, src->hash) << "copied packets differ from the source's";
            // Priming, empty edits and late tracks keep their place against the picture.
            const PacketTrail* srcVideo = in.First(AVMEDIA_TYPE_VIDEO);
            const PacketTrail* dstVideo = out.First(AVMEDIA_TYPE_VIDEO);
            if (type == AVMEDIA_TYPE_AUDIO && srcVideo && dstVideo && std::string(c.video) == "copy") {
                EXPECT_NEAR(dst->start - dstVideo->start, src->start - srcVideo->start, 0.002);
            }
        } else {
            EXPECT_EQ(dst->codec, expected);
        }
    }
    if (c.extra)
        c.extra(in, out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StreamCopy, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// The frame numbers the decoded pictures of a file's first video stream show, in order, and
// when its sound and picture start (seconds, edit lists applied).
struct DecodedPictures {
    std::vector<int> numbers;
    int errors = 0;
    double videoStart = 0;
    double audioStart = 0;
};

DecodedPictures ReadPictures(const std::string& path) {
    DecodedPictures d;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(ic, nullptr) < 0) {
        avformat_close_input(&ic);
        d.errors = -1;
        return d;
    }
    const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVStream* vs = ic->streams[v];
    d.videoStart = vs->start_time * av_q2d(vs->time_base);
    if (a >= 0)
        d.audioStart = ic->streams[a]->start_time * av_q2d(ic->streams[a]->time_base);
    const AVCodec* dec = avcodec_find_decoder(vs->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(ctx, vs->codecpar);
    avcodec_open2(ctx, dec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) >= 0) {
            const AVFrame* f = frame;
            d.numbers.push_back(fixtures::ReadFrameBand(
                [f](double x, double y) {
                    return static_cast<int>(f->data[0][static_cast<int>(y) * f->linesize[0] + static_cast<int>(x)]);
                },
                f->width, f->height));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == v) {
            if (avcodec_send_packet(ctx, pkt) < 0)
                d.errors++;
            drain();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&ic);
    return d;
}

// A trimmed copy starts with the picture the user marked, however far it is from a key frame:
// the pictures up to the next key frame are re-encoded, the rest copied, and the two decode as
// one stream. With the key frame preference nothing is re-encoded.
TEST(StreamCopyCut, StartsAtTheMarkedPicture) {
    LoadLibraries();
    struct Cut {
        const char* name;
        int64_t startUs;
        int64_t lengthUs;
        bool atKeyFrame;
        int firstFrame;
        int frames;
    };
    // 25 fps, a key frame every 25 pictures, 50 pictures.
    const Cut cuts[] = {
        {"between key frames", 600000, 1000000, false, 15, 25},
        {"on a key frame", 1000000, 800000, false, 25, 20},
        {"ends before the next key frame", 200000, 400000, false, 5, 10},
        {"key frame preference", 600000, 1000000, true, 15, 25},
    };
    TempDir dir;
    const std::string input = fixtures::MakeFixture(FixtureKind::MovH264Aac, dir.Root());
    FileTrail source;
    ReadTrail(input, source);
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.Path(std::string(c.name) + ".mp4");
        TOutputOptions o;
        o.VideoCodec = "copy";
        o.AudioCodec = "copy";
        o.RecordingTime = c.lengthUs;
        if (c.atKeyFrame)
            o.ExtOptions = "cut_at_key_frame=1";
        TInputOptions in;
        in.StartTime = c.startUs;
        TFFmpegEngine engine;
        const RunResult r = RunOne(engine, input, output, o, &in);
        ASSERT_TRUE(r.added) << r.addError;
        ASSERT_FALSE(r.terminations.empty());
        ASSERT_FALSE(r.terminations[0].Failed) << r.terminations[0].ErrorMessage;

        const DecodedPictures d = ReadPictures(output);
        EXPECT_EQ(d.errors, 0);
        ASSERT_FALSE(d.numbers.empty());
        EXPECT_EQ(d.numbers.front(), c.firstFrame);
        EXPECT_NEAR(static_cast<double>(d.numbers.size()), c.frames, 1.0);
        for (size_t i = 1; i < d.numbers.size(); ++i)
            ASSERT_EQ(d.numbers[i], d.numbers[i - 1] + 1) << "picture " << i << " across the joint";
        // Sound and picture start together, within a frame.
        EXPECT_NEAR(d.audioStart, d.videoStart, 0.04);

        FileTrail out;
        ReadTrail(output, out);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.decodeErrors, 0);
        // The smart cut holds only the marked pictures; the key frame cut copies from the key
        // frame before and leaves the pictures before the mark to the edit list.
        const int keyFrameBefore = c.firstFrame / 25 * 25;
        EXPECT_EQ(out.First(AVMEDIA_TYPE_VIDEO)->packets, c.atKeyFrame ? c.firstFrame - keyFrameBefore + c.frames : c.frames);
    }
}

// Every real-world file that is not damaged on purpose copies into MP4; a stream that changed
// codec on the way is named with its reason, and the result decodes without an error. Damaged
// files either copy what is readable or fail with a message, never with a file the decoders reject.
TEST(StreamCopyMedia, EveryFileCopiesToMp4OrSaysWhy) {
    const char* media = std::getenv("KAVLO_SHARED_MEDIA");
    if (!media || !std::filesystem::is_directory(media))
        GTEST_SKIP() << "shared media folder not available";
    LoadLibraries();
    TempDir out;
    int copied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(media)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        SCOPED_TRACE(name);
        const bool damaged = name.rfind("broken_", 0) == 0;
        TOutputOptions o;
        o.VideoCodec = "copy";
        o.AudioCodec = "copy";
        o.SubtitleCodec = "copy";
        // A second is enough to show what happens to each stream, and bounds the re-encodes.
        o.RecordingTime = 1000000;
        const std::string target = out.Path(name + ".mp4");
        TFFmpegEngine engine;
        const RunResult r = RunOne(engine, entry.path().string(), target, o);
        if (!r.added) {
            EXPECT_TRUE(damaged) << r.addError;
            EXPECT_FALSE(r.addError.empty());
            continue;
        }
        ASSERT_FALSE(r.terminations.empty());
        std::string notes;
        for (const std::string& n : engine.Task(0)->copyNotes)
            notes += n + "\n";
        if (r.terminations[0].Failed) {
            EXPECT_TRUE(damaged) << r.terminations[0].ErrorMessage << "\n" << notes;
            EXPECT_FALSE(r.terminations[0].ErrorMessage.empty());
            continue;
        }
        FileTrail in, result;
        ReadTrail(entry.path().string(), in);
        ReadTrail(target, result);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.First(AVMEDIA_TYPE_VIDEO) || result.First(AVMEDIA_TYPE_AUDIO));
        // A damaged source may hand over a first packet cut mid-frame, and the engine may read it
        // by its extension where a plain open guesses another format: only whole files are
        // held to a clean decode and to the codecs of a plain open.
        if (damaged)
            continue;
        EXPECT_EQ(result.decodeErrors, 0) << notes;
        // A codec of the source that the copy does not hold was re-encoded or left out, and said so.
        for (const PacketTrail& a : in.streams) {
            // A stream that starts after the copied second has nothing to copy.
            if ((a.type != AVMEDIA_TYPE_VIDEO && a.type != AVMEDIA_TYPE_AUDIO) || a.start >= 0.9)
                continue;
            bool kept = false;
            for (const PacketTrail& b : result.streams)
                kept = kept || (b.type == a.type && b.codec == a.codec);
            if (!kept) {
                EXPECT_FALSE(notes.empty()) << a.codec << " was changed or left out unsaid";
            }
        }
        ++copied;
    }
    EXPECT_GT(copied, 0);
}

// The decision alone, for codecs no fixture carries.
TEST(StreamCopyDecision, ContainersTakeTheirOwnCodecs) {
    struct Row {
        const char* container;
        AVMediaType type;
        AVCodecID codec;
        TCopyAction action;
        const char* encoder;
    };
    const Row rows[] = {
        {"mp4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_HEVC, TCopyAction::Copy, ""},
        {"mp4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_AV1, TCopyAction::Copy, ""},
        {"mp4", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, TCopyAction::Reencode, "libx264"},
        {"mp4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_EAC3, TCopyAction::Copy, ""},
        {"mp4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_ALAC, TCopyAction::Copy, ""},
        {"mp4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, TCopyAction::Copy, ""},
        {"mp4", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_ADPCM_IMA_QT, TCopyAction::Reencode, "aac"},
        {"mp4", AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_SUBRIP, TCopyAction::Reencode, "mov_text"},
        {"mp4", AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE, TCopyAction::LeaveOut, ""},
        {"mov", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_PRORES, TCopyAction::Copy, ""},
        {"mov", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S24LE, TCopyAction::Copy, ""},
        {"mov", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_FLAC, TCopyAction::Reencode, "aac"},
        {"matroska", AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VP9, TCopyAction::Copy, ""},
        {"matroska", AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE, TCopyAction::Copy, ""},
        {"matroska", AVMEDIA_TYPE_SUBTITLE, AV_CODEC_ID_HDMV_PGS_SUBTITLE, TCopyAction::Copy, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.container) + " " + avcodec_get_name(row.codec));
        AVCodecParameters* par = avcodec_parameters_alloc();
        par->codec_type = row.type;
        par->codec_id = row.codec;
        par->width = 640;
        par->height = 480;
        par->sample_rate = 48000;
        av_channel_layout_default(&par->ch_layout, 2);
        const TCopyDecision d = DecideStreamCopy(par, av_guess_format(row.container, nullptr, nullptr));
        avcodec_parameters_free(&par);
        EXPECT_EQ(static_cast<int>(d.Action), static_cast<int>(row.action)) << d.Reason;
        EXPECT_EQ(d.Encoder, row.encoder);
        EXPECT_EQ(d.Reason.empty(), row.action == TCopyAction::Copy) << d.Reason;
    }
    // A stream the demuxer could not describe is left out with that reason.
    AVCodecParameters* blank = avcodec_parameters_alloc();
    blank->codec_type = AVMEDIA_TYPE_VIDEO;
    blank->codec_id = AV_CODEC_ID_H264;
    const TCopyDecision d = DecideStreamCopy(blank, av_guess_format("mp4", nullptr, nullptr));
    avcodec_parameters_free(&blank);
    EXPECT_EQ(d.Action, TCopyAction::LeaveOut);
    EXPECT_NE(d.Reason.find("no codec parameters"), std::string::npos) << d.Reason;
}

} // namespace
} // namespace kavlo::test
