#pragma once
// The probe check the fuzz target runs on every input and the probe tests replay on the kept
// reproducers: open the file, read every stream's facts and the description text the
// information window shows. The sanitizers do most of the checking; an open file must also
// describe itself.
#include "probe/TAVProbe.h"

#include <string>

namespace kavlo::fuzz {

// Empty when the file passes (opening may fail: damaged files are refused), else what went wrong.
inline std::string ProbeProblem(const std::string& path) {
    TAVProbe probe;
    if (!probe.LoadFile(path))
        return probe.LastErrMsg().empty() ? "refused without a reason" : std::string();
    TFileStreamInfo fileInfo;
    if (!probe.GetFileStreamInfo(fileInfo))
        return "no file facts for an open file";
    for (int i = -1; i < probe.StreamCount(); ++i) {
        TAudioStreamInfo audio;
        TVideoStreamInfo video;
        if ((i < 0 && probe.AudioStreamCount() > 0) || (i >= 0 && probe.IsAudioStream(i)))
            if (!probe.GetAudioStreamInfo(i, audio))
                return "no facts for audio stream " + std::to_string(i);
        if ((i < 0 && probe.VideoStreamCount() > 0) || (i >= 0 && probe.IsVideoStream(i)))
            if (!probe.GetVideoStreamInfo(i, video))
                return "no facts for video stream " + std::to_string(i);
    }
    if (probe.InfoText().empty())
        return "an open file without a description";
    probe.CloseFile();
    return {};
}

} // namespace kavlo::fuzz
