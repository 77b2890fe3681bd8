// Option lines as a user writes them into a profile's extra options or kavlo-convert's --option,
// and a preset file. The input is "name=value" lines for the input, then a line "--" and lines
// for the output, then a form feed and the text of a preset file applied last. After the
// options the input and the output are set up (not converted), so values that only matter
// there are reached too.
#include "FuzzSupport.h"

#include "engine/TFFmpeg.h"
#include "fixtures/Fixtures.h"
#include "media/TFFLogger.h"
#include "media/TFFmpegLoader.h"

#include <cstdlib>

namespace {

const std::string& SourceFile() {
    static const std::string path =
        kavlo::fixtures::MakeFixture(kavlo::fixtures::FixtureKind::MovH264Aac, kavlo::fuzz::ScratchDir());
    return path;
}

// Applies the lines the way the engine applies extra options; false when one was refused.
bool Apply(kavlo::TFFmpeg& task, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        const std::string name = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        // Frame-hook modules are shared libraries loaded by path: not a parser.
        if (name == "vhook")
            continue;
        try {
            task.SetOption(name, value);
        } catch (const kavlo::FFmpegException&) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kavlo::FFmpegLoader().Load(kavlo::kConverterLibraries))
        std::abort();
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    SourceFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t ff = text.find('\f');
    const std::string preset = ff == std::string::npos ? std::string() : text.substr(ff + 1);
    text = text.substr(0, ff);
    std::vector<std::string> inputLines, outputLines;
    bool output = false;
    for (const std::string& line :
         kavlo::fuzz::SplitLines(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        if (line == "--")
            output = true;
        else
            (output ? outputLines : inputLines).push_back(line);
    }

    kavlo::TFFmpeg task;
    task.Init();
    try {
        if (!Apply(task, inputLines) || !task.OpenInput(SourceFile()))
            return 0;
        if (!Apply(task, outputLines))
            return 0;
        if (ff != std::string::npos) {
            const std::string path = kavlo::fuzz::WriteScratchFile(
                "preset.ffpreset", reinterpret_cast<const uint8_t*>(preset.data()), preset.size());
            task.SetPreset("fpre", path);
        }
        const std::string out = kavlo::fuzz::ScratchDir() + "/out.mp4";
        task.SetPendingOutputName(out);
        task.OpenOutput(out);
    } catch (const kavlo::FFmpegException&) {
        // A refusal is the parser's answer, not a finding.
    }
    task.Cleanup();
    return 0;
}
