#pragma once
#include "core/Bitmap24.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kavlo {

// The small window a task shows its encoded pictures in while the engine's Preview flag is on.
// The engine has no windows of its own: the program installs how one is made. Show is called
// on the task's worker thread; an implementation creates and draws its window on the main
// thread. Destroying it closes the window.
class TPreviewer {
public:
    virtual ~TPreviewer() = default;
    // Shows the picture with its frame number and time (microseconds). False, without showing
    // anything, once the user has closed the window: the task then stops previewing.
    virtual bool Show(const Bitmap24& bitmap, int frameNumber, int64_t timeUs) = 0;
};

using TPreviewerFactory = std::function<std::unique_ptr<TPreviewer>()>;

// Installs how preview windows are made (an empty factory removes it). Without one a task gives
// up its preview window at the first picture.
void SetPreviewerFactory(TPreviewerFactory factory);
// A new preview window from the installed factory; null when none is installed.
std::unique_ptr<TPreviewer> CreatePreviewer();

} // namespace kavlo
