// The engine component's set-up side: properties, AddTask and SetOutputFile with their option
// records and ExtOptions, the limits, and the refusals while working.
#include "SetupTestUtil.h"
#include "engine/TFFmpegEngine.h"
#include "media/FFUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

class EngineComponentTest : public ::testing::Test {
protected:
    // Failing to load the libraries stops each test at set-up.
    void SetUp() override { ASSERT_TRUE(engine.LoadAVLib("")) << engine.LastErrMsg(); }
    // AddTask returns the new task's index, or -1 with the reason left in LastErrMsg.
    int Add(FixtureKind kind, const TInputOptions* options = nullptr) {
        int index = engine.AddTask(FixturePath(kind), options);
        EXPECT_GE(index, 0) << engine.LastErrMsg();
        return index;
    }
    // The encoders of a task's output streams by name, in order.
    std::vector<std::string> Encoders(int task) {
        std::vector<std::string> names;
        for (const TOutputStreamSetup& s : engine.Task(task)->outputStreams)
            names.push_back(s.StreamCopy ? "copy" : s.Codec->name);
        return names;
    }
    TFFmpegEngine engine;
    TempDir dir;
};

TEST_F(EngineComponentTest, PropertiesAndTheirDefaults) {
    EXPECT_EQ(engine.Version(), "3.3");
    EXPECT_FALSE(engine.Preview());
    EXPECT_FALSE(engine.PreviewBitmap());
    EXPECT_EQ(engine.ProgressInterval(), 500);
    EXPECT_EQ(engine.ThreadPriority(), TThreadPriority::tpNormal);
    EXPECT_TRUE(engine.TriggerEventInMainThread());
    // Intervals under 100 read back as 100, so 50 and -3 become 100. Values of 100 and above are
    // kept as set.
    for (auto [set, read] : {std::pair{50, 100}, {100, 100}, {101, 101}, {-3, 100}, {2000, 2000}}) {
        engine.SetProgressInterval(set);
        EXPECT_EQ(engine.ProgressInterval(), read) << set;
    }
}

TEST_F(EngineComponentTest, PreviewFlagsReachEveryTask) {
    Add(FixtureKind::MovH264Aac);
    Add(FixtureKind::Mp4H264Aac);
    engine.SetPreview(true);
    // Preview sets the value 1 in each task's flags, and PreviewBitmap sets the value 2.
    EXPECT_EQ(engine.Task(0)->PreviewFlags(), 1);
    EXPECT_EQ(engine.Task(1)->PreviewFlags(), 1);
    engine.SetPreviewBitmap(true);
    EXPECT_EQ(engine.Task(1)->PreviewFlags(), 3);
    Add(FixtureKind::MovH264Aac);
    // A task added after the flags are set starts with both of them (3).
    EXPECT_EQ(engine.Task(2)->PreviewFlags(), 3);
    engine.SetPreview(false);
    // Switching Preview off leaves only the bitmap flag (2) on every task.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.Task(i)->PreviewFlags(), 2);
}

