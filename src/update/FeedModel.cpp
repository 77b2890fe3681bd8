/*
 * Turns a feed file into a TFeedContent. ReadFeed takes the count and version through ReadXmlValue
 * and checks them with ReadCount and ReadDecimal. It then gathers the row elements with ReadRows
 * in one ScanXmlFile pass and keeps those whose index lies below the count, filtering their links
 * through IsOpenableLink. CompareFeedVersion uses the same decimal reading to weigh a feed version
 * against the program's.
 */
#include "update/FeedModel.h"

#include "core/TextUtils.h"
#include "update/ReadXmlValue.h"
#include "update/SafeXml.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>
#include <map>

namespace kavlo::update {

namespace {

bool ReadDecimal(const QString& text, double& value) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > kMaxVersionLength)
        return false;
    double v = 0;
    // The isfinite check keeps NaN and infinities out: a NaN would never compare greater in
    // CompareFeedVersion, and an infinity always would.
    if (!TryParseDouble(t.toStdString(), v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// A whole number of any length; one too large for 64 bits is treated as the largest, which reads
// every row present just the same.
bool ReadCount(const QString& text, qint64& count) {
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)(\\d+)\\s*$"));
    const QRegularExpressionMatch m = wholeNumber.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    // The pattern already guarantees digits, so toLongLong fails only on overflow:
    // "99999999999999999999" reads as the largest qint64, and "-99999999999999999999" reads as -1,
    // which ReadFeed treats as no rows.
    const qint64 magnitude = m.captured(2).toLongLong(&ok);
    const bool negative = m.captured(1) == QLatin1String("-");
    if (!ok)
        count = negative ? -1 : std::numeric_limits<qint64>::max();
    else
        count = negative ? -magnitude : magnitude;
    return true;
}

// The index of a row element name: "row" followed by i as IntToStr writes it ("row0", "row12";
// never "row01" or "row+1").
qint64 RowIndex(QStringView name) {
    // "row" plus 1 to 19 digits; 19 digits is the most a qint64 can take, and toLongLong still
    // refuses values above its maximum.
    if (!name.startsWith(QLatin1String("row")) || name.size() < 4 || name.size() > 22)
        return -1;
    const QStringView digits = name.mid(3);
    if (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        return -1;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    bool ok = false;
    const qint64 index = digits.toLongLong(&ok);
    return ok ? index : -1;
}

QString AttributeOrError(const QXmlStreamAttributes& attributes, const char* name) {
    const QLatin1String key(name);
    return attributes.hasAttribute(key) ? attributes.value(key).toString() : QString::fromLatin1(kXmlError);
}

// Every row element under the document element, the first of each index only, in one reading
// of the file (a row at a time through ReadXmlValue would read a large feed thousands of times).
std::map<qint64, TNewsItem> ReadRows(const QString& file) {
    std::map<qint64, TNewsItem> rows;
    bool rootMatches = false;
    auto onToken = [&](const QXmlStreamReader& xml, int depth) {
        if (!xml.isStartElement())
            return;
        // Depth 1 is the document element; rootMatches remembers whether it is XMLPackage, and
        // only its direct children at depth 2 are taken as rows.
        if (depth == 1)
            rootMatches = xml.qualifiedName() == QLatin1String("XMLPackage");
        if (depth != 2 || !rootMatches)
            return;
        const qint64 index = RowIndex(xml.qualifiedName());
        // A repeated index keeps the first element's values. std::map keeps rows ordered by index,
        // which ReadFeed relies on to stop at the count.
        if (index >= 0 && rows.find(index) == rows.end())
            rows[index] = {AttributeOrError(xml.attributes(), "info"),
                           AttributeOrError(xml.attributes(), "url")};
    };
    // A scan failure anywhere discards every row, even those read before the error.
    if (!ScanXmlFile(file, onToken, nullptr))
        rows.clear();
    return rows;
}

} // namespace

TVersionOffer CompareFeedVersion(const QString& feedVersion, const QString& programVersion) {
    double feed = 0, program = 0;
    if (!ReadDecimal(feedVersion, feed) || !ReadDecimal(programVersion, program))
        return TVersionOffer::NotANumber;
    return feed > program ? TVersionOffer::Offer : TVersionOffer::NoOffer;
}

bool IsOpenableLink(const QString& link) {
    if (link.isEmpty() || link.size() > kMaxLinkLength)
        return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

TFeedContent ReadFeed(const QString& file) {
    TFeedContent feed;
    const QString countText =
        ReadXmlValue(file, QStringLiteral("XMLPackage.count"), QStringLiteral("number"));
    const QString version =
        ReadXmlValue(file, QStringLiteral("XMLPackage.videoversion"), QStringLiteral("number"));
    qint64 count = 0;
    double number = 0;
    // Both checks run before the early return, so Problems names every bad field at once.
    if (!ReadCount(countText, count))
        feed.Problems << QStringLiteral("%1: the news count \"%2\" is not a whole number")
                             .arg(file, countText.left(40));
    if (!ReadDecimal(version, number))
        feed.Problems << QStringLiteral("%1: the version \"%2\" is not a number").arg(file, version.left(40));
    if (!feed.Problems.isEmpty())
        return feed;
    feed.Usable = true;
    feed.Version = version.trimmed();
    // A zero or negative count, including -1 from an overflowing negative one, gives a usable feed
    // without items.
    if (count <= 0)
        return feed;

    for (auto& [index, item] : ReadRows(file)) {
        // Rows arrive in ascending index order, so the first index at or past the count ends the
        // loop: count 3 with row0, row2 and row5 reads row0 and row2.
        if (index >= count)
            break;
        // A link reading kXmlError (missing attribute) is kept as it is; any other link failing
        // IsOpenableLink is logged and emptied, but its item is still added.
        if (item.Link != QLatin1String(kXmlError) && !IsOpenableLink(item.Link)) {
            feed.Problems << QStringLiteral("%1: row%2: the link \"%3\" is refused")
                                 .arg(file)
                                 .arg(index)
                                 .arg(item.Link.left(60));
            item.Link.clear();
        }
        feed.Items.append(item);
    }
    return feed;
}

} // namespace kavlo::update
