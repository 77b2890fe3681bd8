/*
 * Tests the skin table and how it is applied: seven named skins in menu order, index checks with a
 * fallback lookup, the contrast ratio and minimum ratios for every text and background pair,
 * file-list row tints, palettes, generated style sheets, and ApplySkin's effect on widgets. The
 * lookup functions read a fixed table indexed 0 to 6. ApplySkin changes application-wide state
 * (palette, style sheet and current index), so each ApplySkin test first sets the skin it needs.
 * Existing widgets see the change only after events are processed.
 */
#include "ui/Skins.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

using namespace kavlo::ui;

namespace {

// grab() paints the widget offscreen. The centre pixel lies away from borders and text, so it
// shows the fill that the palette or style sheet gave the control.
QColor CentrePixel(QWidget& w) {
    const QImage image = w.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Counts the repaint-causing notifications a skin change sends to a widget.
class ChangeCounter : public QObject {
public:
    int changes = 0;
    // Returns false so the events still reach the widget; only palette and style changes are
    // counted, as these force a repaint.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            ++changes;
        return false;
    }
};

} // namespace

TEST(Skins, SevenNamedSkinsInMenuOrder) {
    const char* expected[] = {"Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"};
    // The loop below indexes expected[] by this count, so the assert must hold first.
    ASSERT_EQ(SkinCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(SkinAt(i).name, expected[i]);
        EXPECT_EQ(SkinCaption(SkinAt(i)), QString::fromLatin1(expected[i]));
    }
}

TEST(Skins, OnlyZeroToSixAreSkinIndexes) {
    for (int i : {0, 3, 6})
        EXPECT_TRUE(IsSkinIndex(i)) << i;
    for (int i : {-1, 7, 9, -100, 1000})
        EXPECT_FALSE(IsSkinIndex(i)) << i;
    // A bad index read from a hand-edited settings file must not reach past the table.
    EXPECT_STREQ(SkinAt(9).name, "Default");
    EXPECT_STREQ(SkinAt(-1).name, "Default");
}

TEST(Skins, ContrastRatioMatchesTheReferenceValues) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    // Argument order does not matter: the ratio is the same either way round, and identical
    // colours give 1.
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x123456), QColor(0x123456)), 1.0, 1e-9);
    // The well-known borderline grey: #777777 on white just misses 4.5.
    EXPECT_NEAR(ContrastRatio(QColor(0x777777), Qt::white), 4.48, 0.01);
}

TEST(Skins, EveryTextIsReadableOnItsBackgroundInEverySkin) {
    using Pick = std::function<QColor(const TSkin&)>;
    struct Pair {
        const char* what;
        Pick fg, bg;
        // The lowest allowed ratio: 4.5 for text that must be read, 3.0 for disabled text.
        double min;
    };
    const Pick text = [](const TSkin& s) { return s.text; };
    const Pick disabled = [](const TSkin& s) { return s.disabledText; };
    const Pick buttonText = [](const TSkin& s) { return s.buttonText; };
    const Pick title = [](const TSkin& s) { return s.title; };
    const Pick window = [](const TSkin& s) { return s.window; };
    const Pick panel = [](const TSkin& s) { return s.panel; };
    const Pick base = [](const TSkin& s) { return s.base; };
    const Pick box = [](const TSkin& s) { return s.box; };
    const Pick tint = [](const TSkin& s) { return s.rowTint; };
    const Pick sideBar = [](const TSkin& s) { return s.menuSideBar; };
    const Pick button = [](const TSkin& s) { return s.button; };
    const Pair pairs[] = {
        {"text on window", text, window, 4.5},
        {"text on group", text, panel, 4.5},
        {"text on base", text, base, 4.5},
        {"text on read-only box", text, box, 4.5},
        {"text on tinted row", text, tint, 4.5},
        {"check mark on side bar", text, sideBar, 4.5},
        {"text on hovered menu item", text, SkinMenuHover, 4.5},
        {"button text on button", buttonText, button, 4.5},
        {"button text on hovered button", buttonText, SkinButtonHover, 4.5},
        {"button text on pressed button", buttonText, SkinButtonPressed, 4.5},
        {"tool button text on window", buttonText, window, 4.5},
        {"selected text", [](const TSkin& s) { return s.highlightedText; },
         [](const TSkin& s) { return s.highlight; }, 4.5},
        {"title on window", title, window, 4.5},
        {"title on group", title, panel, 4.5},
        {"disabled on window", disabled, window, 3.0},
        {"disabled on group", disabled, panel, 3.0},
        {"disabled on base", disabled, base, 3.0},
        {"disabled on button", disabled, button, 3.0},
        {"disabled on box", disabled, box, 3.0},
        {"disabled menu item", disabled, base, 3.0},
    };
    for (int i = 0; i < SkinCount(); ++i) {
        const TSkin& skin = SkinAt(i);
        // Every pair is checked in every skin, and a failure names the skin, the pair and both
        // colours in hex.
        for (const Pair& p : pairs)
            EXPECT_GE(ContrastRatio(p.fg(skin), p.bg(skin)), p.min)
                << skin.name << ": " << p.what << " " << p.fg(skin).name().toStdString() << " on "
                << p.bg(skin).name().toStdString();
        // Disabled text must still read as different from normal text.
        EXPECT_GT(ContrastRatio(skin.text, skin.disabledText), 2.0) << skin.name;
    }
}

