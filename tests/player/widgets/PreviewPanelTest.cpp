// The preview panel with real playback of short fixtures (dummy audio): the state table,
// seeking by the slider and by keys, the volume and mute keys, snapshots, the larger window and
// files that cannot be played.

#include "WidgetTestSupport.h"

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TPreviewWindow.h"
#include "player/widgets/TVideoSurfaceWidget.h"
#include "profiles/RecordingMessages.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kavlo;
using namespace kavlo::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The fixture files are made once per suite in a shared TempDir, because tests only read them.
// Each test has its own TempDir holding settings.ini and the snapshot folders, so stored volume,
// mute and snapshot options never leak between tests.
class PreviewPanel : public ::testing::Test {
protected:
    // Made once and deleted in TearDownTestSuite; every test in the suite plays these two files
    // without changing them.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        clip_ = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir_->Root());
        minute_ = fixtures::MakeFixture(fixtures::FixtureKind::Minute, dir_->Root());
    }
    static void TearDownTestSuite() {
        delete dir_;
        // Resetting to nullptr keeps a later run of the suite from seeing the deleted directory.
        dir_ = nullptr;
    }

    // The panel reads its stored options from settings.ini when it is built, so tests write
    // settings before calling this. The folder opener only records the folder it is given. The
    // panel is shown at a fixed size so its widgets get real sizes, which the slider test relies
    // on.
    std::unique_ptr<TPreviewPanel> MakePanel() {
        auto panel = std::make_unique<TPreviewPanel>(settings.FileName(), messages);
        panel->SetSnapshotDefaultDir(local.Path("default"));
        panel->SetFolderOpener([this](const std::string& folder) { openedFolders.push_back(folder); });
        panel->resize(253, 253);
        panel->show();
        return panel;
    }
    // A missing child is reported as a test failure naming it, and nullptr is returned.
    template <class T> static T* Child(TPreviewPanel& panel, const char* name) {
        T* child = panel.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // The five flags are the expected enabled states of play, pause, stop, snapshot and the
    // position slider, in that order.
    static void ExpectControls(TPreviewPanel& panel, bool play, bool pause, bool stop, bool snap,
                               bool slider) {
        EXPECT_EQ(Child<QToolButton>(panel, "imgbtnPlay")->isEnabled(), play);
        EXPECT_EQ(Child<QToolButton>(panel, "imgbtnPAuse")->isEnabled(), pause);
        EXPECT_EQ(Child<QToolButton>(panel, "imgbtnStop")->isEnabled(), stop);
        EXPECT_EQ(Child<QToolButton>(panel, "imgbtnSnap")->isEnabled(), snap);
        EXPECT_EQ(Child<QSlider>(panel, "trcPreview")->isEnabled(), slider);
    }
    static QString Text(TPreviewPanel& panel, const char* label) {
        return Child<QLabel>(panel, label)->text();
    }
    // The play position shown, in milliseconds.
    static int64_t ShownMs(TPreviewPanel& panel) {
        // Parses the label by fixed positions. For example, "00:01:02.345" gives (0 * 60 + 1) * 60
        // + 2 = 62 s, then 62000 + 345 = 62345 ms. Any text shorter than 12 characters counts as
        // 0.
        const QString t = Text(panel, "lblTime"); // hh:mm:ss.mmm
        if (t.size() < 12)
            return 0;
        return ((t.mid(0, 2).toLongLong() * 60 + t.mid(3, 2).toLongLong()) * 60 + t.mid(6, 2).toLongLong()) *
                   1000 +
               t.mid(9, 3).toLongLong();
    }

    static TempDir* dir_;
    static std::string clip_, minute_;
    TempDir local;
    // A fresh settings file per test, so each panel starts from defaults unless the test writes
    // values first.
    IniFile settings{local.Path("settings.ini")};
    RecordingMessages messages;
    std::vector<std::string> openedFolders;
};

