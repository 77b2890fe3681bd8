// The crop dialog with real playback of fixtures (dummy audio): the fitted area, the tracker
// moved and resized by keys, the spins' limits, what Ok stores or refuses, the zoom selector,
// and black bars found in letterboxed and pillarboxed files.

#include "CropTrimTestSupport.h"

#include "core/TempDir.h"
#include "editing/widgets/TRectTracker.h"
#include "editing/widgets/TfrmCrop.h"
#include "fixtures/Fixtures.h"
#include "profiles/RecordingMessages.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavlo;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const kDispatcher =
    ::testing::AddGlobalTestEnvironment(new CropTrimDispatcherEnvironment);

class CropDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        clip_ = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir_->Root());
        const auto barred = [](const std::string& name, int top, int bottom, int left, int right) {
            fixtures::FixtureRecipe recipe = fixtures::RecipeFor(fixtures::FixtureKind::MovH264Aac);
            recipe.video->barTop = top;
            recipe.video->barBottom = bottom;
            recipe.video->barLeft = left;
            recipe.video->barRight = right;
            const std::string path = dir_->Path(name);
            std::string error;
            EXPECT_TRUE(fixtures::Generate(recipe, path, &error)) << error;
            return path;
        };
        letterbox_ = barred("letterbox.mov", 30, 30, 0, 0);
        pillarbox_ = barred("pillarbox.mov", 0, 0, 40, 40);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    std::unique_ptr<TfrmCrop> Open(const std::string& file) {
        record.SourceFile = file;
        auto dlg = std::make_unique<TfrmCrop>(messages);
        dlg->show();
        dlg->activateWindow();
        dlg->Load(record);
        EXPECT_TRUE(dlg->Tracker()->isVisible()) << "no video area";
        return dlg;
    }
    static QSpinBox* Spin(TfrmCrop& dlg, const char* name) { return dlg.findChild<QSpinBox*>(name); }
    static void Keys(QWidget* w, Qt::Key key, int times, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(w, key, mods);
    }

    static TempDir* dir_;
    static std::string clip_, letterbox_, pillarbox_;
    RecordingMessages messages;
    TlvFilesRecord record;
};
TempDir* CropDialog::dir_ = nullptr;
std::string CropDialog::clip_, CropDialog::letterbox_, CropDialog::pillarbox_;

TEST_F(CropDialog, KeyboardMovesTheRectangleAndOkStoresEvenSourcePixels) {
    record.ZoomMode = "pan";
    auto dlg = Open(clip_);
    // 320 x 240 fitted into 370 x 253: full height, 16 columns of blue each side, inset by one.
    EXPECT_EQ(dlg->CropArea(), (TCropRect{17, 1, 336, 251}));
    TRectTracker* tracker = dlg->Tracker();
    EXPECT_EQ(tracker->geometry(), QRect(17, 1, 336, 251));
    tracker->setFocus();
    // Narrower by twenty, then five to the right; pushed past the left edge it stays.
    Keys(tracker, Qt::Key_Left, 20, Qt::ShiftModifier);
    Keys(tracker, Qt::Key_Right, 5);
    Keys(tracker, Qt::Key_Left, 9);
    Keys(tracker, Qt::Key_Right, 5);
    EXPECT_EQ(dlg->Margins(), (TCropMargins{0, 0, 5, 15}));
    // The Up spin by its arrow key moves the top edge down.
    QSpinBox* up = Spin(*dlg, "spedUp");
    up->setFocus();
    Keys(up, Qt::Key_Up, 10);
    EXPECT_EQ(up->value(), 10);
    EXPECT_EQ(tracker->geometry(), QRect(22, 11, 316, 241));

    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    ASSERT_TRUE(dlg->Store(record));
    EXPECT_EQ(record.CropUpView, 10);
    EXPECT_EQ(record.CropLeftView, 5);
    EXPECT_EQ(record.CropRightView, 15);
    EXPECT_EQ(record.CropTop, 10);   // 10 x 240 / 251 = 9.56
    EXPECT_EQ(record.CropLeft, 4);   // 5 x 320 / 336 = 4.76
    EXPECT_EQ(record.CropRight, 14); // 15 x 320 / 336 = 14.29
    EXPECT_EQ(record.CropBottom, 0);
    EXPECT_EQ(record.ZoomMode, "full") << "the hidden selector's rule";

    // Shown again, the rectangle is where it was left.
    auto again = Open(clip_);
    EXPECT_EQ(again->Tracker()->geometry(), QRect(22, 11, 316, 241));
    EXPECT_EQ(again->Margins(), (TCropMargins{10, 0, 5, 15}));
}

