#pragma once
#include "queue/TAutoJobs.h"

namespace kavlo {

class IniFile;

// How many files of a batch convert at once: the stored "ParallelJobs" value, 1..kMaxParallelJobs
// or kParallelJobsAutomatic; anything else (a hand-edited file) reads as the default, one.
inline constexpr int kMaxParallelJobs = 64;
int StoredParallelJobs(const IniFile& settings);

// How many files of a batch are set up (opened, probed, given their options and output names)
// before they run: a round at a time, so a queue of any length costs no more than a round in
// memory and the first file starts without waiting for the whole queue to be read. Enough
// files that parallel jobs seldom idle where one round hands over to the next; the first round
// only gives every job a file and the next one, so the first output does not wait for a whole
// round to be read.
// jobs: files at once, or kParallelJobsAutomatic (which grows to at most `cores`).
int FilesSetUpPerRound(int jobs, int cores, bool firstRound);

// The process's CPU time and the monotonic clock now.
TCpuSample ProcessCpuSample();

// The cores this process may run on (its affinity mask), at least 1.
int UsableCoreCount();

} // namespace kavlo
