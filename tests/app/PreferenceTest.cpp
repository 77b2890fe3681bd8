// The preferences dialog: its rules without a window, then the dialog driven by clicks and keys
// against a settings file in a temporary folder.
#include "app/PreferenceRules.h"
#include "app/TfrmPreference.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "profiles/RecordingMessages.h"
#include "ui/DesktopOpener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kavlo {
namespace {

namespace s = settings;
using test::RecordingMessages;
using test::TempDir;

// Whole file in binary, so that tests can prove the dialog wrote nothing by comparing bytes.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the whole file with text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Arguments are the new state of the clicked box and its partner's state; the result is the
// clicked box's state. Only an uncheck that would leave both off is undone: (false, false) gives
// true.
TEST(PreferenceRulesTest, PairRuleKeepsOneOfThePairChecked) {
    struct Case {
        bool changed, partner, expected;
    } cases[] = {
        {false, false, true}, // the second uncheck is undone
        {false, true, false},
        {true, false, true},
        {true, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PairRuleState(c.changed, c.partner), c.expected) << c.changed << "/" << c.partner;
}

// With no file every key falls back to its default, and update checks are off.
TEST(PreferenceRulesTest, MissingFileReadsTheStoredDefaults) {
    TempDir dir;
    const TPreferenceValues v = ReadPreferences(IniFile(dir.Path("none.ini")));
    EXPECT_EQ(v.SnapDir, DefaultOutputDir());
    EXPECT_TRUE(v.FullSize && v.SmallSize && v.Bmp && v.Jpg);
    EXPECT_EQ(v.JpgQuality, 90);
    EXPECT_EQ(v.Priority, 1);
    EXPECT_EQ(v.ParallelJobs, 1);
    EXPECT_FALSE(v.CheckUpdates) << "no contact before the user agreed";
}

// Text, empty, "1.5" and "yes" all read as defaults, so the whole struct equals the one read from
// a missing file.
TEST(PreferenceRulesTest, NonsenseValuesReadAsDefaults) {
    TempDir dir;
    const std::string file = dir.Path("k.ini");
    WriteFile(file, "[Settings]\nsnapbmp=abc\nsnapJpg=\nsnapFullSize=1.5\nsnapSmallSize=yes\n"
                    "jpgCmp=xyz\npriority=banana\nCheckUpdates=maybe\nParallelJobs=all\n");
    EXPECT_EQ(ReadPreferences(IniFile(file)), ReadPreferences(IniFile(dir.Path("none.ini"))));

    // Numbers out of range: the quality and the priority fall back, "-1" is a real choice.
    struct Case {
        const char* quality;
        const char* priority;
        int expectedQuality, expectedPriority;
    } cases[] = {{"0", "4", 90, 1}, {"101", "-2", 90, 1}, {"1", "-1", 1, -1}, {"100", "3", 100, 3}};
    for (const Case& c : cases) {
        WriteFile(file, std::string("[settings]\njpgCmp=") + c.quality + "\npriority=" + c.priority + "\n");
        const TPreferenceValues v = ReadPreferences(IniFile(file));
        EXPECT_EQ(v.JpgQuality, c.expectedQuality) << c.quality;
        EXPECT_EQ(v.Priority, c.expectedPriority) << c.priority;
    }
}

// Only "1" turns a flag on, so "2" reads as off. A pair stored all off is repaired on reading: Bmp
// for the formats and FullSize for the sizes.
TEST(PreferenceRulesTest, FlagsAreOnOnlyWhenOneAndAPairIsNeverStoredEmpty) {
    TempDir dir;
    const std::string file = dir.Path("k.ini");
    WriteFile(file, "[settings]\nsnapFullSize=2\nsnapSmallSize=1\nsnapBmp=0\nsnapJpg=0\n");
    TPreferenceValues v = ReadPreferences(IniFile(file));
    EXPECT_FALSE(v.FullSize);
    EXPECT_TRUE(v.SmallSize);
    // Neither format stored: BMP, as "Default" would choose, so snapshots still get saved.
    EXPECT_TRUE(v.Bmp);
    EXPECT_FALSE(v.Jpg);

    WriteFile(file, "[settings]\nsnapFullSize=0\nsnapSmallSize=0\nsnapBmp=0\nsnapJpg=1\n");
    v = ReadPreferences(IniFile(file));
    EXPECT_TRUE(v.FullSize);
    EXPECT_FALSE(v.SmallSize);
    EXPECT_FALSE(v.Bmp);
    EXPECT_TRUE(v.Jpg);
}

// An empty SnapDir is written as DefaultOutputDir(), and flags are written as "1" and "0".
TEST(PreferenceRulesTest, WriteStoresEveryKeyAndFillsAnEmptyFolder) {
    TempDir dir;
    IniFile ini(dir.Path("k.ini"));
    TPreferenceValues v;
    v.SnapDir = "";
    v.SmallSize = true;
    v.FullSize = false;
    v.Bmp = false;
    v.Jpg = true;
    v.JpgQuality = 77;
    v.Priority = 3;
    v.ParallelJobs = 0;
    v.CheckUpdates = false;
    v.CutAtKeyFrame = true;
    ASSERT_TRUE(WritePreferences(ini, v));
    EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapOutPutDir, "?"), DefaultOutputDir());
    EXPECT_EQ(ini.ReadString(s::kSection, s::kCutAtKeyFrame, "?"), "1");
    EXPECT_TRUE(ReadPreferences(ini).CutAtKeyFrame);
    EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapSmallSize, "?"), "1");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapFullSize, "?"), "0");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapBmp, "?"), "0");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapJpg, "?"), "1");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kJpgCmp, "?"), "77");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kPriority, "?"), "3");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kParallelJobs, "?"), "0");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kCheckUpdates, "?"), "0");

    // A quality of 0 is not written; the one stored stays.
    v.JpgQuality = 0;
    v.Priority = kPriorityNone;
    ASSERT_TRUE(WritePreferences(ini, v));
    EXPECT_EQ(ini.ReadString(s::kSection, s::kJpgCmp, "?"), "77");
    EXPECT_EQ(ini.ReadString(s::kSection, s::kPriority, "?"), "-1");
}

