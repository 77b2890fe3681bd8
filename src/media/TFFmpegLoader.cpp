/*
 * Opens the codec libraries, the C library and SDL at run time with dlopen and checks that each is
 * the copy and the generation the program was built for. A static table gives every library id its
 * soname, the entry point that proves and reports its version, how that version is read and
 * whether the program is linked against the library. LoadLibraryLocked opens the file under the
 * loader's mutex and hands the handle to Bind, which resolves the entry points, compares the
 * opened module with the linked copy, checks the major version and, for SDL, runs a check the
 * player registers. status_ keeps per library the open handle and whether binding succeeded; Load,
 * Unload and the destructor walk a set or the whole table over it.
 */
#include "media/TFFmpegLoader.h"

#include "core/TextUtils.h"
#include "media/TFFLogger.h"

#include <cstdint>
#include <dlfcn.h>
#include <gnu/lib-names.h>
#include <stdexcept>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavfilter/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

namespace kavlo {

// std::set orders members by enum value, so Load visits them in declaration order whatever order
// they are written here; avdevice and SDL are left out.
const TLibraries kConverterLibraries = {libAVCodec, libAVFilter,   libAVFormat, libAVUtil,
                                        libSWScale, libSWResample, libMSVCRT};
const TLibraries kPlayerLibraries = {libAVCodec, libAVFilter,   libAVFormat, libAVUtil,
                                     libSWScale, libSWResample, libMSVCRT,   libSDL};

namespace {

// Picks the branch Bind takes after resolving the version entry point.
enum class TVersionKind {
    FFmpeg, // unsigned xxx_version(void), AV_VERSION_INT layout
    Sdl,    // void SDL_GetVersion(SDL_version*)
    None    // presence only
};

// One row of the library table; builtMajor is the major version from the headers this file was
// compiled with, or -1 where no version is compared.
struct TLibraryItem {
    TLibraryId id;
    std::string fileName;
    const char* versionEntry; // the entry point every load binds and calls
    TVersionKind versionKind;
    int builtMajor;
    bool linked; // linked into the program: the opened module must be that very copy
};

// For example, base "avcodec" with major 59 gives "libavcodec.so.59".
std::string SoName(const char* base, int major) {
    return "lib" + std::string(base) + ".so." + std::to_string(major);
}

// Never destroyed: the loader singleton walks it in its own destructor at program exit, and a
// function-local table built after the singleton would be gone by then.
const std::vector<TLibraryItem>& LibraryTable() {
    // Rows follow the enum order, so the destructor unloads in the same order Load uses.
    static const std::vector<TLibraryItem>* table = new const std::vector<TLibraryItem>{
        {libAVCodec, SoName("avcodec", LIBAVCODEC_VERSION_MAJOR), "avcodec_version", TVersionKind::FFmpeg,
         LIBAVCODEC_VERSION_MAJOR, true},
        // avdevice is not linked; its major moves in step with avcodec's.
        {libAVDevice, SoName("avdevice", LIBAVCODEC_VERSION_MAJOR), "avdevice_version", TVersionKind::FFmpeg,
         LIBAVCODEC_VERSION_MAJOR, false},
        {libAVFilter, SoName("avfilter", LIBAVFILTER_VERSION_MAJOR), "avfilter_version", TVersionKind::FFmpeg,
         LIBAVFILTER_VERSION_MAJOR, true},
        {libAVFormat, SoName("avformat", LIBAVFORMAT_VERSION_MAJOR), "avformat_version", TVersionKind::FFmpeg,
         LIBAVFORMAT_VERSION_MAJOR, true},
        {libAVUtil, SoName("avutil", LIBAVUTIL_VERSION_MAJOR), "avutil_version", TVersionKind::FFmpeg,
         LIBAVUTIL_VERSION_MAJOR, true},
        {libSWScale, SoName("swscale", LIBSWSCALE_VERSION_MAJOR), "swscale_version", TVersionKind::FFmpeg,
         LIBSWSCALE_VERSION_MAJOR, true},
        {libSWResample, SoName("swresample", LIBSWRESAMPLE_VERSION_MAJOR), "swresample_version",
         TVersionKind::FFmpeg, LIBSWRESAMPLE_VERSION_MAJOR, true},
        {libMSVCRT, LIBC_SO, "gnu_get_libc_version", TVersionKind::None, -1, true},
        {libSDL, "libSDL2-2.0.so.0", "SDL_GetVersion", TVersionKind::Sdl, 2, false},
    };
    return *table;
}

// Linear search over the nine rows; an id not in the table throws std::invalid_argument, which
// passes out of LoadLibrary and LibraryFileName uncaught.
const TLibraryItem& Item(TLibraryId id) {
    for (const TLibraryItem& item : LibraryTable())
        if (item.id == id)
            return item;
    throw std::invalid_argument("unknown library id " + std::to_string(static_cast<int>(id)));
}

// Guards gSdlCheck, which is shared by every loader because SetSdlCheck is static.
std::mutex gSdlCheckLock;
TFFmpegLoader::SdlCheckFn gSdlCheck;

// A missing file or a directory of that name makes the loader fall back to the bare soname.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// dlerror clears its state once read, so it is read once per failure; a null result becomes a
// generic text.
std::string DlError() {
    const char* e = ::dlerror();
    return e ? std::string(e) : std::string("unknown error");
}

// Load, Loaded and Unload throw here rather than treat an empty set as trivially done.
void RequireNonEmpty(const TLibraries& libraries) {
    if (libraries.empty())
        throw std::invalid_argument("empty library set");
}

} // namespace

// Takes effect on the next bind of SDL; an SDL that is already bound is not checked again.
void TFFmpegLoader::SetSdlCheck(SdlCheckFn check) {
    std::lock_guard<std::mutex> lock(gSdlCheckLock);
    gSdlCheck = std::move(check);
}

// Walks every row, not just loaded ones; UnloadLibraryLocked returns at once for ids never
// touched.
TFFmpegLoader::~TFFmpegLoader() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const TLibraryItem& item : LibraryTable())
        UnloadLibraryLocked(item.id);
}

