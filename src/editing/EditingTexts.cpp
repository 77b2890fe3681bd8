/*
 * Builds two display strings for the editing dialogs: a shortened source path that keeps its
 * extension, and a non-negative microsecond count shown as seconds with milliseconds.
 */
#include "editing/EditingTexts.h"

#include <QFileInfo>

namespace kavlo {

QString ShortSourceName(const QString& path) {
    if (path.size() <= 50)
        return path;
    const QString suffix = QFileInfo(path).suffix();
    return path.left(44) + ".." + (suffix.isEmpty() ? QString() : "." + suffix) + "  ";
}

QString SecondsText(int64_t us) {
    if (us < 0)
        us = 0;
    return QString::asprintf("%lld.%.3lld", static_cast<long long>(us / 1000000),
                             static_cast<long long>((us / 1000) % 1000));
}

} // namespace kavlo
