#pragma once
#include <QIconEngine>
#include <QString>

namespace kavlo::ui {

// Draws an icon from one of the program's SVG drawings at exactly the pixel size asked for, so
// icons stay sharp at every size and screen scale without depending on an icon plugin.
class TSvgIconEngine : public QIconEngine {
public:
    explicit TSvgIconEngine(const QString& name);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QString iconName() override;
    bool isNull() override;

private:
    QString name_;
};

} // namespace kavlo::ui
