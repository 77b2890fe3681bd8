#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace kavlo {

class FolderTreeModel;
class IUserMessages;

// The folder chooser: a folders-only tree with home and "/" at the top, a box to type a path, "New Folder",
// "Ok" and "Cancel". Result() is the chosen folder after "Ok", empty after "Cancel" or Esc.
// Folders on a disc are refused with a message and the chooser stays open.
class TfmDirectory : public QDialog {
    Q_OBJECT
public:
    explicit TfmDirectory(IUserMessages& messages, QWidget* parent = nullptr);

    std::string Result() const { return result_; }
    // The folder shown selected when the chooser opens; when it is empty or gone, the videos
    // folder (else home) is selected.
    void SetStartFolder(const std::string& folder) { startFolder_ = folder; }
    // Selects a folder in the tree (expanding its parents); false when it is not a folder.
    bool SelectFolder(const std::string& folder);
    std::string SelectedFolder() const;

    // Shows the chooser modally and returns its result.
    static std::string Choose(QWidget* parent, IUserMessages& messages, const std::string& startFolder);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnOkClick();
    void btnCancelClick();
    void btnNewFolderClick();
    void tvFoldersCurrentChanged();

private:
    void ApplySelectionRule();
    // The folder "Ok" takes: the typed path when the box was edited, else the tree's selection.
    // Empty (after a message) when a typed path is not a folder.
    std::string FolderForOk();

    IUserMessages& messages_;
    FolderTreeModel* model_;
    QLabel* lblPrompt_;
    QTreeView* tvFolders_;
    QLineEdit* edtPath_;
    QPushButton* btnNewFolder_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    std::string startFolder_;
    std::string result_;
    bool pathTyped_ = false;
};

} // namespace kavlo
