// kavlo-probe FILE...: prints what the probe finds in each file, a blank line between files.
// A file that does not open gets one error line on stderr; the exit status is 1 when any did.
// The build writes the manual page from --man.
// Arguments after "--" are always files, so a file named "--help" can still be probed.
#include "core/TGlobalObject.h"
#include "media/TFFLogger.h"
#include "media/TFFmpegLoader.h"
#include "probe/ProbeCommandDoc.h"
#include "probe/TAVProbe.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string Usage() {
    return kavlo::HelpText(kavlo::ProbeCommandDoc());
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    if (argc == 2 && std::string(argv[1]) == "--man") {
        std::fputs(kavlo::ManPageText(kavlo::ProbeCommandDoc(), kavlo::DottedVersionText()).c_str(), stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        } else if (!optionsEnded && arg == "--version") {
            std::printf("%s\n", kavlo::ProgramVersionLine("kavlo-probe").c_str());
            return 0;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "kavlo-probe: unknown option %s\n%s", arg.c_str(), Usage().c_str());
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    kavlo::TFFmpegLoader& loader = kavlo::FFmpegLoader();
    if (!loader.Load(kavlo::kConverterLibraries)) {
        std::fprintf(stderr, "kavlo-probe: %s\n", loader.LastErrMsg().c_str());
        return 1;
    }
    // The probe reports its failures itself below; the libraries' chatter about damaged
    // files would only repeat them.
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);

    int failed = 0;
    bool first = true;
    kavlo::TAVProbe probe;
    for (const std::string& file : files) {
        try {
            if (!probe.LoadFile(file)) {
                std::fprintf(stderr, "kavlo-probe: %s\n", probe.LastErrMsg().c_str());
                ++failed;
                continue;
            }
            if (!first)
                std::fputc('\n', stdout);
            first = false;
            std::string text = probe.InfoText();
            std::fprintf(stdout, "%s\n", text.c_str());
            probe.CloseFile();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kavlo-probe: %s: %s\n", file.c_str(), e.what());
            ++failed;
        }
    }
    std::fflush(stdout);
    return failed ? 1 : 0;
}
