#pragma once
#include <string>
#include <vector>

#include "core/IniFile.h"
#include "profiles/TProfileSettings.h"

namespace kavlo {

// Why a profile's stored value cannot be used for its key ("'abc' is not a number", "'0x0' is not
// a picture size (16x16 to 8192x8192)"); empty when it can, or when the key has no range.
std::string SettingValueProblem(const std::string& key, const std::string& value);

// The user's stored choices for a profile, checked before the builder reads them. Keys the
// stored section lacks (a file cut short inside it) take the profile's own values; a value its
// key cannot take is replaced by the profile's own value, or left out when that is unusable too
// (the builder's default then applies). Each replacement adds one message naming the key, the
// stored value and what is used instead.
TProfileValues CheckedChoices(const TProfileValues& stored, const TProfileValues& profileValues,
                              std::vector<std::string>& messages);

// The stored profile code when it names a profile; else the default profile's, with a message.
int CheckedFormatCode(const IniFile& settings, std::vector<std::string>& messages);

// The stored output folder; the default folder, with a message, when the stored one is empty.
std::string CheckedOutputDir(const IniFile& settings, std::vector<std::string>& messages);

} // namespace kavlo
