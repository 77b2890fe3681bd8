/*
 * Rules for the output folder chooser: which folders it refuses (kernel views and optical discs),
 * when its result replaces the folder box, and the name for a new folder. The disc test asks
 * statfs for the file system type unless tests have installed their own lookup, which is kept in a
 * global guarded by a mutex.
 */
#include "app/FolderRules.h"

#include <mutex>
#include <sys/statfs.h>

namespace kavlo {

namespace {

// Guards only gFsType. FileSystemType copies the function out under the lock and calls it outside,
// so the lookup itself never runs while the mutex is held.
std::mutex gMutex;
FileSystemTypeFn gFsType;

// Strips every trailing slash but keeps a lone "/": "/dev//" becomes "/dev" and "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Matches whole path components only: "/dev/sda" is under "/dev", but "/devices" is not.
bool IsUnder(const std::string& path, const std::string& root) {
    return path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

} // namespace

long FileSystemType(const std::string& path) {
    FileSystemTypeFn fn;
    {
        std::lock_guard lock(gMutex);
        fn = gFsType;
    }
    if (fn)
        return fn(path);
    struct statfs st {};
    // An empty or unreadable path gives 0, which matches neither disc magic, so it is not treated
    // as optical.
    if (path.empty() || ::statfs(path.c_str(), &st) != 0)
        return 0;
    return static_cast<long>(st.f_type);
}

void SetFileSystemTypeForTests(FileSystemTypeFn fn) {
    std::lock_guard lock(gMutex);
    gFsType = std::move(fn);
}

bool IsOpticalFileSystem(const std::string& path) {
    const long type = FileSystemType(path);
    return type == kIso9660Magic || type == kUdfMagic;
}

bool IsRefusedFolder(const std::string& path) {
    const std::string p = WithoutTrailingSlash(path);
    for (const char* root : {"/proc", "/sys", "/dev"})
        if (IsUnder(p, root))
            return true;
    return false;
}

TChooserOk ChooserOkResult(const std::string& selectedFolder) {
    TChooserOk r;
    // An empty selection and a refused one both return Close false with no refusal text.
    if (selectedFolder.empty() || IsRefusedFolder(selectedFolder))
        return r;
    if (IsOpticalFileSystem(selectedFolder)) {
        r.ShowCdRomRefusal = true;
        return r;
    }
    r.Result = selectedFolder;
    r.Close = true;
    return r;
}

bool ShouldTakeBrowsedFolder(const std::string& result, const std::string& boxText) {
    return !result.empty() && WithoutTrailingSlash(result) != WithoutTrailingSlash(boxText);
}

// Only the length is checked: "/a" (2 characters) is rejected and "/ab" is accepted.
bool CanOpenFolderText(const std::string& boxText) {
    return boxText.size() > 2;
}

std::string NewFolderName(const std::string& parent, const std::function<bool(const std::string&)>& exists) {
    const std::string base = WithoutTrailingSlash(parent);
    // "/" already ends in a slash, so it is not doubled: a parent of "/" gives "/New Folder".
    const std::string dir = base == "/" ? base : base + "/";
    std::string name = "New Folder";
    // n starts at 2, so the first taken name leads to "New Folder (2)". The loop keeps going until
    // exists returns false.
    for (int n = 2; exists(dir + name); ++n)
        name = "New Folder (" + std::to_string(n) + ")";
    return name;
}

} // namespace kavlo
