#pragma once
#include "engine/TEngineRunState.h"
#include "engine/TFFmpegList.h"
#include "engine/THookInfo.h"
#include "engine/TInputOptions.h"
#include "engine/TOutputOptions.h"
#include "engine/TPreviewInfo.h"
#include "engine/TProgressInfo.h"
#include "engine/TTerminateInfo.h"
#include "engine/ThreadPriority.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace kavlo {

class TCustomFFmpegEngine;
struct TStreamDefaults;

using TCustomHookEvent = std::function<void(TCustomFFmpegEngine* sender, THookInfo* hookInfo)>;
using TPreviewBitmapEvent = std::function<void(TCustomFFmpegEngine* sender, const TPreviewInfo& previewInfo)>;
using TProgressEvent = std::function<void(TCustomFFmpegEngine* sender, TProgressInfo* progressInfo)>;
using TTerminateEvent = std::function<void(TCustomFFmpegEngine* sender, const TTerminateInfo& terminateInfo)>;

// The engine component: a list of conversion tasks (one input, one or more outputs each), run
// control, and the four events progress, termination, per-frame hook and preview picture.
// Operations are called from the main thread.
class TCustomFFmpegEngine {
public:
    TCustomFFmpegEngine();
    virtual ~TCustomFFmpegEngine();
    TCustomFFmpegEngine(const TCustomFFmpegEngine&) = delete;
    TCustomFFmpegEngine& operator=(const TCustomFFmpegEngine&) = delete;

    // ---- properties ----
    bool Preview() const { return preview_; }
    void SetPreview(bool value);
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool value);
    // Least time in ms between two progress reports of a task; 100 or less stores 100.
    int ProgressInterval() const { return progressInterval_; }
    void SetProgressInterval(int value);
    TThreadPriority ThreadPriority() const { return threadPriority_; }
    void SetThreadPriority(TThreadPriority value) { threadPriority_ = value; }
    bool TriggerEventInMainThread() const { return triggerEventInMainThread_; }
    void SetTriggerEventInMainThread(bool value) { triggerEventInMainThread_ = value; }
    std::string Version() const { return "3.3"; }
    // On: each task's input and outputs are opened when SetOutputFile checks them, closed again
    // at once, and opened for good when the task's turn comes (a file that cannot be opened then
    // fails that task with the reason). Off (the default): they stay open from the set-up on.
    bool FilesOpenOnTurn() const { return filesOpenOnTurn_; }
    void SetFilesOpenOnTurn(bool value) { filesOpenOnTurn_ = value; }

    TCustomHookEvent OnCustomHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

    // ---- operations ----
    // Checks the converter library set; false leaves the reason in LastErrMsg.
    bool LoadAVLib(const std::string& libraryFolder);
    // A task with one input; its index, or -1 with the reason in LastErrMsg.
    int AddTask(const std::string& fileName, const TInputOptions* inputOptions);
    // Adds one output to a task; false with the reason in LastErrMsg.
    bool SetOutputFile(int taskIndex, const std::string& fileName, const TOutputOptions* outputOptions);
    void StartTask(int parallelCount);
    // Starts one more task of a threaded run beside the ones running; the run keeps that many
    // going from then on. False when no threaded run is working or no task waits.
    bool StartAnotherTask();
    // A threaded run's tasks that started and have not terminated yet, and those still waiting.
    int RunningTaskCount() const;
    int WaitingTaskCount() const;
    void Pause();
    void Resume();
    void Stop(bool wait);
    void ClearTasks();
    void RemoveTask(int taskIndex);
    int TasksCount() const { return tasks_.Count(); }
    const std::string& LastErrMsg() const { return lastErrMsg_; }
    // The task at an index (for the application's own bookkeeping and for tests).
    TFFmpeg* Task(int taskIndex) const { return tasks_.Items(taskIndex); }

protected:
    // Notifications a task raises on its worker thread.
    virtual void DoCustomHook(TCustomFFmpeg* task, Bitmap24& bitmap, int frameNumber, int64_t pts,
                              bool& update, bool& stopHook);
    virtual void DoPreviewBitmap(TCustomFFmpeg* task, const Bitmap24& bitmap, int frameNumber, int64_t pts);
    virtual void DoProgress(TCustomFFmpeg* task, int fileIndex, int frameNumber, int fps, float quality,
                            float bitRate, int64_t currentSize, int64_t currentTime, int64_t totalDuration);
    // task null: the end of the run.
    virtual void DoTerminate(TCustomFFmpeg* task);

    // False when no task was left to start.
    bool StartNext();
    // Run-cycle helpers: a termination record to OnTerminate (on a thread of its own in a
    // threaded run), the end-of-run notification, and waiting for the delivery threads.
    void DeliverTermination(const TTerminateInfo& info);
    void EndOfRun();
    void JoinDeliveries();
    // Mutable: the counters are read under its lock by const queries.
    mutable TEngineRunState RunState;
    // Raises "Cannot %s while working." once StartTask ran, until ClearTasks.
    void CheckNotWorking(const char* operation) const;
    // SetOutputFile's work: the record's fields as options in their order, then the output
    // and the additional streams ExtOptions asks for.
    TResult AddOutput(TFFmpeg& task, const std::string& fileName, const TOutputOptions* outputOptions);
    void ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o, TStreamDefaults& defaults);
    // A fresh option state, the input's options and the opened input.
    TResult OpenTaskInput(TFFmpeg& task, const std::string& fileName, const TInputOptions* inputOptions);
    // Closes a checked task's files until its turn; opens them again (a failure becomes the
    // task's refusal, reported when it starts).
    void CloseTaskFiles(TFFmpeg& task);
    void ReopenTaskFiles(TFFmpeg& task);
    // Applies ExtOptions lines (codec names only when allowed, i.e. for an input).
    static void ApplyExtOptions(TCustomFFmpeg& task, const std::string& text, bool codecNamesAllowed);

    TFFmpegList tasks_;
    std::string lastErrMsg_;
    bool preview_ = false;
    bool previewBitmap_ = false;
    int progressInterval_ = 500;
    TThreadPriority threadPriority_ = TThreadPriority::tpNormal;
    bool triggerEventInMainThread_ = true;
    bool filesOpenOnTurn_ = false;

    // Run state shared with the run cycle: set by StartTask, cleared by ClearTasks.
    std::atomic<bool> working_{false};
    // Every task of the run has been terminated and the end of the run delivered.
    std::atomic<bool> allTerminated_{false};

    // The record of a synchronous run's termination being delivered.
    TTerminateInfo terminateInfo_;
};

} // namespace kavlo
