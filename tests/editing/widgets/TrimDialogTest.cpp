// The trim dialog with real playback of fixtures (dummy audio): marking by keys at the picture
// on screen, stepping pictures, what Ok stores or refuses, and that a conversion with the stored
// trim starts at the marked picture.

#include "CropTrimTestSupport.h"

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "editing/widgets/TTrimSlider.h"
#include "editing/widgets/TfrmTrim.h"
#include "engine/TFFmpegEngine.h"
#include "fixtures/Fixtures.h"
#include "player/PlayTimeText.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/RecordingMessages.h"
#include "profiles/TParameterPanel.h"
#include "queue/TBatchRun.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace kavlo;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

// Registered at namespace scope, so the environment is added once for the whole test executable
// before any test runs.
[[maybe_unused]] auto* const kDispatcher =
    ::testing::AddGlobalTestEnvironment(new CropTrimDispatcherEnvironment);

class TrimDialog : public ::testing::Test {
protected:
    // The two fixtures are built once per suite and shared by every test. The record and messages
    // are members, so each test starts from fresh ones.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        clip_ = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir_->Root());
        clip2997_ = fixtures::MakeFixture(fixtures::FixtureKind::Mov2997, dir_->Root());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A dialog showing the file, paused on its first picture.
    std::unique_ptr<TfrmTrim> Open(const std::string& file) {
        record.SourceFile = file;
        auto dlg = std::make_unique<TfrmTrim>(messages);
        dlg->show();
        dlg->activateWindow();
        // Load runs after show, so playback has a visible dialog to draw into.
        dlg->Load(record);
        // A negative ShownPts means no picture has arrived yet.
        EXPECT_TRUE(WaitUntil([&] { return dlg->ShownPts() >= 0; })) << "no picture shown";
        // P pauses playback. Playback may already have moved past the first picture, so the seek
        // below brings it back to time 0 before the test steps anything.
        Key(*dlg, Qt::Key_P);
        EXPECT_TRUE(WaitUntil([&] { return dlg->Player().IsPaused(); }));
        // The Seek arguments here follow the player's own API.
        dlg->Player().Seek(0, true, 0);
        EXPECT_TRUE(WaitUntil([&] { return dlg->ShownPts() == 0; })) << dlg->ShownPts();
        return dlg;
    }
    // A key as the user presses it, and the pictures it brings settled.
    static void Key(TfrmTrim& dlg, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The pump after each key gives the stepped picture time to be decoded and shown before
        // the next check reads ShownPts.
        QTest::keyClick(&dlg, key, mods);
        PumpFor(60ms);
    }
    // Each Right press steps exactly one picture forward.
    static void StepTo(TfrmTrim& dlg, int frames) {
        for (int i = 0; i < frames; ++i)
            Key(dlg, Qt::Key_Right);
    }

    // These are static so that the fixture files outlive the individual test objects.
    static TempDir* dir_;
    static std::string clip_, clip2997_;
    RecordingMessages messages;
    TlvFilesRecord record;
};
TempDir* TrimDialog::dir_ = nullptr;
std::string TrimDialog::clip_, TrimDialog::clip2997_;