TEST_F(EngineComponentTest, AddTaskOpensTheInput) {
    TInputOptions options;
    int index = Add(FixtureKind::MovH264Aac, &options);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(engine.TasksCount(), 1);
    ASSERT_TRUE(engine.Task(0)->inputOptions[0].has_value());
    EXPECT_EQ(engine.Task(0)->inputOptions[0]->FileName, FixturePath(FixtureKind::MovH264Aac));
    ASSERT_EQ(engine.Task(0)->InputCount(), 1);
    // The MOV fixture has two streams.
    EXPECT_EQ(engine.Task(0)->inputFiles[0].Context->nb_streams, 2u);
    EXPECT_EQ(Add(FixtureKind::WavPcm), 1);
    // Removing task 0 shifts the WAV task down to index 0.
    engine.RemoveTask(0);
    EXPECT_EQ(engine.TasksCount(), 1);
    const AVFormatContext* wav = engine.Task(0)->inputFiles[0].Context;
    ASSERT_EQ(wav->nb_streams, 1u);
    EXPECT_EQ(wav->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
}

TEST_F(EngineComponentTest, AddTaskFailuresLeaveTheReason) {
    std::string missing = dir.Path("no such file.mov");
    EXPECT_EQ(engine.AddTask(missing, nullptr), -1);
    // The message starts with the path that was asked for.
    EXPECT_EQ(engine.LastErrMsg(), missing + ": No such file or directory");
    // A zero-byte file gives the FFmpeg invalid-data error text for that path.
    EXPECT_EQ(engine.AddTask(FixturePath(FixtureKind::ZeroBytes), nullptr), -1);
    EXPECT_EQ(engine.LastErrMsg(), ErrorText(FixturePath(FixtureKind::ZeroBytes), AVERROR_INVALIDDATA));

    TInputOptions bad;
    // The literal token <CRLF> separates options just as a line break does. The value 3 for pass
    // is refused.
    bad.ExtOptions = "g=25<CRLF>pass=3";
    EXPECT_EQ(engine.AddTask(FixturePath(FixtureKind::MovH264Aac), &bad), -1);
    EXPECT_EQ(engine.LastErrMsg(), "pass number can be only 1 or 2");
    TInputOptions format;
    format.FileFormat = "nosuchformat";
    EXPECT_EQ(engine.AddTask(FixturePath(FixtureKind::MovH264Aac), &format), -1);
    EXPECT_EQ(engine.LastErrMsg(), "Unknown input format: \"nosuchformat\"");
    TInputOptions program;
    program.ProgramID = 3;
    EXPECT_EQ(engine.AddTask(FixturePath(FixtureKind::MovH264Aac), &program), -1);
    EXPECT_EQ(engine.LastErrMsg(), "Specified program id not found");
    // No failed AddTask leaves a task behind.
    EXPECT_EQ(engine.TasksCount(), 0);
}

TEST_F(EngineComponentTest, InputRecordFieldsAndExtOptions) {
    TInputOptions options;
    options.FileName = "shown name";
    options.StartTime = 500000;
    // Every kind of line break separates options: \r\n, a bare \r and a bare \n.
    options.ExtOptions = "vcodec=h264\r\nvn=1\rs=64x48\n";
    int task = Add(FixtureKind::MovH264Aac, &options);
    TFFmpeg* t = engine.Task(task);
    EXPECT_EQ(t->inputOptions[0]->FileName, "shown name");
    EXPECT_STREQ(t->inputCodecs[0]->name, "h264");
    // vn=1 switches off stream 0, which is the video.
    EXPECT_EQ(t->inputFiles[0].Context->streams[0]->discard, AVDISCARD_ALL);
    // The start time is not kept as the task's startTime. It shows up instead as an input
    // timestamp offset of at least -500000.
    EXPECT_EQ(t->Options().startTime, 0);
    EXPECT_LE(t->inputFiles[0].TsOffset, -500000);
    // The input's video was switched off: a video output profile gets no video stream.
    TOutputOptions out;
    out.VideoCodec = "libx264";
    out.AudioCodec = "aac";
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("out.mp4"), &out)) << engine.LastErrMsg();
    EXPECT_EQ(Encoders(task), std::vector<std::string>{"aac"});
}

TEST_F(EngineComponentTest, AudioOnlyInputWithAVideoProfile) {
    int task = Add(FixtureKind::Mp3AudioOnly);
    TOutputOptions out;
    // A video codec, preset, size and bitrate are requested although the input has no video.
    out.VideoCodec = "libx264";
    out.VideoPreset = "libx264-ipod";
    out.FrameSize = "320x240";
    out.VideoBitrate = 500000;
    out.AudioCodec = "libfaac";
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("audio only.mp4"), &out)) << engine.LastErrMsg();
    // The libfaac request comes out as the aac encoder, and with no video input no video stream is
    // added.
    EXPECT_EQ(Encoders(task), std::vector<std::string>{"aac"});
    EXPECT_EQ(engine.Task(task)->outputFiles[0].Context->nb_streams, 1u);
}

