// The option dispatcher: values, their syntaxes, the refusals with their messages, the reset
// state, and the generic options over the libraries' option system.
#include "SetupTestUtil.h"
#include "core/RegressInputs.h"
#include "engine/LegacyOptions.h"
#include "fuzz/OptionsCheck.h"
#include "media/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace kavlo::test {
namespace {

// Each test gets its own task from NewTask, and LogCapture collects the log lines that Logged
// reads, so no option state or message carries from one test into the next.
class OptionParserTest : public LogCapture {
protected:
    void SetUp() override {
        LogCapture::SetUp();
        task = NewTask();
    }
    // A line counts only when it contains the text and also has the given level, so the same
    // message logged at another level returns false.
    bool Logged(const std::string& text, TLogLevel level) {
        for (const Line& l : Lines())
            if (l.msg.find(text) != std::string::npos && l.level == level)
                return true;
        return false;
    }
    // Returns the refusal text that SetOption raised, or an empty string when the value was
    // accepted; every EXPECT_EQ against "" below depends on that.
    std::string Set(const std::string& name, const std::string& value) {
        return Refusal([&] { task->SetOption(name, value); });
    }
    std::unique_ptr<TFFmpeg> task;
};

// Round 0 checks the state a new task starts with, then changes it and calls Init; round 1 checks
// the same values again, so Init has to restore exactly what NewTask gives.
TEST_F(OptionParserTest, InitGivesTheResetStateEvenAfterChanges) {
    for (int round = 0; round < 2; ++round) {
        // The reference is fetched again in each round rather than kept from before the loop.
        const TOptionState& o = task->Options();
        EXPECT_EQ(o.audioSampleRate, 44100);
        EXPECT_EQ(o.audioChannels, 2);
        EXPECT_FLOAT_EQ(o.audioQScale, -99999.0f);
        EXPECT_FLOAT_EQ(o.muxPreload, 0.5f);
        EXPECT_FLOAT_EQ(o.muxMaxDelay, 0.7f);
        EXPECT_EQ(o.recordingTime, INT64_MAX);
        EXPECT_EQ(o.startTime, 0);
        EXPECT_EQ(o.framePixFmt, -1);
        EXPECT_EQ(o.audioSampleFmt, -1);
        EXPECT_EQ(o.frameRate.num, 0);
        EXPECT_EQ(o.maxFrames[0], INT_MAX);
        EXPECT_EQ(o.topFieldFirst, -1);
        EXPECT_EQ(o.intraDcPrecision, 8);
        EXPECT_EQ(o.loopOutput, -1);
        EXPECT_EQ(o.videoSyncMethod, -1);
        EXPECT_DOUBLE_EQ(o.audioDriftThreshold, 0.1);
        EXPECT_DOUBLE_EQ(o.dtsDeltaThreshold, 10.0);
        EXPECT_EQ(o.audioVolume, 256);
        EXPECT_EQ(o.verbosity, 1);
        EXPECT_EQ(o.encoderBufferSize, 262144);
        EXPECT_EQ(o.totalDuration, -1);
        // The scaler flags and the list of generic option names are kept outside TOptionState, so
        // Init has to reset them separately.
        EXPECT_EQ(task->ScalerFlags(), 4);
        EXPECT_TRUE(task->OptionNamesSet().empty());
        // Change a good part of it, then Init again.
        task->SetOption("ar", "22050");
        task->SetOption("t", "5");
        task->SetOption("vol", "512");
        task->SetOption("r", "30");
        task->SetOption("g", "99");
        task->SetOption("sws_flags", "bilinear");
        task->SetOption("map", "0.0");
        // The Init at the end of round 1 resets the state as well, so the checks after the loop
        // also read the reset state.
        task->Init();
    }
    int64_t gop = 0;
    // "g" is not a TOptionState field but lives in the video codec option context, so it is read
    // back through the libraries' option API.
    av_opt_get_int(task->CodecOptions(AVMEDIA_TYPE_VIDEO), "g", 0, &gop);
    EXPECT_EQ(gop, 12); // the library default again
    // "map" fills streamMaps, and Init has to empty that list as well.
    EXPECT_TRUE(task->Options().streamMaps.empty());
}

// Options refused with their message.
struct RefusalCase {
    const char* name;
    const char* value;
    const char* message;
};

// Init runs before every case, so a refusal only has to leave the message to compare and no
// leftover from the case before.
TEST_F(OptionParserTest, RefusalsCarryTheirMessages) {
    // The qscale cases pin both ends of its range: 255 is accepted (see ValuesLandInTheState) but
    // 255.5 is refused, and so are 0 and negatives. The itsscale index 20 is refused, which leaves
    // 0 to 19. In the absf case the surrounding spaces are trimmed from the name that the message
    // reports, and in the streamid case "5:" is refused because nothing follows the colon.
    const RefusalCase cases[] = {
        {"threads", "-1", "threads must be 0 (automatic) or more, not -1"},
        {"threads", "auto", "'auto' is not a valid integer value"},
        {"pass", "3", "pass number can be only 1 or 2"},
        {"pass", "0", "pass number can be only 1 or 2"},
        {"qscale", "0", "qscale must be > 0.0 and <= 255"},
        {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
        {"qscale", "-1", "qscale must be > 0.0 and <= 255"},
        {"aspect", "4:0", "Incorrect aspect ratio specification."},
        {"aspect", "wide", "Incorrect aspect ratio specification."},
        {"aspect", "0", "Incorrect aspect ratio specification."},
        {"metadata", "title", "Missing ="},
        {"itsscale", "25:1.0", "stream index over MAX_STREAMS(20)"},
        {"itsscale", "20:2", "stream index over MAX_STREAMS(20)"},
        {"padtop", "10", "Please use vfilters=pad"},
        {"padcolor", "000000", "Please use vfilters=pad"},
        {"vtag", "abc", "video tag parameter must be 4 chars"},
        {"atag", "mp4a5", "audio tag parameter must be 4 chars"},
        {"stag", "", "subtitle tag parameter must be 4 chars"},
        {"r", "fast", "Incorrect frame rate"},
        {"s", "big", "Incorrect frame size"},
        {"pix_fmt", "nosuchfmt", "Unknown pixel format requested: nosuchfmt"},
        {"streamid", "5", "Invalid value \"5\" for option \"streamid\", required syntax is \"index:value\""},
        {"streamid",
         "5:", "Invalid value \"5:\" for option \"streamid\", required syntax is \"index:value\""},
        {"ss", "soon", "Invalid duration specification for ss: soon"},
        {"t", "1:xx", "Invalid duration specification for t: 1:xx"},
        {"timestamp", "yesterday", "Invalid date specification for timestamp: yesterday"},
        {"vbsf", "nosuch_bsf", "Unknown bitstream filter nosuch_bsf"},
        {"absf", " nosuch_bsf=x ", "Unknown bitstream filter nosuch_bsf=x"},
        {"newvideo", "", "At least one output file must be specified"},
        {"newaudio", "1", "At least one output file must be specified"},
        {"newsubtitle", "", "At least one output file must be specified"},
        {"vhook", "/nonexistent/hook.so -x", "Failed to add video hook function: /nonexistent/hook.so -x"},
        {"target", "pal-tape", "Unknown target type"},
        {"v", "loud", "'loud' is not a valid integer value"},
        {"loglevel", "=mpeg4", "'=mpeg4' is not a valid integer value"},
        {"vframes", "12x", "'12x' is not a valid integer value"},
        {"adrift_threshold", "0,5", "'0,5' is not a valid floating point value"},
        {"fpre", "/nonexistent/file.ffpreset", "Preset \"/nonexistent/file.ffpreset\" not found"},
    };
    for (const RefusalCase& c : cases) {
        task->Init();
        // The streamed name and value show which row failed.
        EXPECT_EQ(Set(c.name, c.value), c.message) << c.name << "=" << c.value;
    }
}

// All values go into one task without any Init in between, so each check comes right after its own
// Set.
TEST_F(OptionParserTest, ValuesLandInTheState) {
    EXPECT_EQ(Set("qscale", "255"), "");
    EXPECT_FLOAT_EQ(task->Options().videoQScale, 255.0f);
    EXPECT_EQ(Set("aspect", "16:9"), "");
    // "16:9" is divided out to 1.777…, so it is compared with a tolerance, while "1.5" is taken as
    // a plain number.
    EXPECT_NEAR(task->Options().frameAspectRatio, 16.0 / 9.0, 1e-12);
    EXPECT_EQ(Set("aspect", "1.5"), "");
    EXPECT_DOUBLE_EQ(task->Options().frameAspectRatio, 1.5);
    EXPECT_EQ(Set("s", "640x480"), "");
    EXPECT_EQ(task->Options().frameWidth, 640);
    EXPECT_EQ(task->Options().frameHeight, 480);
    // The abbreviation "vga" has to give the same 640 width as "640x480".
    EXPECT_EQ(Set("s", "vga"), "");
    EXPECT_EQ(task->Options().frameWidth, 640);
    // "ntsc" is the rational 30000/1001, not a rounded 29.97.
    EXPECT_EQ(Set("r", "ntsc"), "");
    EXPECT_EQ(task->Options().frameRate.num, 30000);
    EXPECT_EQ(task->Options().frameRate.den, 1001);
    EXPECT_EQ(Set("pix_fmt", "yuv422p"), "");
    EXPECT_EQ(task->Options().framePixFmt, AV_PIX_FMT_YUV422P);
    EXPECT_EQ(Set("sample_fmt", "s16"), "");
    EXPECT_EQ(task->Options().audioSampleFmt, AV_SAMPLE_FMT_S16);
    // The unknown sample format is not a refusal; it only stores AV_SAMPLE_FMT_NONE.
    EXPECT_EQ(Set("sample_fmt", "nosuch"), ""); // an unknown name gives none
    EXPECT_EQ(task->Options().audioSampleFmt, AV_SAMPLE_FMT_NONE);
    // Durations are kept in microseconds: 1 minute plus 2.5 s is 62.5 s, which gives 62500000, and
    // "t" sets both recordingTime and totalDuration.
    EXPECT_EQ(Set("t", "00:01:02.5"), "");
    EXPECT_EQ(task->Options().recordingTime, 62500000);
    EXPECT_EQ(task->Options().totalDuration, 62500000);
    // A negative start time is accepted: -1.25 s gives -1250000 µs.
    EXPECT_EQ(Set("ss", "-1.25"), "");
    EXPECT_EQ(task->Options().startTime, -1250000);
    // The timestamp is stored in whole seconds, and the Z suffix marks it as UTC.
    EXPECT_EQ(Set("timestamp", "2020-01-02T03:04:05Z"), "");
    EXPECT_EQ(task->Options().recordingTimestamp, 1577934245);
    // 5000000000 does not fit in 32 bits, so this checks that the file size limit is held as a
    // 64-bit value.
    EXPECT_EQ(Set("fs", "5000000000"), "");
    EXPECT_EQ(task->Options().limitFileSize, 5000000000LL);
    EXPECT_EQ(Set("vtag", "XVID"), "");
    // MKTAG packs the four characters with the first one in the lowest byte.
    EXPECT_EQ(task->Options().videoCodecTag, MKTAG('X', 'V', 'I', 'D'));
    EXPECT_EQ(Set("streamid", "1:33"), "");
    // "index:value" sets the entry at that index: "1:33" puts 33 at streamIdMap[1].
    EXPECT_EQ(task->Options().streamIdMap[1], 33);
    EXPECT_EQ(Set("itsscale", "2:1.5"), "");
    // "2:1.5" stores the scale 1.5 under first index 0 and stream 2.
    EXPECT_DOUBLE_EQ(task->Options().inputTsScale[0][2], 1.5);
    // The metadata text is split at the first '=' only, so the value keeps its own "=":
    // "comment=a=b" gives the value "a=b".
    EXPECT_EQ(Set("metadata", "comment=a=b"), "");
    ASSERT_EQ(task->Options().metadata.size(), 1u);
    EXPECT_EQ(task->Options().metadata[0].second, "a=b");
    EXPECT_EQ(Set("threads", "3"), "");
    EXPECT_EQ(task->Options().codecThreads, 3);
    EXPECT_EQ(Set("threads", "0"), ""); // automatic
    EXPECT_EQ(task->Options().codecThreads, 0);
    EXPECT_EQ(Set("ar", "0"), ""); // only values above 0 count
    EXPECT_EQ(task->Options().audioSampleRate, 44100);
    EXPECT_EQ(Set("ac", "6"), "");
    EXPECT_EQ(task->Options().audioChannels, 6);
    // "copy" sets the stream-copy flag.
    EXPECT_EQ(Set("acodec", "copy"), "");
    EXPECT_TRUE(task->Options().audioStreamCopy);
    EXPECT_EQ(Set("vcodec", "mpeg4"), "");
    EXPECT_EQ(task->Options().videoCodecName, "mpeg4");
    // A value starting with '=' has an empty filter name; it is skipped without a refusal and adds
    // nothing.
    EXPECT_EQ(Set("vbsf", "=ignored"), "");
    EXPECT_TRUE(task->Options().videoBitstreamFilters.empty());
    // Filters are appended in the order given, each one kept with its "=arguments" part.
    EXPECT_EQ(Set("vbsf", "h264_mp4toannexb"), "");
    EXPECT_EQ(Set("vbsf", "dump_extra=freq=keyframe"), "");
    EXPECT_EQ(task->Options().videoBitstreamFilters,
              (std::vector<std::string>{"h264_mp4toannexb", "dump_extra=freq=keyframe"}));
    // Subtitle filters go to their own list, apart from the video list.
    EXPECT_EQ(Set("sbsf", "null"), "");
    EXPECT_EQ(task->Options().subtitleBitstreamFilters.size(), 1u);
}

// Most flags are false only for exactly "0". "00", "false" and an empty value all count as true.
// copyts and xerror stay true even when given "0".
TEST_F(OptionParserTest, BooleansAreTrueUnlessExactlyZero) {
    struct Case {
        const char* name;
        const char* value;
        // A pointer to member lets one loop read a different bool field of TOptionState for each
        // row.
        bool TOptionState::*field;
        bool expected;
    } cases[] = {
        {"copyts", "0", &TOptionState::copyTs, true},
        {"shortest", "0", &TOptionState::shortest, false},
        {"shortest", "false", &TOptionState::shortest, true},
        {"shortest", "", &TOptionState::shortest, true},
        {"an", "1", &TOptionState::audioDisable, true},
        {"vn", "00", &TOptionState::videoDisable, true},
        {"sn", "0", &TOptionState::subtitleDisable, false},
        {"xerror", "0", &TOptionState::exitOnError, true},
        {"re", "yes", &TOptionState::rateEmulation, true},
        {"isync", "0", &TOptionState::inputSync, false},
    };
    for (const Case& c : cases) {
        task->Init();
        if (!c.expected) // the reset state is false: make the option's effect visible
            EXPECT_EQ(Set(c.name, "1"), "");
        EXPECT_EQ(Set(c.name, c.value), "");
        // The streamed name and value show which row failed.
        EXPECT_EQ(task->Options().*c.field, c.expected) << c.name << "=" << c.value;
    }
}

// "F.S:SF.SS" maps file F stream S and syncs it to file SF stream SS. Without a sync part, the
// stream syncs to itself: "0:2" gives (0, 2, 0, 2).
TEST_F(OptionParserTest, StreamAndMetadataMapsAndTheirLimits) {
    EXPECT_EQ(Set("map", "0.1:0.0"), "");
    EXPECT_EQ(Set("map", "0:2"), "");
    ASSERT_EQ(task->Options().streamMaps.size(), 2u);
    const TStreamMap& a = task->Options().streamMaps[0];
    EXPECT_EQ(std::tie(a.File, a.Stream, a.SyncFile, a.SyncStream), std::make_tuple(0, 1, 0, 0));
    const TStreamMap& b = task->Options().streamMaps[1];
    EXPECT_EQ(std::tie(b.File, b.Stream, b.SyncFile, b.SyncStream), std::make_tuple(0, 2, 0, 2));
    // The loop adds 398 more maps, bringing the total to 400. The 401st is refused and the list
    // stays at 400.
    for (int i = 2; i < 400; ++i)
        task->SetOption("map", "0.0");
    EXPECT_NE(Set("map", "0.0"), "");
    EXPECT_EQ(task->Options().streamMaps.size(), 400u);

    EXPECT_EQ(Set("map_meta_data", "1:0"), "");
    EXPECT_EQ(task->Options().metaDataMaps[0].Out, 1);
    EXPECT_EQ(task->Options().metaDataMaps[0].In, 0);
    // 19 more bring the metadata maps to 20. The 21st is refused.
    for (int i = 1; i < 20; ++i)
        task->SetOption("map_meta_data", "0:0");
    EXPECT_NE(Set("map_meta_data", "0:0"), "");
    EXPECT_EQ(task->Options().metaDataMaps.size(), 20u);
    // Stream ids use the same MAX_STREAMS bound as itsscale, so index 20 is out of range.
    EXPECT_NE(Set("streamid", "20:1"), "");
}

TEST_F(OptionParserTest, MatrixNeeds64Coefficients) {
    std::string text;
    // This builds "1,2,…,63," with a trailing comma, so appending "64" gives all 64 coefficients.
    for (int i = 0; i < 63; ++i)
        text += std::to_string(i + 1) + ",";
    EXPECT_EQ(Set("intra_matrix", text + "64"), "");
    ASSERT_EQ(task->Options().intraMatrix.size(), 64u);
    EXPECT_EQ(task->Options().intraMatrix[0], 1);
    EXPECT_EQ(task->Options().intraMatrix[63], 64);
    // Dropping the trailing comma leaves 63 values, 1 to 63, and the message for that text names
    // coeff 62.
    std::string short63 = text.substr(0, text.size() - 1); // 63 coefficients
    EXPECT_EQ(Set("inter_matrix", short63), "Syntax error in matrix \"" + short63 + "\" at coeff 62");
}

// These options are accepted, have no effect, and log a note of what they do instead.
TEST_F(OptionParserTest, IgnoredOptionsLogWhatTheyDo) {
    EXPECT_EQ(Set("h", ""), "");
    EXPECT_EQ(Set("y", "1"), "");
    EXPECT_TRUE(Logged("Do nothing: option - h", llInfo));
    EXPECT_TRUE(Logged("Do nothing: option - y", llInfo));
    EXPECT_EQ(Set("timelimit", "10"), "");
    EXPECT_TRUE(Logged("Warning: -timelimit is ignored: a CPU-time limit would end the whole program, "
                       "not this conversion",
                       llWarning));
    // "pgmyuv" is replaced with image2 plus the pgmyuv flag, and a note is logged.
    EXPECT_EQ(Set("f", "pgmyuv"), "");
    EXPECT_EQ(task->Options().forcedFormat, "image2");
    EXPECT_TRUE(task->Options().pgmyuv);
    EXPECT_TRUE(Logged("pgmyuv format is deprecated, use image2", llInfo));
    // A name nobody knows reaches the libraries' option system, which has no such option.
    EXPECT_EQ(Set("nosuchoption", "1"), "");
}

// Bit rates are stored as given, and the warning is logged only below 1000: 500000 logs nothing,
// while 500 and 96 log it.
TEST_F(OptionParserTest, LowBitRatesWarnOnlyBelow1000) {
    const char* kWarning =
        "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
    EXPECT_EQ(Set("vb", "500000"), "");
    EXPECT_FALSE(Logged(kWarning, llWarning));
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 500000);
    EXPECT_EQ(Set("vb", "500"), "");
    EXPECT_TRUE(Logged(kWarning, llWarning));
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 500);
    // The warning from "vb" is cleared first, so the check after "ab" only sees a line that "ab"
    // logged.
    ClearLines();
    EXPECT_EQ(Set("ab", "96"), "");
    EXPECT_TRUE(Logged(kWarning, llWarning));
    EXPECT_EQ(task->CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 96);
}

