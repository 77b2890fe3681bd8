/*
 * Converts every file named on the command line with one profile, reports each file as it ends,
 * and returns an exit status. Run checks the profile, its values, the watermark image and the
 * output folder, and loads the engine. It then sets up and runs the files in rounds through a
 * TBatchRun that reads this converter's per-file records. Progress reaches the display straight
 * from the engine's OnProgress. Terminations are queued under a mutex and handled by WaitForRun on
 * the calling thread. Report is the only place a file is marked done, and Summarise turns the
 * count of converted files into the exit status.
 */
#include "cli/BatchConverter.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>

#include "cli/CliMessages.h"
#include "cli/InterruptSignal.h"
#include "cli/JsonText.h"
#include "cli/OutputNaming.h"
#include "cli/ProgressLine.h"
#include "cli/QtMessages.h"
#include "cli/RunChoices.h"
#include "core/Dispatcher.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TextUtils.h"
#include "editing/GuiApplication.h"
#include "editing/WatermarkImageCache.h"
#include "engine/TFFmpegEngine.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"
#include "probe/TAVProbe.h"
#include "probe/TFileStreamInfo.h"
#include "profiles/DeviceWarnings.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileAvailability.h"
#include "profiles/ProfileNames.h"
#include "profiles/SettingChecks.h"
#include "queue/BatchTexts.h"
#include "queue/FileListRules.h"
#include "queue/ParallelJobs.h"
#include "queue/TAutoJobs.h"
#include "queue/TBatchRun.h"

namespace kavlo::cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Prefix of every warning and error line, so the messages can be told apart from the engine's log
// on stderr.
constexpr const char* kProgram = "kavlo-convert";

// Joins with a newline between items and none at the end: {"-a 1", "-b 2"} gives "-a 1\n-b 2", and
// an empty list gives "".
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += (out.empty() ? "" : "\n") + l;
    return out;
}

// Seconds on the monotonic clock, so a change of wall time during a long run does not skew the
// figures.
double SecondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// One file of the command line and what became of it.
struct TFileState {
    // The set-up result from the batch; its OutputFile and Notice feed the report, and a negative
    // TaskIndex means the file never got a task.
    TBatchFileResult Setup;
    TFileProgress Progress;
    // A default (epoch) value means the file was never started, and Report then gives it 0
    // seconds.
    Clock::time_point Started{};
    bool Running = false;
    // Set only by Report; progress arriving after it is ignored, so a finished file's line is not
    // redrawn.
    bool Done = false;
};

class TConverter {
public:
    // The display draws a live progress line only when stderr is a terminal, and it is silent when
    // --quiet is given. Warnings from the messages object go through Warn so they share the
    // display's output.
    explicit TConverter(const TCliOptions& o)
        : o_(o), display_(stderr, ::isatty(::fileno(stderr)) != 0, !o.Quiet),
          messages_(o.NoDefaultSize, [this](const std::string& t) { Warn(t); }) {}

    int Run();

private:
    void Warn(const std::string& text) {
        display_.Print(stderr, std::string(kProgram) + ": warning: " + text);
    }
    void Error(const std::string& text) { display_.Print(stderr, std::string(kProgram) + ": " + text); }
    std::string Label(int row) const;
    void OnProgress(const TProgressInfo& info);
    void OnTerminated(const TTerminateInfo& info);
    void Report(int row, TFileStatus status, const std::string& error, bool sourceChanged = false);
    // autoJobs: the rule that starts more files in automatic mode, else null.
    void WaitForRun(TFFmpegEngine& engine, TAutoJobs* autoJobs);
    void StartAnotherFile(TFFmpegEngine& engine, TAutoJobs& autoJobs);

    // The steps of Run; a value is the exit status the run ends with at once.
    std::optional<int> ChooseProfile(const TGlobalObject& global, const IniFile& settings, int& code);
    std::optional<int> ChooseProfileValues(const IniFile& formatFile, const IniFile& settings, int code,
                                           TProfileValues& values);
    std::optional<int> CheckWatermarkImage();
    std::optional<int> LoadEngine(TFFmpegEngine& engine, const IniFile& settings);
    // One record per file of the command line, each with this run's editing.
    void PrepareRecords();
    // One engine task per file of rows [first, first + count); files that cannot be set up are
    // reported as failed here.
    void BuildTasks(TBatchRun& batch, TFFmpegEngine& engine, const TBatchProfile& profile, size_t first,
                    size_t count);
    // Runs the tasks built last. jobs: files at once, or kJobsAutomatic (autoJobs decides).
    void RunTasks(TBatchRun& batch, TFFmpegEngine& engine, int jobs, TAutoJobs& autoJobs);
    // The closing line and the exit status.
    int Summarise();