TEST_F(EngineComponentTest, OutputRecordFieldsAreApplied) {
    int task = Add(FixtureKind::MovH264Aac);
    TOutputOptions out;
    out.VideoCodec = "libx264";
    out.VideoPreset = "medium";
    out.AudioCodec = "aac";
    out.FrameSize = "160x120";
    out.FrameRate = "30";
    out.AspectRatio = "4:3";
    out.VideoBitrate = 300000;
    out.AudioBitrate = 96000;
    out.AudioChannels = 1;
    out.AudioSampleRate = 22050;
    out.GOPSize = 60;
    out.MaxRate = 400000;
    out.BufSize = 800000;
    out.VideoTag = "avc1";
    out.AudioLanguage = "ger";
    out.Volume = 300;
    out.AudioSync = 1;
    out.VideoSync = 2;
    out.RecordingTime = 1500000;
    out.Metadata.Title = "A title";
    out.Metadata.Author = "Someone";
    out.Metadata.Year = 2009;
    out.Metadata.Track = -1;
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("out.mp4"), &out)) << engine.LastErrMsg();
    TFFmpeg* t = engine.Task(task);
    ASSERT_EQ(Encoders(task), (std::vector<std::string>{"libx264", "aac"}));
    AVCodecContext* v = t->outputStreams[0].Encoder;
    EXPECT_EQ(v->width, 160);
    // A frame rate of 30 becomes an encoder time base of 1/30.
    EXPECT_EQ(v->time_base.den, 30);
    EXPECT_EQ(v->bit_rate, 300000);
    EXPECT_EQ(v->gop_size, 60);
    EXPECT_EQ(v->rc_max_rate, 400000);
    EXPECT_EQ(v->rc_buffer_size, 800000);
    // Both values come from the medium preset, because the record sets neither refs nor B-frames.
    EXPECT_EQ(v->refs, 3); // libx264-medium
    EXPECT_EQ(v->max_b_frames, 3);
    AVCodecContext* a = t->outputStreams[1].Encoder;
    EXPECT_EQ(a->bit_rate, 96000);
    EXPECT_EQ(a->ch_layout.nb_channels, 1);
    EXPECT_EQ(a->sample_rate, 22050);
    // The audio language is written to the audio stream's metadata, not to the file's.
    EXPECT_EQ(MetadataValue(t->outputStreams[1].Stream->metadata, "language"), "ger");
    EXPECT_EQ(t->Options().audioVolume, 300);
    EXPECT_EQ(t->Options().audioSyncMethod, 1);
    EXPECT_EQ(t->Options().videoSyncMethod, 2);
    EXPECT_EQ(t->Options().recordingTime, 1500000);
    // The recording time also becomes the task's total duration for progress.
    EXPECT_EQ(t->Options().totalDuration, 1500000);
    AVDictionary* meta = t->outputFiles[0].Context->metadata;
    EXPECT_EQ(MetadataValue(meta, "title"), "A title");
    EXPECT_EQ(MetadataValue(meta, "author"), "Someone");
    EXPECT_EQ(MetadataValue(meta, "year"), "2009");
    // A negative track number writes no track tag.
    EXPECT_EQ(MetadataValue(meta, "track"), "");
    EXPECT_TRUE(t->outputOptions[0].has_value());
    EXPECT_EQ(t->outputOptions[0]->FileName, dir.Path("out.mp4"));
    // Without HookEnabled, no hook target is set up.
    EXPECT_FALSE(static_cast<bool>(t->hookTarget));
}

TEST_F(EngineComponentTest, CreationTimeIsWrittenInUtcWhateverTheLocalZone) {
    // The current TZ is saved, so it can be restored or unset exactly as it was found.
    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    int task = Add(FixtureKind::MovH264Aac);
    TOutputOptions out;
    out.Metadata.CreationTime = 1622548800; // 2021-06-01 12:00 UTC, 14:00 in Berlin
    out.HookEnabled = true;
    bool ok = engine.SetOutputFile(task, dir.Path("out.mp4"), &out);
    int now = Add(FixtureKind::MovH264Aac);
    TOutputOptions atWriting;
    // kTimeOfWriting asks for the clock's time at set-up instead of a fixed value.
    atWriting.Metadata.CreationTime = TMediaTags::kTimeOfWriting;
    // The lower bound is read before SetOutputFile, so the stamp cannot be earlier than it.
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    bool okNow = engine.SetOutputFile(now, dir.Path("now.mp4"), &atWriting);
    // TZ is restored before any ASSERT, because a failing ASSERT returns at once and would leave
    // the zone changed for later tests.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(ok) << engine.LastErrMsg();
    ASSERT_TRUE(okNow) << engine.LastErrMsg();
    EXPECT_EQ(MetadataValue(engine.Task(task)->outputFiles[0].Context->metadata, "creation_time"),
              "2021-06-01T12:00:00.000000Z");
    EXPECT_TRUE(static_cast<bool>(engine.Task(task)->hookTarget));
    // The time of writing: set from the clock, not left out.
    const std::string written =
        MetadataValue(engine.Task(now)->outputFiles[0].Context->metadata, "creation_time");
    int64_t us = 0;
    // With its duration flag at 0, av_parse_time reads the stamp as a date and returns
    // microseconds since the epoch.
    ASSERT_GE(av_parse_time(&us, written.c_str(), 0), 0) << written;
    // One second of slack on each side covers the clock ticking during set-up.
    EXPECT_GE(us / 1000000, before - 1);
    EXPECT_LE(us / 1000000, static_cast<int64_t>(std::time(nullptr)) + 1);
}

