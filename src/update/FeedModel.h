#pragma once
#include "update/TNewsItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kavlo::update {

// Both live in the cache folder: the fresh download, and the copy kept for starts without a
// connection. The kept copy is only ever replaced by a feed that reads as usable.
inline constexpr const char* kFeedFileName = "kavlonet.xml";
inline constexpr const char* kKeptFeedFileName = "kavlo.xml";

// Longer links are refused: no real page needs them, and a link is shown and handed to the
// desktop's browser.
inline constexpr int kMaxLinkLength = 2048;
// A version text longer than this is not a version; it would end up in the upgrade question.
inline constexpr int kMaxVersionLength = 32;

enum class TVersionOffer { Offer, NoOffer, NotANumber };

// Whether the feed announces a newer program: both texts read as decimal numbers with "."
// (blanks around them allowed), so feed "3.4" is newer than " 3.300 " and "3.25" is not.
// NotANumber when either text is not a finite decimal number of sane length.
TVersionOffer CompareFeedVersion(const QString& feedVersion, const QString& programVersion);

// Whether the program may open a link from the feed: an absolute http or https address with a
// host, no longer than kMaxLinkLength. Anything else (javascript:, file:, data:, a relative or
// malformed address) is never opened.
bool IsOpenableLink(const QString& link);

// What one feed file holds. Usable when its count is a whole number and its version a number;
// an unusable feed offers nothing and gives no news, and Problems says why, for the log (a
// broken feed is the maker's fault, not the user's, so it never reaches a message box).
struct TFeedContent {
    bool Usable = false;
    QString Version; // as the feed gives it, blanks trimmed
    QList<TNewsItem> Items;
    QStringList Problems;
};

// Reads count, version and news items. Item i comes from element "row" + i for i below the
// count, as far as such rows exist: a count beyond the rows present, however large, reads only
// those present. A missing "info" or "url" attribute reads "error", a link the program must not
// open reads empty (and is logged).
TFeedContent ReadFeed(const QString& file);

} // namespace kavlo::update
