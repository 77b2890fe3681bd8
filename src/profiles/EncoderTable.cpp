#include "profiles/EncoderTable.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/TextUtils.h"

namespace kavlo {

const std::vector<TVideoEncoderRow>& VideoEncoderRows() {
    // Speeds run from kSpeedNames' "fastest" to "slower". libx264 and libx265 name theirs;
    // SVT-AV1 counts presets down from 13 (fastest), libvpx's cpu-used down from 5 in its "good"
    // mode. x265 is slow enough on a small machine that its fastest step is "ultrafast".
    static const std::vector<TVideoEncoderRow> rows = {
        {"libx264", "libx264", "", "crf", 0, 51, "", "preset",
         {"veryfast", "faster", "fast", "medium", "slow", "slower"}, false},
        // Apple's players open HEVC in MP4 and MOV only under the "hvc1" tag (parameter sets in
        // the sample description), not the muxer's default "hev1".
        {"libx265", "libx265", "vtag=hvc1\npix_fmt=yuv420p", "crf", 0, 51, "", "preset",
         {"ultrafast", "veryfast", "fast", "medium", "slow", "slower"}, false},
        {"libx265_10bit", "libx265", "vtag=hvc1\npix_fmt=yuv420p10le", "crf", 0, 51, "", "preset",
         {"ultrafast", "veryfast", "fast", "medium", "slow", "slower"}, true},
        // SVT-AV1 reads a crf of 0 as "none given", so its scale starts at 1.
        {"libsvtav1", "libsvtav1", "pix_fmt=yuv420p", "crf", 1, 63, "", "preset", {"12", "10", "8", "6", "4", "2"},
         false},
        {"libsvtav1_10bit", "libsvtav1", "pix_fmt=yuv420p10le", "crf", 1, 63, "", "preset",
         {"12", "10", "8", "6", "4", "2"}, true},
        // libvpx reaches constant quality only with no target rate; row threading uses both cores.
        {"libvpx-vp9", "libvpx-vp9", "pix_fmt=yuv420p\nrow-mt=1\ndeadline=good", "crf", 0, 63, "b=0", "cpu-used",
         {"5", "4", "3", "2", "1", "0"}, false},
        // Editing formats: a fixed quality per profile, no rate to choose.
        {"prores_422", "prores_ks", "profile=standard\npix_fmt=yuv422p10le", "", 0, 0, "", "", {}, false},
        {"prores_hq", "prores_ks", "profile=hq\npix_fmt=yuv422p10le", "", 0, 0, "", "", {}, false},
        {"dnxhr_sq", "dnxhd", "profile=dnxhr_sq\npix_fmt=yuv422p", "", 0, 0, "", "", {}, false},
        {"dnxhr_hq", "dnxhd", "profile=dnxhr_hq\npix_fmt=yuv422p", "", 0, 0, "", "", {}, false},
        // 256 colours made from the clip itself (the changing parts weigh most), ordered dither
        // that keeps neighbouring pictures alike and so the file small.
        {"gif", "gif", "", "", 0, 0, "", "", {}, false,
         "split[pictures][forpalette];[forpalette]palettegen=stats_mode=diff[palette];"
         "[pictures][palette]paletteuse=dither=bayer:bayer_scale=3:diff_mode=rectangle"},
    };
    return rows;
}

const TVideoEncoderRow* FindVideoEncoderRow(const std::string& param) {
    for (const TVideoEncoderRow& row : VideoEncoderRows())
        if (param == row.Param)
            return &row;
    return nullptr;
}

std::optional<int> SpeedIndex(const std::string& name) {
    const std::string wanted = ToLower(Trim(name));
    for (int i = 0; i < kSpeedCount; ++i)
        if (wanted == kSpeedNames[static_cast<size_t>(i)])
            return i;
    return std::nullopt;
}

bool UsesQuality(const TVideoEncoderRow& row, const std::string& quality) {
    double q = 0;
    return *row.QualityOption && TryParseDouble(Trim(quality), q);
}

std::string QualityOptionLines(const TVideoEncoderRow& row, const std::string& quality) {
    double q = 0;
    if (!*row.QualityOption || !TryParseDouble(Trim(quality), q))
        return {};
    const int value = std::clamp(static_cast<int>(q + 0.5), row.QualityMin, row.QualityMax);
    std::string lines = std::string(row.QualityOption) + "=" + std::to_string(value);
    if (*row.QualityExtra)
        lines += std::string("\n") + row.QualityExtra;
    return lines;
}

std::string SpeedOptionLines(const TVideoEncoderRow& row, const std::string& speed) {
    const std::optional<int> i = SpeedIndex(speed);
    if (!*row.SpeedOption || !i)
        return {};
    return std::string(row.SpeedOption) + "=" + row.Speeds[static_cast<size_t>(*i)];
}

std::string MissingEncoderReason(const std::string& codec) {
    if (codec.empty() || avcodec_find_encoder_by_name(codec.c_str()))
        return {};
    return codec + " is not installed";
}

} // namespace kavlo
