/*
 * Support for the journey tests. THomeFolder points HOME and the XDG config and cache folders at a
 * temporary home and puts them back afterwards. TBoxAnswerer and TWhenShown poll on timers, so
 * they still act while a modal dialog runs its own event loop: the first answers message boxes
 * from a queue of buttons, the second waits for a window and runs one action on it. The remaining
 * functions decode output files with the libav libraries to measure the picture area, read the
 * fixtures' frame band, convert preview bitmaps to luma and count the process's threads.
 */
#include "JourneySupport.h"

#include "fixtures/Fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QAbstractButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kavlo::journeys {

namespace fs = std::filesystem;

THomeFolder::THomeFolder() : home_(dir_.Path("home")) {
    fs::create_directories(home_);
    const std::pair<const char*, std::string> vars[] = {
        {"HOME", home_}, {"XDG_CONFIG_HOME", home_ + "/.config"}, {"XDG_CACHE_HOME", home_ + "/.cache"}};
    for (const auto& [name, value] : vars) {
        const char* old = std::getenv(name);
        // The old value, or nullopt when the variable was unset, is saved so the destructor can
        // restore it or unset it again.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

THomeFolder::~THomeFolder() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Polling every 25 ms still works inside the nested loop of a box shown with exec(), which a
// one-off call after show could not reach.
TBoxAnswerer::TBoxAnswerer() {
    timer_.setInterval(25);
    connect(&timer_, &QTimer::timeout, this, &TBoxAnswerer::Look);
    timer_.start();
}

int TBoxAnswerer::CountHolding(const QString& part) const {
    return static_cast<int>(
        std::count_if(seen_.begin(), seen_.end(), [&](const TSeenBox& b) { return b.Text.contains(part); }));
}

void TBoxAnswerer::Look() {
    // Boxes already destroyed leave null pointers; removing them keeps the handled list short.
    handled_.removeAll(QPointer<QMessageBox>());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || handled_.contains(box))
            continue;
        handled_ << box;
        seen_.push_back({box->windowTitle(), box->text()});
        QAbstractButton* button = nullptr;
        // Answers are used in order, one per box. With none left, or when the box lacks that
        // button, Return presses its default button.
        if (!answers_.empty()) {
            button = box->button(answers_.front());
            answers_.erase(answers_.begin());
        }
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key_Return);
        return; // the click may have ended a nested loop: look again on the next tick
    }
}

TWhenShown::TWhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int timeoutMs)
    : find_(std::move(find)), act_(std::move(act)), timeoutMs_(timeoutMs) {
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, &TWhenShown::Look);
    timer_.start();
}

void TWhenShown::Look() {
    // done_ makes the action run once; running_ keeps out a nested call while act_ runs.
    if (running_ || done_)
        return;
    // Time is counted in ticks, so a 1000 ms timeout at 20 ms gives up after 50 ticks with no
    // window.
    waitedMs_ += timer_.interval();
    QWidget* w = find_();
    if (!w) {
        if (waitedMs_ >= timeoutMs_) {
            timer_.stop();
            ADD_FAILURE() << "the expected window did not appear";
        }
        return;
    }
    timer_.stop();
    running_ = true;
    // act_ may delete the widget; the QPointer then turns null and the code after it leaves the
    // widget alone.
    QPointer<QWidget> alive(w);
    act_(w);
    // A dialog left open is rejected so that its exec() returns and the test can go on.
    if (alive && alive->isVisible()) {
        if (auto* dialog = qobject_cast<QDialog*>(alive.data()))
            dialog->reject();
    }
    running_ = false;
    done_ = true;
}

namespace {

// Opens the file's first video stream with its decoder; false when it cannot.
struct TDecoder {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Codec = nullptr;
    AVPacket* Packet = av_packet_alloc();
    AVFrame* Frame = av_frame_alloc();
    int Stream = -1;
    bool Draining = false;

