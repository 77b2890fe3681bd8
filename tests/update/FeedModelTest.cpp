/*
 * Tests the feed model's pure checks and its reader. CompareFeedVersion is driven by a table of
 * version pairs, and IsOpenableLink by a list of links around the length cap. ReadFeed runs
 * through a fixture that writes bytes into a temporary kavlonet.xml and parses it back. The
 * ReadFeed tests check three things together: the Usable flag, the items kept in row order, and
 * the Problems list, which holds one reason per rejected field or dropped link.
 */
#include "update/FeedModel.h"
#include "UpdateTestUtil.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

using namespace kavlo::update;
using namespace kavlo::test;

namespace {

// One row of the version table: the feed's version string, the program's version string, and the
// offer expected from comparing them.
struct VersionCase {
    const char* feed;
    const char* program;
    TVersionOffer expected;
};

class FeedVersion : public ::testing::TestWithParam<VersionCase> {};

// Both strings go through fromLatin1, so the table holds plain ASCII. The failure message quotes
// both strings with their spaces, since the spaces are part of what is tested.
TEST_P(FeedVersion, ComparesAsDecimalNumbers) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(CompareFeedVersion(QString::fromLatin1(c.feed), QString::fromLatin1(c.program)), c.expected)
        << '"' << c.feed << "\" against \"" << c.program << '"';
}

// Kept at namespace scope so the pointer from c_str() stays valid as long as the parameter table
// that holds it. A 3 followed by 40 fours is a well-formed decimal that the table still expects to
// be refused.
const std::string kLongVersion = "3." + std::string(40, '4');

