#include <gtest/gtest.h>

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "ParameterTestData.h"
#include "profiles/ParameterRules.h"
#include "profiles/widgets/TParameterGroups.h"

namespace kavlo {
namespace {

using B = TPanelBox;
using test::HasFocus;
using test::Retype;

// The groups on a window of their own with one more field to move the focus to, shown and
// active so that key and focus events take the user's path.
class ParameterGroupsTest : public ::testing::Test, protected test::PanelFiles {
protected:
    QWidget window;
    TParameterGroups* groups = nullptr;
    QLineEdit* elsewhere = nullptr;

    void SetUp() override {
        groups = new TParameterGroups(format, settings, messages, TWritePolicy::wpImmediate, &window);
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName("elsewhere");
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(groups);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QComboBox* Box(B box) const { return groups->Box(box); }
    // A section of the profile that exists, so that loading keeps the stored choices.
    void Touch(const std::string& key, const std::string& value, const std::string& code = "100") {
        settings.WriteString("formatInfo" + code, key, value);
    }
    // Moves the focus on with Tab and lets the leave check that waits for the event loop run.
    void TabAway() {
        Press(Qt::Key_Tab);
        QApplication::processEvents();
    }
    static void Press(Qt::Key key, Qt::KeyboardModifiers m = Qt::NoModifier) { test::Press(key, m); }
    static void Type(const QString& text) { test::Type(text); }
};

TEST_F(ParameterGroupsTest, BoxesShowTheProfileAndItsKind) {
    Touch("paraVideoSize", "400x300");
    Touch("iVolume", "5");
    const std::string before = Bytes();
    groups->LoadProfile("100");

    EXPECT_EQ(groups->VideoGroup()->title(), "Video Options");
    EXPECT_EQ(groups->AudioGroup()->title(), "Audio Options");
    EXPECT_EQ(Box(B::pbVideoSize)->objectName(), "cmbVideoSize");
    EXPECT_EQ(Box(B::pbVolume)->objectName(), "cmbVolume");
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "400x300"); // typed text that is no item
    EXPECT_EQ(Box(B::pbVideoSize)->count(), 3);
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "768");
    EXPECT_EQ(Box(B::pbVolume)->currentText(), "150%");
    EXPECT_EQ(Box(B::pbZoom)->currentText(), "Letter Box");
    EXPECT_EQ(Box(B::pbZoom)->count(), 3);
    for (B box : {B::pbVideoSize, B::pbVideoBitRate, B::pbSamplerate, B::pbAudioBitRate})
        EXPECT_TRUE(Box(box)->isEditable()) << Box(box)->objectName().toStdString();
    for (B box : {B::pbVideoEncoder, B::pbFrameRate, B::pbZoom, B::pbAudioEncoder, B::pbChannel, B::pbVolume})
        EXPECT_FALSE(Box(box)->isEditable()) << Box(box)->objectName().toStdString();
    // Every box but quality and speed, which this profile's format data does not offer.
    for (int i = 0; i < static_cast<int>(B::pbQuality); ++i)
        EXPECT_TRUE(Box(static_cast<B>(i))->isEnabled()) << i;
    EXPECT_FALSE(Box(B::pbQuality)->isEnabled());
    EXPECT_EQ(Box(B::pbVolume)->maxVisibleItems(), 8);
    EXPECT_EQ(Bytes(), before); // showing a profile writes nothing
    EXPECT_TRUE(messages.Silent());

    // An audio profile: the video group is unusable, the audio group follows its lists.
    Touch("iAudioBitRate", "1", "2700");
    groups->LoadProfile("2700");
    for (B box : {B::pbVideoSize, B::pbVideoEncoder, B::pbVideoBitRate, B::pbFrameRate, B::pbZoom}) {
        EXPECT_FALSE(Box(box)->isEnabled()) << Box(box)->objectName().toStdString();
        EXPECT_FALSE(groups->Label(box)->isEnabled());
    }
    EXPECT_EQ(Box(B::pbVideoEncoder)->count(), 0);
    EXPECT_EQ(Box(B::pbVideoSize)->count(), 0);
    for (B box : {B::pbSamplerate, B::pbAudioEncoder, B::pbAudioBitRate, B::pbChannel, B::pbVolume})
        EXPECT_TRUE(Box(box)->isEnabled()) << Box(box)->objectName().toStdString();
    EXPECT_EQ(Box(B::pbAudioEncoder)->currentText(), "MP3");
    EXPECT_EQ(Box(B::pbVolume)->count(), 3);

