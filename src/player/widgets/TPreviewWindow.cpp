#include "player/widgets/TPreviewWindow.h"

#include "player/widgets/TVideoSurfaceWidget.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace kavlo {

TPreviewWindow::TPreviewWindow(TVideoSurfaceWidget* source, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source), surface_(new TVideoSurfaceWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(surface_);
    resize(720, 480);
    // Sized before following, so the first picture is converted at the window's size.
    surface_->resize(size());
    if (source_)
        source_->SetFollower(surface_);
    connect(surface_, &TVideoSurfaceWidget::doubleClicked, this, &QWidget::close);
}

TPreviewWindow::~TPreviewWindow() {
    if (source_)
        source_->SetFollower(nullptr);
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kavlo
