// Whatever bytes a user's file holds: open and probe it, read every stream's facts and the
// description text the information window shows.
#include "FuzzSupport.h"

#include "media/TFFLogger.h"
#include "media/TFFmpegLoader.h"
#include "probe/TAVProbe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kavlo::FFmpegLoader().Load(kavlo::kConverterLibraries))
        std::abort();
    kavlo::FFLogger().SetLogLevel(kavlo::llQuiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No extension: the format is found from the bytes alone, as for a misnamed download.
    const std::string path = kavlo::fuzz::WriteScratchFile("input", data, size);
    kavlo::TAVProbe probe;
    if (!probe.LoadFile(path))
        return 0;
    kavlo::TFileStreamInfo fileInfo;
    probe.GetFileStreamInfo(fileInfo);
    for (int i = -1; i < probe.StreamCount(); ++i) {
        kavlo::TAudioStreamInfo audio;
        kavlo::TVideoStreamInfo video;
        if (i < 0 || probe.IsAudioStream(i))
            probe.GetAudioStreamInfo(i, audio);
        if (i < 0 || probe.IsVideoStream(i))
            probe.GetVideoStreamInfo(i, video);
    }
    const std::string text = probe.InfoText();
    if (text.empty())
        std::abort(); // an open file always has a description
    probe.CloseFile();
    return 0;
}
