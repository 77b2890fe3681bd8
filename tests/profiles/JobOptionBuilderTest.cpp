/*
 * Checks how BuildJobOptions turns a stored profile, a list row (zoom mode, crop, watermark,
 * picture adjustments) and a source description into the engine's output and input options, and
 * how output file names are chosen. Each JobOptionBuilderTest writes the format sections below
 * into a fresh temporary INI file, then runs one build per case through Build or a direct
 * BuildJobOptions call and compares the filled TOutputOptions fields and ExtOptions lines with
 * worked values. RecordingMessages records every message box and hands out queued answers, so a
 * test can require silence or one exact question. OutputNameTest points HOME and XDG_CONFIG_HOME
 * into its temporary folder so the default output folder is created there, and restores them
 * afterwards.
 */
#include <gtest/gtest.h>
#include <set>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RecordingMessages.h"
#include "core/IniFile.h"
#include "core/TempDir.h"
#include "profiles/JobOptionBuilder.h"

namespace kavlo {
namespace {

// Each section is looked up by the number passed as the job's code ("formatInfo" plus the code).
// Format names the device or container, FileExt its suffix, FrameRate the rates offered, whose
// highest value caps an "as source" rate (30 for 2603, 60 for 2100 and 2904). Only 2904 has
// NeverUpscale and OutputOptions, so only jobs built with that code carry the
// "movflags=+faststart" line. Codes used below with no section here (205, 2500, 2701, 4242)
// exercise the missing-section path.
const char* const kFormats = R"([formatInfo1]
Format=ipod
FileExt=mp4
[formatInfo403]
Format=PSP
[formatInfo502]
Format=ps3
[formatInfo2603]
Format=mp4
FrameRate=as source,10,12,15,20,23.976,24,25,29.97,30
[formatInfo2100]
Format=avi
FrameRate=as source,23.976,24,25,29.97,30,50,59.94,60
[formatInfo2200]
Format=ntsc-dvd
[formatInfo2201]
Format=PAL-DVD
[formatInfo2300]
Format=ntsc-svcd
[formatInfo2401]
Format=pal-vcd
[formatInfo2601]
Format=vob
[formatInfo1400]
Format=3gp
[formatInfo2608]
Format=dv
[formatInfo2904]
Format=mp4
NeverUpscale=1
OutputOptions=movflags=+faststart
FrameRate=as source,24,25,30,50,60
)";

// The three things one build fills: output options, input options, and the messages the build
// showed or asked.
struct Job {
    TOutputOptions out;
    TInputOptions in;
    test::RecordingMessages messages;
};

class JobOptionBuilderTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the temporary folder must exist before the
    // INI file path below is taken from it.
    test::TempDir dir;
    IniFile format{dir.Path("format.ini")};

    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before any build reads it.
    void SetUp() override { std::ofstream(format.FileName()) << kFormats; }

    // A video profile job with the given choices; the source is sw x sh at 900 kbit/s.
    void Build(Job& job, TProfileValues values, const TlvFilesRecord& record, int sw, int sh, int code = 2603,
               int videoStreams = 1) {
        // 900000 is the source bit rate in bit/s; every expectation of 900000 below ("as source",
        // "bit rate", a copy turned into a re-encode) is this value passed through.
        TSourceVideo source{videoStreams, sw, sh, 900000};
        BuildJobOptions(record, code, job.out, source, job.in, format, TProfileSettings(std::move(values)),
                        job.messages);
    }
    // A row with only the zoom mode and the four crop amounts set; every other field keeps
    // TlvFilesRecord's defaults.
    static TlvFilesRecord Zoom(const std::string& mode, int top = 0, int bottom = 0, int left = 0,
                               int right = 0) {
        TlvFilesRecord r;
        r.ZoomMode = mode;
        r.CropTop = top;
        r.CropBottom = bottom;
        r.CropLeft = left;
        r.CropRight = right;
        return r;
    }
};