    // Held by reference: the options must outlive the converter, as they do in RunConverter.
    const TCliOptions& o_;
    TProgressDisplay display_;
    TCliMessages messages_;
    std::vector<TlvFilesRecord> records_;
    std::vector<TFileState> files_;
    // Points to Run's local batch only while Run is going; the callbacks use it to map task
    // indexes to rows.
    TBatchRun* batch_ = nullptr;
    // Engine tasks of the current round; nextToStart_ counts up to it as start times are stamped.
    int tasks_ = 0;
    int nextToStart_ = 0;
    // Files at once that automatic mode reached; the next round of the batch starts with them.
    int autoRunning_ = 1;
    // Files reported Converted; Summarise compares it with the file count for the exit status.
    int converted_ = 0;

    // The lock guards only the queue of terminations, which the engine's OnTerminate fills and
    // WaitForRun drains.
    std::mutex terminatedLock_;
    std::deque<TTerminateInfo> terminated_;
};

// Row 0 of three files from "/a/clip.mov" gives "[1/3] clip.mov".
std::string TConverter::Label(int row) const {
    return "[" + std::to_string(row + 1) + "/" + std::to_string(files_.size()) + "] " +
           fs::path(records_[static_cast<size_t>(row)].SourceFile).filename().string();
}

// Marks the row done, builds its report and prints it in the chosen form. The duration starts as
// the last progress position and is replaced by the probed duration of the written file when that
// can be read.
void TConverter::Report(int row, TFileStatus status, const std::string& error, bool sourceChanged) {
    TFileState& f = files_[static_cast<size_t>(row)];
    f.Done = true;
    f.Running = false;
    TFileReport r;
    r.Source = records_[static_cast<size_t>(row)].SourceFile;
    r.Output = f.Setup.OutputFile;
    r.Status = status;
    r.Error = error;
    r.Duration = static_cast<double>(f.Progress.CurrentUs) / 1e6;
    // -1 stands for "no output", which the later checks and the JSON report rely on.
    r.Size = r.Output.empty() ? -1 : FileSizeOf(r.Output);
    if (r.Size > 0) {
        // What the file holds, as a player will see it.
        TAVProbe probe;
        TFileStreamInfo info;
        if (probe.LoadFile(r.Output) && probe.GetFileStreamInfo(info) && info.Duration >= 0)
            r.Duration = static_cast<double>(info.Duration) / 1e6;
    }
    // A file that never started, such as one that failed at set-up, reports 0 seconds rather than
    // time since the epoch.
    r.Seconds = f.Started == Clock::time_point{} ? 0.0 : SecondsSince(f.Started);
    r.Notice = f.Setup.Notice;
    // An output that never got a byte is removed with its task: do not point at it.
    if (status != TFileStatus::Converted && r.Size <= 0) {
        r.Output.clear();
        r.Size = -1;
    }
    if (status == TFileStatus::Converted)
        ++converted_;
    if (sourceChanged)
        r.Warnings.push_back(kSourceChangedText);
    // Only converted files are checked for an output shorter than the expected duration; a stopped
    // file is short by design.
    if (status == TFileStatus::Converted)
        if (const std::string shorter = ShortOutputWarning(r.Duration, f.Progress.ExpectedUs); !shorter.empty())
            r.Warnings.push_back(shorter);

    // In JSON mode the warnings travel inside the report, so they are not printed again as
    // separate lines.
    if (o_.Json)
        display_.Print(stdout, FileReportJson(r));
    else if (!o_.Quiet)
        for (const std::string& w : r.Warnings)
            Warn(r.Source + ": " + w);
    // Failures are printed even with --quiet; a stopped file is mentioned only without it.
    if (status == TFileStatus::Failed) {
        Error(FileFailureLine(r.Source, error));
    } else if (status == TFileStatus::Stopped) {
        if (!o_.Quiet)
            Error(r.Source + ": stopped" +
                  (r.Output.empty() ? std::string()
                                    : " (" + r.Output + " holds the first " +
                                          FormatTimestamp(static_cast<int64_t>(r.Duration * 1e6)) + ")"));
    } else if (!o_.Json && !o_.Quiet) {
        if (!r.Notice.empty())
            Warn(r.Source + ": " + r.Notice);
        // snprintf cuts the tail to 127 characters rather than overflowing.
        char tail[128];
        std::snprintf(tail, sizeof(tail), "  (%s, %.1f s of media in %.1f s)", FormatFileSize(r.Size).c_str(),
                      r.Duration, r.Seconds);
        display_.Print(stdout, r.Source + " -> " + r.Output + tail);
    }
}

