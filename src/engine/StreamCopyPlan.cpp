/*
 * Decides whether one source stream is copied into the output container, re-encoded with an
 * encoder the container takes, or left out, and words the reason for the user. DecideStreamCopy
 * tries these in order. Tracks other than video, audio and subtitles, and streams without usable
 * parameters, are left out. Turned video going to a container that drops rotation is re-encoded, a
 * codec the container holds is copied, and anything else gets a replacement encoder or is left
 * out. ContainerHoldsCodec answers from a fixed list for the MP4 family and from libavformat
 * otherwise. ReplacementEncoder tries a preference list and then the container's default codec.
 */
#include "engine/StreamCopyPlan.h"

#include "core/TextUtils.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

bool Named(const AVOutputFormat* container, const char* name) {
    // A null container or name matches nothing.
    return container && container->name && std::strcmp(container->name, name) == 0;
}

bool IsMp4Family(const AVOutputFormat* container) {
    return Named(container, "mp4") || Named(container, "ipod") || Named(container, "psp");
}

// What the container's own name is to the user: "MP4", "MOV", "MATROSKA".
std::string ContainerText(const AVOutputFormat* container) {
    if (!container || !container->name)
        return "the output";
    if (Named(container, "mov"))
        return "MOV";
    if (IsMp4Family(container))
        return "MP4";
    std::string name = container->name;
    // Keeps what comes before the first comma and upper-cases it, so a name "a,b" reads "A".
    name = name.substr(0, name.find(','));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

const char* KindText(AVMediaType type) {
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return "video";
    case AVMEDIA_TYPE_AUDIO:
        return "audio";
    case AVMEDIA_TYPE_SUBTITLE:
        return "subtitle";
    default:
        return "data";
    }
}

bool HasParameters(const AVCodecParameters* par) {
    // Video needs a positive size, and audio a positive rate and channel count. Any other type
    // counts as having parameters once it has a codec id.
    if (par->codec_id == AV_CODEC_ID_NONE)
        return false;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        return par->width > 0 && par->height > 0;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO)
        return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
    return true;
}

// The first installed encoder of the names whose codec the container holds.
const AVCodec* FirstUsableEncoder(const AVOutputFormat* container, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const AVCodec* c = avcodec_find_encoder_by_name(name);
        // Names are tried in the order given, so earlier ones are preferred. Encoders marked
        // experimental are passed over, since libavcodec opens them only under experimental
        // compliance.
        if (c && !(c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && ContainerHoldsCodec(container, c->id))
            return c;
    }
    return nullptr;
}

const AVCodec* DefaultEncoder(const AVOutputFormat* container, AVMediaType type) {
    // The muxer's own default codec for the type. The subtitle default answers for any type that
    // is not video or audio.
    const AVCodecID id = type == AVMEDIA_TYPE_VIDEO   ? container->video_codec
                         : type == AVMEDIA_TYPE_AUDIO ? container->audio_codec
                                                      : container->subtitle_codec;
    const AVCodec* c = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    return c && !(c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) ? c : nullptr;
}

// The encoder a stream that cannot be copied is made with; null when none fits.
const AVCodec* ReplacementEncoder(const AVCodecParameters* par, const AVOutputFormat* container) {
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        if (const AVCodec* c = FirstUsableEncoder(container, {"libx264", "mpeg4"}))
            return c;
        return DefaultEncoder(container, AVMEDIA_TYPE_VIDEO);
    case AVMEDIA_TYPE_AUDIO:
        if (const AVCodec* c = FirstUsableEncoder(container, {"aac", "libmp3lame", "ac3"}))
            return c;
        return DefaultEncoder(container, AVMEDIA_TYPE_AUDIO);
    case AVMEDIA_TYPE_SUBTITLE: {
        // Pictures cannot be turned into text nor text into pictures.
        const AVCodecDescriptor* from = avcodec_descriptor_get(par->codec_id);
        // Only a text source can be re-encoded. A source whose descriptor lacks the text flag gets
        // null and is left out.
        if (!from || !(from->props & AV_CODEC_PROP_TEXT_SUB))
            return nullptr;
        const AVCodec* c = FirstUsableEncoder(container, {"mov_text", "subrip", "ass", "webvtt"});
        const AVCodecDescriptor* to = c ? avcodec_descriptor_get(c->id) : nullptr;
        // Checked again on the chosen encoder's descriptor, so only a text encoder is ever
        // returned.
        return to && (to->props & AV_CODEC_PROP_TEXT_SUB) ? c : nullptr;
    }
    default:
        return nullptr;
    }
}

