#pragma once
#include "core/TlvFilesRecord.h"
#include "editing/CropRules.h"
#include "player/TFFPlayer.h"
#include "profiles/IUserMessages.h"

#include <QDialog>
#include <QSize>

#include <mutex>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QToolButton;

namespace kavlo {

class TCropPreview;
class TRectTracker;

// The crop dialog: plays the file fitted into a light blue picture with a rectangle the user
// drags, resizes or nudges with the arrow keys (or four margin spins) to choose what is kept.
// "Detect black bars" proposes the rectangle that leaves out the file's black bars. Ok stores the
// margins in the record as shown and as even source pixels, and the zoom mode of the hidden
// selector; a crop that would leave less than 16 x 16 pixels is refused with a message.
class TfrmCrop : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCrop(IUserMessages& messages, QWidget* parent = nullptr);
    ~TfrmCrop() override;

    // Opens the record's file and restores its margins; the record is copied for the preview.
    void Load(const TlvFilesRecord& record);
    // Writes what Ok accepted (margins, source crop, zoom mode) into record; false when the
    // dialog was not accepted.
    bool Store(TlvFilesRecord& record) const;

    // The margins shown and the crop area (for tests and the lead's screenshots).
    TCropMargins Margins() const;
    TCropRect CropArea() const { return cropArea_; }
    TRectTracker* Tracker() const { return RectTracker_; }
    TFFPlayer& Player() { return player_; }

public slots:
    void DetectBlackBars();
    void btnResetClick();
    void btnOkClick();

protected:
    void done(int result) override;

private:
    void BuildControls();
    void LayOutControls();
    void OpenSource();
    void PlaceTracker(const TCropMargins& margins);
    // The preview changed size: the picture's area is measured again and the tracker follows.
    void PreviewResized();
    // The tracker's bounds on the design's grid, from where it is drawn now.
    TCropRect TrackerOnGrid() const;
    void SetSpins(const TCropMargins& margins);
    void RectTrackerMouseDown();
    void RectTrackerMouseMove();
    void SpinChanged(QSpinBox* spin, int& last, QSpinBox* opposite, bool vertical);
    void imgbtnPlayClick();
    void imgbtnpauseClick();
    void FFPlayerState(TPlayState state);
    void SeekToSlider();
    void StopPlayer();
    // The crop as the output gets it, in source pixels, beside the margins.
    TSourceCrop CurrentSourceCrop() const;
    void UpdateReadout();

    IUserMessages& messages_;
    TlvFilesRecord record_;
    mutable std::mutex recordMutex_; // record_ is read on the video thread
    bool accepted_ = false;
    TCropMargins storedView_;
    TSourceCrop storedCrop_;
    std::string storedZoom_;
    // The crop found by DetectBlackBars, exact in source pixels, while the margins show it.
    std::optional<TSourceCrop> detected_;

    TCropPreview* imgPreview_ = nullptr;
    TRectTracker* RectTracker_ = nullptr;
    QSlider* trcPreview_ = nullptr;
    QLabel* lblPTS_ = nullptr;
    QLabel* lblLength_ = nullptr;
    QLabel* lblSourceName_ = nullptr;
    QToolButton* imgbtnPlay_ = nullptr;
    QToolButton* imgbtnpause_ = nullptr;
    QSpinBox* spedUp_ = nullptr;
    QSpinBox* spedLeft_ = nullptr;
    QSpinBox* spedDown_ = nullptr;
    QSpinBox* spedRight_ = nullptr;
    QPushButton* btnReset_ = nullptr;
    QPushButton* btnDetect_ = nullptr;
    QLabel* lblCropResult_ = nullptr;
    QLabel* lblZoom_ = nullptr;
    QComboBox* cmbZoom_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QTimer* Timer_ = nullptr;

    // Where the picture shows at the design's preview size, the grid the margins and the
    // tracker's rules count in; and where it shows in the preview as it is now drawn.
    TCropRect cropArea_;
    TCropRect shownArea_;
    int sourceWidth_ = 0;
    int sourceHeight_ = 0;
    int64_t sourceDuration_ = 0;
    bool previewPaused_ = true;
    bool previewEnded_ = true;
    bool trackerFromMouse_ = false;
    bool hasVideo_ = false;
    int lastUp_ = 0, lastDown_ = 0, lastLeft_ = 0, lastRight_ = 0;
    int dragStartLeft_ = 0, dragStartTop_ = 0;
    QSize dragStartSize_;
    bool sliderResetting_ = false;
    bool detecting_ = false;
    bool noBarsFound_ = false; // the last detection found none, and nothing has moved since

    // Declared last: stopped and gone before the widgets it draws for.
    TFFPlayer player_;
};

// Shows the crop dialog for record modally; true when Ok stored new values in it.
bool EditCrop(QWidget* parent, TlvFilesRecord& record, IUserMessages& messages);

} // namespace kavlo
