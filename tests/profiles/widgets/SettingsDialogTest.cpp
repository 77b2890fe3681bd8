/*
 * Drives TfrmSettings over the two-profile format file and the settings file of PanelFiles; the
 * messages the dialog would show are recorded instead. Open builds the dialog on first use and
 * then shows the same object again, so later showings reuse its state. The helpers choose a stored
 * profile, pick fixed items with the keyboard, retype editable boxes, tab away to run the check
 * done on leaving a box, and click picker rows by catalogue index. Comparing the settings file's
 * bytes before and after shows when nothing was written. The tests cover loading, writing on Ok
 * only, leave checks, switching profiles through the pick list and tab order.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "ParameterTestData.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"
#include "profiles/widgets/TParameterGroups.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"
#include "profiles/widgets/TfrmSettings.h"

namespace kavlo {
namespace {

using B = TPanelBox;
using test::HasFocus;
using test::Press;
using test::Retype;
using test::Type;

// Stored as the name of profile code 100; the tests also expect it as the first row under "Apple
// iPhone".
constexpr const char* kIphoneName = "iPhone MPEG-4 Extra Video (*.mp4)";

// Protected inheritance gives the tests direct use of format, settings, messages and dir.
class SettingsDialogTest : public ::testing::Test, protected test::PanelFiles {
protected:
    std::unique_ptr<TfrmSettings> dialog;

    // A dialog that already exists is shown again rather than rebuilt. Waiting for activation
    // matters because Press and Type send keys to the focused widget, and the focus is set only
    // once the window is active.
    void Open() {
        if (!dialog)
            dialog = std::make_unique<TfrmSettings>(format, settings, messages);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    QComboBox* Box(B box) const { return dialog->Groups()->Box(box); }
    // The dialog reads this code and name from the "settings" section when it opens, so call this
    // before Open.
    void Choose(const std::string& code, const std::string& name) {
        settings.WriteValues("settings", {{"FormatCode", code}, {"FormatName", name}});
    }
    void TabAway() {
        Press(Qt::Key_Tab);
        // Processing events lets the leave check triggered by the focus change finish before the
        // test looks at the box or the messages.
        QApplication::processEvents();
    }
    // Picks an item of a fixed box with the keyboard.
    void PickWithKeys(B box, int index) {
        Box(box)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < Box(box)->count(); ++i)
            Press(Qt::Key_Up);
        for (int i = 0; i < index; ++i)
            Press(Qt::Key_Down);
    }
    profiles::TProfileListView* List() const { return dialog->Picker()->List(); }
    const TProfileCatalogue& Catalogue() const { return dialog->Picker()->Catalogue(); }
    void ClickRow(int row, int x) {
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          QPoint(x, List()->RowRect(row).center().y()));
    }
    int RowOf(const std::string& text) const {
        const auto& rows = Catalogue().Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Text == text)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(SettingsDialogTest, OpensOnTheChosenProfile) {
    Choose("100", kIphoneName);
    // iVideoBitRate -1 with no paraVideoBitRate leaves no typed text to show. iVolume 5 selects
    // the sixth item of 25%…200%, which is 150%.
    settings.WriteValues("formatInfo100", {{"iVideoBitRate", "-1"}, {"iVolume", "5"}});
    Open();
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_GE(dialog->width(), 475);
    EXPECT_GE(dialog->height(), 370);
    EXPECT_EQ(dialog->ProfileBox()->text(), kIphoneName);
    EXPECT_EQ(dialog->FormatCode(), "100");
    EXPECT_TRUE(dialog->ProfileBox()->isReadOnly());
    // A stored typed value without its text shows the dialog's own default.
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "800");
    // The frame size has no stored index: item 0, not the text "320x240" of the main window.
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "320x240");
    // The format file's own iVideoSize is 1 (640x480), yet with nothing stored in the settings the
    // box stands on index 0.
    EXPECT_EQ(Box(B::pbVideoSize)->currentIndex(), 0);
    EXPECT_EQ(Box(B::pbVolume)->currentText(), "150%");
    EXPECT_EQ(Box(B::pbZoom)->itemText(0), "Full screen");
    EXPECT_EQ(Box(B::pbZoom)->itemText(1), "Letterbox");
    EXPECT_EQ(Box(B::pbZoom)->itemText(2), "Pan and Scan");
    EXPECT_FALSE(dialog->Groups()->DefaultButton()->isVisible()); // the dialog has its own
    EXPECT_FALSE(dialog->Picker()->ListVisible());
    // The picker's own default button is hidden in the dialog, as is the groups' one.
    EXPECT_FALSE(dialog->Picker()->DefaultButton()->isVisible());
    EXPECT_TRUE(dialog->ProfileBox()->hasFocus());
}

TEST_F(SettingsDialogTest, WithoutAStoredNameTheBoxNamesTheProfileItEdits) {
    Open();
    // With no stored code, the dialog edits code 1 and names it in the box.
    EXPECT_EQ(dialog->FormatCode(), "1");
    EXPECT_EQ(dialog->ProfileBox()->text(), "iPod Video H.264 (*.mp4)");
}

TEST_F(SettingsDialogTest, CancelAndEscWriteNothing) {
    Choose("100", kIphoneName);
    settings.WriteValues("formatInfo100", {{"paraVideoBitRate", "768"}, {"iVideoBitRate", "1"}});
    // The snapshot is taken after the setup writes, so any later difference comes from the dialog.
    const std::string before = test::PanelFiles::Bytes();
    // Both runs use the same dialog object, so the second run starts from a dialog that the first
    // run edited and then cancelled.
    for (bool useEsc : {false, true}) {
        SCOPED_TRACE(useEsc ? "Esc" : "Cancel");
        Open();
        Retype(Box(B::pbVideoBitRate), "2000");
        TabAway();
        PickWithKeys(B::pbVolume, 5);
        PickWithKeys(B::pbZoom, 2);
        Retype(Box(B::pbVideoSize), "321x241");
        // 321x241 is not a multiple of 2, so leaving the box shows the correction message and puts
        // 320x240 in the box, still without writing.
        TabAway(); // corrected in place
        // Restoring the defaults is itself an edit that Cancel or Esc must throw away.
        QTest::mouseClick(dialog->DefaultButton(), Qt::LeftButton);
        Retype(Box(B::pbAudioBitRate), "12");
        if (useEsc)
            Press(Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(test::PanelFiles::Bytes(), before);
    }
}

TEST_F(SettingsDialogTest, OkWritesTheProfileWithAllItsValues) {
    Choose("100", kIphoneName);
    // "x" is a key the dialog does not own; the expected map checks that it survives Ok.
    settings.WriteValues("formatInfo100", {{"x", "1"}});
    Open();
    PickWithKeys(B::pbZoom, 2);
    PickWithKeys(B::pbVolume, 5);
    PickWithKeys(B::pbVideoEncoder, 1);
    Retype(Box(B::pbVideoBitRate), "2000");
    // Only "x" is in the section, so none of the edits made so far have been written.
    EXPECT_EQ(Section("formatInfo100").size(), 1u); // still nothing written
    QSignalSpy saved(dialog.get(), &TfrmSettings::profileSaved);
    // Enter in a box presses the default button, Ok.
    Press(Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(saved.count(), 1);
    // The second argument of profileSaved is the saved profile's code.
    EXPECT_EQ(saved[0][1].toString(), "100");

    const auto values = Section("formatInfo100");
    // Keyboard picks store their index, and the matching para value is the item's text or mapped
    // name: encoder item 1 (H264) becomes libx264 and zoom item 2 becomes pan. The typed bit rate
    // is stored as text with index -1. Boxes left alone get index 0 and their first item, such as
    // 320x240, 15 and 22050.
    const std::map<std::string, std::string> expected = {
        {"x", "1"},
        {"Description", kIphoneName},
        {"iVideoSize", "0"},
        {"iVideoBitRate", "-1"},
        {"iFrameRate", "0"},
        {"iVideoEncoder", "1"},
        {"iAudioBitRate", "0"},
        {"iSampleRate", "0"},
        {"iAudioEncoder", "0"},
        {"iChannel", "0"},
        {"iVolume", "5"},
        {"paraVideoSize", "320x240"},
        {"paraVideoBitRate", "2000"},
        {"paraFrameRate", "15"},
        {"paraZoom", "pan"},
        {"paraVideoEncoder", "libx264"},
        {"paraAudioEncoder", "libfaac"},
        {"paraChannel", "as source"},
        {"paraVolume", "384"},
        {"paraSampleRate", "22050"},
        {"paraAudioBitRate", "64"},
    };
    EXPECT_EQ(values, expected);
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "100");
    EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), kIphoneName);
    // Ok also stores one catalogue flag per category.
    EXPECT_EQ(Section("lstformat").size(), static_cast<size_t>(kCategoryCount));
    EXPECT_TRUE(messages.Silent());
}

TEST_F(SettingsDialogTest, LeaveChecksCorrectInPlaceAndWriteNothing) {
    Choose("100", kIphoneName);
    settings.WriteValues("formatInfo100", {{"x", "1"}});
    const std::string before = test::PanelFiles::Bytes();
    Open();
    struct Case {
        B box;
        QString typed;
        QString shown;
        const char* message; // a plain message, or "" for the correction box
    };
    // Every refused value in the table comes back as its box's second item: 640x480, 768, 44100
    // and 96.
    const Case cases[] = {
        {B::pbVideoSize, "321x241", "320x240", ""},
        {B::pbVideoSize, "321", "640x480", "Frame Size is not a valid value!"},
        {B::pbVideoBitRate, "", "768", "Video BitRate is not a valid value!"},
        {B::pbSamplerate, "", "44100", "Audio SampleRate is not a valid value!"},
        {B::pbAudioBitRate, "", "96", "Audio BitRate is not a valid value!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " in " + Box(c.box)->objectName().toStdString());
        Retype(Box(c.box), c.typed);
        // Clearing after the retype keeps any message from the previous case out of this case's
        // checks.
        messages.Clear();
        // Typing is not checked in the dialog; leaving the box is.
        EXPECT_EQ(Box(c.box)->currentText(), c.typed);
        TabAway();
        if (*c.message) {
            EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
        } else {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].Text,
                      "Frame Size must be a multiple of 2.\nThe correct value:320x240");
        }
        EXPECT_EQ(Box(c.box)->currentText(), c.shown);
        // After a refusal or a correction the focus returns to the box, which is why the next case
        // sets the focus itself.
        EXPECT_TRUE(HasFocus(Box(c.box)));
        EXPECT_EQ(test::PanelFiles::Bytes(), before);
    }
}

TEST_F(SettingsDialogTest, OkWithARefusedValueStaysOpen) {
    Choose("100", kIphoneName);
    settings.WriteValues("formatInfo100", {{"x", "1"}});
    const std::string before = test::PanelFiles::Bytes();
    Open();
    Retype(Box(B::pbAudioBitRate), "");
    messages.Clear();
    // The click moves the focus from the box too: one message all the same.
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Audio BitRate is not a valid value!"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(HasFocus(Box(B::pbAudioBitRate)));
    EXPECT_EQ(test::PanelFiles::Bytes(), before);
}

TEST_F(SettingsDialogTest, OkThatCannotWriteSaysSoAndStaysOpen) {
    // The settings "folder" is a file: nothing can be written below it.
    std::ofstream(dir.Path("blocked")) << "x";
    // This is reassigned before Open, so the dialog is built on the unwritable file.
    settings = IniFile(dir.Path("blocked/settings.ini"));
    Open();
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Caption, "Warning");
    EXPECT_NE(
        messages.boxes[0].Text.find("Cannot save the profile settings to " + settings.FileName() + ": "),
        std::string::npos);
    // The text must go on past the fixed prefix, so it carries a reason after the colon.
    EXPECT_GT(messages.boxes[0].Text.size(),
              ("Cannot save the profile settings to " + settings.FileName() + ": ").size());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, PickingAnotherProfileReloadsTheBoxesOnly) {
    Choose("2700", "MP3 MPEG Layer-3 Audio (*.mp3)");
    // These are profile 100's stored values, read once the pick list switches to it. Profile 2700
    // has null video lists, so its video boxes start disabled.
    settings.WriteValues("formatInfo100",
                         {{"iVolume", "6"}, {"iVideoSize", "-1"}, {"paraVideoSize", "400x300"}});
    const std::string before = test::PanelFiles::Bytes();
    Open();
    EXPECT_FALSE(Box(B::pbVideoEncoder)->isEnabled());

    QTest::mouseClick(dialog->DropButton(), Qt::LeftButton);
    QWidget* frame = dialog->Picker()->ListFrame();
    ASSERT_TRUE(dialog->Picker()->ListVisible());
    // Below the profile box, as high as its rows allow.
    EXPECT_EQ(frame->y(), dialog->ProfileBox()->mapTo(dialog.get(), QPoint(0, 0)).y() +
                              dialog->ProfileBox()->height() - 1);
    EXPECT_EQ(frame->height(), 247); // 35 rows of 20 exceed it
    const int iphone = RowOf("Apple iPhone");
    ASSERT_GE(iphone, 0);
    // The row under the pointer is highlighted.
    QTest::mouseMove(List()->viewport(), QPoint(60, List()->RowRect(iphone + 2).center().y()));
    EXPECT_EQ(Catalogue().Selected(), iphone + 2);
    ClickRow(iphone, 60); // right of the glyph: nothing
    EXPECT_EQ(Catalogue().RowCount(), kCategoryCount);
    ClickRow(iphone, 8); // on the glyph: expands
    EXPECT_EQ(Catalogue().RowCount(), kCategoryCount + 5);
    ASSERT_EQ(RowOf(kIphoneName), iphone + 1);
    ClickRow(iphone + 1, 80);
    EXPECT_FALSE(dialog->Picker()->ListVisible());
    EXPECT_EQ(dialog->ProfileBox()->text(), kIphoneName);
    EXPECT_EQ(dialog->FormatCode(), "100");
    EXPECT_TRUE(Box(B::pbVideoEncoder)->isEnabled());
    // The stored iVolume 6 selects the seventh item, 175%.
    EXPECT_EQ(Box(B::pbVolume)->currentText(), "175%");
    // A profile change selects stored indexes only: the typed size does not come back.
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "");
    EXPECT_EQ(test::PanelFiles::Bytes(), before);

    // Closing the list: Esc closes the list only, a click elsewhere closes it too.
    QTest::mouseClick(dialog->ProfileBox(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Picker()->ListVisible());
    // Opened again, the list stays on the profile being edited, not the stored one.
    EXPECT_EQ(dialog->ProfileBox()->text(), kIphoneName);
    // The selection follows the profile in the box, which is the one being edited.
    EXPECT_EQ(Catalogue().Selected(), RowOf(kIphoneName));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(dialog->Picker()->ListVisible());
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->DropButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->Picker()->ListVisible());
    // A click on another control of the dialog closes the list without closing the dialog.
    QTest::mouseClick(dialog->DefaultButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->Picker()->ListVisible());

    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "100");
    EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), kIphoneName);
    // The iPhone category, key "1", was left expanded, and its stored flag is 0.
    EXPECT_EQ(settings.ReadString("lstformat", "1", ""), "0"); // the expanded category
    EXPECT_EQ(Stored("Description"), kIphoneName);
}

TEST_F(SettingsDialogTest, ThePickListWorksFromTheKeyboard) {
    Choose("100", kIphoneName);
    Open();
    // The chosen profile's category is collapsed, so its row is not in the catalogue and nothing
    // is selected.
    Press(Qt::Key_Down); // from the profile box: opens the list on the chosen profile's row
    ASSERT_TRUE(dialog->Picker()->ListVisible());
    EXPECT_EQ(Catalogue().Selected(), -1); // its category is collapsed
    // Down to "Apple iPhone", below today's categories and "Apple iPod".
    const int iphone = RowOf("Apple iPhone");
    ASSERT_GT(iphone, 0);
    // Selection starts at -1, so the first Down reaches row 0, and iphone + 1 presses in all land
    // on "Apple iPhone".
    for (int row = 0; row <= iphone; ++row)
        Press(Qt::Key_Down);
    EXPECT_EQ(Catalogue().Selected(), iphone);
    Press(Qt::Key_Right);
    EXPECT_EQ(Catalogue().RowCount(), kCategoryCount + 5);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down); // the second iPhone profile
    Press(Qt::Key_Return);
    EXPECT_FALSE(dialog->Picker()->ListVisible());
    EXPECT_EQ(dialog->FormatCode(), "101");
    EXPECT_EQ(dialog->ProfileBox()->text(), "iPhone MPEG-4 Wide Screen (*.mp4)");
    EXPECT_TRUE(dialog->ProfileBox()->hasFocus());
    // A profile the format file does not describe: every box unusable.
    EXPECT_FALSE(Box(B::pbVideoSize)->isEnabled());
    EXPECT_FALSE(Box(B::pbVolume)->isEnabled());
}

TEST_F(SettingsDialogTest, TabWalksTheDialogInReadingOrder) {
    Choose("100", kIphoneName);
    // The dialog lives on between showings; the second one starts like the first.
    Open();
    // The focus is moved before cancelling so the second showing must reset it to the profile box.
    Box(B::pbVolume)->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    Open();
    ASSERT_TRUE(dialog->ProfileBox()->hasFocus());
    QStringList order;
    // 14 presses cover the ten boxes and three buttons, then wrap back to the profile box.
    for (int i = 0; i < 14; ++i) {
        Press(Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr) << i;
        // In an editable box the focus goes to its text field child, so the box's name is used
        // instead of the child's.
        order << (qobject_cast<QComboBox*>(w->parentWidget()) ? w->parentWidget()->objectName()
                                                              : w->objectName());
    }
    EXPECT_EQ(order.join(","),
              "cmbVideoSize,cmbVideoEncoder,cmbVideoBitRate,cmbFrameRate,cmbZoom,cmbSamplerate,"
              "cmbAudioEncoder,cmbAudioBitRate,cmbChannel,cmbVolume,btnDefault,btnOk,btnCancel,edt1");
}

} // namespace
} // namespace kavlo
