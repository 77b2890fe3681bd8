// The main window's commands: actions shared by tool buttons, menus and the list's pop-up menu,
// the Skin menu, the Help links and the secondary windows they open.
#include "app/TfrmMain.h"

#include "app/AppStartup.h"
#include "app/FolderRules.h"
#include "app/TfmDirectory.h"
#include "app/TfrmAbout.h"
#include "app/TfrmPreference.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "queue/widgets/TFileListView.h"
#include "ui/Artwork.h"
#include "ui/DesktopOpener.h"
#include "ui/QtUserMessages.h"
#include "ui/Skins.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>

namespace kavlo {

namespace {

// The maker's support page; the other links live in the global object.
constexpr const char* kSupportUrl = "https://kavlo.example.org/support/";

// Seven names, one per skin number 0..6, in the order of skinActions_; QT_TRANSLATE_NOOP only
// marks them for translation under the "kavlo::TfrmMain" context, so tr(kSkinNames[i]) in
// BuildActions looks up the translated text at run time.
const char* const kSkinNames[] = {
    QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Default"),   QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Gray"),
    QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Orange"),    QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Purple"),
    QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Red"),       QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Green"),
    QT_TRANSLATE_NOOP("kavlo::TfrmMain", "Light blue")};

} // namespace

// Creates every shared command, parented to the window so Qt deletes them with it; BuildMenus and
// BuildToolButtons read these pointers, so this must run before either of them.
void TfrmMain::BuildActions() {
    // Each action gets an object name so it can be found with findChild; commands built with a
    // null icon (the check commands, Preference, the Help items) stay without one.
    auto make = [this](const QString& text, const char* icon, const char* name) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (icon)
            a->setIcon(ui::ArtIcon(QString::fromLatin1(icon)));
        return a;
    };
    actAdd_ = make(tr("&Add"), "add", "actAdd");
    // The platform's standard Open shortcut.
    actAdd_->setShortcut(QKeySequence::Open);
    actRemove_ = make(tr("&Remove"), "remove", "actRemove");
    actClear_ = make(tr("&Clear"), "clear", "actClear");
    actStart_ = make(tr("&Start"), "start", "actStart");
    actStart_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    actSettings_ = make(tr("Se&ttings"), "settings", "actSettings");
    // Hidden from the File menu, yet the action stays live: the parameter groups'
    // settingsRequested signal triggers it to open the settings dialog.
    actSettings_->setVisible(false);
    actExit_ = make(tr("&Exit"), "exit", "actExit");
    actExit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With QuitRole, Qt moves the item into the application menu on macOS.
    actExit_->setMenuRole(QAction::QuitRole);
    actCrop_ = make(tr("&Crop"), "crop", "actCrop");
    actTrim_ = make(tr("&Trim"), "trim", "actTrim");
    // The doubled ampersand shows a literal "&" in the text instead of marking a mnemonic.
    actEffects_ = make(tr("&Video Effect && Water Mark"), "effects", "actEffects");
    actCheckAll_ = make(tr("&Check All"), nullptr, "actCheckAll");
    actUncheckAll_ = make(tr("&Uncheck All"), nullptr, "actUncheckAll");
    actReverseCheck_ = make(tr("&Reverse Check"), nullptr, "actReverseCheck");
    actCheck_ = make(tr("C&heck"), nullptr, "actCheck");
    actUncheck_ = make(tr("U&ncheck"), nullptr, "actUncheck");
    actFileInfo_ = make(tr("Video Information"), "info", "actFileInfo");
    actPreference_ = make(tr("&Preference"), nullptr, "actPreference");
    actHelp_ = make(tr("&Help"), nullptr, "actHelp");
    actHelp_->setShortcut(QKeySequence::HelpContents);
    actWebSite_ = make(tr("&Web Site"), nullptr, "actWebSite");
    actSupport_ = make(tr("&Support and Contact"), nullptr, "actSupport");
    actAbout_ = make(tr("&About"), nullptr, "actAbout");
    actCheckUpdates_ = make(tr("&Check for updates now"), nullptr, "actCheckUpdates");
    actAbout_->setMenuRole(QAction::AboutRole);

    // Exit goes through close(), so closeEvent handles it the same way as the title bar's close
    // button.
    connect(actExit_, &QAction::triggered, this, &QWidget::close);
    connect(actPreference_, &QAction::triggered, this, &TfrmMain::mnuPreferenceClick);
    connect(actAbout_, &QAction::triggered, this, &TfrmMain::mnuAboutClick);
    // With no global object, Help and Web Site do nothing; OpenLink also ignores an empty address.
    connect(actHelp_, &QAction::triggered, this, [this] {
        if (const TGlobalObject* g = GlobalObject())
            OpenLink(g->HelpUrl());
    });
    connect(actWebSite_, &QAction::triggered, this, [this] {
        if (const TGlobalObject* g = GlobalObject())
            OpenLink(g->WebSiteUrl());
    });
    connect(actSupport_, &QAction::triggered, this, [this] { OpenLink(kSupportUrl); });
    // true marks the check as asked for from the menu, so its outcome is reported.
    connect(actCheckUpdates_, &QAction::triggered, this, [this] { StartUpdateCheck(true); });

    // An exclusive group allows at most one checked skin: checking one item unchecks the others.
    skinGroup_ = new QActionGroup(this);
    skinGroup_->setExclusive(true);
    for (int i = 0; i < static_cast<int>(skinActions_.size()); ++i) {
        QAction* a = new QAction(tr(kSkinNames[i]), this);
        a->setObjectName(QStringLiteral("actSkin%1").arg(i));
        a->setCheckable(true);
        skinGroup_->addAction(a);
        // The group checks the item before triggered fires, so the choice is made from the
        // skin in use, not from the check mark.
        connect(a, &QAction::triggered, this, [this, i] { ChooseSkin(i); });
        skinActions_[static_cast<size_t>(i)] = a;
    }
}

