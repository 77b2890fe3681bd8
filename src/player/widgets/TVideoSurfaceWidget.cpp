#include "player/widgets/TVideoSurfaceWidget.h"

#include "player/widgets/PictureFit.h"
#include "player/widgets/PictureShrink.h"

#include <QEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kavlo {

namespace {

// Rows handed to the scaler start on this boundary, which its vector code prefers.
constexpr int kRowAlign = 32;

int AlignedRow(int bytes) {
    return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

} // namespace

TVideoSurfaceWidget::TVideoSurfaceWidget(QWidget* parent) : QWidget(parent) {
    // Every paint covers the whole area, bars included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(16, 16);
    converter_ = std::thread([this] { ConverterLoop(); });
}

TVideoSurfaceWidget::~TVideoSurfaceWidget() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        quit_ = true;
    }
    convertWanted_.notify_one();
    converter_.join();
}

void TVideoSurfaceWidget::RequestConversion() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        convertPending_ = true;
    }
    convertWanted_.notify_one();
}

void TVideoSurfaceWidget::ConverterLoop() {
    std::unique_lock<std::mutex> lock(sourceMutex_);
    for (;;) {
        convertWanted_.wait(lock, [this] { return convertPending_ || quit_; });
        if (quit_)
            return;
        convertPending_ = false;
        if (!hasSource_)
            continue;
        // Several pictures may have come meanwhile: only the newest is converted. It is taken
        // over whole, so the player's next picture can be kept while this one converts instead
        // of waiting for it.
        if (sourceFresh_) {
            std::swap(source_, taken_);
            sourceFresh_ = false;
            // What came back is only kept for its buffers; the player's pixels are let go.
            source_.held.reset();
        }
        const uint64_t generation = sourceGeneration_;
        lock.unlock();
        ConvertTaken(generation);
        ScheduleUpdate();
        lock.lock();
    }
}

QSize TVideoSurfaceWidget::DeviceSize() const {
    const qreal dpr = devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(width() * dpr)), static_cast<int>(std::lround(height() * dpr)));
}

void TVideoSurfaceWidget::StoreDeviceSize() {
    const QSize size = DeviceSize();
    deviceWidth_.store(size.width());
    deviceHeight_.store(size.height());
}

void TVideoSurfaceWidget::ClientSize(int& width, int& height) const {
    width = deviceWidth_.load();
    height = deviceHeight_.load();
}

bool TVideoSurfaceWidget::HasPicture() const {
    std::lock_guard<std::mutex> lock(imageMutex_);
    return !image_.isNull();
}

QString TVideoSurfaceWidget::Message() const {
    std::lock_guard<std::mutex> lock(imageMutex_);
    return message_;
}

void TVideoSurfaceWidget::SetFollower(TVideoSurfaceWidget* follower) {
    std::lock_guard<std::mutex> lock(followerMutex_);
    follower_ = follower;
    if (!follower_)
        return;
    // A paused player sends nothing new: the follower starts with the picture on show here.
    std::unique_lock<std::mutex> sourceLock(sourceMutex_);
    if (!hasSource_)
        return;
    const TSource& latest = LatestLocked();
    TVideoPicture picture;
    picture.format = latest.format;
    picture.width = latest.width;
    picture.height = latest.height;
    picture.fullRange = latest.fullRange;
    picture.aspectRatio = latest.aspect;
    picture.pts = latest.pts;
    for (int p = 0; p < 3; ++p) {
        picture.data[p] = latest.data[p];
        picture.linesize[p] = latest.linesize[p];
    }
    picture.pixels = latest.held;
    follower_->ShowPicture(picture);
}

double TVideoSurfaceWidget::PictureAspect() const {
    std::lock_guard<std::mutex> lock(sourceMutex_);
    return hasSource_ ? LatestLocked().aspect : 0.0;
}

void TVideoSurfaceWidget::KeepSource(const TVideoPicture& picture) {
    TSource& s = source_;
    s.format = picture.format;
    s.width = picture.width;
    s.height = picture.height;
    s.fullRange = picture.fullRange;
    s.aspect = picture.aspectRatio > 0 ? picture.aspectRatio
                                       : static_cast<double>(picture.width) / std::max(1, picture.height);
    s.pts = picture.pts;
    const int planeCount = picture.format == TVideoPicture::pfBGR24 ? 1 : 3;
    s.held = picture.pixels;
    for (int p = 0; p < 3; ++p) {
        if (p >= planeCount || s.held) {
            s.planes[p].clear();
            s.data[p] = p < planeCount ? picture.data[p] : nullptr;
            s.linesize[p] = p < planeCount ? picture.linesize[p] : 0;
            continue;
        }
        const bool chroma = p > 0;
        const int rowBytes = picture.format == TVideoPicture::pfBGR24
                                 ? picture.width * 3
                                 : (chroma ? (picture.width + 1) / 2 : picture.width);
        const int rows = chroma ? (picture.height + 1) / 2 : picture.height;
        s.linesize[p] = AlignedRow(rowBytes);
        s.planes[p].resize(static_cast<size_t>(s.linesize[p]) * rows);
        for (int y = 0; y < rows; ++y)
            std::memcpy(s.planes[p].data() + static_cast<size_t>(y) * s.linesize[p],
                        picture.data[p] + static_cast<ptrdiff_t>(y) * picture.linesize[p], rowBytes);
        s.data[p] = s.planes[p].data();
    }
    hasSource_ = true;
    sourceFresh_ = true;
}

const TVideoSurfaceWidget::TSource& TVideoSurfaceWidget::LatestLocked() const {
    return sourceFresh_ ? source_ : taken_;
}

