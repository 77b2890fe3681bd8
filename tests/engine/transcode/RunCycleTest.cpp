// The engine's run cycle: synchronous and threaded runs, termination order and threads, stop,
// pause and resume, event delivery in the main thread, and the hook.
#include "TranscodeTestUtil.h"

#include "core/Bitmap24.h"
#include "core/Dispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;
using namespace std::chrono_literals;

// A thread's number, given when it first asks. Unlike its id, which the system hands to the next
// thread once a finished one is joined, it tells threads apart that did not live at once.
int ThreadSerial() {
    // Zero-initialised once for the whole program, so the first thread to ask gets 1, the next 2,
    // and so on.
    static std::atomic<int> next{0};
    // thread_local is initialised on the first call in each thread only, so every later call from
    // that thread returns the same number without touching the counter again.
    thread_local const int serial = ++next;
    return serial;
}

// Collects terminations from whatever thread delivers them.
struct TerminationLog {
    // Guards all three vectors, which handlers on worker threads and the test thread touch at
    // once.
    std::mutex mutex;
    std::condition_variable arrived;
    // Entries at the same position in these three vectors belong to the same termination.
    std::vector<TTerminateInfo> infos;
    std::vector<std::thread::id> threads;
    std::vector<int> threadSerials;

    // Replaces any earlier OnTerminate handler. Tests that chain their own handler must read
    // OnTerminate after this call so that the log still records.
    void Install(TCustomFFmpegEngine& engine) {
        engine.OnTerminate = [this](TCustomFFmpegEngine*, const TTerminateInfo& info) {
            std::lock_guard<std::mutex> lock(mutex);
            infos.push_back(info);
            threads.push_back(std::this_thread::get_id());
            threadSerials.push_back(ThreadSerial());
            // Wakes any thread blocked on this variable; WaitForEnd itself polls instead.
            arrived.notify_all();
        };
    }
    // Waits (servicing main-thread calls) for the end-of-run notification.
    bool WaitForEnd(std::chrono::seconds limit = 120s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // The end-of-run notification is the one with TaskIndex -1, and the tests expect
                // it last, so only the newest entry needs checking.
                if (!infos.empty() && infos.back().TaskIndex == -1)
                    return true;
            }
            // Pumping the dispatcher lets calls queued for the main thread run; without it, a
            // handler posted there would never fire and the wait would time out.
            CurrentDispatcher().WaitAndProcess(10ms);
        }
        return false;
    }
    // Returns a copy taken under the lock, so it can be compared while workers still append.
    std::vector<int> Indexes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> v;
        for (const auto& i : infos)
            v.push_back(i.TaskIndex);
        return v;
    }
};

class RunCycle : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
    void SetUp() override { input_ = fixtures::MakeFixture(FixtureKind::MovH264Aac, dir_.Root()); }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot be used
    // in a function returning int.
    int AddTask(TFFmpegEngine& engine, const std::string& outName, TOutputOptions o = Mp4Options()) {
        const int index = engine.AddTask(input_, nullptr);
        EXPECT_GE(index, 0) << engine.LastErrMsg();
        EXPECT_TRUE(engine.SetOutputFile(index, dir_.Path(outName), &o)) << engine.LastErrMsg();
        return index;
    }
    TempDir dir_;
    std::string input_;
};

TEST_F(RunCycle, SynchronousRunReturnsAfterTheEndOfRun) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    AddTask(engine, "a.mp4");
    AddTask(engine, "b.mp4");
    const auto caller = std::this_thread::get_id();
    // A count of 0 runs the tasks in the calling thread: the log is complete as soon as this
    // returns, with no waiting or pumping.
    engine.StartTask(0);
    // Two task terminations in index order, then the end-of-run notification.
    EXPECT_EQ(log.Indexes(), (std::vector<int>{0, 1, -1}));
    for (auto id : log.threads)
        EXPECT_EQ(id, caller);
    EXPECT_TRUE(log.infos[0].Finished);
    EXPECT_TRUE(log.infos[2].Finished);
    // The test expects the engine to keep refusing AddTask after a synchronous run has ended.
    EXPECT_THROW(engine.AddTask(input_, nullptr), FFmpegException);
    try {
        engine.AddTask(input_, nullptr);
    } catch (const FFmpegException& e) {
        EXPECT_STREQ(e.what(), "Cannot AddTask while working.");
    }
}

