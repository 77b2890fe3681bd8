// A settings file as anyone may have edited it, read and written back. The input is the file;
// its last line (after the last '\n') names what to write as "section\tkey\tvalue". Checked:
// a written value reads back as written, and every other value that was readable before the
// write still reads the same.
#include "FuzzSupport.h"

#include "core/IniFile.h"
#include "core/TextUtils.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every value a reader can reach, under the lower-case names a lookup matches.
Values Snapshot(const kavlo::IniFile& ini) {
    Values values;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section)) {
            auto id = std::make_pair(kavlo::ToLower(section), kavlo::ToLower(key));
            if (!values.count(id))
                values[id] = ini.ReadString(section, key, "\x01missing");
        }
    return values;
}

// Names the program itself writes: no spaces around them, nothing the file syntax uses.
bool PlainName(const std::string& name, bool section) {
    if (name.empty() || kavlo::Trim(name) != name)
        return false;
    if (name[0] == ';' || name[0] == '#' || name[0] == '[')
        return false;
    for (char c : name)
        if (c == '\n' || c == '\r' || c == '=' || (section && c == ']'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.rfind('\n');
    const std::string request = cut == std::string::npos ? text : text.substr(cut + 1);
    const std::string content = cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
    const std::string path =
        kavlo::fuzz::WriteScratchFile("settings.ini", reinterpret_cast<const uint8_t*>(content.data()), content.size());
    kavlo::IniFile ini(path);

    const Values before = Snapshot(ini);
    // Every read opens and parses the whole file: the typed reads of a few keys are enough.
    int typedReads = 0;
    for (const auto& [id, value] : before) {
        if (++typedReads > 16)
            break;
        // Values come back trimmed, so writing one back must change nothing a reader sees.
        if (kavlo::Trim(value) != value)
            std::abort();
        ini.ReadInteger(id.first, id.second, 7);
        ini.ReadBool(id.first, id.second, true);
        if (!ini.ValueExists(id.first, id.second) || !ini.SectionExists(id.first))
            std::abort();
    }

    const std::vector<std::string> parts = kavlo::Split(request, '\t');
    if (parts.size() != 3 || !PlainName(parts[0], true) || !PlainName(parts[1], false))
        return 0;
    const std::string& section = parts[0];
    const std::string& key = parts[1];
    std::string value = parts[2];
    if (!ini.WriteString(section, key, value))
        std::abort();
    Values after = Snapshot(ini);
    // Line breaks in a value are written as spaces.
    for (char& c : value)
        if (c == '\r')
            c = ' ';
    const std::string expected = kavlo::Trim(value);
    if (ini.ReadString(section, key, "\x01missing") != expected)
        std::abort();
    after.erase({kavlo::ToLower(section), kavlo::ToLower(key)});
    Values rest = before;
    rest.erase({kavlo::ToLower(section), kavlo::ToLower(key)});
    if (after != rest)
        std::abort();

    if (!ini.DeleteKey(section, key) || ini.ValueExists(section, key))
        std::abort();
    if (!ini.EraseSection(section) || ini.SectionExists(section))
        std::abort();
    return 0;
}
