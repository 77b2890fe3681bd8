#include "queue/widgets/TBatchController.h"

#include <QThread>
#include <QWidget>

#include <filesystem>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "player/widgets/Snapshots.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileNames.h"
#include "profiles/SettingChecks.h"
#include "profiles/TParameterPanel.h"
#include "profiles/TProfileSettings.h"
#include "queue/ParallelJobs.h"
#include "queue/widgets/DesktopSignals.h"
#include "queue/widgets/ShutDown.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/DesktopOpener.h"

namespace kavlo::queue {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A settings section's values as they are now.
TProfileValues SectionValues(const IniFile& settings, const std::string& section) {
    TProfileValues values;
    for (const std::string& key : settings.ReadSection(section))
        values.emplace_back(key, settings.ReadString(section, key, ""));
    return values;
}

} // namespace

TBatchController::TBatchController(TFFmpegEngine& engine, TFileListView& list, std::string settingsFile,
                                   IUserMessages& messages, QWidget* parent)
    : QObject(parent), engine_(engine), list_(list), settingsFile_(std::move(settingsFile)),
      formatFile_(DefaultDataFile(kFormatFileName)), messages_(messages), parentWindow_(parent),
      batch_(TBatchRun::RecordsIn(batchRecords_)) {
    // Often enough that a start follows the rule's window closely; the rule itself is cheap.
    autoTimer_.setInterval(100);
    connect(&autoTimer_, &QTimer::timeout, this, &TBatchController::PollAutoJobs);
}

TBatchController::~TBatchController() {
    if (setup_) {
        // Cancelled and joined; the tasks it built go with it. Nothing is emitted from here.
        setup_.reset();
        engine_.ClearTasks();
        running_ = false;
    }
    if (running_) {
        stopping_ = true;
        engine_.Stop(true);
    }
    UnbindEngine();
}

TfrmProgress* TBatchController::ProgressWindow() {
    if (!progress_) {
        progress_ = new TfrmProgress(settingsFile_, messages_, parentWindow_);
        progress_->SetNewsItems(news_);
        progress_->SetNewsQuery(newsQuery_);
        progress_->SetFrameSource([this]() -> const Bitmap24* {
            TakeConversionFrame();
            return lastFrame_.Empty() ? nullptr : &lastFrame_;
        });
        progress_->SetStopHandler([this] { btnStopClick(); });
        connect(progress_, &TfrmProgress::pauseRequested, this, &TBatchController::btnPauseClick);
        connect(progress_, &TfrmProgress::resumeRequested, this, &TBatchController::btnResumeClick);
    }
    return progress_;
}

std::string TBatchController::FinishedOutput(int row) const {
    // Looked up by the row's file, since rows move when the list is sorted or shortened.
    const TlvFilesRecord* record = list_.List().Record(row);
    if (!record)
        return {};
    const auto it = finishedOutputs_.find(record->SourceFile);
    return it == finishedOutputs_.end() ? std::string() : it->second;
}

void TBatchController::SetNewsItems(const QList<update::TNewsItem>& items) {
    news_ = items;
    if (progress_)
        progress_->SetNewsItems(items);
}

void TBatchController::SetNewsQuery(const QString& query) {
    newsQuery_ = query;
    if (progress_)
        progress_->SetNewsQuery(query);
}

bool TBatchController::LoadLibraries() {
    if (librariesLoaded_)
        return true;
    librariesLoaded_ = engine_.LoadAVLib(ProgramFolder() + "LibAV");
    if (!librariesLoaded_)
        messages_.MessageBox(engine_.LastErrMsg(), "Error", TMsgButtons::mbOK, TMsgIcon::miError);
    return librariesLoaded_;
}

