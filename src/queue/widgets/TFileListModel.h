#pragma once
#include <QAbstractTableModel>

#include <vector>

#include "queue/TFileList.h"

namespace kavlo::queue {

// The conversion list as a Qt table: one row per file, the five columns, the check box in the
// first column. Every change goes through here so views hear of it.
class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TFileListModel(QObject* parent = nullptr);

    const TFileList& List() const { return list_; }
    // The record of a row, for the editing dialogs; nullptr outside the list.
    TlvFilesRecord* Record(int row) { return list_.Record(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Reorders the rows by a column; selections and the current row follow their files.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // durationUs: the length the file holds; claimedUs: a longer one it claims (0: none).
    int Append(const TlvFilesRecord& record, bool hasPicture = true, int64_t durationUs = 0, int64_t claimedUs = 0);
    // Removes the rows; returns the row to select afterwards (-1 when the list is empty).
    int RemoveRows(const std::vector<int>& rows);
    void Clear();

    void SetChecked(const std::vector<int>& rows, bool checked);
    void CheckAll();
    void UncheckAll();
    void ReverseCheck();
    void SetProgress(int row, const std::string& text, TRowState state, const std::string& reason);
    // Tells views that a record changed (after an editing dialog wrote to it).
    void RecordChanged(int row);

signals:
    void checkStateChanged();

private:
    void AllChecksChanged();

    TFileList list_;
};

} // namespace kavlo::queue
