/*
 * Turns the arguments of kavlo-convert into a TCliOptions. BuildOptionTable maps every long option
 * name to an OptionRule whose handler writes straight into a field of the TCliOptions it was built
 * for. ParseCommandLine walks the arguments and sends each one starting with '-' through
 * ApplyOption, which resolves short spellings through the command documentation and takes the
 * value inline or from the next argument; the other arguments become files. The public helpers
 * parse times, colours and priority names, hold the documentation that ConvertCommandDoc returns,
 * and pick the job count.
 */
#include "cli/CliOptions.h"

#include "core/CommandDoc.h"
#include "core/TextUtils.h"
#include "core/WatermarkFont.h"
#include "queue/ParallelJobs.h"

#include <climits>
#include <functional>
#include <map>

namespace kavlo::cli {

namespace {

// True only for a non-empty string of ASCII digits, so signs, spaces and dots all fail; ParseCount
// relies on it to keep '-' out of time parts, and ParseTimeText uses it for the fraction.
bool AllDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Digits only, at most 12 of them (so that adding up hours and minutes cannot overflow).
bool ParseCount(const std::string& s, int64_t& value) {
    // Refusing signs here is what makes negative time parts impossible, whatever TryParseInt64
    // itself would accept.
    return AllDigits(s) && s.size() <= 12 && TryParseInt64(s, value);
}

// Both bounds are inclusive, and value is written only on success, so a refused value leaves the
// field with whatever it held before.
bool ParseIntIn(const std::string& text, int lo, int hi, int& value) {
    int v = 0;
    if (!TryParseInt(text, v) || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// "A,B" or "A,B,C,D" of whole numbers >= 0.
bool ParseIntList(const std::string& text, size_t count, std::vector<int>& values) {
    // The part count must match exactly, so "1,2,3" fails for a count of 2; values may hold some
    // parsed parts after a failure, which is why callers read it only when this returns true.
    std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != count)
        return false;
    values.clear();
    for (const std::string& p : parts) {
        int v = 0;
        if (!TryParseInt(p, v) || v < 0)
            return false;
        values.push_back(v);
    }
    return true;
}

// A line for the engine's option text: one name=value line, nothing that would start another.
bool ValidOptionLine(const std::string& line) {
    // Real CR or LF characters and the literal text <CRLF> are all refused, so one argument can
    // never add a second line to the engine's option text.
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos ||
        line.find("<CRLF>") != std::string::npos)
        return false;
    // The name is the text before the first '=', trimmed; " =x" fails because its name is blank.
    const std::string name = Trim(line.substr(0, line.find('=')));
    return !name.empty();
}

// The keys --set accepts, in the spelling that is stored in Sets; ParseSetValue compares against
// them with SameText.
const char* const kBoxNames[] = {"VideoSize",  "VideoBitRate", "FrameRate", "VideoEncoder", "AudioBitRate",
                                 "SampleRate", "AudioEncoder", "Channel",   "Volume",       "Zoom",
                                 "Quality",    "Speed"};

// One option of the command line: whether it takes a value, what the value sets (false: the
// value is refused) and what a refused value should have been.
struct OptionRule {
    // False for switches: ApplyOption then refuses "--name=value" and never takes the next
    // argument.
    bool takesValue;
    // Writes into a field captured by reference, so it must not run after the TCliOptions it was
    // built from is gone; returning false refuses the value.
    std::function<bool(const std::string&)> handle;
    // Shown in parentheses after the refused value in ApplyOption's error message.
    const char* problem;
};
using OptionTable = std::map<std::string, OptionRule>;

OptionRule Flag(bool& b) {
    // The lambda returns the result of the assignment, so a flag always succeeds, and giving it
    // twice just sets it again.
    return OptionRule{false, [&b](const std::string&) { return b = true; }, ""};
}

OptionRule Ranged(int& field, int lo, int hi, const char* problem) {
    // With -100..100, --contrast -100 passes and -101 is refused with the given problem text.
    return OptionRule{true, [&field, lo, hi](const std::string& v) { return ParseIntIn(v, lo, hi, field); },
                      problem};
}

OptionRule Position(int32_t& x, int32_t& y) {
    // "10,20" sets x=10 and y=20; x and y change only when both numbers parse.
    return OptionRule{true,
                      [&x, &y](const std::string& v) {
                          std::vector<int> xy;
                          if (!ParseIntList(v, 2, xy))
                              return false;
                          x = xy[0];
                          y = xy[1];
                          return true;
                      },
                      "expected X,Y (whole numbers, 0 or more)"};
}

// A value that must not be empty, stored as given.
OptionRule NonEmpty(std::string& field) {
    // The field is assigned before the emptiness test, so an empty value is stored and then
    // refused.
    return OptionRule{true, [&field](const std::string& v) { return !(field = v).empty(); }, "empty"};
}

// An engine option line added to the given list.
OptionRule OptionLine(std::vector<std::string>& lines) {
    return OptionRule{true,
                      [&lines](const std::string& v) {
                          if (!ValidOptionLine(v))
                              return false;
                          lines.push_back(v);
                          return true;
                      },
                      "expected NAME=VALUE on one line"};
}

// KEY=VALUE with KEY a panel box name in any case; stored with the box's own spelling.
bool ParseSetValue(const std::string& v, std::vector<std::pair<std::string, std::string>>& sets) {
    // Only the first '=' splits, so the value may itself contain '='.
    const size_t eq = v.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = Trim(v.substr(0, eq));
    for (const char* name : kBoxNames)
        if (SameText(key, name)) {
            // The value after '=' is kept untrimmed and every --set is appended in command-line
            // order, so a repeated key appears twice; "videosize=640x480" becomes ("VideoSize",
            // "640x480").
            sets.emplace_back(name, v.substr(eq + 1));
            return true;
        }
    return false;
}

// "10,5" gives TrimStart 10000000 and TrimLength 5000000 microseconds; START alone sets TrimLength
// to 0; on failure nothing in r changes.
bool ParseTrimValue(const std::string& v, TlvFilesRecord& r) {
    std::vector<std::string> parts = Split(v, ',');
    if (parts.empty() || parts.size() > 2)
        return false;
    int64_t start = 0, length = 0;
    if (!ParseTimeText(parts[0], start))
        return false;
    if (parts.size() == 2 && (!ParseTimeText(parts[1], length) || length <= 0))
        return false;
    r.TrimStart = start;
    r.TrimLength = length;
    return true;
}

bool ParseCropValue(const std::string& v, TlvFilesRecord& r) {
    std::vector<int> c;
    // Each margin drops to the even number at or below it, "5,6,7,8" storing 4, 6, 6, 8 for top,
    // bottom, left and right; ParseIntList has refused negatives, so this always rounds down.
    if (!ParseIntList(v, 4, c))
        return false;
    // Source pixels, even, as the crop dialog stores them.
    r.CropTop = c[0] / 2 * 2;
    r.CropBottom = c[1] / 2 * 2;
    r.CropLeft = c[2] / 2 * 2;
    r.CropRight = c[3] / 2 * 2;
    return true;
}

bool ParseZoomValue(const std::string& v, std::optional<std::string>& zoom) {
    // Trimmed and lowered before comparing, so " Pan " is accepted and stored as "pan".
    const std::string m = ToLower(Trim(v));
    if (m != "full" && m != "lbox" && m != "pan" && m != "center")
        return false;
    zoom = m;
    return true;
}

bool ParseFontStyles(const std::string& text, WatermarkFont& f) {
    // Styles are joined by '+' and compared trimmed and in any case; each known word only sets its
    // flag, and an unknown word fails the whole value.
    for (const std::string& s : Split(text, '+')) {
        const std::string style = ToLower(Trim(s));
        if (style == "bold")
            f.Bold = true;
        else if (style == "italic")
            f.Italic = true;
        else if (style == "underline")
            f.Underline = true;
        else if (style == "strikeout")
            f.StrikeOut = true;
        else
            return false;
    }
    return true;
}

bool ParseFontValue(const std::string& v, WatermarkFont& font) {
    std::vector<std::string> parts = Split(v, ',');
    if (parts.empty() || parts.size() > 4 || Trim(parts[0]).empty())
        return false;
    // Built in a fresh WatermarkFont and copied out only on success, so a refused --font leaves
    // the record's font alone, while an accepted one replaces it whole: parts not given take
    // WatermarkFont's defaults, not those of an earlier --font.
    WatermarkFont f;
    f.Name = Trim(parts[0]);
    if (parts.size() > 1 && !ParseIntIn(parts[1], 1, 400, f.Size))
        return false;
    if (parts.size() > 2 && !ParseColorText(parts[2], f.Color))
        return false;
    if (parts.size() > 3 && !ParseFontStyles(parts[3], f))
        return false;
    font = f;
    return true;
}

bool ParsePriorityValue(const std::string& v, std::optional<int>& priority) {
    // PriorityByName signals an unknown name with -1.
    const int p = PriorityByName(v);
    if (p < 0)
        return false;
    priority = p;
    return true;
}

bool ParseJobsValue(const std::string& v, std::optional<int>& jobs) {
    int n = 0;
    // "auto" is matched trimmed and in any case and stored as kJobsAutomatic; any other value must
    // be 1..64.
    if (SameText(Trim(v), "auto"))
        n = kJobsAutomatic;
    else if (!ParseIntIn(v, 1, 64, n))
        return false;
    jobs = n;
    return true;
}

bool ParseLogLevelValue(const std::string& v, std::string& logLevel) {
    static const char* const levels[] = {"quiet",   "panic", "fatal",   "error",
                                         "warning", "info",  "verbose", "debug"};
    // The level is stored in the table's lowercase spelling, whatever case was typed.
    for (const char* l : levels)
        if (SameText(Trim(v), l)) {
            logLevel = l;
            return true;
        }
    return false;
}

// What the program shows or does instead of converting, and how its output is reported.
void AddProgramOptions(OptionTable& table, TCliOptions& o) {
    // std::map::insert keeps an existing key, so a name added again here or by a later group is
    // silently ignored instead of replacing the first rule.
    table.insert({
        {"--help", Flag(o.Help)},
        {"--version", Flag(o.ShowVersion)},
        {"--list-profiles", Flag(o.ListProfiles)},
        {"--quiet", Flag(o.Quiet)},
        {"--json", Flag(o.Json)},
    });
}

void AddProfileOptions(OptionTable& table, TCliOptions& o) {
    // --profile stores the trimmed value; --output-dir stores the value as given and only then
    // refuses it when it is empty.
    table.insert({
        {"--no-default-size", Flag(o.NoDefaultSize)},
        {"--profile", {true, [&o](const std::string& v) { return !(o.Profile = Trim(v)).empty(); }, "empty"}},
        {"--output-dir",
         {true,
          [&o](const std::string& v) {
              o.OutputDir = v;
              return !v.empty();
          },
          "empty"}},
        {"--set",
         {true, [&o](const std::string& v) { return ParseSetValue(v, o.Sets); },
          "expected KEY=VALUE with KEY one of VideoSize, VideoBitRate, FrameRate, VideoEncoder, "
          "AudioBitRate, SampleRate, AudioEncoder, Channel, Volume, Zoom, Quality, Speed"}},
    });
}

// The per-file editing: every file of the run gets the same record fields.
void AddEditingOptions(OptionTable& table, TCliOptions& o) {
    // Handlers capture this reference into o.Record, so they fill the record of that same
    // TCliOptions; --zoom is the one editing option that writes o.Zoom instead.
    TlvFilesRecord& r = o.Record;
    table.insert({
        {"--process-text", Flag(r.ProcessText)},
        {"--process-image", Flag(r.ProcessImage)},
        {"--trim",
         {true, [&r](const std::string& v) { return ParseTrimValue(v, r); },
          "expected START[,LENGTH] as seconds or HH:MM:SS.mmm (LENGTH above 0)"}},
        {"--crop",
         {true, [&r](const std::string& v) { return ParseCropValue(v, r); },
          "expected TOP,BOTTOM,LEFT,RIGHT (whole numbers, 0 or more)"}},
        {"--zoom",
         {true, [&o](const std::string& v) { return ParseZoomValue(v, o.Zoom); },
          "expected full, lbox, pan or center"}},
        {"--brightness", Ranged(r.Brightness, 0, 512, "expected 0..512")},
        {"--contrast", Ranged(r.Contrast, -100, 100, "expected -100..100")},
        {"--saturation", Ranged(r.Saturation, 0, 512, "expected 0..512")},
        {"--exposure", Ranged(r.Exposure, -255, 512, "expected -255..512")},
        {"--alpha", Ranged(r.ImageAlpha, 0, 255, "expected 0..255")},
        {"--blend", Ranged(r.ImageBlendStyle, 1, 2, "expected 1 or 2")},
        {"--text", NonEmpty(r.WatermarkText)},
        {"--text-pos", Position(r.TextX, r.TextY)},
        {"--image", NonEmpty(r.WatermarkImageFile)},
        {"--image-pos", Position(r.ImageX, r.ImageY)},
        {"--font",
         {true, [&r](const std::string& v) { return ParseFontValue(v, r.WatermarkFont); },
          "expected NAME[,SIZE[,#RRGGBB[,STYLE]]] with SIZE 1..400 and STYLE of bold, italic, "
          "underline, strikeout joined by +"}},
    });
}

void AddEngineOptions(OptionTable& table, TCliOptions& o) {
    // --option and --input-option may be repeated, and each accepted line is appended to its list
    // in order.
    table.insert({
        {"--option", OptionLine(o.OutputOptions)},
        {"--input-option", OptionLine(o.InputOptions)},
        {"--jobs",
         {true, [&o](const std::string& v) { return ParseJobsValue(v, o.Jobs); }, "expected 1..64 or auto"}},
        {"--priority",
         {true, [&o](const std::string& v) { return ParsePriorityValue(v, o.Priority); },
          "expected idle, normal, lower or lowest"}},
        {"--log-level",
         {true, [&o](const std::string& v) { return ParseLogLevelValue(v, o.LogLevel); },
          "expected quiet, panic, fatal, error, warning, info, verbose or debug"}},
    });
}

// Every long option name with the rule that fills its field of o.
OptionTable BuildOptionTable(TCliOptions& o) {
    // Every handler holds references into o, so the table is usable only while o lives and fills
    // that object alone.
    OptionTable table;
    AddProgramOptions(table, o);
    AddProfileOptions(table, o);
    AddEditingOptions(table, o);
    AddEngineOptions(table, o);
    return table;
}

// The one-letter spellings, as the documentation gives them.
std::map<std::string, std::string> ShortOptionNames() {
    std::map<std::string, std::string> names;
    // Only options with a short spelling in ConvertCommandDoc get an entry, so the documentation
    // is the one place a short name is defined; a short name listed twice maps to the last long
    // name.
    for (const TOptionGroup& g : ConvertCommandDoc().Groups)
        for (const TOptionDoc& d : g.Options)
            if (!d.Short.empty())
                names[d.Short] = d.Long;
    return names;
}

// Splits "--name=value" and turns a short name into its long one; inlineValue tells whether the
// argument carried its value.
std::string LongOptionName(const std::string& arg, std::string& value, bool& inlineValue) {
    // Built on the first call and shared by every later call.
    static const std::map<std::string, std::string> shortNames = ShortOptionNames();
    inlineValue = false;
    // rfind at position 0 tests only the "--" prefix.
    if (arg.rfind("--", 0) == 0) {
        const size_t eq = arg.find('=');
        if (eq == std::string::npos)
            return arg;
        // The split is at the first '=': "--option=crf=23" gives the name "--option" and the value
        // "crf=23", and "--trim=" gives an empty inline value.
        value = arg.substr(eq + 1);
        inlineValue = true;
        return arg.substr(0, eq);
    }
    // Short names match whole arguments only, so "-p=1" or "-p1" stays as it is and is then
    // reported as an unknown option.
    if (auto s = shortNames.find(arg); s != shortNames.end())
        return s->second;
    return arg;
}

// Applies the option at args[i]; a value in the next argument moves i past it.
bool ApplyOption(const OptionTable& table, const std::vector<std::string>& args, size_t& i,
                 std::string& error) {
    std::string value;
    bool inlineValue = false;
    // value stays empty unless the argument carried one.
    const std::string name = LongOptionName(args[i], value, inlineValue);
    auto it = table.find(name);
    if (it == table.end()) {
        error = "unknown option " + args[i];
        return false;
    }
    const OptionRule& rule = it->second;
    if (!rule.takesValue) {
        if (inlineValue) {
            error = name + " takes no value";
            return false;
        }
        // Switches ignore their argument, so an empty string is passed.
        rule.handle("");
        return true;
    }
    if (!inlineValue) {
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return false;
        }
        // The next argument is taken as the value even when it starts with '-', so "--contrast -5"
        // works; i then points at "-5", and the caller's loop steps past it.
        value = args[++i];
    }
    if (!rule.handle(value)) {
        // The message quotes the refused value and adds the rule's problem text.
        error = "bad value for " + name + ": \"" + value + "\" (" + rule.problem + ")";
        return false;
    }
    return true;
}

// Converting needs files; showing help, the version or the profiles does not.
bool CheckFilesGiven(const TCliOptions& o, std::string& error) {
    // Help, version and the profile list need no files, so any of them makes an empty file list
    // acceptable.
    if (o.Help || o.ShowVersion || o.ListProfiles)
        return true;
    if (o.Files.empty()) {
        error = "no input file given";
        return false;
    }
    return true;
}

} // namespace

