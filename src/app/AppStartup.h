#pragma once
#include <optional>
#include <string>

#include "core/IniFile.h"

namespace kavlo {

// The stored skin to start with: "skinIndex" 0..6, or none (any other value, a missing key or
// an unreadable file) to keep the design-time skin.
std::optional<int> StartupSkin(const IniFile& settings);

// The output folder the window shows: "OutPutDir", else the default videos folder.
std::string StoredOutputDir(const IniFile& settings);

// Loads the codec libraries the window needs (player set) unless they are loaded; on failure
// returns the loader's error text, which goes to the hidden log, not into a message box.
std::string LoadCodecLibraries();

// The one problem with the settings file's folder the user should hear about at start: it
// cannot be created or written. Empty when all is well (the folder is created when missing).
std::string SettingsFolderProblem(const std::string& settingsFile);

// The data files the program cannot work without; empty when present, else the message naming
// the missing file.
std::string MissingDataProblem(const std::string& formatFile);

} // namespace kavlo