TEST_F(RunCycle, OneAtATimeDeliversTerminationsInOrderOnOtherThreads) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    // active counts tasks that have delivered a first hook frame and not yet terminated; maxActive
    // keeps its peak.
    std::atomic<int> active{0}, maxActive{0};
    std::set<int> seen;
    std::mutex seenLock;
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo* info) {
        std::lock_guard<std::mutex> lock(seenLock);
        // insert reports true only for a task's first frame, so each task raises active once.
        if (seen.insert(info->TaskIndex).second) {
            const int now = ++active;
            maxActive = std::max(maxActive.load(), now);
        }
    };
    // Taken after log.Install, so the chained call below still records into the log.
    auto previous = engine.OnTerminate;
    engine.OnTerminate = [&](TCustomFFmpegEngine* s, const TTerminateInfo& info) {
        if (info.TaskIndex >= 0)
            --active;
        previous(s, info);
    };
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        AddTask(engine, name, o);
    // A count of 1 runs tasks in worker threads one at a time. The test must wait for the end
    // instead of reading the log at once.
    engine.StartTask(1);
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_EQ(log.Indexes(), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(maxActive.load(), 1);
    std::set<std::thread::id> threads(log.threads.begin(), log.threads.end());
    // No termination may be delivered on the test thread.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    const std::set<int> serials(log.threadSerials.begin(), log.threadSerials.end());
    // Serials rather than ids: a joined worker's id can be reused, which would merge two threads
    // into one here. Four means three tasks plus the end-of-run notification.
    EXPECT_EQ(serials.size(), 4u) << "each termination on a thread of its own";
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        EXPECT_TRUE(Inspect(dir_.Path(name)).ok) << name;
}

TEST_F(RunCycle, TwoAtATimeRunTwoTasksTogether) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    std::mutex lock;
    std::set<int> started;
    std::set<int> done;
    // Only read and written under lock.
    size_t maxTogether = 0;
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo* info) {
        {
            std::lock_guard<std::mutex> l(lock);
            started.insert(info->TaskIndex);
            // Started tasks not yet done. Example: started {0,1,2} and done {0} gives 2.
            size_t together = 0;
            for (int t : started)
                together += done.count(t) ? 0 : 1;
            maxTogether = std::max(maxTogether, together);
        }
        std::this_thread::sleep_for(5ms); // long enough for the tasks to overlap
    };
    auto previous = engine.OnTerminate;
    engine.OnTerminate = [&](TCustomFFmpegEngine* s, const TTerminateInfo& info) {
        {
            std::lock_guard<std::mutex> l(lock);
            done.insert(info.TaskIndex);
        }
        previous(s, info);
    };
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        AddTask(engine, name, o);
    // A count of 2 keeps up to two tasks running; three tasks force at least one hand-over.
    engine.StartTask(2);
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_EQ(maxTogether, 2u);
    EXPECT_EQ(log.Indexes().size(), 4u);
    EXPECT_EQ(log.Indexes().back(), -1);
}

