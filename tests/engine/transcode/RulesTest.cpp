// The decision rules of the transcode step that need no media: video sync, audio sync, the
// progress report text and the rules for streams an output cannot take as they are.
#include "engine/AmrFrames.h"
#include "engine/AudioSync.h"
#include "engine/ProgressReport.h"
#include "engine/StreamFit.h"
#include "engine/VideoSync.h"

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {
namespace {

TEST(VideoSyncRule, DropsWritesOnceOrDuplicates) {
    constexpr double kNoEnd = HUGE_VAL;
    struct Case {
        double ideal;
        double duration;
        double end;
        int64_t position;
        bool nothingWritten;
        int vsync;
        bool variableFormat;
        int frames;
        int64_t newPosition;
    };
    const Case cases[] = {
        // constant rate: a frame fills the slots up to the one nearest its end
        {11.0, 1, kNoEnd, 11, false, kVideoSyncConstant, false, 1, 11},
        {8.8, 1, kNoEnd, 10, false, kVideoSyncConstant, false, 0, 10},  // ends before the next slot
        {12.0, 1, kNoEnd, 10, false, kVideoSyncConstant, false, 3, 10}, // a gap before it is filled
        {11.6, 1, kNoEnd, 11, false, kVideoSyncConstant, false, 2, 11}, // nearest slot, not floor
        {11.4, 1, kNoEnd, 11, false, kVideoSyncConstant, false, 1, 11},
        {0.0, 0, kNoEnd, 0, false, kVideoSyncConstant, false, 1, 0}, // unknown duration: one slot
        // 25 -> 29.97 fps: source frame 2 (0.08 s) shows in slots 2 and 3 (0.067, 0.100 s)
        {2.3976, 1.1988, kNoEnd, 2, false, kVideoSyncConstant, false, 2, 2},
        {3.5964, 1.1988, kNoEnd, 4, false, kVideoSyncConstant, false, 1, 4},
        // 29.97 -> 25 fps: source frame 3 (0.100 s) is nearest to no slot
        {2.5025, 0.8342, kNoEnd, 3, false, kVideoSyncConstant, false, 0, 3},
        // a picture held for 1.57 s at 30 fps lasts 47 slots; the recording end cuts it
        {214.2, 47.1, kNoEnd, 214, false, kVideoSyncConstant, false, 47, 214},
        {355.0, 10, 359.64, 355, false, kVideoSyncConstant, false, 5, 355},
        {360.0, 1, 359.64, 360, false, kVideoSyncConstant, false, 0, 360},
        // the first frame: at its own slot, never before 0; one decoded only to reach the cut
        // point and over before slot 0 is half gone is not shown
        {-0.91, 1, kNoEnd, 0, true, kVideoSyncConstant, false, 0, 0},
        {-0.5, 1, kNoEnd, 0, true, kVideoSyncConstant, false, 1, 0},
        {0.09, 1, kNoEnd, 0, true, kVideoSyncConstant, false, 1, 0},
        {3.0, 1, kNoEnd, 0, true, kVideoSyncConstant, false, 1, 3},
        {-5.0, 1, kNoEnd, 0, true, kVideoSyncConstant, false, 0, 0},
        // a first picture that says it lasts less than half a slot still starts the output
        {0.0, 0.4995, kNoEnd, 0, true, kVideoSyncConstant, false, 1, 0},
        {2.0, 0.4, 2.0, 0, true, kVideoSyncConstant, false, 0, 0}, // but not at the recording end
        // automatic on a constant-rate muxer behaves as constant
        {12.0, 1, kNoEnd, 10, false, kVideoSyncAuto, false, 3, 10},
        // variable rate (explicit, or automatic on a variable-rate muxer): late frames dropped,
        // early ones re-base the position instead of duplicating
        {9.3, 1, kNoEnd, 10, false, kVideoSyncVariable, false, 0, 10},
        {9.5, 1, kNoEnd, 10, false, kVideoSyncAuto, true, 1, 10},
        {10.7, 1, kNoEnd, 10, false, kVideoSyncAuto, true, 1, 11},
        {13.0, 1, kNoEnd, 10, false, kVideoSyncVariable, false, 1, 13},
        {8.8, 1, kNoEnd, 10, false, kVideoSyncAuto, true, 0, 10},
        {3.0, 5, kNoEnd, 0, true, kVideoSyncVariable, false, 1, 3},
        {-0.91, 1, kNoEnd, 0, true, kVideoSyncVariable, false, 0, 0},
        // off: always once, at the rounded ideal position
        {13.4, 1, kNoEnd, 10, false, kVideoSyncOff, false, 1, 13},
        {2.0, 1, kNoEnd, 10, false, kVideoSyncOff, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ideal " << c.ideal << " duration " << c.duration << " vsync " << c.vsync);
        const TVideoSyncDecision d = DecideVideoSync(c.ideal, c.duration, c.end, c.position, c.nothingWritten,
                                                     c.vsync, c.variableFormat);
        EXPECT_EQ(d.Frames, c.frames);
        EXPECT_EQ(d.OutputPosition, c.newPosition);
    }
}

TEST(VideoSyncRule, FrameDurationTrustsPacketsOnlyWhenPlausible) {
    EXPECT_EQ(VideoFrameDuration(40000, 40000), 40000);     // as the rate says
    EXPECT_EQ(VideoFrameDuration(1640000, 40000), 1640000); // a picture held on screen
    EXPECT_EQ(VideoFrameDuration(16667, 28571), 16667);     // a short frame of a variable rate
    EXPECT_EQ(VideoFrameDuration(1667, 66733), 66733);      // a tick of 1/600 s is no frame length
    EXPECT_EQ(VideoFrameDuration(0, 33367), 33367);
    EXPECT_EQ(VideoFrameDuration(40000, 0), 40000);
    EXPECT_EQ(VideoFrameDuration(0, 0), 0);
}

TEST(VideoSyncRule, PacketsShorterThanTheGapLastUntilTheNextPicture) {
    // A 60 fps capture that kept every second picture: packets say 1/60 s, pictures come 1/30 s
    // apart. Once a gap shows it, every picture lasts the gap.
    TFrameTiming kept;
    EXPECT_EQ(ShownFrameDuration(kept, 0, 16667, 16667), 16667);
    EXPECT_EQ(ShownFrameDuration(kept, 33333, 16667, 16667), 33333);
    EXPECT_EQ(ShownFrameDuration(kept, 66667, 16667, 16667), 33334);
    // Packets that match their gaps are believed, at a varying rate too: a held picture, then a
    // short one.
    TFrameTiming variable;
    EXPECT_EQ(ShownFrameDuration(variable, 0, 33333, 33333), 33333);
    EXPECT_EQ(ShownFrameDuration(variable, 33333, 1000000, 33333), 1000000);
    EXPECT_EQ(ShownFrameDuration(variable, 1033333, 16667, 33333), 16667);
    EXPECT_EQ(ShownFrameDuration(variable, 1050000, 16667, 33333), 16667);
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