// The same QAction objects sit in the Edit menu and the pop-up menu, so one enable or disable
// shows in both; each menu refreshes those states through UpdateCommands just before it opens.
void TfrmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addActions({actAdd_, actRemove_, actClear_, actStart_});
    file->addSeparator();
    file->addActions({actSettings_, actExit_});

    editMenu_ = menuBar()->addMenu(tr("&Edit"));
    editMenu_->addActions({actCrop_, actTrim_, actEffects_});
    editMenu_->addSeparator();
    editMenu_->addActions({actCheckAll_, actUncheckAll_, actReverseCheck_});
    editMenu_->addSeparator();
    editMenu_->addActions({actCheck_, actUncheck_});
    connect(editMenu_, &QMenu::aboutToShow, this, &TfrmMain::UpdateCommands);

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    tools->addAction(actPreference_);
    skinMenu_ = tools->addMenu(tr("&Skin"));
    for (QAction* a : skinActions_)
        skinMenu_->addAction(a);
    // The check mark is taken from the settings each time the menu opens.
    connect(skinMenu_, &QMenu::aboutToShow, this, &TfrmMain::UpdateSkinMenu);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(actHelp_);
    help->addSeparator();
    help->addActions({actWebSite_, actSupport_, actCheckUpdates_, actAbout_});

    // The pop-up menu's list commands carry no accelerators of their own.
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("pmFiles"));
    popupMenu_->addActions({actCrop_, actTrim_, actEffects_});
    popupMenu_->addSeparator();
    // Each pop-up item is a separate action with plain text that forwards its trigger to the
    // command and follows its enabled state; the initial setEnabled is needed because
    // enabledChanged only reports later changes.
    auto plain = [this](const QString& text, QAction* command) {
        QAction* a = popupMenu_->addAction(command->icon(), text);
        connect(a, &QAction::triggered, command, &QAction::trigger);
        connect(command, &QAction::enabledChanged, a, &QAction::setEnabled);
        a->setEnabled(command->isEnabled());
        return a;
    };
    plain(tr("Add"), actAdd_);
    plain(tr("Remove"), actRemove_);
    plain(tr("Clear"), actClear_);
    plain(tr("Start"), actStart_);
    popupMenu_->addSeparator();
    popupMenu_->addAction(actFileInfo_);
    // The separator is kept so it can be shown and hidden together with the two output items.
    outputSeparator_ = popupMenu_->addSeparator();
    actOpenOutputFolder_ = popupMenu_->addAction(tr("Open containing folder"));
    actOpenOutputFolder_->setObjectName(QStringLiteral("actOpenOutputFolder"));
    actPlayOutput_ = popupMenu_->addAction(tr("Play"));
    actPlayOutput_->setObjectName(QStringLiteral("actPlayOutput"));
    connect(actOpenOutputFolder_, &QAction::triggered, this, &TfrmMain::OpenOutputFolderClick);
    connect(actPlayOutput_, &QAction::triggered, this, &TfrmMain::PlayOutputClick);
    connect(popupMenu_, &QMenu::aboutToShow, this, &TfrmMain::UpdateCommands);
}

