#pragma once
#include <QPointer>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace kavlo {

class TVideoSurfaceWidget;

// A larger, resizable window showing what the preview panel plays, with its own play/pause
// button, position slider and times, which the panel keeps up to date. It follows the panel's
// surface while it is open and opens fully on the screen that holds the panel; closing it (Esc
// or the window's close button) frees it.
class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // source: the panel's surface, followed while this window is open.
    TPreviewWindow(TVideoSurfaceWidget* source, const QString& title, QWidget* parent = nullptr);
    ~TPreviewWindow() override;

    TVideoSurfaceWidget* Surface() const { return surface_; }
    QSlider* Slider() const { return slider_; }

    // What the panel shows: the play position and length (texts), the slider's share played
    // (0..1, left alone while the user holds it), whether it plays and whether there is a file.
    void ShowPosition(const QString& time, const QString& length, double played);
    void ShowPlaying(bool playing, bool open);

signals:
    void playPauseClicked();
    // The slider was let go at this share of the file (0..1).
    void seekRequested(double share);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<TVideoSurfaceWidget> source_;
    TVideoSurfaceWidget* surface_;
    QToolButton* playPause_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* length_ = nullptr;
};

} // namespace kavlo
