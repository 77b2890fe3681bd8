#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "EditingTestUtil.h"
#include "core/TempDir.h"
#include "editing/FrameEffects.h"
#include "editing/WatermarkImageCache.h"
#include "editing/WatermarkImageRules.h"

namespace kavlo {
namespace {

using test::Bgr;
using test::Noise;
using test::PixelAt;
using test::TempDir;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A picture full of detail, so a cut file misses real image data rather than padding.
QImage DetailedPicture(int w, int h, bool withAlpha) {
    QImage image(w, h, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y,
                           qRgba(seed >> 24, seed >> 16, seed >> 8, withAlpha ? (seed >> 4) & 0xFF : 255));
        }
    return image;
}

class WatermarkImageTest : public ::testing::Test {
protected:
    TempDir dir;
};

// A logo pixel of coverage 128 over a known frame colour: the picture's transparency scales the
// opacity setting in style 1 and mixes the multiply result in style 2.
TEST_F(WatermarkImageTest, HalfTransparentPngPixelBlendsByCoverageTimesOpacity) {
    const std::string path = dir.Path("logo.png");
    QImage logo(2, 1, QImage::Format_ARGB32);
    logo.setPixel(0, 0, qRgba(255, 50, 0, 128)); // red 255, green 50, blue 0, half covered
    logo.setPixel(1, 0, qRgba(255, 50, 0, 0));   // fully transparent
    ASSERT_TRUE(logo.save(QString::fromStdString(path), "PNG"));

    const WatermarkImage image = DecodeWatermarkImage(path);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(PixelAt(image, 0, 0), (Bgr{0, 50, 255})) << "colours are kept straight, not premultiplied";
    EXPECT_EQ(image.AlphaLine(0)[0], 128);

    struct Case {
        int alpha, style;
        Bgr expected;
    };
    // Frame blue 200, green 100, red 0.
    const Case cases[] = {
        {255, 1, {100, 75, 127}}, // effective opacity 128: (200*128 + 0*128) >> 8 ...
        {168, 1, {134, 83, 83}},  // effective opacity 84
        {0, 1, {200, 100, 0}},
        {168, 2, {100, 59, 0}}, // multiply (0, 19, 0) mixed half-way over (200, 100, 0)
    };
    for (const Case& c : cases) {
        Bitmap24 frame = test::Solid(2, 1, {200, 100, 0});
        BlendImage(frame, image, 0, 0, c.alpha, c.style);
        EXPECT_EQ(PixelAt(frame, 0, 0), c.expected) << "alpha " << c.alpha << " style " << c.style;
        EXPECT_EQ(PixelAt(frame, 1, 0), (Bgr{200, 100, 0})) << "a transparent pixel changes nothing";

        // The conversion's chain keeps the transparency too.
        TlvFilesRecord r;
        r.WatermarkImageFile = path;
        r.ImageAlpha = c.alpha;
        r.ImageBlendStyle = c.style;
        Bitmap24 chained = test::Solid(2, 1, {200, 100, 0});
        ApplyFileEffects(chained, r);
        EXPECT_EQ(PixelAt(chained, 0, 0), c.expected) << "alpha " << c.alpha << " style " << c.style;
    }
}

// An opaque PNG, a JPEG and a 32-bit BMP with zero alpha bytes blend exactly as a 24-bit overlay.
TEST_F(WatermarkImageTest, OpaquePicturesOfEveryKindBlendAsPlainOverlays) {
    const Bitmap24 frameSource = Noise(24, 16, 3);
    const QImage picture = DetailedPicture(12, 8, false);
    for (const char* format : {"PNG", "BMP"}) {
        const std::string path = dir.Path(std::string("mark.") + format);
        ASSERT_TRUE(picture.save(QString::fromStdString(path), format));
        const WatermarkImage image = DecodeWatermarkImage(path);
        EXPECT_FALSE(image.HasAlpha()) << format;
        EXPECT_EQ(PixelAt(image, 3, 2),
                  (Bgr{qBlue(picture.pixel(3, 2)), qGreen(picture.pixel(3, 2)), qRed(picture.pixel(3, 2))}))
            << format;
        Bitmap24 a = frameSource, b = frameSource;
        BlendImage(a, image, 5, 4, 168, 1);
        BlendImage(b, static_cast<const Bitmap24&>(image), 5, 4, 168, 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.Bits()), a.ByteSize()),
                  std::string(reinterpret_cast<const char*>(b.Bits()), b.ByteSize()))
            << format;
    }
    // JPEG is lossy: a flat colour comes back within a level or two.
    QImage flat(16, 16, QImage::Format_RGB32);
    flat.fill(qRgb(30, 140, 220));
    const std::string jpeg = dir.Path("flat.jpg");
    ASSERT_TRUE(flat.save(QString::fromStdString(jpeg), "JPEG", 95));
    const WatermarkImage image = DecodeWatermarkImage(jpeg);
    EXPECT_FALSE(image.HasAlpha());
    const Bgr p = PixelAt(image, 8, 8);
    EXPECT_NEAR(p[0], 220, 3);
    EXPECT_NEAR(p[1], 140, 3);
    EXPECT_NEAR(p[2], 30, 3);
}

