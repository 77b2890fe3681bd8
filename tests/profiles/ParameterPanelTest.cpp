/*
 * Checks the profile parameter panel and its name-mapping rules against a small format file
 * written into a temporary directory, with a separate settings file that receives what the panel
 * stores. Each test builds a TParameterPanel over both files and a recording message sink, loads
 * or shows a profile code, drives boxes through SelectItem, EditText, KeyPress, LeaveBox and the
 * button handlers, then inspects box state, the keys under "formatInfo<code>" and the recorded
 * messages and beeps. With the default write policy every change is written at once, while
 * TWritePolicy::wpOnOk holds changes in the boxes until btnOkClick succeeds. The free functions at
 * the end are checked without any panel.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "RecordingMessages.h"
#include "core/IniFile.h"
#include "core/TempDir.h"
#include "profiles/ParameterRules.h"
#include "profiles/TParameterPanel.h"

namespace kavlo {
namespace {

using B = TPanelBox;

// Four profiles: 100 is a video profile with stored default indexes and tuning values, 2800 offers
// copy encoders, 2700 is audio only with "null" video lists, and 2904 adds Quality and Speed
// lists. An index key picks an item of its list by position, so iVideoSize=1 selects 640x480 and
// iVolume=3 selects 100%.
const char* const kFormatIni = R"([formatInfo100]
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
iVideoEncoder=1
iAudioBitRate=2
iSampleRate=1
iAudioEncoder=0
iChannel=2
iVolume=3
paraBitExact=TRUE
paraMaxBitrate=1500
paraBufferSize=0
paraLevel=30
paraQscale=-1
paraGop=250
paraCoder=0

[formatInfo2800]
Format=mp4
FileExt=mp4
VideoSize=as source
VideoBitRate=as source
FrameRate=as source
VideoEncoder=Copy (no re-encoding),H264
AudioBitRate=192,128
SampleRate=48000,44100
AudioEncoder=Copy (no re-encoding),AAC
Channel=as source,stereo 2 channels
Volume=100%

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

[formatInfo2904]
Format=mp4
FileExt=mp4
VideoSize=1920x1080,1280x720,as source
VideoBitRate=3000,6000
Quality=18,23,28,bit rate
Speed=fastest,faster,fast,medium,slow,slower
FrameRate=as source,30,60
VideoEncoder=H264,HEVC,MPEG-4
AudioBitRate=128,160
SampleRate=48000
AudioEncoder=AAC
Channel=stereo 2 channels
Volume=100%
iQuality=1
iSpeed=1
)";

// gtest builds a fresh fixture for every test, so each test starts with an empty settings file and
// an empty message record.
class ParameterPanelTest : public ::testing::Test {
protected:
    // Declared before the two IniFile members because their initializers call dir.Path, and
    // members are constructed in declaration order.
    test::TempDir dir;
    IniFile format{dir.Path("format.ini")};
    IniFile settings{dir.Path("settings.ini")};
    test::RecordingMessages messages;

    // The temporary stream is flushed and closed at the end of this statement, so the whole format
    // file exists before any panel reads it.
    void SetUp() override { std::ofstream(format.FileName()) << kFormatIni; }

    std::string Stored(const std::string& key, const std::string& code = "100") const {
        return settings.ReadString("formatInfo" + code, key, "<none>");
    }
    // Returns every key of the section, so comparing with an expected map also proves that no
    // extra key was written.
    std::map<std::string, std::string> Section(const std::string& code = "100") const {
        std::map<std::string, std::string> values;
        for (const auto& key : settings.ReadSection("formatInfo" + code))
            values[key] = Stored(key, code);
        return values;
    }
    // A section that exists, so that loading does not fill in the defaults.
    void Touch(const std::string& key, const std::string& value, const std::string& code = "100") {
        settings.WriteString("formatInfo" + code, key, value);
    }
};

// What a fresh profile 100 stores, traced from the format file: iVideoEncoder=1 picks H264 in
// "MPEG-4,H264", giving libx264; iAudioEncoder=0 picks AAC, giving libfaac; iChannel=2 picks
// "stereo 2 channels", giving 2; iVolume=3 picks 100%, giving 256. The tuning values
// paraBufferSize=0 and paraQscale=-1 are absent from this map.
const std::map<std::string, std::string> kVideoDefaults = {
    {"iVideoEncoder", "1"},
    {"paraVideoEncoder", "libx264"},
    {"paraBitExact", "TRUE"},
    {"paraMaxBitrate", "1500"},
    {"paraLevel", "30"},
    {"paraGop", "250"},
    {"paraCoder", "0"},
    {"iVideoSize", "1"},
    {"paraVideoSize", "640x480"},
    {"iFrameRate", "2"},
    {"paraFrameRate", "29.97"},
    {"iVideoBitRate", "1"},
    {"paraVideoBitRate", "768"},
    {"paraZoom", "lbox"}, // the whole picture in its own shape
    {"iAudioEncoder", "0"},
    {"paraAudioEncoder", "libfaac"},
    {"iAudioBitRate", "2"},
    {"paraAudioBitRate", "128"},
    {"iSampleRate", "1"},
    {"paraSampleRate", "44100"},
    {"iChannel", "2"},
    {"paraChannel", "2"},
    {"iVolume", "3"},
    {"paraVolume", "256"},
};

TEST_F(ParameterPanelTest, LoadsListsAndStoredChoices) {
    Touch("paraVideoSize", "400x300");
    Touch("paraVideoBitRate", "768");
    Touch("iFrameRate", "0");
    Touch("iVideoEncoder", "7"); // no such item
    Touch("paraZoom", "center");
    // The section already exists, so loading shows the stored choices without filling in defaults:
    // 400x300 is no item and stays as text with index -1, 768 matches item 1 of the bit rates, and
    // index 7 of a two-item encoder list selects nothing.
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");

    EXPECT_EQ(panel.Box(B::pbVideoSize).Items.size(), 3u);
    EXPECT_EQ(panel.Box(B::pbVideoSize).Text, "400x300");
    EXPECT_EQ(panel.Box(B::pbVideoSize).ItemIndex, -1);
    EXPECT_EQ(panel.Box(B::pbVideoBitRate).ItemIndex, 1);
    EXPECT_EQ(panel.Box(B::pbFrameRate).Text, "15");
    EXPECT_EQ(panel.Box(B::pbVideoEncoder).ItemIndex, -1);
    EXPECT_EQ(panel.Box(B::pbSamplerate).Text, "44100"); // panel default, an item
    // Boxes with no stored key do not follow the format's index keys here: the audio bit rate
    // shows 96 and the volume 25%, not the 128 and 100% a fresh profile stores.
    EXPECT_EQ(panel.Box(B::pbAudioBitRate).Text, "96");
    EXPECT_EQ(panel.Box(B::pbVolume).Text, "25%");
    // "center" has no item in the zoom box.
    EXPECT_EQ(panel.Box(B::pbZoom).Items.size(), 3u);
    EXPECT_EQ(panel.Box(B::pbZoom).ItemIndex, -1);
    // Eight matches the eight items of the volume list, so the whole list drops down unscrolled.
    EXPECT_EQ(panel.Box(B::pbVolume).DropDownCount, 8);
    // Every box but quality and speed, which only profiles of encoders with such scales offer.
    for (int i = 0; i < static_cast<int>(B::pbQuality); ++i)
        EXPECT_TRUE(panel.Box(static_cast<B>(i)).Enabled) << i;
    EXPECT_FALSE(panel.Box(B::pbQuality).Enabled);
    EXPECT_TRUE(messages.Silent());
    // Loading alone writes nothing.
    EXPECT_EQ(Section().size(), 5u);

    // An audio profile greys out the whole video group.
    Touch("paraAudioBitRate", "128", "2700");
    panel.LoadProfile("2700");
    for (B box : {B::pbVideoSize, B::pbVideoEncoder, B::pbVideoBitRate, B::pbFrameRate, B::pbZoom}) {
        EXPECT_FALSE(panel.Box(box).Enabled);
        EXPECT_TRUE(panel.Box(box).GreyText);
    }
    EXPECT_TRUE(panel.Box(B::pbAudioEncoder).Enabled);
    // A list given as "null" in the format file yields no items at all.
    EXPECT_TRUE(panel.Box(B::pbVideoSize).Items.empty());
    EXPECT_EQ(panel.Box(B::pbAudioBitRate).ItemIndex, 1);

    // A profile the format file does not describe: every box empty and disabled.
    Touch("x", "1", "4242");
    panel.LoadProfile("4242");
    for (int i = 0; i < kPanelBoxCount; ++i)
        EXPECT_FALSE(panel.Box(static_cast<B>(i)).Enabled) << i;
}

// No section exists yet, so loading this profile writes its defaults to the settings file.
TEST_F(ParameterPanelTest, FreshProfileStartsFromItsDefaults) {
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");
    EXPECT_EQ(Section(), kVideoDefaults);
    EXPECT_TRUE(messages.Silent());
    EXPECT_EQ(panel.Box(B::pbVideoEncoder).Text, "H264");
    EXPECT_EQ(panel.Box(B::pbZoom).Text, "Letter Box");

    // The same values without touching any settings file.
    std::map<std::string, std::string> computed;
    // Takes the code as an integer and yields key and value pairs, which are put into a map to
    // compare against the same expected defaults.
    for (const auto& [key, value] : ProfileDefaultValues(format, 100))
        computed[key] = value;
    EXPECT_EQ(computed, kVideoDefaults);

    // An audio profile never gets a video encoder, and its audio encoder is its own.
    panel.LoadProfile("2700");
    const auto audio = Section("2700");
    EXPECT_EQ(audio.count("paraVideoEncoder"), 0u);
    EXPECT_EQ(audio.count("paraVideoSize"), 0u);
    EXPECT_EQ(audio.at("paraAudioEncoder"), "libmp3lame");
    EXPECT_EQ(audio.at("paraAudioBitRate"), "128");
    EXPECT_EQ(audio.at("paraVolume"), "256");
    EXPECT_TRUE(messages.Silent());
}

// Copied streams are not decoded: the settings only a re-encode could apply are greyed out, and
// come back when an encoder is chosen instead.
TEST_F(ParameterPanelTest, CopyGreysOutWhatNeedsDecoding) {
    TParameterPanel panel(format, settings, messages);
    // Profile 2800 stores no indexes, so both encoders take item 0, "Copy (no re-encoding)", which
    // is stored as "copy".
    panel.LoadProfile("2800");
    EXPECT_EQ(Stored("paraVideoEncoder", "2800"), "copy");
    EXPECT_EQ(Stored("paraAudioEncoder", "2800"), "copy");
    const B video[] = {B::pbVideoSize, B::pbVideoBitRate, B::pbFrameRate, B::pbZoom};
    const B audio[] = {B::pbSamplerate, B::pbAudioBitRate, B::pbChannel, B::pbVolume};
    auto expectGrey = [&panel](const B* boxes, bool grey) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(panel.Box(boxes[i]).Enabled, !grey) << static_cast<int>(boxes[i]);
            EXPECT_EQ(panel.Box(boxes[i]).GreyText, grey) << static_cast<int>(boxes[i]);
        }
    };
    expectGrey(video, true);
    expectGrey(audio, true);
    EXPECT_TRUE(panel.Box(B::pbVideoEncoder).Enabled);
    EXPECT_TRUE(panel.Box(B::pbAudioEncoder).Enabled);

    // Item 1 is H264; only the video group is released, the audio group stays greyed because its
    // encoder is still copy.
    panel.SelectItem(B::pbVideoEncoder, 1);
    EXPECT_EQ(Stored("paraVideoEncoder", "2800"), "libx264");
    expectGrey(video, false);
    expectGrey(audio, true);
    panel.SelectItem(B::pbAudioEncoder, 1);
    expectGrey(audio, false);
    // Choosing copy again greys the audio group a second time, so the greying follows each
    // selection and not only the load.
    panel.SelectItem(B::pbAudioEncoder, 0);
    expectGrey(audio, true);
    EXPECT_TRUE(messages.Silent());
}

// A quality number sets the rate, so the bit rate box is greyed while one is chosen; an encoder
// without a quality scale greys the quality and speed boxes instead. Profiles whose format data
// offers neither keep exactly the values they always stored.
TEST_F(ParameterPanelTest, QualityAndSpeedChoices) {
    TParameterPanel panel(format, settings, messages);
    // iQuality=1 in "18,23,28,bit rate" gives 23, iSpeed=1 gives "faster", and with no iVideoSize
    // the size takes item 0, 1920x1080.
    panel.LoadProfile("2904");
    EXPECT_EQ(Stored("paraQuality", "2904"), "23");
    EXPECT_EQ(Stored("paraSpeed", "2904"), "faster");
    EXPECT_EQ(Stored("paraVideoSize", "2904"), "1920x1080");
    auto state = [&panel]() {
        std::string s;
        for (B box : {B::pbVideoBitRate, B::pbQuality, B::pbSpeed})
            s += panel.Box(box).Enabled ? "on " : "off ";
        return s;
    };
    // The three words stand for the bit rate, quality and speed boxes, in that order.
    EXPECT_EQ(state(), "off on on ");
    panel.SelectItem(B::pbQuality, 3); // "bit rate"
    EXPECT_EQ(Stored("paraQuality", "2904"), "bit rate");
    EXPECT_EQ(state(), "on on on ");
    panel.SelectItem(B::pbQuality, 2);
    panel.SelectItem(B::pbSpeed, 4);
    EXPECT_EQ(Stored("paraQuality", "2904"), "28");
    EXPECT_EQ(Stored("iSpeed", "2904"), "4");
    EXPECT_EQ(Stored("paraSpeed", "2904"), "slow");
    // Item 1 is HEVC, stored as libx265, which again has a quality scale, so the bit rate box
    // greys once more.
    panel.SelectItem(B::pbVideoEncoder, 1);
    EXPECT_EQ(Stored("paraVideoEncoder", "2904"), "libx265");
    EXPECT_EQ(state(), "off on on ");
    // Item 2 is MPEG-4, which has no quality scale: the bit rate comes back and quality and speed
    // are greyed.
    panel.SelectItem(B::pbVideoEncoder, 2);
    EXPECT_EQ(state(), "on off off ");
    // "as source" is stored as such: the builder must not take it for no size at all.
    panel.SelectItem(B::pbVideoSize, 2);
    EXPECT_TRUE(panel.cmbVideoSizeExit());
    EXPECT_EQ(Stored("paraVideoSize", "2904"), "as source");

    // Profile 100 offers no Quality or Speed list, and its freshly written section gains no
    // quality or speed key.
    panel.LoadProfile("100");
    EXPECT_FALSE(panel.Box(B::pbQuality).Enabled);
    EXPECT_FALSE(panel.Box(B::pbSpeed).Enabled);
    EXPECT_TRUE(panel.Box(B::pbVideoBitRate).Enabled);
    EXPECT_EQ(Section(), kVideoDefaults);
    EXPECT_TRUE(messages.Silent());
}

TEST_F(ParameterPanelTest, ChoicesWithoutAZoomModeShowLetterBox) {
    // The batch run converts such choices letterboxed; the panel must not claim Full Screen.
    Touch("paraVideoBitRate", "768");
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");
    EXPECT_EQ(panel.Box(B::pbZoom).Text, "Letter Box");
    EXPECT_EQ(Section().count("paraZoom"), 0u);
}

TEST_F(ParameterPanelTest, DefaultButtonRewritesEveryValue) {
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");
    // Each choice below moves a key away from its default: item 0 gives mpeg4, volume 150% gives
    // 384, zoom item 2 gives pan, channel item 1 gives 1 and sample rate item 2 gives 48000.
    panel.SelectItem(B::pbVideoEncoder, 0);
    panel.SelectItem(B::pbVolume, 5);
    panel.SelectItem(B::pbZoom, 2);
    panel.EditText(B::pbVideoBitRate, "1000");
    panel.SelectItem(B::pbChannel, 1);
    panel.SelectItem(B::pbSamplerate, 2);
    EXPECT_EQ(Stored("paraVideoEncoder"), "mpeg4");
    EXPECT_EQ(Stored("paraVolume"), "384");
    EXPECT_EQ(Stored("paraZoom"), "pan");
    EXPECT_EQ(Stored("paraVideoBitRate"), "1000");
    // A typed bit rate that matches no item is stored with index -1.
    EXPECT_EQ(Stored("iVideoBitRate"), "-1");
    EXPECT_EQ(Stored("paraChannel"), "1");
    EXPECT_EQ(Stored("paraSampleRate"), "48000");

    // The whole section then equals the defaults again, so the default button rewrites every key,
    // not only the changed ones.
    panel.btnDefaultClick();
    EXPECT_EQ(Section(), kVideoDefaults);
    EXPECT_TRUE(messages.Silent());
}

TEST_F(ParameterPanelTest, FrameSizeIsCheckedWhenLeavingTheBox) {
    struct Case {
        const char* typed;
        const char* box;         // text afterwards
        const char* stored;      // "paraVideoSize" afterwards ("<none>": not written)
        const char* storedIndex; // "iVideoSize"
        const char* message;     // shown with ShowMessage
        const char* correction;  // text of the "Input Error!" box
    };
    // Odd sizes are corrected and written: 321x241 becomes 320x240 and 641x481 becomes 640x480,
    // which matches item 1 and stores index 1, while 7x-3 becomes 6x-2 and a zero height becomes
    // 2. A refused size puts 640x480 in the box, not the 320x240 loaded before it.
    const Case cases[] = {
        {"321x241", "320x240", "320x240", "0", "",
         "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
        {"641x481", "640x480", "640x480", "1", "",
         "Frame Size must be a multiple of 2.\nThe correct value:640x480"},
        {"640x0", "640x2", "640x2", "0", "", "Frame Size must be a multiple of 2.\nThe correct value:640x2"},
        {"7x-3", "6x-2", "6x-2", "0", "", "Frame Size must be a multiple of 2.\nThe correct value:6x-2"},
        {"400x300", "400x300", "400x300", "0", "", ""},
        {"AS SOURCE", "AS SOURCE", "<none>", "<none>", "", ""},
        {"400", "640x480", "<none>", "<none>", "Frame Size is not a valid value!", ""},
        {"axb", "640x480", "<none>", "<none>", "Frame Size is not a valid value!", ""},
        {"", "640x480", "<none>", "<none>", "Frame Size is not a valid value!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case loads from the same stored size; the second erase leaves an empty section, so
        // only what leaving the box writes is seen.
        settings.EraseSection("formatInfo100");
        Touch("paraVideoSize", "320x240");
        messages.Clear();
        TParameterPanel panel(format, settings, messages);
        panel.LoadProfile("100");
        settings.EraseSection("formatInfo100");
        panel.EditText(B::pbVideoSize, c.typed);
        EXPECT_EQ(Stored("paraVideoSize"), "<none>"); // typing alone writes nothing
        const bool kept = panel.cmbVideoSizeExit();
        // A size that needed correction returns false just like a refused one, so only text
        // accepted unchanged returns true.
        EXPECT_EQ(kept, *c.message == '\0' && *c.correction == '\0');
        EXPECT_EQ(panel.Box(B::pbVideoSize).Text, c.box);
        EXPECT_EQ(Stored("paraVideoSize"), c.stored);
        EXPECT_EQ(Stored("iVideoSize"), c.storedIndex);
        if (*c.message) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0], c.message);
        } else {
            EXPECT_TRUE(messages.shown.empty());
        }
        if (*c.correction) {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].Text, c.correction);
            EXPECT_EQ(messages.boxes[0].Caption, "Input Error!");
            EXPECT_EQ(messages.boxes[0].Buttons, TMsgButtons::mbOK);
        } else {
            EXPECT_TRUE(messages.boxes.empty());
        }
    }
}

TEST_F(ParameterPanelTest, ValueChangesWriteMappedNames) {
    // A throwaway key makes the section exist, so loading writes no defaults and each later key
    // comes only from the change that wrote it.
    Touch("x", "1");
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");

    panel.SelectItem(B::pbVolume, 5); // 150%
    EXPECT_EQ(Stored("paraVolume"), "384");
    EXPECT_EQ(Stored("iVolume"), "5");
    panel.SelectItem(B::pbAudioEncoder, 0); // AAC
    EXPECT_EQ(Stored("paraAudioEncoder"), "libfaac");
    panel.SelectItem(B::pbChannel, 1);
    EXPECT_EQ(Stored("paraChannel"), "1");
    panel.SelectItem(B::pbChannel, 0);
    EXPECT_EQ(Stored("paraChannel"), "as source");
    panel.SelectItem(B::pbFrameRate, 1);
    EXPECT_EQ(Stored("paraFrameRate"), "25");
    panel.SelectItem(B::pbVideoSize, 2);
    EXPECT_EQ(Stored("paraVideoSize"), "as source");
    EXPECT_EQ(Stored("iVideoSize"), "2");
    panel.SelectItem(B::pbZoom, 1);
    EXPECT_EQ(Stored("paraZoom"), "lbox");
    // MPEG-4 copies no H.264 tuning values.
    panel.SelectItem(B::pbVideoEncoder, 0);
    EXPECT_EQ(Stored("paraVideoEncoder"), "mpeg4");
    EXPECT_EQ(Stored("paraLevel"), "<none>");
    panel.SelectItem(B::pbVideoEncoder, 1);
    EXPECT_EQ(Stored("paraLevel"), "30");
    EXPECT_EQ(Stored("paraBufferSize"), "<none>"); // 0 is not copied
    EXPECT_EQ(Stored("paraQscale"), "<none>");     // nor a negative value
    EXPECT_EQ(Stored("paraCoder"), "0");

    // Typed numbers: decimals only for the audio bit rate.
    panel.EditText(B::pbAudioBitRate, "12.2");
    EXPECT_EQ(Stored("paraAudioBitRate"), "12.2");
    EXPECT_EQ(Stored("iAudioBitRate"), "-1");
    panel.EditText(B::pbSamplerate, "as source");
    EXPECT_EQ(Stored("paraSampleRate"), "as source");
    EXPECT_TRUE(messages.Silent());
    struct Refused {
        B box;
        const char* text;
        const char* message;
        const char* key;
        const char* kept;
    };
    // Each refused text shows its message, selects item 1 in place of the text, and leaves the
    // stored key as the earlier steps left it: the video bit rate was never written, the sample
    // rate keeps "as source" and the audio bit rate keeps 12.2.
    for (const Refused& r :
         {Refused{B::pbVideoBitRate, "12.5", kMsgVideoBitRateInvalid, "paraVideoBitRate", "<none>"},
          Refused{B::pbSamplerate, "", kMsgSampleRateInvalid, "paraSampleRate", "as source"},
          Refused{B::pbAudioBitRate, "As Source", kMsgAudioBitRateInvalid, "paraAudioBitRate", "12.2"}}) {
        SCOPED_TRACE(r.text);
        messages.Clear();
        panel.EditText(r.box, r.text);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0], r.message);
        EXPECT_EQ(panel.Box(r.box).ItemIndex, 1); // item 1 takes the refused text's place
        EXPECT_EQ(Stored(r.key), r.kept);
    }
}

TEST_F(ParameterPanelTest, TypedKeyFilters) {
    // An empty stored size still makes the section exist, so loading writes no defaults.
    Touch("paraVideoSize", "");
    TParameterPanel panel(format, settings, messages);
    panel.LoadProfile("100");
    for (B box : {B::pbVideoBitRate, B::pbSamplerate, B::pbAudioBitRate}) {
        messages.Clear();
        EXPECT_TRUE(panel.KeyPress(box, '7'));
        EXPECT_TRUE(panel.KeyPress(box, '\b'));
        EXPECT_TRUE(messages.Silent());
        // A dot is refused in all three boxes, the audio bit rate included, even though typed
        // decimal text is accepted there through EditText.
        EXPECT_FALSE(panel.KeyPress(box, '.'));
        EXPECT_EQ(messages.shown, std::vector<std::string>{"Please enter numerical."});
        EXPECT_EQ(messages.beeps, 1);
    }
    // Frame size: each character already typed checks the key.
    struct Case {
        const char* text;
        char key;
        int beeps;
    };
    // A key that no typed character allows beeps once per character already typed: 'a' after "32"
    // beeps twice and 'q' after "320x" four times, while a second 'x' beeps only once. With empty
    // text, 'a' is taken.
    for (const Case& c : {Case{"", 'a', 0}, Case{"32", '0', 0}, Case{"320", 'x', 0}, Case{"320x", 'x', 1},
                          Case{"320x24", 'x', 1}, Case{"32", 'a', 2}, Case{"320x", 'q', 4},
                          Case{"320x", '\b', 0}, Case{"x", '5', 0}}) {
        SCOPED_TRACE(std::string(c.text) + " + " + c.key);
        messages.Clear();
        panel.EditText(B::pbVideoSize, c.text);
        EXPECT_EQ(panel.KeyPress(B::pbVideoSize, c.key), c.beeps == 0);
        EXPECT_EQ(messages.beeps, c.beeps);
        EXPECT_TRUE(messages.shown.empty());
    }
    EXPECT_TRUE(panel.KeyPress(B::pbVolume, 'z')); // fixed boxes take what the widget allows
}

TEST_F(ParameterPanelTest, DialogWritesNothingUntilOk) {
    Touch("iVideoBitRate", "-1");
    Touch("iFrameRate", "1");
    // With wpOnOk the boxes hold every change until btnOkClick writes them.
    TParameterPanel dialog(format, settings, messages, TWritePolicy::wpOnOk);
    dialog.ShowProfile("100");
    // A stored negative index shows the stored text, here the dialog's own default.
    EXPECT_EQ(dialog.Box(B::pbVideoBitRate).Text, "800");
    EXPECT_EQ(dialog.Box(B::pbVideoSize).ItemIndex, 0);
    EXPECT_EQ(dialog.Box(B::pbFrameRate).Text, "25");
    // The dialog spells this item "Letterbox", while the panel shows "Letter Box".
    EXPECT_EQ(dialog.Box(B::pbZoom).Items[1], "Letterbox");

    const auto before = Section();
    dialog.SelectItem(B::pbZoom, 2);
    dialog.SelectItem(B::pbVolume, 5);
    dialog.EditText(B::pbVideoBitRate, "2000");
    dialog.EditText(B::pbVideoSize, "321x241");
    EXPECT_EQ(Section(), before);
    // Leaving the frame size box corrects it in place, still without writing.
    EXPECT_FALSE(dialog.LeaveBox(B::pbVideoSize));
    EXPECT_EQ(dialog.Box(B::pbVideoSize).Text, "320x240");
    EXPECT_TRUE(dialog.LeaveBox(B::pbVideoSize));
    EXPECT_EQ(Section(), before);
    // Cancel: the settings stay as they were.

    ASSERT_TRUE(dialog.btnOkClick("Some Profile (*.mp4)"));
    const auto after = Section();
    EXPECT_EQ(after.at("Description"), "Some Profile (*.mp4)");
    EXPECT_EQ(after.at("paraZoom"), "pan");
    EXPECT_EQ(after.at("paraVolume"), "384");
    EXPECT_EQ(after.at("paraVideoBitRate"), "2000");
    EXPECT_EQ(after.at("iVideoBitRate"), "-1");
    EXPECT_EQ(after.at("paraVideoSize"), "320x240");
    EXPECT_EQ(after.at("iVideoSize"), "0");
    EXPECT_EQ(after.at("paraFrameRate"), "25");
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "100");
    EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "Some Profile (*.mp4)");

    // A refused value keeps Ok from writing.
    settings.EraseSection("formatInfo100");
    dialog.EditText(B::pbAudioBitRate, "fast");
    messages.Clear();
    EXPECT_FALSE(dialog.btnOkClick("Some Profile (*.mp4)"));
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Audio BitRate is not a valid value!"});
    EXPECT_TRUE(Section().empty());
}

TEST_F(ParameterPanelTest, DialogProfileChangeAndDefault) {
    Touch("iVideoSize", "-1");
    Touch("paraVideoSize", "400x300");
    TParameterPanel dialog(format, settings, messages, TWritePolicy::wpOnOk);
    // A profile change selects stored indexes only: a negative one leaves the box empty.
    dialog.LoadProfile("100");
    EXPECT_EQ(dialog.Box(B::pbVideoSize).ItemIndex, -1);
    EXPECT_EQ(dialog.Box(B::pbVideoSize).Text, "");
    dialog.ShowProfile("100");
    EXPECT_EQ(dialog.Box(B::pbVideoSize).Text, "400x300");

    // The defaults appear in the boxes only: the section keeps just its two touched keys.
    dialog.btnDefaultClick();
    EXPECT_EQ(dialog.Box(B::pbVideoSize).Text, "640x480");
    EXPECT_EQ(dialog.Box(B::pbVideoEncoder).Text, "H264");
    EXPECT_EQ(dialog.Box(B::pbZoom).Text, "Letterbox");
    EXPECT_EQ(Section().size(), 2u);

    // A profile never chosen opens on its defaults, not on item 0 of every box.
    dialog.LoadProfile("2700");
    EXPECT_EQ(dialog.Box(B::pbAudioBitRate).Text, "128");
    EXPECT_TRUE(Section("2700").empty());
    ASSERT_TRUE(dialog.btnOkClick("MP3"));
    EXPECT_EQ(Stored("paraAudioEncoder", "2700"), "libmp3lame");
    EXPECT_EQ(Stored("paraVideoEncoder", "2700"), "<none>");
}

TEST(ParameterRulesTest, NameMaps) {
    // Names are matched exactly, so "h.264" and the capitalised "Stereo 2 channels" map to
    // nothing.
    EXPECT_EQ(VideoEncoderParam("MPEG-4"), "mpeg4");
    EXPECT_EQ(VideoEncoderParam("XviD"), "libxvid");
    EXPECT_EQ(VideoEncoderParam("H264"), "libx264");
    EXPECT_EQ(VideoEncoderParam("WMV2"), "wmv2");
    EXPECT_EQ(VideoEncoderParam("h.264"), std::nullopt);
    EXPECT_EQ(AudioEncoderParam("AAC"), "libfaac");
    EXPECT_EQ(AudioEncoderParam("OGG"), "vorbis");
    EXPECT_EQ(AudioEncoderParam("AC-3"), "ac3");
    EXPECT_EQ(AudioEncoderParam("AMR_NB"), "libopencore_amrnb");
    EXPECT_EQ(AudioEncoderParam("WMA2"), "wmav2");
    EXPECT_EQ(AudioEncoderParam("Opus"), "libopus");
    EXPECT_EQ(AudioEncoderParam("Speex"), std::nullopt);
    EXPECT_EQ(VideoEncoderParam("HEVC 10-bit"), "libx265_10bit");
    EXPECT_EQ(VideoEncoderParam("AV1"), "libsvtav1");
    EXPECT_EQ(ChannelParam("stereo 2 channels"), "2");
    EXPECT_EQ(ChannelParam("Stereo 2 channels"), std::nullopt);
    // Each listed volume is 256 per 100%: 25% gives 64 and 150% gives 384.
    const std::pair<const char*, const char*> volumes[] = {
        {"25%", "64"}, {"100%", "256"}, {"150%", "384"}, {"250%", "640"}, {"400%", "1024"}};
    for (const auto& [item, value] : volumes)
        EXPECT_EQ(VolumeParam(item), value) << item;
    EXPECT_EQ(VolumeParam("110%"), std::nullopt);
    EXPECT_EQ(VolumeParam("%"), std::nullopt);
    EXPECT_EQ(VolumeParam(""), std::nullopt);
    // Empty fields are kept, including a trailing one after the last comma.
    EXPECT_EQ(SplitList("a,,b,"), (std::vector<std::string>{"a", "", "b", ""}));
}

} // namespace
} // namespace kavlo
