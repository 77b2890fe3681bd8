#include "queue/TListProbe.h"

#include "engine/TCustomFFmpeg.h"
#include "engine/TFFmpeg.h"
#include "engine/TInputOptions.h"
#include "probe/TAVProbe.h"
#include "probe/TFileStreamInfo.h"
#include "queue/FileListRules.h"

#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// A stream counts as readable when a decoder for it is at hand: a stream without one makes the
// conversion fail later with a line of library text.
TStreamCounts CountStreams(const AVFormatContext* ctx) {
    TStreamCounts c;
    for (unsigned i = 0; ctx && i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const bool readable = avcodec_find_decoder(st->codecpar->codec_id) != nullptr;
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ++(readable ? c.Pictures : c.UnreadablePictures);
        else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++(readable ? c.Sounds : c.UnreadableSounds);
    }
    return c;
}

} // namespace

TListProbeResult TListProbe::Probe(const std::string& path) {
    TListProbeResult result;
    engine_.ClearTasks();
    TInputOptions input;
    input.FileName = path;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const int task = engine_.AddTask(path, &input);
    if (task < 0) {
        result.Error = OpenFailureReason(engine_.LastErrMsg(), ec ? -1 : static_cast<int64_t>(size));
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
        const TStreamCounts counts = CountStreams(t->inputFiles.front().Context);
        result.Error = StreamsRefusal(counts);
        result.Warning = StreamsWarning(counts);
        result.HasPicture = counts.Pictures > 0;
    }
    result.Ok = result.Error.empty();
    engine_.RemoveTask(task);
    engine_.ClearTasks();
    return result;
}

} // namespace kavlo