void TBatchController::btnStartClick() {
    if (running_)
        return;
    if (beforeStart_)
        beforeStart_();
    IniFile settings(settingsFile_);
    ApplyPrioritySetting(
        engine_, settings.ReadInteger(settings::kSection, settings::kPriority, settings::kPriorityDefault));
    const std::vector<int> checked = list_.CheckedRows();
    if (checked.empty()) {
        messages_.MessageBox("Please select a file by clicking the check box!", "Warning", TMsgButtons::mbOK,
                             TMsgIcon::miWarning);
        return;
    }
    if (!LoadLibraries())
        return;

    TBatchSetup::TRequest request;
    request.Rows = checked;
    for (int row : checked)
        if (const TlvFilesRecord* record = list_.Record(row))
            request.Records.emplace(row, *record);
    request.SettingsFile = settingsFile_;
    request.FormatFile = formatFile_;
    std::vector<std::string> unusable;
    request.Code = CheckedFormatCode(settings, unusable);
    // A profile the panel never showed has no section yet: it converts with its defaults, as in
    // the batch converter, instead of with no video settings at all. The choices are taken now,
    // so a change in the panel while the files are opened waits for the next batch.
    const std::string section = FormatSectionName(request.Code);
    const bool stored = settings.SectionExists(section);
    const TProfileValues own = ProfileDefaultValues(IniFile(formatFile_), request.Code, stored ? nullptr : &messages_);
    request.Choices = stored ? CheckedChoices(SectionValues(settings, section), own, unusable) : own;
    // Settings that cannot be used are named once, never silently obeyed.
    if (!unusable.empty()) {
        std::string text = "Some settings could not be used:";
        for (const std::string& line : unusable)
            text += "\n" + line;
        messages_.MessageBox(text, "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
    }

    // A late report of the last batch finds no task of this one, which has none until its set-up ends.
    batch_.Clear();
    tasks_.clear();
    taskCount_ = 0;
    failures_.clear();
    finishedOutputs_.clear();
    converted_ = stopped_ = 0;
    lastFinished_ = stopRequested_ = false;
    pausedMs_ = 0;
    lastFrame_ = Bitmap24();
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        frameWaiting_ = false;
    }
    // Bound before the set-up so that whoever watches runningChanged finds the batch's handlers;
    // no task exists yet to raise an event.
    BindEngine();
    paused_ = false;
    // Running from here on: the list and its records stay as they are until the batch ends.
    SetRunning(true);
    const int id = ++setupId_;
    setup_ = std::make_unique<TBatchSetup>(engine_, std::move(request), messages_, this,
                                           [this, id] { SetupEnded(id); });
}

