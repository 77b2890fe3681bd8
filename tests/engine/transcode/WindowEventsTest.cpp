// The path the windows' events take: an event-loop dispatcher on a thread of its own stands in
// for the Qt main thread. Progress and preview pictures reach it through the engine; hooks and
// terminations are passed on by their handlers as a window's would be (queued, the worker does
// not wait). Everything arrives there, in order, and a Stop from a handler ends the run.
#include "LoopDispatcher.h"
#include "TranscodeTestUtil.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;
using namespace std::chrono_literals;

enum class Kind { Progress, Preview, Hook, Terminate };

struct Event {
    Kind kind;
    int task;
    int64_t value; // progress: time in µs; preview, hook: frame number; terminate: finished
    bool onLoop;   // recorded on the dispatcher's thread
};

// Events as the dispatcher's thread records them; the test thread waits for the end of the run.
class EventLog {
public:
    explicit EventLog(LoopDispatcher& loop) : loop_(loop) {}
    // Called on the dispatcher's thread.
    void Add(Kind kind, int task, int64_t value) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({kind, task, value, loop_.IsMainThread()});
        if (kind == Kind::Terminate && task == -1)
            ended_.notify_all();
    }
    bool WaitForEnd(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, limit, [&] {
            return !events_.empty() && events_.back().kind == Kind::Terminate && events_.back().task == -1;
        });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    LoopDispatcher& loop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Event> events_;
};

class WindowEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
    void SetUp() override { SetDispatcher(&loop_); }
    void TearDown() override { SetDispatcher(nullptr); }

    // Routes the four events into the log the way the windows will receive them.
    void Connect(TFFmpegEngine& engine) {
        engine.OnProgress = [this](TCustomFFmpegEngine*, TProgressInfo* p) {
            log_.Add(Kind::Progress, p->TaskIndex, p->CurrentDuration);
        };
        engine.OnPreviewBitmap = [this](TCustomFFmpegEngine*, const TPreviewInfo& p) {
            log_.Add(Kind::Preview, p.TaskIndex, p.FrameNumber);
        };
        engine.OnCustomHook = [this](TCustomFFmpegEngine*, THookInfo* h) {
            if (loop_.IsMainThread())
                hookOnLoop_ = true;
            const int task = h->TaskIndex, frame = h->FrameNumber;
            loop_.Post([this, task, frame] { log_.Add(Kind::Hook, task, frame); });
        };
        engine.OnTerminate = [this](TCustomFFmpegEngine*, const TTerminateInfo& t) {
            const int task = t.TaskIndex;
            const bool finished = t.Finished && !t.Failed;
            loop_.Post([this, task, finished] { log_.Add(Kind::Terminate, task, finished ? 1 : 0); });
        };
    }
    void AddTask(TFFmpegEngine& engine, const std::string& input, const std::string& outName) {
        const int index = engine.AddTask(input, nullptr);
        ASSERT_GE(index, 0) << engine.LastErrMsg();
        TOutputOptions o;
        o.VideoCodec = "libx264";
        o.VideoPreset = "libx264-ultrafast";
        o.AudioCodec = "aac";
        o.HookEnabled = true;
        ASSERT_TRUE(engine.SetOutputFile(index, dir_.Path(outName), &o)) << engine.LastErrMsg();
    }

    LoopDispatcher loop_;
    EventLog log_{loop_};
    std::atomic<bool> hookOnLoop_{false};
    TempDir dir_;
};

