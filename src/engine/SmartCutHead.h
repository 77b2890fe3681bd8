#pragma once
// The pictures of a copied H.264 stream between a cut and the next key frame: copying can only
// start at a key frame, so these few are decoded and encoded again with the source's codec,
// profile, level, size and colour description, and the copy takes over at the key frame.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVPacket;
struct AVStream;

namespace kavlo {

class TSmartCutHead {
public:
    TSmartCutHead() = default;
    ~TSmartCutHead();
    TSmartCutHead(const TSmartCutHead&) = delete;
    TSmartCutHead& operator=(const TSmartCutHead&) = delete;

    // Only H.264 in length-prefixed form (MP4, MOV, Matroska) can be joined this way. False with
    // the reason when the stream cannot be, or its decoder or an encoder cannot be opened.
    // endPts: where the output ends, in the stream's time base (INT64_MAX for no end).
    bool Open(const AVStream* source, int64_t endPts, std::string& why);

    // A packet of the stream before the key frame the copy starts at (timestamps in the stream's
    // time base, 0 being the cut): decoded, and the pictures from the cut on encoded.
    void Feed(const AVPacket* pkt);

    // The encoded head in order, its decode times moved back by `reorderDelay` (the key frame's
    // pts - dts) so that they stay before the copied packets' decode times. The packets belong
    // to the caller.
    std::vector<AVPacket*> Finish(int64_t reorderDelay);

    // The key frame the copy starts at, with the source's parameter sets in front of it: the
    // head carried its own, and the copied pictures need theirs back. Null when no head was
    // written (the cut fell on a key frame).
    AVPacket* Joint(const AVPacket* key) const;

    int Encoded() const { return encoded_; }

private:
    void EncodeFrames();
    void ReceivePackets();
    void Release();

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVRational timeBase_{1, 1};
    int64_t endPts_ = INT64_MAX;
    int lengthSize_ = 4;
    std::vector<uint8_t> parameterSets_; // the source's SPS and PPS, length-prefixed
    std::vector<AVPacket*> packets_;
    int encoded_ = 0;
};

// The NAL units of an Annex B buffer (start codes 00 00 01 / 00 00 00 01) rewritten with
// big-endian length prefixes of lengthSize bytes, as MP4 and Matroska store H.264.
std::vector<uint8_t> AnnexBToLengthPrefixed(const uint8_t* data, int size, int lengthSize);

// The SPS and PPS of an avcC record, each with a length prefix of lengthSize bytes; empty when
// the record is not one. lengthSize gets the record's own prefix size.
std::vector<uint8_t> AvcCParameterSets(const uint8_t* extradata, int size, int& lengthSize);

} // namespace kavlo
