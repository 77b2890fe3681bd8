#pragma once
#include <string>

namespace kavlo::settings {

// Section "settings" of the settings file: every key and its default on read. Every reader
// uses these, so a default lives in one place.
inline constexpr const char* kSection = "settings";

inline constexpr const char* kOutPutDir = "OutPutDir";           // text, DefaultOutputDir()
inline constexpr const char* kOutPutFormat = "OutPutFormat";     // integer
inline constexpr int kOutPutFormatDefault = 0;
inline constexpr const char* kFormatCode = "FormatCode";         // profile code
inline constexpr const char* kFormatCodeFirstShow = "1";         // read as text at first show
inline constexpr int kFormatCodeDefault = 1;                     // when adding files and starting
inline constexpr const char* kFormatName = "FormatName";
inline constexpr const char* kFormatNameFirstShow = "iPod Video MPEG-4";
inline constexpr const char* kFormatNameDefault = "Apple iPod Video MPEG-4 Movie (*.mp4)";
inline constexpr const char* kVolume = "volume";                 // 0..128
inline constexpr int kVolumeDefault = 0;
inline constexpr const char* kMute = "mute";
inline constexpr int kMuteDefault = 0;
inline constexpr const char* kSkinIndex = "skinIndex";           // 0..6
inline constexpr int kSkinIndexStartDefault = 0;
inline constexpr int kSkinIndexMenuDefault = 1;
inline constexpr const char* kPriority = "priority";             // 0 idle, 1 normal, 2 lower, 3 lowest
inline constexpr int kPriorityDefault = 1;
inline constexpr const char* kSnapOutPutDir = "SnapOutPutDir";   // text, DefaultOutputDir()
inline constexpr const char* kSnapFullSize = "snapFullSize";
inline constexpr const char* kSnapSmallSize = "snapSmallSize";
inline constexpr const char* kSnapBmp = "snapBmp";
inline constexpr const char* kSnapJpg = "snapJpg";
inline constexpr int kSnapFlagDefault = 1;
inline constexpr const char* kJpgCmp = "jpgCmp";                 // 1..100
inline constexpr int kJpgCmpDefault = 90;       // a quality a user keeps
inline constexpr const char* kFeedUrl = "FeedUrl";
inline constexpr const char* kFeedUrlDefault = "https://kavlo.example.org/feed/kavlonet.xml";
inline constexpr const char* kCheckUpdates = "CheckUpdates";     // 0 turns the update check off
inline constexpr const char* kAddFolder = "AddFolder";           // last folder of the Add dialog
// Nothing goes out on the network before the user said yes (the first start asks).
inline constexpr int kCheckUpdatesDefault = 0;
inline constexpr const char* kParallelJobs = "ParallelJobs";     // files converted at once, 0 automatic
inline constexpr int kParallelJobsDefault = 1;
inline constexpr int kParallelJobsAutomatic = 0;
// 1: a trimmed copy starts at the key frame before the start (fastest) instead of re-encoding
// the pictures from the start to the next key frame.
inline constexpr const char* kCutAtKeyFrame = "CutAtKeyFrame";

// Collapsed state of the profile categories, and the per-profile section prefix.
inline constexpr const char* kCatalogueSection = "lstformat";
inline constexpr const char* kFormatInfoPrefix = "formatInfo";

// Keys of a profile's section (kFormatInfoPrefix + code): the choices of the parameter panel,
// and the H.264 tuning values copied from the format file when that encoder is chosen.
inline constexpr const char* kParaVideoSize = "paraVideoSize";
inline constexpr const char* kParaVideoEncoder = "paraVideoEncoder"; // none: an audio-only profile
inline constexpr const char* kParaVideoBitRate = "paraVideoBitRate"; // kbit/s
inline constexpr const char* kParaFrameRate = "paraFrameRate";
inline constexpr const char* kParaZoom = "paraZoom"; // full, lbox, pan or center
inline constexpr const char* kParaSampleRate = "paraSampleRate";
inline constexpr const char* kParaAudioEncoder = "paraAudioEncoder";
inline constexpr const char* kParaAudioBitRate = "paraAudioBitRate"; // kbit/s
inline constexpr const char* kParaChannel = "paraChannel";
inline constexpr const char* kParaVolume = "paraVolume"; // 256 unchanged
inline constexpr const char* kParaBitExact = "paraBitExact";
inline constexpr const char* kParaCoder = "paraCoder";
inline constexpr const char* kParaMaxBitrate = "paraMaxBitrate";
inline constexpr const char* kParaBufferSize = "paraBufferSize";
inline constexpr const char* kParaLevel = "paraLevel";
inline constexpr const char* kParaQscale = "paraQscale";
inline constexpr const char* kParaGop = "paraGop";

} // namespace kavlo::settings
