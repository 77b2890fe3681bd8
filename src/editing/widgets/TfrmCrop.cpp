/*
 * Runs the crop dialog for one file record. Load copies the record, opens the source in a player
 * whose hook applies the file's effects and the stored crop outline to each frame, and starts a
 * 100 ms timer that shows the newest frame. The user sets four margins through the spins or by
 * dragging a TRectTracker over the preview. The margins count pixels of a fixed design-size grid
 * (cropArea_), the tracker is drawn in the preview's actual picture area (shownArea_), and
 * MapCropRect converts between the two. Ok turns the margins, or a black-bar detection, into a
 * crop in source pixels and keeps it. Store copies it into the record, which EditCrop does only
 * after an accepted exec.
 */
#include "editing/widgets/TfrmCrop.h"

#include "core/Paths.h"
#include "editing/BlackBars.h"
#include "editing/EditingTexts.h"
#include "editing/FrameEffects.h"
#include "editing/widgets/TCropPreview.h"
#include "editing/widgets/TRectTracker.h"
#include "player/PlayTimeText.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kavlo {

namespace {

QSpinBox* MakeSpin(QWidget* parent, const char* name) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // The wide range only keeps the box from limiting anything; SpinChanged decides which steps
    // are allowed.
    spin->setRange(0, 99999);
    spin->setSingleStep(1);
    // Only the arrows change a margin: a typed number could jump past what the picture allows.
    if (auto* edit = spin->findChild<QLineEdit*>())
        edit->setReadOnly(true);
    return spin;
}

} // namespace

// The hook is switched on so every decoded frame passes through the OnHook callback below before
// it is shown.
TfrmCrop::TfrmCrop(IUserMessages& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName("frmCrop");
    setWindowTitle(tr("Crop"));
    BuildControls();
    player_.SetHook(true);
    player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int, int, int&, int&) {
        sourceDuration_ = duration;
        // Durations are in microseconds. Example: 90.6e6 rounds to 91 seconds for the label.
        lblLength_->setText(
            QString::fromStdString(FormatSeconds(static_cast<int32_t>(std::llround(duration / 1e6)))));
        lblPTS_->setText("0.0");
        // While the range and value are reset, sliderResetting_ makes SeekToSlider ignore the
        // valueChanged these calls emit.
        sliderResetting_ = true;
        // One slider step per pixel of the slider's width, at least one.
        trcPreview_->setRange(0, std::max(1, trcPreview_->width()));
        trcPreview_->setEnabled(duration > 0);
        trcPreview_->setValue(0);
        sliderResetting_ = false;
    });
    player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) {
        lblPTS_->setText(
            QString::fromStdString(FormatSeconds(static_cast<int32_t>(std::llround(pts / 1e6)))));
    });
    player_.SetOnState([this](TCustomPlayer*, TPlayState state) { FFPlayerState(state); });
    // Video thread: the frame gets the file's effects and the stored crop's outline, as the
    // other previews show it, and is kept for the timer.
    player_.SetOnHook([this](TCustomPlayer*, Bitmap24& frame, int64_t) {
        // record_ and the two flags are written on the main thread, so the video thread reads them
        // under the same mutex. While paused or ended no frame reaches the preview.
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (previewPaused_ || previewEnded_)
            return;
        try {
            ApplyFileEffects(frame, record_);
        } catch (const std::exception&) {
            // A watermark that cannot be loaded is reported by the effects dialog; the frame is
            // left as it was and still shows where the crop falls.
        }
        DrawCropOutline(frame, record_);
        imgPreview_->Take(frame);
    });
}

// StopPlayer clears the callbacks before stopping the player, so no callback that captured this
// runs once the dialog is being destroyed.
TfrmCrop::~TfrmCrop() {
    StopPlayer();
}

