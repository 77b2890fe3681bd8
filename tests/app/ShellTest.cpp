// The program shell: error handler, start-up rules, skins, the exit question with a conversion
// running, the second start's hand-over, and the main window's commands.
#include "app/AppStartup.h"
#include "app/TKavloApplication.h"
#include "app/TSingleInstance.h"
#include "app/TfrmAbout.h"
#include "app/TfrmCover.h"
#include "app/TfrmMain.h"
#include "core/Dispatcher.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "engine/FFmpegException.h"
#include "fixtures/Fixtures.h"
#include "gui/LayoutChecks.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TVideoSurfaceWidget.h"
#include "profiles/RecordingMessages.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/DesktopOpener.h"
#include "ui/QtDispatcher.h"
#include "ui/Skins.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

// The window tests run under the program's own application class, so notify() is the real one.
QApplication* CreateTestApplication(int& argc, char** argv) {
    return new kavlo::TKavloApplication(argc, argv);
}

namespace kavlo {
namespace {

using test::RecordingMessages;
using test::TempDir;

// Reads the whole file in binary mode, so NUL and high bytes come back unchanged; a missing file
// gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    // Binary mode and a std::string keep every byte, including embedded NULs, since the string's
    // length and not a terminator decides how much is written.
    std::ofstream(path, std::ios::binary) << bytes;
}

// An FFmpegException is reported with the warning icon and any other exception with the error
// icon. A full stop is added only when the text does not already end in punctuation, so "frame 12"
// becomes "frame 12." while "Out of disk space!" stays as it is, and an empty text stays empty.
TEST(ErrorHandler, FullStopRuleAndIcons) {
    struct Case {
        std::exception_ptr error;
        std::string text;
        TMsgIcon icon;
    };
    const Case cases[] = {
        {std::make_exception_ptr(FFmpegException("Could not open codec")), "Could not open codec.",
         TMsgIcon::miWarning},
        {std::make_exception_ptr(FFmpegException("Stream mapping failed.")), "Stream mapping failed.",
         TMsgIcon::miWarning},
        {std::make_exception_ptr(std::runtime_error("Out of disk space!")), "Out of disk space!",
         TMsgIcon::miError},
        {std::make_exception_ptr(std::runtime_error("frame 12")), "frame 12.", TMsgIcon::miError},
        {std::make_exception_ptr(std::runtime_error("")), "", TMsgIcon::miError},
    };
    for (const Case& c : cases) {
        const TErrorReport r = ReportForException(c.error);
        EXPECT_EQ(r.Text, c.text);
        EXPECT_EQ(r.Icon, c.icon) << c.text;
        // Every report, whatever its text or kind, is marked to be shown.
        EXPECT_TRUE(r.Show);
    }
}

// A handler that throws reaches the error handler through notify(), and the program goes on.
class Thrower : public QObject {
public:
    // Only QEvent::User throws; every other event goes to QObject::event, so the object otherwise
    // behaves normally.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw FFmpegException("Encoder refused the frame size");
        return QObject::event(e);
    }
};

TEST(ErrorHandler, ExceptionsFromEventsReachTheHandler) {
    auto* application = qobject_cast<TKavloApplication*>(QApplication::instance());
    ASSERT_NE(application, nullptr);
    std::vector<TErrorReport> reports;
    // The capturing handler replaces the one that would show a box, so the report can be inspected
    // without any dialog.
    application->SetErrorHandler([&](const TErrorReport& r) { reports.push_back(r); });
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    // processEvents delivers the posted event, whose handler throws inside notify(). Getting back
    // here shows the exception was caught and the program went on.
    QCoreApplication::processEvents();
    // The normal handler is restored before the asserts, so a failing assert cannot leave a
    // handler pointing at this test's local vector.
    application->SetErrorHandler(ShowErrorReport);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Text, "Encoder refused the frame size.");
    EXPECT_EQ(reports[0].Icon, TMsgIcon::miWarning);
}

