/*
 * Shows the chosen output format in a read-only line edit, with a drop-down button and a Default
 * button beside it. The drop-down is a frame holding a filter caption and a TProfileListView built
 * over the picker's own catalogue. When the frame is placed it is reparented to the top-level
 * window so it can reach beyond the picker's row, which is why the destructor deletes it. The
 * catalogue is filled from the settings file on first show or first use. A pick goes through the
 * catalogue, which writes the settings only when writesSettings_ is set, and then profileChosen is
 * emitted. The list hides on Esc, on a pick, when focus or a press goes outside the picker's
 * widgets, and when the application is deactivated.
 */
#include "profiles/widgets/TProfilePicker.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/IniFile.h"
#include "profiles/widgets/TProfileListView.h"

namespace kavlo::profiles {

namespace {

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TProfilePicker::TProfilePicker(const std::string& settingsFile, QWidget* parent)
    : QWidget(parent), settingsFile_(settingsFile) {
    edt1_ = new QLineEdit(this);
    edt1_->setObjectName(QStringLiteral("edt1"));
    edt1_->setReadOnly(true);
    edt1_->setAccessibleName(tr("Output Format:"));
    imgbtn1_ = new QToolButton(this);
    imgbtn1_->setObjectName(QStringLiteral("imgbtn1"));
    imgbtn1_->setArrowType(Qt::DownArrow);
    imgbtn1_->setAccessibleName(tr("Choose the output format"));
    // From anywhere in the window: finding a format is what the list is for. Not Alt+Down or F4,
    // which the parameter combo boxes beside it use for their own lists.
    imgbtn1_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    imgbtn1_->setToolTip(
        tr("Choose the output format (%1)").arg(imgbtn1_->shortcut().toString(QKeySequence::NativeText)));
    imgbtn1_->setFocusPolicy(Qt::StrongFocus);
    btnDefault_ = new QPushButton(tr("Default"), this);
    // Beside the parameter captions every letter of "Default" is taken, so a shortcut.
    btnDefault_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    btnDefault_->setToolTip(tr("Default settings of the format (%1)")
                                .arg(btnDefault_->shortcut().toString(QKeySequence::NativeText)));
    btnDefault_->setObjectName(QStringLiteral("btnDefault"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edt1_, 1);
    row->addWidget(imgbtn1_);
    row->addSpacing(6);
    row->addWidget(btnDefault_);
    // Focusing the picker focuses the edit, which is where the keys that open the list are
    // watched.
    setFocusProxy(edt1_);

    // The frame starts as a child of the picker and hidden; PlaceList moves it into the window.
    frame_ = new QFrame(this);
    frame_->setObjectName(QStringLiteral("lst1Frame"));
    frame_->setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(frame_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    filterLabel_ = new QLabel(frame_);
    filterLabel_->setObjectName(QStringLiteral("lst1Filter"));
    filterLabel_->setAutoFillBackground(true);
    filterLabel_->setContentsMargins(4, 2, 4, 2);
    filterLabel_->hide();
    lst1_ = new TProfileListView(catalogue_, frame_);
    lst1_->setAccessibleName(tr("Output formats"));
    column->addWidget(filterLabel_);
    column->addWidget(lst1_, 1);
    frame_->hide();

    connect(imgbtn1_, &QToolButton::clicked, this, &TProfilePicker::ToggleList);
    connect(btnDefault_, &QPushButton::clicked, this, &TProfilePicker::defaultClicked);
    connect(lst1_, &TProfileListView::profilePicked, this, &TProfilePicker::OnPicked);
    // Esc closes the list and gives the focus back to the box.
    connect(lst1_, &TProfileListView::closeRequested, this, [this] {
        HideList();
        edt1_->setFocus();
    });
    // Expanding or collapsing changes the row count, so the list height is worked out again.
    connect(lst1_, &TProfileListView::rowsChanged, this, [this] { PlaceList(true); });
    // The caption appears only while a filter is set. The list is placed again without resizing,
    // so a filtered list shrinks to its matches within its current height.
    connect(lst1_, &TProfileListView::filterChanged, this, [this](const QString& f) {
        filterLabel_->setText(tr("Filter: %1").arg(f));
        filterLabel_->setVisible(!f.isEmpty());
        if (ListVisible())
            PlaceList(false);
    });
    connect(qApp, &QApplication::focusChanged, this, &TProfilePicker::OnFocusChanged);
    edt1_->installEventFilter(this);
    // The application-wide filter sees presses and deactivation anywhere in the program; the
    // destructor removes it.
    qApp->installEventFilter(this);
}

TProfilePicker::~TProfilePicker() {
    qApp->removeEventFilter(this);
    // The list may live in the window; it goes with the picker.
    delete frame_;
}

void TProfilePicker::SetDefaultButtonVisible(bool visible) {
    btnDefault_->setVisible(visible);
}

// Filling is put off until the first show, unless SetCurrentProfile or ShowList needs the
// catalogue sooner.
void TProfilePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!filled_)
        FillCatalogue();
}

// filled_ is set first, so the calls after it do not fill again. The filter is cleared and the box
// shows the catalogue's text.
void TProfilePicker::FillCatalogue() {
    const IniFile settings(settingsFile_);
    catalogue_.FillCatalogue(settings);
    filled_ = true;
    listHeight_ = catalogue_.BuildHeight();
    lst1_->SetFilter(QString());
    lst1_->Refresh();
    edt1_->setText(FromUtf8(catalogue_.BoxText()));
    HideList();
}

void TProfilePicker::SaveCatalogueState() {
    IniFile settings(settingsFile_);
    catalogue_.SaveCatalogueState(settings);
}

// The catalogue is filled first so that a later fill cannot overwrite the profile set here. The
// code is stored as decimal text, so 42 becomes "42".
void TProfilePicker::SetCurrentProfile(int code, const QString& name) {
    if (!filled_)
        FillCatalogue();
    const std::string text = name.toUtf8().toStdString();
    catalogue_.SetFormat(text, std::to_string(code));
    catalogue_.SetBoxText(text);
    catalogue_.SelectByText(text);
    edt1_->setText(name);
}

QString TProfilePicker::FormatName() const {
    return FromUtf8(catalogue_.FormatName());
}

QString TProfilePicker::FormatCode() const {
    return FromUtf8(catalogue_.FormatCode());
}

bool TProfilePicker::ListVisible() const {
    return frame_ && frame_->isVisible();
}

void TProfilePicker::PlaceList(bool resize) {
    QWidget* host = window();
    // The frame is reparented on the first placement, or when the picker ends up in another
    // window. It is hidden right away and shown by the caller.
    if (frame_->parentWidget() != host) {
        frame_->setParent(host);
        frame_->hide();
    }
    const int rows = catalogue_.RowCount();
    if (resize)
        listHeight_ = opensBelow_ ? TProfileCatalogue::DialogListHeight(rows) : catalogue_.ClickHeight();
    // A filtered list is as high as its matches (never higher than the list itself).
    const int shown =
        lst1_->Filter().isEmpty()
            ? listHeight_
            : std::min(listHeight_, TProfileCatalogue::ClickListHeight(std::max(1, lst1_->ShownRowCount())));
    const QPoint boxTop = edt1_->mapTo(host, QPoint(0, 0));
    // The width runs from the edit's left edge to the button's right edge.
    const int width = imgbtn1_->mapTo(host, QPoint(imgbtn1_->width(), 0)).x() - boxTop.x();
    int height = shown + (filterLabel_->isVisible() ? filterLabel_->sizeHint().height() : 0);
    int top = 0;
    // One pixel up, so the list overlaps the edit's bottom line.
    const int below = boxTop.y() + edt1_->height() - 1;
    // The box sits low in the main window, so its list opens upwards; where there is no room
    // above, it opens below, and it never leaves the window.
    if (!opensBelow_ && boxTop.y() - height >= 0)
        top = boxTop.y() - height;
    else if (below + height <= host->height() || opensBelow_)
        top = below;
    else
        top = std::max(0, boxTop.y() - height);
    // Example: the box top at 300 in a 500 px window, a height of 400 and a 22 px edit. Nothing
    // fits above (300 - 400 < 0) or below (321 + 400 > 500), so top = max(0, -100) = 0 and the
    // height is capped at 500 - 0 = 400.
    height = std::min(height, host->height() - top);
    frame_->setGeometry(boxTop.x(), top, width, height);
}

void TProfilePicker::ShowList(bool resize) {
    if (!filled_)
        FillCatalogue();
    // When settings are written at once, the name is reloaded from them, since another window may
    // have changed them.
    if (writesSettings_) {
        const IniFile settings(settingsFile_);
        catalogue_.ReloadFormatName(settings);
        edt1_->setText(FromUtf8(catalogue_.BoxText()));
    } else {
        // The settings dialog's box names the profile being edited, which the settings do not
        // hold until Ok.
        catalogue_.SelectByText(edt1_->text().toUtf8().toStdString());
    }
    // The filter is cleared before PlaceList, so the height is the unfiltered one.
    lst1_->SetFilter(QString());
    catalogue_.SetListVisible(true);
    PlaceList(resize);
    frame_->show();
    frame_->raise();
    // The refresh comes after the geometry is set, because the scroll range uses the viewport
    // height; only then can the selected row be scrolled into view.
    lst1_->Refresh();
    lst1_->ScrollToRow(catalogue_.Selected());
    lst1_->setFocus(Qt::PopupFocusReason);
    emit listShown();
}

void TProfilePicker::HideList() {
    // The catalogue is told the list is hidden even when it already was, but listHidden is emitted
    // only when the frame actually goes away.
    catalogue_.SetListVisible(false);
    if (!frame_ || !frame_->isVisible())
        return;
    frame_->hide();
    lst1_->SetFilter(QString());
    emit listHidden();
}

void TProfilePicker::ToggleList() {
    if (ListVisible())
        HideList();
    else
        ShowList(true);
}

void TProfilePicker::OnPicked(int code, const QString& name) {
    IniFile settings(settingsFile_);
    // When the catalogue refuses the code, nothing changes and the list stays open.
    if (!catalogue_.SelectProfileCode(code, writesSettings_ ? &settings : nullptr))
        return;
    edt1_->setText(name);
    HideList();
    edt1_->setFocus();
    emit profileChosen(code, name);
}

// Walks up the parent chain, so anything inside the frame counts, even after it was moved to the
// window.
bool TProfilePicker::Owns(QObject* object) const {
    for (QObject* o = object; o; o = o->parent())
        if (o == frame_ || o == imgbtn1_ || o == edt1_)
            return true;
    return false;
}

void TProfilePicker::OnFocusChanged(QWidget*, QWidget* now) {
    if (ListVisible() && now && !Owns(now))
        HideList();
}

bool TProfilePicker::eventFilter(QObject* watched, QEvent* event) {
    // A left press on the edit is consumed, so the read-only edit never takes it; it toggles the
    // list instead.
    if (watched == edt1_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            ToggleList();
            // Only when the list opens upwards, and only if the selected row is visible, is the
            // pointer moved to that row's centre.
            if (ListVisible() && catalogue_.Selected() >= 0 && !opensBelow_) {
                // The pointer goes to the profile's row, so the list opens with it under the hand.
                const QRect r = lst1_->RowRect(catalogue_.Selected());
                if (lst1_->viewport()->rect().intersects(r))
                    QCursor::setPos(lst1_->viewport()->mapToGlobal(r.center()));
            }
            return true;
        }
        // The press before a double click has already toggled the list, so this only opens it if
        // it is closed, without changing its height.
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (!ListVisible())
                ShowList(false);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Down || key == Qt::Key_F4 || key == Qt::Key_Space) {
                ShowList(true);
                return true;
            }
        }
    }
    // A press on any widget outside the picker closes the list; events for objects that are not
    // widgets are left out. The event still goes on to its target.
    if (event->type() == QEvent::MouseButtonPress && ListVisible() && !Owns(watched) &&
        watched->isWidgetType())
        HideList();
    if (event->type() == QEvent::ApplicationDeactivate && ListVisible())
        HideList();
    return QWidget::eventFilter(watched, event);
}

} // namespace kavlo::profiles
