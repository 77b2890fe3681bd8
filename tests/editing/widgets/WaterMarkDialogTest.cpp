/*
 * Tests of the watermark dialog against a TlvFilesRecord. They check the defaults a fresh record
 * shows, and that only Ok writes the controls back, including after Clear Image and Reset. They
 * also check that unusable pictures are refused with a single warning, and they play a fixture to
 * test the preview and the placement in source pixels. Each test gets its own temporary directory
 * and recording message sink, and the Qt dispatcher environment is installed once for the
 * executable. The last test hooks the FFmpeg logger to count the error lines for a picture that
 * vanishes during playback.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/TempDir.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "fixtures/Fixtures.h"
#include "media/TFFLogger.h"
#include "player/widgets/WidgetTestSupport.h"
#include "profiles/RecordingMessages.h"

namespace kavlo {
namespace {

using test::TempDir;
using test::WaitFor;

[[maybe_unused]] auto* const kDispatcher =
    ::testing::AddGlobalTestEnvironment(new test::QtDispatcherEnvironment);

// EXPECT is used instead of ASSERT because gtest's ASSERT macros need a void function. A missing
// child is therefore reported by name, and the lookup's null result is still returned.
template <typename T> T* Child(QWidget& dialog, const char* name) {
    T* w = dialog.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Writes a solid-colour ARGB32 PNG and returns the path, so a test can create and name an image in
// one line.
std::string SavePng(const std::string& path, int w, int h, QRgb color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

class WaterMarkDialogTest : public ::testing::Test {
protected:
    TempDir dir;
    test::RecordingMessages messages;
};

TEST_F(WaterMarkDialogTest, FreshRowOpensWithTheRecordDefaults) {
    TlvFilesRecord record;
    TfrmWaterMark dialog(record, messages);
    EXPECT_EQ(Child<QTabWidget>(dialog, "pgcWaterMark")->currentWidget()->objectName(), "tabAddImage");
    // The stored 168 of 255 reads as opacity.
    EXPECT_EQ(Child<QSlider>(dialog, "trcImageAlpha")->value(), 66);
    EXPECT_EQ(Child<QSpinBox>(dialog, "edtImageAlpha")->value(), 66);
    EXPECT_EQ(Child<QSpinBox>(dialog, "edtImageAlpha")->suffix(), " %");
    EXPECT_EQ(dialog.ControlValues().ImageAlpha, 168) << "shown, not moved: the stored value stays exact";
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbTransparent1")->isChecked());
    EXPECT_EQ(Child<QSpinBox>(dialog, "spedtBrightness")->value(), 255);
    EXPECT_EQ(Child<QSlider>(dialog, "trcContrast")->value(), 0);
    EXPECT_EQ(Child<QSlider>(dialog, "trcSaturation")->value(), 255);
    EXPECT_EQ(Child<QSlider>(dialog, "trcExposure")->value(), 0);
    auto* sizes = Child<QComboBox>(dialog, "suiFontSizeCmb");
    // The font sizes 7 through 70 make 70 - 7 + 1 = 64 entries.
    ASSERT_EQ(sizes->count(), 64);
    EXPECT_EQ(sizes->itemText(0), "7");
    EXPECT_EQ(sizes->itemText(63), "70");
    // Nothing to place yet: the position sliders wait for a text or an image.
    EXPECT_FALSE(Child<QSlider>(dialog, "trcTextHoriz")->isEnabled());
    EXPECT_FALSE(Child<QSlider>(dialog, "trcImageHoriz")->isEnabled());
    EXPECT_FALSE(Child<QSlider>(dialog, "trcImageAlpha")->isEnabled());
    for (const char* pattern : {"*.bmp", "*.png", "*.jpg", "*.jpeg"})
        EXPECT_TRUE(TfrmWaterMark::ImageFileFilter().contains(pattern)) << pattern;

    // Typing in the effect spins is off: only the arrows change them, as the sliders do.
    auto* spin = Child<QSpinBox>(dialog, "spedtContrast");
    // One step of the spin moves its slider from 0 to 1, so the two stay linked.
    spin->stepUp();
    EXPECT_EQ(Child<QSlider>(dialog, "trcContrast")->value(), 1);
}

// Cancel keeps the record; Ok stores the controls; "Clear Image" then Ok stores no image, no
// positions and transparency 125.
TEST_F(WaterMarkDialogTest, OnlyOkChangesTheRecord) {
    // The logo is an 8 × 8 half-transparent red image.
    const std::string logo = SavePng(dir.Path("logo.png"), 8, 8, qRgba(255, 0, 0, 128));
    TlvFilesRecord record;
    // CropLeft is not a control of this dialog. It is checked at the end to show that Ok leaves
    // other record fields alone.
    record.CropLeft = 4;
    const TlvFilesRecord original = record;
    // The first pass makes every edit and then cancels. The second pass makes the same edits and
    // presses Ok.
    for (bool ok : {false, true}) {
        TfrmWaterMark dialog(record, messages);
        // The file dialog is replaced, so Browse picks the logo without a window. The lambda also
        // checks that the filter offers PNG.
        dialog.SetFileChooser([&](QWidget*, const QString& filter) {
            EXPECT_TRUE(filter.contains("*.png"));
            return QString::fromStdString(logo);
        });
        Child<QPushButton>(dialog, "btnBrows")->click();
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtAddImage")->text().toStdString(), logo);
        EXPECT_TRUE(Child<QSlider>(dialog, "trcImageHoriz")->isEnabled());
        Child<QSlider>(dialog, "trcImageHoriz")->setValue(50);
        Child<QSlider>(dialog, "trcImageVert")->setValue(25);
        EXPECT_EQ(Child<QSpinBox>(dialog, "edtImageVert")->value(), 25);
        // A value typed into the number box moves the slider and the picture.
        auto* across = Child<QSpinBox>(dialog, "edtImageHoriz");
        // Select all then typing replaces the spin's value, and Enter commits 75.
        across->selectAll();
        QTest::keyClicks(across, "75");
        QTest::keyClick(across, Qt::Key_Enter);
        EXPECT_EQ(Child<QSlider>(dialog, "trcImageHoriz")->value(), 75);
        EXPECT_EQ(dialog.ControlValues().ImageHorizPercent, 75);
        // The value goes back to 50, which is what Ok stores.
        Child<QSlider>(dialog, "trcImageHoriz")->setValue(50);
        // Opacity is shown in percent: 100 % is stored as 255.
        Child<QSlider>(dialog, "trcImageAlpha")->setValue(100);
        EXPECT_EQ(dialog.ControlValues().ImageAlpha, 255) << "full opacity is the blending's full 255";
        Child<QRadioButton>(dialog, "rbTransparent2")->setChecked(true);
        Child<QSlider>(dialog, "trcBrightness")->setValue(300);
        Child<QLineEdit>(dialog, "edtFont")->setText("Kavlo");
        Child<QCheckBox>(dialog, "suiChkBold")->setChecked(true);
        Child<QPushButton>(dialog, ok ? "btnOk" : "btnCancel")->click();
        // After Cancel the record still equals its copy from before the dialog.
        if (!ok)
            EXPECT_EQ(record, original);
    }
    EXPECT_EQ(record.WatermarkImageFile, logo);
    EXPECT_EQ(record.ImageHorizPercent, 50);
    EXPECT_EQ(record.ImageVertPercent, 25);
    EXPECT_EQ(record.ImageX, 0) << "nothing was played, so no frame size to place it on";
    EXPECT_EQ(record.ImageBlendStyle, 2);
    EXPECT_EQ(record.ImageAlpha, 255);
    EXPECT_EQ(record.Brightness, 300);
    EXPECT_EQ(record.WatermarkText, "Kavlo");
    EXPECT_TRUE(record.WatermarkFont.Bold);
    EXPECT_EQ(record.CropLeft, 4);

    // Reopening shows the stored values, so the store and the load match.
    TfrmWaterMark again(record, messages);
    EXPECT_EQ(Child<QSlider>(again, "trcImageHoriz")->value(), 50);
    EXPECT_TRUE(Child<QRadioButton>(again, "rbTransparent2")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(again, "edtFont")->text(), "Kavlo");
    // Clear Image and Reset together give the cleared values checked below. Ok is still needed to
    // write them.
    Child<QPushButton>(again, "btnClearImage")->click();
    Child<QPushButton>(again, "btnReset")->click();
    Child<QPushButton>(again, "btnOk")->click();
    EXPECT_EQ(record.WatermarkImageFile, "");
    EXPECT_EQ(record.ImageHorizPercent, 0);
    EXPECT_EQ(record.ImageVertPercent, 0);
    EXPECT_EQ(record.ImageAlpha, 125);
    EXPECT_EQ(record.Brightness, 255);
    EXPECT_EQ(record.WatermarkText, "Kavlo") << "the text is cleared by its own button only";
    EXPECT_TRUE(messages.Silent());
}

TEST_F(WaterMarkDialogTest, UnusablePictureIsReportedOnceWithItsNameAndNotTaken) {
    const std::string good = SavePng(dir.Path("good.png"), 4, 4, qRgb(1, 2, 3));
    const std::string notes = dir.Path("notes.png");
    // A text file with a .png name tests content that is not a picture behind a picture's
    // extension.
    FILE* f = std::fopen(notes.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
    TlvFilesRecord record;
    TfrmWaterMark dialog(record, messages);
    // A good picture is taken first, so there is a last good choice for the refusals to leave in
    // place.
    ASSERT_TRUE(dialog.ChooseImageFile(QString::fromStdString(good)));
    for (const std::string& bad : {dir.Path("missing.jpg"), notes}) {
        // The sink is cleared before each bad file, so the count of one is per file.
        messages.Clear();
        EXPECT_FALSE(dialog.ChooseImageFile(QString::fromStdString(bad)));
        ASSERT_EQ(messages.boxes.size(), 1u) << bad;
        EXPECT_NE(messages.boxes[0].Text.find(bad), std::string::npos) << messages.boxes[0].Text;
        EXPECT_EQ(messages.boxes[0].Caption, "Warning");
        EXPECT_EQ(Child<QLineEdit>(dialog, "edtAddImage")->text().toStdString(), good)
            << "the last good one stays";
    }
}

// Playing a fixture: the preview shows the effects, Ok stores the pixel positions of the source
// frame even for a slider moved while paused, and an image that disappears is logged once.
TEST_F(WaterMarkDialogTest, PlaysTheSourceWithTheEffectsAndStoresSourcePixels) {
    const std::string mov = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
    const std::string logo = SavePng(dir.Path("white.png"), 16, 16, qRgb(255, 255, 255));
    TlvFilesRecord record;
    record.SourceFile = mov;
    TfrmWaterMark dialog(record, messages);
    // The observer and the test's reads share frames, so both take this lock.
    std::mutex lock;
    std::vector<Bitmap24> frames;
    dialog.SetPreviewObserver([&](const Bitmap24& frame, int64_t) {
        std::lock_guard g(lock);
        // At most 200 frames are kept, which bounds memory while the fixture plays.
        if (frames.size() < 200)
            frames.push_back(frame);
    });
    ASSERT_TRUE(dialog.ChooseImageFile(QString::fromStdString(logo)));
    Child<QSlider>(dialog, "trcImageAlpha")->setValue(255);
    dialog.show();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard g(lock);
        return !frames.empty();
    })) << "no preview frame";
    EXPECT_EQ(dialog.SourceFrameWidth(), 320);
    EXPECT_EQ(dialog.SourceFrameHeight(), 240);
    {
        std::lock_guard g(lock);
        // The logo at (0, 0) at full opacity: white (255 x 255 / 256 of it) over the picture.
        const uint8_t* p = frames.back().ScanLine(5) + 5 * 3;
        // White blended at full opacity gives about 255 × 255 / 256 ≈ 254, so 250 leaves room for
        // rounding.
        EXPECT_GE(p[0], 250);
        EXPECT_GE(p[1], 250);
        EXPECT_GE(p[2], 250);
    }
    // Playback is paused first, so the positions below are set on a still picture.
    Child<QToolButton>(dialog, "spdBtnPause")->click();
    Child<QSlider>(dialog, "trcImageHoriz")->setValue(50);
    Child<QSlider>(dialog, "trcImageVert")->setValue(25);
    Child<QPushButton>(dialog, "btnOk")->click();
    // Within the room the 16 x 16 logo leaves: (320 - 16) x 50 %, (240 - 16) x 25 %.
    EXPECT_EQ(record.ImageX, 152);
    EXPECT_EQ(record.ImageY, 56);
    EXPECT_EQ(record.ImageHorizPercent, 50);
}

TEST_F(WaterMarkDialogTest, PictureLostDuringPreviewIsLoggedOnceAndFramesPlayOn) {
    const std::string mov = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
    const std::string logo = SavePng(dir.Path("gone.png"), 16, 16, qRgb(255, 255, 255));
    TlvFilesRecord record;
    record.SourceFile = mov;
    // The record already names the logo, so the dialog loads it at construction.
    record.WatermarkImageFile = logo;
    std::atomic<int> errors{0};
    // Only log lines that carry both the hook error prefix and the logo's path are counted.
    FFLogger().SetOnLog([&](void*, uint32_t, TLogLevel, const std::string& line) {
        if (line.find("Error occurs OnHook: ") != std::string::npos && line.find(logo) != std::string::npos)
            ++errors;
    });
    {
        TfrmWaterMark dialog(record, messages);
        std::atomic<int> shown{0};
        dialog.SetPreviewObserver([&](const Bitmap24&, int64_t) { ++shown; });
        dialog.show();
        ASSERT_TRUE(WaitFor([&] { return shown > 0; }));
        // The picture is deleted while the preview is running.
        std::remove(logo.c_str());
        const int64_t before = dialog.Player().FramesShown();
        // More than ten further frames after the deletion show that playback kept going without
        // the picture.
        ASSERT_TRUE(WaitFor([&] { return dialog.Player().FramesShown() > before + 10; }))
            << "playback stalled";
        // A short extra pump gives any repeated error lines time to reach the logger.
        test::Pump(std::chrono::milliseconds(100));
        Child<QPushButton>(dialog, "btnCancel")->click();
    }
    // The log handler captures this test's locals by reference, so it is removed before they go
    // away.
    FFLogger().SetOnLog(nullptr);
    // Exactly one error, despite many frames played without the picture.
    EXPECT_EQ(errors.load(), 1);
}

} // namespace
} // namespace kavlo
