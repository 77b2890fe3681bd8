// Every window of the program, built as the program builds it and swept for what a keyboard
// or screen reader user needs: names, mnemonics, Tab order, Esc and Enter.
#include "app/TfmDirectory.h"
#include "app/TfrmAbout.h"
#include "app/TfrmCover.h"
#include "app/TfrmMain.h"
#include "app/TfrmPreference.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "editing/widgets/TfrmCrop.h"
#include "editing/widgets/TfrmTrim.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "fixtures/Fixtures.h"
#include "keyboard/KeyboardChecks.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TPreviewWindow.h"
#include "probe/widgets/TfrmFileInfo.h"
#include "profiles/RecordingMessages.h"
#include "profiles/widgets/TProfilePicker.h"
#include "profiles/widgets/TfrmSettings.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/QtDispatcher.h"
#include "ui/Skins.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace kavlo {
namespace {

using test::RecordingMessages;
using test::TempDir;

// Joins the lines so EXPECT_EQ against "" prints every fault on failure.
std::string Lines(const QStringList& faults) {
    return faults.join(QLatin1Char('\n')).toStdString();
}

// Shown at its own size, as the user first meets it.
void ShowSettled(QWidget* w) {
    // Activation makes focus and key events go to this window. Waiting for exposure lets layouts
    // give final geometry, which the reading-order check compares. An ASSERT failure here returns
    // only from this helper, not from the test.
    w->show();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(50);
}

// Builds each window with a dispatcher, default global settings, a settings file in a fresh
// temporary directory, skin 0 and a record pointing at one media clip.
class KeyboardSweep : public ::testing::Test {
protected:
    // The clip is made once per suite inside media_, which lives until TearDownTestSuite.
    static void SetUpTestSuite() {
        media_ = new TempDir;
        clip_ = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, media_->Root());
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        // The dispatcher is a member of this fixture, so TearDown clears it before the member is
        // destroyed.
        SetDispatcher(&dispatcher);
        global.InitDefaults();
        global.SetSettingsFile(settingsPath);
        ui::ApplySkin(0);
        record.SourceFile = clip_;
    }
    void TearDown() override { SetDispatcher(nullptr); }

    // Esc and Enter are checked only for dialogs; other windows test their own close keys. The
    // window is hidden at the end so the next check starts clean.
    void ExpectKeyboardReady(QWidget* w) {
        ShowSettled(w);
        EXPECT_EQ(Lines(test::KeyboardFaults(w)), "");
        if (auto* dialog = qobject_cast<QDialog*>(w))
            EXPECT_EQ(Lines(test::EscEnterFaults(dialog)), "");
        w->hide();
    }

    static TempDir* media_;
    static std::string clip_;
    ui::QtDispatcher dispatcher;
    TempDir dir;
    // Built from `dir`, which is declared above it and so is constructed first; swapping the two
    // members would read an unbuilt TempDir.
    std::string settingsPath = dir.Path("kavlomovmp4converter.ini");
    TGlobalObject global;
    RecordingMessages messages;
    TlvFilesRecord record;
};
TempDir* KeyboardSweep::media_ = nullptr;
std::string KeyboardSweep::clip_;

