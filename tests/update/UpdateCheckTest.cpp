/*
 * Runs TUpdateCheck end to end against a LoopbackServer, using a temporary settings file and a
 * cache folder. The settings file names the feed address and an on/off switch. The cache folder
 * holds the kept copy kavlo.xml and the fresh download kavlonet.xml. The fixture's Run starts a
 * check, waits for finished, and records the signals, the news and the feed version. When the
 * first answer is usable the feed path is requested twice: that answer gives the offer and the
 * news, and the second refreshes the kept copy. On failure the check falls back to the kept copy,
 * which stays unchanged, and leaves no part files.
 */
#include "LoopbackServer.h"
#include "UpdateTestUtil.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "update/TUpdateCheck.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

using namespace kavlo;
using namespace kavlo::update;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

// The address the offer carries; the check never fetches it, and tests only compare it.
const QString kDownloadUrl = QStringLiteral("https://kavlo.example.org/download/kavlo-setup.tar.gz");
// The kept copy's 3.3 is not newer than the program's 3.300, so only a fetched feed can bring an
// offer.
const QByteArray kKeptFeed = Feed("3.3", "1", Row(0, "Kept news", "https://example.org/kept"));
const QByteArray kNewFeed =
    Feed("3.4", "2",
         Row(0, "Version 3.4 is out", "https://example.org/34") + Row(1, "Tips", "https://example.org/tips"));
const QList<TNewsItem> kKeptNews{{"Kept news", "https://example.org/kept"}};
const QList<TNewsItem> kNewNews{{"Version 3.4 is out", "https://example.org/34"},
                                {"Tips", "https://example.org/tips"}};

// Each test gets its own temporary folder and server, so routes, counters and files do not carry
// over between tests.
class UpdateCheckTest : public ::testing::Test {
protected:
    // Every test starts with checks turned on and the feed pointing at the server's /feed path; a
    // test changes this by calling Settings again.
    UpdateCheckTest() {
        settings_ = Q(dir_.Path("kavlomovmp4converter.ini"));
        cache_ = Q(dir_.Path("cache"));
        Settings(server_.Url("/feed"), 1);
    }

    // Writes through IniFile into the same file that start() is given, overwriting both keys on
    // each call.
    void Settings(const QString& feedUrl, int checkUpdates) {
        IniFile ini(settings_.toStdString());
        ini.WriteString(settings::kSection, settings::kFeedUrl, feedUrl.toStdString());
        ini.WriteInteger(settings::kSection, settings::kCheckUpdates, checkUpdates);
    }

    void KeepCopy(const QByteArray& feed) {
        QDir().mkpath(cache_);
        WriteBytes(Kept(), feed);
    }

    QString Kept() const { return cache_ + "/kavlo.xml"; }
    QString Fresh() const { return cache_ + "/kavlonet.xml"; }

    // The short timeouts let stalled and endless answers end well inside the ten seconds Run
    // waits. The program version carries spaces, as in the version table tests.
    std::unique_ptr<TUpdateCheck> MakeCheck() {
        TUpdateCheckSetup setup;
        setup.CacheFolder = cache_;
        setup.ProgramVersion = QStringLiteral(" 3.300 ");
        setup.DownloadUrl = kDownloadUrl;
        setup.Limits.ReadTimeout = 400ms;
        setup.Limits.TotalTimeout = 2s;
        return std::make_unique<TUpdateCheck>(setup);
    }

    // Runs one check to its end and records what it said.
    void Run() {
        // A new check is made per call, so one test may run several checks in a row against
        // changed answers.
        auto check = MakeCheck();
        QSignalSpy finished(check.get(), &TUpdateCheck::finished);
        QSignalSpy offered(check.get(), &TUpdateCheck::upgradeOffered);
        QSignalSpy news(check.get(), &TUpdateCheck::newsReady);
        QObject::connect(check.get(), &TUpdateCheck::logMessage,
                         [this](const QString& line) { log_ << line; });
        check->start(settings_);
        // Nothing is decided before start() returns: the window paints on while the feed comes.
        EXPECT_EQ(finished.count() + offered.count() + news.count(), 0);
        EXPECT_TRUE(check->isRunning());
        // Stops the test on a hang rather than going on to read empty spies.
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_FALSE(check->isRunning());
        // newsReady fires exactly once per run, even when nothing could be read, and carries the
        // same list newsItems() returns afterwards.
        ASSERT_EQ(news.count(), 1);
        news_ = news.at(0).at(0).value<QList<TNewsItem>>();
        EXPECT_EQ(news_, check->newsItems());
        offers_.clear();
        // Each offer is recorded as the version, a space and the address, so tests compare one
        // string per offer.
        for (const QList<QVariant>& args : offered)
            offers_ << args.at(0).toString() + " " + args.at(1).toString();
        feedVersion_ = check->feedVersion();
    }

    // Matches a piece anywhere in any log line, so tests need name only a distinctive part of a
    // message.
    bool Logged(const char* piece) const {
        for (const QString& line : log_)
            if (line.contains(QLatin1String(piece)))
                return true;
        return false;
    }

