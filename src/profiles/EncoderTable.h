#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kavlo {

namespace settings {
// Keys of a profile's section beside the panel's others (Settings.h).
inline constexpr const char* kParaQuality = "paraQuality"; // the encoder's quality number, or "bit rate"
inline constexpr const char* kParaSpeed = "paraSpeed";     // fastest ... slower
} // namespace settings

// The speed choices the panel and kavlo-convert offer, fastest first; each encoder maps them onto
// its own preset scale (faster means a bigger file at the same quality).
inline constexpr std::array<const char*, 6> kSpeedNames = {"fastest", "faster", "fast", "medium", "slow", "slower"};
inline constexpr int kSpeedCount = static_cast<int>(kSpeedNames.size());

// The item of the quality box that leaves the rate to the bit rate box.
inline constexpr const char* kQualityByBitRate = "bit rate";

// What one video encoder choice means to the libraries: the encoder, the option lines it always
// gets (pixel format, tag, profile), and how a quality and a speed are said to it. A choice is
// a row; the builder has no branch per encoder.
struct TVideoEncoderRow {
    const char* Param;          // stored as "paraVideoEncoder"
    const char* Codec;          // libavcodec's encoder name
    const char* Options;        // option lines it always gets, "name=value" separated by "\n"
    const char* QualityOption;  // "" when the encoder has no constant-quality mode
    int QualityMin, QualityMax; // the option's range
    const char* QualityExtra;   // further lines a constant-quality run needs
    const char* SpeedOption;    // "" when the encoder has no speed scale
    std::array<const char*, kSpeedCount> Speeds; // the option's value per kSpeedNames entry
    bool HighDynamicRange;      // keeps a 10-bit PQ or HLG source's pictures and colour tags
    const char* Filters = "";   // a filter chain the encoder's pictures need, after the size and zoom
};

// The row of a stored "paraVideoEncoder" value; none for the encoders the table does not describe
// (they keep their old handling: a bit rate and the container's choices).
const TVideoEncoderRow* FindVideoEncoderRow(const std::string& param);
const std::vector<TVideoEncoderRow>& VideoEncoderRows();

// Index of a speed name (any case) in kSpeedNames, or nullopt.
std::optional<int> SpeedIndex(const std::string& name);

// The option lines a row gets for a stored quality text and speed name: the quality clamped to
// the encoder's range, or nothing when the text is no number (a run by bit rate) or the encoder
// has no such mode; the speed's value, or nothing for an unknown name.
std::string QualityOptionLines(const TVideoEncoderRow& row, const std::string& quality);
std::string SpeedOptionLines(const TVideoEncoderRow& row, const std::string& speed);

// True when the stored quality text asks for a constant-quality run of this encoder.
bool UsesQuality(const TVideoEncoderRow& row, const std::string& quality);

// The encoder a profile's video or audio encoder choice needs, when the installed libraries lack
// it: "libsvtav1 is not installed". Empty when it is there (or the choice needs no encoder).
std::string MissingEncoderReason(const std::string& codec);

} // namespace kavlo