// The checks themselves, on a small window built to break each rule once.
TEST(KeyboardChecks, FindEachKindOfFault) {
    // One dialog that breaks each rule once: an edit with no name, two controls sharing Alt+T, a
    // check box and a button with no key, a Tab step that goes backwards, and no default button.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* bottom = new QPushButton(QStringLiteral("&Bottom"));
    auto* top = new QLineEdit;
    auto* nameless = new QLineEdit;
    nameless->setObjectName(QStringLiteral("nameless"));
    auto* label = new QLabel(QStringLiteral("&Top"));
    label->setBuddy(top);
    layout->addWidget(label);
    layout->addWidget(top);
    layout->addWidget(nameless);
    layout->addWidget(new QCheckBox(QStringLiteral("No key")));
    layout->addWidget(new QPushButton(QStringLiteral("Keyless")));
    layout->addWidget(new QPushButton(QStringLiteral("Bo&ttom too")));
    layout->addWidget(bottom);
    QWidget::setTabOrder(nameless, top); // Tab goes up from the second line to the first
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        b->setAutoDefault(false); // else the first would take Enter as the default
    ShowSettled(&dialog);

    // Only #nameless lacks a name. The upper edit takes its name from its buddy label, and the
    // buttons and check box from their text.
    const QStringList names = test::MissingAccessibleNames(&dialog);
    ASSERT_EQ(names.size(), 1) << Lines(names);
    EXPECT_TRUE(names[0].startsWith(QStringLiteral("QDialog/QLineEdit"))) << Lines(names);

    // "&Top" and "Bo&ttom too" share Alt+T. "&Bottom" alone has Alt+B, so no line mentions it.
    const QString keys = test::MissingMnemonics(&dialog).join(QLatin1Char('\n'));
    EXPECT_TRUE(keys.contains(QStringLiteral("\"Bo&ttom too\""))) << keys.toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("QCheckBox \"No key\": no mnemonic"))) << keys.toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("Alt+T is used by"))) << keys.toStdString();
    EXPECT_FALSE(keys.contains(QStringLiteral("Alt+B"))) << keys.toStdString();
    EXPECT_TRUE(keys.contains(QStringLiteral("\"Keyless\": no mnemonic"))) << keys.toStdString();

    // setTabOrder moves the upper edit just after #nameless. Read from that edit, the ring ends
    // "&Bottom" then #nameless, which sits higher on screen.
    const QString order = test::TabOrderFaults(&dialog).join(QLatin1Char('\n'));
    EXPECT_TRUE(order.contains(QStringLiteral("\"&Bottom\": Tab goes on to QDialog/QLineEdit#nameless")))
        << order.toStdString();

    // No default button, so Enter cannot accept; Esc still rejects.
    const QString keysFaults = test::EscEnterFaults(&dialog).join(QLatin1Char('\n'));
    // With every autoDefault cleared there is no default button, so Return cannot accept.
    // QDialog's own Escape handling still rejects.
    EXPECT_TRUE(keysFaults.contains(QStringLiteral("no default button"))) << keysFaults.toStdString();
    EXPECT_TRUE(keysFaults.contains(QStringLiteral("Enter does not accept"))) << keysFaults.toStdString();
    EXPECT_FALSE(keysFaults.contains(QStringLiteral("Esc"))) << keysFaults.toStdString();
}

// Columns read to their end before the next column starts; each tab page is read on its own,
// and a control that keeps Tab for itself is a trap.
TEST(KeyboardChecks, ReadColumnsAndTabPages) {
    // The left column is an edit 400 pixels tall with a button under it. The right column is a tab
    // widget held at the top by a stretch.
    QWidget window;
    auto* columns = new QHBoxLayout(&window);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto* tall = new QLineEdit;
    tall->setObjectName(QStringLiteral("tall"));
    tall->setAccessibleName(QStringLiteral("tall"));
    tall->setMinimumHeight(400);
    auto* under = new QPushButton(QStringLiteral("&Under the tall one"));
    left->addWidget(tall);
    left->addWidget(under);
    auto* tabs = new QTabWidget;
    right->addWidget(tabs);
    right->addStretch(1);
    auto* first = new QWidget;
    auto* firstLayout = new QVBoxLayout(first);
    firstLayout->addWidget(new QPushButton(QStringLiteral("&One")));
    firstLayout->addWidget(new QPushButton(QStringLiteral("&Two")));
    auto* second = new QWidget;
    auto* secondLayout = new QVBoxLayout(second);
    auto* upper = new QPushButton(QStringLiteral("&Upper"));
    auto* lower = new QPushButton(QStringLiteral("&Lower"));
    auto* notes = new QPlainTextEdit;
    notes->setAccessibleName(QStringLiteral("notes"));
    secondLayout->addWidget(upper);
    secondLayout->addWidget(lower);
    secondLayout->addWidget(notes);
    // Page two reverses Tab between its two buttons and adds an editable plain text edit that
    // keeps Tab.
    QWidget::setTabOrder(lower, upper);
    tabs->addTab(first, QStringLiteral("&First"));
    tabs->addTab(second, QStringLiteral("&Second"));
    ShowSettled(&window);

    // The button under the tall edit lies wholly below the tab widget, yet its column comes first.
    ASSERT_GT(under->geometry().top(), tabs->geometry().bottom());
    // Only page one is shown when the checks start, so the plain Tab-order check finds nothing.
    // The columns compare by layout index, not by height.
    EXPECT_EQ(Lines(test::TabOrderFaults(&window)), "");
    // KeyboardFaults turns to page two, which exposes the backward step and the trap, and then
    // goes back to page one.
    const QString all = test::KeyboardFaults(&window).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("\"&Lower\": Tab goes on to QWidget/QPushButton \"&Upper\"")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("QPlainTextEdit: types a tab"))) << all.toStdString();
    EXPECT_EQ(tabs->currentIndex(), 0) << "the sweep leaves the first page showing";
}