void TConverter::OnProgress(const TProgressInfo& info) {
    // A negative row means the task belongs to no file of this batch, so nothing is updated.
    const int row = batch_->RowOfTask(info.TaskIndex);
    if (row < 0)
        return;
    TFileState& f = files_[static_cast<size_t>(row)];
    if (f.Done)
        return;
    // The first progress of a file stamps its start if StartAnotherFile or a termination has not
    // done so already.
    if (!f.Running) {
        f.Running = true;
        if (f.Started == Clock::time_point{})
            f.Started = Clock::now();
    }
    f.Progress.CurrentUs = info.CurrentDuration;
    f.Progress.Bytes = info.CurrentSize;
    f.Progress.ElapsedSec = SecondsSince(f.Started);
    // The set-up's expected duration wins; the engine's total only fills it when the set-up had
    // none.
    if (f.Progress.ExpectedUs <= 0 && info.TotalDuration > 0)
        f.Progress.ExpectedUs = info.TotalDuration;
    // Progress without a file index is not drawn as a file line.
    if (info.FileIndex >= 0)
        display_.Update(info.TaskIndex, Label(row), f.Progress);
}

void TConverter::OnTerminated(const TTerminateInfo& info) {
    const int row = batch_->RowOfTask(info.TaskIndex);
    if (row < 0)
        return;
    // The file's progress line goes first, so its report is not drawn over a stale bar.
    display_.Remove(info.TaskIndex);
    // The engine starts the next waiting task as this one ends.
    if (nextToStart_ < tasks_) {
        const int next = batch_->RowOfTask(nextToStart_++);
        if (next >= 0)
            files_[static_cast<size_t>(next)].Started = Clock::now();
    }
    // Finished without failure is Converted, a failure is Failed with the engine's message or a
    // generic one, and anything else, such as a cancelled task, is Stopped.
    if (info.Finished && !info.Failed)
        Report(row, TFileStatus::Converted, "", info.SourceChanged);
    else if (info.Failed)
        Report(row, TFileStatus::Failed, info.ErrorMessage.empty() ? "conversion failed" : info.ErrorMessage,
               info.SourceChanged);
    else
        Report(row, TFileStatus::Stopped, "", info.SourceChanged);
}

void TConverter::StartAnotherFile(TFFmpegEngine& engine, TAutoJobs& autoJobs) {
    // The rule decides from the process's CPU use and the running and waiting counts. The engine
    // may still refuse, and only a start the engine made raises autoRunning_ and stamps the next
    // file.
    if (!autoJobs.StartAnother(ProcessCpuSample(), engine.RunningTaskCount(), engine.WaitingTaskCount()))
        return;
    if (!engine.StartAnotherTask())
        return;
    ++autoRunning_;
    if (nextToStart_ < tasks_) {
        const int row = batch_->RowOfTask(nextToStart_++);
        if (row >= 0)
            files_[static_cast<size_t>(row)].Started = Clock::now();
    }
}

// Loops until a termination with a negative task index arrives, which ends the whole round. Each
// pass serves the dispatcher for up to 50 ms, so calls the engine sends to this thread, including
// progress, run here.
void TConverter::WaitForRun(TFFmpegEngine& engine, TAutoJobs* autoJobs) {
    bool stopping = false;
    for (bool ended = false; !ended;) {
        CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(50));
        std::deque<TTerminateInfo> batch;
        {
            std::lock_guard<std::mutex> lock(terminatedLock_);
            // Swapping under the lock keeps Report's printing and probing out of the lock, so the
            // engine can keep queuing terminations meanwhile.
            batch.swap(terminated_);
        }
        for (const TTerminateInfo& t : batch) {
            if (t.TaskIndex < 0)
                ended = true;
            else
                OnTerminated(t);
        }
        // No more files are started once a stop began, or after the round ended.
        if (autoJobs && !ended && !stopping)
            StartAnotherFile(engine, *autoJobs);
        // stopping makes the stop happen once; the loop still runs on so the remaining
        // terminations are reported as stopped.
        if (!stopping && InterruptSignal::Caught()) {
            stopping = true;
            if (!o_.Quiet)
                Error("stopping: the files being written are closed properly");
            // Waits for the workers while serving their calls to this thread.
            engine.Stop(true);
        }
    }
}

