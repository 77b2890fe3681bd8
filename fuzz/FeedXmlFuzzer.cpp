// The news feed as anyone answering the update address may send it (FeedCheck.h says what is
// checked).
#include "FeedCheck.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kavlo::fuzz::WriteScratchFile("kavlonet.xml", data, size);
    const std::string problem = kavlo::fuzz::FeedProblem(QString::fromStdString(path));
    if (!problem.empty()) {
        std::fprintf(stderr, "feed: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
