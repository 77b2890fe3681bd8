#include "ui/TSvgIconEngine.h"

#include "ui/Artwork.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

namespace kavlo::ui {

TSvgIconEngine::TSvgIconEngine(const QString& name) : name_(name) {}

void TSvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
    pm.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, pm);
}

QPixmap TSvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    if (size.isEmpty())
        return {};
    const bool styled = mode != QIcon::Normal && mode != QIcon::Active && qApp;
    // A disabled look follows the palette, so a skin change must not find the old one cached.
    const QString cacheKey = QStringLiteral("kavlo-art:%1:%2x%3:%4:%5:%6")
                                 .arg(name_)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(int(mode))
                                 .arg(int(state))
                                 .arg(styled ? QApplication::palette().color(QPalette::Window).rgb() : 0);
    QPixmap pm;
    if (QPixmapCache::find(cacheKey, &pm))
        return pm;
    pm = ArtPixmap(name_, size, 1.0);
    if (pm.isNull())
        return pm;
    // Disabled and selected looks come from the style, as for every other icon of the program.
    if (styled) {
        QStyleOption opt;
        opt.palette = QApplication::palette();
        pm = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
    }
    QPixmapCache::insert(cacheKey, pm);
    return pm;
}

QPixmap TSvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) {
    // size is already in device pixels; the caller sets the ratio on the result.
    Q_UNUSED(scale);
    return pixmap(size, mode, state);
}

QSize TSvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    return size;
}

QList<QSize> TSvgIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
}

QIconEngine* TSvgIconEngine::clone() const {
    return new TSvgIconEngine(name_);
}

QString TSvgIconEngine::key() const {
    return QStringLiteral("kavlo-svg");
}

QString TSvgIconEngine::iconName() {
    return name_;
}

bool TSvgIconEngine::isNull() {
    return !HasArt(name_);
}

} // namespace kavlo::ui
