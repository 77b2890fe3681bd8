// The run half of a task: start, the body its worker runs, stop, pause and the termination.
#include "core/Dispatcher.h"
#include "engine/TCustomFFmpeg.h"
#include "engine/TTranscoder.h"
#include "media/FrameHook.h"
#include "media/TFFLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// Waits for a signal; on the main thread the wait keeps running queued main-thread calls, so
// that a worker blocked in a synchronised event can finish.
void WaitServicing(TSignal& signal) {
    // On the main thread each pass runs the queued calls, waits 1 ms on the signal and then serves
    // the dispatcher for up to 19 ms, so a pass takes about the same 20 ms as a wait on any other
    // thread.
    Dispatcher& d = CurrentDispatcher();
    const bool main = d.IsMainThread();
    while (!signal.IsSet()) {
        if (main) {
            d.ProcessPending();
            if (signal.WaitFor(std::chrono::milliseconds(1)))
                break;
            d.WaitAndProcess(std::chrono::milliseconds(19));
        } else {
            signal.WaitFor(std::chrono::milliseconds(20));
        }
    }
}

// A std::thread cannot join itself, since join from that thread throws. So when the caller is that
// thread, the thread is detached instead.
void JoinUnlessSelf(std::thread& t) {
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

} // namespace

void TCustomFFmpeg::Start(bool inThread, TThreadPriority priority) {
    {
        // Claimed, set under StartLock, decides the race between Start and the never-started
        // branch of StopTask. Whichever call sets it first goes ahead, and a second Start returns
        // at once.
        std::lock_guard<std::mutex> lock(Run.StartLock);
        if (Run.Running || Run.Terminated || Run.Claimed)
            return;
        Run.Claimed = true;
    }
    // The refusals are checked in order: turnRefusal first, then missing outputs, then missing
    // inputs.
    const char* refusal = nullptr;
    if (!turnRefusal.empty())
        refusal = turnRefusal.c_str();
    else if (outputFiles.empty())
        refusal = "At least one output file must be specified";
    else if (inputFiles.empty())
        refusal = "At least one input file must be specified";
    // A refused task still terminates. It is cleaned up, its error is recorded and DoTerminateStep
    // is called, so the termination target hears of it even though Running was never set.
    if (refusal) {
        try {
            Cleanup();
        } catch (const std::exception& e) {
            FFLogger().Log(this, llQuiet, e.what());
        }
        FFLogger().Log(this, llQuiet, refusal);
        Run.ErrorMessage = refusal;
        Run.Failed = true;
        DoTerminateStep();
        return;
    }
    Run.Running = true;
    Run.Break = false;
    Run.Finished = false;
    Run.Terminated = false;
    Run.Failed = false;
    Run.ErrorMessage.clear();
    if (inThread) {
        // Cleared before the thread exists, so a Stop right after the start waits for it.
        Run.WorkerIdle.Reset();
        Run.InThread = true;
        // The thread is assigned under StartLock, so the move of Run.Worker in StopTask gets
        // either no thread or the complete one.
        std::lock_guard<std::mutex> lock(Run.StartLock);
        Run.Worker = std::thread([this, priority] {
            ApplyThreadPriority(priority);
            Execute();
        });
    } else {
        // A synchronous run converts, cleans up and delivers its termination before Start returns.
        Execute();
    }
}

void TCustomFFmpeg::Execute() {
    Run.WorkerIdle.Reset();
    // BodyThread records the thread running the body, so that a stop asked from that same thread
    // does not wait for itself.
    Run.BodyThread = std::this_thread::get_id();
    Run.Finished = false;
    // Each exception is turned into a log entry, ErrorMessage and Failed, so each later step still
    // runs. A failure in a later step overwrites the message of an earlier one.
    auto guarded = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            FFLogger().Log(this, llQuiet, e.what());
            Run.ErrorMessage = e.what();
            Run.Failed = true;
        } catch (...) {
            FFLogger().Log(this, llQuiet, "Unknown error");
            Run.ErrorMessage = "Unknown error";
            Run.Failed = true;
        }
    };
    // The transcoder closes its decoders however it ends; the encoders belong to the task and
    // go with Cleanup.
    guarded([this] { Transcode(); });
    guarded([this] { Cleanup(); });
    // Termination is delivered after Cleanup has run, whether or not Transcode failed.
    guarded([this] { DoTerminateStep(); });
    Run.BodyThread = std::thread::id();
    // WorkerIdle is set last, so a thread woken by it finds the termination already delivered and
    // BodyThread cleared.
    Run.WorkerIdle.Set();
}

