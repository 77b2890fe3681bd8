/*
 * Shows a profile catalogue as a list widget whose items mirror the catalogue's rows one for one,
 * and turns mouse and key input into catalogue calls. The catalogue holds the row state: which
 * rows exist (a collapsed category hides its profiles), which row is highlighted, and whether a
 * press picks or toggles. The widget keeps one text item per row only so that indexAt, scrolling
 * and item rectangles work. RowDelegate paints each row straight from the catalogue, so a
 * highlight change needs only a repaint, while a change in row count needs Rebuild. Picks and Esc
 * leave as signals.
 */
#include "profiles/widgets/TSettingsPickList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "profiles/widgets/TParameterItemDelegate.h"

namespace kavlo {

namespace {

// Pixel offsets from a row's left edge: the glyph fills the space before the icon at 20, category
// text starts at 45, and profile text at 25 so profiles read indented under their category.
constexpr int kCategoryIconX = 20;
constexpr int kCategoryTextX = 45;
constexpr int kProfileTextX = 25;
constexpr int kIconSize = 16;
// The audio category; every other category holds video profiles.
constexpr int kAudioCategory = 27;

// Draws a catalogue row: a category bold with its expand glyph and icon, a profile in navy
// indented under it, the highlighted row filled and framed.
class RowDelegate : public QStyledItemDelegate {
public:
    // Holds a reference to the list's catalogue, so each paint shows whatever state the catalogue
    // has at that moment.
    RowDelegate(const TProfileCatalogue& catalogue, QObject* parent)
        : QStyledItemDelegate(parent), catalogue_(catalogue) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        // Rows come from the catalogue, not from the widget's items, so an index the widget still
        // has but the catalogue no longer does (before a Rebuild) paints nothing.
        if (row < 0 || row >= catalogue_.RowCount())
            return;
        const auto& r = catalogue_.Rows()[static_cast<size_t>(row)];
        const QRect rect = option.rect;
        // Saved and restored so the bold font, pen and brush set for one row do not carry into the
        // next.
        p->save();
        p->fillRect(rect, ColorFromBgr(kListBackgroundBgr));
        // The highlight follows the catalogue's Selected row; Qt's own selection is switched off
        // in the constructor.
        if (row == catalogue_.Selected()) {
            const QRect inner = rect.adjusted(2, 2, -2, -2);
            p->fillRect(inner, ColorFromBgr(kItemSelectedFillBgr));
            p->setPen(ColorFromBgr(kItemSelectedFrameBgr));
            // The frame is drawn one pixel smaller so the one-pixel pen stays inside the filled
            // rectangle.
            p->drawRect(inner.adjusted(0, 0, -1, -1));
        }
        QFont font = option.font;
        const QString text = QString::fromStdString(r.Text);
        if (r.Info.IsCategory) {
            // The glyph box starts 3 px in and is kCategoryIconX - 6 = 14 px wide, ending 3 px
            // before the icon.
            DrawGlyph(p, QRect(rect.left() + 3, rect.top(), kCategoryIconX - 6, rect.height()),
                      r.Info.Collapsed);
            const QIcon icon =
                QIcon::fromTheme(r.Info.Code == kAudioCategory ? "audio-x-generic" : "video-x-generic");
            // A theme without the icon leaves the space blank rather than drawing a placeholder.
            if (!icon.isNull())
                icon.paint(p, QRect(rect.left() + kCategoryIconX, rect.center().y() - kIconSize / 2 + 1,
                                    kIconSize, kIconSize));
            font.setBold(true);
            p->setFont(font);
            p->setPen(Qt::black);
            DrawText(p, rect.adjusted(kCategoryTextX, 0, -3, 0), text);
        } else {
            p->setFont(font);
            p->setPen(ColorFromBgr(kProfileTextBgr));
            DrawText(p, rect.adjusted(kProfileTextX, 0, -3, 0), text);
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Every row gets the catalogue's fixed height, matching setUniformItemSizes and the page
        // size that keyPressEvent derives from kRowHeight.
        s.setHeight(TProfileCatalogue::kRowHeight);
        return s;
    }

private:
    static void DrawText(QPainter* p, const QRect& r, const QString& text) {
        // Long names are cut with an ellipsis at the rectangle's width instead of running under
        // the next column.
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
    }
    // A right-pointing triangle while collapsed, a down-pointing one while expanded.
    static void DrawGlyph(QPainter* p, const QRect& r, bool collapsed) {
        const QPointF c = QRectF(r).center();
        // With s = 4 the collapsed triangle is 8 px tall and 5 px wide, the expanded one 8 px wide
        // and 3 px tall.
        const qreal s = 4;
        QPolygonF tri;
        if (collapsed)
            tri << QPointF(c.x() - s / 2, c.y() - s) << QPointF(c.x() + s / 2 + 1, c.y())
                << QPointF(c.x() - s / 2, c.y() + s);
        else
            tri << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x() + s, c.y() - s / 2)
                << QPointF(c.x(), c.y() + s / 2 + 1);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0x40, 0x40, 0x40));
        p->drawPolygon(tri);
        p->setRenderHint(QPainter::Antialiasing, false);
    }

    const TProfileCatalogue& catalogue_;
};

} // namespace

