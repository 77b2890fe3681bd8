#pragma once
#include <QString>

#include <cstdint>

namespace kavlo {

// The source name the editing dialogs show: whole up to 50 characters, otherwise its first 44
// characters, "..", its extension and two spaces.
QString ShortSourceName(const QString& path);

// A duration in microseconds as whole seconds and milliseconds, "%d.%.3d" ("12.345").
QString SecondsText(int64_t us);

} // namespace kavlo
