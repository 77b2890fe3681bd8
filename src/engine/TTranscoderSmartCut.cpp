// Trimmed copies that start at the picture the user marked: copying can only begin at a key
// frame, so the pictures from the cut to the next key frame are re-encoded (the head) and the
// copy takes over at that key frame.
#include "engine/TTranscoder.h"

#include "core/TextUtils.h"
#include "media/TFFLogger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

void TTranscoder::StartSmartCut(TOutputStreamState& ost, const TInputStreamState& ist) {
    if (opt_.CutAtKeyFrame || opt_.CopyTimestamps || ist.Stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return;
    if (job_.Inputs[ist.FileIndex].SeekStart <= 0)
        return; // not trimmed: the copy starts with the stream's first key frame
    const int64_t end = opt_.RecordingTime == kRecordingTimeUnlimited
                            ? INT64_MAX
                            : av_rescale_q(opt_.RecordingTime, AV_TIME_BASE_Q, ist.Stream->time_base);
    auto head = std::make_shared<TSmartCutHead>();
    std::string why;
    if (!head->Open(ist.Stream, end, why)) {
        Log(llWarning, "the copy starts at the key frame before the cut: " + why);
        return;
    }
    ost.Head = std::move(head);
}

bool TTranscoder::SmartCutTakes(TOutputStreamState& ost, const TInputStreamState& ist, const AVPacket* pkt) {
    const bool joint = (pkt->flags & AV_PKT_FLAG_KEY) && pkt->pts != AV_NOPTS_VALUE && pkt->pts >= 0;
    if (!joint) {
        ost.Head->Feed(pkt);
        return true;
    }
    const int64_t delay = pkt->dts != AV_NOPTS_VALUE && pkt->dts < pkt->pts ? pkt->pts - pkt->dts : 0;
    const bool any = ost.Head->Encoded() > 0;
    AVPacket* withSets = any ? ost.Head->Joint(pkt) : nullptr;
    WriteSmartCutHead(ost, ist, delay);
    if (!withSets)
        return false;
    try {
        WriteCopiedPacket(ost, ist, withSets);
    } catch (...) {
        av_packet_free(&withSets);
        throw;
    }
    av_packet_free(&withSets);
    return true;
}

void TTranscoder::WriteSmartCutHead(TOutputStreamState& ost, const TInputStreamState& ist, int64_t reorderDelay) {
    std::shared_ptr<TSmartCutHead> head = std::move(ost.Head);
    std::vector<AVPacket*> packets = head->Finish(reorderDelay);
    if (opt_.Verbosity > 1 && !packets.empty())
        Log(llVerbose, Format("%d pictures before the first key frame re-encoded", static_cast<int>(packets.size())));
    try {
        for (AVPacket* p : packets)
            WriteCopiedPacket(ost, ist, p);
    } catch (...) {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
        throw;
    }
    for (AVPacket*& p : packets)
        av_packet_free(&p);
}

} // namespace kavlo