void TfrmCrop::BuildControls() {
    imgPreview_ = new TCropPreview(this);
    // As a child of the preview, the tracker's geometry is in the preview's coordinates, the same
    // ones PictureArea returns. It stays hidden until a file with video is open.
    RectTracker_ = new TRectTracker(imgPreview_);
    RectTracker_->hide();
    connect(RectTracker_, &TRectTracker::pressed, this, &TfrmCrop::RectTrackerMouseDown);
    connect(RectTracker_, &TRectTracker::moved, this, &TfrmCrop::RectTrackerMouseMove);
    connect(imgPreview_, &TCropPreview::resized, this, &TfrmCrop::PreviewResized);

    trcPreview_ = new QSlider(Qt::Horizontal, this);
    trcPreview_->setObjectName("trcPreview");
    trcPreview_->setAccessibleName(tr("Position"));
    trcPreview_->setTickPosition(QSlider::NoTicks);
    trcPreview_->setRange(0, 1);
    trcPreview_->setEnabled(false);
    // While the handle is being dragged the seek waits for sliderReleased. Clicks on the groove
    // and keys seek at once.
    connect(trcPreview_, &QSlider::valueChanged, this, [this] {
        if (!trcPreview_->isSliderDown())
            SeekToSlider();
    });
    connect(trcPreview_, &QSlider::sliderReleased, this, &TfrmCrop::SeekToSlider);

    lblPTS_ = new QLabel(this);
    lblPTS_->setObjectName("lblPTS");
    lblLength_ = new QLabel(this);
    lblLength_->setObjectName("lblLength");
    lblSourceName_ = new QLabel(this);
    lblSourceName_->setObjectName("lblSourceName");
    lblSourceName_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Icons only; the caption still gives each button its Alt key.
    auto makeButton = [this](const char* name, const QString& hint, const QString& caption,
                             QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setEnabled(false);
        return b;
    };
    imgbtnPlay_ = makeButton("imgbtnPlay", tr("play"), tr("&play"), QStyle::SP_MediaPlay);
    imgbtnpause_ = makeButton("imgbtnpause", tr("pause"), tr("paus&e"), QStyle::SP_MediaPause);
    connect(imgbtnPlay_, &QToolButton::clicked, this, &TfrmCrop::imgbtnPlayClick);
    connect(imgbtnpause_, &QToolButton::clicked, this, &TfrmCrop::imgbtnpauseClick);

    spedUp_ = MakeSpin(this, "spedUp");
    spedLeft_ = MakeSpin(this, "spedLeft");
    spedDown_ = MakeSpin(this, "spedDown");
    spedRight_ = MakeSpin(this, "spedRight");
    // Each spin passes its own last-value slot and the opposite spin; the flag picks the grid's
    // height for Up and Down and its width for Left and Right.
    connect(spedUp_, &QSpinBox::valueChanged, this,
            [this] { SpinChanged(spedUp_, lastUp_, spedDown_, true); });
    connect(spedDown_, &QSpinBox::valueChanged, this,
            [this] { SpinChanged(spedDown_, lastDown_, spedUp_, true); });
    connect(spedLeft_, &QSpinBox::valueChanged, this,
            [this] { SpinChanged(spedLeft_, lastLeft_, spedRight_, false); });
    connect(spedRight_, &QSpinBox::valueChanged, this,
            [this] { SpinChanged(spedRight_, lastRight_, spedLeft_, false); });

    btnReset_ = new QPushButton(tr("Re&set"), this);
    // Enter means "Ok" even while the focus is here, after the last margin.
    btnReset_->setAutoDefault(false);
    btnReset_->setObjectName("btnReset");
    connect(btnReset_, &QPushButton::clicked, this, &TfrmCrop::btnResetClick);
    btnDetect_ = new QPushButton(tr("Detect &black bars"), this);
    btnDetect_->setObjectName("btnDetect");
    btnDetect_->setEnabled(false);
    connect(btnDetect_, &QPushButton::clicked, this, &TfrmCrop::DetectBlackBars);

    lblCropResult_ = new QLabel(this);
    lblCropResult_->setObjectName("lblCropResult");
    lblCropResult_->setWordWrap(true);
    lblCropResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The zoom selector stays hidden; Ok still applies its rule to the record's zoom mode.
    lblZoom_ = new QLabel(tr("Zoom"), this);
    lblZoom_->setObjectName("lblZoom");
    lblZoom_->hide();
    cmbZoom_ = new QComboBox(this);
    cmbZoom_->setObjectName("cmbZoom");
    cmbZoom_->addItems({tr("Full screen"), tr("Letterbox")});
    cmbZoom_->hide();

    btnDefault_ = new QPushButton(tr("&Default"), this);
    btnDefault_->setObjectName("btnDefault");
    // Default does the same as Reset: all margins zero.
    connect(btnDefault_, &QPushButton::clicked, this, &TfrmCrop::btnResetClick);
    btnOk_ = new QPushButton(tr("Ok"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmCrop::btnOkClick);
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    Timer_ = new QTimer(this);
    // The timer runs only from Load until StopPlayer or done stops it.
    Timer_->setInterval(100);
    connect(Timer_, &QTimer::timeout, imgPreview_, &TCropPreview::Refresh);

    LayOutControls();
}

void TfrmCrop::LayOutControls() {
    // Layout: picture, slider and times on the left; the margins on the right.
    auto* source = new QHBoxLayout;
    source->addWidget(new QLabel(tr("Source File:"), this));
    source->addWidget(lblSourceName_, 1);
    auto* times = new QHBoxLayout;
    times->addWidget(imgbtnPlay_);
    times->addWidget(imgbtnpause_);
    times->addSpacing(8);
    times->addWidget(new QLabel(tr("Time:"), this));
    times->addWidget(lblPTS_);
    times->addStretch(1);
    times->addWidget(new QLabel(tr("Length:"), this));
    times->addWidget(lblLength_);
    auto* left = new QVBoxLayout;
    left->addWidget(imgPreview_, 1);
    left->addWidget(trcPreview_);
    left->addLayout(times);

    auto* group = new QGroupBox(tr("Crop Size"), this);
    auto* grid = new QGridLayout(group);
    const std::pair<QString, QSpinBox*> spins[] = {
        {tr("&Up"), spedUp_}, {tr("&Left"), spedLeft_}, {tr("Do&wn"), spedDown_}, {tr("&Right"), spedRight_}};
    int row = 0;
    for (const auto& [caption, spin] : spins) {
        auto* label = new QLabel(caption, group);
        label->setBuddy(spin);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1);
        ++row;
    }
    grid->addWidget(btnReset_, row++, 0, 1, 2);
    grid->addWidget(btnDetect_, row++, 0, 1, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(group);
    right->addWidget(lblCropResult_);
    right->addWidget(lblZoom_);
    right->addWidget(cmbZoom_);
    right->addStretch(1);

    // A larger dialog is room for the picture; the margins keep their size.
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // The tab order starts at the tracker, so it can take the focus and be moved with the arrow
    // keys.
    setTabOrder(RectTracker_, trcPreview_);
    setTabOrder(trcPreview_, imgbtnPlay_);
    setTabOrder(imgbtnPlay_, imgbtnpause_);
    setTabOrder(imgbtnpause_, spedUp_);
    setTabOrder(spedUp_, spedLeft_);
    setTabOrder(spedLeft_, spedDown_);
    setTabOrder(spedDown_, spedRight_);
    setTabOrder(spedRight_, btnReset_);
    setTabOrder(btnReset_, btnDetect_);
    setTabOrder(btnDetect_, btnDefault_);
    setTabOrder(btnDefault_, btnOk_);
    setTabOrder(btnOk_, btnCancel_);
    // The picture at the design's size; larger as the user makes the dialog.
    resize(sizeHint());
}

void TfrmCrop::Load(const TlvFilesRecord& record) {
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        record_ = record;
        // Both flags are set together with the new record, so the hook drops frames until
        // OpenSource has opened the file.
        previewPaused_ = true;
        previewEnded_ = true;
    }
    accepted_ = false;
    detected_.reset();
    noBarsFound_ = false;
    lblSourceName_->clear();
    lblPTS_->clear();
    lblLength_->clear();
    const int zoom = ZoomIndexOf(record.ZoomMode);
    cmbZoom_->setCurrentIndex(zoom);
    imgPreview_->Clear();
    const QString name = QString::fromStdString(record.SourceFile);
    const QString shown = ShortSourceName(name);
    lblSourceName_->setText(shown);
    // The full path in the tip; the row gives the label the room it needs.
    lblSourceName_->setToolTip(name);
    // The timer starts even if opening fails. Refresh then finds nothing fresh after Clear and
    // draws nothing.
    OpenSource();
    Timer_->start();
}

