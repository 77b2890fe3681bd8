// The file information window: every field for files with video, audio and tags, files with
// only one kind of stream, broken files, the name and duration texts and the Copy button.

#include "core/TempDir.h"
#include "fixtures/Fixtures.h"
#include "probe/FileInfoFields.h"
#include "probe/widgets/TfrmFileInfo.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavlo;
using kavlo::test::TempDir;

namespace {

// One TempDir is shared by every test in the suite and is deleted after the last one, so fixture
// files are generated into a single folder.
class FileInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Fixture(fixtures::FixtureKind kind) {
        return fixtures::MakeFixture(kind, dir_->Root());
    }
    // EXPECT_NE is non-fatal: a missing widget is reported and gives an empty string, so the test
    // continues and reports the remaining fields.
    static QString Edit(TfrmFileInfo& form, const char* name) {
        auto* edit = form.findChild<QLineEdit*>(name);
        EXPECT_NE(edit, nullptr) << name;
        return edit ? edit->text() : QString();
    }
    static QString Label(TfrmFileInfo& form, const char* name) {
        auto* label = form.findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QString();
    }
    static TempDir* dir_;
};

TempDir* FileInfo::dir_ = nullptr;

} // namespace

// The 60-character path keeps its first 40 characters, then "...", the extension without its dot,
// and two trailing spaces.
TEST(FileInfoText, LongNamesAreShortenedByCharacters) {
    const std::string sixty = "/media/videos/holiday/" + std::string(34, 'a') + ".mov"; // 60 characters
    ASSERT_EQ(sixty.size(), 60u);
    EXPECT_EQ(FileInfoName(sixty), sixty.substr(0, 40) + "..." + "mov  ");
    // At 45 characters the name is left whole.
    const std::string fortyFive(45, 'b');
    EXPECT_EQ(FileInfoName(fortyFive), fortyFive);
    // A 46-character name with no extension gets ".." and the two spaces instead of "..." plus an
    // extension.
    EXPECT_EQ(FileInfoName(std::string(46, 'c')), std::string(40, 'c') + ".." + "  ");
    // 50 two-byte characters: cut after 40 characters, never inside one.
    std::string umlauts;
    for (int i = 0; i < 50; ++i)
        umlauts += "\xC3\xA4";
    // Each "ä" is two bytes, so 40 characters are the first 80 bytes.
    EXPECT_EQ(FileInfoName(umlauts + ".mp4"), umlauts.substr(0, 80) + "...mp4  ");
}

// Durations are in microseconds and are cut, not rounded, to milliseconds. 83500000 gives 1 min
// 23.5 s; 999 µs shows as zero; 36061001000 gives 10 h 1 min 1.001 s; -1 means unknown and gives
// empty text.
TEST(FileInfoText, DurationAndRatesAndTheAudioCodec) {
    EXPECT_EQ(FileInfoDuration(83500000), "0:01:23.500");
    EXPECT_EQ(FileInfoDuration(2000000), "0:00:02.000");
    EXPECT_EQ(FileInfoDuration(999), "0:00:00.000");
    EXPECT_EQ(FileInfoDuration(36061001000), "10:01:01.001");
    EXPECT_EQ(FileInfoDuration(-1), "");
    // The rate is numerator over denominator, so 50/2 shows as "25" and 30000/1001 as "29.97". A
    // zero denominator gives empty text.
    EXPECT_EQ(FrameRateText(25, 1), "25");
    EXPECT_EQ(FrameRateText(30000, 1001), "29.97");
    EXPECT_EQ(FrameRateText(50, 2), "25");
    EXPECT_EQ(FrameRateText(0, 0), "");
    // Only "Stream #" lines count. The "Audio:" inside the metadata title is skipped, and the
    // result is the text after "Audio: " up to the next ", ".
    EXPECT_EQ(
        AudioFormatFromInfoText("Metadata:\n  title: Audio: not this, no\n"
                                "Stream #0[0x1]: Video: h264, yuv420p\n"
                                "Stream #1[0x2]: Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo\n"),
        "aac (LC) (mp4a / 0x6134706D)");
    EXPECT_EQ(AudioFormatFromInfoText("Stream #0: Audio: pcm_s16le\n"), "pcm_s16le");
    EXPECT_EQ(AudioFormatFromInfoText("Stream #0: Video: h264, 25 fps\n"), "");
}

