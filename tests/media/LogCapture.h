/*
 * Test fixture that captures every line the shared logger delivers. SetUp sets the level to info,
 * installs the library callback, switches delivery to the logging thread and stores each delivery.
 * TearDown removes the handler and restores main-thread delivery.
 */
#pragma once
#include "media/TFFLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kavlo::test {

// Routes the logger's deliveries into a list for the duration of a test and puts the logger
// back the way tests expect it afterwards.
class LogCapture : public ::testing::Test {
public:
    struct Line {
        void* sender;
        uint32_t threadId;
        TLogLevel level;
        std::string msg;
    };

protected:
    void SetUp() override {
        logger_ = &FFLogger();
        logger_->SetLogLevel(llInfo);
        logger_->InstallLogCallback();
        // Delivering on the logging thread puts a line in the list as soon as the call that ended
        // it returns, so tests can check it without running the dispatcher.
        logger_->SetTriggerEventInMainThread(false);
        logger_->SetOnLog([this](void* sender, uint32_t tid, TLogLevel level, const std::string& msg) {
            // Lines may arrive from threads other than the test's own, so the list is guarded.
            std::lock_guard<std::mutex> lock(linesLock_);
            lines_.push_back({sender, tid, level, msg});
        });
    }
    void TearDown() override {
        logger_->SetOnLog(nullptr);
        logger_->SetTriggerEventInMainThread(true);
        logger_->SetLogLevel(llInfo);
    }
    // Returns a copy taken under the lock, so a caller can walk it while other threads keep
    // appending.
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(linesLock_);
        return lines_;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> out;
        for (const Line& l : Lines())
            out.push_back(l.msg);
        return out;
    }
    void ClearLines() {
        std::lock_guard<std::mutex> lock(linesLock_);
        lines_.clear();
    }

    TFFLogger* logger_ = nullptr;

private:
    std::mutex linesLock_;
    std::vector<Line> lines_;
};

} // namespace kavlo::test
