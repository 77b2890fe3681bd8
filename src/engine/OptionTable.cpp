// The option language of a task: one row per option name. SetOption finds the row of a name and
// applies it; a name without a row goes to the libraries' own options (SetGenericOption).
#include "engine/TCustomFFmpeg.h"

#include <climits>

namespace kavlo {

// Builds the rows on the first call and hands back the same vector on every later one. Each row
// ties an option name to a field of the task's settings (Int, Int64, Bool, SetsTrue, Number, Text,
// Duration), to a method of TCustomFFmpeg (Step), or to no action at all (Ignored, Refused). Rows
// are grouped as the comments inside show: program-only options, times and limits, the run, video,
// then audio and subtitles.
const std::vector<TOptionRow>& TCustomFFmpeg::OptionTable() {
    using namespace option_rows;
    using T = TCustomFFmpeg;
    // Lower bound 0, upper bound INT_MAX and a third field of false, the same form as the qscale
    // row whose message reads "> 0.0". The ar and ac rows share it, while the threads row passes
    // {0, INT_MAX} with the message "0 (automatic) or more", so the two forms differ only in that
    // flag.
    constexpr TValueRange kAbove0{0, INT_MAX, false};
    // A function-local static: C++ initialises it once, on the first call, even when several
    // threads call at once, and keeps it until the program ends. Several names share one method:
    // b, vb and ab use ApplyBitRate, the four crop sides ApplyCrop, vcodec, acodec and scodec
    // ApplyCodecName, and the four preset names ApplyPreset. vf and vfilters fill the same field.
    // Changing one of these methods or fields therefore changes every name that points at it.
    // Where a row gives a text, it is that option's message; the pass, threads and qscale rows
    // also fix the range they accept.
    static const std::vector<TOptionRow> kRows = {
        // Options of the command-line program that mean nothing to a task.
        Ignored("L"),
        Ignored("h"),
        Ignored("version"),
        Ignored("formats"),
        Ignored("codecs"),
        Ignored("bsfs"),
        Ignored("protocols"),
        Ignored("filters"),
        Ignored("i"),
        Ignored("y"),
        Ignored("benchmark"),
        // A CPU-time limit (setrlimit) would end the whole program with every other conversion.
        Ignored("timelimit", "Warning: -timelimit is ignored: a CPU-time limit would end the whole "
                             "program, not this conversion"),
        Step("loglevel", &T::ApplyLogLevel),
        Step("f", &T::ApplyFormat),
        Step("map", &T::ApplyStreamMap),
        Step("map_meta_data", &T::ApplyMetaDataMap),

        // Times and limits.
        Step("t", &T::ApplyRecordingTime),
        Int64("fs", &S::limitFileSize),
        Duration("ss", &S::startTime),
        Duration("itsoffset", &S::inputTsOffset),
        Step("itsscale", &T::ApplyTsScale),
        Step("timestamp", &T::ApplyTimestamp),
        Step("metadata", &T::ApplyMetadata, "Missing ="),
        Step("dframes", &T::ApplyFrameLimit),
        Step("vframes", &T::ApplyFrameLimit),
        Step("aframes", &T::ApplyFrameLimit),

        // The run.
        Bool("dump", &S::dumpPackets),
        Bool("hex", &S::hexDump),
        Bool("re", &S::rateEmulation),
        Bool("loop_input", &S::loopInput),
        Int("loop_output", &S::loopOutput),
        Int("v", &S::verbosity),
        Step("target", &T::ApplyTarget),
        Int("threads", &S::codecThreads, {0, INT_MAX}, "threads must be 0 (automatic) or more, not %s"),
        Int("vsync", &S::videoSyncMethod),
        Int("async", &S::audioSyncMethod),
        Number("adrift_threshold", &S::audioDriftThreshold),
        Int("vglobal", &S::videoGlobalHeader),
        SetsTrue("copyts", &S::copyTs),
        Bool("shortest", &S::shortest),
        Bool("cut_at_key_frame", &S::cutAtKeyFrame),
        Number("dts_delta_threshold", &S::dtsDeltaThreshold),
        Int("programid", &S::programId),
        SetsTrue("xerror", &S::exitOnError),
        Int("copyinkf", &S::copyInitialNonKeyFrames),
        Step("b", &T::ApplyBitRate),
        Step("vb", &T::ApplyBitRate),
        Step("ab", &T::ApplyBitRate),

        // Video.
        Step("r", &T::ApplyFrameRate, "Incorrect frame rate"),
        Step("s", &T::ApplyFrameSize, "Incorrect frame size"),
        Step("aspect", &T::ApplyAspect, "Incorrect aspect ratio specification."),
        Step("pix_fmt", &T::ApplyPixelFormat, "Unknown pixel format requested: %s"),
        Step("croptop", &T::ApplyCrop),
        Step("cropbottom", &T::ApplyCrop),
        Step("cropleft", &T::ApplyCrop),
        Step("cropright", &T::ApplyCrop),
        Refused("padtop", "Please use vfilters=pad"),
        Refused("padbottom", "Please use vfilters=pad"),
        Refused("padleft", "Please use vfilters=pad"),
        Refused("padright", "Please use vfilters=pad"),
        Refused("padcolor", "Please use vfilters=pad"),
        Bool("intra", &S::intraOnly),
        Bool("vn", &S::videoDisable),
        Int("vdt", &S::videoDiscard),
        Number("qscale", &S::videoQScale, {0, 255, false}, "qscale must be > 0.0 and <= 255"),
        Text("rc_override", &S::rcOverride),
        Step("vcodec", &T::ApplyCodecName),
        Int("me_threshold", &S::meThreshold),
        Bool("sameq", &S::sameQuality),
        Int("pass", &S::pass, {1, 2}, "pass number can be only 1 or 2"),
        Text("passlogfile", &S::passLogFile),
        Bool("deinterlace", &S::deinterlace),
        Bool("psnr", &S::psnr),
        Step("vstats", &T::ApplyStatsFile),
        Text("vstats_file", &S::vstatsFileName),
        Step("vhook", &T::ApplyFrameHook, "Failed to add video hook function: %s"),
        Text("vfilters", &S::videoFilters),
        Text("vf", &S::videoFilters),
        Step("intra_matrix", &T::ApplyMatrix),
        Step("inter_matrix", &T::ApplyMatrix),
        Int("top", &S::topFieldFirst),
        Int("dc", &S::intraDcPrecision),
        Step("vtag", &T::ApplyCodecTag, "video tag parameter must be 4 chars"),
        Step("atag", &T::ApplyCodecTag, "audio tag parameter must be 4 chars"),
        Step("stag", &T::ApplyCodecTag, "subtitle tag parameter must be 4 chars"),
        Step("newvideo", &T::ApplyNewStream),
        Step("newaudio", &T::ApplyNewStream),
        Step("newsubtitle", &T::ApplyNewStream),
        Text("vlang", &S::videoLanguage),
        Text("alang", &S::audioLanguage),
        Text("slang", &S::subtitleLanguage),
        Bool("qphist", &S::qpHist),
        Bool("force_fps", &S::forceFps),
        Step("streamid", &T::ApplyStreamId),

        // Audio and subtitles.
        Number("aq", &S::audioQScale),
        Int("ar", &S::audioSampleRate, kAbove0),
        Int("ac", &S::audioChannels, kAbove0),
        Bool("an", &S::audioDisable),
        Bool("sn", &S::subtitleDisable),
        Step("acodec", &T::ApplyCodecName),
        Step("scodec", &T::ApplyCodecName),
        Int("vol", &S::audioVolume),
        Step("sample_fmt", &T::ApplySampleFormat),
        Int("vc", &S::videoChannel),
        Text("tvstd", &S::tvStandard),
        Bool("isync", &S::inputSync),
        Number("muxdelay", &S::muxMaxDelay),
        Number("muxpreload", &S::muxPreload),
        Step("absf", &T::ApplyBitstreamFilter, "Unknown bitstream filter %s"),
        Step("vbsf", &T::ApplyBitstreamFilter, "Unknown bitstream filter %s"),
        Step("sbsf", &T::ApplyBitstreamFilter, "Unknown bitstream filter %s"),
        Step("apre", &T::ApplyPreset),
        Step("vpre", &T::ApplyPreset),
        Step("spre", &T::ApplyPreset),
        Step("fpre", &T::ApplyPreset),
    };
    // The caller gets a reference to the static vector, not a copy, so references and iterators
    // into it stay valid for the rest of the program.
    return kRows;
}

} // namespace kavlo