void TfrmCrop::OpenSource() {
    // Spins and tracker are disabled and hidden first, so every early return below leaves them
    // that way.
    hasVideo_ = false;
    RectTracker_->hide();
    for (QSpinBox* spin : {spedUp_, spedLeft_, spedDown_, spedRight_})
        spin->setEnabled(false);
    SetSpins({});
    // The library is loaded once, on the first call; a failure shows its message in place of the
    // file name.
    if (!player_.AVLibLoaded() && !player_.LoadAVLib(ProgramFolder() + "LibAV")) {
        lblSourceName_->setText(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    if (!player_.Open(record_.SourceFile, nullptr, false)) {
        imgbtnPlay_->setEnabled(false);
        imgbtnpause_->setEnabled(false);
        lblLength_->setText(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewPaused_ = false;
        previewEnded_ = false;
    }
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
    // Video needs a stream whose info gives a positive width and height; otherwise the margins
    // stay disabled and at zero.
    TAVProbe& probe = player_.Probe();
    if (probe.VideoStreamCount() >= 1) {
        TVideoStreamInfo info;
        if (probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), info) && info.Width > 0 &&
            info.Height > 0) {
            // The player's frames are upright; so are the area and the margins.
            const Bitmap24& first = player_.CurrentFrame();
            sourceWidth_ = first.Empty() ? info.Width : first.Width();
            sourceHeight_ = first.Empty() ? info.Height : first.Height();
            hasVideo_ = true;
        }
    }
    if (hasVideo_) {
        imgPreview_->Show(player_.CurrentFrame());
        // cropArea_ is the grid the spins count in and does not depend on the widget's size;
        // shownArea_ is where the picture is drawn now.
        cropArea_ = TCropPreview::DesignArea(sourceWidth_, sourceHeight_);
        shownArea_ = imgPreview_->PictureArea(sourceWidth_, sourceHeight_);
        const TCropMargins stored{record_.CropUpView, record_.CropDownView, record_.CropLeftView,
                                  record_.CropRightView};
        // The spins are set before the tracker is placed because PlaceTracker reads nothing from
        // them, and SetSpins blocks their signals so SpinChanged does not judge the stored values.
        SetSpins(stored);
        PlaceTracker(stored);
        RectTracker_->show();
        for (QSpinBox* spin : {spedUp_, spedLeft_, spedDown_, spedRight_})
            spin->setEnabled(true);
    }
    btnDetect_->setEnabled(hasVideo_);
    TFileStreamInfo fileInfo;
    // When the probe knows the duration, it replaces whatever the open callback put in the length
    // label.
    if (probe.GetFileStreamInfo(fileInfo) && fileInfo.Duration > 0)
        lblLength_->setText(SecondsText(fileInfo.Duration) + tr(" Second"));
}

TCropMargins TfrmCrop::Margins() const {
    // Same field order as TCropMargins' brace initialisation elsewhere here: Up, Down, Left,
    // Right.
    return {spedUp_->value(), spedDown_->value(), spedLeft_->value(), spedRight_->value()};
}

void TfrmCrop::SetSpins(const TCropMargins& m) {
    // With the signals blocked, values set here skip SpinChanged. The last* copies are updated so
    // the next user step is judged against them.
    const QSignalBlocker b1(spedUp_), b2(spedDown_), b3(spedLeft_), b4(spedRight_);
    spedUp_->setValue(m.Up);
    spedDown_->setValue(m.Down);
    spedLeft_->setValue(m.Left);
    spedRight_->setValue(m.Right);
    lastUp_ = m.Up;
    lastDown_ = m.Down;
    lastLeft_ = m.Left;
    lastRight_ = m.Right;
    UpdateReadout();
}

TSourceCrop TfrmCrop::CurrentSourceCrop() const {
    if (!hasVideo_)
        return {};
    // Until the user changes a margin, a detected crop is used as found instead of being
    // recomputed from the spins derived from it.
    return detected_ ? *detected_
                     : SourceCropOf(Margins(), cropArea_.Width, cropArea_.Height, sourceWidth_, sourceHeight_);
}

// The spins count preview pixels; what the user needs to know is what the file loses.
void TfrmCrop::UpdateReadout() {
    if (!hasVideo_) {
        lblCropResult_->clear();
        return;
    }
    QString text = QString::fromStdString(CropReadout(CurrentSourceCrop(), sourceWidth_, sourceHeight_));
    // The note stays in front of the readout until a margin changes or Reset is pressed.
    if (noBarsFound_)
        text = tr("No black bars found.") + QLatin1Char(' ') + text;
    lblCropResult_->setText(text);
}

void TfrmCrop::PlaceTracker(const TCropMargins& margins) {
    // The bounds are built on the design grid and mapped into the drawn area. The size is held at
    // kTrackerMinimum or more, the least the tracker itself allows.
    const TCropRect b = TrackerBoundsFor(cropArea_, margins);
    const TCropRect shown = MapCropRect(b, cropArea_, shownArea_);
    RectTracker_->setGeometry(shown.Left, shown.Top, std::max(shown.Width, kTrackerMinimum),
                              std::max(shown.Height, kTrackerMinimum));
    // The grid position is kept as the drag start, the reference the next tracker fit compares
    // against.
    dragStartLeft_ = b.Left;
    dragStartTop_ = b.Top;
}

TCropRect TfrmCrop::TrackerOnGrid() const {
    const QRect g = RectTracker_->geometry();
    // Inverse of the mapping in PlaceTracker: drawn pixels back to grid pixels.
    return MapCropRect({g.x(), g.y(), g.width(), g.height()}, shownArea_, cropArea_);
}

void TfrmCrop::PreviewResized() {
    if (!hasVideo_)
        return;
    shownArea_ = imgPreview_->PictureArea(sourceWidth_, sourceHeight_);
    // A key press moves the drawn tracker a pixel; on a larger picture that must still be at
    // least a pixel of the grid the margins count.
    RectTracker_->SetKeyStep(std::max(1, (shownArea_.Width + cropArea_.Width - 1) / std::max(1, cropArea_.Width)));
    const QSignalBlocker block(RectTracker_);
    // The tracker is re-placed from the spins, so the margins stay the same while only its drawn
    // size changes.
    PlaceTracker(Margins());
}

void TfrmCrop::RectTrackerMouseDown() {
    const TCropRect b = TrackerOnGrid();
    dragStartLeft_ = b.Left;
    dragStartTop_ = b.Top;
    // The drawn size at the press tells a later move whether this drag resizes or moves the
    // tracker.
    dragStartSize_ = RectTracker_->size();
}

void TfrmCrop::RectTrackerMouseMove() {
    // While set, SpinChanged returns at once, so margins set from the tracker are not judged a
    // second time as spin steps.
    trackerFromMouse_ = true;
    const QRect g = RectTracker_->geometry();
    const bool resized = g.size() != dragStartSize_;
    TCropRect onGrid = TrackerOnGrid();
    if (!resized) {
        // Moved whole: its two edges may round apart on the grid, but its size has not changed.
        const TCropRect now = TrackerBoundsFor(cropArea_, Margins());
        onGrid.Width = now.Width;
        onGrid.Height = now.Height;
    }
    const TTrackerFit fit =
        FitTracker(onGrid, cropArea_, spedLeft_->value(), dragStartLeft_, dragStartTop_, resized);
    const TCropRect shown = MapCropRect(fit.Bounds, cropArea_, shownArea_);
    const QRect fitted(shown.Left, shown.Top, std::max(shown.Width, kTrackerMinimum),
                       std::max(shown.Height, kTrackerMinimum));
    // The tracker is put back only when the fit moved it, with its signals blocked so the
    // correction does not come back here.
    if (fitted != g) {
        const QSignalBlocker block(RectTracker_);
        RectTracker_->setGeometry(fitted);
    }
    // A margin set by hand replaces any detected crop and its note.
    detected_.reset();
    noBarsFound_ = false;
    SetSpins(fit.Margins);
    trackerFromMouse_ = false;
}

void TfrmCrop::SpinChanged(QSpinBox* spin, int& last, QSpinBox* opposite, bool vertical) {
    if (trackerFromMouse_)
        return;
    const int extent = vertical ? cropArea_.Height : cropArea_.Width;
    // A refused step puts the old value back with the spin's signals blocked, so this handler does
    // not run again for the restore.
    if (!MarginChangeAllowed(spin->value(), last, opposite->value(), extent)) {
        const QSignalBlocker block(spin);
        spin->setValue(last);
        return;
    }
    // Only an accepted value becomes the reference for the next step.
    last = spin->value();
    detected_.reset();
    noBarsFound_ = false;
    PlaceTracker(Margins());
    UpdateReadout();
}

void TfrmCrop::btnResetClick() {
    detected_.reset();
    noBarsFound_ = false;
    SetSpins({});
    // Without video cropArea_ is meaningless, so the tracker is left hidden where it is.
    if (hasVideo_)
        PlaceTracker({});
}

void TfrmCrop::DetectBlackBars() {
    // Frames can be taken only from an open, playing file.
    if (!hasVideo_ || !player_.Playing())
        return;
    const bool wasPlaying = !player_.IsPaused();
    TCustomPlayer::TPlayerClocks clocks{};
    // The master clock marks where to return after sampling; with no clock the file resumes at the
    // start.
    const int64_t resumeAt = player_.GetClocks(clocks) && clocks.master >= 0 ? clocks.master : 0;
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // Pausing the preview first stops the hook from drawing the sample seeks into the preview.
        previewPaused_ = true;
    }
    player_.Pause();
    detecting_ = true;
    // The waits below keep the window answering; nothing may close it or move the margins meanwhile.
    for (QWidget* w : std::initializer_list<QWidget*>{btnDetect_, btnOk_, btnCancel_, btnReset_, btnDefault_})
        w->setEnabled(false);
    // A few pictures spread over the file: a bar is what stays black in all of them, so one dark
    // scene does not pass for a bar.
    std::vector<Bitmap24> frames;
    const int64_t span = sourceDuration_ > 0 ? sourceDuration_ : 0;
    for (int k = 0; k < 5; ++k) {
        // The samples fall at 10, 30, 50, 70 and 90 percent. Example: 100 s gives 10, 30, 50, 70
        // and 90 s. With an unknown duration all five are taken at the start.
        player_.Seek(0, true, span * (1 + 2 * k) / 10);
        // Each frame is copied into the vector before the next seek replaces the player's current
        // frame.
        frames.push_back(player_.CurrentFrame());
    }
    std::vector<const Bitmap24*> views;
    for (const Bitmap24& f : frames)
        views.push_back(&f);
    const TBlackBars bars = kavlo::DetectBlackBars(views);
    player_.Seek(0, true, resumeAt);
    // The preview is unpaused only when it was playing before, so a paused preview stays paused.
    if (wasPlaying) {
        player_.Resume();
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewPaused_ = false;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{btnDetect_, btnOk_, btnCancel_, btnReset_, btnDefault_})
        w->setEnabled(true);
    detecting_ = false;
    // Even, as the conversion's crop needs; a bar's odd last line stays in the picture.
    const TSourceCrop crop{EvenSourcePixels(bars.Top), EvenSourcePixels(bars.Left),
                           EvenSourcePixels(bars.Bottom), EvenSourcePixels(bars.Right)};
    const TCropMargins view =
        ViewMarginsOf(crop, cropArea_.Width, cropArea_.Height, sourceWidth_, sourceHeight_);
    // detected_ and the note are set before SetSpins, because SetSpins updates the readout, which
    // then shows the detected crop.
    detected_ = crop;
    noBarsFound_ = bars == TBlackBars{};
    SetSpins(view);
    PlaceTracker(view);
}

