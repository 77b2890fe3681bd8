/*
 * The trim dialog: builds its widgets, wires a player that draws the source into the preview, and
 * lets the user mark the start and end of the part to keep. Load copies the record, then
 * OpenSource opens the file and reads the existing marks from it. Marks are always taken from the
 * picture actually on screen (timeSurface_), not from the slider. Ok checks the marks with
 * CheckTrimMarks, converts them with TrimStoreOf and accepts; Store later copies that result into
 * the caller's record. record_ and previewEnded_ are shared with the player's video-thread hook,
 * so every write to them and the hook itself hold recordMutex_.
 */
#include "editing/widgets/TfrmTrim.h"

#include "core/Paths.h"
#include "editing/CropRules.h"
#include "editing/EditingTexts.h"
#include "editing/FrameEffects.h"
#include "editing/widgets/TTrimSlider.h"
#include "player/PlayTimeText.h"
#include "player/widgets/TVideoSurfaceWidget.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kavlo {

namespace {

// Initial text of the three edits, the trim length whenever the end is not after the start, and
// the time label after the file ends.
const char* const kZeroTime = "00:00:00";

// Times in this dialog are microseconds, the unit FormatPlayTime receives here.
QString PlayTime(int64_t us) {
    return QString::fromStdString(FormatPlayTime(us));
}

} // namespace

// BuildControls must run before AttachPlayer, because the player callbacks write to lblPTS_,
// trcPreview_ and the edits.
TfrmTrim::TfrmTrim(IUserMessages& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName("frmTrim");
    setWindowTitle(tr("Trim"));
    BuildControls();
    AttachPlayer();
}

// The callbacks capture this, so they are cleared before stopping the player; otherwise a late
// callback could reach a dialog that is being destroyed.
TfrmTrim::~TfrmTrim() {
    player_.SetOnFileOpen(nullptr);
    player_.SetOnPosition(nullptr);
    player_.SetOnState(nullptr);
    player_.SetOnHook(nullptr);
    player_.Stop(true);
}

