// Reading the settings from a very large settings file: the program reads dozens of keys at
// start, so what counts is the first read (the parse) and every read after it.
#include "core/IniFile.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// About `megabytes` of settings: a large profile section of many keys, then the usual section.
std::string LargeSettingsFile(int megabytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kavlo-bench-" + std::to_string(megabytes) + "mb.ini"))
            .string();
    if (std::filesystem::exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    const std::string filler(40, 'x');
    for (long i = 0; out.tellp() < megabytes * 1024L * 1024L; ++i)
        out << (i % 100000 == 0 ? "[formatInfo" + std::to_string(i) + "]\n" : "")
            << "key" << i << "=" << filler << "\n";
    out << "[settings]\nFormatCode=400\nOutPutDir=/tmp/out\n";
    return path;
}

// One fresh file object (the start of a program) reading a key at the end of the file, then
// further keys.
void BM_ReadKeysOfLargeFile(benchmark::State& state) {
    const std::string path = LargeSettingsFile(static_cast<int>(state.range(0)));
    int round = 0;
    for (auto _ : state) {
        // A new time, long past, makes each round parse the file as a fresh program would.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::hours(1) - std::chrono::seconds(++round));
        const kavlo::IniFile ini(path);
        int sum = 0;
        for (int k = 0; k < 50; ++k)
            sum += ini.ReadInteger("settings", "FormatCode", 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadKeysOfLargeFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
