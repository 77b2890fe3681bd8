#pragma once
// Shared pieces of the preview window tests: the Qt dispatcher the player's events travel
// through, waits that keep the event loop turning, and a look at a grabbed picture.

#include "core/Dispatcher.h"
#include "ui/QtDispatcher.h"

#include <QApplication>
#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kavlo::test {

// Installs the Qt dispatcher for the whole run, as the program's main does.
class QtDispatcherEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dispatcher_ = new ui::QtDispatcher();
        SetDispatcher(dispatcher_);
    }
    void TearDown() override {
        SetDispatcher(nullptr);
        delete dispatcher_;
    }

private:
    ui::QtDispatcher* dispatcher_ = nullptr;
};

inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        CurrentDispatcher().WaitAndProcess(std::chrono::milliseconds(5));
    }
    return true;
}

inline void Pump(std::chrono::milliseconds duration) {
    WaitFor([] { return false; }, duration);
}

inline bool IsDark(QRgb c, int limit = 10) {
    return qRed(c) <= limit && qGreen(c) <= limit && qBlue(c) <= limit;
}

// The smallest rectangle holding every pixel brighter than near-black.
inline QRect LitBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!IsDark(image.pixel(x, y)))
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

} // namespace kavlo::test
