/*
 * Maps the preview panel's state to the controls it enables, and turns stored volume and
 * seek-slider positions into player values.
 */
#include "player/widgets/PreviewState.h"

#include <algorithm>

namespace kavlo {

TPreviewControls ControlsFor(TPreviewState state) {
    switch (state) {
    case TPreviewState::Playing:
        return {false, true, true, true, true};
    case TPreviewState::Paused:
        return {true, false, true, true, true};
    case TPreviewState::Idle:
    case TPreviewState::Ended:
        break;
    }
    // Idle and Ended enable only Play.
    return {true, false, false, false, false};
}

int VolumeFromSetting(bool stored, int value) {
    if (!stored)
        return 128;
    return value >= 0 && value <= 128 ? value : 64;
}

int64_t SliderSeekPosition(int position, int maximum, int64_t duration) {
    if (maximum <= 0 || duration <= 0)
        return 0;
    // With maximum 1000 and a 60000000 µs duration, position 250 asks for 15000000; positions
    // outside the slider are held to its ends.
    const int clamped = std::clamp(position, 0, maximum);
    // 128-bit product: a long file times a wide slider stays exact.
    return static_cast<int64_t>(static_cast<__int128>(clamped) * duration / maximum);
}

} // namespace kavlo
