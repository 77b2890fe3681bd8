/*
 * Reads a capped file into memory and drives a QXmlStreamReader over it, keeping the element depth
 * itself. Each start, end and character token goes to the callback; any refused construct or parse
 * error ends the scan with a reason through Fail.
 */
#include "update/SafeXml.h"

#include <QFile>

namespace kavlo::update {

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool ScanXmlFile(const QString& file, const std::function<void(const QXmlStreamReader&, int depth)>& onToken,
                 QString* error) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("%1: %2").arg(file, in.errorString()));
    if (in.size() > kMaxFeedBytes)
        return Fail(error, QStringLiteral("%1: larger than %2 bytes").arg(file).arg(kMaxFeedBytes));
    // The size can change between the check and the read; read one byte past the cap to notice.
    const QByteArray data = in.read(kMaxFeedBytes + 1);
    if (data.size() > kMaxFeedBytes)
        return Fail(error, QStringLiteral("%1: larger than %2 bytes").arg(file).arg(kMaxFeedBytes));

    QXmlStreamReader xml(data);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Both the parsed declarations and the raw DTD text are checked, so an entity
            // declaration is refused even when the reader does not list it.
            if (!xml.entityDeclarations().isEmpty() || xml.text().contains(QLatin1String("<!ENTITY")))
                return Fail(error, QStringLiteral("%1: entity declarations are not accepted").arg(file));
            break;
        case QXmlStreamReader::EntityReference:
            return Fail(error, QStringLiteral("%1: unresolved entity '%2'").arg(file, xml.name()));
        case QXmlStreamReader::StartElement:
            // Depth rises before a start token and falls after an end token, so both tokens of one
            // element carry the same depth, e.g. 1 for the document element.
            onToken(xml, ++depth);
            break;
        case QXmlStreamReader::EndElement:
            onToken(xml, depth--);
            break;
        case QXmlStreamReader::Characters:
            onToken(xml, depth);
            break;
        default:
            break;
        }
    }
    // Errors are only checked after the loop, so callbacks may already have run for tokens before
    // the fault.
    if (xml.hasError())
        return Fail(error,
                    QStringLiteral("%1: line %2: %3").arg(file).arg(xml.lineNumber()).arg(xml.errorString()));
    return true;
}

} // namespace kavlo::update
