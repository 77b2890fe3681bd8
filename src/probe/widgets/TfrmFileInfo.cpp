/*
 * Fills a modal dialog with the facts of one media file and offers them as clipboard text.
 * LoadFile opens the file through the member probe, turns what it reads into a TFileInfoFields
 * record plus the probe's full description, and closes the file again. ShowFields then copies that
 * record into the labels and read-only edits. CopyText rebuilds the same facts from the stored
 * record, so the clipboard text always matches the window without touching the file. The
 * constructor must build every widget before ShowFields or CopyText run, since both use the widget
 * and caption members.
 */
#include "probe/widgets/TfrmFileInfo.h"

#include "media/TFFmpegLoader.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavlo {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

TfrmFileInfo::TfrmFileInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("frmFileInfo");
    setWindowTitle(tr("File Information"));

    auto* top = new QFormLayout;
    lblSourceName_ = new QLabel(this);
    lblSourceName_->setObjectName("lblSourceName");
    lblSourceName_->setMinimumWidth(270);
    lblSourceName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblFileLength_ = new QLabel(this);
    lblFileLength_->setObjectName("lblFileLength");
    top->addRow(tr("File Name:"), lblSourceName_);
    top->addRow(tr("Duration:"), lblFileLength_);

    lblContainer_ = new QLabel(this);
    lblContainer_->setObjectName("lblContainer");
    lblContainer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addRow(tr("Container:"), lblContainer_);

    auto* video = new QGroupBox(tr("Video"), this);
    auto* videoForm = new QFormLayout(video);
    edtFormat_ = AddEdit(videoForm, tr("Codec:"), "edtFormat");
    edtResolution_ = AddEdit(videoForm, tr("Resolution:"), "edtResolution");
    edtBitRate_ = AddEdit(videoForm, tr("Bit Rate:"), "edtBitRate");
    edtFrameRate_ = AddEdit(videoForm, tr("Frame Rate:"), "edtFrameRate");
    edtTotalFrame_ = AddEdit(videoForm, tr("Total Frames:"), "edtTotalFrame");
    edtBitDepth_ = AddEdit(videoForm, tr("Bit Depth:"), "edtBitDepth");
    edtColour_ = AddEdit(videoForm, tr("Colour:"), "edtColour");

    auto* audio = new QGroupBox(tr("Audio"), this);
    auto* audioForm = new QFormLayout(audio);
    edtAudioFormat_ = AddEdit(audioForm, tr("Codec:"), "edtAudioFormat");
    edtAudioBitRate_ = AddEdit(audioForm, tr("Bit Rate:"), "edtAudioBitRate");
    edtSampleRate_ = AddEdit(audioForm, tr("Sample Rate:"), "edtSampleRate");
    edtChannel_ = AddEdit(audioForm, tr("Channels:"), "edtChannel");

    lblError_ = new QLabel(this);
    lblError_->setObjectName("lblError");
    lblError_->setWordWrap(true);
    lblError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until ShowFields finds an error text to show.
    lblError_->hide();

    btnCopy_ = new QPushButton(tr("&Copy"), this);
    btnCopy_->setObjectName("btnCopy");
    // Without this, the Copy button would become the default button while it has focus, and Enter
    // would copy instead of closing the window.
    btnCopy_->setAutoDefault(false);
    btn1_ = new QPushButton(tr("&Ok"), this);
    btn1_->setObjectName("btn1");
    btn1_->setDefault(true);
    connect(btnCopy_, &QPushButton::clicked, this, &TfrmFileInfo::CopyToClipboard);
    connect(btn1_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy_);
    buttons->addStretch(1);
    buttons->addWidget(btn1_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lblError_);
    layout->addWidget(video);
    layout->addWidget(audio);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // One caption column for both groups, so their boxes line up.
    int captionWidth = 0;
    // captions_ holds only the captions that AddEdit made, so only the two group boxes are
    // measured. For example, if "Total Frames:" is the widest caption, every caption in both boxes
    // gets its width.
    for (QLabel* label : captions_)
        captionWidth = std::max(captionWidth, label->sizeHint().width());
    for (QLabel* label : captions_)
        label->setMinimumWidth(captionWidth);
    // The window is at least 440 by 520 pixels, and larger when its contents ask for more.
    resize(sizeHint().expandedTo(QSize(440, 520)));
}

TfrmFileInfo::~TfrmFileInfo() = default;

// Makes one read-only row. The caption is recorded in captions_ for the constructor's width pass,
// and both widgets are parented to the dialog, so Qt deletes them with it.
QLineEdit* TfrmFileInfo::AddEdit(QFormLayout* form, const QString& caption, const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    auto* label = new QLabel(caption, this);
    label->setBuddy(edit);
    captions_.push_back(label);
    form->addRow(label, edit);
    return edit;
}

