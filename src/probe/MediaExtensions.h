#pragma once
#include <string>
#include <vector>

namespace kavlo {

// File extensions (lower case, no dot, sorted, unique) of audio and video files the linked
// libraries can open: every extension a demuxer declares, plus the usual extensions of
// containers that are recognised by their content alone (MPEG program and transport streams,
// ASF/WMV, WAV, AIFF, RealMedia). Text, subtitle and raw data formats are left out: a folder of
// films also holds their subtitles and notes, and those are not files to convert.
std::vector<std::string> MediaFileExtensions();

} // namespace kavlo