void TfrmTrim::BuildControls() {
    imgPreview_ = new TVideoSurfaceWidget(this);
    imgPreview_->setObjectName("imgPreview");
    imgPreview_->setMinimumSize(372, 260);
    imgPreview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The player is given this surface in Open; it reports ShownPts, the time of the picture
    // drawn, which the marks and frame steps use.
    timeSurface_ = std::make_unique<TPictureTimeSurface>(*imgPreview_);

    trcPreview_ = new TTrimSlider(this);
    trcPreview_->setObjectName("trcPreview");
    trcPreview_->setAccessibleName(tr("Position"));
    // Placeholder range until FFPlayerFileOpen sets it to the slider's width; enabled only once
    // OpenSource knows the duration is positive.
    trcPreview_->setRange(0, 1);
    trcPreview_->setEnabled(false);
    trcPreview_->setAccessibleName(tr("Position"));
    connect(trcPreview_, &QSlider::sliderReleased, this, &TfrmTrim::SeekToSlider);
    // Queued because actionTriggered fires before the new position reaches value(); running
    // SeekToSlider later lets it read the updated value.
    connect(trcPreview_, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the groove and Page Up/Down, Home, End jump at once; a drag when let go.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, &TfrmTrim::SeekToSlider, Qt::QueuedConnection);
    });

    lblPTS_ = new QLabel(this);
    lblPTS_->setObjectName("lblPTS");
    lblLength_ = new QLabel(this);
    lblLength_->setObjectName("lblLength");
    lblSourceName_ = new QLabel(this);
    lblSourceName_->setObjectName("lblSourceName");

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
        // The transport buttons stay disabled until OpenSource has opened a file.
        b->setEnabled(false);
        return b;
    };
    imgbtnPlay_ = makeButton("imgbtnPlay", tr("play"), tr("&play"), QStyle::SP_MediaPlay);
    imgbtnpause_ = makeButton("imgbtnpause", tr("pause"), tr("pa&use"), QStyle::SP_MediaPause);
    connect(imgbtnPlay_, &QToolButton::clicked, this, &TfrmTrim::imgbtnPlayClick);
    connect(imgbtnpause_, &QToolButton::clicked, this, &TfrmTrim::imgbtnpauseClick);

    auto makeEdit = [this](const char* name) {
        auto* e = new QLineEdit(kZeroTime, this);
        e->setObjectName(name);
        e->setReadOnly(true);
        // Read-only and unfocusable: marks change only through the buttons and the I/O keys.
        e->setFocusPolicy(Qt::NoFocus);
        return e;
    };
    edtStart_ = makeEdit("edtStart");
    edtEnd_ = makeEdit("edtEnd");
    edtTrimLength_ = makeEdit("edtTrimLength");
    btnOk1_ = new QPushButton(tr("&Ok"), this);
    btnOk1_->setObjectName("btnOk1");
    btnOk1_->setToolTip(tr("Mark the picture on screen as the start (I)"));
    btnOk2_ = new QPushButton(tr("O&k"), this); // Alt+O is the start mark's
    btnOk2_->setObjectName("btnOk2");
    btnOk2_->setToolTip(tr("Mark the picture on screen as the end (O)"));
    btnReset_ = new QPushButton(tr("&Reset"), this);
    btnReset_->setObjectName("btnReset");
    btnDefault_ = new QPushButton(tr("&Default"), this);
    btnDefault_->setObjectName("btnDefault");
    btnOk_ = new QPushButton(tr("Ok"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    // With auto-default off, Enter pressed on one of these buttons still goes to the default Ok
    // button rather than marking or resetting.
    for (QPushButton* b : {btnOk1_, btnOk2_, btnReset_, btnDefault_})
        b->setAutoDefault(false);
    connect(btnOk1_, &QPushButton::clicked, this, &TfrmTrim::btnOk1Click);
    connect(btnOk2_, &QPushButton::clicked, this, &TfrmTrim::btnOk2Click);
    connect(btnReset_, &QPushButton::clicked, this, &TfrmTrim::btnResetClick);
    // Default and Reset do the same thing: the marks cover the whole file.
    connect(btnDefault_, &QPushButton::clicked, this, &TfrmTrim::btnResetClick);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmTrim::btnOkClick);
    // Cancel leaves accepted_ false, so Store reports nothing.
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Each shortcut belongs to the dialog, so it works whichever child has focus.
    const auto key = [this](const QKeySequence& seq, auto fn) {
        auto* s = new QShortcut(seq, this);
        connect(s, &QShortcut::activated, this, fn);
    };
    key(QKeySequence(Qt::Key_I), [this] { btnOk1Click(); });
    key(QKeySequence(Qt::Key_O), [this] { btnOk2Click(); });
    // One picture back or forward; the Shift versions below step a second.
    key(QKeySequence(Qt::Key_Left), [this] { Step(-1, false); });
    key(QKeySequence(Qt::Key_Right), [this] { Step(1, false); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { Step(-1, true); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { Step(1, true); });
    // P, not Space: Space presses the focused button.
    key(QKeySequence(Qt::Key_P), [this] {
        if (imgbtnpause_->isEnabled())
            imgbtnpauseClick();
        else if (imgbtnPlay_->isEnabled())
            imgbtnPlayClick();
    });

    LayOutControls();
}

void TfrmTrim::LayOutControls() {
    auto* source = new QHBoxLayout;
    source->addWidget(new QLabel(tr("Source Name:"), this));
    source->addWidget(lblSourceName_, 1);
    auto* transport = new QHBoxLayout;
    transport->addWidget(imgbtnPlay_);
    transport->addWidget(imgbtnpause_);
    transport->addSpacing(8);
    transport->addWidget(lblPTS_);
    transport->addStretch(1);
    transport->addWidget(lblLength_);
    auto* left = new QVBoxLayout;
    left->addWidget(imgPreview_, 1);
    left->addWidget(trcPreview_);
    left->addLayout(transport);

    auto* marks = new QGridLayout;
    int row = 0;
    // Each mark takes two grid rows: the caption across both columns, then the edit with its
    // button beside it. The caption's buddy is the button, or the edit when there is no button.
    const auto addMark = [&](const QString& caption, QLineEdit* edit, QPushButton* button) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(button ? static_cast<QWidget*>(button) : edit);
        marks->addWidget(label, row++, 0, 1, 2);
        marks->addWidget(edit, row, 0);
        if (button)
            marks->addWidget(button, row, 1);
        ++row;
    };
    addMark(tr("Set Start Time:") + " " + tr("(HH:MM:SS)"), edtStart_, btnOk1_);
    addMark(tr("Set End Time:") + " " + tr("(HH:MM:SS)"), edtEnd_, btnOk2_);
    addMark(tr("Trim Length:") + " " + tr("(HH:MM:SS)"), edtTrimLength_, nullptr);
    marks->addWidget(btnReset_, row++, 0, 1, 2);
    auto* hint = new QLabel(
        tr("I, O: mark start, end\nLeft, Right: one picture\nShift+Left, Right: one second\nP: play, pause"),
        this);
    hint->setObjectName("lblKeys");
    marks->addWidget(hint, row++, 0, 1, 2);
    // An empty stretching row after the last one keeps the marks packed at the top.
    marks->setRowStretch(row, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(marks);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    setTabOrder(trcPreview_, imgbtnPlay_);
    setTabOrder(imgbtnPlay_, imgbtnpause_);
    setTabOrder(imgbtnpause_, btnOk1_);
    setTabOrder(btnOk1_, btnOk2_);
    setTabOrder(btnOk2_, btnReset_);
    setTabOrder(btnReset_, btnDefault_);
    setTabOrder(btnDefault_, btnOk_);
    setTabOrder(btnOk_, btnCancel_);
    resize(615, 435);
}

void TfrmTrim::AttachPlayer() {
    player_.SetHook(true);
    player_.SetOnFileOpen(
        [this](TCustomPlayer*, int64_t duration, int, int, int& screenWidth, int& screenHeight) {
            FFPlayerFileOpen(duration, screenWidth, screenHeight);
        });
    player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) {
        lblPTS_->setText(tr("Time:    ") + PlayTime(pts));
        // While the user drags, playback does not move the handle under the mouse.
        if (!trcPreview_->isSliderDown())
            trcPreview_->setValue(SliderPositionOf(pts, trcPreview_->maximum(), sourceDuration_));
    });
    player_.SetOnState([this](TCustomPlayer*, TPlayState state) { FFPlayerState(state); });
    // Video thread: the picture as the conversion will make it, with the crop's outline.
    player_.SetOnHook([this](TCustomPlayer*, Bitmap24& frame, int64_t) {
        // Load replaces record_ on the GUI thread, and FFPlayerState sets previewEnded_ there; the
        // lock keeps the frame from reading half-written values. Once the file has ended, frames
        // pass through untouched.
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (previewEnded_)
            return;
        try {
            ApplyFileEffects(frame, record_);
        } catch (const std::exception&) {
            // A watermark that cannot be loaded is reported by the effects dialog; the frame is
            // left as it was and still shows where the crop falls.
        }
        // Drawn even when the effects threw, so the crop's position always shows.
        DrawCropOutline(frame, record_);
    });
}

