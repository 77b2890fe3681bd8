#pragma once
#include <cstdint>
#include <string>

namespace kavlo {

class TCustomAVProbe;

// What the file information dialog shows, as text. Numbers the file does not tell are empty.
struct TFileInfoFields {
    std::string Name;
    std::string Duration;
    std::string Format;
    bool HasVideo = false;
    std::string Resolution;
    std::string BitRate;
    std::string FrameRate;
    std::string TotalFrame;
    bool HasAudio = false;
    std::string AudioFormat;
    std::string AudioBitRate;
    std::string SampleRate;
    std::string Channel;
    // Why the file could not be read; the other fields are empty then.
    std::string Error;
};

// A path of fewer than 46 characters whole; a longer one as its first 40 characters, "..",
// its extension (with the dot) and two spaces. Characters, not bytes: a name is never cut
// inside a character.
std::string FileInfoName(const std::string& path);

// "%d.%.3d Second" of a duration in microseconds; empty when it is unknown.
std::string FileInfoDuration(int64_t us);

// The audio codec as the probe's description names it: the text from 7 characters after the
// first "Audio:" up to the first "," after that; empty when there is no such part.
std::string AudioFormatFromInfoText(const std::string& infoText);

// "25" for a whole frame rate, "29.97" otherwise; empty when unknown.
std::string FrameRateText(int num, int den);

// Opens path with the probe and fills every field; a file that cannot be read gives Error.
TFileInfoFields ReadFileInfoFields(TCustomAVProbe& probe, const std::string& path);

} // namespace kavlo