// Reached from the end of Execute, from a refused Start, and from the termination thread that
// StopTask starts for a task that never ran.
void TCustomFFmpeg::DoTerminateStep() {
    Run.Running = false;
    Run.Terminated = true;
    if (terminateTarget)
        terminateTarget(this);
}

void TCustomFFmpeg::Transcode() {
    // Copies the task's files, streams, options and callbacks into a job, runs TTranscoder on it,
    // and copies the outcome back.
    TTranscodeJob job;
    job.Sender = this;
    // codecIndex counts the streams of all inputs in order. For example, inputs of 2 and 3 streams
    // take inputCodecs[0..1] and [2..4]. Entries past the end of the list give nullptr.
    size_t codecIndex = 0;
    for (size_t i = 0; i < inputFiles.size(); ++i) {
        TTranscodeInputFile in;
        in.Context = inputFiles[i].Context;
        in.TsOffset = inputFiles[i].TsOffset;
        in.SeekStart = inputFiles[i].SeekStart;
        // An input without a context contributes no streams and uses no forced-codec entries.
        const unsigned streams = in.Context ? in.Context->nb_streams : 0;
        for (unsigned s = 0; s < streams; ++s) {
            // Streams outside the kMaxFiles by kMaxStreams option table get a scale of 0.0.
            in.TsScale.push_back(i < kMaxFiles && s < kMaxStreams ? opt.inputTsScale[i][s] : 0.0);
            in.ForcedDecoders.push_back(codecIndex < inputCodecs.size() ? inputCodecs[codecIndex] : nullptr);
            ++codecIndex;
        }
        job.Inputs.push_back(std::move(in));
    }
    for (const auto& of : outputFiles) {
        TTranscodeOutputFile out;
        out.Context = of.Context;
        job.Outputs.push_back(std::move(out));
    }
    for (const auto& os : outputStreams) {
        // Streams naming an output file that does not exist are skipped.
        if (os.FileIndex < 0 || os.FileIndex >= static_cast<int>(job.Outputs.size()))
            continue;
        auto& streams = job.Outputs[os.FileIndex].Streams;
        // The vector grows to Index + 1, so the stream lands at its own index. For example, Index
        // 2 in an empty vector gives size 3, and slots 0 and 1 stay default-constructed.
        if (static_cast<int>(streams.size()) <= os.Index)
            streams.resize(os.Index + 1);
        TTranscodeOutputStream& s = streams[os.Index];
        s.Encoder = os.Encoder;
        s.ForcedEncoder = os.Codec;
        s.Copy = os.StreamCopy;
        s.BitstreamFilters = os.BitstreamFilters;
    }
    job.StreamMaps = opt.streamMaps;
    job.MetaDataMaps = opt.metaDataMaps;

    TTranscodeOptions& o = job.Options;
    o.RecordingTime = opt.recordingTime;
    o.StartTime = opt.startTime;
    o.VideoSync = opt.videoSyncMethod;
    o.AudioSync = opt.audioSyncMethod;
    o.AudioDriftThreshold = opt.audioDriftThreshold;
    o.CopyTimestamps = opt.copyTs;
    o.Shortest = opt.shortest;
    o.CutAtKeyFrame = opt.cutAtKeyFrame;
    o.DtsDeltaThreshold = opt.dtsDeltaThreshold;
    o.ProgramId = opt.programId;
    o.CopyInitialNonKeyFrames = opt.copyInitialNonKeyFrames;
    o.RateEmulation = opt.rateEmulation;
    o.AudioVolume = opt.audioVolume;
    o.ExitOnError = opt.exitOnError;
    o.Verbosity = opt.verbosity;
    o.InputSync = opt.inputSync;
    o.FileSizeLimit = opt.limitFileSize;
    for (int i = 0; i < 4; ++i)
        o.FrameLimits[i] = opt.maxFrames[i];
    o.Dump = opt.dumpPackets;
    o.Hex = opt.hexDump;
    o.Deinterlace = opt.deinterlace;
    o.TopFieldFirst = opt.topFieldFirst;
    o.MeThreshold = opt.meThreshold;
    o.SameQuality = opt.sameQuality;
    o.QpHistogram = opt.qpHist;
    o.CropTop = opt.cropTop;
    o.CropBottom = opt.cropBottom;
    o.CropLeft = opt.cropLeft;
    o.CropRight = opt.cropRight;
    o.VideoFilters = opt.videoFilters;
    o.StatsFileName = opt.vstatsFileName;
    o.PassLogFilePrefix = opt.passLogFile;
    o.ScalerFlags = ScalerFlags();
    o.CodecThreads = opt.codecThreads;
    // Hook modules run only when vhook use is on and at least one module is loaded.
    o.HookModulesActive = opt.usingVhook && !hookModules.Empty();
    o.PreviewFlags = PreviewFlags();
    o.ProgressInterval = Run.ProgressInterval;
    o.TotalDuration = opt.totalDuration;

    TTranscodeCallbacks& cb = job.Callbacks;
    // A callback is set only when its target exists, so the transcoder finds an empty function
    // otherwise.
    if (hookTarget)
        cb.CustomHook = [this](Bitmap24& bitmap, int frameNumber, int64_t pts, bool& update, bool& stopHook) {
            hookTarget(this, bitmap, frameNumber, pts, update, stopHook);
        };
    if (previewBitmapTarget)
        cb.PreviewBitmap = [this](const Bitmap24& bitmap, int frameNumber, int64_t pts) {
            previewBitmapTarget(this, bitmap, frameNumber, pts);
        };
    if (progressTarget)
        cb.Progress = [this](int fileIndex, int frameNumber, int fps, float quality, float bitRate,
                             int64_t size, int64_t currentTime, int64_t totalDuration) {
            progressTarget(this, fileIndex, frameNumber, fps, quality, bitRate, size, currentTime,
                           totalDuration);
        };
    if (o.HookModulesActive)
        cb.FrameHookProcess = [this](AVFrame* picture, int64_t pts) {
            TFrameHookPicture pict = FrameHookPictureOf(picture);
            FrameHookProcess(hookModules, &pict, picture->format, picture->width, picture->height, pts);
        };
    cb.PreviewFlags = [this] {
        std::lock_guard<std::mutex> lock(PreviewLock());
        return PreviewFlags();
    };
    // Clears only the given bits. For example, flags 0b111 with bits 0b010 become 0b101.
    cb.DropPreviewFlags = [this](int bits) { SetPreviewFlags(PreviewFlags() & ~bits); };
    cb.CopyCodecOptions = [this](AVCodecContext* ctx, int flags) {
        CopyGenericCodecOptions(ctx, ctx->codec_type, flags);
    };
    // The job points at the task's own Break flag and Gate, so RequestStop and PauseTask reach the
    // transcoder while it runs.
    job.Break = &Run.Break;
    job.Gate = &Run.Gate;

    // Copied back however the run ends: a failed run may still have written media.
    struct CounterCopy {
        TTaskRunState& run;
        TTranscodeJob& job;
        std::vector<TOutputFile>& outputs;
        ~CounterCopy() {
            run.HookFrameCounter = job.DecodedVideoFrames;
            for (size_t i = 0; i < outputs.size() && i < job.Outputs.size(); ++i) {
                // HoldsMedia is only ever raised here, never cleared, while Completed is
                // overwritten on each run.
                outputs[i].HoldsMedia = outputs[i].HoldsMedia || job.Outputs[i].PacketsWritten > 0;
                outputs[i].Completed = job.Outputs[i].Completed;
            }
        }
    } counterCopy{Run, job, outputFiles};
    TTranscoder transcoder(job);
    transcoder.Run();
    // Reached only when Run returns normally. An exception skips the TsOffset copy and Finished,
    // while the counters above are still copied.
    for (size_t i = 0; i < inputFiles.size() && i < job.Inputs.size(); ++i)
        inputFiles[i].TsOffset = job.Inputs[i].TsOffset;
    Run.Finished = job.Finished;
}

