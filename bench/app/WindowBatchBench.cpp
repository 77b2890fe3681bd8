// bench_window_batch: does the window slow the conversion it shows?
//   1. throughput: the same files with the same profile converted (A) through the main window,
//      driven as a user drives it (files added, profile picked in the list, Start pressed, the
//      progress window open with its live picture, the event loop turning until the end), and
//      (B) by the kavlo-convert program run as a child process, alternated A/B/A/B; medians,
//      the ratio of the medians and the median of the paired ratios;
//   2. the main thread's stalls during a 1080p batch from the window with the picture live,
//      measured by a 5 ms precise timer: the longest gap between its firings and the 99th
//      percentile, and the main thread's own CPU time within each gap (a long gap with little
//      CPU time is a wait for a core, not work of the window), beside a bare event loop turning
//      while kavlo-convert converts the same files in a child process;
//   3. the main thread's stalls while the preview plays a 1080p clip, by the same timer, beside
//      the same bare event loop idle and while the ffmpeg program decodes the same clip at its
//      own pace in a child process (the decoding load without any window), in the same run.
// Everything runs in a private temporary home; figures are printed, never asserted.
//
//   bench_window_batch [--reps N] [--files N] [--size WxH] [--frames N] [--profiles "2603 2602"]
//                      [--stall-frames N] [--stall-files N] [--play-frames N] [--no-throughput]
//                      [--no-stall] [--no-play]
#include "app/TfrmMain.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TVideoSurfaceWidget.h"
#include "profiles/IUserMessages.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/QtDispatcher.h"
#include "ui/Skins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace kavlo;
namespace fs = std::filesystem;

struct TOptions {
    int reps = 3;
    int files = 4;
    int width = 640;
    int height = 360;
    int frames = 150;
    std::vector<int> profiles{2603, 2602};
    int stallFrames = 250;
    int stallFiles = 2;
    int playFrames = 250;
    bool throughput = true;
    bool stall = true;
    bool play = true;
};

TOptions ParseOptions(const QStringList& args) {
    TOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto next = [&]() -> QString {
            if (i + 1 >= args.size())
                throw std::runtime_error("missing value after " + a.toStdString());
            return args[++i];
        };
        if (a == "--reps")
            o.reps = next().toInt();
        else if (a == "--files")
            o.files = next().toInt();
        else if (a == "--frames")
            o.frames = next().toInt();
        else if (a == "--stall-frames")
            o.stallFrames = next().toInt();
        else if (a == "--stall-files")
            o.stallFiles = next().toInt();
        else if (a == "--no-throughput")
            o.throughput = false;
        else if (a == "--no-stall")
            o.stall = false;
        else if (a == "--play-frames")
            o.playFrames = next().toInt();
        else if (a == "--no-play")
            o.play = false;
        else if (a == "--size") {
            const QStringList wh = next().split('x');
            if (wh.size() != 2)
                throw std::runtime_error("--size takes WxH");
            o.width = wh[0].toInt();
            o.height = wh[1].toInt();
        } else if (a == "--profiles") {
            o.profiles.clear();
            for (const QString& p : next().split(' ', Qt::SkipEmptyParts))
                o.profiles.push_back(p.toInt());
        } else
            throw std::runtime_error("unknown option " + a.toStdString());
    }
    if (o.reps < 1 || o.files < 1 || o.frames < 1 || o.profiles.empty())
        throw std::runtime_error("nothing to measure");
    return o;
}

std::string LoadAverage() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    return f.readAll().trimmed().toStdString();
}

