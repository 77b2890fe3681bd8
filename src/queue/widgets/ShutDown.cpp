#include "queue/widgets/ShutDown.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include <mutex>

namespace kavlo::queue {

namespace {

std::mutex& SeamLock() {
    static std::mutex lock;
    return lock;
}

TShutDownFn& Seam() {
    static TShutDownFn fn;
    return fn;
}

bool LogindPowerOff(std::string& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "Cannot reach the system bus: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusInterface logind("org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", bus);
    if (!logind.isValid()) {
        error = "The login manager is not available: " + logind.lastError().message().toStdString();
        return false;
    }
    // Not interactive: nobody may be at the screen at the end of a long batch to answer a
    // password prompt, so a power-off that needs one is refused and reported instead.
    const QDBusReply<void> reply = logind.call("PowerOff", false);
    if (!reply.isValid()) {
        error = "The computer was not shut down: " + reply.error().message().toStdString();
        return false;
    }
    return true;
}

} // namespace

bool ShutDownComputer(std::string& error) {
    TShutDownFn seam;
    {
        std::lock_guard<std::mutex> lock(SeamLock());
        seam = Seam();
    }
    if (seam)
        return seam(error);
    return LogindPowerOff(error);
}

void SetShutDownForTests(TShutDownFn fn) {
    std::lock_guard<std::mutex> lock(SeamLock());
    Seam() = std::move(fn);
}

} // namespace kavlo::queue
