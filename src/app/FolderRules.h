#pragma once
#include <functional>
#include <string>

namespace kavlo {

// File system magic numbers of optical discs as statfs reports them.
inline constexpr long kIso9660Magic = 0x9660;
inline constexpr long kUdfMagic = 0x15013346;

inline constexpr const char* kCdRomRefusal =
    "Output folder cannot be located in CD-ROM.Please select another folder.";

// The file system type of the folder holding `path` (statfs f_type), 0 when it cannot be read.
long FileSystemType(const std::string& path);
// Replaces the statfs look-up for the whole process (tests pretend a folder is on a disc); an
// empty function restores it.
using FileSystemTypeFn = std::function<long(const std::string&)>;
void SetFileSystemTypeForTests(FileSystemTypeFn fn);

// A folder on an iso9660 or udf file system: a disc, where no output can be written.
bool IsOpticalFileSystem(const std::string& path);

// Folders the chooser refuses to return: /proc, /sys and /dev with everything under them. They
// are kernel views, not storage, much as the desktop's special items (computer, network, bin)
// were not folders at all. /run is not refused: removable media (/run/media) and network shares
// mounted by the desktop (/run/user/N/gvfs) live under it.
bool IsRefusedFolder(const std::string& path);

// What "Ok" of the chooser does with the selected folder: an empty folder keeps the chooser open
// silently; a refused one or one on a disc keeps it open, the latter with kCdRomRefusal.
struct TChooserOk {
    std::string Result; // the folder to return; empty while the chooser stays open
    bool Close = false;
    bool ShowCdRomRefusal = false;
};
TChooserOk ChooserOkResult(const std::string& selectedFolder);

// The chooser's result is taken (written to the settings and shown) only when it is not empty
// and names another folder than the box shows; a trailing "/" does not make another folder.
bool ShouldTakeBrowsedFolder(const std::string& result, const std::string& boxText);

// The folder box may be opened on the desktop when it holds more than a drive-like stub.
bool CanOpenFolderText(const std::string& boxText);

// "New Folder", or "New Folder (2)", "(3)" ... when the name is taken in `parent`.
std::string NewFolderName(const std::string& parent, const std::function<bool(const std::string&)>& exists);

} // namespace kavlo
