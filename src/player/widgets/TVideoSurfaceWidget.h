#pragma once
#include "media/RgbHolder.h"
#include "player/TVideoSurface.h"
#include "player/widgets/PictureShrink.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavlo {

// The widget the player shows its pictures in. Each picture is converted once, on a thread of
// the widget's own, to RGB at the size it takes on screen in device pixels (display aspect kept,
// bars around it), so painting is a plain copy and stays sharp at any screen scale, and the
// player's thread only copies the picture. The last
// picture is kept, so a resize converts it again at the new size and a covered or re-skinned
// widget repaints without waiting for the next picture.
class TVideoSurfaceWidget : public QWidget, public TVideoSurface {
    Q_OBJECT
public:
    explicit TVideoSurfaceWidget(QWidget* parent = nullptr);
    ~TVideoSurfaceWidget() override;

    // TVideoSurface; called on the player's thread.
    void ShowPicture(const TVideoPicture& picture) override;
    void ShowVisualization(const Bitmap24& image) override;
    void Clear() override;
    void ClientSize(int& width, int& height) const override;

    // A text shown instead of a picture (why a file cannot be played) until the next picture.
    void ShowMessage(const QString& text);
    QString Message() const;
    // Another surface that shows the same pictures, at its own size (a larger preview window).
    // Null detaches it.
    void SetFollower(TVideoSurfaceWidget* follower);
    // Width / height of the picture on show as displayed; 0 when none.
    double PictureAspect() const;
    // Size of the area in device pixels.
    QSize DeviceSize() const;
    // Pictures converted so far, and whether a picture or visualisation is on show.
    int64_t Conversions() const { return conversions_.load(); }
    bool HasPicture() const;
    // Time of the player's picture the last paint drew, microseconds from the start of the file;
    // INT64_MIN when it drew none. What the viewer sees, against what the player handed over.
    int64_t PaintedPts() const { return paintedPts_.load(); }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The player's picture, kept to convert again after a resize: a reference to the player's
    // pixels when it hands one over, else a copy in planes.
    struct TSource {
        TVideoPicture::TFormat format = TVideoPicture::pfYUV420P;
        int width = 0;
        int height = 0;
        bool fullRange = false;
        double aspect = 0;
        int64_t pts = 0;
        std::shared_ptr<const void> held;
        std::vector<uint8_t> planes[3];
        const uint8_t* data[3] = {nullptr, nullptr, nullptr};
        int linesize[3] = {0, 0, 0};
    };

    // Keeps a reference to the player's pixels when it hands one over, else a copy.
    void KeepSource(const TVideoPicture& picture);
    // The newest picture kept; sourceMutex_ held, hasSource_ set.
    const TSource& LatestLocked() const;
    // Nothing to convert any more (cleared, a message or a visualisation); sourceMutex_ held.
    void DropSourceLocked();
    // Converts taken_ at the current size on the converter thread, without sourceMutex_; the
    // result is shown unless the picture was dropped since generation.
    void ConvertTaken(uint64_t generation);
    // Asks the converter thread for a conversion of the kept picture.
    void RequestConversion();
    void ConverterLoop();
    void StoreDeviceSize();
    void ScheduleUpdate();
    static QImage ToImage(const Bitmap24& bitmap);

    mutable std::mutex sourceMutex_; // the pictures kept and the converter's requests
    std::condition_variable convertWanted_;
    bool convertPending_ = false;
    bool quit_ = false;
    TSource source_;           // the player's newest picture, when sourceFresh_
    bool sourceFresh_ = false; // source_ came after the converter took its last picture
    // The picture the converter took last. Only the converter thread swaps it (under
    // sourceMutex_) and reads it without the lock; others read it under the lock.
    TSource taken_;
    bool hasSource_ = false;
    uint64_t sourceGeneration_ = 0; // counts the drops, so a conversion under way can tell
    // The converter thread's own.
    RgbHolder rgb_;
    TShrunkPlane shrunk_; // a large packed picture averaged down, on its way to rgb_

    mutable std::mutex imageMutex_; // everything painted
    QImage image_;                  // the converted picture or visualisation, device pixels
    QRect imageRect_;               // where it goes, device pixels
    int64_t imagePts_ = INT64_MIN;  // time of the picture in image_; INT64_MIN: not a picture
    QString message_;

    std::mutex followerMutex_;
    TVideoSurfaceWidget* follower_ = nullptr;

    std::atomic<int> deviceWidth_{0};
    std::atomic<int> deviceHeight_{0};
    std::atomic<bool> updatePending_{false};
    std::atomic<int64_t> conversions_{0};
    std::atomic<int64_t> paintedPts_{INT64_MIN};
    // Last: started when everything it uses exists.
    std::thread converter_;
};

} // namespace kavlo