TEST(Skins, RowTintsAreTheFileListTints) {
    // The file list's odd rows, as stored in blue-green-red order.
    const unsigned bgr[] = {16180962, 15527148, 14742264, 15853302, 14803447, 14809058, 16249057};
    for (int i = 0; i < SkinCount(); ++i) {
        // Red is the low byte, green the next, and blue the third, matching the blue-green-red
        // storage.
        const QColor expected(bgr[i] & 0xFF, (bgr[i] >> 8) & 0xFF, (bgr[i] >> 16) & 0xFF);
        EXPECT_EQ(SkinAt(i).rowTint, expected) << SkinAt(i).name;
        // The palette's AlternateBase role must carry the same tint, as the palette is what draws
        // the alternating rows.
        EXPECT_EQ(SkinPalette(SkinAt(i)).color(QPalette::AlternateBase), expected) << SkinAt(i).name;
        // Even rows are white.
        EXPECT_EQ(SkinAt(i).base, QColor(Qt::white)) << SkinAt(i).name;
    }
}

TEST(Skins, PaletteCarriesTheSkinAndGreysOutDisabledText) {
    const TSkin& skin = SkinAt(4);
    const QPalette p = SkinPalette(skin);
    // Active and inactive groups get the same colours, so a window losing focus keeps its
    // selection visible.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(p.color(group, QPalette::Window), skin.window);
        EXPECT_EQ(p.color(group, QPalette::WindowText), skin.text);
        EXPECT_EQ(p.color(group, QPalette::Button), skin.button);
        EXPECT_EQ(p.color(group, QPalette::ButtonText), skin.buttonText);
        // A window losing focus keeps its selection visible in the skin's colour.
        EXPECT_EQ(p.color(group, QPalette::Highlight), skin.highlight);
        EXPECT_EQ(p.color(group, QPalette::HighlightedText), skin.highlightedText);
    }
    // All three text roles take disabledText in the Disabled group.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        EXPECT_EQ(p.color(QPalette::Disabled, role), skin.disabledText);
}

TEST(Skins, StyleSheetsDifferPerSkinAndLeaveNoTokenUnfilled) {
    for (int i = 0; i < SkinCount(); ++i) {
        const QString sheet = SkinStyleSheet(SkinAt(i));
        // Matches a leftover placeholder such as {highlight}. Ordinary rule blocks contain spaces,
        // colons or semicolons between their braces, so they do not match.
        EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("\\{[A-Za-z]+\\}")))) << i;
        // The skin's highlight colour must appear in hex, which shows that colour values were
        // filled in.
        EXPECT_TRUE(sheet.contains(SkinAt(i).highlight.name())) << i;
        if (i > 0) {
            // Neighbouring skins must give different sheets.
            EXPECT_NE(sheet, SkinStyleSheet(SkinAt(i - 1))) << i;
        }
    }
}

TEST(ApplySkin, SkinsExistingAndLaterWindows) {
    // Created before any ApplySkin here, so it can only pick up the skin through change events.
    QWidget before;
    for (int index : {2, 5}) {
        ApplySkin(index);
        // Windows that exist already hear of the change through the event loop.
        QApplication::processEvents();
        const TSkin& skin = SkinAt(index);
        EXPECT_EQ(CurrentSkin(), index);
        EXPECT_EQ(qApp->styleSheet(), SkinStyleSheet(skin));
        EXPECT_EQ(before.palette().color(QPalette::Window), skin.window);
        // Created after the change, so it must take the current skin at construction.
        QWidget later;
        EXPECT_EQ(later.palette().color(QPalette::Window), skin.window);
        // The style sheet reaches the controls, not only the palette.
        QPushButton button;
        button.resize(80, 30);
        EXPECT_EQ(CentrePixel(button), skin.button) << index;
        QGroupBox group;
        group.resize(120, 80);
        EXPECT_EQ(CentrePixel(group), skin.panel) << index;
        QLineEdit folder;
        folder.setReadOnly(true);
        folder.resize(150, 26);
        EXPECT_EQ(CentrePixel(folder), skin.box) << index;
    }
}

// Reapplying the current skin must send no palette or style events, must keep the same QStyle
// object, and must leave the sheet text unchanged.
TEST(ApplySkin, ApplyingTheShownSkinAgainChangesNothing) {
    ApplySkin(3);
    QWidget window;
    window.resize(100, 100);
    window.show();
    ChangeCounter counter;
    // Installed after the first ApplySkin(3), so only the repeated call can be counted.
    window.installEventFilter(&counter);
    const QString sheet = qApp->styleSheet();
    const QStyle* style = QApplication::style();

    ApplySkin(3);
    QApplication::processEvents();
    EXPECT_EQ(counter.changes, 0);
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(qApp->styleSheet(), sheet);

    // The counter does see a real switch.
    ApplySkin(6);
    QApplication::processEvents();
    EXPECT_GT(counter.changes, 0);
    EXPECT_EQ(CurrentSkin(), 6);
}

TEST(ApplySkin, AnIndexOutsideTheTableLeavesTheSkinAlone) {
    // Bad indexes are ignored: the current index, sheet and palette all stay on skin 1.
    ApplySkin(1);
    const QString sheet = qApp->styleSheet();
    for (int bad : {-1, 7, 9}) {
        ApplySkin(bad);
        EXPECT_EQ(CurrentSkin(), 1) << bad;
        EXPECT_EQ(qApp->styleSheet(), sheet) << bad;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), SkinAt(1).window) << bad;
    }
}
