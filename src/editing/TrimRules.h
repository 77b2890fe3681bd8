#pragma once
#include "core/TlvFilesRecord.h"

#include <cstdint>

namespace kavlo {

// The arithmetic of the trim dialog, in microseconds, kept apart from the window so it can be
// checked on its own.

// Why a pair of marks cannot be stored.
enum class TTrimProblem {
    None,
    EndNotAfterStart, // the end lies at the start, before it, or less than a millisecond after it
    EndBeyondFile,    // the end lies past the file's duration
    StartNegative,
};

// The marks a showing of the dialog starts from: the record's start (when not negative) and its
// end (start + length), or the whole file when the record keeps no length.
struct TTrimMarks {
    int64_t Start = 0;
    int64_t End = 0;
};
TTrimMarks MarksFromRecord(const TlvFilesRecord& record, int64_t duration);

// Whether Ok may store the marks. A file of unknown or zero duration has nothing to refuse.
TTrimProblem CheckTrimMarks(int64_t markStart, int64_t markEnd, int64_t duration);

// What Ok stores for marks CheckTrimMarks accepted: the start, and the length (0 = to the end,
// also when the part reaches within a millisecond of the end), and the whole seconds the list's
// "Trimmed Length" cell shows. Without a known duration nothing is trimmed and the list keeps
// its cell.
struct TTrimStore {
    int64_t TrimStart = 0;
    int64_t TrimLength = 0;
    int64_t CellSeconds = 0;
    bool UpdateCell = false;
};
TTrimStore TrimStoreOf(int64_t markStart, int64_t markEnd, int64_t duration);

// A mark drawn on a slider running 0..maximum over the duration (truncating; 0 without a
// duration), and the time a slider position stands for.
int SliderPositionOf(int64_t time, int maximum, int64_t duration);
int64_t SliderTimeOf(int position, int maximum, int64_t duration);

// Where a step of `frames` pictures (negative: back) from the picture shown at `shownPts` lands,
// for pictures `frameDuration` apart; never before 0 nor after the duration (when known).
int64_t FrameStepTarget(int64_t shownPts, int64_t frameDuration, int frames, int64_t duration);

} // namespace kavlo
