#include "editing/WatermarkImageRules.h"

#include <algorithm>
#include <cstring>

namespace kavlo {

std::string WatermarkSizeProblem(int width, int height) {
    if (width <= 0 || height <= 0)
        return "it has no pixels";
    if (width > kMaxWatermarkWidth || height > kMaxWatermarkHeight ||
        static_cast<long long>(width) * height > kMaxWatermarkPixels)
        return std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large for a watermark (at most " + std::to_string(kMaxWatermarkWidth) + " x " +
               std::to_string(kMaxWatermarkPixels / kMaxWatermarkWidth) + ")";
    return {};
}

bool IsWatermarkFormat(const std::string& qtFormatName) {
    return qtFormatName == "bmp" || qtFormatName == "png" || qtFormatName == "jpeg" || qtFormatName == "jpg";
}

bool WatermarkBytesComplete(const std::string& qtFormatName, const char* data, size_t size) {
    if (qtFormatName == "png") {
        // The last chunk: length 0, "IEND", 4 bytes of checksum.
        static const char kIend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
        if (size < 12)
            return false;
        // Some writers leave a few bytes after the last chunk; look at the last kilobyte.
        const size_t from = size > 1024 ? size - 1024 : 0;
        for (size_t i = size - 12 + 1; i-- > from;)
            if (std::memcmp(data + i, kIend, sizeof kIend) == 0)
                return true;
        return false;
    }
    if (qtFormatName == "jpeg" || qtFormatName == "jpg") {
        if (size < 4)
            return false;
        const size_t from = size > 1024 ? size - 1024 : 0;
        for (size_t i = size - 1; i-- > from;)
            if (static_cast<unsigned char>(data[i]) == 0xFF &&
                static_cast<unsigned char>(data[i + 1]) == 0xD9)
                return true;
        return false;
    }
    return true;
}

} // namespace kavlo
