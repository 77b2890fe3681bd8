/*
 * Builds and runs the batch progress dialog. It has labels for the running file, a percent bar, a
 * preview redrawn from the frame source every 100 ms, a snapshot button, Pause/Resume/Cancel, two
 * after-conversion check boxes and a clickable news line rotated every 10 seconds. showEvent
 * resets every display and starts both timers, and the batch feeds ShowTask and SetPercent. reject
 * is the single way out: it runs the stop handler unless FinishBatch is closing the window, then
 * stops the timers. paused_ and remaining_ together decide what the remaining-time label shows.
 */
#include "queue/widgets/TfrmProgress.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "core/Paths.h"
#include "player/widgets/Snapshots.h"
#include "queue/BatchTexts.h"
#include "queue/FileListRules.h"
#include "ui/Artwork.h"
#include "ui/DesktopOpener.h"

namespace kavlo::queue {

namespace {

constexpr int kWindowWidth = 450;
constexpr int kWindowHeight = 490;
constexpr int kPreviewWidth = 240;
constexpr int kPreviewHeight = 180;
constexpr int kOutputLabelWidth = 283;
// Kept in BGR order; PreviewBackground turns it into RGB for Qt.
constexpr BgrColor kPreviewBackground = 15780518;
constexpr int kPreviewIntervalMs = 100;
constexpr int kNewsIntervalMs = 10000;

QColor PreviewBackground() {
    return QColor::fromRgb(RgbOfBgr(kPreviewBackground));
}

// Wraps the bitmap's memory without copying, as 3-byte BGR pixels, so the image is only usable
// while that bitmap lives.
QImage ImageOf(const Bitmap24& bitmap) {
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

// Converts to 3-byte BGR and copies width*3 bytes per row, leaving out the padding of Qt's
// 4-byte-aligned scan lines: a 101-pixel row copies 303 of its 304 bytes.
Bitmap24 BitmapOf(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    Bitmap24 bitmap(bgr.width(), bgr.height());
    for (int y = 0; y < bgr.height(); ++y)
        std::copy_n(bgr.constScanLine(y), static_cast<size_t>(bgr.width()) * 3, bitmap.ScanLine(y));
    return bitmap;
}

} // namespace

TfrmProgress::TfrmProgress(std::string settingsFile, IUserMessages& messages, QWidget* parent)
    : QDialog(parent), settingsFile_(std::move(settingsFile)), messages_(messages),
      snapshotDefaultDir_(DefaultOutputDir()) {
    setObjectName("frmProgress");
    setWindowTitle(tr("Progress"));
    // Application-modal: input to every other window is blocked while a batch shows progress.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWindowWidth, kWindowHeight);
    BuildControls();

    // Both timers are owned by the dialog; showEvent starts them and reject stops them.
    previewTimer_ = new QTimer(this);
    previewTimer_->setInterval(kPreviewIntervalMs);
    connect(previewTimer_, &QTimer::timeout, this, &TfrmProgress::RefreshPreview);
    newsTimer_ = new QTimer(this);
    newsTimer_->setInterval(kNewsIntervalMs);
    connect(newsTimer_, &QTimer::timeout, this, &TfrmProgress::RotateNews);
}

TfrmProgress::~TfrmProgress() = default;

void TfrmProgress::BuildControls() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(9, 9, 9, 9);
    root->setSpacing(5);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    const auto value = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        // Value labels are mouse-selectable so a time, size or path can be copied.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblTime_ = value("lblTime");
    lblLength_ = value("lblLength");
    lblSize_ = value("lblSize");
    lblProgress_ = value("lblProgress");
    lblOutput_ = value("lblOutput");
    // A fixed width gives ShowTask a known width to elide the output name to.
    lblOutput_->setFixedWidth(kOutputLabelWidth);
    const std::pair<QString, QLabel*> rows[] = {{tr("Current Time:"), lblTime_},
                                                {tr("Length:"), lblLength_},
                                                {tr("File Size:"), lblSize_},
                                                {tr("Progress:"), lblProgress_},
                                                {tr("File:"), lblOutput_}};
    int r = 0;
    // Each caption goes in column 0 and its value label in column 1 of the same grid row; only
    // column 1 stretches.
    for (const auto& [caption, label] : rows) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        grid->addWidget(label, r++, 1);
    }
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);

    progbarFile_ = new QProgressBar(this);
    progbarFile_->setObjectName("progbarFile");
    progbarFile_->setRange(0, 100);
    progbarFile_->setTextVisible(true);
    root->addWidget(progbarFile_);

    auto* middle = new QHBoxLayout;
    imgPreview_ = new QLabel(this);
    imgPreview_->setObjectName("imgPreview");
    imgPreview_->setFixedSize(kPreviewWidth, kPreviewHeight);
    middle->addWidget(imgPreview_, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    btnSnapshot_ = new QToolButton(this);
    btnSnapshot_->setObjectName("btnSnapshot");
    btnSnapshot_->setIcon(ui::ArtIcon("snapshot"));
    btnSnapshot_->setIconSize(QSize(24, 24));
    btnSnapshot_->setText(tr("&Save snapshot picture")); // shown as the icon; the text gives Alt+S
    btnSnapshot_->setToolTip(tr("Save snapshot picture"));
    btnSnapshot_->setAccessibleName(tr("Save snapshot picture"));
    connect(btnSnapshot_, &QToolButton::clicked, this, &TfrmProgress::SaveSnapshotPicture);
    side->addWidget(btnSnapshot_, 0, Qt::AlignLeft);
    lblRemaining_ = new QLabel(this);
    lblRemaining_->setObjectName("lblRemaining");
    lblRemaining_->setWordWrap(true);
    side->addWidget(lblRemaining_);
    lblFailure_ = new QLabel(this);
    lblFailure_->setObjectName("lblFailure");
    lblFailure_->setWordWrap(true);
    lblFailure_->setStyleSheet("color: #b00000;");
    lblFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    side->addWidget(lblFailure_, 1, Qt::AlignTop);
    middle->addLayout(side, 1);
    root->addLayout(middle);

    ckOpenFolder_ = new QCheckBox(tr("&Open the output folder after conversion"), this);
    ckOpenFolder_->setObjectName("ckOpenFolder");
    ckShutDown_ = new QCheckBox(tr("Shut &down computer after conversion"), this);
    ckShutDown_->setObjectName("ckShutDown");
    root->addWidget(ckOpenFolder_);
    root->addWidget(ckShutDown_);

    mem1_ = new QPlainTextEdit(this);
    mem1_->setObjectName("mem1");
    mem1_->setReadOnly(true);
    mem1_->setFocusPolicy(Qt::NoFocus);
    mem1_->setFixedHeight(44);
    // The news box is read-only, takes no focus and shows a hand cursor; its viewport's events go
    // through eventFilter, where a click opens the news link.
    mem1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mem1_->viewport()->setCursor(Qt::PointingHandCursor);
    mem1_->viewport()->installEventFilter(this);
    root->addWidget(mem1_);

    BuildButtons(root);

    // Keyboard order runs snapshot, the two check boxes, Pause, Resume, Cancel; the value labels
    // are left out.
    setTabOrder(btnSnapshot_, ckOpenFolder_);
    setTabOrder(ckOpenFolder_, ckShutDown_);
    setTabOrder(ckShutDown_, btnPause_);
    setTabOrder(btnPause_, btnResume_);
    setTabOrder(btnResume_, btnCancel_);
}

