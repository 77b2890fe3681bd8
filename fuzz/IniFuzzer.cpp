// A settings file as anyone may have edited it, read, written and written back
// (IniRoundTrip.h says what is checked).
#include "FuzzSupport.h"
#include "IniRoundTrip.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kavlo::fuzz::ScratchDir() + "/settings.ini";
    const std::string problem =
        kavlo::fuzz::IniRoundTripProblem(std::string(reinterpret_cast<const char*>(data), size), path);
    if (!problem.empty()) {
        std::fprintf(stderr, "settings file round trip: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
