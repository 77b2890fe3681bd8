#include "player/PlayerThread.h"

namespace kavlo {

void PlayerThread::Start(std::function<void()> body) {
    done_.store(false);
    thread_ = std::thread([this, body = std::move(body)] {
        body();
        done_.store(true);
    });
}

} // namespace kavlo
