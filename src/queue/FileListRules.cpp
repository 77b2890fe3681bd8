/*
 * Holds the file list's rules that need no window: each skin's odd-row tint, which list menu
 * entries are on, the texts for files that fail to open or carry unreadable streams, the expansion
 * of dropped folders into media files, and how width is shared between the name columns and taken
 * from short columns. Each function works only from its arguments, and the folder expansion also
 * from the file system; none of them keeps state between calls.
 */
#include "queue/FileListRules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "core/TextUtils.h"

namespace kavlo {

namespace fs = std::filesystem;

BgrColor OddRowTint(int skinIndex) {
    // "Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue".
    static constexpr std::array<BgrColor, kSkinCount> kTints{16180962, 15527148, 14742264, 15853302,
                                                             14803447, 14809058, 16249057};
    // An index outside the skins falls back to the first tint.
    if (skinIndex < 0 || skinIndex >= kSkinCount)
        return kTints[0];
    return kTints[static_cast<size_t>(skinIndex)];
}

TListMenuState ListMenuState(int rowCount, int selectedCount) {
    TListMenuState s;
    const bool rows = rowCount > 0;
    // Every entry is off for an empty list, whatever selection count is passed; Open-one-file
    // needs exactly one selected row.
    s.OneFile = rows && selectedCount == 1;
    s.Selection = rows && selectedCount > 0;
    s.Clear = rows;
    s.Start = rows;
    return s;
}

std::string FileFailureLine(const std::string& path, const std::string& reason) {
    // A blank reason reads "cannot be opened"; the path is put in front unless the reason already
    // names it, so ("a.mp4", " disk full ") gives "a.mp4: disk full".
    const std::string why = Trim(reason).empty() ? std::string("cannot be opened") : Trim(reason);
    return why.find(path) != std::string::npos ? why : path + ": " + why;
}

std::string OpenFailureReason(const std::string& libraryText, int64_t fileSize) {
    // An empty file is named as such whatever the library said about it.
    if (fileSize == 0)
        return "empty file";
    if (libraryText.find("Invalid data found") != std::string::npos)
        return "not a media file";
    return libraryText;
}

std::string StreamsRefusal(const TStreamCounts& c) {
    // A file is refused only when it has no readable picture and no readable sound.
    if (c.Pictures > 0 || c.Sounds > 0)
        return std::string();
    if (c.UnreadablePictures > 0 || c.UnreadableSounds > 0)
        return "no picture or sound that can be read: its formats are ones this program cannot decode";
    return "no picture or sound that can be read";
}

std::string StreamsWarning(const TStreamCounts& c) {
    // Files that are refused get the refusal instead, so a warning here only accompanies a file
    // that is kept.
    if (!StreamsRefusal(c).empty())
        return std::string();
    std::string warning;
    if (c.UnreadablePictures > 0)
        warning = "picture in a format this program cannot read: left out";
    // When both kinds are left out the two parts are joined with "; ".
    if (c.UnreadableSounds > 0)
        warning += std::string(warning.empty() ? "" : "; ") +
                   (c.UnreadableSounds == 1 ? "sound track in a format this program cannot read: left out"
                                            : "sound tracks in a format this program cannot read: left out");
    return warning;
}

namespace {

void AddFolderFiles(const fs::path& folder, const std::vector<std::string>& exts,
                    std::vector<std::string>& out) {
    std::vector<std::string> found;
    std::error_code ec;
    // The error_code form stops at the first error without throwing, so an unreadable folder adds
    // nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // Names starting with a dot are skipped, and so are subfolders, as they are not regular
        // files; no recursion takes place.
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code e;
        if (!fs::is_regular_file(p, e))
            continue;
        std::string ext = p.extension().string();
        if (ext.size() < 2)
            continue;
        // The extension is compared without its dot and in lower case, so "MOVIE.MP4" matches
        // "mp4".
        ext = ToLower(ext.substr(1));
        if (std::find(exts.begin(), exts.end(), ext) != exts.end())
            found.push_back(p.string());
    }
    // Each folder's files are sorted among themselves and appended after what came before, so
    // dropped items keep their own order.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

} // namespace

std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& paths,
                                            const std::vector<std::string>& mediaExtensions) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        std::error_code ec;
        // Anything that is not a folder, including a path that does not exist, is passed on as
        // given.
        if (fs::is_directory(p, ec))
            AddFolderFiles(p, mediaExtensions, out);
        else
            out.push_back(p);
    }
    return out;
}

TNameColumnShare ShareNameColumns(int room, int sourceName, int sourcePath, int destination) {
    // Room 500, path 200, destination 150: the 150 spare is split {275, 225}, the odd pixel going
    // to the destination.
    if (room >= sourcePath + destination) {
        const int extra = room - sourcePath - destination;
        return {sourcePath + extra / 2, destination + extra - extra / 2};
    }
    if (room >= sourceName + destination)
        return {room - destination, destination};
    // The list is read by the source's name: it stays whole while the destination keeps a third.
    const int source = std::max(room - destination, std::min(sourceName, room * 2 / 3));
    return {std::max(source, 1), std::max(room - source, 1)};
}

std::string HeldLengthWarning(int64_t claimedUs, int64_t heldUs) {
    const auto clock = [](int64_t us) {
        // Fractions of a second are dropped and negative times read 0.
        const int64_t s = std::max<int64_t>(us, 0) / 1000000;
        char text[32];
        if (s >= 3600)
            std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                          static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
        else
            std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                          static_cast<long long>(s % 60));
        return std::string(text);
    };
    return "the file claims " + clock(claimedUs) + " but its data ends at " + clock(heldUs) +
           "; it is converted as far as its data goes";
}

std::vector<int> ShortColumnWidths(const std::vector<TShortColumn>& columns, int room) {
    int full = 0, spare = 0;
    for (const TShortColumn& c : columns) {
        full += c.Full;
        spare += std::max(0, c.Full - c.Cells);
    }
    // Width is only taken from the part of a column wider than its cells, and never more than
    // needed: Full 100/Cells 60 and Full 80/Cells 50 in room 150 give 30 to take from a spare of
    // 70.
    const int give = std::clamp(full - room, 0, spare);
    // Counted along the columns, so the parts add up to exactly `give`.
    std::vector<int> widths;
    int64_t before = 0, spareSoFar = 0;
    for (const TShortColumn& c : columns) {
        spareSoFar += std::max(0, c.Full - c.Cells);
        // Counted in 64 bits so give times spareSoFar cannot overflow; in the example above the
        // first column loses 17 and the second 30 - 17 = 13, giving 83 and 67.
        const int64_t upTo = spare > 0 ? give * spareSoFar / spare : 0;
        widths.push_back(c.Full - static_cast<int>(upTo - before));
        before = upTo;
    }
    return widths;
}

} // namespace kavlo
