#pragma once
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/IniFile.h"
#include "core/TempDir.h"
#include "profiles/RecordingMessages.h"

namespace kavlo::test {

// Two profiles of the format file: a video profile of the "Apple iPhone" category and an audio
// profile of the audio category, so the windows' pick lists can reach both.
inline const char* const kPanelFormatIni = R"([formatInfo100]
Format=ipod
FileExt=mp4
VideoSize=320x240,640x480,as source
VideoBitRate=384,768,1500
FrameRate=15,25,29.97
VideoEncoder=MPEG-4,H264
AudioBitRate=64,96,128
SampleRate=22050,44100,48000
AudioEncoder=AAC,MP3
Channel=as source,mono 1 channel,stereo 2 channels
Volume=25%,50%,75%,100%,125%,150%,175%,200%
iVideoSize=1
iVideoBitRate=1
iFrameRate=2
iVideoEncoder=0
iAudioBitRate=2
iSampleRate=1
iAudioEncoder=0
iChannel=2
iVolume=3

[formatInfo2700]
Format=mp3
FileExt=mp3
VideoSize=null
VideoBitRate=null
FrameRate=null
VideoEncoder=null
AudioBitRate=96,128,192
SampleRate=44100,48000
AudioEncoder=MP3
Channel=as source,mono 1 channel,stereo 2 channels
Volume=50%,100%,150%
iAudioBitRate=1
iChannel=2
iVolume=1
)";

// A format file and a settings file in a fresh folder, and the messages the windows show.
struct PanelFiles {
    TempDir dir;
    IniFile format{dir.Path("format.ini")};
    IniFile settings{dir.Path("settings.ini")};
    RecordingMessages messages;

    PanelFiles() { std::ofstream(format.FileName()) << kPanelFormatIni; }

    std::string Stored(const std::string& key, const std::string& code = "100") const {
        return settings.ReadString("formatInfo" + code, key, "<none>");
    }
    std::map<std::string, std::string> Section(const std::string& section) const {
        std::map<std::string, std::string> values;
        for (const auto& key : settings.ReadSection(section))
            values[key] = settings.ReadString(section, key, "");
        return values;
    }
    std::string Bytes() const {
        std::ifstream in(settings.FileName(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

// The widget that has the keyboard focus is the box itself or its text field.
inline bool HasFocus(QComboBox* box) {
    QWidget* w = QApplication::focusWidget();
    return w && (w == box || box->isAncestorOf(w));
}

// Keys go where a user's keys go: to the widget with the focus.
inline void Type(const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
}
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Replaces an editable box's text by typing: focus, select all, type.
inline void Retype(QComboBox* box, const QString& text) {
    box->setFocus(Qt::MouseFocusReason);
    Press(Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        Press(Qt::Key_Backspace);
    else
        Type(text);
}

} // namespace kavlo::test
