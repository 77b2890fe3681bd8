#pragma once
// The command-line check the fuzz target runs on every input and the batch converter's tests
// replay on the kept reproducers. The input holds kavlo-convert's arguments separated by NUL
// bytes (an argument may hold line breaks, as a quoted shell word can). Checked: a refusal says
// why; what is accepted stays within the documented ranges; the value parsers never give a
// negative time or a colour beyond 24 bits.
#include "cli/CliOptions.h"

#include <string>
#include <vector>

namespace kavlo::fuzz {

// Empty when the input passes, else what went wrong.
inline std::string CommandLineProblem(const std::string& input) {
    std::vector<std::string> args;
    std::string arg;
    for (char c : input) {
        if (c == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(c);
        }
    }
    if (!arg.empty())
        args.push_back(arg);

    cli::TCliOptions options;
    std::string error;
    const bool ok = cli::ParseCommandLine(args, options, error);
    if (!ok && error.empty())
        return "refused without a reason";
    if (ok && options.Jobs && *options.Jobs != cli::kJobsAutomatic &&
        (*options.Jobs < 1 || *options.Jobs > 64))
        return "jobs out of range";
    if (ok && (options.Record.TrimStart < 0 || options.Record.TrimLength < 0))
        return "negative trim";
    for (const std::string& a : args) {
        int64_t us = 0;
        if (cli::ParseTimeText(a, us) && us < 0)
            return "negative time from " + a;
        uint32_t color = 0;
        if (cli::ParseColorText(a, color) && color > 0xFFFFFF)
            return "colour beyond 24 bits from " + a;
        cli::PriorityByName(a);
    }
    return {};
}

} // namespace kavlo::fuzz
