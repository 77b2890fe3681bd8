#pragma once
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <array>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/TlvFilesRecord.h"
#include "profiles/IUserMessages.h"
#include "queue/FileListRules.h"
#include "queue/TFileList.h"

class QMimeData;
class QProgressDialog;

namespace kavlo::queue {

class TFileAddWorker;
class TFileListModel;

// The conversion list of the main window (lvFiles): one row per source file with its check box,
// the five columns and the record behind the row. Adding opens each file once on a worker
// thread, rows appear as files are opened, a long add shows a progress dialog with Cancel, and
// the files that could not be added are reported together at the end. Files and folders can be
// dropped on it. Delete removes the selected rows, Space toggles their check boxes, Ctrl+A
// selects every row; a right click asks for the pop-up menu (customContextMenuRequested).
class TFileListView : public QTreeView {
    Q_OBJECT
public:
    // The Open dialog: returns the picked files (empty when cancelled).
    using TOpenDialog = std::function<QStringList(QWidget* parent, const QString& caption,
                                                  const QString& folder, const QString& filters)>;

    // settingsFile and formatFile: the settings and the profile data the proposed output names
    // and the zoom mode come from. messages: where the Add report and failures are shown.
    TFileListView(const std::string& settingsFile, const std::string& formatFile, IUserMessages& messages,
                  QWidget* parent = nullptr);
    ~TFileListView() override;

    int Count() const;
    const TFileList& List() const;
    // The record of a row (for the editing dialogs and the batch); nullptr outside the list.
    TlvFilesRecord* Record(int row);
    // Rows whose check box is set, in list order, and their records.
    std::vector<int> CheckedRows() const;
    std::vector<TlvFilesRecord*> CheckedRecords();
    // Selected rows in list order; the current row, -1 for none.
    std::vector<int> SelectedRows() const;
    int CurrentRow() const;
    TListMenuState MenuState() const;
    // Whether a row's file has a picture this program can decode (nothing to crop otherwise).
    bool HasPicture(int row) const;
    bool Adding() const { return pending_ > 0; }

    // The batch shows a row's progress ("42%") and state; reason is the tip of a failed row.
    void SetRowProgress(int row, const QString& text, TRowState state = TRowState::Converting,
                        const QString& reason = QString());
    // An editing dialog changed a row's record: its cells are redrawn.
    void RecordChanged(int row);
    // What the Source cell of a row shows at the column's present width: the full path when it
    // fits, else the file name (the full path is the cell's tip).
    QString ShownSource(int row) const;
    // Sorts the rows as a click on the column's caption does (a second click reverses).
    void SortByColumn(int column);

    void SetOpenDialog(TOpenDialog dialog) { openDialog_ = std::move(dialog); }
    // The local files and folders of a drop (the main window hands drops on itself to
    // AddDroppedPaths with these).
    static QStringList DroppedPaths(const QMimeData* mime);
    // The Open dialog's filter list: all media files first (the one the dialog opens on), the
    // QuickTime files, all files.
    static QString AddDialogFilters(const std::vector<std::string>& mediaExtensions);

public slots:
    // Adds files as the Open dialog picks them (folders and rows already listed are skipped).
    void AddFiles(const QStringList& paths);
    // Adds dropped paths: a folder adds the media files directly inside it.
    void AddDroppedPaths(const QStringList& paths);
    // Shows the Open dialog in the last folder used and adds what is picked.
    void AddFromDialog();
    // Stops a running add; files already opened stay in the list.
    void CancelAdd();
    void RemoveSelected();
    void ClearAll();
    // While a batch runs its tasks are tied to row numbers: rows are then neither removed nor
    // cleared, whichever way it is asked (the Delete key included). Added rows go at the end.
    // Sorting waits too, for the same reason.
    void SetRowsPinned(bool pinned);
    bool RowsPinned() const { return rowsPinned_; }
    void CheckAll();
    void UncheckAll();
    void ReverseCheck();
    void CheckSelected();
    void UncheckSelected();

signals:
    void selectionCountChanged(int selectedRows);
    void countChanged(int rows);
    void checkedCountChanged(int checkedRows);
    // An add ended: how many rows it added and how many files failed.
    void addFinished(int added, int failed);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What one Add uses for every file it adds.
    struct TAddSession {
        std::string Extension; // "." + the profile's "FileExt"
        std::string ZoomMode;  // the profile's "paraZoom"
        std::string OutputDir; // where the proposed outputs go
        std::vector<std::string> Failures;
        int Added = 0;
        int Total = 0;
        int Done = 0;
    };

    void MeasureColumns();
    void FitColumns();
    void ScheduleFit();
    bool PrepareSession();
    void OnProbed(const QString& path, int tag, bool ok, qint64 durationUs, qint64 claimedUs, const QString& error,
                  bool hasPicture, const QString& warning);
    void FinishAdd();
    void ShowProgress();
    QRect CheckBoxRect(const QRect& cell) const;
    void ToggleSelectedChecks();
    void EmitCounts();

    std::string settingsFile_;
    std::string formatFile_;
    IUserMessages& messages_;
    TFileListModel* model_;
    TFileAddWorker* worker_;
    TOpenDialog openDialog_;
    std::vector<std::string> mediaExtensions_;
    TAddSession session_;
    std::set<std::string> queued_; // paths being opened, not yet rows
    int pending_ = 0;
    bool closing_ = false;
    bool rowsPinned_ = false;
    bool sessionOpen_ = false;
    bool columnsFitted_ = false;
    // The user dragged a column's edge: the widths are theirs from then on.
    bool columnsSizedByUser_ = false;
    bool fitting_ = false;
    // The widths each column needs (the source's by file name) and the source's by full path,
    // measured again after the rows change.
    std::array<int, kFileColumnCount> need_{};
    std::array<int, kFileColumnCount> cellsNeed_{}; // the cells alone, without the caption
    int sourcePathNeed_ = 0;
    bool measured_ = false;
    QTimer fitTimer_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QPointer<QProgressDialog> progress_;
};

} // namespace kavlo::queue
