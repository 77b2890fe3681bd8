#pragma once
#include "core/Bitmap24.h"
#include "core/TlvFilesRecord.h"
#include "player/TFFPlayer.h"
#include "profiles/IUserMessages.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class QCheckBox;
class QGridLayout;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace kavlo {

class TVideoSurfaceWidget;

// The opacity control counts percent; the record and the blending count 0..255.
int OpacityPercent(int alpha);
int AlphaOfOpacity(int percent);

// The "Video Effect & Water Mark" dialog for one row of the conversion list: brightness,
// contrast, saturation and exposure, a text watermark with its font and colour, an image
// watermark (BMP, PNG or JPEG) with its position, transparency and blend style. The row's source
// plays in the preview with the current control values applied by the very routine the
// conversion hook runs, so what is shown is what the file gets. The record changes only on Ok.
class TfrmWaterMark : public QDialog {
    Q_OBJECT
public:
    // record: the selected row's record, written on Ok. The player is loaded and the source
    // opened when the dialog is first shown.
    TfrmWaterMark(TlvFilesRecord& record, IUserMessages& messages, QWidget* parent = nullptr);
    ~TfrmWaterMark() override;

    // Replaces the file-open dialog of "&Brows" (tests; a caller with its own chooser). Gets the
    // dialog and the filter, gives the chosen path or an empty text.
    using TFileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
    void SetFileChooser(TFileChooser chooser);
    // Called on the player's video thread with every preview frame after the effects, and its
    // time in microseconds from the start of the file.
    using TPreviewObserver = std::function<void(const Bitmap24& frame, int64_t pts)>;
    void SetPreviewObserver(TPreviewObserver observer);

    // The values the controls show now, as a record (percentages, not pixels).
    TlvFilesRecord ControlValues() const;
    TFFPlayer& Player() { return player_; }
    TVideoSurfaceWidget* Surface() const { return imgPreview_; }
    // Frame size of the playing source; -1 before a file opened.
    int SourceFrameWidth() const { return frameWidth_; }
    int SourceFrameHeight() const { return frameHeight_; }

    // The browse dialog's filter.
    static QString ImageFileFilter();

public slots:
    void btnOkClick();
    void btnCancelClick();
    void btnBrowsClick();
    void btnClearTextClick();
    void btnClearImageClick();
    void btnResetClick();
    void spdBtnPlayClick();
    void spdBtnPauseClick();
    // Takes an image file as "&Brows" does after its dialog: a file that cannot be used as a
    // watermark is reported (with its name and why) and not taken. True when taken.
    bool ChooseImageFile(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* BuildPreviewGroup();
    QWidget* BuildTextPage();
    QWidget* BuildImagePage();
    QWidget* BuildEffectPage();
    QSlider* AddSliderRow(QWidget* page, QGridLayout* grid, int row, const QString& caption, int min, int max,
                          QSpinBox** spin, const QString& suffix);
    void ShowValues(const TlvFilesRecord& values);
    void ConnectControls();
    void ControlsChanged();
    void UpdateTextFont();
    void UpdateEnabled();
    void StartPlayback();
    void StopPlayback(bool wait);
    void FFPlayerFileOpen(int64_t duration, int frameWidth, int frameHeight, int& screenWidth,
                          int& screenHeight);
    void FFPlayerPosition(int64_t pts);
    void FFPlayerState(TPlayState state);
    void FFPlayerHook(Bitmap24& frame, int64_t pts);
    void SeekToSlider();
    void RefreshPausedFrame();

    TlvFilesRecord& record_;
    IUserMessages& messages_;
    TFileChooser chooser_;

    QTabWidget* pages_ = nullptr;
    TVideoSurfaceWidget* imgPreview_ = nullptr;
    QSlider* trcPreview_ = nullptr;
    QLabel* lblPTS_ = nullptr;
    QLabel* lblLength_ = nullptr;
    QToolButton* spdBtnPlay_ = nullptr;
    QToolButton* spdBtnPause_ = nullptr;

    QLineEdit* edtFont_ = nullptr;
    QFontComboBox* suiFontCmb_ = nullptr;
    QComboBox* suiFontSizeCmb_ = nullptr;
    QComboBox* suiColorBoxcmb_ = nullptr;
    QCheckBox* suiChkBold_ = nullptr;
    QCheckBox* suiChkItalic_ = nullptr;
    QCheckBox* suiChkUnderline_ = nullptr;
    QCheckBox* suiChkStrikeOut_ = nullptr;
    QSlider* trcTextHoriz_ = nullptr;
    QSpinBox* edtTextHoriz_ = nullptr;
    QSlider* trcTextVert_ = nullptr;
    QSpinBox* edtTextVert_ = nullptr;
    QCheckBox* chkProcessText_ = nullptr;
    QPushButton* btnClearText_ = nullptr;

    QLineEdit* edtAddImage_ = nullptr;
    QPushButton* btnBrows_ = nullptr;
    QSlider* trcImageHoriz_ = nullptr;
    QSpinBox* edtImageHoriz_ = nullptr;
    QSlider* trcImageVert_ = nullptr;
    QSpinBox* edtImageVert_ = nullptr;
    QSlider* trcImageAlpha_ = nullptr;
    QSpinBox* edtImageAlpha_ = nullptr;
    QRadioButton* rbTransparent1_ = nullptr;
    QRadioButton* rbTransparent2_ = nullptr;
    QCheckBox* chkProcessImage_ = nullptr;
    QPushButton* btnClearImage_ = nullptr;

    QSlider* trcBrightness_ = nullptr;
    QSpinBox* spedtBrightness_ = nullptr;
    QSlider* trcContrast_ = nullptr;
    QSpinBox* spedtContrast_ = nullptr;
    QSlider* trcSaturation_ = nullptr;
    QSpinBox* spedtSaturation_ = nullptr;
    QSlider* trcExposure_ = nullptr;
    QSpinBox* spedtExposure_ = nullptr;
    QPushButton* btnReset_ = nullptr;

    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;

    // Set while ShowValues fills the controls, so their change handlers do not run half-way.
    bool showing_ = false;
    bool started_ = false;
    bool paused_ = false;
    int64_t sourceDuration_ = 0;
    int64_t lastPts_ = 0;
    int shownAlpha_ = 0; // the stored 0..255 value behind the opacity shown
    int frameWidth_ = -1;
    int frameHeight_ = -1;

    // What the preview applies; written on the main thread, read on the player's video thread.
    mutable std::mutex valuesMutex_;
    TlvFilesRecord values_;
    TPreviewObserver observer_;
    // The last hook failure's message: a file that cannot be loaded is reported once, not for
    // every frame.
    std::string lastHookError_;

    // Declared last: destroyed first, while the surface it draws on still exists.
    TFFPlayer player_;
};

} // namespace kavlo
