// The folder chooser: its rules without a window, then the dialog with the file system type
// replaced, so that an ordinary temporary folder can play a disc.
#include "app/FolderRules.h"
#include "app/TfmDirectory.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "profiles/RecordingMessages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace kavlo {
namespace {

using test::RecordingMessages;
using test::TempDir;

// Reports the disc types for the folders in `discs`, ext4 for everything else.
class FakeDiscs {
public:
    // Installs the file-system-type hook for the object's lifetime. Paths are matched as exact
    // strings, so "/media/cdrom/" would read as ext4. The hook captures this, so the object must
    // stay where it is while the hook is installed.
    explicit FakeDiscs(std::map<std::string, long> discs) : discs_(std::move(discs)) {
        SetFileSystemTypeForTests([this](const std::string& path) {
            auto it = discs_.find(path);
            return it == discs_.end() ? 0xEF53L : it->second;
        });
    }
    // Clears the hook with an empty function when the fake leaves scope, which the disc test
    // relies on for its second click.
    ~FakeDiscs() { SetFileSystemTypeForTests({}); }

private:
    std::map<std::string, long> discs_;
};

// Refusal goes by whole path components: "/proc/1/fd", "/sys/" and "/dev/shm" are refused, while
// "/processing", "/devices" and "/system", which only share a prefix, are not.
TEST(FolderRulesTest, KernelViewsAreRefusedStorageIsNot) {
    const std::pair<const char*, bool> cases[] = {
        {"/proc", true},           {"/proc/1/fd", true},   {"/sys/", true}, {"/dev/shm", true},
        {"/devices", false},       {"/processing", false}, {"/", false},    {"/run/media/u/STICK", false},
        {"/home/u/Videos", false}, {"/system", false}};
    for (const auto& [path, refused] : cases)
        EXPECT_EQ(IsRefusedFolder(path), refused) << path;
}

// Both disc types are refused the same way: a message, the chooser stays open, and the result is
// empty.
TEST(FolderRulesTest, OkRefusesDiscsAndReturnsOtherFolders) {
    FakeDiscs discs({{"/media/cdrom", kIso9660Magic}, {"/media/bluray", kUdfMagic}});
    for (const char* disc : {"/media/cdrom", "/media/bluray"}) {
        const TChooserOk ok = ChooserOkResult(disc);
        EXPECT_TRUE(ok.ShowCdRomRefusal) << disc;
        EXPECT_FALSE(ok.Close) << disc;
        EXPECT_EQ(ok.Result, "") << disc;
    }
    const TChooserOk ok = ChooserOkResult("/home/u/Videos");
    EXPECT_TRUE(ok.Close);
    EXPECT_EQ(ok.Result, "/home/u/Videos");
    // Nothing selected, or a kernel view: stay open without a message.
    for (const char* stay : {"", "/proc/self"}) {
        const TChooserOk r = ChooserOkResult(stay);
        EXPECT_FALSE(r.Close || r.ShowCdRomRefusal) << stay;
    }
}

// Uses the real lookup: a temporary folder has a nonzero type and is not optical, and a missing
// path gives 0.
TEST(FolderRulesTest, RealFileSystemOfATemporaryFolderIsNoDisc) {
    TempDir dir;
    EXPECT_NE(FileSystemType(dir.Root()), 0);
    EXPECT_FALSE(IsOpticalFileSystem(dir.Root()));
    EXPECT_EQ(FileSystemType(dir.Path("not-there")), 0);
}

// An empty result, or the box's folder again with trailing slashes ignored, is not taken. The
// comparison keeps case ("/A" against "/a" is taken), an empty box takes any result, and "/"
// against "/" is not taken.
TEST(FolderRulesTest, OnlyAnotherFolderIsTaken) {
    struct Case {
        const char* result;
        const char* box;
        bool take;
    } cases[] = {{"", "/a", false},    {"/a", "/a", false}, {"/a/", "/a", false}, {"/a", "/a//", false},
                 {"/a/b", "/a", true}, {"/A", "/a", true},  {"/a", "", true},     {"/", "/", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ShouldTakeBrowsedFolder(c.result, c.box), c.take) << c.result << " | " << c.box;
}

// exists is asked with full paths; a trailing slash on the parent and the root "/" still give
// "/x/New Folder (3)" and "/New Folder (2)", and numbering starts at (2).
TEST(FolderRulesTest, NewFolderNamesSkipTakenOnes) {
    std::set<std::string> taken;
    auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
    EXPECT_EQ(NewFolderName("/x", exists), "New Folder");
    taken = {"/x/New Folder", "/x/New Folder (2)"};
    EXPECT_EQ(NewFolderName("/x/", exists), "New Folder (3)");
    taken = {"/New Folder"};
    EXPECT_EQ(NewFolderName("/", exists), "New Folder (2)");
}

// Members are built in order: dir, messages, then the chooser, which holds messages by reference.
// Destruction runs in reverse, so the chooser goes first.
class FolderChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    }
    // Looks the button up by object name; returns null if there is none.
    QPushButton* Button(const char* name) { return chooser.findChild<QPushButton*>(name); }
    void ClickOk() { QTest::mouseClick(Button("btnOk"), Qt::LeftButton); }