void TfrmCrop::btnOkClick() {
    // Without video the margins and the crop are all zero, so Ok keeps the file uncropped.
    const TCropMargins view = hasVideo_ ? Margins() : TCropMargins{};
    const TSourceCrop crop =
        detected_
            ? *detected_
            : (hasVideo_ ? SourceCropOf(view, cropArea_.Width, cropArea_.Height, sourceWidth_, sourceHeight_)
                         : TSourceCrop{});
    // A crop that leaves too little of the picture keeps the dialog open with a warning and stores
    // nothing.
    if (hasVideo_ && !CropLeavesEnough(crop, sourceWidth_, sourceHeight_)) {
        messages_.MessageBox(tr("The crop leaves less than %1 x %2 pixels of the picture.")
                                 .arg(kCropMinimum)
                                 .arg(kCropMinimum)
                                 .toStdString(),
                             tr("Warning").toStdString(), TMsgButtons::mbOK, TMsgIcon::miWarning);
        return;
    }
    storedView_ = view;
    storedCrop_ = crop;
    // The hidden zoom box still goes through ZoomModeAfterOk together with the record's current
    // mode.
    storedZoom_ = ZoomModeAfterOk(cmbZoom_->currentIndex(), record_.ZoomMode);
    accepted_ = true;
    accept();
}