TEST_F(JobOptionBuilderTest, ZoomModes) {
    struct Case {
        const char* name;
        TlvFilesRecord record;
        int sw, sh;
        const char* size; // "paraVideoSize"
        const char* frameSize;
        const char* aspect;
        const char* filters;
        int cropTop, cropBottom, cropLeft, cropRight;
    };
    // Worked letterbox numbers: 640x360 into 320x240 scales by width (half) to 320x180, leaving
    // (240-180)/2 = 30 rows above; 320x240 into 1280x720 scales by height to 960x720, leaving
    // (1280-960)/2 = 160 columns at the left. With the crop, 720x576 minus 8+8 rows is 720x560,
    // whose height 480 gives a 616-wide picture and (640-616)/2 = 12.
    const Case cases[] = {
        // Letterbox: fit the whole picture, black bands fill the rest.
        {"lbox down, bands top and bottom", Zoom("lbox"), 640, 360, "320x240", "320x180", "320:180",
         "pad=320:240:0:30", 0, 0, 0, 0},
        // The crop comes first: the cut picture (720x560) is what keeps its shape.
        {"lbox with crop", Zoom("lbox", 8, 8), 720, 576, "640x480", "616x480", "616:480", "pad=640:480:12:0",
         8, 8, 0, 0},
        {"lbox up, bands left and right", Zoom("lbox"), 320, 240, "1280x720", "960x720", "960:720",
         "pad=1280:720:160:0", 0, 0, 0, 0},
        {"lbox narrower and taller", Zoom("lbox"), 1920, 400, "1280x720", "1280x268", "1280:268",
         "pad=1280:720:0:226", 0, 0, 0, 0},
        {"lbox same size", Zoom("lbox"), 640, 480, "640x480", "640x480", "640:480", "pad=640:480:0:0", 0, 0,
         0, 0},
        {"lbox same shape", Zoom("lbox"), 1280, 960, "640x480", "640x480", "640:480", "pad=640:480:0:0", 0, 0,
         0, 0},
        // Full screen: stretch, with the user's crop.
        {"full", Zoom("full", 4, 6, 8, 10), 720, 576, "320x240", "320x240", "320:240", "", 4, 6, 8, 10},
        {"full without crop", Zoom("full"), 720, 576, "as source", "720x576", "720:576", "", 0, 0, 0, 0},
        // Pan and scan: cut the picture to 4:3 around its centre.
        {"pan wide", Zoom("pan"), 1920, 1080, "640x480", "640x480", "640:480", "", 0, 0, 240, 240},
        {"pan tall", Zoom("pan"), 720, 576, "640x480", "640x480", "640:480", "", 18, 18, 0, 0},
        {"pan portrait", Zoom("pan"), 360, 640, "320x240", "320x240", "320:240", "", 184, 186, 0, 0},
        {"pan wide with user crop", Zoom("pan", 2, 4, 100, 0), 1920, 1080, "640x480", "640x480", "640:480",
         "", 2, 4, 294, 194},
        {"pan already 4:3", Zoom("pan", 0, 0, 0, 0), 640, 480, "320x240", "320x240", "320:240", "", 0, 0, 0,
         0},
        // Centre: the picture in the middle of the profile's frame, black borders at the frame's
        // scale; its shape is kept.
        {"center bands left and right", Zoom("center"), 360, 640, "320x240", "136x240", "136:240",
         "pad=320:240:92:0:black", 0, 0, 0, 0},
        {"center bands top and bottom", Zoom("center"), 640, 360, "320x240", "320x180", "320:180",
         "pad=320:240:0:30:black", 0, 0, 0, 0},
        {"center down, bands top and bottom", Zoom("center"), 1280, 534, "640x480", "640x268", "640:268",
         "pad=640:480:0:106:black", 0, 0, 0, 0},
        {"center same size", Zoom("center"), 320, 240, "320x240", "320x240", "320:240",
         "pad=320:240:0:0:black", 0, 0, 0, 0},
        {"center odd source", Zoom("center"), 161, 121, "320x240", "320x240", "320:240",
         "pad=320:240:0:0:black", 0, 0, 0, 0},
        {"center large source", Zoom("center"), 3026, 1386, "640x480", "640x292", "640:292",
         "pad=640:480:0:94:black", 0, 0, 0, 0},
        {"center odd frame as source", Zoom("center"), 161, 121, "as source", "160x120", "160:120",
         "pad=160:120:0:0:black", 0, 0, 0, 0},
        // "As source" with a crop: the frame is the part kept, so the letterbox puts no bars back.
        {"lbox as source with the bars cut", Zoom("lbox", 70, 70), 960, 540, "as source", "960x400", "960:400",
         "pad=960:400:0:0", 70, 70, 0, 0},
        {"full as source with a crop", Zoom("full", 0, 0, 40, 40), 720, 576, "as source", "640x576", "640:576", "",
         0, 0, 40, 40},
        // Any other mode sets no geometry at all.
        {"unknown mode", Zoom(""), 640, 360, "320x240", "", "", "", 0, 0, 0, 0},
    };
    // Worked pan numbers: 1920x1080 at 4:3 keeps 1440 columns, cutting 240 each side; 360x640
    // keeps 270 rows, cutting 370, split as HalfOf(370) = 184 at the top and 186 at the bottom.
    // With the user's crop, 1820x1074 remains, 4:3 keeps 1432, and the 388 cut adds 194 to each
    // side: 100+194 = 294 left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        // Each case stores a readable size, so no frame size question may be asked.
        Build(job, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", c.size}}, c.record, c.sw, c.sh);
        // Worked centre numbers: 360x640 into 240 rows gives 136 columns and a pad of (320-136)/2
        // = 92; 3026x1386 into 640 columns gives 292 rows and (480-292)/2 = 94; the odd 161x121
        // "as source" frame comes out even as 160x120.
        EXPECT_EQ(job.out.FrameSize, c.frameSize);
        EXPECT_EQ(job.out.AspectRatio, c.aspect);
        EXPECT_EQ(job.out.VideoFilters, c.filters);
        // The crop fields hold the user's crop plus, for "pan", the part cut to reach 4:3;
        // letterbox and centre leave them at the user's values.
        EXPECT_EQ(job.out.CropTop, c.cropTop);
        EXPECT_EQ(job.out.CropBottom, c.cropBottom);
        EXPECT_EQ(job.out.CropLeft, c.cropLeft);
        EXPECT_EQ(job.out.CropRight, c.cropRight);
        // Silent means no message box was shown and no question asked.
        EXPECT_TRUE(job.messages.Silent());
    }
}

// A geometry filter is appended to filters already on the job with a comma; a mode that adds none
// leaves the string exactly as it was.
TEST_F(JobOptionBuilderTest, ExistingFiltersAreKept) {
    Job job;
    job.out.VideoFilters = "hflip";
    Build(job, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}}, Zoom("lbox"), 640, 360);
    EXPECT_EQ(job.out.VideoFilters, "hflip,pad=320:240:0:30");
    Job plain;
    plain.out.VideoFilters = "hflip";
    Build(plain, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}}, Zoom("full"), 640, 360);
    EXPECT_EQ(plain.out.VideoFilters, "hflip");
}

// In these cases the section decides the target: the DVD codes and "vob" give type 3, SVCD 2, VCD
// 1, plain mp4 0, while the norm is 2 for the NTSC sections, 1 for the PAL ones and 0 otherwise.
// The disc aspect follows the source's shape unless the user chose one, and a size or source that
// cannot carry 16:9 falls back to "4:3".
TEST_F(JobOptionBuilderTest, DiscTargetsAndAspect) {
    struct Case {
        int code;
        const char* encoder;
        const char* size;
        int sw, sh; // the source's size, square pixels
        int type, norm;
        const char* aspect;
        const char* fileFormat;
        const char* discAspect = ""; // the user's choice of DVD shape
    };
    // Expected fields per case: type, norm, aspect text, container name; only the "vob" section
    // sets FileFormat.
    const Case cases[] = {
        {2200, "mpeg2video", "720x480", 1280, 720, 3, 2, "16:9", ""},
        {2200, "mpeg2video", "720x480", 640, 480, 3, 2, "4:3", ""}, // a 4:3 source fills a 4:3 disc
        {2200, "mpeg2video", "720x480", 640, 480, 3, 2, "16:9", "", "16:9"},
        {2200, "mpeg2video", "720x480", 1280, 720, 3, 2, "4:3", "", "4:3"},
        {2200, "mpeg2video", "352x240", 1280, 720, 3, 2, "4:3", "", "16:9"}, // no 16:9 at that size
        {2200, "mpeg2video", "as source", 1280, 720, 3, 2, "4:3", ""},
        {2201, "mpeg2video", "720x576", 1920, 1080, 3, 1, "16:9", ""},
        {2201, "mpeg2video", "720x576", 720, 576, 3, 1, "4:3", ""},
        {2201, "mpeg2video", "720x480", 1920, 1080, 3, 1, "4:3", ""},
        {2300, "mpeg2video", "480x480", 720, 480, 2, 2, "4:3", ""}, // an SVCD stays an SVCD
        {2401, "mpeg1video", "352x288", 720, 480, 1, 1, "4:3", ""},
        {2601, "mpeg2video", "720x480", 720, 480, 3, 0, "", "vob"}, // MPEG-2 video means a DVD stream
        {2603, "mpeg4", "720x480", 720, 480, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.size + " from " + std::to_string(c.sw) + "x" +
                     std::to_string(c.sh) + " " + c.discAspect);
        Job job;
        // An empty zoom mode sets no geometry, so only the target fields, aspect and codec are
        // exercised here.
        Build(job,
              {{"paraVideoEncoder", c.encoder}, {"paraVideoSize", c.size}, {"paraDiscAspect", c.discAspect}},
              Zoom(""), c.sw, c.sh, c.code);
        EXPECT_EQ(job.out.TargetType, c.type);
        EXPECT_EQ(job.out.TargetNorm, c.norm);
        EXPECT_EQ(job.out.AspectRatio, c.aspect);
        EXPECT_EQ(job.out.FileFormat, c.fileFormat);
        EXPECT_EQ(job.out.VideoCodec, c.encoder);
    }
}