// Section and key are matched regardless of case. Indexes 9 and -1 give no value at all, while an
// empty, non-numeric or garbled file, and a missing one, give skin 0.
TEST(StartUp, StoredSkinAndBadSettingsFiles) {
    TempDir dir;
    const std::string path = dir.Path("settings.ini");
    struct Case {
        std::string content;
        std::optional<int> skin;
    };
    const Case cases[] = {
        {"", 0},
        {"[settings]\nskinIndex=3\n", 3},
        {"[Settings]\nSKININDEX=6\n", 6},
        {"[settings]\nskinIndex=9\n", std::nullopt},
        {"[settings]\nskinIndex=-1\n", std::nullopt},
        {"[settings]\nskinIndex=purple\n", 0},
        {std::string("\0\x01\xff[settings\n\xfe=\x80\n", 13), 0},
    };
    for (const Case& c : cases) {
        WriteAll(path, c.content);
        EXPECT_EQ(StartupSkin(IniFile(path)), c.skin) << c.content;
    }
    EXPECT_EQ(StartupSkin(IniFile(dir.Path("missing.ini"))), 0);
}

// SettingsFolderProblem creates missing folders on the way and returns an empty string on success.
// When a plain file stands where a folder must go, the message names that path and says it cannot
// be created. MissingDataProblem names the missing file and is empty once the file exists.
TEST(StartUp, SettingsFolderAndDataProblemsNameTheFile) {
    TempDir dir;
    EXPECT_EQ(SettingsFolderProblem(dir.Path("new/sub/settings.ini")), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("new/sub")));
    WriteAll(dir.Path("plainfile"), "x");
    const std::string problem = SettingsFolderProblem(dir.Path("plainfile/settings.ini"));
    EXPECT_NE(problem.find(dir.Path("plainfile")), std::string::npos) << problem;
    EXPECT_NE(problem.find("cannot be created"), std::string::npos) << problem;

    const std::string missing = MissingDataProblem(dir.Path("kavlomovmp4format.ini"));
    EXPECT_NE(missing.find(dir.Path("kavlomovmp4format.ini")), std::string::npos) << missing;
    WriteAll(dir.Path("kavlomovmp4format.ini"), "[x]\n");
    EXPECT_EQ(MissingDataProblem(dir.Path("kavlomovmp4format.ini")), "");
}

// When several candidate pictures exist, the one later in the list wins; with none, the result is
// an empty QString.
TEST(Splash, LastCoverFoundWins) {
    TempDir dir;
    const QString video = QString::fromStdString(dir.Path("videocover.jpg"));
    const QString movmp4 = QString::fromStdString(dir.Path("movmp4cover.jpg"));
    EXPECT_EQ(CoverPicturePath({video, movmp4}), QString());
    WriteAll(video.toStdString(), "jpg");
    EXPECT_EQ(CoverPicturePath({video, movmp4}), video);
    WriteAll(movmp4.toStdString(), "jpg");
    EXPECT_EQ(CoverPicturePath({video, movmp4}), movmp4);
}

// With no picture given, the cover still has a real size. It must stay up for over a second while
// the main window is hidden, then close and delete itself within three seconds of that window
// showing.
TEST(Splash, BuiltInCoverClosesOnceTheMainWindowShows) {
    auto* cover = new TfrmCover(QString());
    // The QPointer turns null when the cover is deleted, which lets the test see it gone without
    // touching freed memory.
    QPointer<TfrmCover> alive(cover);
    EXPECT_GT(cover->width(), 100);
    QWidget mainWindow;
    cover->show();
    cover->WaitFor(&mainWindow);
    QTest::qWait(1300);
    EXPECT_TRUE(alive && alive->isVisible()) << "closed before the main window showed";
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 3000));
}

TEST(SingleInstance, SecondStartHandsItsFilesOver) {
    TempDir dir;
    const QString key = QString::fromStdString(dir.Path("settings.ini"));
    TSingleInstance first(key);
    ASSERT_TRUE(first.Claim({}));
    // The spy records each activationRequested signal, whose first argument carries the files
    // handed over.
    QSignalSpy spy(&first, &TSingleInstance::activationRequested);

    // The second start blocks while it hands over, as a separate process would; the first
    // answers from its event loop, so the hand-over runs on a thread of its own here.
    std::atomic<int> claimed{-1}, handed{-1};
    std::unique_ptr<QThread> second(QThread::create([&] {
        TSingleInstance other(key);
        // Claim must fail here because the first instance holds the key. The three names are one
        // with a space, one starting with a dash, and one with non-ASCII characters.
        claimed = other.Claim({QString::fromStdString(dir.Path("a movie.mov")), QStringLiteral("-dash.mp4"),
                               QString::fromUtf8("\xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe.mov")});
        handed = other.Handed();
    }));
    second->start();
    // The wait needs both the finished thread and the signal; qWaitFor keeps running this thread's
    // events, which is how the first instance gets to answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->isFinished() && spy.count() == 1; }, 10000));
    second->wait();
    EXPECT_EQ(claimed, 0);
    EXPECT_EQ(handed, 1);
    const QStringList files = spy.at(0).at(0).toStringList();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0], QString::fromStdString(dir.Path("a movie.mov")));
    // A relative name arrives as an absolute path, and a leading dash stays part of the file name
    // rather than being read as an option.
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("/-dash.mp4"))) << files[1].toStdString();
    EXPECT_TRUE(files[1].startsWith(QLatin1Char('/')));
    // The non-ASCII name survives the hand-over unchanged.
    EXPECT_TRUE(files[2].endsWith(QString::fromUtf8("\xd0\xb2\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe.mov")));
}

