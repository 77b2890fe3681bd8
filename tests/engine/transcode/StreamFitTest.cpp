// Streams an output cannot take as the input holds them: a cover picture, several tracks of
// one kind, audio that starts after the picture, subtitles of the wrong kind for the encoder;
// and AMR sound that a phone stores several frames to a packet.
#include "TranscodeTestUtil.h"

#include "media/TFFLogger.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

TOutputOptions PalDvOptions() {
    TOutputOptions o;
    o.FileFormat = "dv";
    o.VideoCodec = "dvvideo";
    o.FrameSize = "720x576";
    o.FrameRate = "25";
    o.AudioCodec = "pcm_s16le";
    o.AudioSampleRate = 48000;
    o.AudioChannels = 2;
    return o;
}

// Every line the engine and the libraries log while it lives, from any sender.
class LogLines {
public:
    LogLines() {
        oldTrigger_ = FFLogger().TriggerEventInMainThread();
        FFLogger().SetTriggerEventInMainThread(false);
        FFLogger().SetOnLog([this](void*, uint32_t, TLogLevel level, const std::string& msg) {
            std::lock_guard<std::mutex> lock(lock_);
            lines_.push_back({level, msg});
        });
    }
    ~LogLines() {
        FFLogger().SetOnLog(nullptr);
        FFLogger().SetTriggerEventInMainThread(oldTrigger_);
    }
    // The first line at `level` that holds `text`, or empty.
    std::string Find(TLogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> lock(lock_);
        for (const auto& [l, msg] : lines_)
            if (l == level && msg.find(text) != std::string::npos)
                return msg;
        return {};
    }

private:
    std::mutex lock_;
    std::vector<std::pair<TLogLevel, std::string>> lines_;
    bool oldTrigger_ = false;
};

// Seconds from the first audio sample of `path` to the first one louder than a tenth of full
// scale; -1 when there is none.
double FirstSoundSeconds(const std::string& path) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, ("file:" + path).c_str(), nullptr, nullptr) < 0)
        return -1;
    double result = -1;
    const int index = avformat_find_stream_info(ic, nullptr) >= 0
                          ? av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                          : -1;
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(ic->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (dec && pkt && frame && avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0) {
        int64_t seen = 0;
        while (result < 0 && av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0) {
                while (result < 0 && avcodec_receive_frame(dec, frame) >= 0) {
                    // The DV and PCM outputs of these tests decode to signed 16-bit samples.
                    if (frame->format == AV_SAMPLE_FMT_S16) {
                        const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                        const int channels = frame->ch_layout.nb_channels;
                        for (int i = 0; i < frame->nb_samples && result < 0; ++i)
                            if (std::abs(s[i * channels]) > 3277)
                                result = static_cast<double>(seen + i) / frame->sample_rate;
                    }
                    seen += frame->nb_samples;
                    av_frame_unref(frame);
                }
            }
            av_packet_unref(pkt);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return result;
}

class StreamFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
    MediaFacts Convert(const std::string& input, const std::string& outName, const TOutputOptions& o) {
        return ConvertAndInspect(input, dir_.Path(outName), o);
    }
    TempDir dir_;
};

// A song with a cover picture into a video container becomes a video of the cover as long as the
// song, whether the muxer keeps a constant rate (MP4) or a variable one (Matroska), and whether
// the picture is a JPEG or a PNG (whose decoder runs frame threads); into an audio container it
// stays a song.
TEST_F(StreamFit, CoverPictureBecomesAVideoAsLongAsTheSound) {
    const std::string jpeg = fixtures::MakeFixture(FixtureKind::Mp3WithCover, dir_.Root());
    fixtures::FixtureRecipe pngRecipe = fixtures::RecipeFor(FixtureKind::Mp3WithCover);
    pngRecipe.video->codec = "png";
    const std::string png = dir_.Path("png-cover.mp3");
    std::string error;
    ASSERT_TRUE(fixtures::Generate(pngRecipe, png, &error)) << error;
    for (const std::string& song : {jpeg, png}) {
        for (const char* ext : {"mp4", "mov", "mkv"}) {
            const std::string name = std::filesystem::path(song).stem().string() + "." + ext;
            SCOPED_TRACE(name);
            const MediaFacts f = Convert(song, name, Mp4Options());
            const StreamFacts* v = f.First(AVMEDIA_TYPE_VIDEO);
            const StreamFacts* a = f.First(AVMEDIA_TYPE_AUDIO);
            ASSERT_TRUE(v && a);
            EXPECT_EQ(v->codec, "h264");
            EXPECT_NEAR(a->decoded, 2.0, 0.05);
            // The picture stays up until the sound ends, give or take a frame.
            EXPECT_NEAR(v->start + v->duration, a->start + a->duration, 0.08);
            if (std::string(ext) != "mkv") {
                EXPECT_NEAR(v->frameRate, 25.0, 0.01) << "a still takes the default rate, not its clock's";
                EXPECT_NEAR(v->packets, 50, 2);
            }
        }
    }
    TOutputOptions audio;
    audio.AudioCodec = "aac";
    audio.DisableVideo = true;
    const MediaFacts m4a = Convert(png, "cover.m4a", audio);
    ASSERT_EQ(m4a.streams.size(), 1u);
    EXPECT_NEAR(m4a.streams[0].decoded, 2.0, 0.05);
}