void TfrmTrim::Load(const TlvFilesRecord& record) {
    {
        // Copied under the lock because the hook of a player still running may be reading record_.
        std::lock_guard<std::mutex> lock(recordMutex_);
        record_ = record;
    }
    accepted_ = false;
    lblSourceName_->clear();
    lblPTS_->clear();
    lblLength_->clear();
    const QString name = QString::fromStdString(record.SourceFile);
    const QString shown = ShortSourceName(name);
    lblSourceName_->setText(shown);
    // The full path in the tip; the row gives the label the room it needs.
    lblSourceName_->setToolTip(name);
    OpenSource();
}

void TfrmTrim::OpenSource() {
    // The libraries are loaded from the program folder only the first time; any failure is shown
    // in the preview and the controls stay disabled.
    if (!player_.AVLibLoaded() && !player_.LoadAVLib(ProgramFolder() + "LibAV")) {
        imgPreview_->ShowMessage(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        // Cleared before Open so the hook processes the first frames of the new file.
        previewEnded_ = false;
    }
    timeSurface_->Reset();
    if (!player_.Open(record_.SourceFile, timeSurface_.get(), false)) {
        imgPreview_->ShowMessage(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    TAVProbe& probe = player_.Probe();
    TVideoStreamInfo info;
    // Frame length in microseconds, 40000 when the rate is unknown. With 30000/1001 it is 1e6 *
    // 1001 / 30000 = 33366.67, rounded to 33367. The product is a double, and max keeps at least
    // 1.
    frameDuration_ = 40000;
    if (probe.VideoStreamCount() >= 1 && probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), info) &&
        info.FrameRateNum > 0 && info.FrameRateDen > 0)
        frameDuration_ = std::max<int64_t>(1, std::llround(1e6 * info.FrameRateDen / info.FrameRateNum));
    // Marks come from the record, using sourceDuration_ as it stands after Open.
    const TTrimMarks marks = MarksFromRecord(record_, sourceDuration_);
    markStart_ = marks.Start;
    markEnd_ = marks.End;
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
    // The dialog starts out playing: pause enabled, play disabled.
    trcPreview_->setEnabled(sourceDuration_ > 0);
    ShowMarks();
}

void TfrmTrim::FFPlayerFileOpen(int64_t duration, int& screenWidth, int& screenHeight) {
    const QSize area = imgPreview_->DeviceSize();
    screenWidth = area.width();
    screenHeight = area.height();
    sourceDuration_ = std::max<int64_t>(duration, 0);
    markStart_ = 0;
    markEnd_ = 0;
    for (QLineEdit* e : {edtStart_, edtEnd_, edtTrimLength_})
        e->setText(kZeroTime);
    lblLength_->setText(tr("Duration:    ") + PlayTime(sourceDuration_));
    lblPTS_->setText("0.0");
    // One slider step per pixel of the slider's width, never fewer than 1.
    trcPreview_->setRange(0, std::max(1, trcPreview_->width()));
    trcPreview_->setValue(0);
    trcPreview_->SetSelection(0, 0);
}

void TfrmTrim::ShowMarks() {
    edtStart_->setText(PlayTime(markStart_));
    edtEnd_->setText(PlayTime(markEnd_));
    // The trim length is shown only when the end is after the start; otherwise it reads zero.
    edtTrimLength_->setText(markEnd_ > markStart_ ? PlayTime(markEnd_ - markStart_) : QString(kZeroTime));
    const int max = trcPreview_->maximum();
    trcPreview_->SetSelection(SliderPositionOf(markStart_, max, sourceDuration_),
                              SliderPositionOf(markEnd_, max, sourceDuration_));
}

void TfrmTrim::btnOk1Click() {
    const int64_t shown = ShownPts();
    // -1 means no picture has been drawn yet, so there is nothing to mark.
    if (shown < 0)
        return;
    markStart_ = shown;
    ShowMarks();
}

void TfrmTrim::btnOk2Click() {
    const int64_t shown = ShownPts();
    if (shown < 0)
        return;
    markEnd_ = shown;
    ShowMarks();
}

void TfrmTrim::btnResetClick() {
    markStart_ = 0;
    markEnd_ = sourceDuration_;
    ShowMarks();
}

void TfrmTrim::btnOkClick() {
    QString problem;
    // Each problem becomes a warning that shows the times involved; the dialog then stays open so
    // the marks can be corrected.
    switch (CheckTrimMarks(markStart_, markEnd_, sourceDuration_)) {
    case TTrimProblem::None:
        break;
    case TTrimProblem::EndNotAfterStart:
        problem = tr("The end mark (%1) must come after the start mark (%2).")
                      .arg(PlayTime(markEnd_), PlayTime(markStart_));
        break;
    case TTrimProblem::EndBeyondFile:
        problem = tr("The end mark (%1) lies beyond the end of the file (%2).")
                      .arg(PlayTime(markEnd_), PlayTime(sourceDuration_));
        break;
    case TTrimProblem::StartNegative:
        problem = tr("The start mark (%1) lies before the beginning of the file.").arg(PlayTime(markStart_));
        break;
    }
    if (!problem.isEmpty()) {
        messages_.MessageBox(problem.toStdString(), tr("Warning").toStdString(), TMsgButtons::mbOK,
                             TMsgIcon::miWarning);
        return;
    }
    // The result is kept in stored_ and only reaches the caller's record through Store.
    stored_ = TrimStoreOf(markStart_, markEnd_, sourceDuration_);
    accepted_ = true;
    accept();
}

bool TfrmTrim::Store(TlvFilesRecord& record) const {
    if (!accepted_)
        return false;
    record.TrimStart = stored_.TrimStart;
    record.TrimLength = stored_.TrimLength;
    return true;
}

void TfrmTrim::imgbtnPlayClick() {
    // The hook stops touching frames after the end, so resuming turns it back on.
    player_.Resume();
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewEnded_ = false;
    }
    imgbtnPlay_->setEnabled(false);
    imgbtnpause_->setEnabled(true);
    trcPreview_->setEnabled(sourceDuration_ > 0);
}

