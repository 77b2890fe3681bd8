#include "probe/FileInfoFields.h"

#include "probe/TCustomAVProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// Byte offsets where each UTF-8 character starts (continuation bytes are 10xxxxxx).
std::vector<size_t> CharacterStarts(const std::string& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

std::string Number(int64_t value) {
    return value >= 0 ? std::to_string(value) : std::string();
}

// The stream's own frame count, else its length times its rate; -1 when neither is known.
int64_t FrameCount(const TCustomAVProbe& probe, int index, const TVideoStreamInfo& video,
                   int64_t fileDuration) {
    const AVFormatContext* ctx = probe.FormatContext();
    if (ctx && index >= 0 && index < static_cast<int>(ctx->nb_streams) && ctx->streams[index]->nb_frames > 0)
        return ctx->streams[index]->nb_frames;
    const int64_t duration = video.DurationMicro > 0 ? video.DurationMicro : fileDuration;
    if (duration <= 0 || video.FrameRateNum <= 0 || video.FrameRateDen <= 0)
        return -1;
    return std::llround(static_cast<double>(duration) * video.FrameRateNum / video.FrameRateDen / 1e6);
}

} // namespace

std::string FileInfoName(const std::string& path) {
    const std::vector<size_t> starts = CharacterStarts(path);
    if (starts.size() < 46)
        return path;
    const std::string extension = std::filesystem::path(path).extension().string();
    return path.substr(0, starts[40]) + ".." + extension + "  ";
}

std::string FileInfoDuration(int64_t us) {
    if (us < 0)
        return std::string();
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%lld.%.3d Second", static_cast<long long>(us / 1000000),
                  static_cast<int>(us % 1000000 / 1000));
    return buf;
}

std::string AudioFormatFromInfoText(const std::string& infoText) {
    // Only stream lines count: a tag such as a title may say "Audio:" too.
    for (size_t line = 0; line < infoText.size();) {
        size_t lineEnd = infoText.find('\n', line);
        if (lineEnd == std::string::npos)
            lineEnd = infoText.size();
        const size_t at = infoText.find("Audio:", line);
        if (infoText.compare(line, 8, "Stream #") == 0 && at < lineEnd) {
            const size_t start = std::min(at + 7, lineEnd);
            const size_t comma = std::min(infoText.find(',', start), lineEnd);
            return infoText.substr(start, comma - start);
        }
        line = lineEnd + 1;
    }
    return std::string();
}

std::string FrameRateText(int num, int den) {
    if (num <= 0 || den <= 0)
        return std::string();
    if (num % den == 0)
        return std::to_string(num / den);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(num) / den);
    return buf;
}

TFileInfoFields ReadFileInfoFields(TCustomAVProbe& probe, const std::string& path) {
    TFileInfoFields f;
    f.Name = FileInfoName(path);
    if (!probe.LoadFile(path)) {
        f.Error = probe.LastErrMsg();
        return f;
    }
    TFileStreamInfo file;
    if (probe.GetFileStreamInfo(file))
        f.Duration = FileInfoDuration(file.Duration);
    f.Format = probe.FormatName();
    const int videoIndex = probe.FirstVideoStreamIndex();
    TVideoStreamInfo video;
    if (probe.IsVideoStream(videoIndex) && probe.GetVideoStreamInfo(videoIndex, video)) {
        f.HasVideo = true;
        if (video.Width > 0 && video.Height > 0)
            f.Resolution = std::to_string(video.Width) + "x" + std::to_string(video.Height);
        f.BitRate = Number(video.BitRate);
        f.FrameRate = FrameRateText(video.FrameRateNum, video.FrameRateDen);
        f.TotalFrame = Number(FrameCount(probe, videoIndex, video, file.Duration));
    }
    const int audioIndex = probe.FirstAudioStreamIndex();
    TAudioStreamInfo audio;
    if (probe.IsAudioStream(audioIndex) && probe.GetAudioStreamInfo(audioIndex, audio)) {
        f.HasAudio = true;
        f.AudioFormat = AudioFormatFromInfoText(probe.InfoText());
        if (f.AudioFormat.empty())
            f.AudioFormat = audio.CodecName;
        f.AudioBitRate = Number(audio.BitRate);
        f.SampleRate = Number(audio.SampleRate);
        f.Channel = Number(audio.Channels);
    }
    return f;
}

} // namespace kavlo
