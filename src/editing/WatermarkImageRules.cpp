/*
 * Checks a watermark file's pixel size, format name and completeness before it is decoded.
 * WatermarkSizeProblem returns an empty string for an acceptable size and a message otherwise.
 * WatermarkBytesComplete looks for the end marker of a PNG or JPEG in the file's last kilobyte, or
 * for a BMP computes the pixel bytes its header needs.
 */
#include "editing/WatermarkImageRules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kavlo {

std::string WatermarkSizeProblem(int width, int height) {
    if (width <= 0 || height <= 0)
        return "it has no pixels";
    // The product is taken in long long so it cannot overflow for any int sides.
    if (width > kMaxWatermarkWidth || height > kMaxWatermarkHeight ||
        static_cast<long long>(width) * height > kMaxWatermarkPixels)
        return std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large for a watermark (at most " + std::to_string(kMaxWatermarkWidth) + " x " +
               std::to_string(kMaxWatermarkPixels / kMaxWatermarkWidth) + ")";
    return {};
}

bool IsWatermarkFormat(const std::string& qtFormatName) {
    // Names are compared exactly, so the caller passes them in lower case.
    return qtFormatName == "bmp" || qtFormatName == "png" || qtFormatName == "jpeg" || qtFormatName == "jpg";
}

namespace {

uint32_t LittleEndian(const char* p, int bytes) {
    uint32_t v = 0;
    // Reads from the highest byte down, so bytes 0x10 0x02 give 0x0210.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// An uncompressed BMP holds its rows in full after the pixel data offset.
bool BmpComplete(const char* data, size_t size) {
    // 34 bytes reach the end of the four-byte compression field at offset 30.
    if (size < 34)
        return false;
    const uint64_t offset = LittleEndian(data + 10, 4);
    const int64_t width = static_cast<int32_t>(LittleEndian(data + 18, 4));
    const int64_t height = static_cast<int32_t>(LittleEndian(data + 22, 4));
    const uint64_t bits = LittleEndian(data + 28, 2);
    const uint32_t compression = LittleEndian(data + 30, 4);
    if (compression != 0 && compression != 3)
        return true; // run-length coded: its decoder sees where the data ends
    // Rows are padded to whole 4-byte words: 100 pixels at 24 bits is 2400 bits, (2400 + 31) / 32
    // x 4 = 300 bytes. A negative height marks a top-down file, so its magnitude counts.
    const uint64_t rowBytes = (static_cast<uint64_t>(width < 0 ? -width : width) * bits + 31) / 32 * 4;
    return size >= offset + rowBytes * static_cast<uint64_t>(height < 0 ? -height : height);
}

} // namespace

bool WatermarkBytesComplete(const std::string& qtFormatName, const char* data, size_t size) {
    if (qtFormatName == "png") {
        // The last chunk: length 0, "IEND", 4 bytes of checksum.
        static const char kIend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
        if (size < 12)
            return false;
        // Some writers leave a few bytes after the last chunk; look at the last kilobyte.
        const size_t from = size > 1024 ? size - 1024 : 0;
        // i starts at size - 12, where the 8 matched bytes plus 4 of checksum end exactly at the
        // file's end, and walks back to from; e.g. size 5000 checks 4988 down to 3976.
        for (size_t i = size - 12 + 1; i-- > from;)
            if (std::memcmp(data + i, kIend, sizeof kIend) == 0)
                return true;
        return false;
    }
    if (qtFormatName == "jpeg" || qtFormatName == "jpg") {
        if (size < 4)
            return false;
        const size_t from = size > 1024 ? size - 1024 : 0;
        // Starts at size - 2 so data[i + 1] stays inside; FF D9 is the JPEG end-of-image marker.
        for (size_t i = size - 1; i-- > from;)
            if (static_cast<unsigned char>(data[i]) == 0xFF &&
                static_cast<unsigned char>(data[i + 1]) == 0xD9)
                return true;
        return false;
    }
    if (qtFormatName == "bmp")
        return BmpComplete(data, size);
    // Other format names are not checked here.
    return true;
}

} // namespace kavlo