// The key is the settings file's path, so two paths in different folders let two instances each
// claim.
TEST(SingleInstance, DifferentSettingsAreDifferentPrograms) {
    TempDir a, b;
    TSingleInstance first(QString::fromStdString(a.Path("s.ini")));
    TSingleInstance second(QString::fromStdString(b.Path("s.ini")));
    EXPECT_TRUE(first.Claim({}));
    EXPECT_TRUE(second.Claim({}));
}

class MainWindowTest : public ::testing::Test {
protected:
    // The engine hands its events to the main thread through the dispatcher, as in the program.
    void SetUp() override {
        // The dispatcher must be set before any window or engine is built here.
        SetDispatcher(&dispatcher);
        global.InitDefaults();
        // Every test gets its own settings file inside its temporary folder.
        global.SetSettingsFile(settingsPath);
        // The skin is global to the application; resetting it keeps a skin chosen by one test from
        // leaking into the next.
        ui::ApplySkin(0);
    }
    // Clearing the dispatcher stops later code from reaching this fixture's dispatcher after it is
    // destroyed.
    void TearDown() override { SetDispatcher(nullptr); }
    // Two copies of the H.264 fixture, with `out` as the output folder.
    QStringList TwoFilesConvertedInto(const std::string& out) {
        // The output folder is written before any TfrmMain is built, so the window reads it at
        // construction.
        IniFile(settingsPath).WriteString(settings::kSection, settings::kOutPutDir, out);
        const std::string a = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
        const std::string b = dir.Path("second.mov");
        // copy_file gives a second, distinct path with the same content, so the list holds two
        // rows that differ only in name.
        std::filesystem::copy_file(a, b);
        return {QString::fromStdString(a), QString::fromStdString(b)};
    }
    static void ShowWithFiles(TfrmMain& w, const QStringList& files) {
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The spy is made before AddFiles, so an addFinished emitted quickly is not missed; adding
        // runs asynchronously, hence the wait of up to a minute.
        QSignalSpy added(w.FileList(), &queue::TFileListView::addFinished);
        w.AddFiles(files);
        ASSERT_TRUE(added.wait(60000));
    }
    ui::QtDispatcher dispatcher;
    TempDir dir;
    // Members are initialised in declaration order, so `dir` exists before this path is built from
    // it.
    std::string settingsPath = dir.Path("kavlomovmp4converter.ini");
    TGlobalObject global;
    RecordingMessages messages;
};

// Separators become "-" and hidden actions get " (hidden)" after their text, so a single string
// list checks text, order and visibility together.
QStringList Captions(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isVisible() ? "" : " (hidden)"));
    return out;
}

