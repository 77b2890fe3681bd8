// The message boxes and the desktop opener every window shares.
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "ui/DesktopOpener.h"
#include "ui/QtUserMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace kavlo {
namespace {

using test::TempDir;

// Fixture that swaps the desktop opener for one that records each URL it is handed, so the tests
// see what would be opened without starting any desktop program.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder always reports success, so when OpenUrl or OpenFolder returns false the
        // refusal comes from their own checks and not from the opener.
        ui::SetDesktopOpenerForTests([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    // Clearing the test opener before the fixture is destroyed means no later call can reach the
    // recorder, which captures this fixture's `this`.
    void TearDown() override { ui::SetDesktopOpenerForTests({}); }
    std::vector<QUrl> opened;
    TempDir dir;
};

TEST_F(DesktopOpenerTest, OnlyWebLinksAndFolderLinksAreOpened) {
    const std::string file = dir.Path("run-me.sh");
    std::ofstream(file) << "#!/bin/sh\n";
    const QString folderUrl = QUrl::fromLocalFile(QString::fromStdString(dir.Root())).toString();
    const QString fileUrl = QUrl::fromLocalFile(QString::fromStdString(file)).toString();
    // Each case pairs an address with whether it may reach the opener. Web links pass whatever the
    // case of the scheme, and so does the URL of an existing local folder. A local file, a file
    // URL naming a host, other schemes, an http URL with no host, a bare name and an empty string
    // are all refused.
    const std::pair<QString, bool> cases[] = {
        {"https://kavlo.example.org/download", true},
        {"HTTP://kavlo.example.org/", true},
        {folderUrl, true},
        {fileUrl, false},
        {"file://server/share", false},
        {"ftp://kavlo.example.org/", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"http://", false},
        {"run-me.sh", false},
        {"", false},
    };
    for (const auto& [url, open] : cases) {
        // Cleared for each case, so the size check below counts only this address's call.
        opened.clear();
        EXPECT_EQ(ui::OpenUrl(url.toStdString()), open) << url.toStdString();
        // A refused address must also never have reached the opener, not merely return false.
        EXPECT_EQ(opened.size(), open ? 1u : 0u) << url.toStdString();
    }
}

TEST_F(DesktopOpenerTest, OpenFolderTakesExistingAbsoluteFoldersOnly) {
    EXPECT_TRUE(ui::OpenFolder(dir.Root()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(dir.Root())));
    // A name with characters a shell or a URL would read stays one local path.
    const std::string odd = dir.Path("a b;#%20$(x)");
    std::filesystem::create_directory(odd);
    EXPECT_TRUE(ui::OpenFolder(odd));
    ASSERT_EQ(opened.size(), 2u);
    // Going back through toLocalFile must give exactly the name that was created, so the space,
    // semicolon, hash, percent sequence and `$()` were kept as plain characters of the path.
    EXPECT_EQ(opened[1].toLocalFile().toStdString(), odd);

    std::ofstream(dir.Path("f.txt")) << "x";
    // A missing path, a regular file, a relative path and the empty string must each be refused.
    for (const std::string& bad :
         {dir.Path("missing"), dir.Path("f.txt"), std::string("relative/dir"), std::string()})
        EXPECT_FALSE(ui::OpenFolder(bad)) << bad;
    // The count is still two, so none of the refused paths reached the opener.
    EXPECT_EQ(opened.size(), 2u);
}

// Runs `inspect` on the message box once it is up, inside its own modal loop.
void WhenBoxShows(const std::function<void(QMessageBox*)>& inspect) {
    // A zero-delay single shot fires at the first pass of an event loop, here the modal loop that
    // the message box runs, so by then the box is the active modal widget. The ASSERT inside the
    // lambda only leaves the lambda, not the test.
    QTimer::singleShot(0, [inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        inspect(box);
    });
}

// For every button set and icon pair, the box must show the given text and caption, the matching
// Qt icon and buttons, and return the result that matches the button pressed.
TEST(QtUserMessagesTest, BoxShowsTextCaptionIconAndButtonsAndReturnsTheAnswer) {
    ui::QtUserMessages messages;
    struct Case {
        TMsgButtons buttons;
        TMsgIcon icon;
        QMessageBox::Icon boxIcon;
        QMessageBox::StandardButton press;
        TMsgResult expected;
    } cases[] = {
        {TMsgButtons::mbYesNo, TMsgIcon::miQuestion, QMessageBox::Question, QMessageBox::No,
         TMsgResult::mrNo},
        {TMsgButtons::mbYesNo, TMsgIcon::miWarning, QMessageBox::Warning, QMessageBox::Yes,
         TMsgResult::mrYes},
        {TMsgButtons::mbOK, TMsgIcon::miError, QMessageBox::Critical, QMessageBox::Ok, TMsgResult::mrOk},
        {TMsgButtons::mbOK, TMsgIcon::miInformation, QMessageBox::Information, QMessageBox::Ok,
         TMsgResult::mrOk},
    };
    for (const Case& c : cases) {
        bool seen = false;
        // The timer is armed before MessageBox blocks; the click inside it ends the box's modal
        // loop, so the call below returns.
        WhenBoxShows([&](QMessageBox* box) {
            seen = true;
            EXPECT_EQ(box->text(), "Do you really want to exit?");
            EXPECT_EQ(box->windowTitle(), "Warning");
            EXPECT_EQ(box->icon(), c.boxIcon);
            const auto expectedButtons =
                c.buttons == TMsgButtons::mbYesNo
                    ? QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                    : QMessageBox::StandardButtons(QMessageBox::Ok);
            EXPECT_EQ(box->standardButtons(), expectedButtons);
            box->button(c.press)->click();
        });
        EXPECT_EQ(messages.MessageBox("Do you really want to exit?", "Warning", c.buttons, c.icon),
                  c.expected);
        // `seen` proves the inspector actually ran on a box, so the checks inside it were not
        // skipped.
        EXPECT_TRUE(seen);
    }
}

TEST(QtUserMessagesTest, EscOnAQuestionAnswersNo) {
    ui::QtUserMessages messages;
    // reject() is what Escape does; on a Yes/No question it must come back as mrNo.
    WhenBoxShows([](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(messages.MessageBox("Overwrite?", "Warning", TMsgButtons::mbYesNo, TMsgIcon::miQuestion),
              TMsgResult::mrNo);
}

// ShowMessage reads the caption from the application title each time it is called, so after a
// TGlobalObject made here is given a new title, the next box carries that title.
TEST(QtUserMessagesTest, PlainMessageCarriesTheApplicationTitle) {
    ui::QtUserMessages messages;
    QString caption;
    WhenBoxShows([&](QMessageBox* box) {
        caption = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    messages.ShowMessage("Done");
    EXPECT_EQ(caption, "Kavlo MOV to MP4 Converter");

    TGlobalObject global;
    global.SetAppTitle("Renamed");
    WhenBoxShows([&](QMessageBox* box) {
        caption = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    messages.ShowMessage("Done");
    EXPECT_EQ(caption, "Renamed");
}

} // namespace
} // namespace kavlo
