/*
 * Checks which folders and links may go to the desktop and hands them over, either to the test
 * hook or to QDesktopServices. OpenFolder and OpenUrl each check first, through IsLocalFolder or
 * IsOpenableUrl, and only then call Hand. Hand copies the hook under the mutex and calls it
 * outside the lock, so a hook may itself call SetDesktopOpenerForTests without deadlock.
 */
#include "ui/DesktopOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

namespace kavlo::ui {

namespace {

std::mutex gMutex;
DesktopOpenFn gOpener;

bool IsLocalFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.isDir();
}

bool Hand(const QUrl& url) {
    DesktopOpenFn fn;
    {
        std::lock_guard lock(gMutex);
        fn = gOpener;
    }
    return fn ? fn(url) : QDesktopServices::openUrl(url);
}

} // namespace

bool IsOpenableUrl(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("file"))
        return url.host().isEmpty() && IsLocalFolder(url.toLocalFile());
    return false;
}

bool OpenFolder(const std::string& path) {
    const QString folder = QString::fromStdString(path);
    if (!IsLocalFolder(folder))
        return false;
    return Hand(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

bool OpenUrl(const std::string& url) {
    // StrictMode makes malformed input an invalid QUrl, which IsOpenableUrl then refuses.
    const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
    if (!IsOpenableUrl(link))
        return false;
    return Hand(link);
}

void SetDesktopOpenerForTests(DesktopOpenFn fn) {
    std::lock_guard lock(gMutex);
    gOpener = std::move(fn);
}

} // namespace kavlo::ui
