/*
 * Start-up work for the main window: reading the stored skin and output folder from the settings
 * file, loading the player set of codec libraries, and checking the settings folder and the
 * profile data file. Each check returns an empty string when nothing is wrong, so callers test
 * empty() to decide whether there is anything to report.
 */
#include "app/AppStartup.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "media/TFFmpegLoader.h"
#include "ui/Skins.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kavlo {

namespace fs = std::filesystem;

std::optional<int> StartupSkin(const IniFile& settings) {
    const int index = settings.ReadInteger(settings::kSection, settings::kSkinIndex, settings::kSkinIndexStartDefault);
    if (!ui::IsSkinIndex(index))
        return std::nullopt;
    return index;
}

std::string StoredOutputDir(const IniFile& settings) {
    return settings.ReadString(settings::kSection, settings::kOutPutDir, DefaultOutputDir());
}

std::string LoadCodecLibraries() {
    TFFmpegLoader& loader = FFmpegLoader();
    // A set that is already loaded is neither reloaded nor given a new library path.
    if (loader.Loaded(kPlayerLibraries))
        return {};
    // The libraries are looked up in the LibAV folder under the program's folder.
    loader.SetLibraryPath(ProgramFolder() + "LibAV");
    if (loader.Load(kPlayerLibraries))
        return {};
    return loader.LastErrMsg();
}

std::string SettingsFolderProblem(const std::string& settingsFile) {
    const fs::path folder = fs::path(settingsFile).parent_path();
    std::error_code ec;
    // An existing folder is not created again; the error_code overloads report filesystem failures
    // through ec instead of throwing.
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return "The settings folder " + folder.string() + " cannot be created: " + ec.message() +
                   ". Your choices will not be kept after the program ends.";
    }
    // Whether it already existed or was just created, the folder must also be writable by this
    // process; errno from access supplies the reason text.
    if (access(folder.c_str(), W_OK) != 0)
        return "The settings folder " + folder.string() + " cannot be written: " + std::strerror(errno) +
               ". Your choices will not be kept after the program ends.";
    return {};
}

std::string MissingDataProblem(const std::string& formatFile) {
    std::error_code ec;
    // Any error from the check, such as a folder that cannot be read, counts as missing.
    if (fs::is_regular_file(formatFile, ec))
        return {};
    return "The profile data file " + formatFile +
           " is missing, so no output profile can be offered. Reinstall the program to restore it.";
}

} // namespace kavlo
