// Opening inputs and outputs, creating output streams from the current values, the codec lookup
// with its aliases, format negotiation against encoders, and the clean-up.
#include "SetupTestUtil.h"
#include "engine/CodecAliases.h"
#include "media/FFUtils.h"
#include "media/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

// Test fixture that derives from LogCapture, so tests can read logged lines through Lines(). Each
// test gets a fresh task and its own temporary folder.
class SetupTest : public LogCapture {
protected:
    // The base set-up runs before the task is created, so log capture is already in place when the
    // task is built.
    void SetUp() override {
        LogCapture::SetUp();
        task = NewTask();
    }
    // ASSERT_TRUE inside a void helper returns only from the helper, not from the test, so callers
    // that need the input must not rely on it stopping them. The engine's setupError is streamed
    // into the failure text.
    void OpenInput(FixtureKind kind) { ASSERT_TRUE(task->OpenInput(FixturePath(kind))) << task->setupError; }
    // FindCodec reports its codec through an out-parameter. This wrapper returns null whenever the
    // result failed, even if the out-parameter was set, and keeps the result so tests can check
    // its message and code afterwards.
    const AVCodec* Find(const std::string& name, AVMediaType type, bool encoder, int strictness = 0,
                        const AVOutputFormat* container = nullptr) {
        const AVCodec* codec = nullptr;
        findResult = task->FindCodec(name, type, encoder, strictness, codec, container);
        return findResult ? codec : nullptr;
    }
    // The result of the last Find call. Tests preset it to a failure to prove that a call
    // overwrote it.
    TResult findResult;
    // The engine under test. Tests replace it with NewTask() to start again from default options
    // and no inputs.
    std::unique_ptr<TFFmpeg> task;
    TempDir dir;
};