// User + system CPU seconds of this process (its threads included) or of its ended children.
double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The gaps between firings of a precise 5 ms timer on the main thread: a late firing is a stall.
class TStallProbe {
public:
    TStallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double cpu = ThreadCpuMs();
            if (last_ >= 0) {
                gapsMs_.push_back(static_cast<double>(now - last_) / 1e6);
                atMs_.push_back(static_cast<double>(last_) / 1e6);
                cpuMs_.push_back(cpu - lastCpu_);
            }
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void Start() {
        gapsMs_.clear();
        atMs_.clear();
        cpuMs_.clear();
        clock_.start();
        // The first gap runs from here, so work done right after (Start's handler) counts.
        last_ = 0;
        lastCpu_ = ThreadCpuMs();
        timer_.start(5);
    }
    void Stop() { timer_.stop(); }
    double Longest() const { return gapsMs_.empty() ? 0 : *std::max_element(gapsMs_.begin(), gapsMs_.end()); }
    double Percentile(double p) const {
        if (gapsMs_.empty())
            return 0;
        std::vector<double> v = gapsMs_;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())))];
    }
    size_t Count() const { return gapsMs_.size(); }
    // The most CPU time the main thread itself used between two firings: what its own work held
    // it, as opposed to waiting for a core the conversion keeps busy.
    double LongestBusy() const {
        return cpuMs_.empty() ? 0 : *std::max_element(cpuMs_.begin(), cpuMs_.end());
    }
    // The longest gaps as "gap ms @ start ms (main thread's CPU ms in it)", the start counted
    // from Start().
    std::string Worst(size_t n) const {
        std::vector<size_t> order(gapsMs_.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gapsMs_[a] > gapsMs_[b]; });
        std::string text;
        char item[64];
        for (size_t i = 0; i < std::min(n, order.size()); ++i) {
            std::snprintf(item, sizeof(item), "%s%.0f@%.0f(cpu %.0f)", text.empty() ? "" : " ",
                          gapsMs_[order[i]], atMs_[order[i]], cpuMs_[order[i]]);
            text += item;
        }
        return text;
    }

private:
    static double ThreadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    double lastCpu_ = 0;
    std::vector<double> gapsMs_;
    std::vector<double> atMs_;
    std::vector<double> cpuMs_; // the main thread's CPU time within each gap
};

