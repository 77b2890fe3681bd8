/*
 * Holds the state of one profile's parameter boxes and keeps it in step with two INI files. The
 * format file gives each box its list and default index; the settings file holds the user's
 * choices in the profile's section. Load fills the lists, selects the stored choices, then runs
 * ApplyGroupEnabling, ApplyCopyGreying and ApplyQualityGreying in that order. Each of these
 * overwrites Enabled flags set by the one before, so the order decides the result. User events
 * reach the *Changed handlers, which hand key/value pairs to Write, and the write policy decides
 * where those pairs go.
 */
#include "profiles/TParameterPanel.h"

#include <cerrno>
#include <cstring>

#include "core/Settings.h"
#include "core/TextUtils.h"
#include "profiles/EncoderTable.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ParameterRules.h"
#include "profiles/ProfileNames.h"

namespace kavlo {

namespace {

using B = TPanelBox;

// These boxes are enabled or greyed together, depending on whether the group's encoder list has
// items. Quality and speed are handled by the copy and quality greying instead.
constexpr B kVideoGroup[] = {B::pbVideoSize, B::pbVideoEncoder, B::pbVideoBitRate, B::pbFrameRate, B::pbZoom};
constexpr B kAudioGroup[] = {B::pbSamplerate, B::pbAudioEncoder, B::pbAudioBitRate, B::pbChannel,
                             B::pbVolume};

// The boxes filled from the format file, with their list key and default-index key, in
// the order they are loaded.
struct ListBox {
    B box;
    const char* list;
    const char* index;
};
// Load relies on this order: the first three entries treat an empty format value as a list, while
// from VideoEncoder on an empty value disables the box just as "null" does.
constexpr ListBox kLists[] = {
    {B::pbVideoSize, "VideoSize", "iVideoSize"},
    {B::pbVideoBitRate, "VideoBitRate", "iVideoBitRate"},
    {B::pbFrameRate, "FrameRate", "iFrameRate"},
    {B::pbVideoEncoder, "VideoEncoder", "iVideoEncoder"},
    {B::pbAudioBitRate, "AudioBitRate", "iAudioBitRate"},
    {B::pbSamplerate, "SampleRate", "iSampleRate"},
    {B::pbAudioEncoder, "AudioEncoder", "iAudioEncoder"},
    {B::pbChannel, "Channel", "iChannel"},
    {B::pbVolume, "Volume", "iVolume"},
    {B::pbQuality, "Quality", "iQuality"},
    {B::pbSpeed, "Speed", "iSpeed"},
};

// pbZoom has no entry in kLists, so it gets "".
const char* IndexKey(B box) {
    for (const auto& l : kLists)
        if (l.box == box)
            return l.index;
    return "";
}

// The final "" is reached only for a value outside the listed enumerators.
const char* ParaKey(B box) {
    switch (box) {
    case B::pbVideoSize:
        return settings::kParaVideoSize;
    case B::pbVideoEncoder:
        return settings::kParaVideoEncoder;
    case B::pbVideoBitRate:
        return settings::kParaVideoBitRate;
    case B::pbFrameRate:
        return settings::kParaFrameRate;
    case B::pbZoom:
        return settings::kParaZoom;
    case B::pbSamplerate:
        return settings::kParaSampleRate;
    case B::pbAudioEncoder:
        return settings::kParaAudioEncoder;
    case B::pbAudioBitRate:
        return settings::kParaAudioBitRate;
    case B::pbChannel:
        return settings::kParaChannel;
    case B::pbVolume:
        return settings::kParaVolume;
    case B::pbQuality:
        return settings::kParaQuality;
    case B::pbSpeed:
        return settings::kParaSpeed;
    }
    return "";
}

// The main window and the dialog spell the items differently. Positions 0 to 2 must match
// ZoomModeIndex and ZoomModeName in both arrays.
const char* const kMainZoomItems[] = {"Full Screen", "Letter Box", "Pan and Scan"};
const char* const kDialogZoomItems[] = {"Full screen", "Letterbox", "Pan and Scan"};

// The H.264 tuning values copied from the format file when the H.264 encoder is chosen.
const char* const kPositiveTuningKeys[] = {settings::kParaMaxBitrate, settings::kParaBufferSize,
                                           settings::kParaLevel, settings::kParaQscale, settings::kParaGop};

// Appends without replacing, so a key put twice appears twice, in order.
void Put(TProfileValues& values, const std::string& key, const std::string& value) {
    values.emplace_back(key, value);
}

} // namespace

// Only the four typed-value boxes are made editable; EditText ignores text sent to any other box.
TParameterPanel::TParameterPanel(IniFile formatFile, IniFile settings, IUserMessages& messages,
                                 TWritePolicy policy)
    : formatFile_(std::move(formatFile)), settings_(std::move(settings)), messages_(messages),
      policy_(policy) {
    for (B box : {B::pbVideoSize, B::pbVideoBitRate, B::pbSamplerate, B::pbAudioBitRate})
        Mut(box).Editable = true;
}

// Depends on formatCode_, which Load sets; Section should not be used before a profile is loaded.
std::string TParameterPanel::Section() const {
    return FormatSectionName(formatCode_);
}

void TParameterPanel::LoadProfile(const std::string& formatCode) {
    Load(formatCode, false);
}

// Only a dialog's ShowProfile passes dialogShow as true, which lets the stored typed text reappear
// in the boxes.
void TParameterPanel::ShowProfile(const std::string& formatCode) {
    Load(formatCode, policy_ == TWritePolicy::wpOnOk);
}

void TParameterPanel::LoadList(TPanelBox box, const char* key, bool emptyMeansNull) {
    TComboState& b = Mut(box);
    b.Clear();
    // A missing key reads as "null", so a missing key and an explicit "null" both leave the box
    // disabled and empty.
    const std::string value = formatFile_.ReadString(Section(), key, "null");
    if (SameText(value, "null") || (emptyMeansNull && value.empty())) {
        b.Enabled = false;
        return;
    }
    b.Items = SplitList(value);
    b.Enabled = true;
}

void TParameterPanel::LoadZoom() {
    TComboState& zoom = Mut(B::pbZoom);
    zoom.Clear();
    // Without a stored choice the picture keeps its shape, as the batch run assumes too.
    const std::string mode = settings_.ReadString(Section(), settings::kParaZoom, kDefaultZoomMode);
    // The dialog always offers the three items, even when the stored mode is "null" or empty; the
    // main window disables the box in that case.
    const bool dialog = policy_ == TWritePolicy::wpOnOk;
    if (!dialog && (mode == "null" || mode.empty())) {
        zoom.Enabled = false;
        return;
    }
    for (const char* item : dialog ? kDialogZoomItems : kMainZoomItems)
        zoom.Items.emplace_back(item);
    zoom.Enabled = true;
    // "center" asks for a fourth item the box does not have: nothing is selected.
    zoom.Select(ZoomModeIndex(mode));
}

// Each drop-down is sized to its item count. A group counts as present when its encoder list has
// items, whatever is selected.
void TParameterPanel::ApplyGroupEnabling() {
    for (TComboState& b : boxes_)
        b.DropDownCount = static_cast<int>(b.Items.size());
    const bool video = !Mut(B::pbVideoEncoder).Items.empty();
    for (B box : kVideoGroup) {
        Mut(box).Enabled = video;
        Mut(box).GreyText = !video;
    }
    const bool audio = !Mut(B::pbAudioEncoder).Items.empty();
    for (B box : kAudioGroup) {
        Mut(box).Enabled = audio;
        Mut(box).GreyText = !audio;
    }
    ApplyCopyGreying();
}

// When the selected encoder maps to kCopyEncoder, every setting of its group is greyed. A group
// whose encoder list is empty is skipped, which keeps ApplyGroupEnabling's greying.
void TParameterPanel::ApplyCopyGreying() {
    struct TGroup {
        B encoder;
        std::optional<std::string> (*param)(const std::string&);
        std::initializer_list<B> settings;
    };
    const TGroup groups[] = {
        {B::pbVideoEncoder,
         VideoEncoderParam,
         {B::pbVideoSize, B::pbVideoBitRate, B::pbFrameRate, B::pbZoom, B::pbQuality, B::pbSpeed}},
        {B::pbAudioEncoder, AudioEncoderParam, {B::pbSamplerate, B::pbAudioBitRate, B::pbChannel, B::pbVolume}},
    };
    for (const TGroup& g : groups) {
        const TComboState& encoder = Box(g.encoder);
        if (encoder.Items.empty())
            continue;
        // An encoder text that maps to no parameter (nullopt) does not count as copy.
        const bool copy = g.param(encoder.Text) == std::optional<std::string>(kCopyEncoder);
        for (B box : g.settings) {
            Mut(box).Enabled = !copy;
            Mut(box).GreyText = copy;
        }
    }
    ApplyQualityGreying();
}

void TParameterPanel::ApplyQualityGreying() {
    // Only profiles whose format data offers a quality or a speed have those boxes, and only
    // encoders with such a scale take them.
    const std::optional<std::string> param = VideoEncoderParam(Box(B::pbVideoEncoder).Text);
    // With no parameter or no table row, row stays null and both boxes below are disabled.
    const TVideoEncoderRow* row = param ? FindVideoEncoderRow(*param) : nullptr;
    const std::pair<B, bool> boxes[] = {{B::pbQuality, row && *row->QualityOption},
                                        {B::pbSpeed, row && *row->SpeedOption}};
    for (const auto& [box, taken] : boxes)
        if (Box(box).Items.empty() || !taken) {
            Mut(box).Enabled = false;
            Mut(box).GreyText = true;
        }
    const TComboState& quality = Box(B::pbQuality);
    double q = 0;
    // A numeric quality such as "30" greys the bit rate box; a quality text that does not parse
    // leaves that box as the earlier steps left it.
    if (quality.Enabled && TryParseDouble(quality.Text, q)) {
        Mut(B::pbVideoBitRate).Enabled = false;
        Mut(B::pbVideoBitRate).GreyText = true;
    }
}

void TParameterPanel::Load(const std::string& formatCode, bool dialogShow) {
    formatCode_ = formatCode;
    size_t n = 0;
    // n counts positions in kLists so that LoadList's emptyMeansNull flag follows the table order.
    for (const auto& l : kLists)
        LoadList(l.box, l.list, n++ >= 3);
    LoadZoom();

    const std::string section = Section();
    // Outside the dialog, the four typed boxes show the stored text, with the given default when
    // it is missing, and the other boxes select their stored index, defaulting to 0.
    if (policy_ != TWritePolicy::wpOnOk) {
        struct TextValue {
            B box;
            const char* def;
        };
        for (const auto& v : {TextValue{B::pbVideoSize, "320x240"}, TextValue{B::pbVideoBitRate, "768"},
                              TextValue{B::pbSamplerate, "44100"}, TextValue{B::pbAudioBitRate, "96"}})
            Mut(v.box).SetText(settings_.ReadString(section, ParaKey(v.box), v.def));
        for (B box : {B::pbFrameRate, B::pbVideoEncoder, B::pbChannel, B::pbVolume, B::pbAudioEncoder,
                      B::pbQuality, B::pbSpeed})
            Mut(box).Select(settings_.ReadInteger(section, IndexKey(box), 0));
    } else {
        // The dialog reads its boxes by index. On opening, a negative index (typed text) shows
        // the stored text; on a profile change it leaves the box without a selection.
        struct TextValue {
            B box;
            const char* def;
        };
        const TextValue fallbacks[] = {{B::pbVideoSize, "320x240"},
                                       {B::pbVideoBitRate, "800"},
                                       {B::pbFrameRate, "25"},
                                       {B::pbSamplerate, "44100"},
                                       {B::pbAudioBitRate, "96"}};
        // The dialog selects every list box by its stored index. Only the five boxes in fallbacks
        // have text to fall back on.
        for (const auto& l : kLists) {
            const int index = settings_.ReadInteger(section, l.index, 0);
            const TextValue* fallback = nullptr;
            for (const auto& f : fallbacks)
                if (f.box == l.box)
                    fallback = &f;
            // With a stored iVideoSize of -1 and a stored paraVideoSize of "720x576", opening the
            // dialog shows "720x576"; a later profile change selects -1 instead.
            if (index < 0 && dialogShow && fallback)
                Mut(l.box).SetText(settings_.ReadString(section, ParaKey(l.box), fallback->def));
            else
                Mut(l.box).Select(index);
        }
    }
    ApplyGroupEnabling();

    // A profile the user never adjusted has no section yet. Converting it with the builder's
    // bare defaults would lose its video (no "paraVideoEncoder" means audio only), so it starts
    // from the format file's defaults, exactly as if Default had been pressed.
    if (!settings_.SectionExists(section))
        btnDefaultClick();
}

// Default indexes come from the format file, and a missing index gives item 0. Zoom is not in
// kLists, so it is set apart.
void TParameterPanel::SelectFormatDefaults() {
    const std::string section = Section();
    for (const auto& l : kLists)
        Mut(l.box).Select(formatFile_.ReadInteger(section, l.index, 0));
    // Letter Box: the whole picture in its own shape. Full Screen stretches every source whose
    // shape differs from the frame's (portrait clips, wide films, non-square pixels).
    Mut(B::pbZoom).Select(ZoomModeIndex(kDefaultZoomMode));
}

// Writes the index and the text together. A quality change can alter whether the bit rate box is
// greyed, so the greying chain runs again; speed does not trigger it.
void TParameterPanel::ListChanged(TPanelBox box) {
    const TComboState& b = Box(box);
    Write({{IndexKey(box), std::to_string(b.ItemIndex)}, {ParaKey(box), b.Text}});
    if (box == B::pbQuality)
        ApplyCopyGreying();
}

// In the dialog, Default only reselects items and writes nothing. Elsewhere the four typed-value
// lists are reloaded, which drops any typed text, and the boxes are greyed again before the
// defaults are selected and written.
void TParameterPanel::btnDefaultClick() {
    if (policy_ == TWritePolicy::wpOnOk) {
        SelectFormatDefaults();
        return;
    }
    LoadList(B::pbVideoSize, "VideoSize", false);
    LoadList(B::pbVideoBitRate, "VideoBitRate", false);
    LoadList(B::pbAudioBitRate, "AudioBitRate", true);
    LoadList(B::pbSamplerate, "SampleRate", true);
    ApplyGroupEnabling();
    SelectFormatDefaults();
    // The handlers run here write through Write, so under wpCollect they fill Collected with the
    // profile's defaults.
    RunDefaultSequence();
}

void TParameterPanel::RunDefaultSequence() {
    // A box with nothing to offer (the profile has no such parameter, e.g. the video boxes of an
    // audio profile) is skipped: checking its empty text would only raise a false complaint.
    auto offered = [this](B box) { return !Mut(box).Items.empty(); };
    if (offered(B::pbVideoEncoder))
        VideoEncoderChanged();
    if (offered(B::pbVideoSize)) {
        // VideoSizeExit returns before writing anything when the text holds kAsSource, which is
        // why the as-source case is written separately below.
        VideoSizeExit(true);
        // A profile that keeps the source's size by default stores that too: without it the
        // builder would take the profile for one with no size chosen and ask.
        if (Box(B::pbVideoSize).Text == kAsSource)
            VideoSizeSelected();
    }
    if (offered(B::pbFrameRate))
        FrameRateChanged();
    if (offered(B::pbVideoBitRate))
        NumberChanged(B::pbVideoBitRate, true);
    if (offered(B::pbZoom))
        ZoomChanged();
    if (offered(B::pbAudioEncoder))
        AudioEncoderChanged();
    if (offered(B::pbAudioBitRate))
        NumberChanged(B::pbAudioBitRate, true);
    if (offered(B::pbSamplerate))
        NumberChanged(B::pbSamplerate, true);
    if (offered(B::pbChannel))
        ChannelChanged();
    if (offered(B::pbVolume))
        VolumeChanged();
    // Quality and speed come last and go through ListChanged, so the bit rate greying reflects the
    // quality finally selected.
    for (B box : {B::pbQuality, B::pbSpeed})
        if (offered(box))
            ListChanged(box);
}

// Returns whether the key is accepted. The frame size box beeps once for each failure
// FrameSizeKeyFailures counts.
bool TParameterPanel::KeyPress(TPanelBox box, char key) {
    if (box == B::pbVideoSize) {
        const int failures = FrameSizeKeyFailures(Mut(box).Text, key);
        for (int i = 0; i < failures; ++i)
            messages_.Beep();
        return failures == 0;
    }
    if (box == B::pbVideoBitRate || box == B::pbSamplerate || box == B::pbAudioBitRate) {
        if (DigitKeyAccepted(key))
            return true;
        messages_.ShowMessage(kMsgEnterNumerical);
        messages_.Beep();
        return false;
    }
    // Boxes other than the four typed ones accept every key.
    return true;
}

void TParameterPanel::EditText(TPanelBox box, const std::string& text) {
    TComboState& b = Mut(box);
    if (!b.Editable)
        return;
    b.SetText(text);
    // Typed values of the number boxes are checked (and written) as they change on the main
    // window; the frame size waits for the box to be left; the dialog checks on leaving only.
    if (policy_ != TWritePolicy::wpOnOk && box != B::pbVideoSize)
        NumberChanged(box, true);
}

// In the dialog a selection only changes the box state; quality still reruns the greying, since it
// can grey the bit rate box.
void TParameterPanel::SelectItem(TPanelBox box, int index) {
    Mut(box).Select(index);
    if (policy_ == TWritePolicy::wpOnOk) {
        if (box == B::pbQuality)
            ApplyCopyGreying();
        return;
    }
    switch (box) {
    case B::pbVideoSize:
        VideoSizeSelected();
        break;
    case B::pbVideoEncoder:
        VideoEncoderChanged();
        break;
    case B::pbVideoBitRate:
    case B::pbSamplerate:
    case B::pbAudioBitRate:
        NumberChanged(box, true);
        break;
    case B::pbFrameRate:
        FrameRateChanged();
        break;
    case B::pbZoom:
        ZoomChanged();
        break;
    case B::pbAudioEncoder:
        AudioEncoderChanged();
        break;
    case B::pbChannel:
        ChannelChanged();
        break;
    case B::pbVolume:
        VolumeChanged();
        break;
    case B::pbQuality:
    case B::pbSpeed:
        ListChanged(box);
        break;
    }
}

// Returns false when the value was rejected or changed. The frame size writes on leaving only when
// WritesAtOnce says so. Number boxes are checked here only in the dialog, because the main window
// checks them as they are typed.
bool TParameterPanel::LeaveBox(TPanelBox box) {
    if (box == B::pbVideoSize)
        return VideoSizeExit(WritesAtOnce());
    if (policy_ == TWritePolicy::wpOnOk &&
        (box == B::pbVideoBitRate || box == B::pbSamplerate || box == B::pbAudioBitRate))
        return NumberChanged(box, false);
    return true;
}

bool TParameterPanel::VideoSizeExit(bool write) {
    TComboState& b = Mut(B::pbVideoSize);
    const std::string text = b.Text;
    // The text is lowercased before the search for kAsSource, and any text that contains it is
    // accepted unchanged.
    if (ToLower(text).find(kAsSource) != std::string::npos)
        return true;
    int width = 0, height = 0;
    if (!ParseTypedFrameSize(text, width, height)) {
        messages_.ShowMessage(kMsgFrameSizeInvalid);
        // A rejected value resets the box to item 1 only when the list has more than one item;
        // otherwise the rejected text stays.
        if (b.Items.size() > 1)
            b.Select(1);
        return false;
    }
    // An odd size is corrected and shown to the user, and the box takes the corrected text.
    const bool corrected = MakeEvenFrameSize(width, height);
    if (corrected) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        messages_.MessageBox(kMsgFrameSizeEven + size, kCaptionInputError, TMsgButtons::mbOK,
                             TMsgIcon::miNone);
        b.SetText(size);
    }
    if (write) {
        // The index is looked up for the text the box now holds, so that a corrected size that
        // is an item is stored with its own index.
        const int index = b.IndexOf(b.Text);
        // A size that is no list item (IndexOf gives -1) is stored with index 0.
        Write({{"iVideoSize", std::to_string(index < 0 ? 0 : index)}, {settings::kParaVideoSize, b.Text}});
    }
    // A corrected size still returns false, so btnOkClick keeps the dialog open with the corrected
    // text in view.
    return !corrected;
}