TEST_F(SetupTest, FindCodecMessagesAndAliases) {
    // An empty name gives no codec and an empty message: no codec is chosen, and there is no error
    // text to report.
    EXPECT_EQ(Find("", AVMEDIA_TYPE_VIDEO, true), nullptr);
    EXPECT_EQ(findResult.Message(), "");
    EXPECT_EQ(Find("nosuch", AVMEDIA_TYPE_VIDEO, true), nullptr);
    EXPECT_EQ(findResult.Message(), "Unknown encoder 'nosuch'");
    EXPECT_EQ(findResult.Code(), TErrorCode::NotFound);
    EXPECT_EQ(Find("nosuch", AVMEDIA_TYPE_AUDIO, false), nullptr);
    EXPECT_EQ(findResult.Message(), "Unknown decoder 'nosuch'");
    // aac exists as an encoder but is of audio type, so asking for video gives InvalidArgument
    // rather than NotFound.
    EXPECT_EQ(Find("aac", AVMEDIA_TYPE_VIDEO, true), nullptr);
    EXPECT_EQ(findResult.Message(), "Invalid encoder type 'aac'");
    EXPECT_EQ(findResult.Code(), TErrorCode::InvalidArgument);
    // At the default strictness of 0, an experimental encoder is refused with Unsupported.
    EXPECT_EQ(Find("opus", AVMEDIA_TYPE_AUDIO, true), nullptr);
    // The expected text is two lines. A third hint line is added only when the encoder that
    // avcodec_find_encoder returns for the Opus ID lacks the experimental capability.
    std::string experimental = "encoder 'opus' is experimental and might produce bad results.\r\n"
                               "Add '-strict experimental' if you want to use it.";
    const AVCodec* opusDefault = avcodec_find_encoder(AV_CODEC_ID_OPUS);
    if (opusDefault && !(opusDefault->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
        experimental += std::string("\r\nOr use the non experimental encoder '") + opusDefault->name + "'.";
    EXPECT_EQ(findResult.Message(), experimental);
    EXPECT_EQ(findResult.Code(), TErrorCode::Unsupported);
    // Lowering strictness to FF_COMPLIANCE_EXPERIMENTAL accepts the same encoder.
    ASSERT_NE(Find("opus", AVMEDIA_TYPE_AUDIO, true, FF_COMPLIANCE_EXPERIMENTAL), nullptr);

    // Each entry is a requested name, its media type, and the encoder name it must resolve to.
    // Entries mapping a name to itself check that installed names pass through unchanged.
    struct Alias {
        const char* name;
        AVMediaType type;
        const char* expected;
    } aliases[] = {{"libfaac", AVMEDIA_TYPE_AUDIO, "aac"},
                   {"libflac", AVMEDIA_TYPE_AUDIO, "flac"},
                   {"vorbis", AVMEDIA_TYPE_AUDIO, "libvorbis"},
                   {"libamr_nb", AVMEDIA_TYPE_AUDIO, "libopencore_amrnb"},
                   {"libopencore_amrnb", AVMEDIA_TYPE_AUDIO, "libopencore_amrnb"},
                   {"msmpeg4v1", AVMEDIA_TYPE_VIDEO, "msmpeg4v2"},
                   {"libx264", AVMEDIA_TYPE_VIDEO, "libx264"}};
    for (const Alias& a : aliases) {
        // A missing target encoder records a non-fatal failure and skips the entry, so the other
        // aliases are still checked.
        if (!avcodec_find_encoder_by_name(a.expected)) {
            ADD_FAILURE() << a.expected
                          << " is not installed (scripts/install-deps.sh installs libavcodec-extra)";
            continue;
        }
        const AVCodec* c = Find(a.name, a.type, true);
        // ASSERT here ends the whole test at the first alias that fails to resolve.
        ASSERT_NE(c, nullptr) << a.name << ": " << findResult.Message();
        EXPECT_STREQ(c->name, a.expected);
    }
    // wmv3 has no encoder: the container's default one stands for it.
    findResult = TResult::Fail(TErrorCode::NotFound, "stale");
    // With no container given, wmv3 yields a succeeding result with a null codec. The preset
    // "stale" failure shows that Find really replaced findResult.
    EXPECT_EQ(Find("wmv3", AVMEDIA_TYPE_VIDEO, true), nullptr);
    EXPECT_TRUE(findResult.Succeeded()) << findResult.Message();
    // Given the asf muxer, the name resolves to the encoder of the muxer's default video codec ID.
    const AVOutputFormat* asf = av_guess_format("asf", nullptr, nullptr);
    EXPECT_EQ(ResolveEncoderName("wmv3", asf), avcodec_find_encoder(asf->video_codec)->name);
    // Decoders take names as they are.
    const AVCodec* h264 = Find("h264", AVMEDIA_TYPE_VIDEO, false);
    ASSERT_NE(h264, nullptr);
    EXPECT_TRUE(av_codec_is_decoder(h264));
}

TEST_F(SetupTest, FormatNegotiationAgainstTheEncoder) {
    const AVCodec* mp2 = avcodec_find_encoder_by_name("mp2");
    // The context is allocated without a codec and its fields are set by hand for each probe. It
    // is freed at the end of the test.
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    // 44000 Hz is not in mp2's list, so the closest supported rate, 44100, is chosen and a warning
    // is logged.
    ctx->sample_rate = 44000;
    TCustomFFmpeg::ChooseSampleRate(ctx, mp2);
    EXPECT_EQ(ctx->sample_rate, 44100);
    bool warned = false;
    // Scans all captured lines for a warning-level line containing the expected text.
    for (const Line& l : Lines())
        warned =
            warned || (l.level == llWarning &&
                       l.msg.find("Requested sampling rate unsupported using closest supported (44100)") !=
                           std::string::npos);
    EXPECT_TRUE(warned);
    // A supported rate such as 48000 is left as it is.
    ctx->sample_rate = 48000;
    TCustomFFmpeg::ChooseSampleRate(ctx, mp2);
    EXPECT_EQ(ctx->sample_rate, 48000);

    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    // S16 is not among the aac encoder's sample formats, so FLTP is chosen; mp2 accepts S16, so it
    // stays.
    TCustomFFmpeg::ChooseSampleFormat(ctx, avcodec_find_encoder_by_name("aac"));
    EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_FLTP);
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    TCustomFFmpeg::ChooseSampleFormat(ctx, mp2);
    EXPECT_EQ(ctx->sample_fmt, AV_SAMPLE_FMT_S16);

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    // RGB24 is not in libx264's list, so the first listed format is taken; YUV422P is listed and
    // kept.
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    TCustomFFmpeg::ChoosePixelFormat(ctx, x264);
    EXPECT_EQ(ctx->pix_fmt, x264->pix_fmts[0]);
    ctx->pix_fmt = AV_PIX_FMT_YUV422P;
    TCustomFFmpeg::ChoosePixelFormat(ctx, x264);
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV422P);

    // MJPEG: plain 4:2:0 only below normal strictness, else its full-range twin.
    const AVCodec* mjpeg = avcodec_find_encoder_by_name("mjpeg");
    // strict_std_compliance is still its default of normal here, so plain YUV420P is replaced by
    // YUVJ420P.
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    TCustomFFmpeg::ChoosePixelFormat(ctx, mjpeg);
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUVJ420P);
    ctx->pix_fmt = AV_PIX_FMT_YUV422P;
    // At FF_COMPLIANCE_UNOFFICIAL, mjpeg keeps YUV422P.
    ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    TCustomFFmpeg::ChoosePixelFormat(ctx, mjpeg);
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV422P);
    // Normal strictness is restored so the DV probes below are not affected by it.
    ctx->strict_std_compliance = FF_COMPLIANCE_NORMAL;

    // DV: the frame size and rate decide.
    const AVCodec* dv = avcodec_find_encoder_by_name("dvvideo");
    // 720x480 at 30000/1001 gives YUV411P. 720x576 at 25/1 keeps YUV420P.
    ctx->width = 720;
    ctx->height = 480;
    ctx->framerate = {30000, 1001};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    TCustomFFmpeg::ChoosePixelFormat(ctx, dv);
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV411P);
    ctx->height = 576;
    ctx->framerate = {25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    TCustomFFmpeg::ChoosePixelFormat(ctx, dv);
    EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
    avcodec_free_context(&ctx);
}

