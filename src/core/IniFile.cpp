#include "core/IniFile.h"

#include "core/IniLeftovers.h"
#include "core/TextUtils.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <ctime>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace kavlo {

namespace {

// Read-modify-write of one file must not interleave between threads of this process.
std::mutex& FileMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string> LoadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // A UTF-8 byte order mark is not part of the first section name.
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0)
        lines[0].erase(0, 3);
    return lines;
}

bool SaveLines(const std::string& path, const std::vector<std::string>& lines) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    // Written beside the file and renamed over it, so a crash or a full disk never leaves
    // a half-written settings file behind.
    std::string tmp = TemporarySaveName(path, ::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& l : lines)
            out << l << '\n';
        out.flush();
        if (!out) {
            out.close();
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Section name when the line is a section header.
bool SectionOf(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    auto close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// Key and value of a key line, without copies (the scan of a whole section reads them so).
bool KeyOfView(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = TrimView(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[')
        return false;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return false;
    key = TrimView(t.substr(0, eq));
    value = TrimView(t.substr(eq + 1));
    return !key.empty();
}

bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string_view k, v;
    if (!KeyOfView(line, k, v))
        return false;
    key = k;
    value = v;
    return true;
}

struct Found {
    int sectionLine = -1; // header line of the section
    int sectionEnd = -1;  // one past the last key line of the section
    int keyLine = -1;
    std::string value;
};

Found Find(const std::vector<std::string>& lines, const std::string& section, const std::string& key) {
    Found f;
    bool in = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        std::string name, k, v;
        if (SectionOf(lines[i], name)) {
            if (in)
                break; // the first section of that name wins, as Windows reads it
            in = SameText(name, section);
            if (in) {
                f.sectionLine = i;
                f.sectionEnd = i + 1;
            }
            continue;
        }
        if (!in)
            continue;
        if (KeyOf(lines[i], k, v)) {
            f.sectionEnd = i + 1;
            if (f.keyLine < 0 && !key.empty() && SameText(k, key)) {
                f.keyLine = i;
                f.value = v;
            }
        }
    }
    return f;
}

void SetValue(std::vector<std::string>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
    Found f = Find(lines, section, key);
    std::string line = key + "=" + value;
    if (f.keyLine >= 0) {
        lines[f.keyLine] = line;
    } else if (f.sectionLine >= 0) {
        lines.insert(lines.begin() + f.sectionEnd, line);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back("[" + section + "]");
        lines.push_back(line);
    }
}

// What reads look up. The file is read once into memory and split into lines; only the section
// headers are looked at then. A section's keys are indexed the first time one of them is read,
// so a huge section nobody reads costs nothing beyond the split. Only the first section of a
// name counts, and in it the first copy of a key, as Windows reads the file.
class Parsed {
public:
    explicit Parsed(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream whole;
            whole << in.rdbuf();
            content_ = std::move(whole).str();
        }
        std::string_view rest(content_);
        // A UTF-8 byte order mark is not part of the first section name.
        if (rest.substr(0, 3) == "\xEF\xBB\xBF")
            rest.remove_prefix(3);
        Section* current = nullptr;
        while (!rest.empty()) {
            const size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const std::string_view t = TrimView(line);
            if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
                const std::string name(TrimView(t.substr(1, t.find(']') - 1)));
                names_.push_back(name);
                auto [it, fresh] = sections_.try_emplace(ToLower(name));
                current = fresh ? &it->second : nullptr;
                continue;
            }
            if (current)
                current->lines.push_back(line);
        }
    }

    const std::vector<std::string>& Names() const { return names_; }
    bool HasSection(const std::string& section) const { return Find(section) != nullptr; }

    // The first value of key in the first section of that name; null when there is none.
    const std::string_view* Value(const std::string& section, const std::string& key) const {
        const Section* s = Find(section);
        if (!s || key.empty())
            return nullptr;
        if (!s->indexed) {
            std::string_view k, v;
            for (std::string_view line : s->lines)
                if (KeyOfView(line, k, v))
                    s->values.try_emplace(ToLower(std::string(k)), v);
            s->indexed = true;
        }
        auto it = s->values.find(ToLower(key));
        return it == s->values.end() ? nullptr : &it->second;
    }

    // Key lines of the section in file order, repeats included.
    std::vector<std::string> Keys(const std::string& section) const {
        std::vector<std::string> keys;
        if (const Section* s = Find(section)) {
            std::string_view k, v;
            for (std::string_view line : s->lines)
                if (KeyOfView(line, k, v))
                    keys.emplace_back(k);
        }
        return keys;
    }

private:
    struct Section {
        std::vector<std::string_view> lines; // up to the next header
        // Built on the first read (under the file mutex, like every use of a parse).
        mutable bool indexed = false;
        mutable std::unordered_map<std::string, std::string_view> values; // lower-case key -> first
    };
    const Section* Find(const std::string& section) const {
        auto it = sections_.find(ToLower(section));
        return it == sections_.end() ? nullptr : &it->second;
    }

    std::string content_;
    std::vector<std::string> names_; // every section header in file order
    std::unordered_map<std::string, Section> sections_; // lower-case name -> the first of that name
};

