/*
 * Turns a probed media file into the display strings of a file-info view: shortened name,
 * duration, container, codecs, resolution, rates, frame count, bit depth, colour kind and audio
 * details. ReadFileInfoFields loads the file through the probe and fills each field through the
 * formatting helpers. It reads codec parameters straight from the probe's AVFormatContext when
 * they exist and otherwise uses the probe's own stream info. A field whose value is unknown stays
 * an empty string, and a load failure leaves only the name and the error.
 */
#include "probe/FileInfoFields.h"

#include "probe/TCustomAVProbe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace kavlo {

namespace {

// Byte offsets where each UTF-8 character starts (continuation bytes are 10xxxxxx).
std::vector<size_t> CharacterStarts(const std::string& s) {
    // Counts each byte whose top two bits are not 10, so "é" (two bytes) yields one start.
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

std::string Number(int64_t value) {
    // Negative means unknown and shows as nothing, so FrameCount's -1 becomes an empty field.
    return value >= 0 ? std::to_string(value) : std::string();
}

// The stream's own frame count, else its length times its rate; -1 when neither is known.
int64_t FrameCount(const TCustomAVProbe& probe, int index, const TVideoStreamInfo& video,
                   int64_t fileDuration) {
    const AVFormatContext* ctx = probe.FormatContext();
    // A positive count from the container wins over any estimate.
    if (ctx && index >= 0 && index < static_cast<int>(ctx->nb_streams) && ctx->streams[index]->nb_frames > 0)
        return ctx->streams[index]->nb_frames;
    // Falls back to the file's duration when the stream has none. Example: 10,000,000 us at
    // 30000/1001 gives 10 × 29.97 = 299.7, rounded to 300.
    const int64_t duration = video.DurationMicro > 0 ? video.DurationMicro : fileDuration;
    if (duration <= 0 || video.FrameRateNum <= 0 || video.FrameRateDen <= 0)
        return -1;
    return std::llround(static_cast<double>(duration) * video.FrameRateNum / video.FrameRateDen / 1e6);
}

const AVCodecParameters* StreamParameters(const TCustomAVProbe& probe, int index) {
    const AVFormatContext* ctx = probe.FormatContext();
    // An out-of-range index gives null, and callers then fall back to the probe's own codec name.
    if (!ctx || index < 0 || index >= static_cast<int>(ctx->nb_streams))
        return nullptr;
    return ctx->streams[index]->codecpar;
}

std::string CodecText(const AVCodecParameters* par) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
    const char* profile = avcodec_profile_name(par->codec_id, par->profile);
    // A missing descriptor or profile becomes an empty string, so CodecName can still return a
    // name from its table or an empty result.
    return CodecName(d ? d->name : "", d && d->long_name ? d->long_name : "", profile ? profile : "");
}

} // namespace

std::string FileInfoName(const std::string& path) {
    const std::vector<size_t> starts = CharacterStarts(path);
    // Paths under 46 characters are kept whole. Longer ones keep their first 40 characters, then
    // "..", the extension and two spaces, so "…40 chars…/clip.mp4" shows as the 40 characters
    // followed by "...mp4  ". Counting characters rather than bytes keeps a multibyte character
    // from being cut.
    if (starts.size() < 46)
        return path;
    const std::string extension = std::filesystem::path(path).extension().string();
    return path.substr(0, starts[40]) + ".." + extension + "  ";
}

std::string FileInfoDuration(int64_t us) {
    if (us < 0)
        return std::string();
    // Truncates to milliseconds. 3,723,456,789 us gives "1:02:03.456"; hours do not wrap, so a
    // long file can show more than two hour digits.
    const int64_t ms = us / 1000;
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return buf;
}

std::string KbitText(int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0)
        return std::string();
    // Rounds to the nearest kbit: 128,500 gives "129 kbit/s" and 128,499 gives "128 kbit/s".
    return std::to_string((bitsPerSecond + 500) / 1000) + " kbit/s";
}

std::string ChannelWords(int channels) {
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    case 6:
        return "5.1 surround";
    case 8:
        return "7.1 surround";
    default:
        // Zero or a negative count yields an empty string.
        return channels > 0 ? std::to_string(channels) + " channels" : std::string();
    }
}

