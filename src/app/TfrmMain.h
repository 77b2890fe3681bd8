#pragma once
#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

#include "core/IniFile.h"
#include "core/TlvFilesRecord.h"
#include "engine/TFFmpegEngine.h"
#include "profiles/IUserMessages.h"
#include "update/TNewsItem.h"

#include <QList>

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace kavlo {

namespace queue {
class TBatchController;
class TFileListView;
} // namespace queue
namespace profiles {
class TProfilePicker;
}
namespace update {
class TUpdateCheck;
}
class TParameterGroups;
class TPreviewPanel;
class TfrmAbout;
class TfrmFileInfo;
class TfrmPreference;
class TfrmSettings;

// The program's main window: menus, tool buttons, the areas the file list, profile choice,
// parameter groups and preview live in, the output folder row, the engine it owns, and the
// ordered shutdown when it closes.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // settingsFile: where every choice persists. messages: how questions and warnings reach
    // the user (tests answer from a script).
    TfrmMain(const std::string& settingsFile, IUserMessages& messages, QWidget* parent = nullptr);
    ~TfrmMain() override;

    IniFile Settings() const { return IniFile(settingsFile_); }
    TFFmpegEngine& Morvex() { return morvex_; }
    // Set by the update offer: the program closes to run an installer, without the exit question.
    void SetClosingForUpgrade(bool value) { closingForUpgrade_ = value; }
    // The first show fetches the update feed; off unless the program asks for it, so a window
    // made by a test or a tool never reaches for the network.
    void SetUpdateCheckOnShow(bool value) { updateCheckOnShow_ = value; }
    update::TUpdateCheck* UpdateCheck() const { return updateCheck_; }
    // The feed's news, shown in turn by the progress window; empty until the check has run.
    const QList<update::TNewsItem>& News() const { return news_; }

    // The skin menu's checked item, or -1.
    int CheckedSkin() const;
    // Switches to skin n (0..6) as the Skin menu does: nothing when it is already checked.
    void ChooseSkin(int n);

    // Files named on the command line or handed over by a second start.
    void AddFiles(const QStringList& files);
    // Lines of the hidden log (the library loader's failure, settings problems).
    QString LogText() const;
    void AppendLog(const QString& line);

    queue::TFileListView* FileList() const { return lvFiles_; }
    queue::TBatchController* Batch() const { return batch_; }
    profiles::TProfilePicker* ProfilePicker() const { return edt1_; }
    TParameterGroups* ParameterGroups() const { return groups_; }
    TPreviewPanel* Preview() const { return preview_; }
    QMenu* PopupMenu() const { return popupMenu_; }
    QLineEdit* OutputFolderBox() const { return edDirectory_; }

signals:
    // The window became visible for the first time and its first-show work is done.
    void firstShown();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolButtons(QWidget* row);
    void BuildLayout();
    void FormShow();
    void ShowTitle(const QString& title);
    void UpdateCommands();
    void ShowPopupBelow(QToolButton* button);
    void UpdateSkinMenu();
    void ConnectParts();
    void ConnectBatch();
    // asked: from the Help menu, which runs the check whatever the settings say and reports
    // its outcome.
    void StartUpdateCheck(bool asked = false);
    void UpgradeOffered(const QString& version, const QString& downloadUrl);
    void PlaySelected();
    void ShowCurrentRow();
    // The current row's converted file, when that row converted completely; empty otherwise.
    std::string CurrentRowOutput() const;
    void OpenOutputFolderClick();
    void PlayOutputClick();
    void mnuFileInfoClick();
    void mnuSettingsClick();
    void WaterMarkClick();
    // Runs one editing dialog on the current row's record; the row is redrawn after Ok.
    void EditCurrentRow(const std::function<bool(TlvFilesRecord&)>& edit);

    void btnBrowsClick();
    void btnOpenClick();
    void edDirectoryChange();
    void mnuPreferenceClick();
    void mnuAboutClick();
    void OpenLink(const std::string& url);

    void RestorePlacement(const IniFile& settings);
    void SavePlacement();
    bool ConfirmExit();
    void ShutDown();

    std::string settingsFile_;
    IUserMessages& messages_;
    TFFmpegEngine morvex_;
    std::string formatFile_;
    bool closingForUpgrade_ = false;
    bool updateCheckOnShow_ = false;
    // Play was pressed before there were files: the first add plays.
    bool playPending_ = false;
    bool shown_ = false;
    bool shutDown_ = false;
    bool snapshotFolderShown_ = false;

    // Commands shared by tool buttons, menus and the pop-up menu.
    QAction* actAdd_ = nullptr;
    QAction* actRemove_ = nullptr;
    QAction* actClear_ = nullptr;
    QAction* actStart_ = nullptr;
    QAction* actSettings_ = nullptr;
    QAction* actExit_ = nullptr;
    QAction* actCrop_ = nullptr;
    QAction* actTrim_ = nullptr;
    QAction* actEffects_ = nullptr;
    QAction* actCheckAll_ = nullptr;
    QAction* actUncheckAll_ = nullptr;
    QAction* actReverseCheck_ = nullptr;
    QAction* actCheck_ = nullptr;
    QAction* actUncheck_ = nullptr;
    QAction* actFileInfo_ = nullptr;
    // A converted row's pop-up commands; hidden for the other rows.
    QAction* actOpenOutputFolder_ = nullptr;
    QAction* actPlayOutput_ = nullptr;
    QAction* outputSeparator_ = nullptr;
    QAction* actPreference_ = nullptr;
    QAction* actHelp_ = nullptr;
    QAction* actWebSite_ = nullptr;
    QAction* actSupport_ = nullptr;
    QAction* actAbout_ = nullptr;
    QAction* actCheckUpdates_ = nullptr;
    // The Help menu's check runs: its end is reported, unless an offer was the answer.
    bool checkAsked_ = false;
    QString checkProblem_;
    QActionGroup* skinGroup_ = nullptr;
    std::array<QAction*, 7> skinActions_{};
    QMenu* editMenu_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    QMenu* popupMenu_ = nullptr;

    QToolButton* btnAdd_ = nullptr;
    QToolButton* btnRemove_ = nullptr;
    QToolButton* btnClear_ = nullptr;
    QToolButton* btnEdit_ = nullptr;
    QToolButton* btnStart_ = nullptr;
    QToolButton* btnExit_ = nullptr;
    QToolButton* btnSettings_ = nullptr;

    queue::TFileListView* lvFiles_ = nullptr;
    queue::TBatchController* batch_ = nullptr;
    bool running_ = false;
    TParameterGroups* groups_ = nullptr;
    TPreviewPanel* preview_ = nullptr;
    profiles::TProfilePicker* edt1_ = nullptr;
    QLineEdit* edDirectory_ = nullptr;
    QPushButton* btnBrows_ = nullptr;
    QPushButton* btnOpen_ = nullptr;
    QPushButton* btnConvert_ = nullptr;
    QPlainTextEdit* mmoLog_ = nullptr;
    QTimer* cueTimer_ = nullptr;

    TfrmAbout* frmAbout_ = nullptr;
    TfrmPreference* frmPreference_ = nullptr;
    TfrmFileInfo* frmFileInfo_ = nullptr;
    TfrmSettings* frmSettings_ = nullptr;
    update::TUpdateCheck* updateCheck_ = nullptr;
    QList<update::TNewsItem> news_;
};

} // namespace kavlo
