#pragma once
#include <QList>
#include <QMetaType>
#include <QString>

namespace kavlo::update {

// One news item of the feed: the text the progress window rotates and the link it opens on a
// click. The link is kept as the feed gave it only when the program may open it (see
// IsOpenableLink); a row without a link reads "error", one with a refused link reads empty.
struct TNewsItem {
    QString Text;
    QString Link;

    bool operator==(const TNewsItem&) const = default;
};

} // namespace kavlo::update

Q_DECLARE_METATYPE(kavlo::update::TNewsItem)
