/*
 * Holds the seven built-in skins and turns one into a palette and a style sheet for the whole
 * application. The table stores the base colours, and MixColor derives the border, hover, pressed
 * and menu-hover shades from them. SkinStyleSheet and SkinPalette both use those shades, so
 * widgets painted by the sheet and by the palette agree. ApplySkin installs a TSkinMenuStyle once,
 * then on each change updates its colours, sets the palette, replaces the sheet and remembers the
 * index. ContrastRatio scores two colours by the WCAG formula.
 */
#include "ui/Skins.h"

#include "ui/TSkinMenuStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace kavlo::ui {

namespace {

// Every skin keeps white inputs and dark text for reading; the window, buttons, side bar and
// accent carry the theme. The row tints are the file list's historical ones.
const std::array<TSkin, 7>& SkinTable() {
    // Each entry holds the caption and then thirteen colours in the field order of TSkin, from
    // window to rowTint. Entry 0 is the fallback that SkinAt returns.
    static const std::array<TSkin, 7> table{{
        {QT_TRANSLATE_NOOP("Skins", "Default"), QColor(0xE9EDF3), QColor(0xF3F6FA), QColor(0xFFFFFF),
         QColor(0x1B2533), QColor(0xDDE4EE), QColor(0x1B2533), QColor(0x2A64AD), QColor(0xFFFFFF),
         QColor(0x687385), QColor(0xD3DDEB), QColor(0x1F4F8A), QColor(0xEEF2F8), QColor(0xE2E6F6)},
        {QT_TRANSLATE_NOOP("Skins", "Gray"), QColor(0xE6E6E6), QColor(0xF0F0F0), QColor(0xFFFFFF),
         QColor(0x222222), QColor(0xD9D9D9), QColor(0x1E1E1E), QColor(0x4D5966), QColor(0xFFFFFF),
         QColor(0x6E6E6E), QColor(0xD0D0D0), QColor(0x3A3F45), QColor(0xEFEFEF), QColor(0xECECEC)},
        {QT_TRANSLATE_NOOP("Skins", "Orange"), QColor(0xF6ECDD), QColor(0xFBF5EC), QColor(0xFFFFFF),
         QColor(0x2B1E12), QColor(0xF0DCC0), QColor(0x2B1E12), QColor(0xB5540F), QColor(0xFFFFFF),
         QColor(0x7A6A58), QColor(0xF2D3A8), QColor(0x8A3E08), QColor(0xFBF1E3), QColor(0xF8F2E0)},
        {QT_TRANSLATE_NOOP("Skins", "Purple"), QColor(0xEEE7F3), QColor(0xF6F1F9), QColor(0xFFFFFF),
         QColor(0x261B30), QColor(0xE2D6EC), QColor(0x261B30), QColor(0x6B3FA0), QColor(0xFFFFFF),
         QColor(0x75687F), QColor(0xDCCDEA), QColor(0x56307F), QColor(0xF4EEF8), QColor(0xF6E6F1)},
        {QT_TRANSLATE_NOOP("Skins", "Red"), QColor(0xF4E7E7), QColor(0xFAF2F2), QColor(0xFFFFFF),
         QColor(0x2E1717), QColor(0xEDD5D5), QColor(0x2E1717), QColor(0xA8262B), QColor(0xFFFFFF),
         QColor(0x7D6565), QColor(0xEBCACA), QColor(0x8C1F24), QColor(0xFAF0F0), QColor(0xF7E1E1)},
        {QT_TRANSLATE_NOOP("Skins", "Green"), QColor(0xE6F0E6), QColor(0xF1F7F1), QColor(0xFFFFFF),
         QColor(0x172A1A), QColor(0xD3E6D4), QColor(0x172A1A), QColor(0x2E7D3A), QColor(0xFFFFFF),
         QColor(0x5F7262), QColor(0xC8E0CA), QColor(0x1F6230), QColor(0xEEF6EE), QColor(0xE2F7E1)},
        {QT_TRANSLATE_NOOP("Skins", "Light blue"), QColor(0xE3F1F8), QColor(0xF0F8FC), QColor(0xFFFFFF),
         QColor(0x132A36), QColor(0xCDE7F3), QColor(0x132A36), QColor(0x1B74A8), QColor(0xFFFFFF),
         QColor(0x5D7480), QColor(0xC3E2F1), QColor(0x0F5A85), QColor(0xEDF7FB), QColor(0xE1F0F7)},
    }};
    return table;
}

// Converts one sRGB channel in 0..1 to linear light, as the WCAG luminance definition does: a
// straight division at the dark end, a 2.4 power curve above the threshold.
double Linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// Tokens of the form {name} in the sheet below are replaced by the skin's colours.
// Menus have no rule here: TSkinMenuStyle draws them, and any QMenu rule would hand their drawing
// to the style sheet engine. Sliders keep Fusion's groove, which draws the tick marks a styled
// groove would lose; only the handle is the skin's.
const char* const kSheet = R"css(
QGroupBox {
    background: {panel}; border: 1px solid {border}; border-radius: 4px;
    margin-top: 0.7em; padding-top: 0.35em;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px;
    color: {title};
}
QGroupBox::title:disabled { color: {disabled}; }
QPushButton {
    background: {button}; color: {buttonText}; border: 1px solid {border}; border-radius: 4px;
    padding: 3px 10px; min-width: 3.5em;
}
QPushButton:hover { background: {hover}; border-color: {highlight}; }
QPushButton:pressed, QPushButton:checked { background: {pressed}; border-color: {highlight}; }
QPushButton:default { border-color: {highlight}; }
QPushButton:focus { border: 2px solid {highlight}; padding: 2px 9px; }
QPushButton:disabled { color: {disabled}; border-color: {softBorder}; }
QToolButton {
    background: transparent; color: {buttonText}; border: 1px solid transparent; border-radius: 4px;
    padding: 2px;
}
QToolButton:hover { background: {hover}; border-color: {border}; }
QToolButton:pressed, QToolButton:checked { background: {pressed}; border-color: {highlight}; }
QToolButton:focus { border-color: {highlight}; }
QToolButton:disabled { color: {disabled}; }
QLineEdit, QAbstractSpinBox, QComboBox, QPlainTextEdit, QTextEdit {
    background: {base}; color: {text}; border: 1px solid {border}; border-radius: 3px;
    selection-background-color: {highlight}; selection-color: {highlightedText};
}
QLineEdit, QAbstractSpinBox, QComboBox { padding: 2px 4px; }
QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border-color: {highlight};
}
QLineEdit[readOnly="true"], QPlainTextEdit[readOnly="true"], QTextEdit[readOnly="true"] {
    background: {box};
}
QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    background: {window}; color: {disabled}; border-color: {softBorder};
}
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 16px; border: none;
}
QComboBox::down-arrow { image: url(:/kavlo/icons/controls/arrow-down.svg); width: 10px; height: 10px; }
QComboBox::down-arrow:disabled { image: url(:/kavlo/icons/controls/arrow-down-disabled.svg); }
QComboBox QAbstractItemView {
    background: {base}; color: {text}; border: 1px solid {border};
    selection-background-color: {highlight}; selection-color: {highlightedText};
}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    subcontrol-origin: border; width: 16px; border: none; border-left: 1px solid {softBorder};
}
QAbstractSpinBox::up-button { subcontrol-position: top right; border-top-right-radius: 3px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; border-bottom-right-radius: 3px; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: {hover}; }
QAbstractSpinBox::up-arrow { image: url(:/kavlo/icons/controls/arrow-up.svg); width: 8px; height: 8px; }
QAbstractSpinBox::down-arrow { image: url(:/kavlo/icons/controls/arrow-down.svg); width: 8px; height: 8px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {
    image: url(:/kavlo/icons/controls/arrow-up-disabled.svg);
}
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off {
    image: url(:/kavlo/icons/controls/arrow-down-disabled.svg);
}
QAbstractItemView {
    background: {base}; alternate-background-color: {rowTint}; color: {text};
    border: 1px solid {border}; selection-background-color: {highlight};
    selection-color: {highlightedText};
}
QAbstractItemView:focus { border-color: {highlight}; }
QHeaderView::section {
    background: {button}; color: {buttonText}; padding: 3px 6px; border: none;
    border-right: 1px solid {softBorder}; border-bottom: 1px solid {border};
}
QCheckBox, QRadioButton { spacing: 6px; }
QCheckBox:disabled, QRadioButton:disabled, QLabel:disabled { color: {disabled}; }
QSlider::handle:horizontal, QSlider::handle:vertical {
    background: {base}; border: 1px solid {border}; border-radius: 7px; width: 12px; height: 12px;
}
QSlider::handle:horizontal { margin: -5px 0; }
QSlider::handle:vertical { margin: 0 -5px; }
QSlider::handle:hover, QSlider::handle:pressed { background: {hover}; border-color: {highlight}; }
QSlider::handle:focus { border: 2px solid {highlight}; }
QSlider::handle:disabled { background: {window}; border-color: {softBorder}; }
QMenuBar { background: {window}; color: {text}; }
QMenuBar::item { background: transparent; padding: 3px 8px; border-radius: 3px; }
QMenuBar::item:selected { background: {menuHover}; }
QMenuBar::item:pressed { background: {highlight}; color: {highlightedText}; }
QToolTip { background: {base}; color: {text}; border: 1px solid {border}; padding: 2px; }
)css";

} // namespace

