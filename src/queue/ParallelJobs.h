#pragma once
#include "queue/TAutoJobs.h"

namespace kavlo {

class IniFile;

// How many files of a batch convert at once: the stored "ParallelJobs" value, 1..kMaxParallelJobs
// or kParallelJobsAutomatic; anything else (a hand-edited file) reads as the default, one.
inline constexpr int kMaxParallelJobs = 64;
int StoredParallelJobs(const IniFile& settings);

// The process's CPU time and the monotonic clock now.
TCpuSample ProcessCpuSample();

// The cores this process may run on (its affinity mask), at least 1.
int UsableCoreCount();

} // namespace kavlo
