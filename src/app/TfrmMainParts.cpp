// How the main window's parts work together: the file list with the menus and the preview, the
// profile chooser with the parameter groups, the file information and settings dialogs, and
// the update check of the first show.
#include "app/TfrmMain.h"

#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "editing/widgets/TfrmCrop.h"
#include "editing/widgets/TfrmTrim.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "player/widgets/TPreviewPanel.h"
#include "probe/widgets/TfrmFileInfo.h"
#include "profiles/widgets/TParameterGroups.h"
#include "profiles/widgets/TProfilePicker.h"
#include "profiles/widgets/TfrmSettings.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "ui/DesktopOpener.h"
#include "ui/QtUserMessages.h"
#include "update/TUpdateCheck.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTimer>
#include <filesystem>

namespace kavlo {

void TfrmMain::ConnectParts() {
    connect(actAdd_, &QAction::triggered, lvFiles_, &queue::TFileListView::AddFromDialog);
    connect(actRemove_, &QAction::triggered, lvFiles_, &queue::TFileListView::RemoveSelected);
    connect(actClear_, &QAction::triggered, lvFiles_, &queue::TFileListView::ClearAll);
    connect(actCheckAll_, &QAction::triggered, lvFiles_, &queue::TFileListView::CheckAll);
    connect(actUncheckAll_, &QAction::triggered, lvFiles_, &queue::TFileListView::UncheckAll);
    connect(actReverseCheck_, &QAction::triggered, lvFiles_, &queue::TFileListView::ReverseCheck);
    connect(actCheck_, &QAction::triggered, lvFiles_, &queue::TFileListView::CheckSelected);
    connect(actUncheck_, &QAction::triggered, lvFiles_, &queue::TFileListView::UncheckSelected);
    ConnectBatch();
    connect(actFileInfo_, &QAction::triggered, this, &TfrmMain::mnuFileInfoClick);
    connect(actSettings_, &QAction::triggered, this, &TfrmMain::mnuSettingsClick);
    connect(actEffects_, &QAction::triggered, this, &TfrmMain::WaterMarkClick);
    connect(actTrim_, &QAction::triggered, this,
            [this] { EditCurrentRow([this](TlvFilesRecord& r) { return EditTrim(this, r, messages_); }); });
    connect(actCrop_, &QAction::triggered, this,
            [this] { EditCurrentRow([this](TlvFilesRecord& r) { return EditCrop(this, r, messages_); }); });

    lvFiles_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvFiles_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateCommands();
        popupMenu_->popup(lvFiles_->viewport()->mapToGlobal(at));
    });
    connect(lvFiles_, &queue::TFileListView::selectionCountChanged, this, &TfrmMain::UpdateCommands);
    // Nothing is left to preview once the list is empty.
    connect(lvFiles_, &queue::TFileListView::countChanged, this, [this](int rows) {
        if (rows == 0)
            preview_->Stop();
        UpdateCommands();
    });
    connect(lvFiles_, &queue::TFileListView::addFinished, this, [this](int added, int) {
        if (playPending_ && added > 0 && lvFiles_->Count() > 0) {
            playPending_ = false;
            PlaySelected();
        }
    });

    // The preview shows the row the user is on: its first picture and length, ready to play.
    // Walking the list with the arrow keys opens only the row the walk stops on.
    cueTimer_ = new QTimer(this);
    cueTimer_->setSingleShot(true);
    cueTimer_->setInterval(150);
    connect(cueTimer_, &QTimer::timeout, this, &TfrmMain::ShowCurrentRow);
    connect(lvFiles_->selectionModel(), &QItemSelectionModel::currentRowChanged, cueTimer_,
            qOverload<>(&QTimer::start));
    connect(lvFiles_, &QAbstractItemView::doubleClicked, this, [this] {
        cueTimer_->stop();
        PlaySelected();
    });

    connect(preview_, &TPreviewPanel::playRequested, this, [this] {
        if (lvFiles_->Count() == 0) {
            playPending_ = true;
            return;
        }
        PlaySelected();
    });
    connect(preview_, &TPreviewPanel::logLine, this, &TfrmMain::AppendLog);

    connect(edt1_, &profiles::TProfilePicker::profileChosen, this,
            [this](int code, const QString&) { groups_->LoadProfile(QString::number(code)); });
    connect(edt1_, &profiles::TProfilePicker::defaultClicked, groups_, &TParameterGroups::btnDefaultClick);
    connect(groups_, &TParameterGroups::settingsRequested, actSettings_, &QAction::trigger);
}

// The batch runs through the same set-up kavlo-convert uses; while it runs, the commands that
// change the list wait.
void TfrmMain::ConnectBatch() {
    batch_ = new queue::TBatchController(morvex_, *lvFiles_, settingsFile_, messages_, this);
    batch_->SetFormatFile(formatFile_);
    batch_->SetBeforeStart([this] {
        // A frame size typed but not yet checked is checked now, as leaving its box would.
        groups_->cmbVideoSizeExit();
        preview_->Stop();
    });
    batch_->SetPreviewSink([this](const TPreviewInfo& info) { preview_->MorvexPreviewBitmap(info); });
    connect(actStart_, &QAction::triggered, batch_, &queue::TBatchController::btnStartClick);
    connect(batch_, &queue::TBatchController::runningChanged, this, [this](bool on) {
        running_ = on;
        UpdateCommands();
    });
}

// The selected row, else the first one; a row the preview shows already plays on from there.
void TfrmMain::PlaySelected() {
    int row = lvFiles_->CurrentRow();
    if (row < 0)
        row = 0;
    const TlvFilesRecord* record = lvFiles_->Record(row);
    if (!record)
        return;
    const QString path = QString::fromStdString(record->SourceFile);
    if (preview_->CurrentFile() == path && preview_->State() == TPreviewState::Paused)
        preview_->Play();
    else
        preview_->PlayFile(path);
}