// Counts the times the progress window's picture changed, by sampling it as a user's eye would.
class TPreviewWatch {
public:
    explicit TPreviewWatch(kavlo::queue::TBatchController& batch) : batch_(batch) {
        timer_.setInterval(200);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    }
    void Start() {
        changes_ = 0;
        lastSum_ = 0;
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    int Changes() const { return changes_; }

private:
    void Sample() {
        queue::TfrmProgress* window = batch_.ProgressWindow();
        if (!window->isVisible())
            return;
        const QImage picture = window->PreviewPicture();
        quint64 sum = 0;
        for (int y = 0; y < picture.height(); y += 7)
            for (int x = 0; x < picture.width(); x += 5)
                sum = sum * 31 + picture.pixel(x, y);
        if (sum != lastSum_)
            ++changes_;
        lastSum_ = sum;
    }
    queue::TBatchController& batch_;
    QTimer timer_;
    int changes_ = 0;
    quint64 lastSum_ = 0;
};

void WaitFor(const std::function<bool()>& done, int timeoutMs, const char* what) {
    if (!QTest::qWaitFor(done, timeoutMs))
        throw std::runtime_error(std::string("timed out waiting for ") + what);
}

std::vector<std::string> MakeClips(const fs::path& dir, const std::string& stem, int count, int width,
                                   int height, int frames, const char* crf) {
    fixtures::FixtureRecipe recipe = fixtures::RecipeFor(fixtures::FixtureKind::MovNoiseMotion);
    recipe.video->width = width;
    recipe.video->height = height;
    recipe.video->frameCount = frames;
    recipe.video->codecOptions = {{"crf", crf}};
    recipe.audio[0].durationSeconds = frames / 25.0;
    const fs::path first = dir / (stem + "0.mov");
    std::string error;
    // The encoder's statistics of the fixture are no part of the figures.
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
    const bool made = fixtures::Generate(recipe, first.string(), &error);
    av_log_set_level(level);
    if (!made)
        throw std::runtime_error("fixture: " + error);
    std::vector<std::string> clips{first.string()};
    for (int i = 1; i < count; ++i) {
        const fs::path copy = dir / (stem + std::to_string(i) + ".mov");
        fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
        clips.push_back(copy.string());
    }
    return clips;
}

// The profile picked from the list as a user does: the list opened, a few letters of the name
// typed to filter it, the profile's row selected and Enter pressed.
void PickProfile(TfrmMain& window, int code, const QString& filter) {
    profiles::TProfilePicker* picker = window.ProfilePicker();
    picker->ShowList();
    profiles::TProfileListView* list = picker->List();
    list->setFocus();
    QTest::keyClicks(list, filter);
    for (int i = 0; i < list->ShownRowCount(); ++i) {
        if (list->ShownRow(i).Info.IsProfile && list->ShownRow(i).Info.Code == code) {
            list->SetShownSelected(i);
            QTest::keyClick(list, Qt::Key_Return);
            if (window.Settings().ReadInteger(settings::kSection, settings::kFormatCode, 0) != code)
                throw std::runtime_error("the picked profile was not stored");
            return;
        }
    }
    throw std::runtime_error("profile " + std::to_string(code) + " is not in the list filtered by " +
                             filter.toStdString());
}

QString FilterFor(int code) {
    switch (code) {
    case 2603:
        return "AVC";
    case 2602:
        return "MPEG-4 Video";
    default:
        return QString();
    }
}

void EmptyFolder(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

struct TFolderOutput {
    int files = 0;
    uintmax_t bytes = 0;
};

TFolderOutput OutputOf(const fs::path& dir) {
    TFolderOutput out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.file_size() > 0) {
            ++out.files;
            out.bytes += e.file_size();
        }
    return out;
}

struct TWindowRun {
    double seconds = 0;
    double cpuSeconds = 0; // the whole process's for the window, the child's for kavlo-convert
    double longestStallMs = 0;
    double p99StallMs = 0;
    int previewChanges = 0;
    int converted = 0;
    double startClickMs = 0;  // the main thread inside Start's handler
    double setupMs = -1;      // Start to the progress window shown (the files opened meanwhile)
    double longestBusyMs = 0; // the most CPU time the main thread used within one gap
    std::string worst;        // the longest gaps and when they began
};

// Start pressed, the progress window left open (its "open the output folder" box cleared first,
// so no file manager comes up), the event loop turning until the batch says it has ended.
TWindowRun RunFromWindow(TfrmMain& window) {
    queue::TBatchController& batch = *window.Batch();
    TWindowRun run;
    bool finished = false;
    const QMetaObject::Connection c =
        QObject::connect(&batch, &queue::TBatchController::batchFinished, [&](int converted, int, int) {
            finished = true;
            run.converted = converted;
        });
    auto* start = window.findChild<QToolButton*>("btnStart");
    if (!start || !start->isEnabled())
        throw std::runtime_error("Start is not there or not enabled");
    TStallProbe probe;
    TPreviewWatch watch(batch);
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    watch.Start();
    QTest::mouseClick(start, Qt::LeftButton);
    run.startClickMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    queue::TfrmProgress* progress = batch.ProgressWindow();
    // The window opens once the files are set up; showing it checks the box again.
    while (!finished && !progress->isVisible())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.setupMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (auto* box = progress->findChild<QCheckBox*>("ckOpenFolder"); box && box->isChecked())
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    while (!finished)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    probe.Stop();
    watch.Stop();
    QObject::disconnect(c);
    run.longestStallMs = probe.Longest();
    run.p99StallMs = probe.Percentile(99);
    run.longestBusyMs = probe.LongestBusy();
    run.previewChanges = watch.Changes();
    run.worst = probe.Worst(5);
    return run;
}

// kavlo-convert run as a child process on the same files, while this process's event loop turns
// with the same timer probe: its gaps are what an idle loop suffers from the conversion's load
// alone, the yardstick for the window's.
TWindowRun RunConvertProgram(int code, const fs::path& out, const std::vector<std::string>& clips) {
    QStringList args{"-q", "--profile", QString::number(code), "-o", QString::fromStdString(out.string())};
    for (const std::string& c : clips)
        args << QString::fromStdString(c);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bool ended = false;
    QObject::connect(&child, &QProcess::finished, [&] { ended = true; });
    QObject::connect(&child, &QProcess::errorOccurred, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended = true;
    });
    TStallProbe probe;
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    child.start(QCoreApplication::applicationDirPath() + "/kavlo-convert", args);
    while (!ended)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    TWindowRun run;
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    child.waitForFinished(); // reaped, so its CPU time is counted
    run.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    probe.Stop();
    run.longestStallMs = probe.Longest();
    run.p99StallMs = probe.Percentile(99);
    run.worst = probe.Worst(5);
    if (child.error() == QProcess::FailedToStart)
        throw std::runtime_error("kavlo-convert did not start: " + child.errorString().toStdString());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("kavlo-convert failed with exit code " + std::to_string(child.exitCode()));
    return run;
}

