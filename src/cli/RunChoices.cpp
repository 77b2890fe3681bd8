/*
 * Resolves the --profile argument to a catalogue code, lists the profiles, and builds the option
 * values one run converts with. BuildRunChoices starts from the profile's stored settings, checked
 * against its defaults. It then drives a TParameterPanel in collect mode through ApplySet for each
 * --set pair, so the panel's own matching, key filters and messages decide what is accepted.
 * Finally it appends the zoom choice. Messages the panel queues in TCliMessages are drained after
 * loading and after each set.
 */
#include "cli/RunChoices.h"

#include "core/Settings.h"
#include "core/TextUtils.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"
#include "profiles/SettingChecks.h"
#include "profiles/TParameterPanel.h"

namespace kavlo::cli {

namespace {

struct BoxName {
    const char* name;
    TPanelBox box;
};
// The names --set accepts, compared case-sensitively in ApplySet, each with the panel box it
// drives.
constexpr BoxName kBoxes[] = {
    {"VideoSize", TPanelBox::pbVideoSize},
    {"VideoBitRate", TPanelBox::pbVideoBitRate},
    {"FrameRate", TPanelBox::pbFrameRate},
    {"VideoEncoder", TPanelBox::pbVideoEncoder},
    {"AudioBitRate", TPanelBox::pbAudioBitRate},
    {"SampleRate", TPanelBox::pbSamplerate},
    {"AudioEncoder", TPanelBox::pbAudioEncoder},
    {"Channel", TPanelBox::pbChannel},
    {"Volume", TPanelBox::pbVolume},
    {"Zoom", TPanelBox::pbZoom},
    {"Quality", TPanelBox::pbQuality},
    {"Speed", TPanelBox::pbSpeed},
};

// Joins the box's items as quoted, comma-separated text for the refusal message, e.g. "a", "b".
std::string Offered(const TComboState& box) {
    std::string s;
    for (const std::string& item : box.Items)
        s += (s.empty() ? "" : ", ") + std::string("\"") + item + "\"";
    return s;
}

// Index of the item that value names, or -1: an exact match first, then a trimmed case-insensitive
// match, then, for the two encoder boxes only, a match by engine parameter.
int FindItem(TPanelBox kind, const TComboState& box, const std::string& value) {
    const int exact = box.IndexOf(value);
    if (exact >= 0)
        return exact;
    for (size_t i = 0; i < box.Items.size(); ++i)
        if (SameText(box.Items[i], Trim(value)))
            return static_cast<int>(i);
    // An encoder may also be named as the engine knows it: "copy" for "Copy (no re-encoding)",
    // "libx265" for "HEVC".
    const auto param = [kind](const std::string& text) {
        return kind == TPanelBox::pbVideoEncoder   ? VideoEncoderParam(text)
               : kind == TPanelBox::pbAudioEncoder ? AudioEncoderParam(text)
                                                   : std::nullopt;
    };
    // An item matches when it and value map to the same parameter, or when value spells the item's
    // parameter in any case; other boxes get nullopt and never match here.
    const auto wanted = param(Trim(value));
    for (size_t i = 0; i < box.Items.size(); ++i) {
        const auto offered = param(box.Items[i]);
        if (offered && ((wanted && offered == wanted) || SameText(*offered, Trim(value))))
            return static_cast<int>(i);
    }
    return -1;
}

// One --set on the panel. Typed text goes through the box's key filter first, as keys typed
// into the box would.
bool ApplySet(TParameterPanel& panel, const std::string& key, const std::string& value,
              TCliMessages& messages, std::vector<std::string>& warnings, std::string& error) {
    TPanelBox box{};
    for (const BoxName& b : kBoxes)
        if (key == b.name)
            box = b.box;
    const TComboState& state = panel.Box(box);
    // A disabled box, or one with no items that cannot be typed into, means the profile has no
    // such setting.
    if (!state.Enabled || (state.Items.empty() && !state.Editable)) {
        error = key + " does not apply to profile " + panel.FormatCode();
        return false;
    }
    const int item = FindItem(box, state, value);
    if (item >= 0) {
        panel.SelectItem(box, item);
    } else if (!state.Editable) {
        error = key + " \"" + value + "\" is not offered by profile " + panel.FormatCode() +
                " (offered: " + Offered(state) + ")";
        return false;
    } else {
        // typed grows one accepted character at a time, so the frame-size filter judges each key
        // against the characters before it, as live typing would.
        std::string typed;
        for (char c : value) {
            const bool taken =
                box == TPanelBox::pbVideoSize ? FrameSizeKeyFailures(typed, c) == 0 : DigitKeyAccepted(c);
            if (!taken) {
                error =
                    key + " \"" + value + "\": " +
                    (box == TPanelBox::pbVideoSize ? std::string("the frame size takes digits and one \"x\"")
                                                   : std::string(kMsgEnterNumerical));
                return false;
            }
            typed += c;
        }
        // The text is entered and the box is left as a user would do it, so the panel does its
        // usual handling; any message it queues is read below.
        panel.EditText(box, value);
        panel.LeaveBox(box);
    }
    for (const std::string& text : messages.Take()) {
        // Only a message starting with the frame-size-even text becomes a warning, flattened to
        // one line; the first other message refuses the value.
        if (text.rfind(kMsgFrameSizeEven, 0) == 0) {
            std::string oneLine = text;
            for (char& c : oneLine)
                if (c == '\n')
                    c = ' ';
            warnings.push_back(key + " \"" + value + "\": " + oneLine);
            continue;
        }
        error = key + " \"" + value + "\": " + text;
        return false;
    }
    // Beeps are discarded so they do not carry over into the next --set.
    messages.TakeBeeps();
    return true;
}

} // namespace

bool ResolveProfile(const std::string& text, int& code, std::string& error) {
    const std::string t = Trim(text);
    int n = 0;
    // A numeric text is judged only as a code and never falls through to name matching.
    if (TryParseInt(t, n)) {
        if (!CatalogueProfileName(n).empty()) {
            code = n;
            return true;
        }
        error = "no profile has the code " + t + " (see --list-profiles)";
        return false;
    }
    // Two passes over all codes: an exact name anywhere beats a case-insensitive match that comes
    // earlier in the list.
    for (bool exact : {true, false})
        for (int c : AllProfileCodes()) {
            const std::string name = CatalogueProfileName(c);
            if (exact ? name == t : SameText(name, t)) {
                code = c;
                return true;
            }
        }
    // A part of a name saves typing the brackets and extensions; it must not pick one of
    // several profiles behind the user's back.
    const std::string part = ToLower(t);
    std::vector<int> matches;
    // An empty text matches no part, so it ends in the no-profile error.
    if (!part.empty())
        for (int c : AllProfileCodes())
            if (ToLower(CatalogueProfileName(c)).find(part) != std::string::npos)
                matches.push_back(c);
    if (matches.size() == 1) {
        code = matches[0];
        return true;
    }
    if (matches.empty()) {
        error = "no profile is named \"" + t + "\" (see --list-profiles)";
        return false;
    }
    error = "\"" + t + "\" names " + std::to_string(matches.size()) +
            " profiles; give the code or more of the name:";
    for (int c : matches)
        error += "\n  " + std::to_string(c) + "\t" + CatalogueProfileName(c);
    return false;
}

std::string ProfileListText() {
    std::string out;
    for (const TCatalogueCategory& cat : CatalogueCategories())
        for (size_t slot = 0; slot < cat.Profiles.size(); ++slot) {
            if (cat.Profiles[slot].empty())
                continue;
            // A code is the category number times 100 plus the slot, so slot 3 of category 2
            // prints as 203; empty slots are skipped.
            out += std::to_string(cat.Number * 100 + static_cast<int>(slot)) + "\t" + cat.Caption + "\t" +
                   cat.Profiles[slot] + "\n";
        }
    return out;
}

bool BuildRunChoices(const IniFile& formatFile, const IniFile& settings, int code,
                     const std::vector<std::pair<std::string, std::string>>& sets,
                     const std::optional<std::string>& zoom, TCliMessages& messages, TProfileValues& values,
                     std::vector<std::string>& warnings, std::string& error) {
    // values is cleared first, so a profile with no stored section starts empty and is filled only
    // from the panel.
    values.clear();
    const std::string section = FormatSectionName(code);
    // What the user stored for the profile, key by key, checked against the profile's own values.
    if (settings.SectionExists(section)) {
        TProfileValues stored;
        for (const std::string& key : settings.ReadSection(section))
            stored.emplace_back(key, settings.ReadString(section, key, ""));
        values = CheckedChoices(stored, ProfileDefaultValues(formatFile, code), warnings);
    }

    // The panel collects instead of writing: the defaults of a profile never adjusted, then the
    // values of --set. Later pairs win.
    TParameterPanel panel(formatFile, settings, messages, TWritePolicy::wpCollect);
    panel.LoadProfile(std::to_string(code));
    // Messages and beeps from loading the profile are thrown away so they are not taken for a
    // refusal of the first --set.
    messages.Take();
    messages.TakeBeeps();
    for (const auto& [key, value] : sets)
        if (!ApplySet(panel, key, value, messages, warnings, error))
            return false;
    // The panel's collected pairs go after the stored ones, and zoom goes after both.
    values.insert(values.end(), panel.Collected().begin(), panel.Collected().end());
    if (zoom)
        values.emplace_back(settings::kParaZoom, *zoom);
    return true;
}

} // namespace kavlo::cli