TEST_F(RunCycle, StartAnotherTaskRaisesTheRunToTwoAtATime) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::condition_variable firstFrame;
    // Keyed by task index: the times of its first and last hooked frame.
    std::map<int, std::pair<Clock::time_point, Clock::time_point>> hooked; // first and last frame
    std::vector<int> neverJoined; // tasks that waited in vain for a partner
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo* info) {
        std::unique_lock<std::mutex> l(lock);
        const auto now = Clock::now();
        // try_emplace inserts only when the task is new, so first is true on a task's first frame
        // only.
        auto [it, first] = hooked.try_emplace(info->TaskIndex, now, now);
        it->second.second = now;
        if (!first)
            return;
        firstFrame.notify_all();
        // The first and the third task hold their first frame until their partner runs: the
        // second only ever starts beside the first, the fourth beside the third, when the run
        // keeps two going.
        if (info->TaskIndex == 0 || info->TaskIndex == 2) {
            const int partner = info->TaskIndex + 1;
            // wait_for releases the lock while waiting, so the partner's hook can enter and
            // register. The predicate guards against spurious wake-ups.
            if (!firstFrame.wait_for(l, 20s, [&] { return hooked.count(partner) > 0; }))
                neverJoined.push_back(info->TaskIndex);
        }
    };
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
        AddTask(engine, name, o);
    // With no run, nothing waits, so the call is refused and the waiting count is 0.
    EXPECT_FALSE(engine.StartAnotherTask()) << "no run yet";
    EXPECT_EQ(engine.WaitingTaskCount(), 0);
    engine.StartTask(1);
    // Right after a threaded StartTask returns, one task runs and the other three wait.
    EXPECT_EQ(engine.RunningTaskCount(), 1);
    EXPECT_EQ(engine.WaitingTaskCount(), 3);
    // Raising the run by one moves a waiting task into the running set.
    ASSERT_TRUE(engine.StartAnotherTask());
    EXPECT_EQ(engine.RunningTaskCount(), 2);
    EXPECT_EQ(engine.WaitingTaskCount(), 2);
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_FALSE(engine.StartAnotherTask()) << "nothing waits any more";
    EXPECT_EQ(engine.RunningTaskCount(), 0);
    std::vector<int> indexes = log.Indexes();
    ASSERT_EQ(indexes.size(), 5u);
    EXPECT_EQ(indexes.back(), -1);
    // With two running at once, task terminations may arrive in any order. The last entry (-1) is
    // left out of the sort.
    std::sort(indexes.begin(), indexes.end() - 1);
    EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, -1}));

    std::lock_guard<std::mutex> l(lock);
    ASSERT_EQ(hooked.size(), 4u);
    // Counts tasks whose first-to-last frame span covers t.
    auto runningAt = [&](Clock::time_point t) {
        int n = 0;
        for (const auto& [task, span] : hooked)
            n += span.first <= t && t <= span.second ? 1 : 0;
        return n;
    };
    int most = 0;
    // The count can only rise at some task's first frame, so checking those instants finds the
    // peak. Example: spans 0:[0,10], 1:[1,12], 2:[11,20] give 2 at times 1 and 11.
    for (const auto& [task, span] : hooked)
        most = std::max(most, runningAt(span.first));
    EXPECT_EQ(most, 2) << "never three at once";
    EXPECT_TRUE(neverJoined.empty()) << "task " << neverJoined.front() << " ran alone";
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
        EXPECT_TRUE(Inspect(dir_.Path(name)).ok) << name;
}

TEST_F(RunCycle, StartAnotherTaskRefusesSynchronousAndStoppedRuns) {
    {
        TFFmpegEngine engine;
        TerminationLog log;
        log.Install(engine);
        AddTask(engine, "a.mp4");
        AddTask(engine, "b.mp4");
        engine.StartTask(0); // converts both before it returns
        EXPECT_FALSE(engine.StartAnotherTask());
    }
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    // Slowing each frame keeps the run going long enough for Stop to land while tasks remain.
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo*) { std::this_thread::sleep_for(5ms); };
    AddTask(engine, "c.mp4", o);
    AddTask(engine, "d.mp4", o);
    AddTask(engine, "e.mp4", o);
    engine.StartTask(1);
    engine.Stop(true);
    // The test expects StartAnotherTask to be refused once Stop has been called.
    EXPECT_FALSE(engine.StartAnotherTask()) << "a stopped run starts nothing more";
    ASSERT_TRUE(log.WaitForEnd());
    ASSERT_EQ(log.Indexes().size(), 4u);
    // All three tasks, including any that had started, end unfinished.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(log.infos[i].Finished) << "task " << log.infos[i].TaskIndex;
}

