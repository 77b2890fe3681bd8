/*
 * Turns option text into the task's option state, in `opt`, and fills the option-driven parts of
 * the output set-up. SetOption looks a name up in OptionTable and passes the value to ApplyRow.
 * ApplyRow either stores the parsed value straight into the row's field or calls the row's Step
 * method. Names the table lacks go to SetGenericOption. Per-stream settings stored here, such as
 * codec names, copy flags, bitstream filters and codec tags, stay pending until the next stream of
 * that kind is added. SetPreset and SetTarget replay whole groups of settings through the same
 * setters.
 */
#include "engine/TCustomFFmpeg.h"

#include "core/Paths.h"
#include "core/TextUtils.h"
#include "engine/FFmpegPresets.h"
#include "media/TFFLogger.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace kavlo {

namespace {

// Integers read by the option language: decimal or "0x" hexadecimal, optionally signed.
int64_t ParseInt64(const std::string& text) {
    int64_t v = 0;
    if (!TryParseInt64(text, v, TIntSyntax::DecimalOrHex))
        throw FFmpegException(Format("'%s' is not a valid integer value", text.c_str()));
    return v;
}

int ParseInt(const std::string& text) {
    int v = 0;
    if (!TryParseInt(text, v, TIntSyntax::DecimalOrHex))
        throw FFmpegException(Format("'%s' is not a valid integer value", text.c_str()));
    return v;
}

double ParseDouble(const std::string& text) {
    double v = 0;
    if (!TryParseDouble(text, v))
        throw FFmpegException(Format("'%s' is not a valid floating point value", text.c_str()));
    return v;
}

// True unless the value is exactly "0".
bool ParseBool(const std::string& value) {
    return value != "0";
}

// The row's refusal with "%s" standing for detail.
[[noreturn]] void Refuse(const TOptionRow& row, const std::string& detail) {
    if (!row.Refusal)
        throw FFmpegException(Format("Invalid value \"%s\" for option \"%s\"", detail.c_str(), row.Name));
    std::string text = row.Refusal;
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, detail);
    throw FFmpegException(text);
}

// Media type of the per-kind options by their first letter: "v...", "a...", anything else
// subtitle.
char KindLetter(const TOptionRow& row) {
    return row.Name[0] == 'v' || row.Name[0] == 'a' ? row.Name[0] : 's';
}

