#pragma once
#include <string>

struct AVFormatContext;
struct AVInputFormat;

namespace kavlo {

// The demuxer a file's extension names, when the library's own guess for the opened file was
// weak (a raw format recognised from a few byte patterns, or the extension itself) and that
// demuxer differs and finds a stream with known parameters in the file. An MP3 with junk before
// its first frame can look like raw AMR to the guess; read as AMR it is noise. Null otherwise:
// the opened context stays as it is.
const AVInputFormat* BetterFormatByExtension(const std::string& fileName, const AVFormatContext* opened);

} // namespace kavlo
