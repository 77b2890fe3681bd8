#pragma once
#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <string>

#include "core/Bitmap24.h"
#include "player/widgets/PictureShrink.h"
#include "profiles/IUserMessages.h"
#include "update/TNewsItem.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kavlo::queue {

// The progress window of a batch: the current file with its time, length, output size and
// place in the batch, a live picture of the frames being encoded, Pause/Resume/Cancel, the two
// after-conversion choices and a rotating news line. Cancel, Esc and the close box run the stop
// handler (which stops the engine and waits while this window keeps painting) before closing.
class TfrmProgress : public QDialog {
    Q_OBJECT
public:
    TfrmProgress(std::string settingsFile, IUserMessages& messages, QWidget* parent = nullptr);
    ~TfrmProgress() override;

    // The news the window rotates; an empty list leaves the line as it is.
    void SetNewsItems(const QList<update::TNewsItem>& items);
    // Appended after "?" to a news link when it is opened: the program's title and the feed version.
    void SetNewsQuery(const QString& query) { newsQuery_ = query; }
    // The last encoded picture of the conversion, or nullptr when there is none.
    void SetFrameSource(std::function<const Bitmap24*()> source) { frameSource_ = std::move(source); }
    // Runs when the window is asked to close while a batch may run (Cancel, Esc, close box).
    void SetStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }
    // The folder snapshots fall back to when "SnapOutPutDir" cannot be made.
    void SetSnapshotDefaultDir(std::string folder) { snapshotDefaultDir_ = std::move(folder); }

    // What the batch shows for the running file.
    void ShowTask(const QString& time, const QString& length, const QString& size, const QString& progress,
                  const QString& file, int percent, const QString& remaining);
    void SetPercent(int percent);
    // The file being converted, whose name the snapshots carry.
    void SetSourceFile(const QString& path) { source_ = path; }
    // A file that failed: named with its reason until the next failure.
    void ShowFailure(const QString& file, const QString& reason);
    // Pause pressed (true) or resumed (false): Pause and Resume swap their enabled state, the
    // window says "Paused" and Resume becomes the button Enter presses.
    void SetPaused(bool paused);
    // Closes at the end of the batch (the stop handler does not run: nothing is left to stop).
    void FinishBatch();

    bool OpenFolderAfter() const;
    bool ShutDownAfter() const;
    // The news link kept from the item shown.
    const QString& NewsLink() const { return newsLink_; }
    QString NewsText() const;
    // The preview picture as it is shown (device pixels).
    QImage PreviewPicture() const;
    // Draws the latest frame into the preview (what the preview timer does).
    void RefreshPreview();
    // Shows another news item (what the news timer does).
    void RotateNews();
    // Writes the snapshot files (what the snapshot button does).
    void SaveSnapshotPicture();

signals:
    void pauseRequested();
    void resumeRequested();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildButtons(QVBoxLayout* root);
    void ClearPreview();
    void OpenNewsLink();

    std::string settingsFile_;
    IUserMessages& messages_;
    QList<update::TNewsItem> news_;
    QString newsQuery_;
    QString newsLink_;
    std::function<const Bitmap24*()> frameSource_;
    std::function<void()> stopHandler_;
    std::string snapshotDefaultDir_;
    bool closing_ = false;
    bool finishing_ = false;
    bool paused_ = false;
    QString remaining_; // the last time left, shown again on Resume
    QString source_;    // the file being converted, which snapshots are named after

    QLabel* lblTime_ = nullptr;
    QLabel* lblLength_ = nullptr;
    QLabel* lblSize_ = nullptr;
    QLabel* lblProgress_ = nullptr;
    QLabel* lblOutput_ = nullptr;
    QLabel* lblRemaining_ = nullptr;
    QLabel* lblFailure_ = nullptr;
    QProgressBar* progbarFile_ = nullptr;
    QLabel* imgPreview_ = nullptr;
    QToolButton* btnSnapshot_ = nullptr;
    QPushButton* btnPause_ = nullptr;
    QPushButton* btnResume_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QCheckBox* ckOpenFolder_ = nullptr;
    QCheckBox* ckShutDown_ = nullptr;
    QPlainTextEdit* mem1_ = nullptr;
    QTimer* previewTimer_ = nullptr;
    QTimer* newsTimer_ = nullptr;
    QImage shown_;
    TShrunkPlane shrunk_; // the conversion's picture averaged down, kept from picture to picture
};

} // namespace kavlo::queue
