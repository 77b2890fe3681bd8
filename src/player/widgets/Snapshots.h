#pragma once
#include "core/Bitmap24.h"
#include "engine/TPreviewInfo.h"
#include "profiles/IUserMessages.h"

#include <functional>
#include <string>
#include <vector>

namespace kavlo {

class IniFile;

// The snapshot choices of the settings file; only the value 1 switches a kind on.
struct TSnapshotSwitches {
    bool fullSize = true;
    bool smallSize = true;
    bool bmp = true;
    bool jpg = true;
    int jpgQuality = 90; // 0..100
};

TSnapshotSwitches ReadSnapshotSwitches(const IniFile& settings);

// The start of a snapshot's file names: the clip's name and the picture's time,
// "clip_00-01-23.456" (a time the file system takes in any name); the clip's name alone when the
// time is unknown (negative), "Snapshot" without a clip.
std::string SnapshotStem(const std::string& sourcePath, int64_t timeUs);

// The file names one snapshot writes, in writing order: "<stem>_full.bmp", "<stem>_small.bmp",
// "<stem>_full.jpg", "<stem>_small.jpg", each only when both of its switches are on. Round 0
// gives these names; round 1 adds "_(new)", round n "_(new_<n-1>)" before the extension, so a
// later snapshot never replaces an earlier one.
std::vector<std::string> SnapshotFileNames(const TSnapshotSwitches& switches, int round,
                                           const std::string& stem = "Snapshot");

// What SaveSnapshot needs of its surroundings.
struct TSnapshotContext {
    std::string settingsFile;
    IUserMessages* messages = nullptr;
    // Opens a folder in the desktop's file browser; none: the folder is not opened.
    std::function<void(const std::string& folder)> openFolder;
    // The folder used when the chosen one cannot be made.
    std::string defaultDir;
    // How the files' names start (SnapshotStem).
    std::string stem = "Snapshot";
};

// The snapshot folder from "SnapOutPutDir", made with every missing parent. When it cannot be
// made the user is told, the default folder is made instead and stored as "SnapOutPutDir".
// Throws std::runtime_error when the default folder cannot be made either.
std::string ChooseSnapshotFolder(IniFile& settings, IUserMessages& messages, const std::string& defaultDir);

// Writes the full-size and the small picture as the switches ask, under names no existing file
// has, each file complete or not at all (written aside, then moved into place). Opens the folder
// afterwards when openFolder is set. Returns the paths written. Throws std::runtime_error naming
// the file and the reason when one cannot be written; files written before it stay.
std::vector<std::string> SaveSnapshot(const Bitmap24& full, const Bitmap24& small, bool openFolder,
                                      const TSnapshotContext& context);

// Copies a conversion preview picture into lastFrame when it has a size; false otherwise.
bool KeepConversionFrame(const TPreviewInfo& info, Bitmap24& lastFrame);

} // namespace kavlo