void TCustomFFmpeg::StopTask(bool wait) {
    bool terminateUnstarted = false;
    {
        std::lock_guard<std::mutex> lock(Run.StartLock);
        // A task that nobody has claimed and that has not terminated is claimed here, so a later
        // Start returns without running.
        if (!Run.Claimed && !Run.Terminated) {
            Run.Claimed = true;
            terminateUnstarted = true;
        }
    }
    if (terminateUnstarted) {
        // Never started: its termination is delivered from a thread of its own.
        Run.TerminateIdle.Reset();
        // A previous termination thread is joined first, because assigning to a joinable
        // std::thread calls std::terminate.
        JoinUnlessSelf(Run.TerminateThread);
        Run.TerminateThread = std::thread([this] {
            try {
                DoTerminateStep();
            } catch (const std::exception& e) {
                FFLogger().Log(this, llQuiet, e.what());
            }
            Run.TerminateIdle.Set();
        });
        if (wait) {
            WaitServicing(Run.TerminateIdle);
            JoinUnlessSelf(Run.TerminateThread);
        }
        return;
    }
    // Asked from inside a main-thread handler of this task's own event: its worker waits for
    // that handler to return, so waiting for the worker here would never end. It sees the
    // request at its next packet and terminates as usual.
    if (wait && Run.HandlersOnMainThread.load() > 0 && CurrentDispatcher().IsMainThread())
        wait = false;
    // Only a running task is asked to stop, but a waiting call still joins the worker and the
    // termination thread below.
    if (Run.Running)
        RequestStop(wait);
    if (wait) {
        // A stop from the body's own thread skips the wait, which could never end.
        if (Run.BodyThread.load() != std::this_thread::get_id())
            WaitServicing(Run.WorkerIdle);
        std::thread worker;
        {
            std::lock_guard<std::mutex> lock(Run.StartLock);
            // The worker is moved out under StartLock, so only one of two concurrent StopTask
            // calls gets a thread to join.
            worker = std::move(Run.Worker);
        }
        JoinUnlessSelf(worker);
        if (!Run.TerminateIdle.IsSet())
            WaitServicing(Run.TerminateIdle);
        JoinUnlessSelf(Run.TerminateThread);
    }
}

void TCustomFFmpeg::RequestStop(bool wait) {
    // Break is set before the gate is reopened, so a worker released from a pause sees the stop
    // request at once.
    Run.Break = true;
    if (Run.Paused.exchange(false))
        Run.Gate.Resume();
    // A body running on this very thread (a synchronous run asked to stop from one of its own
    // events) cannot be waited for; it sees the request at its next packet.
    if (wait && Run.BodyThread.load() != std::this_thread::get_id())
        WaitServicing(Run.WorkerIdle);
}

void TCustomFFmpeg::PauseTask() {
    // Only a running threaded task pauses. The exchange makes a repeated Pause call Gate.Pause
    // just once.
    if (Run.Running && Run.InThread && !Run.Paused.exchange(true))
        Run.Gate.Pause();
}

void TCustomFFmpeg::ResumeTask() {
    // Reopens the gate only if the task was paused, so extra Resume calls do nothing.
    if (Run.Paused.exchange(false))
        Run.Gate.Resume();
}

} // namespace kavlo