    // A profile the format file does not describe: nothing can be chosen.
    Touch("x", "1", "4242");
    groups->LoadProfile("4242");
    for (int i = 0; i < kPanelBoxCount; ++i)
        EXPECT_FALSE(Box(static_cast<B>(i))->isEnabled()) << i;
}

TEST_F(ParameterGroupsTest, TypedKeysAreFilteredBeforeTheyReachTheBox) {
    Touch("paraVideoBitRate", "384");
    groups->LoadProfile("100");
    struct Case {
        B box;
        QString typed;
        QString shown;         // the box's text afterwards
        int numericalMessages; // "Please enter numerical."
        int beeps;
        std::string stored; // the box's text value in the settings file afterwards
    };
    const Case cases[] = {
        {B::pbVideoBitRate, "15a0.0", "1500", 2, 2, "1500"},
        {B::pbSamplerate, "4-8000", "48000", 1, 1, "48000"},
        {B::pbAudioBitRate, "1x12", "112", 1, 1, "112"},
        // Frame size: next to a digit a key must be a digit or "x", next to the "x" a digit.
        {B::pbVideoSize, "320x24x0", "320x240", 0, 1, "<none>"},
        // "a" fails against "3" and "2"; "y" against "3", "2", "0", the "x" and "2".
        {B::pbVideoSize, "32a0x2y40", "320x240", 0, 2 + 5, "<none>"},
    };
    const char* const keys[] = {"paraVideoSize",  "", "paraVideoBitRate", "", "",
                                "paraSampleRate", "", "paraAudioBitRate"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Retype(Box(c.box), c.typed.left(1));
        messages.Clear();
        Type(c.typed.mid(1));
        EXPECT_EQ(Box(c.box)->currentText(), c.shown);
        EXPECT_EQ(std::count(messages.shown.begin(), messages.shown.end(), kMsgEnterNumerical),
                  c.numericalMessages);
        EXPECT_EQ(messages.beeps, c.beeps);
        EXPECT_EQ(Stored(keys[static_cast<int>(c.box)]), c.stored);
    }
    // A letter outside ASCII is no digit either.
    Retype(Box(B::pbAudioBitRate), "64");
    messages.Clear();
    QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"));
    QApplication::sendEvent(QApplication::focusWidget(), &accented);
    EXPECT_EQ(Box(B::pbAudioBitRate)->currentText(), "64");
    EXPECT_EQ(messages.shown, std::vector<std::string>{kMsgEnterNumerical});

    // Backspace and shortcuts are no typed text: they always reach the box.
    Retype(Box(B::pbVideoBitRate), "768");
    messages.Clear();
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "76");
    EXPECT_EQ(Stored("paraVideoBitRate"), "76");
    Press(Qt::Key_A, Qt::ControlModifier);
    Type("9");
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "9");
    EXPECT_TRUE(messages.Silent());
}

TEST_F(ParameterGroupsTest, LeavingTheFrameSizeBoxChecksIt) {
    Touch("paraVideoSize", "320x240");
    groups->LoadProfile("100");
    struct Case {
        QString typed;
        QString shown;
        bool focusBack;
        const char* message;     // plain message, or ""
        const char* correction;  // "Input Error!" box text, or ""
        std::string stored;      // "paraVideoSize" afterwards
        std::string storedIndex; // "iVideoSize" afterwards
    };
    const Case cases[] = {
        {"321x241", "320x240", true, "", "Frame Size must be a multiple of 2.\nThe correct value:320x240",
         "320x240", "0"},
        {"641x480", "640x480", true, "", "Frame Size must be a multiple of 2.\nThe correct value:640x480",
         "640x480", "1"},
        {"640x0", "640x2", true, "", "Frame Size must be a multiple of 2.\nThe correct value:640x2", "640x2",
         "0"},
        {"400", "640x480", true, "Frame Size is not a valid value!", "", "<none>", "<none>"},
        {"400x", "640x480", true, "Frame Size is not a valid value!", "", "<none>", "<none>"},
        {"400x300", "400x300", false, "", "", "400x300", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        settings.EraseSection("formatInfo100");
        Retype(Box(B::pbVideoSize), c.typed);
        messages.Clear();
        EXPECT_EQ(Stored("paraVideoSize"), "<none>"); // typing alone writes nothing
        TabAway();
        EXPECT_EQ(Box(B::pbVideoSize)->currentText(), c.shown);
        EXPECT_EQ(HasFocus(Box(B::pbVideoSize)), c.focusBack);
        EXPECT_EQ(HasFocus(Box(B::pbVideoEncoder)), !c.focusBack);
        if (*c.message)
            EXPECT_EQ(messages.shown, std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(messages.shown.empty());
        if (*c.correction) {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].Text, c.correction);
            EXPECT_EQ(messages.boxes[0].Caption, "Input Error!");
        } else {
            EXPECT_TRUE(messages.boxes.empty());
        }
        EXPECT_EQ(Stored("paraVideoSize"), c.stored);
        EXPECT_EQ(Stored("iVideoSize"), c.storedIndex);
    }

    // Once corrected, leaving again keeps the size and moves on.
    Retype(Box(B::pbVideoSize), "321x241");
    TabAway();
    messages.Clear();
    TabAway();
    EXPECT_TRUE(messages.Silent());
    EXPECT_TRUE(HasFocus(Box(B::pbVideoEncoder)));
}