void TParameterPanel::VideoSizeSelected() {
    const TComboState& b = Mut(B::pbVideoSize);
    // A negative index is stored as 0, whereas FrameRateChanged stores the index as it is.
    Write({{"iVideoSize", std::to_string(b.ItemIndex < 0 ? 0 : b.ItemIndex)},
           {settings::kParaVideoSize, b.Text}});
}

// Video bit rate and sample rate must be whole numbers; audio bit rate may also be a decimal
// number. kAsSource must match exactly in all three.
bool TParameterPanel::NumberChanged(TPanelBox box, bool write) {
    TComboState& b = Mut(box);
    const std::string& t = b.Text;
    bool valid = false;
    const char* message = "";
    if (box == B::pbVideoBitRate) {
        valid = IsInteger(t) || t == kAsSource;
        message = kMsgVideoBitRateInvalid;
    } else if (box == B::pbSamplerate) {
        valid = IsInteger(t) || t == kAsSource;
        message = kMsgSampleRateInvalid;
    } else {
        valid = IsInteger(t) || IsNumber(t) || t == kAsSource;
        message = kMsgAudioBitRateInvalid;
    }
    if (!valid) {
        messages_.ShowMessage(message);
        if (b.Items.size() > 1)
            b.Select(1);
        return false;
    }
    if (write)
        Write({{IndexKey(box), std::to_string(b.ItemIndex)}, {ParaKey(box), b.Text}});
    return true;
}

