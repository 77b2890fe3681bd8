#pragma once
#include <string>

#include "core/IniFile.h"
#include "profiles/TProfileSettings.h"

namespace kavlo {

// Whether libavcodec has an encoder of that name.
bool EncoderInstalled(const std::string& name);
using TEncoderCheck = bool (*)(const std::string& name);

// Why these choices cannot convert on this machine: "needs the libsvtav1 encoder, which the
// installed libraries lack". Empty when every encoder they name is there. Only the encoders of
// the encoder table and the newer sound encoders are checked; the old profiles' names go through
// the alias table, which always finds a stand-in.
std::string MissingEncoderOfChoices(const TProfileValues& values, TEncoderCheck installed = EncoderInstalled);

// The same for a profile's defaults: a preset whose encoder is missing is shown disabled with this
// reason rather than offered to fail later.
std::string ProfileUnavailableReason(const IniFile& formatFile, int code, TEncoderCheck installed = EncoderInstalled);

// True when the profile's default video encoder keeps an HDR source's depth and colours (PQ or
// HLG, BT.2020) instead of tone-mapping it to standard range: the pick list marks it.
bool ProfileKeepsHdr(const IniFile& formatFile, int code);

} // namespace kavlo