TEST_F(ParameterGroupsTest, SwitchingWindowsIsNoLeavingTheBox) {
    Touch("paraVideoSize", "320x240");
    groups->LoadProfile("100");
    Retype(Box(B::pbVideoSize), "321x241");
    messages.Clear();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::processEvents();
    EXPECT_TRUE(messages.Silent());
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "321x241");
    other.hide();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Back in the window, the box is still the one to leave.
    elsewhere->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "320x240");
}

// Shows each message in a real modal message box, closed again as soon as it is up, the way
// the program's own messages take the focus away and give it back.
class ModalMessages : public test::RecordingMessages {
public:
    TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) override {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        QTimer::singleShot(0, &box, &QMessageBox::accept);
        box.exec();
        return RecordingMessages::MessageBox(text, caption, buttons, icon);
    }
};

TEST_F(ParameterGroupsTest, AModalMessageBoxStillGivesTheFocusBack) {
    ModalMessages modal;
    auto* own = new TParameterGroups(format, settings, modal, TWritePolicy::wpImmediate, &window);
    window.layout()->addWidget(own);
    Touch("paraVideoSize", "320x240");
    own->LoadProfile("100");
    Retype(own->Box(B::pbVideoSize), "321x241");
    TabAway();
    ASSERT_EQ(modal.boxes.size(), 1u);
    // A window manager activates the window again; the offscreen platform has none to do it.
    if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == &window; }, 1000)) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    EXPECT_TRUE(HasFocus(own->Box(B::pbVideoSize)));
    EXPECT_EQ(own->Box(B::pbVideoSize)->currentText(), "320x240");
    // The box the Tab went to was not left in the meantime: no second check, no second message.
    QApplication::processEvents();
    EXPECT_EQ(modal.boxes.size(), 1u);
    EXPECT_EQ(Stored("paraVideoSize"), "320x240");
}

TEST_F(ParameterGroupsTest, StartsCheckIsNotRepeatedByTheLeaveCheck) {
    Touch("paraVideoSize", "320x240");
    groups->LoadProfile("100");
    Retype(Box(B::pbVideoSize), "321x241");
    messages.Clear();
    // A click elsewhere (a Start button) moves the focus and runs the check at once itself.
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(groups->cmbVideoSizeExit());
    QApplication::processEvents();
    EXPECT_EQ(messages.boxes.size(), 1u);
    EXPECT_TRUE(HasFocus(Box(B::pbVideoSize)));
    EXPECT_EQ(Stored("paraVideoSize"), "320x240");
    EXPECT_TRUE(groups->cmbVideoSizeExit());
}

TEST_F(ParameterGroupsTest, NumberBoxesCheckEveryChange) {
    Touch("paraVideoBitRate", "384");
    groups->LoadProfile("100");
    Retype(Box(B::pbVideoBitRate), "2000");
    EXPECT_EQ(Stored("paraVideoBitRate"), "2000");
    EXPECT_EQ(Stored("iVideoBitRate"), "-1");
    messages.Clear();
    // Emptied: refused, item 1 takes its place, the file keeps the last good value.
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Video BitRate is not a valid value!"});
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "768");
    EXPECT_EQ(Stored("paraVideoBitRate"), "2000");
    // The number boxes keep the focus when left: the check ran as the text changed.
    messages.Clear();
    TabAway();
    EXPECT_TRUE(messages.Silent());
    EXPECT_TRUE(HasFocus(Box(B::pbFrameRate)));
}

