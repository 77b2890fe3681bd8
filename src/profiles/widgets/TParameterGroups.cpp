#include "profiles/widgets/TParameterGroups.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "profiles/ParameterRules.h"
#include "profiles/widgets/TParameterItemDelegate.h"

namespace kavlo {

namespace {

using B = TPanelBox;

constexpr B kVideoBoxes[] = {B::pbVideoSize, B::pbVideoEncoder, B::pbVideoBitRate, B::pbQuality,
                             B::pbSpeed,     B::pbFrameRate,    B::pbZoom};
constexpr B kAudioBoxes[] = {B::pbSamplerate, B::pbAudioEncoder, B::pbAudioBitRate, B::pbChannel,
                             B::pbVolume};

// The boxes' control names, by TPanelBox.
const char* const kBoxNames[kPanelBoxCount] = {
    "cmbVideoSize",  "cmbVideoEncoder", "cmbVideoBitRate", "cmbFrameRate", "cmbZoom",
    "cmbSamplerate", "cmbAudioEncoder", "cmbAudioBitRate", "cmbChannel",   "cmbVolume",
    "cmbQuality",    "cmbSpeed",
};

// The keys a user types as text; commands (Enter, Tab, Esc) and shortcuts with Ctrl or Alt are
// not text and pass untouched, so that paste and the dialog's buttons keep working (a pasted
// value is still checked as the text changes or the box is left).
bool IsTypedText(const QKeyEvent* key) {
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key->key() == Qt::Key_Backspace)
        return true;
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

// The character the panel's filters judge; anything outside ASCII is no digit and no "x".
char FilterChar(QChar c) {
    return c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '?';
}

} // namespace

TParameterGroups::TParameterGroups(IniFile formatFile, IniFile settings, IUserMessages& messages,
                                   TWritePolicy policy, QWidget* parent)
    : QWidget(parent), panel_(std::move(formatFile), std::move(settings), messages, policy) {
    BuildBoxes();
    Refresh();
}

void TParameterGroups::BuildBoxes() {
    for (int i = 0; i < kPanelBoxCount; ++i) {
        const B box = static_cast<B>(i);
        auto* combo = new QComboBox(this);
        combo->setObjectName(kBoxNames[i]);
        combo->setItemDelegate(new TParameterItemDelegate(combo));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // Wide enough for "stereo 2 channels" in the channel box, for a size or a rate elsewhere.
        combo->setMinimumContentsLength(box == B::pbChannel ? 13 : 7);
        if (panel_.Box(box).Editable) {
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            // A completer would finish a typed number with an item's digits behind the user's back.
            combo->setCompleter(nullptr);
            combo->lineEdit()->installEventFilter(this);
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, box](const QString& text) {
                panel_.EditText(box, text.toStdString());
                RefreshBox(box);
            });
        }
        combo->installEventFilter(this);
        connect(combo, &QComboBox::activated, this, [this, box](int index) {
            if (index < 0)
                return;
            panel_.SelectItem(box, index);
            // An encoder or a quality choice greys other boxes out or back in.
            Refresh();
        });
        boxes_[static_cast<size_t>(i)] = combo;
    }

    const QString videoCaptions[] = {tr("Frame S&ize"), tr("E&ncoder"),         tr("&BitRate (Kbps)"),
                                     tr("&Quality"),    tr("Speed"),           tr("FrameRate (F&ps)"),
                                     tr("Zoo&m")};
    const QString audioCaptions[] = {tr("SampleRate (H&z)"), tr("Encoder"), tr("BitRate (&Kbps)"),
                                     tr("Channe&l"), tr("&Volume")};
    videoGroup_ = BuildGroup(tr("Video Options"), kVideoBoxes, videoCaptions, 7);
    videoGroup_->setObjectName("grpVideoOptions");
    audioGroup_ = BuildGroup(tr("Audio Options"), kAudioBoxes, audioCaptions, 5);
    audioGroup_->setObjectName("grpAudioOptions");

    btnDefault_ = new QPushButton(tr("&Default"), this);
    btnDefault_->setObjectName("btnDefault");
    btnSettings_ = new QPushButton(tr("Settin&gs..."), this);
    btnSettings_->setObjectName("btnSettings");
    connect(btnDefault_, &QPushButton::clicked, this, &TParameterGroups::btnDefaultClick);
    connect(btnSettings_, &QPushButton::clicked, this, &TParameterGroups::settingsRequested);
    commands_ = new QWidget(this);
    auto* commandRow = new QHBoxLayout(commands_);
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->addStretch(1);
    commandRow->addWidget(btnDefault_);
    commandRow->addWidget(btnSettings_);

    auto* groups = new QHBoxLayout;
    groups->addWidget(videoGroup_, 1);
    groups->addWidget(audioGroup_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(groups);
    layout->addWidget(commands_);

    // Tab walks the video boxes, then the audio boxes, then the commands.
    QWidget* previous = nullptr;
    for (QWidget* w :
         {static_cast<QWidget*>(Box(B::pbVideoSize)), static_cast<QWidget*>(Box(B::pbVideoEncoder)),
          static_cast<QWidget*>(Box(B::pbVideoBitRate)), static_cast<QWidget*>(Box(B::pbQuality)),
          static_cast<QWidget*>(Box(B::pbSpeed)), static_cast<QWidget*>(Box(B::pbFrameRate)),
          static_cast<QWidget*>(Box(B::pbZoom)), static_cast<QWidget*>(Box(B::pbSamplerate)),
          static_cast<QWidget*>(Box(B::pbAudioEncoder)), static_cast<QWidget*>(Box(B::pbAudioBitRate)),
          static_cast<QWidget*>(Box(B::pbChannel)), static_cast<QWidget*>(Box(B::pbVolume)),
          static_cast<QWidget*>(btnDefault_), static_cast<QWidget*>(btnSettings_)}) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

QGroupBox* TParameterGroups::BuildGroup(const QString& title, const TPanelBox* boxes, const QString* captions,
                                        int count) {
    auto* group = new QGroupBox(title, this);
    auto* grid = new QGridLayout(group);
    grid->setColumnStretch(1, 1);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    for (int row = 0; row < count; ++row) {
        const auto i = static_cast<size_t>(boxes[row]);
        auto* label = new QLabel(captions[row], group);
        label->setBuddy(boxes_[i]);
        labels_[i] = label;
        boxes_[i]->setParent(group);
        grid->addWidget(label, row, 0);
        grid->addWidget(boxes_[i], row, 1);
    }
    return group;
}

void TParameterGroups::SetCommandsVisible(bool visible) {
    commands_->setVisible(visible);
}

void TParameterGroups::LoadProfile(const QString& formatCode) {
    pending_.clear();
    panel_.LoadProfile(formatCode.toStdString());
    Refresh();
}

void TParameterGroups::ShowProfile(const QString& formatCode) {
    pending_.clear();
    panel_.ShowProfile(formatCode.toStdString());
    Refresh();
}

void TParameterGroups::btnDefaultClick() {
    pending_.clear();
    panel_.btnDefaultClick();
    Refresh();
}

bool TParameterGroups::cmbVideoSizeExit() {
    pending_.erase(static_cast<int>(B::pbVideoSize));
    const bool kept = panel_.cmbVideoSizeExit();
    RefreshBox(B::pbVideoSize);
    if (!kept)
        GiveFocusBack(B::pbVideoSize);
    return kept;
}

bool TParameterGroups::btnOkClick(const std::string& formatName) {
    pending_.clear();
    // The boxes are checked one by one first, so that a refused value gets its box focused.
    for (B box : {B::pbVideoSize, B::pbVideoBitRate, B::pbSamplerate, B::pbAudioBitRate}) {
        if (!panel_.Box(box).Enabled || panel_.LeaveBox(box))
            continue;
        RefreshBox(box);
        GiveFocusBack(box);
        return false;
    }
    const bool written = panel_.btnOkClick(formatName);
    Refresh();
    return written;
}

int TParameterGroups::BoxOf(QObject* watched) const {
    for (int i = 0; i < kPanelBoxCount; ++i) {
        QComboBox* c = boxes_[static_cast<size_t>(i)];
        if (watched == c || (c->lineEdit() && watched == c->lineEdit()))
            return i;
    }
    return -1;
}

bool TParameterGroups::eventFilter(QObject* watched, QEvent* event) {
    const int i = BoxOf(watched);
    if (i < 0)
        return QWidget::eventFilter(watched, event);
    const B box = static_cast<B>(i);
    if (event->type() == QEvent::KeyPress && panel_.Box(box).Editable)
        return FilterKey(box, static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows, a message box and the box's own drop-down list do not leave it.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || refocusing_)
            return false;
        QWidget* now = QApplication::focusWidget();
        if (now && (now == Box(box) || Box(box)->isAncestorOf(now)))
            return false;
        FocusLeft(box);
    }
    return false;
}

bool TParameterGroups::FilterKey(TPanelBox box, QKeyEvent* key) {
    if (!IsTypedText(key))
        return false;
    if (key->key() == Qt::Key_Backspace)
        return !panel_.KeyPress(box, kBackspace);
    for (QChar c : key->text())
        if (!panel_.KeyPress(box, FilterChar(c)))
            return true; // refused: the box never sees the key
    return false;
}

void TParameterGroups::FocusLeft(TPanelBox box) {
    // The check waits for the event that moved the focus to finish (a click on a button
    // completes first): a message box inside a focus change would swallow the button's release.
    pending_.insert(static_cast<int>(box));
    QTimer::singleShot(0, this, &TParameterGroups::RunPendingChecks);
}

void TParameterGroups::RunPendingChecks() {
    const std::set<int> pending = std::move(pending_);
    pending_.clear();
    // A window closed by the click that moved the focus (Cancel) checks nothing.
    if (!isVisible())
        return;
    for (int i : pending) {
        const B box = static_cast<B>(i);
        if (!Box(box)->isEnabled())
            continue;
        const bool kept = panel_.LeaveBox(box);
        RefreshBox(box);
        if (!kept) {
            GiveFocusBack(box);
            return;
        }
    }
}

void TParameterGroups::GiveFocusBack(TPanelBox box) {
    QComboBox* c = Box(box);
    // The box the focus had moved to must not be checked for losing it now.
    refocusing_ = true;
    c->setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
    if (c->lineEdit())
        c->lineEdit()->selectAll();
}

void TParameterGroups::Refresh() {
    for (int i = 0; i < kPanelBoxCount; ++i)
        RefreshBox(static_cast<B>(i));
}

void TParameterGroups::RefreshBox(TPanelBox box) {
    const TComboState& state = panel_.Box(box);
    QComboBox* c = Box(box);
    const QSignalBlocker block(c);
    bool sameItems = c->count() == static_cast<int>(state.Items.size());
    for (int k = 0; sameItems && k < c->count(); ++k)
        sameItems = c->itemText(k) == QString::fromStdString(state.Items[static_cast<size_t>(k)]);
    if (!sameItems) {
        c->clear();
        for (const auto& item : state.Items)
            c->addItem(QString::fromStdString(item));
    }
    if (QLineEdit* edit = c->lineEdit()) {
        // Typed text is no item: the list keeps its last item current, only the text differs.
        if (state.ItemIndex >= 0 && c->currentIndex() != state.ItemIndex)
            c->setCurrentIndex(state.ItemIndex);
        const QString text = QString::fromStdString(state.Text);
        if (edit->text() != text)
            edit->setText(text);
    } else if (c->currentIndex() != state.ItemIndex) {
        c->setCurrentIndex(state.ItemIndex);
    }
    c->setEnabled(state.Enabled);
    Label(box)->setEnabled(state.Enabled);
    c->setMaxVisibleItems(std::max(1, state.DropDownCount));
    // The quality and speed rows show only for profiles that offer them: the others keep the
    // panel, and the window around it, as they always were.
    if (box == B::pbQuality || box == B::pbSpeed) {
        const bool offered = !state.Items.empty();
        c->setVisible(offered);
        Label(box)->setVisible(offered);
    }
}

} // namespace kavlo
