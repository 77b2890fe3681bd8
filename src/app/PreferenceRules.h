#pragma once
#include <optional>
#include <string>

namespace kavlo {

class IniFile;

inline constexpr int kPriorityNone = -1; // no radio chosen: the engine's thread priority stays
inline constexpr int kPriorityCount = 4; // Idle, Normal, Lower, Lowest
inline constexpr int kJpgQualityMin = 1;
inline constexpr int kJpgQualityMax = 100;
inline constexpr int kJpgQualityOnDefault = 90; // what "Default" puts, the read default too

// Everything the preferences dialog shows and "Ok" writes.
struct TPreferenceValues {
    std::string SnapDir;
    bool SmallSize = false;
    bool FullSize = true;
    bool Bmp = true;
    bool Jpg = false;
    int JpgQuality = kJpgQualityOnDefault;
    int Priority = 1;
    // Files a batch converts at once: 1..64, or 0 for automatic ("ParallelJobs").
    int ParallelJobs = 1;
    bool CheckUpdates = false;
    // Trimmed copies start at the key frame before the start instead of re-encoding the
    // pictures up to the next one ("CutAtKeyFrame").
    bool CutAtKeyFrame = false;

    bool operator==(const TPreferenceValues&) const = default;
};

// The stored values as the dialog shows them. A flag is on only when its key is 1; unreadable
// numbers give their defaults; a quality outside 1..100 reads as the default quality, a
// priority outside -1..3 as "Normal" and files at once outside 0..64 as one. When a stored pair has both
// members off (a hand-edited file), the first member ("Full Size", "BMP") is put on: a snapshot needs a size
// and a format.
TPreferenceValues ReadPreferences(const IniFile& settings);

// What "Default" shows; `current` keeps what "Default" does not touch (the update check).
TPreferenceValues DefaultPreferences(const TPreferenceValues& current);

// What "Ok" writes, in one go: every key of the dialog. An empty folder is written as the
// default output folder; the quality only when it is above 0; the priority as its index or -1.
bool WritePreferences(IniFile& settings, const TPreferenceValues& values);

// Pair rule of "Small Size"/"Full Size" and "BMP"/"JPG": the state a box ends in after the user
// changed it to `changed`, while its partner is `partner`. A box unchecked while its partner is
// unchecked too is checked again, so one of the pair always stays chosen.
bool PairRuleState(bool changed, bool partner);

// The user's answer to the update question: true (check at every start), false, or nothing
// when it was never asked (no "CheckUpdates" key, or one that is not a number).
std::optional<bool> StoredUpdateConsent(const IniFile& settings);
// Remembers the answer, so that the question is asked once.
bool WriteUpdateConsent(IniFile& settings, bool yes);
// The question of the first start.
inline constexpr const char* kUpdateConsentQuestion =
    "Check for a newer version of Kavlo at every start?\n\n"
    "The check contacts Kavlo's web site. You can change this later in Preferences.";
inline constexpr const char* kUpdateConsentCaption = "Updates";

// A priority index as the radio group can show it: 0..3, else none.
int PriorityForRadio(int priority);

} // namespace kavlo
