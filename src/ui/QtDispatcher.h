#pragma once
#include "core/Dispatcher.h"

#include <thread>

namespace kavlo::ui {

// The windows' dispatcher: a worker's SyncCall becomes a blocking queued call on the
// application object, and a main-thread wait keeps the event loop turning, so windows repaint
// and accept input while the main thread waits for a worker to finish.
class QtDispatcher : public Dispatcher {
public:
    // The main thread is the one that creates it (the application object's thread).
    QtDispatcher();
    bool IsMainThread() const override;
    void SyncCall(const std::function<void()>& fn) override;
    void ProcessPending() override;
    void WaitAndProcess(std::chrono::milliseconds timeout) override;
    void ServeCalls() override;

private:
    std::thread::id main_;
};

} // namespace kavlo::ui