// Every picture that cannot be used gives one error that names the file, and the frame is left
// exactly as decoded, whatever else the record asks for.
TEST_F(WatermarkImageTest, UnusablePicturesNameTheFileAndLeaveTheFrame) {
    const QImage picture = DetailedPicture(64, 48, true);
    std::vector<std::pair<std::string, std::string>> files; // path, expected words of the reason
    files.emplace_back(dir.Path("missing.png"), "No such file");
    WriteFile(dir.Path("notes.png"), "these are notes, not a picture");
    files.emplace_back(dir.Path("notes.png"), "not a BMP, PNG or JPEG");
    for (const char* format : {"PNG", "JPEG", "BMP"}) {
        const std::string whole = dir.Path(std::string("whole.") + format);
        ASSERT_TRUE(picture.save(QString::fromStdString(whole), format));
        const std::string bytes = ReadFile(whole);
        const std::string cut = dir.Path(std::string("cut.") + format);
        WriteFile(cut, bytes.substr(0, bytes.size() * 2 / 3));
        files.emplace_back(cut, "cut short");
    }
    // A header that promises 8000 x 8000 pixels: refused from the header, before any decoding.
    Bitmap24 tiny(1, 1);
    test::WriteBmp24(dir.Path("huge.bmp"), tiny);
    std::string huge = ReadFile(dir.Path("huge.bmp"));
    for (int field : {18, 22})
        for (int i = 0; i < 4; ++i)
            huge[static_cast<size_t>(field + i)] = static_cast<char>((8000 >> (8 * i)) & 0xFF);
    WriteFile(dir.Path("huge.bmp"), huge);
    files.emplace_back(dir.Path("huge.bmp"), "8000 x 8000 pixels is too large");

    for (const auto& [path, reason] : files) {
        TlvFilesRecord r;
        r.Brightness = 400;
        r.Contrast = 30;
        r.WatermarkImageFile = path;
        Bitmap24 frame = Noise(32, 16);
        const Bitmap24 before = frame;
        try {
            ApplyFileEffects(frame, r);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("\"" + path + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(reason), std::string::npos) << what;
        }
        EXPECT_TRUE(frame.ByteSize() == before.ByteSize() &&
                    std::memcmp(frame.Bits(), before.Bits(), frame.ByteSize()) == 0)
            << path;
    }
}

TEST(WatermarkImageRules, SizeLimitAndEndMarkers) {
    EXPECT_EQ(WatermarkSizeProblem(7680, 4320), "");
    EXPECT_EQ(WatermarkSizeProblem(4320, 7680), "");
    EXPECT_NE(WatermarkSizeProblem(7681, 10), "");
    EXPECT_NE(WatermarkSizeProblem(7680, 4321), "") << "more pixels than an 8K frame";
    EXPECT_NE(WatermarkSizeProblem(0, 10), "");
    const char jpegEnd[] = {'\xFF', '\xD8', 'x', 'x', '\xFF', '\xD9', 0, 0};
    EXPECT_TRUE(WatermarkBytesComplete("jpeg", jpegEnd, sizeof jpegEnd)) << "padding after the end marker";
    EXPECT_FALSE(WatermarkBytesComplete("jpeg", jpegEnd, 4));
    EXPECT_FALSE(WatermarkBytesComplete("png", "\x89PNG", 4));
    EXPECT_FALSE(WatermarkBytesComplete("bmp", "BM", 2)) << "not even a whole header";
    EXPECT_TRUE(WatermarkBytesComplete("gif", "GIF", 3));
}

} // namespace
} // namespace kavlo
