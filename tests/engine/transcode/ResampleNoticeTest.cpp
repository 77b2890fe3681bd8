// The notice about an s16 intermediate format appears only when the resampler really works in
// s16 on an input of another format.
#include "TranscodeTestUtil.h"

#include "media/LogCapture.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>

namespace kavlo::test {
namespace {

using fixtures::FixtureKind;

// One second of an 8-bit mono 8 kHz ramp as a WAV file.
std::string WriteU8Wav(const std::string& path) {
    const uint32_t rate = 8000, samples = 8000;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate); // bytes per second
    u16(1);    // block size
    u16(8);    // bits
    out.write("data", 4);
    u32(samples);
    for (uint32_t i = 0; i < samples; ++i)
        out.put(static_cast<char>(i % 256));
    return path;
}

class ResampleNotice : public LogCapture {
protected:
    static void SetUpTestSuite() { LoadLibraries(); }
    bool Noticed() {
        for (const std::string& m : Messages())
            if (m.find("Warning, using s16 intermediate sample format for resampling") != std::string::npos)
                return true;
        return false;
    }
    TempDir dir_;
};

TEST_F(ResampleNotice, OnlyWhenTheInputIsReallyConvertedToS16) {
    struct Case {
        const char* what;
        std::string input;
        const char* codec;
        bool noticed;
    } cases[] = {
        // u8 and s16 sides: the resampler works in s16.
        {"u8 8 kHz to s16 44.1 kHz", WriteU8Wav(dir_.Path("u8.wav")), "pcm_s16le", true},
        // Already s16: nothing to convert first.
        {"s16 48 kHz to s16 44.1 kHz", fixtures::MakeFixture(FixtureKind::WavPcm, dir_.Root()), "pcm_s16le",
         false},
        // Float input: the resampler works in float, not s16.
        {"fltp 48 kHz to s16 44.1 kHz", fixtures::MakeFixture(FixtureKind::M4aAacAudioOnly, dir_.Root()),
         "pcm_s16le", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        logger_->SetLogLevel(llVerbose);
        ClearLines();
        TOutputOptions o;
        o.AudioCodec = c.codec;
        o.AudioSampleRate = 44100;
        TFFmpegEngine engine;
        const RunResult r = RunOne(engine, c.input, dir_.Path("out" + std::to_string(n++) + ".wav"), o);
        ASSERT_TRUE(r.added) << c.what << ": " << r.addError;
        ASSERT_FALSE(r.terminations.empty()) << c.what;
        EXPECT_TRUE(r.terminations[0].Finished) << c.what << ": " << r.terminations[0].ErrorMessage;
        EXPECT_EQ(Noticed(), c.noticed) << c.what;
    }
}

} // namespace
} // namespace kavlo::test
