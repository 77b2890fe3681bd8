// Named presets (built in, codec-prefixed, from a file) and the DVD/VCD/SVCD/DV targets.
#include "SetupTestUtil.h"
#include "engine/FFmpegPresets.h"
#include "media/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

// Also gives each test a temporary directory for preset files.
class PresetTest : public LogCapture {
protected:
    void SetUp() override {
        LogCapture::SetUp();
        task = NewTask();
    }
    std::string Preset(const std::string& kind, const std::string& value) {
        return Refusal([&] { task->SetPreset(kind, value); });
    }
    // Written in binary mode so "\r" and "\r\n" reach the file unchanged for the parser to handle.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = dir.Path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::unique_ptr<TFFmpeg> task;
    TempDir dir;
};

// FindBuiltinPreset returns the preset's text. The psp and mp4 entries hold equal text, the lookup
// ignores case (the same pointer comes back), and a name without the codec prefix finds nothing.
TEST_F(PresetTest, TheBuiltInTableInOrder) {
    const std::vector<TBuiltinPreset>& presets = BuiltinPresets();
    ASSERT_EQ(presets.size(), 40u);
    EXPECT_STREQ(presets.front().Name, "libx264-baseline");
    EXPECT_STREQ(presets[17].Name, "libx264-max");
    EXPECT_STREQ(presets.back().Name, "libx264-mp4");
    EXPECT_STREQ(FindBuiltinPreset("libx264-psp"), FindBuiltinPreset("libx264-mp4"));
    EXPECT_EQ(FindBuiltinPreset("LIBX264-Medium"), FindBuiltinPreset("libx264-medium"));
    EXPECT_EQ(FindBuiltinPreset("medium"), nullptr);
}

// profile_idc and level_idc of the first sequence parameter set in Annex B extradata.
std::pair<int, int> SpsProfileAndLevel(const AVCodecContext* enc) {
    // The scan looks for a 00 00 01 start code followed by NAL type 7. Byte i+4 is profile_idc and
    // byte i+6 is level_idc, and the bound i + 6 < size keeps both inside the buffer. {-1, -1}
    // means no such NAL was found.
    const uint8_t* d = enc->extradata;
    for (int i = 0; i + 6 < enc->extradata_size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == 7)
            return {d[i + 4], d[i + 6]};
    return {-1, -1};
}

// What the presets are named for: the H.264 profile (and level) of the stream libx264 makes with
// them through the task's own set-up. "main" and "baseline" restrict a speed preset given before.
TEST_F(PresetTest, PresetsGiveTheProfileTheyAreNamedFor) {
    // These are the standard H.264 profile_idc values. level_idc is ten times the level, so 30 is
    // level 3 and 13 is level 1.3.
    constexpr int kBaseline = 66, kMain = 77, kHigh = 100, kHigh444 = 244;
    struct Case {
        std::vector<const char*> presets;
        int profile;
        int level; // 0: not checked
    } cases[] = {
        {{"libx264-baseline"}, kBaseline, 0},
        {{"libx264-medium", "libx264-baseline"}, kBaseline, 0},
        {{"libx264-medium", "libx264-main"}, kMain, 0},
        {{"libx264-ipod"}, kBaseline, 30},
        {{"libx264-ipod320"}, kBaseline, 13},
        {{"libx264-ipod640"}, kBaseline, 30},
        {{"libx264-psp"}, kMain, 30},
        {{"libx264-mp4"}, kMain, 30},
        {{"libx264-ps3"}, kMain, 30},
        {{"libx264-ultrafast"}, kBaseline, 0},
        {{"libx264-medium"}, kHigh, 0},
        {{"libx264-slow"}, kHigh, 0},
        {{"libx264-lossless_medium"}, kHigh444, 0},
    };
    const std::string input = FixturePath(FixtureKind::MovH264Aac);
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = c.presets.back();
        // A new task per case keeps one case's presets from reaching the next.
        task = NewTask();
        ASSERT_TRUE(task->OpenInput(input)) << task->setupError;
        task->SetOption("vcodec", "libx264");
        for (const char* p : c.presets)
            ASSERT_EQ(Preset("vpre", p), "") << p;
        task->SetOption("s", "64x48");
        // With audio disabled, outputStreams[0] is the video encoder.
        task->SetOption("an", "1");
        ASSERT_EQ(task->OpenOutput(dir.Path("p" + std::to_string(n++) + ".mp4")), 1) << task->setupError;
        AVCodecContext* enc = task->outputStreams[0].Encoder;
        ASSERT_NE(enc, nullptr);
        enc->thread_count = 1;
        // Opening the encoder is what makes libx264 write the extradata that SpsProfileAndLevel
        // reads.
        ASSERT_GE(avcodec_open2(enc, enc->codec, nullptr), 0) << what;
        const auto [profile, level] = SpsProfileAndLevel(enc);
        EXPECT_EQ(profile, c.profile) << what;
        if (c.level)
            EXPECT_EQ(level, c.level) << what;
        // The task is cleaned up before the next case replaces it.
        task->Cleanup();
    }
}