    explicit TDecoder(const std::string& path) {
        // On any failure Codec stays null, so Open() reports false; the destructor frees whatever
        // was opened.
        if (avformat_open_input(&Format, path.c_str(), nullptr, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        if (avformat_find_stream_info(Format, nullptr) < 0)
            return;
        Stream = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (Stream < 0 || !codec)
            return;
        Codec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(Codec, Format->streams[Stream]->codecpar);
        if (avcodec_open2(Codec, codec, nullptr) < 0)
            avcodec_free_context(&Codec);
    }
    ~TDecoder() {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Codec);
        avformat_close_input(&Format);
    }
    bool Open() const { return Codec != nullptr; }
    // The next picture into Frame; false at the end or on an error.
    bool Next() {
        while (true) {
            const int got = avcodec_receive_frame(Codec, Frame);
            if (got == 0)
                return true;
            // EAGAIN means the decoder wants more input. Once draining has started, EAGAIN or end
            // of stream ends the pictures.
            if (got != AVERROR(EAGAIN) || Draining)
                return false;
            if (av_read_frame(Format, Packet) < 0) {
                // At end of file a null packet flushes the pictures still held by the decoder;
                // later calls return them before the loop stops.
                Draining = true;
                avcodec_send_packet(Codec, nullptr);
                continue;
            }
            // Packets of other streams are dropped.
            if (Packet->stream_index == Stream)
                avcodec_send_packet(Codec, Packet);
            av_packet_unref(Packet);
        }
    }
};

} // namespace

TLumaPicture FirstPicture(const std::string& path, std::string& error) {
    TLumaPicture out;
    TDecoder d(path);
    if (!d.Open()) {
        error = "no decodable video stream in " + path;
        return out;
    }
    if (!d.Next()) {
        error = "no picture decoded from " + path;
        return out;
    }
    out.Width = d.Frame->width;
    out.Height = d.Frame->height;
    out.Luma.resize(static_cast<size_t>(out.Width) * out.Height);
    // Copied row by row because linesize may be wider than the picture.
    for (int y = 0; y < out.Height; ++y)
        std::copy_n(d.Frame->data[0] + static_cast<ptrdiff_t>(y) * d.Frame->linesize[0], out.Width,
                    out.Luma.data() + static_cast<size_t>(y) * out.Width);
    return out;
}

// -1 when no decoder could be opened; otherwise every picture, the flushed ones included.
int DecodablePictures(const std::string& path) {
    TDecoder d(path);
    if (!d.Open())
        return -1;
    int n = 0;
    while (d.Next())
        ++n;
    return n;
}

TRect PictureArea(const TLumaPicture& p) {
    // Bars are black (16); the fixtures' gradient never goes below 40, and their dark band
    // blocks never fill a whole row or column.
    constexpr int kAboveBlack = 28;
    return BrightBox(p.Luma, p.Width, p.Height, 0, kAboveBlack);
}

int BandNumber(const TLumaPicture& p, const TRect& area, int sourceWidth, int sourceHeight,
               int shownSourceWidth, int shownSourceHeight) {
    // Source pixels scaled as the picture was.
    const double sx = static_cast<double>(area.W) / shownSourceWidth;
    // For example, an area 960 wide showing 1920 source pixels gives sx 0.5, so source x 100 reads
    // the picture at area.X + 50.
    const double sy = static_cast<double>(area.H) / shownSourceHeight;
    return fixtures::ReadFrameBand(
        [&](double x, double y) {
            return p.At(area.X + static_cast<int>(x * sx), area.Y + static_cast<int>(y * sy));
        },
        sourceWidth, sourceHeight);
}

// Bounding box of the pixels above threshold, from row top down. With none it returns an empty
// rect; bright columns 10 to 19 give X 10, W 10.
TRect BrightBox(const std::vector<uint8_t>& luma, int width, int height, int top, int threshold) {
    int left = width, right = -1, upper = height, lower = -1;
    for (int y = top; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (luma[static_cast<size_t>(y) * width + x] > threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                upper = std::min(upper, y);
                lower = std::max(lower, y);
            }
    if (right < 0)
        return {};
    return {left, upper, right - left + 1, lower - upper + 1};
}

std::vector<uint8_t> LimitedLuma(const Bitmap24& picture) {
    std::vector<uint8_t> luma(static_cast<size_t>(picture.Width()) * picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const uint8_t* p = picture.ScanLine(y) + 3 * x;
            // Bytes are read in B, G, R order with BT.601 weights. Full range is mapped to limited
            // range by truncation: white 255 gives 16 + 219 = 235.
            const double full = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
            luma[static_cast<size_t>(y) * picture.Width() + x] = static_cast<uint8_t>(16 + full * 219 / 255);
        }
    return luma;
}

int ThreadCount() {
    int n = 0;
    std::error_code ec;
    // On Linux each entry of /proc/self/task is one thread; when the folder cannot be read the
    // count is 0.
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

} // namespace kavlo::journeys
