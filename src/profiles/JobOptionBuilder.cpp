#include "profiles/JobOptionBuilder.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <vector>

#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TextUtils.h"
#include "profiles/EncoderTable.h"
#include "profiles/H264Level.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"

namespace kavlo {

namespace fs = std::filesystem;

namespace {

int32_t ClampToInt32(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int StrToInt(const std::string& s) {
    int v = 0;
    if (!TryParseInt(s, v))
        throw TConvertError("'" + s + "' is not a valid integer value");
    return v;
}

bool IsVideoCodecName(const std::string& v) {
    static const char* const names[] = {
        "mpeg4",   "libxvid", "mpeg1video", "mpeg2video", "msmpeg4", "msmpeg4v1", "msmpeg4v2",
        "huffyuv", "dvvideo", "rawvideo",   "h263p",      "h263",    "rv10",      "rv20",
        "ljpeg",   "mjpeg",   "svq1",       "zlib",       "wmv1",    "wmv2",      "libx264"};
    for (const char* n : names)
        if (v == n)
            return true;
    return false;
}

bool IsContainerFormat(const std::string& lower) {
    static const char* const names[] = {"ipod", "3gp", "3g2", "avi",    "psp",
                                        "mov",  "vcd", "flv", "mpegts", "vob"};
    for (const char* n : names)
        if (lower == n)
            return true;
    return false;
}

void AppendLines(std::string& options, const std::string& lines) {
    if (!lines.empty())
        options = options.empty() ? lines : options + "\n" + lines;
}

std::string SizeText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}
std::string AspectText(int w, int h) {
    return std::to_string(w) + ":" + std::to_string(h);
}

// The output frame the zoom modes fill: W x H stored pixels shown at the display aspect
// AspectNum:AspectDen. Disc players and DV show their frame at 4:3 or 16:9 whatever its pixel
// count; every other output has square pixels.
struct TargetFrame {
    int W = 0, H = 0;
    int64_t AspectNum = 0, AspectDen = 1;
    // Shown width of one stored pixel, relative to its height.
    double PixelShape() const {
        return static_cast<double>(AspectNum) * H / (static_cast<double>(AspectDen) * W);
    }
    bool SquarePixels() const { return AspectNum * H == AspectDen * W; }
    // The aspect text for the engine, which derives the stream's pixel shape from it and the size
    // it encodes (w x h): square pixels keep the plain size ratio.
    std::string AspectFor(int w, int h) const {
        if (SquarePixels())
            return AspectText(w, h);
        int64_t num = static_cast<int64_t>(w) * AspectNum * H, den = static_cast<int64_t>(h) * AspectDen * W;
        const int64_t g = std::gcd(num, den);
        if (g > 0) {
            num /= g;
            den /= g;
        }
        return std::to_string(num) + ":" + std::to_string(den);
    }
    // The same frame with an even width and height (at least 2), shown at the same aspect; a
    // square-pixel frame stays square.
    TargetFrame Evened() const {
        TargetFrame f = *this;
        f.W = std::max(2, EvenOf(W));
        f.H = std::max(2, EvenOf(H));
        if (SquarePixels()) {
            f.AspectNum = f.W;
            f.AspectDen = f.H;
        }
        return f;
    }
};

TargetFrame MakeTargetFrame(int W, int H, const std::string& discAspect) {
    TargetFrame f;
    f.W = W;
    f.H = H;
    f.AspectNum = W;
    f.AspectDen = H;
    if (discAspect == "16:9") {
        f.AspectNum = 16;
        f.AspectDen = 9;
    } else if (discAspect == "4:3") {
        f.AspectNum = 4;
        f.AspectDen = 3;
    }
    return f;
}

// Shown width of one source pixel relative to its height, from the source's display aspect;
// unknown, or square within rounding of the stored ratio, counts as square.
double SourcePixelShape(const TSourceVideo& source) {
    if (!(source.DisplayAspectRatio > 0) || source.Width <= 0 || source.Height <= 0)
        return 1.0;
    const double shape = source.DisplayAspectRatio * source.Height / source.Width;
    return std::fabs(shape - 1.0) < 1e-3 ? 1.0 : shape;
}

struct Fit {
    int IW = 0, IH = 0; // the picture inside the frame, stored pixels
    int padL = 0, padT = 0;
};

// Fits a picture shown as dispW x dispH (in units of source rows) whole into the frame, keeping
// its shape; the bands are even and equal on both sides.
Fit LetterboxFit(const TargetFrame& f, double dispW, double dispH) {
    Fit fit{f.W, f.H, 0, 0};
    const double frameDispW = f.W * f.PixelShape();
    const double rW = dispW / frameDispW, rH = dispH / f.H;
    if (std::fabs(rW - rH) <= 1e-9 * std::max(rW, rH))
        return fit;
    if (rW > rH) {
        const int inner = std::max(2, EvenOf(static_cast<int>(RoundHalfEven(dispH / rW))));
        fit.padT = HalfOf(f.H - inner);
        fit.IH = f.H - 2 * fit.padT;
    } else {
        const int inner = std::max(2, EvenOf(static_cast<int>(RoundHalfEven(dispW / rH / f.PixelShape()))));
        fit.padL = HalfOf(f.W - inner);
        fit.IW = f.W - 2 * fit.padL;
    }
    return fit;
}

void CopyRecordCrop(const TlvFilesRecord& rec, TOutputOptions& out) {
    out.CropTop = rec.CropTop;
    out.CropBottom = rec.CropBottom;
    out.CropLeft = rec.CropLeft;
    out.CropRight = rec.CropRight;
}

void ApplyZoom(const TlvFilesRecord& rec, TOutputOptions& out, const TargetFrame& frame,
               const TSourceVideo& source, std::string& filter) {
    const int SW = source.Width, SH = source.Height;
    const bool recordCrop = rec.CropTop > 0 || rec.CropBottom > 0 || rec.CropLeft > 0 || rec.CropRight > 0;
    const std::string& mode = rec.ZoomMode;
    // The part of the source that is converted and the shape it is shown at.
    const int cw = SW - rec.CropLeft - rec.CropRight, ch = SH - rec.CropTop - rec.CropBottom;
    const double pixel = SourcePixelShape(source);
    const double targetAspect = static_cast<double>(frame.AspectNum) / frame.AspectDen;
    if (mode == "full") {
        if (recordCrop)
            CopyRecordCrop(rec, out);
        out.FrameSize = SizeText(frame.W, frame.H);
        out.AspectRatio = frame.AspectFor(frame.W, frame.H);
    } else if (mode == "lbox" || mode == "center") {
        // Scaled to fit, then padded at the frame's own scale: the bands stay even whatever the
        // source's size, and the frame is the profile's.
        const TargetFrame even = frame.Evened();
        if (recordCrop)
            CopyRecordCrop(rec, out);
        const Fit fit = cw > 0 && ch > 0 ? LetterboxFit(even, cw * pixel, ch) : Fit{even.W, even.H, 0, 0};
        out.FrameSize = SizeText(fit.IW, fit.IH);
        out.AspectRatio = even.AspectFor(fit.IW, fit.IH);
        filter = Format("pad=%d:%d:%d:%d", even.W, even.H, fit.padL, fit.padT);
        if (mode == "center")
            filter += ":black";
    } else if (mode == "pan") {
        // Cut the (user-cropped) picture to the frame's shown shape around its centre, then scale
        // it to the frame. The second side takes what the first one's even rounding left over.
        CopyRecordCrop(rec, out);
        if (cw > 0 && ch > 0 && frame.W > 0 && frame.H > 0) {
            const double ratio = cw * pixel / ch;
            if (ratio > targetAspect) {
                const int excess =
                    static_cast<int>(std::max<int64_t>(0, RoundHalfEven(cw - ch * targetAspect / pixel)));
                out.CropLeft = EvenOf(rec.CropLeft + excess / 2);
                out.CropRight = EvenOf(rec.CropRight + excess - (out.CropLeft - rec.CropLeft));
            } else if (ratio < targetAspect) {
                const int excess =
                    static_cast<int>(std::max<int64_t>(0, RoundHalfEven(ch - cw * pixel / targetAspect)));
                out.CropTop = EvenOf(rec.CropTop + excess / 2);
                out.CropBottom = EvenOf(rec.CropBottom + excess - (out.CropTop - rec.CropTop));
            }
        }
        out.FrameSize = SizeText(frame.W, frame.H);
        out.AspectRatio = frame.AspectFor(frame.W, frame.H);
    }
}

// Audio values shared by video and audio-only profiles: sample rate, bit rate and volume.
void ApplyAudioValues(const TProfileSettings& settings, TOutputOptions& out) {
    const std::string sampleRate = settings.ReadString(settings::kParaSampleRate, "44100");
    int rate = 0;
    if (sampleRate != kAsSource && TryParseInt(sampleRate, rate) && rate > 0)
        out.AudioSampleRate = rate;

    const std::string bitRate = settings.ReadString(settings::kParaAudioBitRate, "128");
    double kbps = 0;
    if (bitRate != kAsSource && TryParseDouble(bitRate, kbps)) {
        const int64_t bps = RoundHalfEven(kbps * 1000.0);
        if (bps > 0)
            out.AudioBitrate = ClampToInt32(bps);
    }

    // 256 is the unchanged level. Without a stored volume the level stays unchanged too: the
    // old fallback of 3 (of 256) made the sound all but silent.
    const std::string volume = settings.ReadString(settings::kParaVolume, "256");
    if (volume != "256")
        out.Volume = StrToInt(volume);
}

// A stored H.264 tuning value: a whole number above 0, or 0 when the profile gives none.
int PositiveSetting(const TProfileSettings& settings, const char* key) {
    int v = 0;
    return TryParseInt(settings.ReadString(key, ""), v) && v > 0 ? v : 0;
}

// The built-in presets carry one level and one peak rate for every frame size and bit rate, so
// a large picture signalled a level too low for it and a chosen rate above the preset's peak was
// cut down to that peak. The stream gets the lowest level its size and rate need (within the
// device's, "paraLevel") and a peak rate and buffer ("paraMaxBitrate", "paraBufferSize" within
// that level) that let it reach the chosen bit rate.
void ApplyH264Limits(const TProfileSettings& settings, TOutputOptions& out, int width, int height,
                     double fps) {
    int w = 0, h = 0;
    const size_t x = out.FrameSize.find('x');
    if (x != std::string::npos && TryParseInt(out.FrameSize.substr(0, x), w) &&
        TryParseInt(out.FrameSize.substr(x + 1), h)) {
        width = std::max(width, w);
        height = std::max(height, h);
    }
    const int kbps =
        out.VideoBitrate > 0 ? static_cast<int>((static_cast<int64_t>(out.VideoBitrate) + 999) / 1000) : 0;
    const int deviceLevel = PositiveSetting(settings, settings::kParaLevel);
    const H264RateLimits limits =
        H264RateLimitsFor(width, height, fps, kbps, PositiveSetting(settings, settings::kParaMaxBitrate),
                          PositiveSetting(settings, settings::kParaBufferSize), deviceLevel);
    // Only a device's decoder needs the peak held down. Without one, a peak equal to the chosen
    // rate (what the stored values gave) starved every hard scene of bits for no one's sake.
    if (deviceLevel > 0) {
        out.MaxRate = ClampToInt32(static_cast<int64_t>(limits.maxKbps) * 1000);
        out.BufSize = ClampToInt32(static_cast<int64_t>(limits.bufferKbit) * 1000);
    }
    // 8-bit 4:2:0 is what every H.264 player takes; left to itself the encoder keeps a 10-bit or
    // 4:2:2 source's pictures and writes High 10 or High 4:2:2, which no device profile plays.
    const std::string lines = "level=" + std::to_string(limits.level) + "\npix_fmt=yuv420p";
    out.ExtOptions = out.ExtOptions.empty() ? lines : out.ExtOptions + "\n" + lines;
}

// A DVD's picture shape: "16:9" or "4:3"; absent or anything else: the source's shape decides.
constexpr const char* kParaDiscAspect = "paraDiscAspect";

// A disc's format fixes the target, its norm and the shape the picture is shown at. A DVD's
// full-width frame is 16:9 for a wide source and 4:3 for a 4:3 one (a 16:9 frame would put a 4:3
// picture between bars that a 4:3 television then shrinks again), unless the user chose the
// shape; the narrower DVD frames are always 4:3.
void ApplyDiscTarget(const std::string& fmt, const TProfileSettings& settings, const TSourceVideo& source,
                     TOutputOptions& out) {
    if (fmt == "ntsc-dvd" || fmt == "pal-dvd") {
        const bool ntsc = fmt == "ntsc-dvd";
        out.TargetType = 3;
        out.TargetNorm = ntsc ? 2 : 1;
        const std::string size = settings.ReadString(settings::kParaVideoSize, "null");
        const std::string chosen = Trim(settings.ReadString(kParaDiscAspect, ""));
        double shown = source.DisplayAspectRatio;
        if (!(shown > 0) && source.Width > 0 && source.Height > 0)
            shown = static_cast<double>(source.Width) / source.Height;
        // Halfway between 4:3 and 16:9; an unknown source shape counts as wide.
        const bool wide = chosen == "16:9" || (chosen != "4:3" && !(shown > 0 && shown < (4.0 / 3 + 16.0 / 9) / 2));
        out.AspectRatio = size == (ntsc ? "720x480" : "720x576") && wide ? "16:9" : "4:3";
    } else if (fmt == "ntsc-vcd" || fmt == "pal-vcd" || fmt == "ntsc-svcd" || fmt == "pal-svcd") {
        out.TargetType = fmt.find("svcd") != std::string::npos ? 2 : 1;
        out.TargetNorm = fmt.rfind("ntsc", 0) == 0 ? 2 : 1;
        out.AspectRatio = "4:3";
    }
}

void BuildAudioOnlyOptions(const TProfileSettings& settings, TOutputOptions& out, TInputOptions& input) {
    out.AudioCodec = settings.ReadString(settings::kParaAudioEncoder, "libfaac");
    // Copied sound keeps its rate, channels and level.
    if (out.AudioCodec != kCopyEncoder) {
        const std::string channels = settings.ReadString(settings::kParaChannel, "2");
        int n = 0;
        if (channels != kAsSource && TryParseInt(channels, n) && n > 0)
            out.AudioChannels = n;
        ApplyAudioValues(settings, out);
    }
    // Keep whatever the caller already put there; the video is switched off in any case.
    input.ExtOptions = input.ExtOptions.empty() ? "vn=1" : input.ExtOptions + "\nvn=1";
    out.DisableVideo = true;
    out.DisableSubtitle = true;
}

// Names the engine does not take leave the container's choice of codec.
void ApplyVideoCodecAndPreset(const std::string& videoEncoder, const std::string& fmt,
                              const TProfileSettings& settings, TOutputOptions& out) {
    if (IsVideoCodecName(videoEncoder)) {
        out.VideoCodec = videoEncoder;
        // MPEG-2 video means a DVD stream, unless the profile already chose its disc (an SVCD
        // must stay an SVCD).
        if (videoEncoder == "mpeg2video" && out.TargetType == 0)
            out.TargetType = 3;
    }
    // Encoders described by a row get its codec and fixed options; H.264 keeps its presets.
    const TVideoEncoderRow* row = FindVideoEncoderRow(videoEncoder);
    if (row && videoEncoder != "libx264") {
        out.VideoCodec = row->Codec;
        AppendLines(out.ExtOptions, row->Options);
    }
    if (videoEncoder == "libx264") {
        if (fmt == "psp")
            out.VideoPreset = "libx264-psp";
        else if (fmt == "ipod")
            out.VideoPreset = "libx264-ipod";
        else if (fmt == "ps3")
            out.VideoPreset = "libx264-ps3";
        else if (PositiveSetting(settings, settings::kParaLevel) > 0)
            out.VideoPreset = "libx264-mp4";
        else
            // No device to please: High profile with the encoder's balanced choices (8x8
            // transform, three reference frames, weighted prediction, B-pyramid), which at the
            // same rate look better than the Main profile of the device presets.
            out.VideoPreset = "libx264-medium";
    }
}

// A quality number replaces the bit rate for encoders with a constant-quality mode; the speed
// goes to any encoder with a speed scale.
void ApplyQualityAndSpeed(const TProfileSettings& settings, const std::string& videoEncoder, TOutputOptions& out) {
    const TVideoEncoderRow* row = FindVideoEncoderRow(videoEncoder);
    if (!row)
        return;
    const std::string quality = settings.ReadString(settings::kParaQuality, "");
    if (UsesQuality(*row, quality)) {
        out.VideoBitrate = -1;
        out.VideoBitrateTolerance = -1;
        AppendLines(out.ExtOptions, QualityOptionLines(*row, quality));
    }
    AppendLines(out.ExtOptions, SpeedOptionLines(*row, settings.ReadString(settings::kParaSpeed, "")));
}

void ApplyVideoBitRate(const TProfileSettings& settings, const std::string& videoEncoder,
                       const TSourceVideo& source, TOutputOptions& out) {
    const std::string bitRate = settings.ReadString(settings::kParaVideoBitRate, "512");
    int kbps = 0;
    if (bitRate != kAsSource && TryParseInt(bitRate, kbps)) {
        if (kbps > 0)
            out.VideoBitrate = ClampToInt32(static_cast<int64_t>(kbps) * 1000);
    } else {
        out.VideoBitrate = source.BitRate;
    }
    // The libraries' own encoders (MPEG-1, -2 and -4 part 2, H.263, MS-MPEG-4, WMV 7 and 8,
    // Motion-JPEG ...) let the average rate wander within a tolerance that defaults to 4 Mbit,
    // far more than a short clip or a low rate holds: a 128 kbit/s H.263 phone file came out
    // near 250 kbit/s. A quarter of a second's worth keeps them near the chosen rate. libx264
    // reads the tolerance as a fraction of the rate and its presets set their own.
    if (out.VideoBitrate > 0 && videoEncoder != "libx264")
        out.VideoBitrateTolerance = std::max(1, out.VideoBitrate / 4);
}

// "As source" follows the rate the source's pictures really come at (the engine works it out),
// but never goes above the highest rate the profile offers: its device plays no more.
void ApplyFrameRate(const TProfileSettings& settings, const std::string& offeredRates, const TSourceVideo& source,
                    TOutputOptions& out) {
    const std::string frameRate = settings.ReadString(settings::kParaFrameRate, "29.97");
    double fps = 0;
    if (frameRate != kAsSource && TryParseDouble(frameRate, fps) && fps > 0) {
        out.FrameRate = frameRate;
        return;
    }
    double highest = 0;
    std::string highestText;
    for (const std::string& item : Split(offeredRates, ',')) {
        double offered = 0;
        if (TryParseDouble(Trim(item), offered) && offered > highest) {
            highest = offered;
            highestText = Trim(item);
        }
    }
    if (highest > 0 && source.FrameRate > highest * 1.001)
        out.FrameRate = highestText;
}

struct FrameSize {
    int Width = 0;
    int Height = 0;
};

// The profile's picture size, or the source's when the profile keeps it: the part the user
// kept, since bars cut away and then put back by the letterbox would undo the crop.
FrameSize ChooseFrameSize(const TProfileSettings& settings, const std::string& videoCodec,
                          const TSourceVideo& source, const TlvFilesRecord& record, IUserMessages& messages) {
    const int croppedWidth = source.Width - std::max(record.CropLeft, 0) - std::max(record.CropRight, 0);
    const int croppedHeight = source.Height - std::max(record.CropTop, 0) - std::max(record.CropBottom, 0);
    const bool cropped = croppedWidth > 0 && croppedHeight > 0;
    const int SW = cropped ? croppedWidth : source.Width, SH = cropped ? croppedHeight : source.Height;
    int W = SW, H = SH;
    std::string size = settings.ReadString(settings::kParaVideoSize, "null");
    const size_t x = size.find('x');
    if (size != kAsSource && x != std::string::npos && x != 0 && x != size.size() - 1) {
        int v = 0;
        W = TryParseInt(size.substr(0, x), v) ? v : SW;
        H = TryParseInt(size.substr(x + 1), v) ? v : SH;
        // H.263 codes five picture sizes only.
        if (ToLower(videoCodec) == "h263" &&
            std::string("704x576,352x288,176x144,160x120,128x96").find(size) == std::string::npos) {
            if (W >= 177 && W <= 352) {
                W = 352;
                H = 288;
            } else if (W > 352) {
                W = 704;
                H = 576;
            }
        }
    } else if (size != kAsSource) {
        if (messages.MessageBox(kMsgVideoSizeQuestion, kCaptionWarning, TMsgButtons::mbYesNo,
                                TMsgIcon::miQuestion) == TMsgResult::mrYes) {
            W = 320;
            H = 240;
        } else {
            size = kAsSource;
        }
    }
    if (size == kAsSource) {
        W = SW;
        H = SH;
    }
    return {W, H};
}

// A frame size that is the largest the profile allows: the picture, as it is shown, scaled down
// into it whole, never up; a smaller source keeps its size.
FrameSize FitWithin(FrameSize largest, const TSourceVideo& source, const TlvFilesRecord& record) {
    const int cw = source.Width - std::max(record.CropLeft, 0) - std::max(record.CropRight, 0);
    const int ch = source.Height - std::max(record.CropTop, 0) - std::max(record.CropBottom, 0);
    if (cw <= 0 || ch <= 0 || largest.Width <= 0 || largest.Height <= 0)
        return largest;
    const double shownW = cw * SourcePixelShape(source), shownH = ch;
    const double scale = std::min({largest.Width / shownW, largest.Height / shownH, 1.0});
    return {std::max(2, EvenOf(static_cast<int>(std::lround(shownW * scale)))),
            std::max(2, EvenOf(static_cast<int>(std::lround(shownH * scale))))};
}

// Crops the engine left unset count as none.
void ClearUnsetCrops(TOutputOptions& out) {
    for (int32_t* crop : {&out.CropTop, &out.CropBottom, &out.CropLeft, &out.CropRight})
        if (*crop == -1)
            *crop = 0;
}

// The shape the target frame is shown at: a DV frame, like a disc's, is shown at 4:3 whatever
// its pixel count.
std::string ShownAspect(const std::string& discAspect, const std::string& videoCodec) {
    return discAspect.empty() && videoCodec == "dvvideo" ? "4:3" : discAspect;
}

// Rate, frame rate, container, size, crop, zoom and H.264 limits of a source with video; the
// zoom's filters are appended to filter.
void BuildVideoOptions(const TlvFilesRecord& record, const std::string& format, const std::string& fmt,
                       const std::string& videoEncoder, const std::string& discAspect,
                       const std::string& offeredRates, bool neverUpscale, const TSourceVideo& source,
                       const TProfileSettings& settings, IUserMessages& messages, TOutputOptions& out,
                       std::string& filter) {
    ApplyVideoBitRate(settings, videoEncoder, source, out);
    ApplyQualityAndSpeed(settings, videoEncoder, out);
    ApplyFrameRate(settings, offeredRates, source, out);
    if (IsContainerFormat(fmt))
        out.FileFormat = format;
    FrameSize size = ChooseFrameSize(settings, out.VideoCodec, source, record, messages);
    if (neverUpscale)
        size = FitWithin(size, source, record);
    ClearUnsetCrops(out);
    // The zoom fits the picture into the frame as it will be shown.
    ApplyZoom(record, out, MakeTargetFrame(size.Width, size.Height, ShownAspect(discAspect, out.VideoCodec)),
              source, filter);
    if (videoEncoder == "libx264") {
        double fps = source.FrameRate;
        if (!out.FrameRate.empty())
            TryParseDouble(out.FrameRate, fps);
        ApplyH264Limits(settings, out, size.Width, size.Height, fps);
    }
}

void AppendFilterChain(const std::string& filter, TOutputOptions& out) {
    if (!filter.empty())
        out.VideoFilters = out.VideoFilters.empty() ? filter : out.VideoFilters + "," + filter;
}

void ApplyVideoProfileAudio(const TProfileSettings& settings, TOutputOptions& out) {
    out.AudioCodec = settings.ReadString(settings::kParaAudioEncoder, "");
    if (out.AudioCodec == "libamr_nb")
        out.AudioCodec = "libopencore_amrnb";
    if (Trim(out.AudioCodec).empty())
        out.DisableAudio = true;
    // Copied sound keeps its rate, channels and level: nothing decodes it.
    if (out.AudioCodec == kCopyEncoder)
        return;
    const std::string channels = settings.ReadString(settings::kParaChannel, "2");
    int n = 0;
    if (channels != kAsSource && TryParseInt(channels, n))
        out.AudioChannels = n;
    ApplyAudioValues(settings, out);
}

// Video the profile copies: untouched, unless the row asks for something only a re-encode can
// do; then H.264 at the source's size (less the crop), rate and bit rate.
void BuildCopiedVideoOptions(const TlvFilesRecord& record, const std::string& format, const std::string& fmt,
                             const TSourceVideo& source, const TProfileSettings& settings, TOutputOptions& out) {
    if (IsContainerFormat(fmt))
        out.FileFormat = format;
    if (source.VideoStreamCount < 1) {
        out.DisableVideo = true;
        return;
    }
    // Subtitles the container holds are copied too; text it cannot hold becomes its own kind.
    out.SubtitleCodec = kCopyEncoder;
    if (VideoCopyNotice(record).empty()) {
        out.VideoCodec = kCopyEncoder;
        return;
    }
    out.VideoCodec = "libx264";
    out.VideoPreset = "libx264-mp4";
    if (source.BitRate > 0)
        out.VideoBitrate = source.BitRate;
    ClearUnsetCrops(out);
    if (source.Width > 0 && source.Height > 0) {
        CopyRecordCrop(record, out);
        const int w = EvenOf(source.Width - record.CropLeft - record.CropRight);
        const int h = EvenOf(source.Height - record.CropTop - record.CropBottom);
        if (w > 0 && h > 0)
            out.FrameSize = SizeText(w, h);
    }
    ApplyH264Limits(settings, out, source.Width, source.Height, source.FrameRate);
}

} // namespace

std::string VideoCopyNotice(const TlvFilesRecord& record) {
    std::vector<std::string> why;
    if (record.CropTop > 0 || record.CropBottom > 0 || record.CropLeft > 0 || record.CropRight > 0)
        why.emplace_back("crop");
    if (!record.WatermarkText.empty() || !record.WatermarkImageFile.empty())
        why.emplace_back("watermark");
    if (record.Brightness != 255 || record.Contrast != 0 || record.Saturation != 255 || record.Exposure != 0)
        why.emplace_back("picture adjustments");
    std::string text;
    for (const std::string& w : why)
        text += (text.empty() ? "video re-encoded: " : ", ") + w;
    return text;
}

void BuildJobOptions(const TlvFilesRecord& record, int code, TOutputOptions& out, const TSourceVideo& source,
                     TInputOptions& input, const IniFile& formatFile, const TProfileSettings& settings,
                     IUserMessages& messages) {
    const std::string section = FormatSectionName(code);
    const std::string format = formatFile.ReadString(section, "Format", "null");
    const std::string fmt = ToLower(format);

    ApplyDiscTarget(fmt, settings, source, out);
    const std::string discAspect = out.AspectRatio;

    // The source's tags (title, artist, album, creation time, location...) go along into
    // whatever place the output's container has for them.
    out.ExtOptions = out.ExtOptions.empty() ? "map_meta_data=0:0" : out.ExtOptions + "\nmap_meta_data=0:0";

    // Without a video encoder the profile is audio-only.
    const std::string videoEncoder = settings.ReadString(settings::kParaVideoEncoder, "");
    if (Trim(videoEncoder).empty()) {
        BuildAudioOnlyOptions(settings, out, input);
        return;
    }

    if (videoEncoder == kCopyEncoder) {
        BuildCopiedVideoOptions(record, format, fmt, source, settings, out);
        ApplyVideoProfileAudio(settings, out);
        return;
    }
    ApplyVideoCodecAndPreset(videoEncoder, fmt, settings, out);
    // The MP4 family names no subtitle encoder of its own, so a source's text subtitles were
    // dropped; they go in as timed text (picture subtitles cannot, and are left out with a note).
    if (fmt == "mp4" || fmt == "mov" || fmt == "ipod" || fmt == "psp" || fmt == "m4v")
        out.SubtitleCodec = "mov_text";
    std::string filter;
    if (source.VideoStreamCount < 1)
        out.DisableVideo = true;
    else
        BuildVideoOptions(record, format, fmt, videoEncoder, discAspect,
                          formatFile.ReadString(section, "FrameRate", ""),
                          formatFile.ReadBool(section, "NeverUpscale", false), source, settings, messages, out,
                          filter);
    AppendFilterChain(filter, out);
    if (const TVideoEncoderRow* row = FindVideoEncoderRow(videoEncoder); row && *row->Filters)
        AppendFilterChain(row->Filters, out);
    // Container options the profile always wants ("movflags=+faststart" for web upload).
    for (const std::string& line : Split(formatFile.ReadString(section, "OutputOptions", ""), ','))
        AppendLines(out.ExtOptions, Trim(line));
    ApplyVideoProfileAudio(settings, out);
}

std::string ChooseOutputFolder(IniFile& settings, IUserMessages& messages) {
    const std::string fallback = DefaultOutputDir();
    std::string folder = settings.ReadString(settings::kSection, settings::kOutPutDir, fallback);
    std::error_code ec;
    bool ready = !folder.empty() && fs::is_directory(folder, ec);
    if (!ready && !folder.empty()) {
        fs::create_directories(folder, ec);
        ready = fs::is_directory(folder, ec);
    }
    if (!ready) {
        messages.MessageBox("Cannot create output directory:" + folder +
                                ".It will create default directory " + fallback + "!",
                            kCaptionWarning, TMsgButtons::mbOK, TMsgIcon::miWarning);
        fs::create_directories(fallback, ec);
        settings.WriteString(settings::kSection, settings::kOutPutDir, fallback);
        folder = fallback;
    }
    return folder;
}

namespace {

// The longest file name (one path component, in bytes) the file systems we write to take.
constexpr size_t kNameMax = 255;

// `stem` + `tail` as one file name within kNameMax bytes: a long stem is cut, never inside a
// UTF-8 character (its bytes are kept as they are, valid UTF-8 or not).
std::string FittedName(const std::string& stem, const std::string& tail) {
    if (stem.size() + tail.size() <= kNameMax || tail.size() >= kNameMax)
        return stem + tail;
    size_t keep = kNameMax - tail.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
        --keep;
    return stem.substr(0, keep) + tail;
}

} // namespace

std::string FirstFreeOutputName(const std::string& folder, const std::string& sourcePath,
                                const std::string& suffix, const std::set<std::string>& reserved) {
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const std::string stem = fs::path(sourcePath).stem().string();
    auto taken = [&reserved](const std::string& path) {
        if (reserved.count(path))
            return true;
        std::error_code e;
        // A dangling link is taken too: writing through it would create some other file.
        return fs::exists(fs::symlink_status(path, e));
    };
    // A source name near the file system's limit would give an output name past it ("File name
    // too long"): the source's part is shortened instead.
    std::string candidate = dir + FittedName(stem, "_(new)" + suffix);
    for (int n = 1; taken(candidate); ++n)
        candidate = dir + FittedName(stem, "_(new_" + std::to_string(n) + ")" + suffix);
    return candidate;
}

std::string MakeOutputFileName(const std::string& sourcePath, const std::string& suffix, IniFile& settings,
                               IUserMessages& messages, const std::set<std::string>& reserved) {
    return FirstFreeOutputName(ChooseOutputFolder(settings, messages), sourcePath, suffix, reserved);
}

} // namespace kavlo