// Only an existing regular file counts. An empty name or a directory gives false, so SetPreset
// reports "not found" for it.
bool FileExists(const std::string& name) {
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// "copy" sets only the kind's copy flag and leaves the stored codec name as it was. Any other name
// replaces the name. Kinds other than 'v' and 'a' go to subtitles.
void TCustomFFmpeg::SetCodecName(char kind, const std::string& name) {
    bool copy = name == "copy";
    switch (kind) {
    case 'v':
        if (copy)
            opt.videoStreamCopy = true;
        else
            opt.videoCodecName = name;
        break;
    case 'a':
        if (copy)
            opt.audioStreamCopy = true;
        else
            opt.audioCodecName = name;
        break;
    default:
        if (copy)
            opt.subtitleStreamCopy = true;
        else
            opt.subtitleCodecName = name;
        break;
    }
}

// The first row whose name matches exactly wins. An unknown name is left to SetGenericOption,
// whose result is not checked here.
void TCustomFFmpeg::SetOption(const std::string& name, const std::string& value) {
    for (const TOptionRow& row : OptionTable())
        if (name == row.Name) {
            ApplyRow(row, value);
            return;
        }
    SetGenericOption(name, value);
}

// Int and Number rows are the only ones checked against row.Range. Int64, Duration and Text values
// are stored as parsed, with no range test.
void TCustomFFmpeg::ApplyRow(const TOptionRow& row, const std::string& value) {
    // A value outside the row's range is refused when the row has a refusal, else ignored.
    auto inRange = [&row, &value](double v) {
        if (row.Range.Holds(v))
            return true;
        if (row.Refusal)
            Refuse(row, value);
        return false;
    };
    switch (row.Kind) {
    case TValueKind::Ignored:
        if (row.Note)
            FFLogger().Log(this, llWarning, row.Note);
        else
            FFLogger().Log(this, llInfo, std::string("Do nothing: option - ") + row.Name);
        return;
    // Refuse never returns, so control never falls into SetsTrue.
    case TValueKind::Refused:
        Refuse(row, value);
    // The value is ignored. The row's bool field is set just because the option was given.
    case TValueKind::SetsTrue:
        opt.*std::get<bool TOptionState::*>(row.Field) = true;
        return;
    case TValueKind::Bool:
        opt.*std::get<bool TOptionState::*>(row.Field) = ParseBool(value);
        return;
    case TValueKind::Int: {
        int v = ParseInt(value);
        if (inRange(v))
            opt.*std::get<int TOptionState::*>(row.Field) = v;
        return;
    }
    case TValueKind::Int64:
        opt.*std::get<int64_t TOptionState::*>(row.Field) = ParseInt64(value);
        return;
    case TValueKind::Number: {
        double v = ParseDouble(value);
        if (!inRange(v))
            return;
        // A Number row's field may be a float or a double member. The variant holds the one the
        // table chose.
        if (auto f = std::get_if<float TOptionState::*>(&row.Field))
            opt.** f = static_cast<float>(v);
        else
            opt.*std::get<double TOptionState::*>(row.Field) = v;
        return;
    }
    case TValueKind::Duration:
        opt.*std::get<int64_t TOptionState::*>(row.Field) = ParseDuration(row.Name, value, true);
        return;
    case TValueKind::Text:
        opt.*std::get<std::string TOptionState::*>(row.Field) = value;
        return;
    case TValueKind::Step:
        (this->*row.Step)(row, value);
        return;
    }
}

void TCustomFFmpeg::ApplyLogLevel(const TOptionRow&, const std::string& value) {
    // A level that is neither a name nor a number is refused like any other option value, so
    // callers that handle option refusals handle this one too.
    try {
        FFLogger().SetLogLevelByName(value);
    } catch (const std::invalid_argument& e) {
        throw FFmpegException(e.what());
    }
}

// "pgmyuv" becomes the image2 muxer with the pgmyuv flag set. Any other name is stored as given
// and checked later, when ChooseOutputFormat opens the output.
void TCustomFFmpeg::ApplyFormat(const TOptionRow&, const std::string& value) {
    if (value == "pgmyuv") {
        opt.forcedFormat = "image2";
        opt.pgmyuv = true;
        FFLogger().Log(this, llInfo, "pgmyuv format is deprecated, use image2");
    } else {
        opt.forcedFormat = value;
    }
}

// The count is checked before parsing, so even a malformed map is refused once kMaxStreamMaps maps
// exist.
void TCustomFFmpeg::ApplyStreamMap(const TOptionRow&, const std::string& value) {
    if (static_cast<int>(opt.streamMaps.size()) >= kMaxStreamMaps)
        throw FFmpegException(Format("Too many stream maps (at most %d)", kMaxStreamMaps));
    // file.stream[:syncfile.syncstream]: the numbers as strtol reads them, any one character
    // between them.
    TStreamMap m;
    char* p = const_cast<char*>(value.c_str());
    // Base 0 lets strtol read hex ("0x") and octal (leading 0) as well as decimal. Example: "0.1"
    // gives File 0 and Stream 1, and sync 0.1. "0.1:1.0" gives sync file 1 and sync stream 0.
    m.File = static_cast<int>(std::strtol(p, &p, 0));
    if (*p)
        ++p;
    m.Stream = static_cast<int>(std::strtol(p, &p, 0));
    if (*p) {
        ++p;
        m.SyncFile = static_cast<int>(std::strtol(p, &p, 0));
        if (*p)
            ++p;
        m.SyncStream = static_cast<int>(std::strtol(p, &p, 0));
    } else {
        m.SyncFile = m.File;
        m.SyncStream = m.Stream;
    }
    opt.streamMaps.push_back(m);
}

// "out:in", for example "1:0", gives Out 1 and In 0. As in stream maps, any single character may
// separate the two numbers.
void TCustomFFmpeg::ApplyMetaDataMap(const TOptionRow&, const std::string& value) {
    if (static_cast<int>(opt.metaDataMaps.size()) >= kMaxMetaDataMaps)
        throw FFmpegException(Format("Too many metadata maps (at most %d)", kMaxMetaDataMaps));
    TMetaDataMap m;
    char* p = const_cast<char*>(value.c_str());
    m.Out = static_cast<int>(std::strtol(p, &p, 0));
    if (*p)
        ++p;
    m.In = static_cast<int>(std::strtol(p, &p, 0));
    opt.metaDataMaps.push_back(m);
}

// A duration equal to AV_NOPTS_VALUE leaves both fields as they were. Otherwise the total duration
// follows the recording time.
void TCustomFFmpeg::ApplyRecordingTime(const TOptionRow& row, const std::string& value) {
    int64_t t = ParseDuration(row.Name, value, true);
    if (t != AV_NOPTS_VALUE) {
        opt.recordingTime = t;
        opt.totalDuration = t;
    }
}

// The scale belongs to the input that is opened next, slot InputCount(). Example: "1:0.5" gives
// stream 1 of that input a scale of 0.5.
void TCustomFFmpeg::ApplyTsScale(const TOptionRow&, const std::string& value) {
    char* p = nullptr;
    long stream = std::strtol(value.c_str(), &p, 0);
    if (stream < 0 || stream >= kMaxStreams)
        throw FFmpegException(Format("stream index over MAX_STREAMS(%d)", kMaxStreams));
    if (InputCount() >= kMaxFiles)
        throw FFmpegException(Format("Too many input files (at most %d)", kMaxFiles));
    if (*p)
        ++p;
    const char* end = nullptr;
    opt.inputTsScale[InputCount()][stream] = LeadingDouble(p, &end);
}

// ParseDuration's result is scaled down by 1000000. SetOutputMetadata passes the field to Iso8601,
// which reads whole Unix seconds.
void TCustomFFmpeg::ApplyTimestamp(const TOptionRow& row, const std::string& value) {
    opt.recordingTimestamp = ParseDuration(row.Name, value, false) / 1000000;
}

// The split happens at the first '='. "title=A=B" stores key "title" with value "A=B", and a value
// without '=' is refused.
void TCustomFFmpeg::ApplyMetadata(const TOptionRow& row, const std::string& value) {
    size_t eq = value.find('=');
    if (eq == std::string::npos)
        Refuse(row, value);
    opt.metadata.emplace_back(value.substr(0, eq), value.substr(eq + 1));
}

// Rows starting with 'v' limit video and 'a' limit audio. Any other row limits the data type,
// which is the slot kept apart from both.
void TCustomFFmpeg::ApplyFrameLimit(const TOptionRow& row, const std::string& value) {
    const AVMediaType type = row.Name[0] == 'v'   ? AVMEDIA_TYPE_VIDEO
                             : row.Name[0] == 'a' ? AVMEDIA_TYPE_AUDIO
                                                  : AVMEDIA_TYPE_DATA;
    opt.maxFrames[type] = ParseInt(value);
}

// A leading "pal-", "ntsc-" or "film-" picks the norm and is stripped. "pal-dvd" gives target
// "dvd" with norm "pal". A bare "dvd" passes "auto", which SetTarget works out from the frame
// rates.
void TCustomFFmpeg::ApplyTarget(const TOptionRow&, const std::string& value) {
    std::string norm = "auto";
    std::string target = value;
    for (const char* prefix : {"pal-", "ntsc-", "film-"})
        if (target.rfind(prefix, 0) == 0) {
            norm = std::string(prefix, std::strlen(prefix) - 1);
            target = target.substr(std::strlen(prefix));
            break;
        }
    SetTarget(target, norm, "ntsc");
}

// The generic setter must accept the value first. The check then reads the bit rate it stored in
// the audio or video option context. A value of "128" is taken as 128 bit/s and warned about.
void TCustomFFmpeg::ApplyBitRate(const TOptionRow& row, const std::string& value) {
    if (!SetGenericOption(row.Name, value))
        return;
    AVCodecContext* ctx = codecOpts_[row.Name[0] == 'a' ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO];
    if (ctx && ctx->bit_rate < 1000)
        FFLogger().Log(this, llWarning,
                       "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, "
                       "not kbits/s");
}

void TCustomFFmpeg::ApplyFrameRate(const TOptionRow& row, const std::string& value) {
    AVRational rate{0, 0};
    if (av_parse_video_rate(&rate, value.c_str()) < 0)
        Refuse(row, value);
    opt.frameRate = rate;
}

void TCustomFFmpeg::ApplyFrameSize(const TOptionRow& row, const std::string& value) {
    int w = 0, h = 0;
    if (av_parse_video_size(&w, &h, value.c_str()) < 0)
        Refuse(row, value);
    opt.frameWidth = w;
    opt.frameHeight = h;
}

// Examples: "16:9" gives about 1.778, "4:0" gives 0 because h is not above 0, and "1.5" gives 1.5.
// A zero or non-finite result is refused.
void TCustomFFmpeg::ApplyAspect(const TOptionRow& row, const std::string& value) {
    // "w:h" (0 when h is not above 0), or a number (0 when it is none).
    double aspect = 0;
    size_t colon = value.find(':');
    if (colon != std::string::npos) {
        const char* end = nullptr;
        double x = LeadingDouble(value.c_str(), &end);
        double y = LeadingDouble(value.c_str() + colon + 1, &end);
        aspect = y > 0 ? x / y : 0;
    } else if (!TryParseDouble(value, aspect)) {
        aspect = 0;
    }
    if (aspect == 0 || !std::isfinite(aspect))
        Refuse(row, value);
    opt.frameAspectRatio = aspect;
}

// "list" only logs the known formats and leaves framePixFmt as it was.
void TCustomFFmpeg::ApplyPixelFormat(const TOptionRow& row, const std::string& value) {
    if (value == "list") {
        ListPixelFormats();
        return;
    }
    AVPixelFormat f = av_get_pix_fmt(value.c_str());
    if (f == AV_PIX_FMT_NONE)
        Refuse(row, value);
    opt.framePixFmt = f;
}

// A band of zero or less is ignored with no warning. The frame size must already be set, because
// each accepted band is taken off it. Example: height 576 with croptop 16 leaves 560, so a later
// cropbottom is checked against 560.
void TCustomFFmpeg::ApplyCrop(const TOptionRow& row, const std::string& value) {
    int band = ParseInt(value);
    if (band <= 0)
        return;
    const std::string name = row.Name;
    bool vertical = name == "croptop" || name == "cropbottom";
    if (vertical && band >= opt.frameHeight)
        throw FFmpegException("Vertical crop dimensions are outside the range of the original image.\n"
                              "Remember to crop first and scale second.");
    if (!vertical && band >= opt.frameWidth)
        throw FFmpegException("Horizontal crop dimensions are outside the range of the original image.\n"
                              "Remember to crop first and scale second.");
    FFLogger().Log(this, llWarning, "CropXXX is deprecated in favor of the crop avfilter");
    if (name == "croptop")
        opt.cropTop = band;
    else if (name == "cropbottom")
        opt.cropBottom = band;
    else if (name == "cropleft")
        opt.cropLeft = band;
    else
        opt.cropRight = band;
    (vertical ? opt.frameHeight : opt.frameWidth) -= band;
}

void TCustomFFmpeg::ApplyCodecName(const TOptionRow& row, const std::string& value) {
    SetCodecName(row.Name[0], value);
}

// The value is ignored. The name comes from local time, so a call at 14:03:09 gives
// "<ProgramFolder>vstats_140309.log".
void TCustomFFmpeg::ApplyStatsFile(const TOptionRow&, const std::string&) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char hhnnss[16];
    std::strftime(hhnnss, sizeof(hhnnss), "%H%M%S", &tm);
    opt.vstatsFileName = Format("%svstats_%s.log", ProgramFolder().c_str(), hhnnss);
}