int SkinCount() {
    return static_cast<int>(SkinTable().size());
}

// Valid indices run from 0 to SkinCount() - 1, and ApplySkin ignores anything else.
bool IsSkinIndex(int index) {
    return index >= 0 && index < SkinCount();
}

// Out-of-range input, such as -1 or 7, gets entry 0 rather than a read past the table.
const TSkin& SkinAt(int index) {
    return SkinTable()[IsSkinIndex(index) ? index : 0];
}

// Uses the "Skins" context, the same one the QT_TRANSLATE_NOOP markers in the table use, so a
// catalogue entry for the raw name is found.
QString SkinCaption(const TSkin& skin) {
    return QCoreApplication::translate("Skins", skin.name);
}

// Moves each channel the given fraction of the way from `from` to `to` and rounds it: red 200
// toward 0 at 0.3 gives lround(200 - 60) = 140. Amount 0 returns `from` and 1 returns `to`. The
// result is built from red, green and blue only, so it is opaque whatever alpha the inputs had.
QColor MixColor(const QColor& from, const QColor& to, double amount) {
    auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// Borders sit 30% of the way from the button colour toward the text colour, so each skin's border
// follows its own text.
QColor SkinBorder(const TSkin& skin) {
    return MixColor(skin.button, skin.text, 0.30);
}
// Hover is 12% and pressed 25% toward the highlight, so pressing reads as a stronger step of the
// same tint.
QColor SkinButtonHover(const TSkin& skin) {
    return MixColor(skin.button, skin.highlight, 0.12);
}
QColor SkinButtonPressed(const TSkin& skin) {
    return MixColor(skin.button, skin.highlight, 0.25);
}
// Menu hover starts from base, the menus' background, not from the button colour.
QColor SkinMenuHover(const TSkin& skin) {
    return MixColor(skin.base, skin.highlight, 0.16);
}

// Adds 0.05 to both luminances and divides the brighter by the darker: white on black gives 1.05 /
// 0.05 = 21, and a colour on itself gives 1.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each pair maps a token in kSheet to its colour. The derived shades come from the same helpers
// the menu style uses, and softBorder lies halfway between the button colour and the border.
QString SkinStyleSheet(const TSkin& skin) {
    const std::pair<const char*, QColor> colours[] = {
        {"{window}", skin.window},
        {"{panel}", skin.panel},
        {"{base}", skin.base},
        {"{text}", skin.text},
        {"{buttonText}", skin.buttonText},
        {"{button}", skin.button},
        {"{highlightedText}", skin.highlightedText},
        {"{highlight}", skin.highlight},
        {"{disabled}", skin.disabledText},
        {"{title}", skin.title},
        {"{box}", skin.box},
        {"{rowTint}", skin.rowTint},
        {"{border}", SkinBorder(skin)},
        {"{softBorder}", MixColor(skin.button, SkinBorder(skin), 0.5)},
        {"{hover}", SkinButtonHover(skin)},
        {"{pressed}", SkinButtonPressed(skin)},
        {"{menuHover}", SkinMenuHover(skin)},
    };
    // kSheet holds only ASCII, so reading it as Latin-1 keeps every character.
    QString sheet = QString::fromLatin1(kSheet);
    // Every occurrence of each token becomes the colour's #rrggbb name; a brace token with no
    // entry here would stay in the sheet as written.
    for (const auto& [token, colour] : colours)
        sheet.replace(QLatin1String(token), colour.name());
    return sheet;
}

// Fills the same roles in the active, inactive and disabled groups, then overrides the disabled
// group so that dimmed widgets painted from the palette match the sheet's :disabled rules.
QPalette SkinPalette(const TSkin& skin) {
    QPalette p;
    const QColor border = SkinBorder(skin);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, skin.window);
        p.setColor(group, QPalette::WindowText, skin.text);
        p.setColor(group, QPalette::Base, skin.base);
        p.setColor(group, QPalette::AlternateBase, skin.rowTint);
        p.setColor(group, QPalette::Text, skin.text);
        p.setColor(group, QPalette::Button, skin.button);
        p.setColor(group, QPalette::ButtonText, skin.buttonText);
        p.setColor(group, QPalette::Highlight, skin.highlight);
        p.setColor(group, QPalette::HighlightedText, skin.highlightedText);
        p.setColor(group, QPalette::ToolTipBase, skin.base);
        p.setColor(group, QPalette::ToolTipText, skin.text);
        p.setColor(group, QPalette::PlaceholderText, skin.disabledText);
        p.setColor(group, QPalette::BrightText, skin.highlightedText);
        p.setColor(group, QPalette::Link, skin.title);
        p.setColor(group, QPalette::LinkVisited, skin.title);
        // The shades Light, Midlight, Mid, Dark and Shadow are graded from the button, border and
        // text colours for the parts Fusion still draws from the palette.
        p.setColor(group, QPalette::Light, MixColor(skin.button, Qt::white, 0.6));
        p.setColor(group, QPalette::Midlight, MixColor(skin.button, Qt::white, 0.3));
        p.setColor(group, QPalette::Mid, border);
        p.setColor(group, QPalette::Dark, MixColor(border, skin.text, 0.3));
        p.setColor(group, QPalette::Shadow, MixColor(skin.text, Qt::black, 0.5));
    }
    // Disabled text roles take disabledText. A disabled input's Base becomes the window colour, as
    // the sheet gives disabled line edits, and the disabled highlight is dimmed to disabledText.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, skin.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, skin.window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, skin.disabledText);
    return p;
}