void AddToList(TfrmMain& window, const std::vector<std::string>& clips) {
    QStringList paths;
    for (const std::string& c : clips)
        paths << QString::fromStdString(c);
    window.FileList()->ClearAll();
    window.AddFiles(paths);
    WaitFor(
        [&] {
            return window.FileList()->Count() == static_cast<int>(clips.size()) &&
                   !window.FileList()->Adding();
        },
        60000, "the files to be added");
}

void Throughput(TfrmMain& window, const TOptions& o, const fs::path& work) {
    const std::vector<std::string> clips =
        MakeClips(work / "in", "clip", o.files, o.width, o.height, o.frames, "8");
    AddToList(window, clips);
    std::printf("\nthroughput: %d files of %dx%d, %d frames (%.1f s) each, moving detail under grain\n",
                o.files, o.width, o.height, o.frames, o.frames / 25.0);
    std::printf(
        "wall and CPU (user + system) seconds, window (A) and kavlo-convert (B); stalls: longest/p99 ms of "
        "the window's main thread, the\npreview changes it showed, and the same probe in a bare loop beside "
        "kavlo-convert\n");
    std::printf("%-7s %-4s %9s %9s %7s %9s %9s %7s  %s\n", "profile", "rep", "wall A", "wall B", "A/B",
                "CPU A", "CPU B", "A/B", "stalls A, changes, stalls B");
    for (int code : o.profiles) {
        PickProfile(window, code, FilterFor(code));
        std::vector<double> a, b, paired, cpuA, cpuB, cpuPaired;
        TFolderOutput outA, outB;
        for (int rep = 0; rep < o.reps; ++rep) {
            EmptyFolder(work / "out-window");
            const TWindowRun w = RunFromWindow(window);
            outA = OutputOf(work / "out-window");
            if (w.converted != o.files || outA.files != o.files)
                throw std::runtime_error("the window converted " + std::to_string(outA.files) + " of " +
                                         std::to_string(o.files) + " files");
            EmptyFolder(work / "out-convert");
            const TWindowRun convert = RunConvertProgram(code, work / "out-convert", clips);
            const double cli = convert.seconds;
            outB = OutputOf(work / "out-convert");
            a.push_back(w.seconds);
            b.push_back(cli);
            paired.push_back(w.seconds / cli);
            cpuA.push_back(w.cpuSeconds);
            cpuB.push_back(convert.cpuSeconds);
            cpuPaired.push_back(w.cpuSeconds / convert.cpuSeconds);
            std::printf("%-7d %-4d %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f  %.0f/%.0f %d  %.0f/%.0f\n", code,
                        rep + 1, w.seconds, cli, w.seconds / cli, w.cpuSeconds, convert.cpuSeconds,
                        w.cpuSeconds / convert.cpuSeconds, w.longestStallMs, w.p99StallMs, w.previewChanges,
                        convert.longestStallMs, convert.p99StallMs);
            std::fflush(stdout);
        }
        std::printf("%-7d %-4s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f  (medians)\n", code, "med", Median(a),
                    Median(b), Median(a) / Median(b), Median(cpuA), Median(cpuB),
                    Median(cpuA) / Median(cpuB));
        std::printf(
            "%-7d paired ratios' medians: wall %.3f, CPU %.3f; output bytes window %ju, kavlo-convert "
            "%ju\n",
            code, Median(paired), Median(cpuPaired), outA.bytes, outB.bytes);
        std::fflush(stdout);
    }
}