// Each band is cut from the current frame size. After 320x240, croptop 10 leaves a height of 230,
// and cropbottom 230 then equals the whole remaining height, so it is refused.
TEST_F(OptionParserTest, CropBandsAgainstTheCurrentFrameSize) {
    task->SetOption("s", "320x240");
    EXPECT_EQ(Set("croptop", "10"), "");
    EXPECT_EQ(task->Options().frameHeight, 230);
    EXPECT_EQ(task->Options().cropTop, 10);
    EXPECT_TRUE(Logged("CropXXX is deprecated in favor of the crop avfilter", llWarning));
    // Zero and negative bands are ignored without a refusal, so the width stays at 320.
    EXPECT_EQ(Set("cropbottom", "0"), ""); // ignored
    EXPECT_EQ(Set("cropleft", "-4"), "");  // ignored
    EXPECT_EQ(task->Options().frameWidth, 320);
    EXPECT_EQ(Set("cropbottom", "230"),
              "Vertical crop dimensions are outside the range of the original image.\n"
              "Remember to crop first and scale second.");
    EXPECT_EQ(Set("cropright", "320"),
              "Horizontal crop dimensions are outside the range of the original image.\n"
              "Remember to crop first and scale second.");
    // 320 - 16 = 304.
    EXPECT_EQ(Set("cropright", "16"), "");
    EXPECT_EQ(task->Options().frameWidth, 304);
    task->Init();
    // Init sets the frame size back to 0, so even a band of 1 is outside the image.
    EXPECT_NE(Set("croptop", "1"), ""); // no frame size yet: every band is outside
}