    TempDir dir;
    RecordingMessages messages;
    TfmDirectory chooser{messages};
};

// The fake disc lives only inside the block, so the second click sees the same folder as ordinary
// ext4 and accepts it without a second message.
TEST_F(FolderChooserTest, DiscFolderIsRefusedAndTheChooserStaysOpen) {
    const std::string disc = dir.Path("disc");
    std::filesystem::create_directory(disc);
    {
        FakeDiscs discs({{disc, kIso9660Magic}});
        ASSERT_TRUE(chooser.SelectFolder(disc));
        ClickOk();
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_EQ(chooser.Result(), "");
        ASSERT_EQ(messages.boxes.size(), 1u);
        // Compared exactly, including the missing space after the period.
        EXPECT_EQ(messages.boxes[0].Text,
                  "Output folder cannot be located in CD-ROM.Please select another folder.");
        EXPECT_EQ(messages.boxes[0].Caption, "Kavlo MOV to MP4 Converter");
        EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbOK);
        EXPECT_EQ(messages.boxes[0].Icon, TMsgIcon::miInformation);
    }
    // The same folder off the disc is taken.
    ClickOk();
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Result(), disc);
    EXPECT_EQ(messages.boxes.size(), 1u);
}

// While a TGlobalObject exists, its title replaces the product name as the message caption.
TEST_F(FolderChooserTest, CaptionUsesTheGlobalTitleWhileOneExists) {
    TGlobalObject global;
    global.SetAppTitle("Other Title");
    FakeDiscs discs({{dir.Root(), kUdfMagic}});
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    ClickOk();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].Caption, "Other Title");
}

TEST_F(FolderChooserTest, OkIsDisabledOnKernelViews) {
    // "Brows" is the window title as the dialog spells it.
    EXPECT_EQ(chooser.windowTitle(), "Brows");
    ASSERT_TRUE(chooser.SelectFolder("/proc"));
    EXPECT_FALSE(Button("btnOk")->isEnabled());
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    EXPECT_TRUE(Button("btnOk")->isEnabled());
}

// Cancel hides the chooser, so it is shown again before the Esc half; both leave Result empty.
TEST_F(FolderChooserTest, CancelAndEscReturnNothing) {
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    QTest::mouseClick(Button("btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.Result(), "");

    chooser.show();
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    QTest::keyClick(&chooser, Qt::Key_Escape);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.Result(), "");
}

TEST_F(FolderChooserTest, OpensOnTheStartFolder) {
    // Hidden first, so the start folder is set before the next show selects it; Return then
    // accepts that folder.
    chooser.hide();
    chooser.SetStartFolder(dir.Root());
    chooser.show();
    EXPECT_EQ(chooser.SelectedFolder(), dir.Root());
    QTest::keyClick(&chooser, Qt::Key_Return);
    EXPECT_EQ(chooser.Result(), dir.Root());
}

// A missing typed path is reported with its path in the message and the chooser stays open; an
// existing one closes it with that folder.
TEST_F(FolderChooserTest, TypedPathIsTakenWithEnterAndAMissingOneIsReported) {
    const std::string sub = dir.Path("typed");
    std::filesystem::create_directory(sub);
    auto* edit = chooser.findChild<QLineEdit*>("edtPath");
    ASSERT_NE(edit, nullptr);

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(dir.Path("nope")));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(chooser.isVisible());
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_NE(messages.boxes[0].Text.find(dir.Path("nope")), std::string::npos);

    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(sub));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(chooser.isVisible());
    EXPECT_EQ(chooser.Result(), sub);
}

TEST_F(FolderChooserTest, NewFolderIsMadeInTheSelectedFolderAndSelected) {
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    QTest::mouseClick(Button("btnNewFolder"), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("New Folder")));
    EXPECT_EQ(chooser.SelectedFolder(), dir.Path("New Folder"));
    // The name is open for editing; Esc ends the edit, not the chooser.
    QTest::keyClick(chooser.findChild<QTreeView*>("tvFolders")->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(chooser.SelectFolder(dir.Root()));
    QTest::mouseClick(Button("btnNewFolder"), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("New Folder (2)")));
    // Silent: no message box was recorded during the whole test.
    EXPECT_TRUE(messages.Silent());
}

} // namespace
} // namespace kavlo
