/*
 * Subtitle packets from the session's subtitle queue are decoded on their own thread and stored,
 * each with its start in seconds, in a ring of kQueueSize entries guarded by mutex_. The display
 * side calls ActiveSubtitle with a picture's time to drop expired entries and copy the head's
 * bitmaps or text into the picture. Run fills the ring at read_ + size_ and ActiveSubtitle removes
 * entries at read_, and cond_ wakes Run when room opens or a flush is pending. BeginFlush raises
 * flushPending_ and queues a flush marker; Run discards packets while that count is positive and
 * clears the ring when it reaches the marker.
 */
#include "player/SubtitleDecoder.h"

#include "media/CodecLock.h"
#include "player/PlaySessionState.h"
#include "player/PlayerConstants.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo {

namespace {

// The visible text of an ASS dialogue line: the text field without override blocks.
std::string AssDialogueText(const char* ass) {
    // Null input gives an empty string.
    if (!ass)
        return {};
    // Only the first eight commas are counted because the text field may hold commas of its own;
    // with fewer than eight, p reaches the end and the result is empty. Example:
    // "0,0,Default,,0,0,0,,Hi{\b1}there" gives "Hithere".
    const char* p = ass;
    // ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text
    for (int commas = 0; commas < 8 && *p; ++p)
        if (*p == ',')
            ++commas;
    std::string out;
    bool inBlock = false;
    // A '{' drops everything up to the next '}'; an unclosed '{' drops the rest of the line.
    for (; *p; ++p) {
        if (inBlock) {
            if (*p == '}')
                inBlock = false;
            continue;
        }
        if (*p == '{') {
            inBlock = true;
        } else if (*p == '\\' && (p[1] == 'N' || p[1] == 'n')) {
            out += '\n';
            ++p;
        } else if (*p == '\\' && p[1] == 'h') {
            out += ' ';
            ++p;
        } else if (*p != '\r') {
            out += *p;
        }
    }
    // Trailing newlines and spaces are trimmed, so a line ending in \N adds no empty line to the
    // joined text.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

// sub owns its rects until avsubtitle_free; pts is the start in seconds.
struct SubtitleDecoder::TEntry {
    AVSubtitle sub{};
    double pts = 0;
};

// The ring is allocated once, and its slots are reused.
SubtitleDecoder::SubtitleDecoder(PlaySessionState& state) : s_(state), queue_(new TEntry[kQueueSize]) {}

// Close joins the thread first, so ClearLocked cannot run alongside Run; then the subtitles still
// in the ring are freed.
SubtitleDecoder::~SubtitleDecoder() {
    Close();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLocked();
    }
    delete[] queue_;
}

// subtitleStream is set before the thread starts because Run reads its time base first.
void SubtitleDecoder::Open(AVCodecContext* decoder, AVStream* st) {
    decoder_ = decoder;
    s_.subtitleStream = st;
    thread_.Start([this] { Run(); });
}

// Wake lets a Run that is blocked on cond_ recheck its predicate; the decoder is freed only after
// the join, under the shared codec lock.
void SubtitleDecoder::Close() {
    Wake();
    thread_.Join();
    std::lock_guard<std::mutex> lock(CodecLock());
    avcodec_free_context(&decoder_);
}

void SubtitleDecoder::BeginFlush() {
    // The count is raised before the queue is emptied, so a Run already waiting for room drops its
    // packet. Two quick seeks: the count goes 1, then 2; the second Flush removes the first
    // marker, leaving 1; Run then takes the new marker and the count returns to 0.
    flushPending_.fetch_add(1);
    // A seek right after another clears the earlier seek's marker before this thread took it;
    // still counted, it would keep every later picture from being shown.
    flushPending_.fetch_sub(s_.subtitleq.Flush());
    s_.subtitleq.PutFlush(kNan);
    Wake();
}

// Taking and releasing mutex_ before notifying means a waiter cannot sit between its predicate
// check and its sleep, so the notify is not lost.
void SubtitleDecoder::Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    cond_.notify_all();
}

void SubtitleDecoder::ClearLocked() {
    for (int i = 0; i < size_; ++i)
        avsubtitle_free(&queue_[(read_ + i) % kQueueSize].sub);
    read_ = 0;
    size_ = 0;
}

