/*
 * Edits one conversion row's picture effects and its text and image watermarks, with the row's
 * source playing in a live preview. The constructor builds the pages, fills them from the record
 * with ShowValues, and only then wires every control to ControlsChanged. ControlsChanged rebuilds
 * a full record from the controls into values_, under valuesMutex_. The player's video thread
 * reads that copy in FFPlayerHook and runs it through PreviewRecord and ApplyFileEffects on each
 * frame. Playback starts on the first show, and StopPlayback clears the player's callbacks before
 * stopping it. The caller's record is written only in btnOkClick, through StoreControlValues.
 */
#include "editing/widgets/TfrmWaterMark.h"

#include "core/Paths.h"
#include "editing/FrameEffects.h"
#include "editing/WaterMarkRules.h"
#include "editing/WatermarkImageCache.h"
#include "player/PlayTimeText.h"
#include "player/widgets/TVideoSurfaceWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavlo {

namespace {

// The colour box's entries: the usual sixteen named colours.
struct TNamedColor {
    // The name is a source text for translation only; BuildTextPage passes it through tr() in this
    // dialog's context when it fills the colour box.
    const char* name;
    uint8_t r, g, b;
};
// The order is the colour box's order. Index 0, Black, is the entry ShowValues falls back to when
// the record holds no text.
constexpr TNamedColor kColors[] = {
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Black"), 0, 0, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Maroon"), 128, 0, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Green"), 0, 128, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Olive"), 128, 128, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Navy"), 0, 0, 128},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Purple"), 128, 0, 128},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Teal"), 0, 128, 128},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Gray"), 128, 128, 128},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Silver"), 192, 192, 192},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Red"), 255, 0, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Lime"), 0, 255, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Yellow"), 255, 255, 0},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Blue"), 0, 0, 255},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Fuchsia"), 255, 0, 255},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "Aqua"), 0, 255, 255},
    {QT_TRANSLATE_NOOP("kavlo::TfrmWaterMark", "White"), 255, 255, 255},
};

// Draws a grey-bordered chip of the colour on a transparent 32 x 32 pixmap, covering x 2..29 and y
// 6..25, so each entry reads as a small colour sample beside its name.
QIcon Swatch(const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(color);
    p.drawRect(2, 6, 27, 19);
    return QIcon(pixmap);
}

// Turns a stored BgrColor back into a QColor through the channel accessors; MakeBgrColor in
// BuildTextPage goes the other way.
QColor ColorOf(BgrColor c) {
    return QColor(BgrColorRed(c), BgrColorGreen(c), BgrColorBlue(c));
}

// The preview draws the crop as the crop dialog shows it: a green outline inside the bands.
void DrawCropOutline(Bitmap24& frame, const TlvFilesRecord& r) {
    // This QImage constructor wraps the frame's own buffer, passing the stride so padded rows line
    // up, so the painter draws straight into the frame's pixels.
    QImage image(frame.Bits(), frame.Width(), frame.Height(), frame.Stride(), QImage::Format_BGR888);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    // Each corner sits one pixel inside the bands on the near side and two on the far side, which
    // keeps the 2-pixel pen within the kept area. For a 640-wide frame with CropLeft 10 and
    // CropRight 20, the outline runs from x 11 to x 618.
    painter.drawRect(QRect(QPoint(r.CropLeft + 1, r.CropTop + 1),
                           QPoint(frame.Width() - r.CropRight - 2, frame.Height() - r.CropBottom - 2)));
}

