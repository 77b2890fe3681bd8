#pragma once
// Helpers of the transcode tests: run conversions through the engine component and read back
// what the output files hold, with the libraries directly.
#include "core/TempDir.h"
#include "engine/TFFmpegEngine.h"
#include "fixtures/Fixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavlo::test {

struct StreamFacts {
    int type = -1; // AVMEDIA_TYPE_*
    std::string codec;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int frameSize = 0;
    double duration = 0; // seconds, from the first packet's start to the last packet's end
    double decoded = 0;  // audio: seconds of decoded samples (priming the container marks is left out)
    double start = 0;    // seconds, first packet pts
    int packets = 0;
    double frameRate = 0; // average, for video
    int rotation = 0;
};

struct MediaFacts {
    bool ok = false;
    std::string error;
    std::string format;
    std::vector<StreamFacts> streams;
    const StreamFacts* First(int type) const;
};

// Opens the file, probes it and reads every packet.
MediaFacts Inspect(const std::string& path);

// One decoded picture of a file's first video stream with the stream's description.
struct PictureFacts {
    bool ok = false;
    std::string pixelFormat;
    int profile = -1; // the stream's codec profile (FF_PROFILE_*)
    int primaries = 0, transfer = 0, matrix = 0, range = 0; // AVColor* values of the stream
    int width = 0, height = 0;
    std::vector<uint8_t> y, u, v; // 8-bit planes (chroma at half size for 4:2:0)
    int chromaShiftX = 1, chromaShiftY = 1;
    int Y(int x, int yy) const { return y[static_cast<size_t>(yy) * width + x]; }
    int U(int x, int yy) const;
    int V(int x, int yy) const;
};

// Decodes pictures of the first video stream up to the nth (0-based) and returns it.
PictureFacts DecodePicture(const std::string& path, int nth = 0);

// One conversion's result as the engine reported it.
struct RunResult {
    std::vector<TTerminateInfo> terminations;
    int progressCalls = 0;
    std::string addError;
    bool added = false;
};

// Adds one task (input with inputOptions, one output with outputOptions) and runs it with
// StartTask(0). The engine is created by the caller so that it can set handlers first.
RunResult RunOne(TFFmpegEngine& engine, const std::string& input, const std::string& output,
                 const TOutputOptions& outputOptions, const TInputOptions* inputOptions = nullptr);

// The shared media folder, or empty when it is not there.
std::string SharedMedia(const std::string& name);

// A quick H.264 + AAC MP4 output: what most conversion tests write.
TOutputOptions Mp4Options();

// Runs one conversion that must finish without failure and reads the output back.
MediaFacts ConvertAndInspect(const std::string& input, const std::string& output, const TOutputOptions& o,
                             const TInputOptions* in = nullptr);

// Loads the converter libraries once.
void LoadLibraries();

} // namespace kavlo::test

namespace kavlo::test {

// Copies a file's streams into a new MOV file, moving the audio by audioShiftUs and giving the
// video a display matrix turned by rotation degrees (clockwise, 0 = none). lastVideoDurationUs
// (when not 0) is how long the last video picture is shown (a file without B-frames). hdrRecords
// gives the video the mastering display (BT.2020 primaries, D65, 0.005 to 1000 cd/m²) and content
// light level (1000 / 400 cd/m²) records of an HDR recording.
bool Remux(const std::string& input, const std::string& output, int64_t audioShiftUs, int rotation,
           int64_t lastVideoDurationUs = 0, bool hdrRecords = false);

// Writes a raw H.264 stream whose first `framesA` pictures are widthA x heightA and the next
// `framesB` are widthB x heightB (25 fps, grey ramps).
bool WriteSizeChangeH264(const std::string& output, int widthA, int heightA, int framesA, int widthB,
                         int heightB, int framesB);

} // namespace kavlo::test
