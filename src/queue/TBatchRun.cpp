/*
 * Turns the checked rows of the list into engine tasks for one batch. Build clears the engine and
 * walks the rows in order; BuildOne opens each source with the shared probe, fills the input and
 * output options from the profile and the row's record, adds the task, and notes its row in
 * taskRows_ and its output in reservedOutputs_. A row that fails leaves no task and no entry in
 * either table, so task indexes and taskRows_ stay aligned. CustomHook later finds rows through
 * that table on the worker thread.
 */
#include "queue/TBatchRun.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/Settings.h"
#include "editing/ConversionHook.h"
#include "engine/TCustomFFmpegEngine.h"
#include "engine/TFFmpeg.h"
#include "engine/TInputOptions.h"
#include "engine/TOutputOptions.h"
#include "probe/TFileStreamInfo.h"
#include "profiles/ProfileNames.h"

namespace kavlo {

namespace {

// Joins option blocks with one newline between them, so an empty side adds no blank line.
void AppendLines(std::string& options, const std::string& extra) {
    if (extra.empty())
        return;
    if (!options.empty())
        options += "\n";
    options += extra;
}

} // namespace

TBatchRun::TBatchRun(RecordOfRow records) : records_(std::move(records)) {}

// The lambda holds a reference to the map, so the map must live as long as any copy of the
// returned function.
TBatchRun::RecordOfRow TBatchRun::RecordsIn(std::map<int, TlvFilesRecord>& records) {
    return [&records](int row) -> TlvFilesRecord* {
        const auto it = records.find(row);
        return it == records.end() ? nullptr : &it->second;
    };
}

int TBatchRun::RowOfTask(int taskIndex) const {
    if (taskIndex < 0 || taskIndex >= static_cast<int>(taskRows_.size()))
        return -1;
    return taskRows_[static_cast<size_t>(taskIndex)];
}

std::vector<TBatchFileResult> TBatchRun::Build(TCustomFFmpegEngine& engine,
                                               const std::vector<int>& checkedRows,
                                               const TBatchProfile& profile) {
    // All four are dereferenced or called for every row, so a missing one stops the whole batch
    // before the engine is touched.
    if (!profile.FormatFile || !profile.Choices || !profile.Messages || !profile.OutputName)
        throw std::invalid_argument("TBatchRun::Build: incomplete profile");
    taskRows_.clear();
    taskRows_.reserve(checkedRows.size());
    reservedOutputs_.clear();
    engine.ClearTasks();
    // Each task then opens its files only on its turn.
    engine.SetFilesOpenOnTurn(true);
    std::vector<TBatchFileResult> results;
    results.reserve(checkedRows.size());
    for (int row : checkedRows) {
        // Rows after a stop get no result at all, so results can be shorter than checkedRows.
        if (profile.StopRequested && profile.StopRequested())
            break;
        results.push_back(BuildOne(engine, row, profile));
    }
    return results;
}

TBatchFileResult TBatchRun::BuildOne(TCustomFFmpegEngine& engine, int row, const TBatchProfile& profile) {
    TBatchFileResult result;
    result.Row = row;
    // A row the lookup does not know fails alone; the other rows still get their tasks.
    TlvFilesRecord* record = records_(row);
    if (!record) {
        result.Error = "No file in row " + std::to_string(row);
        return result;
    }

    TInputOptions input;
    input.FileName = record->SourceFile;
    input.Noted = record->SourceStamp;

    // A file that can no longer be opened fails here; it must not run with another file's facts.
    if (!probe_.LoadFile(record->SourceFile)) {
        result.Error = probe_.LastErrMsg();
        // A probe failure with no message still names the file.
        if (result.Error.empty())
            result.Error = "Cannot open " + record->SourceFile;
        return result;
    }
    // Closes the probe on every way out of BuildOne, including a return after a failure and an
    // exception, so the next row starts from a closed probe.
    struct CloseProbe {
        TAVProbe& probe;
        ~CloseProbe() { probe.CloseFile(); }
    } closeProbe{probe_};

    TFileStreamInfo fileInfo;
    // A zero or unreadable duration leaves SourceDuration at -1.
    if (probe_.GetFileStreamInfo(fileInfo) && fileInfo.Duration > 0)
        result.SourceDuration = fileInfo.Duration;

    input.FileFormat = probe_.FormatName();
    // A negative TrimStart leaves the input's start time as it was.
    if (record->TrimStart >= 0)
        input.StartTime = record->TrimStart;

    const std::string section = FormatSectionName(profile.Code);
    int task = -1;
    bool mapped = false;
    try {
        const std::string ext = profile.FormatFile->ReadString(section, "FileExt", "mp4");
        result.OutputFile = profile.OutputName(probe_.FileName(), "." + ext);

        // Writes the zoom choice into the row's own record, so the hook later sees the profile's
        // choice.
        record->ZoomMode = profile.Choices->ReadString(settings::kParaZoom, "lbox");

        TOutputOptions output;
        output.FileName = result.OutputFile;
        BuildJobOptions(*record, profile.Code, output, SourceVideoOf(probe_), input, *profile.FormatFile,
                        *profile.Choices, *profile.Messages);
        if (record->TrimLength > 0)
            output.RecordingTime = record->TrimLength;
        // Only a copied video stream gets the row's copy notice.
        if (profile.Choices->ReadString(settings::kParaVideoEncoder, "") == kCopyEncoder)
            result.Notice = VideoCopyNotice(*record);
        AppendLines(input.ExtOptions, profile.ExtraInputOptions);
        AppendLines(output.ExtOptions, profile.ExtraOutputOptions);

        // Example: a 60 s source trimmed from 10 s expects 50 s; a trim length of 20 s makes it 20
        // s; with an unknown source length the trim length alone, 20 s, is used.
        const int64_t start = std::max<int64_t>(record->TrimStart, 0);
        if (result.SourceDuration > 0)
            result.ExpectedDuration = std::max<int64_t>(result.SourceDuration - start, 0);
        if (record->TrimLength > 0)
            result.ExpectedDuration = result.ExpectedDuration < 0
                                          ? record->TrimLength
                                          : std::min(result.ExpectedDuration, record->TrimLength);

        task = engine.AddTask(record->SourceFile, &input);
        if (task < 0) {
            result.Error = engine.LastErrMsg();
            return result;
        }
        // The engine appends; anything else would break the task-to-row table.
        if (task != static_cast<int>(taskRows_.size()))
            throw std::logic_error("engine task " + std::to_string(task) + " does not follow task " +
                                   std::to_string(taskRows_.size() - 1));
        // From here a failure must also undo this entry; mapped tells the catch block whether it
        // exists.
        taskRows_.push_back(row);
        mapped = true;

        output.HookEnabled = HookEnabledFor(*record);
        // On failure, both the task and its table entry are undone, so later tasks keep matching
        // their rows.
        if (!engine.SetOutputFile(task, result.OutputFile, &output)) {
            // A task without its output would only fail later with a message about the missing
            // output; drop it now and report the real reason.
            result.Error = engine.LastErrMsg();
            engine.RemoveTask(task);
            taskRows_.pop_back();
            return result;
        }
        // Only a task that has its output counts as built; the catch block relies on TaskIndex
        // still being -1 before this.
        result.TaskIndex = task;
        reservedOutputs_.insert(result.OutputFile);
        // Notes the engine made while copying streams are joined to any notice with "; ".
        if (const TCustomFFmpeg* t = engine.Task(task))
            for (const std::string& note : t->copyNotes)
                result.Notice += (result.Notice.empty() ? "" : "; ") + note;
    } catch (const std::exception& e) {
        result.Error = e.what();
        // An exception after AddTask removes the half-built task; the row entry is popped only
        // when it was pushed, which is not the case when the order check threw.
        if (task >= 0 && result.TaskIndex < 0) {
            engine.RemoveTask(task);
            if (mapped)
                taskRows_.pop_back();
        }
    }
    return result;
}

std::string StoredOutputOptions(const IniFile& settings) {
    // Only the cut-at-key-frame preference adds an option; otherwise nothing is appended.
    return settings.ReadBool(settings::kSection, settings::kCutAtKeyFrame, false) ? "cut_at_key_frame=1" : "";
}

void TBatchRun::CustomHook(THookInfo* hookInfo) const {
    // A call without a frame leaves nothing to apply.
    if (!hookInfo || !hookInfo->Bitmap)
        return;
    ApplyTaskEffects(hookInfo->TaskIndex, *hookInfo->Bitmap, taskRows_,
                     [this](int row) -> const TlvFilesRecord* { return records_(row); });
}

// The stored numbers do not follow the priorities' order: 2 is lower and 3 is lowest, while 0 is
// idle.
std::optional<TThreadPriority> ThreadPriorityOfSetting(int value) {
    switch (value) {
    case 0:
        return TThreadPriority::tpIdle;
    case 1:
        return TThreadPriority::tpNormal;
    case 2:
        return TThreadPriority::tpLower;
    case 3:
        return TThreadPriority::tpLowest;
    default:
        return std::nullopt;
    }
}

void ApplyPrioritySetting(TCustomFFmpegEngine& engine, int value) {
    // An unknown value leaves the engine's priority unchanged.
    if (auto p = ThreadPriorityOfSetting(value))
        engine.SetThreadPriority(*p);
}

// Example: 30 s done of 120 s gives 25; a negative current time gives 0, and a current time past
// the total gives 100.
int TaskProgressPercent(const TProgressInfo& info) {
    if (info.TotalDuration <= 0)
        return 0;
    const int64_t pct = std::max<int64_t>(info.CurrentDuration, 0) * 100 / info.TotalDuration;
    return static_cast<int>(std::min<int64_t>(pct, 100));
}

} // namespace kavlo
