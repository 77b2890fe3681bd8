#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace kavlo::ui;
using namespace std::chrono_literals;

namespace {

// Keeps the main thread waiting in WaitAndProcess, as a window does while a worker finishes, until
// done is set; gives up after a generous deadline so a broken dispatcher fails instead of hanging.
bool WaitFor(QtDispatcher& dispatcher, const std::atomic<bool>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < deadline)
        dispatcher.WaitAndProcess(50ms);
    return done;
}

} // namespace

TEST(QtDispatcher, WorkerCallRunsOnTheMainThreadWhileItWaits) {
    QtDispatcher dispatcher;
    const auto mainId = std::this_thread::get_id();
    EXPECT_TRUE(dispatcher.IsMainThread());
    std::thread::id ranOn;
    std::atomic<bool> workerSawMainThread{true};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerSawMainThread = dispatcher.IsMainThread();
        dispatcher.SyncCall([&] { ranOn = std::this_thread::get_id(); });
        done = true;
    });
    ASSERT_TRUE(WaitFor(dispatcher, done));
    worker.join();
    EXPECT_EQ(ranOn, mainId);
    EXPECT_FALSE(workerSawMainThread);
}

TEST(QtDispatcher, AnExceptionInTheCallReachesTheWorker) {
    QtDispatcher dispatcher;
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            dispatcher.SyncCall([] { throw std::runtime_error("Could not open the output file"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    ASSERT_TRUE(WaitFor(dispatcher, done));
    worker.join();
    EXPECT_EQ(caught, "Could not open the output file");
}

TEST(QtDispatcher, MainThreadCallRunsAtOnce) {
    QtDispatcher dispatcher;
    int calls = 0;
    dispatcher.SyncCall([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(dispatcher.SyncCall([] { throw std::logic_error("x"); }), std::logic_error);
}

TEST(QtDispatcher, WaitReturnsWhenNothingArrives) {
    QtDispatcher dispatcher;
    dispatcher.WaitAndProcess(20ms);
    dispatcher.WaitAndProcess(0ms);
    // Off the main thread there is nothing to wait for.
    std::thread other([&] { dispatcher.WaitAndProcess(10s); });
    other.join();
    SUCCEED();
}
