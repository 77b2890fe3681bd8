#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "probe/TAVProbe.h"
#include "probe/TFileStreamInfo.h"
#include "probe/TVideoStreamInfo.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileNames.h"
#include "profiles/RecordingMessages.h"
#include "profiles/TParameterPanel.h"
#include "queue/ParallelJobs.h"
#include "queue/TBatchRun.h"
#include "queue/widgets/DesktopSignals.h"
#include "queue/widgets/ShutDown.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/DesktopOpener.h"
#include "ui/QtDispatcher.h"

namespace kavlo::queue {
namespace {

namespace fs = std::filesystem;
using fixtures::FixtureKind;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Real conversions of small fixtures through the window's engine, list and progress window.
class BatchControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDispatcher(&dispatcher_);
        settings_.WriteString(settings::kSection, settings::kOutPutDir, dir_.Path("out"));
        list_ = std::make_unique<TFileListView>(settings_.FileName(), DefaultDataFile(kFormatFileName),
                                                messages_);
        list_->resize(495, 213);
        list_->show();
        controller_ =
            std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), messages_, nullptr);
        // Nothing reaches the desktop or the power button: both are recorded in call order.
        ui::SetDesktopOpenerForTests([this](const QUrl& url) {
            calls_.push_back("open " + url.toString().toStdString());
            return true;
        });
        SetDesktopSignalsForTests(
            {[this](const QString& summary, const QString& body) {
                 notes_.push_back((summary + ": " + body).toStdString());
             },
             [this](double fraction, bool visible) { bar_.push_back(visible ? fraction : -1.0); }});
        SetShutDownForTests([this](std::string& error) {
            calls_.push_back("power-off");
            if (refusePowerOff_)
                error = "Interactive authentication required";
            return !refusePowerOff_;
        });
    }
    void TearDown() override {
        controller_.reset();
        list_.reset();
        ui::SetDesktopOpenerForTests(nullptr);
        SetShutDownForTests(nullptr);
        SetDesktopSignalsForTests({});
        SetDispatcher(nullptr);
    }

    // A copy of a fixture under another name (each kind is generated once per test).
    std::string Copy(FixtureKind kind, const std::string& name) {
        const std::string source = dir_.Path("src/" + fixtures::KindName(kind));
        if (!fs::exists(source)) {
            fs::create_directories(dir_.Path("src"));
            std::string error;
            EXPECT_TRUE(fixtures::MakeFixtureAt(kind, source, 1, &error)) << error;
        }
        const std::string path = dir_.Path("in/" + name);
        fs::create_directories(dir_.Path("in"));
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        return path;
    }

    void Add(const std::vector<std::string>& paths) {
        QStringList list;
        for (const std::string& p : paths)
            list << Q(p);
        QSignalSpy done(list_.get(), &TFileListView::addFinished);
        list_->AddFiles(list);
        ASSERT_TRUE(done.wait(60000));
        ASSERT_EQ(list_->Count(), static_cast<int>(paths.size()));
    }

    // Starts and waits for the end of the batch; the numbers batchFinished gave.
    std::vector<int> RunToEnd() {
        QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
        controller_->btnStartClick();
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(120000));
        }
        if (finished.isEmpty())
            return {};
        return {finished.front().at(0).toInt(), finished.front().at(1).toInt(),
                finished.front().at(2).toInt()};
    }

    // Wraps the progress handler the controller bound: watch sees every report after the rows.
    // The watch sees each report on the main thread, after the controller has taken it in.
    void WatchProgress(std::function<void(const TProgressInfo&)> watch) {
        auto bound = engine_.OnProgress;
        engine_.OnProgress = [this, bound, watch](TCustomFFmpegEngine* sender, TProgressInfo* info) {
            bound(sender, info);
            QMetaObject::invokeMethod(
                controller_.get(), [watch, copy = *info] { watch(copy); }, Qt::QueuedConnection);
        };
    }

    std::string Cell(int row) const { return list_->List().CellText(row, TFileColumn::Progress); }
    TRowState State(int row) const { return list_->List().Row(row).State; }

    std::vector<std::string> Outputs() const {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_.Path("out"), ec))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    static int64_t MediaDuration(const std::string& path) {
        TAVProbe probe;
        TFileStreamInfo info;
        if (!probe.LoadFile(path) || !probe.GetFileStreamInfo(info))
            return -1;
        return info.Duration;
    }

    static std::pair<int, int> PictureSize(const std::string& path) {
        TAVProbe probe;
        TVideoStreamInfo info;
        if (!probe.LoadFile(path) || !probe.GetVideoStreamInfo(-1, info))
            return {-1, -1};
        return {info.Width, info.Height};
    }

    // The profile's own values with a frame size the builder cannot read, so that setting up
    // each file asks whether to use 320x240.
    void AskForTheFrameSizeAtSetUp() {
        const int code = settings::kFormatCodeDefault;
        for (const auto& [key, value] : ProfileDefaultValues(IniFile(DefaultDataFile(kFormatFileName)), code))
            settings_.WriteString(FormatSectionName(code), key, value);
        settings_.WriteString(FormatSectionName(code), settings::kParaVideoSize, "big");
    }

    template <typename T> T* Child(const char* name) {
        return controller_->ProgressWindow()->findChild<T*>(name);
    }

    ui::QtDispatcher dispatcher_;
    test::TempDir dir_;
    IniFile settings_{dir_.Path("settings.ini")};
    test::RecordingMessages messages_;
    TFFmpegEngine engine_;
    std::unique_ptr<TFileListView> list_;
    std::unique_ptr<TBatchController> controller_;
    std::vector<std::string> calls_;
    std::vector<std::string> notes_; // desktop notifications
    std::vector<double> bar_;        // task-bar progress, -1 when hidden
    bool refusePowerOff_ = false;
};