TEST_F(RunCycle, StopBeforeAnyTaskRanTerminatesEveryTaskUnfinished) {
    // Declared outside the block, so the log is still alive when the engine is destroyed at the
    // block's end. The file checks then run with the engine gone.
    TerminationLog log;
    {
        TFFmpegEngine engine;
        log.Install(engine);
        AddTask(engine, "a.mp4");
        AddTask(engine, "b.mp4");
        AddTask(engine, "c.mp4");
        // No run was started, yet the test expects all terminations to be delivered before Stop
        // returns.
        engine.Stop(true);
        EXPECT_EQ(log.Indexes(), (std::vector<int>{0, 1, 2, -1}));
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(log.infos[i].Finished);
            EXPECT_FALSE(log.infos[i].Failed);
        }
    }
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        EXPECT_FALSE(std::filesystem::exists(dir_.Path(name))) << "no empty output left behind";
}

TEST_F(RunCycle, TaskWithoutOutputFails) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    // No SetOutputFile here: the task has an input but no output.
    ASSERT_GE(engine.AddTask(input_, nullptr), 0);
    engine.StartTask(0);
    // The failure still ends in order, with the end-of-run notification last.
    ASSERT_EQ(log.Indexes(), (std::vector<int>{0, -1}));
    EXPECT_TRUE(log.infos[0].Failed);
    EXPECT_FALSE(log.infos[0].Finished);
    EXPECT_EQ(log.infos[0].ErrorMessage, "At least one output file must be specified");
}

TEST_F(RunCycle, StopMidFileLeavesAPlayableFile) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    const std::string input = fixtures::MakeFixture(FixtureKind::Minute, dir_.Root());
    const int index = engine.AddTask(input, nullptr);
    ASSERT_GE(index, 0);
    TOutputOptions o = Mp4Options();
    ASSERT_TRUE(engine.SetOutputFile(index, dir_.Path("stopped.mp4"), &o));
    std::atomic<int> progress{0};
    std::thread::id progressThread;
    // Progress handlers run through the dispatcher; the loop below must pump it or nothing
    // arrives.
    engine.OnProgress = [&](TCustomFFmpegEngine*, TProgressInfo* p) {
        progressThread = std::this_thread::get_id();
        // Only reports past that position count, so the stop falls after some output has been
        // written.
        if (p->CurrentDuration > 2000000)
            ++progress;
    };
    engine.SetProgressInterval(100);
    engine.StartTask(1);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (progress == 0 && std::chrono::steady_clock::now() < deadline)
        CurrentDispatcher().WaitAndProcess(10ms);
    ASSERT_GT(progress.load(), 0);
    // Written by the last report before the loop ended; checked for the thread, not the count.
    EXPECT_EQ(progressThread, std::this_thread::get_id()) << "progress arrives in the main thread";
    // The stop comes mid-file, so the task ends neither finished nor failed.
    engine.Stop(true);
    ASSERT_TRUE(log.WaitForEnd());
    ASSERT_EQ(log.Indexes(), (std::vector<int>{0, -1}));
    EXPECT_FALSE(log.infos[0].Finished);
    EXPECT_FALSE(log.infos[0].Failed) << log.infos[0].ErrorMessage;
    const MediaFacts facts = Inspect(dir_.Path("stopped.mp4"));
    ASSERT_TRUE(facts.ok) << facts.error;
    const StreamFacts* v = facts.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // Cut well short of the fixture's length, yet long enough to show that the written part plays.
    EXPECT_GT(v->duration, 1.0);
    EXPECT_LT(v->duration, 59.0);
}

TEST_F(RunCycle, PauseHaltsTheLoopAndResumeContinuesIt) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    const std::string input = fixtures::MakeFixture(FixtureKind::Minute, dir_.Root());
    const int index = engine.AddTask(input, nullptr);
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    ASSERT_TRUE(engine.SetOutputFile(index, dir_.Path("paused.mp4"), &o));
    std::atomic<int> frames{0};
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo*) { ++frames; };
    engine.StartTask(1);
    // Hooks run in the worker, so plain sleeping is enough; no dispatcher pumping is needed.
    while (frames < 50)
        std::this_thread::sleep_for(1ms);
    engine.Pause();
    std::this_thread::sleep_for(100ms); // a frame already past the gate may still arrive
    // Sampled after the grace period; the next 300 ms must add no frame.
    const int atPause = frames;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frames.load(), atPause);
    engine.Resume();
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_TRUE(log.infos[0].Finished);
    // After the resume, every frame of the fixture still passes the hook.
    EXPECT_EQ(frames.load(), 1500);
}

