/*
 * Shows the start-up splash: TfrmCover paints the chosen cover picture, or the built-in artwork,
 * stretched over its fixed size. After WaitFor it checks once a second and closes, then deletes
 * itself, once the main window is visible.
 */
#include "app/TfrmCover.h"

#include "core/Paths.h"
#include "ui/Artwork.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace kavlo {

namespace {
constexpr QSize kBuiltInCover(480, 300);
}

QString CoverPicturePath(const QStringList& candidates) {
    QString found;
    // Every candidate is checked and a later existing one replaces an earlier: with both files
    // present, the second wins.
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile())
            found = c;
    return found;
}

QStringList CoverCandidates() {
    return {QString::fromStdString(DefaultDataFile("skin/videocover.jpg")),
            QString::fromStdString(DefaultDataFile("skin/movmp4cover.jpg"))};
}

TfrmCover::TfrmCover(const QString& picturePath) : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmCover"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (!picturePath.isEmpty())
        picture_.load(picturePath);
    // A missing path and a file that fails to load both fall back to the built-in cover.
    if (picture_.isNull())
        picture_ = ui::ArtPixmap(QStringLiteral("cover"), kBuiltInCover, devicePixelRatioF());
    // The window takes the size in device-independent pixels, so a high-DPI picture is not shown
    // larger.
    setFixedSize(picture_.deviceIndependentSize().toSize());
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    timer_.setInterval(1000);
    // Nothing closes the splash before WaitFor starts the timer; WA_DeleteOnClose frees it once it
    // closes.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (mainWindow_ && mainWindow_->isVisible())
            close();
    });
}

void TfrmCover::WaitFor(QWidget* mainWindow) {
    mainWindow_ = mainWindow;
    timer_.start();
}

void TfrmCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), picture_);
}

} // namespace kavlo
