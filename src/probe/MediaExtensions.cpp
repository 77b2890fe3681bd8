/*
 * Builds the list of extensions offered as media files from the demuxers the linked libraries
 * register. Each registered demuxer that declares extensions adds them unless its name is in the
 * text, subtitle and raw-data list. Then the extension lists of containers recognised by their
 * bytes are added, but only for demuxers that exist in this build. Every list passes through
 * AddList, and the result is sorted and made unique so that extensions shared by several demuxers
 * appear once.
 */
#include "probe/MediaExtensions.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/TextUtils.h"

namespace kavlo {

namespace {

// Demuxers of text, subtitles, tracker notes and raw byte dumps.
constexpr const char* kNotMedia[] = {
    "tty",      "mpl2",     "mpsub",   "subviewer1", "subviewer", "vplayer", "webvtt",  "sami",
    "realtext", "pjs",      "aqtitle", "stl",        "scc",       "mcc",     "jacosub", "vobsub",
    "sup",      "microdvd", "srt",     "ass",        "lrc",       "luodat",  "bit",     "bitpacked",
    "rawvideo", "v210",     "v210x",   "ingenient",  "nc",        "dcstr",   "3dostr",
};

// Demuxer must be the exact short name that av_find_input_format looks up; for the QuickTime
// family that is the whole comma-joined name, not one of its parts.
struct TContentProbed {
    const char* Demuxer;
    const char* Extensions;
};
// Containers the libraries recognise by their bytes, so their demuxers declare no extension.
constexpr TContentProbed kByContent[] = {
    {"mpeg", "mpg,mpeg,m2p,vob"},
    {"mpegts", "ts,mts,m2ts,tsv"},
    {"asf", "asf,wmv,wma"},
    {"wav", "wav"},
    {"aiff", "aif,aiff,aifc"},
    {"rm", "rm,rmvb,ra"},
    {"mpegvideo", "m1v,m2v"},
    {"w64", "w64"},
    {"caf", "caf"},
    {"mov,mp4,m4a,3gp,3g2,mj2", "qt"},
};

// Exact, case-sensitive comparison against every entry; a demuxer whose name differs only in case
// is not excluded.
bool IsNotMedia(const char* name) {
    return std::any_of(std::begin(kNotMedia), std::end(kNotMedia),
                       [name](const char* n) { return std::strcmp(n, name) == 0; });
}

// Empty items from ",," or a trailing comma are dropped, and " MPG " becomes "mpg", so the later
// sort and unique see one spelling per extension.
void AddList(const char* list, std::vector<std::string>& out) {
    for (const std::string& e : Split(list, ',')) {
        const std::string ext = ToLower(Trim(e));
        if (!ext.empty())
            out.push_back(ext);
    }
}

} // namespace

std::vector<std::string> MediaFileExtensions() {
    std::vector<std::string> out;
    void* it = nullptr;
    // The cursor starts null and the iteration ends when the call returns null.
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        if (f->extensions && !IsNotMedia(f->name))
            AddList(f->extensions, out);
    // An entry counts only when its demuxer was built in, so a build without "rm" offers no rm,
    // rmvb or ra.
    for (const auto& c : kByContent)
        if (av_find_input_format(c.Demuxer))
            AddList(c.Extensions, out);
    // Sorting comes first because std::unique only removes adjacent duplicates.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace kavlo
