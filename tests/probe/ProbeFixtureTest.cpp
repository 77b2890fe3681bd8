/*
 * Runs the probe on every kind of file the fixture generator can make and checks what it reports
 * against the recipe that produced the file. For each kind, the file is built in a fresh temp
 * directory. A broken file must either fail cleanly, leaving the probe empty, or open with an
 * intact description. A healthy file is checked for container name, size, stream counts and order,
 * duration within an encoder tolerance, tags, video and audio facts, and the info text. The
 * expected indices assume the generator's stream order, and the test ends by closing the probe and
 * checking that every query returns its empty value.
 */
#include "ProbeTestUtils.h"

#include "core/TempDir.h"
#include "core/TextUtils.h"
#include "fixtures/Fixtures.h"
#include "probe/TAVProbe.h"

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {
namespace {

using fixtures::FixtureKind;
using fixtures::FixtureRecipe;

// The name the libraries' demuxer reports for what each muxer writes.
std::string DemuxerOf(const std::string& muxer) {
    // Keys are muxer names as the recipe's format field holds them; several muxers share one
    // demuxer, so a file written as "ipod" is reported under the QuickTime family name.
    static const std::map<std::string, std::string> names = {
        {"mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"ipod", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"avi", "avi"},
        {"matroska", "matroska,webm"},
        {"vob", "mpeg"},
        {"flv", "flv"},
        {"mp3", "mp3"},
        {"wav", "wav"},
        {"mpegts", "mpegts"},
    };
    auto it = names.find(muxer);
    // An unknown muxer yields text no demuxer reports, so the equality checks fail with the muxer
    // named instead of matching an empty name.
    return it == names.end() ? "(no demuxer known for " + muxer + ")" : it->second;
}

// Compares as rationals through av_cmp_q, so equal fractions such as 50/2 and 25/1 count as the
// same rate.
bool SameRate(int num, int den, AVRational expected) {
    return av_cmp_q(AVRational{num, den}, expected) == 0;
}

// Parameterised over FixtureKind; each instance reloads the converter libraries and gets its own
// TempDir, so kinds never share a directory.
class ProbeFixtureKind : public ::testing::TestWithParam<FixtureKind> {
protected:
    void SetUp() override { test::LoadConverterLibraries(); }
    test::TempDir dir;
};

// Every kind of the generator: what the probe reads must be what the generator wrote.
TEST_P(ProbeFixtureKind, ReportsWhatTheGeneratorWrote) {
    const FixtureKind kind = GetParam();
    const FixtureRecipe recipe = fixtures::RecipeFor(kind);
    const std::string path = fixtures::MakeFixture(kind, dir.Root());
    TAVProbe probe;

    // Broken kinds may fail to open, or open only for the two kinds named below.
    if (fixtures::IsBrokenKind(kind)) {
        if (!probe.LoadFile(path)) {
            // The library's error text for the file name, or the stream-information failure.
            EXPECT_EQ(probe.LastErrMsg().rfind(path + ": ", 0), 0u) << probe.LastErrMsg();
            // After a failed load every query gives its empty value: -1 for counts and size, empty
            // name and text.
            EXPECT_EQ(probe.StreamCount(), -1);
            EXPECT_EQ(probe.FileSize(), -1);
            EXPECT_TRUE(probe.FileName().empty());
            EXPECT_TRUE(probe.InfoText().empty());
            return;
        }
        // Only damage behind an intact header may open; the description must still be whole.
        EXPECT_TRUE(kind == FixtureKind::TruncatedFaststart || kind == FixtureKind::ValidHeaderThenGarbage)
            << fixtures::KindName(kind) << " should not open";
        // Even a damaged file that opens must list each counted stream on exactly one "Stream #"
        // line.
        EXPECT_EQ(test::CountLinesStartingWith(probe.InfoText(), "Stream #"), probe.StreamCount());
        return;
    }

    ASSERT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    EXPECT_EQ(probe.FileName(), path);
    EXPECT_EQ(probe.FormatName(), DemuxerOf(recipe.format));
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(path)));

    const int videoCount = recipe.video ? 1 : 0;
    const int audioCount = static_cast<int>(recipe.audio.size());
    EXPECT_EQ(probe.VideoStreamCount(), videoCount);
    EXPECT_EQ(probe.AudioStreamCount(), audioCount);
    EXPECT_EQ(probe.SubtitleStreamCount(), recipe.subtitles ? 1 : 0);
    // The generator writes video first, then the audio streams, then subtitles; a cover picture
    // goes after the sound, as taggers write it.
    const bool cover = recipe.video && recipe.video->coverPicture;
    // Worked example: video and two audio streams without a cover give video at 0 and first audio
    // at 1; with a cover the audio comes first, so video is at 2 and the first audio at 0.
    const int firstVideo = recipe.video ? (cover ? audioCount : 0) : -1;
    EXPECT_EQ(probe.FirstVideoStreamIndex(), firstVideo);
    EXPECT_EQ(probe.FirstAudioStreamIndex(), audioCount ? (cover ? 0 : videoCount) : -1);
    // Subtitles follow all video and audio, so their index is the sum of both counts.
    EXPECT_EQ(probe.FirstSubtitleStreamIndex(), recipe.subtitles ? videoCount + audioCount : -1);
    // Without video the expected index is 0, where the first audio stream sits in that case.
    EXPECT_EQ(probe.StreamIndex(), recipe.video ? firstVideo : 0)
        << "first video stream, else first audio stream";
    // Only a lower bound, since the probe may see more streams than the recipe lists.
    EXPECT_GE(probe.StreamCount(), videoCount + audioCount + (recipe.subtitles ? 1 : 0));

    // Expected length: the longest stream. Encoders add priming and padding of up to one audio
    // packet each; a container may round to a frame.
    double frameSeconds = recipe.video ? av_q2d(av_inv_q(recipe.video->frameRate)) : 0;
    // Video length is frame count times one frame, e.g. 25 frames at 25/1 gives 1.0 s; the audio
    // durations may then raise it to the longest stream.
    double expectedSeconds = recipe.video ? recipe.video->frameCount * frameSeconds : 0;
    int maxPacketSamples = 0;
    // Starting at 48000 means the tolerance never uses a rate above it; a lower audio rate widens
    // the allowance.
    int lowestRate = 48000;
    for (const auto& a : recipe.audio) {
        expectedSeconds = std::max(expectedSeconds, a.durationSeconds);
        lowestRate = std::min(lowestRate, a.sampleRate);
        // Set to the fixed value whenever any audio stream exists, so a video-only file gets no
        // audio allowance.
        maxPacketSamples = 1152; // the largest frame of the audio encoders used (MP3, MP2)
    }
    // One frame plus two of the largest audio packets at the lowest rate, plus 1 ms; at 25 fps and
    // 44100 Hz that is 40000 + 52245 + 1000 = 93245 µs.
    const int64_t toleranceUs =
        std::llround((frameSeconds + 2.0 * maxPacketSamples / lowestRate) * 1e6) + 1000;
    const int64_t expectedUs = std::llround(expectedSeconds * 1e6);

    TFileStreamInfo file;
    ASSERT_TRUE(probe.GetFileStreamInfo(file));
    // Duration is compared in microseconds.
    EXPECT_NEAR(file.Duration, expectedUs, toleranceUs);

    const std::string text = probe.InfoText();
    const std::vector<std::string> lines = test::Lines(text);
    // Six lines are needed before the first two are indexed below.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "File Name: " + path);
    EXPECT_EQ(lines[1], "Format Name: " + DemuxerOf(recipe.format));
    EXPECT_EQ(test::CountLinesStartingWith(text, "Stream #"), probe.StreamCount());

    // The vob and wav muxers are treated as keeping no tags, so title and artist are checked only
    // for other formats.
    const bool muxerKeepsTags = recipe.format != "vob" && recipe.format != "wav";
    // Returns the recipe's value for key, or empty when it is absent, so a missing tag expects an
    // empty field.
    auto tag = [&](const char* key) -> std::string {
        for (const auto& kv : recipe.metadata)
            if (kv.first == key)
                return kv.second;
        return "";
    };
    if (muxerKeepsTags) {
        EXPECT_EQ(file.Title, tag("title"));
        EXPECT_EQ(file.Author, tag("artist")) << "the artist tag stands in for the author";
        // Matroska keeps its tag names in capitals ("ARTIST"); they are shown as stored.
        const std::string lowerText = ToLower(text);
        // The match runs on lowercased text, so capitalised keys still match; the key is padded to
        // 16 columns after a two-space indent, as the info text prints it.
        for (const char* key : {"title", "artist"}) {
            if (!tag(key).empty()) {
                EXPECT_NE(lowerText.find(Format("\n  %-16s: %s\n", key, ToLower(tag(key)).c_str())),
                          std::string::npos)
                    << text;
            }
        }
    }

    if (recipe.video) {
        TVideoStreamInfo video;
        // Index -1 asks for the first video stream.
        ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video)) << probe.LastErrMsg();
        EXPECT_EQ(video.Width, recipe.video->width);
        EXPECT_EQ(video.Height, recipe.video->height);
        // Display aspect is sample aspect times width over height: 720x480 at 64:45 gives 1.4222 *
        // 1.5 = 2.1333.
        EXPECT_NEAR(video.DisplayAspectRatio,
                    av_q2d(recipe.video->sampleAspect) * recipe.video->width / recipe.video->height, 1e-4);
        if (!cover) // one still picture has no frame rate
            EXPECT_TRUE(SameRate(video.FrameRateNum, video.FrameRateDen, recipe.video->frameRate))
                << video.FrameRateNum << "/" << video.FrameRateDen;
        EXPECT_GE(video.PixelFormat, 0);
        EXPECT_EQ(video.Rotation, 0);
        EXPECT_FALSE(video.CodecName.empty());
        // A negative length means the container does not record it; this is accepted for any
        // format except those whose name starts with "mov". Otherwise the length must lie within
        // one frame.
        if (video.DurationMicro >= 0) {
            EXPECT_NEAR(video.DurationMicro, std::llround(recipe.video->frameCount * frameSeconds * 1e6),
                        std::llround(frameSeconds * 1e6));
        } else {
            EXPECT_NE(recipe.format.rfind("mov", 0), 0u) << "QuickTime files know their stream lengths";
        }

        // The line must start with "Stream #N" followed by a non-digit, so stream 1 does not pick
        // up "Stream #10"; the last match wins.
        std::string videoLine;
        const std::string videoStream = "Stream #" + std::to_string(firstVideo);
        for (const auto& l : lines)
            if (l.rfind(videoStream, 0) == 0 && l.size() > videoStream.size() &&
                !std::isdigit(static_cast<unsigned char>(l[videoStream.size()])))
                videoLine = l;
        if (cover) {
            // A still picture: its rate says nothing.
        } else if (av_cmp_q(recipe.video->frameRate, AVRational{25, 1}) == 0) {
            // 25/1 prints as "25 fps" and 30000/1001 as "29.97 fps"; any other rate fails, so a
            // new fixture rate needs its own expected text here.
            EXPECT_NE(videoLine.find(", 25 fps,"), std::string::npos) << videoLine;
        } else if (av_cmp_q(recipe.video->frameRate, AVRational{30000, 1001}) == 0) {
            EXPECT_NE(videoLine.find(", 29.97 fps,"), std::string::npos) << videoLine;
        } else {
            ADD_FAILURE() << "no expected text for this frame rate";
        }
        if (recipe.format == "vob") {
            // The vob muxer's 90 kHz time base shows as "90k tbn".
            EXPECT_NE(videoLine.find(", 90k tbn"), std::string::npos) << videoLine;
        }
        EXPECT_NE(
            videoLine.find(std::to_string(recipe.video->width) + "x" + std::to_string(recipe.video->height)),
            std::string::npos)
            << videoLine;
    }

    // Walks streams in index order and pairs each audio stream with the next recipe entry, so
    // audio must appear in recipe order.
    int audioSeen = 0;
    for (int i = 0; i < probe.StreamCount(); ++i) {
        if (!probe.IsAudioStream(i))
            continue;
        // Checked before indexing, so an extra audio stream fails instead of reading past the
        // recipe's vector.
        ASSERT_LT(audioSeen, audioCount);
        const auto& a = recipe.audio[audioSeen++];
        TAudioStreamInfo audio;
        ASSERT_TRUE(probe.GetAudioStreamInfo(i, audio)) << probe.LastErrMsg();
        EXPECT_EQ(audio.SampleRate, a.sampleRate) << "stream " << i;
        EXPECT_EQ(audio.Channels, a.channels) << "stream " << i;
        EXPECT_GE(audio.SampleFormat, 0);
        // Compared only when the length is known, with the same tolerance as the file.
        if (audio.DurationMicro >= 0) {
            EXPECT_NEAR(audio.DurationMicro, std::llround(a.durationSeconds * 1e6), toleranceUs)
                << "stream " << i;
        }
        if (!a.language.empty()) {
            EXPECT_EQ(audio.Language, a.language) << "stream " << i;
            std::string streamLine;
            for (const auto& l : lines)
                if (l.rfind("Stream #" + std::to_string(i), 0) == 0)
                    streamLine = l;
            // The language is printed in parentheses straight after the stream number, as "(fra),
            // ".
            EXPECT_NE(streamLine.find("(" + a.language + "), "), std::string::npos) << streamLine;
        }
    }
    // Every recipe audio stream must have been found.
    EXPECT_EQ(audioSeen, audioCount);

    // After CloseFile, counts, indices and size return to -1 and the name to empty.
    probe.CloseFile();
    EXPECT_EQ(probe.StreamCount(), -1);
    EXPECT_EQ(probe.VideoStreamCount(), -1);
    EXPECT_EQ(probe.FirstAudioStreamIndex(), -1);
    EXPECT_EQ(probe.FileSize(), -1);
    EXPECT_EQ(probe.StreamIndex(), -1);
    EXPECT_TRUE(probe.FormatName().empty());
}

// One instance per fixture kind; '-' is replaced by '_' because gtest allows only letters, digits
// and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(AllKinds, ProbeFixtureKind, ::testing::ValuesIn(fixtures::AllKinds()),
                         [](const ::testing::TestParamInfo<FixtureKind>& info) {
                             std::string name = fixtures::KindName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace kavlo
