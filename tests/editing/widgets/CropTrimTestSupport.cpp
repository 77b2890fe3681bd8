/*
 * Decodes a media file until its first video picture and returns that picture's luma plane, its
 * width and its height. If that fails, it returns a reason instead. It then reads the fixtures'
 * frame-number band out of such a plane. The two functions work together: the trim tests take the
 * first picture of a converted output and read the frame number it shows.
 */
#include "CropTrimTestSupport.h"

#include "fixtures/Fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace kavlo::test {

bool FirstPictureLuma(const std::string& path, std::vector<uint8_t>& luma, int& width, int& height,
                      std::string& error) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path;
        return false;
    }
    bool ok = false;
    AVCodecContext* dec = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* codec = nullptr;
    // A failed stream probe gives -1 here, so it is reported the same way as a file without a
    // video stream.
    const int index = avformat_find_stream_info(ic, nullptr) >= 0
                          ? av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                          : -1;
    if (index < 0 || !codec) {
        error = "no video stream in " + path;
    } else {
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, ic->streams[index]->codecpar);
        if (avcodec_open2(dec, codec, nullptr) < 0)
            error = "cannot open the decoder";
        // This loop uses send/receive decoding. Each pass feeds at most one packet, then asks for
        // a picture. When the file runs out, a null packet puts the decoder into draining, so
        // buffered pictures still come out until it answers with end of file.
        bool draining = false;
        while (!ok && error.empty()) {
            if (!draining) {
                const int r = av_read_frame(ic, pkt);
                if (r < 0) {
                    draining = true;
                    avcodec_send_packet(dec, nullptr);
                } else {
                    // Packets of other streams, such as audio, are dropped unread but are still
                    // unreferenced.
                    if (pkt->stream_index == index)
                        avcodec_send_packet(dec, pkt);
                    av_packet_unref(pkt);
                }
            }
            const int got = avcodec_receive_frame(dec, frame);
            if (got == 0) {
                width = frame->width;
                height = frame->height;
                luma.resize(static_cast<size_t>(width) * height);
                // Rows are copied one by one because linesize can be wider than the picture. The
                // result is a tightly packed width × height plane.
                for (int y = 0; y < height; ++y)
                    std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], width,
                                luma.data() + static_cast<size_t>(y) * width);
                ok = true;
            } else if (draining && got == AVERROR_EOF) {
                error = "no picture decoded from " + path;
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return ok;
}

// The sampler truncates the fractional coordinates it is given to whole pixels. Row y starts at y
// × width.
int BandFrameNumber(const std::vector<uint8_t>& luma, int width, int height) {
    return fixtures::ReadFrameBand(
        [&](double x, double y) { return luma[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; },
        width, height);
}

} // namespace kavlo::test