void TCustomFFmpeg::ApplyFrameHook(const TOptionRow& row, const std::string& value) {
    // The module file name and its arguments, split at "|" when there is one, else at blanks.
    std::vector<std::string> args;
    // With a "|" anywhere, only "|" separates arguments, so blanks can sit inside one. Empty
    // pieces are dropped, and at most 254 pieces are kept.
    char sep = value.find('|') != std::string::npos ? '|' : ' ';
    for (const std::string& a : Split(value, sep))
        if (!a.empty() && args.size() < 254)
            args.push_back(a);
    if (FrameHookAdd(hookModules, args) != 0)
        Refuse(row, value);
    opt.usingVhook = true;
}

// Expects 64 comma-separated coefficients read with atoi. Fewer than 64 throws, naming the index
// where the text ran out. Text after the 64th comma is not read.
void TCustomFFmpeg::ApplyMatrix(const TOptionRow& row, const std::string& text) {
    std::vector<uint16_t>& matrix =
        std::strcmp(row.Name, "intra_matrix") == 0 ? opt.intraMatrix : opt.interMatrix;
    matrix.assign(64, 0);
    const char* p = text.c_str();
    for (int i = 0; i < 64; ++i) {
        matrix[i] = static_cast<uint16_t>(std::atoi(p));
        p = std::strchr(p, ',');
        if (!p) {
            if (i < 63)
                throw FFmpegException(Format("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), i));
            break;
        }
        ++p;
    }
}

void TCustomFFmpeg::ApplyCodecTag(const TOptionRow& row, const std::string& value) {
    // Exactly four characters are required. The first character becomes the lowest byte of the tag
    // and the fourth the highest.
    if (value.size() != 4)
        Refuse(row, value);
    uint32_t tag = static_cast<uint8_t>(value[0]) | static_cast<uint8_t>(value[1]) << 8 |
                   static_cast<uint8_t>(value[2]) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(value[3])) << 24;
    const char kind = KindLetter(row);
    (kind == 'v' ? opt.videoCodecTag : kind == 'a' ? opt.audioCodecTag : opt.subtitleCodecTag) = tag;
}

void TCustomFFmpeg::ApplyNewStream(const TOptionRow& row, const std::string&) {
    NewStream(row.Name[3]); // new(v)ideo, new(a)udio, new(s)ubtitle
}

// "index:value" with neither part empty, for example "1:256", sets streamIdMap[1] to 256.
// NewOutputStream then gives stream 1 of the next output that id.
void TCustomFFmpeg::ApplyStreamId(const TOptionRow& row, const std::string& value) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
        throw FFmpegException(
            Format("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"",
                   value.c_str(), row.Name));
    int index = ParseInt(value.substr(0, colon));
    if (index < 0 || index >= kMaxStreams)
        throw FFmpegException(Format("Invalid stream index %d for option \"%s\" (at most %d streams)", index,
                                     row.Name, kMaxStreams));
    opt.streamIdMap[index] = ParseInt(value.substr(colon + 1));
}

