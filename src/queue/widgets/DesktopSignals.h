#pragma once
#include <QString>

#include <functional>

namespace kavlo::queue {

// What the batch tells the desktop beyond its own windows, over the session bus. Both are sent
// without waiting for an answer and silently come to nothing where no service listens.

// A desktop notification (freedesktop Notifications) at the end of a batch.
void NotifyDesktop(const QString& summary, const QString& body);
// The program's task-bar entry shows the batch's progress (0..1); visible false hides it. Desktops
// that read the launcher-entry signal (KDE, Dash to Dock, Plank, ...) show it.
void ShowTaskbarProgress(double fraction, bool visible);

// Replaces both for the whole process, so tests record them; empty functions restore the bus.
struct TDesktopSignalsForTests {
    std::function<void(const QString& summary, const QString& body)> Notify;
    std::function<void(double fraction, bool visible)> Progress;
};
void SetDesktopSignalsForTests(TDesktopSignalsForTests seams);

} // namespace kavlo::queue
