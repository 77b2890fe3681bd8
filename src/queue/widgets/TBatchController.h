#pragma once
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Bitmap24.h"
#include "engine/TFFmpegEngine.h"
#include "profiles/IUserMessages.h"
#include "queue/BatchTexts.h"
#include "queue/TAutoJobs.h"
#include "queue/TBatchFraction.h"
#include "queue/TBatchRun.h"
#include "queue/widgets/TBatchSetup.h"
#include "update/TNewsItem.h"

class QWidget;

namespace kavlo::queue {

class TFileListView;
class TfrmProgress;

// The batch run of the main window: Start turns the checked rows of the list into engine tasks
// (the same set-up the batch converter uses), runs as many at once as the "ParallelJobs"
// preference says (one, two, or automatic: more while cores stay idle), shows each file's
// progress in its row and the first running file in the progress window, handles pause, resume
// and stop of every running file, reports every file that failed, and at the end opens the
// output folder and powers the computer off when the progress window asks for it. The engine's
// four events are bound while a batch runs.
class TBatchController : public QObject {
    Q_OBJECT
public:
    TBatchController(TFFmpegEngine& engine, TFileListView& list, std::string settingsFile,
                     IUserMessages& messages, QWidget* parent);
    ~TBatchController() override;

    // The profile data the options are built from (the installed format file by default).
    void SetFormatFile(std::string formatFile) { formatFile_ = std::move(formatFile); }
    // Runs first at Start: the window commits its frame-size box and stops the preview player.
    void SetBeforeStart(std::function<void()> fn) { beforeStart_ = std::move(fn); }
    // Also handed each encoded picture (the preview panel keeps it for its own use).
    void SetPreviewSink(std::function<void(const TPreviewInfo&)> fn) { previewSink_ = std::move(fn); }
    void SetNewsItems(const QList<update::TNewsItem>& items);
    // The program's title and the feed version, sent along when a news link is opened.
    void SetNewsQuery(const QString& query);

    // From Start (its set-up included) to the batch's end.
    bool Running() const { return running_; }
    // Start's set-up is opening the files on its thread: the tasks do not exist yet.
    bool SettingUp() const { return setup_ != nullptr; }
    // Files at once of the batch running or last run: 1..64, or 0 for automatic.
    int ParallelJobs() const { return parallelJobs_; }
    bool Paused() const { return paused_; }
    const TBatchRun& Batch() const { return batch_; }
    const std::vector<int>& TaskRows() const { return batch_.TaskRows(); }
    // The latest encoded picture handed over by the conversion (main thread).
    const Bitmap24& LastConversionFrame();
    // The file a row's last batch wrote, when that row converted completely; empty otherwise (for
    // the row menu's "Open containing folder" and "Play").
    std::string FinishedOutput(int row) const;
    // Created on the first Start and kept.
    TfrmProgress* ProgressWindow();

    // The engine's events. Progress is handled on the main thread (a conversion thread's report
    // is posted there without waiting); terminations, hooks and pictures may arrive on any thread.
    void MorvexProgress(TProgressInfo* info);
    void MorvexTerminate(const TTerminateInfo& info);
    void MorvexCustomHook(THookInfo* info);
    void MorvexPreviewBitmap(const TPreviewInfo& info);

public slots:
    // Start: the no-checked-row warning, then the batch is running (runningChanged) while its
    // files are opened and its tasks built on a thread of its own; the progress window and the
    // conversion follow when that is done. Returns at once.
    void btnStartClick();
    // Pause during the set-up: the files start held.
    void btnPauseClick();
    void btnResumeClick();
    // Stops the batch and waits for it while the windows keep painting. During the set-up no
    // file starts and the rows stay as they were.
    void btnStopClick();

signals:
    // A batch started (true) or ended (false): the window disables Add, Remove, Clear and Start
    // and enables its hidden Stop, Pause and Resume while it runs.
    void runningChanged(bool running);
    // Pause (true) or Resume (false) from either window: Pause and Resume swap their states.
    void pausedChanged(bool paused);
    // The batch ended: files converted, failed (set-up included) and stopped.
    void batchFinished(int converted, int failed, int stopped);

private:
    // What the controller remembers of one file of the batch.
    struct TFileRun {
        int Row = -1;
        std::string Source;
        std::string Output;
        int64_t ExpectedUs = -1;
        // The file claims a longer length than its data holds: its times go by what it holds.
        bool HeldShorter = false;
        std::string LastPercent;
        QElapsedTimer Clock;
        qint64 PausedBefore = 0; // the batch's paused time when this file's clock started
        int64_t MeasuredFromUs = 0; // where the file stood when its clock started
        double Done = 0;         // share of the file converted, 1 once it ended however it ended
        bool Started = false;    // it reported progress
        bool Ended = false;      // a report posted before the end arrives late: it is ignored
    };

