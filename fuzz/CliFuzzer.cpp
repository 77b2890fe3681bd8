// kavlo-convert's command line as a script or a user may type it. The input holds the arguments
// separated by NUL bytes (an argument may hold line breaks, as a quoted shell word can).
#include "FuzzSupport.h"

#include "cli/CliOptions.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (!arg.empty())
        args.push_back(arg);

    kavlo::cli::TCliOptions options;
    std::string error;
    const bool ok = kavlo::cli::ParseCommandLine(args, options, error);
    // A refusal always says why; an accepted line stays within the documented ranges.
    if (!ok && error.empty())
        std::abort();
    if (ok && (options.Jobs < 1 || options.Jobs > 64))
        std::abort();
    if (ok && (options.Record.TrimStart < 0 || options.Record.TrimLength < 0))
        std::abort();
    for (const std::string& a : args) {
        int64_t us = 0;
        if (kavlo::cli::ParseTimeText(a, us) && us < 0)
            std::abort();
        uint32_t color = 0;
        if (kavlo::cli::ParseColorText(a, color) && color > 0xFFFFFF)
            std::abort();
        kavlo::cli::PriorityByName(a);
    }
    return 0;
}