// Generic options are found by name in the video codec, audio codec or format option contexts, or
// among the scaler flags. Each accepted name is recorded in OptionNamesSet, in order.
TEST_F(OptionParserTest, GenericOptionsGoToTheRightContexts) {
    AVCodecContext* video = task->CodecOptions(AVMEDIA_TYPE_VIDEO);
    AVCodecContext* audio = task->CodecOptions(AVMEDIA_TYPE_AUDIO);
    // The audio bit rate is read before any option is set, so the check below shows that "b" did
    // not touch it.
    int64_t audioDefault = audio->bit_rate;
    EXPECT_TRUE(task->SetGenericOption("b", "800000"));
    EXPECT_EQ(video->bit_rate, 800000);
    EXPECT_EQ(audio->bit_rate, audioDefault); // "b" is the video bit rate
    EXPECT_TRUE(task->SetGenericOption("ab", "64000"));
    EXPECT_EQ(audio->bit_rate, 64000);
    EXPECT_EQ(video->bit_rate, 800000);
    // "bt" is a video option only: the audio tolerance of the older generation has no equivalent.
    EXPECT_FALSE(task->SetGenericOption("abt", "3000"));
    // Spaces around the name and the value are trimmed before the lookup.
    EXPECT_TRUE(task->SetGenericOption(" g ", " 48 "));
    EXPECT_EQ(video->gop_size, 48);
    EXPECT_TRUE(task->SetGenericOption("flags", "+loop"));
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_LOOP_FILTER);
    EXPECT_TRUE(task->SetGenericOption("packetsize", "2048"));
    // "packetsize" goes to the format context, not to a codec context.
    EXPECT_EQ(task->FormatOptions()->packet_size, 2048u);
    EXPECT_TRUE(task->SetGenericOption("sws_flags", "bilinear"));
    // "bilinear" changes the scaler flags from the reset value 4 to 2.
    EXPECT_EQ(task->ScalerFlags(), 2);
    // An empty name, an empty value or an unknown name is refused, and none of them is added to
    // OptionNamesSet.
    EXPECT_FALSE(task->SetGenericOption("", "1"));
    EXPECT_FALSE(task->SetGenericOption("g", ""));
    EXPECT_FALSE(task->SetGenericOption("nosuchoption", "1"));
    EXPECT_EQ(task->OptionNamesSet(),
              (std::vector<std::string>{"b", "ab", "g", "flags", "packetsize", "sws_flags"}));

    // A refused value is logged through the library log and otherwise ignored.
    EXPECT_FALSE(task->SetGenericOption("g", "many"));
    EXPECT_TRUE(Logged("Invalid value \"many\" for option \"g\"", llError));
    EXPECT_EQ(video->gop_size, 48);

    // Encoder options are found once the encoder is known.
    EXPECT_FALSE(task->SetGenericOption("crf", "20"));
    // "crf" is an option of the libx264 encoder itself, so it is found only once the video codec
    // is named, and -5 is refused as out of its range.
    task->SetOption("vcodec", "libx264");
    EXPECT_TRUE(task->SetGenericOption("crf", "20"));
    EXPECT_FALSE(task->SetGenericOption("crf", "-5"));
}

