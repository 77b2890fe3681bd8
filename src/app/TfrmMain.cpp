#include "app/TfrmMain.h"

#include "app/AppStartup.h"
#include "app/TfrmAbout.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "ui/Artwork.h"
#include "ui/Skins.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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
constexpr int kFileListHeight = 213;

QString Text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

TfrmMain::TfrmMain(const std::string& settingsFile, IUserMessages& messages, QWidget* parent)
    : QMainWindow(parent), settingsFile_(settingsFile), messages_(messages) {
    setObjectName(QStringLiteral("frmMain"));
    const TGlobalObject* global = GlobalObject();
    setWindowTitle(Text(global ? global->AppTitle() + global->VersionText() : std::string(kAppTitle)));
    BuildActions();
    BuildMenus();
    BuildLayout();
    UpdateCommands();
    UpdateSkinMenu();
}

TfrmMain::~TfrmMain() { ShutDown(); }

void TfrmMain::BuildLayout() {
    auto* surface = new QWidget(this);
    auto* outer = new QVBoxLayout(surface);
    outer->setContentsMargins(6, 4, 6, 6);
    outer->setSpacing(6);

    auto* toolRow = new QWidget(surface);
    BuildToolButtons(toolRow);
    outer->addWidget(toolRow);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    fileListArea_ = new QWidget(surface);
    fileListArea_->setObjectName(QStringLiteral("lvFilesArea"));
    fileListArea_->setMinimumSize(kFileListWidth, kFileListHeight);
    fileListArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* listLayout = new QVBoxLayout(fileListArea_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    left->addWidget(fileListArea_, 1);

    auto* groups = new QHBoxLayout;
    groups->setSpacing(6);
    videoOptions_ = new QGroupBox(tr("Video Options"), surface);
    videoOptions_->setObjectName(QStringLiteral("grpVideo"));
    audioOptions_ = new QGroupBox(tr("Audio Options"), surface);
    audioOptions_->setObjectName(QStringLiteral("grpAudio"));
    for (QGroupBox* g : {videoOptions_, audioOptions_}) {
        auto* l = new QVBoxLayout(g);
        l->setContentsMargins(6, 4, 6, 6);
        g->setMinimumHeight(112);
        groups->addWidget(g, 1);
    }
    left->addLayout(groups);
    middle->addLayout(left, 1);

    previewArea_ = new QWidget(surface);
    previewArea_->setObjectName(QStringLiteral("previewArea"));
    previewArea_->setMinimumWidth(260);
    auto* previewLayout = new QVBoxLayout(previewArea_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(previewArea_);
    outer->addLayout(middle, 1);

    auto* bottom = new QGroupBox(surface);
    bottom->setObjectName(QStringLiteral("grpOutput"));
    auto* grid = new QGridLayout(bottom);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto* lblFormat = new QLabel(tr("Output Format:"), bottom);
    profileArea_ = new QWidget(bottom);
    profileArea_->setObjectName(QStringLiteral("profileArea"));
    profileArea_->setMinimumHeight(24);
    auto* profileLayout = new QHBoxLayout(profileArea_);
    profileLayout->setContentsMargins(0, 0, 0, 0);
    btnDefault_ = new QPushButton(tr("Default"), bottom);
    btnDefault_->setObjectName(QStringLiteral("btnDefault"));
    btnDefault_->setEnabled(false);
    auto* lblDirectory = new QLabel(tr("Output Directory:"), bottom);
    edDirectory_ = new QLineEdit(bottom);
    edDirectory_->setObjectName(QStringLiteral("edDirectory"));
    edDirectory_->setReadOnly(true);
    edDirectory_->setAccessibleName(tr("Output directory"));
    lblDirectory->setBuddy(edDirectory_);
    lblFormat->setBuddy(profileArea_);
    btnBrows_ = new QPushButton(tr("Brows"), bottom);
    btnBrows_->setObjectName(QStringLiteral("btnBrows"));
    btnOpen_ = new QPushButton(tr("Open"), bottom);
    btnOpen_->setObjectName(QStringLiteral("btnOpen"));
    btnConvert_ = new QPushButton(tr("&Start"), bottom);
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
    grid->addWidget(profileArea_, 0, 1, 1, 2);
    grid->addWidget(btnDefault_, 0, 3);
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
    const QWidget* order[] = {btnAdd_,      btnRemove_,    btnClear_,     btnEdit_,    btnStart_,
                              btnExit_,     fileListArea_, videoOptions_, audioOptions_, previewArea_,
                              profileArea_, btnDefault_,   btnBrows_,     btnOpen_,    btnConvert_};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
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
    setFixedSize(kWindowWidth, kWindowHeight);
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    const IniFile settings = Settings();
    {
        // Showing the stored folder must not write it back.
        QSignalBlocker quiet(edDirectory_);
        edDirectory_->setText(Text(StoredOutputDir(settings)));
    }
    if (TGlobalObject* global = GlobalObject()) {
        global->SetVersionText(GetFileVersionText());
        setWindowTitle(Text(global->AppTitle() + global->VersionText()));
    }
    UpdateCommands();
    emit firstShown();
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // The output folder box keeps the skin's box colour.
        QPalette p = edDirectory_->palette();
        p.setColor(QPalette::Base, ui::SkinAt(std::max(0, ui::CurrentSkin())).box);
        edDirectory_->setPalette(p);
    }
}

void TfrmMain::AddFiles(const QStringList& files) {
    for (const QString& f : files)
        AppendLog(tr("Asked to add %1").arg(f));
    raise();
    activateWindow();
}

QString TfrmMain::LogText() const { return mmoLog_->toPlainText(); }

void TfrmMain::AppendLog(const QString& line) { mmoLog_->appendPlainText(line); }

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (shutDown_) {
        event->accept();
        return;
    }
    if (!closingForUpgrade_ && !ConfirmExit()) {
        event->ignore();
        return;
    }
    ShutDown();
    event->accept();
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
    morvex_.OnCustomHook = nullptr;
    morvex_.OnProgress = nullptr;
    morvex_.OnTerminate = nullptr;
    morvex_.OnPreviewBitmap = nullptr;
    morvex_.Stop(true);
    morvex_.ClearTasks();
}

void TfrmMain::edDirectoryChange() {
    IniFile settings = Settings();
    settings.WriteString(settings::kSection, settings::kOutPutDir, edDirectory_->text().toStdString());
}

} // namespace kavlo
