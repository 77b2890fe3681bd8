/*
 * Builds the texts and small figures a conversion batch shows: times, sizes and counts as fixed
 * phrases, a shortened file label, the time left from the speed so far, the summary, failure
 * reasons with advice, and where a frame sits in the preview. Each function works only from its
 * arguments and returns a value, sharing no state with the others, so they may be called in any
 * order. Advice comes from one table that FailureWithAdvice also scans, so a reason that already
 * carries advice is not given a second one.
 */
#include "queue/BatchTexts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

namespace kavlo {

namespace {

// Byte offsets where each UTF-8 character of text starts (stray continuation bytes count as
// characters of their own so broken names still shorten).
std::vector<size_t> CharacterStarts(const std::string& text) {
    // For "aé" (bytes 61 C3 A9) the starts are 0 and 1. A continuation byte becomes a start only
    // when nothing came before it or it lies 4 or more bytes past the last start, as a UTF-8
    // character is at most 4 bytes long.
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool continuation = (c & 0xC0) == 0x80;
        if (!continuation || starts.empty() || i - starts.back() >= 4)
            starts.push_back(i);
    }
    return starts;
}

int RoundHalfToEven(double v) {
    const double r = std::nearbyint(v); // the default rounding mode sends halves to even
    // A result that is not finite, such as from a NaN, reads as 0.
    return std::isfinite(r) ? static_cast<int>(r) : 0;
}

} // namespace

std::string SecondsText(int64_t us) {
    // Integer division drops the fraction: 1,999,999 µs gives "1 Second".
    return std::to_string(std::max<int64_t>(us, 0) / 1000000) + " Second";
}

std::string SizeText(int64_t bytes) {
    // 1500 bytes gives "1 kb".
    return std::to_string(std::max<int64_t>(bytes, 0) / 1000) + " kb";
}

std::string TaskCountText(int taskIndex, int taskCount) {
    // The index is zero-based: index 0 of 3 gives "[1/3]".
    return "[" + std::to_string(taskIndex + 1) + "/" + std::to_string(taskCount) + "]";
}

std::string PercentText(int percent) {
    return std::to_string(percent) + "%";
}

std::string FileLabelText(const std::string& path) {
    const std::vector<size_t> starts = CharacterStarts(path);
    // Counted in characters: at 51 or more the label becomes 44 characters, "..", and the
    // extension, so a 60-character path ending in clip.mp4 shows as 50 characters.
    if (starts.size() < 51)
        return path;
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    // The extension is taken from the file name alone, so a dot in a folder name is not used; a
    // name such as ".hidden" counts as having none.
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // starts[44] is the byte where the 45th character begins, so the cut lands between characters.
    return path.substr(0, starts[44]) + ".." + ext;
}

bool IsLastTask(int taskIndex, int taskCount) {
    // A negative index is never last; index 2 of 3 is.
    return taskIndex >= 0 && taskIndex + 1 == taskCount;
}

int64_t RemainingSeconds(int64_t currentUs, int64_t totalUs, double elapsedSeconds, int64_t measuredFromUs) {
    // Progress is counted from measuredFromUs, a negative start counting as 0.
    const int64_t measured = currentUs - std::max<int64_t>(measuredFromUs, 0);
    // Written as !(elapsed >= k) so a NaN elapsed time also returns -1.
    if (totalUs <= 0 || currentUs <= 0 || measured <= 0 || !(elapsedSeconds >= kMeasureSeconds))
        return -1;
    const double left = static_cast<double>(std::max<int64_t>(totalUs - currentUs, 0));
    // 30 s of media done in 10 s with 60 s left gives ceil(60 × 10 / 30) = 20 s; rounding up keeps
    // 0 for the very end.
    return static_cast<int64_t>(std::ceil(left * elapsedSeconds / static_cast<double>(measured)));
}

std::string RemainingText(int64_t seconds) {
    if (seconds < 0)
        return std::string();
    char text[32];
    // 3725 s gives "1:02:05" and 125 s gives "2:05".
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(h),
                      static_cast<long long>(m), static_cast<long long>(s));
    else
        std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(m),
                      static_cast<long long>(s));
    return text;
}

std::string BatchSummaryText(int converted, const std::vector<TBatchFailure>& failures) {
    std::string text =
        std::to_string(converted) + " converted, " + std::to_string(failures.size()) + " failed";
    for (const TBatchFailure& f : failures)
        text += "\n" + f.File + ": " + f.Reason;
    return text;
}

