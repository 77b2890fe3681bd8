/*
 * Converts between a row's stored record and the dialog's own control copy. ControlValuesOf
 * prepares what the controls show, PreviewRecord turns their percentages into pixel positions for
 * each frame, and StoreControlValues writes that same derived record into the row on Ok, so the
 * preview and the conversion place text and logo alike. The clear and reset helpers change only
 * the control copy.
 */
#include "editing/WaterMarkRules.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace kavlo {

int PercentToPixel(int size, int percent) {
    if (size <= 0 || percent <= 0)
        return 0;
    // Widened to long long so size x percent cannot overflow int; e.g. 1920 at 25 % gives 480.
    // Nothing limits the top, so 150 % of 1920 gives 2880.
    return static_cast<int>(static_cast<long long>(size) * percent / 100);
}

int PercentToPlace(int size, int itemSize, int percent) {
    // The room is the side minus the picture: a 320-pixel logo on a 1920 frame at 100 % lands at
    // 1600; a logo wider than the frame leaves negative room, which PercentToPixel turns into 0.
    return PercentToPixel(size - std::max(0, itemSize), percent);
}

TlvFilesRecord ControlValuesOf(const TlvFilesRecord& record) {
    TlvFilesRecord c = record;
    // Only negatives are raised to 0; values above 100 % or above 255 are shown as stored.
    for (int32_t* v :
         {&c.TextHorizPercent, &c.TextVertPercent, &c.ImageHorizPercent, &c.ImageVertPercent, &c.ImageAlpha})
        if (*v < 0)
            *v = 0;
    if (c.ImageBlendStyle != 1)
        c.ImageBlendStyle = 2;
    return c;
}

TlvFilesRecord PreviewRecord(const TlvFilesRecord& controls, int frameWidth, int frameHeight, TLogoSize logo) {
    TlvFilesRecord r = controls;
    r.TextX = PercentToPixel(frameWidth, controls.TextHorizPercent);
    r.TextY = PercentToPixel(frameHeight, controls.TextVertPercent);
    r.ImageX = PercentToPlace(frameWidth, logo.Width, controls.ImageHorizPercent);
    r.ImageY = PercentToPlace(frameHeight, logo.Height, controls.ImageVertPercent);
    return r;
}

void StoreControlValues(TlvFilesRecord& record, const TlvFilesRecord& controls, int frameWidth,
                        int frameHeight, TLogoSize logo) {
    // Positions come from PreviewRecord, so the stored pixels are exactly those the preview drew
    // for this frame size.
    const TlvFilesRecord p = PreviewRecord(controls, frameWidth, frameHeight, logo);
    record.WatermarkText = p.WatermarkText;
    record.WatermarkFont = p.WatermarkFont;
    record.TextX = p.TextX;
    record.TextY = p.TextY;
    record.TextHorizPercent = p.TextHorizPercent;
    record.TextVertPercent = p.TextVertPercent;
    record.WatermarkImageFile = p.WatermarkImageFile;
    record.ImageX = p.ImageX;
    record.ImageY = p.ImageY;
    record.ImageHorizPercent = p.ImageHorizPercent;
    record.ImageVertPercent = p.ImageVertPercent;
    record.ImageAlpha = p.ImageAlpha;
    // Normalised again, so a controls record that did not pass through ControlValuesOf still
    // stores only 1 or 2.
    record.ImageBlendStyle = p.ImageBlendStyle == 1 ? 1 : 2;
    record.Brightness = p.Brightness;
    record.Contrast = p.Contrast;
    record.Saturation = p.Saturation;
    record.Exposure = p.Exposure;
    record.ProcessText = p.ProcessText;
    record.ProcessImage = p.ProcessImage;
}

void ClearTextValues(TlvFilesRecord& controls) {
    // The font is kept; only the text and its two percentages change.
    controls.WatermarkText.clear();
    controls.TextHorizPercent = 0;
    controls.TextVertPercent = 0;
}

void ClearImageValues(TlvFilesRecord& controls) {
    controls.WatermarkImageFile.clear();
    controls.ImageHorizPercent = 0;
    controls.ImageVertPercent = 0;
    controls.ImageAlpha = kClearedImageAlpha;
}

void ResetEffectValues(TlvFilesRecord& controls) {
    controls.Brightness = kNeutralBrightness;
    controls.Contrast = kNeutralContrast;
    controls.Saturation = kNeutralSaturation;
    controls.Exposure = kNeutralExposure;
    controls.ProcessText = false;
    controls.ProcessImage = false;
}

bool HasCrop(const TlvFilesRecord& record) {
    // Only positive bands count; a negative value is treated like no crop on that side.
    return record.CropTop > 0 || record.CropLeft > 0 || record.CropBottom > 0 || record.CropRight > 0;
}

std::string WaterMarkTitlePath(const std::string& sourceFile) {
    const QString path = QString::fromStdString(sourceFile);
    // QString counts UTF-16 code units, so a character outside the basic plane counts as two.
    if (path.size() < 56)
        return sourceFile;
    const QString suffix = QFileInfo(path).suffix();
    // The extension keeps its dot, so the cut reads as an ellipsis before it.
    return (path.left(50) + "..." + suffix + "  ").toStdString();
}

} // namespace kavlo