TempDir* PreviewPanel::dir_ = nullptr;
std::string PreviewPanel::clip_;
std::string PreviewPanel::minute_;

} // namespace

TEST_F(PreviewPanel, StateTableThroughPlayPauseResumeEndAndStop) {
    auto panel = MakePanel();
    QSignalSpy requests(panel.get(), &TPreviewPanel::playRequested);
    QSignalSpy log(panel.get(), &TPreviewPanel::logLine);
    EXPECT_EQ(panel->State(), TPreviewState::Idle);
    // Idle: only Play is enabled, and both time labels read zero.
    ExpectControls(*panel, true, false, false, false, false);
    EXPECT_EQ(Text(*panel, "lblTime"), "00:00:00.000");
    EXPECT_EQ(Text(*panel, "lblPTS"), "00:00:00.000");

    // Play with nothing open asks the window for a file.
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPlay"), Qt::LeftButton);
    // With no file open, Play emits playRequested and leaves the state Idle; the test itself
    // answers by calling PlayFile.
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(panel->State(), TPreviewState::Idle);

    panel->PlayFile(QString::fromStdString(clip_));
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    ExpectControls(*panel, false, true, true, true, true);
    // lblPTS shows the file's length, here the 2 s clip, while lblTime shows the play position.
    EXPECT_EQ(Text(*panel, "lblPTS"), "00:00:02.000");
    // The duration is in microseconds: 2000000 is the 2 s shown above.
    EXPECT_EQ(panel->PreviewDuration(), 2000000);
    // The first log line describes a stream; the second gives the duration and frame size in a
    // fixed format.
    ASSERT_GE(log.count(), 2);
    EXPECT_TRUE(log.at(0).at(0).toString().contains("Stream #"));
    EXPECT_EQ(log.at(1).at(0).toString(), "duration: 2.000000, frame size: 320x240");
    // Waiting until the position passes 200 ms makes sure playback has really started before Pause
    // is pressed.
    ASSERT_TRUE(WaitFor([&] { return ShownMs(*panel) > 200; }));

    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPAuse"), Qt::LeftButton);
    EXPECT_EQ(panel->State(), TPreviewState::Paused);
    ExpectControls(*panel, true, false, true, true, true);
    EXPECT_TRUE(panel->Player().IsPaused());

    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPlay"), Qt::LeftButton);
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    EXPECT_FALSE(panel->Player().IsPaused());
    // Play while Paused resumes the open file instead of emitting a new request, so the count
    // stays 1.
    EXPECT_EQ(requests.count(), 1); // a resume, not a new request

    // The clip lasts 2 s; 10 s leaves room for a slow start.
    ASSERT_TRUE(WaitFor([&] { return panel->State() == TPreviewState::Ended; }, 10s));
    ExpectControls(*panel, true, false, false, false, false);
    EXPECT_EQ(Text(*panel, "lblTime"), "00:00:00.000");
    EXPECT_EQ(Text(*panel, "lblPTS"), "00:00:00.000");
    EXPECT_EQ(Child<QSlider>(*panel, "trcPreview")->value(), 0);
    // Ended rewinds the labels and slider to zero but keeps the file open, paused at the start.
    EXPECT_TRUE(panel->Player().Playing()); // still open, paused at the start

    // Play in Ended asks again (the window reopens the selected file).
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPlay"), Qt::LeftButton);
    // Unlike Paused, Play in Ended emits a new request instead of resuming.
    EXPECT_EQ(requests.count(), 2);

    panel->PlayFile(QString::fromStdString(clip_));
    ASSERT_EQ(panel->State(), TPreviewState::Playing);
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnStop"), Qt::LeftButton);
    EXPECT_EQ(panel->State(), TPreviewState::Idle);
    ExpectControls(*panel, true, false, false, false, false);
    // Stop closes the player, unlike the end of the file.
    EXPECT_FALSE(panel->Player().Playing());
    EXPECT_EQ(Text(*panel, "lblTime"), "00:00:00.000");
}