TPreviewPlace PlaceConversionFrame(int previewWidth, int previewHeight, int frameWidth, int frameHeight) {
    TPreviewPlace place;
    if (previewWidth <= 0 || previewHeight <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return place;
    // a and b are the frame's scale over the preview in each direction; the larger one is the side
    // that fills.
    const double a = static_cast<double>(frameWidth) / previewWidth;
    const double b = static_cast<double>(frameHeight) / previewHeight;
    if (a >= b) {
        // Preview 320x240, frame 1920x1080: a = 6, b = 4.5, so the frame is 1080 / 6 = 180 high,
        // the bars are (240 - 180) / 2 = 30, and the place is {0, 30, 320, 180}.
        const int margin = std::max(0, RoundHalfToEven((previewHeight - frameHeight / a) / 2));
        place = {0, margin, previewWidth, std::max(1, previewHeight - 2 * margin)};
    } else {
        const int margin = std::max(0, RoundHalfToEven((previewWidth - frameWidth / b) / 2));
        place = {margin, 0, std::max(1, previewWidth - 2 * margin), previewHeight};
    }
    return place;
}

std::string ShortOutputWarning(double outputSeconds, int64_t statedUs) {
    if (statedUs <= 0 || outputSeconds < 0)
        return {};
    const double stated = static_cast<double>(statedUs) / 1e6;
    // Encoders and containers round the ends a little; a tenth, or half a second, is not a loss.
    if (outputSeconds + std::max(0.5, stated / 10) >= stated)
        return {};
    char text[128];
    std::snprintf(text, sizeof text, "the output holds %.2f s of the %.2f s the source states", outputSeconds,
                  stated);
    return text;
}

namespace {

std::string Lower(std::string s) {
    // Cast to unsigned char first, as tolower needs a non-negative value for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool HasAny(const std::string& text, std::initializer_list<const char*> words) {
    // A plain substring test, so "profile" also matches "profiles".
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

} // namespace

namespace {

// One row of the advice table: the words that select it and the advice text returned.
struct TAdvice {
    std::initializer_list<const char*> Words; // any of them in the reason (lower case)
    const char* Text;
};

// First match wins: the file system's own reasons before the ones about the media.
const TAdvice kAdvice[] = {
    {{"no space left", "disk full", "disk quota", "file too large"},
     "Free some space on the output drive, or choose another output folder."},
    {{"permission denied", "read-only", "operation not permitted"},
     "Choose an output folder you may write to, or check the file's permissions."},
    {{"no such file", "changed", "was removed", "is gone"},
     "Check that the file is still where it was (a drive may have been removed) and add it again."},
    {{"decoder", "cannot read", "cannot decode"},
     "This program cannot read a format in the file: leave the file out, or convert it with a program that "
     "reads that format."},
    {{"encoder", "not supported", "unsupported", "profile", "incorrect codec parameters"},
     "Pick another profile for this file."},
    {{"invalid data", "damaged", "corrupt", "error while decoding", "not a media file", "truncated", "end of file",
      "holds", "no picture", "no sound", "empty"},
     "The file may be damaged: play it to check, and trim it to the part that plays."},
};
const char* const kOtherAdvice = "Try another profile; if that fails too, play the file to check it is not damaged.";

} // namespace

std::string FailureAdvice(const std::string& reason) {
    // The table's words are lower case, so lowering the reason makes the match ignore case.
    const std::string r = Lower(reason);
    for (const TAdvice& a : kAdvice)
        if (HasAny(r, a.Words))
            return a.Text;
    return kOtherAdvice;
}

std::string FailureWithAdvice(const std::string& reason) {
    // An empty reason becomes "conversion failed", which matches no table word and gets the
    // closing advice.
    const std::string why = reason.empty() ? std::string("conversion failed") : reason;
    // A reason that went through here once already says what to do.
    for (const TAdvice& a : kAdvice)
        if (why.find(a.Text) != std::string::npos)
            return why;
    if (why.find(kOtherAdvice) != std::string::npos)
        return why;
    const std::string advice = FailureAdvice(why);
    // why is never empty here, so back() is valid; "disk full" becomes "disk full. Free some space
    // on the output drive, or choose another output folder."
    const char last = why.back();
    return why + (last == '.' || last == '!' || last == '?' ? " " : ". ") + advice;
}

} // namespace kavlo
