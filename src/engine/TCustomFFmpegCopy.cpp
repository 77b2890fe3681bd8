// The task's stream copy planning: what "copy" means for each kind of stream once the output's
// container is known.
#include "engine/TCustomFFmpeg.h"

#include "engine/StreamCopyPlan.h"
#include "core/TextUtils.h"
#include "media/DisplayOrientation.h"
#include "media/TFFLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// The stream of the kind the transcoder will most likely map: the libraries' best one of the
// first input that has the kind.
const AVStream* LikelySource(const std::vector<TInputFile>& inputs, AVMediaType type) {
    // Inputs are scanned in order and those without a context are skipped; the first input with a
    // best stream of the type wins.
    for (const TInputFile& in : inputs) {
        if (!in.Context)
            continue;
        // With no wanted or related stream (-1, -1), the library chooses by its own ranking and
        // returns a negative value when none exists.
        const int best = av_find_best_stream(in.Context, type, -1, -1, nullptr, 0);
        if (best >= 0)
            return in.Context->streams[best];
    }
    return nullptr;
}

} // namespace

void TCustomFFmpeg::PlanStreamCopies(AVFormatContext* oc, TStreamKinds& use) {
    struct TKind {
        AVMediaType type;
        bool& used;
        bool& copy;
        std::string& encoder;
        uint32_t* tag;
    };
    // Each row refers to the kind's fields in use and opt, so the decisions below change the
    // caller's values in place.
    TKind kinds[] = {
        {AVMEDIA_TYPE_VIDEO, use.video, opt.videoStreamCopy, opt.videoCodecName, &opt.videoCodecTag},
        {AVMEDIA_TYPE_AUDIO, use.audio, opt.audioStreamCopy, opt.audioCodecName, &opt.audioCodecTag},
        {AVMEDIA_TYPE_SUBTITLE, use.subtitle, opt.subtitleStreamCopy, opt.subtitleCodecName, &opt.subtitleCodecTag},
    };
    // Read before the loop clears copy flags, so the data notes depend on what was asked, not on
    // what remains.
    const bool anyCopy = opt.videoStreamCopy || opt.audioStreamCopy || opt.subtitleStreamCopy;
    for (TKind& k : kinds) {
        if (!k.used || !k.copy)
            continue;
        const AVStream* source = LikelySource(inputFiles, k.type);
        // With no source of the kind, the copy request is left as it is.
        if (!source)
            continue;
        // Set even when the decision below re-encodes or leaves the audio out; AddOtherAudioTracks
        // reads and clears it.
        if (k.type == AVMEDIA_TYPE_AUDIO)
            copyAllAudio_ = true;
        const bool turned = k.type == AVMEDIA_TYPE_VIDEO && !StreamOrientation(source).IsUpright();
        const TCopyDecision d = DecideStreamCopy(source->codecpar, oc->oformat, turned);
        switch (d.Action) {
        case TCopyAction::Copy:
            // A tag the user set is kept; the decision's tag fills it only when it is zero.
            if (!*k.tag)
                *k.tag = d.Tag;
            // The muxer of this generation still calls FLAC in MP4 experimental; players read it.
            if (source->codecpar->codec_id == AV_CODEC_ID_FLAC)
                oc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
            break;
        case TCopyAction::Reencode:
            FFLogger().Log(this, llWarning, d.Reason);
            copyNotes.push_back(d.Reason);
            // With copy off and the decision's encoder named, the stream is encoded instead.
            k.copy = false;
            k.encoder = d.Encoder;
            copyReplacedVideo_ = copyReplacedVideo_ || k.type == AVMEDIA_TYPE_VIDEO;
            break;
        case TCopyAction::LeaveOut:
            FFLogger().Log(this, llWarning, d.Reason);
            copyNotes.push_back(d.Reason);
            // Clearing used drops the kind from this output altogether.
            k.used = false;
            k.copy = false;
            break;
        }
    }
    // Tracks no output stream is made for are named too, so nothing disappears unsaid.
    for (const TInputFile& in : inputFiles)
        for (unsigned i = 0; in.Context && i < in.Context->nb_streams; ++i) {
            const AVCodecParameters* par = in.Context->streams[i]->codecpar;
            // Data and attachment streams get only a note and never an output stream.
            if (anyCopy && (par->codec_type == AVMEDIA_TYPE_DATA || par->codec_type == AVMEDIA_TYPE_ATTACHMENT)) {
                copyNotes.push_back(DecideStreamCopy(par, oc->oformat).Reason);
                FFLogger().Log(this, llWarning, copyNotes.back());
            }
        }
}

void TCustomFFmpeg::AddOtherAudioTracks(int fileIndex) {
    const bool wanted = copyAllAudio_;
    // Cleared before any return, so the next output does not inherit the request.
    copyAllAudio_ = false;
    // Only a single input without explicit maps gets its further tracks added.
    if (!wanted || inputFiles.size() != 1 || !opt.streamMaps.empty())
        return;
    const AVFormatContext* ic = inputFiles[0].Context;
    AVFormatContext* oc = outputFiles.at(fileIndex).Context;
    const AVStream* main = LikelySource(inputFiles, AVMEDIA_TYPE_AUDIO);
    std::vector<const AVStream*> others;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        // The main track and streams marked AVDISCARD_ALL are skipped.
        if (st != main && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->discard != AVDISCARD_ALL)
            others.push_back(st);
    }
    bool hasAudio = false;
    for (unsigned i = 0; i < oc->nb_streams; ++i)
        hasAudio = hasAudio || oc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (others.empty() || !hasAudio)
        return;
    // The streams made so far, mapped as the transcoder would pick their sources.
    std::vector<TStreamMap> maps;
    // Setting streamMaps replaces automatic source selection, so the streams that already exist
    // are mapped first. If any of them lacks a source, the method returns before a track is added.
    for (unsigned i = 0; i < oc->nb_streams; ++i) {
        const AVStream* source = LikelySource(inputFiles, oc->streams[i]->codecpar->codec_type);
        if (!source)
            return; // leave the choice to the transcoder
        maps.push_back(TStreamMap{0, source->index, 0, source->index});
    }
    for (const AVStream* st : others) {
        const TCopyDecision d = DecideStreamCopy(st->codecpar, oc->oformat);
        if (d.Action == TCopyAction::LeaveOut) {
            copyNotes.push_back(Format("audio track %d: ", st->index) + d.Reason);
            continue;
        }
        if (d.Action == TCopyAction::Reencode) {
            copyNotes.push_back(Format("audio track %d: ", st->index) + d.Reason);
            // These values overwrite opt for each re-encoded track and stay there afterwards.
            // Example: a six-channel 48000 Hz track sets channels to 6 and the rate to 48000.
            opt.audioCodecName = d.Encoder;
            opt.audioChannels = st->codecpar->ch_layout.nb_channels;
            opt.audioChannelLayout =
                st->codecpar->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? st->codecpar->ch_layout.u.mask : 0;
            opt.audioSampleRate = st->codecpar->sample_rate;
        } else {
            opt.audioStreamCopy = true;
        }
        // AddAudioStream builds the stream from the current opt values and raises on failure.
        AddAudioStream(fileIndex);
        maps.push_back(TStreamMap{0, st->index, 0, st->index});
    }
    // The maps replace streamMaps, listing the existing streams first and then each added track.
    opt.streamMaps = maps;
}

} // namespace kavlo