std::optional<int> TConverter::ChooseProfile(const TGlobalObject& global, const IniFile& settings,
                                             int& code) {
    std::error_code ec;
    // Without the profile data nothing can be built, which counts as a run failure, not a usage
    // error.
    if (!fs::is_regular_file(global.FormatFile(), ec)) {
        Error("the profile data file is missing: " + global.FormatFile());
        return kExitSomeFailed;
    }
    std::vector<std::string> unusable;
    code = CheckedFormatCode(settings, unusable);
    // The stored code's problems matter only when no --profile replaces it.
    if (o_.Profile.empty())
        for (const std::string& m : unusable)
            Warn(m);
    std::string problem;
    // An unknown --profile is a usage error, and code keeps the resolved value on success.
    if (!o_.Profile.empty() && !ResolveProfile(o_.Profile, code, problem)) {
        Error(problem);
        return kExitUsage;
    }
    if (o_.Profile.empty() && CatalogueProfileName(code).empty())
        Warn("the stored profile code " + std::to_string(code) +
             " names no profile; its settings and the builder's defaults are used (see --profile)");
    if (const std::string need = DevicePlaybackWarning(code); !need.empty())
        Warn(need);
    return std::nullopt;
}

std::optional<int> TConverter::ChooseProfileValues(const IniFile& formatFile, const IniFile& settings,
                                                   int code, TProfileValues& values) {
    std::vector<std::string> warnings;
    std::string problem;
    // Merges the profile's stored values, the settings, the --set choices and the zoom into
    // values. Any warnings are shown only after the encoder check passes.
    if (!BuildRunChoices(formatFile, settings, code, o_.Sets, o_.Zoom, messages_, values, warnings,
                         problem)) {
        Error(problem);
        return kExitUsage;
    }
    // Refused before any file is opened, rather than failing on every file at the encoder.
    if (const std::string why = MissingEncoderOfChoices(values); !why.empty()) {
        Error("profile " + std::to_string(code) + " (" + CatalogueProfileName(code) + ") " + why);
        return kExitUsage;
    }
    for (const std::string& w : warnings)
        Warn(w);
    return std::nullopt;
}

std::optional<int> TConverter::CheckWatermarkImage() {
    if (o_.Record.WatermarkImageFile.empty())
        return std::nullopt;
    try {
        // Decoding once up front turns an unreadable image into one usage error instead of one
        // failure per file.
        DecodeWatermarkImage(o_.Record.WatermarkImageFile);
    } catch (const std::exception& e) {
        Error(e.what());
        return kExitUsage;
    }
    return std::nullopt;
}

std::optional<int> TConverter::LoadEngine(TFFmpegEngine& engine, const IniFile& settings) {
    // The libraries are looked for in a LibAV folder beside the program; without them nothing can
    // run.
    if (!engine.LoadAVLib(ProgramFolder() + "LibAV")) {
        Error(engine.LastErrMsg());
        return kExitSomeFailed;
    }
    engine.SetTriggerEventInMainThread(true);
    // A --priority given on the command line wins over the stored priority setting.
    ApplyPrioritySetting(engine, o_.Priority ? *o_.Priority
                                             : settings.ReadInteger(settings::kSection, settings::kPriority,
                                                                    settings::kPriorityDefault));
    if (!o_.LogLevel.empty()) {
        FFLogger().SetLogLevelByName(o_.LogLevel);
        // Engine log lines are printed through the display, with trailing CR and LF removed and
        // empty lines dropped, so they do not break the progress line.
        FFLogger().SetOnLog([this](void*, uint32_t, TLogLevel, const std::string& msg) {
            std::string line = msg;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (!line.empty())
                display_.Print(stderr, line);
        });
    }
    return std::nullopt;
}

