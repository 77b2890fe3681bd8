/*
 * Stand-alone helpers for fitting streams into an output: a subtitle-kind check, a disposition
 * filter, counts of leading silence and still-picture frames, a DV muxer check and readers for
 * Matroska statistics tags. They share no state.
 */
#include "engine/StreamFit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
}

namespace kavlo {

bool SubtitleEncoderTakes(AVCodecID source, AVCodecID encoder) {
    const AVCodecDescriptor* from = avcodec_descriptor_get(source);
    const AVCodecDescriptor* to = avcodec_descriptor_get(encoder);
    if (!from || !to)
        return true;
    const bool fromBitmap = from->props & AV_CODEC_PROP_BITMAP_SUB;
    const bool fromText = from->props & AV_CODEC_PROP_TEXT_SUB;
    const bool toBitmap = to->props & AV_CODEC_PROP_BITMAP_SUB;
    const bool toText = to->props & AV_CODEC_PROP_TEXT_SUB;
    // Only a pure bitmap source into a pure text encoder, or the reverse, is refused. A descriptor
    // with both flags or with neither passes.
    if (fromBitmap && !fromText && toText && !toBitmap)
        return false;
    if (fromText && !fromBitmap && toBitmap && !toText)
        return false;
    return true;
}

int EncodedStreamDisposition(int sourceDisposition) {
    return sourceDisposition & ~(AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);
}

int64_t LeadingSilenceSamples(double firstSampleSeconds, int sampleRate) {
    if (!(firstSampleSeconds > 0) || sampleRate <= 0)
        return 0;
    // Rounded to the nearest sample: 0.5 s at 48000 Hz gives 24000.
    return std::llround(firstSampleSeconds * sampleRate);
}

int64_t StillPictureFrames(double untilSeconds, AVRational frameTime) {
    if (frameTime.num <= 0 || frameTime.den <= 0 || !(untilSeconds > 0))
        return 1;
    // A hair below whole frames: 2.0 s at 1/25 is 50 frames, not 51 from rounding noise.
    const double frames = std::ceil(untilSeconds / av_q2d(frameTime) - 1e-6);
    return frames < 1 ? 1 : static_cast<int64_t>(frames);
}

bool NeedsSoundBeforePicture(const char* muxerName) {
    return muxerName && std::strcmp(muxerName, "dv") == 0;
}

namespace {

const char* TagValue(const AVStream* st, const char* key) {
    // AV_DICT_IGNORE_SUFFIX matches by prefix, so a key such as DURATION-eng also answers.
    const AVDictionaryEntry* e = av_dict_get(st->metadata, key, nullptr, AV_DICT_IGNORE_SUFFIX);
    return e && e->value ? e->value : nullptr;
}

} // namespace

double TaggedDurationSeconds(const AVStream* st) {
    const char* value = TagValue(st, "DURATION");
    int64_t us = 0;
    // Read as a duration, so 00:01:02.500 gives 62500000 µs, which is 62.5 s.
    if (!value || av_parse_time(&us, value, 1) < 0 || us <= 0)
        return 0;
    return us / 1e6;
}

int64_t TaggedFrameCount(const AVStream* st) {
    const char* value = TagValue(st, "NUMBER_OF_FRAMES");
    if (!value)
        return 0;
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    // The whole value must be digits: "120" gives 120, while "12x" and "0" give 0.
    return end != value && *end == '\0' && n > 0 ? n : 0;
}

} // namespace kavlo