void TBatchController::SetupEnded(int id) {
    if (!setup_ || id != setupId_ || waitingForSetup_)
        return;
    // Posted right before the thread ends: this wait is at most a moment.
    setup_->Wait(false);
    const std::unique_ptr<TBatchSetup> setup = std::move(setup_);
    if (setup->Cancelled()) {
        EndStoppedSetup(*setup);
        return;
    }
    if (!setup->Error().empty()) {
        // The builder refused the profile's values: the set-up ends here, as a whole.
        batch_.Clear();
        engine_.ClearTasks();
        UnbindEngine();
        paused_ = false;
        SetRunning(false);
        messages_.MessageBox(setup->Error() + ".", "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
        return;
    }
    StartConversion(*setup);
}

void TBatchController::StartConversion(const TBatchSetup& setup) {
    batch_.SetTaskRows(setup.TaskRows());
    batchRecords_ = setup.Records();
    taskCount_ = engine_.TasksCount();
    tasks_.assign(static_cast<size_t>(taskCount_), TFileRun{});
    fraction_.Reset(taskCount_);
    shownTask_ = -1;
    for (const TBatchFileResult& r : setup.Results()) {
        TlvFilesRecord* record = list_.Record(r.Row);
        // The zoom mode the options were built with, which the set-up noted in its copy.
        if (const TlvFilesRecord* used = setup.Record(r.Row); record && used)
            record->ZoomMode = used->ZoomMode;
        const std::string source = record ? record->SourceFile : std::string();
        if (r.TaskIndex < 0) {
            ReportFailure(r.Row, source, r.Error);
            continue;
        }
        TFileRun& run = tasks_[static_cast<size_t>(r.TaskIndex)];
        run.Row = r.Row;
        run.Source = source;
        run.Output = r.OutputFile;
        run.ExpectedUs = r.ExpectedDuration;
        // What Add found the data to hold, not the length the damaged file claims, sets the
        // file's share of the batch's time left.
        if (r.Row >= 0 && r.Row < list_.Count()) {
            const TFileListRow& listed = list_.List().Row(r.Row);
            if (listed.ClaimedUs > 0 && listed.DurationUs > 0) {
                const int64_t held =
                    std::max<int64_t>(listed.DurationUs - std::max<int64_t>(record ? record->TrimStart : 0, 0), 0);
                run.HeldShorter = true;
                run.ExpectedUs = run.ExpectedUs < 0 ? held : std::min(run.ExpectedUs, held);
            }
        }
        run.LastPercent = PercentText(0);
        list_.SetRowProgress(r.Row, Q(run.LastPercent), TRowState::Waiting);
    }
    if (taskCount_ == 0) {
        engine_.ClearTasks();
        UnbindEngine();
        paused_ = false;
        SetRunning(false);
        messages_.MessageBox(BatchSummaryText(0, failures_), "Warning", TMsgButtons::mbOK,
                             TMsgIcon::miWarning);
        emit batchFinished(0, static_cast<int>(failures_.size()), 0);
        return;
    }

    TfrmProgress* window = ProgressWindow();
    window->show();
    if (!failures_.empty())
        window->ShowFailure(Q(failures_.back().File), Q(failures_.back().Reason));
    const IniFile settings(settingsFile_);
    parallelJobs_ = StoredParallelJobs(settings);
    const bool automatic = parallelJobs_ == settings::kParallelJobsAutomatic;
    engine_.StartTask(automatic ? 1 : parallelJobs_);
    if (paused_) {
        // Pause was pressed while the files were being opened: they start held.
        engine_.Pause();
        window->SetPaused(true);
    }
    if (automatic) {
        autoJobs_ = TAutoJobs(UsableCoreCount());
        autoJobs_.Changed(ProcessCpuSample());
        autoTimer_.start();
    }
}

// Stopped before anything started: no task runs, the rows keep what they showed, and every
// checked file counts as stopped.
void TBatchController::EndStoppedSetup(const TBatchSetup& setup) {
    engine_.ClearTasks();
    batch_.Clear();
    tasks_.clear();
    taskCount_ = 0;
    UnbindEngine();
    paused_ = false;
    SetRunning(false);
    emit batchFinished(0, 0, static_cast<int>(setup.Rows().size()));
}

void TBatchController::PollAutoJobs() {
    if (!running_ || paused_ || stopping_ || stopRequested_)
        return;
    if (autoJobs_.StartAnother(ProcessCpuSample(), engine_.RunningTaskCount(), engine_.WaitingTaskCount()))
        engine_.StartAnotherTask();
}

int TBatchController::FirstRunningTask() const {
    for (size_t k = 0; k < tasks_.size(); ++k)
        if (tasks_[k].Started && !tasks_[k].Ended)
            return static_cast<int>(k);
    return -1;
}

void TBatchController::BindEngine() {
    engineBound_ = true;
    engine_.SetPreviewBitmap(true);
    // The events come on the conversion threads, which hand them over and go on converting.
    triggerInMainThreadBefore_ = engine_.TriggerEventInMainThread();
    engine_.SetTriggerEventInMainThread(false);
    engine_.OnProgress = [this](TCustomFFmpegEngine*, TProgressInfo* info) {
        if (!info)
            return;
        if (QThread::currentThread() == thread()) {
            MorvexProgress(info);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, copy = *info]() mutable { MorvexProgress(&copy); }, Qt::QueuedConnection);
    };
    engine_.OnTerminate = [this](TCustomFFmpegEngine*, const TTerminateInfo& info) { MorvexTerminate(info); };
    engine_.OnCustomHook = [this](TCustomFFmpegEngine*, THookInfo* info) { MorvexCustomHook(info); };
    engine_.OnPreviewBitmap = [this](TCustomFFmpegEngine*, const TPreviewInfo& info) {
        MorvexPreviewBitmap(info);
    };
}