// 1234567 bit/s is 1234.567 kbit/s, which is shown rounded to 1235. Negative input gives empty
// text.
TEST(FileInfoText, WordsPeopleUse) {
    EXPECT_EQ(KbitText(1234567), "1235 kbit/s");
    EXPECT_EQ(KbitText(-1), "");
    const std::pair<int, const char*> channels[] = {
        {1, "mono"}, {2, "stereo"}, {6, "5.1 surround"}, {8, "7.1 surround"}, {3, "3 channels"}, {-1, ""}};
    for (const auto& [n, words] : channels)
        EXPECT_EQ(ChannelWords(n), words) << n;
    const struct {
        const char* demuxer;
        const char* extension;
        const char* name;
    } containers[] = {
        {"mov,mp4,m4a,3gp,3g2,mj2", ".MOV", "QuickTime (MOV)"}, {"mov,mp4,m4a,3gp,3g2,mj2", ".mp4", "MPEG-4 (MP4)"},
        {"mov,mp4,m4a,3gp,3g2,mj2", ".3gp", "3GPP (3GP)"},      {"matroska,webm", ".webm", "WebM"},
        {"matroska,webm", ".mkv", "Matroska (MKV)"},            {"mpegts", ".ts", "MPEG transport stream (TS)"},
        {"nut", ".nut", "NUT"}, // an unusual one by the library's own long name
    };
    for (const auto& c : containers)
        EXPECT_EQ(ContainerName(c.demuxer, "NUT", c.extension), c.name) << c.demuxer << c.extension;
    // The expected text is the long name's part before " / " with the profile in parentheses. With
    // no profile, the whole long name is kept.
    EXPECT_EQ(CodecName("h264", "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10", "High"), "H.264 (High)");
    EXPECT_EQ(CodecName("pcm_s16le", "PCM signed 16-bit little-endian", ""), "PCM signed 16-bit little-endian");
    const struct {
        int transfer, primaries;
        const char* kind;
    } colours[] = {{16, 9, "HDR10 (PQ, BT.2020)"}, {18, 9, "HLG (BT.2020)"}, {1, 1, "SDR (BT.709)"},
                   {14, 9, "SDR (BT.2020)"},      {2, 2, "SDR"}};
    // Each pair of transfer and primaries values must give its expected colour kind.
    for (const auto& c : colours)
        EXPECT_EQ(ColourKind(c.transfer, c.primaries), c.kind) << c.transfer << "/" << c.primaries;
}

// The fixture is 2 s at 25 fps, hence "0:00:02.000" and 50 frames. The bit rates depend on the
// encoder, so only their suffix and a lower bound are checked.
TEST_F(FileInfo, VideoAudioAndTagsFillEveryField) {
    const std::string path = Fixture(fixtures::FixtureKind::MovH264Aac);
    TfrmFileInfo form;
    form.LoadFile(QString::fromStdString(path));
    EXPECT_EQ(form.windowTitle(), "File Information");
    EXPECT_EQ(Label(form, "lblSourceName").toStdString(), FileInfoName(path));
    EXPECT_EQ(Label(form, "lblFileLength"), "0:00:02.000");
    EXPECT_EQ(Label(form, "lblContainer"), "QuickTime (MOV)");
    EXPECT_TRUE(Edit(form, "edtFormat").startsWith("H.264 (")) << Edit(form, "edtFormat").toStdString();
    EXPECT_EQ(Edit(form, "edtResolution"), "320x240");
    EXPECT_TRUE(Edit(form, "edtBitRate").endsWith(" kbit/s")) << Edit(form, "edtBitRate").toStdString();
    EXPECT_GT(Edit(form, "edtBitRate").split(' ')[0].toInt(), 10);
    EXPECT_EQ(Edit(form, "edtFrameRate"), "25 fps");
    EXPECT_EQ(Edit(form, "edtTotalFrame"), "50");
    EXPECT_EQ(Edit(form, "edtBitDepth"), "8-bit");
    EXPECT_TRUE(Edit(form, "edtColour").startsWith("SDR")) << Edit(form, "edtColour").toStdString();
    // The field shows "AAC (LC)", not the raw "aac (LC) …" text taken from the probe output.
    EXPECT_EQ(Edit(form, "edtAudioFormat"), "AAC (LC)");
    EXPECT_TRUE(Edit(form, "edtAudioBitRate").endsWith(" kbit/s"));
    EXPECT_EQ(Edit(form, "edtSampleRate"), "48000 Hz");
    EXPECT_EQ(Edit(form, "edtChannel"), "stereo");
}

