#pragma once
#include <QChar>
#include <QString>

namespace kavlo::update {

// What every failed read gives: a missing, unreadable, oversized or malformed file, a document
// with entities, or a missing attribute.
inline constexpr const char* kXmlError = "error";

// A value from an XML file by a path of element names, e.g. "XMLPackage.count". The first
// segment must name the document element and each further one the first child element of that
// name; names match exactly, case included. When the path leads nowhere the result is empty.
// On the element found, the result is the attribute attribute (blanks around the name trimmed)
// or, when no attribute is named, the element's text.
QString ReadXmlValue(const QString& file, const QString& path, const QString& attribute,
                     QChar separator = QLatin1Char('.'));

} // namespace kavlo::update