void TCustomFFmpeg::ApplySampleFormat(const TOptionRow&, const std::string& value) {
    if (value == "list")
        ListSampleFormats();
    else
        opt.audioSampleFmt = av_get_sample_fmt(value.c_str()); // an unknown name gives none
}

// A value that starts with '=' has no filter name and is skipped without error.
void TCustomFFmpeg::ApplyBitstreamFilter(const TOptionRow& row, const std::string& value) {
    if (!value.empty() && value[0] == '=')
        return;
    // Only the part before the first '=' must name a known filter. The whole trimmed text,
    // arguments included, is appended to the kind's chain, which the next Add*Stream takes over.
    std::string filter = Trim(value);
    std::string filterName = filter.substr(0, filter.find('='));
    if (!av_bsf_get_by_name(Trim(filterName).c_str()))
        Refuse(row, filter);
    const char kind = KindLetter(row);
    std::vector<std::string>& chain = kind == 'v'   ? opt.videoBitstreamFilters
                                      : kind == 'a' ? opt.audioBitstreamFilters
                                                    : opt.subtitleBitstreamFilters;
    chain.push_back(filter);
}

void TCustomFFmpeg::ApplyPreset(const TOptionRow& row, const std::string& value) {
    SetPreset(row.Name, value);
}

// The NONE call gives the column header line, then one line is logged for each descriptor the
// library lists.
void TCustomFFmpeg::ListPixelFormats() {
    char buf[256];
    FFLogger().Log(this, llInfo, Trim(av_get_pix_fmt_string(buf, sizeof(buf), AV_PIX_FMT_NONE)));
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d; d = av_pix_fmt_desc_next(d))
        FFLogger().Log(this, llInfo,
                       Trim(av_get_pix_fmt_string(buf, sizeof(buf), av_pix_fmt_desc_get_id(d))));
}

