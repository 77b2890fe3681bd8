/*
 * Text and file helpers for the media code. They turn microsecond timestamps, library error codes,
 * byte counts, codec ids and media types into readable text, and look up dictionary values. They
 * clamp Unix seconds to a time point and check paths with stat. None of them keeps state.
 * FileNameToURL adds the "file:" prefix to every non-empty name and URLToFileName strips it once,
 * so a path survives the round trip even when it starts with "file:" itself.
 */
#include "media/FFUtils.h"

#include "core/TextUtils.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace kavlo {

std::string FormatTimestamp(int64_t us) {
    // The library's no-timestamp marker is checked first, because it is also a negative number and
    // would otherwise be printed as a time.
    if (us == AV_NOPTS_VALUE)
        return "N/A";
    const bool negative = us < 0;
    // Unsigned negation is defined for the lowest value too.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    // Sub-millisecond digits are truncated, not rounded: 1999 us shows as 00:00:00.001.
    const uint64_t ms = magnitude / 1000;
    // Hours are not wrapped at 24 and can take more than two digits; e.g. 3723004000 us is 3723004
    // ms, which gives 1 h, 2 min, 3 s, 4 ms, shown as 01:02:03.004.
    const unsigned long long hours = ms / 3600000;
    const unsigned minutes = static_cast<unsigned>(ms / 60000 % 60);
    const unsigned seconds = static_cast<unsigned>(ms / 1000 % 60);
    const unsigned millis = static_cast<unsigned>(ms % 1000);
    char buf[64];
    // A precision on an integer pads with zeros, and the sign goes before the whole text: -1500000
    // us prints as -00:00:01.500.
    std::snprintf(buf, sizeof(buf), "%s%.2llu:%.2u:%.2u.%.3u", negative ? "-" : "", hours, minutes, seconds,
                  millis);
    return buf;
}

std::string ErrorCodeText(int code) {
    // Common codes get fixed wording here; any other code goes to av_strerror.
    if (code == AVERROR(ENOENT))
        return "No such file or directory";
    if (code == AVERROR(EIO))
        return "I/O error";
    if (code == AVERROR(ENOMEM))
        return "Not enough memory";
    if (code == AVERROR(EINVAL) || code == AVERROR_INVALIDDATA)
        return "Invalid data found when processing input";
    if (code == AVERROR_EOF)
        return "End of file";
    if (code == AVERROR(EDOM))
        return "Number syntax expected in filename";
    if (code == AVERROR(EILSEQ) || code == AVERROR_DEMUXER_NOT_FOUND || code == AVERROR_MUXER_NOT_FOUND)
        return "Unknown format";
    if (code == AVERROR(EPROTONOSUPPORT) || code == AVERROR_PROTOCOL_NOT_FOUND)
        return "Unsupported network protocol";
    if (code == AVERROR_PATCHWELCOME)
        return "Not yet implemented in FFmpeg";
    // The buffer starts zeroed so that an empty result can be detected; a failed lookup or empty
    // text falls back to the numeric message.
    char buf[AV_ERROR_MAX_STRING_SIZE * 2] = {};
    if (av_strerror(code, buf, sizeof(buf)) < 0 || buf[0] == '\0')
        return Format("Error number %d occurred", code);
    return buf;
}

std::string ErrorText(const std::string& name, int code) {
    return name + ": " + ErrorCodeText(code);
}

