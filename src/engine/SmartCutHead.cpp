/*
 * Re-encodes the H.264 pictures between a cut and the next key frame so that a stream copy can
 * start mid-group, and hands them back in the source's length-prefixed form. Open checks that the
 * stream is H.264 with an avcC header and keeps its SPS and PPS. It then opens a decoder and a
 * libx264 encoder set up like the source, with the encoder numbering its SPS one above the
 * source's. Feed decodes each packet and encodes the pictures from pts 0 up to the end; Finish
 * flushes both codecs and returns the packets with their decode times moved back; Joint then puts
 * the source's parameter sets in front of the key frame. The codec contexts, the packet list and
 * the encoded count live in the object, and Release frees what it holds.
 */
#include "engine/SmartCutHead.h"

#include "core/TextUtils.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kavlo {

namespace {

// Reads one unsigned Exp-Golomb number; false past the end.
bool ReadUe(const uint8_t* data, int size, int& bit, unsigned& value) {
    // Exp-Golomb: count zero bits up to the first 1, read that many more bits, and add 2^zeros -
    // 1. For 00111 there are two zeros, then bits 11 = 3, so the value is 3 + 3 = 6. More than 31
    // zeros is refused so that 1u << zeros stays inside 32 bits.
    int zeros = 0;
    auto next = [&](int& out) {
        if (bit >= size * 8)
            return false;
        // Bits are taken most significant first within each byte. bit is the running position in
        // bits, and it is left just past the number.
        out = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return true;
    };
    int b = 0;
    while (true) {
        if (!next(b))
            return false;
        if (b)
            break;
        if (++zeros > 31)
            return false;
    }
    value = 0;
    for (int i = 0; i < zeros; ++i) {
        if (!next(b))
            return false;
        value = (value << 1) | static_cast<unsigned>(b);
    }
    value += (1u << zeros) - 1;
    return true;
}

// The seq_parameter_set_id of an SPS NAL unit (header byte first); 0 when unreadable.
unsigned SpsId(const uint8_t* nal, int size) {
    // The NAL header byte and the profile, constraint-flag and level bytes come first. The id
    // starts at byte 4, so anything shorter than 5 bytes has no id.
    if (size < 5)
        return 0;
    int bit = 0;
    unsigned id = 0;
    // Ids of 32 and above lie outside the 0 to 31 an SPS may use. Like a short or unreadable unit,
    // they give 0.
    return ReadUe(nal + 4, size - 4, bit, id) && id < 32 ? id : 0;
}

const char* X264ProfileName(int profile) {
    // The constrained flag is masked off first, so constrained baseline (66 with that flag)
    // becomes baseline. Every profile not listed, High itself among them, gives high.
    switch (profile & ~FF_PROFILE_H264_CONSTRAINED) {
    case FF_PROFILE_H264_BASELINE:
        return "baseline";
    case FF_PROFILE_H264_MAIN:
        return "main";
    case FF_PROFILE_H264_HIGH_10:
        return "high10";
    case FF_PROFILE_H264_HIGH_422:
        return "high422";
    case FF_PROFILE_H264_HIGH_444_PREDICTIVE:
        return "high444";
    default:
        return "high";
    }
}

void PutLength(std::vector<uint8_t>& out, size_t length, int lengthSize) {
    // Writes length big-endian in lengthSize bytes, most significant first: 300 with 4 bytes gives
    // 00 00 01 2C. Only the low lengthSize bytes of length are written.
    for (int i = lengthSize - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
}

} // namespace

std::vector<uint8_t> AnnexBToLengthPrefixed(const uint8_t* data, int size, int lengthSize) {
    std::vector<uint8_t> out;
    // Start of each unit's payload, just past its start code.
    std::vector<std::pair<int, int>> units; // payload start, start code start
    // Records every 00 00 01. When a zero byte comes just before it, the code is the four-byte
    // form, and the previous unit ends one byte earlier. Bytes before the first start code belong
    // to no unit and are dropped.
    for (int i = 0; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            const int codeStart = i > 0 && data[i - 1] == 0 ? i - 1 : i;
            units.emplace_back(i + 3, codeStart);
            // Together with the loop's ++i this steps over all three code bytes, so a code's own
            // 01 is never taken as the start of another code.
            i += 2;
        }
    // Example with lengthSize 4: 00 00 00 01 67 AA 00 00 01 68 BB gives 00 00 00 02 67 AA 00 00 00
    // 02 68 BB. The first code starts at 0, its unit runs from 4 to 6, and the second unit runs
    // from 9 to 11.
    for (size_t u = 0; u < units.size(); ++u) {
        const int begin = units[u].first;
        int end = u + 1 < units.size() ? units[u + 1].second : size;
        while (end > begin && data[end - 1] == 0) // trailing zero bytes belong to no unit
            --end;
        // A unit that is empty once its trailing zeros are stripped gets no length prefix at all.
        if (end <= begin)
            continue;
        PutLength(out, static_cast<size_t>(end - begin), lengthSize);
        out.insert(out.end(), data + begin, data + end);
    }
    return out;
}

std::vector<uint8_t> AvcCParameterSets(const uint8_t* extradata, int size, int& lengthSize) {
    std::vector<uint8_t> out;
    // Anything that is not a version-1 avcC record gives an empty result, which Open reads as
    // parameter sets carried in the pictures.
    if (!extradata || size < 7 || extradata[0] != 1)
        return out;
    // The low two bits of byte 4 hold the prefix size minus one, so 0xFF gives 4. lengthSize is
    // written here even when the record later proves short and the result is empty.
    lengthSize = (extradata[4] & 3) + 1;
    int at = 5;
    // Two lists follow: first the SPS entries, counted in the low five bits of one byte, then the
    // PPS entries, counted in a whole byte. Each entry is a 16-bit big-endian length and that many
    // bytes. Bytes after the PPS list are not read.
    for (int list = 0; list < 2; ++list) {
        if (at >= size)
            return {};
        const int count = list == 0 ? (extradata[at] & 0x1f) : extradata[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            // Every read is checked against size. A record cut short anywhere returns empty rather
            // than a partial set list.
            if (at + 2 > size)
                return {};
            const int n = (extradata[at] << 8) | extradata[at + 1];
            at += 2;
            if (at + n > size)
                return {};
            PutLength(out, static_cast<size_t>(n), lengthSize);
            out.insert(out.end(), extradata + at, extradata + at + n);
            at += n;
        }
    }
    return out;
}

TSmartCutHead::~TSmartCutHead() {
    Release();
}

void TSmartCutHead::Release() {
    // Both library free functions accept a null pointer and leave the pointer null. Release can
    // therefore run after a failed Open and again from the destructor.
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    for (AVPacket*& p : packets_)
        av_packet_free(&p);
    packets_.clear();
}

bool TSmartCutHead::Open(const AVStream* source, int64_t endPts, std::string& why) {
    const AVCodecParameters* par = source->codecpar;
    timeBase_ = source->time_base;
    endPts_ = endPts;
    if (par->codec_id != AV_CODEC_ID_H264) {
        why = Format("the pictures before the first key frame cannot be re-encoded as %s",
                     avcodec_get_name(par->codec_id));
        return false;
    }
    // An empty result covers both a missing header and one that is not avcC. lengthSize_ takes the
    // record's own prefix size, which every rewritten head packet and Joint use.
    parameterSets_ = AvcCParameterSets(par->extradata, par->extradata_size, lengthSize_);
    if (parameterSets_.empty()) {
        why = "the stream keeps its parameter sets in the pictures, not in the header";
        return false;
    }
    const AVCodec* dec = avcodec_find_decoder(par->codec_id);
    const AVCodec* enc = avcodec_find_encoder_by_name("libx264");
    if (!dec || !enc) {
        why = "no H.264 decoder or encoder is installed";
        return false;
    }
    decoder_ = avcodec_alloc_context3(dec);
    if (!decoder_ || avcodec_parameters_to_context(decoder_, par) < 0 || avcodec_open2(decoder_, dec, nullptr) < 0) {
        why = "the H.264 decoder could not be opened";
        Release();
        return false;
    }
    // With the stream's time base set on the decoder, best_effort_timestamp comes out in the same
    // units as endPts_ and the encoder's time base. EncodeFrames can then pass pts across
    // unchanged.
    decoder_->pkt_timebase = timeBase_;
    encoder_ = avcodec_alloc_context3(enc);
    if (!encoder_) {
        why = "out of memory";
        Release();
        return false;
    }
    encoder_->width = par->width;
    encoder_->height = par->height;
    // format is negative when the demuxer does not know it; YUV420P is then assumed. Pictures
    // decoded in any other format are skipped by EncodeFrames.
    encoder_->pix_fmt = par->format >= 0 ? static_cast<AVPixelFormat>(par->format) : AV_PIX_FMT_YUV420P;
    encoder_->time_base = timeBase_;
    encoder_->framerate = source->avg_frame_rate;
    encoder_->sample_aspect_ratio = par->sample_aspect_ratio;
    encoder_->color_primaries = par->color_primaries;
    encoder_->color_trc = par->color_trc;
    encoder_->colorspace = par->color_space;
    encoder_->color_range = par->color_range;
    encoder_->chroma_sample_location = par->chroma_location;
    encoder_->level = par->level;
    // With no B-frames, the head's packets leave the encoder in display order. Finish relies on
    // this when it moves every dts back by one fixed amount.
    encoder_->max_b_frames = 0;
    // A group length far beyond any head, so the encoder schedules no key frame after its first
    // picture.
    encoder_->gop_size = 1 << 20;
    // Its own parameter set numbers, so that the copied pictures still find theirs, which the
    // header keeps.
    const uint8_t* firstSps = parameterSets_.data() + lengthSize_;
    // The first set sits after one length prefix. The size passed runs to the end of all the sets,
    // but ReadUe reads only the SPS's first bytes.
    const unsigned sourceId = SpsId(firstSps, static_cast<int>(parameterSets_.size()) - lengthSize_);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "profile", X264ProfileName(par->profile), 0);
    av_dict_set(&options, "preset", "ultrafast", 0);
    // crf 12 is well below libx264's default of 23, which means higher quality. The fastest preset
    // keeps the re-encode of these few pictures quick.
    av_dict_set(&options, "crf", "12", 0);
    // One above the source's id, wrapping at 32: id 0 gives 1 and id 31 gives 0. libx264's own log
    // output is turned off as well.
    av_dict_set(&options, "x264-params", Format("sps-id=%u:log-level=none", (sourceId + 1) % 32).c_str(), 0);
    const int ret = avcodec_open2(encoder_, enc, &options);
    av_dict_free(&options);
    if (ret < 0) {
        why = Format("the H.264 encoder refused the stream's %dx%d %s pictures", par->width, par->height,
                     av_get_pix_fmt_name(encoder_->pix_fmt) ? av_get_pix_fmt_name(encoder_->pix_fmt) : "?");
        Release();
        return false;
    }
    return true;
}

