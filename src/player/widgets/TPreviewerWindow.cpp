/*
 * A stay-on-top tool window that shows each picture handed to SetPicture at one picture pixel per
 * device pixel, with the client area sized to the picture. It is centred on the primary screen for
 * the first picture only, and pressing anywhere in it drags it. Closing it stores true in a flag
 * shared with its creator, and the window then deletes itself.
 */
#include "player/widgets/TPreviewerWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace kavlo {

TPreviewerWindow::TPreviewerWindow(std::shared_ptr<std::atomic<bool>> closed)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), closed_(std::move(closed)) {
    setObjectName("previewerWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    // paintEvent fills the whole rectangle, so no background needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A tool window should not take the focus from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TPreviewerWindow::SetPicture(const QImage& image, const QString& caption) {
    image_ = image;
    // One picture pixel on one screen pixel: sharp on a scaled screen too.
    image_.setDevicePixelRatio(devicePixelRatioF());
    setWindowTitle(caption);
    const QSize size = image_.deviceIndependentSize().toSize();
    // The size is fixed again only when it changed, so a run of same-sized pictures does not
    // relayout.
    if (this->size() != size)
        setFixedSize(size);
    // Only the first picture centres the window; later ones leave it where the user dragged it.
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    if (!isVisible())
        show();
    update();
}

void TPreviewerWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPoint(0, 0), image_);
}

void TPreviewerWindow::closeEvent(QCloseEvent* event) {
    // Sets the shared flag before the base handler closes the window, which WA_DeleteOnClose then
    // deletes.
    closed_->store(true);
    QWidget::closeEvent(event);
}

void TPreviewerWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void TPreviewerWindow::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

} // namespace kavlo
