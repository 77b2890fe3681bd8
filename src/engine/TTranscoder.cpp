// The transcoder's life cycle: what it takes from the job, and the run through set-up, packet
// loop and finish (each in its own file beside this one).
#include "engine/TTranscoder.h"

#include "media/FFUtils.h"
#include "media/TFFLogger.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/time.h>
}

namespace kavlo {

TTranscoder::TTranscoder(TTranscodeJob& job) : job_(job), opt_(job.Options) {
    hookActive_ = static_cast<bool>(job.Callbacks.CustomHook);
    hookModulesActive_ = opt_.HookModulesActive && static_cast<bool>(job.Callbacks.FrameHookProcess);
    previewFlags_ = job.Callbacks.PreviewFlags ? 3 : opt_.PreviewFlags;
}

TTranscoder::~TTranscoder() {
    CloseCodecs();
    Cleanup();
}

[[noreturn]] void TTranscoder::Fail(const std::string& message) {
    throw TTranscodeError(message);
}

void TTranscoder::Log(int level, const std::string& message) {
    FFLogger().Log(job_.Sender, static_cast<TLogLevel>(level), message);
}

bool TTranscoder::Stopping() const {
    return job_.Break && job_.Break->load();
}

std::string TTranscoder::TypeName(int mediaType) const {
    return MediaTypeName(mediaType);
}

void TTranscoder::Run() {
    stepStart_ = av_gettime();
    job_.Finished = false;
    job_.DecodedVideoFrames = 0;
    SetUp();
    PacketLoop();
    Finish();
}

} // namespace kavlo
