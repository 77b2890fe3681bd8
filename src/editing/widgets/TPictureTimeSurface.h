#pragma once
#include "player/TVideoSurface.h"

#include <atomic>
#include <cstdint>

namespace kavlo {

// Passes the player's pictures on to another surface and remembers the time of the picture on
// screen, which is what a user marks: the play clock runs ahead of it while playing, and the
// hook sees pictures before they are shown.
class TPictureTimeSurface : public TVideoSurface {
public:
    explicit TPictureTimeSurface(TVideoSurface& target) : target_(target) {}

    void ShowPicture(const TVideoPicture& picture) override {
        shownPts_.store(picture.pts);
        target_.ShowPicture(picture);
    }
    void ShowVisualization(const Bitmap24& image) override { target_.ShowVisualization(image); }
    void Clear() override { target_.Clear(); }
    void ClientSize(int& width, int& height) const override { target_.ClientSize(width, height); }

    // Microseconds from the start of the file; -1 before the first picture.
    int64_t ShownPts() const { return shownPts_.load(); }
    void Reset() { shownPts_.store(-1); }

private:
    TVideoSurface& target_;
    std::atomic<int64_t> shownPts_{-1};
};

} // namespace kavlo
