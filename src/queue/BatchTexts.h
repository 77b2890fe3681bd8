#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kavlo {

// The texts a running batch shows in the progress window and the list, and the small rules
// behind them, kept apart from the windows so they can be checked on their own.

// Whole seconds of a time in µs followed by " Second" ("12 Second"); negative times read 0.
std::string SecondsText(int64_t us);
// Whole kilobytes (1000 bytes) followed by " kb"; negative sizes read 0.
std::string SizeText(int64_t bytes);
// "[k/n]" for task index k - 1 of a batch of n tasks.
std::string TaskCountText(int taskIndex, int taskCount);
// The percent as the list's progress cell shows it ("42%").
std::string PercentText(int percent);
// The File label: the path as it is when shorter than 51 characters, else its first 44
// characters, ".." and its extension with the dot. Characters, not bytes: a name is never cut
// inside a multi-byte character.
std::string FileLabelText(const std::string& path);

// Whether the task that just ended is the last of a batch of taskCount tasks.
bool IsLastTask(int taskIndex, int taskCount);

// How long the speed is measured before a time left is shown.
inline constexpr double kMeasureSeconds = 3.0;
// Seconds still to go at the speed measured so far, over elapsedSeconds since the file stood at
// measuredFromUs: -1 when nothing can be said yet (no total, no progress since, under
// kMeasureSeconds of measuring).
int64_t RemainingSeconds(int64_t currentUs, int64_t totalUs, double elapsedSeconds, int64_t measuredFromUs = 0);
// A remaining time as "m:ss" or "h:mm:ss"; empty for -1.
std::string RemainingText(int64_t seconds);

// Said of a converted file whose source differed at its turn from what it was when added.
inline constexpr const char* kSourceChangedText = "changed since it was added";
// Warns of an output much shorter than the length its source states (a source cut short, or
// media the source lacks): "the output holds 0.09 s of the 1.00 s the source states"; empty when
// the lengths agree or the stated one is unknown.
std::string ShortOutputWarning(double outputSeconds, int64_t statedUs);

// One file that did not convert and why.
struct TBatchFailure {
    std::string File;
    std::string Reason;
};
// What a user can do about a file that failed, from the library's or the program's reason: free
// space, another folder, another profile, checking a damaged file. Never empty.
std::string FailureAdvice(const std::string& reason);
// The reason a failed file's row, the progress window and the batch's report give: the reason
// ("conversion failed" when there is none) and then what the user can do.
std::string FailureWithAdvice(const std::string& reason);

// The end of a batch: "n converted, m failed" and one line per failed file.
std::string BatchSummaryText(int converted, const std::vector<TBatchFailure>& failures);

// Where the progress window draws a frame of FW x FH in its picture of PW x PH: the whole width
// and bars above and below when the frame is relatively wider, else the whole height and bars
// left and right; the bars are round((P - F / ratio) / 2) with halves to even.
struct TPreviewPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Nothing (all 0) when either size is empty.
TPreviewPlace PlaceConversionFrame(int previewWidth, int previewHeight, int frameWidth, int frameHeight);

} // namespace kavlo
