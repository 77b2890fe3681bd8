#pragma once
#include <cstdint>
#include <string>

namespace kavlo {

class TCustomAVProbe;

// What the file information dialog shows, as text a person reads. Facts the file does not
// tell are empty.
struct TFileInfoFields {
    std::string Name;
    std::string Duration;  // "0:01:23.456"
    std::string Format;    // the container by its common name, "QuickTime (MOV)"
    bool HasVideo = false;
    std::string VideoCodec; // "H.264 (High)"
    std::string Resolution; // as shown: "1080x1920 (turned 90°)" for a turned picture
    std::string BitRate;    // "1234 kbit/s"
    std::string FrameRate;  // "29.97 fps"
    std::string TotalFrame;
    std::string BitDepth; // "8-bit"
    std::string Colour;   // "SDR (BT.709)", "HDR10 (PQ, BT.2020)", "HLG (BT.2020)"
    bool HasAudio = false;
    std::string AudioFormat;  // "AAC (LC)"
    std::string AudioBitRate; // "128 kbit/s"
    std::string SampleRate;   // "48000 Hz"
    std::string Channel;      // "stereo", "5.1 surround"
    // Why the file could not be read; the other fields are empty then.
    std::string Error;
};

// A path of fewer than 46 characters whole; a longer one as its first 40 characters, "..",
// its extension (with the dot) and two spaces. Characters, not bytes: a name is never cut
// inside a character.
std::string FileInfoName(const std::string& path);

// "h:mm:ss.mmm" of a duration in microseconds; empty when it is unknown.
std::string FileInfoDuration(int64_t us);

// The audio codec as the probe's description names it: the text from 7 characters after the
// first "Audio:" up to the first "," after that; empty when there is no such part.
std::string AudioFormatFromInfoText(const std::string& infoText);

// "25" for a whole frame rate, "29.97" otherwise; empty when unknown.
std::string FrameRateText(int num, int den);

// "1234 kbit/s" of bits per second, rounded; empty when unknown (negative or 0).
std::string KbitText(int64_t bitsPerSecond);
// Channels as words: "mono", "stereo", "5.1 surround", "7.1 surround", else "<n> channels".
std::string ChannelWords(int channels);
// The container by the name people know it by, from the demuxer's short name and the file's
// extension (one demuxer reads MOV, MP4 and 3GP alike); the demuxer's long name otherwise.
std::string ContainerName(const std::string& demuxer, const std::string& longName, const std::string& extension);
// A codec by its common name, with its profile when the file names one: "H.264 (High)".
std::string CodecName(const std::string& codec, const std::string& longName, const std::string& profile);
// The picture's colour kind from its transfer and primaries (the libraries' numbers):
// "HDR10 (PQ, BT.2020)", "HLG (BT.2020)", "SDR (BT.709)", "SDR (BT.2020)"; "SDR" when untold.
std::string ColourKind(int transfer, int primaries);

// Opens path with the probe and fills every field; a file that cannot be read gives Error.
TFileInfoFields ReadFileInfoFields(TCustomAVProbe& probe, const std::string& path);

} // namespace kavlo
