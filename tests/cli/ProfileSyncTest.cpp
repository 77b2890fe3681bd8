// Sound and picture of the sync-marker clips through device profiles that change the frame rate,
// whole and trimmed, measured on the converted files.
//
// Measured (mean / worst offset, sound minus picture) before frames went to the nearest slot of
// the output rate and frames decoded only to reach the cut point stopped taking a slot:
//   29.97 fps, --trim 3,12: -30 / 30 ms (MP4, DVD), -38 / 38 ms (AVI); picture one slot late at the cut
//   25 fps to 29.97 fps:   +30 / 33 ms (MP4, DVD), +22 / 24 ms (AVI), trimmed +21 / 32 ms
// and after: within 4 ms on MP4 and DVD, within -12 / 15 ms on AVI (whose MP3 carries the
// encoder's 25 ms start delay, as AVI keeps no edit list).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "CliTestUtil.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

struct ProfileSyncCase {
    const char* name;
    FixtureKind source;
    const char* profile;
    const char* trim; // "" = whole clip
};

void PrintTo(const ProfileSyncCase& c, std::ostream* os) {
    *os << c.name;
}

// When the file's video starts (us); program streams do not start at 0.
int64_t VideoStartUs(const std::string& path) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return AV_NOPTS_VALUE;
    int64_t start = AV_NOPTS_VALUE;
    if (avformat_find_stream_info(ic, nullptr) >= 0) {
        const int i = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (i >= 0 && ic->streams[i]->start_time != AV_NOPTS_VALUE)
            start =
                av_rescale_q(ic->streams[i]->start_time, ic->streams[i]->time_base, AVRational{1, 1000000});
    }
    avformat_close_input(&ic);
    return start;
}

class ProfileSync : public ::testing::TestWithParam<ProfileSyncCase> {};

TEST_P(ProfileSync, SoundAndPictureStayTogether) {
    const ProfileSyncCase& c = GetParam();
    TempDir dir;
    const std::string input = fixtures::MakeFixture(c.source, dir.Root());
    std::vector<std::string> args = {"--json", "-p", c.profile, "-o", dir.Path("out")};
    if (*c.trim)
        args.insert(args.end(), {"--trim", c.trim});
    args.push_back(input);
    const ToolResult r = RunConvert(args, dir.Root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto reports = ParseJsonLines(r.out);
    ASSERT_EQ(reports.size(), 1u) << r.out;
    const std::string output = reports[0].at("output");

    // Every one of these profiles writes 29.97 fps.
    const double frameUs = 1001000.0 / 30000.0 * 1000.0;
    const fixtures::SyncReport report = fixtures::MeasureSync(output);
    ASSERT_TRUE(report.ok) << report.error;
    // Markers at 1, 3, 5 and 7 s; the trim starts at the one at 3 s.
    EXPECT_EQ(report.pairs, *c.trim ? 3 : 4);
    EXPECT_LE(std::llabs(report.meanOffsetUs), frameUs / 2);
    EXPECT_LE(report.maxAbsOffsetUs, frameUs) << "mean offset " << report.meanOffsetUs << " us";
    if (*c.trim && !report.flashTimesUs.empty() && !report.burstTimesUs.empty()) {
        // The marker at the cut point opens the output, picture and sound alike.
        const int64_t start = VideoStartUs(output);
        ASSERT_NE(start, AV_NOPTS_VALUE);
        EXPECT_LE(report.flashTimesUs[0] - start, frameUs);
        EXPECT_LE(report.burstTimesUs[0] - start, frameUs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ProfileSync,
    ::testing::Values(ProfileSyncCase{"Mp4From2997", FixtureKind::SyncMarkers2997, "2603", ""},
                      ProfileSyncCase{"Mp4From2997Trimmed", FixtureKind::SyncMarkers2997, "2603", "3,12"},
                      ProfileSyncCase{"AviFrom2997", FixtureKind::SyncMarkers2997, "2604", ""},
                      ProfileSyncCase{"AviFrom2997Trimmed", FixtureKind::SyncMarkers2997, "2604", "3,12"},
                      ProfileSyncCase{"DvdFrom2997", FixtureKind::SyncMarkers2997, "2200", ""},
                      ProfileSyncCase{"DvdFrom2997Trimmed", FixtureKind::SyncMarkers2997, "2200", "3,12"},
                      ProfileSyncCase{"IpodFrom2997", FixtureKind::SyncMarkers2997, "1", ""},
                      ProfileSyncCase{"IpodFrom2997Trimmed", FixtureKind::SyncMarkers2997, "1", "3,12"},
                      ProfileSyncCase{"Mp4From25", FixtureKind::SyncMarkers, "2603", ""},
                      ProfileSyncCase{"Mp4From25Trimmed", FixtureKind::SyncMarkers, "2603", "3,12"},
                      ProfileSyncCase{"AviFrom25", FixtureKind::SyncMarkers, "2604", ""},
                      ProfileSyncCase{"AviFrom25Trimmed", FixtureKind::SyncMarkers, "2604", "3,12"},
                      ProfileSyncCase{"DvdFrom25", FixtureKind::SyncMarkers, "2200", ""},
                      ProfileSyncCase{"DvdFrom25Trimmed", FixtureKind::SyncMarkers, "2200", "3,12"},
                      ProfileSyncCase{"IpodFrom25", FixtureKind::SyncMarkers, "1", ""},
                      ProfileSyncCase{"IpodFrom25Trimmed", FixtureKind::SyncMarkers, "1", "3,12"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kavlo::test
