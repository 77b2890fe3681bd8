#pragma once
// AMR in 3GP and QuickTime files keeps several 20 ms frames in one sample; the installed AMR
// decoders read only the first frame of a packet and drop the rest.
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace kavlo {

// The byte sizes (table-of-contents byte included) of the frames one after the other in an
// AMR-NB or AMR-WB packet. Empty for other codecs, for a packet of a single frame and for one
// whose frames do not fill it exactly (left to the decoder as it is).
std::vector<int> AmrFrameSizes(AVCodecID codec, const uint8_t* data, int size);

// Samples of one AMR frame at the codec's own rate (8 kHz narrow band, 16 kHz wide band).
int AmrFrameSamples(AVCodecID codec);

} // namespace kavlo
