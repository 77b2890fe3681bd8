/*
 * Builds and manages the list of conversion tasks. AddTask creates a TFFmpeg, connects its
 * preview, progress and terminate callbacks to the engine's Do* methods, and opens its input
 * through OpenTaskInput. SetOutputFile then adds outputs through AddOutput, which turns a
 * TOutputOptions record into SetOption calls in a fixed order, opens the output, and adds the
 * extra streams ExtOptions asks for. Every set-up call throws while working_ is set. With
 * FilesOpenOnTurn, a checked task's files are closed, and ReopenTaskFiles later replays the stored
 * input and output options to open them again.
 */
#include "engine/TCustomFFmpegEngine.h"

#include "core/TextUtils.h"
#include "media/TFFmpegLoader.h"

#include <cinttypes>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

namespace kavlo {

namespace {

// name=value lines of an ExtOptions text: trimmed, line breaks and "<CRLF>" tokens alike.
std::vector<std::pair<std::string, std::string>> ExtOptionLines(const std::string& text) {
    const std::string t = NormaliseLineBreaks(Trim(text));
    std::string normalised;
    // Each literal "<CRLF>" token (six characters) becomes one newline; i += 5 plus the loop's ++i
    // steps past the rest of the token. Example: "a=1<CRLF>b=2" becomes "a=1\nb=2".
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.compare(i, 6, "<CRLF>") == 0) {
            normalised += '\n';
            i += 5;
        } else {
            normalised += t[i];
        }
    }
    std::vector<std::pair<std::string, std::string>> lines;
    for (const std::string& raw : Split(normalised, '\n')) {
        std::string line = Trim(raw);
        if (line.empty())
            continue;
        // A line with no '=' keeps the whole line as its name (substr up to npos) and gets an
        // empty value. Only the name is lowercased, so " VCodec = MPEG4 " gives ("vcodec",
        // "MPEG4").
        size_t eq = line.find('=');
        std::string name = ToLower(Trim(line.substr(0, eq)));
        std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        lines.emplace_back(name, value);
    }
    return lines;
}

// A time in µs as the duration text the option parser reads ("-1.500000").
std::string DurationText(int64_t us) {
    // The magnitude is negated in unsigned arithmetic, so INT64_MIN gives 2^63 without signed
    // overflow. Examples: -1500000 gives "-1.500000" and 2500 gives "0.002500".
    uint64_t magnitude = us < 0 ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    return Format("%s%" PRIu64 ".%06" PRIu64, us < 0 ? "-" : "", magnitude / 1000000, magnitude % 1000000);
}

// Seconds since 1970 as the UTC date text the option timestamp reads.
std::string UtcDateText(int64_t unixSeconds) {
    // The time is broken down in UTC by gmtime_r and printed with a trailing Z; the 40-byte buffer
    // holds the fixed-width result with room to spare.
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm out{};
    gmtime_r(&t, &out);
    char buf[40];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &out);
    return buf;
}

std::string IntText(int64_t v) {
    return Format("%" PRId64, v);
}

std::string FloatText(double v) {
    // Six significant digits: 0.7 gives "0.7" and 1234567.0 gives "1.23457e+06".
    return Format("%.6g", v);
}

} // namespace

TCustomFFmpegEngine::TCustomFFmpegEngine() = default;

TCustomFFmpegEngine::~TCustomFFmpegEngine() {
    // Nobody listens any more: stop every conversion quietly, then free the tasks.
    OnCustomHook = nullptr;
    OnPreviewBitmap = nullptr;
    OnProgress = nullptr;
    OnTerminate = nullptr;
    Stop(true);
    tasks_.Clear();
}

void TCustomFFmpegEngine::SetPreview(bool value) {
    // Bit 1 carries Preview and bit 2 carries PreviewBitmap. Both bits are pushed to every
    // existing task; AddTask gives new tasks the same combination.
    preview_ = value;
    for (int i = 0; i < tasks_.Count(); ++i)
        tasks_.Items(i)->SetPreviewFlags((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0));
}

