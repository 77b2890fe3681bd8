// kavlo-convert's command line as a script or a user may type it (CommandLineCheck.h says what
// is checked).
#include "CommandLineCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem =
        kavlo::fuzz::CommandLineProblem(std::string(reinterpret_cast<const char*>(data), size));
    if (!problem.empty()) {
        std::fprintf(stderr, "command line: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
