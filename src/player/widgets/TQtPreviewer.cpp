#include "player/widgets/TQtPreviewer.h"

#include "core/Dispatcher.h"
#include "media/FFUtils.h"
#include "player/widgets/TPreviewerWindow.h"

#include <QImage>

namespace kavlo {

TQtPreviewer::TQtPreviewer() : closed_(std::make_shared<std::atomic<bool>>(false)) {}

TQtPreviewer::~TQtPreviewer() {
    // Possibly on the worker, while the user's close deletes the window on the main thread: the
    // guard may only be read there, as Show does.
    try {
        SyncCall([this] {
            if (window_)
                window_->deleteLater();
        });
    } catch (...) {
        // No application left to run it on: no window either.
    }
}

bool TQtPreviewer::Show(const Bitmap24& bitmap, int, int64_t timeUs) {
    if (closed_->load())
        return false;
    if (bitmap.Empty())
        return true;
    const QImage image =
        QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB32);
    const QString caption = QString::fromStdString(FormatTimestamp(timeUs));
    SyncCall([&] {
        if (closed_->load())
            return;
        if (!window_)
            window_ = new TPreviewerWindow(closed_);
        window_->SetPicture(image, caption);
    });
    return !closed_->load();
}

void TQtPreviewer::Install() {
    SetPreviewerFactory([] { return std::make_unique<TQtPreviewer>(); });
}

} // namespace kavlo
