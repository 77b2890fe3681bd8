/*
 * Test helpers: each fixture kind is built once into a process-wide temporary folder and its path
 * cached, NewTask loads the converter libraries before initialising a task, and Refusal returns a
 * thrown engine error's message.
 */
#include "SetupTestUtil.h"

#include "media/TFFmpegLoader.h"

#include <gtest/gtest.h>

#include <map>

namespace kavlo::test {

namespace {

TempDir& FixtureDir() {
    static TempDir dir;
    return dir;
}

} // namespace

const std::string& FixturePath(fixtures::FixtureKind kind) {
    static std::map<fixtures::FixtureKind, std::string> made;
    auto it = made.find(kind);
    if (it == made.end())
        it = made.emplace(kind, fixtures::MakeFixture(kind, FixtureDir().Root())).first;
    return it->second;
}

std::unique_ptr<TFFmpeg> NewTask() {
    FFmpegLoader().Load(kConverterLibraries);
    auto task = std::make_unique<TFFmpeg>();
    task->Init();
    return task;
}

std::string Refusal(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const FFmpegException& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not an engine error: " << e.what();
        return e.what();
    }
    // Empty when fn throws nothing, so callers can tell a run from a refusal.
    return std::string();
}

} // namespace kavlo::test
