#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "core/TempDir.h"
#include "editing/FrameEffects.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "engine/TFFmpegEngine.h"
#include "fixtures/Fixtures.h"
#include "media/RgbHolder.h"
#include "player/widgets/WidgetTestSupport.h"
#include "profiles/RecordingMessages.h"
#include "profiles/TParameterPanel.h"
#include "queue/TBatchRun.h"

namespace kavlo {
namespace {

using test::TempDir;
using test::WaitFor;

[[maybe_unused]] auto* const kDispatcher =
    ::testing::AddGlobalTestEnvironment(new test::QtDispatcherEnvironment);

// Every video frame of a file as the hook sees pictures: decoded, then turned into 24-bit BGR by
// the same scaler set-up, keyed by frame number at 25 frames per second.
std::map<int, Bitmap24> DecodeFrames(const std::string& path) {
    std::map<int, Bitmap24> frames;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmtGuard(
        fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
    avformat_find_stream_info(fmt, nullptr);
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return frames;
    AVStream* stream = fmt->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    RgbHolder holder;
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int64_t ts = frame->best_effort_timestamp - start;
            const int n =
                static_cast<int>(std::llround(static_cast<double>(ts) * av_q2d(stream->time_base) * 25.0));
            if (holder.ToBitmap(frame))
                frames[n] = holder.Bitmap();
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return frames;
}

// Mean absolute difference per byte over a rectangle.
double MeanDifference(const Bitmap24& a, const Bitmap24& b, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0 * 3; x < (x0 + w) * 3; ++x)
            sum += std::abs(int(a.ScanLine(y)[x]) - int(b.ScanLine(y)[x]));
    return sum / (3.0 * w * h);
}

// What the dialog shows is what the conversion writes: the same settings, the same source frame,
// compared after decoding the converted file, differ only by the encoder's loss. The settings
// change the picture far more than that loss, so a preview that drew anything else would fail.
TEST(EffectsPreviewEqualsOutput, PreviewFrameMatchesTheConvertedFrame) {
    TempDir dir;
    test::RecordingMessages messages;
    const std::string mov = fixtures::MakeFixture(fixtures::FixtureKind::MovH264Aac, dir.Root());
    // A half-transparent logo: its alpha and the opacity setting both take part.
    QImage logo(48, 32, QImage::Format_ARGB32);
    logo.fill(qRgba(250, 220, 20, 140));
    const std::string logoPath = dir.Path("logo.png");
    ASSERT_TRUE(logo.save(QString::fromStdString(logoPath), "PNG"));

    TlvFilesRecord record;
    record.SourceFile = mov;
    record.Brightness = 330;
    record.Contrast = 35;
    record.Saturation = 140;
    record.Exposure = 40;
    record.WatermarkImageFile = logoPath;
    record.ImageHorizPercent = 25;
    record.ImageVertPercent = 50;
    record.ImageAlpha = 220;
    record.WatermarkText = "KAVLO";
    record.WatermarkFont.Size = 20;
    record.WatermarkFont.Color = MakeBgrColor(255, 255, 255);
    record.TextHorizPercent = 50;
    record.TextVertPercent = 10;
    record.ProcessText = true;

    std::mutex lock;
    std::map<int, Bitmap24> previews;
    {
        TfrmWaterMark dialog(record, messages);
        dialog.SetPreviewObserver([&](const Bitmap24& frame, int64_t pts) {
            std::lock_guard g(lock);
            previews[static_cast<int>(std::llround(static_cast<double>(pts) * 25.0 / 1e6))] = frame;
        });
        dialog.show();
        ASSERT_TRUE(WaitFor(
            [&] {
                std::lock_guard g(lock);
                return previews.count(30) > 0;
            },
            std::chrono::seconds(20)))
            << "the preview did not reach frame 30";
        dialog.findChild<QPushButton*>("btnOk")->click();
    }
    // Within the room the 48 x 32 logo leaves: (320 - 48) x 25 %, (240 - 32) x 50 %.
    ASSERT_EQ(record.ImageX, 68);
    ASSERT_EQ(record.ImageY, 104);

    // The conversion, through the batch run the main window and kavlo-convert use.
    TFFmpegEngine engine;
    ASSERT_TRUE(engine.LoadAVLib(ProgramFolder() + "LibAV")) << engine.LastErrMsg();
    const IniFile formatFile(DefaultDataFile(kFormatFileName));
    IniFile settings(dir.Path("settings.ini"));
    settings.WriteString(settings::kSection, settings::kOutPutDir, dir.Path("out"));
    TProfileValues values = ProfileDefaultValues(formatFile, 1);
    for (auto& [key, value] : values) {
        if (key == settings::kParaFrameRate)
            value = "25"; // the source's rate: no frame is dropped or repeated
        if (key == settings::kParaVideoBitRate)
            value = "2500";
    }
    const TProfileSettings choices(values);
    TSilentMessages silent;
    std::vector<TlvFilesRecord> rows{record};
    TBatchRun batch([&](int row) { return row == 0 ? &rows[0] : nullptr; });
    TBatchProfile profile;
    profile.Code = 1;
    profile.FormatFile = &formatFile;
    profile.Choices = &choices;
    profile.Messages = &silent;
    profile.OutputName = [&](const std::string& src, const std::string& suffix) {
        return MakeOutputFileName(src, suffix, settings, silent);
    };
    const auto results = batch.Build(engine, {0}, profile);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].TaskIndex, 0) << results[0].Error;
    std::atomic<bool> ended{false}, failed{false};
    engine.OnTerminate = [&](TCustomFFmpegEngine*, const TTerminateInfo& t) {
        if (t.TaskIndex < 0)
            ended = true;
        else if (t.Failed)
            failed = true;
    };
    engine.OnCustomHook = [&](TCustomFFmpegEngine*, THookInfo* h) { batch.CustomHook(h); };
    engine.StartTask(1);
    ASSERT_TRUE(WaitFor([&] { return ended.load(); }, std::chrono::minutes(3)));
    engine.OnTerminate = nullptr;
    engine.OnCustomHook = nullptr;
    ASSERT_FALSE(failed.load());

    const std::map<int, Bitmap24> output = DecodeFrames(results[0].OutputFile);
    const std::map<int, Bitmap24> source = DecodeFrames(mov);
    std::lock_guard g(lock);
    int compared = 0;
    for (const auto& [n, preview] : previews) {
        if (n < 2 || !output.count(n) || !source.count(n))
            continue;
        const Bitmap24& converted = output.at(n);
        ASSERT_EQ(converted.Width(), preview.Width());
        ASSERT_EQ(converted.Height(), preview.Height());
        const int w = preview.Width(), h = preview.Height();
        // The preview is the effect chain on the decoded source frame, byte for byte.
        Bitmap24 expected = source.at(n);
        ApplyFileEffects(expected, record);
        EXPECT_EQ(MeanDifference(preview, expected, 0, 0, w, h), 0.0) << "frame " << n;
        // The converted frame differs by the encoder's loss only (about 2 levels on the whole
        // frame at this bit rate, a little more on the sharp edges of the logo and the text).
        EXPECT_LT(MeanDifference(preview, converted, 0, 0, w, h), 4.0) << "frame " << n;
        EXPECT_LT(MeanDifference(preview, converted, 80, 120, 48, 32), 4.5) << "frame " << n;
        // The effects themselves are far larger: the test sees a preview that is not the output.
        EXPECT_GT(MeanDifference(preview, source.at(n), 0, 0, w, h), 20.0) << "frame " << n;
        ++compared;
    }
    EXPECT_GE(compared, 20);
}

} // namespace
} // namespace kavlo
