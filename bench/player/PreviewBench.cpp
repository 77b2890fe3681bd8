// Real-time playback of a 1920x1080 25 fps H.264 + AAC clip for 20 s in the windows' own video
// surface, shown on screen: the main window's preview panel (at its own size and in a large
// window), and the watermark dialog, whose preview runs every effect and both watermarks through
// the player's hook on each picture.
// Figures: pictures the player showed and dropped, pictures the surface painted, CPU time of the
// whole process (cores used = CPU seconds / wall seconds), and the A/V offset of what was painted:
// the audio clock when a picture is painted against the picture's time, for every picture and for
// the first picture of each flash of the clip's sync markers, whose burst of tone starts with it.
// Run it with QT_QPA_PLATFORM=offscreen and with xcb under xvfb-run -a.
// KAVLO_PREVIEW_BENCH_CLIP keeps the generated clip at that path and plays it again on later runs.

#include "Clip1080p.h"
#include "core/Dispatcher.h"
#include "core/TempDir.h"
#include "core/TlvFilesRecord.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TVideoSurfaceWidget.h"
#include "profiles/IUserMessages.h"
#include "ui/QtDispatcher.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace kavlo;

constexpr auto kPlayTime = std::chrono::seconds(20);

// Notes every new picture the surface paints with the player's audio clock at that moment.
class PaintWatch : public QObject {
public:
    struct Sample {
        int64_t pts;
        int64_t audio;
    };

    PaintWatch(TVideoSurfaceWidget* surface, TCustomPlayer& player) : surface_(surface), player_(player) {
        surface_->installEventFilter(this);
    }
    ~PaintWatch() override { surface_->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != surface_ || event->type() != QEvent::Paint || nested_)
            return false;
        // Lets the surface paint first (this filter passes the nested delivery on), then reads
        // what it drew and the clock right after.
        nested_ = true;
        QCoreApplication::sendEvent(surface_, event);
        nested_ = false;
        const int64_t pts = surface_->PaintedPts();
        if (pts != INT64_MIN && pts != lastPts_) {
            lastPts_ = pts;
            TCustomPlayer::TPlayerClocks clocks{};
            if (player_.GetClocks(clocks))
                samples.push_back({pts, clocks.audio});
        }
        return true;
    }

    std::vector<Sample> samples;

private:
    TVideoSurfaceWidget* surface_;
    TCustomPlayer& player_;
    bool nested_ = false;
    int64_t lastPts_ = INT64_MIN;
};

// Clocks further off than this are not a running audio clock (not started yet, or stopped).
bool ValidClock(int64_t audio) {
    return audio != INT64_MIN && std::abs(audio) < int64_t(3600) * 1000000;
}

void ReportSync(benchmark::State& state, const std::vector<PaintWatch::Sample>& samples) {
    double sum = 0;
    int64_t worst = 0;
    int n = 0;
    for (const PaintWatch::Sample& s : samples) {
        if (!ValidClock(s.audio))
            continue;
        const int64_t off = std::abs(s.audio - s.pts);
        sum += static_cast<double>(off);
        worst = std::max(worst, off);
        ++n;
    }
    state.counters["pictures_painted"] = static_cast<double>(samples.size());
    state.counters["av_all_mean_ms"] = n ? sum / n / 1000.0 : -1;
    state.counters["av_all_max_ms"] = n ? static_cast<double>(worst) / 1000.0 : -1;
    // Each flash's first painted picture against the moment its burst is heard.
    const fixtures::FixtureRecipe recipe = bench::Clip1080pRecipe();
    const int64_t flashUs = std::llround(recipe.sync.flashSeconds * 1e6);
    double flashSum = 0, flashSigned = 0;
    int64_t flashWorst = 0;
    int flashes = 0;
    for (const int64_t marker : fixtures::SyncMarkerTimesUs(recipe)) {
        const auto first = std::find_if(samples.begin(), samples.end(), [&](const PaintWatch::Sample& s) {
            return s.pts >= marker && s.pts < marker + flashUs;
        });
        if (first == samples.end() || !ValidClock(first->audio))
            continue;
        const int64_t off = first->audio - marker;
        flashSum += static_cast<double>(std::abs(off));
        flashSigned += static_cast<double>(off);
        flashWorst = std::max(flashWorst, std::abs(off));
        ++flashes;
    }
    state.counters["flashes_seen"] = flashes;
    state.counters["av_flash_mean_ms"] = flashes ? flashSum / flashes / 1000.0 : -1;
    state.counters["av_flash_signed_mean_ms"] = flashes ? flashSigned / flashes / 1000.0 : -1;
    state.counters["av_flash_max_ms"] = flashes ? static_cast<double>(flashWorst) / 1000.0 : -1;
}

