/*
 * Reads, defaults and writes the preference values in the settings section, and reads and writes
 * the update-check consent on its own. Reading repairs stored values: a missing or out-of-range
 * value falls back to a default, and an empty snapshot size or format choice is filled in.
 * DefaultPreferences returns fresh values but carries the update choice over from the current
 * values.
 */
#include "app/PreferenceRules.h"

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TextUtils.h"
#include "queue/ParallelJobs.h"

#include <string>
#include <utility>
#include <vector>

namespace kavlo {

namespace s = settings;

TPreferenceValues ReadPreferences(const IniFile& settings) {
    // A flag is on only when it is stored as exactly 1; any other number counts as off.
    auto flag = [&](const char* key) {
        return settings.ReadInteger(s::kSection, key, s::kSnapFlagDefault) == 1;
    };
    TPreferenceValues v;
    v.SnapDir = settings.ReadString(s::kSection, s::kSnapOutPutDir, DefaultOutputDir());
    v.FullSize = flag(s::kSnapFullSize);
    v.SmallSize = flag(s::kSnapSmallSize);
    v.Bmp = flag(s::kSnapBmp);
    v.Jpg = flag(s::kSnapJpg);
    // One snapshot size and one format are always selected: when both sizes are off, full size is
    // turned on, and when both formats are off, BMP is turned on.
    if (!v.FullSize && !v.SmallSize)
        v.FullSize = true;
    if (!v.Bmp && !v.Jpg)
        v.Bmp = true;

    v.JpgQuality = settings.ReadInteger(s::kSection, s::kJpgCmp, s::kJpgCmpDefault);
    // A quality outside kJpgQualityMin..kJpgQualityMax is replaced with kJpgCmpDefault, not
    // clamped to the nearest limit.
    if (v.JpgQuality < kJpgQualityMin || v.JpgQuality > kJpgQualityMax)
        v.JpgQuality = s::kJpgCmpDefault;

    v.Priority = settings.ReadInteger(s::kSection, s::kPriority, s::kPriorityDefault);
    // Valid priorities run from kPriorityNone up to kPriorityCount - 1.
    if (v.Priority < kPriorityNone || v.Priority >= kPriorityCount)
        v.Priority = s::kPriorityDefault;

    v.ParallelJobs = StoredParallelJobs(settings);
    v.CheckUpdates = settings.ReadInteger(s::kSection, s::kCheckUpdates, s::kCheckUpdatesDefault) != 0;
    // A missing key reads as off.
    v.CutAtKeyFrame = settings.ReadInteger(s::kSection, s::kCutAtKeyFrame, 0) == 1;
    return v;
}

TPreferenceValues DefaultPreferences(const TPreferenceValues& current) {
    TPreferenceValues v;
    v.SnapDir = DefaultOutputDir();
    v.Bmp = true;
    v.Jpg = false;
    v.FullSize = true;
    v.SmallSize = false;
    v.Priority = s::kPriorityDefault;
    // Here the default is kJpgQualityOnDefault, whereas a bad stored value on read falls back to
    // kJpgCmpDefault.
    v.JpgQuality = kJpgQualityOnDefault;
    v.ParallelJobs = s::kParallelJobsDefault;
    v.CheckUpdates = current.CheckUpdates;
    return v;
}

bool WritePreferences(IniFile& settings, const TPreferenceValues& v) {
    auto bit = [](bool b) { return std::string(b ? "1" : "0"); };
    std::vector<std::pair<std::string, std::string>> values = {
        {s::kSnapOutPutDir, v.SnapDir.empty() ? DefaultOutputDir() : v.SnapDir},
        {s::kSnapBmp, bit(v.Bmp)},
        {s::kSnapJpg, bit(v.Jpg)},
        {s::kSnapFullSize, bit(v.FullSize)},
        {s::kSnapSmallSize, bit(v.SmallSize)},
    };
    // A quality of 0 or less is not written, so the stored value stays as it was.
    if (v.JpgQuality > 0)
        values.emplace_back(s::kJpgCmp, std::to_string(v.JpgQuality));
    // A priority out of range is written as kPriorityNone.
    values.emplace_back(s::kPriority, std::to_string(PriorityForRadio(v.Priority)));
    values.emplace_back(s::kParallelJobs, std::to_string(v.ParallelJobs));
    values.emplace_back(s::kCheckUpdates, bit(v.CheckUpdates));
    values.emplace_back(s::kCutAtKeyFrame, bit(v.CutAtKeyFrame));
    // All values are written in one WriteValues call, and its result is returned.
    return settings.WriteValues(s::kSection, values);
}

bool PairRuleState(bool changed, bool partner) {
    // (false, true) is the only false case: a box that is not the one just changed is turned off
    // only while its partner is on.
    return changed || !partner;
}

int PriorityForRadio(int priority) {
    return priority >= 0 && priority < kPriorityCount ? priority : kPriorityNone;
}

std::optional<bool> StoredUpdateConsent(const IniFile& settings) {
    int v = 0;
    // A missing or non-numeric value gives nullopt, meaning no choice is stored; any non-zero
    // number counts as yes.
    if (!TryParseInt(settings.ReadString(settings::kSection, settings::kCheckUpdates, ""), v))
        return std::nullopt;
    return v != 0;
}

bool WriteUpdateConsent(IniFile& settings, bool yes) {
    return settings.WriteInteger(settings::kSection, settings::kCheckUpdates, yes ? 1 : 0);
}

} // namespace kavlo