void TConverter::PrepareRecords() {
    // Each record starts as a copy of the command line's editing, then gets its own source, stamp
    // and batch index.
    records_.assign(o_.Files.size(), o_.Record);
    files_.assign(o_.Files.size(), TFileState{});
    bool anyText = false;
    for (size_t i = 0; i < o_.Files.size(); ++i) {
        records_[i].SourceFile = o_.Files[i];
        records_[i].SourceStamp = FileStampOf(o_.Files[i]);
        records_[i].BatchIndex = static_cast<int32_t>(i);
        anyText = anyText || !records_[i].WatermarkText.empty();
    }
    // A Qt GUI application is made only when a text watermark is asked for. Whether a log level
    // was given is passed on to QuietQtMessages first.
    if (anyText) {
        QuietQtMessages(!o_.LogLevel.empty());
        EnsureGuiApplication();
    }
}

void TConverter::BuildTasks(TBatchRun& batch, TFFmpegEngine& engine, const TBatchProfile& profile, size_t first,
                            size_t count) {
    // first 8 and count 4 give rows 8 to 11.
    std::vector<int> rows(count);
    for (size_t i = 0; i < count; ++i)
        rows[i] = static_cast<int>(first + i);
    const std::vector<TBatchFileResult> results = batch.Build(engine, rows, profile);
    for (const TBatchFileResult& r : results) {
        files_[static_cast<size_t>(r.Row)].Setup = r;
        files_[static_cast<size_t>(r.Row)].Progress.ExpectedUs = r.ExpectedDuration;
        // A file whose set-up failed has no task and is reported now, so it is never waited for.
        if (r.TaskIndex < 0)
            Report(r.Row, TFileStatus::Failed, r.Error);
    }
}

void TConverter::RunTasks(TBatchRun& batch, TFFmpegEngine& engine, int jobs, TAutoJobs& autoJobs) {
    // No tasks, for example when every file of the round failed set-up, means nothing to start or
    // wait for.
    tasks_ = engine.TasksCount();
    if (tasks_ <= 0)
        return;
    engine.OnProgress = [this](TCustomFFmpegEngine*, TProgressInfo* info) {
        if (info)
            OnProgress(*info);
    };
    engine.OnTerminate = [this](TCustomFFmpegEngine*, const TTerminateInfo& info) {
        std::lock_guard<std::mutex> lock(terminatedLock_);
        terminated_.push_back(info);
    };
    engine.OnCustomHook = [&batch](TCustomFFmpegEngine*, THookInfo* info) { batch.CustomHook(info); };

    // Automatic mode begins with one file (or as many as the round before reached); the rule
    // adds more while cores stay idle.
    const bool automatic = jobs == kJobsAutomatic;
    // With jobs 4 and 2 tasks, nextToStart_ becomes 2 and both files are stamped as started now.
    const int first = automatic ? autoRunning_ : jobs;
    const auto now = Clock::now();
    nextToStart_ = std::min(first, tasks_);
    for (int k = 0; k < nextToStart_; ++k)
        files_[static_cast<size_t>(batch.RowOfTask(k))].Started = now;
    // Gives the automatic rule a fresh CPU baseline before the round starts, so the round before
    // does not count.
    autoJobs.Changed(ProcessCpuSample());
    engine.StartTask(first);
    WaitForRun(engine, automatic ? &autoJobs : nullptr);
    // The callbacks are cleared so none fires into this converter once the round's wait has
    // returned.
    engine.OnProgress = nullptr;
    engine.OnTerminate = nullptr;
    engine.OnCustomHook = nullptr;
}

int TConverter::Summarise() {
    if (!o_.Quiet && !o_.Json && files_.size() > 1) {
        // Failed here counts every file not converted, stopped ones included.
        const int failed = static_cast<int>(files_.size()) - converted_;
        Error(std::to_string(converted_) + " of " + std::to_string(files_.size()) + " files converted" +
              (failed > 0 ? ", " + std::to_string(failed) + " not" : std::string()));
    }
    // An interrupt's own exit status wins over the count.
    if (InterruptSignal::Caught())
        return InterruptSignal::ExitStatus();
    return converted_ == static_cast<int>(files_.size()) ? kExitConverted : kExitSomeFailed;
}

