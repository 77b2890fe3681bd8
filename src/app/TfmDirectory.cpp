/*
 * Builds and runs the output-folder chooser: a FolderTreeModel tree rooted at home and "/", a path
 * box and three buttons. The tree's current index is the selection; tvFoldersCurrentChanged and
 * SelectFolder copy it into the box and clear pathTyped_, while editing the box sets pathTyped_ so
 * that FolderForOk reads the typed text instead. ApplySelectionRule enables "Ok" and "New Folder"
 * from the tree's selection and IsRefusedFolder, and ChooserOkResult decides whether "Ok" closes,
 * stays open or shows the disc refusal. showEvent resets result_ and the typed flag on every
 * opening, so SetStartFolder has to be called before exec().
 */
#include "app/TfmDirectory.h"

#include "app/FolderRules.h"
#include "app/FolderTreeModel.h"
#include "core/Paths.h"
#include "profiles/IUserMessages.h"
#include "ui/QtUserMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace kavlo {

namespace {

constexpr int kWidth = 322;
constexpr int kHeight = 351;

std::string Std(const QString& s) {
    return s.toStdString();
}
QString QStr(const std::string& s) {
    return QString::fromStdString(s);
}

// Only "~" alone or a leading "~/" becomes the home path: "~/Videos" gives home plus "/Videos",
// while "~user/x" and "a/~" stay as they are.
QString ExpandHome(QString path) {
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    return path;
}

} // namespace