TEST_F(BatchControllerTest, NoCheckedRowOnlyWarns) {
    Add({Copy(FixtureKind::MovH264Aac, "a.mov")});
    list_->UncheckAll();
    QSignalSpy running(controller_.get(), &TBatchController::runningChanged);
    controller_->btnStartClick();
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].Text, "Please select a file by clicking the check box!");
    EXPECT_EQ(messages_.boxes[0].Caption, "Warning");
    EXPECT_TRUE(running.isEmpty());
    EXPECT_EQ(engine_.TasksCount(), 0);
    EXPECT_FALSE(controller_->ProgressWindow()->isVisible());
    EXPECT_TRUE(Outputs().empty());
}

// The files are opened and their tasks built on a thread of their own: the window is running at
// once, the builder's question is shown on the main thread, and each answer applies to its file.
TEST_F(BatchControllerTest, SetUpQuestionsAreAskedOnTheMainThreadAndTheirAnswersUsed) {
    AskForTheFrameSizeAtSetUp();
    Add({Copy(FixtureKind::MovOddSize, "a.mov"), Copy(FixtureKind::MovOddSize, "b.mov")});
    struct TThreadCheck : test::RecordingMessages {
        std::vector<bool> onMainThread;
        TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                              TMsgIcon icon) override {
            onMainThread.push_back(QThread::currentThread() == qApp->thread());
            return RecordingMessages::MessageBox(text, caption, buttons, icon);
        }
    } asked;
    asked.answers = {TMsgResult::mrYes, TMsgResult::mrNo};
    // The controller goes before the messages it was given.
    const std::shared_ptr<void> dropController(nullptr, [this](void*) { controller_.reset(); });
    controller_ = std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), asked, nullptr);
    QSignalSpy running(controller_.get(), &TBatchController::runningChanged);
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    // Returned before any file was opened: running, with no task and no question yet.
    EXPECT_TRUE(controller_->SettingUp());
    ASSERT_EQ(running.size(), 1);
    EXPECT_TRUE(running[0].at(0).toBool());
    EXPECT_TRUE(asked.boxes.empty());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(finished.front().at(0).toInt(), 2);

    ASSERT_EQ(asked.boxes.size(), 2u);
    for (const auto& box : asked.boxes)
        EXPECT_EQ(box.Text, kMsgVideoSizeQuestion);
    EXPECT_EQ(asked.onMainThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(PictureSize(controller_->FinishedOutput(0)), std::make_pair(320, 240)) << "Yes: 320x240";
    EXPECT_EQ(PictureSize(controller_->FinishedOutput(1)), std::make_pair(318, 238)) << "No: as the source";
}

