// The Qt video surface: pictures keep their display shape (pixel aspect and upright turn),
// are converted once per picture at the size shown, are converted again after a resize, and a
// file without video shows its visualisation.

#include "WidgetTestSupport.h"

#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "player/TFFPlayer.h"
#include "player/widgets/PictureFit.h"
#include "player/widgets/TVideoSurfaceWidget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

using namespace kavlo;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const kDispatcher = ::testing::AddGlobalTestEnvironment(new QtDispatcherEnvironment);

// A grey YUV picture of the given size and display shape.
struct GreyPicture {
    GreyPicture(int w, int h, double aspect) : y(w * h, 160), u(((w + 1) / 2) * ((h + 1) / 2), 128), v(u) {
        picture.width = w;
        picture.height = h;
        picture.aspectRatio = aspect;
        picture.data[0] = y.data();
        picture.data[1] = u.data();
        picture.data[2] = v.data();
        picture.linesize[0] = w;
        picture.linesize[1] = picture.linesize[2] = (w + 1) / 2;
    }
    std::vector<uint8_t> y, u, v;
    TVideoPicture picture;
};

void ExpectNear(const QRect& got, const TFitRect& want, int tolerance = 2) {
    EXPECT_NEAR(got.left(), want.x, tolerance);
    EXPECT_NEAR(got.right() + 1, want.x + want.width, tolerance);
    EXPECT_NEAR(got.top(), want.y, tolerance);
    EXPECT_NEAR(got.bottom() + 1, want.y + want.height, tolerance);
}

class SurfaceWithPlayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(player.LoadAVLib("")) << player.LastErrMsg();
        surface.resize(320, 320);
        surface.show();
    }
    void TearDown() override { player.Stop(true); }

    // Plays path on the surface until a few pictures are shown, then pauses and grabs.
    QImage PlayAndGrab(const std::string& path) {
        EXPECT_TRUE(player.Open(path, &surface, false)) << player.LastErrMsg();
        EXPECT_TRUE(WaitFor([&] { return surface.Conversions() >= 3; })) << path;
        player.Pause();
        Pump(100ms);
        QImage grab = surface.grab().toImage();
        if (const char* keep = std::getenv("KAVLO_KEEP_GRABS"))
            grab.save(QString(keep) + "/" +
                      QString::fromStdString(std::filesystem::path(path).stem().string()) + ".png");
        return grab;
    }

    static TempDir* dir_;
    TVideoSurfaceWidget surface;
    TFFPlayer player;
};

TempDir* SurfaceWithPlayer::dir_ = nullptr;

} // namespace

TEST_F(SurfaceWithPlayer, AnamorphicPixelsAreShownWide) {
    // 720x480 stored, pixels 64:45: shown 32:15, so bars above and below in a square area.
    const std::string path = fixtures::MakeFixture(fixtures::FixtureKind::MovAnamorphic, dir_->Root());
    const QImage grab = PlayAndGrab(path);
    ASSERT_EQ(grab.size(), QSize(320, 320));
    const TFitRect want = FitPicture(32.0 / 15.0, 320, 320);
    const QRect lit = LitBounds(grab);
    EXPECT_NEAR(lit.left(), want.x, 2);
    EXPECT_NEAR(lit.right() + 1, want.x + want.width, 2);
    EXPECT_NEAR(lit.bottom() + 1, want.y + want.height, 2);
    // The fixture's top band is dark for frame numbers with few bits set; the picture starts
    // somewhere inside it, never in the bar above.
    EXPECT_GE(lit.top(), want.y - 2);
    EXPECT_LE(lit.top(), want.y + want.height / 12 + 2);
    EXPECT_TRUE(IsDark(grab.pixel(160, want.y / 2)));
    EXPECT_TRUE(IsDark(grab.pixel(160, want.y + want.height + (320 - want.y - want.height) / 2)));
}