int TConverter::Run() {
    TGlobalObject global;
    global.InitDefaults();
    const IniFile settings(global.SettingsFile());
    const IniFile formatFile(global.FormatFile());
    int code = 0;
    if (const auto exit = ChooseProfile(global, settings, code))
        return *exit;
    TProfileValues values;
    if (const auto exit = ChooseProfileValues(formatFile, settings, code, values))
        return *exit;
    const TProfileSettings choices(values);
    if (const auto exit = CheckWatermarkImage())
        return *exit;

    std::vector<std::string> unusable;
    // An --output-dir wins over the stored folder; the stored one is checked and its problems are
    // shown as warnings.
    const std::string outputDir = o_.OutputDir ? *o_.OutputDir : CheckedOutputDir(settings, unusable);
    for (const std::string& m : unusable)
        Warn(m);
    // A folder that cannot be made fails every file with the reason (see OutputName below).
    std::string outputDirError;
    // The error is kept rather than returned, so the run still goes on and each file fails with
    // the reason.
    EnsureOutputFolder(outputDir, outputDirError);

    TFFmpegEngine engine;
    if (const auto exit = LoadEngine(engine, settings))
        return *exit;
    PrepareRecords();

    // The batch reads records by row; a row outside the list yields null.
    TBatchRun batch([this](int row) -> TlvFilesRecord* {
        return row >= 0 && row < static_cast<int>(records_.size()) ? &records_[static_cast<size_t>(row)]
                                                                   : nullptr;
    });
    batch_ = &batch;
    TBatchProfile profile;
    profile.Code = code;
    profile.FormatFile = &formatFile;
    profile.Choices = &choices;
    profile.Messages = &messages_;
    profile.OutputName = [&](const std::string& source, const std::string& suffix) {
        if (!outputDirError.empty())
            throw std::runtime_error(outputDirError);
        // Names already reserved by this batch are skipped, so two sources with the same name in
        // one run do not share an output.
        return FirstFreeOutputName(outputDir, source, suffix, batch.ReservedOutputs());
    };
    profile.ExtraInputOptions = JoinLines(o_.InputOptions);
    // The stored preferences first: an --option of this run wins over them.
    std::vector<std::string> outputOptions = o_.OutputOptions;
    if (const std::string stored = StoredOutputOptions(settings); !stored.empty())
        outputOptions.insert(outputOptions.begin(), stored);
    profile.ExtraOutputOptions = JoinLines(outputOptions);
    // A signal during the set-up ends it before the next file, and nothing is started.
    profile.StopRequested = [] { return InterruptSignal::Caught() != 0; };

    InterruptSignal signals;
    // A round of files is set up, then run, then the next: a queue of any length holds only a
    // round's tasks, and the first output starts as soon as its round is set up.
    const int jobs = JobsToRun(o_, settings);
    TAutoJobs autoJobs(UsableCoreCount());
    // The first round may be sized differently from the rest, which FilesSetUpPerRound is told
    // through its last argument.
    size_t round = static_cast<size_t>(FilesSetUpPerRound(jobs, autoJobs.Cores(), true));
    for (size_t first = 0; first < o_.Files.size() && !InterruptSignal::Caught(); first += round) {
        if (first > 0)
            round = static_cast<size_t>(FilesSetUpPerRound(jobs, autoJobs.Cores(), false));
        // The last round takes only the files left: 10 files in rounds of 4 give 4, 4 and 2.
        BuildTasks(batch, engine, profile, first, std::min(round, o_.Files.size() - first));
        if (!InterruptSignal::Caught())
            RunTasks(batch, engine, jobs, autoJobs);
    }
    // Files of the rounds a stop left unreached were never started, as the waiting ones of the
    // last round.
    if (InterruptSignal::Caught())
        for (size_t row = 0; row < files_.size(); ++row)
            if (!files_[row].Done)
                Report(static_cast<int>(row), TFileStatus::Stopped, "");
    // Cleared before returning, since the batch it points to is about to go.
    batch_ = nullptr;
    // The log hook captures this converter, so it is removed before the converter can go.
    if (!o_.LogLevel.empty())
        FFLogger().SetOnLog(nullptr);
    return Summarise();
}

} // namespace

// One converter per run, since its records and counts belong to a single set of options.
int RunConverter(const TCliOptions& options) {
    TConverter converter(options);
    return converter.Run();
}

} // namespace kavlo::cli
