// Snapshot files: which are written for the four switches, their contents, fresh names instead
// of overwriting, the folder fallback with its message, and failures that leave nothing behind.

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "player/widgets/Snapshots.h"
#include "profiles/RecordingMessages.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kavlo;
using kavlo::test::RecordingMessages;
using kavlo::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns a picture filled with one colour; the colour is given in blue, green, red order, so the
// fixture's red frame has 255 as its last argument.
Bitmap24 Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    Bitmap24 bitmap(w, h);
    bitmap.Fill(b, g, r);
    return bitmap;
}

// Gives the bare file names as a set, so comparisons ignore the order in which the directory is
// listed. It cannot list a folder that does not exist, so callers check that first.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Each test gets a fresh temporary folder holding a settings file that points snapshots at "shots"
// inside it. The context carries that settings file, a message recorder, a default folder and an
// open-folder hook.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override {
        shots = dir.Path("shots");
        // SaveSnapshot reads its output folder from the settings file named in the context, so
        // each test steers it by writing that setting rather than passing a path.
        settings.WriteString(settings::kSection, settings::kSnapOutPutDir, shots);
        context.settingsFile = settings.FileName();
        context.messages = &messages;
        context.defaultDir = dir.Path("default");
        // Records the requested folder instead of opening it, so tests can check whether it would
        // be shown and with which path.
        context.openFolder = [this](const std::string& folder) { opened.push_back(folder); };
    }
    // Writes all four switches as text in one call; tests pass values such as 2 to check that only
    // the exact value 1 turns a switch on.
    void Switches(int full, int small, int bmp, int jpg) {
        settings.WriteValues(settings::kSection, {{settings::kSnapFullSize, std::to_string(full)},
                                                  {settings::kSnapSmallSize, std::to_string(small)},
                                                  {settings::kSnapBmp, std::to_string(bmp)},
                                                  {settings::kSnapJpg, std::to_string(jpg)}});
    }

    TempDir dir;
    IniFile settings{dir.Path("settings.ini")};
    RecordingMessages messages;
    TSnapshotContext context;
    std::vector<std::string> opened;
    std::string shots;
    // Tests that never call Switches still expect four files, so with no switches stored every
    // kind of file is written.
    Bitmap24 full = Solid(320, 240, 0, 0, 255);  // red
    Bitmap24 small = Solid(243, 171, 255, 0, 0); // blue
};

} // namespace

TEST(SnapshotNames, CarryTheClipsNameAndThePicturesTime) {
    const struct {
        const char* source;
        int64_t timeUs;
        const char* stem;
    } cases[] = {
        {"/v/beach day.mov", 83456000, "beach day_00-01-23.456"},
        {"/v/clip.mp4", 3723004999, "clip_01-02-03.004"}, // milliseconds, cut not rounded
        {"/v/clip.mp4", 0, "clip_00-00-00.000"},
        {"/v/clip.mp4", -1, "clip"}, // the time is not known
        {"", 5000000, "Snapshot"},   // no clip
    };
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotStem(c.source, c.timeUs), c.stem) << c.source << " " << c.timeUs;
    // A default switch set with counter 1 ends with the small JPEG, named with a bare "_(new)"
    // suffix; counter 3 gives "_(new_2)".
    EXPECT_EQ(SnapshotFileNames(TSnapshotSwitches{}, 1, "clip_00-00-01.000").back(), "clip_00-00-01.000_small_(new).jpg");
}

