// A conversion whose disk fills at a byte the input names (WriteFailureCheck.h says what is
// checked).
#include "FuzzSupport.h"
#include "WriteFailureCheck.h"

#include "fixtures/Fixtures.h"
#include "media/TFFLogger.h"

#include <cstdio>
#include <cstdlib>

namespace {

const std::string& SourceFile() {
    static const std::string path =
        kavlo::fixtures::MakeFixture(kavlo::fixtures::FixtureKind::MovH264Aac, kavlo::fuzz::ScratchDir());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kavlo::TFFmpegEngine engine;
    if (!engine.LoadAVLib(""))
        std::abort();
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    SourceFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string problem =
        kavlo::fuzz::WriteFailureProblem(data, size, SourceFile(), kavlo::fuzz::ScratchDir());
    if (!problem.empty()) {
        std::fprintf(stderr, "full disk: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