TEST_F(PreviewPanel, ShownFileWaitsOnItsFirstPictureWithItsLength) {
    auto panel = MakePanel();
    panel->ShowFile(QString::fromStdString(minute_));
    // ShowFile opens the file paused on its first picture instead of playing it.
    EXPECT_EQ(panel->State(), TPreviewState::Paused);
    EXPECT_EQ(panel->CurrentFile(), QString::fromStdString(minute_));
    ExpectControls(*panel, true, false, true, true, true);
    EXPECT_EQ(Text(*panel, "lblPTS"), "00:01:00.000");
    EXPECT_EQ(Text(*panel, "lblTime"), "00:00:00.000");
    ASSERT_TRUE(WaitFor([&] { return panel->Surface()->HasPicture(); })) << "no first picture";
    Pump(300ms);
    // After 300 ms of event processing the position is still under 100 ms, so nothing advanced on
    // its own.
    EXPECT_LT(ShownMs(*panel), 100) << "a shown file does not play by itself";
    // The same file again leaves it as it is; Play plays it from there.
    panel->ShowFile(QString::fromStdString(minute_));
    // Showing the file that is already open keeps it paused where it was.
    EXPECT_EQ(panel->State(), TPreviewState::Paused);
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPlay"), Qt::LeftButton);
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    ASSERT_TRUE(WaitFor([&] { return ShownMs(*panel) > 300; }));
    panel->Stop();
    // Stop forgets the file, so a later Play in Idle asks for one again.
    EXPECT_TRUE(panel->CurrentFile().isEmpty());
}

TEST_F(PreviewPanel, StopClosesAnEndedFile) {
    auto panel = MakePanel();
    panel->PlayFile(QString::fromStdString(clip_));
    ASSERT_TRUE(WaitFor([&] { return panel->State() == TPreviewState::Ended; }, 10s));
    // Stop works from Ended too and closes the player that Ended left open.
    panel->Stop(); // what the window does when the row is removed
    EXPECT_EQ(panel->State(), TPreviewState::Idle);
    EXPECT_FALSE(panel->Player().Playing());
}

TEST_F(PreviewPanel, SliderSeeksWhenLetGoAndLeftStepsBack) {
    auto panel = MakePanel();
    panel->PlayFile(QString::fromStdString(minute_));
    ASSERT_EQ(panel->State(), TPreviewState::Playing);
    QSlider* slider = Child<QSlider>(*panel, "trcPreview");
    EXPECT_TRUE(slider->isEnabled());
    // The slider's range equals its width in pixels, one step per pixel.
    EXPECT_EQ(slider->maximum(), slider->width());
    // Playback moves it while nobody holds it.
    ASSERT_TRUE(WaitFor([&] { return slider->value() > 0; }, 5s)) << "the slider stood still while playing";
    // Under the user's hand it stays where it is put and playback is not moved yet; letting go jumps.
    slider->setSliderDown(true);
    slider->setValue(slider->maximum() / 2);
    Pump(300ms);
    EXPECT_EQ(slider->value(), slider->maximum() / 2);
    // Under 5 s shows that setting the value while held did not seek; the seek to the middle would
    // give about 30 s.
    EXPECT_LT(ShownMs(*panel), 5000);
    slider->setSliderDown(false);
    // Letting go seeks to the slider's place: half of the 60 s file is about 30 s. The range from
    // 28 s to 33 s allows for where the seek lands and for play time before the check.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());
    ASSERT_TRUE(WaitFor([&] { return ShownMs(*panel) >= 28000; })) << Text(*panel, "lblTime").toStdString();
    EXPECT_LT(ShownMs(*panel), 33000);

    // Left with the panel focused: one second back, which playback alone never does.
    const int64_t before = ShownMs(*panel);
    panel->setFocus();
    QTest::keyClick(panel.get(), Qt::Key_Left);
    EXPECT_TRUE(WaitFor([&] { return ShownMs(*panel) < before; }, 3s));

    // Space pauses and plays.
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_EQ(panel->State(), TPreviewState::Paused);
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
}