TEST_F(TrimDialog, KeysStepPicturesAndMarkThePictureOnScreen) {
    auto dlg = Open(clip_);
    // The fixture lasts 2 s, given in microseconds.
    EXPECT_EQ(dlg->SourceDuration(), 2000000);
    StepTo(*dlg, 3);
    EXPECT_EQ(dlg->ShownPts(), 120000) << "three pictures of 40 ms";
    Key(*dlg, Qt::Key_Left);
    EXPECT_EQ(dlg->ShownPts(), 80000);
    Key(*dlg, Qt::Key_I);
    EXPECT_EQ(dlg->MarkStart(), 80000);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("edtStart")->text(), "00:00:00.080");
    Key(*dlg, Qt::Key_Right, Qt::ShiftModifier);
    // Shift+Right jumps about one second: 80000 + 1000000 = 1080000. The tolerance allows one 40
    // ms picture of landing error.
    EXPECT_NEAR(static_cast<double>(dlg->ShownPts()), 1080000, 40000) << "one second on";
    Key(*dlg, Qt::Key_O);
    EXPECT_EQ(dlg->MarkEnd(), dlg->ShownPts());
    EXPECT_EQ(dlg->findChild<QLineEdit*>("edtTrimLength")->text().toStdString(),
              FormatPlayTime(dlg->MarkEnd() - dlg->MarkStart()));
    // The marked part is the slider's band.
    const TTrimSlider* slider = dlg->Slider();
    const int max = slider->maximum();
    // The band is proportional to time. The product is taken in 64 bits because max × 2000000 can
    // overflow an int; for a maximum of 1000, the start 80000 gives 1000 × 80000 / 2000000 = 40.
    EXPECT_EQ(slider->SelectionStart(), static_cast<int>(int64_t{max} * 80000 / 2000000));
    EXPECT_EQ(slider->SelectionEnd(), static_cast<int>(int64_t{max} * dlg->MarkEnd() / 2000000));

    const int64_t end = dlg->MarkEnd();
    // Return accepts the dialog through its default button, not through btnOkClick.
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Store succeeds only after an accepted Ok, and it writes the start and the length, not the
    // end.
    ASSERT_TRUE(dlg->Store(record));
    EXPECT_EQ(record.TrimStart, 80000);
    EXPECT_EQ(record.TrimLength, end - 80000);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(TrimDialog, EndBeforeStartIsRefusedAndCancelKeepsTheRecord) {
    // The record gets a non-zero trim first, so the later equality check shows that the cancel
    // really kept it.
    record.TrimStart = 40000;
    record.TrimLength = 400000;
    auto dlg = Open(clip_);
    const TlvFilesRecord before = record;
    // Ten steps put the start mark at 400000. The two Left presses then put the end mark at
    // 320000, before the start.
    StepTo(*dlg, 10);
    Key(*dlg, Qt::Key_I);
    Key(*dlg, Qt::Key_Left);
    Key(*dlg, Qt::Key_Left);
    Key(*dlg, Qt::Key_O);
    EXPECT_LT(dlg->MarkEnd(), dlg->MarkStart());
    dlg->btnOkClick();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].Text.find("must come after the start mark"), std::string::npos)
        << messages.boxes[0].Text;
    EXPECT_EQ(messages.boxes[0].Caption, "Warning");
    EXPECT_TRUE(dlg->isVisible()) << "a refused Ok leaves the dialog open";
    // Esc closes without storing.
    Key(*dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    // After Esc, Store reports nothing to store and leaves the record as it was.
    EXPECT_FALSE(dlg->Store(record));
    EXPECT_EQ(record, before);
}

TEST_F(TrimDialog, ReopeningShowsTheStoredPart) {
    record.TrimStart = 400000;
    record.TrimLength = 800000;
    auto dlg = Open(clip_);
    EXPECT_EQ(dlg->MarkStart(), 400000);
    // The end mark is start plus length: 400000 + 800000 = 1200000.
    EXPECT_EQ(dlg->MarkEnd(), 1200000);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("edtTrimLength")->text(), "00:00:00.800");
    // Reset marks the whole file; Ok then stores no trim.
    QTest::keyClick(dlg.get(), Qt::Key_R, Qt::AltModifier);
    PumpFor(300ms); // an accelerator clicks its button after a short flash
    EXPECT_EQ(dlg->MarkStart(), 0);
    EXPECT_EQ(dlg->MarkEnd(), 2000000);
    dlg->btnOkClick();
    ASSERT_TRUE(dlg->Store(record));
    // Marks that cover the whole file store 0 and 0, which means no trim at all.
    EXPECT_EQ(record.TrimStart, 0);
    EXPECT_EQ(record.TrimLength, 0);
}

