#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "CliTestUtil.h"
#include "core/IniFile.h"
#include "core/MarkdownTable.h"
#include "core/Paths.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "core/TextUtils.h"
#include "fixtures/Fixtures.h"
#include "profiles/DeviceWarnings.h"
#include "profiles/ProfileNames.h"

#include "fixtures/Fixtures.h"
#include "profiles/H264Level.h"

namespace kavlo::test {
namespace {

// One row of the device limits table (data/profile-limits.md); "-" means no limit.
struct LimitsRow {
    int code = -1;
    std::string profile, container, videoCodecs, h264Profile, h264Level, maxSize, maxFps, videoKbps,
        audioCodecs, sampleRates, channels, audioKbps, defaultOk;
};

// Shown by GoogleTest for a failing case instead of the row's bytes.
void PrintTo(const LimitsRow& r, std::ostream* os) {
    *os << r.code << " " << r.profile;
}

std::vector<LimitsRow> LoadLimits() {
    std::vector<LimitsRow> rows;
    for (const MarkdownRow& m : ReadMarkdownTable(DefaultDataFile("profile-limits.md"), "code")) {
        LimitsRow r;
        r.code = std::stoi(m["code"]);
        r.profile = m["profile"];
        r.container = m["container"];
        r.videoCodecs = m["video_codecs"];
        r.h264Profile = m["h264_profile"];
        r.h264Level = m["h264_level"];
        r.maxSize = m["max_size"];
        r.maxFps = m["max_fps"];
        r.videoKbps = m["video_kbps"];
        r.audioCodecs = m["audio_codecs"];
        r.sampleRates = m["sample_rates"];
        r.channels = m["channels"];
        r.audioKbps = m["audio_kbps"];
        r.defaultOk = m["default_ok"];
        rows.push_back(r);
    }
    return rows;
}

const std::vector<LimitsRow>& Limits() {
    static const std::vector<LimitsRow> rows = LoadLimits();
    return rows;
}

bool InList(const std::string& list, const std::string& value, char sep = ',') {
    for (const std::string& item : Split(list, sep))
        if (Trim(item) == value)
            return true;
    return false;
}

int H264ProfileRank(const std::string& name) {
    if (name == "Baseline" || name == "Constrained Baseline")
        return 0;
    if (name == "Main" || name == "Extended")
        return 1;
    if (name == "High")
        return 2;
    return 3; // High 10 and above
}

// Short clips leave rate control little room, so measured rates get this much slack.
constexpr double kRateSlack = 0.25;

void CheckRate(const char* what, const std::string& range, int64_t bitsPerSecond,
               std::vector<std::string>& out) {
    if (range == "-" || bitsPerSecond < 0)
        return;
    const std::vector<std::string> mm = Split(range, '-');
    if (mm.size() != 2)
        return;
    const double lo = std::stod(mm[0]), hi = std::stod(mm[1]);
    const double kbps = static_cast<double>(bitsPerSecond) / 1000.0;
    // Above the device's highest rate it may not play; below its lowest only a fixed rate (a
    // range of one value, like VCD's) is a fault.
    if (kbps > hi * (1 + kRateSlack) || (lo == hi && kbps < lo * (1 - kRateSlack)))
        out.push_back(Format("%s %.0f kbit/s outside %s", what, kbps, range.c_str()));
}

// The item a fresh installation selects in one of the profile's lists ("" when there is none).
std::string DefaultItem(int code, const char* list, const char* index) {
    const IniFile formats(DefaultDataFile("kavlomovmp4format.ini"));
    const std::string section = FormatSectionName(code);
    const std::vector<std::string> items = Split(formats.ReadString(section, list, "null"), ',');
    int i = 0;
    if (!TryParseInt(formats.ReadString(section, index, "0"), i) || i < 0 ||
        i >= static_cast<int>(items.size()))
        return "";
    return Trim(items[i]);
}

// The video bit rate a fresh installation chooses for the profile (kbit/s), or 0 when there is
// none to hold the output to: no video, a default that is no number ("as source"), a quality
// number instead of a rate, or Xvid.
// Xvid's single-pass rate control settles over hundreds of frames and the library's wrapper
// reaches none of its settings: on camera footage at 1200 kbit/s it lands a third over after
// 3 s and a fifth over after 10 s, so a 2 s clip cannot hold it within the slack.
int ChosenVideoKbps(int code) {
    int kbps = 0;
    double quality = 0;
    // A quality number, not a rate, decides how many bits the picture gets.
    if (TryParseDouble(DefaultItem(code, "Quality", "iQuality"), quality))
        return 0;
    if (ToLower(DefaultItem(code, "VideoEncoder", "iVideoEncoder")) == "xvid" ||
        !TryParseInt(DefaultItem(code, "VideoBitRate", "iVideoBitRate"), kbps))
        return 0;
    return kbps;
}

// Encoders whose rate the format fixes (DV) or that have no rate control: their output rate is
// not a choice.
bool RateIsChosen(const std::string& videoCodec) {
    return videoCodec != "dvvideo" && videoCodec != "rawvideo" && videoCodec != "huffyuv";
}

// The chosen rate is reached on moving, detailed pictures: neither cut down to some preset's
// peak nor overshot by a loose rate control.
void CheckChosenRate(int chosenKbps, const MediaFacts& f, std::vector<std::string>& out) {
    if (chosenKbps <= 0 || !RateIsChosen(f.videoCodec) || f.videoBitRate < 0)
        return;
    const double kbps = static_cast<double>(f.videoBitRate) / 1000.0;
    if (std::fabs(kbps - chosenKbps) > chosenKbps * kRateSlack)
        out.push_back(Format("video %.0f kbit/s, but %d kbit/s chosen", kbps, chosenKbps));
}

// One moving, detailed clip for every profile, so that rate control has real work to do; made
// once and removed at exit.
const std::string& DetailedClip() {
    static const TempDir dir;
    static const std::string clip = fixtures::MakeFixture(fixtures::FixtureKind::MovNoiseMotion, dir.Root());
    return clip;
}

// The level written into the stream must allow its frame size and macroblock rate.
void CheckH264LevelCoversStream(const MediaFacts& f, std::vector<std::string>& out) {
    const H264LevelLimits* l = FindH264Level(f.h264Level);
    if (!l) {
        out.push_back(Format("H.264 level %d is no level", f.h264Level));
        return;
    }
    const int64_t frameMbs = static_cast<int64_t>((f.width + 15) / 16) * ((f.height + 15) / 16);
    if (frameMbs > l->maxFrameMbs || frameMbs * f.fps > l->maxMbPerSec * 1.0001)
        out.push_back(Format("H.264 level %d.%d too low for %dx%d at %.3f fps", f.h264Level / 10,
                             f.h264Level % 10, f.width, f.height, f.fps));
}

std::vector<std::string> Violations(const LimitsRow& r, const MediaFacts& f, int chosenVideoKbps) {
    std::vector<std::string> v;
    if (!InList(f.formatName, r.container))
        v.push_back("container " + f.formatName + " is not " + r.container);
    if (r.videoCodecs != "-") {
        if (!f.hasVideo)
            v.push_back("no video");
        else if (!InList(r.videoCodecs, f.videoCodec))
            v.push_back("video codec " + f.videoCodec + " not in " + r.videoCodecs);
    } else if (f.hasVideo) {
        v.push_back("video " + f.videoCodec + " in an audio profile");
    }
    if (f.hasVideo && f.videoCodec == "h264") {
        CheckH264LevelCoversStream(f, v);
        if (r.h264Profile != "-" && H264ProfileRank(f.h264Profile) > H264ProfileRank(r.h264Profile))
            v.push_back("H.264 profile " + f.h264Profile + " above " + r.h264Profile);
        if (r.h264Level != "-" && f.h264Level > std::lround(std::stod(r.h264Level) * 10))
            v.push_back(Format("H.264 level %d.%d above %s", f.h264Level / 10, f.h264Level % 10,
                               r.h264Level.c_str()));
    }
    if (f.hasVideo && r.maxSize != "-") {
        const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
        if (r.maxSize.find('|') != std::string::npos) {
            if (!InList(r.maxSize, size, '|'))
                v.push_back("frame size " + size + " not one of " + r.maxSize);
        } else {
            int w = 0, h = 0;
            const std::vector<std::string> wh = Split(r.maxSize, 'x');
            if (wh.size() == 2 && TryParseInt(wh[0], w) && TryParseInt(wh[1], h) &&
                (f.width > w || f.height > h))
                v.push_back("frame size " + size + " above " + r.maxSize);
        }
    }
    if (f.hasVideo && r.maxFps != "-") {
        if (r.maxFps[0] == '=') {
            bool any = false;
            for (const std::string& fps : Split(r.maxFps.substr(1), '|'))
                any = any || std::fabs(std::stod(fps) - f.fps) < 0.02;
            if (!any)
                v.push_back(Format("frame rate %.3f not one of %s", f.fps, r.maxFps.c_str() + 1));
        } else if (f.fps > std::stod(r.maxFps) + 0.02) {
            v.push_back(Format("frame rate %.3f above %s", f.fps, r.maxFps.c_str()));
        }
    }
    if (f.hasVideo) {
        CheckRate("video", r.videoKbps, f.videoBitRate, v);
        CheckChosenRate(chosenVideoKbps, f, v);
    }
    if (r.audioCodecs != "-") {
        if (!f.hasAudio) {
            v.push_back("no audio");
        } else {
            if (!InList(r.audioCodecs, f.audioCodec))
                v.push_back("audio codec " + f.audioCodec + " not in " + r.audioCodecs);
            if (r.sampleRates != "-" && !InList(r.sampleRates, std::to_string(f.sampleRate)))
                v.push_back(Format("sample rate %d not in %s", f.sampleRate, r.sampleRates.c_str()));
            const std::vector<std::string> ch = Split(r.channels, '-');
            if (r.channels != "-" && !ch.empty()) {
                const int lo = std::stoi(ch[0]), hi = std::stoi(ch.back());
                if (f.channels < lo || f.channels > hi)
                    v.push_back(Format("%d channels outside %s", f.channels, r.channels.c_str()));
            }
            CheckRate("audio", r.audioKbps, f.audioBitRate, v);
        }
    }
    return v;
}

TEST(ProfileLimits, TableCoversTheCatalogue) {
    std::set<int> codes;
    for (const LimitsRow& r : Limits())
        EXPECT_TRUE(codes.insert(r.code).second) << "code " << r.code << " twice";
    for (int code : AllProfileCodes()) {
        EXPECT_TRUE(codes.count(code)) << "no limits for profile " << code;
        codes.erase(code);
    }
    EXPECT_TRUE(codes.empty()) << "limits for codes outside the catalogue";
}

// The installed libraries write WMV8 where a device plays only WMV9: the user is told before the
// run, for exactly the devices the table lists that way.
TEST(ProfileLimits, DevicesThatNeedWmv9AreNamedBeforeTheRun) {
    for (const LimitsRow& r : Limits())
        EXPECT_EQ(!DevicePlaybackWarning(r.code).empty(), r.videoCodecs == "wmv3")
            << r.code << " " << r.profile;
    TempDir dir;
    const std::string clip = MakeShortClip(dir.Root(), "clip.mov");
    const ToolResult r = RunConvert({"-q", "--profile", "602", "-o", dir.Path("out"), clip}, dir.Root());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + CatalogueProfileName(602) +
                         ": the device plays Windows Media video only as WMV9"),
              std::string::npos)
        << r.err;
}

