#pragma once
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace kavlo {

// The cover picture: the last of the candidate files that exists ("skin/videocover.jpg", then
// "skin/movmp4cover.jpg" of the data folder), or empty for the built-in cover.
QString CoverPicturePath(const QStringList& candidates);
QStringList CoverCandidates();

// The splash window: borderless, centred, the cover's size; it closes itself at the first
// one-second tick on which the main window is showing.
class TfrmCover : public QWidget {
    Q_OBJECT
public:
    explicit TfrmCover(const QString& picturePath = CoverPicturePath(CoverCandidates()));
    void WaitFor(QWidget* mainWindow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QTimer timer_;
    QWidget* mainWindow_ = nullptr;
};

} // namespace kavlo
