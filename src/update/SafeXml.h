#pragma once
#include <QString>
#include <QXmlStreamReader>

#include <functional>

namespace kavlo::update {

// Larger feed files are refused unread: the real feed is a few kilobytes, and a cap keeps a
// hostile or broken server from filling memory or the disk.
inline constexpr qint64 kMaxFeedBytes = 1024 * 1024;

// Reads a whole XML file of at most kMaxFeedBytes and hands each start element, end element and
// piece of character data to onToken, with the depth of the element concerned (the document
// element is depth 1; character data carries the depth of the element it is in). The file must
// be well-formed to its end, so a value found early still fails when the document breaks later.
// Entities are refused outright, before any is expanded: internal ones can grow to gigabytes from
// a few hundred bytes, external ones would read local files or the network. Returns false with
// the reason in *error.
bool ScanXmlFile(const QString& file, const std::function<void(const QXmlStreamReader&, int depth)>& onToken,
                 QString* error);

} // namespace kavlo::update