TEST_F(EngineComponentTest, ExtOptionsWithCrlfTokensAndMixedLineBreaks) {
    struct Case {
        const char* ext;
        const char* videoCodec; // the record's
        const char* expectedEncoder;
    } cases[] = {
        {"vcodec=libx264<CRLF>b=500000", "", "libx264"},
        {"vcodec=libx264<CRLF>b=500000", "mpeg4", "mpeg4"},
        {"  vcodec=libx264\r\nb=500000\rg=33\n\n<CRLF>bf=2  ", "", "libx264"},
        {"VCODEC=mpeg4<CRLF><CRLF>B = 500000", "", "mpeg4"},
    };
    int i = 0;
    for (const Case& c : cases) {
        int task = Add(FixtureKind::MovH264Aac);
        TOutputOptions out;
        out.VideoCodec = c.videoCodec;
        // With audio disabled each output has one stream, so Encoders has a single entry.
        out.DisableAudio = true;
        out.ExtOptions = c.ext;
        ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("ext" + std::to_string(i++) + ".mp4"), &out))
            << engine.LastErrMsg();
        ASSERT_EQ(Encoders(task), std::vector<std::string>{c.expectedEncoder}) << c.ext;
        AVCodecContext* v = engine.Task(task)->outputStreams[0].Encoder;
        EXPECT_EQ(v->bit_rate, 500000) << c.ext;
        // Only the third case sets g and bf, and their values go through to the encoder.
        if (std::string(c.ext).find("g=33") != std::string::npos) {
            EXPECT_EQ(v->gop_size, 33);
            EXPECT_EQ(v->max_b_frames, 2);
        }
    }
}

TEST_F(EngineComponentTest, OutputRefusalsAndLimits) {
    int task = Add(FixtureKind::MovH264Aac);
    // The .xyz extension matches no output format.
    EXPECT_FALSE(engine.SetOutputFile(task, dir.Path("out.xyz"), nullptr));
    EXPECT_EQ(engine.LastErrMsg(),
              "Unable to find a suitable output format for '" + dir.Path("out.xyz") + "'");
    TOutputOptions threads;
    threads.ExtOptions = "threads=-1";
    EXPECT_FALSE(engine.SetOutputFile(task, dir.Path("threads.mp4"), &threads));
    EXPECT_EQ(engine.LastErrMsg(), "threads must be 0 (automatic) or more, not -1");
    TOutputOptions crop;
    // A top crop of 240 takes the whole 240-line picture, so nothing would be left.
    crop.CropTop = 240;
    EXPECT_FALSE(engine.SetOutputFile(task, dir.Path("crop.mp4"), &crop));
    EXPECT_EQ(engine.LastErrMsg(), "Vertical crop dimensions are outside the range of the original image.\n"
                                   "Remember to crop first and scale second.");
    // A refused SetOutputFile leaves no output record on the task.
    EXPECT_FALSE(engine.Task(task)->outputOptions[0].has_value());
    // Refused outputs are never created on disk.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("threads.mp4")));

    // Twenty outputs are accepted, and the twenty-first is refused.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("o" + std::to_string(i) + ".mp4"), nullptr))
            << i << ": " << engine.LastErrMsg();
    EXPECT_FALSE(engine.SetOutputFile(task, dir.Path("o20.mp4"), nullptr));
    EXPECT_EQ(engine.LastErrMsg(), "max output files 20 reached");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("o20.mp4")));
    EXPECT_EQ(engine.Task(task)->OutputCount(), 20);
    // The never-written outputs go with the task.
    engine.RemoveTask(task);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("o0.mp4")));
}