    TempDir dir_;
    LoopbackServer server_;
    QString settings_, cache_;
    QList<TNewsItem> news_;
    QStringList offers_, log_;
    QString feedVersion_;
};

// Both files end up holding the new feed, two requests were made, and a good run logs nothing.
TEST_F(UpdateCheckTest, ANewerVersionIsOfferedAndTheFeedKept) {
    KeepCopy(kKeptFeed);
    server_.Serve("/feed", TServerReply::Ok(kNewFeed));
    Run();
    EXPECT_EQ(offers_, QStringList{"3.4 " + kDownloadUrl});
    EXPECT_EQ(news_, kNewNews);
    EXPECT_EQ(feedVersion_, QStringLiteral("3.4"));
    EXPECT_EQ(ReadBytes(Fresh()), kNewFeed);
    EXPECT_EQ(ReadBytes(Kept()), kNewFeed);
    EXPECT_EQ(server_.Requests("/feed"), 2);
    EXPECT_TRUE(log_.isEmpty()) << log_.join('\n').toStdString();
}

TEST_F(UpdateCheckTest, TheSameOrAnOlderVersionIsNotOffered) {
    // The route is replaced each round, so every run fetches the version under test. 3.25 shows
    // the comparison is decimal, not by dotted parts.
    for (const char* version : {"3.3", "3.300", "3.25", "1"}) {
        server_.Serve("/feed", TServerReply::Ok(Feed(version, "1", Row(0, "news", "https://example.org/"))));
        Run();
        EXPECT_TRUE(offers_.isEmpty()) << version;
        EXPECT_EQ(news_, (QList<TNewsItem>{{"news", "https://example.org/"}})) << version;
    }
}

// Every failure must leave the same four results: news from the kept copy, the kept file unchanged
// byte for byte, a log line holding the given piece, and no part files. The failures run from HTTP
// errors and redirects to stalls, over-long bodies and unusable feeds.
TEST_F(UpdateCheckTest, ServerFailuresFallBackToTheKeptCopy) {
    const struct {
        const char* name;
        TServerReply reply;
        const char* logged;
    } cases[] = {
        {"server error", TServerReply::Error(500), "HTTP 500"},
        {"not found", TServerReply::Error(404), "HTTP 404"},
        {"redirect loop", TServerReply::MovedTo("/feed"), "redirects"},
        {"redirect to a file", TServerReply::MovedTo("file:///etc/passwd"), "not an http or https"},
        {"silent server", {TServerReply::Stall, 200, kNewFeed, {}, 0}, "No data"},
        {"truncated", {TServerReply::Truncated, 200, kNewFeed, {}, 0}, "Update check"},
        {"endless body", {TServerReply::Endless, 200, {}, {}, 0}, "more than the"},
        {"malformed feed", TServerReply::Ok(kNewFeed.left(kNewFeed.size() - 5)), "not a whole number"},
        {"version not a number", TServerReply::Ok(Feed("soon", "1", Row(0, "x", "https://e.org/"))),
         "version"},
        {"count not a number", TServerReply::Ok(Feed("3.4", "many", Row(0, "x", "https://e.org/"))), "count"},
        {"empty answer", TServerReply::Ok(""), "not a whole number"},
    };
    // The kept copy and the log are reset each round, so one case cannot pass on another's
    // leftovers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepCopy(kKeptFeed);
        server_.Serve("/feed", c.reply);
        log_.clear();
        Run();
        EXPECT_TRUE(offers_.isEmpty());
        EXPECT_EQ(news_, kKeptNews);
        EXPECT_EQ(ReadBytes(Kept()), kKeptFeed);
        EXPECT_TRUE(Logged(c.logged)) << log_.join('\n').toStdString();
        EXPECT_TRUE(PartFiles(cache_).isEmpty());
    }
}

// The first answer gives the offer and the news. The second, cut-off answer must not replace the
// kept copy, and the log says it was not refreshed.
TEST_F(UpdateCheckTest, ABrokenSecondAnswerDoesNotReplaceTheKeptCopy) {
    KeepCopy(kKeptFeed);
    server_.Serve("/feed", {TServerReply::Ok(kNewFeed), TServerReply::Ok("<XMLPackage><count number=")});
    Run();
    EXPECT_EQ(offers_.size(), 1);
    EXPECT_EQ(news_, kNewNews);
    EXPECT_EQ(ReadBytes(Kept()), kKeptFeed);
    EXPECT_TRUE(Logged("not refreshed")) << log_.join('\n').toStdString();
}

TEST_F(UpdateCheckTest, OfflineStartReadsTheKeptCopyAndOffersNothing) {
    // The kept copy's 9.9 is above the program's version yet brings no offer, so offers come only
    // from a fetched feed. feedVersion still reports the kept 9.9.
    KeepCopy(Feed("9.9", "1", Row(0, "Kept news", "https://example.org/kept")));
    {
        // This server is destroyed at the end of the block, so its address points at a closed
        // port.
        LoopbackServer closed;
        Settings(closed.Url("/feed"), 1);
    }
    Run();
    EXPECT_TRUE(offers_.isEmpty());
    EXPECT_EQ(news_, kKeptNews);
    EXPECT_EQ(feedVersion_, QStringLiteral("9.9"));
}