void TParameterPanel::FrameRateChanged() {
    const TComboState& b = Mut(B::pbFrameRate);
    Write({{"iFrameRate", std::to_string(b.ItemIndex)}, {settings::kParaFrameRate, b.Text}});
}

void TParameterPanel::VideoEncoderChanged() {
    TProfileValues values{{"iVideoEncoder", std::to_string(Mut(B::pbVideoEncoder).ItemIndex)}};
    AppendVideoEncoderValues(values);
    Write(values);
    ApplyCopyGreying();
}

// The tuning values are read only when the box text, lowercased, is exactly "h264". Tuning keys
// are copied only when they hold positive integers, the coder also when it is zero, and bit-exact
// only when it reads "true".
void TParameterPanel::AppendVideoEncoderValues(TProfileValues& out) const {
    const TComboState& video = Box(B::pbVideoEncoder);
    if (auto name = VideoEncoderParam(video.Text))
        Put(out, settings::kParaVideoEncoder, *name);
    if (ToLower(video.Text) != "h264")
        return;
    const std::string section = Section();
    const std::string bitExact = formatFile_.ReadString(section, settings::kParaBitExact, "");
    if (SameText(bitExact, "true"))
        Put(out, settings::kParaBitExact, bitExact);
    for (const char* key : kPositiveTuningKeys) {
        const std::string v = formatFile_.ReadString(section, key, "");
        int n = 0;
        if (TryParseInt(v, n) && n > 0)
            Put(out, key, v);
    }
    const std::string coder = formatFile_.ReadString(section, settings::kParaCoder, "");
    int n = 0;
    if (TryParseInt(coder, n) && n >= 0)
        Put(out, settings::kParaCoder, coder);
}

