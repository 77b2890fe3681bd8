#include "engine/TFFmpeg.h"

namespace kavlo {

TFFmpeg::TFFmpeg() = default;

TFFmpeg::~TFFmpeg() {
    // Stop the worker before the files go away.
    RequestStop(true);
}

} // namespace kavlo
