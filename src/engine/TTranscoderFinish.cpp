// The end of the transcode step: the progress report, draining the decoders and encoders, the
// trailers, and releasing what the run built.
#include "engine/TTranscoder.h"
#include "engine/TranscoderHelpers.h"

#include "core/TextUtils.h"
#include "engine/AmrFrames.h"
#include "engine/ProgressReport.h"
#include "engine/StreamFit.h"
#include "engine/TPauseGate.h"
#include "engine/VideoRotation.h"
#include "engine/VideoSync.h"
#include "media/AVGuards.h"
#include "media/CodecLock.h"
#include "media/DisplayOrientation.h"
#include "media/FFUtils.h"
#include "media/TFFLogger.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kavlo {

using namespace transcoder;

namespace {

// "PSNR=Y:.. U:.. V:.. *:.." of a video encoder that measures it: of the last picture during the
// run, of the whole run in the last report.
std::string PsnrText(const TOutputStreamState& ost, int frameNumber, bool isLastReport) {
    const double scale = static_cast<double>(ost.Encoder->width) * ost.Encoder->height * 255.0 * 255.0;
    double errSum = 0;
    double scaleSum = 0;
    std::string text = "PSNR=";
    for (int j = 0; j < 3; ++j) {
        double error = static_cast<double>(isLastReport ? ost.Encoder->error[j] : ost.LastError[j]);
        double s = isLastReport ? scale * frameNumber : scale;
        if (j)
            s /= 4;
        errSum += error;
        scaleSum += s;
        const double psnr = error > 0 ? -10.0 * std::log10(error / s) : 99.0;
        text += Format("%c:%2.2f ", "YUV"[j], psnr);
    }
    text += Format("*:%2.2f ", errSum > 0 ? -10.0 * std::log10(errSum / scaleSum) : 99.0);
    return text;
}

// Closes the output's file (the task leaves a closed one alone); the close's error, if any.
int CloseOutputIo(AVFormatContext* oc) {
    if (!oc || !oc->pb || (oc->oformat->flags & AVFMT_NOFILE))
        return 0;
    return avio_closep(&oc->pb);
}

std::string CouldNotFinishText(const AVFormatContext* oc, int error) {
    return "Could not finish " + ShownName(oc) + ": " + ErrorCodeText(error);
}

} // namespace

// Flushes the first output so its size is current, has the report printed and hands its figures
// to the progress handler.
void TTranscoder::ReportProgress(bool isLastReport, int fileIndex) {
    if (job_.Outputs.empty())
        return;
    AVFormatContext* oc = job_.Outputs[0].Context;
    TReportFigures figures;
    if (oc->pb) {
        avio_flush(oc->pb);
        figures.Size = avio_size(oc->pb);
        if (figures.Size < 0)
            figures.Size = avio_tell(oc->pb);
    }
    if (!PrintReport(isLastReport, figures))
        return;
    if (job_.Callbacks.Progress)
        job_.Callbacks.Progress(isLastReport ? -1 : fileIndex, figures.FrameNumber, figures.Fps,
                                figures.Quality, static_cast<float>(figures.BitRate), figures.Size,
                                std::llround(figures.Time * 1e6), opt_.TotalDuration);
    if (isLastReport && opt_.Verbosity >= 0)
        Log(llVerbose, FormatReportSummary(figures.Size, videoBytes_, audioBytes_, headerBytes_));
}

