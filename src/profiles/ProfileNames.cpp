/*
 * Holds the fixed catalogue of conversion profiles: numbered categories, each with a caption and
 * an ordered list of names. From it come a profile's code (category number × 100 + position), the
 * name for a code, every code in catalogue order and the format-file section of a code.
 * CorrectedProfileName rewrites known misspellings in stored names, and LegacyFormatNames is a
 * separate flat list of names without codes. ProfileNames is a grid that StoreCategory fills
 * category by category, Name reads and Clear empties. Both tables are built once, on first use,
 * and handed out by reference.
 */
#include "profiles/ProfileNames.h"

#include "core/Settings.h"

namespace kavlo {

// A name's code comes from its category Number and its place in the list. Moving whole categories
// changes only the display order, but inserting or removing a name inside a category shifts the
// codes of every name after it. A category must hold fewer than 100 names, or the hundredth would
// get the code of the next category's first slot. A Number must occur only once, as lookups stop
// at the first match.
const std::vector<TCatalogueCategory>& CatalogueCategories() {
    // Captions and names are shown to the user exactly as written here; saved settings
    // ("FormatName") match on the text, read through CorrectedProfileName.
    // Today's formats come first; the devices of earlier years keep their numbers (and so their
    // codes) below them.
    static const std::vector<TCatalogueCategory> categories = {
        {29,
         "General - H.264 (MP4)",
         {
             "H.264 480p Fast (*.mp4)",
             "H.264 480p High Quality (*.mp4)",
             "H.264 720p Fast (*.mp4)",
             "H.264 720p High Quality (*.mp4)",
             "H.264 1080p Fast (*.mp4)",
             "H.264 1080p High Quality (*.mp4)",
             "H.264 2160p Fast (*.mp4)",
             "H.264 2160p High Quality (*.mp4)",
         }},
        {30,
         "General - HEVC (MP4)",
         {
             "HEVC 480p Fast (*.mp4)",
             "HEVC 480p High Quality (*.mp4)",
             "HEVC 720p Fast (*.mp4)",
             "HEVC 720p High Quality (*.mp4)",
             "HEVC 1080p Fast (*.mp4)",
             "HEVC 1080p High Quality (*.mp4)",
             "HEVC 2160p Fast (*.mp4)",
             "HEVC 2160p High Quality (*.mp4)",
         }},
        {31,
         "General - AV1 (MP4)",
         {
             "AV1 480p Fast (*.mp4)",
             "AV1 480p High Quality (*.mp4)",
             "AV1 720p Fast (*.mp4)",
             "AV1 720p High Quality (*.mp4)",
             "AV1 1080p Fast (*.mp4)",
             "AV1 1080p High Quality (*.mp4)",
             "AV1 2160p Fast (*.mp4)",
             "AV1 2160p High Quality (*.mp4)",
         }},
        {32,
         "Web and sharing",
         {
             "Web upload H.264 1080p (*.mp4)",
             "Web upload H.264 2160p (*.mp4)",
             "VP9 WebM for web pages 1080p (*.webm)",
             "AV1 WebM for web pages 1080p (*.webm)",
             "Animated GIF for sharing (*.gif)",
         }},
        {34,
         "Phones, tablets and TVs of today",
         {
             "iPhone and iPad H.264 1080p (*.mp4)",
             "iPhone and iPad HEVC 4K (*.mp4)",
             "Android phone H.264 1080p (*.mp4)",
             "Android phone HEVC 1080p (*.mp4)",
             "Apple TV 4K HEVC (*.mp4)",
             "Chromecast with Google TV 4K (*.mp4)",
             "Roku 4K (*.mp4)",
             "PlayStation 5 (*.mp4)",
             "Xbox Series X and S (*.mp4)",
             "Smart TV H.264 1080p (*.mp4)",
             "Smart TV HEVC 4K (*.mp4)",
         }},
        {33,
         "Production (editing)",
         {
             "ProRes 422 (*.mov)",
             "ProRes 422 HQ (*.mov)",
         }},
        {0,
         "Apple iPod",
         {
             "iPod Video MPEG-4 (*.mp4)",
             "iPod Video H.264 (*.mp4)",
             "iPod MPEG-4 Excellent (320 x 240)(*.mp4)",
             "iPod MPEG-4 Normal (320 x 240)(*.mp4)",
             "iPod MPEG-4 Mini (320 x 240)(*.mp4)",
             "iPod Touch MPEG-4 Excellent (*.mp4)",
             "iPod Touch MPEG-4 (480 x 320) (*.mp4)",
             "iPod Touch MPEG-4 (320 x 240) (*.mp4)",
             "iPod Touch MPEG-4 Wide Screen (*.mp4)",
         }},
        {1,
         "Apple iPhone",
         {
             "iPhone MPEG-4 Extra Video (*.mp4)",
             "iPhone MPEG-4 Wide Screen (*.mp4)",
             "iPhone MPEG-4 Movie (*.mp4)",
             "iPhone Movie for 480p TV Out (*.mp4)",
             "iPhone Movie for 576p TV Out (*.mp4)",
         }},
        {2,
         "Apple TV",
         {
             "Apple TV (640 x 480) MPEG-4 Excellent (*.mp4)",
             "Apple TV (640 x 480) MPEG-4 Normal (*.mp4)",
             "Apple TV (640 x 480) MPEG-4 Mini (*.mp4)",
             "Apple H.264 (320 x 240) (*.mp4)",
             "Apple H.264 480P (640 x 480) (*.mp4)",
             "Apple H.264 720p (1280 x 720) (*.mp4)",
         }},
        {3,
         "GPhone",
         {
             "GPhone MPEG-4 Movie (*.mp4)",
         }},
        {4,
         "Sony PSP",
         {
             "PSP MPEG-4 Excellent Quality (*.mp4)",
             "PSP MPEG-4 Normal Quality (*.mp4)",
             "PSP MPEG-4 Mini Size (*.mp4)",
             "PSP H.264/AVC Video (*.mp4)",
             "PSP Video (480P) (*.mp4)",
         }},
        {5,
         "Sony PS3",
         {
             "PS3 MPEG-4 Video (480P) (*.mp4)",
             "PS3 MPEG-4 Video (480P) Excellent (*.mp4)",
             "PS3 MPEG-4 Video (720P) (*.mp4)",
             "PS3 MPEG-4 Video (1080P) (*.mp4)",
         }},
        {6,
         "Microsoft Zune",
         {
             "Microsoft Zune MPEG-4 Video (*.mp4)",
             "Microsoft Zune MPEG-4 AVC Video (*.mp4)",
             "Microsoft Zune Windows Media Video (*.wmv)",
         }},
        {7,
         "Sony Walkman",
         {
             "Sony Walkman MPEG-4 Video (*.mp4)",
             "Sony Walkman AVC Video (*.mp4)",
             "Sony Walkman WMV Video (*.wmv)",
         }},
        {8,
         "Archos",
         {
             "Archos H.264 Video (*.mp4)",
             "Archos MPEG4 Video (*.mp4)",
             "Archos 105 Video (*.wmv)",
             "Archos 404/405 Video (*.avi)",
             "Archos 504/604 Video (*.avi)",
             "Archos 605/705/TV+ Video (*.avi)",
             "Archos AV500/700 Video (*.avi)",
         }},
        {9,
         "Creative Zen",
         {
             "Creative Zen H.264 Video (*.mp4)",
             "Creative Zen MPEG4 Video (*.mp4)",
             "Creative Zen Xvid Video (*.avi)",
             "Creative Zen X-Fi Video (*.avi)",
             "Creative Zen Vison Video (*.avi)",
             "Creative Zen Vison M Video (*.avi)",
             "Creative Zen Vison W Video (*.avi)",
         }},
        {10,
         "iRiver",
         {
             "iRiver H.264 Video (*.mp4)",
             "iRiver MPEG4 Video (*.mp4)",
             "iRiver WMV Video (*.wmv)",
             "iRiver Xvid Video (*.avi)",
             "iRiver E10 Video (*.avi)",
             "iRiver U10/Clix Video (*.avi)",
             "iRiver B20/X20/Clix 2/E100/Lplayer Video (*.avi)",
             "iRiver Spinn/D28/DICPLE D30 Video (*.avi)",
             "iRiver P10/P20 Video (*.avi)",
             "iRiver PMP-120/140/IMP-1000/1100 Video (*.avi)",
         }},
        {11,
         "Sandisk Sansa",
         {
             "Sandisk Sansa AVI Video (*.avi)",
             "Sandisk Sansa WMV Video (*.wmv)",
             "Sandisk Sansa MPEG-4 Video (*.mp4)",
         }},
        {12,
         "Microsoft xbox 360",
         {
             "Microsoft Xbox WMV Video (*.wmv)",
             "Microsoft Xbox AVI Video (*.avi)",
             "Microsoft Xbox MPEG-4 Video (*.mp4)",
         }},
        {13,
         "Nintendo Wii",
         {
             "Nintendo Wii AVI Video (*.avi)",
             "Nintendo Wii MOV Video (*.mov)",
         }},
        {14,
         "Mobile Phone",
         {
             "Mobile Phone 3GP h263 Video(*.3gp)",
             "Mobile Phone 3GP MPEG-4 Video(*.3gp)",
             "Mobile Phone 3GP2 h263 Video(*.3gp)",
             "Mobile Phone 3GP2 MPEG-4 Video(*.3gp)",
             "Mobile Phone MPEG-4 Video(*.mp4)",
             "Nokia N Series MPEG-4 Video(*.mp4)",
         }},
        {15,
         "BlackBerry",
         {
             "BlackBerry MPEG-4 Video(*.mp4)",
         }},
        {16,
         "Nokia",
         {
             "Nokia N Series MPEG-4 Video (*.mp4)",
         }},
        {17,
         "Windows Mobile",
         {
             "Dell Axim 51 Video (*.wmv)",
             "Dell Axim 51V Video (*.wmv)",
             "HP iPAQ hw6500 Series Video (*.wmv)",
             "HP iPAQ hx2000/rx3000/rx1900 Series Video (*.wmv)",
             "HP iPAQ hx4700 Series Video (*.wmv)",
             "Palm Treo Series Video (*.wmv)",
             "HTC Touch Diamond Video (*.wmv)",
             "General Pocket PC Video (*.wmv)",
         }},
        {18,
         "Quick Time Video - MOV",
         {
             "MOV - Quick Time Video (*.mov)",
         }},
        {19,
         "Flash Video",
         {
             "Flash Video Format (*.flv)",
             "Flash SWF Format (*.swf)",
         }},
        {20,
         "Toshiba Gigabeat",
         {
             "Toshiba Gigabeat WMV Movie (*.wmv)",
         }},
        {21,
         "HD Video",
         {
             "HD AVI Video (*.avi)",
             "HD Divx Video (*.avi)",
             "HD H.264/MPEG-4 AVC Video (*.mp4)",
             "HD MOV Video (*.mov)",
             "HD WMV Video (*.wmv)",
             "HD MPEG-4 Video (*.mp4)",
             "HD Xvid Video (*.avi)",
             "HD MPEG2-PS Video (*.mpg)",
             "HD MPEG2-TS Video (*.ts)",
         }},
        {22,
         "DVD Video",
         {
             "DVD - NTSC MPEG-2 Movie (*.mpg)",
             "DVD - PAL MPEG-2 Movie (*.mpg)",
         }},
        {23,
         "SVCD Video",
         {
             "SVCD - NTSC MPEG-2 Movie (*.mpg)",
             "SVCD - PAL MPEG-2 Movie (*.mpg)",
         }},
        {24,
         "VCD Video",
         {
             "VCD - NTSC MPEG-1 Movie (*.mpg)",
             "VCD - PAL MPEG-1 Movie (*.mpg)",
         }},
        {25,
         "Matroska Video - MKV",
         {
             "MKV - Matroska Video (*.mkv)",
         }},
        {26,
         "General Video formats",
         {
             "MPEG-1 Video (*.mpg)",
             "MPEG-2 Video (*.mpg)",
             "MPEG-4 Video (*.mp4)",
             "H.264/MPEG-4 AVC Video (*.mp4)",
             "AVI Video (*.avi)",
             "WMV Video (*.wmv)",
             "Divx Video (*.avi)",
             "Xvid Video (*.avi)",
             "DV - NTSC -Digital Video Format (*.dv)",
             "DV - PAL -Digital Video Format (*.dv)",
         }},
        {27,
         "General Audio formats",
         {
             "MP3 MPEG Layer-3 Audio (*.mp3)",
             "AAC Advanced Audio Codec (*.aac)",
             "M4A MPEG-4 Audio (*.m4a)",
             "WMA - Windows Media Audio (*.wma)",
             "WAV - Waveform Audio (*.wav)",
             "OGG Vorbis Audio Codec (*.ogg)",
             "AC-3 Audio Codec (*.ac3)",
         }},
        {28,
         "Keep original quality (no re-encoding)",
         {
             "MP4 - Same as source (*.mp4)",
             "MOV - Same as source (*.mov)",
             "MKV - Same as source (*.mkv)",
         }},
    };
    // A function-local static, initialised once (and thread-safely) on the first call, so the
    // returned reference and pointers into it stay valid for the whole run.
    return categories;
}

// A flat list with no category numbers. Some names contain misspellings that CorrectedProfileName
// replaces ("MPEG-1 Moive (*.mpg)" becomes "MPEG-1 Movie (*.mpg)"). That function leaves spacing
// as it is, such as the double space in "iPod Video H.264  (*.mp4)".
const std::vector<std::string>& LegacyFormatNames() {
    static const std::vector<std::string> names = {
        "iPod Video MPEG-4 (*.mp4)",
        "iPod Video H.264  (*.mp4)",
        "iPod (320 x 240) MPEG-4 Excellent (*.mp4)",
        "iPod (320 x 240) MPEG-4 Normal (*.mp4)",
        "iPod (320 x 240) MPEG-4 Mini (*.mp4)",
        "Apple TV MPEG-4 High 480P (640 x 480) (*.mp4)",
        "Apple TV MPEG-4 Low  480P (640 x 480) (*.mp4)",
        "Apple TV MPEG-4 Normal 480P (640 x 480) (*.mp4)",
        "iPod Touch MPEG-4 Excellent (*.mp4)",
        "iPod Touch MPEG-4 (480 x 320) (*.mp4)",
        "iPod Touch MPEG-4 (320 x 240) (*.mp4)",
        "iPod Touch MPEG-4 Wide Screen (*.mp4)",
        "iPhone MPEG-4 Extra Video (*.mp4)",
        "iPhone MPEG-4 Wide Screen (*.mp4)",
        "Apple H.264 (320 x 240) (*.mp4)",
        "Apple H.264 480P (640 x 480)  (*.mp4)",
        "Apple H.264 720p (1280 x 720) (*.mp4)",
        "AVI Audio-Video Interleaved (*.avi)",
        "DivX Movie (*.avi)",
        "Xvid Movie (*.avi)",
        "iRiver PMP Video (*.avi)",
        "Creative Zen Player Video (*.avi)",
        "Archos Player Video (*.avi)",
        "PS3 MPEG-4 Video (480P)(*.mp4)",
        "PS3 MPEG-4 Video (480P) Excellent(*.mp4)",
        "PS3 MPEG-4 Video (720P)(*.mp4)",
        "PS3 MPEG-4 Video (1080P)(*.mp4)",
        "PSP MPEG-4 Excellent Quality(*.mp4)",
        "PSP MPEG-4 Normal Quality(*.mp4)",
        "PSP MPEG-4 Mini Size(*.mp4)",
        "PSP H.264/AVC Video (*.mp4)",
        "PSP Video (480P)(*.mp4)",
        "3GPP  -h263 - 3rd Generation Partnership Project (*.3gp)",
        "3GPP  -mpeg4- 3rd Generation Partnership Project (*.3gp)",
        "3GPP2 -h263 - 3rd Generation Partnership Project2 (*.3g2)",
        "3GPP2 -mpeg4- 3rd Generation Partnership Project2 (*.3g2)",
        "MOV - QuickTime (*.mov)",
        "MPEG-1 Moive (*.mpg)",
        "ZUNE - MPEG-4 Video (*.mp4)",
        "ZUNE - MPEG-4 AVC Video (*.mp4)",
        "ZUNE - Windows Media Video (*.wmv)",
        "M4V MPEG-4 Video (No Audio Track)(*.m4v)",
        "MP4 MPEG-4 Video (*.mp4)",
        "MPEG-2 Moive (*.mpg)",
        "MKV - Matroska Video Format(*.mkv)",
        "DVD - NTSC MPEG-2 Video (*.mpg)",
        "DVD - PAL MPEG-2 Video (*.mpg)",
        "VCD - NTSC MPEG-1 Video (*.mpg)",
        "VCD - PAL MPEG-1 Video (*.mpg)",
        "SVCD - NTSC MPEG-2 Video (*.mpg)",
        "SVCD - PAL MPEG-2 Video (*.mpg)",
        "M4A MPEG-4 Audio (*.m4a)",
        "MP3 MPEG Layer-3 Audio (*.mp3)",
        "AAC Advenced Audio Codec (*.aac)",
        "WMA - Windows Meida Audio (*.wma)",
        "OGG Vorbis Audio Codec (*.ogg)",
    };
    // Same static lifetime as the catalogue: one vector for the whole run.
    return names;
}
std::string CatalogueProfileName(int code) {
    // Negative codes are refused here because / and % truncate toward zero, so -5 would read as
    // category 0, slot -5.
    if (code < 0)
        return {};
    // Example: 2103 is category 21, slot 3, "HD MOV Video (*.mov)"; 3401 is "iPhone and iPad HEVC
    // 4K (*.mp4)"; 5 is category 0, slot 5, "iPod Touch MPEG-4 Excellent (*.mp4)".
    const int number = code / 100, slot = code % 100;
    // The first category with that number decides. A slot past its list, such as 2908 in the
    // eight-name H.264 category, gives an empty name, and a number no category has gives an empty
    // name after the whole scan.
    for (const TCatalogueCategory& c : CatalogueCategories())
        if (c.Number == number)
            return slot < static_cast<int>(c.Profiles.size()) ? c.Profiles[static_cast<size_t>(slot)] : std::string();
    return {};
}

// Every code that CatalogueProfileName resolves, in catalogue order rather than numeric order:
// 2900 to 2907 first, the 3400s before 3300 and 3301, then categories 0 to 28. Passing any of
// these codes to CatalogueProfileName gives the name at that position.
std::vector<int> AllProfileCodes() {
    std::vector<int> codes;
    for (const auto& c : CatalogueCategories())
        for (size_t slot = 0; slot < c.Profiles.size(); ++slot)
            codes.push_back(c.Number * 100 + static_cast<int>(slot));
    return codes;
}

// Fixes are applied in table order, each to every case-sensitive occurrence anywhere in the text.
// "MPEG-2 Moive (*.mpg)" becomes "MPEG-2 Movie (*.mpg)", and "AAC Advenced Audio Codec (*.aac)"
// becomes "AAC Advanced Audio Codec (*.aac)". A name with none of them comes back as an equal
// copy, and an empty name stays empty.
std::string CorrectedProfileName(const std::string& name) {
    // Earlier releases showed (and so stored) these misspellings; each is a whole word that no
    // correct name contains.
    static const std::pair<const char*, const char*> kFixes[] = {
        {"Moive", "Movie"}, {"Advenced", "Advanced"}, {"Meida", "Media"}, {"formates", "formats"},
        {"Nitendeo", "Nintendo"}};
    std::string out = name;
    for (const auto& [wrong, right] : kFixes) {
        const std::string w = wrong;
        // The search resumes one character past the start of the last replacement, so it always
        // moves forward. No replacement contains its own misspelling, so a fixed word is not
        // matched again. "formates" to "formats" shortens the text by one, and find reads the
        // current, shortened string.
        for (size_t at = out.find(w); at != std::string::npos; at = out.find(w, at + 1))
            out.replace(at, w.size(), right);
    }
    return out;
}

std::string FormatSectionName(int code) {
    // std::to_string writes the plain decimal code with no padding: code 5 of category 0 gives the
    // prefix followed by "5", and 2905 gives the prefix followed by "2905".
    return FormatSectionName(std::to_string(code));
}

std::string FormatSectionName(const std::string& code) {
    // The text is appended as given, so a code held as text must be in the same unpadded form to
    // reach the same section: "0005" names a different section than 5.
    return settings::kFormatInfoPrefix + code;
}

void ProfileNames::Clear() {
    // Empties every cell but keeps the grid's size, so Name still answers every in-range pair,
    // with an empty string.
    for (auto& row : names_)
        for (auto& name : row)
            name.clear();
}

void ProfileNames::StoreCategory(const TCatalogueCategory& category) {
    // A category number outside 0 to kSize - 1 is ignored without notice, so that category's names
    // never reach the grid.
    if (category.Number < 0 || category.Number >= kSize)
        return;
    auto& row = names_[static_cast<size_t>(category.Number)];
    // Copies position by position and stops at the shorter of the list and the row. Names beyond
    // the row are dropped. Cells past the end of the list keep whatever they held, so a grid
    // reused without Clear can still show names stored earlier.
    for (size_t slot = 0; slot < category.Profiles.size() && slot < row.size(); ++slot)
        row[slot] = category.Profiles[slot];
}

const std::string& ProfileNames::Name(int category, int slot) const {
    // A function-local static, so the reference returned for an out-of-range pair stays valid
    // after the call.
    static const std::string empty;
    // Negative indices, and indices at or beyond kSize on either axis, give the empty string
    // rather than reading outside the grid.
    if (category < 0 || category >= kSize || slot < 0 || slot >= kSize)
        return empty;
    // A cell never stored, or emptied by Clear, is a default or cleared std::string and so also
    // reads as empty.
    return names_[static_cast<size_t>(category)][static_cast<size_t>(slot)];
}

} // namespace kavlo
