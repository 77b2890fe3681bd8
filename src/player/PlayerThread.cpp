#include "player/PlayerThread.h"

#include <SDL.h>

namespace kavlo {

void PlayerThread::Start(std::function<void()> body) {
    done_.store(false);
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        // SDL keeps per-thread data (its error text) for threads it did not start itself and
        // frees it only when such a thread says it ends; each played file would leak it.
        SDL_TLSCleanup();
        done_.store(true);
    });
}

} // namespace kavlo
