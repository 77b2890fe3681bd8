#pragma once
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <atomic>
#include <memory>

namespace kavlo {

// The small window a conversion task shows its encoded pictures in: a tool window that stays
// on top, its client area the size of the picture, the picture's time as its caption. A press
// anywhere in it drags it. Closing it marks it closed, which ends only the preview.
class TPreviewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewerWindow(std::shared_ptr<std::atomic<bool>> closed);

    // Main thread: the picture to show and the caption.
    void SetPicture(const QImage& image, const QString& caption);
    const QImage& Picture() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<std::atomic<bool>> closed_;
    QImage image_;
    bool placed_ = false;
    QPoint dragOffset_;
};

} // namespace kavlo