TEST_F(CropDialog, TooSmallIsRefusedAndCancelKeepsTheRecord) {
    record.ZoomMode = "pan";
    auto dlg = Open(clip_);
    QSpinBox* up = Spin(*dlg, "spedUp");
    QSpinBox* down = Spin(*dlg, "spedDown");
    up->setValue(120);
    down->setValue(121);
    EXPECT_EQ(dlg->Tracker()->height(), 10);
    down->setValue(122);
    EXPECT_EQ(down->value(), 121) << "the rectangle cannot get lower than ten";
    // Ten preview rows are about nine source rows: too few.
    dlg->btnOkClick();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].Text.find("less than 16 x 16"), std::string::npos) << messages.boxes[0].Text;
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_FALSE(dlg->Store(record));
    EXPECT_EQ(record.ZoomMode, "pan");
    EXPECT_EQ(record.CropTop, 0);
    // Reset gives the whole area back.
    auto again = Open(clip_);
    Spin(*again, "spedLeft")->setValue(30);
    again->btnResetClick();
    EXPECT_EQ(again->Margins(), TCropMargins{});
    EXPECT_EQ(again->Tracker()->geometry(), QRect(17, 1, 336, 251));
}

TEST_F(CropDialog, BlackBarsAreFound) {
    struct Case {
        std::string file;
        int top, bottom, left, right;
    };
    const Case cases[] = {{letterbox_, 30, 30, 0, 0}, {pillarbox_, 0, 0, 40, 40}, {clip_, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        record = TlvFilesRecord{};
        auto dlg = Open(c.file);
        QTest::keyClick(dlg.get(), Qt::Key_B, Qt::AltModifier);
        PumpFor(300ms); // an accelerator clicks its button after a short flash
        dlg->btnOkClick();
        ASSERT_TRUE(dlg->Store(record));
        EXPECT_LE(std::abs(record.CropTop - c.top), 2) << record.CropTop;
        EXPECT_LE(std::abs(record.CropBottom - c.bottom), 2) << record.CropBottom;
        EXPECT_LE(std::abs(record.CropLeft - c.left), 2) << record.CropLeft;
        EXPECT_LE(std::abs(record.CropRight - c.right), 2) << record.CropRight;
        // The rectangle shows the proposal.
        EXPECT_NEAR(record.CropUpView, c.top * 251 / 240.0, 2);
        EXPECT_NEAR(record.CropLeftView, c.left * 336 / 320.0, 2);
        // Beside the margins (counted in preview pixels) the cut is said in the file's pixels.
        const QString said = dlg->findChild<QLabel*>("lblCropResult")->text();
        const QString size = QString("%1x%2")
                                 .arg(320 - record.CropLeft - record.CropRight)
                                 .arg(240 - record.CropTop - record.CropBottom);
        if (c.top + c.left == 0)
            EXPECT_EQ(said, "No black bars found. Cuts nothing: 320x240");
        else
            EXPECT_TRUE(said.startsWith("Cuts ") && said.endsWith("320x240 \u2192 " + size)) << said.toStdString();
    }
}

TEST_F(CropDialog, AFileThatDoesNotOpenStoresNoCrop) {
    record.SourceFile = dir_->Path("missing.mov");
    record.CropTop = 8;
    record.CropUpView = 8;
    record.ZoomMode = "lbox";
    TfrmCrop dlg(messages);
    dlg.show();
    dlg.Load(record);
    EXPECT_FALSE(dlg.Tracker()->isVisible());
    dlg.btnOkClick();
    ASSERT_TRUE(dlg.Store(record));
    EXPECT_EQ(record.CropTop, 0);
    EXPECT_EQ(record.CropUpView, 0);
    EXPECT_EQ(record.ZoomMode, "lbox");
}

} // namespace