void TfrmProgress::BuildButtons(QVBoxLayout* root) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnPause_ = new QPushButton(ui::ArtIcon("pause"), tr("&Pause"), this);
    btnPause_->setObjectName("btnPause");
    btnResume_ = new QPushButton(ui::ArtIcon("play"), tr("&Resume"), this);
    btnResume_->setObjectName("btnResume");
    btnCancel_ = new QPushButton(ui::ArtIcon("stop"), tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    for (QPushButton* b : {btnPause_, btnResume_, btnCancel_}) {
        // With auto-default off, a focused button does not become the one Enter presses; SetPaused
        // makes Resume the default only while paused.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    // The window's own state changes before the signal, so the buttons and title have already
    // swapped when a receiver runs.
    connect(btnPause_, &QPushButton::clicked, this, [this] {
        SetPaused(true);
        emit pauseRequested();
    });
    connect(btnResume_, &QPushButton::clicked, this, [this] {
        SetPaused(false);
        emit resumeRequested();
    });
    // Cancel goes through reject, the same path as Esc and the close box.
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmProgress::reject);
}

void TfrmProgress::showEvent(QShowEvent* event) {
    for (QLabel* l : {lblTime_, lblLength_, lblSize_, lblProgress_, lblOutput_, lblRemaining_, lblFailure_})
        l->clear();
    // Each showing starts with Open folder checked; Shut down keeps whatever it had last time.
    ckOpenFolder_->setChecked(true);
    remaining_.clear();
    paused_ = true; // so the reset below counts as a change
    SetPaused(false);
    ClearPreview();
    progbarFile_->setRange(0, 100);
    progbarFile_->setValue(0);
    // A first item is shown at once instead of after the first 10-second tick; with no items the
    // box keeps its text.
    RotateNews();
    previewTimer_->start();
    newsTimer_->start();
    QDialog::showEvent(event);
    // Focus is set after the base class has shown the dialog.
    btnPause_->setFocus();
}

