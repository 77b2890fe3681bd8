#pragma once

namespace kavlo {

// The process's CPU time (all its threads) and the wall clock at one moment, in seconds from
// fixed origins.
struct TCpuSample {
    double CpuSeconds = 0;
    double WallSeconds = 0;
};

// Decides, in "Automatic" mode, when another file of a batch starts beside the running ones:
// while they leave about a core idle. An H.264 encoder already keeps every core busy and runs
// alone; an MPEG-4 encoder keeps little more than one and gets company. After a start the CPU
// share is measured over a window once the new file settled (opening it and starting its
// encoders uses a single thread and would look idle), so a start never follows another before
// its effect shows. A file that ends is not such a change: the engine starts the next in its
// place, and the gaps between short files are idle time another file can use.
class TAutoJobs {
public:
    // Time a start or an end is given before measuring, and the window measured.
    // Short, so that a batch of files of a second or two still gets its second file early; the
    // window still spans many scheduler slices, so the share it measures is steady.
    static constexpr double kSettleSeconds = 0.1;
    static constexpr double kWindowSeconds = 0.3;
    // The idle share of the cores, in cores, that makes room for one more conversion.
    static constexpr double kIdleCores = 0.6;

    explicit TAutoJobs(int cores);

    int Cores() const { return cores_; }
    // The running files changed at `now` (the batch started, or resumed after a pause): the
    // next decision waits for them to settle.
    void Changed(const TCpuSample& now);
    // Whether another file should start now, with `running` conversions going and `waiting`
    // files left. Called repeatedly; a yes counts as the start (Changed need not follow).
    bool StartAnother(const TCpuSample& now, int running, int waiting);

private:
    int cores_;
    bool settling_ = true;
    TCpuSample mark_; // where the settling or the measuring window began
};

} // namespace kavlo