TEST_F(SurfaceWithPlayer, UprightPortraitKeepsItsShape) {
    const std::string path = fixtures::MakeFixture(fixtures::FixtureKind::MovPortrait, dir_->Root());
    const QImage grab = PlayAndGrab(path);
    const QRect lit = LitBounds(grab);
    const TFitRect want = FitPicture(180.0 / 320.0, 320, 320);
    EXPECT_NEAR(lit.left(), want.x, 2);
    EXPECT_NEAR(lit.right() + 1, want.x + want.width, 2);
    EXPECT_NEAR(lit.bottom() + 1, 320, 2);
}

TEST_F(SurfaceWithPlayer, PhoneClipWithARotationIsShownUpright) {
    const char* media = std::getenv("KAVLO_SHARED_MEDIA");
    const std::string path = std::string(media ? media : "") + "/iphone_h264_aac_rotated90.mov";
    if (!media || !std::filesystem::exists(path))
        GTEST_SKIP() << "shared media not present";
    // Stored 640x480 with a quarter turn: upright 480x640, so the bars are left and right.
    const QImage grab = PlayAndGrab(path);
    const TFitRect want = FitPicture(480.0 / 640.0, 320, 320);
    ASSERT_EQ(want.width, 240);
    for (int y = 0; y < 320; y += 8) {
        EXPECT_TRUE(IsDark(grab.pixel(want.x / 2, y))) << y;
        EXPECT_TRUE(IsDark(grab.pixel(want.x + want.width + want.x / 2, y))) << y;
    }
    const QRect lit = LitBounds(grab);
    EXPECT_GE(lit.left(), want.x - 2);
    EXPECT_LE(lit.right() + 1, want.x + want.width + 2);
    EXPECT_GT(lit.height(), 280); // the picture runs from top to bottom
}

TEST_F(SurfaceWithPlayer, SoundOnlyFileShowsItsVisualisation) {
    const std::string path = fixtures::MakeFixture(fixtures::FixtureKind::M4aAacAudioOnly, dir_->Root());
    ASSERT_TRUE(player.Open(path, &surface, false)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return surface.HasPicture(); }));
    Pump(300ms);
    const QImage grab = surface.grab().toImage();
    EXPECT_FALSE(LitBounds(grab).isEmpty());
}

TEST(VideoSurface, PictureIsConvertedAtTheSizeShownAndAgainAfterAResize) {
    TVideoSurfaceWidget surface;
    surface.resize(400, 300);
    surface.show();
    GreyPicture grey(64, 32, 2.0);
    surface.ShowPicture(grey.picture);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 1; }));
    Pump(20ms);
    QImage grab = surface.grab().toImage();
    ExpectNear(LitBounds(grab), FitPicture(2.0, 400, 300), 0);

    // Resized while nothing new arrives (paused): the kept picture is converted again.
    surface.resize(200, 400);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 2; }));
    Pump(20ms);
    grab = surface.grab().toImage();
    ASSERT_EQ(grab.size(), QSize(200, 400));
    ExpectNear(LitBounds(grab), FitPicture(2.0, 200, 400), 0);

    // Cleared (stopped): nothing but the background.
    surface.Clear();
    Pump(20ms);
    EXPECT_FALSE(surface.HasPicture());
}

