/*
 * Builds the name of the temporary file a save writes before renaming it over the settings file,
 * and removes such files whose writing process is no longer running. The name ends in ".tmp" plus
 * the process id, which RemoveLeftoverSaves parses back to decide whether the owner still lives.
 */
#include "core/IniLeftovers.h"

#include <cerrno>
#include <csignal>
#include <filesystem>

namespace kavlo {

std::string TemporarySaveName(const std::string& path, pid_t pid) {
    return path + ".tmp" + std::to_string(pid);
}

namespace {

bool ProcessRuns(pid_t pid) {
    // Signal 0 only probes: success, or EPERM for a process owned by another user, both mean a
    // process with that id exists.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

} // namespace

int RemoveLeftoverSaves(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const std::string prefix = file.filename().string() + ".tmp";
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // At most nine digits, so stol cannot overflow; "prefs.ini.tmp1234" gives 1234, while
        // "prefs.ini.tmp.bak" is skipped.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code kindError;
        if (!it->is_regular_file(kindError) || ProcessRuns(static_cast<pid_t>(std::stol(digits))))
            continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

} // namespace kavlo
