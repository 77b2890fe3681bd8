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
// alone; an MPEG-4 encoder keeps little more than one and gets company. The CPU share is measured
// over a window after the conversions settled (opening a file and starting the encoders uses a
// single thread and would look idle), so a start never follows another before its effect shows.
class TAutoJobs {
public:
    // Time a start or an end is given before measuring, and the window measured.
    static constexpr double kSettleSeconds = 0.5;
    static constexpr double kWindowSeconds = 0.5;
    // The idle share of the cores, in cores, that makes room for one more conversion.
    static constexpr double kIdleCores = 0.6;

    explicit TAutoJobs(int cores);

    int Cores() const { return cores_; }
    // A conversion started or ended at `now`: the next decision waits for the mix to settle.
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
