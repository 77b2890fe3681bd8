#pragma once
#include "engine/TPreviewer.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace kavlo {

class TPreviewerWindow;

// The engine's preview window on Qt. Show runs on the task's worker: the picture is converted
// there, the window is made and drawn on the main thread through the dispatcher.
class TQtPreviewer : public TPreviewer {
public:
    TQtPreviewer();
    ~TQtPreviewer() override;

    bool Show(const Bitmap24& bitmap, int frameNumber, int64_t timeUs) override;

    // Makes every task's preview window a TQtPreviewer (the engine's Preview flag).
    static void Install();

private:
    std::shared_ptr<std::atomic<bool>> closed_;
    QPointer<TPreviewerWindow> window_;
};

} // namespace kavlo