TEST_F(PreviewPanel, StoredVolumeAndMuteReachSliderAndPlayer) {
    const struct {
        const char* volume; // nullptr: not stored
        const char* mute;
        int slider;
        bool checked;
        bool playerMuted;
    } table[] = {
        {nullptr, nullptr, 128, false, false}, {"200", "1", 64, true, true},  {"-1", "0", 64, false, false},
        {"0", "2", 0, false, false},           {"128", "1", 128, true, true}, {"abc", "0", 64, false, false},
    };
    for (const auto& row : table) {
        // Each row starts from an empty section so values from the row before cannot mix in.
        settings.EraseSection(settings::kSection);
        if (row.volume)
            settings.WriteString(settings::kSection, settings::kVolume, row.volume);
        if (row.mute)
            settings.WriteString(settings::kSection, settings::kMute, row.mute);
        // A new panel per row, because stored values are read only when a panel is built.
        auto panel = MakePanel();
        const std::string what =
            std::string(row.volume ? row.volume : "-") + "/" + (row.mute ? row.mute : "-");
        EXPECT_EQ(Child<QSlider>(*panel, "trcVolume")->value(), row.slider) << what;
        EXPECT_EQ(panel->Player().AudioVolume(), row.slider) << what;
        EXPECT_EQ(Child<QCheckBox>(*panel, "ckMute")->isChecked(), row.checked) << what;
        EXPECT_EQ(panel->Player().Mute(), row.playerMuted) << what;
        // Loading writes nothing back.
        EXPECT_EQ(settings.ValueExists(settings::kSection, settings::kVolume), row.volume != nullptr) << what;
    }
}

TEST_F(PreviewPanel, VolumeKeysAndMuteClicksAreStored) {
    settings.WriteInteger(settings::kSection, settings::kVolume, 100);
    auto panel = MakePanel();
    QSlider* volume = Child<QSlider>(*panel, "trcVolume");
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Right);
    // Right raises the volume by one step, 100 to 101. The new value reaches the player and the
    // settings file at once.
    EXPECT_EQ(volume->value(), 101);
    EXPECT_EQ(panel->Player().AudioVolume(), 101);
    EXPECT_EQ(settings.ReadInteger(settings::kSection, settings::kVolume, -1), 101);
    QTest::keyClick(volume, Qt::Key_End);
    // End moves the slider to its maximum, 128, and that too is stored.
    EXPECT_EQ(settings.ReadInteger(settings::kSection, settings::kVolume, -1), 128);

    QCheckBox* mute = Child<QCheckBox>(*panel, "ckMute");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(panel->Player().Mute());
    // Mute is stored as 1 or 0 on each click.
    EXPECT_EQ(settings.ReadInteger(settings::kSection, settings::kMute, -1), 1);
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_FALSE(panel->Player().Mute());
    EXPECT_EQ(settings.ReadInteger(settings::kSection, settings::kMute, -1), 0);
}