// Returns nullptr when no menu bar entry has exactly this title, mnemonic ampersand included.
QMenu* MenuNamed(QMainWindow& w, const QString& title) {
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

TEST_F(MainWindowTest, MenusToolButtonsAndCaptions) {
    TfrmMain w(settingsPath, messages);
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&Tools", "&Help"}));
    EXPECT_EQ(Captions(MenuNamed(w, "&File")->actions()),
              (QStringList{"&Add", "&Remove", "&Clear", "&Start", "-", "Se&ttings (hidden)", "&Exit"}));
    EXPECT_EQ(Captions(MenuNamed(w, "&Edit")->actions()),
              (QStringList{"&Crop", "&Trim", "&Video Effect && Water Mark", "-", "&Check All", "&Uncheck All",
                           "&Reverse Check", "-", "C&heck", "U&ncheck"}));
    QMenu* tools = MenuNamed(w, "&Tools");
    ASSERT_EQ(tools->actions().size(), 2);
    EXPECT_EQ(tools->actions()[0]->text(), "&Preference");
    EXPECT_EQ(tools->actions()[1]->text(), "&Skin");
    EXPECT_EQ(Captions(tools->actions()[1]->menu()->actions()),
              (QStringList{"Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"}));
    EXPECT_EQ(Captions(MenuNamed(w, "&Help")->actions()),
              (QStringList{"&Help", "-", "&Web Site", "&Support and Contact", "&Check for updates now", "&About"}));
    EXPECT_EQ(
        Captions(w.PopupMenu()->actions()),
        (QStringList{"&Crop", "&Trim", "&Video Effect && Water Mark", "-", "Add", "Remove", "Clear", "Start",
                     "-", "Video Information", "-", "Open containing folder (hidden)", "Play (hidden)"}));

    w.show();
    QTest::qWaitForWindowExposed(&w);
    QStringList buttons;
    int rowTop = -1, lastX = -1;
    // Each tool button is found by object name; equal y values and rising x values show all six
    // sit in one row in this order.
    for (const char* name : {"btnAdd", "btnRemove", "btnClear", "btnEdit", "btnStart", "btnExit"}) {
        auto* b = w.findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(b->isVisible()) << name;
        buttons << b->text();
        if (rowTop < 0)
            rowTop = b->y();
        EXPECT_EQ(b->y(), rowTop) << name << ": all six in one row";
        EXPECT_GT(b->x(), lastX) << name << ": left to right";
        lastX = b->x();
    }
    EXPECT_EQ(buttons, (QStringList{"&Add", "&Remove", "&Clear", "E&dit", "&Start", "E&xit"}));
    // The Settings button exists but is hidden, matching the hidden Settings entry of the File
    // menu.
    EXPECT_EQ(w.findChild<QToolButton*>("btnSettings")->isVisible(), false);
    EXPECT_EQ(w.size(), QSize(786, 522));
    // The title is the application title followed by a space and the version.
    EXPECT_EQ(w.windowTitle(), QString::fromLatin1(kAppTitle) + " 3.300");
    // The desktop appends the display name unless the title is that name: the name shows once.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), w.windowTitle());
    // Nothing to act on yet: the commands that need files wait for them.
    EXPECT_FALSE(w.findChild<QToolButton*>("btnRemove")->isEnabled());
    EXPECT_FALSE(w.findChild<QToolButton*>("btnStart")->isEnabled());
    EXPECT_TRUE(w.findChild<QToolButton*>("btnAdd")->isEnabled());
    w.SetClosingForUpgrade(true);
}

// From the design's size up, the list and the picture take the room, the option groups and the
// output row keep theirs, nothing overlaps or is cut, and the list reads by file name.
TEST_F(MainWindowTest, GrowsWithoutOverlapAndRemembersItsPlace) {
    // A folder path long enough to crowd the name out of a narrow column.
    const std::string folder = dir.Path("a rather long folder name for the films of the summer holidays");
    // The long folder name is chosen so that a narrow list cannot show the whole path.
    std::filesystem::create_directories(folder);
    const std::string film = folder + "/beach day.mov";
    std::filesystem::copy_file(fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root()), film);
    QRect placed;
    {
        TfrmMain w(settingsPath, messages);
        ASSERT_NO_FATAL_FAILURE(ShowWithFiles(w, {QString::fromStdString(film)}));
        EXPECT_EQ(w.size(), QSize(786, 522)) << "a first start opens at the design's size";
        auto* groups = w.findChild<QWidget*>("grpParameters");
        auto* output = w.findChild<QWidget*>("grpOutput");
        const int groupsHeight = groups->height(), outputHeight = output->height();
        QSize list, picture;
        // The sizes grow step by step. Across them, the list and the video surface must never
        // shrink, while the option groups and the output row keep the heights they had at the
        // design size.
        for (const QSize size : {QSize(786, 522), QSize(1366, 768), QSize(2560, 1440)}) {
            w.resize(size);
            QTest::qWait(50);
            ASSERT_EQ(w.size(), size);
            EXPECT_EQ(test::LayoutFaults(&w), QStringList()) << size.width() << "x" << size.height();
            // `list` and `picture` start as invalid sizes of -1 by -1, so the first pass always
            // meets these checks.
            EXPECT_GE(w.FileList()->width(), list.width());
            EXPECT_GE(w.FileList()->height(), list.height());
            EXPECT_GE(w.Preview()->Surface()->width(), picture.width());
            EXPECT_GE(w.Preview()->Surface()->height(), picture.height());
            list = w.FileList()->size();
            picture = w.Preview()->Surface()->size();
            EXPECT_EQ(groups->height(), groupsHeight);
            EXPECT_EQ(output->height(), outputHeight);
            // Depending on the room, the source column shows either the bare file name or the full
            // path, never a cut version.
            const QString shown = w.FileList()->ShownSource(0);
            EXPECT_TRUE(shown == "beach day.mov" || shown == QString::fromStdString(film)) << shown.toStdString();
            // The destination's name whole beside it, and the short columns no wider than
            // their captions need.
            const auto* view = w.FileList();
            const int destination = static_cast<int>(TFileColumn::Destination);
            const QString destName = view->model()->index(0, destination).data().toString();
            // The destination column must fit its text plus six pixels of margin at every size.
            EXPECT_GE(view->columnWidth(destination), view->fontMetrics().horizontalAdvance(destName) + 6)
                << size.width() << ": " << destName.toStdString();
            // Length, trimmed length and progress are capped at their header's size hint, so
            // widening the window goes to the name columns.
            for (const TFileColumn c : {TFileColumn::Length, TFileColumn::TrimmedLength, TFileColumn::Progress})
                EXPECT_LE(view->columnWidth(static_cast<int>(c)), view->header()->sectionSizeHint(static_cast<int>(c)))
                    << size.width() << ": column " << static_cast<int>(c);
        }
        // After the largest size, the column has room enough for the whole path.
        EXPECT_EQ(w.FileList()->ShownSource(0), QString::fromStdString(film)) << "room enough for the whole path";
        EXPECT_GT(list.width(), 1300);
        EXPECT_GT(picture.width(), 800);
        w.resize(786, 522);
        QTest::qWait(50);
        // Narrow: the whole name, never the folder.
        EXPECT_EQ(w.FileList()->ShownSource(0), "beach day.mov");
        // When only the name shows, the tooltip of the first column still carries the full path.
        EXPECT_EQ(w.FileList()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QString::fromStdString(film));
        // The window is moved by 7,5 and resized to 795 by 540, so the geometry it stores differs
        // from the design size the next window would otherwise open at.
        w.setGeometry(QRect(w.geometry().topLeft() + QPoint(7, 5), QSize(795, 540)));
        QTest::qWait(50);
        placed = w.geometry();
        w.SetClosingForUpgrade(true);
        w.close();
    }
    // A new window reading the same settings file must come up at the stored size.
    TfrmMain again(settingsPath, messages);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), placed.size()) << "the size is remembered for this screen";
    again.SetClosingForUpgrade(true);
}