std::string ContainerName(const std::string& demuxer, const std::string& longName, const std::string& extension) {
    // Lowercased and stripped of a leading dot, so ".MP4" compares as "mp4".
    std::string ext = extension;
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    // The QuickTime-family demuxer's name starts with "mov,", and the extension picks which family
    // member to show.
    if (demuxer.rfind("mov,", 0) == 0) {
        if (ext == "mp4" || ext == "m4v")
            return "MPEG-4 (MP4)";
        if (ext == "m4a")
            return "MPEG-4 audio (M4A)";
        if (ext == "3gp" || ext == "3g2")
            return "3GPP (3GP)";
        return "QuickTime (MOV)";
    }
    static const std::pair<const char*, const char*> kNames[] = {
        {"avi", "AVI"},
        {"asf", "Windows Media (ASF/WMV)"},
        {"flv", "Flash Video (FLV)"},
        {"mpegts", "MPEG transport stream (TS)"},
        {"mpeg", "MPEG program stream (MPG)"},
        {"ogg", "Ogg"},
        {"wav", "WAV"},
        {"mp3", "MP3"},
        {"aac", "AAC (ADTS)"},
        {"flac", "FLAC"},
        {"dv", "DV"},
        {"gif", "GIF"},
    };
    // Both Matroska and WebM come through a demuxer whose name starts with "matroska"; only the
    // extension tells them apart.
    if (demuxer.rfind("matroska", 0) == 0)
        return ext == "webm" ? "WebM" : "Matroska (MKV)";
    for (const auto& [name, common] : kNames)
        if (demuxer == name)
            return common;
    // An unlisted demuxer shows its long name, or its short name when there is no long one.
    return longName.empty() ? demuxer : longName;
}

std::string CodecName(const std::string& codec, const std::string& longName, const std::string& profile) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"h264", "H.264"},
        {"hevc", "H.265 (HEVC)"},
        {"mpeg4", "MPEG-4 Part 2"},
        {"mpeg2video", "MPEG-2"},
        {"mpeg1video", "MPEG-1"},
        {"mjpeg", "Motion JPEG"},
        {"h263", "H.263"},
        {"flv1", "Sorenson Spark (FLV)"},
        {"vp8", "VP8"},
        {"vp9", "VP9"},
        {"av1", "AV1"},
        {"prores", "Apple ProRes"},
        {"dvvideo", "DV"},
        {"theora", "Theora"},
        {"aac", "AAC"},
        {"mp3", "MP3"},
        {"mp2", "MPEG audio layer 2"},
        {"ac3", "Dolby Digital (AC-3)"},
        {"eac3", "Dolby Digital Plus (E-AC-3)"},
        {"opus", "Opus"},
        {"vorbis", "Vorbis"},
        {"flac", "FLAC"},
        {"alac", "Apple Lossless (ALAC)"},
        {"amr_nb", "AMR narrow band"},
        {"amr_wb", "AMR wide band"},
        {"wmav2", "Windows Media Audio 2"},
        {"wmv2", "Windows Media Video 8"},
        {"wmv3", "Windows Media Video 9"},
    };
    std::string name;
    // The loop does not stop at a match; because the ids differ, at most one entry sets the name.
    for (const auto& [id, common] : kNames)
        if (codec == id)
            name = common;
    if (name.empty())
        name = longName.empty() ? codec : longName;
    // The profile is appended only when both the name and the profile are non-empty, as in "H.264
    // (High)".
    return profile.empty() || name.empty() ? name : name + " (" + profile + ")";
}

std::string ColourKind(int transfer, int primaries) {
    const bool wide = primaries == AVCOL_PRI_BT2020;
    // Only the BT.2020, BT.709 and BT.601 primaries get a gamut name; anything else leaves the
    // gamut out of the text.
    const std::string gamut = wide ? "BT.2020" : primaries == AVCOL_PRI_BT709 ? "BT.709"
                                             : primaries == AVCOL_PRI_BT470BG || primaries == AVCOL_PRI_SMPTE170M
                                                 ? "BT.601"
                                                 : "";
    // The transfer picks the kind: PQ gives "HDR10 (PQ, BT.2020)", HLG gives "HLG (BT.2020)", and
    // any other transfer gives "SDR" with the gamut in brackets.
    if (transfer == AVCOL_TRC_SMPTE2084)
        return "HDR10 (PQ" + (gamut.empty() ? std::string() : ", " + gamut) + ")";
    if (transfer == AVCOL_TRC_ARIB_STD_B67)
        return "HLG" + (gamut.empty() ? std::string() : " (" + gamut + ")");
    return gamut.empty() ? "SDR" : "SDR (" + gamut + ")";
}