// Versions compare as decimal numbers after trimming. 3.4 against 3.300 is 3.4 > 3.3, an offer,
// while 3.25 < 3.3 gives none. A comma, a second dot, inf, nan, a value past a double's range such
// as 1e400, or an over-long string all give NotANumber. So does a program version that is not a
// number.
INSTANTIATE_TEST_SUITE_P(
    Versions, FeedVersion,
    ::testing::Values(VersionCase{"3.4", " 3.300 ", TVersionOffer::Offer},
                      VersionCase{" 3.4 ", " 3.300 ", TVersionOffer::Offer},
                      VersionCase{"4", " 3.300 ", TVersionOffer::Offer},
                      VersionCase{"3.3", " 3.300 ", TVersionOffer::NoOffer},
                      VersionCase{"3.300", " 3.300 ", TVersionOffer::NoOffer},
                      VersionCase{"3.25", " 3.300 ", TVersionOffer::NoOffer}, // not "3.25 after 3.3"
                      VersionCase{"3.31", " 3.300 ", TVersionOffer::Offer},
                      VersionCase{"error", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"3,4", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"3.4.1", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"inf", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"nan", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"1e400", " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{kLongVersion.c_str(), " 3.300 ", TVersionOffer::NotANumber},
                      VersionCase{"3.4", " ver 1.10 ", TVersionOffer::NotANumber}));

// The cap is inclusive: longPath carries kMaxLinkLength letters after its prefix and is refused,
// while its first kMaxLinkLength characters are accepted. Only http and https, in any letter case,
// pass, and they need a host. A scheme-relative link, a bare path, an empty host or a space in the
// host is refused.
TEST(IsOpenableLink, OnlyWebAddressesOfSaneLength) {
    const QString longPath =
        QStringLiteral("https://example.org/") + QString(kMaxLinkLength, QLatin1Char('a'));
    const struct {
        QString link;
        bool openable;
    } cases[] = {
        {"http://example.org/news", true},
        {"https://example.org/news?id=3#top", true},
        {"HTTPS://Example.org/", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.org/", false},
        {"//example.org/news", false},
        {"/news", false},
        {"http:///news", false},
        {"http://exa mple.org/", false},
        {"error", false},
        {"", false},
        {longPath, false},
        {longPath.left(kMaxLinkLength), true},
    };
    // The message shows only 80 characters so that longPath does not flood the output.
    for (const auto& c : cases)
        EXPECT_EQ(IsOpenableLink(c.link), c.openable) << c.link.left(80).toStdString();
}

class ReadFeedTest : public ::testing::Test {
protected:
    // Every call writes over the same file in the fixture's folder, so a loop may call it once per
    // case.
    TFeedContent Read(const QByteArray& content) {
        const QString file = Q(dir_.Path("kavlonet.xml"));
        WriteBytes(file, content);
        return ReadFeed(file);
    }
    TempDir dir_;
};

// The version loses its surrounding spaces, and each row gives one item with its info text and
// url, in row order.
TEST_F(ReadFeedTest, ReadsVersionAndItems) {
    const TFeedContent feed =
        Read(Feed(" 3.4 ", "2",
                  Row(0, "First news", "https://example.org/1") + Row(1, "Second", "http://example.org/2")));
    EXPECT_TRUE(feed.Usable);
    EXPECT_EQ(feed.Version, QStringLiteral("3.4"));
    EXPECT_EQ(feed.Items, (QList<TNewsItem>{{"First news", "https://example.org/1"},
                                            {"Second", "http://example.org/2"}}));
    EXPECT_TRUE(feed.Problems.isEmpty());
}

// Any one bad field makes the whole feed unusable with no items, and the single problem names that
// field. A count must be a whole number, so 1.5 fails just like two or an empty string.
TEST_F(ReadFeedTest, ANonNumberCountOrVersionSkipsTheFeedWithAReason) {
    const QByteArray rows = Row(0, "news", "https://example.org/");
    for (const auto& [version, count, what] : {std::tuple{"3.4", "two", "count"},
                                               {"3.4", "", "count"},
                                               {"3.4", "1.5", "count"},
                                               {"three", "1", "version"},
                                               {"", "1", "version"}}) {
        const TFeedContent feed = Read(Feed(version, count, rows));
        EXPECT_FALSE(feed.Usable) << version << " / " << count;
        EXPECT_TRUE(feed.Items.isEmpty());
        ASSERT_EQ(feed.Problems.size(), 1);
        EXPECT_TRUE(feed.Problems[0].contains(QLatin1String(what))) << feed.Problems[0].toStdString();
    }
}

// The count only bounds which row numbers are looked for, from row0 up. A count of 0 or below
// reads nothing, and a gap does not stop the scan. A count too large for an int, or one carrying a
// sign and spaces, still counts as whole, so every present row is read.
TEST_F(ReadFeedTest, ReadsOnlyRowsPresentWhateverTheCount) {
    const QByteArray rows =
        Row(0, "a", "https://e.org/a") + Row(1, "b", "https://e.org/b") + Row(3, "d", "https://e.org/d");
    const struct {
        const char* count;
        QStringList texts;
    } cases[] = {
        {"0", {}},
        {"-3", {}},
        {"1", {"a"}},
        {"2", {"a", "b"}},
        {"3", {"a", "b"}}, // row2 is missing
        {"4", {"a", "b", "d"}},
        {"2147483648", {"a", "b", "d"}},
        {"99999999999999999999999999", {"a", "b", "d"}},
        {" +5 ", {"a", "b", "d"}},
    };
    for (const auto& c : cases) {
        const TFeedContent feed = Read(Feed("3.4", c.count, rows));
        ASSERT_TRUE(feed.Usable) << c.count;
        QStringList texts;
        for (const TNewsItem& item : feed.Items)
            texts << item.Text;
        EXPECT_EQ(texts, c.texts) << "count " << c.count;
    }
}

// Only a direct child named exactly rowN counts: the capitalised, zero-padded and nested elements
// are ignored. Of the two row1 elements only the first is read, and the missing row0 does not stop
// row1 being read.
TEST_F(ReadFeedTest, RowNamesMatchExactly) {
    const QByteArray rows =
        "<Row0 info=\"capital\" url=\"https://e.org/\"/><row01 info=\"padded\" url=\"https://e.org/\"/>"
        "<group><row0 info=\"nested\" url=\"https://e.org/\"/></group>" +
        Row(1, "real", "https://e.org/1") + Row(1, "duplicate", "https://e.org/2");
    const TFeedContent feed = Read(Feed("3.4", "5", rows));
    EXPECT_EQ(feed.Items, (QList<TNewsItem>{{"real", "https://e.org/1"}}));
}

// A refused link empties the url but keeps the item, and each of the three refusals adds one
// problem. A missing attribute reads as error, the value the reader gives for it, and adds no
// problem; that error value is not an openable link either.
TEST_F(ReadFeedTest, LinksTheProgramMustNotOpenAreDropped) {
    const QByteArray longLink = "https://example.org/" + QByteArray(3000, 'a');
    const QByteArray rows = Row(0, "script", "javascript:alert(document.cookie)") +
                            Row(1, "local", "file:///etc/passwd") + Row(2, "long", longLink) +
                            "  <row3 info=\"no link\"/>\n" + "  <row4 url=\"https://e.org/\"/>\n" +
                            Row(5, "fine", "https://e.org/5");
    const TFeedContent feed = Read(Feed("3.4", "6", rows));
    ASSERT_TRUE(feed.Usable);
    EXPECT_EQ(feed.Items, (QList<TNewsItem>{{"script", ""},
                                            {"local", ""},
                                            {"long", ""},
                                            {"no link", "error"}, // as the row reads; never opened either
                                            {"error", "https://e.org/"},
                                            {"fine", "https://e.org/5"}}));
    EXPECT_EQ(feed.Problems.size(), 3);
}

// Each document fails before any field is read: an empty one, an unclosed root, a row cut off at
// 80 bytes, a root name in lower case, and a document type declaring an entity even though its
// value would be a valid version.
TEST_F(ReadFeedTest, BrokenOrHostileDocumentsAreUnusable) {
    for (const QByteArray& content :
         {QByteArray(), QByteArray("<XMLPackage><count number=\"1\"/>"),
          Feed("3.4", "1", "<row0 info=\"x\"").left(80),
          QByteArray("<xmlpackage><count number=\"1\"/><videoversion number=\"3.4\"/></xmlpackage>"),
          QByteArray("<!DOCTYPE XMLPackage [<!ENTITY v \"3.4\">]><XMLPackage><count number=\"1\"/>"
                     "<videoversion number=\"&v;\"/></XMLPackage>")}) {
        const TFeedContent feed = Read(content);
        EXPECT_FALSE(feed.Usable) << content.left(60).toStdString();
        EXPECT_TRUE(feed.Items.isEmpty());
        EXPECT_FALSE(feed.Problems.isEmpty());
    }
}

} // namespace