TEST_F(WindowEvents, ParallelTasksDeliverEveryEventInOrderOnTheLoopThread) {
    TFFmpegEngine engine;
    engine.SetPreviewBitmap(true);
    engine.SetProgressInterval(100);
    Connect(engine);
    // The first hook of task 0 waits for a hook of task 1: an engine-wide hook lock would keep
    // task 1 out until the wait gives up.
    std::atomic<int> task1Hooks{0};
    std::atomic<bool> overlapped{false};
    auto route = engine.OnCustomHook;
    engine.OnCustomHook = [&](TCustomFFmpegEngine* s, THookInfo* h) {
        if (h->TaskIndex == 1)
            ++task1Hooks;
        if (h->TaskIndex == 0 && h->FrameNumber == 1) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (task1Hooks == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            overlapped = task1Hooks > 0;
        }
        route(s, h);
    };
    const std::string input = fixtures::MakeFixture(FixtureKind::MovH264Aac, dir_.Root());
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        AddTask(engine, input, name);
    loop_.SyncCall([&] { engine.StartTask(2); });
    ASSERT_TRUE(log_.WaitForEnd(120s));
    // Hooks posted after the end (none should be) would land behind it; let the loop drain.
    loop_.SyncCall([] {});

    EXPECT_TRUE(overlapped) << "the hooks of two parallel tasks did not run side by side";
    EXPECT_FALSE(hookOnLoop_) << "the hook ran on the main thread instead of the worker";
    const std::vector<Event> events = log_.Events();
    std::map<int, std::vector<int64_t>> hooks, progress, previews;
    std::map<int, size_t> terminatedAt;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        EXPECT_TRUE(e.onLoop) << "event " << i << " did not arrive on the dispatcher's thread";
        if (e.task >= 0) {
            EXPECT_EQ(terminatedAt.count(e.task), 0u) << "an event of task " << e.task << " after its end";
        }
        switch (e.kind) {
        case Kind::Progress:
            progress[e.task].push_back(e.value);
            break;
        case Kind::Preview:
            previews[e.task].push_back(e.value);
            break;
        case Kind::Hook:
            hooks[e.task].push_back(e.value);
            break;
        case Kind::Terminate:
            if (e.task >= 0) {
                terminatedAt[e.task] = i;
                EXPECT_EQ(e.value, 1) << "task " << e.task << " did not finish";
            }
            break;
        }
    }
    ASSERT_EQ(events.back().kind, Kind::Terminate);
    EXPECT_EQ(events.back().task, -1);
    EXPECT_EQ(terminatedAt.size(), 3u);
    for (int task = 0; task < 3; ++task) {
        SCOPED_TRACE("task " + std::to_string(task));
        // Every frame's hook, numbered 1, 2, 3 ... with none missing or out of place.
        const std::vector<int64_t>& h = hooks[task];
        ASSERT_EQ(static_cast<int>(h.size()), engine.Task(task)->Run.HookFrameCounter);
        EXPECT_GE(h.size(), 50u);
        for (size_t i = 0; i < h.size(); ++i)
            ASSERT_EQ(h[i], static_cast<int64_t>(i) + 1);
        ASSERT_FALSE(progress[task].empty());
        EXPECT_TRUE(std::is_sorted(progress[task].begin(), progress[task].end()));
        ASSERT_FALSE(previews[task].empty());
        EXPECT_TRUE(std::adjacent_find(previews[task].begin(), previews[task].end(),
                                       std::greater_equal<int64_t>()) == previews[task].end());
    }
}

TEST_F(WindowEvents, StopFromAProgressHandlerEndsTheRunCleanly) {
    TFFmpegEngine engine;
    engine.SetProgressInterval(100);
    Connect(engine);
    std::atomic<bool> stopReturned{false};
    auto route = engine.OnProgress;
    engine.OnProgress = [&](TCustomFFmpegEngine* s, TProgressInfo* p) {
        route(s, p);
        if (p->CurrentDuration > 0 && !stopReturned.exchange(true))
            engine.Stop(true);
    };
    const std::string input = fixtures::MakeFixture(FixtureKind::Minute, dir_.Root());
    AddTask(engine, input, "a.mp4");
    AddTask(engine, input, "b.mp4");
    AddTask(engine, input, "c.mp4");
    loop_.SyncCall([&] { engine.StartTask(2); });
    ASSERT_TRUE(log_.WaitForEnd(120s)) << "the run did not end after Stop(true) from its handler";
    EXPECT_TRUE(stopReturned);

    std::map<int, int64_t> finished;
    for (const Event& e : log_.Events())
        if (e.kind == Kind::Terminate && e.task >= 0)
            finished[e.task] = e.value;
    ASSERT_EQ(finished.size(), 3u) << "every task terminates, the unstarted one too";
    for (const auto& [task, done] : finished)
        EXPECT_EQ(done, 0) << "task " << task << " ran to its end despite the stop";
    // The stopped files are closed properly.
    for (const char* name : {"a.mp4", "b.mp4"})
        EXPECT_TRUE(Inspect(dir_.Path(name)).ok) << name;
}

} // namespace
} // namespace kavlo::test