std::string AudioFormatFromInfoText(const std::string& infoText) {
    // Only stream lines count: a tag such as a title may say "Audio:" too.
    for (size_t line = 0; line < infoText.size();) {
        size_t lineEnd = infoText.find('\n', line);
        if (lineEnd == std::string::npos)
            lineEnd = infoText.size();
        // The search may run past this line, so the at < lineEnd test keeps the match on the line
        // itself, which must begin with "Stream #".
        const size_t at = infoText.find("Audio:", line);
        if (infoText.compare(line, 8, "Stream #") == 0 && at < lineEnd) {
            // Skips "Audio:" and the space after it. "Stream #0:1: Audio: aac (LC), 48000 Hz"
            // yields "aac (LC)", and with no comma the text runs to the end of the line.
            const size_t start = std::min(at + 7, lineEnd);
            const size_t comma = std::min(infoText.find(',', start), lineEnd);
            return infoText.substr(start, comma - start);
        }
        // Past the last line, lineEnd + 1 exceeds the size and ends the loop.
        line = lineEnd + 1;
    }
    return std::string();
}

std::string FrameRateText(int num, int den) {
    if (num <= 0 || den <= 0)
        return std::string();
    // Whole rates print plainly and others with two decimals: 25/1 gives "25", 30000/1001 gives
    // "29.97".
    if (num % den == 0)
        return std::to_string(num / den);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.2f", static_cast<double>(num) / den);
    return buf;
}

TFileInfoFields ReadFileInfoFields(TCustomAVProbe& probe, const std::string& path) {
    TFileInfoFields f;
    // Set before loading, so even a failed load reports the name.
    f.Name = FileInfoName(path);
    if (!probe.LoadFile(path)) {
        f.Error = probe.LastErrMsg();
        return f;
    }
    TFileStreamInfo file;
    if (probe.GetFileStreamInfo(file))
        f.Duration = FileInfoDuration(file.Duration);
    const AVFormatContext* ctx = probe.FormatContext();
    f.Format = ContainerName(probe.FormatName(), ctx && ctx->iformat && ctx->iformat->long_name ? ctx->iformat->long_name : "",
                             std::filesystem::path(path).extension().string());
    const int videoIndex = probe.FirstVideoStreamIndex();
    TVideoStreamInfo video;
    // Video fields are filled only when the first video index is a video stream and its info can
    // be read.
    if (probe.IsVideoStream(videoIndex) && probe.GetVideoStreamInfo(videoIndex, video)) {
        f.HasVideo = true;
        const AVCodecParameters* par = StreamParameters(probe, videoIndex);
        f.VideoCodec = par ? CodecText(par) : video.CodecName;
        const TUprightSize shown = UprightSize(video);
        if (shown.Width > 0 && shown.Height > 0) {
            f.Resolution = std::to_string(shown.Width) + "x" + std::to_string(shown.Height);
            // A nonzero rotation is added in degrees after the size from UprightSize, as in
            // "1080x1920 (turned 90°)".
            if (video.Rotation != 0)
                f.Resolution += " (turned " + std::to_string(video.Rotation) + "\u00b0)";
        }
        f.BitRate = KbitText(video.BitRate);
        const std::string rate = FrameRateText(video.FrameRateNum, video.FrameRateDen);
        f.FrameRate = rate.empty() ? rate : rate + " fps";
        f.TotalFrame = Number(FrameCount(probe, videoIndex, video, file.Duration));
        // The depth of the first component, so a 10-bit 4:2:0 format gives "10-bit"; an unknown
        // format leaves the field empty.
        if (const AVPixFmtDescriptor* pix = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(video.PixelFormat)))
            f.BitDepth = std::to_string(pix->comp[0].depth) + "-bit";
        // The colour kind needs the codec parameters; without them the field stays empty.
        if (par)
            f.Colour = ColourKind(par->color_trc, par->color_primaries);
    }
    const int audioIndex = probe.FirstAudioStreamIndex();
    TAudioStreamInfo audio;
    if (probe.IsAudioStream(audioIndex) && probe.GetAudioStreamInfo(audioIndex, audio)) {
        f.HasAudio = true;
        const AVCodecParameters* par = StreamParameters(probe, audioIndex);
        f.AudioFormat = par ? CodecText(par) : audio.CodecName;
        f.AudioBitRate = KbitText(audio.BitRate);
        // An unknown (zero or negative) sample rate leaves the field empty.
        f.SampleRate = audio.SampleRate > 0 ? std::to_string(audio.SampleRate) + " Hz" : std::string();
        f.Channel = ChannelWords(audio.Channels);
    }
    return f;
}

} // namespace kavlo