TEST_F(Snapshots, TheFourSwitchesChooseTheFiles) {
    const struct {
        int full, small, bmp, jpg;
        std::set<std::string> files;
    } table[] = {
        {1, 1, 1, 1, {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"}},
        {1, 0, 0, 1, {"Snapshot_full.jpg"}},
        {0, 1, 1, 0, {"Snapshot_small.bmp"}},
        {1, 1, 0, 0, {}},
        {2, 1, 1, 1, {"Snapshot_small.bmp", "Snapshot_small.jpg"}}, // only 1 counts as on
    };
    // Clearing the folder before each row keeps files from earlier rows out of the comparison. A
    // row with nothing on may leave no folder at all, hence the existence check.
    for (const auto& row : table) {
        fs::remove_all(shots);
        Switches(row.full, row.small, row.bmp, row.jpg);
        // The third argument is the open-folder flag. Here it is false; the next test passes true
        // and expects exactly one call to the hook.
        SaveSnapshot(full, small, false, context);
        std::set<std::string> files = fs::exists(shots) ? FilesIn(shots) : std::set<std::string>{};
        EXPECT_EQ(files, row.files) << row.full << row.small << row.bmp << row.jpg;
    }
    EXPECT_TRUE(messages.Silent());
    EXPECT_TRUE(opened.empty()); // the open-folder flag was off
}

TEST_F(Snapshots, WrittenPicturesHoldTheFramesAtTheirSizes) {
    const std::vector<std::string> written = SaveSnapshot(full, small, true, context);
    // The written paths come back in a fixed order: full BMP, small BMP, full JPEG, small JPEG.
    ASSERT_EQ(written.size(), 4u);
    const struct {
        const char* name;
        QSize size;
        QRgb colour;
    } expect[] = {{"Snapshot_full.bmp", {320, 240}, qRgb(255, 0, 0)},
                  {"Snapshot_small.bmp", {243, 171}, qRgb(0, 0, 255)},
                  {"Snapshot_full.jpg", {320, 240}, qRgb(255, 0, 0)},
                  {"Snapshot_small.jpg", {243, 171}, qRgb(0, 0, 255)}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(written[i], shots + "/" + expect[i].name);
        QImage image(QString::fromStdString(written[i]));
        ASSERT_FALSE(image.isNull()) << written[i];
        EXPECT_EQ(image.size(), expect[i].size) << written[i];
        // Only the centre pixel is checked, with a tolerance of 8 so JPEG loss still passes. A red
        // frame coming back red shows the blue, green, red bytes reach the right channels.
        const QRgb c = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_NEAR(qRed(c), qRed(expect[i].colour), 8) << written[i];
        EXPECT_NEAR(qBlue(c), qBlue(expect[i].colour), 8) << written[i];
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], shots + "/");
}

TEST_F(Snapshots, JpegQualityComesFromTheSettings) {
    // Fine detail, so the quality shows in the size.
    Bitmap24 detail(320, 240);
    // Sets only the first two bytes of each pixel to a diagonal ramp so neighbours differ. For
    // example, at x=1, y=1 the value is (37 + 91) & 255 = 128.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            detail.ScanLine(y)[x * 3] = detail.ScanLine(y)[x * 3 + 1] =
                static_cast<uint8_t>((x * 37 + y * 91) & 255);
    Switches(1, 0, 0, 1);
    settings.WriteInteger(settings::kSection, settings::kJpgCmp, 95);
    // at(0) throws if nothing was written, which fails the test instead of reading past the end.
    const std::string high = SaveSnapshot(detail, small, false, context).at(0);
    settings.WriteInteger(settings::kSection, settings::kJpgCmp, 5);
    const std::string low = SaveSnapshot(detail, small, false, context).at(0);
    // A quality-95 file must be more than twice the size of the quality-5 file, which shows the
    // stored quality reaches the encoder.
    EXPECT_GT(fs::file_size(high), 2 * fs::file_size(low));
}

TEST_F(Snapshots, LaterSnapshotsNeverReplaceEarlierFiles) {
    fs::create_directories(shots);
    // A file of the user's own under one of the names moves the whole set on.
    std::ofstream(shots + "/Snapshot_small.jpg") << "mine";
    const std::vector<std::string> first = SaveSnapshot(full, small, false, context);
    const std::vector<std::string> second = SaveSnapshot(full, small, false, context);
    EXPECT_EQ(first, (std::vector<std::string>{
                         shots + "/Snapshot_full_(new).bmp", shots + "/Snapshot_small_(new).bmp",
                         shots + "/Snapshot_full_(new).jpg", shots + "/Snapshot_small_(new).jpg"}));
    EXPECT_EQ(second.front(), shots + "/Snapshot_full_(new_1).bmp");
    // Nine files remain: the user's own file, four from the first save and four from the second,
    // under "_(new_1)" names.
    EXPECT_EQ(FilesIn(shots).size(), 9u);
    std::ifstream mine(shots + "/Snapshot_small.jpg");
    std::string text;
    mine >> text;
    EXPECT_EQ(text, "mine");
    EXPECT_EQ(SnapshotFileNames(TSnapshotSwitches{}, 3).front(), "Snapshot_full_(new_2).bmp");
}

TEST_F(Snapshots, AnUnusableFolderFallsBackToTheDefaultWithAWarning) {
    // A regular file where a parent folder should be: the folder can never be made.
    std::ofstream(dir.Path("blocker")) << "x";
    // A folder under a regular file can never be created, so this path is sure to make folder
    // creation fail.
    const std::string wanted = dir.Path("blocker") + "/shots";
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, wanted);
    const std::vector<std::string> written = SaveSnapshot(full, small, false, context);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Text, "Cannot create output directory:" + wanted +
                                          ".It will create default directory " + context.defaultDir + "!");
    EXPECT_EQ(messages.boxes[0].Caption, "Warning");
    EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbOK);
    // The fallback also rewrites the stored folder to the default, which is why the next save
    // below raises no warning.
    EXPECT_EQ(settings.ReadString(settings::kSection, settings::kSnapOutPutDir, ""), context.defaultDir);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], context.defaultDir + "/Snapshot_full.bmp");
    // The next snapshot goes straight to the stored default.
    messages.Clear();
    SaveSnapshot(full, small, false, context);
    EXPECT_TRUE(messages.Silent());
}

