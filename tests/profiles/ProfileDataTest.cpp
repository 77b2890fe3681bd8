// The shipped format data against the catalogue, the installed encoders and the device limits
// table: every profile's default choices must name encoders the libraries have and stay inside
// what the table says its device accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "RecordingMessages.h"
#include "core/IniFile.h"
#include "core/MarkdownTable.h"
#include "core/Paths.h"
#include "core/TGlobalObject.h"
#include "core/TextUtils.h"
#include "engine/CodecAliases.h"
#include "profiles/EncoderTable.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileAvailability.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"
#include "profiles/TParameterPanel.h"

namespace kavlo {
namespace {

using Values = std::map<std::string, std::string>;

// Copies the profile's default choices into a map keyed by setting name, so a later entry with the
// same key replaces an earlier one. Any message raised while the defaults are read lands in
// messages, and the caller checks that it stayed silent.
Values DefaultsOf(const IniFile& format, int code, test::RecordingMessages& messages) {
    Values values;
    for (const auto& [key, value] : ProfileDefaultValues(format, code, &messages))
        values[key] = value;
    return values;
}

// The container the engine writes for a profile: the named one, the disc target's, or the
// one of the file extension.
const AVOutputFormat* ContainerOf(const IniFile& format, int code) {
    const std::string section = FormatSectionName(code);
    const std::string fmt = ToLower(format.ReadString(section, "Format", "null"));
    // Exact container names are looked up directly. The substring tests below run in order: "dvd"
    // first, then "svcd" before "vcd", because "svcd" also contains "vcd" and would otherwise get
    // the VCD container.
    for (const char* name : {"ipod", "3gp", "3g2", "avi", "psp", "mov", "vcd", "flv", "mpegts", "vob"})
        if (fmt == name)
            return av_guess_format(name, nullptr, nullptr);
    if (fmt.find("dvd") != std::string::npos)
        return av_guess_format("dvd", nullptr, nullptr);
    if (fmt.find("svcd") != std::string::npos)
        return av_guess_format("svcd", nullptr, nullptr);
    if (fmt.find("vcd") != std::string::npos)
        return av_guess_format("vcd", nullptr, nullptr);
    // With no recognised Format value (the default "null" included), the container is guessed from
    // a dummy file name such as "x.mp4". It is null when FFmpeg knows no such extension, which the
    // limits test asserts against.
    const std::string file = "x." + format.ReadString(section, "FileExt", "mp4");
    return av_guess_format(nullptr, file.c_str(), nullptr);
}

// The encoder an encoder setting ends up with: through the alias table, or the container's
// own choice for names that leave the codec to it.
const AVCodec* EncoderOf(const std::string& name, const AVOutputFormat* container, bool video) {
    // For these names on the video side, the encoder is the container's own default video codec.
    // With no container there is none, and the result is null.
    static const std::set<std::string> containerChoice = {"mov", "3gp", "3g2", "flv", "swf", "wmv3"};
    if (video && containerChoice.count(name))
        return container ? avcodec_find_encoder(container->video_codec) : nullptr;
    // The video encoder table is consulted only for video names. Audio names and video names
    // without a row go through ResolveEncoderName.
    if (const TVideoEncoderRow* row = video ? FindVideoEncoderRow(name) : nullptr)
        return avcodec_find_encoder_by_name(row->Codec);
    const std::string resolved = ResolveEncoderName(name, container);
    // An empty resolution leaves the choice to the container's default codec for that stream kind.
    if (resolved.empty())
        return container ? avcodec_find_encoder(video ? container->video_codec : container->audio_codec)
                         : nullptr;
    return avcodec_find_encoder_by_name(resolved.c_str());
}

// Keys the limits table by its integer "code" column. std::stoi throws on a non-numeric code. A
// duplicate code makes the map smaller than the table, so the size assertion in the limits test
// fails.
std::map<int, test::MarkdownRow> ReadLimits(const std::string& path) {
    std::map<int, test::MarkdownRow> rows;
    for (test::MarkdownRow& row : test::ReadMarkdownTable(path, "code"))
        rows[std::stoi(row["code"])] = std::move(row);
    return rows;
}

// "a|b" alternatives as a "," list.
std::string Replace(std::string s) {
    // For example, "640x480|720x576" becomes "640x480,720x576" so that InList can check it.
    for (char& c : s)
        if (c == '|')
            c = ',';
    return s;
}

// Matching is exact string equality against each comma-separated entry, so "25.0" does not match
// "25".
bool InList(const std::string& list, const std::string& item) {
    for (const auto& entry : Split(list, ','))
        if (entry == item)
            return true;
    return false;
}

// "a-b" ranges; "-" is no limit.
bool InRange(const std::string& range, double v) {
    // "-" alone means unbounded. Searching for the dash from index 1 keeps a leading minus on the
    // lower bound from being read as the separator. For example, "64-320" with 128 splits at index
    // 2, and 64 <= 128 <= 320 passes. A single number without a dash always fails. The 1e-9 slack
    // keeps exact bounds from failing on floating-point rounding.
    if (range == "-")
        return true;
    const size_t dash = range.find('-', 1);
    if (dash == std::string::npos)
        return false;
    return v >= std::stod(range.substr(0, dash)) - 1e-9 && v <= std::stod(range.substr(dash + 1)) + 1e-9;
}

class ProfileDataTest : public ::testing::Test {
protected:
    // Each test gets the format data file freshly loaded from the default data folder.
    IniFile format{DefaultDataFile(kFormatFileName)};
};

TEST_F(ProfileDataTest, EveryCatalogueProfileHasItsSection) {
    // Fails fast, naming the file, when the loaded file lacks the first profile section (for
    // example, when it is the wrong file).
    ASSERT_TRUE(format.SectionExists("formatInfo0")) << format.FileName();
    std::set<std::string> expected;
    for (int code : AllProfileCodes())
        expected.insert(FormatSectionName(code));
    std::set<std::string> present;
    for (const auto& section : format.ReadSections())
        present.insert(section);
    // The set comparison fails on both a section with no catalogue profile and a catalogue profile
    // with no section.
    EXPECT_EQ(present, expected);

    // Each pair is a list key and the key of the index chosen from that list.
    static const char* const lists[][2] = {
        {"VideoSize", "iVideoSize"},       {"VideoBitRate", "iVideoBitRate"}, {"FrameRate", "iFrameRate"},
        {"VideoEncoder", "iVideoEncoder"}, {"AudioBitRate", "iAudioBitRate"}, {"SampleRate", "iSampleRate"},
        {"AudioEncoder", "iAudioEncoder"}, {"Channel", "iChannel"},           {"Volume", "iVolume"}};
    for (int code : AllProfileCodes()) {
        SCOPED_TRACE(code);
        const std::string section = FormatSectionName(code);
        for (const auto& [list, index] : lists) {
            // The sentinel tells an absent key apart from the value "null", which is allowed.
            const std::string value = format.ReadString(section, list, "<missing>");
            ASSERT_NE(value, "<missing>") << list;
            const int i = format.ReadInteger(section, index, -1);
            // A "null" list offers nothing, so its index must be 0.
            if (value == "null") {
                EXPECT_EQ(i, 0) << index;
                continue;
            }
            const auto items = SplitList(value);
            EXPECT_GE(i, 0) << index;
            // A stored index must point into its list. For example, three items allow 0 to 2.
            EXPECT_LT(i, static_cast<int>(items.size())) << index;
            for (const auto& item : items)
                EXPECT_FALSE(item.empty()) << list;
        }
        // Every item the boxes offer maps to something the builder acts on.
        for (const auto& item : SplitList(format.ReadString(section, "VideoEncoder", "null")))
            if (item != "null") {
                EXPECT_TRUE(VideoEncoderParam(item)) << item;
            }
        // "null": a picture-only profile (an animated GIF) has no sound boxes.
        for (const auto& item : SplitList(format.ReadString(section, "AudioEncoder", "null")))
            EXPECT_TRUE(item == "null" || AudioEncoderParam(item)) << item;
        for (const auto& item : SplitList(format.ReadString(section, "Channel", "null")))
            EXPECT_TRUE(item == "null" || ChannelParam(item)) << item;
        for (const auto& item : SplitList(format.ReadString(section, "Volume", "null")))
            EXPECT_TRUE(item == "null" || VolumeParam(item)) << item;
        // A quality is a number or the bit rate; a speed one of the names every encoder maps.
        const std::string qualityList = format.ReadString(section, "Quality", "");
        const std::string speedList = format.ReadString(section, "Speed", "");
        const auto qualities = qualityList.empty() ? std::vector<std::string>{} : SplitList(qualityList);
        const auto speeds = speedList.empty() ? std::vector<std::string>{} : SplitList(speedList);
        for (const auto& item : qualities) {
            double q = 0;
            // Numeric qualities must lie between 0 and 63 inclusive.
            EXPECT_TRUE(item == kQualityByBitRate || (TryParseDouble(item, q) && q >= 0 && q <= 63)) << item;
        }
        for (const auto& item : speeds)
            EXPECT_TRUE(SpeedIndex(item)) << item;
        // With no list, the bound is max(1, 0) = 1, so the stored index must stay below 1.
        EXPECT_LT(format.ReadInteger(section, "iQuality", 0), std::max<int>(1, static_cast<int>(qualities.size())));
        EXPECT_LT(format.ReadInteger(section, "iSpeed", 0), std::max<int>(1, static_cast<int>(speeds.size())));
        // Every profile converts here: the installed libraries have each default encoder.
        EXPECT_EQ(ProfileUnavailableReason(format, code), "");
        for (const auto& item : SplitList(format.ReadString(section, "VideoSize", "null"))) {
            int w = 0, h = 0;
            if (item != "null" && item != kAsSource) {
                EXPECT_TRUE(ParseTypedFrameSize(item, w, h)) << item;
                // Each offered size must make MakeEvenFrameSize return false.
                EXPECT_FALSE(MakeEvenFrameSize(w, h)) << item;
            }
        }
    }
}

TEST_F(ProfileDataTest, DefaultsUseInstalledEncodersWithinTheDeviceLimits) {
    const auto limits = ReadLimits(DefaultDataFile("profile-limits.md"));
    // There is one limits row per catalogue profile. The presence of each code is asserted in the
    // loop.
    ASSERT_EQ(limits.size(), AllProfileCodes().size());
    for (int code : AllProfileCodes()) {
        SCOPED_TRACE(std::to_string(code) + " " + CatalogueProfileName(code));
        ASSERT_TRUE(limits.count(code));
        const test::MarkdownRow& limit = limits.at(code);
        // The table's profile column must carry the catalogue name, so that a row is not filed
        // under the wrong code.
        EXPECT_EQ(limit["profile"], CatalogueProfileName(code));
        test::RecordingMessages messages;
        Values v = DefaultsOf(format, code, messages);
        EXPECT_TRUE(messages.Silent());
        const AVOutputFormat* container = ContainerOf(format, code);
        ASSERT_NE(container, nullptr);
        // default_ok must be "yes" or "no". "no" only skips the video codec check below; every
        // other limit still applies.
        const bool ok = limit["default_ok"] == "yes";
        EXPECT_TRUE(ok || limit["default_ok"] == "no");

        // Integer division puts codes 2700 to 2799 in the audio-only family (for example, 2712 /
        // 100 = 27). Those profiles must lack a video encoder default, and every other profile
        // must have one.
        const bool audioOnly = code / 100 == 27;
        EXPECT_EQ(v.count("paraVideoEncoder") == 0, audioOnly);
        // A copying profile keeps the source's codecs; which of them its container holds is the
        // copy decision's to say.
        const bool copiesVideo = v["paraVideoEncoder"] == kCopyEncoder;
        const bool copiesAudio = v["paraAudioEncoder"] == kCopyEncoder;
        if (!audioOnly && !copiesVideo) {
            const AVCodec* video = EncoderOf(v["paraVideoEncoder"], container, true);
            ASSERT_NE(video, nullptr) << v["paraVideoEncoder"];
            if (ok) {
                EXPECT_TRUE(InList(limit["video_codecs"], avcodec_get_name(video->id)))
                    << avcodec_get_name(video->id);
            }
            int w = 0, h = 0;
            const bool sourceSize = v["paraVideoSize"] == kAsSource;
            // The size must be "as source" or a parsable WxH, because the limit checks below need
            // w and h.
            ASSERT_TRUE(sourceSize || ParseTypedFrameSize(v["paraVideoSize"], w, h)) << v["paraVideoSize"];
            // max_size forms: "-" means no limit, "a|b" is a list of exact sizes, and "WxH" is a
            // bound on each side. A value with no "x" passes only when it is "-". For example,
            // with "720x576", 640x480 passes because 640 <= 720 and 480 <= 576.
            const std::string& maxSize = limit["max_size"];
            if (sourceSize) {
                // A source-sized default is allowed only when the device takes any size.
                EXPECT_EQ(maxSize, "-");
            } else if (maxSize.find('|') != std::string::npos || maxSize.find('x') == std::string::npos) {
                EXPECT_TRUE(maxSize == "-" || InList(Replace(maxSize), v["paraVideoSize"])) << maxSize;
            } else {
                int mw = 0, mh = 0;
                ASSERT_TRUE(ParseTypedFrameSize(maxSize, mw, mh));
                EXPECT_LE(w, mw);
                EXPECT_LE(h, mh);
            }
            // "As source" stops at the profile's highest offered rate, which the builder tests hold.
            const double fps = v["paraFrameRate"] == kAsSource ? 0 : std::stod(v["paraFrameRate"]);
            const std::string& maxFps = limit["max_fps"];
            if (fps == 0) {
            } else if (!maxFps.empty() && maxFps[0] == '=') {
                EXPECT_TRUE(InList(Replace(maxFps.substr(1)), v["paraFrameRate"])) << maxFps;
            } else if (maxFps != "-") {
                // The 0.01 slack lets a stored 29.97 pass a limit written as 29.97 or 30.
                EXPECT_LE(fps, std::stod(maxFps) + 0.01);
            }
            // Bit rates are checked only when the defaults carry the key, because operator[] would
            // otherwise add an empty value that std::stod rejects.
            if (v.count("paraVideoBitRate")) {
                EXPECT_TRUE(InRange(limit["video_kbps"], std::stod(v["paraVideoBitRate"])))
                    << v["paraVideoBitRate"];
            }
        }
        if (copiesAudio) {
            // A copying profile must still leave the volume at 256. The ParameterGroups data maps
            // 150% to 384, so 256 is 100%. continue then skips every audio codec check.
            EXPECT_EQ(v["paraVolume"], "256");
            continue;
        }
        if (limit["audio_codecs"] == "-") {
            // operator[] yields "" for an absent key, so a missing encoder setting passes too.
            EXPECT_EQ(v["paraAudioEncoder"], ""); // no sound encoder: the output has none
            continue;
        }
        const AVCodec* audio = EncoderOf(v["paraAudioEncoder"], container, false);
        ASSERT_NE(audio, nullptr) << v["paraAudioEncoder"];
        // Unlike the video codec, the audio codec is checked whatever default_ok says.
        EXPECT_TRUE(InList(limit["audio_codecs"], avcodec_get_name(audio->id)))
            << avcodec_get_name(audio->id);
        if (limit["sample_rates"] != "-") {
            EXPECT_TRUE(InList(limit["sample_rates"], v["paraSampleRate"])) << v["paraSampleRate"];
        }
        if (audio->supported_samplerates) {
            bool supported = false;
            // supported_samplerates is a zero-terminated list. When the encoder gives none, any
            // rate is accepted.
            for (const int* r = audio->supported_samplerates; *r; ++r)
                supported = supported || std::to_string(*r) == v["paraSampleRate"];
            EXPECT_TRUE(supported) << audio->name << " " << v["paraSampleRate"];
        }
        const std::string& channels = limit["channels"];
        // "as source" is counted as 2 channels for the limit check.
        const int ch = v["paraChannel"] == "as source" ? 2 : std::stoi(v["paraChannel"]);
        // A column with a dash is a range ("1-2"; "-" alone passes everything). Otherwise it is
        // one exact count, such as "2".
        EXPECT_TRUE(channels.find('-') != std::string::npos ? InRange(channels, ch)
                                                            : std::to_string(ch) == channels);
        if (v.count("paraAudioBitRate")) {
            EXPECT_TRUE(InRange(limit["audio_kbps"], std::stod(v["paraAudioBitRate"])))
                << v["paraAudioBitRate"];
        }
        EXPECT_EQ(v["paraVolume"], "256");
    }
}

// A preset whose encoder the libraries lack is refused with the reason, by its defaults (the pick
// list) and by the choices of a run (kavlo-convert's --set).
TEST(ProfileAvailabilityTest, MissingEncodersAreNamed) {
    // A static local can be read by the captureless lambda. Each case points it at its own set
    // before the check runs. The check reports an encoder as present when it is not in that set.
    static const std::set<std::string>* missing = nullptr;
    const TEncoderCheck check = [](const std::string& name) { return !missing->count(name); };
    const IniFile format(DefaultDataFile(kFormatFileName));
    struct Case {
        std::set<std::string> missing;
        int code;
        TProfileValues run; // empty: the profile's defaults
        std::string reason;
    };
    const Case cases[] = {
        {{"libsvtav1"}, 3104, {}, "needs the libsvtav1 encoder, which the installed libraries lack"},
        {{"libsvtav1"}, 3004, {}, ""},
        {{"libsvtav1"}, 3004, {{"paraVideoEncoder", "libx265"}, {"paraVideoEncoder", "libsvtav1_10bit"}},
         "needs the libsvtav1 encoder, which the installed libraries lack"},
        {{"libopus"}, 3202, {}, "needs the libopus encoder, which the installed libraries lack"},
        {{"libx265"}, 2904, {}, ""},
        {{"libx264"}, 2904, {}, "needs the libx264 encoder, which the installed libraries lack"},
        {{"libfaac", "mpeg4"}, 0, {}, ""}, // the old profiles' names go through the alias table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        missing = &c.missing;
        // Defaults go through the profile check, and a run's choices go through the choice check.
        // In the third case, the earlier libx265 entry does not stop the reason. The reason names
        // libsvtav1 for the libsvtav1_10bit value.
        EXPECT_EQ(c.run.empty() ? ProfileUnavailableReason(format, c.code, check) : MissingEncoderOfChoices(c.run, check),
                  c.reason);
    }
}

} // namespace
} // namespace kavlo