void TBatchController::UnbindEngine() {
    if (!engineBound_)
        return;
    engineBound_ = false;
    engine_.SetTriggerEventInMainThread(triggerInMainThreadBefore_);
    engine_.OnProgress = nullptr;
    engine_.OnTerminate = nullptr;
    engine_.OnCustomHook = nullptr;
    engine_.OnPreviewBitmap = nullptr;
}

void TBatchController::SetRunning(bool running) {
    if (running_ == running)
        return;
    running_ = running;
    list_.SetRowsPinned(running);
    emit runningChanged(running);
}

QString TBatchController::RemainingFor(int taskIndex, const TProgressInfo& info) {
    TFileRun& run = tasks_[static_cast<size_t>(taskIndex)];
    const QString estimating = info.TotalDuration > 0 ? tr("Time left: estimating…") : QString();
    // The speed is measured from the first converted picture on: opening the file and filling
    // the encoder's look-ahead would otherwise pass for a crawl.
    if (!run.Clock.isValid()) {
        if (info.CurrentDuration <= 0)
            return estimating;
        run.Clock.start();
        run.PausedBefore = pausedMs_;
        run.MeasuredFromUs = info.CurrentDuration;
    }
    const double elapsed = static_cast<double>(run.Clock.elapsed() - (pausedMs_ - run.PausedBefore)) / 1000.0;
    const int64_t file = RemainingSeconds(info.CurrentDuration, info.TotalDuration, elapsed, run.MeasuredFromUs);
    if (file < 0)
        return estimating;
    // The rest of the files after this one at its speed, shared by the files running together.
    int64_t waitingUs = 0;
    int together = 0;
    for (size_t k = 0; k < tasks_.size(); ++k) {
        const TFileRun& other = tasks_[k];
        together += other.Started && !other.Ended ? 1 : 0;
        if (k > static_cast<size_t>(taskIndex))
            waitingUs += static_cast<int64_t>(static_cast<double>(std::max<int64_t>(other.ExpectedUs, 0)) *
                                              (1.0 - other.Done));
    }
    const int64_t rest = waitingUs > 0 ? RemainingSeconds(info.CurrentDuration, info.CurrentDuration + waitingUs,
                                                          elapsed, run.MeasuredFromUs)
                                       : 0;
    const int64_t batch = file + std::max<int64_t>(rest, 0) / std::max(together, 1);
    QString text = tr("Time left: %1").arg(Q(RemainingText(file)));
    if (batch > file)
        text += "\n" + tr("All files: %1").arg(Q(RemainingText(batch)));
    return text;
}

void TBatchController::MorvexProgress(TProgressInfo* info) {
    if (!info)
        return;
    const int row = batch_.RowOfTask(info->TaskIndex);
    if (row < 0 || info->TaskIndex >= static_cast<int>(tasks_.size()) ||
        tasks_[static_cast<size_t>(info->TaskIndex)].Ended)
        return;
    if (const TFileRun& r = tasks_[static_cast<size_t>(info->TaskIndex)];
        r.HeldShorter && r.ExpectedUs > 0 && (info->TotalDuration <= 0 || info->TotalDuration > r.ExpectedUs))
        info->TotalDuration = r.ExpectedUs;
    // A task that starts while the batch is paused waits like the one before it.
    if (paused_)
        engine_.Pause();
    const int percent = TaskProgressPercent(*info);
    TFileRun& run = tasks_[static_cast<size_t>(info->TaskIndex)];
    run.Started = true;
    const int shown = FirstRunningTask();
    shownTask_ = shown;
    run.Done = percent / 100.0;
    run.LastPercent = PercentText(percent);
    list_.SetRowProgress(row, Q(run.LastPercent), TRowState::Converting);
    ShowTaskbarProgress(fraction_.Report(info->TaskIndex, run.Done), true);
    // Files running together each fill their own row; the window follows the first of them.
    if (info->TaskIndex != shown)
        return;
    if (progress_)
        progress_->SetSourceFile(Q(run.Source));
    if (progress_)
        progress_->ShowTask(Q(SecondsText(info->CurrentDuration)), Q(SecondsText(info->TotalDuration)),
                            Q(SizeText(info->CurrentSize)), Q(TaskCountText(info->TaskIndex, taskCount_)),
                            Q(FileLabelText(run.Source)), percent, RemainingFor(info->TaskIndex, *info));
}