// Only libraries opened later use it; a held handle keeps the file it was opened from.
void TFFmpegLoader::SetLibraryPath(const std::string& folder) {
    std::lock_guard<std::mutex> lock(lock_);
    libraryPath_ = folder;
}

std::string TFFmpegLoader::LibraryPath() const {
    std::lock_guard<std::mutex> lock(lock_);
    return libraryPath_;
}

std::string TFFmpegLoader::LibraryFileName(TLibraryId id) {
    return Item(id).fileName;
}

std::string TFFmpegLoader::LastErrMsg() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lastErrMsg_;
}

// Names accumulate; adding one twice makes Bind look it up twice.
void TFFmpegLoader::AddRequiredEntryPoint(TLibraryId id, const std::string& name) {
    std::lock_guard<std::mutex> lock(lock_);
    extraEntryPoints_[id].push_back(name);
}

void TFFmpegLoader::ClearRequiredEntryPoints() {
    std::lock_guard<std::mutex> lock(lock_);
    extraEntryPoints_.clear();
}

// Checks run in a fixed order: entry points, then identity with the linked copy, then version,
// then the SDL check; the first failure ends the bind.
TResult TFFmpegLoader::Bind(TLibraryId id, const std::string& fileName, void* handle) {
    const TLibraryItem& item = Item(id);
    // The version entry goes first, so the first successful lookup below is the one later called
    // for the version.
    std::vector<std::string> entries{item.versionEntry};
    if (auto it = extraEntryPoints_.find(id); it != extraEntryPoints_.end())
        entries.insert(entries.end(), it->second.begin(), it->second.end());

    void* versionEntry = nullptr;
    for (const std::string& name : entries) {
        ::dlerror();
        void* p = ::dlsym(handle, name.c_str());
        if (!p) {
            return TResult::Fail(TErrorCode::NotFound, Format("Load function %s@%s error: %s", name.c_str(),
                                                              item.fileName.c_str(), DlError().c_str()));
        }
        if (!versionEntry)
            versionEntry = p;
    }

    if (item.linked) {
        // The program calls the copy it was linked with; a same-named copy from another folder
        // would be checked in its place and then never used.
        void* linkedCopy = ::dlopen(item.fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (linkedCopy)
            ::dlclose(linkedCopy);
        // When the configured folder supplied a same-named file while the linked copy came through
        // the search order, the handles differ and the load fails; a resident copy that is absent
        // gives null, which also differs.
        if (linkedCopy != handle) {
            return TResult::Fail(TErrorCode::Library,
                                 Format("Load library %s error: %s", fileName.c_str(),
                                        "another copy of this library is already in use by the program"));
        }
    }

    switch (item.versionKind) {
    case TVersionKind::FFmpeg: {
        // AV_VERSION_INT packs major << 16 | minor << 8 | micro; 0x3B0A64 gives major 59, minor
        // 10, micro 100.
        const unsigned version = reinterpret_cast<unsigned (*)()>(versionEntry)();
        const int major = static_cast<int>(version >> 16);
        if (major != item.builtMajor) {
            return TResult::Fail(TErrorCode::Library,
                                 Format("Load library %s error: version %d.%u.%u found, %d expected",
                                        fileName.c_str(), major, (version >> 8) & 0xFF, version & 0xFF,
                                        item.builtMajor));
        }
        break;
    }
    case TVersionKind::Sdl: {
        // Same three bytes as SDL_version, zeroed in case the call writes nothing.
        struct {
            uint8_t major, minor, patch;
        } v{};
        reinterpret_cast<void (*)(void*)>(versionEntry)(&v);
        if (v.major != item.builtMajor) {
            return TResult::Fail(TErrorCode::Library,
                                 Format("Load library %s error: version %u.%u.%u found, %d expected",
                                        fileName.c_str(), v.major, v.minor, v.patch, item.builtMajor));
        }
        // The check is copied under its own lock and called after releasing it, so a slow check
        // never holds gSdlCheckLock, though lock_ stays held.
        SdlCheckFn check;
        {
            std::lock_guard<std::mutex> lock(gSdlCheckLock);
            check = gSdlCheck;
        }
        std::string reason;
        // A check that returns true but still writes text into reason also fails the load, because
        // only an empty reason counts as success.
        if (!check)
            reason = "SDL support is not part of this program";
        else if (!check(reason) && reason.empty())
            reason = "audio subsystem unavailable";
        if (!reason.empty()) {
            return TResult::Fail(TErrorCode::Library,
                                 Format("Load library %s error: %s", fileName.c_str(), reason.c_str()));
        }
        break;
    }
    case TVersionKind::None:
        break;
    }
    return {};
}

// The caller holds lock_; a handle is kept only after a successful bind, so a present handle means
// the library was bound.
TResult TFFmpegLoader::LoadLibraryLocked(TLibraryId id) {
    const TLibraryItem& item = Item(id);
    // operator[] creates the entry on first use.
    TLibraryStatus& st = status_[id];
    // Stays the bare soname unless the configured folder holds the file, so dlopen then uses the
    // system search order.
    std::string path = item.fileName;
    if (!st.handle) {
        if (!libraryPath_.empty()) {
            std::string folder = libraryPath_;
            // A folder given as "libs" becomes "libs/" before the file name is appended.
            if (folder.back() != '/')
                folder += '/';
            if (IsRegularFile(folder + item.fileName))
                path = folder + item.fileName;
        }
        ::dlerror();
        // RTLD_NOW resolves every symbol up front, so a missing dependency fails here rather than
        // at a later call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return TResult::Fail(TErrorCode::NotFound,
                                 Format("Load library %s error: %s", path.c_str(), DlError().c_str()));
        }
        st.handle = handle;
    }
    if (st.loaded)
        return {};
    // When the handle came from an earlier open, path is the bare soname and only appears in
    // messages.
    TResult bound = Bind(id, path, st.handle);
    st.loaded = bound.Succeeded();
    // Closing drops this loader's reference; the next call opens the file again from scratch.
    if (!st.loaded) {
        ::dlclose(st.handle);
        st.handle = nullptr;
    }
    return bound;
}