void TCustomFFmpegEngine::SetPreviewBitmap(bool value) {
    // Same combined flags as SetPreview, so changing one property keeps the other's bit.
    previewBitmap_ = value;
    for (int i = 0; i < tasks_.Count(); ++i)
        tasks_.Items(i)->SetPreviewFlags((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0));
}

void TCustomFFmpegEngine::SetProgressInterval(int value) {
    // Values of 100 or less are clamped: 50 stores 100, and 250 stores 250.
    progressInterval_ = value <= 100 ? 100 : value;
}

bool TCustomFFmpegEngine::LoadAVLib(const std::string& libraryFolder) {
    // The loader is shared and is obtained through FFmpegLoader(). Its path is set before Load,
    // and on failure only its message is copied into lastErrMsg_.
    TFFmpegLoader& loader = FFmpegLoader();
    loader.SetLibraryPath(libraryFolder);
    if (!loader.Load(kConverterLibraries)) {
        lastErrMsg_ = loader.LastErrMsg();
        return false;
    }
    return true;
}

void TCustomFFmpegEngine::CheckNotWorking(const char* operation) const {
    // This throws rather than returning a status, so callers such as AddTask raise the exception
    // outside their own try blocks.
    if (working_)
        throw FFmpegException(Format("Cannot %s while working.", operation));
}

void TCustomFFmpegEngine::ApplyExtOptions(TCustomFFmpeg& task, const std::string& text,
                                          bool codecNamesAllowed) {
    for (const auto& [name, value] : ExtOptionLines(text)) {
        // These stream-creation, preset and filter keys are handled by StreamDefaults and
        // AddExtraStreams, not here. Codec keys and "s" are skipped for an output because
        // ApplyOutputOptions sets them from the defaults.
        if (name == "newvideo" || name == "newaudio" || name == "newsubtitle" || name == "apre" ||
            name == "vpre" || name == "spre" || name == "vfilters" || name == "vf")
            continue;
        if ((name == "acodec" || name == "vcodec" || name == "scodec" || name == "s") && !codecNamesAllowed)
            continue;
        task.SetOption(name, value);
    }
}

TResult TCustomFFmpegEngine::OpenTaskInput(TFFmpeg& task, const std::string& fileName,
                                           const TInputOptions* inputOptions) {
    try {
        // Init gives the task a fresh option state. The input's position is its count before
        // opening, so the first input is stored at 0.
        task.Init();
        const int position = task.InputCount();
        if (inputOptions) {
            TInputOptions copy = *inputOptions;
            // A record with no FileName takes the name being opened; the copy is stored, not the
            // caller's record.
            if (copy.FileName.empty())
                copy.FileName = fileName;
            task.inputOptions[position] = copy;
            // ExtOptions lines are applied first, with codec names allowed, so the record's f, ss
            // and programid fields are set after them. INT64_MIN marks "no start time" and a
            // negative ProgramID marks "no program".
            ApplyExtOptions(task, copy.ExtOptions, true);
            if (!copy.FileFormat.empty())
                task.SetOption("f", copy.FileFormat);
            if (copy.StartTime != INT64_MIN)
                task.SetOption("ss", DurationText(copy.StartTime));
            if (copy.ProgramID >= 0)
                task.SetOption("programid", IntText(copy.ProgramID));
        }
        // An open failure is reported as Io with the message OpenInput left in setupError.
        // Exceptions raised by SetOption or Init become InvalidArgument.
        if (!task.OpenInput(fileName))
            return TResult::Fail(TErrorCode::Io, task.setupError);
        task.inputFile = fileName;
        return {};
    } catch (const std::exception& e) {
        return TResult::Fail(TErrorCode::InvalidArgument, e.what());
    }
}

