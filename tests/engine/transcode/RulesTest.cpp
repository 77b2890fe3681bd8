// The decision rules of the transcode step that need no media: video sync, audio sync, the
// progress report text and the rules for streams an output cannot take as they are.
#include "engine/AmrFrames.h"
#include "engine/AudioSync.h"
#include "engine/ProgressReport.h"
#include "engine/StreamFit.h"
#include "engine/VideoSync.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {
namespace {

TEST(VideoSyncRule, DropsWritesOnceOrDuplicates) {
    struct Case {
        double ideal;
        int64_t position;
        int vsync;
        bool variableFormat;
        int frames;
        int64_t newPosition;
    };
    const Case cases[] = {
        // constant rate: offset 2.0 -> twice, 1.0 -> once, -1.2 -> drop, 1.1 -> once, 1.6 -> twice
        {12.0, 10, kVideoSyncConstant, false, 2, 10},
        {11.0, 10, kVideoSyncConstant, false, 1, 10},
        {8.8, 10, kVideoSyncConstant, false, 0, 10},
        {11.1, 10, kVideoSyncConstant, false, 1, 10},
        {11.6, 10, kVideoSyncConstant, false, 2, 10},
        {13.4, 10, kVideoSyncConstant, false, 3, 10},
        // automatic on a constant-rate muxer behaves as constant
        {12.0, 10, kVideoSyncAuto, false, 2, 10},
        // variable rate (explicit, or automatic on a variable-rate muxer): late frames dropped,
        // early ones re-base the position instead of duplicating
        {9.3, 10, kVideoSyncVariable, false, 0, 10},
        {9.5, 10, kVideoSyncAuto, true, 1, 10},
        {10.7, 10, kVideoSyncAuto, true, 1, 11},
        {13.0, 10, kVideoSyncVariable, false, 1, 13},
        {8.8, 10, kVideoSyncAuto, true, 0, 10},
        // off: always once, at the rounded ideal position
        {13.4, 10, kVideoSyncOff, false, 1, 13},
        {2.0, 10, kVideoSyncOff, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ideal " << c.ideal << " vsync " << c.vsync);
        const TVideoSyncDecision d = DecideVideoSync(c.ideal, c.position, c.vsync, c.variableFormat);
        EXPECT_EQ(d.Frames, c.frames);
        EXPECT_EQ(d.OutputPosition, c.newPosition);
    }
}

TEST(AudioSyncRule, PadsCutsCompensatesOrRebases) {
    // A stream starting 0.5 s late gets 0.5 s of silence at its first block.
    TAudioSyncDecision d = DecideAudioSync(1, 0.1, 0.5, 48000, 0, 0, true);
    EXPECT_EQ(d.Action, TAudioSyncDecision::Pad);
    EXPECT_EQ(d.Samples, 24000);
    // Later, a drift of 0.05 s (below the 0.1 s threshold) is left alone with async 1 ...
    d = DecideAudioSync(1, 0.1, 10.05, 48000, 480000, 0, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::None);
    // ... and a drift above it is padded or cut.
    d = DecideAudioSync(1, 0.1, 10.25, 48000, 480000, 0, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::Pad);
    EXPECT_EQ(d.Samples, 12000);
    d = DecideAudioSync(1, 0.1, 9.75, 48000, 480000, 0, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::Discard);
    EXPECT_EQ(d.Samples, 12000);
    // Samples waiting in the FIFO count as produced.
    d = DecideAudioSync(1, 0.1, 10.25, 48000, 480000, 12000, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::None);
    // 50 samples or fewer: nothing, even at the start.
    d = DecideAudioSync(1, 0.1, 0.001, 48000, 0, 0, true);
    EXPECT_EQ(d.Action, TAudioSyncDecision::None);
    // async 1000 with a 200-sample drift compensates 200 samples over a second.
    d = DecideAudioSync(1000, 0.1, 10.0 + 200.0 / 48000, 48000, 480000, 0, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::Compensate);
    EXPECT_EQ(d.Compensation, 200);
    // ... clamped to async.
    d = DecideAudioSync(100, 0.1, 10.0 + 200.0 / 48000, 48000, 480000, 0, false);
    EXPECT_EQ(d.Compensation, 100);
    d = DecideAudioSync(100, 0.1, 10.0 - 200.0 / 48000, 48000, 480000, 0, false);
    EXPECT_EQ(d.Compensation, -100);
    // async 0 re-bases the output position on the input clock, less what waits in the FIFO.
    d = DecideAudioSync(0, 0.1, 2.0, 44100, 12345, 100, false);
    EXPECT_EQ(d.Action, TAudioSyncDecision::Rebase);
    EXPECT_EQ(d.OutputPosition, 88200 - 100);
}

TEST(ProgressReportText, PiecesOfTheLine) {
    EXPECT_EQ(ReportFps(100, 0.5), 0);
    EXPECT_EQ(ReportFps(100, 1.0), 0);
    EXPECT_EQ(ReportFps(100, 3.0), 33);
    EXPECT_EQ(ReportFps(101, 2.0), 51);
    EXPECT_EQ(FormatReportFramePart(42, 21, 2.5f, false), "frame=   42 fps= 21 q=2.5 ");
    EXPECT_EQ(FormatReportFramePart(42, 21, -1.0f, true), "frame=   42 fps= 21 q=-1.0 L");
    EXPECT_EQ(FormatReportSizePart(2048, 2.0, 0, 0), "size=       2kB time=2.00 bitrate=   8.2kbits/s");
    EXPECT_EQ(FormatReportSizePart(2048, 2.0, 3, 1),
              "size=       2kB time=2.00 bitrate=   8.2kbits/s dup=3 drop=1");
    std::array<int, 52> counts{};
    counts[0] = 0;
    counts[1] = 1;
    counts[2] = 3;
    counts[31] = 32767;
    EXPECT_EQ(FormatQpHistogram(counts), "012" + std::string(28, '0') + "F");
    EXPECT_EQ(FormatReportSummary(1100, 600, 400, 0),
              "video:1kB audio:0kB global headers:0kB muxing overhead 10.000000%\r\n");
}

TEST(StreamFitRule, SubtitleEncoderTakesOnlyItsKind) {
    struct Case {
        AVCodecID source, encoder;
        bool takes;
    };
    const Case cases[] = {
        {AV_CODEC_ID_DVD_SUBTITLE, AV_CODEC_ID_MOV_TEXT, false},
        {AV_CODEC_ID_HDMV_PGS_SUBTITLE, AV_CODEC_ID_MOV_TEXT, false},
        {AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_ASS, false},
        {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_DVD_SUBTITLE, false},
        {AV_CODEC_ID_SUBRIP, AV_CODEC_ID_MOV_TEXT, true},
        {AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_ASS, true},
        {AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE, true},
        {AV_CODEC_ID_NONE, AV_CODEC_ID_MOV_TEXT, true}, // unknown kinds are let through
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubtitleEncoderTakes(c.source, c.encoder), c.takes)
            << avcodec_get_name(c.source) << " -> " << avcodec_get_name(c.encoder);
}

TEST(StreamFitRule, CoverDispositionLeadingSilenceAndStillLength) {
    EXPECT_EQ(EncodedStreamDisposition(AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_DEFAULT),
              AV_DISPOSITION_DEFAULT);
    EXPECT_EQ(EncodedStreamDisposition(AV_DISPOSITION_TIMED_THUMBNAILS | AV_DISPOSITION_FORCED),
              AV_DISPOSITION_FORCED);

    EXPECT_EQ(LeadingSilenceSamples(0.044, 48000), 2112);
    EXPECT_EQ(LeadingSilenceSamples(0.0, 48000), 0);
    EXPECT_EQ(LeadingSilenceSamples(-0.021, 44100), 0) << "audio that starts early is the sync's business";

    EXPECT_EQ(StillPictureFrames(2.0, AVRational{1, 25}), 50);
    EXPECT_EQ(StillPictureFrames(2.01, AVRational{1, 25}), 51);
    EXPECT_EQ(StillPictureFrames(1.001, AVRational{1001, 30000}), 30);
    EXPECT_EQ(StillPictureFrames(0.0, AVRational{1, 25}), 1) << "the picture shows at least once";
}

TEST(StreamFitRule, MatroskaTrackStatisticsTags) {
    AVFormatContext* ic = avformat_alloc_context();
    ASSERT_TRUE(ic);
    AVStream* st = avformat_new_stream(ic, nullptr);
    ASSERT_TRUE(st);
    EXPECT_EQ(TaggedDurationSeconds(st), 0.0);
    EXPECT_EQ(TaggedFrameCount(st), 0);
    av_dict_set(&st->metadata, "DURATION-eng", "00:01:02.500000000", 0);
    av_dict_set(&st->metadata, "NUMBER_OF_FRAMES", "2691", 0);
    EXPECT_DOUBLE_EQ(TaggedDurationSeconds(st), 62.5);
    EXPECT_EQ(TaggedFrameCount(st), 2691);
    av_dict_set(&st->metadata, "DURATION-eng", "soon", 0);
    av_dict_set(&st->metadata, "NUMBER_OF_FRAMES", "12x", 0);
    EXPECT_EQ(TaggedDurationSeconds(st), 0.0);
    EXPECT_EQ(TaggedFrameCount(st), 0);
    avformat_free_context(ic);
}

TEST(AmrFramesRule, SplitsOnlyPacketsOfSeveralWholeFrames) {
    // Narrow band 12.2 kbit/s: table-of-contents byte 0x3C and 31 speech bytes per frame.
    std::vector<uint8_t> nb;
    for (int i = 0; i < 5; ++i) {
        nb.push_back(0x3C);
        nb.insert(nb.end(), 31, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(AmrFrameSizes(AV_CODEC_ID_AMR_NB, nb.data(), static_cast<int>(nb.size())),
              std::vector<int>(5, 32));
    EXPECT_TRUE(AmrFrameSizes(AV_CODEC_ID_AMR_NB, nb.data(), 32).empty()) << "one frame stays as it is";
    EXPECT_TRUE(AmrFrameSizes(AV_CODEC_ID_AMR_NB, nb.data(), 40).empty()) << "a cut frame stays as it is";
    EXPECT_TRUE(AmrFrameSizes(AV_CODEC_ID_AAC, nb.data(), static_cast<int>(nb.size())).empty());
    // A silence descriptor (mode 8) and a no-data frame (mode 15) between speech frames.
    std::vector<uint8_t> mixed(nb.begin(), nb.begin() + 32);
    mixed.insert(mixed.end(), {0x44, 1, 2, 3, 4, 5, 0x7C});
    EXPECT_EQ(AmrFrameSizes(AV_CODEC_ID_AMR_NB, mixed.data(), static_cast<int>(mixed.size())),
              (std::vector<int>{32, 6, 1}));
    // Wide band 23.85 kbit/s: 0x44 and 60 speech bytes.
    std::vector<uint8_t> wb(122, 0);
    wb[0] = wb[61] = 0x44;
    EXPECT_EQ(AmrFrameSizes(AV_CODEC_ID_AMR_WB, wb.data(), static_cast<int>(wb.size())),
              (std::vector<int>{61, 61}));
    EXPECT_EQ(AmrFrameSamples(AV_CODEC_ID_AMR_NB), 160);
    EXPECT_EQ(AmrFrameSamples(AV_CODEC_ID_AMR_WB), 320);
}

} // namespace
} // namespace kavlo
