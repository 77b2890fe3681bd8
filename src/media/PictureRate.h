#pragma once

extern "C" {
#include <libavutil/rational.h>
}

namespace kavlo {

// The rate a video stream's pictures really come at, from the two rates the demuxer reports: the
// base rate (r_frame_rate) and the average (avg_frame_rate). The base rate is kept unless it is
// plainly a clock, not a picture rate: a phone clip whose time base is 1/57600 or a Core Media
// clip counting in 1/600 s reports that tick as its base rate. The average then stands in,
// brought to the standard rate it is within 1 % of (29.93 is 29.97). {0, 1} when neither is known.
AVRational PictureRate(AVRational base, AVRational average);

} // namespace kavlo