void Stall(TfrmMain& window, const TOptions& o, const fs::path& work) {
    const std::vector<std::string> clips =
        MakeClips(work / "in", "hd", o.stallFiles, 1920, 1080, o.stallFrames, "20");
    AddToList(window, clips);
    PickProfile(window, 2603, FilterFor(2603));
    // The size box set to "as source": the encoded pictures, and so the live picture, stay 1080p.
    auto* size = window.findChild<QComboBox*>("cmbVideoSize");
    if (!size || size->count() == 0)
        throw std::runtime_error("no video size box");
    size->setCurrentIndex(0);
    emit size->activated(0);
    EmptyFolder(work / "out-window");
    const TWindowRun w = RunFromWindow(window);
    std::printf("\nstall probe: %d files of 1920x1080 25 fps H.264+AAC, %.1f s each, profile 2603 with video "
                "size \"%s\"\n",
                o.stallFiles, o.stallFrames / 25.0, size->itemText(0).toUtf8().constData());
    std::printf("  batch %.2f s, %d converted, main-thread timer gaps (5 ms period): longest %.1f ms, 99th "
                "percentile %.1f ms; preview changes seen %d\n",
                w.seconds, w.converted, w.longestStallMs, w.p99StallMs, w.previewChanges);
    std::printf(
        "  Start's handler held the main thread %.1f ms, the progress window opened after %.1f ms; the "
        "main thread's own CPU time within one gap at most %.1f ms\n",
        w.startClickMs, w.setupMs, w.longestBusyMs);
    std::printf("  longest gaps (ms@ms after Start, with the main thread's CPU ms in each): %s\n",
                w.worst.c_str());
    // The same files and choices through kavlo-convert, this process only turning its loop.
    EmptyFolder(work / "out-convert");
    const TWindowRun bare = RunConvertProgram(2603, work / "out-convert", clips);
    std::printf("  CPU (user + system): window %.2f s, kavlo-convert %.2f s\n", w.cpuSeconds,
                bare.cpuSeconds);
    std::printf(
        "  yardstick: kavlo-convert %.2f s on the same files; a bare event loop beside it: longest gap "
        "%.1f ms, 99th percentile %.1f ms (%s)\n",
        bare.seconds, bare.longestStallMs, bare.p99StallMs, bare.worst.c_str());
    std::printf("  window minus yardstick: longest %+.1f ms, 99th percentile %+.1f ms\n",
                w.longestStallMs - bare.longestStallMs, w.p99StallMs - bare.p99StallMs);
}

// The timer probe while the event loop turns for `ms` with nothing else to do, or while a child
// process runs (then until it ends).
struct TLoopRun {
    double longest = 0;
    double p99 = 0;
    double seconds = 0;
    std::string worst;
};

TLoopRun BareLoop(int ms, const QString& program = QString(), const QStringList& args = {}) {
    TStallProbe probe;
    QProcess child;
    bool ended = program.isEmpty();
    QObject::connect(&child, &QProcess::finished, [&] { ended = true; });
    QObject::connect(&child, &QProcess::errorOccurred, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended = true;
    });
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    if (!program.isEmpty())
        child.start(program, args);
    while (!ended || (program.isEmpty() && clock.elapsed() < ms)) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (program.isEmpty() && clock.elapsed() >= ms)
            break;
    }
    probe.Stop();
    if (!program.isEmpty()) {
        child.waitForFinished();
        if (child.error() == QProcess::FailedToStart)
            throw std::runtime_error(program.toStdString() + " did not start: " + child.errorString().toStdString());
    }
    return {probe.Longest(), probe.Percentile(99), static_cast<double>(clock.nsecsElapsed()) / 1e9, probe.Worst(5)};
}

