/*
 * A separate, resizable top-level window that repeats another surface's pictures at its own size,
 * under play/pause, time, slider and length controls. The constructor builds the controls and
 * centres the window on the parent's screen. It then lays out the surface and only then registers
 * it as the source's follower; the destructor unregisters it. The panel pushes state in through
 * ShowPosition and ShowPlaying. User actions leave as playPauseClicked, and as seekRequested
 * carrying a share from 0 to 1.
 */
#include "player/widgets/TPreviewWindow.h"

#include "player/widgets/TVideoSurfaceWidget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavlo {

namespace {

// Slider resolution: a slider value divided by this gives the share, so value 437 means 0.437 of
// the file.
constexpr int kSliderSteps = 1000;

} // namespace

TPreviewWindow::TPreviewWindow(TVideoSurfaceWidget* source, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(source), surface_(new TVideoSurfaceWidget(this)) {
    // Closing deletes the window, which runs the destructor and detaches the follower.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    playPause_ = new QToolButton(this);
    playPause_->setObjectName("btnPlayPause");
    playPause_->setAutoRaise(true);
    playPause_->setText(tr("&play/pause")); // shown as the icon; the text gives Alt+P
    playPause_->setToolTip(tr("play or pause (Space)"));
    playPause_->setAccessibleName(tr("play or pause"));
    playPause_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("trcPosition");
    slider_->setAccessibleName(tr("Position"));
    slider_->setRange(0, kSliderSteps);
    time_ = new QLabel(this);
    time_->setObjectName("lblTime");
    length_ = new QLabel(this);
    length_->setObjectName("lblLength");
    connect(playPause_, &QToolButton::clicked, this, &TPreviewWindow::playPauseClicked);
    // Seeks only when the thumb is let go, so a drag asks for one seek rather than one per move.
    connect(slider_, &QSlider::sliderReleased, this,
            [this] { emit seekRequested(static_cast<double>(slider_->value()) / kSliderSteps); });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 2, 6, 4);
    controls->addWidget(playPause_);
    controls->addWidget(time_);
    controls->addWidget(slider_, 1);
    controls->addWidget(length_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(surface_, 1);
    layout->addLayout(controls);

    // On the screen that holds the panel, and wholly on it.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 720x520 area at the origin is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 720, 520);
    // Shrunk to fit the available area and then centred: an area of 1280x480 gives 720x480 at
    // offset (280, 0).
    const QSize size = QSize(720, 520).boundedTo(area.size());
    setGeometry(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2),
                      size));
    // Sized before following, so the first picture is converted at the window's size.
    layout->activate();
    // source_ is a QPointer, so a panel surface that has already been destroyed reads as null and
    // is skipped.
    if (source_)
        source_->SetFollower(surface_);
    // A left double-click on the picture closes, and so frees, the window.
    connect(surface_, &TVideoSurfaceWidget::doubleClicked, this, &QWidget::close);
}

TPreviewWindow::~TPreviewWindow() {
    // Detaches before surface_ goes away, so the source no longer hands pictures to a destroyed
    // widget.
    if (source_)
        source_->SetFollower(nullptr);
}

void TPreviewWindow::ShowPosition(const QString& time, const QString& length, double played) {
    time_->setText(time);
    length_->setText(length);
    // While the user holds the thumb it is left where it is. Otherwise the share is clamped and
    // rounded: 0.1234 gives 123.
    if (!slider_->isSliderDown())
        slider_->setValue(static_cast<int>(std::lround(std::clamp(played, 0.0, 1.0) * kSliderSteps)));
}

void TPreviewWindow::ShowPlaying(bool playing, bool open) {
    playPause_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    // With no file open, both the button and the slider are disabled.
    playPause_->setEnabled(open);
    slider_->setEnabled(open);
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Space acts as the button does, through the same signal; any other key goes to the base
    // class.
    if (event->key() == Qt::Key_Space) {
        emit playPauseClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kavlo