// The dialog, shown on the offscreen platform over a settings file of its own.
class PreferenceDialogTest : public ::testing::Test {
protected:
    // The opener hook records each URL and reports success instead of asking the desktop; TearDown
    // removes it.
    void SetUp() override {
        file = dir.Path("kavlomovmp4converter.ini");
        ui::SetDesktopOpenerForTests([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { ui::SetDesktopOpenerForTests({}); }

    // Each call builds a new dialog, and the unique_ptr destroys the previous one, so the settings
    // file is read afresh.
    TfrmPreference& Open() {
        dlg = std::make_unique<TfrmPreference>(file, messages);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return *dlg;
    }
    // Uses EXPECT instead of ASSERT because ASSERT cannot return a value; a missing name is
    // recorded in the failure.
    template <class W> W* Find(const char* name) {
        W* w = dlg->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Near the left edge: a check box or radio stretched over a column takes clicks only on its
    // indicator and caption.
    void Click(const char* name) {
        QAbstractButton* b = Find<QAbstractButton>(name);
        // Clicks at half the button's height from its top-left corner, which lands on the
        // indicator.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->height() / 2, b->height() / 2));
    }
    bool Checked(const char* name) { return Find<QAbstractButton>(name)->isChecked(); }
    std::string Box() { return Find<QLineEdit>("edtSnapDir")->text().toStdString(); }
    // A new IniFile for each call, so it reads the file as it is now on disk.
    IniFile Ini() const { return IniFile(file); }

    // dlg is declared last, so it is destroyed before messages and dir, which it uses.
    TempDir dir;
    std::string file;
    RecordingMessages messages;
    std::vector<QUrl> opened;
    std::unique_ptr<TfrmPreference> dlg;
};

// For each ordered pair: the first is unchecked, unchecking the second is undone, and rechecking
// the first restores both before the next pair. Every box is tried in both roles.
TEST_F(PreferenceDialogTest, PairRulesHoldBothWaysForBothPairs) {
    // No settings: all four boxes start checked.
    Open();
    const std::pair<const char*, const char*> pairs[] = {
        {"ckFullSize", "ckSmallSize"}, {"ckSmallSize", "ckFullSize"}, {"ckBmp", "ckJpg"}, {"ckJpg", "ckBmp"}};
    for (const auto& [first, second] : pairs) {
        ASSERT_TRUE(Checked(first) && Checked(second)) << first;
        Click(first);
        EXPECT_FALSE(Checked(first)) << first;
        Click(second); // the second uncheck is undone at once
        EXPECT_TRUE(Checked(second)) << second;
        EXPECT_FALSE(Checked(first)) << first;
        Click(first);
        EXPECT_TRUE(Checked(first)) << first;
    }
    EXPECT_TRUE(messages.Silent());
}

// Spin box and slider share the range 1..100 and follow each other; Key_Up steps by one (70 to
// 71), a typed digit is ignored, and unchecking JPG disables both.
TEST_F(PreferenceDialogTest, JpgEnablesTheQualityControlsWhichFollowEachOther) {
    Open();
    auto* spin = Find<QSpinBox>("spedQuality");
    auto* slider = Find<QSlider>("trcQuality");
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 100);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->tickInterval(), 10);
    EXPECT_EQ(spin->value(), 90);
    EXPECT_TRUE(spin->isEnabled() && slider->isEnabled());

    slider->setValue(70);
    EXPECT_EQ(spin->value(), 70);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(slider->value(), 71);
    // Not typable: digits change nothing.
    QTest::keyClicks(spin, "5");
    EXPECT_EQ(spin->value(), 71);

    Click("ckJpg");
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(slider->isEnabled());
    Click("ckJpg");
    EXPECT_TRUE(spin->isEnabled() && slider->isEnabled());
}

// The stored ParallelJobs=0 shows "Automatic". Default sets the controls only, and differently
// from a missing file: BMP and Full Size on, JPG and Small Size off. Both Cancel and Esc reject,
// and the file, comment line included, keeps every byte.
TEST_F(PreferenceDialogTest, DefaultThenCancelOrEscWritesNothing) {
    WriteFile(file, "; user file\n[settings]\nSnapOutPutDir=/somewhere/else\nsnapJpg=1\nsnapSmallSize=1\n"
                    "jpgCmp=55\npriority=3\nParallelJobs=0\n");
    const std::string before = FileBytes(file);
    for (const char* leave : {"btnCancel", "escape"}) {
        Open();
        EXPECT_EQ(Find<QComboBox>("cbParallelJobs")->currentText(), "Automatic");
        Click("btnDefault");
        EXPECT_EQ(Find<QComboBox>("cbParallelJobs")->currentText(), "One");
        EXPECT_EQ(Box(), DefaultOutputDir());
        EXPECT_TRUE(Checked("ckBmp"));
        EXPECT_FALSE(Checked("ckJpg"));
        EXPECT_TRUE(Checked("ckFullSize"));
        EXPECT_FALSE(Checked("ckSmallSize"));
        EXPECT_TRUE(Checked("rbPriority1"));
        EXPECT_EQ(Find<QSpinBox>("spedQuality")->value(), 90);
        EXPECT_FALSE(Find<QSpinBox>("spedQuality")->isEnabled());
        if (std::string(leave) == "escape")
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        else
            Click(leave);
        EXPECT_FALSE(dlg->isVisible()) << leave;
        EXPECT_EQ(dlg->result(), QDialog::Rejected) << leave;
        EXPECT_EQ(FileBytes(file), before) << leave;
    }
}

// The file is removed on each pass, so all four boxes start checked and each click leaves its
// partner on. Index 1 is stored as "2" and index 2 ("Automatic") as "0"; Return in the spin box
// accepts like Ok.
TEST_F(PreferenceDialogTest, OkAndEnterWriteEveryKey) {
    for (const bool byEnter : {false, true}) {
        std::filesystem::remove(file);
        Open();
        Click("ckSmallSize"); // off; Full stays on
        Click("ckBmp");       // off; JPG stays on
        Find<QSlider>("trcQuality")->setValue(64);
        Click("rbPriority0");
        Find<QComboBox>("cbParallelJobs")->setCurrentIndex(byEnter ? 2 : 1);
        Click("ckCheckUpdates"); // on: off until the user agrees
        if (byEnter)
            QTest::keyClick(Find<QSpinBox>("spedQuality"), Qt::Key_Return);
        else
            Click("btnOk");
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        const IniFile ini = Ini();
        EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapOutPutDir, "?"), DefaultOutputDir());
        EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapSmallSize, "?"), "0");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapFullSize, "?"), "1");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapBmp, "?"), "0");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kSnapJpg, "?"), "1");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kJpgCmp, "?"), "64");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kPriority, "?"), "0");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kParallelJobs, "?"), byEnter ? "0" : "2");
        EXPECT_EQ(ini.ReadString(s::kSection, s::kCheckUpdates, "?"), "1");
    }
}