TEST_F(Snapshots, MissingParentFoldersAreMade) {
    const std::string deep = dir.Path("a/b/c");
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, deep);
    EXPECT_EQ(SaveSnapshot(full, small, false, context).size(), 4u);
    EXPECT_TRUE(fs::exists(deep + "/Snapshot_full.bmp"));
    EXPECT_TRUE(messages.Silent());
}

TEST_F(Snapshots, AReadOnlyFolderFailsLoudlyAndLeavesNothing) {
    // Permissions do not bind the superuser; no one may create files in /proc.
    const bool root = ::geteuid() == 0;
    const std::string folder = root ? std::string("/proc") : shots;
    if (!root) {
        fs::create_directories(shots);
        ::chmod(shots.c_str(), 0555);
    }
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, folder);
    try {
        SaveSnapshot(full, small, false, context);
        ADD_FAILURE() << "no error for a read-only folder";
    } catch (const std::runtime_error& e) {
        // The error must name the first file attempted, the full-size BMP, quoted and followed by
        // a full stop.
        EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + folder + "/Snapshot_full.bmp\". "),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(messages.Silent()); // the folder exists: no fallback
    if (!root) {
        ::chmod(shots.c_str(), 0755);
        // Write permission is restored before listing. The folder must be empty, so a failed save
        // leaves no partial set behind.
        EXPECT_TRUE(FilesIn(shots).empty());
    }
}

TEST_F(Snapshots, NoPictureNoFile) {
    Switches(1, 1, 1, 1);
    // A default-constructed, empty small picture is skipped without an error, so only the two
    // full-size files are written.
    const std::vector<std::string> written = SaveSnapshot(full, Bitmap24(), false, context);
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(FilesIn(shots), (std::set<std::string>{"Snapshot_full.bmp", "Snapshot_full.jpg"}));
}

// A frame is copied into the kept picture only when the pointer is non-null and the picture has a
// size. Otherwise false is returned and the kept picture stays unchanged, as the width check
// shows.
TEST(ConversionFrame, OnlyPicturesWithASizeAreKept) {
    Bitmap24 last = Solid(4, 4, 1, 2, 3);
    const Bitmap24 empty;
    TPreviewInfo info;
    info.Bitmap = &empty;
    EXPECT_FALSE(KeepConversionFrame(info, last));
    info.Bitmap = nullptr;
    EXPECT_FALSE(KeepConversionFrame(info, last));
    EXPECT_EQ(last.Width(), 4);
    const Bitmap24 frame = Solid(64, 48, 9, 8, 7);
    info.Bitmap = &frame;
    EXPECT_TRUE(KeepConversionFrame(info, last));
    EXPECT_EQ(last.Width(), 64);
    EXPECT_EQ(last.Height(), 48);
    // The first byte of the last row is the frame's blue value, 9, which shows the pixels were
    // copied and not just the size.
    EXPECT_EQ(last.ScanLine(47)[0], 9);
}
