#pragma once
#include "core/Bitmap24.h"
#include "editing/CropRules.h"

#include <QImage>
#include <QWidget>

#include <mutex>

namespace kavlo {

// The crop dialog's picture (imgPreview): light blue, with the last processed frame of the
// player fitted into it. It is the design's 370 x 253 at least and grows with the dialog; the
// margins keep counting pixels of the design's size (DesignArea), whatever size it is drawn at. The player's video thread hands frames in (Take); the dialog's timer
// shows the newest one (Refresh), so the picture changes at most ten times a second whatever the
// file's frame rate.
class TCropPreview : public QWidget {
    Q_OBJECT
public:
    explicit TCropPreview(QWidget* parent = nullptr);

    // Called on the player's video thread: keeps a copy of the frame.
    void Take(const Bitmap24& frame);
    // Called on the main thread: shows the frame kept last, when it is new.
    void Refresh();
    // Shows this frame now (main thread).
    void Show(const Bitmap24& frame);
    void Clear();

    // Where a picture of this size is drawn inside the widget (widget coordinates): the fitted
    // rectangle inset by one pixel. Empty for an empty size.
    TCropRect PictureArea(int sourceWidth, int sourceHeight) const;
    // The same at the design's size, the grid the margins count in.
    static TCropRect DesignArea(int sourceWidth, int sourceHeight);
    QSize sizeHint() const override;

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::mutex frameMutex_;
    Bitmap24 lastHookedFrame_;
    bool fresh_ = false;
    QImage image_; // main thread only
};

} // namespace kavlo