// One (the default), two or "Automatic", reached from the keyboard; a number stored by hand
// that the box does not offer is shown and kept by "Ok".
TEST_F(PreferenceDialogTest, FilesAtOnceChoices) {
    // Alt+T moves focus to the box; Down then Return picks "Two" and accepts, storing "2".
    Open();
    auto* box = Find<QComboBox>("cbParallelJobs");
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "One");
    EXPECT_EQ(box->itemText(1), "Two");
    EXPECT_EQ(box->itemText(2), "Automatic");
    EXPECT_EQ(box->currentText(), "One");
    EXPECT_FALSE(box->accessibleName().isEmpty());
    // The accelerator reaches the active window only.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QTest::keyClick(dlg.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), "Two");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(Ini().ReadString(s::kSection, s::kParallelJobs, "?"), "2");

    // A hand-stored 4 adds a fourth item, "4 at once", and Ok writes it back unchanged.
    WriteFile(file, "[settings]\nParallelJobs=4\n");
    Open();
    box = Find<QComboBox>("cbParallelJobs");
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentText(), "4 at once");
    Click("btnOk");
    EXPECT_EQ(Ini().ReadString(s::kSection, s::kParallelJobs, "?"), "4");
    // Shown again after another choice: the extra item goes with the number it stood for.
    WriteFile(file, "[settings]\nParallelJobs=0\n");
    // The same dialog is shown again, so box still points at its combo box; showing rereads the
    // file and drops the extra item.
    dlg->hide();
    dlg->show();
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(box->currentText(), "Automatic");
}

