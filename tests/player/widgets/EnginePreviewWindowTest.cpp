// The engine's preview window: a task with the Preview flag shows its encoded pictures in a
// small window made on the main thread; closing it ends the preview and not the conversion;
// stream copy refuses the flag.

#include "WidgetTestSupport.h"

#include "core/TempDir.h"
#include "engine/TFFmpegEngine.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewerWindow.h"
#include "player/widgets/TQtPreviewer.h"

#include <QApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

using namespace kavlo;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

// Returns the first top-level window of the previewer type that is visible, or nullptr; a closed
// window still waiting for deletion is hidden, so it is not returned.
TPreviewerWindow* VisiblePreviewer() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TPreviewerWindow*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Each test runs one task with preview turned on and records its outcome from OnTerminate. The
// three result fields are written and read only under the one mutex, because the WaitFor
// predicates read them while the engine is still reporting.
class EnginePreviewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The previewer is installed for each test and removed in TearDown with
        // SetPreviewerFactory(nullptr), so no test inherits another test's factory.
        TQtPreviewer::Install();
        engine.SetPreview(true);
        engine.OnTerminate = [this](TCustomFFmpegEngine*, const TTerminateInfo& t) {
            std::lock_guard<std::mutex> lock(mutex);
            // TaskIndex 0 carries the result of the single task added; -1 is the report that ends
            // the whole run, and Ended waits for that one.
            if (t.TaskIndex == 0) {
                finished = t.Finished && !t.Failed;
                error = t.ErrorMessage;
            }
            if (t.TaskIndex == -1)
                ended = true;
        };
    }
    void TearDown() override {
        // The engine is stopped first, then the factory is cleared, then deferred deletes run, so
        // no preview window is left for VisiblePreviewer to find in the next test.
        engine.Stop(true);
        SetPreviewerFactory(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void AddTask(const std::string& input, const std::string& videoCodec) {
        const int index = engine.AddTask(input, nullptr);
        ASSERT_GE(index, 0) << engine.LastErrMsg();
        TOutputOptions o;
        o.VideoCodec = videoCodec;
        // Only libx264 gets a preset; any other codec, such as copy, is given none.
        if (videoCodec == "libx264")
            o.VideoPreset = "libx264-ultrafast";
        o.AudioCodec = "aac";
        ASSERT_TRUE(engine.SetOutputFile(index, dir.Path("out.mp4"), &o)) << engine.LastErrMsg();
    }
    bool Ended() {
        std::lock_guard<std::mutex> lock(mutex);
        return ended;
    }

    TempDir dir;
    TFFmpegEngine engine;
    std::mutex mutex;
    bool ended = false;
    bool finished = false;
    std::string error;
};

} // namespace

TEST_F(EnginePreviewWindow, PicturesShowUntilClosedAndTheConversionGoesOn) {
    AddTask(fixtures::MakeFixture(fixtures::FixtureKind::Minute, dir.Root()), "libx264");
    engine.StartTask(1);
    ASSERT_TRUE(WaitFor([] { return VisiblePreviewer() != nullptr; }, 30s)) << "no preview window";
    TPreviewerWindow* window = VisiblePreviewer();
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->Picture().size(), QSize(160, 120));
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(window->windowTitle()).hasMatch())
        << window->windowTitle().toStdString();
    // The caption follows the pictures.
    const QString first = window->windowTitle();
    // Either a new title or the end of the run stops the wait, so a short conversion cannot hang
    // here; the assertion below tells the two cases apart.
    EXPECT_TRUE(WaitFor([&] { return Ended() || window->windowTitle() != first; }, 20s));

    ASSERT_FALSE(Ended()) << "the conversion ended before the window could be closed";
    // Closing should end only the preview: the wait below expects the run to end with the task
    // finished and not failed.
    window->close();
    ASSERT_TRUE(WaitFor([&] { return Ended(); }, 120s));
    // Runs the pending deferred deletes, so the checks below see the closed window destroyed
    // rather than just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(finished) << error;
    EXPECT_GT(std::filesystem::file_size(dir.Path("out.mp4")), 10000u);
    EXPECT_EQ(VisiblePreviewer(), nullptr) << "the closed window came back";
    // Bit 0 of the task's preview flags is clear once its window has been closed.
    EXPECT_EQ(engine.Task(0)->PreviewFlags() & 1, 0);
}

// A copy decodes no picture, so there is nothing to preview; the copy goes on regardless.
TEST_F(EnginePreviewWindow, StreamCopyGoesOnWithoutThePreview) {
    AddTask(fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root()), "copy");
    engine.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return Ended(); }, 60s));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(finished) << error;
    EXPECT_GT(std::filesystem::file_size(dir.Path("out.mp4")), 10000u);
    // No window is found for the copy task, yet it still finishes and writes more than 10000
    // bytes.
    EXPECT_EQ(VisiblePreviewer(), nullptr);
}
