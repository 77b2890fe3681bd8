/*
 * Checks stored profile settings before a conversion job is built from them. A table pairs setting
 * keys with checks that return a message saying why a value cannot be used, or an empty string
 * when it can. SettingValueProblem finds a key's check with SameText and runs it on the trimmed
 * value. CheckedChoices merges the stored and the profile's own values through that check.
 * CheckedFormatCode and CheckedOutputDir vet the main section's profile code and output folder.
 * Each of the three adds one message per replaced value.
 */
#include "profiles/SettingChecks.h"

#include "core/Paths.h"
#include "core/Settings.h"
#include "core/TextUtils.h"
#include "profiles/EncoderTable.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"

#include <cmath>
#include <functional>

namespace kavlo {

namespace {

std::string Quoted(const std::string& value) {
    return "'" + value + "'";
}

std::string RangeText(double low, double high) {
    return Format("%g to %g", low, high);
}

// A number within low..high; "as source" too when the key offers it.
std::string NumberProblem(const std::string& value, double low, double high, bool whole, bool asSource) {
    // The "as source" test comes before parsing, so that text passes even though it is no number.
    if (asSource && value == kAsSource)
        return {};
    double v = 0;
    int i = 0;
    // Only one of i and v is filled: whole numbers parse into i, others into v.
    const bool parsed = whole ? TryParseInt(value, i) : TryParseDouble(value, v);
    // An infinite or NaN double counts as no number; NaN would otherwise pass the range test,
    // since both comparisons are false for it.
    if (!parsed || (!whole && !std::isfinite(v)))
        return Quoted(value) + (whole ? " is not a whole number" : " is not a number");
    // Copying the int into v lets one inclusive range test serve both kinds.
    if (whole)
        v = i;
    // With the channel rule (1 to 8), "8" passes and "9" gives "'9' is out of range (1 to 8)".
    if (v < low || v > high)
        return Quoted(value) + " is out of range (" + RangeText(low, high) + ")";
    return {};
}

std::string SizeProblem(const std::string& value) {
    constexpr int kLeast = 16, kMost = 8192;
    const size_t x = value.find('x');
    // A value that is no "WxH" at all gets the builder's own question (the default size or the
    // source's); only sizes it would take as they are must be real picture sizes.
    if (value == kAsSource || x == std::string::npos || x == 0 || x == value.size() - 1)
        return {};
    // "640x480" splits at the 'x' into 640 and 480 and passes; "8x8" parses but is below 16 on
    // both sides, so it is rejected.
    int w = 0, h = 0;
    if (!TryParseInt(value.substr(0, x), w) || !TryParseInt(value.substr(x + 1), h) ||
        w < kLeast || h < kLeast || w > kMost || h > kMost)
        return Quoted(value) + Format(" is not a picture size (%dx%d to %dx%d)", kLeast, kLeast, kMost, kMost);
    return {};
}

// An empty result from problem means the value is usable.
struct Rule {
    const char* key;
    std::function<std::string(const std::string&)> problem;
};

const std::vector<Rule>& Rules() {
    using namespace settings;
    // Built once on the first call and shared by all later calls; SettingValueProblem takes the
    // first rule whose key matches.
    static const std::vector<Rule> rules = {
        {kParaVideoSize, SizeProblem},
        {kParaVideoBitRate, [](const std::string& v) { return NumberProblem(v, 1, 200000, true, true); }},
        {kParaFrameRate, [](const std::string& v) { return NumberProblem(v, 1, 240, false, true); }},
        {kParaAudioBitRate, [](const std::string& v) { return NumberProblem(v, 1, 1536, false, true); }},
        {kParaSampleRate, [](const std::string& v) { return NumberProblem(v, 4000, 192000, true, true); }},
        {kParaChannel, [](const std::string& v) { return NumberProblem(v, 1, 8, true, true); }},
        // 256 keeps the level; the panel offers 25% to 400%.
        {kParaVolume, [](const std::string& v) { return NumberProblem(v, 0, 1024, true, false); }},
        // The widest encoder scale (SVT-AV1's and libvpx's); a number beyond one encoder's own
        // range is brought into it when the job is built.
        {kParaQuality,
         [](const std::string& v) {
             // The by-bit-rate choice is no number but is always accepted.
             return v == kQualityByBitRate ? std::string() : NumberProblem(v, 0, 63, false, false);
         }},
        {kParaSpeed,
         [](const std::string& v) {
             // SpeedIndex's result is used as a truth value: a zero result means the text names no
             // speed.
             return SpeedIndex(v) ? std::string() : Quoted(v) + " is not a speed (fastest to slower)";
         }},
    };
    return rules;
}

// "Volume (paraVolume)": the name the panel shows, and the key as the file spells it.
std::string KeyText(const std::string& key) {
    // A rfind from position 0 is a starts-with test. "paraVolume" gives "Volume (paraVolume)"; a
    // key without the prefix appears twice.
    const std::string shown = key.rfind("para", 0) == 0 ? key.substr(4) : key;
    return shown + " (" + key + ")";
}

// Searching from the back makes the last entry win when a key appears more than once. The pointer
// refers into values and holds only while that list is unchanged.
const std::string* ValueOf(const TProfileValues& values, const std::string& key) {
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        if (SameText(it->first, key))
            return &it->second;
    return nullptr;
}

} // namespace

// A key with no rule always passes. Only the checked copy is trimmed; CheckedChoices keeps the
// stored text as it was.
std::string SettingValueProblem(const std::string& key, const std::string& value) {
    for (const Rule& r : Rules())
        if (SameText(key, r.key))
            return r.problem(Trim(value));
    return {};
}

TProfileValues CheckedChoices(const TProfileValues& stored, const TProfileValues& profileValues,
                              std::vector<std::string>& messages) {
    // The output holds first the profile values whose keys the stored list lacks, then the stored
    // entries in their own order.
    TProfileValues out;
    for (const auto& [key, value] : profileValues)
        if (!ValueOf(stored, key))
            out.emplace_back(key, value);
    for (const auto& [key, value] : stored) {
        const std::string problem = SettingValueProblem(key, value);
        if (problem.empty()) {
            out.emplace_back(key, value);
            continue;
        }
        const std::string* own = ValueOf(profileValues, key);
        // The profile's own value must pass the same rule before it stands in for the stored one.
        if (own && SettingValueProblem(key, *own).empty()) {
            out.emplace_back(key, *own);
            messages.push_back(KeyText(key) + ": " + problem + "; the profile's " + Quoted(*own) +
                               " is used instead");
        } else {
            // The key is left out of the output entirely.
            messages.push_back(KeyText(key) + ": " + problem + "; the converter's default is used instead");
        }
    }
    return out;
}

int CheckedFormatCode(const IniFile& settings, std::vector<std::string>& messages) {
    using namespace settings;
    const std::string stored = settings.ReadString(kSection, kFormatCode, "");
    int code = 0;
    // The stored text is trimmed before parsing. A number that names no catalogue profile is
    // treated like text that does not parse.
    if (stored.empty() || (TryParseInt(Trim(stored), code) && !CatalogueProfileName(code).empty()))
        return stored.empty() ? kFormatCodeDefault : code;
    messages.push_back(Format("Profile (%s): %s names no profile; %d (%s) is used instead", kFormatCode,
                              Quoted(stored).c_str(), kFormatCodeDefault,
                              CatalogueProfileName(kFormatCodeDefault).c_str()));
    return kFormatCodeDefault;
}

std::string CheckedOutputDir(const IniFile& settings, std::vector<std::string>& messages) {
    using namespace settings;
    const std::string fallback = DefaultOutputDir();
    // A missing key gives the default silently; only a key that is present but blank raises a
    // message.
    if (!settings.ValueExists(kSection, kOutPutDir))
        return fallback;
    const std::string stored = settings.ReadString(kSection, kOutPutDir, fallback);
    // Blankness is judged on the trimmed text, but the stored text is returned untrimmed.
    if (!Trim(stored).empty())
        return stored;
    messages.push_back(std::string("Output folder (") + kOutPutDir + "): '' names no folder; " + fallback +
                       " is used instead");
    return fallback;
}

} // namespace kavlo