// Matroska keeps no duration per track: the 4 s track wins over the 1 s one although the
// shorter one has the higher sample rate and comes first.
TEST_F(StreamFit, LongestTrackOfAMatroskaFileIsChosen) {
    const std::string mka = fixtures::MakeFixture(FixtureKind::MkaTwoAudioLengths, dir_.Root());
    TOutputOptions o;
    o.AudioCodec = "aac";
    const MediaFacts f = Convert(mka, "main.m4a", o);
    ASSERT_EQ(f.streams.size(), 1u);
    EXPECT_EQ(f.streams[0].sampleRate, 44100);
    EXPECT_NEAR(f.streams[0].decoded, 4.0, 0.05);
}

// Audio that starts 44 ms after the picture: the DV muxer needs sound from the first frame, so
// the gap is filled with silence; the sound itself stays 44 ms after the picture, in DV and in MP4.
TEST_F(StreamFit, LateAudioIsPaddedWithSilenceInFront) {
    const std::string mov = fixtures::MakeFixture(FixtureKind::MovLateAudio, dir_.Root());
    const MediaFacts dv = Convert(mov, "late.dv", PalDvOptions());
    const StreamFacts* v = dv.First(AVMEDIA_TYPE_VIDEO);
    const StreamFacts* a = dv.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->packets, 25);
    EXPECT_NEAR(FirstSoundSeconds(dir_.Path("late.dv")), 0.044, 0.003);

    TOutputOptions pcm = Mp4Options();
    pcm.AudioCodec = "pcm_s16le";
    const MediaFacts mov2 = Convert(mov, "late.mov", pcm);
    const StreamFacts* a2 = mov2.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(a2);
    EXPECT_NEAR(a2->start, 0.0, 0.001) << "the audio track starts with the picture";
    EXPECT_NEAR(a2->decoded, 1.044, 0.005);
    EXPECT_NEAR(FirstSoundSeconds(dir_.Path("late.mov")), 0.044, 0.003);
}

// Picture subtitles cannot be encoded as text: into Matroska (whose default subtitle encoder
// writes text) or into MP4 with its text encoder asked for, the stream is left out with a
// warning and the rest converts, while a text subtitle stream still goes through.
TEST_F(StreamFit, PictureSubtitlesAreLeftOutOfATextOnlyOutput) {
    const std::string pictures = fixtures::MakeFixture(FixtureKind::MkvBitmapSubtitles, dir_.Root());
    const std::string text = fixtures::MakeFixture(FixtureKind::MkvH264AacSubs, dir_.Root());
    struct Case {
        const char* output;
        const char* encoder; // empty: the container's default
        const char* written;
    };
    for (const Case& c : {Case{"subs.mkv", "", "ass"}, Case{"subs.mp4", "mov_text", "mov_text"}}) {
        SCOPED_TRACE(c.output);
        TOutputOptions o = Mp4Options();
        o.SubtitleCodec = c.encoder;
        {
            LogLines log;
            const MediaFacts f = Convert(pictures, std::string("pictures-") + c.output, o);
            EXPECT_TRUE(f.First(AVMEDIA_TYPE_VIDEO));
            EXPECT_TRUE(f.First(AVMEDIA_TYPE_AUDIO));
            EXPECT_FALSE(f.First(AVMEDIA_TYPE_SUBTITLE));
            const std::string warning =
                log.Find(llWarning, "Subtitle stream #0.2 (dvd_subtitle) left out of ");
            EXPECT_NE(warning.find(std::string(": the ") + c.written + " encoder takes text subtitles only"),
                      std::string::npos)
                << warning;
        }
        const MediaFacts t = Convert(text, std::string("text-") + c.output, o);
        const StreamFacts* s = t.First(AVMEDIA_TYPE_SUBTITLE);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->codec, c.written);
        EXPECT_GE(s->packets, 3); // the muxer may add empty samples between cues
    }
}

// A phone's 3GP keeps five 20 ms AMR frames in every packet; all of them are decoded, so the
// sound lasts as long as the clip (the installed decoder alone gives a fifth of it).
TEST_F(StreamFit, EveryAmrFrameOfAPhoneClipIsDecoded) {
    const std::string clip = SharedMedia("coremedia_h263_amr.3gp");
    if (clip.empty())
        GTEST_SKIP() << "shared media folder not available";
    TOutputOptions o;
    o.AudioCodec = "pcm_s16le";
    o.DisableVideo = true;
    const MediaFacts f = Convert(clip, "amr.wav", o);
    ASSERT_EQ(f.streams.size(), 1u);
    EXPECT_NEAR(f.streams[0].decoded, 9.67, 0.05);
}

} // namespace
} // namespace kavlo::test