// Mouse tracking lets mouseMoveEvent highlight rows with no button held; NoSelection leaves
// highlighting to the catalogue alone.
TSettingsPickList::TSettingsPickList(QWidget* parent) : QListWidget(parent) {
    setObjectName("lst1");
    setItemDelegate(new RowDelegate(catalogue_, this));
    setMouseTracking(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorFromBgr(kListBackgroundBgr));
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void TSettingsPickList::Rebuild() {
    // clear() resets the scroll position, so the offset is read first and put back once the new
    // items exist; a value past the new maximum is clamped by the scroll bar.
    const int scroll = verticalScrollBar()->value();
    clear();
    for (const auto& row : catalogue_.Rows())
        addItem(QString::fromStdString(row.Text));
    verticalScrollBar()->setValue(scroll);
    emit rowsChanged();
}

QRect TSettingsPickList::RowRect(int row) const {
    return visualItemRect(item(row));
}

void TSettingsPickList::Highlight(int row) {
    // Mouse moves inside one row call this on every move; an unchanged row skips the repaint.
    if (row == catalogue_.Selected())
        return;
    catalogue_.SetSelected(row);
    viewport()->update();
}

void TSettingsPickList::ToggleKeepingScroll(int row) {
    // Toggle reports whether the rows changed; only then are the items rebuilt.
    if (catalogue_.Toggle(row))
        Rebuild();
}

void TSettingsPickList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int row = indexAt(event->position().toPoint()).row();
    if (row < 0)
        return;
    const int rowsBefore = catalogue_.RowCount();
    // MouseDown decides from the row and the press's x position whether this picks a profile or
    // toggles a category; a toggle shows only as a changed row count, which is what calls for
    // Rebuild.
    const bool picked = catalogue_.MouseDown(row, static_cast<int>(event->position().x()));
    if (picked) {
        catalogue_.SetSelected(row);
        emit profilePicked(row);
    } else if (catalogue_.RowCount() != rowsBefore) {
        Rebuild();
    }
}

// Left empty so the base class's release handling does not run; everything happens on the press.
void TSettingsPickList::mouseReleaseEvent(QMouseEvent*) {}

void TSettingsPickList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int row = indexAt(event->position().toPoint()).row();
    // On the glyph the press of this double click has already toggled the category.
    if (row < 0 || event->position().x() < TProfileCatalogue::kGlyphWidth)
        return;
    const int rowsBefore = catalogue_.RowCount();
    // The row count is compared before and after, as in mousePressEvent, so only a double click
    // that opened or closed a category rebuilds.
    catalogue_.DoubleClick(row);
    if (catalogue_.RowCount() != rowsBefore)
        Rebuild();
}

void TSettingsPickList::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row >= 0)
        Highlight(row);
}

void TSettingsPickList::keyPressEvent(QKeyEvent* event) {
    // Selected is -1 when nothing is highlighted; then category is false and no row is indexed.
    const int row = catalogue_.Selected();
    const bool category = row >= 0 && catalogue_.Rows()[static_cast<size_t>(row)].Info.IsCategory;
    switch (event->key()) {
    case Qt::Key_Escape:
        emit closeRequested();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // A viewport holding 10 rows gives a page of 9, so the last row seen stays in view after
        // Page Down; a viewport under two rows still moves by 1.
        const int page = std::max(1, viewport()->height() / TProfileCatalogue::kRowHeight - 1);
        // With nothing highlighted, Down lands on row 0 rather than row 1, and Up lands on -1,
        // which the clamp turns into row 0.
        int next = row < 0 ? 0 : row;
        switch (event->key()) {
        case Qt::Key_Up:
            next -= 1;
            break;
        case Qt::Key_Down:
            next += row < 0 ? 0 : 1;
            break;
        case Qt::Key_PageUp:
            next -= page;
            break;
        case Qt::Key_PageDown:
            next += page;
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        default:
            next = catalogue_.RowCount() - 1;
            break;
        }
        next = std::clamp(next, 0, catalogue_.RowCount() - 1);
        Highlight(next);
        // Keeps the newly highlighted row inside the visible area.
        scrollToItem(item(next));
        return;
    }
    case Qt::Key_Right:
        // Right only opens a collapsed category and Left only closes an open one; on a profile row
        // both do nothing.
        if (category && catalogue_.Rows()[static_cast<size_t>(row)].Info.Collapsed)
            ToggleKeepingScroll(row);
        return;
    case Qt::Key_Left:
        if (category && !catalogue_.Rows()[static_cast<size_t>(row)].Info.Collapsed)
            ToggleKeepingScroll(row);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Return, Enter and Space open or close a category, pick a profile, or do nothing when no
        // row is highlighted.
        if (category)
            ToggleKeepingScroll(row);
        else if (row >= 0)
            emit profilePicked(row);
        return;
    default:
        // Every other key keeps the list widget's own handling.
        QListWidget::keyPressEvent(event);
    }
}

} // namespace kavlo
