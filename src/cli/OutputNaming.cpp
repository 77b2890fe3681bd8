/*
 * Makes the output folder exist, creating any missing parents, or fills error with the reason and
 * returns false.
 */
#include "cli/OutputNaming.h"

#include <filesystem>

namespace kavlo::cli {

namespace fs = std::filesystem;

bool EnsureOutputFolder(const std::string& folder, std::string& error) {
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec))
        return true;
    if (!folder.empty())
        fs::create_directories(folder, ec);
    if (!folder.empty() && fs::is_directory(folder, ec))
        return true;
    // An empty folder name ends up here, with no system message added.
    error = "Cannot create output directory:" + folder + (ec ? " (" + ec.message() + ")" : std::string());
    return false;
}

} // namespace kavlo::cli