void TfrmFileInfo::LoadFile(const QString& path) {
    // Closes any earlier file and clears the record and text, so an empty path or a failed read
    // never shows the previous file's values.
    probe_.CloseFile();
    fields_ = TFileInfoFields();
    infoText_.clear();
    if (!path.isEmpty()) {
        TFFmpegLoader& loader = FFmpegLoader();
        // When the libraries do not load, the window shows only the file name and the loader's
        // error, and the description stays empty.
        if (!loader.Load(kConverterLibraries)) {
            fields_.Name = FileInfoName(path.toStdString());
            fields_.Error = loader.LastErrMsg();
        } else {
            fields_ = ReadFileInfoFields(probe_, path.toStdString());
            // This must run before the CloseFile below, because the probe's description is empty
            // once the file is closed.
            infoText_ = Text(probe_.InfoText());
        }
    }
    // The window is only read: the file is not kept open behind it.
    probe_.CloseFile();
    ShowFields();
}

int TfrmFileInfo::ShowFile(const QString& path) {
    LoadFile(path);
    return exec();
}

void TfrmFileInfo::ShowFields() {
    const TFileInfoFields& f = fields_;
    lblSourceName_->setText(Text(f.Name));
    lblFileLength_->setText(Text(f.Duration));
    lblError_->setText(Text(f.Error));
    lblError_->setVisible(!f.Error.empty());
    lblContainer_->setText(Text(f.Format));
    edtFormat_->setText(Text(f.VideoCodec));
    edtResolution_->setText(Text(f.Resolution));
    edtBitRate_->setText(Text(f.BitRate));
    edtFrameRate_->setText(Text(f.FrameRate));
    edtTotalFrame_->setText(Text(f.TotalFrame));
    edtBitDepth_->setText(Text(f.BitDepth));
    edtColour_->setText(Text(f.Colour));
    edtAudioFormat_->setText(Text(f.AudioFormat));
    edtAudioBitRate_->setText(Text(f.AudioBitRate));
    edtSampleRate_->setText(Text(f.SampleRate));
    edtChannel_->setText(Text(f.Channel));
    // setText leaves the cursor at the end of the text, so a value longer than its box would show
    // only its tail; moving the cursor back to 0 shows the beginning.
    for (QLineEdit* e : {edtFormat_, edtResolution_, edtBitRate_, edtFrameRate_, edtTotalFrame_, edtBitDepth_,
                         edtColour_, edtAudioFormat_, edtAudioBitRate_, edtSampleRate_, edtChannel_})
        e->setCursorPosition(0);
    // Copying is offered only when there is a file name. An empty path leaves it off, but a
    // library failure still sets the name, so its error can be copied.
    btnCopy_->setEnabled(!f.Name.empty());
}

QString TfrmFileInfo::CopyText() const {
    const TFileInfoFields& f = fields_;
    QStringList lines;
    auto add = [&](const QString& caption, const std::string& value) {
        lines << caption + " " + Text(value);
    };
    add(tr("File Name:"), f.Name);
    add(tr("Duration:"), f.Duration);
    add(tr("Container:"), f.Format);
    // The error line has no caption and sits between the container line and the video block, in
    // the same place as in the window.
    if (!f.Error.empty())
        lines << Text(f.Error);
    lines << tr("Video");
    add(tr("Codec:"), f.VideoCodec);
    add(tr("Resolution:"), f.Resolution);
    add(tr("Bit Rate:"), f.BitRate);
    add(tr("Frame Rate:"), f.FrameRate);
    add(tr("Total Frames:"), f.TotalFrame);
    add(tr("Bit Depth:"), f.BitDepth);
    add(tr("Colour:"), f.Colour);
    lines << tr("Audio");
    add(tr("Codec:"), f.AudioFormat);
    add(tr("Bit Rate:"), f.AudioBitRate);
    add(tr("Sample Rate:"), f.SampleRate);
    add(tr("Channels:"), f.Channel);
    // With the fields "File Name: a.mp4" and so on, the lines are joined by newlines and the
    // result ends in one newline.
    QString text = lines.join('\n') + '\n';
    if (!infoText_.isEmpty())
        text += '\n' + infoText_ + (infoText_.endsWith('\n') ? "" : "\n");
    return text;
}

void TfrmFileInfo::CopyToClipboard() {
    QApplication::clipboard()->setText(CopyText());
}

void TfrmFileInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus goes to Ok each time the window opens, so Enter or Space closes it at once.
    btn1_->setFocus();
}

void TfrmFileInfo::closeEvent(QCloseEvent* event) {
    // The probe has no file open after the window closes, even if LoadFile was never called.
    probe_.CloseFile();
    QDialog::closeEvent(event);
}

} // namespace kavlo
