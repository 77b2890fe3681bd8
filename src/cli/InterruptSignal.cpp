#include "cli/InterruptSignal.h"

#include <csignal>

namespace kavlo::cli {

namespace {

volatile std::sig_atomic_t gCaught = 0;
volatile std::sig_atomic_t gCount = 0;
struct sigaction gOldInt {};
struct sigaction gOldTerm {};

extern "C" void OnSignal(int sig) {
    if (gCaught == 0)
        gCaught = sig;
    // A second signal, often a second impatient Ctrl+C, must not cut short the closing of the
    // files the first one started; only the one after it takes its default course.
    gCount = gCount + 1;
    if (gCount < 2)
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
}

} // namespace

InterruptSignal::InterruptSignal() {
    gCaught = 0;
    gCount = 0;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls of the workers (file writes) carry on instead of failing.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &gOldInt);
    sigaction(SIGTERM, &sa, &gOldTerm);
}

InterruptSignal::~InterruptSignal() {
    sigaction(SIGINT, &gOldInt, nullptr);
    sigaction(SIGTERM, &gOldTerm, nullptr);
}

int InterruptSignal::Caught() {
    return static_cast<int>(gCaught);
}

int InterruptSignal::ExitStatus() {
    return gCaught ? 128 + static_cast<int>(gCaught) : 0;
}

} // namespace kavlo::cli