void TfrmProgress::SetNewsItems(const QList<update::TNewsItem>& items) {
    news_ = items;
}

QString TfrmProgress::NewsText() const {
    return mem1_->toPlainText();
}

void TfrmProgress::RotateNews() {
    if (news_.isEmpty())
        return;
    // A uniform pick in [0, size), so the same item can come up twice in a row.
    const int i = static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(news_.size())));
    const update::TNewsItem& item = news_.at(i);
    mem1_->clear();
    QTextCharFormat blue;
    blue.setForeground(QColor(0, 0, 255));
    mem1_->setCurrentCharFormat(blue);
    mem1_->setPlainText(item.Text);
    QPalette p = mem1_->palette();
    p.setColor(QPalette::Text, QColor(0, 0, 255));
    mem1_->setPalette(p);
    newsLink_ = item.Link;
}

void TfrmProgress::OpenNewsLink() {
    // Only a link containing "http", in any case, is opened; an empty link does nothing.
    if (!newsLink_.contains("http", Qt::CaseInsensitive))
        return;
    // The title and version carry spaces, which a strictly read link may not hold.
    const QString query = QString::fromLatin1(QUrl::toPercentEncoding(newsQuery_));
    // Spaces in the query become %20: a query "A B 1.0" is appended as "A%20B%201.0".
    ui::OpenUrl((newsLink_ + "?" + query).toStdString());
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
    // Only left-button releases on the news viewport open the link; the event then goes on to the
    // base class filter and is not consumed here.
    if (watched == mem1_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        OpenNewsLink();
    return QDialog::eventFilter(watched, event);
}

void TfrmProgress::ShowTask(const QString& time, const QString& length, const QString& size,
                            const QString& progress, const QString& file, int percent,
                            const QString& remaining) {
    lblTime_->setText(time);
    lblLength_->setText(length);
    lblSize_->setText(size);
    lblProgress_->setText(progress);
    // The shortened name can still be wider than the fixed label in a wide font: the middle
    // gives way so the folder's start and the extension stay readable, the tip has it whole.
    lblOutput_->setText(lblOutput_->fontMetrics().elidedText(file, Qt::ElideMiddle, lblOutput_->width()));
    lblOutput_->setToolTip(file);
    // A report that arrives after Pause must not cover the word the user is looking for.
    lblRemaining_->setText(paused_ ? tr("Paused") : remaining);
    // Stored even while paused, so a later Resume shows the newest time rather than one from
    // before the pause.
    remaining_ = remaining;
    SetPercent(percent);
}

void TfrmProgress::SetPercent(int percent) {
    // Clamped, so 105 shows 100 and -3 shows 0.
    progbarFile_->setValue(std::clamp(percent, 0, 100));
}

void TfrmProgress::ShowFailure(const QString& file, const QString& reason) {
    // Only the latest failure is shown; each call replaces the previous text.
    lblFailure_->setText(tr("Failed: %1\n%2").arg(file, reason));
}

void TfrmProgress::SetPaused(bool paused) {
    // The remaining label is rewritten only on a real change, so repeated calls with the same
    // state leave it alone; showEvent forces a change by setting paused_ to true first.
    const bool changed = paused != paused_;
    paused_ = paused;
    btnPause_->setEnabled(!paused);
    btnResume_->setEnabled(paused);
    // Enter resumes a paused batch; while it runs Enter does nothing, and never cancels.
    btnResume_->setDefault(paused);
    setWindowTitle(paused ? tr("Progress (Paused)") : tr("Progress"));
    if (changed)
        lblRemaining_->setText(paused ? tr("Paused") : remaining_);
    // Focus moves from the button that is about to be disabled to its partner, so the keyboard is
    // never left on a disabled button.
    if (paused && btnPause_->hasFocus())
        btnResume_->setFocus();
    else if (!paused && btnResume_->hasFocus())
        btnPause_->setFocus();
}

bool TfrmProgress::OpenFolderAfter() const {
    return ckOpenFolder_->isChecked();
}

bool TfrmProgress::ShutDownAfter() const {
    return ckShutDown_->isChecked();
}

void TfrmProgress::ClearPreview() {
    // The image is sized in device pixels and the pixmap is tagged with the ratio: at a ratio of
    // 2, the 240x180 preview holds 480x360 pixels.
    const qreal dpr = devicePixelRatioF();
    shown_ = QImage(QSize(kPreviewWidth, kPreviewHeight) * dpr, QImage::Format_RGB32);
    shown_.fill(PreviewBackground());
    QPixmap pixmap = QPixmap::fromImage(shown_);
    pixmap.setDevicePixelRatio(dpr);
    imgPreview_->setPixmap(pixmap);
}

void TfrmProgress::RefreshPreview() {
    // With no frame source, or an empty frame, the preview keeps its last picture.
    const Bitmap24* frame = frameSource_ ? frameSource_() : nullptr;
    if (!frame || frame->Width() <= 0 || frame->Height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const int pw = static_cast<int>(kPreviewWidth * dpr), ph = static_cast<int>(kPreviewHeight * dpr);
    // Reallocated only when the size in device pixels changes, such as after a change of device
    // pixel ratio.
    if (shown_.size() != QSize(pw, ph))
        shown_ = QImage(pw, ph, QImage::Format_RGB32);
    // The whole preview is filled first, so the area outside place keeps the background color.
    shown_.fill(PreviewBackground());
    const TPreviewPlace place = PlaceConversionFrame(pw, ph, frame->Width(), frame->Height());
    // A full-HD picture drawn smoothly into the small preview had the painter convert and scale
    // every one of its pixels on the main thread, ten times a second, into fresh memory: it is
    // averaged down by a whole factor first, into buffers kept from picture to picture.
    QImage source = ImageOf(*frame);
    // Only a factor above 1 averages the frame into shrunk_, and source is then rewrapped around
    // that buffer, which shrunk_ keeps owning between pictures.
    if (const int factor = ShrinkFactor(frame->Width(), frame->Height(), place.width, place.height);
        factor > 1) {
        ShrinkPlane(frame->Bits(), frame->Stride(), frame->Width(), frame->Height(), 3, factor, shrunk_);
        source = QImage(shrunk_.pixels.data(), shrunk_.width, shrunk_.height, shrunk_.stride,
                        QImage::Format_BGR888);
    }
    {
        // The painter is scoped so that it ends before shown_ becomes a pixmap.
        QPainter painter(&shown_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(place.x, place.y, place.width, place.height), source);
    }
    QPixmap pixmap = QPixmap::fromImage(shown_);
    pixmap.setDevicePixelRatio(dpr);
    imgPreview_->setPixmap(pixmap);
}

QImage TfrmProgress::PreviewPicture() const {
    return shown_;
}

void TfrmProgress::SaveSnapshotPicture() {
    const Bitmap24* frame = frameSource_ ? frameSource_() : nullptr;
    // No frame, or an empty one, means nothing is saved and no message appears.
    if (!frame || frame->Empty())
        return;
    TSnapshotContext context{settingsFile_, &messages_, nullptr, snapshotDefaultDir_,
                             SnapshotStem(source_.toStdString(), -1)};
    try {
        QStringList files;
        // SaveSnapshot gets the frame and the preview as shown, turned back into a Bitmap24; every
        // path it returns is listed in a single message.
        for (const std::string& f : SaveSnapshot(*frame, BitmapOf(shown_), false, context))
            files << QString::fromStdString(f);
        // No folder is opened in the middle of a batch: the user is told where the pictures went.
        if (!files.isEmpty())
            messages_.MessageBox(
                tr("The snapshot was saved as:\n%1").arg(files.join(QLatin1Char('\n'))).toStdString(),
                tr("Progress").toStdString(), TMsgButtons::mbOK, TMsgIcon::miInformation);
    } catch (const std::exception& e) {
        // Any exception from saving becomes an error box instead of leaving the slot.
        messages_.MessageBox(std::string(e.what()) + ".", "Error", TMsgButtons::mbOK, TMsgIcon::miError);
    }
}

void TfrmProgress::reject() {
    // Guards against re-entry: while the stop handler keeps the event loop turning, a second
    // Cancel, Esc or close box calls reject again and is ignored.
    if (closing_)
        return;
    closing_ = true;
    // FinishBatch sets finishing_, so a batch that ended by itself skips the stop handler.
    if (stopHandler_ && !finishing_)
        stopHandler_();
    previewTimer_->stop();
    newsTimer_->stop();
    // Cleared before the base class hides the dialog, so the next showing can be closed again.
    closing_ = false;
    QDialog::reject();
}

void TfrmProgress::FinishBatch() {
    // A hidden window, or one already inside reject, is left alone.
    if (!isVisible() || closing_)
        return;
    finishing_ = true;
    reject();
    finishing_ = false;
}

} // namespace kavlo::queue
