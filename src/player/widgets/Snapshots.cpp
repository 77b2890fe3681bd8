/*
 * Saves a player snapshot as up to four image files (full and small size, BMP and JPEG, as the
 * settings switch them on) into a folder taken from the settings. SaveSnapshot picks the folder,
 * reads the switches and finds one suffix round in which every name is free, then writes each
 * image. Each image is written to a freshly created temporary file in that folder and then moved
 * onto its final name without replacing anything. Failures throw std::runtime_error naming the
 * file.
 */
#include "player/widgets/Snapshots.h"

#include "core/IniFile.h"
#include "core/Settings.h"

#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kavlo {

namespace {

struct TSnapshotKind {
    std::string stem; // "<stem>_full"
    std::string extension;
    const char* format; // image writer format
    bool full;
};

// This order is the order of SaveSnapshot's result: BMPs before JPEGs, and full before small
// within each format.
std::vector<TSnapshotKind> KindsFor(const TSnapshotSwitches& s, const std::string& stem) {
    std::vector<TSnapshotKind> kinds;
    if (s.fullSize && s.bmp)
        kinds.push_back({stem + "_full", ".bmp", "BMP", true});
    if (s.smallSize && s.bmp)
        kinds.push_back({stem + "_small", ".bmp", "BMP", false});
    if (s.fullSize && s.jpg)
        kinds.push_back({stem + "_full", ".jpg", "JPEG", true});
    if (s.smallSize && s.jpg)
        kinds.push_back({stem + "_small", ".jpg", "JPEG", false});
    return kinds;
}

// Round 0 is the plain name; for stem clip_full and .jpg, round 1 gives clip_full_(new).jpg and
// round 3 gives clip_full_(new_2).jpg.
std::string NameFor(const TSnapshotKind& kind, int round) {
    if (round <= 0)
        return kind.stem + kind.extension;
    if (round == 1)
        return kind.stem + "_(new)" + kind.extension;
    return kind.stem + "_(new_" + std::to_string(round - 1) + ")" + kind.extension;
}

bool Taken(const std::string& path) {
    std::error_code ec;
    // A dangling link counts: writing through it would create some other file.
    return fs::exists(fs::symlink_status(path, ec));
}

[[noreturn]] void FileError(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + reason);
}

