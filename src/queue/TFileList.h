#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/TlvFilesRecord.h"

namespace kavlo {

// The five columns of the conversion list, in display order.
enum class TFileColumn { Source, Length, TrimmedLength, Destination, Progress };
inline constexpr int kFileColumnCount = 5;

struct TFileColumnInfo {
    const char* Caption;
    int Width; // pixels at 1x
};
// Caption and width of a column.
const TFileColumnInfo& FileColumnInfo(TFileColumn column);

// Where a row's file stands in the current batch; the list tints the progress text by it.
enum class TRowState { Idle, Waiting, Converting, Done, Failed };

// One row of the conversion list: the file's record, whether it takes part in the next batch,
// and the progress text and state the batch shows for it.
struct TFileListRow {
    TlvFilesRecord Record;
    bool Checked = true;
    std::string Progress;
    TRowState State = TRowState::Idle;
    std::string Reason; // why the file failed, shown as the progress cell's tip
    bool HasPicture = true; // a picture that can be decoded; nothing to crop otherwise
    // The probe's length in microseconds; the record keeps whole seconds only, and a clip
    // shorter than a second must not read as empty. 0 = unknown (the record's seconds count).
    int64_t DurationUs = 0;
    // The longer length a damaged file claims than its data holds (DurationUs); 0 otherwise.
    int64_t ClaimedUs = 0;
};

// Why a picked path gets no row (before anything is opened).
enum class TAddCheck {
    Accept,
    Folder,    // folders are never rows
    Duplicate, // a row with exactly this path text exists
};

// The conversion list without its widget: rows in order, the add checks, removing with the
// follow-up selection, the check commands and the cell texts. Row indexes are 0-based.
class TFileList {
public:
    int Count() const { return static_cast<int>(rows_.size()); }
    bool Empty() const { return rows_.empty(); }
    const TFileListRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }
    TFileListRow& Row(int row) { return rows_.at(static_cast<size_t>(row)); }
    // The record of a row, nullptr outside the list.
    TlvFilesRecord* Record(int row);
    const TlvFilesRecord* Record(int row) const;

    // The path text of a row exactly as given (with case).
    bool Contains(const std::string& path) const;
    TAddCheck CheckCandidate(const std::string& path) const;
    // Appends a checked row; returns its index. durationUs: the probe's length, 0 if unknown.
    int Append(const TlvFilesRecord& record, int64_t durationUs = 0);

    // Removes the given rows (any order, duplicates and indexes outside the list ignored).
    // Returns the row to select afterwards: the row that now sits where the first removed row
    // was, else the new last row; -1 when the list is empty.
    int RemoveRows(std::vector<int> rows);
    void Clear() { rows_.clear(); }

    void SetChecked(int row, bool checked);
    void SetCheckedRows(const std::vector<int>& rows, bool checked);
    void CheckAll() { SetAll(true); }
    void UncheckAll() { SetAll(false); }
    void ReverseCheck();
    std::vector<int> CheckedRows() const;

    void SetProgress(int row, const std::string& text, TRowState state = TRowState::Converting,
                     const std::string& reason = std::string());

    std::string CellText(int row, TFileColumn column) const;

    // Reorders the rows by a column: lengths as numbers, the source by file name and the other
    // texts without regard to case. Rows that compare equal keep their order. Returns, for each
    // new row, the row it was before.
    std::vector<int> SortBy(TFileColumn column, bool ascending);

private:
    void SetAll(bool checked);

    std::vector<TFileListRow> rows_;
};

// A length as the list shows it: whole seconds, as the record stores them, except that a clip
// shorter than a second shows tenths ("0.4") rather than "0", which reads as an empty file.
std::string LengthCellText(int64_t durationUs);

// The record a row starts with: the table's initial values, the file's facts and the profile's
// zoom mode. Duration is microseconds (negative or unknown counts as 0 s).
TlvFilesRecord NewFileRecord(const std::string& source, const std::string& dest, int64_t durationUs,
                             const std::string& zoomMode, int batchIndex);

} // namespace kavlo