TEST_F(PreviewPanel, SnapshotWritesBothSizesAndOpensTheFolder) {
    const std::string shots = local.Path("shots");
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, shots);
    // Setting the JPEG option to "0" makes both snapshot files bitmaps, as the name checks below
    // expect.
    settings.WriteValues(settings::kSection, {{settings::kSnapJpg, "0"}});
    auto panel = MakePanel();
    // Nothing open: no frame, nothing written.
    panel->Snapshot();
    // With nothing open there is no picture, so not even the output folder is created.
    EXPECT_FALSE(fs::exists(shots));

    panel->PlayFile(QString::fromStdString(clip_));
    // Two converted pictures mean one is on show; pausing then keeps the same picture for both
    // snapshot clicks.
    ASSERT_TRUE(WaitFor([&] { return panel->Surface()->Conversions() >= 2; }));
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnPAuse"), Qt::LeftButton);
    QSignalSpy saved(panel.get(), &TPreviewPanel::snapshotSaved);
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnSnap"), Qt::LeftButton);
    // Named after the clip and the time of the picture shown.
    const std::string stem = shots + "/" + fs::path(clip_).stem().string() + "_00-00-0";
    ASSERT_EQ(saved.size(), 1);
    const QStringList files = saved[0][0].toStringList();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith(QString::fromStdString(stem)) && files[0].endsWith("_full.bmp")) << files[0].toStdString();
    EXPECT_TRUE(files[1].endsWith("_small.bmp")) << files[1].toStdString();
    const QImage full(files[0]);
    const QImage small(files[1]);
    // The full file has the source size, 320 x 240; the small file has the surface's current size.
    EXPECT_EQ(full.size(), QSize(320, 240));
    EXPECT_EQ(small.size(), panel->Surface()->size());
    ASSERT_EQ(openedFolders.size(), 1u);
    // The folder is passed to the opener with a trailing slash, once for the first snapshot.
    EXPECT_EQ(openedFolders[0], shots + "/");
    // Again at the same picture: fresh names, the first pair stays.
    QTest::mouseClick(Child<QToolButton>(*panel, "imgbtnSnap"), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 2);
    // A second snapshot of the same picture does not overwrite the first: "_(new)" goes before the
    // extension.
    EXPECT_EQ(saved[1][0].toStringList()[0], QString(files[0]).replace("_full.bmp", "_full_(new).bmp"));
    // The path string is never empty here, so this counts the folder's entries: two pairs make
    // four files.
    EXPECT_EQ(fs::path(shots).empty() ? 0 : std::distance(fs::directory_iterator(shots), fs::directory_iterator()), 4);
    // A good snapshot raises no message box.
    EXPECT_TRUE(messages.Silent());
}

TEST_F(PreviewPanel, SnapshotIntoAReadOnlyFolderIsReported) {
    // Permissions do not bind the superuser; no one may create files in /proc.
    const bool root = ::geteuid() == 0;
    const std::string shots = root ? std::string("/proc") : local.Path("shots");
    if (!root) {
        fs::create_directories(shots);
        // Read and execute only: the folder can be listed but nothing can be created in it.
        fs::permissions(shots, fs::perms::owner_read | fs::perms::owner_exec);
    }
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, shots);
    auto panel = MakePanel();
    panel->PlayFile(QString::fromStdString(clip_));
    ASSERT_TRUE(WaitFor([&] { return panel->Surface()->Conversions() >= 1; }));
    panel->Snapshot();
    // The failure is reported once, with the path it tried, made of the folder, the clip stem and
    // an underscore.
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].Text.find(shots + "/" + fs::path(clip_).stem().string() + "_"), std::string::npos)
        << messages.boxes[0].Text;
    EXPECT_TRUE(openedFolders.empty());
    // A failed snapshot opens no folder and does not stop playback.
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    if (!root) {
        // Write permission is restored so the TempDir can remove the folder; the folder must also
        // be empty, so nothing was left half written.
        fs::permissions(shots, fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(shots));
    }
}

TEST_F(PreviewPanel, FilesThatCannotBePlayedLeaveThePanelReady) {
    auto panel = MakePanel();
    QSignalSpy log(panel.get(), &TPreviewPanel::logLine);
    const std::string broken = fixtures::MakeFixture(fixtures::FixtureKind::RandomBytes, local.Root());
    // Random bytes and a missing path both fail to open, and each should leave the panel Idle with
    // a reason on the surface.
    for (const std::string& path : {broken, local.Path("missing.mov")}) {
        panel->PlayFile(QString::fromStdString(path));
        EXPECT_EQ(panel->State(), TPreviewState::Idle) << path;
        ExpectControls(*panel, true, false, false, false, false);
        EXPECT_FALSE(panel->Surface()->Message().isEmpty()) << path;
    }
    // Each failed file adds at least one log line.
    EXPECT_GE(log.count(), 2);
    // And the next good file plays.
    panel->PlayFile(QString::fromStdString(clip_));
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    EXPECT_TRUE(WaitFor([&] { return panel->Surface()->HasPicture(); }));
}

