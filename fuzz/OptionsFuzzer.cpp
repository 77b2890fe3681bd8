// Option lines and a preset file through the engine's option parser and the set-up of an input
// and an output (OptionsCheck.h says what is checked).
#include "FuzzSupport.h"
#include "OptionsCheck.h"

#include "fixtures/Fixtures.h"
#include "media/TFFmpegLoader.h"

namespace {

const std::string& SourceFile() {
    static const std::string path =
        kavlo::fixtures::MakeFixture(kavlo::fixtures::FixtureKind::MovH264Aac, kavlo::fuzz::ScratchDir());
    return path;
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
    const std::string problem = kavlo::fuzz::OptionsProblem(
        std::string(reinterpret_cast<const char*>(data), size), SourceFile(), kavlo::fuzz::ScratchDir());
    if (!problem.empty()) {
        std::fprintf(stderr, "options: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