void TfrmTrim::imgbtnpauseClick() {
    player_.Pause();
    imgbtnpause_->setEnabled(false);
    imgbtnPlay_->setEnabled(true);
}

void TfrmTrim::Step(int frames, bool seconds) {
    // Does nothing unless a file is playing. While playing, or with seconds set, it jumps relative
    // to the current position; while paused, FrameStepTarget works out an exact seek from the
    // shown picture's time and frameDuration_.
    if (!player_.Playing())
        return;
    if (seconds || !player_.IsPaused()) {
        player_.SeekRelative(0, true, frames);
        return;
    }
    const int64_t shown = ShownPts();
    if (shown < 0)
        return;
    player_.Seek(0, true, FrameStepTarget(shown, frameDuration_, frames, sourceDuration_));
    // Moves the slider by hand, using the time of the picture on screen.
    trcPreview_->setValue(SliderPositionOf(ShownPts(), trcPreview_->maximum(), sourceDuration_));
}

void TfrmTrim::FFPlayerState(TPlayState state) {
    // Only the end of the file is handled: the slider rewinds, the player seeks back and pauses,
    // frames stop being processed, and Play is offered again.
    if (state != psEnd)
        return;
    trcPreview_->setValue(0);
    player_.Seek(4, false, 0);
    player_.Pause();
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        previewEnded_ = true;
    }
    imgbtnPlay_->setEnabled(true);
    imgbtnpause_->setEnabled(false);
    lblPTS_->setText(kZeroTime);
}

void TfrmTrim::SeekToSlider() {
    // Without a known duration a slider position cannot be turned into a time.
    if (sourceDuration_ <= 0)
        return;
    // SliderTimeOf turns the slider value into a time, using the slider's pixel range and the
    // duration.
    player_.Seek(0, false, SliderTimeOf(trcPreview_->value(), trcPreview_->maximum(), sourceDuration_));
}

bool EditTrim(QWidget* parent, TlvFilesRecord& record, IUserMessages& messages) {
    TfrmTrim dialog(messages, parent);
    dialog.Load(record);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The player is stopped as soon as the modal loop ends; the record is written only when the
    // dialog was accepted and Store succeeds.
    dialog.Player().Stop(false);
    return accepted && dialog.Store(record);
}

} // namespace kavlo
