// Every picture and sound stream a source had and the output was made to carry must come out with
// its content; when one cannot, the conversion fails and names the stream.
#include "TranscodeTestUtil.h"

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

} // namespace
} // namespace kavlo::test
