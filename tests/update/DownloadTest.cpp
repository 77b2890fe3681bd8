/*
 * Runs DownloadToFile and TFeedDownload against a LoopbackServer that serves canned replies. A
 * successful download writes the body to the target, creating any missing folder, and leaves no
 * part files. Failures (HTTP errors, redirect loops or redirects to other schemes, stalls, slow
 * trickles, oversized or truncated bodies, non-web addresses, nothing listening) must return false
 * with a reason. They must also leave the previous target bytes and no part files behind.
 * TFeedDownload runs asynchronously: start() begins the download, finished(bool, QString) reports
 * the result, and the tests also cover its body check, destruction mid-download and restarting
 * from the finished handler.
 */
#include "LoopbackServer.h"
#include "UpdateTestUtil.h"
#include "core/TempDir.h"
#include "update/DownloadToFile.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kavlo::update;
using namespace kavlo::test;
using namespace std::chrono_literals;

namespace {

// Stands for the previously kept file; failure cases check it is byte-for-byte unchanged
// afterwards.
const QByteArray kKept = "<XMLPackage><count number=\"0\"/></XMLPackage>";

// Short limits keep the time-out cases quick; the limits themselves are what is tested.
TDownloadLimits QuickLimits() {
    // The read time-out (400 ms) bounds each silence, and the total time-out (1500 ms) bounds the
    // whole transfer.
    TDownloadLimits limits;
    limits.ReadTimeout = 400ms;
    limits.TotalTimeout = 1500ms;
    return limits;
}

TEST(DownloadToFile, WritesTheBodyAndLeavesNoTemporaryFile) {
    TempDir dir;
    LoopbackServer server;
    const QByteArray body = Feed("3.4", "1", Row(0, "news", "https://example.org/"));
    server.Serve("/feed", TServerReply::Ok(body));
    const QString target = Q(dir.Path("cache/kavlonet.xml")); // the folder is made on the way
    QString error;
    ASSERT_TRUE(DownloadToFile(server.Url("/feed"), target, QuickLimits(), &error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(target), body);
    // Part files are the temporary files used while downloading, and none may be left behind.
    EXPECT_TRUE(PartFiles(Q(dir.Path("cache"))).isEmpty());
}

TEST(DownloadToFile, FollowsRedirectsWithinTheLimit) {
    TempDir dir;
    LoopbackServer server;
    server.Serve("/old", TServerReply::MovedTo("/older"));
    // Two hops, first relative and then absolute, stay within the limit that RedirectLoop exceeds.
    server.Serve("/older", TServerReply::MovedTo(server.Url("/feed").toLatin1()));
    server.Serve("/feed", TServerReply::Ok(kKept + "new"));
    const QString target = Q(dir.Path("kavlonet.xml"));
    // The target already exists, so success must replace it.
    WriteBytes(target, kKept);
    QString error;
    ASSERT_TRUE(DownloadToFile(server.Url("/old"), target, QuickLimits(), &error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(target), kKept + "new");
}

// name becomes the test name through the lambda passed to INSTANTIATE_TEST_SUITE_P, and reason
// must appear in the error text.
struct FailureCase {
    const char* name;
    TServerReply reply;
    const char* reason; // a piece of the error text
};

class DownloadFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DownloadFailure, ReportsWhyAndKeepsThePreviousFile) {
    TempDir dir;
    LoopbackServer server;
    server.Serve("/feed", GetParam().reply);
    // Combined with RedirectLoop's reply for /feed, /feed and /away redirect to each other forever
    // until the limit stops them.
    server.Serve("/away", TServerReply::MovedTo("/feed"));
    const QString target = Q(dir.Path("kavlo.xml"));
    WriteBytes(target, kKept);
    QString error;
    EXPECT_FALSE(DownloadToFile(server.Url("/feed"), target, QuickLimits(), &error));
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().reason))) << error.toStdString();
    EXPECT_EQ(ReadBytes(target), kKept);
    EXPECT_TRUE(PartFiles(Q(dir.Root())).isEmpty());
}

const QByteArray kBody =
    Feed("3.4", "2", Row(0, "one", "https://a.example/") + Row(1, "two", "https://b.example/"));