TEST_F(SetupTest, InputSetsTheCurrentValues) {
    OpenInput(FixtureKind::MovH264Aac);
    const TOptionState& o = task->Options();
    EXPECT_EQ(task->InputCount(), 1);
    EXPECT_EQ(o.frameWidth, 320);
    EXPECT_EQ(o.frameHeight, 240);
    // 320/240 gives a display ratio of 4:3.
    EXPECT_NEAR(o.frameAspectRatio, 4.0 / 3.0, 1e-9);
    EXPECT_EQ(o.frameRate.num, 25);
    EXPECT_EQ(o.frameRate.den, 1);
    EXPECT_EQ(o.audioSampleRate, 48000);
    EXPECT_EQ(o.audioChannels, 2);
    EXPECT_EQ(o.audioSampleFmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(task->inputCodecs.size(), 2u);
    // totalDuration is in microseconds: 2e6 means about two seconds, with a tolerance of 0.1 s.
    EXPECT_NEAR(static_cast<double>(o.totalDuration), 2e6, 1e5);
}

TEST_F(SetupTest, InputOptionsAndFailures) {
    // Forced decoder names, consumed by the open.
    task->SetOption("vcodec", "h264");
    // After the open, slot 0 holds the forced h264 decoder, slot 1 stays null because no audio
    // decoder was forced, and the video codec name is cleared.
    OpenInput(FixtureKind::MovH264Aac);
    EXPECT_STREQ(task->inputCodecs[0]->name, "h264");
    EXPECT_EQ(task->inputCodecs[1], nullptr);
    EXPECT_EQ(task->Options().videoCodecName, "");

    // A start time seeks and is consumed; the offset moves the timestamps back.
    task = NewTask();
    // "ss 1" is consumed, so startTime reads 0 again afterwards. TsOffset is -(1000000 µs + start
    // time): a file starting at 0 gives -1000000, and an unset start time counts as 0.
    task->SetOption("ss", "1");
    OpenInput(FixtureKind::MovH264Aac);
    EXPECT_EQ(task->Options().startTime, 0);
    int64_t start = task->inputFiles[0].Context->start_time;
    EXPECT_EQ(task->inputFiles[0].TsOffset, -(1000000 + (start == AV_NOPTS_VALUE ? 0 : start)));

    task = NewTask();
    // With "vn" set, the video stream is marked AVDISCARD_ALL; the fixture's stream 0 is its
    // video.
    task->SetOption("vn", "1");
    OpenInput(FixtureKind::MovH264Aac);
    EXPECT_EQ(task->inputFiles[0].Context->streams[0]->discard, AVDISCARD_ALL);

    task = NewTask();
    task->SetOption("f", "nosuchformat");
    EXPECT_FALSE(task->OpenInput(FixturePath(FixtureKind::MovH264Aac)));
    EXPECT_EQ(task->setupError, "Unknown input format: \"nosuchformat\"");

    task = NewTask();
    // Program id 7 does not exist in the fixture, so the open fails and no input is kept.
    task->SetOption("programid", "7");
    EXPECT_FALSE(task->OpenInput(FixturePath(FixtureKind::MovH264Aac)));
    EXPECT_EQ(task->setupError, "Specified program id not found");
    EXPECT_EQ(task->InputCount(), 0);

    task = NewTask();
    task->SetOption("acodec", "nosuchdecoder");
    EXPECT_FALSE(task->OpenInput(FixturePath(FixtureKind::MovH264Aac)));
    EXPECT_EQ(task->setupError, "Unknown decoder 'nosuchdecoder'");

    task = NewTask();
    // The message is the path followed by the system error text.
    std::string missing = dir.Path("missing.mov");
    EXPECT_FALSE(task->OpenInput(missing));
    EXPECT_EQ(task->setupError, missing + ": No such file or directory");
    // After two failed opens, InputCount is still 0, so failures add nothing.
    EXPECT_FALSE(task->OpenInput(FixturePath(FixtureKind::RandomBytes)));
    EXPECT_EQ(task->setupError,
              FixturePath(FixtureKind::RandomBytes) + ": Invalid data found when processing input");
    EXPECT_EQ(task->InputCount(), 0);
}

TEST_F(SetupTest, OutputFormatAndStreamKinds) {
    // OpenOutput returns -1 on failure and 1 on success. The ".xyz" extension matches no muxer.
    EXPECT_EQ(task->OpenOutput(dir.Path("a.xyz")), -1);
    EXPECT_EQ(task->setupError, "Unable to find a suitable output format for '" + dir.Path("a.xyz") + "'");
    task->SetOption("f", "nosuchmuxer");
    EXPECT_EQ(task->OpenOutput(dir.Path("a.mp4")), -1);
    EXPECT_EQ(task->setupError, "Requested output format 'nosuchmuxer' is not a suitable output format");
    // Neither failure left an output behind.
    EXPECT_EQ(task->OutputCount(), 0);

    // An audio-only input: a video codec name asks for video, but there is nothing to take it from.
    OpenInput(FixtureKind::Mp3AudioOnly);
    // A video codec name is set, yet only an audio stream is created, because the input offers no
    // video.
    task->SetOption("vcodec", "libx264");
    task->SetOption("acodec", "aac");
    ASSERT_EQ(task->OpenOutput(dir.Path("audio only.mp4")), 1) << task->setupError;
    AVFormatContext* oc = task->outputFiles[0].Context;
    ASSERT_EQ(oc->nb_streams, 1u);
    EXPECT_EQ(oc->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(task->outputStreams.size(), 1u);
    EXPECT_STREQ(task->outputStreams[0].Codec->name, "aac");
    EXPECT_EQ(task->outputStreams[0].Encoder->sample_rate, 44100);
}

TEST_F(SetupTest, VideoStreamFromTheCurrentValues) {
    OpenInput(FixtureKind::MovH264Aac);
    task->SetOption("vcodec", "libx264");
    task->SetOption("vb", "400000");
    task->SetOption("s", "160x120");
    task->SetOption("r", "30");
    task->SetOption("aspect", "16:9");
    task->SetOption("vtag", "avc1");
    task->SetOption("vlang", "eng");
    task->SetOption("vbsf", "h264_mp4toannexb");
    task->SetOption("streamid", "0:5");
    task->SetOption("rc_override", "0,10,2/20,30,-50");
    task->SetOption("pass", "1");
    task->SetOption("an", "1");
    task->SetOption("threads", "2");
    // Each option here feeds one encoder field checked below. "an" keeps audio out, so the output
    // has exactly one stream.
    ASSERT_EQ(task->OpenOutput(dir.Path("v.mp4")), 1) << task->setupError;
    ASSERT_EQ(task->outputStreams.size(), 1u);
    const TOutputStreamSetup& s = task->outputStreams[0];
    AVCodecContext* enc = s.Encoder;
    ASSERT_NE(enc, nullptr);
    EXPECT_FALSE(s.StreamCopy);
    EXPECT_EQ(enc->bit_rate, 400000);
    EXPECT_EQ(enc->width, 160);
    EXPECT_EQ(enc->height, 120);
    // The time base is the inverse of "r 30": 1/30.
    EXPECT_EQ(enc->time_base.num, 1);
    EXPECT_EQ(enc->time_base.den, 30);
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(enc->thread_count, 2); // threads, which the generic "threads" could not fix
    EXPECT_EQ(enc->max_b_frames, 0);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    // "pass 1" sets AV_CODEC_FLAG_PASS1. "vtag avc1" becomes the four-character code tag.
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS1);
    EXPECT_EQ(enc->codec_tag, MKTAG('a', 'v', 'c', '1'));
    // 16:9 shown on 160x120 pixels: 4:3 pixels.
    EXPECT_EQ(enc->sample_aspect_ratio.num, 4);
    EXPECT_EQ(enc->sample_aspect_ratio.den, 3);
    // "0,10,2/20,30,-50" holds two '/'-separated entries. A positive third field is a qscale (2).
    // A negative one leaves qscale 0 and sets the quality factor to 50/100 = 0.5.
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].qscale, 2);
    EXPECT_EQ(enc->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
    EXPECT_EQ(s.BitstreamFilters, std::vector<std::string>{"h264_mp4toannexb"});
    // "streamid 0:5" gives output stream index 0 the container id 5.
    EXPECT_EQ(s.Stream->id, 5);
    EXPECT_EQ(MetadataValue(s.Stream->metadata, "language"), "eng");
    // Reset for the next stream; the stream ids start again with the next output.
    EXPECT_EQ(task->Options().videoCodecName, "");
    EXPECT_EQ(task->Options().framePixFmt, -1);
    EXPECT_TRUE(task->Options().videoBitstreamFilters.empty());
    EXPECT_EQ(task->Options().streamIdMap[0], 0);

    // A second video stream in the same output copies the source.
    task->SetOption("vcodec", "copy");
    // "newvideo" adds a stream to the current output at once. With "copy" there is no encoder, and
    // the new stream takes index 1.
    task->SetOption("newvideo", "");
    ASSERT_EQ(task->outputStreams.size(), 2u);
    EXPECT_TRUE(task->outputStreams[1].StreamCopy);
    EXPECT_EQ(task->outputStreams[1].Encoder, nullptr);
    EXPECT_EQ(task->outputStreams[1].Index, 1);
}

