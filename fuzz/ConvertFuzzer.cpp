// A damaged input through a whole conversion: open, set up the output, decode, encode and mux.
// Each input is cut to its first second and a small picture so that a valid file that is merely
// slow to convert is never reported; what remains is our handling of what the libraries return.
#include "FuzzSupport.h"

#include "engine/TFFmpegEngine.h"
#include "media/TFFLogger.h"

#include <cstdlib>

namespace {

kavlo::TOutputOptions FirstSecond() {
    kavlo::TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.AudioCodec = "aac";
    o.FrameSize = "160x120";
    o.RecordingTime = 1000000;
    // A file whose timestamps crowd thousands of frames into that second stays cheap too.
    o.ExtOptions = "vframes=50\nfs=4000000";
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kavlo::TFFmpegEngine engine;
    if (!engine.LoadAVLib(""))
        std::abort();
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = kavlo::fuzz::WriteScratchFile("input", data, size);
    const std::string output = kavlo::fuzz::ScratchDir() + "/output.mp4";
    std::remove(output.c_str());
    static const kavlo::TOutputOptions options = FirstSecond();

    kavlo::TFFmpegEngine engine;
    int terminations = 0;
    engine.OnTerminate = [&](kavlo::TCustomFFmpegEngine*, const kavlo::TTerminateInfo&) { ++terminations; };
    const int index = engine.AddTask(input, nullptr);
    if (index < 0)
        return 0;
    if (!engine.SetOutputFile(index, output, &options))
        return 0;
    engine.StartTask(0);
    // One notice for the task and one for the end of the run, whatever happened to the file.
    if (terminations != 2)
        std::abort();
    return 0;
}