namespace {

// Index of the skin last applied, -1 until ApplySkin first succeeds. It counts only while
// g_menuStyle is alive.
int g_currentSkin = -1;
// The application owns the style; the pointer only notices when someone replaces it.
QPointer<TSkinMenuStyle> g_menuStyle;

} // namespace

void ApplySkin(int index) {
    // qobject_cast yields null when the instance is only a QCoreApplication, which has no style or
    // palette to set; then nothing happens.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || !IsSkinIndex(index))
        return;
    // Reapplying is skipped only while the style installed for this skin still exists. If
    // something replaced and destroyed that style, the pointer is null and the skin is installed
    // again.
    if (index == g_currentSkin && g_menuStyle)
        return;
    const TSkin& skin = SkinAt(index);
    // An existing style only needs new colours. A new one is created once and handed to
    // QApplication, which takes ownership of it.
    if (g_menuStyle) {
        g_menuStyle->SetSkin(skin);
    } else {
        g_menuStyle = new TSkinMenuStyle(skin);
        QApplication::setStyle(g_menuStyle);
    }
    QApplication::setPalette(SkinPalette(skin));
    app->setStyleSheet(SkinStyleSheet(skin));
    // The index is recorded last, after the style, palette and sheet all carry the new skin.
    g_currentSkin = index;
}

// Also reports -1 after the menu style has been destroyed, since the look it recorded is then
// gone.
int CurrentSkin() {
    return g_menuStyle ? g_currentSkin : -1;
}

} // namespace kavlo::ui