// Stop while the set-up waits for an answer (the window's Stop, the progress window's Cancel and
// the main window's exit all come here): the question is answered No at once, no later file is
// opened, nothing starts and nothing is written, and the rows keep what they showed.
TEST_F(BatchControllerTest, StopDuringTheSetUpStartsNothing) {
    AskForTheFrameSizeAtSetUp();
    Add({Copy(FixtureKind::MovOddSize, "a.mov"), Copy(FixtureKind::MovOddSize, "b.mov")});
    struct TStopOnQuestion : test::RecordingMessages {
        TBatchController* controller = nullptr;
        TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                              TMsgIcon icon) override {
            // The user presses Stop while the question is open, then answers it Yes.
            controller->btnStopClick();
            return RecordingMessages::MessageBox(text, caption, buttons, icon);
        }
    } asked;
    controller_ = std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), asked, nullptr);
    asked.controller = controller_.get();
    // The controller goes before the messages it was given.
    const std::shared_ptr<void> dropController(nullptr, [this](void*) { controller_.reset(); });
    QSignalSpy running(controller_.get(), &TBatchController::runningChanged);
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.front().at(0).toInt(), 0);
    EXPECT_EQ(finished.front().at(1).toInt(), 0);
    EXPECT_EQ(finished.front().at(2).toInt(), 2); // both stopped before they began
    EXPECT_EQ(asked.boxes.size(), 1u) << "the second file was never set up";
    ASSERT_EQ(running.size(), 2);
    EXPECT_FALSE(running[1].at(0).toBool());
    EXPECT_FALSE(controller_->Running());
    EXPECT_FALSE(controller_->SettingUp());
    EXPECT_FALSE(list_->RowsPinned());
    EXPECT_EQ(engine_.TasksCount(), 0);
    EXPECT_FALSE(controller_->ProgressWindow()->isVisible());
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Cell(row), "") << row;
        EXPECT_EQ(State(row), TRowState::Idle) << row;
    }
    EXPECT_TRUE(Outputs().empty());
    EXPECT_TRUE(messages_.boxes.empty());
    EXPECT_TRUE(notes_.empty());

    // The next Start runs the batch as usual.
    asked.controller = nullptr;
    controller_ =
        std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), messages_, nullptr);
    EXPECT_EQ(RunToEnd(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(Outputs().size(), 2u);
}

// Pause pressed while the files are being opened: the conversion starts held, as the paused
// buttons say, and Resume lets it go on.
TEST_F(BatchControllerTest, PauseDuringTheSetUpStartsTheFilesHeld) {
    AskForTheFrameSizeAtSetUp();
    Add({Copy(FixtureKind::SyncMarkers, "long.mov")});
    struct TPauseOnQuestion : test::RecordingMessages {
        TBatchController* controller = nullptr;
        TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                              TMsgIcon icon) override {
            controller->btnPauseClick();
            return RecordingMessages::MessageBox(text, caption, buttons, icon);
        }
    } asked;
    controller_ = std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), asked, nullptr);
    asked.controller = controller_.get();
    // The controller goes before the messages it was given.
    const std::shared_ptr<void> dropController(nullptr, [this](void*) { controller_.reset(); });
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller_->SettingUp(); }, 60000));
    ASSERT_TRUE(controller_->Running());
    EXPECT_TRUE(controller_->Paused());
    EXPECT_FALSE(Child<QPushButton>("btnPause")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btnResume")->isEnabled());
    // Held: a second goes by and the 9-second file has not moved on.
    QTest::qWait(1000);
    EXPECT_EQ(Cell(0), "0%");
    EXPECT_TRUE(finished.isEmpty());

    QTest::mouseClick(Child<QPushButton>("btnResume"), Qt::LeftButton);
    EXPECT_FALSE(controller_->Paused());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(finished.front().at(0).toInt(), 1);
    EXPECT_EQ(Cell(0), "100%");
}

// The window closed (the controller destroyed) while the set-up works, or while its question
// waits in the queue: the set-up thread is stopped and joined, the question is never shown, and
// the engine is left without tasks.
TEST_F(BatchControllerTest, DestroyedDuringTheSetUpJoinsItsThread) {
    AskForTheFrameSizeAtSetUp();
    std::vector<std::string> files;
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov"})
        files.push_back(Copy(FixtureKind::MovOddSize, name));
    Add(files);
    for (const int settleMs : {0, 1000}) {
        messages_.Clear();
        controller_ =
            std::make_unique<TBatchController>(engine_, *list_, settings_.FileName(), messages_, nullptr);
        controller_->btnStartClick();
        ASSERT_TRUE(controller_->SettingUp());
        // Without turning the event loop: the set-up reaches its first question and waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        controller_.reset();
        EXPECT_EQ(engine_.TasksCount(), 0) << settleMs;
        EXPECT_TRUE(messages_.boxes.empty()) << settleMs;
        EXPECT_EQ(Cell(0), "") << settleMs;
        // Nothing queued for the controller reaches anything now.
        QTest::qWait(50);
        EXPECT_TRUE(messages_.boxes.empty()) << settleMs;
    }
    EXPECT_TRUE(Outputs().empty());
}

