#pragma once
#include "core/Bitmap24.h"
#include "engine/TPreviewInfo.h"
#include "player/TFFPlayer.h"
#include "player/widgets/PreviewState.h"
#include "profiles/IUserMessages.h"

#include <QGroupBox>
#include <QIcon>
#include <QPointer>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;

namespace kavlo {

class TPreviewWindow;
class TVideoSurfaceWidget;

// The preview group of the main window: plays a source file in a small surface with play,
// pause, stop and snapshot buttons, a seek slider that follows playback and jumps where it is
// let go, the play time and length, volume and mute (kept in the settings file). Space plays or pauses, Left and Right
// step one second while the panel has the focus; a double click on the picture opens a
// larger window. It also keeps the conversion engine's latest preview picture for the
// progress window.
class TPreviewPanel : public QGroupBox {
    Q_OBJECT
public:
    TPreviewPanel(std::string settingsFile, IUserMessages& messages, QWidget* parent = nullptr);
    ~TPreviewPanel() override;

    TPreviewState State() const { return state_; }
    TFFPlayer& Player() { return player_; }
    TVideoSurfaceWidget* Surface() const { return pan1_; }
    // Duration reported by the last file opened, microseconds.
    int64_t PreviewDuration() const { return previewDuration_; }
    // The file open in the player; empty after Stop.
    QString CurrentFile() const { return state_ == TPreviewState::Idle ? QString() : currentFile_; }

    // How the folder of a snapshot is opened afterwards; none: it is not opened.
    void SetFolderOpener(std::function<void(const std::string& folder)> opener);
    // The folder snapshots fall back to when "SnapOutPutDir" cannot be made.
    void SetSnapshotDefaultDir(std::string folder);
    void SetButtonIcons(const QIcon& play, const QIcon& pause, const QIcon& stop, const QIcon& snap);

    // OnPreviewBitmap of the main window's engine: keeps a copy of the picture.
    void MorvexPreviewBitmap(const TPreviewInfo& info);
    const Bitmap24& LastConversionFrame() const { return lastConversionFrame_; }

public slots:
    // Opens path and plays it from its start (stopping what plays now).
    void PlayFile(const QString& path);
    // Opens path paused on its first picture with its length shown, so Play plays it from there;
    // nothing happens when that file is open already.
    void ShowFile(const QString& path);
    // Play button: resumes when paused; otherwise asks the window for a file (playRequested).
    void Play();
    void Pause();
    // Stops and closes the file; the main window calls it when rows are removed or cleared.
    void Stop();
    void Snapshot();
    void OpenLargeWindow();

signals:
    // Play was pressed with nothing paused: the window plays the selected row (the first one
    // when none is selected) through PlayFile, or offers to add files first.
    void playRequested();
    // Lines for the log: the probe's description of each file opened, loader failures.
    void logLine(const QString& line);
    void stateChanged(kavlo::TPreviewState state);
    // A snapshot was written: its files, named after the clip and the picture's time.
    void snapshotSaved(const QStringList& files);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void LoadVolumeAndMute();
    void AttachPlayerEvents();
    void SetState(TPreviewState state);
    void ResetTimes();
    bool OpenFile(const QString& path, bool paused);
    void PositionReported(int64_t pts);
    void UpdateLargeWindow();
    void Step(double seconds);
    void SeekToSlider();
    void FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight);
    void StateReported(TPlayState state);
    void VolumeChanged(int value);
    void MuteToggled(bool checked);

    std::string settingsFile_;
    IUserMessages& messages_;
    std::function<void(const std::string&)> folderOpener_;
    std::string snapshotDefaultDir_;

    TVideoSurfaceWidget* pan1_ = nullptr;
    QSlider* trcPreview_ = nullptr;
    QLabel* lblTime_ = nullptr;
    QLabel* lblPTS_ = nullptr;
    QToolButton* imgbtnPlay_ = nullptr;
    QToolButton* imgbtnPAuse_ = nullptr;
    QToolButton* imgbtnStop_ = nullptr;
    QToolButton* imgbtnSnap_ = nullptr;
    QCheckBox* ckMute_ = nullptr;
    QSlider* trcVolume_ = nullptr;
    QPointer<TPreviewWindow> largeWindow_;

    TPreviewState state_ = TPreviewState::Idle;
    int64_t previewDuration_ = 0;
    int64_t lastPts_ = 0;
    QString currentFile_;
    // Set while this panel itself stops or reopens the player, whose psStop is then expected.
    bool ownStop_ = false;
    Bitmap24 lastConversionFrame_;

    // Declared last: destroyed first, while the surface it draws on still exists.
    TFFPlayer player_;
};

} // namespace kavlo