// The logo's size for placing it; a picture that cannot be loaded is reported where it is
// applied, and is placed as a point meanwhile.
TLogoSize LogoSizeOf(const std::string& path) {
    // An empty path gives a value-initialised size without touching the loader.
    if (path.empty())
        return {};
    // A null result also falls through to the empty size, the same as a thrown error.
    try {
        if (const auto image = LoadWatermarkImage(path))
            return {image->Width(), image->Height()};
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

// Clamps to 0..255 and rounds to the nearest percent: 168 gives 65.88, shown as 66; 255 gives 100.
int OpacityPercent(int alpha) {
    return static_cast<int>(std::lround(std::clamp(alpha, 0, 255) * 100.0 / 255.0));
}

// Clamps to 0..100 and rounds to the nearest alpha: 66 gives 168.3, so 168; 50 gives 127.5, which
// lround takes up to 128.
int AlphaOfOpacity(int percent) {
    return static_cast<int>(std::lround(std::clamp(percent, 0, 100) * 255.0 / 100.0));
}

// The record is held by reference and written on Ok, so it must outlive the dialog.
TfrmWaterMark::TfrmWaterMark(TlvFilesRecord& record, IUserMessages& messages, QWidget* parent)
    : QDialog(parent), record_(record), messages_(messages) {
    setObjectName("frmWaterMark");
    setWindowTitle(tr("Water Mark  %1").arg(QString::fromStdString(WaterMarkTitlePath(record.SourceFile))));

    pages_ = new QTabWidget(this);
    pages_->setObjectName("pgcWaterMark");
    // The tabs are added in the order text, image, effect. The setCurrentIndex(1) below depends on
    // that order.
    pages_->addTab(BuildTextPage(), tr("Add &Text"));
    pages_->addTab(BuildImagePage(), tr("Add &Image"));
    pages_->addTab(BuildEffectPage(), tr("&Effect"));

    btnOk_ = new QPushButton(tr("&Ok"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnOk_, &QPushButton::clicked, this, &TfrmWaterMark::btnOkClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmWaterMark::btnCancelClick);

    auto* right = new QVBoxLayout;
    right->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    right->addLayout(buttons);

    auto* main = new QHBoxLayout(this);
    main->addWidget(BuildPreviewGroup(), 1);
    main->addLayout(right, 0);

    // The controls are filled before any handler is connected, so filling them cannot fire
    // ControlsChanged.
    ShowValues(ControlValuesOf(record_));
    ConnectControls();
    pages_->setCurrentIndex(1); // opens on "Add Image"
    // Nothing fired while the controls were being filled, so this call seeds values_. Without it
    // the preview hook would apply a default-constructed record.
    ControlsChanged();
    // Without this the dialog came up at a stub size of 100 x 30 whatever its pages needed.
    adjustSize();
}

// Stops with a wait and clears the callbacks that capture this, before the widgets they touch are
// destroyed.
TfrmWaterMark::~TfrmWaterMark() {
    StopPlayback(true);
}

QString TfrmWaterMark::ImageFileFilter() {
    return tr("Image files (*.bmp *.png *.jpg *.jpeg);;Bitmap files (*.bmp);;PNG files (*.png);;"
              "JPEG files (*.jpg *.jpeg)");
}

// An empty chooser leaves btnBrowsClick on QFileDialog.
void TfrmWaterMark::SetFileChooser(TFileChooser chooser) {
    chooser_ = std::move(chooser);
}

void TfrmWaterMark::SetPreviewObserver(TPreviewObserver observer) {
    // Locked because FFPlayerHook copies the observer on the video thread.
    std::lock_guard lock(valuesMutex_);
    observer_ = std::move(observer);
}

// Returns a copy, taken under the lock, of the record ControlsChanged last built.
TlvFilesRecord TfrmWaterMark::ControlValues() const {
    std::lock_guard lock(valuesMutex_);
    return values_;
}

// ---------------------------------------------------------------------------------------------
// Building

QWidget* TfrmWaterMark::BuildPreviewGroup() {
    auto* group = new QGroupBox(tr("Source Preview"), this);
    group->setObjectName("grpSourcePreview");
    imgPreview_ = new TVideoSurfaceWidget(group);
    imgPreview_->setObjectName("imgPreview");
    // The design's size at least; a larger dialog gives the picture the room.
    imgPreview_->setMinimumSize(364, 236);
    imgPreview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    trcPreview_ = new QSlider(Qt::Horizontal, group);
    trcPreview_->setObjectName("trcPreview");
    // Stays disabled until FFPlayerFileOpen reports a positive duration.
    trcPreview_->setEnabled(false);
    lblPTS_ = new QLabel(tr("Time:    %1").arg(QString::fromStdString(FormatPlayTime(0))), group);
    lblPTS_->setObjectName("lblPTS");
    lblLength_ = new QLabel(tr("Duration:    %1").arg(QString::fromStdString(FormatPlayTime(0))), group);
    lblLength_->setObjectName("lblLength");
    // The same icon buttons as the other players' (the caption gives the Alt key and the tip).
    const auto mediaButton = [this, group](const char* name, const QString& caption, const QString& hint,
                                           QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(group);
        b->setObjectName(name);
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        return b;
    };
    spdBtnPlay_ = mediaButton("spdBtnPlay", tr("&play"), tr("play"), QStyle::SP_MediaPlay);
    spdBtnPause_ = mediaButton("spdBtnPause", tr("pa&use"), tr("pause"), QStyle::SP_MediaPause);
    // Both buttons stay disabled until StartPlayback has opened the source. They also stay
    // disabled when there is no source.
    spdBtnPlay_->setEnabled(false);
    spdBtnPause_->setEnabled(false);
    connect(spdBtnPlay_, &QToolButton::clicked, this, &TfrmWaterMark::spdBtnPlayClick);
    connect(spdBtnPause_, &QToolButton::clicked, this, &TfrmWaterMark::spdBtnPauseClick);
    // Seeks only when the slider is released, not while it is dragged. FFPlayerPosition also
    // leaves the slider alone while it is held down.
    connect(trcPreview_, &QSlider::sliderReleased, this, &TfrmWaterMark::SeekToSlider);

    auto* layout = new QVBoxLayout(group);
    layout->addWidget(imgPreview_, 1);
    layout->addWidget(trcPreview_);
    auto* row = new QHBoxLayout;
    row->addWidget(spdBtnPlay_);
    row->addWidget(spdBtnPause_);
    row->addStretch(1);
    auto* times = new QVBoxLayout;
    times->addWidget(lblPTS_);
    times->addWidget(lblLength_);
    row->addLayout(times);
    layout->addLayout(row);
    return group;
}

// Builds a slider and a spin box with the same range in one grid row, returning the slider and the
// box through spin. The two are linked both ways. The ping-pong stops because setValue with an
// unchanged value emits no valueChanged.
QSlider* TfrmWaterMark::AddSliderRow(QWidget* page, QGridLayout* grid, int row, const QString& caption,
                                     int min, int max, QSpinBox** spin, const QString& suffix) {
    auto* label = new QLabel(caption, page);
    auto* slider = new QSlider(Qt::Horizontal, page);
    slider->setRange(min, max);
    label->setBuddy(slider);
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    // The number beside the slider takes typed values too: it looks like a box to type in.
    *spin = new QSpinBox(page);
    (*spin)->setRange(min, max);
    (*spin)->setSuffix(suffix);
    (*spin)->setKeyboardTracking(false);
    (*spin)->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    // Keyboard tracking is off, so a typed number reaches the slider, and through it
    // ControlsChanged, only on Enter or when focus leaves, not on every keystroke.
    grid->addWidget(*spin, row, 2);
    QSpinBox* target = *spin;
    connect(slider, &QSlider::valueChanged, target, &QSpinBox::setValue);
    connect(target, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    return slider;
}

QWidget* TfrmWaterMark::BuildTextPage() {
    auto* page = new QWidget(this);
    page->setObjectName("tabAddText");
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto* textLabel = new QLabel(tr("Te&xt:"), page);
    edtFont_ = new QLineEdit(page);
    edtFont_->setObjectName("edtFont");
    textLabel->setBuddy(edtFont_);
    grid->addWidget(textLabel, row, 0);
    // This line edit holds the watermark text; ControlsChanged reads it into WatermarkText. It
    // spans three columns.
    grid->addWidget(edtFont_, row++, 1, 1, 3);

    auto* fontLabel = new QLabel(tr("&Font:"), page);
    suiFontCmb_ = new QFontComboBox(page);
    suiFontCmb_->setObjectName("suiFontCmb");
    fontLabel->setBuddy(suiFontCmb_);
    grid->addWidget(fontLabel, row, 0);
    grid->addWidget(suiFontCmb_, row++, 1, 1, 3);

    auto* sizeLabel = new QLabel(tr("Font &Size:"), page);
    suiFontSizeCmb_ = new QComboBox(page);
    suiFontSizeCmb_->setObjectName("suiFontSizeCmb");
    // Each item's data is its size as an int, so ShowValues can look up a stored size with
    // findData.
    for (int s = kFirstFontSize; s <= kLastFontSize; ++s)
        suiFontSizeCmb_->addItem(QString::number(s), s);
    sizeLabel->setBuddy(suiFontSizeCmb_);
    grid->addWidget(sizeLabel, row, 0);
    grid->addWidget(suiFontSizeCmb_, row++, 1);

    auto* colorLabel = new QLabel(tr("Font Colo&r:"), page);
    suiColorBoxcmb_ = new QComboBox(page);
    suiColorBoxcmb_->setObjectName("suiColorBoxcmb");
    // Each item's data is the BgrColor itself, so a stored colour is found with findData, and
    // ControlsChanged reads it back unchanged.
    for (const TNamedColor& c : kColors)
        suiColorBoxcmb_->addItem(Swatch(QColor(c.r, c.g, c.b)), tr(c.name),
                                 QVariant::fromValue(MakeBgrColor(c.r, c.g, c.b)));
    colorLabel->setBuddy(suiColorBoxcmb_);
    grid->addWidget(colorLabel, row, 0);
    grid->addWidget(suiColorBoxcmb_, row++, 1);

    grid->addWidget(new QLabel(tr("Font Style:"), page), row, 0);
    auto* styles = new QHBoxLayout;
    suiChkBold_ = new QCheckBox(tr("&Bold"), page);
    suiChkBold_->setObjectName("suiChkBold");
    suiChkItalic_ = new QCheckBox(tr("Ita&lic"), page);
    suiChkItalic_->setObjectName("suiChkItalic");
    suiChkUnderline_ = new QCheckBox(tr("U&nderline"), page);
    suiChkUnderline_->setObjectName("suiChkUnderline");
    suiChkStrikeOut_ = new QCheckBox(tr("Stri&keOut"), page);
    suiChkStrikeOut_->setObjectName("suiChkStrikeOut");
    for (QCheckBox* b : {suiChkBold_, suiChkItalic_, suiChkUnderline_, suiChkStrikeOut_})
        styles->addWidget(b);
    styles->addStretch(1);
    grid->addLayout(styles, row++, 1, 1, 3);

    trcTextHoriz_ = AddSliderRow(page, grid, row++, tr("&Horizontal Position:"), 0, 100, &edtTextHoriz_, " %");
    trcTextHoriz_->setObjectName("trcTextHoriz");
    edtTextHoriz_->setObjectName("edtTextHoriz");
    trcTextVert_ = AddSliderRow(page, grid, row++, tr("&Vertical Position:"), 0, 100, &edtTextVert_, " %");
    trcTextVert_->setObjectName("trcTextVert");
    edtTextVert_->setObjectName("edtTextVert");

    chkProcessText_ = new QCheckBox(tr("Process  Adde&d Text"), page);
    chkProcessText_->setObjectName("chkProcessText");
    btnClearText_ = new QPushButton(tr("Cle&ar Text"), page);
    btnClearText_->setObjectName("btnClearText");
    connect(btnClearText_, &QPushButton::clicked, this, &TfrmWaterMark::btnClearTextClick);
    grid->addWidget(chkProcessText_, row, 1);
    grid->addWidget(btnClearText_, row++, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* TfrmWaterMark::BuildImagePage() {
    auto* page = new QWidget(this);
    page->setObjectName("tabAddImage");
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto* imageLabel = new QLabel(tr("Image:"), page);
    edtAddImage_ = new QLineEdit(page);
    edtAddImage_->setObjectName("edtAddImage");
    // Read-only, so a path gets here only through ChooseImageFile, after its test load, or from
    // ShowValues.
    edtAddImage_->setReadOnly(true);
    edtAddImage_->setAccessibleName(tr("Image file"));
    btnBrows_ = new QPushButton(tr("&Brows"), page);
    btnBrows_->setObjectName("btnBrows");
    // The label's buddy is the browse button, so its mnemonic opens the chooser.
    imageLabel->setBuddy(btnBrows_);
    connect(btnBrows_, &QPushButton::clicked, this, &TfrmWaterMark::btnBrowsClick);
    grid->addWidget(imageLabel, row, 0);
    grid->addWidget(edtAddImage_, row, 1);
    grid->addWidget(btnBrows_, row++, 2, 1, 2);

    trcImageHoriz_ = AddSliderRow(page, grid, row++, tr("&Horizontal Position:"), 0, 100, &edtImageHoriz_, " %");
    trcImageHoriz_->setObjectName("trcImageHoriz");
    edtImageHoriz_->setObjectName("edtImageHoriz");
    trcImageVert_ = AddSliderRow(page, grid, row++, tr("&Vertical Position:"), 0, 100, &edtImageVert_, " %");
    trcImageVert_->setObjectName("trcImageVert");
    edtImageVert_->setObjectName("edtImageVert");
    // Shown as opacity in percent; the record keeps the 0..255 the blending counts in.
    trcImageAlpha_ = AddSliderRow(page, grid, row++, tr("Opacit&y:"), 0, 100, &edtImageAlpha_, " %");
    trcImageAlpha_->setObjectName("trcImageAlpha");
    edtImageAlpha_->setObjectName("edtImageAlpha");

    // ImageBlendStyle 1 maps to this button. ShowValues checks the second button for any other
    // stored value.
    rbTransparent1_ = new QRadioButton(tr("B&lend"), page);
    rbTransparent1_->setObjectName("rbTransparent1");
    rbTransparent1_->setToolTip(tr("The picture is laid over the video, as see-through as the opacity says."));
    rbTransparent2_ = new QRadioButton(tr("&Multiply"), page);
    rbTransparent2_->setObjectName("rbTransparent2");
    rbTransparent2_->setToolTip(tr("The picture darkens the video beneath it: white leaves it as it is, black "
                                   "makes it black. The opacity does not apply."));
    grid->addWidget(rbTransparent1_, row++, 1);
    grid->addWidget(rbTransparent2_, row++, 1);

    chkProcessImage_ = new QCheckBox(tr("Process  Adde&d Image"), page);
    chkProcessImage_->setObjectName("chkProcessImage");
    btnClearImage_ = new QPushButton(tr("Cle&ar Image"), page);
    btnClearImage_->setObjectName("btnClearImage");
    connect(btnClearImage_, &QPushButton::clicked, this, &TfrmWaterMark::btnClearImageClick);
    grid->addWidget(chkProcessImage_, row, 1);
    grid->addWidget(btnClearImage_, row++, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* TfrmWaterMark::BuildEffectPage() {
    auto* page = new QWidget(this);
    page->setObjectName("tabEffect");
    auto* grid = new QGridLayout(page);
    int row = 0;
    // The ranges differ per effect: brightness and saturation run 0..512, contrast -100..100,
    // exposure -255..512. A stored value outside its range is clamped by setValue when shown, and
    // ControlsChanged then stores the clamped value.
    trcBrightness_ = AddSliderRow(page, grid, row++, tr("&Brightness:"), 0, 512, &spedtBrightness_, QString());
    trcContrast_ = AddSliderRow(page, grid, row++, tr("Co&ntrast:"), -100, 100, &spedtContrast_, QString());
    trcSaturation_ = AddSliderRow(page, grid, row++, tr("&Saturation:"), 0, 512, &spedtSaturation_, QString());
    trcExposure_ = AddSliderRow(page, grid, row++, tr("E&xposure:"), -255, 512, &spedtExposure_, QString());
    trcBrightness_->setObjectName("trcBrightness");
    spedtBrightness_->setObjectName("spedtBrightness");
    trcContrast_->setObjectName("trcContrast");
    spedtContrast_->setObjectName("spedtContrast");
    trcSaturation_->setObjectName("trcSaturation");
    spedtSaturation_->setObjectName("spedtSaturation");
    trcExposure_->setObjectName("trcExposure");
    spedtExposure_->setObjectName("spedtExposure");
    btnReset_ = new QPushButton(tr("&Reset"), page);
    btnReset_->setObjectName("btnReset");
    connect(btnReset_, &QPushButton::clicked, this, &TfrmWaterMark::btnResetClick);
    grid->addWidget(btnReset_, row++, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Values

void TfrmWaterMark::ShowValues(const TlvFilesRecord& v) {
    // Besides the constructor, the clear and reset buttons call this while the handlers are
    // connected. The flag makes each per-control ControlsChanged return at once, and the caller
    // then runs it once.
    showing_ = true;
    trcTextHoriz_->setValue(v.TextHorizPercent);
    trcTextVert_->setValue(v.TextVertPercent);
    trcImageHoriz_->setValue(v.ImageHorizPercent);
    trcImageVert_->setValue(v.ImageVertPercent);
    // The slider shows only whole percents. The exact alpha is kept in shownAlpha_.
    trcImageAlpha_->setValue(OpacityPercent(v.ImageAlpha));
    // The exact stored value stays until the user moves the control: 168 is not 66 % rounded back.
    shownAlpha_ = v.ImageAlpha;
    (v.ImageBlendStyle == 1 ? rbTransparent1_ : rbTransparent2_)->setChecked(true);
    trcBrightness_->setValue(v.Brightness);
    trcContrast_->setValue(v.Contrast);
    trcSaturation_->setValue(v.Saturation);
    trcExposure_->setValue(v.Exposure);
    chkProcessText_->setChecked(v.ProcessText);
    chkProcessImage_->setChecked(v.ProcessImage);

    edtFont_->setText(QString::fromStdString(v.WatermarkText));
    // Font fields load only when there is text. With none, the size and colour go back to the
    // first entries, and the face and style boxes keep their current state.
    if (!v.WatermarkText.empty()) {
        suiFontCmb_->setCurrentFont(QFont(QString::fromStdString(v.WatermarkFont.Name)));
        const int sizeIndex = suiFontSizeCmb_->findData(v.WatermarkFont.Size);
        // findData gives -1 for a size not in the list, which falls back to the first entry.
        suiFontSizeCmb_->setCurrentIndex(std::max(0, sizeIndex));
        int colorIndex = suiColorBoxcmb_->findData(QVariant::fromValue(v.WatermarkFont.Color));
        if (colorIndex < 0) {
            // A colour stored elsewhere than from this list still shows as itself.
            const QColor c = ColorOf(v.WatermarkFont.Color);
            // The extra entry is named by the colour's hex text and stays in the box for the rest
            // of the dialog's life.
            suiColorBoxcmb_->addItem(Swatch(c), c.name(), QVariant::fromValue(v.WatermarkFont.Color));
            colorIndex = suiColorBoxcmb_->count() - 1;
        }
        suiColorBoxcmb_->setCurrentIndex(colorIndex);
        suiChkBold_->setChecked(v.WatermarkFont.Bold);
        suiChkItalic_->setChecked(v.WatermarkFont.Italic);
        suiChkUnderline_->setChecked(v.WatermarkFont.Underline);
        suiChkStrikeOut_->setChecked(v.WatermarkFont.StrikeOut);
    } else {
        suiFontSizeCmb_->setCurrentIndex(0);
        suiColorBoxcmb_->setCurrentIndex(0);
    }
    edtAddImage_->setText(QString::fromStdString(v.WatermarkImageFile));
    showing_ = false;
    // Runs after the guard is lifted, because the guarded ControlsChanged calls skipped the text
    // box's look and the enabled states.
    UpdateTextFont();
    UpdateEnabled();
}

void TfrmWaterMark::ConnectControls() {
    // The spin boxes are not connected here; they reach ControlsChanged through their sliders.
    const auto changed = [this] { ControlsChanged(); };
    connect(edtFont_, &QLineEdit::textChanged, this, changed);
    connect(edtAddImage_, &QLineEdit::textChanged, this, changed);
    connect(suiFontCmb_, &QFontComboBox::currentFontChanged, this, changed);
    connect(suiFontSizeCmb_, &QComboBox::currentIndexChanged, this, changed);
    connect(suiColorBoxcmb_, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* b :
         {suiChkBold_, suiChkItalic_, suiChkUnderline_, suiChkStrikeOut_, chkProcessText_, chkProcessImage_})
        connect(b, &QCheckBox::toggled, this, changed);
    // Only the first radio button is connected: switching the pair toggles both, so a second
    // connection would run ControlsChanged twice.
    connect(rbTransparent1_, &QRadioButton::toggled, this, changed);
    for (QSlider* s : {trcTextHoriz_, trcTextVert_, trcImageHoriz_, trcImageVert_, trcImageAlpha_,
                       trcBrightness_, trcContrast_, trcSaturation_, trcExposure_})
        connect(s, &QSlider::valueChanged, this, changed);
}

void TfrmWaterMark::ControlsChanged() {
    if (showing_)
        return;
    // Starts from the stored record, so fields this dialog does not edit (source file, crop bands
    // and the rest) keep their values in the preview and on Ok.
    TlvFilesRecord v = record_;
    v.WatermarkText = edtFont_->text().toStdString();
    v.WatermarkFont.Name = suiFontCmb_->currentFont().family().toStdString();
    // Falls back to the first size when the box has no current data.
    v.WatermarkFont.Size =
        suiFontSizeCmb_->currentData().isValid() ? suiFontSizeCmb_->currentData().toInt() : kFirstFontSize;
    v.WatermarkFont.Color = suiColorBoxcmb_->currentData().value<BgrColor>();
    v.WatermarkFont.Bold = suiChkBold_->isChecked();
    v.WatermarkFont.Italic = suiChkItalic_->isChecked();
    v.WatermarkFont.Underline = suiChkUnderline_->isChecked();
    v.WatermarkFont.StrikeOut = suiChkStrikeOut_->isChecked();
    v.TextHorizPercent = trcTextHoriz_->value();
    v.TextVertPercent = trcTextVert_->value();
    v.WatermarkImageFile = edtAddImage_->text().toStdString();
    v.ImageHorizPercent = trcImageHoriz_->value();
    v.ImageVertPercent = trcImageVert_->value();
    // Keeps the exact stored alpha while the slider still shows its percent. For example, 168
    // shows as 66, and an unrelated change leaves 168 in place. Moving the slider to 50 stores
    // AlphaOfOpacity(50), which is 128.
    v.ImageAlpha = OpacityPercent(shownAlpha_) == trcImageAlpha_->value() ? shownAlpha_
                                                                          : AlphaOfOpacity(trcImageAlpha_->value());
    // The next comparison is then made against the value just stored.
    shownAlpha_ = v.ImageAlpha;
    v.ImageBlendStyle = rbTransparent1_->isChecked() ? 1 : 2;
    v.Brightness = trcBrightness_->value();
    v.Contrast = trcContrast_->value();
    v.Saturation = trcSaturation_->value();
    v.Exposure = trcExposure_->value();
    v.ProcessText = chkProcessText_->isChecked();
    v.ProcessImage = chkProcessImage_->isChecked();
    {
        // The lock covers only the assignment, the same span FFPlayerHook copies under.
        std::lock_guard lock(valuesMutex_);
        values_ = v;
    }
    UpdateTextFont();
    UpdateEnabled();
    // Redraws a paused picture so the changes show without pressing play.
    RefreshPausedFrame();
}

void TfrmWaterMark::UpdateTextFont() {
    QFont f = suiFontCmb_->currentFont();
    f.setPointSize(suiFontSizeCmb_->currentData().isValid() ? suiFontSizeCmb_->currentData().toInt()
                                                            : kFirstFontSize);
    f.setBold(suiChkBold_->isChecked());
    f.setItalic(suiChkItalic_->isChecked());
    f.setUnderline(suiChkUnderline_->isChecked());
    f.setStrikeOut(suiChkStrikeOut_->isChecked());
    // The text box keeps its height whatever the size chosen: the size shows in the picture, and
    // the box only hints at the face and style.
    f.setPointSizeF(std::min(f.pointSizeF(), font().pointSizeF() * 1.5));
    edtFont_->setFont(f);
    QPalette p = palette();
    const QColor color = ColorOf(suiColorBoxcmb_->currentData().value<BgrColor>());
    p.setColor(QPalette::Text, color);
    // The text shows in its own colour; a light one gets a dark field so it stays readable.
    const QColor base = palette().color(QPalette::Base);
    // A text colour within 96 lightness of the field's background swaps the background. White text
    // on a white field differs by 0, and the field is light, so it turns dark grey (64, 64, 64).
    if (std::abs(color.lightness() - base.lightness()) < 96)
        p.setColor(QPalette::Base, base.lightness() > 127 ? QColor(64, 64, 64) : QColor(235, 235, 235));
    edtFont_->setPalette(p);
}

// Only the position and opacity controls follow whether text or an image is set. The font
// controls, the blend buttons and the process boxes stay enabled.
void TfrmWaterMark::UpdateEnabled() {
    const bool text = !edtFont_->text().isEmpty();
    trcTextHoriz_->setEnabled(text);
    trcTextVert_->setEnabled(text);
    const bool image = !edtAddImage_->text().isEmpty();
    trcImageHoriz_->setEnabled(image);
    trcImageVert_->setEnabled(image);
    trcImageAlpha_->setEnabled(image);
    for (QSpinBox* box : {edtTextHoriz_, edtTextVert_})
        box->setEnabled(text);
    for (QSpinBox* box : {edtImageHoriz_, edtImageVert_, edtImageAlpha_})
        box->setEnabled(image);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TfrmWaterMark::btnOkClick() {
    // Uses the last built snapshot. The frame size is -1 when no file ever opened, and the logo
    // size is empty when the picture cannot be loaded.
    const TlvFilesRecord values = ControlValues();
    StoreControlValues(record_, values, frameWidth_, frameHeight_, LogoSizeOf(values.WatermarkImageFile));
    // Stops before accept, so no callback reaches the dialog after it closes.
    StopPlayback(true);
    accept();
}

// The record is left untouched; only playback stops.
void TfrmWaterMark::btnCancelClick() {
    StopPlayback(true);
    QDialog::reject();
}

// Routes every reject, such as Esc, through the cancel path, so playback always stops with a wait.
void TfrmWaterMark::reject() {
    btnCancelClick();
}

void TfrmWaterMark::closeEvent(QCloseEvent* event) {
    // Stops without blocking before the base handler runs.
    StopPlayback(false);
    QDialog::closeEvent(event);
}

void TfrmWaterMark::btnBrowsClick() {
    // The stock dialog starts at the current image path. A cancelled choice gives an empty path
    // and changes nothing.
    const QString path =
        chooser_ ? chooser_(this, ImageFileFilter())
                 : QFileDialog::getOpenFileName(this, tr("Image"), edtAddImage_->text(), ImageFileFilter());
    if (!path.isEmpty())
        ChooseImageFile(path);
}

// The loaded picture is discarded; only whether loading throws matters. On failure the exception
// text is shown, the path box stays as it was and the result is false.
bool TfrmWaterMark::ChooseImageFile(const QString& path) {
    try {
        // Read once here, so a file that cannot be used is reported now, with its name, instead of
        // failing every frame of the preview and the conversion.
        LoadWatermarkImage(path.toStdString());
    } catch (const std::exception& e) {
        messages_.MessageBox(e.what(), tr("Warning").toStdString(), TMsgButtons::mbOK, TMsgIcon::miWarning);
        return false;
    }
    // textChanged then runs ControlsChanged and enables the image controls.
    edtAddImage_->setText(path);
    return true;
}

void TfrmWaterMark::btnClearTextClick() {
    // Starts from the current controls, lets the rule function clear the text fields, shows the
    // result and commits it once. The per-control updates were suppressed by showing_.
    TlvFilesRecord v = ControlValues();
    ClearTextValues(v);
    ShowValues(v);
    ControlsChanged();
}

void TfrmWaterMark::btnClearImageClick() {
    TlvFilesRecord v = ControlValues();
    ClearImageValues(v);
    ShowValues(v);
    ControlsChanged();
}

void TfrmWaterMark::btnResetClick() {
    // Same pattern as the clear buttons, with ResetEffectValues changing only the effect fields.
    TlvFilesRecord v = ControlValues();
    ResetEffectValues(v);
    ShowValues(v);
    ControlsChanged();
}

// ---------------------------------------------------------------------------------------------
// Playback

void TfrmWaterMark::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // started_ makes playback start on the first show only, not again after a hide and re-show.
    if (!started_) {
        started_ = true;
        StartPlayback();
    }
}

void TfrmWaterMark::StartPlayback() {
    // With no source the preview stays empty and the play, pause and seek controls stay disabled.
    if (record_.SourceFile.empty())
        return;
    // The library is loaded once from the program folder. A failure leaves its message on the
    // surface.
    if (!player_.AVLibLoaded() && !player_.LoadAVLib(ProgramFolder() + "LibAV")) {
        imgPreview_->ShowMessage(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    // The callbacks are set before Open, so the file-open report is not missed.
    player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int w, int h, int& sw, int& sh) {
        FFPlayerFileOpen(duration, w, h, sw, sh);
    });
    player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { FFPlayerPosition(pts); });
    player_.SetOnState([this](TCustomPlayer*, TPlayState state) { FFPlayerState(state); });
    player_.SetOnHook([this](TCustomPlayer*, Bitmap24& frame, int64_t pts) { FFPlayerHook(frame, pts); });
    if (!player_.Open(record_.SourceFile, imgPreview_, false)) {
        imgPreview_->ShowMessage(QString::fromStdString(player_.LastErrMsg()));
        return;
    }
    // An opened source starts playing, so only pause is enabled.
    paused_ = false;
    spdBtnPlay_->setEnabled(false);
    spdBtnPause_->setEnabled(true);
}

void TfrmWaterMark::StopPlayback(bool wait) {
    // The hook and callbacks are cleared before Stop, so nothing calls back into the dialog while
    // it stops; wait is passed on to Stop.
    player_.SetHook(false);
    player_.SetOnHook(nullptr);
    player_.SetOnFileOpen(nullptr);
    player_.SetOnPosition(nullptr);
    player_.SetOnState(nullptr);
    player_.Stop(wait);
}

void TfrmWaterMark::FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                                     int& screenHeight) {
    // Gives the surface's device size back to the player through the out parameters.
    const QSize area = imgPreview_->DeviceSize();
    screenWidth = area.width();
    screenHeight = area.height();
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    // The hook is switched on only now, after the frame size is known.
    player_.SetHook(true);
    sourceDuration_ = duration;
    lblLength_->setText(
        tr("Duration:    %1").arg(QString::fromStdString(FormatPlayTime(std::max<int64_t>(0, duration)))));
    // The range is the slider's width in pixels, at least 1 so the position maths never divides by
    // zero. With a width of 300 and a duration of 60,000,000 µs, time 30,000,000 maps to 150.
    trcPreview_->setRange(0, std::max(1, trcPreview_->width()));
    trcPreview_->setValue(0);
    trcPreview_->setEnabled(duration > 0);
}

void TfrmWaterMark::FFPlayerPosition(int64_t pts) {
    // Kept so RefreshPausedFrame can decode the same picture again.
    lastPts_ = pts;
    lblPTS_->setText(tr("Time:    %1").arg(QString::fromStdString(FormatPlayTime(pts))));
    if (sourceDuration_ > 0 && !trcPreview_->isSliderDown())
        trcPreview_->setValue(static_cast<int>(pts * trcPreview_->maximum() / sourceDuration_));
}

void TfrmWaterMark::FFPlayerState(TPlayState state) {
    // Only the end of playback is handled.
    if (state != psEnd)
        return;
    trcPreview_->setValue(0);
    // Goes back to time 0 and pauses there, so the end leaves the first picture showing with play
    // enabled.
    player_.Seek(4, false, 0);
    player_.Pause();
    paused_ = true;
    spdBtnPlay_->setEnabled(true);
    spdBtnPause_->setEnabled(false);
}

void TfrmWaterMark::spdBtnPlayClick() {
    player_.Resume();
    paused_ = false;
    spdBtnPlay_->setEnabled(false);
    spdBtnPause_->setEnabled(true);
    // Re-enables seeking, since the slider may have been left disabled after a zero duration.
    trcPreview_->setEnabled(sourceDuration_ > 0);
}

void TfrmWaterMark::spdBtnPauseClick() {
    player_.Pause();
    paused_ = true;
    spdBtnPause_->setEnabled(false);
    spdBtnPlay_->setEnabled(true);
}

void TfrmWaterMark::SeekToSlider() {
    if (sourceDuration_ <= 0)
        return;
    // The inverse of FFPlayerPosition's mapping: value 150 of 300, with a duration of 60,000,000,
    // seeks to 30,000,000.
    const int64_t pos = sourceDuration_ * trcPreview_->value() / std::max(1, trcPreview_->maximum());
    player_.Seek(0, false, pos);
}

void TfrmWaterMark::RefreshPausedFrame() {
    // A paused picture is decoded again, so it shows the changed values at once.
    if (paused_ && frameWidth_ > 0)
        player_.Seek(0, false, lastPts_);
}

void TfrmWaterMark::FFPlayerHook(Bitmap24& frame, int64_t pts) {
    // Runs on the player's video thread. The values and observer are copied under the lock, so the
    // main thread can change them while this frame is worked on outside it.
    TlvFilesRecord values;
    TPreviewObserver observer;
    {
        std::lock_guard lock(valuesMutex_);
        values = values_;
        observer = observer_;
    }
    const TlvFilesRecord applied =
        PreviewRecord(values, frame.Width(), frame.Height(), LogoSizeOf(values.WatermarkImageFile));
    try {
        ApplyFileEffects(frame, applied);
    } catch (const std::exception& e) {
        // The same mutex guards the message. Each new message is rethrown to the caller once.
        // Repeats of the same message return silently, skipping the observer and the outline.
        std::lock_guard lock(valuesMutex_);
        if (lastHookError_ != e.what()) {
            lastHookError_ = e.what();
            throw;
        }
        return;
    }
    // The observer sees the frame after the effects but before the crop outline, so the outline
    // never reaches it.
    if (observer)
        observer(frame, pts);
    // The crop comes from the stored record through values_, and the outline marks it on the
    // preview only.
    if (HasCrop(values))
        DrawCropOutline(frame, values);
}

} // namespace kavlo