TEST_F(BatchControllerTest, UncheckedMiddleRowMapsTasksToRowsZeroAndTwo) {
    Add({Copy(FixtureKind::MovH264Aac, "a.mov"), Copy(FixtureKind::MovH264Aac, "b.mov"),
         Copy(FixtureKind::MovH264Aac, "c.mov")});
    list_->List(); // rows 0..2
    list_->Record(1);
    QSignalSpy running(controller_.get(), &TBatchController::runningChanged);
    // Uncheck the middle row through the list's own command.
    list_->setCurrentIndex(list_->model()->index(1, 0));
    list_->UncheckSelected();
    ASSERT_EQ(list_->CheckedRows(), (std::vector<int>{0, 2}));

    std::vector<std::string> seenInRow2; // row 2's cell while task 1 reported
    std::vector<std::string> counters;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                if (info.TaskIndex == 1)
                    seenInRow2.push_back(Cell(2));
                counters.push_back(Child<QLabel>("lblProgress")->text().toStdString());
            });
    });
    EXPECT_EQ(RunToEnd(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(controller_->TaskRows(), (std::vector<int>{0, 2}));
    ASSERT_FALSE(seenInRow2.empty());
    EXPECT_NE(std::find(counters.begin(), counters.end(), "[2/2]"), counters.end());
    EXPECT_EQ(Cell(0), "100%");
    EXPECT_EQ(Cell(2), "100%");
    EXPECT_EQ(Cell(1), ""); // never part of the batch
    EXPECT_EQ(State(2), TRowState::Done);
    // Started, then re-armed; the tasks are gone and the window closed.
    ASSERT_EQ(running.size(), 2);
    EXPECT_TRUE(running[0].at(0).toBool());
    EXPECT_FALSE(running[1].at(0).toBool());
    EXPECT_EQ(engine_.TasksCount(), 0);
    EXPECT_FALSE(controller_->ProgressWindow()->isVisible());
    EXPECT_EQ(Outputs().size(), 2u);
    EXPECT_TRUE(messages_.boxes.empty());
    // The task bar follows the whole batch (task 1 starts past the half) and is hidden at the end.
    ASSERT_GE(bar_.size(), 2u);
    EXPECT_TRUE(std::is_sorted(bar_.begin(), bar_.end() - 1));
    EXPECT_GE(bar_[bar_.size() - 2], 0.5);
    EXPECT_LE(bar_[bar_.size() - 2], 1.0);
    EXPECT_EQ(bar_.back(), -1.0);
    EXPECT_EQ(notes_, (std::vector<std::string>{"Conversion finished: 2 converted, 0 failed"}));
}

TEST_F(BatchControllerTest, PauseHoldsTheFileAndResumeFinishesIt) {
    Add({Copy(FixtureKind::SyncMarkers, "long.mov")});
    QSignalSpy paused(controller_.get(), &TBatchController::pausedChanged);
    std::string shownAtPause;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                if (info.CurrentDuration > 0 && shownAtPause.empty() && !controller_->Paused()) {
                    // The progress window's own button, as a user presses it.
                    QTest::mouseClick(Child<QPushButton>("btnPause"), Qt::LeftButton);
                    shownAtPause = Cell(0);
                }
            });
    });
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->Paused(); }, 60000));
    ASSERT_EQ(paused.size(), 1);
    EXPECT_TRUE(paused[0].at(0).toBool());
    EXPECT_FALSE(Child<QPushButton>("btnPause")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btnResume")->isEnabled());

    // Held: neither the row nor the output grows while paused.
    QTest::qWait(300);
    const std::vector<std::string> out = Outputs();
    ASSERT_EQ(out.size(), 1u);
    const auto sizeAtPause = fs::file_size(out[0]);
    QTest::qWait(700);
    EXPECT_EQ(Cell(0), shownAtPause);
    EXPECT_EQ(fs::file_size(out[0]), sizeAtPause);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(Child<QLabel>("lblRemaining")->text(), "Paused");
    EXPECT_TRUE(controller_->ProgressWindow()->windowTitle().contains("Paused"));

    // Enter resumes, wherever the focus is: on Cancel too it never cancels the batch.
    QPushButton* cancel = Child<QPushButton>("btnCancel");
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    ASSERT_EQ(paused.size(), 2);
    EXPECT_FALSE(paused[1].at(0).toBool());
    EXPECT_TRUE(Child<QPushButton>("btnPause")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btnResume")->isEnabled());
    EXPECT_NE(Child<QLabel>("lblRemaining")->text(), "Paused");
    // Running, Enter does nothing at all.
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(controller_->Paused());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_EQ(finished.front().at(0).toInt(), 1);
    EXPECT_EQ(Cell(0), "100%");
    EXPECT_NEAR(static_cast<double>(MediaDuration(out[0])), 9e6, 0.5e6);
}

TEST_F(BatchControllerTest, CancelMidBatchKeepsTheRowsAndAPlayablePartialFile) {
    Add({Copy(FixtureKind::SyncMarkers, "one.mov"), Copy(FixtureKind::SyncMarkers, "two.mov")});
    std::string shown;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                if (info.TaskIndex == 0)
                    shown = Cell(0); // the last percentage the row showed
                // Hold the first file part-way so Cancel surely lands in the middle of it.
                if (info.TaskIndex == 0 && info.CurrentDuration > 2000000 && !controller_->Paused())
                    controller_->btnPauseClick();
            });
    });
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->Paused(); }, 60000));
    // The live picture: an encoded frame at the output's size, drawn into the preview.
    ASSERT_FALSE(controller_->LastConversionFrame().Empty());
    controller_->ProgressWindow()->RefreshPreview();
    const QImage preview = controller_->ProgressWindow()->PreviewPicture();
    EXPECT_NE(preview.pixelColor(preview.width() / 2, preview.height() / 2),
              QColor::fromRgb(0xA6, 0xCA, 0xF0));
    QTest::mouseClick(Child<QPushButton>("btnCancel"), Qt::LeftButton);

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().at(0).toInt(), 0); // nothing converted
    EXPECT_EQ(finished.front().at(1).toInt(), 0); // nothing failed
    EXPECT_EQ(finished.front().at(2).toInt(), 2); // both stopped
    EXPECT_FALSE(controller_->Running());
    EXPECT_FALSE(controller_->ProgressWindow()->isVisible());
    EXPECT_EQ(engine_.TasksCount(), 0);
    EXPECT_EQ(Cell(0), shown);
    EXPECT_NE(Cell(0), "100%");
    EXPECT_EQ(Cell(1), "0%");
    EXPECT_TRUE(calls_.empty()); // a cancelled batch neither opens the folder nor powers off
    EXPECT_EQ(notes_, (std::vector<std::string>{"Conversion stopped: 0 converted, 0 failed"}));
    EXPECT_TRUE(messages_.boxes.empty());

    const std::vector<std::string> out = Outputs();
    ASSERT_EQ(out.size(), 1u); // the second file never started and left nothing
    const int64_t partial = MediaDuration(out[0]);
    EXPECT_GT(partial, 1000000);
    EXPECT_LT(partial, 8500000);
}