TfmDirectory::TfmDirectory(IUserMessages& messages, QWidget* parent) : QDialog(parent), messages_(messages) {
    setObjectName("fmDirectory");
    setWindowTitle(tr("Brows"));

    // Each pair is a root path and its label; "/" is given an empty label.
    model_ = new FolderTreeModel({{QDir::homePath(), tr("Home")}, {QStringLiteral("/"), {}}}, this);

    lblPrompt_ = new QLabel(tr("Please select an output directory:"), this);
    tvFolders_ = new QTreeView(this);
    tvFolders_->setObjectName("tvFolders");
    tvFolders_->setModel(model_);
    tvFolders_->setHeaderHidden(true);
    tvFolders_->setSortingEnabled(true);
    tvFolders_->sortByColumn(0, Qt::AscendingOrder);
    tvFolders_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFolders_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tvFolders_->header()->setStretchLastSection(false);
    lblPrompt_->setBuddy(tvFolders_);
    tvFolders_->setAccessibleName(tr("Folders"));

    edtPath_ = new QLineEdit(this);
    edtPath_->setObjectName("edtPath");
    edtPath_->setPlaceholderText(tr("Type a folder path"));
    edtPath_->setAccessibleName(tr("Folder path"));

    btnNewFolder_ = new QPushButton(tr("&New Folder"), this);
    btnNewFolder_->setObjectName("btnNewFolder");
    btnOk_ = new QPushButton(tr("Ok"), this);
    btnOk_->setObjectName("btnOk");
    btnCancel_ = new QPushButton(tr("&Cancel"), this);
    btnCancel_->setObjectName("btnCancel");
    // Enter anywhere means "Ok", never the focused "New Folder".
    for (QPushButton* b : {btnNewFolder_, btnOk_, btnCancel_})
        b->setAutoDefault(false);
    btnOk_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNewFolder_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblPrompt_);
    layout->addWidget(tvFolders_, 1);
    layout->addWidget(edtPath_);
    layout->addLayout(buttons);

    setTabOrder(tvFolders_, edtPath_);
    setTabOrder(edtPath_, btnNewFolder_);
    setTabOrder(btnNewFolder_, btnOk_);
    setTabOrder(btnOk_, btnCancel_);
    resize(kWidth, kHeight);

    connect(btnOk_, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
    connect(btnCancel_, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
    connect(btnNewFolder_, &QPushButton::clicked, this, &TfmDirectory::btnNewFolderClick);
    connect(tvFolders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfmDirectory::tvFoldersCurrentChanged);
    // textEdited fires for user edits only, so the setText calls in SelectFolder and
    // tvFoldersCurrentChanged never set pathTyped_; while typed text is in charge, "Ok" depends
    // only on the text being non-blank, and the path itself is checked when "Ok" is pressed.
    connect(edtPath_, &QLineEdit::textEdited, this, [this] {
        pathTyped_ = true;
        btnOk_->setEnabled(!edtPath_->text().trimmed().isEmpty());
    });
}

void TfmDirectory::showEvent(QShowEvent* event) {
    result_.clear();
    pathTyped_ = false;
    // The parent of the default output folder stands in for the videos folder: a default of
    // /home/u/Videos/Kavlo gives /home/u/Videos.
    const std::string videos = std::filesystem::path(DefaultOutputDir()).parent_path().string();
    // Fallback order is start folder, then that parent, then home; SelectFolder already refuses an
    // empty or missing folder.
    if (!SelectFolder(startFolder_) && !SelectFolder(videos))
        SelectFolder(Std(QDir::homePath()));
    tvFolders_->expand(tvFolders_->currentIndex());
    // Needed again because, when no folder could be selected, SelectFolder never reached its own
    // call and the buttons must still follow the empty selection.
    ApplySelectionRule();
    tvFolders_->setFocus();
    QDialog::showEvent(event);
}

bool TfmDirectory::SelectFolder(const std::string& folder) {
    if (folder.empty())
        return false;
    // Relative paths and paths to files are refused; only absolute paths and the "~" forms can be
    // selected.
    const QFileInfo info(ExpandHome(QStr(folder)));
    if (!info.isAbsolute() || !info.isDir())
        return false;
    // An invalid index, meaning the model has no row for the path, also makes this return false.
    const QModelIndex index = model_->folderIndex(info.absoluteFilePath());
    if (!index.isValid())
        return false;
    // Every ancestor is expanded so that the row is reachable before it is made current and
    // scrolled to.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        tvFolders_->expand(p);
    tvFolders_->setCurrentIndex(index);
    tvFolders_->scrollTo(index);
    // A folder selected in code is a selection like a click: the typed text is replaced.
    edtPath_->setText(model_->filePath(index));
    pathTyped_ = false;
    ApplySelectionRule();
    return true;
}

std::string TfmDirectory::SelectedFolder() const {
    const QModelIndex index = tvFolders_->currentIndex();
    // Empty when nothing is current; every caller here treats an empty string as no selection.
    return index.isValid() ? Std(model_->filePath(index)) : std::string();
}

void TfmDirectory::tvFoldersCurrentChanged() {
    const QModelIndex index = tvFolders_->currentIndex();
    edtPath_->setText(index.isValid() ? model_->filePath(index) : QString());
    pathTyped_ = false;
    ApplySelectionRule();
}

void TfmDirectory::ApplySelectionRule() {
    const std::string folder = SelectedFolder();
    // Both buttons share one rule: a folder is selected and IsRefusedFolder does not reject it.
    btnOk_->setEnabled(!folder.empty() && !IsRefusedFolder(folder));
    btnNewFolder_->setEnabled(!folder.empty() && !IsRefusedFolder(folder));
}

std::string TfmDirectory::FolderForOk() {
    // With the box untouched, the tree's selection is taken as it is.
    if (!pathTyped_)
        return SelectedFolder();
    QString typed = ExpandHome(edtPath_->text().trimmed());
    // A relative typed path is taken against the selected folder: "sub" typed while /home/u is
    // selected gives /home/u/sub.
    if (!typed.isEmpty() && QFileInfo(typed).isRelative())
        typed = QDir(QStr(SelectedFolder())).absoluteFilePath(typed);
    // Selecting the typed folder both checks that it exists and moves the tree onto it, so the
    // value returned is the model's path for that folder.
    if (!SelectFolder(Std(typed))) {
        messages_.MessageBox(Std(tr("The folder \"%1\" does not exist.").arg(typed)), ui::ApplicationTitle(),
                             TMsgButtons::mbOK, TMsgIcon::miWarning);
        return {};
    }
    return SelectedFolder();
}

void TfmDirectory::btnOkClick() {
    // A disc folder clears the result and keeps the chooser open with a message; Close off keeps
    // it open without one.
    const TChooserOk ok = ChooserOkResult(FolderForOk());
    if (ok.ShowCdRomRefusal) {
        result_.clear();
        messages_.MessageBox(Std(tr(kCdRomRefusal)), ui::ApplicationTitle(), TMsgButtons::mbOK,
                             TMsgIcon::miInformation);
        return;
    }
    if (!ok.Close)
        return;
    result_ = ok.Result;
    accept();
}

void TfmDirectory::btnCancelClick() {
    // Esc calls reject() without this slot, but result_ is set only just before accept(), so it is
    // empty there as well.
    result_.clear();
    reject();
}

void TfmDirectory::btnNewFolderClick() {
    const std::string parent = SelectedFolder();
    if (parent.empty())
        return;
    // Proposes a name under the parent that the exists check does not find; the error_code
    // overload makes an unreadable path count as absent instead of throwing.
    const std::string proposed = NewFolderName(parent, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::exists(p, ec);
    });
    // The name is asked before the folder is made: the folder is never renamed under the tree.
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("New Folder"), tr("Folder name:"), QLineEdit::Normal,
                                               QStr(proposed), &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    // The plain-name test below rejects "/", "." and "..", so the joined path stays a direct child
    // of the parent.
    const std::string path = (std::filesystem::path(parent) / Std(name)).lexically_normal().string();
    std::error_code ec;
    const bool plainName =
        !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
    // create_directory returns false with no error code when the folder already exists, which
    // selects the "it exists already" reason.
    if (!plainName || !std::filesystem::create_directory(path, ec)) {
        const QString reason = !plainName ? tr("a folder name cannot contain \"/\" or be \".\" or \"..\"")
                               : ec       ? QStr(ec.message())
                                          : tr("it exists already");
        messages_.MessageBox(Std(tr("Cannot create the folder \"%1\": %2.").arg(QStr(path), reason)),
                             ui::ApplicationTitle(), TMsgButtons::mbOK, TMsgIcon::miWarning);
        return;
    }
    // If the new folder cannot be selected, the parent stays selected.
    SelectFolder(path);
}

std::string TfmDirectory::Choose(QWidget* parent, IUserMessages& messages, const std::string& startFolder) {
    TfmDirectory chooser(messages, parent);
    chooser.SetStartFolder(startFolder);
    // The value of exec() is not used: Result() alone tells "Ok" (a folder) apart from Cancel
    // (empty).
    chooser.exec();
    return chooser.Result();
}

} // namespace kavlo