// A full-size packed picture, as the effects preview sends, shown small: averaged down before
// scaling, it keeps its colours, its place and its shape.
TEST(VideoSurface, FullSizeRgbPictureIsShownSmallWithItsColours) {
    const int w = 1920, h = 1080;
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bgr.data() + (static_cast<size_t>(y) * w + x) * 3;
            const bool left = x < w / 2;
            p[0] = left ? 0 : 230; // blue on the right
            p[1] = 40;
            p[2] = left ? 230 : 0; // red on the left
        }
    TVideoPicture picture;
    picture.format = TVideoPicture::pfBGR24;
    picture.width = w;
    picture.height = h;
    picture.data[0] = bgr.data();
    picture.linesize[0] = w * 3;
    picture.pts = 1234567;
    TVideoSurfaceWidget surface;
    surface.resize(364, 236);
    surface.show();
    EXPECT_EQ(surface.PaintedPts(), INT64_MIN);
    surface.ShowPicture(picture);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 1; }));
    Pump(20ms);
    const QImage grab = surface.grab().toImage();
    const TFitRect fit = FitPicture(16.0 / 9.0, 364, 236);
    ExpectNear(LitBounds(grab), fit, 0);
    EXPECT_EQ(surface.PaintedPts(), 1234567);
    const int midY = fit.y + fit.height / 2;
    for (const int x : {fit.x + 1, fit.x + fit.width / 4, fit.x + fit.width / 2 - 3}) {
        const QRgb c = grab.pixel(x, midY);
        EXPECT_NEAR(qRed(c), 230, 3) << x;
        EXPECT_NEAR(qGreen(c), 40, 3) << x;
        EXPECT_NEAR(qBlue(c), 0, 3) << x;
    }
    for (const int x : {fit.x + fit.width / 2 + 3, fit.x + fit.width * 3 / 4, fit.x + fit.width - 2}) {
        const QRgb c = grab.pixel(x, midY);
        EXPECT_NEAR(qRed(c), 0, 3) << x;
        EXPECT_NEAR(qBlue(c), 230, 3) << x;
    }
}

// The same for a full-size decoded picture: light and colour keep their place on the two sides
// of the middle.
TEST(VideoSurface, FullSizeYuvPictureIsShownSmallWithItsColours) {
    const int w = 1920, h = 1080;
    GreyPicture picture(w, h, 16.0 / 9.0);
    for (int y = 0; y < h; ++y)
        std::fill_n(picture.y.begin() + static_cast<ptrdiff_t>(y) * w, w / 2, uint8_t{200});
    // The right half red: strong V there.
    for (int y = 0; y < h / 2; ++y)
        std::fill_n(picture.v.begin() + static_cast<ptrdiff_t>(y) * (w / 2) + w / 4, w / 4, uint8_t{200});
    TVideoSurfaceWidget surface;
    surface.resize(364, 236);
    surface.show();
    surface.ShowPicture(picture.picture);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 1; }));
    Pump(20ms);
    const QImage grab = surface.grab().toImage();
    const TFitRect fit = FitPicture(16.0 / 9.0, 364, 236);
    ExpectNear(LitBounds(grab), fit, 0);
    const int midY = fit.y + fit.height / 2;
    for (const int x : {fit.x + 1, fit.x + fit.width / 4, fit.x + fit.width / 2 - 3}) {
        const QRgb c = grab.pixel(x, midY);
        // Y 200 of the video range, no colour: 214 on each channel.
        EXPECT_NEAR(qRed(c), 214, 3) << x;
        EXPECT_NEAR(qGreen(c), 214, 3) << x;
        EXPECT_NEAR(qBlue(c), 214, 3) << x;
    }
    for (const int x : {fit.x + fit.width / 2 + 3, fit.x + fit.width * 3 / 4, fit.x + fit.width - 2}) {
        const QRgb c = grab.pixel(x, midY);
        // Y 160, V 200: red past the top, green 109, blue 168.
        EXPECT_GE(qRed(c), 250) << x;
        EXPECT_NEAR(qGreen(c), 109, 4) << x;
        EXPECT_NEAR(qBlue(c), 168, 4) << x;
    }
}

// A stop that comes while a picture converts wins: the picture does not appear afterwards.
TEST(VideoSurface, ClearDuringAConversionLeavesNothingShown) {
    TVideoSurfaceWidget surface;
    surface.resize(243, 171);
    surface.show();
    GreyPicture huge(8192, 8192, 1.0);
    for (int round = 0; round < 3; ++round) {
        surface.ShowPicture(huge.picture);
        // Long enough for the converter to take the picture, far shorter than converting it.
        std::this_thread::sleep_for(20ms);
        surface.Clear();
        Pump(300ms);
        EXPECT_FALSE(surface.HasPicture()) << round;
        surface.grab();
        EXPECT_EQ(surface.PaintedPts(), INT64_MIN) << round;
    }
    // The next picture is shown as usual.
    GreyPicture grey(64, 32, 2.0);
    surface.ShowPicture(grey.picture);
    EXPECT_TRUE(WaitFor([&] { return surface.HasPicture(); }));
}