// A running batch has the files and the processor; the preview waits for it.
void TfrmMain::ShowCurrentRow() {
    if (running_ || shutDown_)
        return;
    if (const TlvFilesRecord* record = lvFiles_->Record(lvFiles_->CurrentRow()))
        preview_->ShowFile(QString::fromStdString(record->SourceFile));
}

std::string TfrmMain::CurrentRowOutput() const {
    const int row = lvFiles_->CurrentRow();
    return row >= 0 && batch_ ? batch_->FinishedOutput(row) : std::string();
}

void TfrmMain::OpenOutputFolderClick() {
    const std::string output = CurrentRowOutput();
    if (output.empty())
        return;
    const std::string folder = std::filesystem::path(output).parent_path().string();
    if (!ui::OpenFolder(folder))
        messages_.MessageBox(tr("The folder \"%1\" could not be opened on the desktop.")
                                 .arg(QString::fromStdString(folder))
                                 .toStdString(),
                             ui::ApplicationTitle(), TMsgButtons::mbOK, TMsgIcon::miWarning);
}

void TfrmMain::PlayOutputClick() {
    const std::string output = CurrentRowOutput();
    if (!output.empty() && !running_)
        preview_->PlayFile(QString::fromStdString(output));
}

void TfrmMain::mnuFileInfoClick() {
    const TlvFilesRecord* record = lvFiles_->Record(lvFiles_->CurrentRow());
    if (!record)
        return;
    if (!frmFileInfo_)
        frmFileInfo_ = new TfrmFileInfo(this);
    frmFileInfo_->ShowFile(QString::fromStdString(record->SourceFile));
}

// Each dialog plays the row's file on a player of its own, so the panel's player stops first.
// The record changes only on Ok; a new dialog each time starts from the record as it is.
void TfrmMain::EditCurrentRow(const std::function<bool(TlvFilesRecord&)>& edit) {
    const int row = lvFiles_->CurrentRow();
    TlvFilesRecord* record = lvFiles_->Record(row);
    if (!record)
        return;
    preview_->Stop();
    if (edit(*record))
        lvFiles_->RecordChanged(row);
}

void TfrmMain::WaterMarkClick() {
    EditCurrentRow([this](TlvFilesRecord& record) {
        TfrmWaterMark dialog(record, messages_, this);
        return dialog.exec() == QDialog::Accepted;
    });
}

void TfrmMain::mnuSettingsClick() {
    edt1_->SaveCatalogueState();
    if (!frmSettings_)
        frmSettings_ = new TfrmSettings(IniFile(formatFile_), Settings(), messages_, this);
    if (frmSettings_->exec() != QDialog::Accepted)
        return;
    // Ok may have chosen another profile: the box and the groups show what was written.
    edt1_->FillCatalogue();
    groups_->LoadProfile(edt1_->FormatCode());
}

void TfrmMain::StartUpdateCheck(bool asked) {
    if (!updateCheck_) {
        updateCheck_ = new update::TUpdateCheck(update::TUpdateCheck::DefaultSetup(), this);
        connect(updateCheck_, &update::TUpdateCheck::logMessage, this, [this](const QString& line) {
            AppendLog(line);
            if (checkAsked_)
                checkProblem_ = line;
        });
        connect(updateCheck_, &update::TUpdateCheck::upgradeOffered, this,
                [this](const QString& version, const QString& url) {
                    checkAsked_ = false; // the offer is the answer
                    UpgradeOffered(version, url);
                });
        connect(updateCheck_, &update::TUpdateCheck::newsReady, this,
                [this](const QList<update::TNewsItem>& items) {
                    news_ = items;
                    batch_->SetNewsItems(items);
                });
        connect(updateCheck_, &update::TUpdateCheck::finished, this, [this] {
            const TGlobalObject* global = GlobalObject();
            const QString title =
                QString::fromStdString(global ? global->AppTitle() : std::string(kAppTitle));
            batch_->SetNewsQuery(title + QLatin1Char(' ') + updateCheck_->feedVersion());
            if (!checkAsked_)
                return;
            checkAsked_ = false;
            const QString answer = !checkProblem_.isEmpty()
                                       ? tr("The update check did not finish: %1").arg(checkProblem_)
                                       : tr("No newer version was found.");
            messages_.MessageBox(answer.toStdString(), ui::ApplicationTitle(), TMsgButtons::mbOK,
                                 TMsgIcon::miInformation);
        });
    }
    if (asked && !updateCheck_->isRunning()) {
        checkAsked_ = true;
        checkProblem_.clear();
    }
    updateCheck_->start(QString::fromStdString(settingsFile_), asked);
}

// The feed offers a newer version: on Yes the download page opens and the program closes
// without asking again.
void TfrmMain::UpgradeOffered(const QString& version, const QString& downloadUrl) {
    const TGlobalObject* global = GlobalObject();
    const QString title = QString::fromStdString(global ? global->AppTitle() : std::string(kAppTitle));
    const TMsgResult answer =
        messages_.MessageBox(update::TUpdateCheck::upgradeQuestionText(title, version).toStdString(),
                             update::TUpdateCheck::upgradeQuestionCaption().toStdString(),
                             TMsgButtons::mbYesNo, TMsgIcon::miQuestion);
    if (answer != TMsgResult::mrYes)
        return;
    if (!ui::OpenUrl(downloadUrl.toStdString())) {
        AppendLog(
            tr("The download address %1 was not opened: only http and https links are.").arg(downloadUrl));
        return;
    }
    SetClosingForUpgrade(true);
    close();
}

} // namespace kavlo