std::string ReencodeText(const char* kind, const AVCodec* encoder) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(encoder->id);
    std::string name = d && d->name ? d->name : encoder->name;
    // H.264 and AAC get their usual names instead of the descriptor's short name, as in "video
    // re-encoded to H.264".
    if (encoder->id == AV_CODEC_ID_H264)
        name = "H.264";
    else if (encoder->id == AV_CODEC_ID_AAC)
        name = "AAC";
    return Format("%s re-encoded to %s", kind, name.c_str());
}

} // namespace

bool ContainerHoldsCodec(const AVOutputFormat* container, int codecId) {
    if (!container || codecId == AV_CODEC_ID_NONE)
        return false;
    const auto id = static_cast<AVCodecID>(codecId);
    // For mp4, ipod and psp only the listed codecs count, whatever libavformat would answer.
    if (IsMp4Family(container)) {
        static const AVCodecID mp4[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_AV1,
                                        AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, AV_CODEC_ID_ALAC,
                                        AV_CODEC_ID_MP3,  AV_CODEC_ID_AC3,  AV_CODEC_ID_EAC3,
                                        AV_CODEC_ID_OPUS, AV_CODEC_ID_FLAC, AV_CODEC_ID_MOV_TEXT};
        return std::find(std::begin(mp4), std::end(mp4), id) != std::end(mp4);
    }
    // The QuickTime muxer has tags for these but refuses them outside MP4.
    if (Named(container, "mov") && (id == AV_CODEC_ID_OPUS || id == AV_CODEC_ID_FLAC ||
                                    id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1))
        return false;
    // avformat_query_codec returns 1 only when the muxer declares the codec. 0 and a negative
    // "cannot tell" both count as not held.
    return avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL) == 1;
}

bool ContainerKeepsRotation(const AVOutputFormat* container) {
    // Judged by muxer name alone; every other container, null included, is taken to keep rotation.
    return !(Named(container, "matroska") || Named(container, "webm"));
}

TCopyDecision DecideStreamCopy(const AVCodecParameters* par, const AVOutputFormat* container, bool turned) {
    TCopyDecision d;
    const AVMediaType type = par->codec_type;
    const char* kind = KindText(type);
    const std::string where = ContainerText(container);
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) {
        // The tmcd tag changes only the wording; the track is left out like any other data track.
        const bool timecode = par->codec_tag == MKTAG('t', 'm', 'c', 'd');
        d.Reason = Format("%s track left out: only pictures, sound and subtitles are carried over",
                          timecode ? "timecode" : kind);
        return d;
    }
    if (!HasParameters(par)) {
        d.Reason = Format("%s stream left out: the file gives no codec parameters for it", kind);
        return d;
    }
    const char* codec = avcodec_get_name(par->codec_id);
    // Checked before the copy test, so turned video is re-encoded even when the container holds
    // its codec. When no replacement encoder exists, the check falls through and the stream may
    // still be copied.
    if (turned && type == AVMEDIA_TYPE_VIDEO && !ContainerKeepsRotation(container)) {
        if (const AVCodec* encoder = ReplacementEncoder(par, container)) {
            d.Action = TCopyAction::Reencode;
            d.Encoder = encoder->name;
            d.Reason = Format("%s upright: %s cannot hold the picture's rotation", ReencodeText(kind, encoder).c_str(),
                              where.c_str());
            return d;
        }
    }
    if (ContainerHoldsCodec(container, par->codec_id)) {
        d.Action = TCopyAction::Copy;
        // Apple's players read HEVC only under the tag that keeps the parameter sets in the header.
        if (par->codec_id == AV_CODEC_ID_HEVC && (IsMp4Family(container) || Named(container, "mov")))
            d.Tag = MKTAG('h', 'v', 'c', '1');
        return d;
    }
    const AVCodec* encoder = ReplacementEncoder(par, container);
    if (!encoder) {
        d.Reason = Format("%s stream (%s) left out: %s cannot hold it and nothing it holds can be made of it",
                          kind, codec, where.c_str());
        return d;
    }
    d.Action = TCopyAction::Reencode;
    d.Encoder = encoder->name;
    // Example: VP9 into MP4, with libx264 installed and usable, gives "video re-encoded to H.264:
    // MP4 cannot hold vp9".
    d.Reason = Format("%s: %s cannot hold %s", ReencodeText(kind, encoder).c_str(), where.c_str(), codec);
    return d;
}

} // namespace kavlo
