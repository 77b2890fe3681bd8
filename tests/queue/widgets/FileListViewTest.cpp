/*
 * Exercises TFileListView as a shown widget built from a settings file in a temporary folder,
 * using clips made by the fixtures library. Each test performs a user action (add, drop, key
 * press, click, dialog pick), waits for the addFinished signal when an add is still running, then
 * checks cells, records, checked and selected rows, and the message boxes captured by
 * RecordingMessages. The helpers turn adding, dropping and copying a clip into single calls, and
 * they share the temporary folder, settings and view created for each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "profiles/RecordingMessages.h"
#include "queue/widgets/TFileListView.h"

namespace kavlo::queue {
namespace {

namespace fs = std::filesystem;
using fixtures::FixtureKind;

// fromStdString reads the bytes as UTF-8, so the non-ASCII file names in AwkwardNamesWork keep
// their characters.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

class FileListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The output folder is written before the view is built, so it is already in the settings
        // file the view is given; destinations then land under dir_/out.
        settings_.WriteString(settings::kSection, settings::kOutPutDir, dir_.Path("out"));
        view_ = std::make_unique<TFileListView>(settings_.FileName(), DefaultDataFile(kFormatFileName),
                                                messages_);
        view_->resize(495, 213);
        // The view must be shown for grab(), visualRect hit points and the mouse and key events
        // below to act on real geometry.
        view_->show();
    }

    std::string Fixture(FixtureKind kind) { return fixtures::MakeFixture(kind, dir_.Root()); }
    // A copy of a good clip under another name.
    std::string CopyAs(const std::string& name) {
        // The cached path outlives each test's fixture, so the clip is rebuilt when the cache is
        // empty or the file no longer exists.
        static std::string source;
        if (source.empty() || !fs::exists(source))
            source = Fixture(FixtureKind::MovH264Aac);
        const std::string path = dir_.Path(name);
        // Creating parent folders lets names such as "films/deeper/c.mov" be used directly.
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        return path;
    }

    // Runs an add to its end; returns {added, failed}.
    std::pair<int, int> Add(const QStringList& paths, bool dropped = false) {
        // The spy is made before the call so that a finish signal sent during the call itself is
        // still caught.
        QSignalSpy done(view_.get(), &TFileListView::addFinished);
        dropped ? view_->AddDroppedPaths(paths) : view_->AddFiles(paths);
        // Not adding and no signal means nothing was queued, for example when every path is
        // already listed, so this reports {0, 0}.
        if (!view_->Adding() && done.isEmpty())
            return {0, 0};
        if (done.isEmpty()) {
            EXPECT_TRUE(done.wait(60000));
        }
        // A timeout returns {-1, -1}, which no test expects, so the caller's comparison fails too.
        if (done.isEmpty())
            return {-1, -1};
        // The signal's first argument is the number added and the second the number that failed.
        return {done.front().at(0).toInt(), done.front().at(1).toInt()};
    }

    std::string Cell(int row, TFileColumn c) const { return view_->List().CellText(row, c); }

    // Sends a drag-enter and then a drop to the viewport, the same order a real drag produces; the
    // enter must be accepted for the drop to count.
    void Drop(const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        const QPoint at = view_->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QSignalSpy done(view_.get(), &TFileListView::addFinished);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view_->viewport(), &drop);
        if (view_->Adding()) {
            EXPECT_TRUE(done.wait(60000));
        }
    }

    test::TempDir dir_;
    IniFile settings_{dir_.Path("settings.ini")};
    test::RecordingMessages messages_;
    std::unique_ptr<TFileListView> view_;
};

TEST_F(FileListViewTest, AddFillsTheRowAndSkipsDuplicatesAndFolders) {
    const std::string mov = Fixture(FixtureKind::MovH264Aac);
    const std::string mp3 = Fixture(FixtureKind::Mp3AudioOnly);
    QSignalSpy counts(view_.get(), &TFileListView::countChanged);
    // Four paths: the repeated mov is counted neither as added nor as failed, and the folder is
    // skipped without a warning when passed to AddFiles, giving {2, 0}.
    EXPECT_EQ(Add({Q(mov), Q(mov), Q(dir_.Root()), Q(mp3)}), std::make_pair(2, 0));
    ASSERT_EQ(view_->Count(), 2);
    EXPECT_EQ(counts.size(), 2); // one row at a time
    EXPECT_EQ(Cell(0, TFileColumn::Source), mov);
    EXPECT_EQ(Cell(0, TFileColumn::Length), "2");
    EXPECT_EQ(Cell(0, TFileColumn::TrimmedLength), "2");
    // The destination is the source's base name plus "_(new)" and the default profile's extension.
    EXPECT_EQ(Cell(0, TFileColumn::Destination), "mov-h264-aac_(new).mp4");
    EXPECT_EQ(view_->Record(0)->DestFile, dir_.Path("out/mov-h264-aac_(new).mp4"));
    EXPECT_EQ(view_->Record(0)->ZoomMode, "lbox");
    // The mp3 was the fourth path picked, so its zero-based index is 3 even though it is the
    // second row.
    EXPECT_EQ(view_->Record(1)->BatchIndex, 3); // its place among the picked paths
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{0, 1}));
    // After an add, every row is checked and only the first row is selected.
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{0}));
    EXPECT_TRUE(messages_.Silent());

    // The same file in a later add: still one row.
    EXPECT_EQ(Add({Q(mov)}), std::make_pair(0, 0));
    EXPECT_EQ(view_->Count(), 2);
}

TEST_F(FileListViewTest, TheProfilesZoomModeAndExtensionNameTheRow) {
    settings_.WriteString(settings::kSection, settings::kFormatCode, "1301"); // Wii MOV
    // The profile's section is "formatInfo" followed by the format code, and its parazoom key sets
    // the record's ZoomMode.
    settings_.WriteString("formatInfo1301", "parazoom", "pan");
    Add({Q(Fixture(FixtureKind::Mp4H264Aac))});
    ASSERT_EQ(view_->Count(), 1);
    EXPECT_EQ(view_->Record(0)->ZoomMode, "pan");
    EXPECT_EQ(Cell(0, TFileColumn::Destination), "mp4-h264-aac_(new).mov");
}

TEST_F(FileListViewTest, OneReportListsEveryFileThatCouldNotBeAdded) {
    const std::string zero = Fixture(FixtureKind::ZeroBytes);
    const std::string garbage = Fixture(FixtureKind::RandomBytes);
    const std::string good = Fixture(FixtureKind::MovH264Aac);
    // The zero-byte and random-byte files both fail while the good clip between them is still
    // added, giving {1, 2}.
    EXPECT_EQ(Add({Q(zero), Q(good), Q(garbage)}), std::make_pair(1, 2));
    EXPECT_EQ(view_->Count(), 1);
    ASSERT_EQ(messages_.boxes.size(), 1u);
    const auto& box = messages_.boxes.front();
    EXPECT_EQ(box.Caption, "Warning");
    EXPECT_EQ(box.Icon, TMsgIcon::miWarning);
    // rfind with a start of 0 only matches at position 0, so this tests that the text begins with
    // the heading.
    EXPECT_EQ(box.Text.rfind("These 2 files could not be added:", 0), 0u) << box.Text;
    for (const std::string& bad : {zero, garbage}) {
        const size_t at = box.Text.find(bad);
        ASSERT_NE(at, std::string::npos) << box.Text;
        // The library's reason follows the name on its line.
        const std::string line = box.Text.substr(at, box.Text.find('\n', at) - at);
        // More than five characters past the name shows that some reason text follows it on the
        // same line.
        EXPECT_GT(line.size(), bad.size() + 5) << line;
    }
    EXPECT_EQ(box.Text.find(good), std::string::npos);
}

TEST_F(FileListViewTest, AwkwardNamesWork) {
    QStringList paths;
    // Leading dash, both quote kinds, non-ASCII letters and shell separators all have to pass
    // through unchanged.
    for (const char* name : {"-leading dash.mov", "with space 'single' \"double\".mov", "Видео ü 日本.mov",
                             "semi;colon:and|pipe.mov"})
        paths << Q(CopyAs(name));
    EXPECT_EQ(Add(paths), std::make_pair(4, 0));
    ASSERT_EQ(view_->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Q(Cell(i, TFileColumn::Source)), paths[i]);
        EXPECT_EQ(Cell(i, TFileColumn::Length), "2");
    }
    // Row 2 is the non-ASCII name; the suffix is added before the extension without changing the
    // letters.
    EXPECT_EQ(Cell(2, TFileColumn::Destination), "Видео ü 日本_(new).mp4");
}

TEST_F(FileListViewTest, KeyboardRemovesTogglesAndSelectsAll) {
    Add({Q(CopyAs("a.mov")), Q(CopyAs("b.mov")), Q(CopyAs("c.mov"))});
    ASSERT_EQ(view_->Count(), 3);
    view_->setFocus();
    // Removing the last of three selects the new last row.
    view_->setCurrentIndex(view_->model()->index(2, 0));
    QTest::keyClick(view_.get(), Qt::Key_Delete);
    ASSERT_EQ(view_->Count(), 2);
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{1}));
    // Removing the first selects the row that moved up.
    view_->setCurrentIndex(view_->model()->index(0, 0));
    QTest::keyClick(view_.get(), Qt::Key_Delete);
    ASSERT_EQ(view_->Count(), 1);
    EXPECT_EQ(Cell(0, TFileColumn::Source), dir_.Path("b.mov"));
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{0}));

    Add({Q(CopyAs("d.mov")), Q(CopyAs("e.mov"))});
    // Ctrl+A selects all three rows; each Space press then flips the check of every selected row,
    // first clearing all and then checking all.
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{0, 1, 2}));
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_TRUE(view_->CheckedRows().empty());
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{0, 1, 2}));
    QTest::keyClick(view_.get(), Qt::Key_Delete);
    EXPECT_EQ(view_->Count(), 0);
    // With the list empty, the Clear command is disabled.
    EXPECT_EQ(view_->MenuState().Clear, false);
}

TEST_F(FileListViewTest, CheckCommandsAndTheCheckBoxClick) {
    Add({Q(CopyAs("a.mov")), Q(CopyAs("b.mov")), Q(CopyAs("c.mov"))});
    ASSERT_EQ(view_->Count(), 3);
    // Only row 1 is selected, so the commands named "Selected" act on that row alone.
    view_->selectionModel()->select(view_->model()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(view_->MenuState().OneFile);
    view_->UncheckSelected();
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{0, 2}));
    // Reversing flips each row: rows 0 and 2 become unchecked and row 1 checked.
    view_->ReverseCheck();
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{1}));
    view_->CheckSelected();
    view_->UncheckAll();
    EXPECT_TRUE(view_->CheckedRows().empty());
    view_->CheckAll();
    EXPECT_EQ(view_->CheckedRecords().size(), 3u);
    // CheckedRecords follows row order, so index 2 is the third file added.
    EXPECT_EQ(view_->CheckedRecords()[2]->SourceFile, dir_.Path("c.mov"));

    // A click on the box of row 2 toggles that row only; a click on its text does not.
    const QRect cell = view_->visualRect(view_->model()->index(2, 0));
    // Ten pixels in from the left of column 0 falls on the check box; eighty pixels falls on the
    // text, which only selects the row.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + 10, cell.center().y()));
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{0, 1}));
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.left() + 80, cell.center().y()));
    EXPECT_EQ(view_->CheckedRows(), (std::vector<int>{0, 1}));
    EXPECT_EQ(view_->SelectedRows(), (std::vector<int>{2}));
}

TEST_F(FileListViewTest, DroppedFilesAndAFolderOneLevelDeep) {
    const std::string loose = CopyAs("loose.mov");
    CopyAs("films/b.MOV");
    CopyAs("films/a.mp4");
    CopyAs("films/deeper/c.mov");
    std::ofstream(dir_.Path("films/notes.txt")) << "not a film";
    // The folder yields only its direct media files: the txt file and the deeper subfolder are
    // skipped without a warning.
    Drop({Q(loose), Q(dir_.Path("films"))});
    ASSERT_EQ(view_->Count(), 3);
    EXPECT_EQ(Cell(0, TFileColumn::Source), loose);
    EXPECT_EQ(Cell(1, TFileColumn::Source), dir_.Path("films/a.mp4"));
    // Folder contents are listed by name, a.mp4 before b.MOV, and the upper-case extension is
    // still accepted.
    EXPECT_EQ(Cell(2, TFileColumn::Source), dir_.Path("films/b.MOV"));
    EXPECT_TRUE(messages_.Silent());
}

TEST_F(FileListViewTest, CancelStopsTheAddAndKeepsWhatWasAdded) {
    QStringList many;
    // Twelve copies keep the add running long enough for CancelAdd to stop it part way.
    for (int i = 0; i < 12; ++i)
        many << Q(CopyAs("many" + std::to_string(i) + ".mov"));
    QSignalSpy done(view_.get(), &TFileListView::addFinished);
    view_->AddFiles(many);
    ASSERT_TRUE(view_->Adding());
    view_->CancelAdd();
    if (done.isEmpty()) {
        ASSERT_TRUE(done.wait(30000));
    }
    const int rows = view_->Count();
    EXPECT_LT(rows, 12);
    // The 300 ms pause gives any late rows time to appear before the count is compared again.
    QTest::qWait(300);
    EXPECT_EQ(view_->Count(), rows); // nothing trickles in afterwards
    // The files that were not added can be added again.
    EXPECT_EQ(Add(many).first, 12 - rows);
    EXPECT_EQ(view_->Count(), 12);
}

TEST_F(FileListViewTest, OpenDialogOffersQuickTimeFirstAndRemembersTheFolder) {
    const std::string a = CopyAs("picked/a.mov");
    QStringList folders;
    QString filters;
    // The stub stands in for the file dialog, records the folder and filter it is given, and
    // returns the one clip.
    view_->SetOpenDialog([&](QWidget*, const QString&, const QString& folder, const QString& f) {
        folders << folder;
        filters = f;
        return QStringList{Q(a)};
    });
    view_->AddFromDialog();
    QSignalSpy done(view_.get(), &TFileListView::addFinished);
    // The wait runs only when the add is still running after AddFromDialog returns.
    if (view_->Adding()) {
        ASSERT_TRUE(done.wait(30000));
    }
    EXPECT_EQ(view_->Count(), 1);
    // Qt separates file-dialog filters with ";;", so three filters give three parts.
    const QStringList parts = filters.split(QStringLiteral(";;"));
    ASSERT_EQ(parts.size(), 3);
    // The dialog opens on the first filter: every file the program reads.
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("All media files (")));
    EXPECT_TRUE(parts[0].contains(QStringLiteral(" *.mkv ")));
    EXPECT_EQ(parts[1], QStringLiteral("Quick Time files (*.mov,*.qt) (*.mov *.qt)"));
    EXPECT_EQ(parts[2], QStringLiteral("All files (*)"));
    view_->AddFromDialog();
    ASSERT_EQ(folders.size(), 2);
    // The second dialog opens on the folder of the file picked the first time.
    EXPECT_EQ(folders[1], Q(dir_.Path("picked")));
}

TEST_F(FileListViewTest, RowsAreDrawnWithTheSkinsTintAndTheSelectionColours) {
    QPalette pal = view_->palette();
    // The odd-row tint goes into the palette's alternate colour and white into the base, so each
    // row colour is known.
    pal.setColor(QPalette::AlternateBase, QColor::fromRgb(RgbOfBgr(OddRowTint(2))));
    pal.setColor(QPalette::Base, Qt::white);
    view_->setPalette(pal);
    Add({Q(CopyAs("a.mov")), Q(CopyAs("b.mov")), Q(CopyAs("c.mov"))});
    view_->selectionModel()->select(view_->model()->index(2, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Without focus, the selected row is drawn in the unfocused selection colour.
    view_->clearFocus();
    const QImage shot = view_->viewport()->grab().toImage();
    // Inside the "Length" column, right of its short text.
    auto at = [&](int row) {
        const QRect r = view_->visualRect(view_->model()->index(row, 1));
        // Sampling six pixels inside the right edge of the Length column misses its short text;
        // masking with 0xFFFFFF drops alpha.
        return shot.pixelColor(r.right() - 6, r.center().y()).rgb() & 0xFFFFFF;
    };
    EXPECT_EQ(at(0), 0xFFFFFFu);
    EXPECT_EQ(at(1), RgbOfBgr(OddRowTint(2)));
    // Rows 0 and 1 show base and alternate colours, and selected row 2 shows the unfocused
    // selection colour, each passed through RgbOfBgr to match the grabbed pixels.
    EXPECT_EQ(at(2), RgbOfBgr(kRowSelectedUnfocused));
}

} // namespace
} // namespace kavlo::queue