void TVideoSurfaceWidget::DropSourceLocked() {
    hasSource_ = false;
    sourceFresh_ = false;
    ++sourceGeneration_;
    // The player's pixels are let go now; the converter's last picture goes with its next one.
    source_.held.reset();
}

QImage TVideoSurfaceWidget::ToImage(const Bitmap24& bitmap) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* src = bitmap.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x)
            dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
    }
    return image;
}

void TVideoSurfaceWidget::ConvertTaken(uint64_t generation) {
    const TSource& source = taken_;
    const int areaWidth = deviceWidth_.load();
    const int areaHeight = deviceHeight_.load();
    if (areaWidth <= 0 || areaHeight <= 0)
        return;
    const TFitRect fit = FitPicture(source.aspect, areaWidth, areaHeight);
    AVPixelFormat format = AV_PIX_FMT_BGR24;
    if (source.format == TVideoPicture::pfYUV420P)
        format = source.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    const uint8_t* data[4] = {source.data[0], source.data[1], source.data[2], nullptr};
    int linesize[4] = {source.linesize[0], source.linesize[1], source.linesize[2], 0};
    int width = source.width;
    int height = source.height;
    // The scaler takes packed RGB through a slow path that works on every source pixel: a
    // full-size picture (the effects preview) shrunk into a panel cost several times its decoding.
    // Averaging it down first by a whole factor leaves the scaler a picture near the size shown.
    // Decoded pictures go through the scaler's vector path, which is as fast on its own.
    const int factor = ShrinkFactor(width, height, fit.width, fit.height);
    if (format == AV_PIX_FMT_BGR24 && factor > 1) {
        ShrinkPlane(data[0], linesize[0], width, height, 3, factor, shrunk_);
        data[0] = shrunk_.pixels.data();
        linesize[0] = shrunk_.stride;
        width = shrunk_.width;
        height = shrunk_.height;
    }
    if (!rgb_.ToBitmap(data, linesize, width, height, format, fit.width, fit.height))
        return;
    QImage image = ToImage(rgb_.Bitmap());
    {
        // Cleared, or given a message or a visualisation, while it converted: it is not shown.
        std::lock_guard<std::mutex> sourceLock(sourceMutex_);
        if (!hasSource_ || generation != sourceGeneration_)
            return;
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = std::move(image);
        imageRect_ = QRect(fit.x, fit.y, fit.width, fit.height);
        imagePts_ = source.pts;
        message_.clear();
    }
    conversions_.fetch_add(1);
}

void TVideoSurfaceWidget::ShowPicture(const TVideoPicture& picture) {
    if (picture.width > 0 && picture.height > 0 && picture.data[0]) {
        {
            std::lock_guard<std::mutex> lock(sourceMutex_);
            KeepSource(picture);
            convertPending_ = true;
        }
        convertWanted_.notify_one();
    }
    std::lock_guard<std::mutex> lock(followerMutex_);
    if (follower_)
        follower_->ShowPicture(picture);
}

void TVideoSurfaceWidget::ShowVisualization(const Bitmap24& image) {
    if (!image.Empty()) {
        QImage converted = ToImage(image);
        {
            std::lock_guard<std::mutex> lock(sourceMutex_);
            DropSourceLocked();
        }
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = std::move(converted);
        imageRect_ = QRect(0, 0, deviceWidth_.load(), deviceHeight_.load());
        imagePts_ = INT64_MIN;
        message_.clear();
    }
    ScheduleUpdate();
    std::lock_guard<std::mutex> lock(followerMutex_);
    if (follower_)
        follower_->ShowVisualization(image);
}

void TVideoSurfaceWidget::Clear() {
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        DropSourceLocked();
    }
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = QImage();
        imagePts_ = INT64_MIN;
        message_.clear();
    }
    ScheduleUpdate();
    std::lock_guard<std::mutex> lock(followerMutex_);
    if (follower_)
        follower_->Clear();
}

void TVideoSurfaceWidget::ShowMessage(const QString& text) {
    {
        std::lock_guard<std::mutex> lock(sourceMutex_);
        DropSourceLocked();
    }
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        image_ = QImage();
        imagePts_ = INT64_MIN;
        message_ = text;
    }
    update();
}

void TVideoSurfaceWidget::ScheduleUpdate() {
    // One queued repaint at a time: a busy main thread sees the newest picture, not a backlog.
    if (updatePending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_.store(false);
            update();
        },
        Qt::QueuedConnection);
}

void TVideoSurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    StoreDeviceSize();
    RequestConversion();
}

void TVideoSurfaceWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

void TVideoSurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TVideoSurfaceWidget::paintEvent(QPaintEvent*) {
    // The widget may have moved to a screen of another scale since the last resize.
    if (DeviceSize() != QSize(deviceWidth_.load(), deviceHeight_.load())) {
        StoreDeviceSize();
        RequestConversion();
    }
    QImage image;
    QRect rect;
    QString message;
    int64_t pts = INT64_MIN;
    {
        std::lock_guard<std::mutex> lock(imageMutex_);
        image = image_;
        rect = imageRect_;
        message = message_;
        pts = imagePts_;
    }
    paintedPts_.store(image.isNull() ? INT64_MIN : pts);
    QPainter painter(this);
    if (image.isNull() && message.isEmpty()) {
        painter.fillRect(this->rect(), palette().color(QPalette::Dark));
        return;
    }
    painter.fillRect(this->rect(), Qt::black);
    if (!image.isNull()) {
        const qreal dpr = devicePixelRatioF();
        const QRectF target(rect.x() / dpr, rect.y() / dpr, rect.width() / dpr, rect.height() / dpr);
        // Same size in device pixels as converted: a plain copy. A visualisation drawn at another
        // size is smoothed.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, image.size() != rect.size());
        painter.drawImage(target, image);
    }
    if (!message.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(this->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, message);
    }
}

} // namespace kavlo