// Fills in the figures from figures.Size and the output streams and logs the report line (with
// a progress handler, only when frames were dropped or duplicated since). False when there is
// nothing to report yet: a video output without a frame written.
bool TTranscoder::PrintReport(bool isLastReport, TReportFigures& figures) {
    std::string line;
    bool videoSeen = false;
    double reportTime = 1e10;
    for (const auto& ost : osts_) {
        const AVMediaType type = OutputType(ost.Stream, ost.Encoder);
        const float q = ost.Copy ? -1.0f : ost.LastQuality;
        if (type == AVMEDIA_TYPE_VIDEO) {
            if (!videoSeen) {
                videoSeen = true;
                const double t = (av_gettime() - stepStart_) / 1e6;
                figures.FrameNumber = static_cast<int>(ost.FrameNumber);
                if (figures.FrameNumber < 1)
                    return false;
                figures.Fps = ReportFps(figures.FrameNumber, t);
                figures.Quality = q;
                line += FormatReportFramePart(figures.FrameNumber, figures.Fps, q, isLastReport);
                if (opt_.QpHistogram) {
                    const int qp = static_cast<int>(std::lround(q));
                    if (qp >= 0 && qp < 52)
                        qpHistogram_[qp]++;
                    line += FormatQpHistogram(qpHistogram_);
                }
                if (ost.Encoder && (ost.Encoder->flags & AV_CODEC_FLAG_PSNR))
                    line += PsnrText(ost, figures.FrameNumber, isLastReport);
            } else {
                line += Format("q=%2.1f ", static_cast<double>(q));
            }
        }
        const double pts = ost.MuxTime;
        if (pts > 0 && pts < reportTime)
            reportTime = pts;
    }
    if (reportTime < 0.01 || reportTime >= 1e10)
        reportTime = std::max(0.01, reportTime >= 1e10 ? 0.01 : reportTime);
    const bool handler = static_cast<bool>(job_.Callbacks.Progress);
    if (!handler && opt_.Verbosity <= 0 && !isLastReport)
        return false;
    figures.Time = reportTime;
    figures.BitRate = ReportBitrate(figures.Size, reportTime);
    line += FormatReportSizePart(figures.Size, reportTime, duplicated_, dropped_);
    if (handler) {
        if (countersChanged_ && opt_.Verbosity >= 0) {
            countersChanged_ = false;
            Log(llVerbose, line);
        }
    } else if (opt_.Verbosity >= 0) {
        Log(llVerbose, line);
    }
    return true;
}

void TTranscoder::Finish() {
    // A cover picture lasts until the other streams end, including what their encoders held back.
    for (size_t i = 0; i < ists_.size(); ++i)
        if (ists_[i].DecodingNeeded && !FeedsStillPicture(static_cast<int>(i)))
            OutputPacket(ists_[i], static_cast<int>(i), nullptr);
    if (haveStills_ && !Stopping())
        ExtendStillPictures();
    for (size_t i = 0; i < ists_.size(); ++i)
        if (ists_[i].DecodingNeeded && FeedsStillPicture(static_cast<int>(i)))
            OutputPacket(ists_[i], static_cast<int>(i), nullptr);
    // A trimmed copy that ended before its first key frame is all head.
    for (auto& ost : osts_)
        if (ost.Head)
            WriteSmartCutHead(ost, ists_[ost.Source], 0);
    // A full disk shows up here at the latest, often while the index is written: a file that
    // could not be finished is a failure with the system's reason, never a success.
    std::string finishError;
    for (auto& out : job_.Outputs) {
        const int ret = av_write_trailer(out.Context);
        if (ret < 0 && finishError.empty())
            finishError = CouldNotFinishText(out.Context, ret);
    }
    ReportProgress(true, -1);
    for (auto& out : job_.Outputs) {
        const int ret = CloseOutputIo(out.Context);
        if (ret < 0 && finishError.empty())
            finishError = CouldNotFinishText(out.Context, ret);
        out.Completed = finishError.empty();
    }
    if (!finishError.empty()) {
        for (auto& out : job_.Outputs)
            out.Completed = false;
        Fail(finishError);
    }
    CloseCodecs();
    job_.Finished = !Stopping();
    finished_ = true;
    Cleanup();
    // A run that went to the end of its input without writing a single packet converted
    // nothing (an input whose media data is missing); that is not a success.
    bool wroteAny = false;
    for (const auto& ost : osts_)
        wroteAny = wroteAny || ost.PacketsWritten > 0;
    if (!wroteAny && job_.Finished && !osts_.empty()) {
        job_.Finished = false;
        Fail("Nothing could be converted: " + NothingWrittenReason(InputSummaries()));
    }
    // A picture or sound the source had and the output was made to carry, gone without a word,
    // is a lost stream, not a conversion. A trim may legitimately hold none of a stream.
    const bool trimmed = opt_.StartTime != 0 || opt_.RecordingTime != kRecordingTimeUnlimited;
    if (job_.Finished && !trimmed) {
        const std::string lost = LostStreamReason(OutputSummaries());
        if (!lost.empty()) {
            job_.Finished = false;
            Fail("The conversion is incomplete: " + lost);
        }
    }
}