// A conversion thread reports and hands its picture over without waiting for the main thread
// (which may be busy or not scheduled for a while); rows and windows change on the main thread.
TEST_F(BatchControllerTest, ConversionThreadsHandReportsOverWithoutWaitingForTheWindow) {
    Add({Copy(FixtureKind::SyncMarkers, "one.mov")});
    const bool deliveryBefore = engine_.TriggerEventInMainThread();
    std::vector<bool> onMainThread;
    QObject::connect(list_->model(), &QAbstractItemModel::dataChanged,
                     [&] { onMainThread.push_back(QThread::currentThread() == qApp->thread()); });
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(controller_->Running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller_->SettingUp(); }, 60000));
    EXPECT_FALSE(engine_.TriggerEventInMainThread());
    controller_->btnPauseClick();
    QTest::qWait(300); // reports already under way land before the ones below

    Bitmap24 picture(64, 48);
    std::fill_n(picture.ScanLine(0), picture.Stride() * picture.Height(), uint8_t{0x42});
    std::atomic<bool> handedOver{false};
    std::thread worker([&] {
        TProgressInfo progress;
        progress.TaskIndex = 0;
        progress.CurrentDuration = 37;
        progress.TotalDuration = 100;
        engine_.OnProgress(&engine_, &progress);
        TPreviewInfo preview;
        preview.TaskIndex = 0;
        preview.Bitmap = &picture;
        engine_.OnPreviewBitmap(&engine_, preview);
        handedOver = true;
    });
    // The main thread turns no events meanwhile: waiting for it would never end.
    for (int i = 0; i < 500 && !handedOver; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(handedOver);
    worker.join();

    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(0) == "37%"; }, 5000)) << Cell(0);
    const Bitmap24& frame = controller_->LastConversionFrame();
    ASSERT_EQ(frame.Width(), 64);
    EXPECT_EQ(frame.ScanLine(47)[63 * 3], 0x42);
    // The preview draws the picture handed over, not one of its own.
    controller_->ProgressWindow()->RefreshPreview();
    const QImage shown = controller_->ProgressWindow()->PreviewPicture();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor::fromRgb(0x42, 0x42, 0x42));
    ASSERT_FALSE(onMainThread.empty());
    EXPECT_EQ(std::count(onMainThread.begin(), onMainThread.end(), false), 0);

    controller_->btnStopClick();
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(60000));
    }
    EXPECT_EQ(engine_.TriggerEventInMainThread(), deliveryBefore);
}

TEST_F(BatchControllerTest, EscAndTheCloseBoxStopTheBatchAsCancelDoes) {
    Add({Copy(FixtureKind::SyncMarkers, "a.mov")});
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                if (info.CurrentDuration > 0 && !controller_->Paused())
                    controller_->btnPauseClick();
            });
    });
    TfrmProgress* w = controller_->ProgressWindow();
    for (const char* how : {"Esc", "close box"}) {
        QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
        controller_->btnStartClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->Paused(); }, 60000));
        if (std::string(how) == "Esc")
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->close();
        ASSERT_EQ(finished.size(), 1) << how;
        EXPECT_EQ(finished.front().at(2).toInt(), 1) << how; // stopped, not converted
        EXPECT_FALSE(controller_->Running()) << how;
        EXPECT_FALSE(w->isVisible()) << how;
        EXPECT_EQ(engine_.TasksCount(), 0) << how;
        EXPECT_NE(Cell(0), "100%") << how;
    }
}