// "1:30.25" splits into "1" and "30.25"; the fraction "25" is cut off, the parts give 1*60+30 = 90
// seconds, the fraction pads to 250000, and the result is 90250000 microseconds. One part counts
// seconds, two give minutes and seconds, three give hours, minutes and seconds.
bool ParseTimeText(const std::string& text, int64_t& microseconds) {
    const std::string t = Trim(text);
    std::vector<std::string> parts = Split(t, ':');
    if (parts.empty() || parts.size() > 3)
        return false;
    // Fraction on the last part only.
    std::string last = parts.back();
    std::string fraction;
    const size_t dot = last.find('.');
    if (dot != std::string::npos) {
        fraction = last.substr(dot + 1);
        last = last.substr(0, dot);
        // A dot needs digits after it: "12." and "12.5x" both fail.
        if (fraction.empty() || !AllDigits(fraction))
            return false;
    }
    parts.back() = last;
    int64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        int64_t v = 0;
        if (!ParseCount(parts[i], v))
            return false;
        // Minutes and seconds below a larger unit stay below 60.
        if (i > 0 && v >= 60)
            return false;
        // Each step moves the earlier parts up one unit, and only the first part is unbounded: for
        // "2:03:04" total goes 2, 123, 7384 seconds, while "90" alone is 90 seconds.
        total = total * 60 + v;
    }
    // Twelve digits of hours or minutes are more seconds than microseconds can count.
    if (total > (INT64_MAX - 999999) / 1000000)
        return false;
    int64_t frac = 0;
    // Exactly six fraction digits are used: shorter fractions are padded with zeros and digits
    // after the sixth are dropped, so ".1234567" gives 123456.
    for (size_t i = 0; i < 6; ++i)
        frac = frac * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    microseconds = total * 1000000 + frac;
    return true;
}