std::vector<TOutputStreamSummary> TTranscoder::OutputSummaries() const {
    std::vector<TOutputStreamSummary> out;
    for (const auto& ost : osts_) {
        const AVMediaType type = OutputType(ost.Stream, ost.Encoder);
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            continue;
        const auto& ist = ists_[ost.Source];
        TOutputStreamSummary s;
        s.Picture = type == AVMEDIA_TYPE_VIDEO;
        s.Source = Format("#%d:%d (%s)", ist.FileIndex, ist.StreamIndex,
                          avcodec_get_name(ist.Stream->codecpar->codec_id));
        s.Packets = ost.PacketsWritten;
        s.Decoded = ist.DecodingNeeded ? ist.FramesDecoded : -1;
        s.DecodeErrors = ist.DecodeErrors;
        s.LastError = ist.LastDecodeError ? ErrorCodeText(ist.LastDecodeError) : std::string();
        out.push_back(s);
    }
    return out;
}

std::vector<TInputSummary> TTranscoder::InputSummaries() const {
    std::vector<TInputSummary> out;
    for (const TTranscodeInputFile& in : job_.Inputs) {
        TInputSummary s;
        s.Start = in.SeekStart + std::max<int64_t>(opt_.StartTime, 0);
        if (in.Context) {
            s.Duration = in.Context->duration;
            for (unsigned i = 0; i < in.Context->nb_streams; ++i) {
                const AVMediaType type = in.Context->streams[i]->codecpar->codec_type;
                s.HasPicture = s.HasPicture || type == AVMEDIA_TYPE_VIDEO;
                s.HasSound = s.HasSound || type == AVMEDIA_TYPE_AUDIO;
            }
        }
        out.push_back(s);
    }
    return out;
}

void TTranscoder::CloseCodecs() {
    for (auto& ost : osts_) {
        if (ost.Encoder && ost.StatsIn) {
            ost.Encoder->stats_in = nullptr;
        }
        av_freep(&ost.StatsIn);
    }
    for (auto& ist : ists_) {
        if (ist.Decoder) {
            std::lock_guard<std::mutex> lock(CodecLock());
            avcodec_free_context(&ist.Decoder);
        }
    }
}

void TTranscoder::Cleanup() {
    av_packet_free(&encPkt_);
    av_frame_free(&audioOut_);
    for (auto& ist : ists_)
        ist.Upright.Free();
    for (auto& ost : osts_) {
        if (ost.LogFile) {
            std::fclose(ost.LogFile);
            ost.LogFile = nullptr;
        }
        if (ost.Fifo) {
            av_audio_fifo_free(ost.Fifo);
            ost.Fifo = nullptr;
        }
        av_frame_free(&ost.PictTmp);
        av_frame_free(&ost.LastPicture);
        av_frame_free(&ost.Still);
        sws_freeContext(ost.Scaler);
        ost.Scaler = nullptr;
        swr_free(&ost.Resampler);
        ost.Filters.Free();
        for (AVBSFContext*& bsf : ost.Bsfs)
            av_bsf_free(&bsf);
        ost.Bsfs.clear();
    }
    if (vstats_) {
        std::fclose(vstats_);
        vstats_ = nullptr;
    }
}

} // namespace kavlo
