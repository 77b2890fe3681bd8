#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/WatermarkFont.h"

namespace kavlo {

// Colours of the conversion list as stored (0x00BBGGRR) and their 0xRRGGBB form for painting.
inline constexpr BgrColor kRowSelectedFocused = 15518905;
inline constexpr BgrColor kRowSelectedUnfocused = 16313573;
inline constexpr BgrColor kRowFrameFocused = 14327930;
inline constexpr BgrColor kRowFrameUnfocused = 14857624;
inline constexpr int kSkinCount = 7;

// The same colour as 0xRRGGBB (red in the highest byte), the layout painting code takes.
constexpr uint32_t RgbOfBgr(BgrColor c) {
    return (static_cast<uint32_t>(BgrColorRed(c)) << 16) | (static_cast<uint32_t>(BgrColorGreen(c)) << 8) |
           BgrColorBlue(c);
}
// The tint of odd rows for a skin (0 "Default" .. 6 "Light blue"); the "Default" tint outside.
BgrColor OddRowTint(int skinIndex);

// Which list commands a menu enables, from the number of rows and of selected rows.
struct TListMenuState {
    bool OneFile = false;   // Crop, Trim, effects, file information: exactly one row selected
    bool Selection = false; // Remove, Check, Uncheck and the other row commands of the menus
    bool Clear = false;     // the Clear button: the list has rows
    bool Start = false;     // the list has rows
};
TListMenuState ListMenuState(int rowCount, int selectedCount);

// One line of a report about a file that failed (the Add report, the batch converter): the file
// and why. The libraries' texts often name the file already; it is not named twice.
std::string FileFailureLine(const std::string& path, const std::string& reason);

// Why a file that does not open is refused at Add, in words a user understands: "empty file"
// for a file of no bytes, "not a media file" where the libraries found no format they know;
// otherwise the libraries' own text, which names what went wrong (a missing file, no access).
std::string OpenFailureReason(const std::string& libraryText, int64_t fileSize);

// The streams of a file that opened, by kind: those this program can decode and those it cannot.
// Cover pictures do not count as pictures.
struct TStreamCounts {
    int Pictures = 0;
    int UnreadablePictures = 0;
    int Sounds = 0;
    int UnreadableSounds = 0;
};
// Why such a file is refused ("no picture or sound that can be read"); empty when it is taken.
std::string StreamsRefusal(const TStreamCounts& counts);
// The warning its row carries when part of it cannot be read and is left out; empty otherwise.
std::string StreamsWarning(const TStreamCounts& counts);

// The widths of the source and destination columns out of the room the short columns leave,
// from what each needs to show whole: the source by file name and by full path, the destination
// by file name. Both names whole first, then the source's folder; room left over goes to both
// alike, so a wide list neither cuts the destination nor gives all its width to one column.
// Too little room for both names: the source's name whole as long as the destination keeps a
// third of the room, the destination cut first.
struct TNameColumnShare {
    int Source = 0;
    int Destination = 0;
    bool operator==(const TNameColumnShare&) const = default;
};
TNameColumnShare ShareNameColumns(int room, int sourceName, int sourcePath, int destination);

// The warning a row carries when its file claims a longer length than its data holds (both in
// microseconds): the list, the preview and the progress go by what it holds.
std::string HeldLengthWarning(int64_t claimedUs, int64_t heldUs);

// The widths of the short columns (lengths, progress) out of `room`, the width the list leaves
// them once both names are whole: each its caption's or widest cell's width (Full) when there is
// room, else down to its cells' width (Cells) as far as needed, each giving up its spare width in
// proportion; never below its cells.
struct TShortColumn {
    int Full = 0;
    int Cells = 0;
};
std::vector<int> ShortColumnWidths(const std::vector<TShortColumn>& columns, int room);

// Paths dropped on the list: files as they are, each folder as the files directly inside it
// whose extension (without regard to case) is one of mediaExtensions (lower case, no dot),
// sorted by name. Hidden files and sub-folders are left out.
std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& paths,
                                            const std::vector<std::string>& mediaExtensions);

} // namespace kavlo
