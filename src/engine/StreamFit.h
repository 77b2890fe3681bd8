#pragma once
// Rules for streams that an output cannot take exactly as the input holds them: cover pictures,
// subtitles of the wrong kind for the encoder, audio that starts after the picture.
#include <cstdint>

struct AVStream;

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

namespace kavlo {

// False when the subtitle encoder cannot be fed what the source decoder gives: pictures into an
// encoder that writes text, or text into one that draws pictures. Unknown kinds are let through.
bool SubtitleEncoderTakes(AVCodecID source, AVCodecID encoder);

// The disposition an encoded stream keeps: an attached cover picture re-encoded into a moving
// picture stream is no longer an attached picture nor a thumbnail, and muxers refuse it as one.
int EncodedStreamDisposition(int sourceDisposition);

// Samples of silence to put in front of an output's first audio sample, which starts
// firstSampleSeconds after the output's start (nothing when it starts on time or earlier).
int64_t LeadingSilenceSamples(double firstSampleSeconds, int sampleRate);

// Frames a still picture must have so that the video lasts until `untilSeconds`, one frame every
// `frameTime` seconds; the whole clip always keeps the picture at least once.
int64_t StillPictureFrames(double untilSeconds, AVRational frameTime);

// True for muxers that build each output frame from one picture and that frame's share of sound
// as packets arrive (DV): they fail when a picture comes before the sound of the previous one is
// complete, and they write no timestamps, so pictures can be queued a frame late.
bool NeedsSoundBeforePicture(const char* muxerName);

// The track statistics Matroska muxers write as tags ("DURATION", "NUMBER_OF_FRAMES", possibly
// with a language suffix): seconds and frames, 0 when the tag is missing or unreadable.
double TaggedDurationSeconds(const AVStream* st);
int64_t TaggedFrameCount(const AVStream* st);

} // namespace kavlo
