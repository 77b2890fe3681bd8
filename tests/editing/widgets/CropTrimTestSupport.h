#pragma once
// Shared pieces of the trim and crop dialog tests: the Qt dispatcher the players' events travel
// through, waits that keep the event loop turning, the first decoded picture of a file, and the
// frame number the fixtures' top band shows.

#include "core/Dispatcher.h"
#include "ui/QtDispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavlo::test {

// Installs the Qt dispatcher for the run unless another test file of this executable did.
class CropTrimDispatcherEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (dynamic_cast<ui::QtDispatcher*>(&CurrentDispatcher()))
            return;
        dispatcher_ = new ui::QtDispatcher();
        SetDispatcher(dispatcher_);
    }
    void TearDown() override {
        if (!dispatcher_)
            return;
        SetDispatcher(nullptr);
        delete dispatcher_;
        dispatcher_ = nullptr;
    }

private:
    ui::QtDispatcher* dispatcher_ = nullptr;
};

inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(5));
    }
    return true;
}

inline void PumpFor(std::chrono::milliseconds duration) {
    WaitUntil([] { return false; }, duration);
}

// The luma plane of the first video picture of a file (full-range levels as decoded).
bool FirstPictureLuma(const std::string& path, std::vector<uint8_t>& luma, int& width, int& height,
                      std::string& error);

// The frame number the fixtures' band of sixteen blocks shows (most significant bit first),
// read from a luma plane of a picture of the fixture's size; -1 when a block is neither dark
// nor bright.
int BandFrameNumber(const std::vector<uint8_t>& luma, int width, int height);

} // namespace kavlo::test