TEST_F(MainWindowTest, EditButtonOpensThePopUpBelowItself) {
    TfrmMain w(settingsPath, messages);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    auto* edit = w.findChild<QToolButton*>("btnEdit");
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PopupMenu()->isVisible(); }, 5000));
    const QPoint below = edit->mapToGlobal(QPoint(0, edit->height()));
    // One pixel of tolerance allows for the menu being placed exactly at the button's bottom edge.
    EXPECT_GE(w.PopupMenu()->y(), below.y() - 1);
    w.PopupMenu()->hide();
    w.SetClosingForUpgrade(true);
}

TEST_F(MainWindowTest, SkinMenuShowsAndWritesTheChoice) {
    TfrmMain w(settingsPath, messages);
    EXPECT_EQ(w.CheckedSkin(), 0) << "no stored skin: Default is checked";
    // At this point no settings file exists yet.
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
    w.ChooseSkin(0);
    // Picking the skin that is already checked must not even create the settings file.
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "choosing the checked skin writes nothing";
    w.ChooseSkin(1);
    EXPECT_EQ(ui::CurrentSkin(), 1);
    EXPECT_EQ(w.CheckedSkin(), 1);
    EXPECT_EQ(IniFile(settingsPath).ReadInteger(settings::kSection, settings::kSkinIndex, -1), 1);
    QWidget later;
    // A widget made after the choice gets the chosen skin's palette, so the skin applies to the
    // whole application and not only to this window.
    EXPECT_EQ(later.palette().color(QPalette::Window),
              ui::SkinPalette(ui::SkinAt(1)).color(QPalette::Window));
    // The skin is reset here as well as in SetUp, so the application-wide change ends with this
    // test.
    ui::ApplySkin(0);
    w.SetClosingForUpgrade(true);
}