std::string FormatFileSize(int64_t bytes) {
    char buf[64];
    // The limits are inclusive: exactly 1024 prints "1024 Byte" and 1025 prints "1.00 KB";
    // negative counts also take the byte branch.
    if (bytes <= 1024)
        std::snprintf(buf, sizeof(buf), "%lld Byte", static_cast<long long>(bytes));
    else if (bytes <= 1048576)
        std::snprintf(buf, sizeof(buf), "%.2f KB", static_cast<double>(bytes) / 1024.0);
    else if (bytes <= 1073741824)
        std::snprintf(buf, sizeof(buf), "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    else
        std::snprintf(buf, sizeof(buf), "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
    return buf;
}

std::string MediaTypeName(int mediaType) {
    switch (mediaType) {
    case AVMEDIA_TYPE_VIDEO:
        return "Video";
    case AVMEDIA_TYPE_AUDIO:
        return "Audio";
    case AVMEDIA_TYPE_DATA:
        return "Data";
    case AVMEDIA_TYPE_SUBTITLE:
        return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
        return "Attachment";
    default:
        return "Unknown";
    }
}

std::string CodecDisplayName(AVCodecID codecId, uint32_t codecTag, bool encoder) {
    // Names are tried in order: an implemented codec (with its long name when that is not blank),
    // the MPEG-2 TS special case, the library's descriptor name cut to 32 characters, then the
    // stream's tag.
    const AVCodec* codec = encoder ? avcodec_find_encoder(codecId) : avcodec_find_decoder(codecId);
    if (codec && codec->name) {
        if (codec->long_name && !Trim(codec->long_name).empty())
            return Format("%s(%s)", codec->name, codec->long_name);
        return codec->name;
    }
    if (codecId == AV_CODEC_ID_MPEG2TS)
        return "mpeg2ts";
    // Known to the library but without an implementation in this build.
    if (const AVCodecDescriptor* desc = avcodec_descriptor_get(codecId); desc && desc->name) {
        std::string name = Trim(std::string(desc->name).substr(0, 32));
        if (!name.empty())
            return name;
    }
    // The tag's bytes are read low byte first, the order a four-character tag is stored in; e.g.
    // tag 0x64636261 gives "abcd / 0x64636261".
    const unsigned char c[4] = {static_cast<unsigned char>(codecTag & 0xFF),
                                static_cast<unsigned char>((codecTag >> 8) & 0xFF),
                                static_cast<unsigned char>((codecTag >> 16) & 0xFF),
                                static_cast<unsigned char>((codecTag >> 24) & 0xFF)};
    bool printable = true;
    for (unsigned char ch : c)
        printable = printable && ch >= 32 && ch <= 126;
    // A tag with any byte outside printable ASCII, a zero tag included, is shown as hex only, e.g.
    // 0 gives 0x0000.
    if (printable)
        return Format("%c%c%c%c / 0x%04X", c[0], c[1], c[2], c[3], codecTag);
    return Format("0x%04x", codecTag);
}

std::string CodecDisplayName(const AVCodecParameters* par, bool encoder) {
    // Null parameters are named as codec id none with tag 0, through the same fallbacks.
    if (!par)
        return CodecDisplayName(AV_CODEC_ID_NONE, 0, encoder);
    return CodecDisplayName(par->codec_id, par->codec_tag, encoder);
}

std::string MetadataValue(const AVDictionary* dict, const std::string& key, const std::string& defaultValue) {
    // With flags 0 av_dict_get matches the key case-insensitively and returns the first matching
    // entry.
    const AVDictionaryEntry* e = av_dict_get(dict, key.c_str(), nullptr, 0);
    return (e && e->value) ? std::string(e->value) : defaultValue;
}

std::chrono::system_clock::time_point UnixTimeToDateTime(int64_t seconds) {
    using Clock = std::chrono::system_clock;
    // Seconds beyond what the clock's time point can hold saturate to its max or min, so the
    // conversion to the clock's finer tick cannot overflow.
    const int64_t last =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max().time_since_epoch()).count();
    const int64_t first =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::min().time_since_epoch()).count();
    if (seconds >= last)
        return Clock::time_point::max();
    if (seconds <= first)
        return Clock::time_point::min();
    return Clock::time_point(std::chrono::seconds(seconds));
}

int64_t FileSizeOf(const std::string& fileName) {
    struct stat st;
    // Returns -1 for an empty name, a failed stat or anything but a regular file, so a folder or
    // device never reports a size.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool NeedUnicodeURL(const std::string& fileName) {
    // Every name a user gives is a local file: "pipe:0.mov" or "http:host.mov" are names a
    // file may carry, and reading them as protocols would read standard input or go out on
    // the network.
    return !fileName.empty();
}

std::string SpecialFileReason(const std::string& fileName) {
    struct stat st;
    // The result is empty when the name is empty, cannot be stat'ed or is a regular file; only an
    // existing entry that is not a regular file yields a reason.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const char* kind = "a special file";
    if (S_ISDIR(st.st_mode))
        kind = "a folder";
    else if (S_ISFIFO(st.st_mode))
        kind = "a named pipe";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = "a device";
    else if (S_ISSOCK(st.st_mode))
        kind = "a socket";
    return fileName + ": not a regular file (" + kind + ")";
}

std::string FileNameToURL(const std::string& fileName) {
    // An empty name is returned unchanged; any other name gets the prefix, even one that already
    // starts with it.
    return NeedUnicodeURL(fileName) ? "file:" + fileName : fileName;
}

bool IsUnicodeURL(const std::string& url) {
    // At least one character must follow the prefix, so a bare "file:" is left as it is by
    // URLToFileName.
    return url.size() > 5 && url.compare(0, 5, "file:") == 0;
}

std::string URLToFileName(const std::string& url) {
    return IsUnicodeURL(url) ? url.substr(5) : url;
}

} // namespace kavlo
