#pragma once
#include "probe/FileInfoFields.h"
#include "probe/TAVProbe.h"

#include <QDialog>

#include <vector>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavlo {

// The file information window: name, duration and container of a file, its first video and
// first audio stream's facts in words a user reads, and a button that copies all of it as text.
class TfrmFileInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFileInfo(QWidget* parent = nullptr);
    ~TfrmFileInfo() override;

    // Reads path and fills the window; an empty path (an empty file list) leaves it blank.
    void LoadFile(const QString& path);
    // LoadFile, then shows the window modally.
    int ShowFile(const QString& path);

    const TFileInfoFields& Fields() const { return fields_; }
    // Every field as "caption value" lines, then the probe's full description.
    QString CopyText() const;

public slots:
    void CopyToClipboard();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* AddEdit(QFormLayout* form, const QString& caption, const char* name);
    void ShowFields();

    TAVProbe probe_;
    TFileInfoFields fields_;
    QString infoText_;

    QLabel* lblSourceName_ = nullptr;
    QLabel* lblFileLength_ = nullptr;
    QLabel* lblError_ = nullptr;
    QLabel* lblContainer_ = nullptr;
    QLineEdit* edtFormat_ = nullptr;
    QLineEdit* edtResolution_ = nullptr;
    QLineEdit* edtBitRate_ = nullptr;
    QLineEdit* edtFrameRate_ = nullptr;
    QLineEdit* edtTotalFrame_ = nullptr;
    QLineEdit* edtBitDepth_ = nullptr;
    QLineEdit* edtColour_ = nullptr;
    QLineEdit* edtAudioFormat_ = nullptr;
    QLineEdit* edtAudioBitRate_ = nullptr;
    QLineEdit* edtSampleRate_ = nullptr;
    QLineEdit* edtChannel_ = nullptr;
    QPushButton* btn1_ = nullptr;
    QPushButton* btnCopy_ = nullptr;
    std::vector<QLabel*> captions_;
};

} // namespace kavlo