TEST_F(BatchControllerTest, AfterTheBatchTheFolderOpensBeforeThePowerOff) {
    Add({Copy(FixtureKind::MovH264Aac, "a.mov"), Copy(FixtureKind::MovH264Aac, "b.mov")});
    Child<QCheckBox>("ckShutDown")->setChecked(true);
    EXPECT_EQ(RunToEnd(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(calls_,
              (std::vector<std::string>{
                  "open " + QUrl::fromLocalFile(Q(dir_.Path("out"))).toString().toStdString(), "power-off"}));
    EXPECT_TRUE(messages_.boxes.empty());

    // The shutdown box keeps its state; the folder box is checked again on every show.
    calls_.clear();
    refusePowerOff_ = true;
    list_->CheckAll();
    EXPECT_EQ(RunToEnd(), (std::vector<int>{2, 0, 0}));
    EXPECT_TRUE(Child<QCheckBox>("ckOpenFolder")->isChecked());
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[1], "power-off");
    ASSERT_EQ(messages_.boxes.size(), 1u); // a refused power-off is said, not swallowed
    EXPECT_EQ(messages_.boxes[0].Text, "Interactive authentication required.");
}

// No file manager: the batch's report first, then the folder's problem, and that only once.
TEST_F(BatchControllerTest, AFolderThatCannotBeShownIsSaidOnceAfterTheReport) {
    const std::string a = Copy(FixtureKind::MovH264Aac, "a.mov");
    const std::string b = Copy(FixtureKind::MovH264Aac, "b.mov");
    Add({a, b});
    fs::copy_file(fixtures::MakeFixture(FixtureKind::RandomBytes, dir_.Path("src")), b,
                  fs::copy_options::overwrite_existing);
    ui::SetDesktopOpenerForTests([this](const QUrl& url) {
        calls_.push_back("open " + url.toString().toStdString());
        return false;
    });
    EXPECT_EQ(RunToEnd(), (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(messages_.boxes.size(), 2u);
    EXPECT_EQ(messages_.boxes[0].Text.rfind("1 converted, 1 failed", 0), 0u) << messages_.boxes[0].Text;
    EXPECT_NE(messages_.boxes[1].Text.find("could not be shown"), std::string::npos) << messages_.boxes[1].Text;
    EXPECT_NE(messages_.boxes[1].Text.find(dir_.Path("out")), std::string::npos) << messages_.boxes[1].Text;
    list_->CheckAll();
    EXPECT_EQ(RunToEnd(), (std::vector<int>{1, 1, 0}));
    ASSERT_EQ(messages_.boxes.size(), 3u) << "the folder's problem is not said again";
    EXPECT_EQ(messages_.boxes[2].Text.rfind("1 converted, 1 failed", 0), 0u);
    EXPECT_EQ(calls_.size(), 2u) << "each batch still tries";
}

TEST_F(BatchControllerTest, DamagedFileInTheMiddleFailsAloneAndIsReported) {
    const std::string a = Copy(FixtureKind::MovH264Aac, "a.mov");
    const std::string b = Copy(FixtureKind::MovH264Aac, "b.mov");
    const std::string c = Copy(FixtureKind::MovH264Aac, "c.mov");
    Add({a, b, c});
    // Damaged after it was added: now it is random bytes.
    const std::string garbage = fixtures::MakeFixture(FixtureKind::RandomBytes, dir_.Path("src"));
    fs::copy_file(garbage, b, fs::copy_options::overwrite_existing);
    std::string failureShown;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo&) {
                failureShown = Child<QLabel>("lblFailure")->text().toStdString();
            });
    });

    EXPECT_EQ(RunToEnd(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(controller_->TaskRows(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Cell(0), "100%");
    EXPECT_EQ(Cell(1), "Failed");
    EXPECT_EQ(Cell(2), "100%");
    EXPECT_EQ(State(1), TRowState::Failed);
    const std::string reason = list_->List().Row(1).Reason;
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(failureShown.find(b), std::string::npos);
    EXPECT_NE(failureShown.find(reason), std::string::npos);
    ASSERT_EQ(messages_.boxes.size(), 1u);
    EXPECT_EQ(messages_.boxes[0].Text, "2 converted, 1 failed\n" + b + ": " + reason);
    EXPECT_EQ(Outputs().size(), 2u);
}

TEST_F(BatchControllerTest, ADeletedFileFailsAtStartAndTheOthersStillRun) {
    const std::string a = Copy(FixtureKind::MovH264Aac, "a.mov");
    const std::string b = Copy(FixtureKind::MovH264Aac, "b.mov");
    Add({a, b});
    fs::remove(a);
    EXPECT_EQ(RunToEnd(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(controller_->TaskRows(), (std::vector<int>{1}));
    EXPECT_EQ(Cell(0), "Failed");
    EXPECT_EQ(Cell(1), "100%");
    EXPECT_EQ(controller_->FinishedOutput(0), "");
    ASSERT_EQ(Outputs().size(), 1u);
    EXPECT_EQ(controller_->FinishedOutput(1), Outputs()[0]);
    // The last task was the only task: the folder opens though the batch had a failure.
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(fs::exists(b)); // sources are never touched
}

// "ParallelJobs" 2: two files convert side by side, never three; every report fills the row of
// its own file, and every row ends at 100 %.
TEST_F(BatchControllerTest, TwoAtOnceConvertEveryRowEachInItsOwnRow) {
    settings_.WriteInteger(settings::kSection, settings::kParallelJobs, 2);
    Add({Copy(FixtureKind::MovH264Aac, "a.mov"), Copy(FixtureKind::MovH264Aac, "b.mov"),
         Copy(FixtureKind::MovH264Aac, "c.mov")});
    int mostRunning = 0;
    std::vector<std::string> misplaced; // reports whose row did not show their percentage
    std::set<int> reported;
    std::vector<int> pictures; // the task of each picture the preview got
    controller_->SetPreviewSink([&](const TPreviewInfo& info) {
        if (pictures.empty() || pictures.back() != info.TaskIndex)
            pictures.push_back(info.TaskIndex);
    });
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                mostRunning = std::max(mostRunning, engine_.RunningTaskCount());
                reported.insert(info.TaskIndex);
                const int row = controller_->Batch().RowOfTask(info.TaskIndex);
                const std::string expected = PercentText(TaskProgressPercent(info));
                if (Cell(row) != expected)
                    misplaced.push_back("task " + std::to_string(info.TaskIndex) + ": " + Cell(row));
            });
    });
    EXPECT_EQ(RunToEnd(), (std::vector<int>{3, 0, 0}));
    EXPECT_EQ(controller_->ParallelJobs(), 2);
    EXPECT_EQ(mostRunning, 2);
    EXPECT_EQ(reported, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(misplaced.empty()) << misplaced.front();
    // The pictures stay with one file until it ends (the second may show first for a moment,
    // before the first file's first picture), instead of alternating between the two.
    ASSERT_FALSE(pictures.empty());
    EXPECT_LE(pictures.size(), 4u) << ::testing::PrintToString(pictures);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(row), "100%") << row;
        EXPECT_EQ(State(row), TRowState::Done) << row;
        ASSERT_FALSE(controller_->FinishedOutput(row).empty()) << row;
        const int64_t source = MediaDuration(list_->Record(row)->SourceFile);
        EXPECT_NEAR(static_cast<double>(MediaDuration(controller_->FinishedOutput(row))),
                    static_cast<double>(source), 0.15e6)
            << row;
    }
    EXPECT_EQ(Outputs().size(), 3u);
    EXPECT_TRUE(messages_.boxes.empty());
    EXPECT_EQ(bar_.back(), -1.0);
    EXPECT_TRUE(std::is_sorted(bar_.begin(), bar_.end() - 1)) << "the task bar never goes back";
}

