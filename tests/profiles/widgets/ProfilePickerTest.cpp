/*
 * Drives a TProfilePicker placed in a plain window sized like the main window, with a second
 * button that can take presses and focus away from it. Each test starts from an empty settings
 * file in a fresh temporary folder, so the picker starts in its first-run state. Rows are found by
 * their text in the picker's catalogue and pressed at a chosen x on the row's vertical centre: a
 * small x lands on the expand glyph, a larger one on the text. The tests check how the list opens,
 * expands, filters, picks and hides, and what a pick writes to the settings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "profiles/ProfileNames.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"

namespace kavlo::profiles {
namespace {

// The picker sits low in a window of the main window's size, as in the bottom group.
class ProfilePickerTest : public ::testing::Test {
public:
    // The box sits at y 440 of a 522-high window, so the list has more room above it than below,
    // and the first test expects it to open upward.
    void SetUp() override {
        window_.resize(786, 522);
        picker_ = new TProfilePicker(settings_.FileName(), &window_);
        picker_->setGeometry(100, 440, 420, 24);
        other_ = new QPushButton(QStringLiteral("other"), &window_);
        other_->setGeometry(600, 20, 100, 30);
        window_.show();
        // Focus and activation checks depend on the window being active, and the "deactivation"
        // case needs an active window to lose.
        QApplication::setActiveWindow(&window_);
    }

    TProfileListView* List() const { return picker_->List(); }
    // Indexes count only the rows the catalogue holds now, so a profile of a collapsed category
    // gives -1 and a row's index moves when a category above it expands.
    int RowOf(const std::string& text) const {
        const auto& rows = picker_->Catalogue().Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Text == text)
                return static_cast<int>(i);
        return -1;
    }
    QPoint RowPoint(int row, int x) const { return QPoint(x, List()->RowRect(row).center().y()); }
    // Only a press is sent, because the picker acts on the press: one press expands a category or
    // picks a profile.
    void Press(int row, int x) {
        QTest::mousePress(List()->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(row, x));
    }

    // Members are built in declaration order, so the folder exists before settings_ takes a path
    // inside it. The picker and the button are children of window_, which deletes them.
    test::TempDir dir_;
    IniFile settings_{dir_.Path("settings.ini")};
    QWidget window_;
    TProfilePicker* picker_ = nullptr;
    QPushButton* other_ = nullptr;
};

TEST_F(ProfilePickerTest, FirstRunShowsEveryCategoryCollapsedAndTheListOpensAboveTheBox) {
    EXPECT_EQ(picker_->Catalogue().RowCount(), kCategoryCount);
    EXPECT_EQ(picker_->ProfileBox()->text(), QStringLiteral("iPod Video H.264 (*.mp4)"));
    EXPECT_FALSE(picker_->ListVisible());
    QTest::mouseClick(picker_->DropButton(), Qt::LeftButton);
    ASSERT_TRUE(picker_->ListVisible());
    // 35 rows of 20 exceed 386: the list is 386 high after a click, and it ends at the box.
    const QRect frame = picker_->ListFrame()->geometry();
    EXPECT_EQ(frame.height(), 386);
    // The list's last pixel row sits just above the box's top edge in window coordinates, so the
    // frame ends where the box begins.
    EXPECT_EQ(frame.bottom() + 1, picker_->ProfileBox()->mapTo(&window_, QPoint(0, 0)).y());
    // The list takes the focus when it opens, so the keys that follow go to it.
    EXPECT_TRUE(List()->hasFocus());
    QTest::mouseClick(picker_->DropButton(), Qt::LeftButton);
    EXPECT_FALSE(picker_->ListVisible());
}

TEST_F(ProfilePickerTest, ExpandAndCollapseWithTheGlyphAndDoubleClick) {
    picker_->ShowList();
    const int psp = RowOf("Sony PSP");
    const int ps3 = RowOf("Sony PS3");
    // x 30 is past the glyph, so the category keeps its rows closed.
    Press(psp, 30); // right of the glyph: nothing
    EXPECT_EQ(picker_->Catalogue().RowCount(), kCategoryCount);
    Press(psp, 8);
    // The PSP category holds five profiles, coded 400 to 404 in row order.
    ASSERT_EQ(picker_->Catalogue().RowCount(), kCategoryCount + 5);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(picker_->Catalogue().Rows()[static_cast<size_t>(psp + 1 + slot)].Info.Code, 400 + slot);
    EXPECT_EQ(RowOf("Sony PS3"), ps3 + 5);
    // The list grows with its rows (still capped).
    EXPECT_EQ(picker_->ListFrame()->height(), 386);
    // A double click anywhere on the caption, here at x 100, collapses the category again.
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(psp, 100));
    EXPECT_EQ(picker_->Catalogue().RowCount(), kCategoryCount);
    EXPECT_EQ(RowOf("Sony PS3"), ps3);
    // The collapsed state is what the settings keep.
    Press(psp, 8);
    picker_->SaveCatalogueState();
    EXPECT_FALSE(settings_.ReadBool(settings::kCatalogueSection, "4", true));
    EXPECT_TRUE(settings_.ReadBool(settings::kCatalogueSection, "5", false));
}

TEST_F(ProfilePickerTest, PickingAProfileWritesItAndHidesTheList) {
    QSignalSpy chosen(picker_, &TProfilePicker::profileChosen);
    picker_->ShowList();
    // x 5 is on the glyph, so this press expands PSP and exposes the 480P profile.
    Press(RowOf("Sony PSP"), 5);
    const int row = RowOf("PSP Video (480P) (*.mp4)");
    ASSERT_GE(row, 0);
    // Hovering selects the row under the pointer.
    QTest::mouseMove(List()->viewport(), RowPoint(row, 60));
    EXPECT_EQ(picker_->Catalogue().Selected(), row);
    Press(row, 60);
    EXPECT_FALSE(picker_->ListVisible());
    ASSERT_EQ(chosen.size(), 1);
    // The signal's first argument is the picked profile's numeric code.
    EXPECT_EQ(chosen.front().at(0).toInt(), 404);
    EXPECT_EQ(settings_.ReadString(settings::kSection, settings::kFormatCode, ""), "404");
    EXPECT_EQ(settings_.ReadString(settings::kSection, settings::kFormatName, ""),
              "PSP Video (480P) (*.mp4)");
    EXPECT_EQ(picker_->ProfileBox()->text(), QStringLiteral("PSP Video (480P) (*.mp4)"));
    EXPECT_EQ(picker_->FormatCode(), QStringLiteral("404"));
}

TEST_F(ProfilePickerTest, TheSettingsDialogsPickerKeepsItsOwnProfileAndWritesNothing) {
    // This is the mode used inside the settings dialog: the picker holds its own current profile
    // and writes no settings.
    picker_->SetWritesSettings(false);
    picker_->SetCurrentProfile(1800, QStringLiteral("MOV - Quick Time Video (*.mov)"));
    // Another profile in the settings does not replace the dialog's when the list opens.
    settings_.WriteString(settings::kSection, settings::kFormatName, "iPod Video H.264 (*.mp4)");
    picker_->ShowList();
    EXPECT_EQ(picker_->ProfileBox()->text(), QStringLiteral("MOV - Quick Time Video (*.mov)"));
    // The name written above is removed again. The check that follows is on the code key, which a
    // writing picker would have set on the pick.
    settings_.DeleteKey(settings::kSection, settings::kFormatName);
    Press(RowOf("Sony PSP"), 5);
    Press(RowOf("PSP Video (480P) (*.mp4)"), 60);
    EXPECT_EQ(picker_->FormatCode(), QStringLiteral("404"));
    EXPECT_FALSE(settings_.ValueExists(settings::kSection, settings::kFormatCode));
}

TEST_F(ProfilePickerTest, TheListHidesOnAPressElsewhereEscAndLossOfActivation) {
    // Each case hides the open list in a different way. The loop reopens the list before every
    // case, so the cases do not depend on one another.
    const struct {
        const char* how;
        std::function<void(ProfilePickerTest&)> act;
    } cases[] = {
        {"press elsewhere",
         [](ProfilePickerTest& t) {
             QTest::mousePress(t.other_, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         }},
        {"Esc", [](ProfilePickerTest& t) { QTest::keyClick(t.List(), Qt::Key_Escape); }},
        {"deactivation",
         [](ProfilePickerTest&) {
             // The event is sent to the application object, which stands for the whole program
             // losing activation while no other window is shown.
             QEvent e(QEvent::ApplicationDeactivate);
             QApplication::sendEvent(qApp, &e);
         }},
        {"focus elsewhere", [](ProfilePickerTest& t) { t.other_->setFocus(); }},
    };
    for (const auto& c : cases) {
        picker_->ShowList();
        ASSERT_TRUE(picker_->ListVisible()) << c.how;
        // Presses inside the list do not hide it.
        Press(RowOf("Apple TV"), 100);
        ASSERT_TRUE(picker_->ListVisible()) << c.how;
        c.act(*this);
        EXPECT_FALSE(picker_->ListVisible()) << c.how;
    }
}

TEST_F(ProfilePickerTest, TypingFiltersTheProfilesByName) {
    picker_->ShowList();
    List()->setFocus();
    QTest::keyClicks(List(), QStringLiteral("psp"));
    // Keys typed into the focused list build a filter string; they do not jump between rows.
    EXPECT_EQ(List()->Filter(), QStringLiteral("psp"));
    // The PSP category's caption matches, so all five of its profiles show under it.
    ASSERT_EQ(List()->ShownRowCount(), 6);
    EXPECT_EQ(List()->ShownRow(0).Text, "Sony PSP");
    QTest::keyClicks(List(), QStringLiteral(" 480"));
    ASSERT_EQ(List()->ShownRowCount(), 2);
    EXPECT_EQ(List()->ShownRow(1).Text, "PSP Video (480P) (*.mp4)");
    // The collapsed categories stay collapsed underneath.
    EXPECT_EQ(picker_->Catalogue().RowCount(), kCategoryCount);
    // Backspace drops the last character, "psp 480" becoming "psp 48"; the 480P row still matches.
    QTest::keyClick(List(), Qt::Key_Backspace);
    EXPECT_EQ(List()->Filter(), QStringLiteral("psp 48"));
    QSignalSpy chosen(picker_, &TProfilePicker::profileChosen);
    // With one profile shown, Return picks it: code 404.
    QTest::keyClick(List(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().at(0).toInt(), 404);
    EXPECT_FALSE(picker_->ListVisible());
    // The next opening starts without a filter.
    picker_->ShowList();
    EXPECT_TRUE(List()->Filter().isEmpty());
    // With no filter, the shown rows are the collapsed categories again.
    EXPECT_EQ(List()->ShownRowCount(), kCategoryCount);
    QTest::keyClicks(List(), QStringLiteral("no such thing"));
    EXPECT_EQ(List()->ShownRowCount(), 0);
}

TEST_F(ProfilePickerTest, KeyboardOpensMovesAndPicks) {
    picker_->ProfileBox()->setFocus();
    // Down in the profile box opens the list, the same as the drop button.
    QTest::keyClick(picker_->ProfileBox(), Qt::Key_Down);
    ASSERT_TRUE(picker_->ListVisible());
    picker_->Catalogue().SetSelected(RowOf("GPhone"));
    // Right expands the selected category, and the Down that follows moves onto its first profile,
    // code 300.
    QTest::keyClick(List(), Qt::Key_Right); // expands
    QTest::keyClick(List(), Qt::Key_Down);
    QSignalSpy chosen(picker_, &TProfilePicker::profileChosen);
    QTest::keyClick(List(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().at(0).toInt(), 300);
}

} // namespace
} // namespace kavlo::profiles
