/*
 * Builds the profile settings dialog from a profile picker set not to write settings and a
 * TParameterGroups set to write only on Ok, and keeps them in step: the code of the picked profile
 * is what the groups load. Each show the application makes calls FormShow, which fills the picker,
 * reads from the settings the profile the dialog starts on, and shows that profile's values. Ok
 * closes the list, lets the groups check and write under the chosen name, and only when they
 * succeed saves the categories' collapsed state, emits profileSaved and closes; Cancel closes with
 * neither.
 */
#include "profiles/widgets/TfrmSettings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "profiles/widgets/TParameterGroups.h"
#include "profiles/widgets/TProfilePicker.h"

namespace kavlo {

namespace {
constexpr int kDialogWidth = 475;
constexpr int kDialogHeight = 370;
} // namespace

TfrmSettings::TfrmSettings(IniFile formatFile, IniFile settings, IUserMessages& messages, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName("frmSettings");
    setWindowTitle(tr("Settings"));
    setModal(true);

    // The dialog edits a profile without choosing it for the main window: picking writes
    // nothing, and the list opens below the box.
    picker_ = new profiles::TProfilePicker(settings_.FileName(), this);
    picker_->SetWritesSettings(false);
    picker_->SetOpensBelow(true);
    picker_->SetDefaultButtonVisible(false);
    connect(picker_, &profiles::TProfilePicker::profileChosen, this, &TfrmSettings::lst1Pick);
    lblFormat_ = new QLabel(tr("Output &Format:"), this);
    // Makes the label's Alt+F accelerator move focus into the picker's profile box.
    lblFormat_->setBuddy(ProfileBox());

    // wpOnOk holds every write back until the groups' own btnOkClick runs from this dialog's Ok.
    groups_ = new TParameterGroups(std::move(formatFile), settings, messages, TWritePolicy::wpOnOk, this);
    groups_->SetCommandsVisible(false);

    btnDefault_ = new QPushButton(tr("&Default"), this);
    btnDefault_->setObjectName("btnDefault");
    btnOk_ = new QPushButton(tr("&Ok"), this);
    btnOk_->setObjectName("btnOk");
    btnOk_->setDefault(true);
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    connect(btnDefault_, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfrmSettings::btnCancelClick);

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(lblFormat_);
    formatRow->addWidget(picker_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formatRow);
    layout->addWidget(groups_, 1);
    layout->addLayout(buttons);

    // The drop button is reached with the mouse; the keyboard opens the list from the box.
    DropButton()->setFocusPolicy(Qt::NoFocus);
    // Tab goes from the profile box into the groups at their video size box and leaves them from
    // the volume box to the buttons; the order inside the groups is left to them.
    setTabOrder(ProfileBox(), groups_->Box(TPanelBox::pbVideoSize));
    setTabOrder(groups_->Box(TPanelBox::pbVolume), btnDefault_);
    setTabOrder(btnDefault_, btnOk_);
    setTabOrder(btnOk_, btnCancel_);

    const QSize hint = sizeHint();
    // The dialog opens at least 475 by 370, larger when its layout asks for more.
    resize(std::max(kDialogWidth, hint.width()), std::max(kDialogHeight, hint.height()));
}

QLineEdit* TfrmSettings::ProfileBox() const {
    return picker_->ProfileBox();
}

QToolButton* TfrmSettings::DropButton() const {
    return picker_->DropButton();
}

void TfrmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore after minimizing; skipping
    // them keeps unsaved edits.
    if (!event->spontaneous())
        FormShow();
}

void TfrmSettings::FormShow() {
    // The catalogue is filled before ReadDialogProfile so the profile it reads can be found among
    // the catalogue's rows.
    picker_->FillCatalogue();
    TProfileCatalogue& catalogue = picker_->Catalogue();
    catalogue.ReadDialogProfile(settings_);
    formatCode_ = QString::fromStdString(catalogue.FormatCode());
    formatName_ = QString::fromStdString(catalogue.FormatName());
    ProfileBox()->setText(formatName_);
    ProfileBox()->setCursorPosition(0);
    groups_->ShowProfile(formatCode_);
    ProfileBox()->setFocus(Qt::OtherFocusReason);
    // Deselected after focusing so the name shows as plain text with the caret at its start.
    ProfileBox()->deselect();
}

void TfrmSettings::btnOkClick() {
    picker_->HideList();
    // A false return means a box failed its check; the dialog stays open and neither the catalogue
    // state nor the signal goes out.
    if (!groups_->btnOkClick(formatName_.toStdString()))
        return;
    picker_->SaveCatalogueState();
    emit profileSaved(formatName_, formatCode_);
    accept();
}

void TfrmSettings::btnCancelClick() {
    reject();
}

void TfrmSettings::btnDefaultClick() {
    groups_->btnDefaultClick();
}

void TfrmSettings::lst1Pick(int code, const QString& name) {
    const QString previous = formatName_;
    formatName_ = name;
    // The code is kept as decimal text, the form the groups take in LoadProfile and ShowProfile.
    formatCode_ = QString::number(code);
    ProfileBox()->setCursorPosition(0);
    ProfileBox()->deselect();
    // The boxes follow the profile box's text: picking the profile it already names changes
    // nothing.
    if (name != previous)
        edt1Change();
}

void TfrmSettings::edt1Change() {
    groups_->LoadProfile(formatCode_);
}

} // namespace kavlo