void TParameterPanel::ZoomChanged() {
    const int index = Mut(B::pbZoom).ItemIndex;
    // With no zoom item selected (index -1), nothing is written.
    if (index >= 0 && index <= 2)
        Write({{settings::kParaZoom, ZoomModeName(index)}});
}

void TParameterPanel::AudioEncoderChanged() {
    TProfileValues values{{"iAudioEncoder", std::to_string(Mut(B::pbAudioEncoder).ItemIndex)}};
    if (auto name = AudioEncoderParam(Mut(B::pbAudioEncoder).Text))
        Put(values, settings::kParaAudioEncoder, *name);
    Write(values);
    ApplyCopyGreying();
}

void TParameterPanel::ChannelChanged() {
    TProfileValues values{{"iChannel", std::to_string(Mut(B::pbChannel).ItemIndex)}};
    if (auto value = ChannelParam(Mut(B::pbChannel).Text))
        Put(values, settings::kParaChannel, *value);
    Write(values);
}

void TParameterPanel::VolumeChanged() {
    TProfileValues values{{"iVolume", std::to_string(Mut(B::pbVolume).ItemIndex)}};
    if (auto value = VolumeParam(Mut(B::pbVolume).Text))
        Put(values, settings::kParaVolume, *value);
    Write(values);
}

