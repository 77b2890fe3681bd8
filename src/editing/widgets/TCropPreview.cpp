/*
 * Holds the newest frame from the player's video thread and paints it, aspect-fitted, on a light
 * blue field. Take copies a frame into lastHookedFrame_ under frameMutex_ and marks it fresh.
 * Refresh, run from the owner's timer on the main thread, turns a fresh frame into image_ and
 * repaints, while Show sets image_ directly. Clear empties both the buffer and image_. Drawing
 * reads image_ only, so the video thread never touches the QImage.
 */
#include "editing/widgets/TCropPreview.h"

#include <QPainter>

namespace kavlo {

namespace {
const QColor kPreviewBlue(166, 202, 240);
constexpr int kDesignWidth = 370;
constexpr int kDesignHeight = 253;

// Wraps the bitmap's bytes as BGR888 without copying them, then copy() makes the QImage own its
// pixels, so a later Take that overwrites the buffer cannot change a picture already shown. An
// empty bitmap gives a null image, which paints as the blue field alone.
QImage ImageOf(const Bitmap24& frame) {
    if (frame.Empty())
        return {};
    return QImage(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888).copy();
}
} // namespace

TCropPreview::TCropPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("imgPreview");
    setMinimumSize(kDesignWidth, kDesignHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt may skip clearing the background because paintEvent fills the whole rect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCropPreview::Take(const Bitmap24& frame) {
    std::lock_guard<std::mutex> lock(frameMutex_);
    // The copy is bounded by the smaller of the two byte sizes, so the buffer is never written
    // past its end.
    lastHookedFrame_.SetSize(frame.Width(), frame.Height());
    std::copy_n(frame.Bits(), std::min(frame.ByteSize(), lastHookedFrame_.ByteSize()),
                lastHookedFrame_.Bits());
    fresh_ = true;
}

// The conversion runs under the lock, so Take cannot overwrite the buffer halfway through it.
// update() runs after the lock is released.
void TCropPreview::Refresh() {
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        if (!fresh_)
            return;
        fresh_ = false;
        image_ = ImageOf(lastHookedFrame_);
    }
    update();
}

void TCropPreview::Show(const Bitmap24& frame) {
    image_ = ImageOf(frame);
    update();
}

void TCropPreview::Clear() {
    {
        std::lock_guard<std::mutex> lock(frameMutex_);
        // Emptying the buffer and fresh_ keeps a Refresh that follows from bringing back a frame
        // of the file shown before.
        lastHookedFrame_.SetSize(0, 0);
        fresh_ = false;
    }
    image_ = QImage();
    update();
}

TCropRect TCropPreview::PictureArea(int sourceWidth, int sourceHeight) const {
    return FittedPictureArea(sourceWidth, sourceHeight, {0, 0, width(), height()});
}

TCropRect TCropPreview::DesignArea(int sourceWidth, int sourceHeight) {
    return FittedPictureArea(sourceWidth, sourceHeight, {0, 0, kDesignWidth, kDesignHeight});
}

QSize TCropPreview::sizeHint() const {
    return {kDesignWidth, kDesignHeight};
}

void TCropPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

void TCropPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPreviewBlue);
    if (image_.isNull())
        return;
    // Fitted to the widget's current size on every paint, so a resized dialog redraws the frame at
    // the new scale.
    const TCropRect fit = FitRect(image_.width(), image_.height(), {0, 0, width(), height()});
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(fit.Left, fit.Top, fit.Width, fit.Height), image_);
}

} // namespace kavlo