TEST_F(RunCycle, StopWhilePausedEndsTheTask) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    const std::string input = fixtures::MakeFixture(FixtureKind::Minute, dir_.Root());
    const int index = engine.AddTask(input, nullptr);
    TOutputOptions o = Mp4Options();
    o.HookEnabled = true;
    ASSERT_TRUE(engine.SetOutputFile(index, dir_.Path("paused.mp4"), &o));
    std::atomic<int> frames{0};
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo*) { ++frames; };
    engine.StartTask(1);
    while (frames < 10)
        std::this_thread::sleep_for(1ms);
    engine.Pause();
    // Stop must end a paused task; otherwise WaitForEnd times out.
    engine.Stop(true);
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_FALSE(log.infos[0].Finished);
    EXPECT_FALSE(log.infos[0].Failed);
    EXPECT_TRUE(Inspect(dir_.Path("paused.mp4")).ok);
}

// Mean luma of the first frame of a file's first video stream.
double FirstFrameLuma(const std::string& path) {
    AVFormatContext* ic = nullptr;
    // The "file:" prefix makes FFmpeg treat the path as a plain file, even when it contains a
    // colon. The function returns -1 when the open fails or no frame decodes.
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(ic, nullptr);
    const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(ic->streams[vs]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, ic->streams[vs]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double luma = -1;
    bool got = false;
    // A decoder may want several packets before its first frame. A failed receive just reads on.
    while (!got && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == vs && avcodec_send_packet(dec, pkt) >= 0 &&
            avcodec_receive_frame(dec, frame) >= 0)
            got = true;
        av_packet_unref(pkt);
    }
    if (!got) {
        // A null packet puts the decoder into draining mode and releases frames it still holds.
        avcodec_send_packet(dec, nullptr);
        got = avcodec_receive_frame(dec, frame) >= 0;
    }
    if (got) {
        double sum = 0;
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x)
                sum += frame->data[0][y * frame->linesize[0] + x];
        luma = sum / (frame->width * frame->height);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return luma;
}

TEST_F(RunCycle, HookDrawsOnTheFrameRaisingLeavesItAndStopEndsHooking) {
    struct Case {
        const char* name;
        bool raise;
        int stopAt;
        bool expectBlack;
        int expectCalls;
    };
    // draws: black fill on all 50 calls. raises: the fill is followed by a throw, and the test
    // expects the frame left as decoded with the task not failed. stops: StopHook at frame 5 ends
    // hooking after 5 calls.
    for (const Case c : {Case{"draws", false, 0, true, 50}, Case{"raises", true, 0, false, 50},
                         Case{"stops", false, 5, true, 5}}) {
        SCOPED_TRACE(c.name);
        TFFmpegEngine engine;
        TerminationLog log;
        log.Install(engine);
        TOutputOptions o = Mp4Options();
        o.HookEnabled = true;
        const int index = engine.AddTask(input_, nullptr);
        const std::string out = dir_.Path(std::string(c.name) + ".mp4");
        ASSERT_TRUE(engine.SetOutputFile(index, out, &o));
        int calls = 0;
        int lastFrame = 0;
        engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo* info) {
            ++calls;
            // Frame numbers start at 1 and go up by one per call.
            EXPECT_EQ(info->FrameNumber, lastFrame + 1);
            lastFrame = info->FrameNumber;
            EXPECT_EQ(info->Bitmap->Width(), 320);
            EXPECT_EQ(info->Bitmap->Height(), 240);
            EXPECT_TRUE(info->Update);
            EXPECT_FALSE(info->StopHook);
            // Fill(0, 0, 0) paints the whole frame black, which FirstFrameLuma sees as low luma.
            info->Bitmap->Fill(0, 0, 0);
            if (c.raise)
                throw std::runtime_error("drawing failed");
            if (c.stopAt && info->FrameNumber == c.stopAt)
                info->StopHook = true;
        };
        engine.StartTask(0);
        ASSERT_FALSE(log.infos.empty());
        // Neither a throwing hook nor StopHook may fail the task.
        EXPECT_FALSE(log.infos[0].Failed) << log.infos[0].ErrorMessage;
        EXPECT_EQ(calls, c.expectCalls);
        const double luma = FirstFrameLuma(out);
        if (c.expectBlack) {
            // Black encodes to a low luma value, so the thresholds leave a margin on either side.
            EXPECT_LT(luma, 20);
        } else {
            EXPECT_GT(luma, 30);
        }
    }
}