namespace {

TEST_F(CropDialog, MouseDragsMoveAndResizeTheRectangle) {
    auto dlg = Open(clip_);
    TRectTracker* tracker = dlg->Tracker();
    // The mouse moves over the preview, while the rectangle moves under it.
    const auto drag = [&](QPoint from, QPoint by) {
        const QPoint start = tracker->mapToParent(from);
        QTest::mousePress(tracker, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(tracker, tracker->mapFromParent(start + by / 2));
        QTest::mouseMove(tracker, tracker->mapFromParent(start + by));
        QTest::mouseRelease(tracker, Qt::LeftButton, Qt::NoModifier, tracker->mapFromParent(start + by));
    };
    // The bottom-right handle, 20 left and 15 up.
    drag(QPoint(tracker->width() - 3, tracker->height() - 3), QPoint(-20, -15));
    EXPECT_EQ(dlg->Margins(), (TCropMargins{0, 15, 0, 20}));
    // The inside, 12 right and 6 down: the rectangle keeps its size.
    drag(QPoint(tracker->width() / 2, tracker->height() / 2), QPoint(12, 6));
    EXPECT_EQ(dlg->Margins(), (TCropMargins{6, 9, 12, 8}));
    EXPECT_EQ(tracker->size(), QSize(316, 236));
    // The top-left handle dragged far past the area's corner: both edges stop at the area's, the
    // right and bottom edges stay.
    drag(QPoint(2, 2), QPoint(-100, -100));
    EXPECT_EQ(dlg->Margins(), (TCropMargins{0, 9, 0, 8}));
    // The whole rectangle dragged past the left edge stays where it was.
    Spin(*dlg, "spedLeft")->setValue(12);
    drag(QPoint(tracker->width() / 2, tracker->height() / 2), QPoint(-40, 0));
    EXPECT_EQ(dlg->Margins().Left, 12);
}

// A larger dialog draws a larger picture; the margins still count the design's preview pixels,
// so what is stored does not depend on the size the dialog had.
TEST_F(CropDialog, AGrownDialogDrawsLargerAndCountsTheSame) {
    auto dlg = Open(clip_);
    TRectTracker* tracker = dlg->Tracker();
    Spin(*dlg, "spedUp")->setValue(10);
    Spin(*dlg, "spedLeft")->setValue(5);
    Spin(*dlg, "spedRight")->setValue(10);
    const QSize natural = dlg->size();
    const QRect small = tracker->geometry();
    auto* preview = dlg->findChild<QWidget*>("imgPreview");
    EXPECT_EQ(preview->size(), QSize(370, 253)) << "opens at the design's size";

    dlg->resize(natural * 2);
    QTest::qWait(50);
    EXPECT_GT(preview->width(), 2 * 370 - 100);
    EXPECT_GT(preview->height(), 2 * 253 - 100);
    EXPECT_EQ(dlg->Margins(), (TCropMargins{10, 0, 5, 10}));
    EXPECT_GT(tracker->width(), small.width() * 3 / 2) << "the rectangle grows with the picture";
    EXPECT_GT(tracker->y(), small.y()) << "and keeps its place in it";
    // A key press still moves it by one of the counted pixels, there and back.
    tracker->setFocus();
    Keys(tracker, Qt::Key_Right, 1);
    EXPECT_EQ(dlg->Margins(), (TCropMargins{10, 0, 6, 9}));
    Keys(tracker, Qt::Key_Left, 1);
    EXPECT_EQ(dlg->Margins(), (TCropMargins{10, 0, 5, 10}));
    // Moved by the mouse it keeps its size on the counted grid.
    const QPoint from(tracker->width() / 2, tracker->height() / 2);
    const QPoint start = tracker->mapToParent(from);
    QTest::mousePress(tracker, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(tracker, tracker->mapFromParent(start + QPoint(-6, 0)));
    QTest::mouseRelease(tracker, Qt::LeftButton, Qt::NoModifier, tracker->mapFromParent(start + QPoint(-6, 0)));
    const TCropMargins moved = dlg->Margins();
    EXPECT_LT(moved.Left, 5);
    EXPECT_EQ(moved.Left + moved.Right, 15) << "the width on the grid is kept";

    Spin(*dlg, "spedLeft")->setValue(0);
    Spin(*dlg, "spedRight")->setValue(10);
    Spin(*dlg, "spedLeft")->setValue(5);
    dlg->resize(natural);
    QTest::qWait(50);
    EXPECT_EQ(tracker->geometry(), small) << "back at the design's size, back where it was";
    dlg->btnOkClick();
    ASSERT_TRUE(dlg->Store(record));
    EXPECT_EQ(record.CropUpView, 10);
    EXPECT_EQ(record.CropLeftView, 5);
}

} // namespace