    bool LoadLibraries();
    // Start's set-up has ended (id: which one): the rows, the failures and the run, or the end
    // of a set-up that was stopped or refused.
    void SetupEnded(int id);
    void StartConversion(const TBatchSetup& setup);
    void EndStoppedSetup(const TBatchSetup& setup);
    void BindEngine();
    void UnbindEngine();
    void SetRunning(bool running);
    void DrainTerminations();
    // Moves a picture the conversion left into lastFrame_ and hands it to the preview sink.
    void TakeConversionFrame();
    void TaskEnded(const TTerminateInfo& info);
    void EndOfBatch();
    void AfterBatch();
    void ReportFailure(int row, const std::string& source, const std::string& reason);
    QString RemainingFor(int taskIndex, const TProgressInfo& info);
    // The running file of the lowest index: the one the progress window follows; -1 for none.
    int FirstRunningTask() const;
    // Automatic mode: asks the rule whether another file starts now.
    void PollAutoJobs();

    TFFmpegEngine& engine_;
    TFileListView& list_;
    std::string settingsFile_;
    std::string formatFile_;
    IUserMessages& messages_;
    QWidget* parentWindow_;
    QPointer<TfrmProgress> progress_;
    QList<update::TNewsItem> news_;
    QString newsQuery_;
    std::function<void()> beforeStart_;
    std::function<void(const TPreviewInfo&)> previewSink_;

    // The records the batch's tasks convert with, row -> record: the conversion threads read
    // these, never the list, which may grow while they run.
    std::map<int, TlvFilesRecord> batchRecords_;
    TBatchRun batch_;
    std::unique_ptr<TBatchSetup> setup_;
    int setupId_ = 0;
    bool waitingForSetup_ = false; // a Stop waits for the set-up and ends it itself
    std::vector<TFileRun> tasks_;  // by task index
    TBatchFraction fraction_;      // what the task bar shows
    int taskCount_ = 0;
    int converted_ = 0;
    int stopped_ = 0;
    std::vector<TBatchFailure> failures_;
    bool folderFailureSaid_ = false; // the output folder could not be shown, and the user was told
    std::map<std::string, std::string> finishedOutputs_; // source file -> output of the last batch
    bool lastFinished_ = false;
    bool librariesLoaded_ = false;
    bool running_ = false;
    bool paused_ = false;
    QElapsedTimer pausedSince_;
    qint64 pausedMs_ = 0; // time the batch has spent paused, so speeds leave it out
    bool stopping_ = false;
    bool stopRequested_ = false;
    bool engineBound_ = false; // the handlers are the batch's, until the batch ends
    bool triggerInMainThreadBefore_ = true;
    Bitmap24 lastFrame_;
    int parallelJobs_ = 1;
    TAutoJobs autoJobs_{1};
    QTimer autoTimer_;
    // The task whose pictures the progress window shows (-1: the first to send one), set on the
    // main thread and read by the conversion threads.
    std::atomic<int> shownTask_{-1};
    // A conversion thread copies its picture here and goes on; the main thread swaps it into
    // lastFrame_ when it draws. Waiting for the main thread instead held the conversion up by
    // the window's scheduling delay, ten times a second.
    std::mutex frameLock_;
    Bitmap24 incomingFrame_;
    TPreviewInfo incomingInfo_;
    bool frameWaiting_ = false;

    std::mutex terminatedLock_;
    std::deque<TTerminateInfo> terminated_;
};

} // namespace kavlo::queue