// Priority -1 leaves every radio unchecked, and Ok writes -1 again.
TEST_F(PreferenceDialogTest, NoRadioChosenWritesMinusOne) {
    WriteFile(file, "[settings]\npriority=-1\n");
    Open();
    for (const char* rb : {"rbPriority0", "rbPriority1", "rbPriority2", "rbPriority3"})
        EXPECT_FALSE(Checked(rb)) << rb;
    Click("btnOk");
    EXPECT_EQ(Ini().ReadString(s::kSection, s::kPriority, "?"), "-1");
}

// Every unreadable flag falls back to on, priority to Normal and quality to 90, while "?" leaves
// update checks off.
TEST_F(PreferenceDialogTest, NonsenseSettingsOpenWithDefaults) {
    WriteFile(file, "[settings]\nSnapOutPutDir=\nsnapFullSize=x\nsnapSmallSize=\nsnapBmp=1e3\nsnapJpg=--\n"
                    "jpgCmp=lots\npriority=9\nCheckUpdates=?\n");
    Open();
    for (const char* ck : {"ckFullSize", "ckSmallSize", "ckBmp", "ckJpg", "rbPriority1"})
        EXPECT_TRUE(Checked(ck)) << ck;
    EXPECT_FALSE(Checked("ckCheckUpdates")) << "no contact without a clear yes";
    EXPECT_EQ(Find<QSpinBox>("spedQuality")->value(), 90);
    EXPECT_EQ(Find<QSlider>("trcQuality")->value(), 90);
    // An empty stored folder shows empty and is written as the default folder.
    EXPECT_EQ(Box(), "");
    Click("btnOk");
    EXPECT_EQ(Ini().ReadString(s::kSection, s::kSnapOutPutDir, "?"), DefaultOutputDir());
}

