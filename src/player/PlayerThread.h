#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace kavlo {

// One thread of a playback session; tells whether its body has returned so that the session can
// be freed without waiting on a thread that is still busy.
class PlayerThread {
public:
    ~PlayerThread() { Join(); }
    void Start(std::function<void()> body);
    bool Finished() const { return done_.load(); }
    bool Running() const { return thread_.joinable(); }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    std::thread thread_;
    std::atomic<bool> done_{true};
};

} // namespace kavlo
