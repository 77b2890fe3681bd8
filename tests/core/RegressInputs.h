#pragma once
// The inputs kept in a regress/ folder of the tests: small files that once crashed or broke a
// rule of the code they are fed to (found by the fuzz targets in fuzz/), replayed by the tests.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavlo::test {

// Paths of the files of the folder, sorted by name.
inline std::vector<std::string> RegressInputs(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace kavlo::test