TEST_F(PreviewPanel, DamagedFilesThatOpenEndAndLeaveThePanelReady) {
    auto panel = MakePanel();
    for (auto kind :
         {fixtures::FixtureKind::TruncatedFaststart, fixtures::FixtureKind::ValidHeaderThenGarbage}) {
        const std::string path = fixtures::MakeFixture(kind, local.Root());
        panel->PlayFile(QString::fromStdString(path));
        // Either it cannot be opened (Idle with the reason) or it plays what it can and ends.
        EXPECT_TRUE(WaitFor([&] { return panel->State() != TPreviewState::Playing; }, 15s)) << path;
        EXPECT_TRUE(panel->State() == TPreviewState::Ended || !panel->Surface()->Message().isEmpty()) << path;
        EXPECT_TRUE(Child<QToolButton>(*panel, "imgbtnPlay")->isEnabled()) << path;
    }
    panel->PlayFile(QString::fromStdString(clip_));
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    // A good file right after the damaged ones both shows pictures and advances.
    EXPECT_TRUE(WaitFor([&] { return panel->Surface()->Conversions() > 0 && ShownMs(*panel) > 100; }));
}

TEST_F(PreviewPanel, DoubleClickOpensALargerWindowShowingThePicture) {
    auto panel = MakePanel();
    panel->PlayFile(QString::fromStdString(clip_));
    ASSERT_TRUE(WaitFor([&] { return panel->Surface()->Conversions() >= 2; }));
    // Paused, so the picture on show is the one handed to the larger window.
    panel->Pause();
    QTest::mouseDClick(panel->Surface(), Qt::LeftButton);
    auto* window = panel->findChild<TPreviewWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->width(), panel->Surface()->width());
    // Paused: the picture on show is handed over.
    EXPECT_TRUE(WaitFor([&] { return window->Surface()->HasPicture(); }));
    // Wholly on the panel's screen, with the panel's times and its own play/pause.
    EXPECT_TRUE(panel->screen()->availableGeometry().contains(window->geometry()));
    EXPECT_EQ(window->findChild<QLabel*>("lblLength")->text(), "00:00:02.000");
    // The window's own play/pause button and its Space key change the panel's state, not a
    // separate player.
    QTest::mouseClick(window->findChild<QToolButton*>("btnPlayPause"), Qt::LeftButton);
    EXPECT_EQ(panel->State(), TPreviewState::Playing);
    EXPECT_TRUE(WaitFor([&] { return window->Slider()->value() > 0; })) << "its slider follows playback";
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_EQ(panel->State(), TPreviewState::Paused);
    QTest::keyClick(window, Qt::Key_Escape);
    // Escape closes the window; running the deferred deletes lets findChild see it gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(panel->findChild<TPreviewWindow*>(), nullptr);
}

TEST_F(PreviewPanel, ConversionPreviewPictureIsKept) {
    auto panel = MakePanel();
    Bitmap24 picture(176, 144);
    picture.Fill(1, 2, 3);
    TPreviewInfo info;
    info.Bitmap = &picture;
    // The panel keeps a picture from a conversion preview; its width of 176 confirms which picture
    // was kept.
    panel->MorvexPreviewBitmap(info);
    EXPECT_EQ(panel->LastConversionFrame().Width(), 176);
    Bitmap24 empty;
    info.Bitmap = &empty;
    // An empty bitmap does not replace the picture kept before.
    panel->MorvexPreviewBitmap(info);
    EXPECT_EQ(panel->LastConversionFrame().Width(), 176);
}
