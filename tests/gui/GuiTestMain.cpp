// Entry of every window test: one QApplication for the whole run. The tests run on the offscreen
// platform; the test command runs them once more on a real X server by setting
// KAVLO_GUI_PLATFORM=xcb, which wins over the offscreen default ctest hands every test.
#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

// A test executable whose windows need the program's own application class (its error handler)
// defines this function; the rest get a plain QApplication.
__attribute__((weak)) QApplication* CreateTestApplication(int& argc, char** argv) {
    return new QApplication(argc, argv);
}

namespace {

using Clock = std::chrono::steady_clock;

// What the watching thread reads. It lives as long as the process: the thread is never joined,
// and gtest deletes its listeners while the process ends.
struct WatchState {
    std::atomic<Clock::rep> start{0}; // 0: no test running
    std::mutex mutex;
    std::string name;
};
WatchState* const gWatch = new WatchState;

// A window test that hangs (a modal loop nobody closes, a thread waiting for the main thread
// that waits for it) would otherwise sit silent until ctest's timeout and leave no trace of
// where it stood. The watchdog prints every thread's stack while the process still hangs, then
// ends it, so the log names the wait.
void Watch(int limitSeconds) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto started = gWatch->start.load();
        if (started == 0)
            continue;
        const auto ran = Clock::now() - Clock::time_point(Clock::duration(started));
        if (ran < std::chrono::seconds(limitSeconds))
            continue;
        std::string name;
        {
            std::lock_guard<std::mutex> lock(gWatch->mutex);
            name = gWatch->name;
        }
        std::fprintf(stderr, "\n%s has run for %d s and is taken as hung; the threads' stacks:\n",
                     name.c_str(), limitSeconds);
        std::fflush(stderr);
        // gdb runs as our child; with Yama's ptrace scope a child may trace us only when let.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string command = "gdb -q -batch -p " + std::to_string(getpid()) +
                                    " -ex 'thread apply all bt 40' 1>&2 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "(no stacks: gdb could not attach)\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
}

class HangWatchdog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(gWatch->mutex);
            gWatch->name = std::string(info.test_suite_name()) + "." + info.name();
        }
        gWatch->start.store(Clock::now().time_since_epoch().count());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { gWatch->start.store(0); }
};

} // namespace

int main(int argc, char** argv) {
    if (const char* platform = std::getenv("KAVLO_GUI_PLATFORM"); platform && *platform)
        qputenv("QT_QPA_PLATFORM", platform);
    std::unique_ptr<QApplication> app(CreateTestApplication(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    int limit = 240;
    if (const char* text = std::getenv("KAVLO_TEST_HANG_SECONDS"); text && std::atoi(text) > 0)
        limit = std::atoi(text);
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog);
    std::thread([limit] { Watch(limit); }).detach();
    return RUN_ALL_TESTS();
}
