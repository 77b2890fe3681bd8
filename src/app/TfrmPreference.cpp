/*
 * A modal preferences dialog that keeps its settings file open in settings_. The constructor
 * creates the controls, lays them out and wires them, in that order. Every show that the program
 * starts, rather than the window system, loads the stored preferences into the controls through
 * ShowValues. "Ok" gathers the controls back with Values and writes them. "Default" and the pair
 * rule only change what is shown, while "Brows" writes the chosen folder key at once. The JPEG
 * quality spin box and slider mirror each other, and both are enabled only while the JPG box is
 * checked.
 */
#include "app/TfrmPreference.h"

#include "app/FolderRules.h"
#include "app/TfmDirectory.h"
#include "core/Settings.h"
#include "profiles/IUserMessages.h"
#include "ui/DesktopOpener.h"
#include "ui/QtUserMessages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kavlo {

namespace {

// Smallest starting size: resize takes the size hint but grows each side up to at least these
// numbers.
constexpr int kWidth = 480;
constexpr int kHeight = 390;
constexpr int kQualityTick = 10;

// The caller's parent owns the new button and deletes it with itself, and the object name lets the
// button be found with findChild.
QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Enter means "Ok" wherever the focus is; Space presses the focused button.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* CheckBox(const QString& caption, const char* name, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

} // namespace

// BuildControls must run first, because LayOut and Connect use the control pointers it sets.
TfrmPreference::TfrmPreference(const std::string& settingsFile, IUserMessages& messages, QWidget* parent)
    : QDialog(parent), settings_(settingsFile), messages_(messages) {
    setObjectName("frmPreference");
    setWindowTitle(tr("Preference"));
    BuildControls();
    LayOut();
    Connect();
    // For example, a size hint of 420x450 becomes 480x450 here.
    resize(sizeHint().expandedTo(QSize(kWidth, kHeight)));
}

// Every control is parented to the dialog or one of its group boxes, so Qt deletes them all with
// the dialog.
void TfrmPreference::BuildControls() {
    gbSnapshot_ = new QGroupBox(tr("Snapshot"), this);
    lblSnapDir_ = new QLabel(tr("Snapshot folder:"), gbSnapshot_);
    edtSnapDir_ = new QLineEdit(gbSnapshot_);
    edtSnapDir_->setObjectName("edtSnapDir");
    // The folder text changes only through "Brows", Default or the stored settings, never by
    // typing.
    edtSnapDir_->setReadOnly(true);
    lblSnapDir_->setBuddy(edtSnapDir_);
    btnOpen_ = Button(tr("O&pen"), "btnOpen", gbSnapshot_);
    btnBrows_ = Button(tr("&Brows"), "btnBrows", gbSnapshot_);

    lblSnapSize_ = new QLabel(tr("Snapshot size:"), gbSnapshot_);
    ckSmallSize_ = CheckBox(tr("&Small Size"), "ckSmallSize", gbSnapshot_);
    ckFullSize_ = CheckBox(tr("&Full Size"), "ckFullSize", gbSnapshot_);
    lblSnapFormat_ = new QLabel(tr("Snapshot format:"), gbSnapshot_);
    ckBmp_ = CheckBox(tr("B&MP"), "ckBmp", gbSnapshot_);
    ckJpg_ = CheckBox(tr("&JPG"), "ckJpg", gbSnapshot_);

    lblQuality_ = new QLabel(tr("Jpg Compression Quality:"), gbSnapshot_);
    spedQuality_ = new QSpinBox(gbSnapshot_);
    spedQuality_->setObjectName("spedQuality");
    // The spin box and the slider get the same range, so neither clamps the value the other passes
    // to it.
    spedQuality_->setRange(kJpgQualityMin, kJpgQualityMax);
    // Arrows and keys step the value; typing is off so no half-typed number is ever taken.
    if (auto* edit = spedQuality_->findChild<QLineEdit*>())
        edit->setReadOnly(true);
    spedQuality_->setToolTip(tr("The higher the value, the better the image quality and the larger the "
                                "snapshot file."));
    lblQuality_->setBuddy(spedQuality_);
    trcQuality_ = new QSlider(Qt::Horizontal, gbSnapshot_);
    trcQuality_->setObjectName("trcQuality");
    trcQuality_->setRange(kJpgQualityMin, kJpgQualityMax);
    trcQuality_->setTickInterval(kQualityTick);
    trcQuality_->setTickPosition(QSlider::TicksBelow);
    trcQuality_->setPageStep(kQualityTick);
    trcQuality_->setAccessibleName(lblQuality_->text());
    lblQualityNote_ = new QLabel(tr("(The higher the value, the better the image quality.)"), gbSnapshot_);

    rgPriority_ = new QGroupBox(tr("Work priority"), this);
    rgPriority_->setObjectName("rgPriority");
    // Each radio's id in the group equals its index in rbPriority_, and Values reads that id back
    // as the priority.
    priorityButtons_ = new QButtonGroup(this);
    const QString names[kPriorityCount] = {tr("&Idle"), tr("&Normal"), tr("&Lower"), tr("Lo&west")};
    for (int i = 0; i < kPriorityCount; ++i) {
        rbPriority_[i] = new QRadioButton(names[i], rgPriority_);
        rbPriority_[i]->setObjectName(QStringLiteral("rbPriority%1").arg(i));
        priorityButtons_->addButton(rbPriority_[i], i);
    }

    lblParallelJobs_ = new QLabel(tr("Files converted at &the same time:"), this);
    cbParallelJobs_ = new QComboBox(this);
    cbParallelJobs_->setObjectName("cbParallelJobs");
    // Item data is the number stored in the settings. ShowParallelJobs counts on these three fixed
    // items staying first.
    cbParallelJobs_->addItem(tr("One"), 1);
    cbParallelJobs_->addItem(tr("Two"), 2);
    cbParallelJobs_->addItem(tr("Automatic"), settings::kParallelJobsAutomatic);
    cbParallelJobs_->setToolTip(tr("Automatic starts another file while the files converting leave a "
                                   "processor core idle."));
    cbParallelJobs_->setAccessibleName(tr("Files converted at the same time"));
    lblParallelJobs_->setBuddy(cbParallelJobs_);

    ckCheckUpdates_ = CheckBox(tr("Check for &updates at start"), "ckCheckUpdates", this);
    ckCutAtKeyFrame_ =
        CheckBox(tr("Trimmed copies: cut at the &key frame before the start (fastest)"), "ckCutAtKeyFrame", this);
    ckCutAtKeyFrame_->setToolTip(tr("Otherwise the pictures from the start to the next key frame are "
                                    "re-encoded, so the copy begins exactly where you marked it."));
    btnOk_ = Button(tr("&Ok"), "btnOk", this);
    // The default button takes Enter, since every button here is built with auto-default turned
    // off.
    btnOk_->setDefault(true);
    btnCancel_ = Button(tr("&Cancel"), "btnCancel", this);
    btnDefault_ = Button(tr("&Default"), "btnDefault", this);
}

void TfrmPreference::LayOut() {
    // The folder gets a line of its own: a path needs the whole width of the group.
    auto* snap = new QGridLayout(gbSnapshot_);
    snap->addWidget(lblSnapDir_, 0, 0, 1, 2);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(edtSnapDir_, 1);
    dirRow->addWidget(btnOpen_);
    dirRow->addWidget(btnBrows_);
    snap->addLayout(dirRow, 1, 0, 1, 2);

    // Puts two check boxes side by side with a fixed gap, and a stretch after them keeps them on
    // the left.
    auto pairRow = [](QCheckBox* a, QCheckBox* b) {
        auto* row = new QHBoxLayout;
        row->addWidget(a);
        row->addSpacing(24);
        row->addWidget(b);
        row->addStretch(1);
        return row;
    };
    snap->addWidget(lblSnapSize_, 2, 0);
    snap->addLayout(pairRow(ckSmallSize_, ckFullSize_), 2, 1);
    snap->addWidget(lblSnapFormat_, 3, 0);
    snap->addLayout(pairRow(ckBmp_, ckJpg_), 3, 1);

    snap->addWidget(lblQuality_, 4, 0);
    auto* qualityRow = new QHBoxLayout;
    qualityRow->addWidget(spedQuality_);
    qualityRow->addWidget(trcQuality_, 1);
    snap->addLayout(qualityRow, 4, 1);
    snap->addWidget(lblQualityNote_, 5, 0, 1, 2);
    snap->setColumnStretch(1, 1);

    // Four columns, one radio each.
    auto* priority = new QGridLayout(rgPriority_);
    for (int i = 0; i < kPriorityCount; ++i) {
        priority->addWidget(rbPriority_[i], 0, i);
        priority->setColumnStretch(i, 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    buttons->addWidget(btnDefault_);

    auto* jobsRow = new QHBoxLayout;
    jobsRow->addWidget(lblParallelJobs_);
    jobsRow->addWidget(cbParallelJobs_);
    jobsRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbSnapshot_);
    layout->addWidget(rgPriority_);
    layout->addLayout(jobsRow);
    layout->addWidget(ckCheckUpdates_);
    layout->addWidget(ckCutAtKeyFrame_);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The tab chain lists each focusable control in reading order, and a control added to the
    // dialog needs a place in this list.
    QWidget* order[] = {edtSnapDir_,    btnOpen_,       btnBrows_,      ckSmallSize_,    ckFullSize_,
                        ckBmp_,         ckJpg_,         spedQuality_,   trcQuality_,     rbPriority_[0],
                        rbPriority_[1], rbPriority_[2], rbPriority_[3], cbParallelJobs_, ckCheckUpdates_,
                        ckCutAtKeyFrame_, btnOk_,         btnCancel_,     btnDefault_};
    // Starting at 1 links each control to the one before it: 19 entries give 18 links.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmPreference::Connect() {
    connect(btnOpen_, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
    connect(btnBrows_, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmPreference::btnCancelClick);
    connect(btnDefault_, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
    // The pair rule answers the user's change only; values shown from the settings never bounce.
    connect(ckSmallSize_, &QCheckBox::clicked, this, [this] { ApplyPairRule(ckSmallSize_, ckFullSize_); });
    connect(ckFullSize_, &QCheckBox::clicked, this, [this] { ApplyPairRule(ckFullSize_, ckSmallSize_); });
    connect(ckBmp_, &QCheckBox::clicked, this, [this] { ApplyPairRule(ckBmp_, ckJpg_); });
    connect(ckJpg_, &QCheckBox::clicked, this, [this] { ApplyPairRule(ckJpg_, ckBmp_); });
    // toggled fires for programmatic changes as well as clicks, so the quality controls also
    // follow values loaded from the settings.
    connect(ckJpg_, &QCheckBox::toggled, this, &TfrmPreference::UpdateQualityEnabled);
    // The two-way link stops after one round, because setValue with the value already held emits
    // no valueChanged.
    connect(spedQuality_, &QSpinBox::valueChanged, trcQuality_, &QSlider::setValue);
    connect(trcQuality_, &QSlider::valueChanged, spedQuality_, &QSpinBox::setValue);
}

void TfrmPreference::showEvent(QShowEvent* event) {
    // A window restored from the task bar is not opened anew: what the user changed stays.
    if (!event->spontaneous())
        ShowValues(ReadPreferences(settings_));
    QDialog::showEvent(event);
}

void TfrmPreference::ShowValues(const TPreferenceValues& v) {
    edtSnapDir_->setText(QString::fromStdString(v.SnapDir));
    edtSnapDir_->setToolTip(edtSnapDir_->text());
    ckSmallSize_->setChecked(v.SmallSize);
    ckFullSize_->setChecked(v.FullSize);
    ckBmp_->setChecked(v.Bmp);
    ckJpg_->setChecked(v.Jpg);
    // Both are set directly, so the pair agrees even when the value equals the one already shown.
    spedQuality_->setValue(v.JpgQuality);
    trcQuality_->setValue(v.JpgQuality);
    // PriorityForRadio turns the stored priority into a radio index, or kPriorityNone when no
    // radio should be checked.
    const int priority = PriorityForRadio(v.Priority);
    if (priority == kPriorityNone) {
        // An exclusive group cannot be emptied by unchecking its button.
        priorityButtons_->setExclusive(false);
        for (QRadioButton* rb : rbPriority_)
            rb->setChecked(false);
        priorityButtons_->setExclusive(true);
    } else {
        rbPriority_[priority]->setChecked(true);
    }
    ShowParallelJobs(v.ParallelJobs);
    ckCheckUpdates_->setChecked(v.CheckUpdates);
    ckCutAtKeyFrame_->setChecked(v.CutAtKeyFrame);
    // Called explicitly because toggled does not fire when the JPG box keeps the state it already
    // had.
    UpdateQualityEnabled();
}

void TfrmPreference::ShowParallelJobs(int jobs) {
    // A number the box does not offer (stored by hand, up to 64) gets an item of its own, so
    // "Ok" keeps it instead of putting one of the offered choices in its place.
    constexpr int kOffered = 3;
    // Removes the extra item an earlier show added, so repeated shows never pile up entries beyond
    // the three fixed ones.
    while (cbParallelJobs_->count() > kOffered)
        cbParallelJobs_->removeItem(kOffered);
    // For example, jobs 2 is found at index 1. Jobs 8 is not found, so "8 at once" is appended at
    // index 3 and selected.
    int index = cbParallelJobs_->findData(jobs);
    if (index < 0) {
        cbParallelJobs_->addItem(tr("%1 at once").arg(jobs), jobs);
        index = kOffered;
    }
    cbParallelJobs_->setCurrentIndex(index);
}

TPreferenceValues TfrmPreference::Values() const {
    TPreferenceValues v;
    v.SnapDir = edtSnapDir_->text().toStdString();
    v.SmallSize = ckSmallSize_->isChecked();
    v.FullSize = ckFullSize_->isChecked();
    v.Bmp = ckBmp_->isChecked();
    v.Jpg = ckJpg_->isChecked();
    v.JpgQuality = spedQuality_->value();
    // checkedId is -1 while no radio is checked, and that case maps to kPriorityNone.
    v.Priority = priorityButtons_->checkedId() >= 0 ? priorityButtons_->checkedId() : kPriorityNone;
    // Reads the item data, not the caption, so the Automatic entry yields
    // settings::kParallelJobsAutomatic.
    v.ParallelJobs = cbParallelJobs_->currentData().toInt();
    v.CheckUpdates = ckCheckUpdates_->isChecked();
    v.CutAtKeyFrame = ckCutAtKeyFrame_->isChecked();
    return v;
}

// Runs only after a user click. PairRuleState sees the box's new state and its partner's, and may
// set the clicked box back.
void TfrmPreference::ApplyPairRule(QCheckBox* changed, QCheckBox* partner) {
    changed->setChecked(PairRuleState(changed->isChecked(), partner->isChecked()));
}

void TfrmPreference::UpdateQualityEnabled() {
    const bool on = ckJpg_->isChecked();
    lblQuality_->setEnabled(on);
    spedQuality_->setEnabled(on);
    trcQuality_->setEnabled(on);
    lblQualityNote_->setEnabled(on);
}

// Nothing happens for folder text that CanOpenFolderText refuses. A failed open warns the user and
// tells apart a folder that exists but would not open from one that does not exist.
void TfrmPreference::btnOpenClick() {
    const std::string folder = edtSnapDir_->text().toStdString();
    if (!CanOpenFolderText(folder))
        return;
    if (ui::OpenFolder(folder))
        return;
    const QString text = QFileInfo(QString::fromStdString(folder)).isDir()
                             ? tr("The folder \"%1\" could not be opened on the desktop.")
                             : tr("The folder \"%1\" does not exist yet.");
    messages_.MessageBox(text.arg(QString::fromStdString(folder)).toStdString(), ui::ApplicationTitle(),
                         TMsgButtons::mbOK, TMsgIcon::miWarning);
}

// A chooser set with SetFolderChooser takes precedence. Otherwise one TfmDirectory is created on
// the first click, kept as a child of the dialog and reused on later clicks, and it runs modally
// until closed.
std::string TfrmPreference::ChooseFolder(const std::string& current) {
    if (chooser_)
        return chooser_(current);
    if (!fmDirectory_)
        fmDirectory_ = new TfmDirectory(messages_, this);
    fmDirectory_->SetStartFolder(current);
    fmDirectory_->exec();
    return fmDirectory_->Result();
}

// The folder the user takes is written to the settings file at once, so it stays even if the
// dialog is then cancelled.
void TfrmPreference::btnBrowsClick() {
    const std::string current = edtSnapDir_->text().toStdString();
    const std::string chosen = ChooseFolder(current);
    // Per the chooser's contract, a cancelled chooser returns "". ShouldTakeBrowsedFolder compares
    // the choice with the folder shown to decide whether anything changes.
    if (!ShouldTakeBrowsedFolder(chosen, current))
        return;
    settings_.WriteString(settings::kSection, settings::kSnapOutPutDir, chosen);
    edtSnapDir_->setText(QString::fromStdString(chosen));
    edtSnapDir_->setToolTip(edtSnapDir_->text());
}

// Writes every preference from the controls before closing, so values from Default or the pair
// rule are saved only here.
void TfrmPreference::btnOkClick() {
    WritePreferences(settings_, Values());
    accept();
}

void TfrmPreference::btnCancelClick() {
    reject();
}

// DefaultPreferences is given the values shown now, and its result is only displayed: nothing is
// written until "Ok".
void TfrmPreference::btnDefaultClick() {
    ShowValues(DefaultPreferences(Values()));
}

} // namespace kavlo