// Plays for kPlayTime from start(), serving the window's events; CPU and the player's counts.
template <typename Start>
void PlayAndMeasure(benchmark::State& state, TCustomPlayer& player, TVideoSurfaceWidget* surface,
                    Start start) {
    PaintWatch watch(surface, player);
    const double cpu0 = bench::ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    start();
    while (std::chrono::steady_clock::now() - t0 < kPlayTime)
        CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(20));
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int64_t shown = player.FramesShown();
    const int64_t dropped = player.FramesDropped();
    state.counters["frames_shown"] = static_cast<double>(shown);
    state.counters["frames_dropped"] = static_cast<double>(dropped);
    // What a picture costs whether shown or let go: steadier than the drops on a busy machine,
    // where they follow the CPU time the process is given rather than the time it needs.
    if (shown + dropped > 0)
        state.counters["cpu_ms_per_picture"] = 1000.0 * cpu / static_cast<double>(shown + dropped);
    state.counters["conversions"] = static_cast<double>(surface->Conversions());
    state.counters["cpu_seconds"] = cpu;
    state.counters["cores_used"] = cpu / wall;
    state.counters["surface_w"] = surface->DeviceSize().width();
    state.counters["surface_h"] = surface->DeviceSize().height();
    ReportSync(state, watch.samples);
}

// range(0) = 0: the panel at its own size; 1: in a 1280 x 860 window.
void BM_PreviewPanel1080p25For20s(benchmark::State& state) {
    std::string error;
    const std::string& file = bench::Clip1080pPath("KAVLO_PREVIEW_BENCH_CLIP", error);
    if (file.empty()) {
        state.SkipWithError(("cannot write the clip: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        test::TempDir dir;
        TSilentMessages messages;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new TPreviewPanel(dir.Path("settings.ini"), messages, &window);
        layout->addWidget(panel);
        if (state.range(0) == 1)
            window.resize(1280, 860);
        window.show();
        CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(200));
        PlayAndMeasure(state, panel->Player(), panel->Surface(),
                       [&] { panel->PlayFile(QString::fromStdString(file)); });
        panel->Stop();
    }
}
BENCHMARK(BM_PreviewPanel1080p25For20s)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The watermark dialog's live preview with brightness, contrast, saturation and exposure changed,
// a text and a PNG image watermark (with transparency) on every 1080p picture.
void BM_WaterMarkPreview1080p25For20s(benchmark::State& state) {
    std::string error;
    const std::string& file = bench::Clip1080pPath("KAVLO_PREVIEW_BENCH_CLIP", error);
    if (file.empty()) {
        state.SkipWithError(("cannot write the clip: " + error).c_str());
        return;
    }
    test::TempDir dir;
    const std::string logo = dir.Path("logo.png");
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(qRgba(30, 120, 220, 160));
    if (!image.save(QString::fromStdString(logo), "PNG")) {
        state.SkipWithError(("cannot write " + logo).c_str());
        return;
    }
    for (auto _ : state) {
        TSilentMessages messages;
        TlvFilesRecord record;
        record.SourceFile = file;
        record.Brightness = 300;
        record.Contrast = 20;
        record.Saturation = 180;
        record.Exposure = 40;
        record.WatermarkText = "Kavlo MOV to MP4 Converter";
        record.WatermarkFont.Name = "DejaVu Sans";
        record.WatermarkFont.Size = 24;
        record.WatermarkFont.Bold = true;
        record.TextHorizPercent = 5;
        record.TextVertPercent = 5;
        record.ProcessText = true;
        record.WatermarkImageFile = logo;
        record.ImageHorizPercent = 85;
        record.ImageVertPercent = 85;
        record.ImageAlpha = 168;
        record.ProcessImage = true;
        TfrmWaterMark dialog(record, messages);
        std::atomic<int64_t> hooked{0};
        dialog.SetPreviewObserver([&](const Bitmap24&, int64_t) { hooked.fetch_add(1); });
        PlayAndMeasure(state, dialog.Player(), dialog.Surface(), [&] { dialog.show(); });
        state.counters["pictures_hooked"] = static_cast<double>(hooked.load());
        dialog.btnCancelClick();
    }
}
BENCHMARK(BM_WaterMarkPreview1080p25For20s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QApplication app(argc, argv);
    ui::QtDispatcher dispatcher;
    SetDispatcher(&dispatcher);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetDispatcher(nullptr);
    return 0;
}