// Every built-in preset applies to the installed libx264, and the encoder then opens with it.
TEST_F(PresetTest, EveryBuiltInPresetOpensLibx264) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr);
    // No output is opened here. The preset's options are copied from the task into a new libx264
    // context, and the frame size, pixel format and time base are set by hand so that
    // avcodec_open2 can run.
    for (const TBuiltinPreset& p : BuiltinPresets()) {
        task->Init();
        task->SetOption("vcodec", "libx264");
        ASSERT_EQ(Preset("vpre", p.Name), "") << p.Name;
        AVCodecContext* enc = avcodec_alloc_context3(x264);
        task->CopyGenericCodecOptions(enc, AVMEDIA_TYPE_VIDEO,
                                      AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        enc->width = 64;
        enc->height = 48;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = {1, 25};
        enc->thread_count = 1;
        EXPECT_GE(avcodec_open2(enc, x264, nullptr), 0) << p.Name;
        // ultrafast has to switch off 8x8dct, b-pyramid, B frames and the loop filter.
        if (std::string(p.Name) == "libx264-ultrafast") {
            int64_t dct = -1, bpyramid = -1;
            av_opt_get_int(enc->priv_data, "8x8dct", 0, &dct);
            av_opt_get_int(enc->priv_data, "b-pyramid", 0, &bpyramid);
            EXPECT_EQ(dct, 0);
            EXPECT_EQ(bpyramid, 0);
            EXPECT_EQ(enc->max_b_frames, 0);
            EXPECT_FALSE(enc->flags & AV_CODEC_FLAG_LOOP_FILTER);
        }
        // lossless_max has to give qp 0 and 16 reference frames.
        if (std::string(p.Name) == "libx264-lossless_max") {
            int64_t qp = -2;
            av_opt_get_int(enc->priv_data, "qp", 0, &qp);
            EXPECT_EQ(qp, 0);
            EXPECT_EQ(enc->refs, 16);
        }
        // Each context is freed before the next preset.
        avcodec_free_context(&enc);
    }
}

TEST_F(PresetTest, LookupBuiltInThenCodecPrefixedThenFile) {
    // Found directly: no codec named, the container's default encoder (libx264 for MP4) takes it.
    task->SetPendingOutputName("out.mp4");
    EXPECT_EQ(Preset("vpre", "libx264-ipod"), "");
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 1000000);
    // Without an encoder that knows them, its libx264 options are refused.
    task->Init();
    task->SetOption("vcodec", "mpeg4");
    // The message quotes the first line that the encoder rejects, both as written and as parsed.
    EXPECT_EQ(Preset("vpre", "libx264-ipod"),
              "libx264-ipod: Invalid option or argument: \"coder=0\", parsed as \"coder\" = \"0\"");
    task->Init();
    // "medium" is no preset of its own: with libx264 it is libx264-medium.
    EXPECT_EQ(Preset("vpre", "medium"), "Preset \"medium\" not found");
    task->SetOption("vcodec", "libx264");
    // Once libx264 is set, "medium" is looked up as libx264-medium, which gives 3 reference
    // frames.
    EXPECT_EQ(Preset("vpre", "medium"), "");
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->refs, 3);
    // The audio prefix is the audio codec.
    EXPECT_EQ(Preset("apre", "medium"), "Preset \"medium\" not found");
    // An unknown name fails in the same way both with a codec set and without one.
    EXPECT_EQ(Preset("vpre", "nosuchpreset"), "Preset \"nosuchpreset\" not found");
    // fpre is always a file.
    EXPECT_EQ(Preset("fpre", "libx264-ipod"), "Preset \"libx264-ipod\" not found");
}