int TCustomFFmpegEngine::AddTask(const std::string& fileName, const TInputOptions* inputOptions) {
    // This is outside the try, so a working engine throws to the caller instead of returning -1.
    CheckNotWorking("AddTask");
    try {
        auto task = std::make_unique<TFFmpeg>();
        task->SetPreviewFlags((preview_ ? 1 : 0) | (previewBitmap_ ? 2 : 0));
        // The preview callback is set before the input is opened. The progress and terminate
        // callbacks are set only after the input opens successfully. On failure the unique_ptr
        // frees the task, and the list is unchanged.
        task->previewBitmapTarget = [this](TCustomFFmpeg* t, const Bitmap24& bitmap, int frame, int64_t pts) {
            DoPreviewBitmap(t, bitmap, frame, pts);
        };
        if (const TResult r = OpenTaskInput(*task, fileName, inputOptions); !r) {
            lastErrMsg_ = r.Message();
            return -1;
        }
        task->progressTarget = [this](TCustomFFmpeg* t, int fileIndex, int frameNumber, int fps,
                                      float quality, float bitRate, int64_t size, int64_t time,
                                      int64_t total) {
            DoProgress(t, fileIndex, frameNumber, fps, quality, bitRate, size, time, total);
        };
        task->terminateTarget = [this](TCustomFFmpeg* t) { DoTerminate(t); };
        return tasks_.Add(std::move(task));
    } catch (const std::exception& e) {
        lastErrMsg_ = e.what();
        return -1;
    }
}

void TCustomFFmpegEngine::CloseTaskFiles(TFFmpeg& task) {
    // filesClosed is the mark that ReopenTaskFiles checks; without it, a reopen would do nothing.
    task.Cleanup();
    task.filesClosed = true;
}

void TCustomFFmpegEngine::ReopenTaskFiles(TFFmpeg& task) {
    if (!task.filesClosed)
        return;
    task.filesClosed = false;
    // Copies: opening stores the options again at their positions.
    const std::optional<TInputOptions> input = task.inputOptions[0];
    std::vector<std::optional<TOutputOptions>> outputs;
    for (size_t i = 0; i < task.outputNames.size(); ++i)
        outputs.push_back(task.outputOptions[i]);
    // The names are copied and then cleared because each AddOutput call below pushes its name
    // again; leaving them would list every output twice.
    const std::vector<std::string> names = task.outputNames;
    task.outputNames.clear();
    // Only inputOptions[0] is replayed, matching the single input AddTask opens. The loop stops at
    // the first failure.
    TResult r = OpenTaskInput(task, task.inputFile, input ? &*input : nullptr);
    for (size_t i = 0; r && i < names.size(); ++i)
        r = AddOutput(task, names[i], outputs[i] ? &*outputs[i] : nullptr);
    if (!r) {
        // On failure the partly reopened files are released, and the message is kept as
        // turnRefusal instead of being thrown.
        task.Cleanup();
        task.turnRefusal = r.Message();
    }
}

// Defaults of the main streams (the record's codecs, presets, size and filters, else the first
// ExtOptions line of that name), and the stream options ExtOptions gives for the additional
// streams (newvideo, newaudio, newsubtitle), in order.
struct TStreamDefaults {
    // Keyed by the eight option names, and filled from the record first, so every key exists for
    // later operator[] lookups.
    std::map<std::string, std::string> values;
    // Each ExtOptions line of one of those names with a non-empty value, in text order;
    // AddExtraStreams consumes these entries.
    std::vector<std::pair<std::string, std::string>> streamOptions;
};