void TBatchController::MorvexTerminate(const TTerminateInfo& info) {
    {
        std::lock_guard<std::mutex> lock(terminatedLock_);
        terminated_.push_back(info);
    }
    QMetaObject::invokeMethod(this, &TBatchController::DrainTerminations, Qt::QueuedConnection);
}

void TBatchController::MorvexCustomHook(THookInfo* info) {
    batch_.CustomHook(info);
}

void TBatchController::MorvexPreviewBitmap(const TPreviewInfo& info) {
    if (!info.Bitmap || info.Bitmap->Empty())
        return;
    // Files running together: the pictures follow the file the progress window shows. This runs
    // on the conversion threads, so the choice comes from what the main thread last published.
    const int shown = shownTask_.load();
    if (shown >= 0 && info.TaskIndex != shown)
        return;
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        // The same size every time: the copy reuses the buffer the last swap left here.
        KeepConversionFrame(info, incomingFrame_);
        incomingInfo_ = info;
        frameWaiting_ = true;
    }
    if (QThread::currentThread() == thread())
        TakeConversionFrame();
}

void TBatchController::TakeConversionFrame() {
    TPreviewInfo info;
    {
        std::lock_guard<std::mutex> lock(frameLock_);
        if (!frameWaiting_)
            return;
        std::swap(incomingFrame_, lastFrame_);
        info = incomingInfo_;
        frameWaiting_ = false;
    }
    info.Bitmap = &lastFrame_;
    if (previewSink_)
        previewSink_(info);
}

const Bitmap24& TBatchController::LastConversionFrame() {
    TakeConversionFrame();
    return lastFrame_;
}

void TBatchController::DrainTerminations() {
    // While a stop waits for the workers the rows are left alone; the stop drains afterwards.
    if (stopping_)
        return;
    for (;;) {
        TTerminateInfo info;
        {
            std::lock_guard<std::mutex> lock(terminatedLock_);
            if (terminated_.empty())
                return;
            info = terminated_.front();
            terminated_.pop_front();
        }
        if (info.TaskIndex < 0)
            EndOfBatch();
        else
            TaskEnded(info);
    }
}

void TBatchController::ReportFailure(int row, const std::string& source, const std::string& reason) {
    // Named with the file wherever it is shown, and with what the user can do about it.
    const std::string why = FailureWithAdvice(reason);
    failures_.push_back({source, why});
    list_.SetRowProgress(row, tr("Failed"), TRowState::Failed, Q(why));
    if (progress_ && progress_->isVisible())
        progress_->ShowFailure(Q(source), Q(why));
}

void TBatchController::TaskEnded(const TTerminateInfo& info) {
    const int row = batch_.RowOfTask(info.TaskIndex);
    if (row < 0 || info.TaskIndex >= static_cast<int>(tasks_.size()))
        return;
    TFileRun& run = tasks_[static_cast<size_t>(info.TaskIndex)];
    const bool shown = info.TaskIndex == FirstRunningTask();
    run.Ended = true;
    run.Done = 1;
    fraction_.Finish(info.TaskIndex);
    shownTask_ = FirstRunningTask();
    if (info.Failed) {
        ReportFailure(row, run.Source, info.ErrorMessage);
    } else if (info.Finished) {
        ++converted_;
        finishedOutputs_[run.Source] = run.Output;
        // A source that changed under us converts what it holds now; the row says so.
        list_.SetRowProgress(row,
                             Q(PercentText(100) +
                               (info.SourceChanged ? std::string(" (") + kSourceChangedText + ")" : std::string())),
                             TRowState::Done, info.SourceChanged ? Q(kSourceChangedText) : QString());
        if (progress_ && shown)
            progress_->SetPercent(100);
        if (IsLastTask(info.TaskIndex, taskCount_))
            lastFinished_ = true;
    } else {
        // Stopped: the row keeps the percentage it reached.
        ++stopped_;
        list_.SetRowProgress(row, Q(run.LastPercent), TRowState::Idle);
    }
}