// Showing again rereads the file, so the change cancelled before is gone.
TEST_F(PreferenceDialogTest, EveryShowReadsTheSettingsAgain) {
    WriteFile(file, "[settings]\nsnapSmallSize=0\n");
    Open();
    Click("ckSmallSize");
    EXPECT_TRUE(Checked("ckSmallSize"));
    Click("btnCancel");
    dlg->show();
    // Cancelled: the box shows what is stored, not the abandoned change.
    EXPECT_FALSE(Checked("ckSmallSize"));
}

// The chooser hook receives the shown folder each time. An empty answer, the same folder, or the
// same folder with a slash writes nothing and leaves the box as it was. Another folder is written
// at once, before Ok, and Cancel afterwards does not undo it.
TEST_F(PreferenceDialogTest, BrowsWritesOnlyAnotherFolderAndAtOnce) {
    const std::string shown = dir.Path("shots");
    const std::string other = dir.Path("other");
    WriteFile(file, "[settings]\nSnapOutPutDir=" + shown + "\n");
    const std::string before = FileBytes(file);
    Open();
    std::string answer;
    std::vector<std::string> asked;
    dlg->SetFolderChooser([&](const std::string& current) {
        asked.push_back(current);
        return answer;
    });
    for (const std::string& same : {std::string(), shown, shown + "/"}) {
        answer = same;
        Click("btnBrows");
        EXPECT_EQ(FileBytes(file), before) << same;
        EXPECT_EQ(Box(), shown);
    }
    EXPECT_EQ(asked, std::vector<std::string>(3, shown));

    answer = other;
    Click("btnBrows");
    EXPECT_EQ(Box(), other);
    EXPECT_EQ(Ini().ReadString(s::kSection, s::kSnapOutPutDir, "?"), other);
    // Cancel leaves the folder taken with Brows written, and writes nothing else.
    const std::string afterBrows = FileBytes(file);
    Click("btnCancel");
    EXPECT_EQ(FileBytes(file), afterBrows);
}

// Open passes the folder to the opener as a file URL. A missing folder gives a warning naming its
// path, and the opener is not called again.
TEST_F(PreferenceDialogTest, OpenHandsTheShownFolderToTheDesktop) {
    const std::string shots = dir.Path("shots");
    std::filesystem::create_directory(shots);
    WriteFile(file, "[settings]\nSnapOutPutDir=" + shots + "\n");
    Open();
    Click("btnOpen");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(shots)));
    EXPECT_TRUE(messages.Silent());

    // A folder that is not there is reported instead of silently doing nothing.
    WriteFile(file, "[settings]\nSnapOutPutDir=" + dir.Path("missing") + "\n");
    Open();
    Click("btnOpen");
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].Text.find(dir.Path("missing")), std::string::npos);
    EXPECT_EQ(messages.boxes[0].Icon, TMsgIcon::miWarning);
}

// Captions keep their & accelerators and the dialog's own spellings. The folder box is read-only,
// so the folder changes only through Brows.
TEST_F(PreferenceDialogTest, CaptionsAndSize) {
    Open();
    EXPECT_EQ(dlg->windowTitle(), "Preference");
    EXPECT_GE(dlg->width(), 480);
    EXPECT_GE(dlg->height(), 390);
    const std::pair<const char*, const char*> captions[] = {
        {"btnOpen", "O&pen"},
        {"btnBrows", "&Brows"},
        {"ckSmallSize", "&Small Size"},
        {"ckFullSize", "&Full Size"},
        {"ckBmp", "B&MP"},
        {"ckJpg", "&JPG"},
        {"rbPriority0", "&Idle"},
        {"rbPriority1", "&Normal"},
        {"rbPriority2", "&Lower"},
        {"rbPriority3", "Lo&west"},
        {"btnOk", "&Ok"},
        {"btnCancel", "&Cancel"},
        {"btnDefault", "&Default"},
        {"ckCheckUpdates", "Check for &updates at start"}};
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(Find<QAbstractButton>(name)->text(), caption) << name;
    EXPECT_TRUE(Find<QLineEdit>("edtSnapDir")->isReadOnly());
}

} // namespace
} // namespace kavlo