TEST_F(UpdateCheckTest, OfflineWithoutAKeptCopyGivesNoNews) {
    // No kept file exists before the run, and none is created from the failed answer.
    server_.Serve("/feed", TServerReply::Error(500));
    Run();
    EXPECT_TRUE(offers_.isEmpty());
    EXPECT_TRUE(news_.isEmpty());
    EXPECT_FALSE(QFile::exists(Kept()));
}

// With the switch at 0 the check still reports the kept news and finishes, but opens no
// connection.
TEST_F(UpdateCheckTest, TurnedOffItMakesNoConnection) {
    KeepCopy(kKeptFeed);
    server_.Serve("/feed", TServerReply::Ok(kNewFeed));
    Settings(server_.Url("/feed"), 0);
    Run();
    // Let anything that was wrongly sent arrive before counting.
    QEventLoop loop;
    QTimer::singleShot(200ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server_.Connections(), 0);
    EXPECT_TRUE(offers_.isEmpty());
    EXPECT_EQ(news_, kKeptNews);
}

// The dropped link appears in the log, and the item without a url attribute keeps the error value
// as its link.
TEST_F(UpdateCheckTest, FeedLinksTheProgramMustNotOpenAreDropped) {
    server_.Serve("/feed", TServerReply::Ok(Feed("3.3", "3",
                                                 Row(0, "local", "file:///etc/passwd") +
                                                     "  <row1 info=\"no link\"/>\n" +
                                                     Row(2, "script", "javascript:alert(1)"))));
    Run();
    EXPECT_EQ(news_, (QList<TNewsItem>{{"local", ""}, {"no link", "error"}, {"script", ""}}));
    EXPECT_TRUE(Logged("file:///etc/passwd"));
}

// The check is released from its unique_ptr because the slot deletes it. Deleting it inside
// upgradeOffered must end it quietly: no newsReady afterwards, no second request for the kept
// copy, and the kept file untouched. The guard object ties the lambdas' connections to this scope.
TEST_F(UpdateCheckTest, AWindowClosingOnTheOfferEndsTheCheckQuietly) {
    KeepCopy(kKeptFeed);
    server_.Serve("/feed", TServerReply::Ok(kNewFeed));
    auto check = MakeCheck().release();
    QObject guard;
    bool offered = false;
    bool afterwards = false;
    QObject::connect(check, &TUpdateCheck::upgradeOffered, &guard, [&] {
        offered = true;
        delete check; // the window answered Yes and closed, taking the check with it
    });
    QObject::connect(check, &TUpdateCheck::newsReady, &guard, [&] { afterwards = true; });
    check->start(settings_);
    QEventLoop loop;
    QTimer poll;
    // Polling every 10 ms ends the loop soon after the offer. The 10 s timer ends it even if no
    // offer comes, and the assertion then fails.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (offered)
            loop.quit();
    });
    poll.start(10ms);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(offered);
    // A further 200 ms lets any late signal or request arrive before the counts are checked.
    QTimer::singleShot(200ms, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(afterwards);
    EXPECT_EQ(server_.Requests("/feed"), 1);
    EXPECT_EQ(ReadBytes(Kept()), kKeptFeed);
}

// The second answer stalls, so after the offer the refresh of the kept copy is still waiting. The
// check is destroyed at the end of the block, about 100 ms later, well before the 400 ms read
// timeout.
TEST_F(UpdateCheckTest, DestroyedWhileWaitingLeavesTheKeptCopy) {
    KeepCopy(kKeptFeed);
    server_.Serve("/feed",
                  {TServerReply::Ok(kNewFeed), TServerReply{TServerReply::Stall, 200, kNewFeed, {}, 0}});
    {
        auto check = MakeCheck();
        QSignalSpy offered(check.get(), &TUpdateCheck::upgradeOffered);
        check->start(settings_);
        ASSERT_TRUE(offered.wait(10000));
        QEventLoop loop;
        QTimer::singleShot(100ms, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(check->isRunning()); // the kept copy's download is hanging
    }
    // Destruction in the middle of a download leaves the kept file as it was and no part file
    // behind.
    EXPECT_EQ(ReadBytes(Kept()), kKeptFeed);
    EXPECT_TRUE(PartFiles(cache_).isEmpty());
}

// The static question texts take the product name and version as given and build the question and
// caption around them.
TEST(UpgradeQuestion, Texts) {
    EXPECT_EQ(TUpdateCheck::upgradeQuestionText(QStringLiteral("Kavlo MOV to MP4 Converter"),
                                                QStringLiteral("3.4")),
              QStringLiteral("Do you want to upgrade to Kavlo MOV to MP4 Converter 3.4 now?"));
    EXPECT_EQ(TUpdateCheck::upgradeQuestionCaption(),
              QStringLiteral("Warning - New Version Available for Download."));
}

} // namespace
