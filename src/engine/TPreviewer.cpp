/*
 * Holds the one installed previewer factory behind a mutex; installing replaces it, while creating
 * copies it under the lock and calls that copy after releasing it.
 */
#include "engine/TPreviewer.h"

#include <mutex>

namespace kavlo {

namespace {

std::mutex& FactoryMutex() {
    static std::mutex m;
    return m;
}

TPreviewerFactory& Factory() {
    static TPreviewerFactory f;
    return f;
}

} // namespace

void SetPreviewerFactory(TPreviewerFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

std::unique_ptr<TPreviewer> CreatePreviewer() {
    TPreviewerFactory factory;
    {
        std::lock_guard<std::mutex> lock(FactoryMutex());
        factory = Factory();
    }
    // An empty factory gives null.
    return factory ? factory() : nullptr;
}

} // namespace kavlo