void TCustomFFmpeg::ListSampleFormats() {
    char buf[128];
    // Starting at -1, the value of AV_SAMPLE_FMT_NONE, makes the first line the header, as in
    // ListPixelFormats.
    for (int f = -1; f < AV_SAMPLE_FMT_NB; ++f)
        FFLogger().Log(this, llInfo,
                       Trim(av_get_sample_fmt_string(buf, sizeof(buf), static_cast<AVSampleFormat>(f))));
}

// For "fpre", the value is only a file path. For the other kinds, a built-in preset is looked up
// by the value, then by "<codec>-<value>" using the kind's pending codec name. The file fallback
// still reads the plain value.
void TCustomFFmpeg::SetPreset(const std::string& kind, const std::string& value) {
    std::string presetName = value;
    const char* builtin = nullptr;
    if (kind != "fpre") {
        builtin = FindBuiltinPreset(value);
        if (!builtin) {
            const std::string& codec = kind == "vpre"   ? opt.videoCodecName
                                       : kind == "apre" ? opt.audioCodecName
                                                        : opt.subtitleCodecName;
            if (!codec.empty()) {
                presetName = codec + "-" + value;
                builtin = FindBuiltinPreset(presetName);
            }
        }
    }
    std::string text;
    if (builtin) {
        text = builtin;
    } else {
        if (!FileExists(value))
            throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
        std::ifstream in(value, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        // A stream that fails for a reason other than reaching the end counts as not found too.
        if (!in && !in.eof())
            throw FFmpegException(Format("Preset \"%s\" not found", value.c_str()));
        text = content.str();
    }

    // Each non-empty line must be "key=value" with both sides non-empty after trimming. The codec
    // keys are matched without regard to case and go to SetCodecName. Everything else must be
    // accepted by SetGenericOption, or the whole preset throws.
    for (const std::string& raw : Split(NormaliseLineBreaks(Trim(text)), '\n')) {
        std::string line = Trim(raw);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string key = Trim(line.substr(0, eq));
        std::string val = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        if (key.empty() || val.empty())
            throw FFmpegException(Format("%s: Invalid syntax: \"%s\"", presetName.c_str(), line.c_str()));
        if (SameText(key, "acodec"))
            SetCodecName('a', val);
        else if (SameText(key, "vcodec"))
            SetCodecName('v', val);
        else if (SameText(key, "scodec"))
            SetCodecName('s', val);
        else if (!SetGenericOption(key, val))
            throw FFmpegException(Format("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"",
                                         presetName.c_str(), line.c_str(), key.c_str(), val.c_str()));
    }
}

namespace {

enum TNorm { nmPal, nmNtsc, nmFilm, nmUnknown };

// The rate comes in thousandths of frames per second. 30000/1001 gives 29970 and 24000/1001 gives
// 23976, and both count as NTSC. Only 25000 counts as PAL.
TNorm NormOfRate(double framesPer1000) {
    long r = std::lround(framesPer1000);
    if (r == 25000)
        return nmPal;
    if (r == 29970 || r == 23976)
        return nmNtsc;
    return nmUnknown;
}

} // namespace

void TCustomFFmpeg::SetTarget(const std::string& target, const std::string& normText,
                              const std::string& defaultNorm) {
    // Indexed by the norm: PAL takes "25", NTSC "30000/1001" and film "24000/1001". An unknown
    // norm is always resolved before indexing.
    static const char* const kRates[] = {"25", "30000/1001", "24000/1001"};
    TNorm norm = normText == "pal"    ? nmPal
                 : normText == "ntsc" ? nmNtsc
                 : normText == "film" ? nmFilm
                                      : nmUnknown;
    // Without a named norm, the requested frame rate decides first, then the first video stream of
    // any input with a usable rate, then defaultNorm. The requested rate must be set, or this
    // throws.
    if (norm == nmUnknown) {
        if (opt.frameRate.num == 0 || opt.frameRate.den == 0)
            throw FFmpegException("frame_rate is invalid.");
        norm = NormOfRate(opt.frameRate.num * 1000.0 / opt.frameRate.den);
        for (const TInputFile& in : inputFiles) {
            if (norm != nmUnknown)
                break;
            for (unsigned i = 0; i < in.Context->nb_streams && norm == nmUnknown; ++i) {
                const AVStream* st = in.Context->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                AVRational fr = st->r_frame_rate.num ? st->r_frame_rate : st->avg_frame_rate;
                if (fr.num > 0 && fr.den > 0)
                    norm = NormOfRate(fr.num * 1000.0 / fr.den);
            }
        }
        if (norm == nmUnknown)
            norm = defaultNorm == "film" ? nmFilm : defaultNorm == "ntsc" ? nmNtsc : nmPal;
        if (opt.verbosity > 0)
            FFLogger().LogFmt(this, llVerbose, "Assuming %s for target.", norm == nmPal ? "PAL" : "NTSC");
    }
    bool pal = norm == nmPal;
    std::string t = target;
    auto generic = [this](const char* n, const char* v) { SetGenericOption(n, v); };
    // A frame aspect already given is kept. Only an unset aspect of 0 takes the target's default.
    auto assumeAspect = [this](const char* aspect, double value) {
        if (opt.frameAspectRatio == 0) {
            FFLogger().LogFmt(this, llInfo, "Assuming %s for aspect ratio", aspect);
            opt.frameAspectRatio = value;
        }
    };

    if (t == "vcd") {
        SetCodecName('v', "mpeg1video");
        SetCodecName('a', "mp2");
        SetOption("f", "vcd");
        SetOption("s", pal ? "352x288" : "352x240");
        SetOption("r", kRates[norm]);
        generic("g", pal ? "15" : "18");
        generic("b", "1150000");
        generic("maxrate", "1150000");
        generic("minrate", "1150000");
        generic("bufsize", "327680");
        generic("ab", "224000");
        opt.audioSampleRate = 44100;
        opt.audioChannels = 2;
        generic("packetsize", "2324");
        generic("muxrate", "1411200");
        // Two video and one audio sector of preload, as the VCD players expect.
        opt.muxPreload = 0.44f;
        assumeAspect("4:3", 4.0 / 3.0);
    } else if (t == "svcd") {
        SetCodecName('v', "mpeg2video");
        SetCodecName('a', "mp2");
        SetOption("f", "svcd");
        SetOption("s", pal ? "480x576" : "480x480");
        SetOption("r", kRates[norm]);
        generic("g", pal ? "15" : "18");
        generic("b", "2040000");
        generic("maxrate", "2516000");
        generic("minrate", "0");
        generic("bufsize", "1835008");
        generic("flags", "+scan_offset");
        generic("ab", "224000");
        opt.audioSampleRate = 44100;
        generic("packetsize", "2324");
        // A mono request is raised to two channels, and any other count is left as given.
        if (opt.audioChannels == 1)
            opt.audioChannels = 2;
        assumeAspect("4:3", 4.0 / 3.0);
    } else if (t == "dvd") {
        SetCodecName('v', "mpeg2video");
        SetCodecName('a', "ac3");
        SetOption("f", "dvd");
        SetOption("s", pal ? "720x576" : "720x480");
        SetOption("r", kRates[norm]);
        generic("g", pal ? "15" : "18");
        generic("b", "6000000");
        generic("maxrate", "9000000");
        generic("minrate", "0");
        generic("bufsize", "1835008");
        generic("packetsize", "2048");
        generic("muxrate", "10080000");
        generic("ab", "448000");
        opt.audioSampleRate = 48000;
        if (opt.audioChannels == 1)
            opt.audioChannels = 2;
        assumeAspect("16:9", 16.0 / 9.0);
    } else if (t == "dv" || t == "dv50") {
        SetOption("f", "dv");
        SetOption("s", pal ? "720x576" : "720x480");
        SetOption("r", kRates[norm]);
        SetOption("pix_fmt", t == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        opt.audioSampleRate = 48000;
        opt.audioChannels = 2;
    } else {
        throw FFmpegException("Unknown target type");
    }
}

} // namespace kavlo