void TBatchController::EndOfBatch() {
    if (!running_)
        return;
    autoTimer_.stop();
    // Every delivery thread has handed over its record; join them before the tasks go.
    stopping_ = true;
    engine_.Stop(true);
    stopping_ = false;
    UnbindEngine();
    engine_.ClearTasks();
    // The last picture the conversion left, for the preview panel.
    TakeConversionFrame();
    paused_ = false;
    SetRunning(false);
    if (progress_)
        progress_->FinishBatch();
    // Terminations queued behind the end of the run (none normally) still reach their rows.
    DrainTerminations();
    ShowTaskbarProgress(0, false);
    const std::string summary = BatchSummaryText(converted_, failures_);
    NotifyDesktop(stopRequested_ ? tr("Conversion stopped") : tr("Conversion finished"),
                  Q(summary.substr(0, summary.find('\n'))));
    // The report comes first and the folder after it, so a folder that cannot be shown is said
    // after the batch's own news. A power-off must not wait for a box nobody is there to close:
    // then the report is left for last.
    const bool after = lastFinished_ && !stopRequested_ && progress_;
    const bool powerOff = after && progress_->ShutDownAfter();
    if (!failures_.empty() && !powerOff)
        messages_.MessageBox(summary, "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
    if (after)
        AfterBatch();
    if (!failures_.empty() && powerOff)
        messages_.MessageBox(summary, "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
    emit batchFinished(converted_, static_cast<int>(failures_.size()), stopped_);
}

void TBatchController::AfterBatch() {
    if (!progress_)
        return;
    if (progress_->OpenFolderAfter()) {
        const IniFile settings(settingsFile_);
        const std::string folder =
            settings.ReadString(settings::kSection, settings::kOutPutDir, DefaultOutputDir());
        // Without a file manager every batch would fail the same way: it is said once.
        if (!ui::OpenFolder(folder) && !folderFailureSaid_) {
            folderFailureSaid_ = true;
            messages_.MessageBox("The output folder " + folder +
                                     " could not be shown: no file manager answered. The converted files are there.",
                                 "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
        }
    }
    if (progress_->ShutDownAfter()) {
        std::string error;
        if (!ShutDownComputer(error))
            messages_.MessageBox(error + ".", "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
    }
}

void TBatchController::btnPauseClick() {
    if (!running_ || paused_)
        return;
    // While the files are opened the engine is the set-up's; the conversion starts held instead.
    if (!setup_)
        engine_.Pause();
    paused_ = true;
    pausedSince_.start();
    if (progress_)
        progress_->SetPaused(true);
    emit pausedChanged(true);
}

void TBatchController::btnResumeClick() {
    if (!running_ || !paused_)
        return;
    if (!setup_)
        engine_.Resume();
    paused_ = false;
    pausedMs_ += pausedSince_.elapsed();
    // The paused time looked idle: measure afresh once the files run again.
    autoJobs_.Changed(ProcessCpuSample());
    if (progress_)
        progress_->SetPaused(false);
    emit pausedChanged(false);
}

void TBatchController::btnStopClick() {
    if (setup_) {
        if (waitingForSetup_)
            return;
        stopRequested_ = true;
        // The file being opened is finished; no later one is, and a question waiting for an
        // answer is answered No.
        setup_->Cancel();
        waitingForSetup_ = true;
        setup_->Wait(true);
        waitingForSetup_ = false;
        SetupEnded(setupId_);
        return;
    }
    if (!running_ || stopping_)
        return;
    stopRequested_ = true;
    autoTimer_.stop();
    stopping_ = true;
    engine_.Stop(true);
    stopping_ = false;
    DrainTerminations();
}

} // namespace kavlo::queue
