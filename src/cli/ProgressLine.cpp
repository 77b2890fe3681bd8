/*
 * Turns a file's progress into a one-line status (percent, position over total, bytes, speed, ETA)
 * and shows one such line per key on a stream. On a terminal, every live line is kept in lines_.
 * Each change moves the cursor back over the lines drawn, clears them and redraws them all. Print
 * erases first and redraws afterwards, so other output lands above the block. On any other stream,
 * a key gets a new plain line only when its percent reaches a higher tenth.
 */
#include "cli/ProgressLine.h"

#include "media/FFUtils.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kavlo::cli {

namespace {

std::string Clock(double seconds) {
    if (seconds < 0 || !std::isfinite(seconds))
        return "--:--:--";
    // Rounds to the nearest second, so 3599.6 prints as 01:00:00.
    const long long s = static_cast<long long>(seconds + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

} // namespace

int ProgressPercent(const TFileProgress& p) {
    if (p.ExpectedUs <= 0)
        return -1;
    // A negative position counts as zero and the result is capped at 100, so a position past the
    // expected length still shows 100%.
    const int64_t pct = std::max<int64_t>(p.CurrentUs, 0) * 100 / p.ExpectedUs;
    return static_cast<int>(std::min<int64_t>(pct, 100));
}

double ProgressSpeed(const TFileProgress& p) {
    // When almost no time has passed or nothing has been written yet, the speed is 0, which makes
    // ProgressEtaSeconds return -1.
    if (p.ElapsedSec <= 0.05 || p.CurrentUs <= 0)
        return 0;
    return static_cast<double>(p.CurrentUs) / 1e6 / p.ElapsedSec;
}

double ProgressEtaSeconds(const TFileProgress& p) {
    const double speed = ProgressSpeed(p);
    if (p.ExpectedUs <= 0 || speed <= 0)
        return -1;
    // Example: 60 s expected, 20 s written at 2x speed leaves (60 - 20) / 2 = 20 s; a position
    // past the end gives 0.
    return std::max(0.0, static_cast<double>(p.ExpectedUs - p.CurrentUs) / 1e6 / speed);
}

std::string FormatProgressLine(const std::string& label, const TFileProgress& p) {
    const int pct = ProgressPercent(p);
    char percent[16];
    if (pct < 0)
        std::snprintf(percent, sizeof(percent), "  ?%%");
    else
        std::snprintf(percent, sizeof(percent), "%3d%%", pct);
    std::string line = label + "  " + percent;
    line += "  " + Clock(static_cast<double>(p.CurrentUs) / 1e6) + " / " +
            (p.ExpectedUs > 0 ? Clock(static_cast<double>(p.ExpectedUs) / 1e6) : std::string("--:--:--"));
    line += "  " + FormatFileSize(p.Bytes);
    char speed[32];
    std::snprintf(speed, sizeof(speed), "%.2fx", ProgressSpeed(p));
    line += std::string("  ") + speed;
    line += "  ETA " + Clock(ProgressEtaSeconds(p));
    return line;
}

TProgressDisplay::TProgressDisplay(FILE* stream, bool terminal, bool enabled)
    : stream_(stream), terminal_(terminal), enabled_(enabled) {}

TProgressDisplay::~TProgressDisplay() {
    if (terminal_ && enabled_)
        Erase();
}

int TProgressDisplay::Width() const {
    struct winsize ws {};
    // A failed query, for instance when the stream is not a terminal, or a width of 10 columns or
    // fewer falls back to 80.
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10)
        return ws.ws_col;
    return 80;
}

void TProgressDisplay::Erase() {
    if (drawn_ > 0) {
        // Up to the first live line, then clear to the end of the screen.
        std::fprintf(stream_, "\x1b[%dF\x1b[J", drawn_);
        drawn_ = 0;
    }
}

void TProgressDisplay::Draw() {
    // A line wider than the terminal would wrap and spoil the count of lines to go back over.
    const size_t width = static_cast<size_t>(Width() - 1);
    for (const auto& [key, line] : lines_) {
        std::fprintf(stream_, "%s\x1b[K\n", line.substr(0, width).c_str());
        ++drawn_;
    }
    std::fflush(stream_);
}

void TProgressDisplay::Update(int key, const std::string& label, const TFileProgress& progress) {
    if (!enabled_)
        return;
    const std::string line = FormatProgressLine(label, progress);
    if (terminal_) {
        lines_[key] = line;
        Erase();
        Draw();
        return;
    }
    const int pct = ProgressPercent(progress);
    // An unknown percent counts as tenth 0, so such a key prints once and then stays quiet.
    const int tenth = pct < 0 ? 0 : pct / 10;
    auto it = lastTenth_.find(key);
    if (it != lastTenth_.end() && it->second >= tenth)
        return;
    lastTenth_[key] = tenth;
    std::fprintf(stream_, "%s\n", line.c_str());
    std::fflush(stream_);
}

void TProgressDisplay::Remove(int key) {
    lastTenth_.erase(key);
    if (lines_.erase(key) && terminal_ && enabled_) {
        Erase();
        Draw();
    }
}

void TProgressDisplay::Print(FILE* out, const std::string& line) {
    if (terminal_ && enabled_)
        Erase();
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
    if (terminal_ && enabled_)
        Draw();
}

} // namespace kavlo::cli