void TSmartCutHead::Feed(const AVPacket* pkt) {
    // decoder_ is null when Open failed and after Finish, so calls made then do nothing.
    if (!decoder_)
        return;
    if (avcodec_send_packet(decoder_, pkt) < 0)
        return; // a damaged picture: the ones that decode still make the head
    // Draining every ready frame after each send keeps the decoder from refusing the next packet
    // for want of room.
    EncodeFrames();
}

void TSmartCutHead::EncodeFrames() {
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return;
    while (avcodec_receive_frame(decoder_, frame) >= 0) {
        const int64_t pts = frame->best_effort_timestamp;
        // Only pictures from the cut (pts 0) up to but not including endPts_ are encoded; the
        // earlier ones are decoded only to reach the cut. A picture whose format or size differs
        // from what the encoder was opened with is skipped. Example with endPts_ 3000: pts -1001
        // and 3000 are dropped, while 0 and 2002 are kept.
        if (pts != AV_NOPTS_VALUE && pts >= 0 && pts < endPts_ && frame->format == encoder_->pix_fmt &&
            frame->width == encoder_->width && frame->height == encoder_->height) {
            frame->pts = pts;
            // Clears the type the decoder gave, so the encoder picks each picture's type itself
            // instead of taking the source's.
            frame->pict_type = AV_PICTURE_TYPE_NONE;
            if (avcodec_send_frame(encoder_, frame) >= 0)
                ++encoded_;
            ReceivePackets();
        }
        // Unreferenced before the next receive, which reuses the same frame.
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
}

void TSmartCutHead::ReceivePackets() {
    AVPacket* pkt = av_packet_alloc();
    while (pkt && avcodec_receive_packet(encoder_, pkt) >= 0) {
        // libx264 writes Annex B start codes. The head has to match the copied packets, which are
        // length-prefixed with the source's prefix size.
        const std::vector<uint8_t> body = AnnexBToLengthPrefixed(pkt->data, pkt->size, lengthSize_);
        AVPacket* out = av_packet_alloc();
        if (out && av_new_packet(out, static_cast<int>(body.size())) >= 0) {
            std::memcpy(out->data, body.data(), body.size());
            // Timestamps, duration and flags (the key-frame flag among them) are set by hand. No
            // other property of the encoder's packet is carried over.
            out->pts = pkt->pts;
            out->dts = pkt->dts;
            out->duration = pkt->duration;
            out->flags = pkt->flags;
            packets_.push_back(out);
        } else {
            // A packet that cannot be allocated is dropped from the head, and the loop goes on.
            av_packet_free(&out);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

std::vector<AVPacket*> TSmartCutHead::Finish(int64_t reorderDelay) {
    std::vector<AVPacket*> out;
    if (decoder_ && encoder_) {
        // A null packet and then a null frame flush the decoder and then the encoder. Pictures
        // they still hold join the head before it is returned.
        avcodec_send_packet(decoder_, nullptr);
        EncodeFrames();
        avcodec_send_frame(encoder_, nullptr);
        ReceivePackets();
    }
    for (AVPacket* p : packets_) {
        if (p->pts == AV_NOPTS_VALUE)
            p->pts = p->dts;
        // Example: a key frame with pts 2002 and dts 1001 gives reorderDelay 1001. A head picture
        // at pts 0 gets dts -1001, and the last one, below 2002, gets a dts below the key frame's
        // 1001.
        p->dts = p->pts - reorderDelay;
        out.push_back(p);
    }
    // Cleared without freeing, because the packets now belong to the caller.
    packets_.clear();
    // Freeing the codecs here makes later Feed calls do nothing. parameterSets_ and encoded_ stay,
    // so Joint still works after Finish.
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    return out;
}

AVPacket* TSmartCutHead::Joint(const AVPacket* key) const {
    // No picture reached the encoder, so nothing comes before the key frame and the caller copies
    // it as it is.
    if (encoded_ == 0)
        return nullptr;
    AVPacket* out = av_packet_alloc();
    // Makes room for the source's SPS and PPS followed by the whole key frame. Both already use
    // the stream's prefix size, so they join byte for byte.
    if (!out || av_new_packet(out, static_cast<int>(parameterSets_.size()) + key->size) < 0) {
        av_packet_free(&out);
        return nullptr;
    }
    // Timestamps, flags and side data come from the key frame. The new packet belongs to the
    // caller.
    av_packet_copy_props(out, key);
    std::memcpy(out->data, parameterSets_.data(), parameterSets_.size());
    std::memcpy(out->data + parameterSets_.size(), key->data, static_cast<size_t>(key->size));
    return out;
}

} // namespace kavlo