// A fresh file beside the target, so the move into place stays on one file system.
int CreateAside(const std::string& folder, std::string& path) {
    // Shared by all calls in the process, so two snapshots at once do not try the same name; the
    // pid keeps processes apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + ".snapshot-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Moves from into to unless to exists. False with errno EEXIST when it does.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    // A plain rename would overwrite an existing target; RENAME_NOREPLACE makes the kernel refuse
    // with EEXIST instead.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag is not supported here, which calls for the fallbacks; any
    // other errno, EEXIST included, is the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace move: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // Neither (FAT and the like): a check just before the move is the best left.
    if (Taken(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string WriteImage(const QImage& image, const TSnapshotKind& kind, int quality, const std::string& folder,
                       int round) {
    // The image goes to a temporary file first, so a half-written or failed image never sits under
    // a snapshot name.
    std::string aside;
    const int fd = CreateAside(folder, aside);
    if (fd < 0)
        FileError(folder + NameFor(kind, round), std::strerror(errno));
    QFile file;
    file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    QImageWriter writer(&file, kind.format);
    if (std::strcmp(kind.format, "JPEG") == 0)
        writer.setQuality(quality);
    const bool written = writer.write(image);
    const bool flushed = written && file.flush();
    const QString reason = !written ? writer.errorString() : file.errorString();
    file.close();
    if (!written || !flushed || file.error() != QFileDevice::NoError) {
        ::unlink(aside.c_str());
        FileError(folder + NameFor(kind, round), reason.toStdString());
    }
    // Starts at the round SaveSnapshot found free; when a name has been taken since, the next
    // round is tried for this file alone, so its suffix can differ from the others'.
    for (;; ++round) {
        const std::string target = folder + NameFor(kind, round);
        if (MoveNoReplace(aside, target))
            return target;
        // Any failure other than a taken name removes the temporary file and throws; errno is
        // copied before unlink can change it.
        if (errno != EEXIST) {
            const std::string reason = std::strerror(errno);
            ::unlink(aside.c_str());
            FileError(target, reason);
        }
    }
}

QImage ImageOf(const Bitmap24& bitmap) {
    if (bitmap.Empty())
        return QImage();
    // QImage wraps the bitmap's rows without copying, so it is valid only while the bitmap lives,
    // which holds throughout SaveSnapshot.
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

} // namespace

TSnapshotSwitches ReadSnapshotSwitches(const IniFile& settings) {
    using namespace settings;
    // A switch is on only when its stored value is exactly 1; any other number turns it off.
    auto on = [&](const char* key) { return settings.ReadInteger(kSection, key, kSnapFlagDefault) == 1; };
    TSnapshotSwitches s;
    s.fullSize = on(kSnapFullSize);
    s.smallSize = on(kSnapSmallSize);
    s.bmp = on(kSnapBmp);
    s.jpg = on(kSnapJpg);
    s.jpgQuality = std::clamp(settings.ReadInteger(kSection, kJpgCmp, kJpgCmpDefault), 0, 100);
    return s;
}

std::string SnapshotStem(const std::string& sourcePath, int64_t timeUs) {
    const std::string clip = fs::path(sourcePath).stem().string();
    if (clip.empty())
        return "Snapshot";
    if (timeUs < 0)
        return clip;
    // Example: 3725004000 microseconds is 3725004 ms, giving _01-02-05.004; hours do not wrap, so
    // a 100-hour time prints 100.
    const int64_t ms = timeUs / 1000;
    char time[48];
    std::snprintf(time, sizeof(time), "_%02lld-%02lld-%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return clip + time;
}

std::vector<std::string> SnapshotFileNames(const TSnapshotSwitches& switches, int round, const std::string& stem) {
    std::vector<std::string> names;
    for (const TSnapshotKind& kind : KindsFor(switches, stem))
        names.push_back(NameFor(kind, round));
    return names;
}

std::string ChooseSnapshotFolder(IniFile& settings, IUserMessages& messages, const std::string& defaultDir) {
    const std::string folder = settings.ReadString(settings::kSection, settings::kSnapOutPutDir, defaultDir);
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so the final is_directory
    // check decides; an empty setting goes straight to the default.
    if (!folder.empty() && (fs::is_directory(folder, ec) || fs::create_directories(folder, ec)) &&
        fs::is_directory(folder, ec))
        return folder;
    messages.MessageBox("Cannot create output directory:" + folder + ".It will create default directory " +
                            defaultDir + "!",
                        "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
    ec.clear();
    fs::create_directories(defaultDir, ec);
    if (!fs::is_directory(defaultDir, ec))
        throw std::runtime_error("Cannot create output directory:" + defaultDir + ". " +
                                 (ec ? ec.message() : std::string("It is not a folder")));
    // The default is stored as the folder setting, so later snapshots go there without the
    // warning.
    settings.WriteString(settings::kSection, settings::kSnapOutPutDir, defaultDir);
    // The snapshot goes where the message says, rather than failing in the unusable folder.
    return defaultDir;
}

std::vector<std::string> SaveSnapshot(const Bitmap24& full, const Bitmap24& small, bool openFolder,
                                      const TSnapshotContext& context) {
    IniFile settings(context.settingsFile);
    TSilentMessages silent;
    IUserMessages& messages = context.messages ? *context.messages : silent;
    std::string folder = ChooseSnapshotFolder(settings, messages, context.defaultDir);
    const TSnapshotSwitches switches = ReadSnapshotSwitches(settings);
    if (folder.back() != '/')
        folder += '/';
    const std::vector<TSnapshotKind> kinds = KindsFor(switches, context.stem.empty() ? "Snapshot" : context.stem);
    // One round for the whole set, so the pictures of one snapshot carry the same suffix.
    int round = 0;
    // Rounds are tried from 0 up until no kind's name for that round exists; a clip_full.bmp left
    // from before moves the whole set to _(new).
    auto roundFree = [&](int r) {
        return std::none_of(kinds.begin(), kinds.end(),
                            [&](const TSnapshotKind& k) { return Taken(folder + NameFor(k, r)); });
    };
    while (!roundFree(round))
        ++round;
    const QImage fullImage = ImageOf(full);
    const QImage smallImage = ImageOf(small);
    std::vector<std::string> written;
    for (const TSnapshotKind& kind : kinds) {
        const QImage& image = kind.full ? fullImage : smallImage;
        if (image.isNull())
            continue;
        // WriteImage throws on failure, which leaves the files written before it in place and
        // returns no list.
        written.push_back(WriteImage(image, kind, switches.jpgQuality, folder, round));
    }
    if (openFolder && context.openFolder)
        context.openFolder(folder);
    return written;
}

// lastFrame is left untouched when there is no picture, so it keeps the previous frame.
bool KeepConversionFrame(const TPreviewInfo& info, Bitmap24& lastFrame) {
    if (!info.Bitmap || info.Bitmap->Width() <= 0 || info.Bitmap->Height() <= 0)
        return false;
    lastFrame = *info.Bitmap;
    return true;
}

} // namespace kavlo
