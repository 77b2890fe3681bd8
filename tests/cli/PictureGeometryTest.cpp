// The shape of the converted picture: the zoom modes kavlo-convert picks and is asked for,
// sources with odd sizes, large sources and wide pixels, read back from the output's pixels and
// its pixel shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "CliTestUtil.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"

namespace kavlo::test {
namespace {

namespace fs = std::filesystem;

// Apple H.264 (320 x 240): a square-pixel 320x240 frame by default.
constexpr const char* kSmallProfile = "203";
// NTSC DVD: 720x480 shown at 16:9 by default.
constexpr const char* kDvdProfile = "2200";

struct Shown {
    MediaFacts facts;
    PictureBox box;
    double pixel = 0; // shown width of an output pixel relative to its height
    // Shown width / height of the part that carries the picture.
    double PictureShape() const { return box.width * pixel / box.height; }
};

class PictureGeometryTest : public ::testing::Test {
protected:
    // Converts `source` with `args` added and reads the picture back from frame 3 of the output.
    Shown Convert(const std::string& source, std::vector<std::string> args) {
        args.insert(args.begin(), {"--json", "-q", "-o", dir_.Path("out")});
        args.push_back(source);
        const ToolResult r = RunConvert(args, dir_.Root());
        Shown s;
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto reports = ParseJsonLines(r.out);
        if (reports.size() != 1u) {
            ADD_FAILURE() << r.out << r.err;
            return s;
        }
        EXPECT_EQ(reports[0].at("status"), "converted") << reports[0].at("error");
        const std::string output = reports[0].at("output");
        s.facts = ReadMediaFacts(output);
        EXPECT_TRUE(s.facts.ok) << s.facts.error;
        // An early frame: the shortest source (a phone clip cut to 0.1 s by its edit list) gives 3.
        EXPECT_TRUE(FindPictureBox(output, 1, s.box)) << "no picture in " << output;
        if (s.facts.width > 0)
            s.pixel = s.facts.displayAspect * s.facts.height / s.facts.width;
        return s;
    }

    // A short clip of the given size (H.264 unless asked), no sound.
    std::string MakeClip(const std::string& name, int width, int height, const std::string& codec = "libx264",
                         const std::string& format = "mov", const std::string& pixelFormat = "") {
        fixtures::FixtureRecipe recipe;
        recipe.format = format;
        fixtures::VideoRecipe v;
        v.codec = codec;
        v.width = width;
        v.height = height;
        v.frameCount = 6;
        v.pixelFormat = pixelFormat;
        recipe.video = v;
        const std::string path = dir_.Path(name);
        std::string error;
        if (!fixtures::Generate(recipe, path, &error))
            ADD_FAILURE() << "fixture: " << error;
        return path;
    }

    static void ExpectShape(const Shown& s, double shape) {
        const double slack = 4.0 / s.box.width + 4.0 / s.box.height + 0.02;
        EXPECT_NEAR(s.PictureShape() / shape, 1.0, slack)
            << "picture " << s.box.width << "x" << s.box.height << " in " << s.facts.width << "x"
            << s.facts.height << ", pixel shape " << s.pixel;
    }

    static void ExpectCentred(const Shown& s) {
        EXPECT_LE(std::abs(s.box.x - (s.facts.width - s.box.x - s.box.width)), 4) << "x " << s.box.x;
        EXPECT_LE(std::abs(s.box.y - (s.facts.height - s.box.y - s.box.height)), 4) << "y " << s.box.y;
    }

    TempDir dir_;
};

// Without --zoom the picture keeps its shape (Letter Box); Full Screen stretches it when asked.
TEST_F(PictureGeometryTest, DefaultZoomIsLetterBox) {
    const std::string portrait = fixtures::MakeFixture(fixtures::FixtureKind::MovPortrait, dir_.Root());
    const Shown byDefault = Convert(portrait, {"--profile", kSmallProfile});
    EXPECT_EQ(byDefault.facts.width, 320);
    EXPECT_EQ(byDefault.facts.height, 240);
    ExpectShape(byDefault, 180.0 / 320);
    ExpectCentred(byDefault);
    EXPECT_LT(byDefault.box.width, 160) << "no side bands";

    const Shown full = Convert(portrait, {"--profile", kSmallProfile, "--zoom", "full"});
    EXPECT_EQ(full.facts.width, 320);
    EXPECT_GE(full.box.width, 316) << "Full Screen fills the frame";
    EXPECT_GE(full.box.height, 236);
}

// Centre puts the whole picture, in its shape, into the middle of the profile's frame, for
// sources of odd sizes and sources far larger than the frame alike.
TEST_F(PictureGeometryTest, CenterKeepsShapeAndFrame) {
    struct Case {
        std::string source;
        double shape;
    };
    std::vector<Case> cases = {
        {MakeClip("odd.webm", 161, 121, "libvpx-vp9", "webm"), 161.0 / 121},
        {MakeClip("odd444.mov", 161, 121, "libx264", "mov", "yuv444p"), 161.0 / 121},
        {MakeClip("large.mov", 3026, 1386), 3026.0 / 1386},
        {MakeClip("wide848.mov", 848, 480), 848.0 / 480},
    };
    if (const char* media = std::getenv("KAVLO_SHARED_MEDIA")) {
        const std::pair<const char*, double> shared[] = {{"h264_268x156_oddsize_vfr.mov", 268.0 / 156},
                                                         {"vp9_642x642.webm", 1.0}};
        for (const auto& [name, shape] : shared)
            if (fs::exists(fs::path(media) / name))
                cases.push_back({(fs::path(media) / name).string(), shape});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Shown s = Convert(c.source, {"--profile", kSmallProfile, "--zoom", "center"});
        EXPECT_EQ(s.facts.width, 320);
        EXPECT_EQ(s.facts.height, 240);
        EXPECT_NEAR(s.pixel, 1.0, 0.01);
        ExpectShape(s, c.shape);
        ExpectCentred(s);
    }
}

// A 720x480 source with 64:45 pixels is shown 32:15; it stays so in a square-pixel frame and in
// a DVD frame, which itself is marked 16:9.
TEST_F(PictureGeometryTest, WidePixelsOfTheSourceAreKept) {
    const std::string wide = fixtures::MakeFixture(fixtures::FixtureKind::MovAnamorphic, dir_.Root());
    const double shape = 720.0 * 64 / (480.0 * 45);

    const Shown square = Convert(wide, {"--profile", kSmallProfile});
    EXPECT_NEAR(square.pixel, 1.0, 0.01);
    ExpectShape(square, shape);
    ExpectCentred(square);

    const Shown dvd = Convert(wide, {"--profile", kDvdProfile});
    EXPECT_EQ(dvd.facts.width, 720);
    EXPECT_EQ(dvd.facts.height, 480);
    EXPECT_NEAR(dvd.facts.displayAspect, 16.0 / 9, 0.02);
    ExpectShape(dvd, shape);
    ExpectCentred(dvd);

    // Full Screen fills the disc frame, which is still shown 4:3 or 16:9, never 3:2.
    const Shown full =
        Convert(wide, {"--profile", kDvdProfile, "--zoom", "full", "--set", "VideoSize=704x480"});
    EXPECT_EQ(full.facts.width, 704);
    EXPECT_NEAR(full.facts.displayAspect, 4.0 / 3, 0.02);
}

} // namespace
} // namespace kavlo::test