TEST(VideoSurface, MessageReplacesThePictureUntilTheNextOne) {
    TVideoSurfaceWidget surface;
    surface.resize(200, 100);
    surface.show();
    GreyPicture grey(16, 16, 1.0);
    surface.ShowPicture(grey.picture);
    ASSERT_TRUE(WaitFor([&] { return surface.HasPicture(); }));
    surface.ShowMessage("cannot play");
    EXPECT_EQ(surface.Message(), "cannot play");
    EXPECT_FALSE(surface.HasPicture());
    surface.ShowPicture(grey.picture);
    EXPECT_TRUE(WaitFor([&] { return surface.HasPicture(); }));
    EXPECT_TRUE(surface.Message().isEmpty());
}

TEST(VideoSurface, TinyAndHugePicturesAreShown) {
    TVideoSurfaceWidget surface;
    surface.resize(243, 171);
    surface.show();
    GreyPicture one(1, 1, 1.0);
    surface.ShowPicture(one.picture);
    EXPECT_TRUE(WaitFor([&] { return surface.Conversions() == 1; }));
    GreyPicture huge(8192, 8192, 1.0);
    surface.ShowPicture(huge.picture);
    EXPECT_TRUE(WaitFor([&] { return surface.Conversions() == 2; }));
    Pump(20ms);
    ExpectNear(LitBounds(surface.grab().toImage()), FitPicture(1.0, 243, 171), 0);
}

TEST(VideoSurface, PixelsHandedOverAreKeptInsteadOfCopied) {
    TVideoSurfaceWidget surface;
    surface.resize(200, 100);
    surface.show();
    // The player hands its picture over with the memory it lives in and lets go of it.
    auto owner = std::make_shared<GreyPicture>(64, 32, 2.0);
    TVideoPicture handed = owner->picture;
    handed.pixels = owner;
    const std::weak_ptr<GreyPicture> watch = owner;
    owner.reset();
    surface.ShowPicture(handed);
    handed = TVideoPicture();
    ASSERT_FALSE(watch.expired()) << "the surface keeps the pixels it paints";
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 1; }));
    // Converted again from the kept pixels after a resize (the sanitizer build would see them
    // freed), with their grey.
    surface.resize(400, 300);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 2; }));
    Pump(20ms);
    const QImage grab = surface.grab().toImage();
    const TFitRect fit = FitPicture(2.0, 400, 300);
    ExpectNear(LitBounds(grab), fit, 0);
    EXPECT_NEAR(qGreen(grab.pixel(fit.x + fit.width / 2, fit.y + fit.height / 2)), 168, 3);
    // Once cleared and followed by another picture, nothing holds the player's memory any more.
    surface.Clear();
    GreyPicture copied(16, 16, 1.0);
    surface.ShowPicture(copied.picture);
    ASSERT_TRUE(WaitFor([&] { return surface.Conversions() == 3; }));
    EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
}

TEST(VideoSurface, FollowerStartsWithThePictureOnShow) {
    TVideoSurfaceWidget panel, large;
    panel.resize(100, 100);
    large.resize(400, 400);
    panel.show();
    large.show();
    GreyPicture grey(32, 32, 1.0);
    panel.ShowPicture(grey.picture);
    // Each picture is converted before the next one comes, which would otherwise replace it
    // unconverted.
    EXPECT_TRUE(WaitFor([&] { return panel.Conversions() == 1; }));
    panel.SetFollower(&large);
    EXPECT_TRUE(WaitFor([&] { return large.Conversions() == 1; }));
    panel.ShowPicture(grey.picture);
    EXPECT_TRUE(WaitFor([&] { return large.Conversions() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return panel.Conversions() == 2; }));
    panel.SetFollower(nullptr);
    panel.ShowPicture(grey.picture);
    EXPECT_TRUE(WaitFor([&] { return panel.Conversions() == 3; }));
    Pump(50ms);
    EXPECT_EQ(large.Conversions(), 2);
}
