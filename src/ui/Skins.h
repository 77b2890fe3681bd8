#pragma once
#include <QColor>
#include <QPalette>
#include <QString>

namespace kavlo::ui {

// One built-in skin: the colours every window takes from the palette and the style sheet.
struct TSkin {
    const char* name; // caption of its Skin menu item, untranslated (see SkinCaption)
    QColor window;
    QColor panel; // group boxes
    QColor base;  // inputs and lists; even file-list rows
    QColor text;
    QColor button;
    QColor buttonText;
    QColor highlight;
    QColor highlightedText;
    QColor disabledText;
    QColor menuSideBar;
    QColor title; // group box titles and headings
    QColor box;   // read-only boxes such as the output folder
    // Odd file-list rows; also the palette's alternate base, so every list that alternates its
    // rows, the file list included, takes the tint from the palette.
    QColor rowTint;
};

int SkinCount();
bool IsSkinIndex(int index);
// index must satisfy IsSkinIndex; anything else gets the default skin.
const TSkin& SkinAt(int index);
QString SkinCaption(const TSkin& skin);

// Colours the skin derives from its table entries, shared by the style sheet and the menus.
QColor MixColor(const QColor& from, const QColor& to, double amount);
QColor SkinBorder(const TSkin& skin);
QColor SkinButtonHover(const TSkin& skin);
QColor SkinButtonPressed(const TSkin& skin);
QColor SkinMenuHover(const TSkin& skin);

// The WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

QString SkinStyleSheet(const TSkin& skin);
QPalette SkinPalette(const TSkin& skin);

// Skins the whole application (Fusion underneath, the skin's menus, palette and style sheet), so
// windows created later are skinned too. An index outside the table leaves the look as it is;
// the skin already shown is not applied again, so choosing it causes no repaint.
void ApplySkin(int index);
// The skin ApplySkin last applied, -1 before the first.
int CurrentSkin();

} // namespace kavlo::ui
