/*
 * Finds one value by streaming the file once through ScanXmlFile and tracking, for each open
 * depth, whether that element lies on the chosen path. Under a chosen parent, the first element
 * matching the segment is taken, and the final one yields its attribute or its text.
 */
#include "update/ReadXmlValue.h"

#include "update/SafeXml.h"

#include <QStringList>
#include <vector>

namespace kavlo::update {

QString ReadXmlValue(const QString& file, const QString& path, const QString& attribute, QChar separator) {
    const QStringList segments = path.split(separator);
    const QString attributeName = attribute.trimmed();

    // onPath[d] tells whether the open element at depth d is the one the path chose at that
    // level; found[i] whether segment i has had its element (only the first one counts).
    std::vector<bool> onPath(1, true);
    std::vector<bool> found(segments.size(), false);
    bool finalFound = false;
    bool finalOpen = false;
    QString value;

    auto onToken = [&](const QXmlStreamReader& xml, int depth) {
        if (xml.isStartElement()) {
            const qsizetype index = depth - 1;
            // onPath[depth - 1] always exists because each start resizes to depth + 1 and each end
            // back to depth. onPath[0] is true, so the document element is tested against the
            // first segment.
            const bool parentOnPath = onPath[depth - 1];
            const bool chosen = parentOnPath && index < segments.size() && !found[index] &&
                                xml.qualifiedName() == segments[index];
            if (chosen)
                found[index] = true;
            onPath.resize(depth + 1);
            onPath[depth] = chosen;
            if (chosen && index == segments.size() - 1) {
                finalFound = true;
                if (!attributeName.isEmpty()) {
                    value = xml.attributes().hasAttribute(attributeName)
                                ? xml.attributes().value(attributeName).toString()
                                : QString::fromLatin1(kXmlError);
                } else {
                    finalOpen = true;
                }
            }
        } else if (xml.isEndElement()) {
            // Text collection ends at the final element's own end tag, at depth equal to the
            // segment count; text of its nested children before that is added too.
            if (finalOpen && onPath[depth] && depth == segments.size())
                finalOpen = false;
            onPath.resize(depth);
        } else if (finalOpen && xml.isCharacters()) {
            value += xml.text();
        }
    };
    // A malformed file gives kXmlError even when the value was already found.
    if (!ScanXmlFile(file, onToken, nullptr))
        return QString::fromLatin1(kXmlError);
    return finalFound ? value : QString();
}

} // namespace kavlo::update
