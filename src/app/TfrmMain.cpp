#include "app/TfrmMain.h"

#include "app/AppStartup.h"
#include "app/TfrmAbout.h"
#include "app/WindowPlacement.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "player/widgets/TPreviewPanel.h"
#include "profiles/widgets/TParameterGroups.h"
#include "profiles/widgets/TProfilePicker.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "ui/Artwork.h"
#include "ui/DesktopOpener.h"
#include "ui/QtUserMessages.h"
#include "ui/Skins.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavlo {

namespace {

constexpr int kWindowWidth = 786;
constexpr int kWindowHeight = 522;
constexpr int kFileListWidth = 495;
// The list takes what the window has left above the parameter groups: with this platform's taller
// controls that is a little less than the 213 pixels the design was drawn with.
constexpr int kFileListHeight = 180;
// Where the window's place on each screen is kept, apart from the converter's own settings.
constexpr const char* kPlacementSection = "Window";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

TfrmMain::TfrmMain(const std::string& settingsFile, IUserMessages& messages, QWidget* parent)
    : QMainWindow(parent), settingsFile_(settingsFile), messages_(messages) {
    setObjectName(QStringLiteral("frmMain"));
    const TGlobalObject* owner = GlobalObject();
    formatFile_ = owner ? owner->FormatFile() : DefaultDataFile(kFormatFileName);
    setAcceptDrops(true);
    const TGlobalObject* global = GlobalObject();
    ShowTitle(Text(global ? global->AppTitle() + global->VersionText() : std::string(kAppTitle)));
    BuildActions();
    BuildMenus();
    BuildLayout();
    ConnectParts();
    UpdateCommands();
    UpdateSkinMenu();
}

TfrmMain::~TfrmMain() {
    ShutDown();
    // The batch controller is a child, which Qt would delete after the engine it works on.
    delete batch_;
    batch_ = nullptr;
}

void TfrmMain::BuildLayout() {
    auto* surface = new QWidget(this);
    auto* outer = new QVBoxLayout(surface);
    outer->setContentsMargins(6, 0, 6, 6);
    outer->setSpacing(4);

    auto* toolRow = new QWidget(surface);
    BuildToolButtons(toolRow);
    outer->addWidget(toolRow);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    lvFiles_ = new queue::TFileListView(settingsFile_, formatFile_, messages_, surface);
    lvFiles_->setObjectName(QStringLiteral("lvFiles"));
    lvFiles_->setMinimumSize(kFileListWidth, kFileListHeight);
    lvFiles_->setAccessibleName(tr("Files to convert"));
    left->addWidget(lvFiles_, 1);
    groups_ =
        new TParameterGroups(IniFile(formatFile_), Settings(), messages_, TWritePolicy::wpImmediate, surface);
    groups_->setObjectName(QStringLiteral("grpParameters"));
    // "Default" sits beside the profile box; the settings command is the hidden menu entry.
    groups_->SetCommandsVisible(false);
    left->addWidget(groups_);
    // A larger window gives its room to the list and the picture, the list a little more.
    middle->addLayout(left, 3);

    preview_ = new TPreviewPanel(settingsFile_, messages_, surface);
    preview_->setObjectName(QStringLiteral("grpPreview"));
    preview_->SetButtonIcons(ui::ArtIcon(QStringLiteral("play")), ui::ArtIcon(QStringLiteral("pause")),
                             ui::ArtIcon(QStringLiteral("stop")), ui::ArtIcon(QStringLiteral("snapshot")));
    preview_->SetFolderOpener(
        [this](const std::string& folder) { snapshotFolderShown_ = ui::OpenFolder(folder); });
    // Without a file manager to show the folder, the user is told where the pictures went.
    connect(preview_, &TPreviewPanel::snapshotSaved, this, [this](const QStringList& files) {
        if (!snapshotFolderShown_)
            messages_.MessageBox(tr("The snapshot was saved as:\n%1").arg(files.join(QLatin1Char('\n'))).toStdString(),
                                 ui::ApplicationTitle(), TMsgButtons::mbOK, TMsgIcon::miInformation);
    });
    preview_->SetSnapshotDefaultDir(DefaultOutputDir());
    middle->addWidget(preview_, 2);
    outer->addLayout(middle, 1);

    auto* bottom = new QGroupBox(surface);
    bottom->setObjectName(QStringLiteral("grpOutput"));
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto* lblFormat = new QLabel(tr("Output Format:"), bottom);
    edt1_ = new profiles::TProfilePicker(settingsFile_, bottom);
    edt1_->setObjectName(QStringLiteral("profilePicker"));
    lblFormat->setBuddy(edt1_->ProfileBox());
    auto* lblDirectory = new QLabel(tr("Output Directory:"), bottom);
    edDirectory_ = new QLineEdit(bottom);
    edDirectory_->setObjectName(QStringLiteral("edDirectory"));
    edDirectory_->setReadOnly(true);
    edDirectory_->setAccessibleName(tr("Output directory"));
    lblDirectory->setBuddy(edDirectory_);
    btnBrows_ = new QPushButton(tr("Bro&ws"), bottom);
    btnBrows_->setObjectName(QStringLiteral("btnBrows"));
    // Every letter of "Open" is taken by a menu, a tool button or a parameter, so a shortcut.
    btnOpen_ = new QPushButton(tr("Open"), bottom);
    btnOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    btnOpen_->setToolTip(
        tr("Open the output folder (%1)").arg(btnOpen_->shortcut().toString(QKeySequence::NativeText)));
    btnOpen_->setObjectName(QStringLiteral("btnOpen"));
    // No Alt+S of its own: that is the Start tool button's, and a shared mnemonic only moves the
    // focus between the two. The command's Ctrl+Return presses it from anywhere.
    btnConvert_ = new QPushButton(tr("Start"), bottom);
    btnConvert_->setObjectName(QStringLiteral("btnConvert"));
    btnConvert_->setIcon(ui::ArtIcon(QStringLiteral("start")));
    btnConvert_->setIconSize(QSize(32, 32));
    btnConvert_->setMinimumSize(120, 56);
    btnConvert_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    QFont big = btnConvert_->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    btnConvert_->setFont(big);
    connect(btnConvert_, &QPushButton::clicked, actStart_, &QAction::trigger);
    grid->addWidget(lblFormat, 0, 0);
    grid->addWidget(edt1_, 0, 1, 1, 3);
    grid->addWidget(lblDirectory, 1, 0);
    grid->addWidget(edDirectory_, 1, 1);
    grid->addWidget(btnBrows_, 1, 2);
    grid->addWidget(btnOpen_, 1, 3);
    grid->addWidget(btnConvert_, 0, 4, 2, 1);
    grid->setColumnStretch(1, 1);
    outer->addWidget(bottom);

    // The loader's failure text and settings problems land here; the user never sees it unless
    // asked, but it is kept for a report.
    mmoLog_ = new QPlainTextEdit(surface);
    mmoLog_->setObjectName(QStringLiteral("mmoLog"));
    mmoLog_->setReadOnly(true);
    mmoLog_->hide();

    connect(btnBrows_, &QPushButton::clicked, this, &TfrmMain::btnBrowsClick);
    connect(btnOpen_, &QPushButton::clicked, this, &TfrmMain::btnOpenClick);
    connect(edDirectory_, &QLineEdit::textChanged, this, &TfrmMain::edDirectoryChange);

    setCentralWidget(surface);
    QWidget* order[] = {btnAdd_, btnRemove_, btnClear_, btnEdit_,     btnStart_, btnExit_, lvFiles_,
                        groups_, preview_,   edt1_,     edDirectory_, btnBrows_, btnOpen_, btnConvert_};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

// Runs once, when the window first becomes visible.
void TfrmMain::FormShow() {
    const IniFile settings = Settings();
    RestorePlacement(settings);
    {
        // Showing the stored folder must not write it back.
        QSignalBlocker quiet(edDirectory_);
        edDirectory_->setText(Text(StoredOutputDir(settings)));
    }
    if (TGlobalObject* global = GlobalObject()) {
        global->SetVersionText(GetFileVersionText());
        ShowTitle(Text(global->AppTitle() + global->VersionText()));
    }
    groups_->LoadProfile(QString::fromStdString(
        settings.ReadString(settings::kSection, settings::kFormatCode, settings::kFormatCodeFirstShow)));
    UpdateCommands();
    if (updateCheckOnShow_)
        StartUpdateCheck();
    emit firstShown();
}

// The desktop adds the application's display name to every window's title unless the title is
// that name: the main window's title is made the display name, so the program is named once.
void TfrmMain::ShowTitle(const QString& title) {
    const QString shown = title.trimmed();
    QGuiApplication::setApplicationDisplayName(shown);
    setWindowTitle(shown);
}

void TfrmMain::AddFiles(const QStringList& files) {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (!files.isEmpty())
        lvFiles_->AddDroppedPaths(files);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Files dropped anywhere on the window go where files dropped on the list go.
void TfrmMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    lvFiles_->AddDroppedPaths(paths);
}

QString TfrmMain::LogText() const {
    return mmoLog_->toPlainText();
}

void TfrmMain::AppendLog(const QString& line) {
    mmoLog_->appendPlainText(line);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (shutDown_) {
        event->accept();
        return;
    }
    if (!closingForUpgrade_ && !ConfirmExit()) {
        event->ignore();
        return;
    }
    edt1_->SaveCatalogueState();
    SavePlacement();
    ShutDown();
    event->accept();
}

// The design's size on a screen the window has not been on yet; the last size and place there
// otherwise, kept fully on the screen.
void TfrmMain::RestorePlacement(const IniFile& settings) {
    QScreen* s = screen();
    const QRect available = s ? s->availableGeometry() : QRect();
    const TWindowPlacement stored =
        s ? ParsePlacement(QString::fromStdString(settings.ReadString(
                kPlacementSection, PlacementKey(s->name(), s->size()).toStdString(), std::string())))
          : TWindowPlacement{};
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize());
    setGeometry(PlacedGeometry(stored.Normal, available, QSize(kWindowWidth, kWindowHeight), minimum));
    if (stored.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::SavePlacement() {
    if (!shown_)
        return;
    QScreen* s = screen();
    if (!s)
        return;
    const TWindowPlacement placement{normalGeometry().isValid() ? normalGeometry() : geometry(), isMaximized()};
    IniFile settings = Settings();
    settings.WriteString(kPlacementSection, PlacementKey(s->name(), s->size()).toStdString(),
                         PlacementText(placement).toStdString());
}

bool TfrmMain::ConfirmExit() {
    return messages_.MessageBox(tr("Do you really want to exit?").toStdString(), tr("Warning").toStdString(),
                                TMsgButtons::mbYesNo, TMsgIcon::miQuestion) == TMsgResult::mrYes;
}

// Order matters: the handlers go first so that no event of a conversion being stopped reaches
// a window that is being torn down; the stop waits with the event loop turning, so a worker
// blocked on a main-thread call can finish.
void TfrmMain::ShutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    if (batch_)
        batch_->btnStopClick();
    morvex_.OnCustomHook = nullptr;
    morvex_.OnProgress = nullptr;
    morvex_.OnTerminate = nullptr;
    morvex_.OnPreviewBitmap = nullptr;
    morvex_.Stop(true);
    morvex_.ClearTasks();
    lvFiles_->CancelAdd();
    preview_->Stop();
}

void TfrmMain::edDirectoryChange() {
    IniFile settings = Settings();
    settings.WriteString(settings::kSection, settings::kOutPutDir, edDirectory_->text().toStdString());
}

} // namespace kavlo