void SubtitleDecoder::Run() {
    // Seconds per tick, used when the decoder gives no pts of its own.
    const double timeBase = av_q2d(s_.subtitleStream->time_base);
    PacketQueue::TItem item;
    while (!s_.abortRequested.load() && s_.subtitleq.Get(item, true) > 0) {
        // A flush clears the decoder and the ring, and settles one pending flush under the same
        // lock that the wait predicate reads.
        if (item.kind == PacketQueue::pkFlush) {
            avcodec_flush_buffers(decoder_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ClearLocked();
                flushPending_.fetch_sub(1);
            }
            cond_.notify_all();
            continue;
        }
        if (item.kind == PacketQueue::pkDrain)
            continue;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waiting for room before decoding keeps the ring at no more than kQueueSize entries;
            // an abort or a pending flush ends the wait, and the packet is then thrown away.
            cond_.wait(lock, [&] {
                return size_ < kQueueSize || s_.abortRequested.load() || flushPending_.load() > 0;
            });
            if (s_.abortRequested.load() || flushPending_.load() > 0) {
                av_packet_free(&item.packet);
                continue;
            }
        }
        // The subtitle's own pts is in microseconds; otherwise the packet pts is scaled by the
        // time base, so pts 90000 with a 1/90000 base gives 1.0 s.
        AVSubtitle sub{};
        int got = 0;
        const int ret = avcodec_decode_subtitle2(decoder_, &sub, &got, item.packet);
        double pts = kNan;
        if (got && sub.pts != AV_NOPTS_VALUE)
            pts = sub.pts / 1000000.0;
        else if (item.packet->pts != AV_NOPTS_VALUE)
            pts = item.packet->pts * timeBase;
        av_packet_free(&item.packet);
        if (ret < 0 || !got)
            continue;
        // A subtitle without a time cannot be placed, so it is freed.
        if (std::isnan(pts)) {
            avsubtitle_free(&sub);
            continue;
        }
        // The slot is (read_ + size_) mod kQueueSize: read_ 3 and size_ 2 give slot 1. Copying sub
        // moves ownership of its rects into the entry.
        std::lock_guard<std::mutex> lock(mutex_);
        TEntry& e = queue_[(read_ + size_) % kQueueSize];
        e.sub = sub;
        e.pts = pts;
        ++size_;
    }
}

void SubtitleDecoder::ActiveSubtitle(double videoPts, TVideoPicture& picture) {
    if (!s_.subtitleStream)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The head goes once its end has passed or the next entry has started. An end_display_time of
    // 0 or UINT32_MAX counts as no end, so such a head stays until a later one starts. Example:
    // pts 10 and end 2500 ms end it when videoPts passes 12.5.
    while (size_ > 0) {
        TEntry& head = queue_[read_];
        const bool ended = head.sub.end_display_time != 0 && head.sub.end_display_time != UINT32_MAX &&
                           videoPts > head.pts + head.sub.end_display_time / 1000.0;
        const bool superseded = size_ > 1 && queue_[(read_ + 1) % kQueueSize].pts <= videoPts;
        if (!ended && !superseded)
            break;
        avsubtitle_free(&head.sub);
        read_ = (read_ + 1) % kQueueSize;
        --size_;
        // Freeing a slot wakes a Run that is waiting for room.
        cond_.notify_all();
    }
    if (size_ == 0)
        return;
    const TEntry& e = queue_[read_];
    // Before its start_display_time offset the head is kept but not shown.
    if (videoPts < e.pts + e.sub.start_display_time / 1000.0)
        return;
    for (unsigned i = 0; i < e.sub.num_rects; ++i) {
        const AVSubtitleRect* r = e.sub.rects[i];
        // Bitmap rects map each pixel byte through a 32-bit ARGB palette in data[1]; bytes are
        // written blue, green, red, alpha.
        if (r->type == SUBTITLE_BITMAP && r->w > 0 && r->h > 0 && r->data[0] && r->data[1]) {
            TSubtitleImage img;
            img.x = r->x;
            img.y = r->y;
            img.width = r->w;
            img.height = r->h;
            img.bgra.resize(static_cast<size_t>(r->w) * r->h * 4);
            const auto* palette = reinterpret_cast<const uint32_t*>(r->data[1]);
            for (int y = 0; y < r->h; ++y) {
                // Source rows step by linesize, which may exceed the width, while destination rows
                // are packed at w * 4 bytes.
                const uint8_t* src = r->data[0] + static_cast<ptrdiff_t>(y) * r->linesize[0];
                uint8_t* dst = img.bgra.data() + static_cast<size_t>(y) * r->w * 4;
                for (int x = 0; x < r->w; ++x) {
                    const uint32_t argb = palette[src[x]];
                    dst[x * 4 + 0] = argb & 0xFF;
                    dst[x * 4 + 1] = (argb >> 8) & 0xFF;
                    dst[x * 4 + 2] = (argb >> 16) & 0xFF;
                    dst[x * 4 + 3] = (argb >> 24) & 0xFF;
                }
            }
            picture.subtitleImages.push_back(std::move(img));
        } else {
            // Text from several rects is joined with newlines, and empty text is skipped.
            const std::string text =
                r->type == SUBTITLE_ASS ? AssDialogueText(r->ass) : std::string(r->text ? r->text : "");
            if (text.empty())
                continue;
            if (!picture.subtitleText.empty())
                picture.subtitleText += '\n';
            picture.subtitleText += text;
        }
    }
}

} // namespace kavlo