// A name twice in the table would leave its second row unreachable; a step or refusal row
// without its step or text would do nothing or refuse without saying why.
TEST(OptionTableTest, EveryRowIsReachableAndComplete) {
    // Each name goes into the set once; a false from insert means the name is a duplicate.
    std::set<std::string> names;
    for (const TOptionRow& row : TFFmpeg::OptionTable()) {
        EXPECT_TRUE(names.insert(row.Name).second) << row.Name << " is in the table twice";
        if (row.Kind == TValueKind::Step)
            EXPECT_NE(row.Step, nullptr) << row.Name;
        if (row.Kind == TValueKind::Refused)
            EXPECT_NE(row.Refusal, nullptr) << row.Name;
        // Only rows that store a value should have a Field. A std::monostate in the variant means
        // the row has no field.
        const bool stores = row.Kind != TValueKind::Ignored && row.Kind != TValueKind::Refused &&
                            row.Kind != TValueKind::Step;
        EXPECT_EQ(stores, !std::holds_alternative<std::monostate>(row.Field)) << row.Name;
    }
}

TEST_F(OptionParserTest, DebugOptionRaisesTheLogLevel) {
    EXPECT_TRUE(task->SetGenericOption("debug", "+pict"));
    // Setting a "debug" flag raises the logger itself to llDebug.
    EXPECT_EQ(logger_->LogLevel(), llDebug);
}

