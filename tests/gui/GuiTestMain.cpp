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

// A window test that hangs (a modal loop nobody closes, a thread waiting for the main thread
// that waits for it) would otherwise sit silent until ctest's timeout and leave no trace of
// where it stood. The watchdog prints every thread's stack while the process still hangs, then
// ends it, so the log names the wait.
class HangWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit HangWatchdog(int limitSeconds) : limit_(limitSeconds) {
        std::thread([this] { Watch(); }).detach();
    }

private:
    using Clock = std::chrono::steady_clock;

    void OnTestStart(const ::testing::TestInfo& info) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            name_ = std::string(info.test_suite_name()) + "." + info.name();
        }
        start_.store(Clock::now().time_since_epoch().count());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { start_.store(0); }

    void Watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const auto started = start_.load();
            if (started == 0)
                continue;
            const auto ran = Clock::now() - Clock::time_point(Clock::duration(started));
            if (ran < std::chrono::seconds(limit_))
                continue;
            std::string name;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                name = name_;
            }
            std::fprintf(stderr, "\n%s has run for %d s and is taken as hung; the threads' stacks:\n",
                         name.c_str(), limit_);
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

    const int limit_;
    std::atomic<Clock::rep> start_{0};
    std::mutex mutex_;
    std::string name_;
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog(limit));
    return RUN_ALL_TESTS();
}