// In the braced replies, the first field picks the server's behaviour. Trickle's last field, 50,
// pairs with its comment: each byte arrives well inside the 400 ms read time-out, while the whole
// body passes the 1500 ms total. Truncated is expected to mention the path /feed.
INSTANTIATE_TEST_SUITE_P(
    Server, DownloadFailure,
    ::testing::Values(FailureCase{"NotFound", TServerReply::Error(404), "HTTP 404"},
                      FailureCase{"ServerError", TServerReply::Error(500), "HTTP 500"},
                      FailureCase{"RedirectLoop", TServerReply::MovedTo("/away"), "More than 5 redirects"},
                      FailureCase{"RedirectToFile", TServerReply::MovedTo("file:///etc/passwd"),
                                  "not an http or https address"},
                      FailureCase{"RedirectToJavascript", TServerReply::MovedTo("javascript:alert(1)"),
                                  "not an http or https address"},
                      FailureCase{
                          "SilentAfterHalf", {TServerReply::Stall, 200, kBody, {}, 0}, "No data from"},
                      // Each byte comes well within the read time-out, the whole never does.
                      FailureCase{"Trickle", {TServerReply::Trickle, 200, kBody, {}, 50}, "took longer than"},
                      FailureCase{"DeclaredHuge", {TServerReply::Declared, 200, {}, {}, 0}, "more than the"},
                      FailureCase{"EndlessBody", {TServerReply::Endless, 200, {}, {}, 0}, "more than the"},
                      FailureCase{"Truncated", {TServerReply::Truncated, 200, kBody, {}, 0}, "/feed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadToFile, RefusesAHugeBodyWithoutReadingIt) {
    TempDir dir;
    LoopbackServer server;
    // The Declared reply announces a huge length; the test checks that the client gives up on that
    // header.
    server.Serve("/feed", TServerReply{TServerReply::Declared, 200, {}, {}, 0});
    EXPECT_FALSE(DownloadToFile(server.Url("/feed"), Q(dir.Path("kavlo.xml")), QuickLimits()));
    // The server offers 256 MB; the client hangs up on the declared length, long before that.
    EXPECT_LT(server.StreamedBytes(), 64LL * 1024 * 1024);
}

TEST(DownloadToFile, FetchesOnlyWebAddresses) {
    TempDir dir;
    const QString target = Q(dir.Path("kavlo.xml"));
    WriteBytes(target, kKept);
    for (const char* url :
         {"file:///etc/hostname", "ftp://127.0.0.1/feed", "javascript:alert(1)", "not a url", ""}) {
        QString error;
        EXPECT_FALSE(DownloadToFile(QString::fromLatin1(url), target, QuickLimits(), &error)) << url;
        EXPECT_TRUE(error.contains(QLatin1String("Only http and https")))
            << url << " " << error.toStdString();
    }
    EXPECT_EQ(ReadBytes(target), kKept);
}

TEST(DownloadToFile, FailsWhenNothingListens) {
    TempDir dir;
    QString url;
    {
        // The server is destroyed at the end of this block, so its address has no listener when
        // the download starts.
        LoopbackServer closed;
        url = closed.Url("/feed");
    }
    const QString target = Q(dir.Path("kavlo.xml"));
    WriteBytes(target, kKept);
    QString error;
    EXPECT_FALSE(DownloadToFile(url, target, QuickLimits(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(target), kKept);
}

TEST(TFeedDownload, ABodyCheckRefusalKeepsThePreviousFile) {
    TempDir dir;
    LoopbackServer server;
    server.Serve("/feed", TServerReply::Ok("<broken"));
    const QString target = Q(dir.Path("kavlo.xml"));
    WriteBytes(target, kKept);
    TFeedDownload download;
    QString checked;
    // The check receives the path of the downloaded body and a reason out-parameter. Returning
    // false rejects the body, so the target keeps its old bytes and the reason reaches finished().
    download.setBodyCheck([&](const QString& bodyFile, QString* reason) {
        checked = QString::fromLatin1(ReadBytes(bodyFile));
        *reason = QStringLiteral("not a feed");
        return false;
    });
    bool ok = true;
    QString error;
    QEventLoop loop;
    QObject::connect(&download, &TFeedDownload::finished, [&](bool r, const QString& e) {
        ok = r;
        error = e;
        loop.quit();
    });
    download.start(server.Url("/feed"), target);
    // start() returns before the transfer ends, so the result only arrives through finished()
    // while the loop runs.
    EXPECT_TRUE(download.isRunning());
    loop.exec();
    EXPECT_FALSE(ok);
    EXPECT_EQ(checked, QStringLiteral("<broken"));
    EXPECT_TRUE(error.contains(QLatin1String("not a feed"))) << error.toStdString();
    EXPECT_EQ(ReadBytes(target), kKept);
    EXPECT_TRUE(PartFiles(Q(dir.Root())).isEmpty());
}

TEST(TFeedDownload, DestroyedWhileWaitingCleansUp) {
    TempDir dir;
    LoopbackServer server;
    // The server stalls, so the download is still waiting when the object is destroyed.
    server.Serve("/feed", TServerReply{TServerReply::Stall, 200, kBody, {}, 0});
    const QString target = Q(dir.Path("kavlo.xml"));
    WriteBytes(target, kKept);
    {
        TFeedDownload download;
        bool finished = false;
        QObject::connect(&download, &TFeedDownload::finished, [&] { finished = true; });
        download.start(server.Url("/feed"), target);
        QEventLoop loop;
        QTimer::singleShot(100ms, &loop, &QEventLoop::quit);
        loop.exec();
        // Destroying the download must emit no finished() and must leave the old target and no
        // part files.
        EXPECT_FALSE(finished);
    }
    EXPECT_EQ(ReadBytes(target), kKept);
    EXPECT_TRUE(PartFiles(Q(dir.Root())).isEmpty());
}

} // namespace

namespace {

// The status failure is reported after the headers; a new start() from the finished() handler
// must not be ended by it.
TEST(TFeedDownload, CanStartAgainFromItsFinishedHandler) {
    TempDir dir;
    LoopbackServer server;
    server.Serve("/missing", TServerReply::Error(404));
    server.Serve("/feed", TServerReply::Ok(kKept));
    const QString target = Q(dir.Path("kavlo.xml"));
    TFeedDownload download;
    download.setLimits(QuickLimits());
    QList<bool> results;
    QEventLoop loop;
    // The first result (404) restarts the download from inside the handler. The second ends the
    // loop, and it must not be cut short by the first failure's clean-up.
    QObject::connect(&download, &TFeedDownload::finished, [&](bool ok) {
        results << ok;
        if (results.size() == 1)
            download.start(server.Url("/feed"), target);
        else
            loop.quit();
    });
    download.start(server.Url("/missing"), target);
    // A guard so a broken restart ends the test after 5 s instead of hanging it.
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(results, (QList<bool>{false, true}));
    EXPECT_EQ(ReadBytes(target), kKept);
}

} // namespace
