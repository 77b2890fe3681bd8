/*
 * Reads watermark pictures from disk and keeps the most recently used decoded ones.
 * DecodeWatermarkImage reads the whole file into memory and lets Qt detect the format from the
 * bytes. It then refuses oversized or cut-short files through the rules checks, decodes, and
 * converts to the bitmap's blue-green-red rows, adding an alpha plane for transparent PNGs.
 * WatermarkImageCache::Load stats the file, reuses an entry whose path, modification time and size
 * all match, and otherwise decodes outside the lock and puts the result at the front.
 */
#include "editing/WatermarkImageCache.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "editing/WatermarkImageRules.h"

namespace kavlo {

namespace {

// Every failure goes through here, so each message names the file in the same form.
std::runtime_error LoadError(const std::string& path, const std::string& reason) {
    return std::runtime_error("Cannot load the watermark image \"" + path + "\": " + reason);
}

std::string ErrnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

QByteArray ReadAll(std::ifstream& in) {
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

WatermarkImage ToWatermarkImage(QImage image, bool keepAlpha, const std::string& path) {
    // The bitmap is sized from the image as read; the format conversions below keep width and
    // height, so each converted scanline fits its row.
    WatermarkImage picture(image.width(), image.height());
    const int w = image.width();
    if (keepAlpha) {
        // Straight (not premultiplied) colours: the blend weighs them with the alpha itself.
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            throw LoadError(path, "out of memory");
        picture.AddAlphaPlane();
        for (int y = 0; y < image.height(); ++y) {
            // ARGB32 pixels are read as QRgb words, so qBlue, qGreen and qRed pick the channels
            // whatever the byte order; they are written blue, green, red, the order of the bitmap
            // rows.
            const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uint8_t* dst = picture.ScanLine(y);
            uint8_t* alpha = picture.AlphaLine(y);
            for (int x = 0; x < w; ++x) {
                dst[x * 3] = static_cast<uint8_t>(qBlue(src[x]));
                dst[x * 3 + 1] = static_cast<uint8_t>(qGreen(src[x]));
                dst[x * 3 + 2] = static_cast<uint8_t>(qRed(src[x]));
                alpha[x] = static_cast<uint8_t>(qAlpha(src[x]));
            }
        }
        return picture;
    }
    // Going to 24 bits drops an alpha channel and keeps the colour bytes as they are; Qt would
    // otherwise premultiply them.
    if (image.format() == QImage::Format_ARGB32)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    // BGR888 keeps each pixel as blue, green, red bytes, the bitmap's own order, so each row is
    // copied as w x 3 bytes without reordering.
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.isNull())
        throw LoadError(path, "out of memory");
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), rowBytes, picture.ScanLine(y));
    return picture;
}

} // namespace

WatermarkImage DecodeWatermarkImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw LoadError(path, ErrnoText(errno));
    const QByteArray bytes = ReadAll(in);
    if (in.bad())
        throw LoadError(path, "read error");

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The buffer carries no file name, so the reader can only recognise the format from the
    // content.
    const std::string format = reader.format().toLower().toStdString();
    if (!IsWatermarkFormat(format))
        throw LoadError(path, "not a BMP, PNG or JPEG image");
    const QSize size = reader.size();
    // Some headers give no size; then only the check after decoding applies.
    if (size.isValid()) {
        const std::string problem = WatermarkSizeProblem(size.width(), size.height());
        if (!problem.empty())
            throw LoadError(path, problem);
    }
    // Checked on the raw bytes before decoding, so a truncated file is refused with a reason of
    // its own.
    if (!WatermarkBytesComplete(format, bytes.constData(), static_cast<size_t>(bytes.size())))
        throw LoadError(path, "the file is cut short");
    // The decoder's own allocation limit would otherwise refuse large pictures with a message of
    // its own; ours is checked above.
    reader.setAllocationLimit(0);
    QImage image = reader.read();
    if (image.isNull())
        throw LoadError(path, "damaged image (" + reader.errorString().toStdString() + ")");
    // Repeated on the decoded picture, which also covers files whose header gave no size.
    const std::string problem = WatermarkSizeProblem(image.width(), image.height());
    if (!problem.empty())
        throw LoadError(path, problem);
    return ToWatermarkImage(image, format == "png" && image.hasAlphaChannel(), path);
}

std::shared_ptr<const WatermarkImage> WatermarkImageCache::Load(const std::string& path) {
    struct stat st {};
    // The stat comes before the cache lookup, so a removed file fails even when a copy is cached;
    // the nanosecond modification time and the size make up the freshness key.
    if (::stat(path.c_str(), &st) != 0)
        throw LoadError(path, ErrnoText(errno));
    if (S_ISDIR(st.st_mode))
        throw LoadError(path, "it is a folder");
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const int64_t size = static_cast<int64_t>(st.st_size);

    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->path == path && it->mtimeNs == mtimeNs && it->size == size) {
                // splice moves the hit to the front without copying it, keeping the list in
                // most-recently-used order.
                entries_.splice(entries_.begin(), entries_, it);
                return entries_.front().image;
            }
        }
    }

    // Decoded outside the lock so other workers are not held up by one slow file.
    auto image = std::make_shared<const WatermarkImage>(DecodeWatermarkImage(path));

    std::lock_guard lock(mutex_);
    // Counts every decode, including two made of the same file by threads that both missed.
    ++decodeCount_;
    // Threads that both missed on one path both get here; removing every entry for the path first
    // keeps at most one per path, the last inserted.
    entries_.remove_if([&](const Entry& e) { return e.path == path; });
    entries_.push_front(Entry{path, mtimeNs, size, image});
    // capacity_ is at least 1, as the constructor turns 0 into 1, so the entry just inserted is
    // never evicted.
    while (entries_.size() > capacity_)
        entries_.pop_back();
    return image;
}

uint64_t WatermarkImageCache::DecodeCount() const {
    std::lock_guard lock(mutex_);
    return decodeCount_;
}

void WatermarkImageCache::Clear() {
    std::lock_guard lock(mutex_);
    // Pointers already handed out stay valid; only the cache's own references are dropped.
    entries_.clear();
}

WatermarkImageCache& WatermarkImageCache::Instance() {
    // A function-local static is initialised once, thread-safely, on first use.
    static WatermarkImageCache cache;
    return cache;
}

std::shared_ptr<const WatermarkImage> LoadWatermarkImage(const std::string& path) {
    return WatermarkImageCache::Instance().Load(path);
}

} // namespace kavlo
