#include "app/WindowPlacement.h"

#include <QStringList>

#include <algorithm>

namespace kavlo {

QString PlacementKey(const QString& screenName, const QSize& screenSize) {
    // The key must survive the ini file's own syntax: no "=", no brackets, no line breaks.
    QString name = screenName.isEmpty() ? QStringLiteral("screen") : screenName;
    for (QChar& c : name)
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c.isSpace() ||
            c == QLatin1Char(';'))
            c = QLatin1Char('_');
    return QStringLiteral("Window_%1_%2x%3").arg(name).arg(screenSize.width()).arg(screenSize.height());
}

QString PlacementText(const TWindowPlacement& p) {
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(p.Normal.x())
        .arg(p.Normal.y())
        .arg(p.Normal.width())
        .arg(p.Normal.height())
        .arg(p.Maximized ? 1 : 0);
}

TWindowPlacement ParsePlacement(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 5)
        return {};
    int v[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    if (v[2] <= 0 || v[3] <= 0 || (v[4] != 0 && v[4] != 1))
        return {};
    return {QRect(v[0], v[1], v[2], v[3]), v[4] == 1};
}

QRect PlacedGeometry(const QRect& stored, const QRect& available, const QSize& preferred, const QSize& minimum) {
    if (!available.isValid())
        return stored.isValid() ? stored : QRect(QPoint(0, 0), preferred.expandedTo(minimum));
    QSize size = stored.isValid() ? stored.size() : preferred;
    size = size.boundedTo(available.size()).expandedTo(minimum);
    QPoint at = stored.isValid() ? stored.topLeft()
                                 : available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                                                (available.height() - size.height()) / 2);
    // Fully on the area; when the window is larger than the area its top left stays visible, so
    // the title bar can still be grabbed.
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - size.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - size.height())));
    return QRect(at, size);
}

} // namespace kavlo