// The file as it is on disk: another object or process that rewrote it (a new file renamed over
// the old one, or one edited in place) shows up as a different identity, size or time.
struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Identity& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Identity IdentityOf(const std::string& path) {
    Identity id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

struct CacheEntry {
    Identity identity;
    std::shared_ptr<const Parsed> parsed;
    // File times tick coarsely: a file changed in place within one tick of the last parse keeps
    // its size and times. A parse is only trusted once the file's time lies safely before it, or
    // when this process wrote the file itself.
    bool trusted = false;
};

std::unordered_map<std::string, CacheEntry>& Cache() {
    static std::unordered_map<std::string, CacheEntry> cache;
    return cache;
}

bool SettledBefore(const Identity& id, const timespec& parseStart) {
    constexpr int64_t kTickMargin = 1000000000; // ns, well above any local file system's tick
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return !id.exists || ns(id.mtime) + kTickMargin < ns(parseStart);
}

// Parsed files by path; a file is parsed again only when it changed on disk. Called with the
// file mutex held.
std::shared_ptr<const Parsed> ParsedFile(const std::string& path) {
    const Identity now = IdentityOf(path);
    CacheEntry& entry = Cache()[path];
    if (entry.parsed && entry.trusted && entry.identity == now)
        return entry.parsed;
    timespec parseStart{};
    clock_gettime(CLOCK_REALTIME, &parseStart);
    entry.parsed = std::make_shared<const Parsed>(path);
    // A file changed while it was read is read again next time.
    entry.identity = now;
    entry.trusted = IdentityOf(path) == now && SettledBefore(now, parseStart);
    return entry.parsed;
}

// After this process wrote the file: what it wrote is what the next read finds.
void RememberWritten(const std::string& path) {
    CacheEntry& entry = Cache()[path];
    entry.parsed = std::make_shared<const Parsed>(path);
    entry.identity = IdentityOf(path);
    entry.trusted = true;
}

bool Save(const std::string& path, const std::vector<std::string>& lines) {
    if (!SaveLines(path, lines)) {
        Cache().erase(path);
        return false;
    }
    RememberWritten(path);
    return true;
}

} // namespace

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    std::lock_guard<std::mutex> lock(FileMutex());
    const auto parsed = ParsedFile(path_);
    const std::string_view* value = parsed->Value(section, key);
    return value ? std::string(*value) : def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
    int v;
    std::string s = ReadString(section, key, "");
    return TryParseInt(s, v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const std::string& section) const {
    std::lock_guard<std::mutex> lock(FileMutex());
    return ParsedFile(path_)->HasSection(section);
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    std::lock_guard<std::mutex> lock(FileMutex());
    return ParsedFile(path_)->Value(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::lock_guard<std::mutex> lock(FileMutex());
    return ParsedFile(path_)->Keys(section);
}

std::vector<std::string> IniFile::ReadSections() const {
    std::lock_guard<std::mutex> lock(FileMutex());
    return ParsedFile(path_)->Names();
}

bool IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    return WriteValues(section, {{key, value}});
}

bool IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::WriteValues(const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    std::lock_guard<std::mutex> lock(FileMutex());
    auto lines = LoadLines(path_);
    for (const auto& [k, v] : values) {
        // A line break inside a value would start a new key on the next read.
        std::string clean = v;
        for (char& c : clean)
            if (c == '\n' || c == '\r')
                c = ' ';
        SetValue(lines, section, k, clean);
    }
    return Save(path_, lines);
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    std::lock_guard<std::mutex> lock(FileMutex());
    auto lines = LoadLines(path_);
    // A hand-edited file may repeat the key; each copy would show up once the one before it is
    // gone, so all of them go.
    bool changed = false;
    for (Found f = Find(lines, section, key); f.keyLine >= 0; f = Find(lines, section, key)) {
        lines.erase(lines.begin() + f.keyLine);
        changed = true;
    }
    return !changed || Save(path_, lines);
}

bool IniFile::EraseSection(const std::string& section) {
    std::lock_guard<std::mutex> lock(FileMutex());
    auto lines = LoadLines(path_);
    // A repeated section would take the erased one's place on the next read, so every section
    // of that name goes. Each runs up to the next header; comments inside it go with it.
    bool changed = false;
    for (Found f = Find(lines, section, ""); f.sectionLine >= 0; f = Find(lines, section, "")) {
        size_t end = f.sectionLine + 1;
        std::string n;
        while (end < lines.size() && !SectionOf(lines[end], n))
            ++end;
        lines.erase(lines.begin() + f.sectionLine, lines.begin() + end);
        changed = true;
    }
    return !changed || Save(path_, lines);
}

} // namespace kavlo
