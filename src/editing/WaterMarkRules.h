#pragma once
#include <string>

#include "core/TlvFilesRecord.h"

namespace kavlo {

// The rules of the effects and watermark dialog, free of any window. The dialog keeps its
// controls' values in a TlvFilesRecord of its own: the percentages, alpha, style, adjustments,
// text, font, image path and process flags as the controls show them; its pixel positions are
// derived from the percentages for each frame.

// Neutral adjustment values (the "Reset" button).
constexpr int kNeutralBrightness = 255;
constexpr int kNeutralContrast = 0;
constexpr int kNeutralSaturation = 255;
constexpr int kNeutralExposure = 0;
// "Clear Image" puts the transparency slider here.
constexpr int kClearedImageAlpha = 125;
// The font size list.
constexpr int kFirstFontSize = 7;
constexpr int kLastFontSize = 70;

// Position in frame pixels of a position slider at `percent` of a frame side of `size` pixels:
// Trunc(size x percent / 100); 0 for a size or percentage at or below 0.
int PercentToPixel(int size, int percent);

// The same for a picture of itemSize pixels along that side: the slider spans the room the picture
// leaves, so 0 % is flush with the first edge and 100 % flush with the far one and it is never
// cut at any position. A picture larger than the frame sits at 0 and is cut; an unknown size
// (0 or less) counts as a point.
int PercentToPlace(int size, int itemSize, int percent);

// The control values the dialog opens with for a row's record: everything as stored, except that
// negative percentages or alpha show as 0 and a blend style other than 1 shows as style 2.
TlvFilesRecord ControlValuesOf(const TlvFilesRecord& record);

// The size of a logo picture, 0 x 0 when there is none or it is not known.
struct TLogoSize {
    int Width = 0;
    int Height = 0;
};

// The record the live preview applies to a frame of frameWidth x frameHeight: the control values
// with the text and image positions turned from percentages into that frame's pixels, the logo
// placed within the room it leaves. The same record, handed to ApplyFileEffects, is what the
// conversion applies after Ok.
TlvFilesRecord PreviewRecord(const TlvFilesRecord& controls, int frameWidth, int frameHeight, TLogoSize logo = {});

// Ok: stores the control values into the row's record. The pixel positions are those of a frame
// of frameWidth x frameHeight (the source's decoded size), so a slider moved while playback was
// paused is stored where the preview would draw it; with no known frame size (nothing could be
// played) the positions are 0. Fields the dialog does not edit (trim, crop, names) are kept.
void StoreControlValues(TlvFilesRecord& record, const TlvFilesRecord& controls, int frameWidth,
                        int frameHeight, TLogoSize logo = {});

// "Clear Text": no text, positions 0. "Clear Image": no image, positions 0, transparency 125.
// "Reset": neutral adjustments and both process flags off.
void ClearTextValues(TlvFilesRecord& controls);
void ClearImageValues(TlvFilesRecord& controls);
void ResetEffectValues(TlvFilesRecord& controls);

// Whether the record has a crop band, whose outline the preview then draws.
bool HasCrop(const TlvFilesRecord& record);

// The source path as the window title shows it after "Water Mark  ": the whole path when it is
// shorter than 56 characters, else its first 50 characters + ".." + its extension with its dot +
// "  " (characters, not bytes).
std::string WaterMarkTitlePath(const std::string& sourceFile);

} // namespace kavlo