// The picture is fitted by the shape it is shown at: a source's pixels may be wide, and a disc
// frame is shown at 4:3 (or 16:9) whatever its pixel count. The aspect text tells the engine the
// pixel shape of the size it encodes.
TEST_F(JobOptionBuilderTest, ShownShapeOfSourceAndDiscFrame) {
    // Cases feed the source's shown aspect (dar) separately from its pixel size, so wide pixels
    // and disc frames of fixed shape can be traced.
    struct Case {
        const char* name;
        int code;
        const char* encoder;
        const char* size;
        const char* mode;
        int sw, sh;
        double dar; // shown aspect of the source, -1 unknown
        const char* frameSize;
        const char* aspect;
        const char* filters;
        int cropTop, cropBottom, cropLeft, cropRight;
        const char* discAspect = ""; // the user's choice of DVD shape
    };
    // 720*64 / (480*45) = 46080 / 21600, about 2.133; a 320-wide frame then holds 320/2.133 = 150
    // rows, stored even as 152, and the pad is (240-152)/2 = 44.
    const double wide = 720.0 * 64 / (480.0 * 45); // 720x480 with 64:45 pixels, shown 32:15
    // Worked disc numbers: a 4:3 picture in a 720x480 frame shown 16:9 takes 720*(4/3)/(16/9) =
    // 540 columns, padded by 90; a 16:9 picture in a frame shown 4:3 takes three quarters of its
    // rows (240 to 180, 480 to 360), padded by 30 or 60. For the panned 64:45 source, 4:3 of 480
    // rows is 640 shown columns, 450 source pixels, so 270 are cut as 134 and 136.
    const Case cases[] = {
        {"64:45 pixels letterboxed", 2603, "mpeg4", "320x240", "lbox", 720, 480, wide, "320x152", "320:152",
         "pad=320:240:0:44", 0, 0, 0, 0},
        {"64:45 pixels centred", 2603, "mpeg4", "320x240", "center", 720, 480, wide, "320x152", "320:152",
         "pad=320:240:0:44:black", 0, 0, 0, 0},
        {"64:45 pixels panned", 2603, "mpeg4", "320x240", "pan", 720, 480, wide, "320x240", "320:240", "", 0,
         0, 134, 136},
        {"64:45 pixels stretched on request", 2603, "mpeg4", "320x240", "full", 720, 480, wide, "320x240",
         "320:240", "", 0, 0, 0, 0},
        {"unknown shape counts as square", 2603, "mpeg4", "320x240", "lbox", 640, 360, -1, "320x180",
         "320:180", "pad=320:240:0:30", 0, 0, 0, 0},
        // NTSC DVD: 704x480 is shown 4:3, 720x480 16:9.
        {"4:3 into a 4:3 DVD frame", 2200, "mpeg2video", "704x480", "lbox", 320, 240, 4.0 / 3, "704x480",
         "4:3", "pad=704:480:0:0", 0, 0, 0, 0},
        {"4:3 into a 16:9 DVD frame when asked", 2200, "mpeg2video", "720x480", "lbox", 320, 240, 4.0 / 3,
         "540x480", "4:3", "pad=720:480:90:0", 0, 0, 0, 0, "16:9"},
        {"4:3 fills a full-width DVD frame", 2200, "mpeg2video", "720x480", "lbox", 320, 240, 4.0 / 3, "720x480",
         "4:3", "pad=720:480:0:0", 0, 0, 0, 0},
        {"16:9 into a 4:3 DVD frame", 2200, "mpeg2video", "352x240", "lbox", 1280, 720, 16.0 / 9, "352x180",
         "16:9", "pad=352:240:0:30", 0, 0, 0, 0},
        {"DVD full screen", 2201, "mpeg2video", "720x576", "full", 1280, 720, 16.0 / 9, "720x576", "16:9", "",
         0, 0, 0, 0},
        {"VCD full screen", 2401, "mpeg1video", "352x288", "full", 640, 360, 16.0 / 9, "352x288", "4:3", "",
         0, 0, 0, 0},
        {"SVCD pan and scan", 2300, "mpeg2video", "480x480", "pan", 1920, 1080, 16.0 / 9, "480x480", "4:3",
         "", 0, 0, 240, 240},
        {"DV frame shown 4:3", 2608, "dvvideo", "720x480", "lbox", 640, 360, 16.0 / 9, "720x360", "16:9",
         "pad=720:480:0:60", 0, 0, 0, 0},
        {"SVCD centred", 2300, "mpeg2video", "480x480", "center", 1920, 1080, 16.0 / 9, "480x360", "16:9",
         "pad=480:480:0:60:black", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        // The fifth field is the shown aspect; -1 marks it unknown, and the "unknown shape" case
        // shows it is then treated as square pixels.
        TSourceVideo source{1, c.sw, c.sh, 900000, c.dar};
        TlvFilesRecord record;
        record.ZoomMode = c.mode;
        BuildJobOptions(record, c.code, job.out, source, job.in, format,
                        TProfileSettings({{"paraVideoEncoder", c.encoder},
                                          {"paraVideoSize", c.size},
                                          {"paraDiscAspect", c.discAspect}}),
                        job.messages);
        EXPECT_EQ(job.out.FrameSize, c.frameSize);
        EXPECT_EQ(job.out.AspectRatio, c.aspect);
        EXPECT_EQ(job.out.VideoFilters, c.filters);
        EXPECT_EQ(job.out.CropTop, c.cropTop);
        EXPECT_EQ(job.out.CropBottom, c.cropBottom);
        EXPECT_EQ(job.out.CropLeft, c.cropLeft);
        EXPECT_EQ(job.out.CropRight, c.cropRight);
    }
}

// The preset is "libx264-" plus the section's Format in lower case, while FileFormat keeps the
// Format as written ("PSP"); in these cases only ipod, PSP and 3gp set a container name, and an
// encoder name not matched exactly gives an empty codec.
TEST_F(JobOptionBuilderTest, CodecsPresetsAndContainer) {
    struct Case {
        int code;
        const char* encoder;
        const char* codec;
        const char* preset;
        const char* fileFormat;
    };
    const Case cases[] = {
        {1, "libx264", "libx264", "libx264-ipod", "ipod"},
        {403, "libx264", "libx264", "libx264-psp", "PSP"}, // the container name as written
        {502, "libx264", "libx264", "libx264-ps3", ""},
        {2603, "libx264", "libx264", "libx264-medium", ""}, // no device: the encoder's balanced defaults
        {4242, "libx264", "libx264", "libx264-medium", ""}, // no section: Format "null"
        {1400, "3gp", "", "", "3gp"},                    // the container's own codec
        {2603, "wmv3", "", "", ""},
        {2603, "libxvid", "libxvid", "", ""},
        {2603, "MPEG4", "", "", ""}, // names are exact
    };
    for (const Case& c : cases) {
        // Video must stay enabled for every encoder, including those whose codec comes out empty.
        SCOPED_TRACE(std::to_string(c.code) + " " + c.encoder);
        Job job;
        Build(job, {{"paraVideoEncoder", c.encoder}, {"paraVideoSize", "352x288"}}, Zoom("full"), 352, 288,
              c.code);
        EXPECT_EQ(job.out.VideoCodec, c.codec);
        EXPECT_EQ(job.out.VideoPreset, c.preset);
        EXPECT_EQ(job.out.FileFormat, c.fileFormat);
        EXPECT_FALSE(job.out.DisableVideo);
    }
}

// The option lines of a job, one per entry, for looking one up.
std::set<std::string> Lines(const std::string& options) {
    std::set<std::string> out;
    size_t at = 0;
    while (at <= options.size()) {
        const size_t end = std::min(options.find('\n', at), options.size());
        out.insert(options.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A quality number replaces the bit rate in the encoder's own terms (clamped to its scale);
// "bit rate" keeps the rate; the speed name becomes the encoder's preset value; fixed lines (tag,
// pixel format, profile) come with the encoder whatever the rate.
TEST_F(JobOptionBuilderTest, QualitySpeedAndEncoderRows) {
    // Worked mappings from the cases: SVT-AV1 quality 0 becomes crf=1 and 70 becomes crf=63; speed
    // "fastest" becomes x265's ultrafast, "faster" SVT-AV1's preset=10 and "fast" VP9's
    // cpu-used=3; an empty speed writes no preset line; "bit rate" keeps the source's 900000 and
    // writes no crf.
    struct Case {
        const char* encoder;
        const char* quality;
        const char* speed;
        const char* codec;
        // Lines that must be present in ExtOptions; the next field lists lines that must not be.
        std::vector<const char*> lines; // each must be among the job's option lines
        std::vector<const char*> absent;
        // -1 where a quality number replaced the rate; 900000 where the source's rate was kept, as
        // for ProRes and DNxHR, which take a profile line instead of crf.
        int bitrate; // -1: none set
    };
    const Case cases[] = {
        {"libx264", "23", "faster", "libx264", {"crf=23", "preset=faster", "level=40"}, {}, -1},
        {"libx264", "bit rate", "slow", "libx264", {"preset=slow"}, {"crf=23"}, 900000},
        {"libx265", "26", "fastest", "libx265", {"crf=26", "preset=ultrafast", "vtag=hvc1", "pix_fmt=yuv420p"}, {}, -1},
        {"libx265_10bit", "22", "medium", "libx265", {"crf=22", "preset=medium", "pix_fmt=yuv420p10le"}, {}, -1},
        {"libsvtav1", "0", "faster", "libsvtav1", {"crf=1", "preset=10"}, {}, -1},
        {"libsvtav1", "70", "", "libsvtav1", {"crf=63"}, {"preset=10"}, -1},
        {"libvpx-vp9", "31", "fast", "libvpx-vp9", {"crf=31", "b=0", "cpu-used=3", "row-mt=1"}, {}, -1},
        {"libvpx-vp9", "bit rate", "warp", "libvpx-vp9", {"row-mt=1"}, {"b=0"}, 900000},
        {"prores_hq", "20", "fast", "prores_ks", {"profile=hq", "pix_fmt=yuv422p10le"}, {"crf=20"}, 900000},
        {"dnxhr_sq", "", "", "dnxhd", {"profile=dnxhr_sq"}, {}, 900000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.quality + " " + c.speed);
        Job job;
        // Code 2904 is used so that every case also carries that section's OutputOptions line, and
        // its FrameRate list and NeverUpscale apply.
        Build(job,
              {{"paraVideoEncoder", c.encoder},
               {"paraVideoSize", "1920x1080"},
               {"paraVideoBitRate", "as source"},
               {"paraQuality", c.quality},
               {"paraSpeed", c.speed}},
              Zoom("lbox"), 1920, 1080, 2904);
        EXPECT_EQ(job.out.VideoCodec, c.codec);
        EXPECT_EQ(job.out.VideoBitrate, c.bitrate);
        const std::set<std::string> lines = Lines(job.out.ExtOptions);
        // The section's OutputOptions reach ExtOptions whatever the encoder, quality or speed.
        EXPECT_TRUE(lines.count("movflags=+faststart")) << job.out.ExtOptions;
        for (const char* line : c.lines)
            EXPECT_TRUE(lines.count(line)) << line << " missing from\n" << job.out.ExtOptions;
        for (const char* line : c.absent)
            EXPECT_FALSE(lines.count(line)) << line << " in\n" << job.out.ExtOptions;
    }
}

// A profile whose size is the largest it makes scales a bigger picture down into it whole, in
// its shape, and leaves a smaller one as it is; frame rates "as source" stop at its highest.
TEST_F(JobOptionBuilderTest, LargestSizeNeverScalesUp) {
    // Worked sizes into a 1920x1080 limit: 3840x2160 halves to 1920x1080; upright 1080x1920 keeps
    // 1080 rows and 607.5 columns, stored as 608; 4096x1716 keeps 1920 columns and about 804 rows;
    // 720x576 shown 16:9 becomes 1024x576. 640x360 stays as it is.
    struct Case {
        int sw, sh;
        double sourceAspect; // shown shape, 0: square pixels
        const char* size;
        double fps;
        // Empty means the source's rate is kept; 120 fps is cut to "60", the highest rate in this
        // section's list.
        const char* frameRate;
    };
    const Case cases[] = {
        {3840, 2160, 0, "1920x1080", 30, ""},
        {640, 360, 0, "640x360", 120, "60"},
        {1080, 1920, 0, "608x1080", 59.94, ""},
        {720, 576, 16.0 / 9, "1024x576", 25, ""}, // wide pixels shown square
        {4096, 1716, 0, "1920x804", 24, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
        Job job;
        // The rate and shown aspect are set after brace initialisation, so the first four fields
        // keep their order.
        TSourceVideo source{1, c.sw, c.sh, 900000};
        source.FrameRate = c.fps;
        source.DisplayAspectRatio = c.sourceAspect;
        BuildJobOptions(Zoom("lbox"), 2904, job.out, source, job.in, format,
                        TProfileSettings({{"paraVideoEncoder", "libx264"},
                                          {"paraVideoSize", "1920x1080"},
                                          {"paraFrameRate", "as source"},
                                          {"paraQuality", "23"}}),
                        job.messages);
        EXPECT_EQ(job.out.FrameSize, c.size);
        EXPECT_EQ(job.out.FrameRate, c.frameRate);
        // The frame is the picture's own shape: no bands.
        std::string frame = c.size;
        // Turns "WxH" into "W:H" so the expected pad text can be built from the frame size.
        frame[frame.find('x')] = ':';
        EXPECT_EQ(job.out.VideoFilters, "pad=" + frame + ":0:0");
    }
}

TEST_F(JobOptionBuilderTest, TextSubtitlesGoIntoTheMp4FamilyAsTimedText) {
    const struct {
        int code;
        const char* subtitleCodec;
    } cases[] = {{2603, "mov_text"}, {1, "mov_text"}, {2100, ""}, {2500, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Job job;
        Build(job, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "320x240"}}, Zoom("full"), 320, 240, c.code);
        EXPECT_EQ(job.out.SubtitleCodec, c.subtitleCodec);
    }
}

TEST_F(JobOptionBuilderTest, H264LevelAndRateLimits) {
    struct Case {
        const char* what;
        int code;
        TProfileValues values;
        const char* level;
        int maxRate, bufSize;
    };
    // Device tuning values stored in kbit/s (peak, buffer) and a device level as a number such as
    // 30.
    const TProfileValues ipod = {{"paraMaxBitrate", "1500"}, {"paraBufferSize", "2000"}, {"paraLevel", "30"}};
    // Appends the extra pairs after the base ones, keeping order; the base is taken by value so
    // the shared ipod list is not changed.
    auto with = [](TProfileValues base, TProfileValues more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // Worked values: 320x240 at 29.97 and 768 kbit/s needs level 1.3, whose peak of 768 lowers the
    // stored 1500, so MaxRate is 768*1000; code 502 caps 1080p, which needs 4.0, at its device
    // level 3.1; with nothing stored, level 3.1's own 14000 kbit/s fills both limits; code 2603
    // sets no peak or buffer at all.
    const Case cases[] = {
        {"small iPod picture: level 1.3 and its peak", 1,
         with(ipod, {{"paraVideoSize", "320x240"}, {"paraVideoBitRate", "768"}, {"paraFrameRate", "29.97"}}),
         "level=13", 768000, 2000000},
        {"a device's peak below the chosen rate gives way to it",
         205,
         {{"paraVideoSize", "1280x720"},
          {"paraVideoBitRate", "5000"},
          {"paraFrameRate", "23.976"},
          {"paraMaxBitrate", "1500"},
          {"paraBufferSize", "4000"},
          {"paraLevel", "31"}},
         "level=31",
         5000000,
         4000000},
        {"no device: no peak, whatever the stored values say",
         2603,
         {{"paraVideoSize", "1920x1080"},
          {"paraVideoBitRate", "8000"},
          {"paraFrameRate", "59.94"},
          {"paraMaxBitrate", "1500"},
          {"paraBufferSize", "4000"}},
         "level=42",
         -1,
         -1},
        {"the device's level is the ceiling",
         502,
         {{"paraVideoSize", "1920x1080"},
          {"paraVideoBitRate", "3000"},
          {"paraFrameRate", "29.97"},
          {"paraMaxBitrate", "3500"},
          {"paraBufferSize", "4000"},
          {"paraLevel", "31"}},
         "level=31",
         3500000,
         4000000},
        {"no stored tuning values: the level's own limits",
         205,
         {{"paraVideoSize", "1280x720"},
          {"paraVideoBitRate", "as source"},
          {"paraFrameRate", "23.976"},
          {"paraLevel", "31"}},
         "level=31",
         14000000,
         14000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        // An existing option is kept first and the build's lines follow it, one per line, in the
        // fixed order checked below.
        job.out.ExtOptions = "flags=+psnr";
        Build(job, with({{"paraVideoEncoder", "libx264"}}, c.values), Zoom("full"), 640, 480, c.code);
        EXPECT_EQ(job.out.ExtOptions,
                  std::string("flags=+psnr\nmap_meta_data=0:0\n") + c.level + "\npix_fmt=yuv420p");
        EXPECT_EQ(job.out.MaxRate, c.maxRate);
        EXPECT_EQ(job.out.BufSize, c.bufSize);
        // libx264 jobs never set the rate tolerance; the presets carry it.
        EXPECT_EQ(job.out.VideoBitrateTolerance, -1); // the presets set libx264's
    }

    // With the source's frame rate, the source's rate decides (720p at 60 frames a second needs
    // 3.2) up to the highest rate the profile offers.
    const struct {
        // Each row: section code, the source's frame rate, the expected FrameRate text (empty:
        // source rate kept) and the full ExtOptions.
        int code;
        double rate;
        const char* frameRate;
        const char* extOptions;
    } rates[] = {
        {2100, 60.0, "", "map_meta_data=0:0\nlevel=32\npix_fmt=yuv420p"},
        {2100, 120.0, "60", "map_meta_data=0:0\nlevel=32\npix_fmt=yuv420p"},
        {2603, 60.0, "30", "map_meta_data=0:0\nlevel=31\npix_fmt=yuv420p"},
        {2603, 13.67, "", "map_meta_data=0:0\nlevel=31\npix_fmt=yuv420p"},
    };
    // 720p at 60 needs level 3.2 when that rate is kept or capped to 60 (2100), but only 3.1 when
    // 2603 caps it to "30"; a slow 13.67 fps source stays as it is.
    for (const auto& r : rates) {
        SCOPED_TRACE(testing::Message() << r.code << " at " << r.rate);
        Job job;
        TSourceVideo source{1, 1280, 720, 900000};
        source.FrameRate = r.rate;
        BuildJobOptions(Zoom("full"), r.code, job.out, source, job.in, format,
                        TProfileSettings({{"paraVideoEncoder", "libx264"},
                                          {"paraVideoSize", "as source"},
                                          {"paraVideoBitRate", "4000"},
                                          {"paraFrameRate", "as source"}}),
                        job.messages);
        EXPECT_EQ(job.out.FrameRate, r.frameRate);
        EXPECT_EQ(job.out.ExtOptions, r.extOptions);
    }
}

// In these cases the tolerance is a quarter of the rate in bit/s: 128 kbit/s gives 32000, 6000
// gives 1500000 and "as source" 900000/4 = 225000, while "0" sets no rate and so no tolerance
// (-1).
TEST_F(JobOptionBuilderTest, RateToleranceOfTheLibrariesOwnEncoders) {
    struct Case {
        const char* encoder;
        const char* bitRate;
        int tolerance;
    };
    for (const Case& c :
         {Case{"h263", "128", 32000}, Case{"mpeg4", "768", 192000}, Case{"mpeg2video", "6000", 1500000},
          Case{"flv", "384", 96000}, Case{"mpeg4", "as source", 225000}, Case{"mpeg4", "0", -1}}) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.bitRate);
        Job job;
        Build(
            job,
            {{"paraVideoEncoder", c.encoder}, {"paraVideoSize", "176x144"}, {"paraVideoBitRate", c.bitRate}},
            Zoom("full"), 176, 144, 1400);
        EXPECT_EQ(job.out.VideoBitrateTolerance, c.tolerance);
        EXPECT_EQ(job.out.MaxRate, -1);
        // No peak or level is written for these encoders; only the source's metadata line.
        EXPECT_EQ(job.out.ExtOptions, "map_meta_data=0:0"); // the source's tags, no H.264 limits
    }
}

// In these cases a size equal to a listed H.263 size stays, 176x144 and 352x288 among them;
// 320x200 and 177x100 become 352x288, 400x300 and 800x600 become 704x576, and 100x80 is kept
// unchanged.
TEST_F(JobOptionBuilderTest, H263Sizes) {
    struct Case {
        const char* size;
        const char* frameSize;
    };
    for (const Case& c : {Case{"320x200", "352x288"}, Case{"176x144", "176x144"}, Case{"352x288", "352x288"},
                          Case{"400x300", "704x576"}, Case{"800x600", "704x576"}, Case{"100x80", "100x80"},
                          Case{"177x100", "352x288"}}) {
        SCOPED_TRACE(c.size);
        Job job;
        Build(job, {{"paraVideoEncoder", "h263"}, {"paraVideoSize", c.size}}, Zoom("full"), 640, 480, 1400);
        EXPECT_EQ(job.out.FrameSize, c.frameSize);
    }
    // Other codecs keep any size.
    Job job;
    Build(job, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x200"}}, Zoom("full"), 640, 480);
    EXPECT_EQ(job.out.FrameSize, "320x200");
}

// A missing or unreadable size ("x240", "640x", "big") asks one Yes/No question: Yes takes
// 320x240, No the source's 640x360. "as source" and sizes with a part that is no number ask
// nothing and use the source's value for that part, so "400xb" and "400x300x2" both come out
// 400x360.
TEST_F(JobOptionBuilderTest, FrameSizeTextAndQuestion) {
    struct Case {
        const char* size; // nullptr: not stored
        TMsgResult answer;
        bool asked;
        const char* frameSize;
    };
    const Case cases[] = {
        {nullptr, TMsgResult::mrYes, true, "320x240"},  {nullptr, TMsgResult::mrNo, true, "640x360"},
        {"x240", TMsgResult::mrYes, true, "320x240"},   {"640x", TMsgResult::mrNo, true, "640x360"},
        {"big", TMsgResult::mrYes, true, "320x240"},    {"as source", TMsgResult::mrYes, false, "640x360"},
        {"axb", TMsgResult::mrYes, false, "640x360"}, // parts that are no numbers take the source's
        {"400xb", TMsgResult::mrYes, false, "400x360"}, {"400x300x2", TMsgResult::mrYes, false, "400x360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size ? c.size : "(none)");
        Job job;
        // An answer is queued in every case; it is consumed only where a question is asked.
        job.messages.answers.push_back(c.answer);
        TProfileValues values{{"paraVideoEncoder", "mpeg4"}};
        if (c.size)
            values.emplace_back("paraVideoSize", c.size);
        Build(job, values, Zoom("full"), 640, 360);
        EXPECT_EQ(job.out.FrameSize, c.frameSize);
        if (c.asked) {
            ASSERT_EQ(job.messages.boxes.size(), 1u);
            EXPECT_EQ(job.messages.boxes[0].Text, "Error output Video Size.Use the default size 320x240?");
            EXPECT_EQ(job.messages.boxes[0].Caption, "Warning");
            EXPECT_EQ(job.messages.boxes[0].Buttons, TMsgButtons::mbYesNo);
            EXPECT_EQ(job.messages.boxes[0].Icon, TMsgIcon::miQuestion);
        } else {
            EXPECT_TRUE(job.messages.boxes.empty());
        }
    }
}

// Worked rates: an unstored rate counts as 512, giving 512000; "1000.5" and "as source" both give
// the source's 900000; "0" and "-5" leave the rate unset (-1); 9999999 kbit/s is beyond int once
// multiplied by 1000 and comes out as INT32_MAX. An unstored frame rate gives "29.97", while "0",
// "abc" and "as source" give "".
TEST_F(JobOptionBuilderTest, VideoRatesAndSourceWithoutVideo) {
    struct Case {
        const char* bitRate; // nullptr: not stored (512)
        int videoBitrate;
        const char* frameRate; // nullptr: not stored (29.97)
        const char* outRate;
    };
    const Case cases[] = {
        {nullptr, 512000, nullptr, "29.97"},
        {"1500", 1500000, "25", "25"},
        {"1000.5", 900000, "as source", ""},
        {"as source", 900000, "0", ""},
        {"0", -1, "abc", ""},
        {"-5", -1, "23.976", "23.976"},
        {"9999999", INT32_MAX, "30", "30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitRate ? c.bitRate : "(none)");
        Job job;
        TProfileValues values{{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}};
        if (c.bitRate)
            values.emplace_back("paraVideoBitRate", c.bitRate);
        if (c.frameRate)
            values.emplace_back("paraFrameRate", c.frameRate);
        Build(job, values, Zoom("lbox"), 640, 480);
        EXPECT_EQ(job.out.VideoBitrate, c.videoBitrate);
        EXPECT_EQ(job.out.FrameRate, c.outRate);
    }
    // A source without video: the video is switched off and nothing about its picture is set,
    // but the audio still is.
    Job job;
    // No video streams and an unknown size (-1 by -1): the picture fields must keep their unset
    // values while the audio encoder still applies.
    Build(job, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}, {"paraAudioEncoder", "libfaac"}},
          Zoom("lbox"), -1, -1, 2603, 0);
    EXPECT_TRUE(job.out.DisableVideo);
    EXPECT_EQ(job.out.VideoCodec, "mpeg4");
    EXPECT_EQ(job.out.FrameSize, "");
    EXPECT_EQ(job.out.VideoFilters, "");
    EXPECT_EQ(job.out.VideoBitrate, -1);
    EXPECT_EQ(job.out.CropTop, -1);
    EXPECT_EQ(job.out.AudioCodec, "libfaac");
    EXPECT_TRUE(job.messages.Silent());
}

// Audio rates are stored in kbit/s with decimals: "12.2" gives 12200 and "0.0015" gives 1.5,
// rounded to 2. In these cases an empty or blank encoder disables audio, "libamr_nb" becomes
// "libopencore_amrnb", a volume of 256 comes out as -1 while other values pass through, and
// channel or rate texts of "as source", "-1", "0" or "x" give -1.
TEST_F(JobOptionBuilderTest, AudioOfVideoProfiles) {
    struct Case {
        const char* encoder; // nullptr: not stored
        const char* channels;
        const char* sampleRate;
        const char* bitRate;
        const char* volume;
        const char* codec;
        bool disabled;
        int outChannels, outRate, outBitrate, outVolume;
    };
    const Case cases[] = {
        {"libfaac", "2", "44100", "12.2", "384", "libfaac", false, 2, 44100, 12200, 384},
        {"libamr_nb", "1", "8000", "4.75", "256", "libopencore_amrnb", false, 1, 8000, 4750, -1},
        {"libmp3lame", "as source", "as source", "as source", "64", "libmp3lame", false, -1, -1, -1, 64},
        {"", "2", "0", "", "256", "", true, 2, -1, -1, -1},
        {nullptr, "2", "48000", "0.0004", nullptr, "", true, 2, 48000, -1, -1},
        {"  ", "-1", "x", "128", "1024", "  ", true, -1, -1, 128000, 1024},
        {"ac3", "6", "48000", "0.0005", "256", "ac3", false, 6, 48000, -1, -1}, // 0.5 rounds to even: 0
        {"ac3", "6", "48000", "0.0015", "256", "ac3", false, 6, 48000, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoder ? c.encoder : "(none)") + " " + c.bitRate);
        Job job;
        TProfileValues values{{"paraVideoEncoder", "mpeg4"},
                              {"paraVideoSize", "320x240"},
                              {"paraChannel", c.channels},
                              {"paraSampleRate", c.sampleRate},
                              {"paraAudioBitRate", c.bitRate}};
        if (c.encoder)
            values.emplace_back("paraAudioEncoder", c.encoder);
        if (c.volume)
            values.emplace_back("paraVolume", c.volume);
        Build(job, values, Zoom("full"), 320, 240);
        EXPECT_EQ(job.out.AudioCodec, c.codec);
        EXPECT_EQ(job.out.DisableAudio, c.disabled);
        EXPECT_EQ(job.out.AudioChannels, c.outChannels);
        EXPECT_EQ(job.out.AudioSampleRate, c.outRate);
        EXPECT_EQ(job.out.AudioBitrate, c.outBitrate);
        EXPECT_EQ(job.out.Volume, c.outVolume);
        // Video profiles add nothing to the input options; audio-only profiles add "vn=1" there.
        EXPECT_EQ(job.in.ExtOptions, "");
    }
    Job job;
    // A volume that is no number ends the build with TConvertError instead of falling back.
    EXPECT_THROW(Build(job, {{"paraVideoEncoder", "mpeg4"}, {"paraVolume", "loud"}}, Zoom("full"), 320, 240),
                 TConvertError);
}

// A copying profile leaves the streams alone, so none of the settings that need decoding reach
// the engine; a row that crops, draws or adjusts the picture has its video re-encoded and says so.
TEST_F(JobOptionBuilderTest, CopiedStreams) {
    // VideoCopyNotice lists the reasons a copy must be re-encoded; with a reason, the video
    // becomes libx264 at the source's size (640x360, or 640x320 after 20+20 cropped rows) and the
    // source's rate.
    struct Case {
        const char* name;
        TlvFilesRecord record;
        const char* videoCodec;
        const char* notice;
        const char* frameSize;
    };
    TlvFilesRecord watermark;
    watermark.WatermarkText = "(c) me";
    TlvFilesRecord adjusted;
    adjusted.Brightness = 300;
    // Crop and logo together: the notice names both, crop first.
    TlvFilesRecord both = Zoom("lbox", 20, 20, 0, 0);
    both.WatermarkImageFile = "logo.png";
    const Case cases[] = {
        {"untouched", Zoom("lbox"), "copy", "", ""},
        {"watermark", watermark, "libx264", "video re-encoded: watermark", "640x360"},
        {"adjusted", adjusted, "libx264", "video re-encoded: picture adjustments", "640x360"},
        {"crop and logo", both, "libx264", "video re-encoded: crop, watermark", "640x320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        Build(job,
              {{"paraVideoEncoder", "copy"},
               {"paraVideoSize", "320x240"},
               {"paraVideoBitRate", "512"},
               {"paraFrameRate", "25"},
               {"paraAudioEncoder", "copy"},
               {"paraSampleRate", "44100"},
               {"paraChannel", "1"},
               {"paraVolume", "512"}},
              c.record, 640, 360);
        EXPECT_EQ(VideoCopyNotice(c.record), c.notice);
        EXPECT_EQ(job.out.VideoCodec, c.videoCodec);
        EXPECT_EQ(job.out.FrameSize, c.frameSize);
        EXPECT_EQ(job.out.FrameRate, "");
        EXPECT_EQ(job.out.VideoFilters, "");
        // An empty notice means the video is copied, so no rate is set; otherwise the source's
        // 900000 is kept.
        EXPECT_EQ(job.out.VideoBitrate, *c.notice ? 900000 : -1);
        EXPECT_EQ(job.out.SubtitleCodec, "copy");
        // The sound is copied whatever the row holds: its rate, channels and level stay.
        EXPECT_EQ(job.out.AudioCodec, "copy");
        EXPECT_EQ(job.out.AudioSampleRate, -1);
        EXPECT_EQ(job.out.AudioChannels, -1);
        EXPECT_EQ(job.out.Volume, -1);
        // Copying with a stored size of 320x240 asks no frame size question.
        EXPECT_TRUE(job.messages.Silent());
    }
}

// With no stored values at all, the audio falls back to AAC at 2 channels, 44100 Hz and 128
// kbit/s, and the input gets "vn=1" so the video is not read.
TEST_F(JobOptionBuilderTest, AudioOnlyProfiles) {
    {
        // No stored encoder: AAC by default; the video and subtitles are switched off.
        Job job;
        Build(job, {}, Zoom("lbox"), 640, 360, 2701);
        EXPECT_EQ(job.out.AudioCodec, "libfaac");
        EXPECT_EQ(job.out.AudioChannels, 2);
        EXPECT_EQ(job.out.AudioSampleRate, 44100);
        EXPECT_EQ(job.out.AudioBitrate, 128000);
        EXPECT_EQ(job.out.Volume, -1);
        EXPECT_EQ(job.in.ExtOptions, "vn=1");
        EXPECT_TRUE(job.out.DisableVideo);
        EXPECT_TRUE(job.out.DisableSubtitle);
        EXPECT_FALSE(job.out.DisableAudio);
        EXPECT_EQ(job.out.FrameSize, "");
        EXPECT_EQ(job.out.VideoFilters, "");
        EXPECT_EQ(job.out.VideoBitrate, -1);
        EXPECT_TRUE(job.messages.Silent()); // no frame size question
    }
    {
        Job job;
        // An existing input option is kept, and "vn=1" is appended on a new line after it.
        job.in.ExtOptions = "probesize=5000000";
        Build(job,
              {{"paraVideoEncoder", " "},
               {"paraAudioEncoder", "libamr_nb"},
               {"paraChannel", "0"},
               {"paraAudioBitRate", "12.2"},
               {"paraVolume", "512"}},
              Zoom("lbox"), 640, 360, 2201);
        // Unlike in a video profile, libamr_nb keeps its name, and "0" channels gives -1.
        EXPECT_EQ(job.out.AudioCodec, "libamr_nb"); // no replacement here
        EXPECT_EQ(job.out.AudioChannels, -1);
        EXPECT_EQ(job.out.AudioBitrate, 12200);
        EXPECT_EQ(job.out.Volume, 512);
        EXPECT_EQ(job.in.ExtOptions, "probesize=5000000\nvn=1");
        // The disc target still applies.
        EXPECT_EQ(job.out.TargetType, 3);
        EXPECT_EQ(job.out.AspectRatio, "4:3");
    }
}

// RoundHalfEven sends halves to the even neighbour and NaN to 0; EvenOf drops an odd value toward
// zero (7 to 6, -3 to -2); HalfOf halves and then does the same, so 62 gives 31 then 30 and -6
// gives -3 then -2.
TEST(RoundingTest, HalvesGoToEven) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(180.4), 180);
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
    EXPECT_EQ(EvenOf(7), 6);
    EXPECT_EQ(EvenOf(-3), -2);
    EXPECT_EQ(HalfOf(60), 30);
    EXPECT_EQ(HalfOf(62), 30);
    EXPECT_EQ(HalfOf(-6), -2);
}

class OutputNameTest : public ::testing::Test {
protected:
    test::TempDir dir;
    IniFile settings{dir.Path("settings.ini")};
    test::RecordingMessages messages;
    // The user's HOME at start, restored in TearDown.
    std::string home;

    void SetUp() override {
        // The default output folder lives under the user's videos folder: point it into the
        // test's own folder.
        if (const char* h = std::getenv("HOME"))
            home = h;
        // The third argument 1 overwrites any existing value, so the default folder is resolved
        // under the temporary root.
        setenv("HOME", dir.Root().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.Path("config").c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    // Creates a one-byte file so a name counts as taken.
    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
};

// Names are the source's stem plus "_(new)" and the new suffix; a taken name moves on to
// "_(new_1)", "_(new_2)" and so on, and the missing output folder is created on the first call.
TEST_F(OutputNameTest, FreshNamesNeverExistingFiles) {
    const std::string out = dir.Path("out");
    settings.WriteString("settings", "OutPutDir", out);
    const std::string source = dir.Path("media/clip.mov");

    // The folder is made when missing.
    EXPECT_EQ(MakeOutputFileName(source, ".mp4", settings, messages), out + "/clip_(new).mp4");
    EXPECT_TRUE(std::filesystem::is_directory(out));
    Touch(out + "/clip_(new).mp4");
    EXPECT_EQ(MakeOutputFileName(source, ".mp4", settings, messages), out + "/clip_(new_1).mp4");
    Touch(out + "/clip_(new_1).mp4");
    EXPECT_EQ(MakeOutputFileName(source, ".mp4", settings, messages), out + "/clip_(new_2).mp4");
    // Another suffix is another name; a folder or a dangling link in the way counts as taken.
    EXPECT_EQ(MakeOutputFileName(source, ".avi", settings, messages), out + "/clip_(new).avi");
    // A directory and a link to a missing target both occupy a name even though neither is a
    // regular file.
    std::filesystem::create_directory(out + "/clip_(new).avi");
    std::filesystem::create_symlink(out + "/nowhere", out + "/clip_(new_1).avi");
    EXPECT_EQ(MakeOutputFileName(source, ".avi", settings, messages), out + "/clip_(new_2).avi");
    // A trailing "/" is not doubled; a name without extension keeps its whole name.
    settings.WriteString("settings", "OutPutDir", out + "/");
    // Only the last dot starts the extension, so "take.2" gives the stem "take".
    EXPECT_EQ(MakeOutputFileName(dir.Path("take.2"), ".mp3", settings, messages), out + "/take_(new).mp3");
    EXPECT_EQ(MakeOutputFileName(dir.Path("noext"), ".mp3", settings, messages), out + "/noext_(new).mp3");
    EXPECT_TRUE(messages.Silent());
}

// Names the file system must take: a source name near its limit gives a shortened output name
// (cut between characters, creatable), bytes that are not UTF-8 stay as they are, and names
// reserved for queued files are passed over like existing ones.
TEST_F(OutputNameTest, LongForeignAndReservedNames) {
    const std::string out = dir.Path("out");
    std::filesystem::create_directory(out);
    // 240 ASCII letters followed by ten non-ASCII bytes, 250 bytes in all, so stem plus
    // "_(new).mp4" (10 bytes) passes 255 and must be shortened. 244 bytes is the longest cut that
    // does not end on a 0xC3 byte, which gives a 254-byte leaf.
    const std::string longStem = std::string(240, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const std::string foreign = "clip-\xFF\xFE-latin1-\xE9";
    // Each case: source stem, names already handed to queued files, and the exact leaf when it is
    // fixed.
    const struct {
        std::string stem;
        std::set<std::string> reserved;
        std::string expectedName; // empty: check the length rules only
    } cases[] = {
        {longStem, {}, ""},
        {longStem, {out + "/" + longStem.substr(0, 244) + "_(new).mp4"}, ""}, // the first fitted name
        {foreign, {}, foreign + "_(new).mp4"},
        {"clip", {out + "/clip_(new).mp4", out + "/clip_(new_1).mp4"}, "clip_(new_2).mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem.size());
        // The folder, the source path, the new suffix and the reserved names; the result must
        // avoid both existing files and reserved names.
        const std::string name = FirstFreeOutputName(out, dir.Path(c.stem + ".mov"), ".mp4", c.reserved);
        EXPECT_EQ(c.reserved.count(name), 0u);
        const std::string leaf = std::filesystem::path(name).filename().string();
        EXPECT_LE(leaf.size(), 255u);
        EXPECT_EQ(std::filesystem::path(name).parent_path().string(), out);
        if (!c.expectedName.empty())
            EXPECT_EQ(leaf, c.expectedName);
        EXPECT_EQ(leaf.rfind(".mp4"), leaf.size() - 4);
        const size_t tail = leaf.find("_(new");
        ASSERT_NE(tail, std::string::npos);
        // rfind with position 0 finds the prefix only at the start, so the kept part must begin
        // the source's stem.
        EXPECT_EQ(c.stem.rfind(leaf.substr(0, tail), 0), 0u) << "the source's name, from its start";
        // The byte before "_(new" must not be 0xC3, the lead byte of the non-ASCII pairs in the
        // long stem.
        EXPECT_NE(static_cast<unsigned char>(leaf[tail - 1]), 0xC3u) << "never cut inside a character";
        // Opening the file proves the file system accepts the shortened or non-UTF-8 name.
        std::ofstream created(name);
        EXPECT_TRUE(created.good()) << "the name can be created";
    }
}

// A folder under a regular file cannot be created, so the default folder under HOME is used
// instead, one OK warning is shown, and the fallback is written back as OutPutDir.
TEST_F(OutputNameTest, UnusableFolderFallsBackToTheDefault) {
    Touch(dir.Path("file"));
    const std::string blocked = dir.Path("file/sub");
    settings.WriteString("settings", "OutPutDir", blocked);
    const std::string fallback = dir.Root() + "/Videos/videoconverter";

    EXPECT_EQ(MakeOutputFileName(dir.Path("clip.mov"), ".mp4", settings, messages),
              fallback + "/clip_(new).mp4");
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Text, "Cannot create output directory:" + blocked +
                                          ".It will create default directory " + fallback + "!");
    EXPECT_EQ(messages.boxes[0].Caption, "Warning");
    EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbOK);
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
    EXPECT_EQ(settings.ReadString("settings", "OutPutDir", ""), fallback);
    // Without any setting the default folder is used without a word.
    settings.DeleteKey("settings", "OutPutDir");
    messages.Clear();
    EXPECT_EQ(MakeOutputFileName(dir.Path("clip.mov"), ".mp4", settings, messages),
              fallback + "/clip_(new).mp4");
    EXPECT_TRUE(messages.Silent());
}

} // namespace
} // namespace kavlo