// lastErrMsg_ is written only on failure, so a success leaves an earlier message in place.
bool TFFmpegLoader::LoadLibrary(TLibraryId id) {
    bool ok;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const TResult r = LoadLibraryLocked(id);
        ok = r.Succeeded();
        if (!ok)
            lastErrMsg_ = r.Message();
    }
    // Runs after lock_ is released, on every successful avutil call, including when avutil was
    // already loaded.
    if (ok && id == libAVUtil)
        FFLogger().InstallLogCallback();
    return ok;
}

// On failure the whole set is unloaded, including members loaded before this call; for the player
// set, an SDL failure also unloads the codec libraries.
bool TFFmpegLoader::Load(const TLibraries& libraries) {
    RequireNonEmpty(libraries);
    for (TLibraryId id : libraries) {
        if (!LoadLibrary(id)) {
            Unload(libraries);
            return false;
        }
    }
    return true;
}

bool TFFmpegLoader::IsLoaded(TLibraryId id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = status_.find(id);
    return it != status_.end() && it->second.handle && it->second.loaded;
}

// Each id is checked under its own lock, so the answer is not one snapshot of the set.
bool TFFmpegLoader::Loaded(const TLibraries& libraries) const {
    RequireNonEmpty(libraries);
    for (TLibraryId id : libraries)
        if (!IsLoaded(id))
            return false;
    return true;
}

// The status entry stays with a null handle, so IsLoaded reports false afterwards.
void TFFmpegLoader::UnloadLibraryLocked(TLibraryId id) {
    auto it = status_.find(id);
    if (it == status_.end())
        return;
    it->second.loaded = false;
    if (it->second.handle) {
        ::dlclose(it->second.handle);
        it->second.handle = nullptr;
    }
}

void TFFmpegLoader::UnloadLibrary(TLibraryId id) {
    std::lock_guard<std::mutex> lock(lock_);
    UnloadLibraryLocked(id);
}

void TFFmpegLoader::Unload(const TLibraries& libraries) {
    RequireNonEmpty(libraries);
    for (TLibraryId id : libraries)
        UnloadLibrary(id);
}

// Function-local static: built on first call, with initialisation that C++11 guarantees runs once
// across threads.
TFFmpegLoader& FFmpegLoader() {
    static TFFmpegLoader loader;
    return loader;
}

} // namespace kavlo
