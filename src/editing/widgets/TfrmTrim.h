#pragma once
#include "core/TlvFilesRecord.h"
#include "editing/TrimRules.h"
#include "editing/widgets/TPictureTimeSurface.h"
#include "player/TFFPlayer.h"
#include "profiles/IUserMessages.h"

#include <QDialog>

#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kavlo {

class TTrimSlider;
class TVideoSurfaceWidget;

// The trim dialog: plays the file with its effects and crop outline, and marks the part to
// convert. I and O (or the two "&Ok" buttons) mark the picture on screen as start and end;
// Left and Right step a picture while paused (a second while playing, or with Shift); P plays
// and pauses. The marked part shows on the slider. Ok stores the start and length in the
// record; an end at or before the start, or past the end of the file, is refused with a message.
class TfrmTrim : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTrim(IUserMessages& messages, QWidget* parent = nullptr);
    ~TfrmTrim() override;

    // Opens the record's file and shows its marks; the record is copied for the preview.
    void Load(const TlvFilesRecord& record);
    // Writes what Ok accepted into record: TrimStart and TrimLength. False when the dialog was
    // not accepted or had nothing to store.
    bool Store(TlvFilesRecord& record) const;

    int64_t MarkStart() const { return markStart_; }
    int64_t MarkEnd() const { return markEnd_; }
    int64_t SourceDuration() const { return sourceDuration_; }
    // Time of the picture on screen, -1 before the first one.
    int64_t ShownPts() const { return timeSurface_ ? timeSurface_->ShownPts() : -1; }
    TFFPlayer& Player() { return player_; }
    TTrimSlider* Slider() const { return trcPreview_; }

public slots:
    void btnOk1Click(); // set start
    void btnOk2Click(); // set end
    void btnResetClick();
    void btnOkClick();
    void imgbtnPlayClick();
    void imgbtnpauseClick();
    // Steps `frames` pictures while paused, or the same number of seconds while playing.
    void Step(int frames, bool seconds);

private:
    void BuildControls();
    void LayOutControls();
    void AttachPlayer();
    void OpenSource();
    void FFPlayerFileOpen(int64_t duration, int& screenWidth, int& screenHeight);
    void FFPlayerState(TPlayState state);
    void ShowMarks();
    void SeekToSlider();
    int64_t FrameDuration();

    IUserMessages& messages_;
    TlvFilesRecord record_;
    mutable std::mutex recordMutex_; // record_ and previewEnded_ are read on the video thread
    bool previewEnded_ = true;
    bool accepted_ = false;
    TTrimStore stored_;

    int64_t markStart_ = 0;
    int64_t markEnd_ = 0;
    int64_t sourceDuration_ = 0;
    int64_t frameDuration_ = 40000;

    TVideoSurfaceWidget* imgPreview_ = nullptr;
    TTrimSlider* trcPreview_ = nullptr;
    QLabel* lblPTS_ = nullptr;
    QLabel* lblLength_ = nullptr;
    QLabel* lblSourceName_ = nullptr;
    QToolButton* imgbtnPlay_ = nullptr;
    QToolButton* imgbtnpause_ = nullptr;
    QLineEdit* edtStart_ = nullptr;
    QLineEdit* edtEnd_ = nullptr;
    QLineEdit* edtTrimLength_ = nullptr;
    QPushButton* btnOk1_ = nullptr;
    QPushButton* btnOk2_ = nullptr;
    QPushButton* btnReset_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;

    std::unique_ptr<TPictureTimeSurface> timeSurface_;
    // Declared last: stopped and gone before the surfaces it draws on.
    TFFPlayer player_;
};

// Shows the trim dialog for record modally; true when Ok stored new values in it (the caller
// then redraws the row's cells, TFileListView::RecordChanged).
bool EditTrim(QWidget* parent, TlvFilesRecord& record, IUserMessages& messages);

} // namespace kavlo