// Acts only under wpOnOk and returns false at once otherwise. The boxes are checked first, then
// every value is gathered, then the profile section and the main section are written.
bool TParameterPanel::btnOkClick(const std::string& formatName) {
    if (policy_ != TWritePolicy::wpOnOk)
        return false;
    // The boxes are checked as leaving them would; a disabled box cannot be left.
    for (B box : {B::pbVideoSize, B::pbVideoBitRate, B::pbSamplerate, B::pbAudioBitRate})
        if (Box(box).Enabled && !LeaveBox(box))
            return false;

    TProfileValues values;
    Put(values, "Description", formatName);
    for (const auto& l : kLists)
        // Quality and speed only where the profile offers them: other profiles store what they
        // always did.
        if ((l.box != B::pbQuality && l.box != B::pbSpeed) || !Box(l.box).Items.empty())
            Put(values, l.index, std::to_string(Box(l.box).ItemIndex));
    for (B box : {B::pbVideoSize, B::pbVideoBitRate, B::pbFrameRate})
        Put(values, ParaKey(box), Box(box).Text);
    // Zoom is stored only when an item is selected.
    const int zoom = Box(B::pbZoom).ItemIndex;
    if (zoom >= 0)
        Put(values, settings::kParaZoom, ZoomModeName(zoom));
    AppendVideoEncoderValues(values);
    if (auto name = AudioEncoderParam(Box(B::pbAudioEncoder).Text))
        Put(values, settings::kParaAudioEncoder, *name);
    if (auto value = ChannelParam(Box(B::pbChannel).Text))
        Put(values, settings::kParaChannel, *value);
    if (auto value = VolumeParam(Box(B::pbVolume).Text))
        Put(values, settings::kParaVolume, *value);
    // Sample rate and audio bit rate text are always stored, even when their boxes are disabled.
    Put(values, settings::kParaSampleRate, Box(B::pbSamplerate).Text);
    Put(values, settings::kParaAudioBitRate, Box(B::pbAudioBitRate).Text);
    for (B box : {B::pbQuality, B::pbSpeed})
        if (!Box(box).Items.empty())
            Put(values, ParaKey(box), Box(box).Text);
    // The dialog closes on success, so a file that could not be written must be said here, or
    // the user's choices would vanish without a word.
    if (!settings_.WriteValues(Section(), values) ||
        !settings_.WriteValues(settings::kSection,
                               {{settings::kFormatName, formatName}, {settings::kFormatCode, formatCode_}})) {
        // errno is read right after the failed write, before later calls can change it.
        const int error = errno;
        messages_.MessageBox(std::string(kMsgSettingsNotSaved) + settings_.FileName() + ": " +
                                 std::strerror(error),
                             kCaptionWarning, TMsgButtons::mbOK, TMsgIcon::miWarning);
        return false;
    }
    return true;
}

// Under wpOnOk nothing is written here; btnOkClick writes to settings_ directly instead.
void TParameterPanel::Write(const TProfileValues& values) {
    if (values.empty())
        return;
    switch (policy_) {
    case TWritePolicy::wpImmediate:
        settings_.WriteValues(Section(), values);
        break;
    case TWritePolicy::wpCollect:
        // Duplicates are kept in arrival order, so a later value for a key follows the earlier
        // one.
        collected_.insert(collected_.end(), values.begin(), values.end());
        break;
    case TWritePolicy::wpOnOk:
        break;
    }
}

// Builds a temporary panel under wpCollect. With an empty settings file, loading the profile finds
// no section and presses Default, and the handlers' writes fill Collected. Without messages, any
// complaints go to a silent sink.
TProfileValues ProfileDefaultValues(const IniFile& formatFile, int code, IUserMessages* messages) {
    TSilentMessages silent;
    // An unnamed settings file reads as empty, so the profile always starts from its defaults.
    TParameterPanel panel(formatFile, IniFile(std::string()), messages ? *messages : silent,
                          TWritePolicy::wpCollect);
    panel.LoadProfile(std::to_string(code));
    return panel.Collected();
}

} // namespace kavlo