// Each button mirrors one action: a click triggers it, enabledChanged keeps it in step, and the
// starting state is copied once, because the button is not bound with setDefaultAction.
void TfrmMain::BuildToolButtons(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    auto make = [row, layout](QAction* command, const QString& text, const char* name) {
        auto* b = new QToolButton(row);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(command->icon());
        b->setIconSize(QSize(28, 28));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumWidth(64);
        b->setEnabled(command->isEnabled());
        b->setFocusPolicy(Qt::StrongFocus);
        QObject::connect(b, &QToolButton::clicked, command, &QAction::trigger);
        QObject::connect(command, &QAction::enabledChanged, b, &QToolButton::setEnabled);
        layout->addWidget(b);
        return b;
    };
    btnAdd_ = make(actAdd_, tr("&Add"), "btnAdd");
    btnRemove_ = make(actRemove_, tr("&Remove"), "btnRemove");
    btnClear_ = make(actClear_, tr("&Clear"), "btnClear");
    // The Edit button has no action of its own: it opens the pop-up menu directly below itself.
    btnEdit_ = new QToolButton(row);
    btnEdit_->setObjectName(QStringLiteral("btnEdit"));
    btnEdit_->setText(tr("E&dit")); // Alt+E opens the Edit menu
    btnEdit_->setIcon(ui::ArtIcon(QStringLiteral("edit")));
    btnEdit_->setIconSize(QSize(28, 28));
    btnEdit_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnEdit_->setAutoRaise(true);
    btnEdit_->setMinimumWidth(64);
    btnEdit_->setFocusPolicy(Qt::StrongFocus);
    connect(btnEdit_, &QToolButton::clicked, this, [this] { ShowPopupBelow(btnEdit_); });
    layout->addWidget(btnEdit_);
    btnStart_ = make(actStart_, tr("&Start"), "btnStart");
    btnExit_ = make(actExit_, tr("E&xit"), "btnExit");
    btnSettings_ = make(actSettings_, tr("&Settings"), "btnSettings");
    // Hiding the action does not hide a button that only mirrors it, so the button is hidden here
    // as well.
    btnSettings_->hide();
    // The stretch packs the buttons against the left edge.
    layout->addStretch(1);
}