class EveryProfile : public ::testing::TestWithParam<LimitsRow> {};

// A short clip converted with the profile's default choices, as a fresh installation would,
// read back and held against what the device accepts and what the profile chose. A profile the
// table marks as not reaching its device's limits with these libraries must still convert, and
// must really miss them (so the mark is dropped once the data is mended).
TEST_P(EveryProfile, DefaultChoicesMeetTheDeviceLimits) {
    const LimitsRow& row = GetParam();
    TempDir dir;
    // Grain is what holds a rate control to account; a quality-based preset chooses no rate, and
    // encoding grain at a fixed quality only costs time, so it gets a plain moving clip.
    const int chosenKbps = ChosenVideoKbps(row.code);
    double quality = 0;
    const bool byQuality = TryParseDouble(DefaultItem(row.code, "Quality", "iQuality"), quality);
    const std::string clip = byQuality ? MakeShortClip(dir.Root(), "plain.mov", 2.0, 1, 640, 480) : DetailedClip();
    const ToolResult r = RunConvert(
        {"--json", "-q", "--profile", std::to_string(row.code), "-o", dir.Path("out"), clip}, dir.Root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto reports = ParseJsonLines(r.out);
    ASSERT_EQ(reports.size(), 1u) << r.out;
    ASSERT_EQ(reports[0].at("status"), "converted") << reports[0].at("error");
    const MediaFacts f = ReadMediaFacts(reports[0].at("output"));
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_GT(f.durationSec, 0.5);

    const std::vector<std::string> v = Violations(row, f, chosenKbps);
    std::string text;
    for (const std::string& s : v)
        text += "\n  " + s;
    if (row.defaultOk == "yes")
        EXPECT_TRUE(v.empty()) << row.code << " " << row.profile << ":" << text;
    else
        EXPECT_FALSE(v.empty()) << row.code << " " << row.profile << " meets its limits now; mark it yes";
}

// Disc players and DV show the whole frame at 4:3 or 16:9, whatever its pixel count.
bool ShownAtTvAspect(int code) {
    const IniFile format(DefaultDataFile(kFormatFileName));
    const std::string f = ToLower(format.ReadString(FormatSectionName(code), "Format", ""));
    return f.find("dvd") != std::string::npos || f.find("vcd") != std::string::npos || f == "dv";
}

// A portrait phone clip and a 21:9 film converted with the profile's default choices: each is
// shown whole in its own shape, with bands where the frame's shape differs, never stretched.
TEST_P(EveryProfile, DefaultChoicesKeepThePictureShape) {
    const LimitsRow& row = GetParam();
    if (row.videoCodecs == "-")
        GTEST_SKIP() << "audio profile";
    TempDir dir;
    struct Source {
        fixtures::FixtureKind kind;
        double shape; // shown width / height
    };
    const Source sources[] = {{fixtures::FixtureKind::MovPortrait, 180.0 / 320},
                              {fixtures::FixtureKind::MovWide21x9, 336.0 / 144}};
    std::vector<std::string> args = {"--json", "-q", "--profile", std::to_string(row.code)};
    args.insert(args.end(), {"-o", dir.Path("out")});
    for (const Source& s : sources)
        args.push_back(fixtures::MakeFixture(s.kind, dir.Root()));
    const ToolResult r = RunConvert(args, dir.Root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto reports = ParseJsonLines(r.out);
    ASSERT_EQ(reports.size(), 2u) << r.out;
    const bool tv = ShownAtTvAspect(row.code);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(reports[i].at("source"));
        ASSERT_EQ(reports[i].at("status"), "converted") << reports[i].at("error");
        const std::string output = reports[i].at("output");
        const MediaFacts f = ReadMediaFacts(output);
        ASSERT_TRUE(f.ok) << f.error;
        ASSERT_GT(f.displayAspect, 0);
        if (tv) {
            EXPECT_TRUE(std::fabs(f.displayAspect / (4.0 / 3) - 1) < 0.02 ||
                        std::fabs(f.displayAspect / (16.0 / 9) - 1) < 0.02)
                << "a disc or DV frame shown at " << f.displayAspect;
        }
        // Frame 3 carries a lit frame-number block in its top rows, so the picture's top edge shows.
        PictureBox box;
        ASSERT_TRUE(FindPictureBox(output, 3, box));
        const double pixel = f.displayAspect * f.height / f.width;
        const double shown = box.width * pixel / box.height;
        // Two stored pixels of rounding and coding blur at each edge, and 2 % besides.
        const double slack = 4.0 / box.width + 4.0 / box.height + 0.02;
        EXPECT_NEAR(shown / sources[i].shape, 1.0, slack)
            << "picture " << box.width << "x" << box.height << " in " << f.width << "x" << f.height
            << ", pixel shape " << pixel;
        // The bands are on the sides the shapes differ on, and the picture sits in the middle. A
        // frame of the picture's own shape (a copy keeps the source's) needs none.
        const bool sideBands = sources[i].shape < f.displayAspect;
        if (std::fabs(f.displayAspect / sources[i].shape - 1) > 0.02) {
            EXPECT_LT(sideBands ? box.width : box.height, (sideBands ? f.width : f.height) * 0.95);
        }
        EXPECT_LE(std::abs(box.x - (f.width - box.x - box.width)), 4);
        EXPECT_LE(std::abs(box.y - (f.height - box.y - box.height)), 4);
    }
}

// Cameras, phones and editors write 10-bit and 4:2:2 pictures; a device's H.264 stream is 8-bit
// 4:2:0 in the profile the device takes, whatever the source.
TEST_P(EveryProfile, DeepAndFullChromaSourcesGiveTheDevicesPictures) {
    const LimitsRow& row = GetParam();
    if (!InList(row.videoCodecs, "h264"))
        GTEST_SKIP() << "no H.264 device profile";
    // A copy keeps the source's pictures as they are, depth and chroma included.
    if (ToLower(DefaultItem(row.code, "VideoEncoder", "iVideoEncoder")).rfind("copy", 0) == 0)
        GTEST_SKIP() << "the pictures are copied";
    TempDir dir;
    std::vector<std::string> args = {"--json", "-q", "--profile", std::to_string(row.code), "-o", dir.Path("out")};
    for (const char* pixelFormat : {"yuv420p10le", "yuv422p"}) {
        fixtures::FixtureRecipe r = fixtures::RecipeFor(fixtures::FixtureKind::MovPortrait);
        r.video->pixelFormat = pixelFormat;
        r.video->codecOptions = {{"profile", pixelFormat == std::string("yuv422p") ? "high422" : "high10"}};
        args.push_back(dir.Path(std::string(pixelFormat) + ".mov"));
        std::string error;
        ASSERT_TRUE(fixtures::Generate(r, args.back(), &error)) << error;
    }
    const ToolResult r = RunConvert(args, dir.Root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto reports = ParseJsonLines(r.out);
    ASSERT_EQ(reports.size(), 2u) << r.out;
    for (const auto& report : reports) {
        SCOPED_TRACE(report.at("source"));
        ASSERT_EQ(report.at("status"), "converted") << report.at("error");
        const MediaFacts f = ReadMediaFacts(report.at("output"));
        ASSERT_TRUE(f.ok) << f.error;
        EXPECT_EQ(f.pixelFormat, "yuv420p");
        EXPECT_LE(H264ProfileRank(f.h264Profile), H264ProfileRank(row.h264Profile)) << f.h264Profile;
    }
}

// An HDR recording (10-bit PQ or HLG, BT.2020) keeps its depth and colours through the presets
// that encode 10-bit HEVC or AV1, and is tone-mapped to 8-bit BT.709 by an H.264 preset.
TEST(HdrPresets, KeptByTenBitHevcAndAv1ToneMappedByH264) {
    TempDir dir;
    std::vector<std::string> sources;
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        fixtures::FixtureRecipe r = fixtures::RecipeFor(fixtures::FixtureKind::MovPortrait);
        r.video->codec = "libx265";
        r.video->pixelFormat = "yuv420p10le";
        r.video->frameCount = 12;
        r.video->codecOptions = {{"x265-params", "log-level=none"},
                                 {"color_primaries", "bt2020"},
                                 {"color_trc", transfer},
                                 {"colorspace", "bt2020nc"}};
        r.audio.clear();
        sources.push_back(dir.Path(std::string(transfer) + ".mov"));
        std::string error;
        ASSERT_TRUE(fixtures::Generate(r, sources.back(), &error)) << error;
    }
    struct Case {
        int code;
        bool keeps;
    };
    for (const Case& c : {Case{3005, true}, Case{3105, true}, Case{3401, true}, Case{2905, false}}) {
        SCOPED_TRACE(std::to_string(c.code) + " " + CatalogueProfileName(c.code));
        std::vector<std::string> args = {"--json", "-q", "--profile", std::to_string(c.code), "-o",
                                         dir.Path("out" + std::to_string(c.code))};
        args.insert(args.end(), sources.begin(), sources.end());
        const ToolResult r = RunConvert(args, dir.Root());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto reports = ParseJsonLines(r.out);
        ASSERT_EQ(reports.size(), 2u) << r.out;
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_EQ(reports[i].at("status"), "converted") << reports[i].at("error");
            const MediaFacts f = ReadMediaFacts(reports[i].at("output"));
            ASSERT_TRUE(f.ok) << f.error;
            const std::string transfer = i == 0 ? "smpte2084" : "arib-std-b67";
            EXPECT_EQ(f.pixelFormat, c.keeps ? "yuv420p10le" : "yuv420p") << transfer;
            EXPECT_EQ(f.colourTransfer, c.keeps ? transfer : "bt709");
            EXPECT_EQ(f.colourPrimaries, c.keeps ? "bt2020" : "bt709") << transfer;
        }
    }
}

std::string RowName(const ::testing::TestParamInfo<LimitsRow>& info) {
    return "code_" + std::to_string(info.param.code);
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryProfile, ::testing::ValuesIn(Limits()), RowName);

} // namespace
} // namespace kavlo::test