TEST_F(KeyboardSweep, MainWindow) {
    // Checked three times: empty, with one file listed and selected, and with the format list
    // open.
    TfrmMain w(settingsPath, messages);
    ExpectKeyboardReady(&w);
    // With a file in the list every command is enabled and joins the Tab chain.
    QSignalSpy added(w.FileList(), &queue::TFileListView::addFinished);
    w.show();
    w.AddFiles({QString::fromStdString(clip_)});
    // Adding the file runs asynchronously, so the test waits up to 30 seconds for addFinished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !added.isEmpty(); }, 30000));
    w.FileList()->setCurrentIndex(w.FileList()->model()->index(0, 0));
    ExpectKeyboardReady(&w);
    // The format list, open over the window.
    ShowSettled(&w);
    w.ProfilePicker()->ShowList();
    QTest::qWait(50);
    // The open list is checked for names and mnemonics only.
    EXPECT_EQ(Lines(test::MissingAccessibleNames(&w)), "");
    EXPECT_EQ(Lines(test::MissingMnemonics(&w)), "");
    w.ProfilePicker()->HideList();
}

// The main window's keys that are not Alt letters.
TEST_F(KeyboardSweep, MainWindowShortcutsReachTheirButtons) {
    TfrmMain w(settingsPath, messages);
    ShowSettled(&w);
    w.FileList()->setFocus();
    profiles::TProfilePicker* picker = w.ProfilePicker();
    // Keys go to the file list, so the window's shortcuts must work from a focused child.
    QTest::keyClick(w.FileList(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->ListVisible(); }, 2000))
        << "Ctrl+F opens the format list";
    picker->HideList();
    QSignalSpy defaults(picker, &profiles::TProfilePicker::defaultClicked);
    w.FileList()->setFocus();
    QTest::keyClick(w.FileList(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !defaults.isEmpty(); }, 2000)) << "Ctrl+D presses Default";
    // The window's shortcuts leave a combo box its own keys.
    auto* combo = w.findChild<QWidget*>(QStringLiteral("grpParameters"))->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    // Alt+Down must reach the combo box and open its popup. The last check shows the window did
    // not also open the format list.
    QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }, 2000))
        << "Alt+Down opens a combo box";
    combo->hidePopup();
    EXPECT_FALSE(picker->ListVisible());
}

TEST_F(KeyboardSweep, SmallWindows) {
    // Each window is built in its own scope, so it is destroyed before the next is made. `main`
    // serves as their parent.
    TfrmMain main(settingsPath, messages);
    {
        TfrmAbout w(&main);
        ExpectKeyboardReady(&w);
    }
    {
        TfrmPreference w(settingsPath, messages, &main);
        ExpectKeyboardReady(&w);
    }
    {
        TfmDirectory w(messages, &main);
        ExpectKeyboardReady(&w);
    }
    {
        TfrmCover w;
        ShowSettled(&w);
        EXPECT_EQ(Lines(test::KeyboardFaults(&w)), "");
    }
    {
        // FormShow fills the window before it is checked.
        TfrmSettings w(IniFile(global.FormatFile()), IniFile(settingsPath), messages, &main);
        w.FormShow();
        ExpectKeyboardReady(&w);
    }
    {
        // No Enter here: nothing to accept while files convert. Esc is Cancel.
        queue::TfrmProgress w(settingsPath, messages, &main);
        ShowSettled(&w);
        EXPECT_EQ(Lines(test::KeyboardFaults(&w)), "");
        // The progress window skips EscEnterFaults, so its Esc is tested by hand.
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible()) << "Esc leaves the progress window open";
    }
}

TEST_F(KeyboardSweep, MediaWindows) {
    TfrmMain main(settingsPath, messages);
    {
        TfrmFileInfo w(&main);
        w.LoadFile(QString::fromStdString(clip_));
        ExpectKeyboardReady(&w);
    }
    {
        TfrmTrim w(messages, &main);
        // Trim and Crop are shown before Load, and Load fills them from the record.
        w.show();
        w.Load(record);
        ExpectKeyboardReady(&w);
    }
    {
        TfrmCrop w(messages, &main);
        w.show();
        w.Load(record);
        ExpectKeyboardReady(&w);
    }
    {
        TfrmWaterMark w(record, messages, &main);
        ExpectKeyboardReady(&w);
    }
    {
        // Made on the heap because Esc is expected to delete the window. The QPointer turns null
        // within two seconds when that happens.
        auto* w = new TPreviewWindow(nullptr, QStringLiteral("clip"), &main);
        QPointer<TPreviewWindow> alive(w);
        ShowSettled(w);
        EXPECT_EQ(Lines(test::KeyboardFaults(w)), "");
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000))
            << "Esc leaves the large preview open";
    }
}

} // namespace
} // namespace kavlo