TEST_F(MainWindowTest, OutputFolderRowShowsAndWritesTheFolder) {
    IniFile(settingsPath).WriteString(settings::kSection, settings::kOutPutDir, dir.Path("out"));
    TfrmMain w(settingsPath, messages);
    std::vector<std::string> written;
    // Connected before show, so any textChanged fired while the window fills the box would be
    // recorded.
    QObject::connect(w.OutputFolderBox(), &QLineEdit::textChanged,
                     [&](const QString& t) { written.push_back(t.toStdString()); });
    w.show();
    QTest::qWaitForWindowExposed(&w);
    EXPECT_EQ(w.OutputFolderBox()->text().toStdString(), dir.Path("out"));
    EXPECT_TRUE(w.OutputFolderBox()->isReadOnly());
    EXPECT_TRUE(written.empty()) << "showing the folder does not count as a change";
    // Setting the text is enough to store the folder; the value is read back from the file, not
    // from the window.
    w.OutputFolderBox()->setText(QString::fromStdString(dir.Path("elsewhere")));
    EXPECT_EQ(IniFile(settingsPath).ReadString(settings::kSection, settings::kOutPutDir, ""),
              dir.Path("elsewhere"));

    std::vector<QUrl> opened;
    ui::SetDesktopOpenerForTests([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    // The folder is created because OpenFolder takes existing folders only.
    std::filesystem::create_directories(dir.Path("elsewhere"));
    QTest::mouseClick(w.findChild<QPushButton*>("btnOpen"), Qt::LeftButton);
    // The real opener is put back before the asserts, so a failure cannot leave the recorder
    // installed.
    ui::SetDesktopOpenerForTests({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), dir.Path("elsewhere"));
    w.SetClosingForUpgrade(true);
}

TEST_F(MainWindowTest, UnreadableSettingsFileOpensWithDefaultsAndIsNeverTruncated) {
    static const char raw[] = "\x00\xff\xfe[settings]\nskinIndex=\x01\x02\nOutPutDir=\n\x80\x81\n";
    // sizeof raw - 1 drops the literal's terminating NUL but keeps the NUL at its start.
    const std::string garbage(raw, sizeof raw - 1);
    WriteAll(settingsPath, garbage);
    TfrmMain w(settingsPath, messages);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    EXPECT_EQ(w.CheckedSkin(), 0) << "a skin index that is no number reads as the default";
    w.SetClosingForUpgrade(true);
    w.close();
    // The profile's defaults and the categories' state are written; every line that was in
    // the file stays in it.
    const std::string after = ReadAll(settingsPath);
    // Closing the window writes to the file but never makes it smaller than the garbage it started
    // with.
    EXPECT_GE(after.size(), garbage.size());
    for (const char* line : {"skinIndex=\x01\x02", "\x80\x81", "[settings]"})
        EXPECT_NE(after.find(line), std::string::npos) << line;
}

// A conversion of a clip long enough to be still running when the question is answered.
std::string LongClip(const std::string& dir) {
    fixtures::FixtureRecipe recipe = fixtures::RecipeFor(fixtures::FixtureKind::MovNoiseMotion);
    // 750 frames make the conversion long enough to still be running after both answers to the
    // exit question.
    recipe.video->frameCount = 750;
    std::string path = dir + "/long.mov", error;
    // Generate reports its failure text through the pointer, which is printed if it fails.
    EXPECT_TRUE(fixtures::Generate(recipe, path, &error)) << error;
    return path;
}

TEST_F(MainWindowTest, ExitQuestionNoKeepsTheConversionRunningYesStopsIt) {
    const std::string clip = LongClip(dir.Root());
    TfrmMain w(settingsPath, messages);
    w.show();
    QTest::qWaitForWindowExposed(&w);
    TFFmpegEngine& engine = w.Morvex();
    std::atomic<int> progress{0};
    bool terminated = false;
    engine.OnProgress = [&](TCustomFFmpegEngine*, TProgressInfo*) { ++progress; };
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo&) { terminated = true; };
    const int task = engine.AddTask(clip, nullptr);
    ASSERT_GE(task, 0) << engine.LastErrMsg();
    ASSERT_TRUE(engine.SetOutputFile(task, dir.Path("out.mp4"), nullptr)) << engine.LastErrMsg();
    engine.StartTask(1);
    // The first progress event shows the conversion is really running before the exit question is
    // asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress > 0; }, 20000));

    // RecordingMessages gives back the queued answers in turn instead of showing a box.
    messages.answers = {TMsgResult::mrNo};
    // Answering No makes close() return false and leaves the window up.
    EXPECT_FALSE(w.close());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Text, "Do you really want to exit?");
    EXPECT_EQ(messages.boxes[0].Caption, "Warning");
    EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbYesNo);
    EXPECT_EQ(messages.boxes[0].Icon, TMsgIcon::miQuestion);
    EXPECT_TRUE(w.isVisible());
    const int seen = progress;
    // Fresh progress after the No proves the conversion kept running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress > seen; }, 20000));
    EXPECT_FALSE(terminated);

    messages.answers = {TMsgResult::mrYes};
    // Yes closes the window and clears the engine's tasks, without any terminate event being
    // delivered.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(engine.TasksCount(), 0);
    EXPECT_FALSE(terminated) << "no event reaches a window being torn down";
}

