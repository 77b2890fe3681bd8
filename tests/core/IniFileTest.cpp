#include "core/IniFile.h"
#include "core/IniLeftovers.h"

#include "RegressInputs.h"
#include "TempDir.h"
#include "fuzz/IniRoundTrip.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using kavlo::IniFile;

namespace {
std::string Slurp(const std::string& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void Put(const std::string& p, const std::string& text) {
    std::ofstream(p) << text;
}
} // namespace

TEST(IniFile, MissingGarbageAndUnreadableFilesGiveDefaults) {
    kavlo::test::TempDir dir;
    IniFile missing(dir.Path("none.ini"));
    EXPECT_EQ(missing.ReadString("settings", "OutPutDir", "d"), "d");
    EXPECT_EQ(missing.ReadInteger("settings", "priority", 1), 1);

    std::string garbage = dir.Path("garbage.ini");
    {
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>((i * 7919) & 0xff));
    }
    IniFile g(garbage);
    EXPECT_EQ(g.ReadInteger("settings", "jpgCmp", 30), 30);
    EXPECT_TRUE(g.ReadBool("settings", "snapBmp", true));

    IniFile folder(dir.Path(""));
    EXPECT_EQ(folder.ReadString("a", "b", "x"), "x");
    EXPECT_FALSE(folder.WriteString("a", "b", "c"));
}

TEST(IniFile, SectionsAndKeysMatchWithoutCase) {
    kavlo::test::TempDir dir;
    std::string p = dir.Path("s.ini");
    Put(p, "[Settings]\r\nSnapOutPutDir = /tmp/snaps \r\nPriority=2\r\n");
    IniFile ini(p);
    EXPECT_EQ(ini.ReadString("settings", "snapOutPutDir", ""), "/tmp/snaps");
    EXPECT_EQ(ini.ReadInteger("SETTINGS", "priority", 1), 2);
    ASSERT_TRUE(ini.WriteInteger("settings", "PRIORITY", 3));
    EXPECT_EQ(ini.ReadSection("settings"), (std::vector<std::string>{"SnapOutPutDir", "PRIORITY"}));
    EXPECT_EQ(ini.ReadInteger("Settings", "Priority", 1), 3);
}

TEST(IniFile, IntegerAndBooleanReadingRules) {
    kavlo::test::TempDir dir;
    std::string p = dir.Path("n.ini");
    Put(p, "[s]\nplain=42\nneg=-7\nplus=+5\nfrac=1.5\nword=abc\nempty=\nhuge=99999999999\n"
           "zero=0\ntwo=2\nmixed=12a\n");
    IniFile ini(p);
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"plain", 42}, {"neg", -7},  {"plus", 5},     {"frac", -1}, {"word", -1},
                 {"empty", -1}, {"huge", -1}, {"missing", -1}, {"mixed", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadInteger("s", c.key, -1), c.expected) << c.key;
    EXPECT_FALSE(ini.ReadBool("s", "zero", true));
    EXPECT_TRUE(ini.ReadBool("s", "two", false));
    EXPECT_TRUE(ini.ReadBool("s", "word", true));
    EXPECT_FALSE(ini.ReadBool("s", "word", false));
    ASSERT_TRUE(ini.WriteBool("s", "flag", true));
    ASSERT_TRUE(ini.WriteBool("s", "off", false));
    EXPECT_EQ(ini.ReadString("s", "flag", ""), "1");
    EXPECT_EQ(ini.ReadString("s", "off", ""), "0");
}

TEST(IniFile, WritesKeepOtherContentAndReadBack) {
    kavlo::test::TempDir dir;
    std::string p = dir.Path("k.ini");
    Put(p, "; made by hand\n[lstformat]\n0=1\n; a note\n1=0\n\n[settings]\nvolume=64\n");
    IniFile ini(p);
    ASSERT_TRUE(ini.WriteString("lstformat", "2", "1"));
    ASSERT_TRUE(ini.WriteString("settings", "volume", "100"));
    ASSERT_TRUE(ini.WriteString("formatInfo400", "paraVideoSize", "480x272"));
    EXPECT_EQ(Slurp(p), "; made by hand\n[lstformat]\n0=1\n; a note\n1=0\n2=1\n\n[settings]\nvolume=100\n"
                        "\n[formatInfo400]\nparaVideoSize=480x272\n");

    // A file written only by us reads back value for value, including odd characters.
    IniFile fresh(dir.Path("sub/fresh.ini"));
    ASSERT_TRUE(
        fresh.WriteValues("settings", {{"OutPutDir", "/home/u/Vidéos/a=b ; c"}, {"FormatCode", "400"}}));
    EXPECT_EQ(fresh.ReadString("settings", "OutPutDir", ""), "/home/u/Vidéos/a=b ; c");
    EXPECT_EQ(fresh.ReadInteger("settings", "FormatCode", 1), 400);
    ASSERT_TRUE(fresh.WriteString("settings", "FormatName", "two\nlines"));
    EXPECT_EQ(fresh.ReadString("settings", "FormatName", ""), "two lines");
    EXPECT_EQ(fresh.ReadSections(), std::vector<std::string>{"settings"});

    ASSERT_TRUE(ini.DeleteKey("lstformat", "0"));
    EXPECT_FALSE(ini.ValueExists("lstformat", "0"));
    ASSERT_TRUE(ini.EraseSection("lstformat"));
    EXPECT_FALSE(ini.SectionExists("LSTFORMAT"));
    EXPECT_EQ(ini.ReadInteger("settings", "volume", 0), 100);
}

