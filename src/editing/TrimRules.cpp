#include "editing/TrimRules.h"

#include <algorithm>

namespace kavlo {

namespace {
// Parts this short are no parts: "to the end" and "a single instant" both read as 0 here.
constexpr int64_t kOneMillisecond = 1000;
} // namespace

TTrimMarks MarksFromRecord(const TlvFilesRecord& record, int64_t duration) {
    TTrimMarks marks;
    marks.Start = record.TrimStart >= 0 ? record.TrimStart : 0;
    marks.End = record.TrimLength > 0 ? record.TrimStart + record.TrimLength : duration;
    return marks;
}

TTrimProblem CheckTrimMarks(int64_t markStart, int64_t markEnd, int64_t duration) {
    if (duration <= 0)
        return TTrimProblem::None;
    if (markStart < 0)
        return TTrimProblem::StartNegative;
    if (markEnd > duration)
        return TTrimProblem::EndBeyondFile;
    // A part under a millisecond would be stored as "to the end": the whole rest of the file
    // instead of next to nothing.
    if (markEnd - markStart < kOneMillisecond)
        return TTrimProblem::EndNotAfterStart;
    return TTrimProblem::None;
}

TTrimStore TrimStoreOf(int64_t markStart, int64_t markEnd, int64_t duration) {
    TTrimStore store;
    if (duration <= 0)
        return store;
    const int64_t length = markEnd - markStart;
    store.TrimStart = std::max<int64_t>(markStart, 0);
    // Within a millisecond of the whole file it is the whole file.
    const bool toTheEnd = length < kOneMillisecond || duration - length < kOneMillisecond;
    store.TrimLength = toTheEnd ? 0 : length;
    store.CellSeconds = length / 1000000;
    store.UpdateCell = true;
    return store;
}

int SliderPositionOf(int64_t time, int maximum, int64_t duration) {
    if (duration <= 0 || maximum <= 0)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(time, 0, duration);
    return static_cast<int>(static_cast<int64_t>(maximum) * clamped / duration);
}

int64_t SliderTimeOf(int position, int maximum, int64_t duration) {
    if (duration <= 0 || maximum <= 0)
        return 0;
    return static_cast<int64_t>(static_cast<double>(position) / maximum * static_cast<double>(duration));
}

int64_t FrameStepTarget(int64_t shownPts, int64_t frameDuration, int frames, int64_t duration) {
    int64_t target = std::max<int64_t>(shownPts, 0) + frameDuration * frames;
    if (duration > 0)
        target = std::min(target, duration);
    return std::max<int64_t>(target, 0);
}

} // namespace kavlo
