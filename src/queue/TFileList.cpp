/*
 * Holds the rows of the conversion list in order, each with its record, measured length, check
 * mark, progress text and state. Rows are addressed by index; every index-taking method ignores or
 * rejects indexes outside the list, and RemoveRows and SortBy change what each index means, so
 * callers must remap after them (SortBy returns the mapping). Cell texts and sort keys are derived
 * from the same record fields, and LengthCellText and NewFileRecord are the helpers the list uses
 * to show lengths and to make new records.
 */
#include "queue/TFileList.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace kavlo {

namespace {

constexpr std::array<TFileColumnInfo, kFileColumnCount> kColumns{{
    {"Source", 140},
    {"Length", 65},
    {"Trimmed Length", 90},
    {"Destination File", 120},
    {"Progress", 60},
}};

// The error_code form never throws: a path that cannot be inspected counts as not a folder.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace

const TFileColumnInfo& FileColumnInfo(TFileColumn column) {
    // at() throws std::out_of_range for a column outside the table.
    return kColumns.at(static_cast<size_t>(column));
}

TlvFilesRecord* TFileList::Record(int row) {
    return row >= 0 && row < Count() ? &rows_[static_cast<size_t>(row)].Record : nullptr;
}

const TlvFilesRecord* TFileList::Record(int row) const {
    return row >= 0 && row < Count() ? &rows_[static_cast<size_t>(row)].Record : nullptr;
}

bool TFileList::Contains(const std::string& path) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [&](const TFileListRow& r) { return r.Record.SourceFile == path; });
}

TAddCheck TFileList::CheckCandidate(const std::string& path) const {
    // A folder is reported as such before any duplicate test.
    if (IsFolder(path))
        return TAddCheck::Folder;
    if (Contains(path))
        return TAddCheck::Duplicate;
    return TAddCheck::Accept;
}

int TFileList::Append(const TlvFilesRecord& record, int64_t durationUs) {
    TFileListRow row;
    row.Record = record;
    // Without a measured length the record's whole seconds stand in, e.g. DurationSec 12 gives
    // 12,000,000 µs.
    row.DurationUs = durationUs > 0 ? durationUs : int64_t{record.DurationSec} * 1000000;
    rows_.push_back(std::move(row));
    return Count() - 1;
}

// Example: {5, 2, 2, 9} on six rows becomes {2, 5}; after removing them four rows remain and 2 is
// returned as the row to select.
int TFileList::RemoveRows(std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int r) { return r < 0 || r >= Count(); }),
               rows.end());
    if (rows.empty())
        return Empty() ? -1 : 0;
    const int first = rows.front();
    // Erasing from the highest index down keeps the lower indexes still to be erased valid.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        rows_.erase(rows_.begin() + *it);
    if (Empty())
        return -1;
    // The row now at the first removed position, or the last row when the removal ran off the end.
    return std::min(first, Count() - 1);
}

void TFileList::SetChecked(int row, bool checked) {
    if (row >= 0 && row < Count())
        rows_[static_cast<size_t>(row)].Checked = checked;
}

void TFileList::SetCheckedRows(const std::vector<int>& rows, bool checked) {
    for (int r : rows)
        SetChecked(r, checked);
}

void TFileList::SetAll(bool checked) {
    for (auto& r : rows_)
        r.Checked = checked;
}

void TFileList::ReverseCheck() {
    for (auto& r : rows_)
        r.Checked = !r.Checked;
}

std::vector<int> TFileList::CheckedRows() const {
    std::vector<int> out;
    for (int i = 0; i < Count(); ++i)
        if (rows_[static_cast<size_t>(i)].Checked)
            out.push_back(i);
    return out;
}

void TFileList::SetProgress(int row, const std::string& text, TRowState state, const std::string& reason) {
    if (row < 0 || row >= Count())
        return;
    TFileListRow& r = rows_[static_cast<size_t>(row)];
    r.Progress = text;
    r.State = state;
    r.Reason = reason;
}

