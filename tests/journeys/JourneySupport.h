#pragma once
// What the journeys need around the real windows: a private home for the program's settings and
// videos, a hand that answers message boxes and acts inside modal dialogs as they open, and eyes
// that read the written files (the first picture's luma, the frame number of the fixtures' band).

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Bitmap24.h"
#include "core/TempDir.h"

class QWidget;

namespace kavlo::journeys {

// HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME point into a fresh temporary folder while it lives, so
// the program's settings file and ~/Videos are the test's own.
class THomeFolder {
public:
    THomeFolder();
    ~THomeFolder();
    THomeFolder(const THomeFolder&) = delete;
    THomeFolder& operator=(const THomeFolder&) = delete;

    const std::string& Home() const { return home_; }
    // A path inside the temporary folder but outside the home (the user's media lives there).
    std::string Outside(const std::string& name) const { return dir_.Path(name); }

private:
    test::TempDir dir_;
    std::string home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Watches for message boxes and answers each as a person would: with the next queued answer, or
// the box's default button (Enter). Every box seen is kept with its caption and text.
class TBoxAnswerer : public QObject {
public:
    struct TSeenBox {
        QString Caption;
        QString Text;
    };
    TBoxAnswerer();
    void Queue(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
    const std::vector<TSeenBox>& Seen() const { return seen_; }
    // The boxes whose text holds `part`.
    int CountHolding(const QString& part) const;

private:
    void Look();

    QTimer timer_;
    std::vector<QMessageBox::StandardButton> answers_;
    std::vector<TSeenBox> seen_;
    QList<QPointer<QMessageBox>> handled_;
};

// Runs `act` once a visible window of type T appears (typically a modal dialog that is about to
// block in exec()) and `ready` says it is settled: a dialog that opens its file while showing
// turns the event loop inside its show, and acting there would wait on the show itself. The
// dialog is rejected afterwards when `act` left it open, so a failed step never hangs the run.
// Gives up after `timeoutMs`, which the returned object's Done() tells.
class TWhenShown : public QObject {
public:
    TWhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int timeoutMs);
    bool Done() const { return done_; }

private:
    void Look();

    std::function<QWidget*()> find_;
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    int waitedMs_ = 0;
    int timeoutMs_;
    bool done_ = false;
    bool running_ = false;
};

// The first visible top-level window of type T, or nullptr.
template <typename T> T* VisibleWindow();

template <typename T>
std::shared_ptr<TWhenShown> WhenShown(std::function<void(T*)> act, std::function<bool(T*)> ready = nullptr,
                                      int timeoutMs = 60000) {
    return std::make_shared<TWhenShown>(
        [ready]() -> QWidget* {
            T* w = VisibleWindow<T>();
            return w && (!ready || ready(w)) ? w : nullptr;
        },
        [act](QWidget* w) { act(static_cast<T*>(w)); }, timeoutMs);
}

// A decoded picture's luma plane.
struct TLumaPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Luma;
    uint8_t At(int x, int y) const { return Luma[static_cast<size_t>(y) * Width + x]; }
};

// The first picture of a file's first video stream; empty (Width 0) with `error` set on failure.
TLumaPicture FirstPicture(const std::string& path, std::string& error);
// How many pictures decode from the file's first video stream; -1 when it cannot be opened.
int DecodablePictures(const std::string& path);

// The rectangle of picture inside black bars: rows and columns with any pixel above black.
struct TRect {
    int X = 0, Y = 0, W = 0, H = 0;
};
TRect PictureArea(const TLumaPicture& picture);
// The frame number the fixtures' band of sixteen blocks shows, read inside `area`, where the
// source frame of sourceWidth x sourceHeight (uncropped at the top and left) was scaled to fit;
// -1 when a block is neither dark nor bright.
int BandNumber(const TLumaPicture& picture, const TRect& area, int sourceWidth, int sourceHeight,
               int shownSourceWidth, int shownSourceHeight);
// The bounding box of the pixels brighter than `threshold` below `top`; W 0 when none.
TRect BrightBox(const std::vector<uint8_t>& luma, int width, int height, int top, int threshold);

// A picture's luma in the limited range video uses (16..235), from its blue-green-red bytes.
std::vector<uint8_t> LimitedLuma(const Bitmap24& picture);

// Threads this process runs now.
int ThreadCount();

} // namespace kavlo::journeys

#include <QApplication>

template <typename T> T* kavlo::journeys::VisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}
