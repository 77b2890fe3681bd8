/*
 * Exercises the pieces the command-line tool is built from, each through its public functions:
 * time parsing, turning arguments into a TCliOptions and its TlvFilesRecord, choosing the job
 * count, JSON report lines, progress figures and lines, resolving profiles by code or name,
 * building a run's choices, and answering questions without a user. Each test makes its own inputs
 * and checks only what comes back, so the tests do not depend on each other. RunChoicesTest keeps
 * the shipped format file next to a temporary settings file and clears its outputs before each
 * build. The signal test forks one child per case, so a signal that ends a process ends only that
 * child.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/CliMessages.h"
#include "cli/CliOptions.h"
#include "cli/InterruptSignal.h"
#include "cli/JsonText.h"
#include "cli/ProgressLine.h"
#include "cli/RunChoices.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/RegressInputs.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "core/TextUtils.h"
#include "fuzz/CommandLineCheck.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileNames.h"

namespace kavlo::cli {
namespace {

TEST(CliTime, SecondsAndClockText) {
    struct Case {
        const char* text;
        // A negative value marks text that ParseTimeText must refuse; each other value is the
        // expected count of microseconds.
        int64_t us; // -1: refused
    };
    // Worked values: "00:01:30.250" is 90 s plus 0.25 s, giving 90250000; "1.1234567" keeps six
    // fraction digits and drops the seventh, giving 1123456 and not 1123457;
    // "2562047788:00:53.999999" is 9223372036853 s, giving 9223372036853999999 microseconds.
    for (const Case& c :
         {Case{"0", 0}, Case{"90", 90000000}, Case{"12.5", 12500000}, Case{"0.000001", 1},
          Case{"1:30", 90000000}, Case{"00:01:30.250", 90250000}, Case{"2:00:00", 7200000000},
          Case{"1.1234567", 1123456}, Case{"", -1}, Case{"-1", -1}, Case{"1:60", -1}, Case{"1:2:3:4", -1},
          Case{"12.", -1}, Case{".5", -1}, Case{"1e3", -1}, Case{"a:10", -1}, Case{"1.5:10", -1},
          // The largest times microseconds can hold, and the first ones beyond them.
          Case{"999999999999", 999999999999000000}, Case{"2562047788:00:53.999999", 9223372036853999999},
          Case{"2562047788:00:54", -1}, Case{"999999999999:00", -1}, Case{"999999999999:59:59.5", -1}}) {
        // Starts at a value that no case expects, so a success that never writes the output fails
        // the comparison.
        int64_t us = -7;
        const bool ok = ParseTimeText(c.text, us);
        EXPECT_EQ(ok, c.us >= 0) << c.text;
        if (ok) {
            EXPECT_EQ(us, c.us) << c.text;
        }
    }
}

TEST(CliCommandLine, EditingOptionsFillTheRecord) {
    TCliOptions o;
    std::string error;
    // "--" ends option parsing, so the "-b.mov" after it is taken as a file name and not as an
    // option.
    ASSERT_TRUE(ParseCommandLine({"a.mov",
                                  "--trim",
                                  "1:00,00:00:10.5",
                                  "--crop",
                                  "11,20,7,0",
                                  "--zoom=PAN",
                                  "--brightness",
                                  "300",
                                  "--contrast=-20",
                                  "--saturation",
                                  "0",
                                  "--exposure",
                                  "-255",
                                  "--text",
                                  "Hi",
                                  "--text-pos",
                                  "5,6",
                                  "--font",
                                  "DejaVu Sans,24,#FF8000,bold+italic",
                                  "--image",
                                  "w.bmp",
                                  "--image-pos",
                                  "7,8",
                                  "--alpha",
                                  "0",
                                  "--blend",
                                  "2",
                                  "--process-image",
                                  "-j",
                                  "2",
                                  "--priority",
                                  "idle",
                                  "--option",
                                  "b=500000",
                                  "--input-option",
                                  "ss=1",
                                  "--set",
                                  "videosize=640x480",
                                  "-o",
                                  "out",
                                  "-q",
                                  "--json",
                                  "--",
                                  "-b.mov"},
                                 o, error))
        << error;
    EXPECT_EQ(o.Files, (std::vector<std::string>{"a.mov", "-b.mov"}));
    const TlvFilesRecord& r = o.Record;
    // "1:00" is a start of 60 s and "00:00:10.5" is a length of 10.5 s.
    EXPECT_EQ(r.TrimStart, 60000000);
    EXPECT_EQ(r.TrimLength, 10500000);
    // Source pixels, even, as the crop dialog stores them.
    EXPECT_EQ(r.CropTop, 10);
    EXPECT_EQ(r.CropBottom, 20);
    EXPECT_EQ(r.CropLeft, 6);
    EXPECT_EQ(r.CropRight, 0);
    // The zoom name is stored in lower case even though "PAN" was given in capitals.
    EXPECT_EQ(o.Zoom, "pan");
    EXPECT_EQ(r.Brightness, 300);
    EXPECT_EQ(r.Contrast, -20);
    EXPECT_EQ(r.Saturation, 0);
    EXPECT_EQ(r.Exposure, -255);
    EXPECT_EQ(r.WatermarkText, "Hi");
    EXPECT_EQ(r.TextX, 5);
    EXPECT_EQ(r.TextY, 6);
    EXPECT_EQ(r.WatermarkFont.Name, "DejaVu Sans");
    EXPECT_EQ(r.WatermarkFont.Size, 24);
    // "#FF8000" is read as red, green and blue and stored in MakeBgrColor's order.
    EXPECT_EQ(r.WatermarkFont.Color, MakeBgrColor(0xFF, 0x80, 0x00));
    EXPECT_TRUE(r.WatermarkFont.Bold && r.WatermarkFont.Italic && !r.WatermarkFont.Underline);
    EXPECT_EQ(r.WatermarkImageFile, "w.bmp");
    EXPECT_EQ(r.ImageX, 7);
    EXPECT_EQ(r.ImageY, 8);
    EXPECT_EQ(r.ImageAlpha, 0);
    EXPECT_EQ(r.ImageBlendStyle, 2);
    EXPECT_TRUE(r.ProcessImage);
    // Giving a watermark text does not by itself turn text processing on; only "--process-image"
    // was passed.
    EXPECT_FALSE(r.ProcessText);
    EXPECT_EQ(o.Jobs, 2);
    // "idle" is stored as priority 0.
    EXPECT_EQ(o.Priority, 0);
    EXPECT_EQ(o.OutputOptions, (std::vector<std::string>{"b=500000"}));
    EXPECT_EQ(o.InputOptions, (std::vector<std::string>{"ss=1"}));
    ASSERT_EQ(o.Sets.size(), 1u);
    // The key given in lower case as "videosize" is stored as "VideoSize".
    EXPECT_EQ(o.Sets[0], (std::pair<std::string, std::string>{"VideoSize", "640x480"}));
    EXPECT_EQ(o.OutputDir, "out");
    EXPECT_TRUE(o.Quiet && o.Json);
}

TEST(CliCommandLine, Defaults) {
    TCliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"a.mov"}, o, error)) << error;
    // One file and no options must leave the record exactly as a default TlvFilesRecord, and every
    // optional setting unset.
    EXPECT_EQ(o.Record, TlvFilesRecord{});
    EXPECT_FALSE(o.Jobs.has_value()) << "the stored preference decides";
    EXPECT_FALSE(o.Priority.has_value());
    EXPECT_FALSE(o.OutputDir.has_value());
    EXPECT_TRUE(o.Profile.empty());
    // The profile listing is the one command line that needs no file.
    EXPECT_TRUE(ParseCommandLine({"--list-profiles"}, o, error)) << "no file needed for the list";
}

// "--jobs" wins over the stored "ParallelJobs"; without it the preference (default one) applies.
TEST(CliCommandLine, JobsFromTheOptionOrTheStoredPreference) {
    struct Case {
        std::vector<std::string> args;
        // A null pointer means the key is absent from the settings file, not that it is stored
        // empty.
        const char* stored; // nullptr: no key
        int jobs;
    };
    // A stored "0" means automatic and a stored "99" falls back to one job, while "--jobs" (in any
    // case, "auto" included) overrides whatever is stored; 64 is accepted and 65 is refused.
    for (const Case& c : {Case{{"a"}, nullptr, 1}, Case{{"a"}, "2", 2}, Case{{"a"}, "0", kJobsAutomatic},
                          Case{{"a"}, "99", 1}, Case{{"--jobs", "auto", "a"}, "2", kJobsAutomatic},
                          Case{{"-j", "AUTO", "a"}, nullptr, kJobsAutomatic}, Case{{"--jobs=3", "a"}, "0", 3},
                          Case{{"--jobs", "1", "a"}, "0", 1}, Case{{"--jobs", "64", "a"}, nullptr, 64}}) {
        // A fresh directory per case keeps each stored value from reaching the next case.
        test::TempDir dir;
        IniFile settings(dir.Path("settings.ini"));
        if (c.stored)
            settings.WriteString(settings::kSection, settings::kParallelJobs, c.stored);
        TCliOptions o;
        std::string error;
        ASSERT_TRUE(ParseCommandLine(c.args, o, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(JobsToRun(o, settings), c.jobs)
            << c.args[0] << " stored " << (c.stored ? c.stored : "none");
    }
}

TEST(CliCommandLine, RefusedCommandLines) {
    // The cases test range edges: brightness 513, contrast -101, exposure -256, alpha 256 and
    // blend 3 each sit one step outside a value the other tests accept. The others cover a missing
    // file, a zero trim length, a flag given a value and an option with no value after it.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--jobs", "0", "a"},
        {"--jobs", "65", "a"},
        {"--jobs", "automatic", "a"},
        {"--jobs", "", "a"},
        {"--brightness", "513", "a"},
        {"--contrast", "-101", "a"},
        {"--exposure", "-256", "a"},
        {"--alpha", "256", "a"},
        {"--blend", "3", "a"},
        {"--crop", "1,2,3", "a"},
        {"--crop", "1,2,3,-4", "a"},
        {"--text-pos", "-1,0", "a"},
        {"--image-pos", "1", "a"},
        {"--trim", "5,0", "a"},
        {"--trim", "x", "a"},
        {"--zoom", "wide", "a"},
        {"--priority", "high", "a"},
        {"--font", ",12", "a"},
        {"--font", "Sans,0", "a"},
        {"--font", "Sans,12,#12345", "a"},
        {"--font", "Sans,12,#123456,heavy", "a"},
        {"--set", "Sharpness=5", "a"},
        {"--set", "VideoSize", "a"},
        {"--option", "a=1\nb=2", "a"},
        {"--option", "x<CRLF>y=1", "a"},
        {"--option", "=1", "a"},
        {"--log-level", "loud", "a"},
        {"--json=1", "a"},
        {"--nosuch", "a"},
        {"a", "--profile"},
    };
    for (const auto& args : bad) {
        TCliOptions o;
        std::string error;
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        EXPECT_FALSE(ParseCommandLine(args, o, error)) << joined;
        // A refusal must also say why, so every bad line needs a non-empty error.
        EXPECT_FALSE(error.empty()) << joined;
    }
}

TEST(CliJson, StringsStayValidJson) {
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\"");
    // Valid UTF-8 passes through unchanged.
    EXPECT_EQ(JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    // A file name that is not UTF-8 still gives parseable JSON, and each stray byte stays
    // recoverable (U+DC80 + byte) so the file can be found.
    EXPECT_EQ(JsonString("x\xFFy\xC3"), "\"x\\udcffy\\udcc3\"");
    // The overlong pair is not decoded; each of its two bytes is escaped on its own.
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\\udcc0\\udcaf\"") << "overlong form";

    TFileReport r;
    r.Source = "in \"1\".mov";
    r.Output = "/o/in_(new).mp4";
    r.Status = TFileStatus::Failed;
    r.Error = "bad\nthing";
    r.Duration = 1.5;
    r.Size = 1234;
    r.Seconds = 0.25;
    const std::string line = FileReportJson(r);
    // Each report is one line, so no newline may appear even though the error text holds one.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    EXPECT_EQ(o["source"].toString().toStdString(), r.Source);
    EXPECT_EQ(o["output"].toString().toStdString(), r.Output);
    EXPECT_EQ(o["status"].toString().toStdString(), "failed");
    EXPECT_EQ(o["error"].toString().toStdString(), r.Error);
    EXPECT_DOUBLE_EQ(o["duration"].toDouble(), 1.5);
    EXPECT_EQ(o["size"].toInteger(), 1234);
    EXPECT_DOUBLE_EQ(o["seconds"].toDouble(), 0.25);

    TFileReport none;
    none.Status = TFileStatus::Converted;
    const QJsonObject n = QJsonDocument::fromJson(QByteArray::fromStdString(FileReportJson(none))).object();
    // A report left at its defaults gives null for output, error and size instead of empty values.
    EXPECT_TRUE(n["output"].isNull());
    EXPECT_TRUE(n["error"].isNull());
    EXPECT_TRUE(n["size"].isNull());

    // Scripts match these words; they stay as they are.
    const std::pair<TFileStatus, const char*> statuses[] = {{TFileStatus::Converted, "converted"},
                                                            {TFileStatus::Failed, "failed"},
                                                            {TFileStatus::Stopped, "stopped"}};
    for (const auto& [status, text] : statuses) {
        none.Status = status;
        EXPECT_NE(FileReportJson(none).find(std::string("\"status\":\"") + text + "\""), std::string::npos)
            << text;
    }
}

TEST(CliProgress, PercentSpeedAndEta) {
    TFileProgress p;
    p.CurrentUs = 2500000;
    p.ExpectedUs = 10000000;
    p.Bytes = 2048;
    p.ElapsedSec = 1.25;
    // 2.5 s of 10 s is 25%; the speed is 2.5 s of media in 1.25 s, so 2.0; the ETA is the 7.5 s
    // left divided by 2.0, so 3.75 s.
    EXPECT_EQ(ProgressPercent(p), 25);
    EXPECT_DOUBLE_EQ(ProgressSpeed(p), 2.0);
    EXPECT_DOUBLE_EQ(ProgressEtaSeconds(p), 3.75);
    const std::string line = FormatProgressLine("[1/2] a.mov", p);
    for (const char* part :
         {"[1/2] a.mov", " 25%", "00:00:03 / 00:00:10", "2.00 KB", "2.00x", "ETA 00:00:04"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;

    TFileProgress unknown;
    unknown.CurrentUs = 5;
    // With no expected length neither percent nor ETA can be computed, so both give -1 and the
    // line shows "?%".
    EXPECT_EQ(ProgressPercent(unknown), -1);
    EXPECT_EQ(ProgressEtaSeconds(unknown), -1);
    EXPECT_NE(FormatProgressLine("x", unknown).find("?%"), std::string::npos);
    TFileProgress over = p;
    over.CurrentUs = 11000000;
    // Media time past the expected length is capped at 100% with nothing left to wait.
    EXPECT_EQ(ProgressPercent(over), 100);
    EXPECT_EQ(ProgressEtaSeconds(over), 0);
}

// Plain lines (not a terminal): one per tenth of a file, never twice for the same tenth.
TEST(CliProgress, PlainLinesPerTenth) {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream sets text and size only when the stream is closed, so they are read after
    // fclose and the buffer is freed with free.
    FILE* f = open_memstream(&text, &size);
    {
        TProgressDisplay d(f, false, true);
        TFileProgress p;
        p.ExpectedUs = 1000;
        // With 1000 us expected, these times fall in tenths 0, 0, 0, 1, 1, 4, 4 and 10, so only 0,
        // 100, 420 and 1000 start a new tenth and print a line.
        for (int64_t us : {0, 50, 99, 100, 150, 420, 430, 1000}) {
            p.CurrentUs = us;
            d.Update(0, "a", p);
        }
        d.Print(f, "done");
    }
    std::fclose(f);
    const std::string out(text, size);
    std::free(text);
    EXPECT_EQ(Split(out, '\n').size(), 6u) << out; // 0%, 10%, 42%, 100%, done, and the end
}

TEST(CliProfiles, ResolveByCodeOrName) {
    int code = -1;
    std::string error;
    // A number that is a known code resolves to itself.
    ASSERT_TRUE(ResolveProfile("403", code, error));
    EXPECT_EQ(code, 403);
    ASSERT_TRUE(ResolveProfile("PSP Video (480P) (*.mp4)", code, error));
    EXPECT_EQ(code, 404);
    // Full names match whatever the letter case.
    ASSERT_TRUE(ResolveProfile("psp video (480p) (*.mp4)", code, error));
    EXPECT_EQ(code, 404);
    // Each bad entry must fail and leave a message, whether it is an unknown number, a negative
    // one, too short a part or words that match nothing.
    for (const char* bad : {"9", "2710", "-1", "PSP", "", "no such words"}) {
        EXPECT_FALSE(ResolveProfile(bad, code, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

TEST(CliProfiles, PartOfOneNameInAnyCase) {
    struct Case {
        const char* text;
        int code;
    };
    // Surrounding spaces are ignored, and a part found in exactly one name picks that profile.
    for (const Case& c : {Case{"psp h.264", 403}, Case{"  PSP H.264/avc  ", 403}, Case{"psp video", 404},
                          Case{"ipod video h.264", 1}, Case{"IPOD TOUCH MPEG-4 WIDE", 8}}) {
        int code = -1;
        std::string error;
        EXPECT_TRUE(ResolveProfile(c.text, code, error)) << c.text << ": " << error;
        EXPECT_EQ(code, c.code) << c.text;
    }
}

TEST(CliProfiles, PartOfSeveralNamesListsEveryCandidate) {
    int code = -7;
    std::string error;
    ASSERT_FALSE(ResolveProfile("psp mpeg-4", code, error));
    // A failed resolve leaves the code untouched.
    EXPECT_EQ(code, -7);
    EXPECT_EQ(error, "\"psp mpeg-4\" names 3 profiles; give the code or more of the name:\n"
                     "  400\tPSP MPEG-4 Excellent Quality (*.mp4)\n"
                     "  401\tPSP MPEG-4 Normal Quality (*.mp4)\n"
                     "  402\tPSP MPEG-4 Mini Size (*.mp4)");
    // Every profile whose name holds the part is offered, and only those.
    ASSERT_FALSE(ResolveProfile("ipod", code, error));
    int lines = 0;
    // Candidate lines are the ones that start with two spaces; the heading line does not.
    for (const std::string& line : Split(error, '\n'))
        if (line.rfind("  ", 0) == 0) {
            ++lines;
            EXPECT_NE(ToLower(line).find("ipod"), std::string::npos) << line;
        }
    int ipods = 0;
    // Counts the catalogue names holding "ipod", so the check covers every candidate and not just
    // a sample.
    for (int c : AllProfileCodes())
        ipods += ToLower(CatalogueProfileName(c)).find("ipod") != std::string::npos;
    EXPECT_EQ(lines, ipods);
    EXPECT_GT(lines, 1);
}

TEST(CliProfiles, ListHasEveryProfileOnce) {
    const std::vector<std::string> lines = Split(ProfileListText(), '\n');
    const std::vector<int> codes = AllProfileCodes();
    // Splitting on '\n' leaves an empty last piece after the final line break, hence one more
    // piece than there are profiles.
    ASSERT_EQ(lines.size(), codes.size() + 1) << "one line per profile and the final line break";
    EXPECT_EQ(lines.back(), "");
    for (size_t i = 0; i < codes.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 3u) << lines[i];
        EXPECT_EQ(fields[0], std::to_string(codes[i]));
        EXPECT_EQ(fields[2], CatalogueProfileName(codes[i]));
    }
    // In the pick list's order: today's formats first.
    EXPECT_EQ(lines[0], "2900\tGeneral - H.264 (MP4)\tH.264 480p Fast (*.mp4)");
}

class RunChoicesTest : public ::testing::Test {
protected:
    std::string Value(const TProfileValues& values, const std::string& key) {
        std::string v = "<none>";
        for (const auto& [k, val] : values)
            if (SameText(k, key))
                v = val;
        return v;
    }
    bool Build(int code, const std::vector<std::pair<std::string, std::string>>& sets,
               std::optional<std::string> zoom = std::nullopt) {
        // Clears every output first, so a failed build cannot show values or warnings from the
        // build before it.
        values_.clear();
        warnings_.clear();
        error_.clear();
        return BuildRunChoices(formatFile_, settings_, code, sets, zoom, messages_, values_, warnings_,
                               error_);
    }

    test::TempDir dir_;
    IniFile formatFile_{DefaultDataFile(kFormatFileName)};
    // The settings file lives in the temporary directory and exists only once something writes to
    // it, which lets a test prove that nothing was written.
    IniFile settings_{dir_.Path("settings.ini")};
    std::vector<std::string> warned_;
    // Warnings passed to the messages object are collected in warned_, apart from the warnings_
    // filled by BuildRunChoices.
    TCliMessages messages_{false, [this](const std::string& w) { warned_.push_back(w); }};
    TProfileValues values_;
    std::vector<std::string> warnings_;
    std::string error_;
};

// A profile never adjusted converts with its defaults; --set changes only this run and writes
// nothing to the settings file.
TEST_F(RunChoicesTest, DefaultsAndSetsWithoutWriting) {
    ASSERT_TRUE(Build(1, {}));
    EXPECT_EQ(Value(values_, "paraVideoEncoder"), "libx264");
    const std::string defaultRate = Value(values_, "paraVideoBitRate");
    EXPECT_NE(defaultRate, "<none>");

    ASSERT_TRUE(
        Build(1, {{"VideoBitRate", "700"}, {"Volume", "150%"}, {"Channel", "MONO 1 CHANNEL"}}, "center"))
        << error_;
    EXPECT_EQ(Value(values_, "paraVideoBitRate"), "700");
    // The result is 384 because 150% of 256 is 384.
    EXPECT_EQ(Value(values_, "paraVolume"), "384");
    // The list item "MONO 1 CHANNEL" is stored as its value, "1".
    EXPECT_EQ(Value(values_, "paraChannel"), "1");
    EXPECT_EQ(Value(values_, "paraZoom"), "center");
    // The settings file not existing shows that neither the build nor the --set values were saved.
    EXPECT_FALSE(std::filesystem::exists(settings_.FileName())) << "the settings file was written";
}

// What the user stored for a profile is the starting point.
TEST_F(RunChoicesTest, StoredChoicesComeFirst) {
    // Stored choices sit in the profile's own section, under the same names the built values use.
    const std::string section = FormatSectionName(403);
    settings_.WriteString(section, "paraVideoBitRate", "999");
    settings_.WriteString(section, "paraZoom", "pan");
    ASSERT_TRUE(Build(403, {}));
    EXPECT_EQ(Value(values_, "paraVideoBitRate"), "999");
    EXPECT_EQ(Value(values_, "paraZoom"), "pan");
    ASSERT_TRUE(Build(403, {{"Zoom", "Full Screen"}}));
    // The item "Full Screen" is stored as "full", and the stored bit rate survives a --set of
    // another key.
    EXPECT_EQ(Value(values_, "paraZoom"), "full");
    EXPECT_EQ(Value(values_, "paraVideoBitRate"), "999");
}

// A quality and a speed are chosen like any other box, by item or in any case; the encoder may
// be named as the libraries know it. Profiles without such a scale refuse them.
TEST_F(RunChoicesTest, QualitySpeedAndEncoderByName) {
    ASSERT_TRUE(Build(3004, {})) << error_;
    EXPECT_EQ(Value(values_, "paraVideoEncoder"), "libx265");
    EXPECT_EQ(Value(values_, "paraQuality"), "26");
    ASSERT_TRUE(Build(3004, {{"VideoEncoder", "libsvtav1"}, {"Quality", "30"}, {"Speed", "FAST"}})) << error_;
    EXPECT_EQ(Value(values_, "paraVideoEncoder"), "libsvtav1");
    EXPECT_EQ(Value(values_, "paraQuality"), "30");
    EXPECT_EQ(Value(values_, "paraSpeed"), "fast");
    // "AV1" names the encoder by its format and is stored as the library's name, libsvtav1.
    ASSERT_TRUE(Build(3202, {{"AudioEncoder", "libopus"}, {"VideoEncoder", "AV1"}})) << error_;
    EXPECT_EQ(Value(values_, "paraAudioEncoder"), "libopus");
    EXPECT_EQ(Value(values_, "paraVideoEncoder"), "libsvtav1");
    // The first two refusals come from values not on the profile's scale; the third comes from a
    // profile that has no quality at all.
    for (const auto& [code, key, value, message] :
         {std::tuple{3004, "Quality", "31", "is not offered by profile 3004"},
          std::tuple{3004, "Speed", "warp", "is not offered by profile 3004"},
          std::tuple{1, "Quality", "23", "does not apply to profile 1"}}) {
        SCOPED_TRACE(std::string(key) + "=" + value);
        EXPECT_FALSE(Build(code, {{key, value}}));
        EXPECT_NE(error_.find(message), std::string::npos) << error_;
    }
}

TEST_F(RunChoicesTest, PanelRulesAndMessages) {
    // An odd size is corrected as the panel corrects it, with its message as a warning.
    ASSERT_TRUE(Build(1, {{"VideoSize", "321x241"}})) << error_;
    // 321x241 is rounded down to the nearest even size, 320x240, and the build still succeeds with
    // one warning.
    EXPECT_EQ(Value(values_, "paraVideoSize"), "320x240");
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("Frame Size must be a multiple of 2. The correct value:320x240"),
              std::string::npos)
        << warnings_[0];

    struct Case {
        int code;
        std::string key, value, message;
    };
    // Bad numbers, sizes without an "x" or with a different separator, an encoder the profile
    // lacks and a key the profile has no box for each make the build fail with the panel's
    // message.
    for (const Case& c : {Case{1, "VideoBitRate", "12a", "Please enter numerical."},
                          Case{1, "SampleRate", "4.5", "Please enter numerical."},
                          Case{1, "VideoSize", "640", "Frame Size is not a valid value!"},
                          Case{1, "VideoSize", "640*480", "frame size takes digits"},
                          Case{1, "VideoEncoder", "VP9", "is not offered by profile 1"},
                          Case{2700, "VideoSize", "320x240", "does not apply to profile 2700"}}) {
        SCOPED_TRACE(c.key + "=" + c.value);
        EXPECT_FALSE(Build(c.code, {{c.key, c.value}}));
        EXPECT_NE(error_.find(c.message), std::string::npos) << error_;
    }
}

TEST(CliMessagesTest, SizeQuestionAnswers) {
    std::vector<std::string> warned;
    // Constructed with false, the messages object answers the size question with Yes; constructed
    // with true, it answers No.
    TCliMessages yes(false, [&](const std::string& w) { warned.push_back(w); });
    EXPECT_EQ(
        yes.MessageBox(kMsgVideoSizeQuestion, kCaptionWarning, TMsgButtons::mbYesNo, TMsgIcon::miQuestion),
        TMsgResult::mrYes);
    TCliMessages no(true, [&](const std::string& w) { warned.push_back(w); });
    EXPECT_EQ(
        no.MessageBox(kMsgVideoSizeQuestion, kCaptionWarning, TMsgButtons::mbYesNo, TMsgIcon::miQuestion),
        TMsgResult::mrNo);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_NE(warned[0].find(kMsgVideoSizeQuestion), std::string::npos);
    // Take hands back only shown messages, so the answered question leaves the list empty while
    // ShowMessage's text comes through.
    EXPECT_TRUE(yes.Take().empty()) << "an answered question is not a message to report";
    yes.ShowMessage("x");
    EXPECT_EQ(yes.Take(), (std::vector<std::string>{"x"}));
}

// Command lines the fuzz target found faults with; each still passes the target's checks.
TEST(CliCommandLine, KeptFuzzInputsPassTheChecks) {
    // The inputs are files kept in the directory that the build passes in; an empty list would
    // mean none were found, so it fails.
    const auto inputs = test::RegressInputs(KAVLO_CLI_REGRESS_DIR);
    ASSERT_FALSE(inputs.empty());
    for (const std::string& input : inputs)
        EXPECT_EQ(fuzz::CommandLineProblem(test::ReadWhole(input)), "") << input;
}

// Ctrl+C while the files are being closed: the first signal asks for the stop, a second (an
// impatient user) must not cut the closing short, a third ends the program at once. Each count
// runs in a child process of its own, which the signals may end.
TEST(InterruptSignalTest, OnlyTheThirdSignalEndsTheProgram) {
    const struct {
        std::vector<int> sent;
        bool survives;
    } cases[] = {
        {{SIGINT}, true},
        {{SIGINT, SIGINT}, true},
        {{SIGTERM, SIGINT}, true},
        {{SIGINT, SIGINT, SIGINT}, false},
        {{SIGINT, SIGTERM, SIGTERM}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        // Each case forks, so a signal that ends a process ends only the child and the test run
        // goes on.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handler must be installed before the first raise; without it, the first SIGINT
            // would end the child at once.
            InterruptSignal handler;
            for (int sig : c.sent)
                ::raise(sig);
            ::_exit(InterruptSignal::Caught() == c.sent[0] ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.survives) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            // When the child does not survive, it must have been ended by the last signal sent,
            // not have exited on its own.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.sent.back());
        }
    }
}

} // namespace
} // namespace kavlo::cli