// The file is parsed once, yet no object ever reads an old copy: a write through another object,
// a rewrite in place of the same size within the same tick of the file's clock, and a change to
// a file that had settled long before are all seen at the next read.
TEST(IniFile, EveryReadSeesTheFileAsItIsOnDisk) {
    kavlo::test::TempDir dir;
    const std::string p = dir.Path("c.ini");
    Put(p, "[s]\nk=1\n");
    IniFile a(p), b(p);
    EXPECT_EQ(a.ReadString("s", "k", ""), "1");
    ASSERT_TRUE(b.WriteString("s", "k", "2"));
    EXPECT_EQ(a.ReadString("s", "k", ""), "2");
    Put(p, "[s]\nk=3\n");
    EXPECT_EQ(a.ReadString("s", "k", ""), "3");

    const auto old = std::filesystem::last_write_time(p) - std::chrono::seconds(60);
    std::filesystem::last_write_time(p, old);
    EXPECT_EQ(a.ReadString("s", "k", ""), "3");
    EXPECT_EQ(a.ReadString("s", "k", ""), "3");
    Put(p, "[s]\nk=4\n");
    EXPECT_EQ(b.ReadString("s", "k", ""), "4");
    std::filesystem::remove(p);
    EXPECT_EQ(a.ReadString("s", "k", "gone"), "gone");
}

// Saves a killed program left beside the settings are removed at the next start; a running
// program's save and files that only look alike stay.
TEST(IniFile, LeftoverSavesOfKilledProgramsAreRemoved) {
    kavlo::test::TempDir dir;
    const std::string p = dir.Path("kavlo.ini");
    Put(p, "[s]\nk=1\n");
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string left = kavlo::TemporarySaveName(p, dead);
    const std::string running = kavlo::TemporarySaveName(p, ::getpid());
    const std::string others[] = {running, p + ".tmpabc", dir.Path("other.ini.tmp1"), p + ".bak"};
    Put(left, "[s]\nk=");
    for (const std::string& o : others)
        Put(o, "x");
    EXPECT_EQ(kavlo::RemoveLeftoverSaves(p), 1);
    EXPECT_FALSE(std::filesystem::exists(left));
    for (const std::string& o : others)
        EXPECT_TRUE(std::filesystem::exists(o)) << o;
    EXPECT_EQ(IniFile(p).ReadString("s", "k", ""), "1");
    EXPECT_EQ(kavlo::RemoveLeftoverSaves(dir.Path("missing/kavlo.ini")), 0);
}

// A hand-edited file may repeat a key or a section. Reads see the first copy; once it is deleted
// or erased the next copy must not step into its place.
TEST(IniFile, DeleteAndEraseRemoveRepeatedCopies) {
    kavlo::test::TempDir dir;
    const std::string p = dir.Path("s.ini");
    Put(p, "[Main]\nFormatCode=mp4\nFormatCode=avi\nkeep=1\n[other]\nx=1\n[MAIN]\nFormatCode=mkv\n");
    IniFile ini(p);
    EXPECT_EQ(ini.ReadString("Main", "FormatCode", ""), "mp4");
    ASSERT_TRUE(ini.DeleteKey("Main", "formatcode"));
    EXPECT_FALSE(ini.ValueExists("Main", "FormatCode"));
    EXPECT_EQ(ini.ReadString("Main", "keep", ""), "1");
    ASSERT_TRUE(ini.EraseSection("main"));
    EXPECT_FALSE(ini.SectionExists("Main"));
    EXPECT_EQ(Slurp(p), "[other]\nx=1\n");
    // Nothing to delete leaves the file as it was, and a missing file is not created.
    ASSERT_TRUE(ini.DeleteKey("none", "k"));
    ASSERT_TRUE(ini.EraseSection("none"));
    EXPECT_EQ(Slurp(p), "[other]\nx=1\n");
    IniFile missing(dir.Path("missing.ini"));
    ASSERT_TRUE(missing.EraseSection("x"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing.ini")));
}

// Settings files the fuzz target found faults with; each still passes the target's checks.
TEST(IniFile, KeptFuzzInputsPassTheRoundTrip) {
    kavlo::test::TempDir dir;
    const auto inputs = kavlo::test::RegressInputs(KAVLO_CORE_REGRESS_DIR);
    ASSERT_FALSE(inputs.empty());
    for (const std::string& input : inputs)
        EXPECT_EQ(kavlo::fuzz::IniRoundTripProblem(kavlo::test::ReadWhole(input), dir.Path("s.ini")), "")
            << input;
}