// The table that turns option spellings of the older generation into today's.
TEST(LegacyOptionsTest, TranslationTable) {
    using S = std::vector<TOptionSetting>;
    // Legacy flags become separate named options: "+" gives "1", "-" gives "0", and bpyramid gives
    // "normal". Flags with no own name stay in a single flags or flags2 entry that comes first,
    // and mv0 and naq move to mpv_flags. The partitions that are still on are joined with commas,
    // or give "none" when all are off. Names with no translation pass through unchanged.
    struct Case {
        const char* name;
        const char* value;
        S expected;
    } cases[] = {
        {"flags2",
         "+bpyramid+mixed_refs+wpred+dct8x8+fastpskip",
         {{"b-pyramid", "normal"},
          {"mixed-refs", "1"},
          {"weightb", "1"},
          {"8x8dct", "1"},
          {"fast-pskip", "1"}}},
        {"flags2", "-wpred-dct8x8+fast", {{"flags2", "+fast"}, {"weightb", "0"}, {"8x8dct", "0"}}},
        {"flags2", "+fastpskip-mbtree", {{"fast-pskip", "1"}, {"mbtree", "0"}}},
        {"flags2", "+local_header", {{"flags2", "+local_header"}}},
        {"flags", "+loop", {{"flags", "+loop"}}},
        {"flags", "+scan_offset", {{"scan_offset", "1"}}},
        {"flags", "+mv0+naq+gray", {{"flags", "+gray"}, {"mpv_flags", "+mv0+naq"}}},
        {"partitions", "+parti8x8+parti4x4+partp8x8+partb8x8", {{"partitions", "i8x8,i4x4,p8x8,b8x8"}}},
        {"partitions", "-parti8x8+parti4x4-partp8x8", {{"partitions", "i4x4"}}},
        {"partitions", "-parti8x8-parti4x4-partp8x8-partb8x8", {{"partitions", "none"}}},
        {"partitions", "all", {{"partitions", "all"}}},
        {"directpred", "3", {{"direct-pred", "3"}}},
        {"cqp", "0", {{"qp", "0"}}},
        {"me_method", "umh", {{"me_method", "umh"}}},
        {"g", "250", {{"g", "250"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranslateLegacyOption(c.name, c.value), c.expected) << c.name << "=" << c.value;
}

// Every option the table translates to exists in the installed libraries: in the generic codec
// options or in some encoder's own options.
TEST(LegacyOptionsTest, TranslatedNamesExist) {
    // The search uses AV_OPT_SEARCH_FAKE_OBJ so a class can be searched without an instance. It
    // looks in the generic codec class first, then in the private class of each encoder.
    auto exists = [](const std::string& name) {
        const AVClass* generic = avcodec_get_class();
        if (av_opt_find(&generic, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return true;
        void* it = nullptr;
        while (const AVCodec* c = av_codec_iterate(&it)) {
            const AVClass* cls = c->priv_class;
            if (av_codec_is_encoder(c) && cls &&
                av_opt_find(&cls, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
                return true;
        }
        return false;
    };
    // Every flag is translated on its own and all results are collected. The flags list uses "-"
    // so that the off form is covered as well.
    const char* flags2[] = {
        "dct8x8",       "wpred",    "mixed_refs",    "bpyramid", "fastpskip", "mbtree", "aud",
        "psy",          "ssim",     "intra_refresh", "skiprd",   "sgop",      "ivlc",   "drop_frame_timecode",
        "non_linear_q", "reservoir"};
    const char* flags[] = {"scan_offset", "alt", "mv0",  "naq",   "cbp", "qprd",
                           "umv",         "aiv", "obmc", "slice", "gmc", "part"};
    std::vector<TOptionSetting> all;
    for (const char* f : flags2)
        for (const TOptionSetting& s : TranslateLegacyOption("flags2", std::string("+") + f))
            all.push_back(s);
    for (const char* f : flags)
        for (const TOptionSetting& s : TranslateLegacyOption("flags", std::string("-") + f))
            all.push_back(s);
    for (const char* n :
         {"directpred", "cqp", "aq_mode", "aq_strength", "psy_rd", "rc_lookahead", "bframebias", "nr"})
        for (const TOptionSetting& s : TranslateLegacyOption(n, "1"))
            all.push_back(s);
    // No result may still be named flags or flags2. That proves each listed flag got its own
    // translation, which must then exist somewhere in the installed libraries.
    for (const TOptionSetting& s : all) {
        EXPECT_NE(s.Name, "flags");
        EXPECT_NE(s.Name, "flags2");
        EXPECT_TRUE(exists(s.Name)) << s.Name;
    }
}

// Option texts the fuzz target found faults with; each still passes the target's checks.
TEST_F(OptionParserTest, KeptFuzzInputsPassTheChecks) {
    // Each kept input runs against the MovH264Aac fixture in a scratch directory, and an empty
    // string from OptionsProblem means the checks passed.
    TempDir scratch;
    const std::string source = FixturePath(fixtures::FixtureKind::MovH264Aac);
    const auto inputs = RegressInputs(KAVLO_ENGINE_REGRESS_DIR);
    // An empty regress directory would pass vacuously, so it stops the test instead.
    ASSERT_FALSE(inputs.empty());
    for (const std::string& input : inputs)
        EXPECT_EQ(fuzz::OptionsProblem(ReadWhole(input), source, scratch.Root()), "") << input;
}

} // namespace
} // namespace kavlo::test
