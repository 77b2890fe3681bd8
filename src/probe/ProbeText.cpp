/*
 * Text helpers for the probe's report. They cover the rate suffixes of a stream line, metadata
 * blocks with readable keys, and signed seconds with six decimals.
 */
#include "probe/ProbeText.h"

#include "core/TextUtils.h"

#include <cmath>

extern "C" {
#include <libavutil/dict.h>
}

namespace kavlo {

// The value rounded to hundredths picks the form. 29.97 gives 2997, which leaves 97 after % 100,
// so ", 29.97 fps". 25 gives 2500, which is not a multiple of 100000, so ", 25 fps". 90000 gives
// 9000000, which is, so ", 90k tbn". The result starts with ", " so callers append it directly.
std::string FormatRate(double value, const std::string& unit) {
    long long hundredths = std::llround(value * 100);
    if (hundredths % 100)
        return Format(", %3.2f %s", value, unit.c_str());
    if (hundredths % (100 * 1000))
        return Format(", %1.0f %s", value, unit.c_str());
    return Format(", %1.0fk %s", value / 1000, unit.c_str());
}

// Maps four- and three-letter ID3 frame names to words with an exact, case-sensitive match; any
// other key comes back unchanged.
std::string MetadataDisplayKey(const std::string& key) {
    static const struct {
        const char* key;
        const char* shown;
    } table[] = {
        {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
        {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
        {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
        {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
        {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
        {"TSOT", "titlesort"}, {"TYER", "year"},
    };
    for (const auto& row : table)
        if (key == row.key)
            return row.shown;
    return key;
}

std::vector<std::string> MetadataBlock(const AVDictionary* metadata, const std::string& prefix) {
    std::vector<std::string> lines;
    int count = av_dict_count(metadata);
    // An empty dictionary gives no block at all, not even the heading.
    if (count == 0)
        return lines;
    // A dictionary holding only the language gives no block, since the language entry is skipped
    // below and the heading would stand alone.
    if (count == 1 && av_dict_get(metadata, "language", nullptr, 0))
        return lines;
    lines.push_back(prefix + "Metadata:");
    const AVDictionaryEntry* entry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the previous entry
    // continues from it, and null ends the loop.
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        if (SameText(entry->key, "language"))
            continue;
        // A value of several lines (descriptions, lyrics) keeps its later lines under the first
        // value instead of breaking the layout of the block.
        std::vector<std::string> parts = Split(entry->value ? entry->value : "", '\n');
        if (parts.empty())
            parts.emplace_back();
        // Strips the carriage return of CRLF line ends so it is not printed inside the line.
        for (auto& part : parts)
            if (!part.empty() && part.back() == '\r')
                part.pop_back();
        // Each line is the prefix, two spaces, the key padded to 16 columns, then the value;
        // continuation lines leave the key column blank.
        lines.push_back(Format("%s  %-16s: %s", prefix.c_str(), MetadataDisplayKey(entry->key).c_str(),
                               parts[0].c_str()));
        for (size_t i = 1; i < parts.size(); ++i)
            lines.push_back(Format("%s  %-16s: %s", prefix.c_str(), "", parts[i].c_str()));
    }
    return lines;
}

std::string FormatSecondsMicro(int64_t us) {
    // The sign is written once, in front: a negative start such as -0.5 s reads "-0.500000".
    const char* sign = us < 0 ? "-" : "";
    // Subtracting from 0ULL gives the magnitude even for the most negative int64_t, where plain
    // negation would overflow. -500000 gives sign "-" and mag 500000, so "-0.500000".
    const unsigned long long mag = us < 0 ? 0ULL - static_cast<unsigned long long>(us) : us;
    return Format("%s%llu.%.6llu", sign, mag / 1000000, mag % 1000000);
}

} // namespace kavlo