namespace {

TStreamDefaults StreamDefaults(const TOutputOptions& o) {
    TStreamDefaults d;
    // Example: VideoCodec "mpeg4" and ExtOptions "vcodec=h264\nnewvideo=" leave values["vcodec"]
    // as "mpeg4" and queue ("vcodec", "h264"), which the new video stream then takes.
    d.values = {{"acodec", o.AudioCodec}, {"vcodec", o.VideoCodec}, {"scodec", o.SubtitleCodec},
                {"apre", o.AudioPreset},  {"vpre", o.VideoPreset},  {"spre", o.SubtitlePreset},
                {"s", o.FrameSize},       {"vf", o.VideoFilters}};
    for (auto [name, value] : ExtOptionLines(o.ExtOptions)) {
        // "vfilters" is folded into "vf", so both spellings feed the same default and queue.
        if (name == "vfilters")
            name = "vf";
        // Unknown names and empty values are ignored. An ExtOptions value fills the default only
        // when the record's field is empty, but it is queued either way.
        if (!d.values.count(name) || value.empty())
            continue;
        if (d.values[name].empty())
            d.values[name] = value;
        d.streamOptions.emplace_back(name, value);
    }
    return d;
}

void ApplyTarget(TCustomFFmpeg& task, const TOutputOptions& o) {
    // Only TargetType 1 to 3 selects a target, indexing kTargets from 1; the empty entry at 0 is
    // never used. Example: TargetType 3 with TargetNorm 0 calls SetTarget("dvd", "auto", ...).
    if (o.TargetType < 1 || o.TargetType > 3)
        return;
    static const char* const kTargets[] = {"", "vcd", "svcd", "dvd"};
    const char* norm = o.TargetNorm == 1 ? "pal" : o.TargetNorm == 2 ? "ntsc" : "auto";
    task.SetTarget(kTargets[o.TargetType], norm, o.DefaultNorm == 1 ? "pal" : "ntsc");
}

void ApplyContainerAndAudioFields(TCustomFFmpeg& task, const TOutputOptions& o) {
    auto apply = [&task](const char* name, const std::string& value) { task.SetOption(name, value); };
    // Numeric fields of zero or less count as unset. Volume is applied from 0 upward, so 0 is a
    // real value. alang and async are always set, even when empty.
    if (!o.FileFormat.empty())
        apply("f", o.FileFormat);
    if (o.PacketSize > 0)
        apply("packetsize", IntText(o.PacketSize));
    if (o.MuxRate > 0)
        apply("muxrate", IntText(o.MuxRate));
    if (o.MuxDelay > 0)
        apply("muxdelay", FloatText(o.MuxDelay));
    if (o.MuxPreload > 0)
        apply("muxpreload", FloatText(o.MuxPreload));
    if (o.DisableAudio)
        apply("an", "1");
    if (o.Volume >= 0)
        apply("vol", IntText(o.Volume));
    if (o.AudioChannels > 0)
        apply("ac", IntText(o.AudioChannels));
    if (o.AudioSampleRate > 0)
        apply("ar", IntText(o.AudioSampleRate));
    if (o.AudioBitrate > 0)
        apply("ab", IntText(o.AudioBitrate));
    if (o.AudioBitrateTolerance > 0)
        apply("abt", IntText(o.AudioBitrateTolerance));
    apply("alang", o.AudioLanguage);
    apply("async", IntText(o.AudioSync));
    if (!o.AudioTag.empty())
        apply("atag", o.AudioTag);
}

void ApplyVideoAndSubtitleFields(TCustomFFmpeg& task, const TOutputOptions& o) {
    auto apply = [&task](const char* name, const std::string& value) { task.SetOption(name, value); };
    // vsync, vlang, slang and isync are always set. StartTime and RecordingTime use INT64_MIN as
    // "unset" and are written as seconds text by DurationText.
    if (o.DisableVideo)
        apply("vn", "1");
    if (!o.FrameRate.empty())
        apply("r", o.FrameRate);
    if (!o.AspectRatio.empty())
        apply("aspect", o.AspectRatio);
    if (o.CropTop > 0)
        apply("croptop", IntText(o.CropTop));
    if (o.CropBottom > 0)
        apply("cropbottom", IntText(o.CropBottom));
    if (o.CropLeft > 0)
        apply("cropleft", IntText(o.CropLeft));
    if (o.CropRight > 0)
        apply("cropright", IntText(o.CropRight));
    if (o.GOPSize > 0)
        apply("g", IntText(o.GOPSize));
    if (o.VideoBitrate > 0)
        apply("vb", IntText(o.VideoBitrate));
    if (o.MaxRate > 0)
        apply("maxrate", IntText(o.MaxRate));
    if (o.MinRate > 0)
        apply("minrate", IntText(o.MinRate));
    if (o.VideoBitrateTolerance > 0)
        apply("bt", IntText(o.VideoBitrateTolerance));
    if (o.BufSize > 0)
        apply("bufsize", IntText(o.BufSize));
    apply("vsync", IntText(o.VideoSync));
    if (!o.VideoTag.empty())
        apply("vtag", o.VideoTag);
    apply("vlang", o.VideoLanguage);
    if (o.DisableSubtitle)
        apply("sn", "1");
    apply("slang", o.SubtitleLanguage);
    apply("isync", o.InputSync ? "1" : "0");
    if (o.CopyTimestamps)
        apply("copyts", "1");
    if (o.StartTime != INT64_MIN)
        apply("ss", DurationText(o.StartTime));
    if (o.RecordingTime != INT64_MIN)
        apply("t", DurationText(o.RecordingTime));
}

void ApplyMetadataFields(TCustomFFmpeg& task, const TStreamInfo& m) {
    auto apply = [&task](const char* name, const std::string& value) { task.SetOption(name, value); };
    // kTimeOfWriting becomes "now". Other non-negative values become a UTC date, and negative
    // values set no timestamp.
    if (m.CreationTime == TMediaTags::kTimeOfWriting)
        apply("timestamp", "now");
    else if (m.CreationTime >= 0)
        apply("timestamp", UtcDateText(m.CreationTime));
    if (m.Year > 0)
        apply("metadata", "year=" + IntText(m.Year));
    if (m.Track > 0)
        apply("metadata", "track=" + IntText(m.Track));
    // Each tag goes out as its own "metadata" option in "key=value" form. The pairs hold
    // references to m's strings, and empty tags are skipped.
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"title", m.Title},
                                     {"author", m.Author},
                                     {"copyright", m.Copyright},
                                     {"comment", m.Comment},
                                     {"album", m.Album},
                                     {"genre", m.Genre}})
        if (!value.empty())
            apply("metadata", std::string(key) + "=" + value);
}

