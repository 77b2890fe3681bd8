/*
 * One function-local static mutex, built on first call, shared by all callers.
 */
#include "media/CodecLock.h"

namespace kavlo {

std::mutex& CodecLock() {
    static std::mutex lock;
    return lock;
}

} // namespace kavlo