TEST_F(PresetTest, PresetFiles) {
    // Lines may end in CR, LF or CRLF, blank lines are skipped, and spaces around names and values
    // are trimmed. The vcodec and acodec keys set the codec names, and their case is ignored.
    std::string good = WriteFile("good.ffpreset", "\r\n  g=100 \r\n\r\nbf = 2\rvcodec=mpeg4\nACODEC=mp2\n");
    EXPECT_EQ(Preset("fpre", good), "");
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 100);
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->max_b_frames, 2);
    EXPECT_EQ(task->Options().videoCodecName, "mpeg4");
    EXPECT_EQ(task->Options().audioCodecName, "mp2");

    task->Init();
    std::string noEquals = WriteFile("noequals.ffpreset", "g=100\ngarbage\n");
    // A line without '=' refuses the file, and the message puts the file name first.
    EXPECT_EQ(Preset("vpre", noEquals), noEquals + ": Invalid syntax: \"garbage\"");
    std::string emptyValue = WriteFile("empty.ffpreset", "g=\n");
    // An empty value is refused in the same way as a missing '='.
    EXPECT_EQ(Preset("apre", emptyValue), emptyValue + ": Invalid syntax: \"g=\"");
    std::string unknown = WriteFile("unknown.ffpreset", "nosuchoption = 1");
    EXPECT_EQ(Preset("spre", unknown),
              unknown +
                  ": Invalid option or argument: \"nosuchoption = 1\", parsed as \"nosuchoption\" = \"1\"");
    // The name in the messages is the one looked up last: with a codec set, the prefixed one.
    task->SetOption("vcodec", "libx264");
    // With libx264 set, the prefixed name is the one tried last, so "libx264-" comes before the
    // path in the message.
    EXPECT_EQ(Preset("vpre", noEquals), "libx264-" + noEquals + ": Invalid syntax: \"garbage\"");
}

class TargetTest : public PresetTest {
protected:
    void OpenInput(FixtureKind kind) { ASSERT_TRUE(task->OpenInput(FixturePath(kind))) << task->setupError; }
    // When the rate decides nothing, the norm falls back to "pal" unless def names another.
    std::string Target(const std::string& target, const std::string& norm, const std::string& def = "pal") {
        return Refusal([&] { task->SetTarget(target, norm, def); });
    }
    // Unlike the parser test, a line has to equal the text exactly, and any level counts.
    bool Logged(const std::string& text) {
        for (const Line& l : Lines())
            if (l.msg == text)
                return true;
        return false;
    }
};

// Without a named norm, the input's frame rate decides between the PAL and the NTSC DVD.
TEST_F(TargetTest, DvdGuessesTheNormFromTheInputRate) {
    // PAL gives 25 fps with a GOP of 15. NTSC gives 30000/1001 with a GOP of 18.
    struct Case {
        FixtureKind input;
        const char* logged;
        int width, height;
        AVRational rate;
        int gop;
    } cases[] = {
        {FixtureKind::MovH264Aac, "Assuming PAL for target.", 720, 576, {25, 1}, 15},
        {FixtureKind::Mov2997, "Assuming NTSC for target.", 720, 480, {30000, 1001}, 18},
    };
    for (const Case& c : cases) {
        task = NewTask();
        OpenInput(c.input);
        // Lines from opening the input are cleared, so only the target's own note is checked.
        ClearLines();
        EXPECT_EQ(Target("dvd", "auto"), "");
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
        const TOptionState& o = task->Options();
        EXPECT_EQ(o.frameWidth, c.width);
        EXPECT_EQ(o.frameHeight, c.height);
        EXPECT_EQ(o.frameRate.num, c.rate.num);
        EXPECT_EQ(o.frameRate.den, c.rate.den);
        EXPECT_EQ(o.videoCodecName, "mpeg2video");
        EXPECT_EQ(o.audioCodecName, "ac3");
        EXPECT_EQ(o.forcedFormat, "dvd");
        EXPECT_EQ(o.audioSampleRate, 48000);
        AVCodecContext* v = task->CodecOptions(AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(v->gop_size, c.gop);
        EXPECT_EQ(v->bit_rate, 6000000);
        EXPECT_EQ(v->rc_max_rate, 9000000);
        EXPECT_EQ(v->rc_buffer_size, 1835008);
        EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 448000);
        EXPECT_EQ(task->FormatOptions()->packet_size, 2048u);
    }
}

