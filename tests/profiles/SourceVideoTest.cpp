/*
 * Checks what SourceVideoOf reads from a TAVProbe: an empty probe, a generated H.264/AAC fixture,
 * an anamorphic fixture, an audio-only MP3, and, when a shared media folder is configured, a
 * rotated phone clip. SetUp loads the converter libraries before each test. One probe object is
 * reused, each LoadFile replacing the previous source.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "RecordingMessages.h"
#include "core/IniFile.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "media/TFFmpegLoader.h"
#include "probe/TAVProbe.h"
#include "profiles/TSourceVideo.h"

namespace kavlo {
namespace {

class SourceVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FFmpegLoader().Load(kConverterLibraries)) << FFmpegLoader().LastErrMsg();
    }
    test::TempDir dir;
};

TEST_F(SourceVideoTest, FirstVideoStreamOfTheProbe) {
    TAVProbe probe;
    // A probe with no file open reports no video stream.
    EXPECT_EQ(SourceVideoOf(probe).VideoStreamCount, 0); // nothing open

    const std::string mov = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
    ASSERT_TRUE(probe.LoadFile(mov)) << probe.LastErrMsg();
    const TSourceVideo video = SourceVideoOf(probe);
    EXPECT_EQ(video.VideoStreamCount, 1);
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    EXPECT_GT(video.BitRate, 0);
    // 320x240 gives a display ratio of 320 / 240 = 4/3.
    EXPECT_NEAR(video.DisplayAspectRatio, 4.0 / 3, 1e-4);

    // Wide pixels: the shape shown, not the stored one.
    const std::string wide = fixtures::MakeFixture(fixtures::FixtureKind::MovAnamorphic, dir.Root());
    ASSERT_TRUE(probe.LoadFile(wide)) << probe.LastErrMsg();
    // The ratio is the displayed shape, 32/15 ≈ 2.1333, not the stored width over height.
    EXPECT_NEAR(SourceVideoOf(probe).DisplayAspectRatio, 32.0 / 15, 1e-4);

    const std::string mp3 = fixtures::MakeFixture(fixtures::FixtureKind::Mp3AudioOnly, dir.Root());
    ASSERT_TRUE(probe.LoadFile(mp3)) << probe.LastErrMsg();
    const TSourceVideo audio = SourceVideoOf(probe);
    EXPECT_EQ(audio.VideoStreamCount, 0);
    // Without a video stream, Width is -1.
    EXPECT_EQ(audio.Width, -1);
}

TEST_F(SourceVideoTest, SidewaysPhoneClipIsUpright) {
    const char* media = std::getenv("KAVLO_SHARED_MEDIA");
    const std::string clip = std::string(media ? media : "") + "/iphone_h264_aac_rotated90.mov";
    // The test is skipped, not failed, when the variable is unset or the clip is absent.
    if (!media || !std::filesystem::exists(clip))
        GTEST_SKIP() << "shared media not available";
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(clip)) << probe.LastErrMsg();
    const TSourceVideo video = SourceVideoOf(probe);
    // The quarter turn swaps the sides, so 480x640 is upright and the ratio is 480 / 640 = 0.75.
    EXPECT_EQ(video.Width, 480); // stored 640x480 with a quarter-turn matrix
    EXPECT_EQ(video.Height, 640);
    EXPECT_NEAR(video.DisplayAspectRatio, 480.0 / 640, 1e-4);
}

} // namespace
} // namespace kavlo
