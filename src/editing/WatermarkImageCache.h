#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "editing/WatermarkImage.h"

namespace kavlo {

// Decoded watermark images, so a conversion does not read and decode the BMP file again for
// every frame. An entry is reused only while the file's modification time and size are those it
// was decoded from; any change of the file is picked up on the next frame, and a file that has
// gone away is an error even when an older copy is cached. Thread-safe: conversion workers and
// preview players may load at the same time.
class WatermarkImageCache {
public:
    explicit WatermarkImageCache(size_t capacity = 4) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The picture of `path` (see DecodeWatermarkImage). Throws std::runtime_error naming the file
    // when it cannot be used.
    std::shared_ptr<const WatermarkImage> Load(const std::string& path);

    // How many times a file was actually read and decoded (for diagnostics and tests).
    uint64_t DecodeCount() const;
    void Clear();

    // The process-wide cache used by ApplyFileEffects.
    static WatermarkImageCache& Instance();

private:
    struct Entry {
        std::string path;
        int64_t mtimeNs = 0;
        int64_t size = 0;
        std::shared_ptr<const WatermarkImage> image;
    };

    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    size_t capacity_;
    uint64_t decodeCount_ = 0;
};

// Loads through the process-wide cache.
std::shared_ptr<const WatermarkImage> LoadWatermarkImage(const std::string& path);

// Decodes a BMP, PNG or JPEG file (recognised by its contents, not its name) without any caching.
// A PNG keeps its transparency as the alpha plane (colours not premultiplied); the alpha bytes of
// a 32-bit BMP are dropped, since most writers leave them zero. Throws std::runtime_error
// "Cannot load the watermark image "<path>": <reason>" when the file is missing or unreadable,
// not one of these pictures, cut short, damaged or larger than kMaxWatermarkWidth x
// kMaxWatermarkHeight; the size is read from the header, so a huge picture is refused before
// it is decoded.
WatermarkImage DecodeWatermarkImage(const std::string& path);

} // namespace kavlo