// The additional streams ExtOptions asks for, each with its own codec, preset, size and filters
// (the next ExtOptions line of that name, else the main stream's default).
void AddExtraStreams(TCustomFFmpeg& task, const std::string& extOptions, TStreamDefaults& defaults) {
    static const std::map<std::string, std::vector<std::string>> kStreamOptions = {
        {"newaudio", {"acodec", "apre"}},
        {"newvideo", {"vcodec", "vpre", "s", "vf"}},
        {"newsubtitle", {"scodec", "spre"}}};
    // ExtOptions lines are walked in order, so each newaudio, newvideo or newsubtitle line creates
    // one stream. A second newvideo takes the second remaining vcodec line, because each queued
    // entry is erased once used.
    for (const auto& [name, value] : ExtOptionLines(extOptions)) {
        auto kind = kStreamOptions.find(name);
        if (kind == kStreamOptions.end())
            continue;
        for (const std::string& option : kind->second) {
            std::string optionValue = defaults.values[option];
            auto& pending = defaults.streamOptions;
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->first == option) {
                    optionValue = it->second;
                    pending.erase(it);
                    break;
                }
            // An option whose chosen value is empty is not set. The stream's options are set
            // before the stream option itself.
            if (!optionValue.empty())
                task.SetOption(option, optionValue);
        }
        task.SetOption(name, value);
    }
}

} // namespace