void TfrmMain::ShowPopupBelow(QToolButton* button) {
    UpdateCommands();
    // Commands are refreshed first; the menu opens at the button's bottom-left corner, mapped to
    // screen coordinates.
    popupMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Commands that need files or a selected row follow the list's state; while a batch runs, the
// commands that change the list or its records wait.
void TfrmMain::UpdateCommands() {
    // MenuState reports whether exactly one file is current, whether any row is selected, and
    // whether clearing or starting is possible.
    const TListMenuState state = lvFiles_->MenuState();
    const bool idle = !running_;
    for (QAction* a : {actCrop_, actTrim_, actEffects_})
        a->setEnabled(idle && state.OneFile);
    // A file without a picture has nothing to crop: the item is not offered at all.
    actCrop_->setVisible(!state.OneFile || lvFiles_->HasPicture(lvFiles_->CurrentRow()));
    actFileInfo_->setEnabled(state.OneFile);
    for (QAction* a : {actCheckAll_, actUncheckAll_, actReverseCheck_, actCheck_, actUncheck_, actRemove_})
        a->setEnabled(idle && state.Selection);
    actAdd_->setEnabled(idle);
    actClear_->setEnabled(idle && state.Clear);
    const bool canStart = idle && state.Start;
    actStart_->setEnabled(canStart);
    // The Convert button is not tied to actStart_, so its state is set by hand.
    btnConvert_->setEnabled(canStart);

    // A converted row offers its output; the player waits while a batch shows its pictures in
    // the preview panel.
    const std::string output = state.OneFile ? CurrentRowOutput() : std::string();
    const bool converted = !output.empty();
    std::error_code ec;
    // The error_code overload does not throw: a path that cannot be checked counts as absent, so
    // the items are shown but disabled.
    const bool there = converted && std::filesystem::is_regular_file(output, ec);
    outputSeparator_->setVisible(converted);
    actOpenOutputFolder_->setVisible(converted);
    actPlayOutput_->setVisible(converted);
    actOpenOutputFolder_->setEnabled(there);
    actPlayOutput_->setEnabled(there && idle);
}

// Returns the first checked item; the group allows at most one. It returns -1 until UpdateSkinMenu
// or ChooseSkin has checked an item.
int TfrmMain::CheckedSkin() const {
    for (int i = 0; i < static_cast<int>(skinActions_.size()); ++i)
        if (skinActions_[static_cast<size_t>(i)]->isChecked())
            return i;
    return -1;
}

// The Skin menu shows the stored skin; with none stored that is "Default", the skin the
// program starts in.
void TfrmMain::UpdateSkinMenu() {
    // A stored value outside the skin range leaves the check marks unchanged.
    const int stored =
        Settings().ReadInteger(settings::kSection, settings::kSkinIndex, settings::kSkinIndexStartDefault);
    if (ui::IsSkinIndex(stored))
        skinActions_[static_cast<size_t>(stored)]->setChecked(true);
}

// The choice is compared with the skin in use, not with the check mark. For example, with skin 2
// in use, n = 4 applies skin 4, checks its item and stores 4; n = 2 only restores the check mark
// and writes nothing.
void TfrmMain::ChooseSkin(int n) {
    if (!ui::IsSkinIndex(n))
        return;
    if (ui::CurrentSkin() == n) {
        skinActions_[static_cast<size_t>(n)]->setChecked(true);
        return;
    }
    // Painting is held while every widget takes the new style, so the window never shows half
    // of one skin and half of the other.
    setUpdatesEnabled(false);
    ui::ApplySkin(n);
    skinActions_[static_cast<size_t>(n)]->setChecked(true);
    setUpdatesEnabled(true);
    // The settings are written only when the skin actually changed.
    IniFile settings = Settings();
    settings.WriteInteger(settings::kSection, settings::kSkinIndex, n);
}

void TfrmMain::btnBrowsClick() {
    // The dialog opens at the folder in the box; ShouldTakeBrowsedFolder, given both the chosen
    // and the current text, decides whether the box changes.
    const std::string chosen = TfmDirectory::Choose(this, messages_, edDirectory_->text().toStdString());
    if (ShouldTakeBrowsedFolder(chosen, edDirectory_->text().toStdString()))
        edDirectory_->setText(QString::fromStdString(chosen)); // the change writes "OutPutDir"
}

void TfrmMain::btnOpenClick() {
    // The typed text only decides whether the folder opens; the folder that opens is the output
    // folder stored in the settings.
    if (CanOpenFolderText(edDirectory_->text().toStdString()))
        ui::OpenFolder(StoredOutputDir(Settings()));
}

// Without a browser to hand the link to, the address is shown where it can be copied.
void TfrmMain::OpenLink(const std::string& url) {
    // A message is shown only for a non-empty address that OpenUrl failed to hand over.
    if (url.empty() || ui::OpenUrl(url))
        return;
    messages_.MessageBox(
        tr("No web browser could be opened. The address is:\n\n%1").arg(QString::fromStdString(url)).toStdString(),
        ui::ApplicationTitle(), TMsgButtons::mbOK, TMsgIcon::miInformation);
}

// The dialog is created on first use and kept as a child of the window, so later opens reuse the
// same object; exec blocks until it closes.
void TfrmMain::mnuPreferenceClick() {
    if (!frmPreference_)
        frmPreference_ = new TfrmPreference(settingsFile_, messages_, this);
    frmPreference_->exec();
}

// Created once and reused in the same way as the Preference dialog.
void TfrmMain::mnuAboutClick() {
    if (!frmAbout_)
        frmAbout_ = new TfrmAbout(this);
    frmAbout_->exec();
}

} // namespace kavlo
