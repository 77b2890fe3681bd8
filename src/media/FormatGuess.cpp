/*
 * Second-guesses a weak demuxer guess by opening the file again with the demuxer its extension
 * names. That demuxer is kept only if it finds a stream with real parameters. The trial context is
 * opened and closed here, and the caller's context is only read.
 */
#include "media/FormatGuess.h"

#include "media/CodecLock.h"
#include "media/FFUtils.h"

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// A guess stronger than the extension's alone came from the file's own signature.
constexpr int kWeakGuess = AVPROBE_SCORE_EXTENSION + 1;

// Counts a stream only if its codec is known and it is audio with a positive sample rate or video
// with a positive width; no other stream type counts.
bool HasKnownStream(const AVFormatContext* ic) {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE)
            continue;
        if ((par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) ||
            (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0))
            return true;
    }
    return false;
}

const AVInputFormat* FormatOfExtension(const std::string& fileName) {
    // The last dot or slash: for "dir.v/clip" the search stops at the slash, so a dot in a folder
    // name is not read as an extension.
    const size_t dot = fileName.find_last_of("./");
    if (dot == std::string::npos || fileName[dot] != '.')
        return nullptr;
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        if (f->extensions && av_match_ext(fileName.c_str(), f->extensions))
            return f;
    return nullptr;
}

} // namespace

const AVInputFormat* BetterFormatByExtension(const std::string& fileName, const AVFormatContext* opened) {
    // A probe score above AVPROBE_SCORE_EXTENSION + 1 means the signature decided, and that guess
    // is left alone.
    if (!opened || !opened->iformat || opened->probe_score > kWeakGuess)
        return nullptr;
    const AVInputFormat* named = FormatOfExtension(fileName);
    if (!named || named == opened->iformat)
        return nullptr;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, FileNameToURL(fileName).c_str(), named, nullptr) < 0)
        return nullptr;
    int ret;
    {
        // Held only around avformat_find_stream_info, which opens decoders.
        std::lock_guard<std::mutex> lock(CodecLock());
        ret = avformat_find_stream_info(ic, nullptr);
    }
    const bool clean = ret >= 0 && HasKnownStream(ic);
    avformat_close_input(&ic);
    return clean ? named : nullptr;
}

} // namespace kavlo
