/*
 * Drives a TFFPlayer from a small preview group: the constructor builds the surface, seek slider,
 * time labels, transport buttons and volume and mute controls, then hooks the player's callbacks
 * and loads the stored volume. The player's reports of file open, position and state arrive in
 * FileOpened, PositionReported and StateReported, which fill the labels and slider and move
 * TPreviewState through SetState. SetState is the one place that enables buttons, clears the
 * slider and last position, refreshes the large window and emits stateChanged. ownStop_ is raised
 * around the panel's own Stop and Open calls so the psStop they cause is not taken for playback
 * ending by itself. Snapshot takes the player's current frame, builds a panel-sized copy with bars
 * and passes both to SaveSnapshot.
 */
#include "player/widgets/TPreviewPanel.h"

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "media/RgbHolder.h"
#include "player/PlayTimeText.h"
#include "player/widgets/PictureFit.h"
#include "player/widgets/Snapshots.h"
#include "player/widgets/TPreviewWindow.h"
#include "player/widgets/TVideoSurfaceWidget.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace kavlo {

namespace {

// Both times in the one format of the play position, so the two read alike.
const char* const kZeroTime = "00:00:00.000";

// The panel-size snapshot: the frame fitted into the panel's area as the panel shows it, with
// black bars where the shape differs.
Bitmap24 PanelPicture(const Bitmap24& frame, double aspect, int width, int height) {
    // The black fill is what stays as bars outside fit; it is also the whole result when the fit
    // is empty or scaling fails.
    Bitmap24 out(width, height);
    out.Fill(0, 0, 0);
    const TFitRect fit = FitPicture(aspect, width, height);
    RgbHolder scaler;
    // The frame goes in as one packed BGR24 plane; the other three plane slots stay empty.
    const uint8_t* data[4] = {frame.Bits(), nullptr, nullptr, nullptr};
    const int linesize[4] = {frame.Stride(), 0, 0, 0};
    if (fit.width <= 0 || !scaler.ToBitmap(data, linesize, frame.Width(), frame.Height(), AV_PIX_FMT_BGR24,
                                           fit.width, fit.height))
        return out;
    const Bitmap24& scaled = scaler.Bitmap();
    // Each scaled row lands fit.y rows down and fit.x pixels in, 3 bytes a pixel: with fit.x 10
    // and fit.width 200 a row copies 600 bytes starting at byte 30 of the output row.
    for (int y = 0; y < fit.height; ++y)
        std::copy_n(scaled.ScanLine(y), static_cast<size_t>(fit.width) * 3,
                    out.ScanLine(y + fit.y) + fit.x * 3);
    return out;
}

} // namespace

// BuildControls must run first, because the player callbacks, LoadVolumeAndMute and SetState all
// use the widgets it makes; SetState(Idle) comes last so the buttons start as ControlsFor(Idle)
// sets them.
TPreviewPanel::TPreviewPanel(std::string settingsFile, IUserMessages& messages, QWidget* parent)
    : QGroupBox(parent), settingsFile_(std::move(settingsFile)), messages_(messages),
      snapshotDefaultDir_(DefaultOutputDir()) {
    setObjectName("suiGroupBox1");
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Preview"));
    BuildControls();
    AttachPlayerEvents();
    LoadVolumeAndMute();
    SetState(TPreviewState::Idle);
}

// The QPointer is null once the large window is gone, so only a living window is deleted; the
// callbacks are cleared before Stop so its state reports no longer reach this panel while it is
// being destroyed.
TPreviewPanel::~TPreviewPanel() {
    if (largeWindow_)
        delete largeWindow_.data();
    player_.SetOnFileOpen(nullptr);
    player_.SetOnPosition(nullptr);
    player_.SetOnState(nullptr);
    player_.Stop(true);
}

