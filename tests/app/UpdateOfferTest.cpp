// The main window's first show asks the feed for a newer version without blocking, asks the
// user, and on Yes opens the download page and closes without the exit question.
#include "app/TfrmMain.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "profiles/RecordingMessages.h"
#include "ui/DesktopOpener.h"
#include "update/LoopbackServer.h"
#include "update/TUpdateCheck.h"
#include "update/UpdateTestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace kavlo {
namespace {

class UpdateOfferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saves the caller's cache location and points it into the temporary directory, so
        // anything the window or the update check caches lands there and is removed with it;
        // TearDown puts the saved value back.
        oldCache_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir.Path("cache")));
        global.InitDefaults();
        global.SetSettingsFile(dir.Path("settings.ini"));
        // The feed address is written before any test builds a window, because TfrmMain reads its
        // settings from this file, so every check goes to the loopback server and not to a real
        // feed.
        IniFile(global.SettingsFile())
            .WriteString(settings::kSection, settings::kFeedUrl, server.Url("/feed.xml").toStdString());
        // URLs the window would open in a browser are only recorded, and true is returned so the
        // window treats the opening as done.
        ui::SetDesktopOpenerForTests([this](const QUrl& u) {
            opened.push_back(u);
            return true;
        });
    }
    void TearDown() override {
        // The opener lambda captures this fixture, so it is replaced with an empty function before
        // the fixture is destroyed; otherwise a later test could append to a vector that no longer
        // exists.
        ui::SetDesktopOpenerForTests({});
        qputenv("XDG_CACHE_HOME", oldCache_);
    }

    test::TempDir dir;
    TGlobalObject global;
    test::LoopbackServer server;
    test::RecordingMessages messages;
    std::vector<QUrl> opened;
    QByteArray oldCache_;
};

TEST_F(UpdateOfferTest, YesOpensTheDownloadAndClosesWithoutTheExitQuestion) {
    // The feed offers version 9.9, which this test expects to count as newer than the running
    // build, so the update question must appear.
    server.Serve("/feed.xml", test::TServerReply::Ok(test::Feed("9.9", "1", test::Row(0, "News", "https://kavlo.example.org/n"))));
    messages.answers = {TMsgResult::mrYes};
    TfrmMain w(global.SettingsFile(), messages);
    w.SetUpdateCheckOnShow(true);
    w.show();
    // The window hiding within ten seconds is taken as the sign that the Yes answer closed it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 10000));
    // A second box here would be the exit question, which a close for an upgrade must skip.
    ASSERT_EQ(messages.boxes.size(), 1u) << "only the upgrade question, no exit question";
    EXPECT_NE(messages.boxes[0].Text.find("9.9"), std::string::npos) << messages.boxes[0].Text;
    EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbYesNo);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), global.DownloadUrl());
}

TEST_F(UpdateOfferTest, TheFeedsNewsAreKeptForTheProgressWindow) {
    server.Serve("/feed.xml", test::TServerReply::Ok(test::Feed(
                                  "1.0", "2",
                                  test::Row(0, "First", "https://kavlo.example.org/a") +
                                      test::Row(1, "Second", "https://kavlo.example.org/b"))));
    TfrmMain w(global.SettingsFile(), messages);
    w.SetUpdateCheckOnShow(true);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.News().size() == 2; }, 10000));
    EXPECT_TRUE(messages.boxes.empty()) << "an older version offers nothing";
    // Marks the window as closing for an upgrade so that its destruction at the end of the test
    // does not ask the exit question, as the Yes test shows.
    w.SetClosingForUpgrade(true);
}

TEST_F(UpdateOfferTest, NoKeepsWorkingAndTheOfflineStartAsksNothing) {
    server.Serve("/feed.xml", test::TServerReply::Ok(test::Feed("9.9", "0", "")));
    messages.answers = {TMsgResult::mrNo};
    {
        TfrmMain w(global.SettingsFile(), messages);
        w.SetUpdateCheckOnShow(true);
        w.show();
        // Waiting on the check's finished signal instead of on a box lets the test also cover the
        // case where no box appears at all.
        QSignalSpy done(w.UpdateCheck(), &update::TUpdateCheck::finished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 10000));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(messages.boxes.size(), 1u);
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(w.News().isEmpty());
        w.SetClosingForUpgrade(true);
    }
    // A server that answers 500: nothing is asked, the window stays.
    server.Serve("/feed.xml", test::TServerReply::Error(500));
    // Drops the boxes recorded by the first window, so the emptiness check below counts only what
    // the 500 reply produced.
    messages.Clear();
    TfrmMain w(global.SettingsFile(), messages);
    w.SetUpdateCheckOnShow(true);
    w.show();
    QSignalSpy done(w.UpdateCheck(), &update::TUpdateCheck::finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 10000));
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_TRUE(w.isVisible());
    w.SetClosingForUpgrade(true);
}

// Help > "Check for updates now" asks the feed even with the start-up check off, and says what
// came of it: the offer when there is one, else that nothing newer exists or why the check failed.
TEST_F(UpdateOfferTest, CheckNowRunsWithTheStartUpCheckOffAndReportsTheOutcome) {
    // With the start-up check stored as 0, any feed request in this test can only come from the
    // menu action.
    IniFile(global.SettingsFile()).WriteInteger(settings::kSection, settings::kCheckUpdates, 0);
    const struct {
        test::TServerReply reply;
        const char* said;
    } cases[] = {
        {test::TServerReply::Ok(test::Feed("1.0", "0", "")), "No newer version was found."},
        {test::TServerReply::Error(500), "The update check did not finish"},
        {test::TServerReply::Ok(test::Feed("9.9", "0", "")), "9.9"},
    };
    for (const auto& c : cases) {
        server.Serve("/feed.xml", c.reply);
        messages.Clear();
        // Answering No keeps the 9.9 case from opening the download page and closing the window.
        messages.answers = {TMsgResult::mrNo};
        TfrmMain w(global.SettingsFile(), messages);
        w.show();
        QAction* now = w.findChild<QAction*>("actCheckUpdates");
        ASSERT_NE(now, nullptr);
        now->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.boxes.empty(); }, 10000)) << c.said;
        // The short extra wait gives a second, unwanted box time to show up before the count is
        // checked.
        QTest::qWait(100);
        ASSERT_EQ(messages.boxes.size(), 1u) << c.said;
        EXPECT_NE(messages.boxes[0].Text.find(c.said), std::string::npos) << messages.boxes[0].Text;
        w.SetClosingForUpgrade(true);
    }
}

} // namespace
} // namespace kavlo
