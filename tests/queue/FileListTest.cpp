/*
 * Tests for the file queue's list model, the free rules around it, and the probe that opens each
 * added file. Most list tests build a TFileList with ListOf, change it, and read it back through
 * Sources or CellText. Each case gets a fresh list because the calls change it. The ListProbeTest
 * cases first require the audio-video library to load from the program folder, then open generated
 * fixtures or altered copies of them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/Paths.h"
#include "core/TempDir.h"
#include "engine/TFFmpegEngine.h"
#include "fixtures/Fixtures.h"
#include "probe/MediaExtensions.h"
#include "queue/FileListRules.h"
#include "queue/TFileList.h"
#include "queue/TListProbe.h"

namespace kavlo {
namespace {

namespace fs = std::filesystem;
using fixtures::FixtureKind;

// Each name becomes the source, with destination "/out/<name>.mp4", zero duration, zoom "lbox" and
// batch 0, so only row order and check state differ between rows.
TFileList ListOf(const std::vector<std::string>& names) {
    TFileList list;
    for (const auto& n : names)
        list.Append(NewFileRecord(n, "/out/" + n + ".mp4", 0, "lbox", 0));
    return list;
}

// Reads the source paths in row order, so comparing the result to a vector checks both which rows
// are left and their order.
std::vector<std::string> Sources(const TFileList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Row(i).Record.SourceFile);
    return out;
}

// RemoveRows returns the row to select afterwards, or -1 when no row is left. For example,
// removing {2, 0} from a, b, c leaves only b at row 0, so 0 is selected.
TEST(FileListTest, RemovingSelectsTheRowThatTookThePlaceElseTheNewLast) {
    const struct {
        std::vector<int> removed;
        int select;
        std::vector<std::string> left;
    } cases[] = {
        {{2}, 1, {"a", "b"}},           // the last of three: the new last row
        {{0}, 0, {"b", "c"}},           // the first: the row that moved up
        {{1}, 1, {"a", "c"}},           // a middle row: its follower
        {{2, 0}, 0, {"b"}},             // several, in any order
        {{1, 2}, 0, {"a"}},             // a tail block: the new last row
        {{0, 1, 2}, -1, {}},            // all: nothing to select
        {{5, -1, 1, 1}, 1, {"a", "c"}}, // indexes outside and repeats are ignored
    };
    // A fresh three-row list per case, because RemoveRows changes the list it is called on.
    for (const auto& c : cases) {
        TFileList list = ListOf({"a", "b", "c"});
        // PrintToString puts the removed indexes into the failure message, so a failure names its
        // case.
        EXPECT_EQ(list.RemoveRows(c.removed), c.select) << ::testing::PrintToString(c.removed);
        EXPECT_EQ(Sources(list), c.left);
    }
}

// Traced: all three rows start checked; unchecking row 1 and then reversing leaves only row 1;
// CheckAll followed by unchecking {0, 2, 9} again leaves only row 1.
TEST(FileListTest, CheckCommands) {
    TFileList list = ListOf({"a", "b", "c"});
    EXPECT_EQ(list.CheckedRows(), (std::vector<int>{0, 1, 2})); // new rows are checked
    list.SetChecked(1, false);
    list.ReverseCheck();
    EXPECT_EQ(list.CheckedRows(), (std::vector<int>{1}));
    list.CheckAll();
    // Index 9 is past the last row and changes nothing.
    list.SetCheckedRows({0, 2, 9}, false);
    EXPECT_EQ(list.CheckedRows(), (std::vector<int>{1}));
    list.UncheckAll();
    EXPECT_TRUE(list.CheckedRows().empty());
}

TEST(FileListTest, CellsOfARow) {
    TFileList list;
    // A 90-minute source.
    list.Append(NewFileRecord("/films/-dash name ü.mov", "/out/-dash name ü_(new).mp4",
                              5400LL * 1000000 + 999999, "pan", 3));
    EXPECT_EQ(list.CellText(0, TFileColumn::Source), "/films/-dash name ü.mov");
    // The length is 5400 s plus 999999 µs, and the cell shows "5400": the part below a second is
    // dropped, not rounded.
    EXPECT_EQ(list.CellText(0, TFileColumn::Length), "5400");
    EXPECT_EQ(list.CellText(0, TFileColumn::TrimmedLength), "5400");
    // The destination cell shows the file name without its folder, while the source cell shows the
    // full path.
    EXPECT_EQ(list.CellText(0, TFileColumn::Destination), "-dash name ü_(new).mp4");
    EXPECT_EQ(list.CellText(0, TFileColumn::Progress), "");
    // A trim of 61.5 s, given in microseconds, shows as "61": whole seconds again, truncated.
    list.Record(0)->TrimLength = 61500000;
    list.SetProgress(0, "42%");
    EXPECT_EQ(list.CellText(0, TFileColumn::TrimmedLength), "61");
    EXPECT_EQ(list.CellText(0, TFileColumn::Progress), "42%");
    // Row 1 does not exist, and asking for one of its cells gives an empty string.
    EXPECT_EQ(list.CellText(1, TFileColumn::Source), "");
    EXPECT_EQ(list.Record(0)->ZoomMode, "pan");
    EXPECT_EQ(list.Record(0)->BatchIndex, 3);
    // Everything else starts as a fresh record.
    TlvFilesRecord fresh;
    // The expected record sets only what NewFileRecord and the trim set. Comparing whole records
    // then proves every other field keeps its default.
    fresh.SourceFile = list.Record(0)->SourceFile;
    fresh.DestFile = list.Record(0)->DestFile;
    fresh.DurationSec = 5400;
    fresh.ZoomMode = "pan";
    fresh.BatchIndex = 3;
    fresh.TrimLength = 61500000;
    EXPECT_EQ(*list.Record(0), fresh);
}

// A clip shorter than a second is not shown as "0", which reads as an empty file; from a second
// up the list counts whole seconds as the record stores them.
TEST(FileListTest, ShortClipsShowTheirTenths) {
    // Below a second the tenths round up but stop at 0.9 (1 µs gives 0.1, 400001 gives 0.5, 999999
    // gives 0.9). From a second up the value is truncated (2999999 gives 2). Zero and negative
    // lengths show "0".
    const struct {
        int64_t us;
        const char* shown;
    } cases[] = {{0, "0"}, {1, "0.1"}, {400000, "0.4"}, {400001, "0.5"}, {999999, "0.9"},
                 {1000000, "1"}, {2999999, "2"}, {-5, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(LengthCellText(c.us), c.shown) << c.us;

    TFileList list;
    // The extra argument passes the length in microseconds, so the list can show tenths even
    // though the record stores DurationSec as 0.
    list.Append(NewFileRecord("/clips/portrait.mov", "/out/portrait.mp4", 400000, "lbox", 0), 400000);
    list.Append(NewFileRecord("/clips/blink.mov", "/out/blink.mp4", 100000, "lbox", 0), 100000);
    EXPECT_EQ(list.Record(0)->DurationSec, 0) << "the stored record keeps whole seconds";
    EXPECT_EQ(list.CellText(0, TFileColumn::Length), "0.4");
    EXPECT_EQ(list.CellText(0, TFileColumn::TrimmedLength), "0.4");
    list.Record(0)->TrimLength = 300000;
    EXPECT_EQ(list.CellText(0, TFileColumn::TrimmedLength), "0.3");
    // Both clips store 0 whole seconds, so the order 0.1 s then 0.4 s can only come from the
    // microseconds.
    EXPECT_EQ(list.SortBy(TFileColumn::Length, true), (std::vector<int>{1, 0})) << "tenths order the clips";
}

TEST(FileListTest, SortingByAColumnMovesWholeRowsAndKeepsTiesInOrder) {
    // Builds the same four-row list for every case, with row 1 unchecked so the test can follow
    // where its check box goes.
    const auto make = [] {
        TFileList list;
        // Names against folders: the source sorts by the name the column shows, not the folder.
        const struct {
            const char* path;
            int seconds;
        } files[] = {{"/z/Beta.mov", 90}, {"/a/gamma.mov", 10}, {"/m/alpha.mov", 90}, {"/b/Beta.mov", 5}};
        for (const auto& f : files)
            list.Append(NewFileRecord(f.path, std::string(f.path) + ".mp4", f.seconds * 1000000LL, "lbox", 0));
        list.SetChecked(1, false);
        // Rows without a trim sort on their trimmed length equal to their full length. That puts
        // row 3's 200 s trim last in the ascending trimmed order.
        list.Record(3)->TrimLength = 200 * 1000000LL; // a trim longer than 5 s still counts as its own
        return list;
    };
    const struct {
        TFileColumn column;
        bool ascending;
        std::vector<int> order;
    } cases[] = {
        {TFileColumn::Source, true, {2, 3, 0, 1}},  // alpha, Beta (/b), Beta (/z), gamma
        {TFileColumn::Source, false, {1, 0, 3, 2}},
        {TFileColumn::Length, true, {3, 1, 0, 2}},  // 5, 10, 90, 90 (ties keep their order)
        {TFileColumn::Length, false, {0, 2, 1, 3}}, // 90, 90 (still in order), 10, 5
        {TFileColumn::TrimmedLength, true, {1, 0, 2, 3}},
    };
    for (const auto& c : cases) {
        TFileList list = make();
        const std::vector<std::string> before = Sources(list);
        // SortBy returns, for each new row position, the index the row had before the sort.
        EXPECT_EQ(list.SortBy(c.column, c.ascending), c.order) << static_cast<int>(c.column) << c.ascending;
        for (size_t i = 0; i < c.order.size(); ++i) {
            // The old index of the row now at position i, used to check that the whole record and
            // its check state moved together.
            const size_t was = static_cast<size_t>(c.order[i]);
            EXPECT_EQ(list.Row(static_cast<int>(i)).Record.SourceFile, before[was]);
            // The check box travels with its file.
            EXPECT_EQ(list.Row(static_cast<int>(i)).Checked, was != 1);
        }
    }
}

// CheckCandidate sorts a path into folder, duplicate of a listed source, or acceptable.
TEST(FileListTest, CandidatesThatGetNoRow) {
    test::TempDir dir;
    const std::string file = dir.Path("Clip.mov");
    // Writes one byte so the candidate exists as a regular file.
    std::ofstream(file) << "x";
    TFileList list = ListOf({file});
    EXPECT_EQ(list.CheckCandidate(dir.Root()), TAddCheck::Folder);
    // Duplicate because the path text is identical to the source of an existing row.
    EXPECT_EQ(list.CheckCandidate(file), TAddCheck::Duplicate);
    // Same file, other text: the rule compares the path text exactly, with case.
    EXPECT_EQ(list.CheckCandidate(dir.Path("clip.mov")), TAddCheck::Accept);
}

// Each of the first kSkinCount tints must match its table entry, so the table must hold at least
// kSkinCount values. Out-of-range indexes, 7 and -1 here, give the same tint as index 0.
TEST(FileListRulesTest, ColoursConvertExactly) {
    EXPECT_EQ(RgbOfBgr(kRowSelectedFocused), 0xB9CCECu);
    EXPECT_EQ(RgbOfBgr(kRowSelectedUnfocused), 0xE5ECF8u);
    EXPECT_EQ(RgbOfBgr(kRowFrameFocused), 0x7AA0DAu);
    EXPECT_EQ(RgbOfBgr(kRowFrameUnfocused), 0x98B5E2u);
    const uint32_t tints[] = {0xE2E6F6, 0xECECEC, 0xF8F2E0, 0xF6E6F1, 0xF7E1E1, 0xE2F7E1, 0xE1F0F7};
    for (int i = 0; i < kSkinCount; ++i)
        EXPECT_EQ(RgbOfBgr(OddRowTint(i)), tints[i]) << i;
    EXPECT_EQ(OddRowTint(7), OddRowTint(0));
    EXPECT_EQ(OddRowTint(-1), OddRowTint(0));
}

// In these cases OneFile needs exactly one selected row, Selection needs at least one, and Clear
// and Start need only a non-empty list. A selection count of 1 with 0 rows enables nothing.
TEST(FileListRulesTest, MenuState) {
    const struct {
        int rows, selected;
        bool one, selection, clear;
    } cases[] = {
        {0, 0, false, false, false}, {3, 0, false, false, true},  {3, 1, true, true, true},
        {3, 2, false, true, true},   {0, 1, false, false, false},
    };
    for (const auto& c : cases) {
        const TListMenuState s = ListMenuState(c.rows, c.selected);
        EXPECT_EQ(s.OneFile, c.one) << c.rows << " " << c.selected;
        EXPECT_EQ(s.Selection, c.selection) << c.rows << " " << c.selected;
        EXPECT_EQ(s.Clear, c.clear) << c.rows << " " << c.selected;
        EXPECT_EQ(s.Start, c.clear) << c.rows << " " << c.selected;
    }
}

// The source and destination columns share the room the short columns leave.
TEST(FileListRulesTest, NameColumnsShareTheRoom) {
    // Traced for 1700: after the source path 400 and the destination 200, 1100 is left and each
    // side gets 550 (950 and 750). At 500, both names (120 + 200) fit but the path does not, so
    // the destination stays whole and the source gets 300. At 160 the destination keeps 54, about
    // a third, and the source takes 106. With no room each column still gets 1.
    const struct {
        const char* what;
        int room, sourceName, sourcePath, destination;
        TNameColumnShare share;
    } cases[] = {
        // Room for the path and the destination: the rest goes to both alike.
        {"wide", 1700, 120, 400, 200, {950, 750}},
        {"just the path", 600, 120, 400, 200, {400, 200}},
        // The destination whole before the source's folder.
        {"names whole", 500, 120, 400, 200, {300, 200}},
        // Not even both names: the source's name whole, the destination cut, down to a third.
        {"narrow", 300, 120, 400, 200, {120, 180}},
        {"narrower", 160, 120, 400, 200, {106, 54}},
        {"no room", 0, 120, 400, 200, {1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareNameColumns(c.room, c.sourceName, c.sourcePath, c.destination), c.share) << c.what;
}

// Short of room for both names, the short columns give way down to their cells.
TEST(FileListRulesTest, ShortColumnsGiveWayToTheNames) {
    // Each short column is given as {caption width, cell width}; the captions add up to 230 and
    // the cells to 150.
    const std::vector<TShortColumn> columns{{60, 40}, {100, 40}, {70, 70}};
    const struct {
        int room;
        std::vector<int> widths;
    } cases[] = {
        {300, {60, 100, 70}}, // room for their captions
        {230, {60, 100, 70}},
        {200, {53, 77, 70}},  // 30 given, by their spare 20 : 60 : 0
        {150, {40, 40, 70}},  // never below their cells
        {-50, {40, 40, 70}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortColumnWidths(columns, c.room), c.widths) << c.room;
}

// The path is put in front of the message unless the message already begins with it. A blank
// message is replaced with a fixed reason.
TEST(FileListRulesTest, FailureLineNamesTheFileOnce) {
    EXPECT_EQ(FileFailureLine("/a/b.mov", "/a/b.mov: Invalid data found when processing input"),
              "/a/b.mov: Invalid data found when processing input");
    EXPECT_EQ(FileFailureLine("/a/b.mov", "could not find codec parameters"),
              "/a/b.mov: could not find codec parameters");
    EXPECT_EQ(FileFailureLine("/a/b.mov", "  "), "/a/b.mov: cannot be opened");
}

// A dropped file is kept whatever its extension. A dropped folder gives only its direct files
// whose extension is listed, compared without case, and skips hidden files, the subfolder and
// notes.txt. The expected result lists a.mp4 before b.MOV.
TEST(FileListRulesTest, DroppedFoldersGiveTheirMediaFilesOneLevelDeep) {
    test::TempDir dir;
    fs::create_directories(dir.Path("films/sub"));
    for (const char* n : {"films/b.MOV", "films/a.mp4", "films/notes.txt", "films/.hidden.mov",
                          "films/sub/c.mov", "loose.xyz"})
        std::ofstream(dir.Path(n)) << "x";
    const auto out = ExpandDroppedPaths({dir.Path("loose.xyz"), dir.Path("films")}, {"mov", "mp4"});
    EXPECT_EQ(out, (std::vector<std::string>{dir.Path("loose.xyz"), dir.Path("films/a.mp4"),
                                             dir.Path("films/b.MOV")}));
}

class ListProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFFmpegEngine engine;
        // Stops the test when the library cannot be loaded, showing the engine's last error.
        ASSERT_TRUE(engine.LoadAVLib(ProgramFolder() + "LibAV")) << engine.LastErrMsg();
    }
    // A temporary folder for each test, where the fixtures are generated.
    test::TempDir dir;
};

TEST_F(ListProbeTest, MediaExtensionsCoverTheUsualContainersAndNoText) {
    const auto exts = MediaFileExtensions();
    for (const char* e : {"mov", "qt", "mp4", "mkv", "avi", "mpg", "ts", "wmv", "wav", "mp3", "flv", "3gp"})
        EXPECT_NE(std::find(exts.begin(), exts.end(), e), exts.end()) << e;
    for (const char* e : {"txt", "srt", "nfo", "sub", "vtt"})
        EXPECT_EQ(std::find(exts.begin(), exts.end(), e), exts.end()) << e;
    // The list must also be kept sorted.
    EXPECT_TRUE(std::is_sorted(exts.begin(), exts.end()));
}

TEST_F(ListProbeTest, GoodFilesGiveTheirDurationBrokenOnesTheLibrarysReason) {
    TListProbe probe;
    const auto good = probe.Probe(fixtures::MakeFixture(FixtureKind::MovH264Aac, dir.Root()));
    EXPECT_TRUE(good.Ok) << good.Error;
    EXPECT_GE(good.DurationUs, 1900000);
    EXPECT_LE(good.DurationUs, 2200000);
    for (FixtureKind k :
         {FixtureKind::ZeroBytes, FixtureKind::RandomBytes, FixtureKind::TruncatedHeaderOnly}) {
        const std::string path = fixtures::MakeFixture(k, dir.Root());
        const auto bad = probe.Probe(path);
        EXPECT_FALSE(bad.Ok) << path;
        EXPECT_FALSE(bad.Error.empty()) << path;
    }
    const auto missing = probe.Probe(dir.Path("gone.mov"));
    EXPECT_FALSE(missing.Ok);
    // For a missing file the error must name the file.
    EXPECT_NE(missing.Error.find("gone.mov"), std::string::npos) << missing.Error;
}

TEST(FileListRulesTest, AddReasonsInAUsersWords) {
    // The same library message reads "empty file" when the size is 0 and "not a media file"
    // otherwise. Any other message is passed through unchanged.
    EXPECT_EQ(OpenFailureReason("/v/a.mov: Invalid data found when processing input", 0), "empty file");
    EXPECT_EQ(OpenFailureReason("/v/a.mov: Invalid data found when processing input", 4096), "not a media file");
    EXPECT_EQ(OpenFailureReason("/v/a.mov: Permission denied", 4096), "/v/a.mov: Permission denied");
    // In these cases a refusal comes only when the first and third counts are both zero, while the
    // second and fourth counts bring the picture and sound warnings. A fourth count of 2 makes the
    // warning plural.
    const struct {
        TStreamCounts counts;
        const char* refusal;
        const char* warning;
    } cases[] = {
        {{1, 0, 1, 0}, "", ""},
        {{1, 0, 0, 1}, "", "sound track in a format this program cannot read: left out"},
        {{1, 0, 1, 2}, "", "sound tracks in a format this program cannot read: left out"},
        {{0, 1, 1, 0}, "", "picture in a format this program cannot read: left out"},
        {{0, 0, 0, 1}, "no picture or sound that can be read: its formats are ones this program cannot decode", ""},
        {{0, 0, 0, 0}, "no picture or sound that can be read", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamsRefusal(c.counts), c.refusal);
        EXPECT_EQ(StreamsWarning(c.counts), c.warning);
    }
}

// A copy of a fixture with one stream's format tag made one no decoder knows.
std::string WithUnknownTag(const std::string& source, const std::string& target, const std::string& after,
                           const std::string& chunk, size_t offset) {
    // Reads the whole source file into a string of bytes.
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t from = bytes.find(after);
    // Searches for chunk after the first occurrence of after; if that marker is absent, the search
    // starts at the beginning.
    const size_t at = bytes.find(chunk, from == std::string::npos ? 0 : from);
    // When the chunk is not found the check fails, and the copy is written unchanged.
    EXPECT_NE(at, std::string::npos) << source;
    if (at != std::string::npos) {
        // Overwrites two bytes at the given offset past the chunk's start.
        bytes[at + offset] = '\x99';
        bytes[at + offset + 1] = '\x99';
    }
    std::ofstream(target, std::ios::binary) << bytes;
    return target;
}

TEST_F(ListProbeTest, FilesThatCannotBeConvertedSaySoAtAdd) {
    TListProbe probe;
    const std::string avi = fixtures::MakeFixture(FixtureKind::AviMpeg4Mp3, dir.Root());
    const std::string wav = fixtures::MakeFixture(FixtureKind::WavPcm, dir.Root());
    const struct {
        std::string path;
        bool ok;
        const char* error;
        bool picture;
        const char* warning;
    } cases[] = {
        {fixtures::MakeFixture(FixtureKind::ZeroBytes, dir.Root()), false, "empty file", false, ""},
        {fixtures::MakeFixture(FixtureKind::RandomBytes, dir.Root()), false, "not a media file", false, ""},
        {WithUnknownTag(wav, dir.Path("unknown.wav"), "WAVE", "fmt ", 8), false,
         "no picture or sound that can be read", false, ""},
        {WithUnknownTag(avi, dir.Path("unknown-sound.avi"), "auds", "strf", 8), true, "", true,
         "sound track in a format this program cannot read: left out"},
        {wav, true, "", false, ""},
        {fixtures::MakeFixture(FixtureKind::MovH264Aac, dir.Root()), true, "", true, ""},
    };
    for (const auto& c : cases) {
        const TListProbeResult r = probe.Probe(c.path);
        EXPECT_EQ(r.Ok, c.ok) << c.path << ": " << r.Error;
        // rfind at position 0 tests for a prefix. An empty expected error matches any text, so the
        // cases that succeed do not constrain the error.
        EXPECT_EQ(r.Error.rfind(c.error, 0), 0u) << c.path << ": " << r.Error;
        EXPECT_EQ(r.HasPicture, c.picture) << c.path;
        EXPECT_EQ(r.Warning, c.warning) << c.path;
    }
}

// A file whose header claims more than its data holds is listed, and timed, by what it holds.
TEST_F(ListProbeTest, AClaimedLengthTheDataDoesNotHoldGivesWayToTheHeldOne) {
    TListProbe probe;
    const TListProbeResult cut = probe.Probe(fixtures::MakeFixture(FixtureKind::TruncatedFaststart, dir.Root()));
    ASSERT_TRUE(cut.Ok) << cut.Error;
    // The header claims about 2 s, accepted within 0.2 s either way.
    EXPECT_NEAR(static_cast<double>(cut.ClaimedUs), 2e6, 0.2e6);
    EXPECT_GT(cut.DurationUs, 300000);
    EXPECT_LT(cut.DurationUs, 1500000);
    // Only the prefix is compared, because the last digit of the held length varies with the
    // fixture.
    EXPECT_EQ(cut.Warning.rfind("the file claims 0:02 but its data ends at 0:0", 0), 0u) << cut.Warning;
    for (FixtureKind whole : {FixtureKind::Mp4H264Aac, FixtureKind::Mp3AudioOnly, FixtureKind::MkvH264AacSubs}) {
        const TListProbeResult r = probe.Probe(fixtures::MakeFixture(whole, dir.Root()));
        EXPECT_TRUE(r.Ok) << r.Error;
        // ClaimedUs stays -1 when the data holds all the length the header claims.
        EXPECT_EQ(r.ClaimedUs, -1) << fixtures::KindName(whole) << " holds what it claims";
        EXPECT_EQ(r.Warning, "") << fixtures::KindName(whole);
    }
    // Worked example: 1132000000 µs is 1132 s, shown as 18:52; 8400000 µs is 8.4 s, shown as 0:08
    // with the fraction dropped.
    EXPECT_EQ(HeldLengthWarning(1132000000, 8400000),
              "the file claims 18:52 but its data ends at 0:08; it is converted as far as its data goes");
}

TEST_F(ListProbeTest, EachFileIsOpenedOnce) {
    const std::string path = fixtures::MakeFixture(FixtureKind::Mp4H264Aac, dir.Root());
    // Non-blocking, so read returns no more than zero once all events are taken, which ends the
    // loop below.
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, path.c_str(), IN_OPEN), 0);
    TListProbe probe;
    ASSERT_TRUE(probe.Probe(path).Ok);
    int opens = 0;
    // The buffer is aligned for inotify_event so that each event can be read through a cast
    // pointer.
    alignas(inotify_event) char buf[4096];
    // Events vary in length: each header is followed by len name bytes, so the pointer steps past
    // both.
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
        for (char* p = buf; p < buf + n;
             p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ? 1 : 0;
    close(fd);
    // Exactly one open event: the probe must get all of its results from a single open of the
    // file.
    EXPECT_EQ(opens, 1);
}

} // namespace
} // namespace kavlo
