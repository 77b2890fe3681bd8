#include "profiles/widgets/TfrmSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "profiles/widgets/TParameterGroups.h"
#include "profiles/widgets/TParameterItemDelegate.h"
#include "profiles/widgets/TSettingsPickList.h"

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

    lblFormat_ = new QLabel(tr("Output &Format:"), this);
    edt1_ = new QLineEdit(this);
    edt1_->setObjectName("edt1");
    edt1_->setReadOnly(true);
    edt1_->installEventFilter(this);
    lblFormat_->setBuddy(edt1_);
    imgbtn1_ = new QToolButton(this);
    imgbtn1_->setObjectName("imgbtn1");
    imgbtn1_->setArrowType(Qt::DownArrow);
    imgbtn1_->setFocusPolicy(Qt::NoFocus);
    imgbtn1_->setToolTip(tr("Choose the profile"));
    connect(imgbtn1_, &QToolButton::clicked, this, &TfrmSettings::imgbtn1Click);
    QPalette boxPalette = edt1_->palette();
    boxPalette.setColor(QPalette::Base, ColorFromBgr(kListBackgroundBgr));
    boxPalette.setColor(QPalette::Text, Qt::black);
    edt1_->setPalette(boxPalette);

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
    formatRow->setSpacing(0);
    formatRow->addWidget(lblFormat_);
    formatRow->addSpacing(6);
    formatRow->addWidget(edt1_, 1);
    formatRow->addWidget(imgbtn1_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formatRow);
    layout->addWidget(groups_, 1);
    layout->addLayout(buttons);

    // Over the groups, below the profile box; hidden until asked for.
    lst1_ = new TSettingsPickList(this);
    lst1_->hide();
    connect(lst1_, &TSettingsPickList::profilePicked, this, &TfrmSettings::lst1Pick);
    connect(lst1_, &TSettingsPickList::closeRequested, this, [this] {
        ShowList(false);
        edt1_->setFocus(Qt::OtherFocusReason);
    });
    connect(lst1_, &TSettingsPickList::rowsChanged, this, &TfrmSettings::PlaceList);

    setTabOrder(edt1_, groups_->Box(TPanelBox::pbVideoSize));
    setTabOrder(groups_->Box(TPanelBox::pbVolume), btnDefault_);
    setTabOrder(btnDefault_, btnOk_);
    setTabOrder(btnOk_, btnCancel_);

    const QSize hint = sizeHint();
    resize(std::max(kDialogWidth, hint.width()), std::max(kDialogHeight, hint.height()));
}

void TfrmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmSettings::FormShow() {
    ShowList(false);
    TProfileCatalogue& catalogue = lst1_->Catalogue();
    catalogue.FillCatalogue(settings_);
    catalogue.ReadDialogProfile(settings_);
    formatCode_ = QString::fromStdString(catalogue.FormatCode());
    formatName_ = QString::fromStdString(catalogue.FormatName());
    lst1_->Rebuild();
    {
        const QSignalBlocker block(edt1_);
        edt1_->setText(formatName_);
        edt1_->setCursorPosition(0);
    }
    groups_->ShowProfile(formatCode_);
    edt1_->setFocus(Qt::OtherFocusReason);
    edt1_->deselect();
}

void TfrmSettings::btnOkClick() {
    ShowList(false);
    if (!groups_->btnOkClick(formatName_.toStdString()))
        return;
    lst1_->Catalogue().SaveCatalogueState(settings_);
    emit profileSaved(formatName_, formatCode_);
    accept();
}

void TfrmSettings::btnCancelClick() {
    reject();
}

void TfrmSettings::btnDefaultClick() {
    groups_->btnDefaultClick();
}

void TfrmSettings::imgbtn1Click() {
    ShowList(!lst1_->isVisible());
}

void TfrmSettings::ShowList(bool show) {
    if (show == lst1_->isVisible())
        return;
    if (!show) {
        lst1_->hide();
        qApp->removeEventFilter(this);
        return;
    }
    lst1_->Catalogue().SelectByText(edt1_->text().toStdString());
    PlaceList();
    lst1_->show();
    lst1_->raise();
    lst1_->setFocus(Qt::PopupFocusReason);
    if (lst1_->Catalogue().Selected() >= 0)
        lst1_->scrollToItem(lst1_->item(lst1_->Catalogue().Selected()), QAbstractItemView::PositionAtCenter);
    // Watching every press while open: one outside the list and the profile box closes it.
    qApp->installEventFilter(this);
}

void TfrmSettings::PlaceList() {
    const QPoint boxTopLeft = edt1_->mapTo(this, QPoint(0, 0));
    const int top = TProfileCatalogue::DialogListTop(boxTopLeft.y(), edt1_->height());
    const int right = imgbtn1_->mapTo(this, QPoint(imgbtn1_->width(), 0)).x();
    const int height = std::min(lst1_->OpenHeight(), this->height() - top - 4);
    lst1_->setGeometry(boxTopLeft.x(), top, right - boxTopLeft.x(), height);
}

void TfrmSettings::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (lst1_ && lst1_->isVisible())
        PlaceList();
}

void TfrmSettings::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ShowList(false);
}

void TfrmSettings::lst1Pick(int row) {
    TProfileCatalogue& catalogue = lst1_->Catalogue();
    if (!catalogue.SelectProfile(row, nullptr))
        return;
    formatName_ = QString::fromStdString(catalogue.FormatName());
    formatCode_ = QString::fromStdString(catalogue.FormatCode());
    ShowList(false);
    SetProfileBoxText(formatName_);
    edt1_->setFocus(Qt::OtherFocusReason);
    edt1_->deselect();
}

void TfrmSettings::SetProfileBoxText(const QString& text) {
    if (edt1_->text() == text)
        return;
    edt1_->setText(text);
    edt1_->setCursorPosition(0);
    edt1Change();
}

void TfrmSettings::edt1Change() {
    groups_->LoadProfile(formatCode_);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt1_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            ShowList(!lst1_->isVisible());
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            ShowList(true);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool altDown = key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier);
            if (key->key() == Qt::Key_F4 || altDown || key->key() == Qt::Key_Down) {
                ShowList(true);
                return true;
            }
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && lst1_->isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        const bool inside = w && (w == lst1_ || lst1_->isAncestorOf(w) || w == edt1_ || w == imgbtn1_);
        if (!inside && w && w->isWidgetType())
            ShowList(false);
    }
    return false;
}

} // namespace kavlo