TEST_F(RunCycle, PreviewBitmapsAreRateLimited) {
    TFFmpegEngine engine;
    TerminationLog log;
    log.Install(engine);
    // Set before the task is added, so the task runs with preview bitmaps on.
    engine.SetPreviewBitmap(true);
    const std::string input = fixtures::MakeFixture(FixtureKind::Minute, dir_.Root());
    const int index = engine.AddTask(input, nullptr);
    TOutputOptions o = Mp4Options();
    ASSERT_TRUE(engine.SetOutputFile(index, dir_.Path("preview.mp4"), &o));
    int calls = 0;
    engine.OnPreviewBitmap = [&](TCustomFFmpegEngine*, const TPreviewInfo& p) {
        ++calls;
        // Previews are scaled to 160x120, whatever the output size.
        EXPECT_EQ(p.Bitmap->Width(), 160);
        EXPECT_EQ(p.Bitmap->Height(), 120);
        EXPECT_GT(p.FrameNumber, 0);
    };
    const auto start = std::chrono::steady_clock::now();
    engine.StartTask(0);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_GE(calls, 1);
    // At most one picture per preview interval (100 ms), however fast the conversion ran.
    EXPECT_LE(calls, elapsedMs / 100 + 1);
    // Fewer pictures than frames, even when the conversion ran very fast.
    EXPECT_LT(calls, 1500);
}

// No task shows a preview window of its own: the window bit is given up at the first picture, as
// when the user closes the window, while preview bitmaps keep coming and the conversion goes on.
TEST_F(RunCycle, PreviewWindowBitIsGivenUpAtTheFirstPicture) {
    struct Case {
        bool bitmaps;
        int flagsAfter;
    };
    // flagsAfter is the PreviewFlags value the test expects after the run. It differs by whether
    // bitmaps were asked for.
    for (const Case c : {Case{false, 0}, Case{true, 3}}) {
        SCOPED_TRACE(c.bitmaps ? "with preview bitmaps" : "window only");
        TFFmpegEngine engine;
        TerminationLog log;
        log.Install(engine);
        engine.SetPreview(true);
        engine.SetPreviewBitmap(c.bitmaps);
        const int index = engine.AddTask(input_, nullptr);
        TOutputOptions o = Mp4Options();
        const std::string out = dir_.Path(c.bitmaps ? "window-bitmaps.mp4" : "window.mp4");
        ASSERT_TRUE(engine.SetOutputFile(index, out, &o));
        int bitmaps = 0;
        engine.OnPreviewBitmap = [&](TCustomFFmpegEngine*, const TPreviewInfo&) { ++bitmaps; };
        engine.StartTask(0);
        ASSERT_FALSE(log.infos.empty());
        EXPECT_FALSE(log.infos[0].Failed) << log.infos[0].ErrorMessage;
        // A positive mean shows that the output decodes, so giving up the window did not stop the
        // conversion.
        EXPECT_GT(FirstFrameLuma(out), 0);
        EXPECT_EQ(engine.Task(0)->PreviewFlags(), c.flagsAfter);
        // Bitmaps arrive if, and only if, they were turned on.
        EXPECT_EQ(bitmaps > 0, c.bitmaps);
    }
}

} // namespace
} // namespace kavlo::test
