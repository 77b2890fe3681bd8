#include "queue/TListProbe.h"

#include "engine/TCustomFFmpeg.h"
#include "engine/TFFmpeg.h"
#include "engine/TInputOptions.h"
#include "probe/TAVProbe.h"
#include "probe/TFileStreamInfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo {

TListProbeResult TListProbe::Probe(const std::string& path) {
    TListProbeResult result;
    engine_.ClearTasks();
    TInputOptions input;
    input.FileName = path;
    const int task = engine_.AddTask(path, &input);
    if (task < 0) {
        result.Error = engine_.LastErrMsg();
        return result;
    }
    // The task's own input answers: opening the file a second time for the probe would double
    // the cost of every add.
    TFFmpeg* t = engine_.Task(task);
    if (t && !t->inputFiles.empty() && t->inputFiles.front().Context) {
        TAVProbe probe;
        probe.AttachContext(t->inputFiles.front().Context);
        TFileStreamInfo info;
        if (probe.GetFileStreamInfo(info) && info.Duration > 0)
            result.DurationUs = info.Duration;
        probe.CloseFile();
    }
    result.Ok = true;
    engine_.RemoveTask(task);
    engine_.ClearTasks();
    return result;
}

} // namespace kavlo
