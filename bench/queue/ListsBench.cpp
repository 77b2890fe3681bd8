// Adding 100 short files to the conversion list (each opened once on the add thread, the rows
// appearing on the main thread), and opening the profile pick list with every category
// expanded. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise:
//   bench_lists
#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "fixtures/Fixtures.h"
#include "profiles/IUserMessages.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"
#include "queue/widgets/TFileListView.h"

using namespace kavlo;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 100;

// A scratch folder under the system's temporary folder, removed at the end.
struct TScratch {
    TScratch() {
        // mkdtemp replaces the trailing XXXXXX in place, so the writable buffer from data() ends
        // up holding the created folder's name; failure aborts, because every file the benchmarks
        // use lives under root.
        std::string tmpl = (fs::temp_directory_path() / "kavlo-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        root = tmpl;
    }
    ~TScratch() {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing from the
        // destructor.
        fs::remove_all(root, ec);
    }
    std::string root;
};

TScratch& Scratch() {
    // A function-local static is built on first use and destroyed at exit, so the folder and
    // everything in it outlive all benchmarks.
    static TScratch s;
    return s;
}

// 100 copies of a 2 s H.264/AAC QuickTime clip, made once.
const QStringList& ShortFiles() {
    static QStringList files;
    // The list fills only on the first call; later calls return the same 100 paths without copying
    // again.
    if (files.isEmpty()) {
        const std::string media = Scratch().root + "/media";
        fs::create_directories(media);
        const std::string clip = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, Scratch().root);
        for (int i = 0; i < kFiles; ++i) {
            // Each name holds a space, e.g. "clip 7.mov", so the add path must cope with spaces.
            const std::string path = media + "/clip " + std::to_string(i) + ".mov";
            fs::copy_file(clip, path, fs::copy_options::overwrite_existing);
            files << QString::fromStdString(path);
        }
    }
    return files;
}

// Opens of the files while an add runs, from the kernel's own count.
class TOpenCounter {
public:
    // Non-blocking, so Opens() returns once the event queue is drained instead of waiting for more
    // opens.
    explicit TOpenCounter(const QStringList& files) : fd_(inotify_init1(IN_NONBLOCK)) {
        for (const QString& f : files)
            inotify_add_watch(fd_, f.toUtf8().constData(), IN_OPEN);
    }
    ~TOpenCounter() { close(fd_); }
    int Opens() const {
        int opens = 0;
        // Events vary in length (header plus len bytes of name); aligning the buffer keeps the
        // casts below aligned.
        alignas(inotify_event) char buf[8192];
        // read fails with EAGAIN when nothing is queued, which ends the loop; each event advances
        // p by its header size plus len.
        for (ssize_t n; (n = read(fd_, buf, sizeof(buf))) > 0;)
            for (char* p = buf; p < buf + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ? 1 : 0;
        return opens;
    }

private:
    int fd_;
};

void BM_AddHundredFiles(benchmark::State& state) {
    const QStringList& files = ShortFiles();
    IniFile settings(Scratch().root + "/settings.ini");
    settings.WriteString(settings::kSection, settings::kOutPutDir, Scratch().root + "/out");
    TSilentMessages messages;
    int opens = 0;
    for (auto _ : state) {
        // Building and showing the view and arming the counter stay out of the timing; only
        // AddFiles up to the finished signal is measured.
        state.PauseTiming();
        queue::TFileListView view(settings.FileName(), DefaultDataFile(kFormatFileName), messages);
        view.resize(495, 213);
        view.show();
        QApplication::processEvents();
        TOpenCounter counter(files);
        bool done = false;
        QObject::connect(&view, &queue::TFileListView::addFinished, [&done] { done = true; });
        state.ResumeTiming();
        view.AddFiles(files);
        // WaitForMoreEvents sleeps until an event arrives; done becomes true inside the
        // addFinished slot run during processEvents.
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // One more pass lets rows posted just before addFinished reach the view before Count() is
        // checked.
        QApplication::processEvents();
        state.PauseTiming();
        opens += counter.Opens();
        if (view.Count() != kFiles)
            state.SkipWithError("not every file was added");
        state.ResumeTiming();
    }
    state.counters["files"] = kFiles;
    // With 3 iterations and 300 opens this gives 300 / (3 × 100) = 1.0 opens per file.
    state.counters["opens_per_file"] =
        static_cast<double>(opens) / (static_cast<double>(state.iterations()) * kFiles);
}
// Real time is used because the adding runs on another thread, which CPU time of this thread would
// miss.
BENCHMARK(BM_AddHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenPickListAllProfiles(benchmark::State& state) {
    IniFile settings(Scratch().root + "/picker.ini");
    // Every category open: 28 category rows and 121 profile rows.
    for (int c = 0; c < 28; ++c)
        settings.WriteBool(settings::kCatalogueSection, std::to_string(c), false);
    QWidget window;
    window.resize(786, 522);
    // The window parents the picker and deletes it when the window goes out of scope.
    auto* picker = new profiles::TProfilePicker(settings.FileName(), &window);
    picker->setGeometry(100, 440, 420, 24);
    window.show();
    QApplication::processEvents();
    // 149 is 28 category rows plus 121 profile rows; on a mismatch Google Benchmark runs no
    // iterations.
    if (picker->Catalogue().RowCount() != 149)
        state.SkipWithError("the catalogue is not fully expanded");
    for (auto _ : state) {
        picker->ShowList();
        // The list paints into the window's backing store, as on screen.
        picker->List()->viewport()->repaint();
        picker->HideList();
    }
    state.counters["rows"] = picker->Catalogue().RowCount();
}
BENCHMARK(BM_OpenPickListAllProfiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, as it is chosen there.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // QApplication has already removed its own arguments; anything benchmark did not consume
    // either is reported, and the run stops.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