// Start returns before the files are opened: the window is running at once (the list commands
// and Start itself wait), and closing it then stops the set-up before any file starts.
TEST_F(MainWindowTest, ExitWhileStartOpensTheFilesStartsNothing) {
    const std::string out = dir.Path("out");
    const QStringList files = TwoFilesConvertedInto(out);
    TfrmMain w(settingsPath, messages);
    ASSERT_NO_FATAL_FAILURE(ShowWithFiles(w, files));
    QSignalSpy finished(w.Batch(), &queue::TBatchController::batchFinished);

    QTest::mouseClick(w.findChild<QPushButton*>("btnConvert"), Qt::LeftButton);
    // SettingUp is true right after the click, which shows Start returned before the files were
    // opened.
    ASSERT_TRUE(w.Batch()->SettingUp());
    for (const char* name : {"actAdd", "actStart", "actClear", "actRemove", "actTrim", "actCrop"})
        EXPECT_FALSE(w.findChild<QAction*>(name)->isEnabled()) << name;
    // The Delete key of the list waits too: the batch's tasks are tied to the row numbers.
    w.FileList()->setCurrentIndex(w.FileList()->model()->index(0, 0));
    // Delete on the list removes nothing while the set-up runs; both rows are still there.
    QTest::keyClick(w.FileList(), Qt::Key_Delete);
    EXPECT_EQ(w.FileList()->Count(), 2);
    w.Batch()->btnStartClick(); // pressed again: nothing more happens
    EXPECT_EQ(w.Morvex().TasksCount(), 0) << "the set-up owns the engine, the handler does not touch it";

    messages.answers = {TMsgResult::mrYes};
    // Closing during the set-up asks the same exit question; after Yes, the set-up is over and
    // batchFinished was emitted exactly once.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.Batch()->SettingUp());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().at(0).toInt(), 0);
    EXPECT_EQ(finished.front().at(2).toInt(), 2);
    EXPECT_EQ(w.Morvex().TasksCount(), 0);
    EXPECT_FALSE(w.Batch()->ProgressWindow()->isVisible());
    std::error_code ec;
    // The error_code overload keeps is_empty from throwing when the folder was never created.
    EXPECT_TRUE(std::filesystem::is_empty(out, ec) || !std::filesystem::exists(out)) << "nothing written";
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Text, "Do you really want to exit?");
}