void TPreviewPanel::BuildControls() {
    pan1_ = new TVideoSurfaceWidget(this);
    pan1_->setObjectName("pan1");
    pan1_->setMinimumSize(243, 171);
    pan1_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A double click on the surface opens the larger window, or raises it when it is open already.
    connect(pan1_, &TVideoSurfaceWidget::doubleClicked, this, &TPreviewPanel::OpenLargeWindow);

    trcPreview_ = new QSlider(Qt::Horizontal, this);
    trcPreview_->setObjectName("trcPreview");
    trcPreview_->setTickPosition(QSlider::NoTicks);
    // A placeholder range; FileOpened sets the real one from the slider's width.
    trcPreview_->setRange(0, 1);
    // The filter seeks when the left button is released and turns Left, Right and Space into
    // player steps (see eventFilter).
    trcPreview_->installEventFilter(this);

    lblTime_ = new QLabel(kZeroTime, this);
    lblTime_->setObjectName("lblTime");
    lblPTS_ = new QLabel(kZeroTime, this);
    lblPTS_->setObjectName("lblPTS");
    lblPTS_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    trcPreview_->setAccessibleName(tr("Position"));

    // The caption carries the Alt key; the letters are chosen not to clash with the main window's.
    auto makeButton = [this](const char* name, const QString& hint, const QString& caption,
                             QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolTip(hint);
        b->setText(caption);
        b->setAccessibleName(hint);
        // SP_CustomBase is used as the marker for a button with no standard icon.
        if (icon != QStyle::SP_CustomBase)
            b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        return b;
    };
    imgbtnPlay_ = makeButton("imgbtnPlay", tr("play"), tr("pla&y"), QStyle::SP_MediaPlay);
    imgbtnPAuse_ = makeButton("imgbtnPAuse", tr("pause"), tr("pa&use"), QStyle::SP_MediaPause);
    imgbtnStop_ = makeButton("imgbtnStop", tr("stop"), tr("st&op"), QStyle::SP_MediaStop);
    imgbtnSnap_ = makeButton("imgbtnSnap", tr("capture image"), tr("capture ima&ge"), QStyle::SP_CustomBase);
    imgbtnSnap_->setIcon(QIcon::fromTheme("camera-photo"));
    // Without a theme icon the button shows its caption instead of an empty face.
    if (imgbtnSnap_->icon().isNull())
        imgbtnSnap_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(imgbtnPlay_, &QToolButton::clicked, this, &TPreviewPanel::Play);
    connect(imgbtnPAuse_, &QToolButton::clicked, this, &TPreviewPanel::Pause);
    connect(imgbtnStop_, &QToolButton::clicked, this, &TPreviewPanel::Stop);
    connect(imgbtnSnap_, &QToolButton::clicked, this, &TPreviewPanel::Snapshot);

    ckMute_ = new QCheckBox(tr("Mute"), this);
    ckMute_->setObjectName("ckMute");
    // Every letter of "Mute" is an Alt key of the main window already.
    ckMute_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    ckMute_->setToolTip(tr("Mute (%1)").arg(ckMute_->shortcut().toString(QKeySequence::NativeText)));
    auto* volumeCaption = new QLabel(tr("Volume:"), this);
    trcVolume_ = new QSlider(Qt::Horizontal, this);
    trcVolume_->setObjectName("trcVolume");
    // The volume runs from 0 to 128; a page step of 16 covers the range in eight steps.
    trcVolume_->setRange(0, 128);
    trcVolume_->setPageStep(16);
    volumeCaption->setBuddy(trcVolume_);
    connect(trcVolume_, &QSlider::valueChanged, this, &TPreviewPanel::VolumeChanged);
    // The value at the end of a drag is written here, because VolumeChanged skips writing while
    // the slider is held down.
    connect(trcVolume_, &QSlider::sliderReleased, this, [this] {
        IniFile(settingsFile_).WriteInteger(settings::kSection, settings::kVolume, trcVolume_->value());
    });
    connect(ckMute_, &QCheckBox::toggled, this, &TPreviewPanel::MuteToggled);

    auto* times = new QHBoxLayout;
    times->addWidget(lblTime_);
    times->addStretch(1);
    times->addWidget(lblPTS_);
    auto* buttons = new QHBoxLayout;
    for (QToolButton* b : {imgbtnPlay_, imgbtnPAuse_, imgbtnStop_, imgbtnSnap_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(ckMute_);
    auto* volume = new QHBoxLayout;
    volume->addWidget(volumeCaption);
    volume->addWidget(trcVolume_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);
    layout->addWidget(pan1_, 1);
    layout->addWidget(trcPreview_);
    layout->addLayout(times);
    layout->addLayout(buttons);
    layout->addLayout(volume);
    // The tab order follows the buttons as laid out, then mute, then volume.
    setTabOrder(imgbtnPlay_, imgbtnPAuse_);
    setTabOrder(imgbtnPAuse_, imgbtnStop_);
    setTabOrder(imgbtnStop_, imgbtnSnap_);
    setTabOrder(imgbtnSnap_, ckMute_);
    setTabOrder(ckMute_, trcVolume_);
}

void TPreviewPanel::SetButtonIcons(const QIcon& play, const QIcon& pause, const QIcon& stop,
                                   const QIcon& snap) {
    imgbtnPlay_->setIcon(play);
    imgbtnPAuse_->setIcon(pause);
    imgbtnStop_->setIcon(stop);
    imgbtnSnap_->setIcon(snap);
    // With a null icon the snapshot button falls back to its text caption.
    imgbtnSnap_->setToolButtonStyle(snap.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

void TPreviewPanel::SetFolderOpener(std::function<void(const std::string&)> opener) {
    folderOpener_ = std::move(opener);
}

void TPreviewPanel::SetSnapshotDefaultDir(std::string folder) {
    snapshotDefaultDir_ = std::move(folder);
}

// Runs once from the constructor, after BuildControls has made the volume slider and mute box.
void TPreviewPanel::LoadVolumeAndMute() {
    IniFile settings(settingsFile_);
    const bool stored = settings.ValueExists(settings::kSection, settings::kVolume);
    const int volume =
        VolumeFromSetting(stored, settings.ReadInteger(settings::kSection, settings::kVolume, -1));
    const int mute = settings.ReadInteger(settings::kSection, settings::kMute, settings::kMuteDefault);
    // Loading is not a change by the user: nothing is written back.
    const QSignalBlocker blockVolume(trcVolume_);
    const QSignalBlocker blockMute(ckMute_);
    trcVolume_->setValue(volume);
    // The blocker keeps VolumeChanged from running, so the player gets the volume here directly.
    player_.SetAudioVolume(volume);
    // A stored mute value other than 0 or 1 leaves both the check box and the player as they are.
    if (mute == 0 || mute == 1) {
        ckMute_->setChecked(mute == 1);
        player_.SetMute(mute == 1);
    }
}

void TPreviewPanel::VolumeChanged(int value) {
    player_.SetAudioVolume(value);
    // A drag is written when let go; keys and clicks on the groove change it at once.
    if (!trcVolume_->isSliderDown())
        IniFile(settingsFile_).WriteInteger(settings::kSection, settings::kVolume, value);
}

// Each toggle by the user reaches the player and is stored as 1 or 0.
void TPreviewPanel::MuteToggled(bool checked) {
    player_.SetMute(checked);
    IniFile(settingsFile_).WriteInteger(settings::kSection, settings::kMute, checked ? 1 : 0);
}

void TPreviewPanel::AttachPlayerEvents() {
    // The lambdas capture this; the destructor clears them before it stops the player.
    player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight,
                                 int& screenWidth, int& screenHeight) {
        FileOpened(duration, frameWidth, frameHeight, screenWidth, screenHeight);
    });
    player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { PositionReported(pts); });
    player_.SetOnState([this](TCustomPlayer*, TPlayState state) { StateReported(state); });
}

void TPreviewPanel::SetState(TPreviewState state) {
    state_ = state;
    const TPreviewControls c = ControlsFor(state);
    imgbtnPlay_->setEnabled(c.play);
    imgbtnPAuse_->setEnabled(c.pause);
    imgbtnStop_->setEnabled(c.stop);
    imgbtnSnap_->setEnabled(c.snap);
    // Nothing to jump in without a known length.
    trcPreview_->setEnabled(c.slider && previewDuration_ > 0);
    if (!c.slider)
        trcPreview_->setValue(0);
    // lastPts_ is cleared so the large window shows no progress after a stop or the end.
    if (state == TPreviewState::Idle || state == TPreviewState::Ended)
        lastPts_ = 0;
    UpdateLargeWindow();
    emit stateChanged(state);
}

void TPreviewPanel::ResetTimes() {
    lblTime_->setText(kZeroTime);
    lblPTS_->setText(kZeroTime);
}

void TPreviewPanel::PositionReported(int64_t pts) {
    // Reports that arrive after a stop or the end are dropped, so they cannot overwrite the zeroed
    // labels.
    if (state_ != TPreviewState::Playing && state_ != TPreviewState::Paused)
        return;
    lblTime_->setText(QString::fromStdString(FormatPlayTime(pts)));
    lastPts_ = pts;
    UpdateLargeWindow();
    // A still slider reads as a stuck player; under the user's hand it is theirs.
    if (!trcPreview_->isSliderDown() && previewDuration_ > 0) {
        // For example pts 30,000,000 of a 120,000,000 µs length gives 0.25, which is value 100
        // when the maximum is 400.
        const double part = std::clamp(static_cast<double>(pts) / static_cast<double>(previewDuration_), 0.0, 1.0);
        // The blocker keeps the slider's signals quiet while playback moves it.
        const QSignalBlocker quiet(trcPreview_);
        trcPreview_->setValue(static_cast<int>(std::lround(part * trcPreview_->maximum())));
    }
}

bool TPreviewPanel::OpenFile(const QString& path, bool paused) {
    // The library is loaded lazily from the program folder the first time, and only once it has
    // loaded can any file open.
    if (!player_.AVLibLoaded() && !player_.LoadAVLib(ProgramFolder() + "LibAV")) {
        const QString reason = QString::fromStdString(player_.LastErrMsg());
        emit logLine(reason);
        pan1_->ShowMessage(reason);
        return false;
    }
    currentFile_ = path;
    // The length is cleared so that only FileOpened for this file can set it; without that report
    // it stays 0 and the slider stays disabled.
    previewDuration_ = 0;
    // The previous file's psStop, caused by this Open, is then expected and not treated as a
    // failure.
    ownStop_ = true;
    const bool opened = player_.Open(path.toStdString(), pan1_, paused);
    ownStop_ = false;
    // A file shown while this one was opening (a row selected meanwhile) gave way to it.
    currentFile_ = path;
    if (!opened) {
        // The panel says why and stays ready for the next file.
        const QString reason = QString::fromStdString(player_.LastErrMsg());
        emit logLine(reason);
        ResetTimes();
        SetState(TPreviewState::Idle);
        pan1_->ShowMessage(QFileInfo(path).fileName() + "\n" + reason);
        return false;
    }
    // Only the play time is reset here; the length label was already set by FileOpened.
    lblTime_->setText(kZeroTime);
    SetState(paused ? TPreviewState::Paused : TPreviewState::Playing);
    return true;
}

void TPreviewPanel::PlayFile(const QString& path) {
    OpenFile(path, false);
}

void TPreviewPanel::ShowFile(const QString& path) {
    // Any state other than Idle with the same path means the file is already open, paused or
    // playing, so it is left as it is.
    if (state_ != TPreviewState::Idle && path == currentFile_)
        return;
    OpenFile(path, true);
}

void TPreviewPanel::Play() {
    // Only Paused resumes; from Idle or Ended the window is asked for a file, and while Playing
    // nothing happens.
    if (state_ == TPreviewState::Paused) {
        player_.Resume();
        SetState(TPreviewState::Playing);
        return;
    }
    if (state_ != TPreviewState::Playing)
        emit playRequested();
}

void TPreviewPanel::Pause() {
    // Pause applies only while playing; a second press leaves the paused state alone.
    if (state_ != TPreviewState::Playing)
        return;
    player_.Pause();
    SetState(TPreviewState::Paused);
}

void TPreviewPanel::Stop() {
    // Also from Ended: the file is still open there and a removed row must not stay held.
    ownStop_ = true;
    player_.Stop(true);
    ownStop_ = false;
    trcPreview_->setValue(0);
    ResetTimes();
    SetState(TPreviewState::Idle);
    pan1_->update();
}

void TPreviewPanel::FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                               int& screenHeight) {
    emit logLine(QString::fromStdString(player_.Probe().InfoText()));
    char line[96];
    // A 90,500,000 µs length logs as "duration: 90.500000"; snprintf truncates any text longer
    // than the 96-byte buffer.
    std::snprintf(line, sizeof(line), "duration: %f, frame size: %dx%d", static_cast<double>(duration) / 1e6,
                  frameWidth, frameHeight);
    emit logLine(QString::fromLatin1(line));
    // The player draws its visualisation at this size: device pixels keep it sharp when scaled.
    const QSize area = pan1_->DeviceSize();
    screenWidth = area.width();
    screenHeight = area.height();
    previewDuration_ = duration;
    lblPTS_->setText(QString::fromStdString(FormatPlayTime(duration)));
    // One slider step per pixel of the slider's width, at least 1 so a slider with no width still
    // has a range.
    trcPreview_->setRange(0, std::max(1, trcPreview_->width()));
    trcPreview_->setValue(0);
}

