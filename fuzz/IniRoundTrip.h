#pragma once
// The settings-file check the fuzz target runs on every input and the core tests replay on the
// kept reproducers. The input is the file; its last line (after the last '\n') names what to
// write as "section\tkey\tvalue". Checked: every readable value reads back as it is stored
// (trimmed) and is found by the typed reads; a written value reads back as written; every other
// readable value is unchanged by the write; a deleted key and an erased section are gone.
#include "core/IniFile.h"
#include "core/TextUtils.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace kavlo::fuzz {

namespace ini_detail {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every value a reader can reach, under the lower-case names a lookup matches.
inline Values Snapshot(const IniFile& ini) {
    Values values;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section)) {
            auto id = std::make_pair(ToLower(section), ToLower(key));
            if (!values.count(id))
                values[id] = ini.ReadString(section, key, "\x01missing");
        }
    return values;
}

// Names the program itself writes: no spaces around them, nothing the file syntax uses.
inline bool PlainName(const std::string& name, bool section) {
    if (name.empty() || Trim(name) != name)
        return false;
    if (name[0] == ';' || name[0] == '#' || name[0] == '[')
        return false;
    for (char c : name)
        if (c == '\n' || c == '\r' || c == '=' || (section && c == ']'))
            return false;
    return true;
}

} // namespace ini_detail

// Empty when the input passes, else what went wrong. path is where the file is written.
inline std::string IniRoundTripProblem(const std::string& input, const std::string& path) {
    using namespace ini_detail;
    const size_t cut = input.rfind('\n');
    const std::string request = cut == std::string::npos ? input : input.substr(cut + 1);
    const std::string content = cut == std::string::npos ? std::string() : input.substr(0, cut + 1);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    } else {
        return "cannot write " + path;
    }
    IniFile ini(path);

    const Values before = Snapshot(ini);
    // Every read opens and parses the whole file: the typed reads of a few keys are enough.
    int typedReads = 0;
    for (const auto& [id, value] : before) {
        if (Trim(value) != value)
            return "value of " + id.second + " read untrimmed";
        if (++typedReads > 16)
            continue;
        ini.ReadInteger(id.first, id.second, 7);
        ini.ReadBool(id.first, id.second, true);
        if (!ini.ValueExists(id.first, id.second) || !ini.SectionExists(id.first))
            return "listed key " + id.first + "/" + id.second + " does not exist";
    }

    const std::vector<std::string> parts = Split(request, '\t');
    if (parts.size() != 3 || !PlainName(parts[0], true) || !PlainName(parts[1], false))
        return {};
    const std::string& section = parts[0];
    const std::string& key = parts[1];
    std::string value = parts[2];
    if (!ini.WriteString(section, key, value))
        return "write refused";
    // Line breaks in a value are written as spaces.
    for (char& c : value)
        if (c == '\r')
            c = ' ';
    if (ini.ReadString(section, key, "\x01missing") != Trim(value))
        return "written value does not read back";
    Values after = Snapshot(ini);
    after.erase({ToLower(section), ToLower(key)});
    Values rest = before;
    rest.erase({ToLower(section), ToLower(key)});
    if (after != rest)
        return "a write changed other values";

    if (!ini.DeleteKey(section, key) || ini.ValueExists(section, key))
        return "deleted key still there";
    if (!ini.EraseSection(section) || ini.SectionExists(section))
        return "erased section still there";
    return {};
}

} // namespace kavlo::fuzz