void TCustomFFmpegEngine::ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& o,
                                             TStreamDefaults& defaults) {
    // The order is target, then codecs and presets, ExtOptions, record fields, metadata, and
    // finally size and filters. A field set later in this sequence comes after any earlier option
    // of the same name.
    ApplyTarget(task, o);
    for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
        if (!defaults.values[name].empty())
            task.SetOption(name, defaults.values[name]);
    ApplyExtOptions(task, o.ExtOptions, false);
    ApplyContainerAndAudioFields(task, o);
    ApplyVideoAndSubtitleFields(task, o);
    ApplyMetadataFields(task, o.Metadata);
    if (!defaults.values["s"].empty())
        task.SetOption("s", defaults.values["s"]);
    if (!defaults.values["vf"].empty())
        task.SetOption("vf", defaults.values["vf"]);
    // The hook is attached only when the record enables it; otherwise hookTarget is left as it
    // was.
    if (o.HookEnabled)
        task.hookTarget = [this](TCustomFFmpeg* t, Bitmap24& bitmap, int frame, int64_t pts, bool& update,
                                 bool& stopHook) { DoCustomHook(t, bitmap, frame, pts, update, stopHook); };
}

TResult TCustomFFmpegEngine::AddOutput(TFFmpeg& task, const std::string& fileName,
                                       const TOutputOptions* outputOptions) {
    // The limit is checked before anything changes. The new output's position is the current
    // count, so the first output is stored at 0.
    if (task.OutputCount() >= kMaxFiles)
        return TResult::Fail(TErrorCode::Limit, Format("max output files %d reached", kMaxFiles));
    const int position = task.OutputCount();
    try {
        task.SetPendingOutputName(fileName);
        TStreamDefaults defaults;
        if (outputOptions) {
            TOutputOptions o = *outputOptions;
            if (o.FileName.empty())
                o.FileName = fileName;
            // The record is stored at its position before options are applied, so ReopenTaskFiles
            // can replay it later.
            task.outputOptions[position] = o;
            defaults = StreamDefaults(o);
            ApplyOutputOptions(task, o, defaults);
        } else {
            task.outputOptions[position].reset();
        }
        const TResult r = task.OpenOutputFile(fileName);
        // setupError is overwritten on both success and failure. A failed open clears the stored
        // record, and extra streams are added only to an opened output.
        task.setupError = r.Message();
        if (!r) {
            task.outputOptions[position].reset();
            return r;
        }
        if (outputOptions)
            AddExtraStreams(task, outputOptions->ExtOptions, defaults);
        task.outputNames.push_back(fileName);
        return {};
    } catch (const std::exception& e) {
        // Refused before the output existed: the position holds nothing.
        if (task.OutputCount() == position)
            task.outputOptions[position].reset();
        return TResult::Fail(TErrorCode::InvalidArgument, e.what());
    }
}

bool TCustomFFmpegEngine::SetOutputFile(int taskIndex, const std::string& fileName,
                                        const TOutputOptions* outputOptions) {
    // CheckNotWorking throws rather than returning false.
    CheckNotWorking("SetOutputFile");
    TFFmpeg& task = *tasks_.Items(taskIndex);
    const TResult r = AddOutput(task, fileName, outputOptions);
    if (!r) {
        lastErrMsg_ = r.Message();
        return false;
    }
    // Checked by opening; closed again until the task's turn, so that a queue of any length
    // holds no file open and no empty output waits on disk.
    if (filesOpenOnTurn_)
        CloseTaskFiles(task);
    return true;
}

void TCustomFFmpegEngine::ClearTasks() {
    // During a run, clearing is allowed only once every task has terminated. Both flags are reset
    // so that set-up calls work again afterwards.
    if (working_ && !allTerminated_)
        throw FFmpegException("Cannot ClearTasks while working.");
    tasks_.Clear();
    working_ = false;
    allTerminated_ = false;
}

void TCustomFFmpegEngine::RemoveTask(int taskIndex) {
    // CheckNotWorking guards this the same way, so a task cannot be removed during a run.
    CheckNotWorking("RemoveTask");
    tasks_.Delete(taskIndex);
}

} // namespace kavlo