void TPreviewPanel::StateReported(TPlayState state) {
    // At the end of a played file the player is rewound and paused, not closed, so the file stays
    // open in the Ended state.
    if (state == psEnd && state_ == TPreviewState::Playing) {
        trcPreview_->setValue(0);
        player_.Seek(4, false, 0);
        player_.Pause();
        ResetTimes();
        SetState(TPreviewState::Ended);
        return;
    }
    if (state == psStop && !ownStop_ && state_ != TPreviewState::Idle) {
        // Playback ended by itself (a read error): say why and be ready for the next file.
        ResetTimes();
        SetState(TPreviewState::Idle);
        const std::string reason = player_.LastErrMsg();
        if (!reason.empty())
            pan1_->ShowMessage(QString::fromStdString(reason));
    }
}

// Only an open file is stepped; Left and Right in Idle or Ended do nothing.
void TPreviewPanel::Step(double seconds) {
    if (state_ == TPreviewState::Playing || state_ == TPreviewState::Paused)
        player_.SeekRelative(0, false, seconds);
}

void TPreviewPanel::SeekToSlider() {
    if (state_ != TPreviewState::Playing && state_ != TPreviewState::Paused)
        return;
    // SliderSeekPosition maps the slider's value over its maximum onto the file's length.
    player_.Seek(0, false,
                 SliderSeekPosition(trcPreview_->value(), trcPreview_->maximum(), previewDuration_));
}