bool TfrmCrop::Store(TlvFilesRecord& record) const {
    // Without an accepted Ok the record is left untouched and false tells the caller so.
    if (!accepted_)
        return false;
    record.CropUpView = storedView_.Up;
    record.CropLeftView = storedView_.Left;
    record.CropDownView = storedView_.Down;
    record.CropRightView = storedView_.Right;
    record.CropTop = storedCrop_.Top;
    record.CropLeft = storedCrop_.Left;
    record.CropBottom = storedCrop_.Bottom;
    record.CropRight = storedCrop_.Right;
    record.ZoomMode = storedZoom_;
    return true;
}

void TfrmCrop::imgbtnPlayClick() {
    // Three cases: paused resumes, ended reopens the file from its start, and anything else only
    // sets the buttons.
    if (previewPaused_) {
        player_.Resume();
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewPaused_ = false;
        previewEnded_ = false;
    } else if (previewEnded_) {
        if (player_.Open(record_.SourceFile, nullptr, false)) {
            std::lock_guard<std::mutex> lock(recordMutex_);
            previewPaused_ = false;
            previewEnded_ = false;
        } else {
            // If the file cannot be reopened both buttons are disabled, leaving nothing to press.
            imgbtnPlay_->setEnabled(false);
            imgbtnpause_->setEnabled(false);
            return;
        }
    }
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
}

