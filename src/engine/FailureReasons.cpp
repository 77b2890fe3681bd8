/*
 * Builds the plain-language reasons given when a run yields no output stream, no packet, or an
 * output stream left empty. Each function scans summaries the transcode step gathered and returns
 * the first reason that fits. NoStreamReason and LostStreamReason return an empty string when
 * their checks find nothing.
 */
#include "engine/FailureReasons.h"

#include "core/TextUtils.h"

namespace kavlo {

std::string FormatClockLength(int64_t us) {
    // Zero or negative lengths show as 0:00:00. For example, 3,725,000,000 us is 3725 s, shown as
    // 1:02:05.
    const int64_t s = us > 0 ? us / 1000000 : 0;
    return Format("%lld:%02lld:%02lld", static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
}

std::string NoStreamReason(const std::vector<TInputSummary>& inputs) {
    bool picture = false, sound = false;
    for (const TInputSummary& in : inputs) {
        picture = picture || in.HasPicture;
        sound = sound || in.HasSound;
    }
    if (!picture && !sound)
        return "the file holds no picture or sound";
    if (!sound)
        return "the file has no sound to convert";
    if (!picture)
        return "the file has no picture to convert";
    return {};
}

std::string NothingWrittenReason(const std::vector<TInputSummary>& inputs) {
    // Blames the first input whose known length is at or before its trim start. Otherwise it falls
    // back to the decoding reason.
    for (const TInputSummary& in : inputs)
        if (in.Duration > 0 && in.Start >= in.Duration)
            return "the trim starts after the end of the file (length " + FormatClockLength(in.Duration) +
                   ")";
    return "no frame of the input could be decoded";
}

std::string LostStreamReason(const std::vector<TOutputStreamSummary>& streams) {
    for (const TOutputStreamSummary& s : streams) {
        if (s.Packets > 0)
            continue;
        std::string text = std::string("the output has no ") + (s.Picture ? "picture" : "sound") +
                           ": nothing of stream " + s.Source + " reached it";
        // A copied stream (Decoded -1) matches none of these branches, so its text gets no
        // parenthesis.
        if (s.Decoded == 0 && s.DecodeErrors > 0)
            text += Format(" (%d packets could not be decoded%s%s)", s.DecodeErrors,
                           s.LastError.empty() ? "" : ": ", s.LastError.c_str());
        else if (s.Decoded == 0)
            text += " (no frame of it could be decoded)";
        else if (s.Decoded > 0)
            text += Format(" (%lld frames were decoded, none was kept)", static_cast<long long>(s.Decoded));
        return text;
    }
    return {};
}

} // namespace kavlo