bool TPreviewPanel::event(QEvent* event) {
    // A group box takes Space for its own check box, which this one does not have.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A repeated Space from a held key goes to QGroupBox, so holding Space does not keep
        // toggling.
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            keyPressEvent(key);
            return true;
        }
    }
    return QGroupBox::event(event);
}

void TPreviewPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        if (state_ == TPreviewState::Playing)
            Pause();
        else
            Play();
        return;
    case Qt::Key_Left:
        Step(-1.0);
        return;
    case Qt::Key_Right:
        Step(1.0);
        return;
    default:
        QGroupBox::keyPressEvent(event);
    }
}

// Left, Right and Space are consumed here so the slider neither moves by itself nor swallows the
// play and pause key.
bool TPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trcPreview_) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the slider has taken the release, so its final position counts.
            QMetaObject::invokeMethod(this, &TPreviewPanel::SeekToSlider, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Space) {
                keyPressEvent(static_cast<QKeyEvent*>(event));
                return true;
            }
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void TPreviewPanel::Snapshot() {
    const Bitmap24& frame = player_.CurrentFrame();
    // With no picture there is nothing to save and nothing is reported.
    if (frame.Width() <= 0 || frame.Height() <= 0)
        return;
    // The full-size snapshot is taken as a Bitmap24 of its own from the player's current frame.
    const Bitmap24 full = frame;
    double aspect = pan1_->PictureAspect();
    // The negated test also catches zero and NaN; a 1920x1080 frame then falls back to about
    // 1.778.
    if (!(aspect > 0))
        aspect = static_cast<double>(full.Width()) / full.Height();
    const Bitmap24 small = PanelPicture(full, aspect, pan1_->width(), pan1_->height());
    const int64_t painted = pan1_->PaintedPts();
    TSnapshotContext context{settingsFile_, &messages_, folderOpener_, snapshotDefaultDir_,
                             SnapshotStem(currentFile_.toStdString(), painted == INT64_MIN ? -1 : painted)};
    try {
        QStringList files;
        for (const std::string& f : SaveSnapshot(full, small, true, context))
            files << QString::fromStdString(f);
        // An empty list changes nothing: no tooltip, log line or signal.
        if (!files.isEmpty()) {
            imgbtnSnap_->setToolTip(tr("capture image (the last one: %1)").arg(files.join(QStringLiteral(", "))));
            emit logLine(tr("Snapshot saved: %1").arg(files.join(QStringLiteral(", "))));
            emit snapshotSaved(files);
        }
    } catch (const std::exception& e) {
        // A failure is shown in a message box; any files written before it are kept.
        messages_.MessageBox(std::string(e.what()) + ".", "Error", TMsgButtons::mbOK, TMsgIcon::miError);
    }
}

