/*
 * Sends the batch's desktop notification and task-bar progress over the session bus, unless a test
 * has installed replacement functions, which then take the call instead. Both senders copy the
 * replacements under one lock before calling them.
 */
#include "queue/widgets/DesktopSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <algorithm>
#include <mutex>

namespace kavlo::queue {

namespace {

std::mutex gLock;
TDesktopSignalsForTests gSeams;

// Copied under the lock, so a replacement runs with the lock released.
TDesktopSignalsForTests Seams() {
    std::lock_guard<std::mutex> lock(gLock);
    return gSeams;
}

} // namespace

void NotifyDesktop(const QString& summary, const QString& body) {
    if (const auto seams = Seams(); seams.Notify) {
        seams.Notify(summary, body);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // Notify's arguments in order: app name, replaces-id 0 (a new notification), icon, summary,
    // body, no actions, no hints, timeout -1 (the server's default).
    call << QString("Kavlo") << quint32(0) << QString("kavlo") << summary << body << QStringList()
         << QVariantMap() << qint32(-1);
    bus.asyncCall(call);
}

void ShowTaskbarProgress(double fraction, bool visible) {
    if (const auto seams = Seams(); seams.Progress) {
        seams.Progress(fraction, visible);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal("/org/kavlo/converter", "com.canonical.Unity.LauncherEntry", "Update");
    QVariantMap props;
    // A fraction outside 0..1, such as -0.1 or 1.2, is sent as 0 or 1.
    props.insert("progress", std::clamp(fraction, 0.0, 1.0));
    props.insert("progress-visible", visible);
    signal << QString("application://kavlo.desktop") << props;
    bus.send(signal);
}

void SetDesktopSignalsForTests(TDesktopSignalsForTests seams) {
    std::lock_guard<std::mutex> lock(gLock);
    gSeams = std::move(seams);
}

} // namespace kavlo::queue
