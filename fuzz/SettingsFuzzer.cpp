// A whole settings file as anyone may have edited or cut it, read as the program reads it at
// start (SettingsCheck.h says what is checked).
#include "FuzzSupport.h"
#include "SettingsCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kavlo::fuzz::ScratchDir() + "/settings.ini";
    static const kavlo::IniFile formatFile(KAVLO_FORMAT_FILE);
    const std::string problem = kavlo::fuzz::SettingsProblem(
        std::string(reinterpret_cast<const char*>(data), size), path, formatFile);
    if (!problem.empty()) {
        std::fprintf(stderr, "settings file: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