void TPreviewPanel::OpenLargeWindow() {
    // Only one large window exists at a time; the QPointer becomes null when it is deleted.
    if (largeWindow_) {
        largeWindow_->raise();
        largeWindow_->activateWindow();
        return;
    }
    const QString title = currentFile_.isEmpty() ? windowTitle() : QFileInfo(currentFile_).fileName();
    largeWindow_ = new TPreviewWindow(pan1_, title, this);
    connect(largeWindow_, &TPreviewWindow::playPauseClicked, this, [this] {
        if (state_ == TPreviewState::Playing)
            Pause();
        else
            Play();
    });
    connect(largeWindow_, &TPreviewWindow::seekRequested, this, [this](double share) {
        // The share is a fraction of the length: 0.5 of 120,000,000 µs seeks to 60,000,000.
        if ((state_ == TPreviewState::Playing || state_ == TPreviewState::Paused) && previewDuration_ > 0)
            player_.Seek(0, false, static_cast<int64_t>(share * static_cast<double>(previewDuration_)));
    });
    UpdateLargeWindow();
    largeWindow_->show();
}

// The larger window shows what the panel shows.
void TPreviewPanel::UpdateLargeWindow() {
    if (!largeWindow_)
        return;
    // Progress is shown only while a file is open; in Idle and Ended it reads 0.
    const bool open = state_ == TPreviewState::Playing || state_ == TPreviewState::Paused;
    const double played =
        open && previewDuration_ > 0 ? static_cast<double>(lastPts_) / static_cast<double>(previewDuration_) : 0.0;
    largeWindow_->ShowPosition(lblTime_->text(), lblPTS_->text(), played);
    // The second argument is also true in Ended, where the file is still open and can be played
    // again.
    largeWindow_->ShowPlaying(state_ == TPreviewState::Playing, open || state_ == TPreviewState::Ended);
}

void TPreviewPanel::MorvexPreviewBitmap(const TPreviewInfo& info) {
    // A picture with no size leaves the previously kept frame as it is.
    KeepConversionFrame(info, lastConversionFrame_);
}

} // namespace kavlo
