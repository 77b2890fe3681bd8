#pragma once
#include <QPointer>
#include <QWidget>

namespace kavlo {

class TVideoSurfaceWidget;

// A larger, resizable window showing what the preview panel plays. It follows the panel's
// surface while it is open; closing it (Esc or the window's close button) frees it.
class TPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // source: the panel's surface, followed while this window is open.
    TPreviewWindow(TVideoSurfaceWidget* source, const QString& title, QWidget* parent = nullptr);
    ~TPreviewWindow() override;

    TVideoSurfaceWidget* Surface() const { return surface_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<TVideoSurfaceWidget> source_;
    TVideoSurfaceWidget* surface_;
};

} // namespace kavlo
