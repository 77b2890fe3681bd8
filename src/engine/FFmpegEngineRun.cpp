// The run half of the engine component: starting tasks, pause, resume, stop, and the delivery
// of the four notifications.
#include "core/Dispatcher.h"
#include "engine/TCustomFFmpegEngine.h"
#include "media/TFFLogger.h"

#include <algorithm>
#include <chrono>

namespace kavlo {

namespace {

// Runs a handler of a task's event on the main thread, marked as running so that a Stop from
// inside it does not wait for the worker that waits for the handler.
template <typename Fn> void CallOnMainThread(TCustomFFmpeg& task, Fn&& fn) {
    struct Mark {
        std::atomic<int>& count;
        explicit Mark(std::atomic<int>& c) : count(c) { ++count; }
        ~Mark() { --count; }
    } mark(task.Run.HandlersOnMainThread);
    fn();
}

} // namespace

void TCustomFFmpegEngine::StartTask(int parallelCount) {
    CheckNotWorking("StartTask");
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        RunState.FinishedCount = 0;
        RunState.NextIndex = 0;
        RunState.StillToStart = tasks_.Count();
        RunState.Threaded = parallelCount > 0;
        RunState.ParallelCount = parallelCount;
        RunState.EndDelivered = false;
    }
    allTerminated_ = false;
    working_ = true;
    int started = 0;
    while (true) {
        {
            std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
            if (RunState.StillToStart <= 0)
                break;
            if (RunState.Threaded && started >= RunState.ParallelCount)
                break;
        }
        StartNext();
        ++started;
    }
}

bool TCustomFFmpegEngine::StartNext() {
    TFFmpeg* task = nullptr;
    bool threaded = false;
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        if (RunState.StillToStart <= 0 || RunState.NextIndex >= tasks_.Count())
            return false;
        --RunState.StillToStart;
        task = tasks_.Items(RunState.NextIndex++);
        threaded = RunState.Threaded;
    }
    task->Run.ProgressInterval = static_cast<int64_t>(progressInterval_) * 1000;
    ReopenTaskFiles(*task);
    if (const auto& in = task->inputOptions[0]; in && in->Noted.Noted())
        task->Run.SourceChanged = FileStampOf(task->inputFile) != in->Noted;
    // Started outside the lock: a synchronous run converts the whole file inside Start.
    task->Start(threaded, threadPriority_);
    return true;
}

bool TCustomFFmpegEngine::StartAnotherTask() {
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        if (!working_ || !RunState.Threaded || RunState.StillToStart <= 0)
            return false;
        ++RunState.ParallelCount;
    }
    if (StartNext())
        return true;
    // A termination took the last waiting task between the check and the start.
    std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
    --RunState.ParallelCount;
    return false;
}

int TCustomFFmpegEngine::RunningTaskCount() const {
    std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
    if (!working_ || !RunState.Threaded)
        return 0;
    // A stop terminates never-started tasks too, so the finished count can pass the started one.
    return std::max(RunState.NextIndex - RunState.FinishedCount, 0);
}

int TCustomFFmpegEngine::WaitingTaskCount() const {
    std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
    return working_ ? std::max(RunState.StillToStart, 0) : 0;
}

void TCustomFFmpegEngine::Pause() {
    for (int i = 0; i < tasks_.Count(); ++i)
        tasks_.Items(i)->PauseTask();
}

void TCustomFFmpegEngine::Resume() {
    for (int i = 0; i < tasks_.Count(); ++i)
        tasks_.Items(i)->ResumeTask();
}

void TCustomFFmpegEngine::Stop(bool wait) {
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        RunState.StillToStart = 0;
    }
    for (int i = 0; i < tasks_.Count(); ++i)
        tasks_.Items(i)->StopTask(wait);
    if (wait)
        JoinDeliveries();
}

void TCustomFFmpegEngine::JoinDeliveries() {
    std::vector<TEngineRunState::Delivery> list;
    {
        std::lock_guard<std::mutex> lock(RunState.DeliveryLock);
        // A handler that stops the engine from its own delivery thread cannot wait for the
        // deliveries queued behind it.
        for (const auto& d : RunState.Deliveries)
            if (d.Thread.get_id() == std::this_thread::get_id())
                return;
        list.swap(RunState.Deliveries);
    }
    Dispatcher& dispatcher = CurrentDispatcher();
    const bool main = dispatcher.IsMainThread();
    for (auto& d : list) {
        while (d.Done.wait_for(std::chrono::milliseconds(main ? 1 : 20)) != std::future_status::ready) {
            if (main)
                dispatcher.WaitAndProcess(std::chrono::milliseconds(19));
        }
        d.Thread.join();
    }
}

