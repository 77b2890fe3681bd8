#pragma once
#include "core/TMediaTags.h"

namespace kavlo {

// Metadata of an output file. The creation time is written when set (kTimeOfWriting: the time
// of the conversion); Year and Track are stored as "year" / "track" when above 0; each non-empty
// text under its lower-case name.
using TStreamInfo = TMediaTags;

} // namespace kavlo
