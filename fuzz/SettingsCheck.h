#pragma once
// The settings check the fuzz target runs on every input: the input is a whole settings file,
// read as a start of the program reads it. Checked: the profile code used names a profile; an
// output folder is named; every stored value of that profile the builder is given is usable for
// its key; every stored value that is not gets exactly one message, naming its key.
#include "core/IniFile.h"
#include "core/TextUtils.h"
#include "profiles/ProfileNames.h"
#include "profiles/SettingChecks.h"
#include "profiles/TParameterPanel.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavlo::fuzz {

// Empty when the input passes, else what went wrong. path is where the file is written.
inline std::string SettingsProblem(const std::string& content, const std::string& path,
                                   const IniFile& formatFile) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    } else {
        return "cannot write " + path;
    }
    const IniFile settings(path);
    std::vector<std::string> messages;
    const int code = CheckedFormatCode(settings, messages);
    if (CatalogueProfileName(code).empty())
        return "profile code " + std::to_string(code) + " used, which names no profile";
    if (Trim(CheckedOutputDir(settings, messages)).empty())
        return "no output folder";

    const std::string section = FormatSectionName(code);
    TProfileValues stored;
    for (const std::string& key : settings.ReadSection(section))
        stored.emplace_back(key, settings.ReadString(section, key, ""));
    messages.clear();
    const TProfileValues checked = CheckedChoices(stored, ProfileDefaultValues(formatFile, code), messages);
    std::vector<std::string> unusable;
    for (const auto& [key, value] : stored)
        if (!SettingValueProblem(key, value).empty())
            unusable.push_back(key);
    if (messages.size() != unusable.size())
        return std::to_string(unusable.size()) + " unusable values but " + std::to_string(messages.size()) +
               " messages";
    for (size_t i = 0; i < unusable.size(); ++i)
        if (messages[i].find(unusable[i]) == std::string::npos)
            return "the message '" + messages[i] + "' does not name " + unusable[i];
    for (const auto& [key, value] : checked) {
        bool fromStored = false;
        for (const auto& s : stored)
            fromStored = fromStored || SameText(s.first, key);
        if (fromStored && !SettingValueProblem(key, value).empty())
            return key + ": the unusable '" + value + "' reaches the builder";
    }
    return {};
}

} // namespace kavlo::fuzz