void Playback(TfrmMain& window, const TOptions& o, const fs::path& work) {
    const std::vector<std::string> clips = MakeClips(work / "in", "play", 1, 1920, 1080, o.playFrames, "20");
    AddToList(window, clips);
    TPreviewPanel* preview = window.Preview();
    queue::TFileListView* list = window.FileList();
    list->setCurrentIndex(list->model()->index(0, 0));
    WaitFor([&] { return preview->Surface()->HasPicture(); }, 20000, "the row's first picture in the preview");
    const int playMs = o.playFrames * 40;
    // The yardsticks first: the same loop idle, then beside the clip decoded in real time.
    const TLoopRun idle = BareLoop(playMs);
    const TLoopRun decoding =
        BareLoop(playMs, "ffmpeg", {"-nostdin", "-v", "error", "-re", "-i", QString::fromStdString(clips[0]), "-f",
                                    "null", "-"});
    TStallProbe probe;
    bool ended = false;
    const QMetaObject::Connection c = QObject::connect(preview, &TPreviewPanel::stateChanged, [&](TPreviewState s) {
        if (s == TPreviewState::Ended || s == TPreviewState::Idle)
            ended = true;
    });
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    preview->Play();
    while (!ended && clock.elapsed() < playMs + 5000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    probe.Stop();
    QObject::disconnect(c);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    preview->Stop();
    std::printf("\nplayback probe: 1920x1080 25 fps H.264+AAC, %.1f s, in the main window's preview\n",
                o.playFrames / 25.0);
    std::printf("  playing %.2f s: main-thread timer gaps (5 ms period): longest %.1f ms, 99th percentile %.1f ms "
                "(%s)\n",
                seconds, probe.Longest(), probe.Percentile(99), probe.Worst(5).c_str());
    std::printf("  yardstick, a bare event loop idle %.2f s: longest %.1f ms, 99th percentile %.1f ms (%s)\n",
                idle.seconds, idle.longest, idle.p99, idle.worst.c_str());
    std::printf("  yardstick, a bare event loop beside ffmpeg decoding the clip in real time %.2f s: longest %.1f "
                "ms, 99th percentile %.1f ms (%s)\n",
                decoding.seconds, decoding.longest, decoding.p99, decoding.worst.c_str());
    std::printf("  window minus yardstick beside the decoding: longest %+.1f ms, 99th percentile %+.1f ms\n",
                probe.Longest() - decoding.longest, probe.Percentile(99) - decoding.p99);
}

} // namespace

int main(int argc, char** argv) {
    // A private home for the window and the child program alike, set before anything reads it.
    const fs::path work = fs::temp_directory_path() / ("kavlo-bench-window-" + std::to_string(::getpid()));
    fs::create_directories(work / "home");
    fs::create_directories(work / "in");
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    QApplication app(argc, argv);
    int status = 0;
    try {
        const TOptions o = ParseOptions(QCoreApplication::arguments());
        ui::QtDispatcher dispatcher;
        SetDispatcher(&dispatcher);
        TGlobalObject global;
        global.InitDefaults();
        fs::create_directories(fs::path(global.SettingsFile()).parent_path());
        {
            IniFile settings(global.SettingsFile());
            settings.WriteString(settings::kSection, settings::kOutPutDir, (work / "out-window").string());
        }
        std::printf("platform %s, %d CPU cores, load average at start: %s\n",
                    QApplication::platformName().toUtf8().constData(), QThread::idealThreadCount(),
                    LoadAverage().c_str());
        TSilentMessages messages;
        ui::ApplySkin(0);
        {
            TfrmMain window(global.SettingsFile(), messages);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                throw std::runtime_error("the main window was not shown");
            if (o.throughput)
                Throughput(window, o, work);
            if (o.stall)
                Stall(window, o, work);
            if (o.play)
                Playback(window, o, work);
            window.SetClosingForUpgrade(true);
            window.close();
        }
        std::printf("load average at the end: %s\n", LoadAverage().c_str());
        SetDispatcher(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_window_batch: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return status;
}