bool ParseColorText(const std::string& text, uint32_t& bgrColor) {
    std::string t = Trim(text);
    if (!t.empty() && t[0] == '#')
        t = t.substr(1);
    // Exactly six hex digits after an optional '#', so the short form "#F80" is refused; the
    // isxdigit check keeps signs and spaces away from TryParseInt64.
    if (t.size() != 6)
        return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    int64_t rgb = 0;
    if (!TryParseInt64(t, rgb, TIntSyntax::Hex))
        return false;
    // "#FF8000" parses to 0xFF8000, and red 0xFF, green 0x80 and blue 0x00 are handed to
    // MakeBgrColor in that order.
    bgrColor = MakeBgrColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
    return true;
}

int PriorityByName(const std::string& name) {
    // Matched trimmed and in any case; the returned numbers are the "priority" setting's values.
    const std::string n = ToLower(Trim(name));
    if (n == "idle")
        return 0;
    if (n == "normal")
        return 1;
    if (n == "lower")
        return 2;
    if (n == "lowest")
        return 3;
    return -1;
}

const TCommandDoc& ConvertCommandDoc() {
    // Built once on the first call. ShortOptionNames takes its short spellings from these entries,
    // so adding a short name to an entry makes the parser accept it as well.
    static const TCommandDoc doc{
        "kavlo-convert",
        "convert video files with a Kavlo output profile, for scripts",
        "[options] [--] FILE...",
        "Converts every FILE with one output profile into the output folder. Settings, profiles and "
        "the per-profile choices are those of the Kavlo MOV to MP4 Converter; nothing is written to "
        "them.",
        {
            {"Profile and output",
             {
                 {"--profile", "-p", "CODE|NAME",
                  "output profile: its code, its name, or a part of its name (any case) that names only "
                  "one profile (default: the stored choice, else 1)",
                  "@profile"},
                 {"--list-profiles", "", "", "print every profile: code, category and name, tab-separated",
                  ""},
                 {"--output-dir", "-o", "DIR", "output folder (default: the stored output folder)", "@dir"},
                 {"--set", "", "KEY=VALUE",
                  "a profile parameter for this run, as the panel offers it: VideoSize, VideoBitRate, "
                  "FrameRate, VideoEncoder, AudioBitRate, SampleRate, AudioEncoder, Channel, Volume, Zoom",
                  "VideoSize= VideoBitRate= FrameRate= VideoEncoder= AudioBitRate= SampleRate= "
                  "AudioEncoder= Channel= Volume= Zoom="},
                 {"--no-default-size", "", "",
                  "an unusable stored frame size keeps the source size instead of 320x240", ""},
             }},
            {"Per-file editing (applies to every FILE)",
             {
                 {"--trim", "", "START[,LENGTH]", "convert from START for LENGTH (seconds or HH:MM:SS.mmm)",
                  ""},
                 {"--crop", "", "T,B,L,R", "cut margins in source pixels (made even)", ""},
                 {"--zoom", "", "MODE", "full, lbox, pan or center", "full lbox pan center"},
                 {"--brightness", "", "N", "0..512 (255 neutral)", ""},
                 {"--contrast", "", "N", "-100..100 (0 neutral)", ""},
                 {"--saturation", "", "N", "0..512 (255 neutral)", ""},
                 {"--exposure", "", "N", "-255..512 (0 neutral)", ""},
                 {"--text", "", "TEXT", "text watermark", ""},
                 {"--text-pos", "", "X,Y", "the text's top-left corner", ""},
                 {"--font", "", "NAME[,SIZE[,#RRGGBB[,STYLE]]]",
                  "the text's font; SIZE 1..400, STYLE of bold, italic, underline, strikeout joined by +",
                  ""},
                 {"--process-text", "", "", "the text goes through the adjustments", ""},
                 {"--image", "", "FILE", "image watermark (BMP, PNG with its transparency, JPEG)", "@file"},
                 {"--image-pos", "", "X,Y", "the image's top-left corner", ""},
                 {"--alpha", "", "N", "image opacity 0..255", ""},
                 {"--blend", "", "1|2", "1 alpha blend, 2 multiply blend", "1 2"},
                 {"--process-image", "", "", "the image goes through the adjustments", ""},
             }},
            {"Engine",
             {
                 {"--option", "", "NAME=VALUE",
                  "extra output option (repeatable). The profile's own settings are applied after it and "
                  "win (change those with --set); like the engine, a name it does not know is ignored",
                  ""},
                 {"--input-option", "", "NAME=VALUE", "extra input option (repeatable)", ""},
                 {"--jobs", "-j", "N|auto",
                  "convert N files at once, 1..64, or auto: another file starts while the running ones leave "
                  "a core idle (default: the stored setting, one file)",
                  "auto"},
                 {"--priority", "", "LEVEL", "idle, normal, lower or lowest (default: the stored setting)",
                  "idle normal lower lowest"},
                 {"--log-level", "", "LEVEL",
                  "print engine messages: quiet, panic, fatal, error, warning, info, verbose, debug",
                  "quiet panic fatal error warning info verbose debug"},
             }},
            {"Reporting",
             {
                 {"--quiet", "-q", "", "no progress and no result lines (errors still go to stderr)", ""},
                 {"--json", "", "", "one JSON object per finished file on stdout", ""},
                 {"--help", "-h", "", "this text", ""},
                 {"--version", "", "", "the program's name and version", ""},
             }},
        },
        "Exit status: 0 when every file converted, 1 when some failed, 2 for a bad command line, 130 "
        "when interrupted (Ctrl+C stops the batch; files written so far are closed properly).",
        {"kavlo", "kavlo-probe"},
    };
    return doc;
}

