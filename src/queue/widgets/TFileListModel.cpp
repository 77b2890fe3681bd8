/*
 * A table model that shows the file list `list_` to Qt views and keeps those views in step with
 * it. Reads come from `list_`'s cells and rows. Each change first alters `list_` and then sends
 * the Qt signal that matches it: insert and remove brackets, a reset, a layout change, or
 * `dataChanged`. Check changes also emit `checkStateChanged` once per call, after the per-row
 * signals. Sorting moves the views' persistent indexes to the rows' new places.
 */
#include "queue/widgets/TFileListModel.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QSize>

#include <algorithm>

namespace kavlo::queue {

namespace {

// Converts using the string's byte count rather than stopping at a terminator.
QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Count();
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFileColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    // A row at or past the list's count yields an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= list_.Count())
        return {};
    const auto column = static_cast<TFileColumn>(index.column());
    const TFileListRow& row = list_.Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return FromUtf8(list_.CellText(index.row(), column));
    // The Destination cell's tip is the output path and a Progress cell's tip is its failure
    // reason when there is one; every other cell shows the source path.
    case Qt::ToolTipRole:
        if (column == TFileColumn::Destination)
            return FromUtf8(row.Record.DestFile);
        if (column == TFileColumn::Progress && !row.Reason.empty())
            return FromUtf8(row.Reason);
        return FromUtf8(row.Record.SourceFile);
    case Qt::SizeHintRole:
        // Room above and below the text, so descenders clear the selection frame.
        return QSize(-1, QFontMetrics(QGuiApplication::font()).height() + 6);
    case Qt::CheckStateRole:
        if (column == TFileColumn::Source)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check box in column 0 can be edited; any value other than `Qt::Checked` unchecks
    // the row.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    SetChecked({index.row()}, value.toInt() == Qt::Checked);
    return true;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The caption is the tip too: a narrow list shortens it.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || section < 0 ||
        section >= kFileColumnCount)
        return {};
    return QCoreApplication::translate("TFileListView",
                                       FileColumnInfo(static_cast<TFileColumn>(section)).Caption);
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    // The root index accepts drops, so files can land on the list as a whole.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    // The view draws and toggles the check box itself; the item delegate must not toggle it too.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TFileListModel::sort(int column, Qt::SortOrder order) {
    // With fewer than two rows nothing moves, so no layout signals are sent.
    if (column < 0 || column >= kFileColumnCount || list_.Count() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    const std::vector<int> was = list_.SortBy(static_cast<TFileColumn>(column), order == Qt::AscendingOrder);
    // `SortBy` returns `was[i]` = the old row now at position `i`; this inverts it. With `was =
    // {2,0,1}`, `now = {1,2,0}`, so old row 0 ends up at row 1.
    std::vector<int> now(was.size());
    for (size_t i = 0; i < was.size(); ++i)
        now[static_cast<size_t>(was[i])] = static_cast<int>(i);
    QModelIndexList after;
    for (const QModelIndex& i : before)
        after << index(now[static_cast<size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TFileListModel::Append(const TlvFilesRecord& record, bool hasPicture, int64_t durationUs, int64_t claimedUs) {
    const int row = list_.Count();
    beginInsertRows(QModelIndex(), row, row);
    list_.Append(record, durationUs);
    list_.Row(row).HasPicture = hasPicture;
    // A claimed length is kept only when it exceeds the row's stored length, otherwise 0. For
    // example, a claim of -1 becomes 0.
    list_.Row(row).ClaimedUs = claimedUs > list_.Row(row).DurationUs ? claimedUs : 0;
    endInsertRows();
    return row;
}

int TFileListModel::RemoveRows(const std::vector<int>& rows) {
    std::vector<int> sorted;
    for (int r : rows)
        if (r >= 0 && r < list_.Count())
            sorted.push_back(r);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // With no valid rows, the list is still asked to remove an empty set, and its answer is
    // returned as the row to select.
    if (sorted.empty())
        return list_.RemoveRows({});
    // Contiguous blocks from the bottom up, so the indexes of the blocks still to go hold; the
    // last block removed is the lowest, and its follow-up row is the list's rule for the whole.
    int select = -1;
    size_t end = sorted.size();
    // For example, with `sorted = {1,2,5}`, row 5 is removed first and then rows 1..2; `select`
    // comes from the 1..2 removal.
    while (end > 0) {
        size_t begin = end - 1;
        // Extends the block downwards while the rows stay consecutive.
        while (begin > 0 && sorted[begin - 1] == sorted[begin] - 1)
            --begin;
        const int first = sorted[begin];
        const int last = sorted[end - 1];
        beginRemoveRows(QModelIndex(), first, last);
        std::vector<int> block;
        for (int r = first; r <= last; ++r)
            block.push_back(r);
        select = list_.RemoveRows(block);
        endRemoveRows();
        end = begin;
    }
    return select;
}

void TFileListModel::Clear() {
    if (list_.Empty())
        return;
    beginResetModel();
    list_.Clear();
    endResetModel();
}

void TFileListModel::SetChecked(const std::vector<int>& rows, bool checked) {
    list_.SetCheckedRows(rows, checked);
    // Only rows inside the list get a `dataChanged`, although the whole vector is handed to the
    // list first.
    for (int r : rows)
        if (r >= 0 && r < list_.Count())
            emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
    emit checkStateChanged();
}

void TFileListModel::AllChecksChanged() {
    if (!list_.Empty())
        emit dataChanged(index(0, 0), index(list_.Count() - 1, 0), {Qt::CheckStateRole});
    emit checkStateChanged();
}

void TFileListModel::CheckAll() {
    list_.CheckAll();
    AllChecksChanged();
}

void TFileListModel::UncheckAll() {
    list_.UncheckAll();
    AllChecksChanged();
}

void TFileListModel::ReverseCheck() {
    list_.ReverseCheck();
    AllChecksChanged();
}

void TFileListModel::SetProgress(int row, const std::string& text, TRowState state,
                                 const std::string& reason) {
    if (row < 0 || row >= list_.Count())
        return;
    list_.SetProgress(row, text, state, reason);
    // Only the Progress cell is repainted, since the other columns stay as they were.
    const QModelIndex cell = index(row, static_cast<int>(TFileColumn::Progress));
    emit dataChanged(cell, cell);
}

void TFileListModel::RecordChanged(int row) {
    // Refreshes every column of the row, because a record change may alter any cell.
    if (row >= 0 && row < list_.Count())
        emit dataChanged(index(row, 0), index(row, kFileColumnCount - 1));
}

} // namespace kavlo::queue