TEST_F(EngineComponentTest, AdditionalStreamsTakeTheirListedOptions) {
    int task = Add(FixtureKind::MovH264Aac);
    TOutputOptions out;
    out.AudioCodec = "aac";
    out.VideoCodec = "libx264";
    // Options apply to the stream that the next newaudio or newvideo creates. The last newaudio
    // has no acodec listed before it, so it falls back to aac.
    out.ExtOptions =
        "acodec=mp2<CRLF>newaudio=<CRLF>vcodec=mpeg4<CRLF>vfilters=scale=80:60<CRLF>newvideo=<CRLF>"
        "newaudio=";
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("multi.mkv"), &out)) << engine.LastErrMsg();
    // The main streams take the record's codecs; each new stream the first listed value of its
    // options, else the default.
    EXPECT_EQ(Encoders(task), (std::vector<std::string>{"libx264", "aac", "mp2", "mpeg4", "aac"}));
    // The vfilters value is kept in the task's options.
    EXPECT_EQ(engine.Task(task)->Options().videoFilters, "scale=80:60");
}

TEST_F(EngineComponentTest, TargetFromTheRecord) {
    int task = Add(FixtureKind::MovH264Aac);
    TOutputOptions out;
    out.TargetType = 3;
    // Norm 0 lets the 25 fps input choose the 576-line DVD norm, which is checked as the encoder
    // height.
    out.TargetNorm = 0; // guessed from the 25 fps input
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("dvd.mpg"), &out)) << engine.LastErrMsg();
    TFFmpeg* t = engine.Task(task);
    EXPECT_STREQ(t->outputFiles[0].Context->oformat->name, "dvd");
    ASSERT_EQ(Encoders(task), (std::vector<std::string>{"mpeg2video", "ac3"}));
    EXPECT_EQ(t->outputStreams[0].Encoder->height, 576);
}

TEST_F(EngineComponentTest, RefusalsWhileWorkingUntilClearTasks) {
    // A task without an output fails at once, so the run ends right away.
    Add(FixtureKind::MovH264Aac);
    std::vector<TTerminateInfo> terminations;
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo& info) {
        terminations.push_back(info);
    };
    // Both terminations arrive before StartTask returns: the failed task's, then the run's.
    engine.StartTask(0);
    ASSERT_EQ(terminations.size(), 2u);
    EXPECT_TRUE(terminations[0].Failed);
    EXPECT_EQ(terminations[0].ErrorMessage, "At least one output file must be specified");
    // A TaskIndex of -1 marks the end of the run.
    EXPECT_EQ(terminations[1].TaskIndex, -1);

    auto refusal = [](const std::function<void()>& fn) { return Refusal(fn); };
    // Even after that run has ended, these calls are refused until ClearTasks.
    EXPECT_EQ(refusal([&] { engine.AddTask(FixturePath(FixtureKind::MovH264Aac), nullptr); }),
              "Cannot AddTask while working.");
    EXPECT_EQ(refusal([&] { engine.SetOutputFile(0, dir.Path("late.mp4"), nullptr); }),
              "Cannot SetOutputFile while working.");
    EXPECT_EQ(refusal([&] { engine.RemoveTask(0); }), "Cannot RemoveTask while working.");
    EXPECT_EQ(refusal([&] { engine.StartTask(0); }), "Cannot StartTask while working.");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("late.mp4")));
    // The refused calls neither created the output nor removed the task.
    EXPECT_EQ(engine.TasksCount(), 1);

    engine.ClearTasks();
    EXPECT_EQ(engine.TasksCount(), 0);
    // After ClearTasks, new tasks are accepted again and start from index 0.
    EXPECT_EQ(Add(FixtureKind::MovH264Aac), 0);
}

TEST_F(EngineComponentTest, ClearTasksIsRefusedWhileARunIsInProgress) {
    // The minute-long fixture keeps the run going while ClearTasks is tried.
    int task = Add(FixtureKind::Minute);
    TOutputOptions out;
    out.VideoCodec = "libx264";
    out.AudioCodec = "aac";
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("minute.mp4"), &out)) << engine.LastErrMsg();
    engine.StartTask(1);
    EXPECT_EQ(Refusal([&] { engine.ClearTasks(); }), "Cannot ClearTasks while working.");
    engine.Stop(true);
    // After Stop(true), ClearTasks runs without a refusal and empties the task list.
    EXPECT_EQ(Refusal([&] { engine.ClearTasks(); }), "");
    EXPECT_EQ(engine.TasksCount(), 0);
}

} // namespace
} // namespace kavlo::test
