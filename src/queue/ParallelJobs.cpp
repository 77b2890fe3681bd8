/*
 * Reads the stored parallel-job setting, sizes the rounds in which a batch's files are set up, and
 * samples the process's CPU time and usable cores for the automatic mode's decisions. The
 * functions share no state and need no order of calls.
 */
#include "queue/ParallelJobs.h"

#include "core/IniFile.h"
#include "core/Settings.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <time.h>

namespace kavlo {

int StoredParallelJobs(const IniFile& settings) {
    const int jobs =
        settings.ReadInteger(settings::kSection, settings::kParallelJobs, settings::kParallelJobsDefault);
    // Automatic and 1..kMaxParallelJobs are kept as stored; 0, negatives or 65 fall back to the
    // default.
    if (jobs == settings::kParallelJobsAutomatic || (jobs >= 1 && jobs <= kMaxParallelJobs))
        return jobs;
    return settings::kParallelJobsDefault;
}

int FilesSetUpPerRound(int jobs, int cores, bool firstRound) {
    constexpr int kLeast = 32;
    const int parallel = jobs == settings::kParallelJobsAutomatic ? std::max(cores, 1) : std::max(jobs, 1);
    // Example: three jobs set up 6 files in the first round and max(32, 12) = 32 after it;
    // automatic on 16 cores sets up 32, then 64.
    return firstRound ? parallel * 2 : std::max(kLeast, parallel * 4);
}

namespace {

double Seconds(clockid_t clock) {
    timespec ts{};
    // A clock that cannot be read gives 0 seconds rather than failing.
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

TCpuSample ProcessCpuSample() {
    TCpuSample s;
    s.CpuSeconds = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    s.WallSeconds = Seconds(CLOCK_MONOTONIC);
    return s;
}

int UsableCoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask is preferred; the hardware count stands in only when it cannot be read or
    // is empty.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace kavlo
