#pragma once
// The option-parser check the fuzz target runs on every input and the engine tests replay on
// the kept reproducers. The input is option lines as a user writes them into a profile's extra
// options or kavlo-convert's --option: "name=value" lines for the input, a line "--", lines for
// the output, then a form feed and the text of a preset file applied last. After the options
// the input and the output are set up (not converted), so values that only matter there are
// reached too. Checked: every refusal is the engine's own (FFmpegException), which is what its
// callers handle; the sanitizers check the rest.
#include "engine/TFFmpeg.h"
#include "media/TFFLogger.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace kavlo::fuzz {

namespace options_detail {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline void Apply(TFFmpeg& task, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        const std::string name = line.substr(0, eq);
        // Frame-hook modules are shared libraries loaded by path: not a parser.
        if (name == "vhook")
            continue;
        task.SetOption(name, eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
}

} // namespace options_detail

// Empty when the input passes, else what went wrong. source is a small valid media file,
// scratch a folder for the preset file and the output.
inline std::string OptionsProblem(const std::string& input, const std::string& source,
                                  const std::string& scratch) {
    using namespace options_detail;
    const size_t ff = input.find('\f');
    std::vector<std::string> inputLines, outputLines;
    bool output = false;
    for (const std::string& line : Lines(input.substr(0, ff))) {
        if (line == "--")
            output = true;
        else
            (output ? outputLines : inputLines).push_back(line);
    }
    // The option "loglevel" sets the process's level; the next input starts from the same one.
    const TLogLevel level = FFLogger().LogLevel();
    std::string problem;
    TFFmpeg task;
    task.Init();
    try {
        Apply(task, inputLines);
        if (task.OpenInput(source)) {
            Apply(task, outputLines);
            if (ff != std::string::npos) {
                const std::string preset = scratch + "/preset.ffpreset";
                if (FILE* f = std::fopen(preset.c_str(), "wb")) {
                    std::fwrite(input.data() + ff + 1, 1, input.size() - ff - 1, f);
                    std::fclose(f);
                }
                task.SetPreset("fpre", preset);
            }
            const std::string out = scratch + "/out.mp4";
            task.SetPendingOutputName(out);
            task.OpenOutput(out);
        }
    } catch (const FFmpegException&) {
        // A refusal is the parser's answer, not a finding.
    } catch (const std::exception& e) {
        problem = std::string("not an engine refusal: ") + e.what();
    }
    task.Cleanup();
    FFLogger().SetLogLevel(level);
    return problem;
}

} // namespace kavlo::fuzz