int JobsToRun(const TCliOptions& options, const IniFile& settings) {
    // An explicit --jobs, including kJobsAutomatic, wins over the stored setting.
    return options.Jobs ? *options.Jobs : StoredParallelJobs(settings);
}

std::string UsageText() {
    return HelpText(ConvertCommandDoc());
}

std::vector<std::string> ParsedOptionNames() {
    // A throwaway TCliOptions lets the table be built just to read its keys; no handler runs.
    TCliOptions o;
    std::vector<std::string> names;
    for (const auto& [name, rule] : BuildOptionTable(o))
        names.push_back(name);
    for (const auto& [shortName, longName] : ShortOptionNames())
        names.push_back(shortName);
    return names;
}

bool ParseCommandLine(const std::vector<std::string>& args, TCliOptions& o, std::string& error) {
    // Clearing o first makes a reused TCliOptions start from its defaults; the table built next
    // writes straight into it.
    o = TCliOptions{};
    const OptionTable table = BuildOptionTable(o);
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument is a file; so is an empty argument, anything not starting with
        // '-', and a lone "-".
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            o.Files.push_back(arg);
            continue;
        }
        // Only the first "--" ends the options; a later one is caught by the check above and kept
        // as a file.
        if (arg == "--") {
            filesOnly = true;
            continue;
        }
        // ApplyOption may move i past a value, and the first bad option ends parsing with error
        // already set.
        if (!ApplyOption(table, args, i, error))
            return false;
    }
    return CheckFilesGiven(o, error);
}

} // namespace kavlo::cli