TEST_F(ParameterGroupsTest, ChoosingItemsWritesMappedValues) {
    Touch("x", "1");
    groups->LoadProfile("100");
    struct Case {
        B box;
        int steps; // Down presses from the first item
        QString shown;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {B::pbVolume, 5, "150%", "paraVolume", "384"},
        {B::pbAudioEncoder, 0, "AAC", "paraAudioEncoder", "libfaac"},
        {B::pbChannel, 1, "mono 1 channel", "paraChannel", "1"},
        {B::pbZoom, 2, "Pan and Scan", "paraZoom", "pan"},
        {B::pbVideoEncoder, 1, "H264", "paraVideoEncoder", "libx264"},
        {B::pbFrameRate, 1, "25", "paraFrameRate", "25"},
        {B::pbVideoSize, 2, "as source", "paraVideoSize", "as source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Box(c.box)->setFocus(Qt::TabFocusReason);
        Press(Qt::Key_Home);
        Press(Qt::Key_Up); // a fixed box ignores Home: Up to the first item
        for (int i = 0; i < 3; ++i)
            Press(Qt::Key_Up);
        for (int i = 0; i < c.steps; ++i)
            Press(Qt::Key_Down);
        if (c.steps == 0) { // make the first item a choice of its own
            Press(Qt::Key_Down);
            Press(Qt::Key_Up);
        }
        EXPECT_EQ(Box(c.box)->currentText(), c.shown);
        EXPECT_EQ(Stored(c.key), c.value);
    }
    EXPECT_EQ(Stored("iVolume"), "5");
    EXPECT_EQ(Stored("iVideoSize"), "2");
    EXPECT_TRUE(messages.Silent());
}

TEST_F(ParameterGroupsTest, DefaultRewritesEveryValue) {
    groups->LoadProfile("100"); // a profile never chosen starts from its defaults
    const auto defaults = Section("formatInfo100");
    ASSERT_EQ(defaults.at("paraVideoSize"), "640x480");
    ASSERT_EQ(defaults.at("paraVideoEncoder"), "mpeg4");
    Retype(Box(B::pbVideoBitRate), "999");
    Box(B::pbVolume)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Down);
    Retype(Box(B::pbVideoSize), "400x300");
    TabAway();
    ASSERT_NE(Section("formatInfo100"), defaults);

    messages.Clear();
    QTest::mouseClick(groups->DefaultButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Section("formatInfo100"), defaults);
    EXPECT_EQ(Box(B::pbVideoSize)->currentText(), "640x480");
    EXPECT_EQ(Box(B::pbVideoBitRate)->currentText(), "768");
    EXPECT_EQ(Box(B::pbVolume)->currentText(), "100%");
    EXPECT_EQ(Box(B::pbZoom)->currentText(), "Letter Box");
    EXPECT_TRUE(messages.Silent());
}

TEST_F(ParameterGroupsTest, CommandsAndKeyboardReach) {
    QSignalSpy settingsAsked(groups, &TParameterGroups::settingsRequested);
    QTest::mouseClick(groups->SettingsButton(), Qt::LeftButton);
    EXPECT_EQ(settingsAsked.count(), 1);
    EXPECT_EQ(groups->DefaultButton()->text(), "&Default");

    // Each label's accelerator focuses its box; the audio encoder is reached with Tab.
    groups->LoadProfile("100");
    const std::pair<Qt::Key, B> accelerators[] = {
        {Qt::Key_I, B::pbVideoSize},    {Qt::Key_N, B::pbVideoEncoder}, {Qt::Key_B, B::pbVideoBitRate},
        {Qt::Key_P, B::pbFrameRate},    {Qt::Key_M, B::pbZoom},         {Qt::Key_Z, B::pbSamplerate},
        {Qt::Key_K, B::pbAudioBitRate}, {Qt::Key_L, B::pbChannel},      {Qt::Key_V, B::pbVolume},
    };
    for (const auto& [key, box] : accelerators) {
        elsewhere->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(&window, key, Qt::AltModifier);
        EXPECT_TRUE(HasFocus(Box(box))) << Box(box)->objectName().toStdString();
    }
    Box(B::pbSamplerate)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(Box(B::pbAudioEncoder)));
    for (int i = 0; i < 3; ++i)
        Press(Qt::Key_Tab);
    EXPECT_TRUE(HasFocus(Box(B::pbVolume)));

    groups->SetCommandsVisible(false);
    EXPECT_FALSE(groups->DefaultButton()->isVisible());
    EXPECT_FALSE(groups->SettingsButton()->isVisible());
}

} // namespace
} // namespace kavlo
