#include "ui/Artwork.h"

#include "ui/TSvgIconEngine.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace kavlo::ui {

QString ArtPath(const QString& name) {
    return QStringLiteral(":/kavlo/icons/%1.svg").arg(name);
}

bool HasArt(const QString& name) {
    // Names are plain words, so no name reaches the control pictures or outside the folder.
    const bool plain = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit() || c == QLatin1Char('-');
    });
    return plain && QFile::exists(ArtPath(name));
}

QIcon ArtIcon(const QString& name) {
    if (!HasArt(name))
        return {};
    return QIcon(new TSvgIconEngine(name));
}

QPixmap ArtPixmap(const QString& name, QSize logical, qreal devicePixelRatio) {
    if (logical.isEmpty() || devicePixelRatio <= 0 || !HasArt(name))
        return {};
    QSvgRenderer renderer(ArtPath(name));
    if (!renderer.isValid())
        return {};
    // Drawn straight at the device resolution: a 2x pixmap carries twice the detail, not a
    // blown-up 1x one.
    const QSize pixels = (QSizeF(logical) * devicePixelRatio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

} // namespace kavlo::ui