// Converts the record through the batch set-up (the first profile) into dir and returns the
// output's path.
std::string ConvertWithBatch(const TlvFilesRecord& source, const std::string& outDir) {
    TFFmpegEngine engine;
    // The engine libraries are loaded from the program folder's LibAV directory.
    EXPECT_TRUE(engine.LoadAVLib(ProgramFolder() + "LibAV")) << engine.LastErrMsg();
    IniFile formatFile(DefaultDataFile(kFormatFileName));
    // The settings file sits inside outDir and points the output directory there too, so the
    // converted file lands in the caller's temporary folder.
    IniFile settings(outDir + "/settings.ini");
    settings.WriteString(settings::kSection, settings::kOutPutDir, outDir);
    TSilentMessages silent;
    // The same profile code picks both the default choices and the batch profile, so they agree.
    constexpr int kCode = 1;
    TProfileSettings choices(ProfileDefaultValues(formatFile, kCode));
    TlvFilesRecord record = source;
    // The batch asks for rows by index. Only row 0 exists, and it is the local copy of the source
    // record.
    TBatchRun batch([&](int row) { return row == 0 ? &record : nullptr; });
    TBatchProfile p;
    p.Code = kCode;
    p.FormatFile = &formatFile;
    p.Choices = &choices;
    p.Messages = &silent;
    p.OutputName = [&](const std::string& src, const std::string& suffix) {
        return MakeOutputFileName(src, suffix, settings, silent);
    };
    const std::vector<TBatchFileResult> results = batch.Build(engine, {0}, p);
    EXPECT_EQ(results.size(), 1u);
    // A negative TaskIndex means the row was not queued. The empty path returned here lets the
    // caller's ASSERT_FALSE stop the case.
    if (results.empty() || results[0].TaskIndex < 0) {
        ADD_FAILURE() << (results.empty() ? "no result" : results[0].Error);
        return {};
    }
    std::atomic<bool> ended{false}, failed{false};
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo& t) {
        // A termination with a negative TaskIndex marks the end of the whole run. A non-negative
        // one reports a single task.
        if (t.TaskIndex < 0)
            ended = true;
        else if (t.Failed)
            failed = true;
    };
    engine.StartTask(1);
    EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, std::chrono::minutes(3))) << "the run did not end";
    // The handler captures locals by reference, so it is cleared before they go out of scope.
    engine.OnTerminate = nullptr;
    EXPECT_FALSE(failed);
    return results[0].OutputFile;
}

TEST_F(TrimDialog, ConversionStartsAtTheMarkedPicture) {
    struct Case {
        std::string file;
        int frames;  // pictures stepped before marking
        double rate; // of the fixture
    };
    // There are 17 pictures at 25 fps and 23 pictures at 29.97 fps, so both a whole and a
    // fractional frame rate are checked.
    const Case cases[] = {{clip_, 17, 25.0}, {clip2997_, 23, 30000.0 / 1001.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        record = TlvFilesRecord{};
        auto dlg = Open(c.file);
        StepTo(*dlg, c.frames);
        Key(*dlg, Qt::Key_I);
        const int64_t marked = dlg->ShownPts();
        // A time converts to a picture number as pts × rate / 1e6. For example, 680000 µs at 25
        // fps gives 17. At 30000/1001, 23 pictures take 767433 µs, which rounds back to 23.
        const int markedFrame = static_cast<int>(std::llround(marked * c.rate / 1e6));
        EXPECT_EQ(markedFrame, c.frames) << "each Right showed the next picture";
        dlg->btnOkClick();
        ASSERT_TRUE(dlg->Store(record));
        // The dialog and its player are released before the conversion starts.
        dlg.reset();
        ASSERT_EQ(record.TrimStart, marked);

        TempDir out;
        const std::string output = ConvertWithBatch(record, out.Root());
        ASSERT_FALSE(output.empty());
        std::vector<uint8_t> luma;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(FirstPictureLuma(output, luma, w, h, error)) << error;
        // The band can only be read from a picture of the fixture's own size, so the output size
        // is checked first.
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 240);
        // The first picture of the output shows the marked frame's number, so the conversion began
        // at the marked picture and not at some other one.
        EXPECT_EQ(BandFrameNumber(luma, w, h), markedFrame) << "the output's first picture";
    }
}

} // namespace
