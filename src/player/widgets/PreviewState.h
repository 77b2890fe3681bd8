#pragma once
#include <cstdint>

namespace kavlo {

// The preview panel's states: nothing playing (at start or after Stop), playing, paused, and
// at the end of a file (still open, paused at its start).
enum class TPreviewState { Idle, Playing, Paused, Ended };

// Which controls a state enables.
struct TPreviewControls {
    bool play = false;
    bool pause = false;
    bool stop = false;
    bool snap = false;
    bool slider = false;
};

TPreviewControls ControlsFor(TPreviewState state);

// The volume slider's position for the stored "volume": 0..128 as stored, any other value 64.
// Without a stored value the slider starts at full volume, where the player starts too, so the
// slider never shows silence while the sound plays at full volume.
int VolumeFromSetting(bool stored, int value);

// The play position a release of the seek slider asks for: position / maximum of the duration,
// truncated; 0 when the slider has no range or the duration is unknown.
int64_t SliderSeekPosition(int position, int maximum, int64_t duration);

} // namespace kavlo