// Pause holds both running files, Resume lets both go on, Cancel stops both where they are.
TEST_F(BatchControllerTest, PauseResumeAndCancelActOnBothRunningFiles) {
    settings_.WriteInteger(settings::kSection, settings::kParallelJobs, 2);
    Add({Copy(FixtureKind::SyncMarkers, "one.mov"), Copy(FixtureKind::SyncMarkers, "two.mov")});
    std::map<int, int64_t> position; // media time each task reported last
    bool resumed = false;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo& info) {
                position[info.TaskIndex] = info.CurrentDuration;
                if (!resumed && !controller_->Paused() && position.size() == 2 && position[0] > 0 &&
                    position[1] > 0)
                    controller_->btnPauseClick();
            });
    });
    QSignalSpy finished(controller_.get(), &TBatchController::batchFinished);
    controller_->btnStartClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->Paused(); }, 60000));
    QTest::qWait(300); // a frame already past the gate may still be written
    std::vector<std::string> out = Outputs();
    ASSERT_EQ(out.size(), 2u);
    const auto size0 = fs::file_size(out[0]), size1 = fs::file_size(out[1]);
    const std::string cell0 = Cell(0), cell1 = Cell(1);
    QTest::qWait(700);
    EXPECT_EQ(fs::file_size(out[0]), size0);
    EXPECT_EQ(fs::file_size(out[1]), size1);
    EXPECT_EQ(Cell(0), cell0);
    EXPECT_EQ(Cell(1), cell1);

    const std::map<int, int64_t> atPause = position;
    resumed = true;
    controller_->btnResumeClick();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return position[0] > atPause.at(0) && position[1] > atPause.at(1); }, 60000))
        << "both files go on";
    ASSERT_TRUE(finished.isEmpty());
    controller_->btnStopClick();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.front().at(2).toInt(), 2); // both stopped
    EXPECT_FALSE(controller_->Running());
    EXPECT_EQ(engine_.TasksCount(), 0);
    for (int row = 0; row < 2; ++row) {
        EXPECT_NE(Cell(row), "100%") << row;
        EXPECT_NE(Cell(row), "0%") << row;
    }
    out = Outputs();
    ASSERT_EQ(out.size(), 2u);
    for (const std::string& file : out)
        EXPECT_GT(MediaDuration(file), 0) << file << " is playable";
}