void TCustomFFmpegEngine::DeliverTermination(const TTerminateInfo& info) {
    if (!OnTerminate)
        return;
    if (RunState.Threaded) {
        // Called under the terminate lock, so the delivery threads queue up in the order the
        // terminations happened; each waits for the one before it.
        std::promise<void> done;
        std::shared_future<void> doneFuture = done.get_future().share();
        std::shared_future<void> previous = RunState.LastDelivery;
        TTerminateEvent handler = OnTerminate;
        std::thread t([this, handler, info, previous, done = std::move(done)]() mutable {
            if (previous.valid())
                previous.wait();
            try {
                handler(this, info);
            } catch (const std::exception& e) {
                FFLogger().Log(this, llError, e.what());
            }
            done.set_value();
        });
        RunState.LastDelivery = doneFuture;
        std::lock_guard<std::mutex> lock(RunState.DeliveryLock);
        // Deliveries that ended are joined now: a run of thousands of files must not keep a
        // finished thread, with its stack, for every file until the run ends.
        std::erase_if(RunState.Deliveries, [](TEngineRunState::Delivery& d) {
            if (d.Thread.get_id() == std::this_thread::get_id() ||
                d.Done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            d.Thread.join();
            return true;
        });
        RunState.Deliveries.push_back({std::move(t), doneFuture});
    } else {
        terminateInfo_ = info;
        OnTerminate(this, terminateInfo_);
    }
}

void TCustomFFmpegEngine::DoTerminate(TCustomFFmpeg* task) {
    bool startNext = false;
    bool endOfRun = false;
    TTerminateInfo info;
    bool threaded;
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        threaded = RunState.Threaded;
        if (task) {
            info.TaskIndex = tasks_.IndexOf(task);
            info.Finished = task->Run.Finished;
            info.Failed = task->Run.Failed;
            info.ErrorMessage = info.Failed ? task->Run.ErrorMessage : std::string();
            info.SourceChanged = task->Run.SourceChanged;
            if (threaded)
                DeliverTermination(info);
        }
    }
    // A synchronous delivery runs outside the lock: its handler may stop the engine, whose
    // never-started tasks terminate on threads of their own and need the lock.
    if (task && !threaded)
        DeliverTermination(info);
    {
        std::lock_guard<std::recursive_mutex> lock(RunState.TerminateLock);
        if (task)
            RunState.FinishedCount++;
        if (RunState.StillToStart <= 0) {
            if (RunState.FinishedCount >= tasks_.Count() && !RunState.EndDelivered) {
                RunState.EndDelivered = true;
                endOfRun = true;
                if (threaded)
                    EndOfRun();
            }
        } else if (threaded) {
            startNext = true;
        }
    }
    if (endOfRun && !threaded)
        EndOfRun();
    if (startNext)
        StartNext();
}

void TCustomFFmpegEngine::EndOfRun() {
    TTerminateInfo info;
    info.TaskIndex = -1;
    info.Finished = true;
    info.Failed = false;
    DeliverTermination(info);
    allTerminated_ = true;
}

void TCustomFFmpegEngine::DoProgress(TCustomFFmpeg* task, int fileIndex, int frameNumber, int fps,
                                     float quality, float bitRate, int64_t currentSize, int64_t currentTime,
                                     int64_t totalDuration) {
    TProgressEvent handler = OnProgress;
    if (!handler)
        return;
    // Each report is its own record, so no lock is held while the worker waits for the main
    // thread: another worker reporting meanwhile queues its call instead of blocking on ours.
    TProgressInfo info;
    info.TaskIndex = tasks_.IndexOf(task);
    info.FileIndex = fileIndex;
    info.FrameNumber = frameNumber;
    info.FPS = fps;
    info.Quality = quality;
    info.BitRate = bitRate;
    info.CurrentSize = currentSize;
    info.CurrentDuration = currentTime;
    info.TotalDuration = totalDuration;
    if (triggerEventInMainThread_) {
        SyncCall([&] { CallOnMainThread(*task, [&] { handler(this, &info); }); });
    } else {
        // Called on the workers themselves: one handler call at a time, as on the main thread.
        std::lock_guard<std::mutex> lock(RunState.ProgressLock);
        handler(this, &info);
    }
}

void TCustomFFmpegEngine::DoPreviewBitmap(TCustomFFmpeg* task, const Bitmap24& bitmap, int frameNumber,
                                          int64_t pts) {
    TPreviewBitmapEvent handler = OnPreviewBitmap;
    if (!handler)
        return;
    TPreviewInfo info;
    info.TaskIndex = tasks_.IndexOf(task);
    info.Bitmap = &bitmap;
    info.FrameNumber = frameNumber;
    info.PTS = pts;
    if (triggerEventInMainThread_) {
        SyncCall([&] { CallOnMainThread(*task, [&] { handler(this, info); }); });
    } else {
        std::lock_guard<std::mutex> lock(RunState.PreviewLock);
        handler(this, info);
    }
}

void TCustomFFmpegEngine::DoCustomHook(TCustomFFmpeg* task, Bitmap24& bitmap, int frameNumber, int64_t pts,
                                       bool& update, bool& stopHook) {
    TCustomHookEvent handler = OnCustomHook;
    if (!handler)
        return;
    // A record per call and no engine-wide lock: the hooks of parallel tasks (their effects are
    // most of a frame's work) run side by side. Each task calls its hook from its one worker.
    THookInfo info;
    info.TaskIndex = tasks_.IndexOf(task);
    info.Bitmap = &bitmap;
    info.FrameNumber = frameNumber;
    info.PTS = pts;
    info.Update = update;
    info.StopHook = stopHook;
    handler(this, &info);
    update = info.Update;
    stopHook = info.StopHook;
}

} // namespace kavlo
