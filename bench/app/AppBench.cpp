// bench_app: how quickly the window comes up and how smoothly it keeps answering.
//   1. start-up: from the application object to the main window's first paint, median of runs;
//   2. the main thread's longest stall while a conversion runs in the background, measured by a
//      5 ms timer whose late firings are the stalls a user would feel.
// Figures are printed, never asserted: the machines are shared and noisy.
#include "app/TfrmMain.h"
#include "core/TGlobalObject.h"
#include "fixtures/Fixtures.h"
#include "profiles/IUserMessages.h"
#include "ui/QtDispatcher.h"
#include "ui/Skins.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using namespace kavlo;

// Notes the first paint of the window it watches.
class FirstPaint : public QObject {
public:
    // Set by eventFilter and polled by StartUpMs, which stops waiting once it turns true.
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        // Returning false lets the paint event still reach the window after it has been noted.
        return false;
    }
};

// The time counted runs from before the skin is applied, through building the window, to its first
// paint event; the window is closed before returning, so each run builds a new one.
double StartUpMs(const std::string& settings, TSilentMessages& messages) {
    QElapsedTimer clock;
    clock.start();
    ui::ApplySkin(0);
    TfrmMain window(settings, messages);
    FirstPaint watch;
    window.installEventFilter(&watch);
    window.show();
    // WaitForMoreEvents makes each pass block until an event arrives, so the loop waits without
    // spinning until the filter has seen a paint.
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double ms = clock.nsecsElapsed() / 1e6;
    window.SetClosingForUpgrade(true);
    window.close();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::QtDispatcher dispatcher;
    SetDispatcher(&dispatcher);
    TGlobalObject global;
    global.InitDefaults();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavlo-bench-app";
    std::filesystem::create_directories(dir);
    global.SetSettingsFile((dir / "settings.ini").string());
    TSilentMessages messages;

    std::vector<double> starts;
    // Seven runs give an odd count, so after sorting starts[size / 2], index 3 of 0 to 6, is the
    // median itself.
    for (int i = 0; i < 7; ++i)
        starts.push_back(StartUpMs(global.SettingsFile(), messages));
    std::sort(starts.begin(), starts.end());
    std::printf("start-up to first paint: median %.1f ms (min %.1f, max %.1f, %zu runs)\n", starts[starts.size() / 2],
                starts.front(), starts.back(), starts.size());

    fixtures::FixtureRecipe recipe = fixtures::RecipeFor(fixtures::FixtureKind::MovNoiseMotion);
    recipe.video->frameCount = 250;
    const std::string clip = (dir / "clip.mov").string();
    std::string error;
    if (!fixtures::Generate(recipe, clip, &error)) {
        std::fprintf(stderr, "fixture: %s\n", error.c_str());
        return 1;
    }
    TfrmMain window(global.SettingsFile(), messages);
    window.show();
    TFFmpegEngine& engine = window.Morvex();
    bool done = false;
    int progress = 0;
    // Both handlers capture the locals by reference; OnTerminate setting done is what ends the
    // waiting loop further down.
    engine.OnProgress = [&](TCustomFFmpegEngine*, TProgressInfo*) { ++progress; };
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo&) { done = true; };
    const int task = engine.AddTask(clip, nullptr);
    std::filesystem::remove(dir / "out.mp4");
    // A negative task number counts as a failure, as does a failed SetOutputFile, and the engine's
    // last error message is printed.
    if (task < 0 || !engine.SetOutputFile(task, (dir / "out.mp4").string(), nullptr)) {
        std::fprintf(stderr, "engine: %s\n", engine.LastErrMsg().c_str());
        return 1;
    }
    QElapsedTimer tick;
    tick.start();
    qint64 last = 0, worst = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = tick.nsecsElapsed();
        // The first firing only records its time, since last is still 0; after that, firings at
        // 5.0 ms and 17.3 ms, for example, make worst at least 12.3 ms.
        if (last)
            worst = std::max(worst, now - last);
        last = now;
    });
    QElapsedTimer total;
    total.start();
    engine.StartTask(1);
    const double startMs = total.nsecsElapsed() / 1e6;
    // The probe starts only after StartTask returns, so StartTask's own time shows in startMs and
    // not in the worst gap.
    probe.start(5);
    while (!done)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    std::printf("conversion of %d frames in the background: %.0f ms, StartTask on the main thread %.1f ms, %d "
                "progress events, longest main-thread stall while it ran %.1f ms (timer period 5 ms)\n",
                recipe.video->frameCount, total.nsecsElapsed() / 1e6, startMs, progress, worst / 1e6);
    window.SetClosingForUpgrade(true);
    window.close();
    // The dispatcher is cleared while the local dispatcher object still exists, before main
    // returns and destroys it.
    SetDispatcher(nullptr);
    std::filesystem::remove_all(dir);
    return 0;
}