TEST_F(TargetTest, AudioOnlyInputHasNoFrameRateToGuessFrom) {
    OpenInput(FixtureKind::Mp3AudioOnly);
    // An input with no video stream has no rate to guess from, so "auto" is refused.
    EXPECT_EQ(Target("vcd", "auto"), "frame_rate is invalid.");
    // A named norm needs no guess.
    EXPECT_EQ(Refusal([&] { task->SetOption("target", "ntsc-vcd"); }), "");
    EXPECT_EQ(task->Options().frameHeight, 240);
    EXPECT_EQ(task->Options().frameRate.num, 30000);
}

// A rate of 50 matches neither norm, so the default decides. "film" gives 24000 and still logs
// NTSC, and an unknown default gives PAL's 25.
TEST_F(TargetTest, UndecidedRateFallsBackToTheDefaultNorm) {
    task->SetOption("r", "50");
    EXPECT_EQ(Target("vcd", "auto", "film"), "");
    EXPECT_EQ(task->Options().frameRate.num, 24000);
    EXPECT_TRUE(Logged("Assuming NTSC for target."));
    task->Init();
    task->SetOption("r", "50");
    EXPECT_EQ(Target("vcd", "auto", "whatever"), "");
    EXPECT_EQ(task->Options().frameRate.num, 25);
    // The option form always falls back to NTSC.
    task->Init();
    task->SetOption("r", "50");
    // "svcd" with no norm prefix, given as an option, gives NTSC's 480 lines.
    EXPECT_EQ(Refusal([&] { task->SetOption("target", "svcd"); }), "");
    EXPECT_EQ(task->Options().frameHeight, 480);
}

TEST_F(TargetTest, TableValuesPerTarget) {
    // With no aspect given, VCD assumes 4:3 and logs it. 2324 is the VCD packet size.
    EXPECT_EQ(Target("vcd", "pal"), "");
    EXPECT_TRUE(Logged("Assuming 4:3 for aspect ratio"));
    EXPECT_NEAR(task->Options().frameAspectRatio, 4.0 / 3.0, 1e-9);
    EXPECT_EQ(task->Options().videoCodecName, "mpeg1video");
    EXPECT_EQ(task->Options().audioCodecName, "mp2");
    EXPECT_FLOAT_EQ(task->Options().muxPreload, 0.44f);
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->rc_min_rate, 1150000);
    EXPECT_EQ(task->FormatOptions()->packet_size, 2324u);

    task->Init();
    // An aspect given before suppresses the note, and the target sets the channel count to 2 even
    // after "ac 1".
    task->SetOption("ac", "1");
    task->SetOption("aspect", "16:9");
    ClearLines();
    EXPECT_EQ(Target("svcd", "ntsc"), "");
    EXPECT_FALSE(Logged("Assuming 4:3 for aspect ratio"));
    EXPECT_EQ(task->Options().audioChannels, 2);
    EXPECT_EQ(task->Options().frameWidth, 480);
    EXPECT_EQ(task->Options().frameHeight, 480);
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 2040000);

    task->Init();
    // DVD at the film norm assumes 16:9, 24000/1001 and 480 lines.
    EXPECT_EQ(Target("dvd", "film"), "");
    EXPECT_TRUE(Logged("Assuming 16:9 for aspect ratio"));
    EXPECT_EQ(task->Options().frameRate.num, 24000);
    EXPECT_EQ(task->Options().frameHeight, 480);

    struct Dv {
        const char* target;
        const char* norm;
        AVPixelFormat pixFmt;
        int height;
    } dvs[] = {{"dv", "pal", AV_PIX_FMT_YUV420P, 576},
               {"dv", "ntsc", AV_PIX_FMT_YUV411P, 480},
               {"dv50", "pal", AV_PIX_FMT_YUV422P, 576}};
    // The DV targets pick the pixel format by norm: 4:2:0 for PAL, 4:1:1 for NTSC and 4:2:2 for
    // dv50.
    for (const Dv& d : dvs) {
        task->Init();
        EXPECT_EQ(Target(d.target, d.norm), "");
        EXPECT_EQ(task->Options().framePixFmt, d.pixFmt) << d.target << " " << d.norm;
        EXPECT_EQ(task->Options().frameHeight, d.height);
        EXPECT_EQ(task->Options().forcedFormat, "dv");
        EXPECT_EQ(task->Options().audioSampleRate, 48000);
    }
    task->Init();
    // A target name that is not in the table is refused.
    EXPECT_EQ(Target("laserdisc", "pal"), "Unknown target type");
}

} // namespace
} // namespace kavlo::test
