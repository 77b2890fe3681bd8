#pragma once
// A dispatcher whose main thread is a thread of its own running an event loop, as a Qt
// application's main thread is: workers' synchronous calls and posted events queue up and run
// there in the order they arrive, and a wait on that thread keeps the loop turning.
#include "core/Dispatcher.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kavlo::test {

class LoopDispatcher : public Dispatcher {
public:
    LoopDispatcher() : thread_([this] { Loop(); }) {}
    ~LoopDispatcher() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        arrived_.notify_all();
        thread_.join();
    }
    LoopDispatcher(const LoopDispatcher&) = delete;
    LoopDispatcher& operator=(const LoopDispatcher&) = delete;

    std::thread::id Id() const { return thread_.get_id(); }
    bool IsMainThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

    void SyncCall(const std::function<void()>& fn) override {
        if (IsMainThread()) {
            fn();
            return;
        }
        auto item = std::make_shared<Item>();
        item->fn = fn;
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(item);
        arrived_.notify_all();
        done_.wait(lock, [&] { return item->finished; });
        if (item->error)
            std::rethrow_exception(item->error);
    }
    // Queues fn and returns at once (a queued signal); an exception it throws is lost.
    void Post(std::function<void()> fn) {
        auto item = std::make_shared<Item>();
        item->fn = std::move(fn);
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(item);
        arrived_.notify_all();
    }
    void ProcessPending() override {
        if (!IsMainThread())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        while (RunOne(lock)) {
        }
    }
    void WaitAndProcess(std::chrono::milliseconds timeout) override {
        if (!IsMainThread())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty())
            arrived_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
        while (RunOne(lock)) {
        }
    }

private:
    struct Item {
        std::function<void()> fn;
        std::exception_ptr error;
        bool finished = false;
    };

    bool RunOne(std::unique_lock<std::mutex>& lock) {
        if (queue_.empty())
            return false;
        std::shared_ptr<Item> item = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            item->fn();
        } catch (...) {
            item->error = std::current_exception();
        }
        lock.lock();
        item->finished = true;
        done_.notify_all();
        return true;
    }
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            arrived_.wait(lock, [&] { return quit_ || !queue_.empty(); });
            if (queue_.empty() && quit_)
                return;
            while (RunOne(lock)) {
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Item>> queue_;
    bool quit_ = false;
    std::thread thread_; // last: started once the members above exist
};

} // namespace kavlo::test