// "Automatic" starts with one file and converts every row, however many the idle cores allow.
TEST_F(BatchControllerTest, AutomaticConvertsEveryRow) {
    settings_.WriteInteger(settings::kSection, settings::kParallelJobs, settings::kParallelJobsAutomatic);
    Add({Copy(FixtureKind::MovH264Aac, "a.mov"), Copy(FixtureKind::MovH264Aac, "b.mov"),
         Copy(FixtureKind::MovH264Aac, "c.mov")});
    int mostRunning = 0;
    QObject::connect(controller_.get(), &TBatchController::runningChanged, [&](bool on) {
        if (on)
            WatchProgress([&](const TProgressInfo&) {
                mostRunning = std::max(mostRunning, engine_.RunningTaskCount());
            });
    });
    EXPECT_EQ(RunToEnd(), (std::vector<int>{3, 0, 0}));
    EXPECT_EQ(controller_->ParallelJobs(), 0);
    EXPECT_GE(mostRunning, 1);
    EXPECT_LE(mostRunning, UsableCoreCount());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Cell(row), "100%") << row;
    EXPECT_EQ(Outputs().size(), 3u);
}

TEST_F(BatchControllerTest, ProgressWindowNewsRotationAndLink) {
    TfrmProgress* w = controller_->ProgressWindow();
    w->show(); // nothing to rotate: empty list is safe, the memo keeps its text
    EXPECT_EQ(w->NewsText(), "");
    EXPECT_EQ(w->NewsLink(), "");
    QTest::mouseClick(w->findChild<QPlainTextEdit*>("mem1")->viewport(), Qt::LeftButton);
    EXPECT_TRUE(calls_.empty());
    w->hide();

    controller_->SetNewsItems(
        {{"First news", "https://example.org/a"}, {"Second news", "https://example.org/b"}});
    controller_->SetNewsQuery("Kavlo MOV to MP4 Converter 3.3");
    w->show();
    for (int i = 0; i < 10; ++i) {
        w->RotateNews();
        const QString text = w->NewsText();
        ASSERT_TRUE(text == "First news" || text == "Second news") << text.toStdString();
        EXPECT_EQ(w->NewsLink(), text == "First news" ? "https://example.org/a" : "https://example.org/b");
    }
    QTest::mouseClick(w->findChild<QPlainTextEdit*>("mem1")->viewport(), Qt::LeftButton);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0], "open " + w->NewsLink().toStdString() + "?Kavlo MOV to MP4 Converter 3.3");

    // A link without http is never opened.
    controller_->SetNewsItems({{"Offline", "error"}});
    w->RotateNews();
    QTest::mouseClick(w->findChild<QPlainTextEdit*>("mem1")->viewport(), Qt::LeftButton);
    EXPECT_EQ(calls_.size(), 1u);
    w->FinishBatch();
}

TEST_F(BatchControllerTest, ProgressWindowDrawsTheFrameFittedIntoThePreview) {
    TfrmProgress* w = controller_->ProgressWindow();
    Bitmap24 frame(1280, 720);
    frame.Fill(0, 0, 255); // red
    bool haveFrame = false;
    w->SetFrameSource([&]() -> const Bitmap24* { return haveFrame ? &frame : nullptr; });
    w->show();
    const QImage before = w->PreviewPicture();
    const QColor background = QColor::fromRgb(0xA6, 0xCA, 0xF0);
    const qreal dpr = before.width() / 240.0;
    EXPECT_EQ(before.pixelColor(before.width() / 2, before.height() / 2), background); // no frame yet

    haveFrame = true;
    w->RefreshPreview();
    const QImage shown = w->PreviewPicture();
    const auto at = [&](int x, int y) {
        return shown.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
    };
    EXPECT_EQ(at(120, 10), background);  // the bar above (22 pixels)
    EXPECT_EQ(at(120, 170), background); // and below
    EXPECT_EQ(at(120, 90), QColor(Qt::red));
    EXPECT_EQ(at(2, 30), QColor(Qt::red)); // the full width
    w->FinishBatch();
}

} // namespace
} // namespace kavlo::queue