TEST_F(SetupTest, RefusedStreamsLeaveNothingBehind) {
    OpenInput(FixtureKind::MovH264Aac);
    // An unknown video encoder fails the open with a prefixed message. No output, stream or file
    // remains.
    task->SetOption("vcodec", "nosuchencoder");
    EXPECT_EQ(task->OpenOutput(dir.Path("a.mp4")), -1);
    EXPECT_EQ(task->setupError, "new_video_stream fail: Unknown encoder 'nosuchencoder'");
    EXPECT_EQ(task->OutputCount(), 0);
    EXPECT_TRUE(task->outputStreams.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a.mp4")));

    task->SetOption("vcodec", "libx264");
    // "1,2" has only two fields, so parsing fails.
    task->SetOption("rc_override", "1,2");
    EXPECT_EQ(task->OpenOutput(dir.Path("b.mp4")), -1);
    EXPECT_EQ(task->setupError, "new_video_stream fail: error parsing rc_override");

    // A valid override is restored so that the next failure comes from the audio side, where a
    // video encoder is named.
    task->SetOption("rc_override", "0,1,2");
    task->SetOption("acodec", "libx264");
    EXPECT_EQ(task->OpenOutput(dir.Path("c.mp4")), -1);
    EXPECT_EQ(task->setupError, "new_audio_stream fail: Invalid encoder type 'libx264'");
    EXPECT_TRUE(task->outputStreams.empty());

    // A new stream refused after the open leaves the output as it was.
    task->SetOption("acodec", "aac");
    // Opening with aac succeeds, and the stream count is recorded.
    ASSERT_EQ(task->OpenOutput(dir.Path("d.mp4")), 1) << task->setupError;
    size_t streams = task->outputStreams.size();
    task->SetOption("acodec", "nosuchencoder");
    // Refusal runs the callback and returns the refusal message. The count in the task and the
    // count in the container both stay as they were.
    EXPECT_EQ(Refusal([&] { task->SetOption("newaudio", ""); }), "Unknown encoder 'nosuchencoder'");
    EXPECT_EQ(task->outputStreams.size(), streams);
    EXPECT_EQ(task->outputFiles[0].Context->nb_streams, streams);
}

TEST_F(SetupTest, FileNamesWithSpacesColonsAndNonAscii) {
    // The name has colons, spaces and non-ASCII letters. It is opened as given, and FileName keeps
    // it unchanged.
    std::string odd = dir.Path("a: b ä ü 名.mov");
    std::filesystem::copy_file(FixturePath(FixtureKind::MovH264Aac), odd);
    ASSERT_TRUE(task->OpenInput(odd)) << task->setupError;
    std::string out = dir.Path("out: x ö.mp4");
    ASSERT_EQ(task->OpenOutput(out), 1) << task->setupError;
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(task->outputFiles[0].FileName, out);
}

TEST_F(SetupTest, SpecialFilesAreRefusedAndProtocolLikeNamesAreLocalFiles) {
    const std::string fifo = dir.Path("pipe.mov");
    // A named pipe in the temporary folder, read-write for the owner only.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the refusal ever go, opening the pipe waits for a writer: this one ends the wait so
    // that the test fails instead of hanging.
    struct Unblocker {
        std::atomic<bool> done{false};
        std::thread thread;
        // The destructor sets done before join, so the thread stops sleeping early and never
        // outlives the fifo string it captures by reference.
        ~Unblocker() {
            done = true;
            thread.join();
        }
    } unblocker;
    // Waits up to 200 × 50 ms = 10 s. If not told to stop by then, it opens the pipe for writing
    // without blocking and closes it, which releases a reader waiting on the pipe.
    unblocker.thread = std::thread([&] {
        for (int i = 0; i < 200 && !unblocker.done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!unblocker.done)
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    // Each case is a path and the kind text the refusal message must name.
    const struct {
        std::string path;
        const char* kind;
    } special[] = {{dir.Root(), "a folder"}, {fifo, "a named pipe"}, {"/dev/zero", "a device"}};
    for (const auto& c : special) {
        SCOPED_TRACE(c.path);
        const std::string reason = c.path + ": not a regular file (" + c.kind + ")";
        EXPECT_FALSE(task->OpenInput(c.path));
        EXPECT_EQ(task->setupError, reason);
        // Only the pipe is also tried as an output. The task is reset afterwards with Cleanup and
        // then Init, so the next case starts with no input.
        if (c.path == fifo) { // the others have no name a muxer could be chosen by
            OpenInput(FixtureKind::MovH264Aac);
            EXPECT_EQ(task->OpenOutput(c.path), -1);
            EXPECT_EQ(task->setupError, reason);
            task->Cleanup();
            task->Init();
        }
    }

    // Names that start like protocols are files in the current folder, read and written as such.
    struct CurrentDir {
        // Saves the working folder and restores it in the destructor, even when an ASSERT leaves
        // the test early.
        std::filesystem::path saved = std::filesystem::current_path();
        ~CurrentDir() { std::filesystem::current_path(saved); }
    } restore;
    std::filesystem::current_path(dir.Root());
    std::filesystem::copy_file(FixturePath(FixtureKind::MovH264Aac), dir.Path("pipe:0.mov"));
    // "pipe:0.mov" is read as a file in the current folder, not as a protocol URL.
    ASSERT_TRUE(task->OpenInput("pipe:0.mov")) << task->setupError;
    EXPECT_GT(task->inputFiles[0].Context->nb_streams, 0u);
    // Likewise, "http:localhost:9.mp4" is created as a local file.
    ASSERT_EQ(task->OpenOutput("http:localhost:9.mp4"), 1) << task->setupError;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("http:localhost:9.mp4")));
}

TEST_F(SetupTest, ExistingFilesAreNeverOverwrittenAndOnlyEmptyOwnOutputsRemoved) {
    OpenInput(FixtureKind::MovH264Aac);
    std::string existing = dir.Path("existing.mp4");
    std::ofstream(existing) << "keep me";
    // A non-empty existing file is refused with the EEXIST error text and keeps its content.
    EXPECT_EQ(task->OpenOutput(existing), -1);
    EXPECT_EQ(task->setupError, ErrorText(existing, AVERROR(EEXIST)));
    std::string empty = dir.Path("empty-existing.mp4");
    std::ofstream{empty};
    // An existing empty file is refused too.
    EXPECT_EQ(task->OpenOutput(empty), -1);

    std::string created = dir.Path("created.mp4");
    ASSERT_EQ(task->OpenOutput(created), 1) << task->setupError;
    EXPECT_TRUE(task->outputFiles[0].CreatedFile);
    EXPECT_TRUE(std::filesystem::exists(created));
    // Cleanup removes only the output this task created, which is still empty. The user's empty
    // file and the "keep me" file stay, and both counts drop to 0.
    task->Cleanup();
    EXPECT_FALSE(std::filesystem::exists(created)); // written nothing: gone
    EXPECT_TRUE(std::filesystem::exists(empty));    // the user's empty file stays
    std::ifstream in(existing);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(task->InputCount(), 0);
    EXPECT_EQ(task->OutputCount(), 0);
}

TEST_F(SetupTest, OutputMetadataAndMuxParameters) {
    OpenInput(FixtureKind::MovH264Aac);
    task->SetOption("metadata", "title=First");
    // Two "title" pairs are given: only the first reaches the container.
    task->SetOption("metadata", "title=Second");
    task->SetOption("metadata", "album=A");
    // The timestamp is stored in creation_time with six fractional digits.
    task->SetOption("timestamp", "2021-06-01T12:00:00Z");
    // A mux delay of 0.25 s becomes max_delay 250000 µs.
    task->SetOption("muxdelay", "0.25");
    // The pal-vcd target chooses the vcd muxer, the packet size, preload, mux rate and the stream
    // codecs checked below, including the width of 352.
    task->SetOption("target", "pal-vcd");
    ASSERT_EQ(task->OpenOutput(dir.Path("out.mpg")), 1) << task->setupError;
    AVFormatContext* oc = task->outputFiles[0].Context;
    EXPECT_STREQ(oc->oformat->name, "vcd");
    EXPECT_EQ(MetadataValue(oc->metadata, "title"), "First"); // last pair first: the first one wins
    EXPECT_EQ(MetadataValue(oc->metadata, "album"), "A");
    EXPECT_EQ(MetadataValue(oc->metadata, "creation_time"), "2021-06-01T12:00:00.000000Z");
    // The metadata pairs are consumed by the open.
    EXPECT_TRUE(task->Options().metadata.empty());
    EXPECT_EQ(oc->max_delay, 250000);
    EXPECT_EQ(oc->packet_size, 2324u);
    int64_t preload = 0, muxrate = 0;
    av_opt_get_int(oc->priv_data, "preload", 0, &preload);
    av_opt_get_int(oc->priv_data, "muxrate", 0, &muxrate);
    EXPECT_EQ(preload, 440000);
    EXPECT_EQ(muxrate, 1411200);
    ASSERT_EQ(task->outputStreams.size(), 2u);
    EXPECT_STREQ(task->outputStreams[0].Codec->name, "mpeg1video");
    EXPECT_EQ(task->outputStreams[0].Encoder->width, 352);
    EXPECT_STREQ(task->outputStreams[1].Codec->name, "mp2");
}

TEST_F(SetupTest, SvcdFlagsReachTheEncoder) {
    OpenInput(FixtureKind::MovH264Aac);
    task->SetOption("target", "pal-svcd");
    ASSERT_EQ(task->OpenOutput(dir.Path("out.mpg")), 1) << task->setupError;
    AVCodecContext* enc = task->outputStreams[0].Encoder;
    int64_t scanOffset = 0;
    // scan_offset is a private encoder option, so it is read through av_opt_get_int on priv_data.
    av_opt_get_int(enc->priv_data, "scan_offset", 0, &scanOffset);
    EXPECT_EQ(scanOffset, 1);
    EXPECT_EQ(enc->rc_max_rate, 2516000);
    EXPECT_EQ(enc->gop_size, 15);
}

// The H.264 profile of libx264's stream headers: profile_idc of the first SPS in the extradata.
int H264ProfileOf(const AVCodecContext* enc) {
    // Looks for a 00 00 01 start code whose next byte's low five bits are NAL type 7 (SPS); the
    // byte after it is profile_idc. The bound keeps index i + 4 in range. For example, 00 00 01 67
    // 42 gives 0x67 & 0x1f = 7 and returns 0x42 = 66.
    for (int i = 0; i + 4 < enc->extradata_size; ++i)
        if (enc->extradata[i] == 0 && enc->extradata[i + 1] == 0 && enc->extradata[i + 2] == 1 &&
            (enc->extradata[i + 3] & 0x1f) == 7)
            return enc->extradata[i + 4];
    // No matching start code was found, including when the extradata is empty.
    return -1;
}

// The encoders of typical outputs open with what the set-up negotiated, and the libx264 presets
// give the H.264 profiles their devices need.
TEST_F(SetupTest, EncodersOpenWithTheNegotiatedSettings) {
    // One output each: file name, video encoder, optional preset, size, rate, and the expected
    // H.264 profile.
    struct Case {
        const char* file;
        const char* videoCodec;
        const char* preset; // empty: none
        const char* size;
        const char* rate;
        int h264Profile; // -1: not H.264
    } cases[] = {
        {"ipod.mp4", "libx264", "libx264-ipod", "320x240", "29.97", 66},
        {"psp.mp4", "libx264", "libx264-psp", "320x240", "29.97", 77},
        {"plain.mp4", "libx264", "", "320x240", "25", 66},
        {"medium.mkv", "libx264", "libx264-medium", "320x240", "25", 100},
        {"wii.avi", "mjpeg", "", "320x240", "25", -1},
        {"ntsc.dv", "dvvideo", "", "720x480", "29.97", -1},
        {"pal.dv", "dvvideo", "", "720x576", "25", -1},
        {"mpeg4.avi", "mpeg4", "", "320x240", "25", -1},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh task with the input opened again.
        task = NewTask();
        OpenInput(FixtureKind::MovH264Aac);
        task->SetOption("vcodec", c.videoCodec);
        // The pending output name is set before the other options; the same path is then passed to
        // OpenOutput.
        task->SetPendingOutputName(dir.Path(c.file));
        // An empty preset string has '\0' as its first character, so no vpre is set.
        if (*c.preset)
            task->SetOption("vpre", c.preset);
        task->SetOption("s", c.size);
        task->SetOption("r", c.rate);
        task->SetOption("an", "1");
        ASSERT_EQ(task->OpenOutput(dir.Path(c.file)), 1) << c.file << ": " << task->setupError;
        const TOutputStreamSetup& s = task->outputStreams[0];
        // Opens the encoder with exactly the context the set-up prepared; a negative return is an
        // error.
        EXPECT_GE(avcodec_open2(s.Encoder, s.Codec, nullptr), 0) << c.file;
        // For H.264 cases, the global-header flag puts the SPS into extradata, where the profile
        // is read.
        if (c.h264Profile >= 0) {
            EXPECT_TRUE(s.Encoder->flags & AV_CODEC_FLAG_GLOBAL_HEADER) << c.file;
            EXPECT_EQ(H264ProfileOf(s.Encoder), c.h264Profile) << c.file;
        }
        // Releases this case's inputs and outputs before the next case replaces the task.
        task->Cleanup();
    }
}

} // namespace
} // namespace kavlo::test
