#pragma once
// The news-feed check the fuzz target runs on every input and the update tests replay on the
// kept reproducers. The input is the feed file as a server (or whoever answers in its place)
// sends it. Checked: a usable feed has a version that compares as a number and the one the
// reader finds; it has no more items than its count; every link is one the program may open,
// empty (refused) or "error" (missing).
#include "update/FeedModel.h"
#include "update/ReadXmlValue.h"

#include <QString>

#include <string>

namespace kavlo::fuzz {

// Empty when the file passes, else what went wrong.
inline std::string FeedProblem(const QString& file) {
    using namespace update;
    // The element-text form of the reader and a path deeper than the feed uses.
    ReadXmlValue(file, QStringLiteral("XMLPackage.row0"), QString());
    ReadXmlValue(file, QStringLiteral("XMLPackage/row1/a/b"), QStringLiteral(" info "), QLatin1Char('/'));

    const TFeedContent feed = ReadFeed(file);
    if (!feed.Usable) {
        if (feed.Problems.isEmpty())
            return "unusable without a reason";
        return {};
    }
    const QString version =
        ReadXmlValue(file, QStringLiteral("XMLPackage.videoversion"), QStringLiteral("number"));
    if (feed.Version != version.trimmed())
        return "version differs from the reader's";
    if (CompareFeedVersion(feed.Version, QStringLiteral("3.3")) == TVersionOffer::NotANumber)
        return "usable feed with a version that is not a number";
    const QString count = ReadXmlValue(file, QStringLiteral("XMLPackage.count"), QStringLiteral("number"));
    bool ok = false;
    const qint64 n = count.trimmed().toLongLong(&ok);
    if (ok && feed.Items.size() > n)
        return "more items than the count";
    for (const TNewsItem& item : feed.Items)
        if (!item.Link.isEmpty() && item.Link != QLatin1String(kXmlError) && !IsOpenableLink(item.Link))
            return "a link the program must not open: " + item.Link.toStdString();
    return {};
}

} // namespace kavlo::fuzz
