#include "queue/TAutoJobs.h"

#include <algorithm>

namespace kavlo {

namespace {

// Times within a microsecond count as equal: a poll at the end of a window is never put off by
// rounding to the next one.
constexpr double kTimeSlack = 1e-6;

} // namespace

TAutoJobs::TAutoJobs(int cores) : cores_(std::max(cores, 1)) {}

void TAutoJobs::Changed(const TCpuSample& now) {
    settling_ = true;
    mark_ = now;
}

bool TAutoJobs::StartAnother(const TCpuSample& now, int running, int waiting) {
    if (waiting <= 0 || running <= 0 || running >= cores_)
        return false;
    const double elapsed = now.WallSeconds - mark_.WallSeconds;
    if (elapsed < 0) {
        // A sample from before the mark (clocks of another origin): begin again from here.
        Changed(now);
        return false;
    }
    if (settling_) {
        if (elapsed + kTimeSlack >= kSettleSeconds) {
            settling_ = false;
            mark_ = now;
        }
        return false;
    }
    if (elapsed + kTimeSlack < kWindowSeconds)
        return false;
    const double busyCores = (now.CpuSeconds - mark_.CpuSeconds) / elapsed;
    // The window slides on: the next decision measures the time after this one.
    mark_ = now;
    if (cores_ - busyCores < kIdleCores)
        return false;
    Changed(now);
    return true;
}

} // namespace kavlo