// A converted row's pop-up menu opens the output's folder through the desktop and plays the
// output in the preview panel; a row not converted hides both.
TEST_F(MainWindowTest, ConvertedRowOffersItsFolderAndPlaysTheOutput) {
    const std::string out = dir.Path("out");
    const QStringList files = TwoFilesConvertedInto(out);
    TfrmMain w(settingsPath, messages);
    ASSERT_NO_FATAL_FAILURE(ShowWithFiles(w, files));
    // Half of the first file only: its output is told from its source by the length.
    w.FileList()->Record(0)->TrimLength = 500000;
    w.FileList()->setCurrentIndex(w.FileList()->model()->index(1, 0));
    // Unchecking row 1 leaves only row 0 to be converted.
    w.FileList()->UncheckSelected();
    QSignalSpy finished(w.Batch(), &queue::TBatchController::batchFinished);
    std::vector<QUrl> opened;
    ui::SetDesktopOpenerForTests([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    w.Batch()->btnStartClick();
    ASSERT_TRUE(finished.wait(120000));
    opened.clear(); // the progress window's own "open the folder afterwards"
    const std::string output = w.Batch()->FinishedOutput(0);
    ASSERT_FALSE(output.empty());

    QMenu* menu = w.PopupMenu();
    QAction* folder = menu->findChild<QAction*>("actOpenOutputFolder");
    QAction* play = menu->findChild<QAction*>("actPlayOutput");
    ASSERT_TRUE(folder && play);
    // Selects a row and emits aboutToShow so the menu updates as it would when opened; true only
    // when both actions are visible and enabled.
    auto offered = [&](int row) {
        w.FileList()->setCurrentIndex(w.FileList()->model()->index(row, 0));
        emit menu->aboutToShow();
        return folder->isVisible() && play->isVisible() && folder->isEnabled() && play->isEnabled();
    };
    EXPECT_FALSE(offered(1)) << "the unchecked row was not converted";
    EXPECT_FALSE(folder->isVisible());
    ASSERT_TRUE(offered(0));
    // Sorted either way, the converted file keeps its output and the other row offers none.
    for (int pass = 0; pass < 3; ++pass) {
        // Sorting by the first column is done three times so the order flips; the converted row is
        // found by its source path each time. On the last pass the list is sorted again if needed,
        // so row 0 is the converted one for what follows.
        w.FileList()->SortByColumn(0);
        const int converted = w.FileList()->Record(0)->SourceFile == files[0].toStdString() ? 0 : 1;
        EXPECT_FALSE(offered(1 - converted)) << pass;
        EXPECT_TRUE(offered(converted)) << pass;
        if (pass == 2 && converted != 0)
            w.FileList()->SortByColumn(0);
    }
    ASSERT_TRUE(offered(0));
    folder->trigger();
    ui::SetDesktopOpenerForTests({});
    ASSERT_EQ(opened.size(), 1u);
    // The desktop is handed the output's folder, not the output file itself.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(out)));

    play->trigger();
    EXPECT_EQ(w.Preview()->State(), TPreviewState::Playing);
    // The preview's duration is near the trimmed length, within 100000 of it, so the output was
    // played and not the source.
    EXPECT_NEAR(static_cast<double>(w.Preview()->PreviewDuration()), 500000.0, 100000.0);
    w.Preview()->Stop();

    // An output deleted since is still named, but neither opened nor played.
    std::filesystem::remove(output);
    // With the output deleted, the folder action stays visible but is disabled, and no message box
    // appears.
    EXPECT_FALSE(offered(0));
    EXPECT_TRUE(folder->isVisible());
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_TRUE(messages.boxes.empty());
    w.SetClosingForUpgrade(true);
}

TEST(About, LinkColoursAndOpening) {
    TGlobalObject global;
    global.InitDefaults();
    TfrmAbout about;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_GE(about.width(), 360);
    THoverLink* link = about.Link();
    EXPECT_EQ(link->text().toStdString(), global.WebSiteUrl());
    // The link is blue at rest, red while the pointer is over it, and blue again after the pointer
    // leaves.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));

    std::vector<QUrl> opened;
    ui::SetDesktopOpenerForTests([&](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    about.show();
    // Clicking the link hands the web site address to the desktop opener unchanged.
    QTest::mouseClick(link, Qt::LeftButton);
    ui::SetDesktopOpenerForTests({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), global.WebSiteUrl());

    // The libraries in use, by the versions running, and their licences; all of it readable.
    auto* components = about.findChild<QLabel*>("lblComponents");
    ASSERT_NE(components, nullptr);
    const QString text = components->text();
    // The components label must name FFmpeg, libavcodec 59, the running Qt version, SDL 2, and the
    // LGPL and zlib licences.
    for (const QString& part : {QString("FFmpeg "), QString("libavcodec 59."), QString("Qt ") + qVersion(),
                                QString("SDL 2."), QString("LGPL"), QString("zlib")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_TRUE(test::LayoutFaults(&about).isEmpty()) << test::LayoutFaults(&about).join("\n").toStdString();
}

// Help, Web Site and Support with no browser to open: the address is shown where it can be copied.
TEST_F(MainWindowTest, LinksWithoutABrowserShowTheirAddress) {
    TfrmMain w(settingsPath, messages);
    // The opener reports failure for every URL, as when no browser can be started.
    ui::SetDesktopOpenerForTests([](const QUrl&) { return false; });
    for (const char* name : {"actHelp", "actWebSite", "actSupport"}) {
        messages.Clear();
        w.findChild<QAction*>(name)->trigger();
        ASSERT_EQ(messages.boxes.size(), 1u) << name;
        // Each of the three actions then shows exactly one message, and its text contains an https
        // address.
        EXPECT_NE(messages.boxes[0].Text.find("https://"), std::string::npos) << messages.boxes[0].Text;
    }
    ui::SetDesktopOpenerForTests({});
    w.SetClosingForUpgrade(true);
}

} // namespace
} // namespace kavlo
