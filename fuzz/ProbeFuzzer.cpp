// Whatever bytes a user's file holds, through the probe (ProbeCheck.h says what is checked).
#include "FuzzSupport.h"
#include "ProbeCheck.h"

#include "media/TFFLogger.h"
#include "media/TFFmpegLoader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kavlo::FFmpegLoader().Load(kavlo::kConverterLibraries))
        std::abort();
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No extension: the format is found from the bytes alone, as for a misnamed download.
    const std::string problem = kavlo::fuzz::ProbeProblem(kavlo::fuzz::WriteScratchFile("input", data, size));
    if (!problem.empty()) {
        std::fprintf(stderr, "probe: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
