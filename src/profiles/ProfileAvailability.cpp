/*
 * Checks, through libavcodec's lookup of encoders by name, whether the encoders named by a
 * profile's chosen or default values are present, and turns a missing one into the reason text
 * shown for that profile. The default-values path also answers whether the default video encoder's
 * table row is marked high dynamic range.
 */
#include "profiles/ProfileAvailability.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/Settings.h"
#include "profiles/EncoderTable.h"
#include "profiles/TParameterPanel.h"

namespace kavlo {

bool EncoderInstalled(const std::string& name) {
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

std::string MissingEncoderOfChoices(const TProfileValues& values, TEncoderCheck installed) {
    std::string video, audio;
    // A key given more than once keeps its last value.
    for (const auto& [key, value] : values) {
        if (key == settings::kParaVideoEncoder)
            video = value;
        else if (key == settings::kParaAudioEncoder)
            audio = value;
    }
    std::string codec;
    // The video row's Codec, not the chosen value, is tested and named; the audio check runs only
    // when video passes.
    if (const TVideoEncoderRow* row = FindVideoEncoderRow(video); row && !installed(row->Codec))
        codec = row->Codec;
    else if ((audio == "libopus" || audio == "alac") && !installed(audio))
        codec = audio;
    return codec.empty() ? std::string() : "needs the " + codec + " encoder, which the installed libraries lack";
}

std::string ProfileUnavailableReason(const IniFile& formatFile, int code, TEncoderCheck installed) {
    return MissingEncoderOfChoices(ProfileDefaultValues(formatFile, code), installed);
}

bool ProfileKeepsHdr(const IniFile& formatFile, int code) {
    std::string video;
    for (const auto& [key, value] : ProfileDefaultValues(formatFile, code))
        if (key == settings::kParaVideoEncoder)
            video = value;
    const TVideoEncoderRow* row = FindVideoEncoderRow(video);
    return row && row->HighDynamicRange;
}

} // namespace kavlo