// 60 is the counted frame total, and the rate keeps its denominator as "29.97".
TEST_F(FileInfo, ACountedFrameRateWithADenominator) {
    TfrmFileInfo form;
    form.LoadFile(QString::fromStdString(Fixture(fixtures::FixtureKind::Mov2997)));
    EXPECT_EQ(Edit(form, "edtFrameRate"), "29.97 fps");
    EXPECT_EQ(Edit(form, "edtTotalFrame"), "60");
}

// The same form is reloaded with a second file below, so fields from the first load must not
// survive into the second.
TEST_F(FileInfo, OneKindOfStreamLeavesTheOtherGroupEmpty) {
    TfrmFileInfo form;
    form.LoadFile(QString::fromStdString(Fixture(fixtures::FixtureKind::MovVideoOnly)));
    EXPECT_EQ(Edit(form, "edtResolution"), "320x240");
    for (const char* audio : {"edtAudioFormat", "edtAudioBitRate", "edtSampleRate", "edtChannel"})
        EXPECT_EQ(Edit(form, audio), "") << audio;

    // A sound-only file still tells what it is.
    form.LoadFile(QString::fromStdString(Fixture(fixtures::FixtureKind::WavPcm)));
    // A WAV file still gets a duration and a container name, even though it has no video stream.
    EXPECT_EQ(Label(form, "lblFileLength"), "0:00:02.000");
    EXPECT_EQ(Label(form, "lblContainer"), "WAV");
    EXPECT_EQ(Edit(form, "edtAudioFormat"), "PCM signed 16-bit little-endian");
    EXPECT_EQ(Edit(form, "edtSampleRate"), "48000 Hz");
    EXPECT_EQ(Edit(form, "edtChannel"), "stereo");
    for (const char* video : {"edtFormat", "edtResolution", "edtBitRate", "edtFrameRate", "edtTotalFrame"})
        EXPECT_EQ(Edit(form, video), "") << video;
}

// Random bytes, an empty file and a missing path each set the error text and the error label, and
// leave the video format empty.
TEST_F(FileInfo, BrokenAndMissingFilesSayWhy) {
    TfrmFileInfo form;
    for (const std::string& path : {Fixture(fixtures::FixtureKind::RandomBytes),
                                    Fixture(fixtures::FixtureKind::ZeroBytes), dir_->Path("missing.mov")}) {
        form.LoadFile(QString::fromStdString(path));
        EXPECT_FALSE(form.Fields().Error.empty()) << path;
        EXPECT_FALSE(Label(form, "lblError").isEmpty()) << path;
        EXPECT_EQ(Edit(form, "edtFormat"), "") << path;
    }
    // An empty list: nothing to show, nothing to copy.
    form.LoadFile(QString());
    EXPECT_EQ(Label(form, "lblSourceName"), "");
    EXPECT_FALSE(form.findChild<QPushButton*>("btnCopy")->isEnabled());
}

TEST_F(FileInfo, CopyPutsFieldsAndTheProbeTextOnTheClipboard) {
    TfrmFileInfo form;
    form.LoadFile(QString::fromStdString(Fixture(fixtures::FixtureKind::MovH264Aac)));
    // Clearing first makes sure the checks below see only what Copy wrote.
    QApplication::clipboard()->clear();
    QTest::mouseClick(form.findChild<QPushButton*>("btnCopy"), Qt::LeftButton);
    const QString text = QApplication::clipboard()->text();
    EXPECT_TRUE(text.contains("Resolution: 320x240\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Sample Rate: 48000 Hz\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Container: QuickTime (MOV)\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Channels: stereo\n")) << text.toStdString();
    // The copied text carries both the form's fields and the probe's own text: a padded metadata
    // row and the stream lines.
    EXPECT_TRUE(text.contains("title           : Kavlo fixture")) << text.toStdString();
    EXPECT_TRUE(text.contains("Stream #1")) << text.toStdString();
}

TEST_F(FileInfo, OkAndEscapeClose) {
    TfrmFileInfo form;
    form.LoadFile(QString::fromStdString(Fixture(fixtures::FixtureKind::MovH264Aac)));
    form.show();
    // btn1 accepts the dialog and hides it. Escape closes it as well; only visibility is checked
    // after Escape.
    QTest::mouseClick(form.findChild<QPushButton*>("btn1"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}