void TfrmCrop::imgbtnpauseClick() {
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewPaused_ = true;
        previewEnded_ = false;
    }
    player_.Pause();
    imgbtnPlay_->setEnabled(true);
    imgbtnpause_->setEnabled(false);
}

void TfrmCrop::FFPlayerState(TPlayState state) {
    // A pause from the player itself sets the same state as the pause button.
    if (state == psPause) {
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            previewPaused_ = true;
            previewEnded_ = false;
        }
        imgbtnPlay_->setEnabled(true);
        imgbtnpause_->setEnabled(false);
    } else if (state == psEnd) {
        imgbtnPlay_->setEnabled(true);
        imgbtnpause_->setEnabled(false);
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            previewEnded_ = true;
        }
        // At the end the file goes back to its start and pauses, and previewEnded_ stays set so
        // the hook shows nothing until Play.
        player_.Seek(0, false, 0);
        player_.Pause();
    }
}

void TfrmCrop::SeekToSlider() {
    if (sliderResetting_ || sourceDuration_ <= 0)
        return;
    const int max = std::max(1, trcPreview_->maximum());
    const int64_t pos = trcPreview_->value();
    // The position scales the slider value over its range. Example: maximum 400, value 100 and
    // duration 60e6 give 15e6 microseconds. A position that works out to 0 makes no seek.
    if (pos * sourceDuration_ / max > 0)
        player_.Seek(0, false, static_cast<int64_t>(static_cast<double>(pos) / max * sourceDuration_));
}

void TfrmCrop::StopPlayer() {
    // The timer stops and previewEnded_ is set first, so neither Refresh nor the hook hand on
    // frames while the callbacks are cleared and the player stops.
    Timer_->stop();
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewEnded_ = true;
    }
    player_.SetOnPosition(nullptr);
    player_.SetOnState(nullptr);
    player_.SetOnHook(nullptr);
    player_.Stop(true);
}

void TfrmCrop::done(int result) {
    // Esc while the bars are being looked for: the search still uses the player.
    if (detecting_)
        return;
    // Each way of closing, Ok, Cancel or Esc, comes through here, so the timer and the player
    // always stop before the dialog returns from exec.
    Timer_->stop();
    player_.Stop(true);
    QDialog::done(result);
}

bool EditCrop(QWidget* parent, TlvFilesRecord& record, IUserMessages& messages) {
    // The dialog lives on the stack for the one exec. The record changes only when the dialog was
    // accepted and Store reports an Ok.
    TfrmCrop dialog(messages, parent);
    dialog.Load(record);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return dialog.Store(record);
}

} // namespace kavlo
