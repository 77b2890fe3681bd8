// Every picture and sound stream a source had and the output was made to carry must come out with
// its content; when one cannot, the conversion fails and names the stream.
#include "TranscodeTestUtil.h"

#include "media/LogCapture.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

extern "C" {
#include <libavutil/avutil.h>
}

namespace kavlo::test {
namespace {

class StreamsKept : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
};

// Cuts an ISO media file just before its first top-level atom of the given type.
void CutBeforeAtom(const std::string& path, const char* type) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t at = 0;
    while (at + 8 <= d.size()) {
        const uint64_t size = (uint64_t{d[at]} << 24) | (uint64_t{d[at + 1]} << 16) | (uint64_t{d[at + 2]} << 8) |
                              d[at + 3];
        if (std::equal(type, type + 4, d.begin() + static_cast<ptrdiff_t>(at + 4)))
            break;
        ASSERT_GE(size, 8u);
        at += size;
    }
    ASSERT_LT(at, d.size()) << "no " << type;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(d.data()),
                                                                   static_cast<std::streamsize>(at));
}

// A 60 fps capture that kept every second picture, with B-frames: each packet says it lasts 1/60 s
// although the pictures come 1/30 s apart. Screen and stream recorders write such files; their
// picture must survive at any output rate.
TEST_F(StreamsKept, PicturesWhosePacketsAreShorterThanTheirGapAreKept) {
    const struct {
        const char* container;
        const char* extension;
        const char* rate; // output rate; empty: the source's
    } cases[] = {
        {"mp4", "mp4", "29.97"},
        {"mp4", "mp4", ""},
        {"mp4", "mp4", "25"},
        {"matroska", "mkv", "29.97"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " at " + (*c.rate ? c.rate : "the source's rate"));
        TempDir dir;
        fixtures::FixtureRecipe r;
        r.format = c.container;
        r.video = fixtures::VideoRecipe{};
        r.video->frameRate = {60, 1};
        r.video->keepEvery = 2;
        r.video->frameCount = 45; // 1.5 s
        r.video->codecOptions = {{"bf", "3"}};
        r.audio.resize(1);
        r.audio[0].durationSeconds = 1.5;
        const std::string input = dir.Path(std::string("in.") + c.extension);
        std::string error;
        ASSERT_TRUE(fixtures::Generate(r, input, &error)) << error;
        TOutputOptions o = Mp4Options();
        o.FrameRate = c.rate;
        const MediaFacts out = ConvertAndInspect(input, dir.Path("out.mp4"), o);
        const StreamFacts* video = out.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr) << "the picture was lost";
        EXPECT_NEAR(video->duration, 1.5, 0.1);
        const double rate = *c.rate ? std::stod(c.rate) : 30.0;
        EXPECT_NEAR(video->packets, 1.5 * rate, 2) << "every slot holds a picture";
    }
}

// An audiobook whose media data is gone (its index alone is left) holds a cover picture the
// output can repeat, but no sound: that is no conversion.
TEST_F(StreamsKept, AnOutputWithoutTheSourcesSoundFailsNamingTheStream) {
    TempDir dir;
    fixtures::FixtureRecipe r = fixtures::RecipeFor(fixtures::FixtureKind::Mp3WithCover);
    r.format = "mp4";
    r.extension = "m4b";
    r.audio[0].codec = "aac";
    r.formatOptions = {{"movflags", "+faststart"}};
    const std::string input = dir.Path("book.m4b");
    std::string error;
    ASSERT_TRUE(fixtures::Generate(r, input, &error)) << error;
    CutBeforeAtom(input, "mdat");

    TFFmpegEngine engine;
    const RunResult run = RunOne(engine, input, dir.Path("out.mp4"), Mp4Options());
    ASSERT_TRUE(run.added) << run.addError;
    ASSERT_FALSE(run.terminations.empty());
    EXPECT_TRUE(run.terminations[0].Failed);
    EXPECT_NE(run.terminations[0].ErrorMessage.find("the output has no sound: nothing of stream #0:0 (aac)"),
              std::string::npos)
        << run.terminations[0].ErrorMessage;
}

// An MP3 with 100 KB of junk before its first frame looks like raw AMR to the library's guess;
// read as AMR it is a minute of noise. Its extension names a demuxer that finds the MP3 frames.
TEST_F(StreamsKept, AWeakFormatGuessGivesWayToTheExtension) {
    TempDir dir;
    const std::string mp3 = fixtures::MakeFixture(fixtures::FixtureKind::Mp3AudioOnly, dir.Root()); // 2 s
    std::ifstream in(mp3, std::ios::binary);
    const std::string sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string junk;
    for (int i = 0; i < 51200; ++i)
        junk += std::string("\x3c\x00", 2); // AMR frame headers to the guess
    const std::string input = dir.Path("junk-first.mp3");
    std::ofstream(input, std::ios::binary) << junk << sound;
    TOutputOptions o;
    o.AudioCodec = "pcm_s16le";
    const MediaFacts out = ConvertAndInspect(input, dir.Path("out.wav"), o);
    const StreamFacts* a = out.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sampleRate, 44100) << "read as MP3, not as 8 kHz AMR";
    EXPECT_NEAR(a->duration, 2.0, 0.2);
}

class OneBadTrack : public LogCapture {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
};

// Renames every box of the given four-character code so that no library knows what the track
// holds.
void SpoilSampleDescription(const std::string& path, const std::string& fourcc) {
    std::ifstream in(path, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    size_t at = d.find(fourcc);
    ASSERT_NE(at, std::string::npos) << fourcc;
    for (; at != std::string::npos; at = d.find(fourcc, at + 4))
        d.replace(at, 4, "zzzz");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
}

// A track nothing can read beside one that can: the readable one converts, the other is named in
// a warning with the reason.
TEST_F(OneBadTrack, IsLeftOutWithItsReasonAndTheRestConverts) {
    const struct {
        std::vector<std::string> spoilt; // the description and the boxes it would be recognised by
        int kept;                        // AVMEDIA_TYPE_* left in the output
        const char* warning;
    } cases[] = {
        {{"mp4a", "esds"}, AVMEDIA_TYPE_VIDEO, "Sound stream #0.1 left out of "},
        {{"avc1", "avcC"}, AVMEDIA_TYPE_AUDIO, "Picture stream #0.0 left out of "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoilt[0]);
        ClearLines();
        TempDir dir;
        const std::string input = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
        for (const std::string& fourcc : c.spoilt)
            SpoilSampleDescription(input, fourcc);
        const MediaFacts out = ConvertAndInspect(input, dir.Path("out.mp4"), Mp4Options());
        ASSERT_EQ(out.streams.size(), 1u);
        EXPECT_EQ(out.streams[0].type, c.kept);
        EXPECT_NEAR(out.streams[0].duration, 2.0, 0.1);
        bool warned = false;
        for (const std::string& m : Messages())
            warned = warned || (m.find(c.warning) != std::string::npos &&
                                m.find("no sample description") != std::string::npos);
        EXPECT_TRUE(warned);
    }
}

} // namespace
} // namespace kavlo::test