std::string TFileList::CellText(int row, TFileColumn column) const {
    const TlvFilesRecord* r = Record(row);
    if (!r)
        return {};
    switch (column) {
    case TFileColumn::Source:
        return r->SourceFile;
    case TFileColumn::Length:
        return LengthCellText(rows_[static_cast<size_t>(row)].DurationUs);
    case TFileColumn::TrimmedLength:
        // Until the file is trimmed the whole file is converted.
        return LengthCellText(r->TrimLength > 0 ? r->TrimLength : rows_[static_cast<size_t>(row)].DurationUs);
    case TFileColumn::Destination:
        // Only the name is shown; the folder is left out.
        return std::filesystem::path(r->DestFile).filename().string();
    case TFileColumn::Progress:
        return rows_[static_cast<size_t>(row)].Progress;
    }
    return {};
}

namespace {

std::string Folded(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Returns the old index of each row in its new position: order[k] is where row k came from.
std::vector<int> TFileList::SortBy(TFileColumn column, bool ascending) {
    struct TKey {
        int64_t Number = 0;
        std::string Text;
    };
    std::vector<TKey> keys(rows_.size());
    for (int i = 0; i < Count(); ++i) {
        const TlvFilesRecord& r = rows_[static_cast<size_t>(i)].Record;
        TKey& k = keys[static_cast<size_t>(i)];
        switch (column) {
        case TFileColumn::Source:
            // The folded name sorts first and the folded path breaks ties between equal names; the
            // newline separator sorts below any printable character, so a shorter name comes
            // before a longer one that starts with it.
            k.Text = Folded(std::filesystem::path(r.SourceFile).filename().string()) + '\n' + Folded(r.SourceFile);
            break;
        case TFileColumn::Length:
            k.Number = rows_[static_cast<size_t>(i)].DurationUs;
            break;
        case TFileColumn::TrimmedLength:
            k.Number = r.TrimLength > 0 ? r.TrimLength : rows_[static_cast<size_t>(i)].DurationUs;
            break;
        default:
            k.Text = Folded(CellText(i, column));
            break;
        }
    }
    std::vector<int> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    // Descending swaps the two keys instead of reversing the result, so stable_sort still keeps
    // rows with equal keys in their earlier order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const TKey& x = keys[static_cast<size_t>(ascending ? a : b)];
        const TKey& y = keys[static_cast<size_t>(ascending ? b : a)];
        // Length columns leave Text empty and the other columns leave Number at 0, so one
        // comparison serves both kinds.
        return x.Number != y.Number ? x.Number < y.Number : x.Text < y.Text;
    });
    std::vector<TFileListRow> sorted;
    sorted.reserve(rows_.size());
    for (int i : order)
        sorted.push_back(std::move(rows_[static_cast<size_t>(i)]));
    rows_ = std::move(sorted);
    return order;
}

std::string LengthCellText(int64_t durationUs) {
    // Whole seconds, rounded down; a zero or negative length shows "0".
    if (durationUs <= 0 || durationUs >= 1000000)
        return std::to_string(std::max<int64_t>(durationUs, 0) / 1000000);
    // Up to the next tenth, so that the shortest clip still shows "0.1".
    return "0." + std::to_string(std::min<int64_t>((durationUs + 99999) / 100000, 9));
}

TlvFilesRecord NewFileRecord(const std::string& source, const std::string& dest, int64_t durationUs,
                             const std::string& zoomMode, int batchIndex) {
    TlvFilesRecord r;
    r.BatchIndex = batchIndex;
    r.SourceFile = source;
    r.SourceStamp = FileStampOf(source);
    r.DestFile = dest;
    // Whole seconds, rounded down; an unknown length is stored as 0.
    r.DurationSec = durationUs > 0 ? static_cast<int32_t>(durationUs / 1000000) : 0;
    r.ZoomMode = zoomMode;
    return r;
}

} // namespace kavlo
