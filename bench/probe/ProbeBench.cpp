// Opening, probing and describing real media files: LoadFile + InfoText per file, one benchmark
// per file, plus the whole folder in one go.
#include "media/TFFLogger.h"
#include "media/TFFmpegLoader.h"
#include "probe/TAVProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Uses the folder in KAVLO_SHARED_MEDIA, or the built-in default. The error_code overload yields
// an empty list when the folder is missing instead of throwing. Markdown files are skipped, and
// sorting keeps the benchmark order and names the same from run to run.
std::vector<std::string> MediaFiles() {
    const char* env = std::getenv("KAVLO_SHARED_MEDIA");
    std::string dir = env ? env : KAVLO_DEFAULT_SHARED_MEDIA;
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The text lengths are summed so the result of InfoText is used; a failed load adds the length of
// its error message instead. CloseFile makes each iteration open and probe the file again.
void ProbeOne(benchmark::State& state, const std::string& path) {
    kavlo::TAVProbe probe;
    size_t chars = 0;
    for (auto _ : state) {
        if (probe.LoadFile(path))
            chars += probe.InfoText().size();
        else
            chars += probe.LastErrMsg().size();
        probe.CloseFile();
    }
    benchmark::DoNotOptimize(chars);
}

// A file that fails to load is passed over here.
void ProbeAll(benchmark::State& state, const std::vector<std::string>& files) {
    kavlo::TAVProbe probe;
    size_t chars = 0;
    for (auto _ : state) {
        for (const auto& path : files) {
            if (probe.LoadFile(path))
                chars += probe.InfoText().size();
            probe.CloseFile();
        }
    }
    benchmark::DoNotOptimize(chars);
    state.counters["files"] = static_cast<double>(files.size());
    // kIsRate divides the count by the elapsed time and kInvert turns that into time per file. For
    // example, 2 iterations over 10 files in 0.5 s give 40 files per second, inverted to 0.025 s
    // per file.
    state.counters["per_file_us"] =
        benchmark::Counter(static_cast<double>(state.iterations() * files.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv) {
    // The libraries must load before any probe runs, so the program stops here on failure.
    if (!kavlo::FFmpegLoader().Load(kavlo::kConverterLibraries)) {
        std::fprintf(stderr, "%s\n", kavlo::FFmpegLoader().LastErrMsg().c_str());
        return 1;
    }
    // Quiet logging keeps library messages out of the benchmark output.
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    const std::vector<std::string> files = MediaFiles();
    if (files.empty())
        std::fprintf(stderr, "no media files (set KAVLO_SHARED_MEDIA)\n");
    // Registers one benchmark per file, named after the file, with the path bound as the extra
    // argument.
    for (const auto& path : files)
        benchmark::RegisterBenchmark(("ProbeFile/" + std::filesystem::path(path).filename().string()).c_str(),
                                     ProbeOne, path)
            ->Unit(benchmark::kMicrosecond);
    if (!files.empty())
        benchmark::RegisterBenchmark("ProbeAllFiles", ProbeAll, files)->Unit(benchmark::kMillisecond);
    // Initialize runs after registration, so flags such as a name filter apply to the names
    // registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
