/*
 * Draws the catalogue's rows by hand in a scroll area with rows of equal height, turning pixel
 * positions into row indices through the vertical scroll bar's value. Rows come from one of two
 * sources. With an empty filter, both the rows and the selection belong to the catalogue. With a
 * filter, the view keeps its own copy of the matches and its own selected index, so the
 * catalogue's selection is left alone. Mouse and key events move the selection, toggle categories
 * through the catalogue, or emit profilePicked for profiles that can be used. The unavailable
 * reasons and row notes are worked out once per profile code and kept for the life of the view.
 */
#include "profiles/widgets/TProfileListView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/TGlobalObject.h"
#include "core/WatermarkFont.h"
#include "profiles/ProfileAvailability.h"

namespace kavlo::profiles {

namespace {

// All row geometry, hit testing and scrolling use this one height.
constexpr int kRow = TProfileCatalogue::kRowHeight;
// Colours as stored (0x00BBGGRR).
constexpr BgrColor kListBackground = 16316406;
constexpr BgrColor kSelectedFill = 15518905;
constexpr BgrColor kSelectedFrame = 14327930;
constexpr BgrColor kProfileText = 0x800000; // navy

QColor ColourOf(BgrColor c) {
    return QColor(BgrColorRed(c), BgrColorGreen(c), BgrColorBlue(c));
}

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// Mouse tracking on the viewport lets move events arrive with no button held, which is what makes
// the selection follow the pointer. Rows elide their text, so there is never a horizontal scroll
// bar, and one arrow step scrolls one row.
TProfileListView::TProfileListView(TProfileCatalogue& catalogue, QWidget* parent)
    : QAbstractScrollArea(parent), catalogue_(catalogue) {
    setObjectName(QStringLiteral("lst1"));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::Box);
    verticalScrollBar()->setSingleStep(kRow);
}

int TProfileListView::ShownRowCount() const {
    return filter_.isEmpty() ? catalogue_.RowCount() : static_cast<int>(filtered_.size());
}

const TProfileCatalogue::Row& TProfileListView::ShownRow(int index) const {
    return filter_.isEmpty() ? catalogue_.Rows().at(static_cast<size_t>(index))
                             : filtered_.at(static_cast<size_t>(index));
}

int TProfileListView::ShownSelected() const {
    return filter_.isEmpty() ? catalogue_.Selected() : filteredSelected_;
}

// Indices run from -1 (no selection) to the last shown row; anything outside that range is
// ignored.
void TProfileListView::SetShownSelected(int index) {
    if (index < -1 || index >= ShownRowCount())
        return;
    if (filter_.isEmpty())
        catalogue_.SetSelected(index);
    else
        filteredSelected_ = index;
    viewport()->update();
}

// Row i starts at i * kRow in the content, so the scroll value is subtracted to get viewport
// coordinates.
QRect TProfileListView::RowRect(int index) const {
    return QRect(0, index * kRow - verticalScrollBar()->value(), viewport()->width(), kRow);
}

// A negative y is rejected before the index is used. Otherwise y = -5 with a scroll value of 10
// would give 5 / kRow = 0, naming row 0 for a point above the viewport. A y past the last row
// gives -1.
int TProfileListView::RowAt(int y) const {
    const int index = (y + verticalScrollBar()->value()) / kRow;
    return y >= 0 && index < ShownRowCount() ? index : -1;
}

// Scrolls only as far as needed: a row above the view is aligned to the top, a row below it to the
// bottom, and a fully visible row leaves the scroll bar alone. -1 does nothing.
void TProfileListView::ScrollToRow(int index) {
    if (index < 0)
        return;
    const int top = index * kRow;
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + kRow > bar->value() + viewport()->height())
        bar->setValue(top + kRow - viewport()->height());
}

// The catalogue's rows may have changed, so the matches are worked out again from the current
// filter.
void TProfileListView::Refresh() {
    if (!filter_.isEmpty())
        filtered_ = catalogue_.FilteredRows(filter_.toStdString());
    UpdateScrollRange();
    viewport()->update();
}

// Setting the same filter again returns before anything is reset, and no filterChanged is emitted.
void TProfileListView::SetFilter(const QString& filter) {
    if (filter == filter_)
        return;
    filter_ = filter;
    filtered_ = filter_.isEmpty() ? std::vector<TProfileCatalogue::Row>{}
                                  : catalogue_.FilteredRows(filter_.toStdString());
    // The first match is ready for Enter.
    filteredSelected_ = -1;
    // Category rows are skipped; when no match is a profile, the selection stays -1 and Enter
    // picks nothing.
    for (int i = 0; i < static_cast<int>(filtered_.size()); ++i)
        if (filtered_[static_cast<size_t>(i)].Info.IsProfile) {
            filteredSelected_ = i;
            break;
        }
    UpdateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit filterChanged(filter_);
}

// The range ends where the last row meets the viewport's bottom. Content shorter than the viewport
// gives a range of 0..0.
void TProfileListView::UpdateScrollRange() {
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, ShownRowCount() * kRow - viewport()->height()));
}

// The scroll range depends on the viewport height, so it is worked out again on every resize.
void TProfileListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

// Categories and profiles with an unavailable reason emit nothing.
void TProfileListView::Pick(int index) {
    if (index < 0 || index >= ShownRowCount())
        return;
    const TProfileCatalogue::Row& row = ShownRow(index);
    if (row.Info.IsProfile && UnavailableReason(row.Info.Code).empty())
        emit profilePicked(row.Info.Code, FromUtf8(row.Text));
}

// The format data file is read only on the first lookup for a code. The returned reference stays
// valid after later insertions, because std::map never moves its nodes; the maps are mutable so
// that painting, a const method, can fill them.
const std::string& TProfileListView::UnavailableReason(int code) const {
    auto it = unavailable_.find(code);
    if (it == unavailable_.end())
        it = unavailable_.emplace(code, ProfileUnavailableReason(IniFile(DefaultDataFile(kFormatFileName)), code))
                 .first;
    return it->second;
}

// An unavailable reason takes precedence over the HDR note, and an empty note means the row shows
// the name alone.
const std::string& TProfileListView::RowNote(int code) const {
    auto it = notes_.find(code);
    if (it == notes_.end()) {
        const std::string& why = UnavailableReason(code);
        const std::string note =
            !why.empty() ? why
            : ProfileKeepsHdr(IniFile(DefaultDataFile(kFormatFileName)), code) ? "keeps HDR"
                                                                                 : "";
        it = notes_.emplace(code, note).first;
    }
    return it->second;
}

// The list is refreshed and rowsChanged is emitted only when the catalogue's Toggle returns true.
void TProfileListView::ToggleShown(int index) {
    // A filtered list shows every match; its categories stay as they are.
    if (!filter_.isEmpty() || !catalogue_.Toggle(index))
        return;
    Refresh();
    emit rowsChanged();
}

// A press always selects its row. On a category it toggles only when it falls left of the glyph
// width; elsewhere on a category it only selects.
void TProfileListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int index = RowAt(pos.y());
    if (index < 0)
        return;
    SetShownSelected(index);
    if (ShownRow(index).Info.IsCategory) {
        if (pos.x() < TProfileCatalogue::kGlyphWidth)
            ToggleShown(index);
        return;
    }
    Pick(index);
}

void TProfileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int index = RowAt(event->position().toPoint().y());
    if (index >= 0 && ShownRow(index).Info.IsCategory)
        ToggleShown(index);
}

// Hovering selects the row. The tooltip is set on every move, so moving onto a category or an
// empty area clears it.
void TProfileListView::mouseMoveEvent(QMouseEvent* event) {
    const int index = RowAt(event->position().toPoint().y());
    if (index >= 0 && index != ShownSelected())
        SetShownSelected(index);
    // A disabled profile says why when the pointer rests on it.
    const std::string why =
        index >= 0 && ShownRow(index).Info.IsProfile ? UnavailableReason(ShownRow(index).Info.Code) : std::string();
    viewport()->setToolTip(FromUtf8(why));
}

void TProfileListView::keyPressEvent(QKeyEvent* event) {
    const int sel = ShownSelected();
    switch (event->key()) {
    case Qt::Key_Escape:
        emit closeRequested();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // From no selection (-1) both Up and Down land on row 0, because the result is clamped
        // into 0..count-1.
        const int next = std::clamp(sel + (event->key() == Qt::Key_Up ? -1 : 1), 0, ShownRowCount() - 1);
        SetShownSelected(next);
        ScrollToRow(next);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter toggles a category. On a profile it picks it; Pick ignores -1.
        if (sel >= 0 && ShownRow(sel).Info.IsCategory)
            ToggleShown(sel);
        else
            Pick(sel);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Right acts only on a collapsed category and Left only on an expanded one, so each key
        // only ever expands or collapses. Neither does anything while a filter is set.
        if (sel >= 0 && filter_.isEmpty() && ShownRow(sel).Info.IsCategory &&
            ShownRow(sel).Info.Collapsed == (event->key() == Qt::Key_Right))
            ToggleShown(sel);
        return;
    case Qt::Key_Backspace:
        if (!filter_.isEmpty())
            SetFilter(filter_.left(filter_.size() - 1));
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Printable text typed without Ctrl or Alt extends the filter. Other keys, such as Page Up,
    // fall through to the scroll area.
    if (!text.isEmpty() && text.at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        SetFilter(filter_ + text);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TProfileListView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), ColourOf(kListBackground));
    // Painting starts at the first row under the dirty rectangle's top and stops once a row starts
    // below its bottom, so only rows that touch the update are drawn.
    const int first = std::max(0, RowAt(event->rect().top()));
    for (int i = first; i < ShownRowCount(); ++i) {
        const QRect r = RowRect(i);
        if (r.top() > event->rect().bottom())
            break;
        PaintRow(p, i, r);
    }
}

// The selected row gets the same inset fill and frame as the parameter box items.
void TProfileListView::PaintRow(QPainter& p, int index, const QRect& r) const {
    const TProfileCatalogue::Row& row = ShownRow(index);
    const bool selected = index == ShownSelected();
    if (selected) {
        const QRect inner = r.adjusted(2, 2, -2, -2);
        p.fillRect(inner, ColourOf(kSelectedFill));
        p.setPen(ColourOf(kSelectedFrame));
        p.drawRect(inner.adjusted(0, 0, -1, -1));
    }
    QFont font = this->font();
    if (row.Info.IsCategory) {
        // The glyph: a triangle pointing right while collapsed, down while expanded.
        const bool open = !filter_.isEmpty() || !row.Info.Collapsed;
        const QPointF c(r.left() + 10.0, r.center().y() + 0.5);
        QPainterPath glyph;
        if (open) {
            glyph.moveTo(c + QPointF(-4, -2));
            glyph.lineTo(c + QPointF(4, -2));
            glyph.lineTo(c + QPointF(0, 3));
        } else {
            glyph.moveTo(c + QPointF(-2, -4));
            glyph.lineTo(c + QPointF(3, 0));
            glyph.lineTo(c + QPointF(-2, 4));
        }
        glyph.closeSubpath();
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(glyph, QColor(0x40, 0x40, 0x40));
        p.restore();
        // The icon is 16x16, 20 px from the left and centred vertically; the bold text starts at
        // 45. Its elision width of width - 48 covers that indent plus the 3 px right margin.
        if (icons_) {
            const QIcon icon = icons_(row.Info.Code);
            if (!icon.isNull())
                icon.paint(&p, QRect(r.left() + 20, r.top() + (r.height() - 16) / 2, 16, 16));
        }
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(r.adjusted(45, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(FromUtf8(row.Text), Qt::ElideRight, r.width() - 48));
    } else {
        const std::string& why = UnavailableReason(row.Info.Code);
        const std::string& note = RowNote(row.Info.Code);
        const QString text = note.empty() ? FromUtf8(row.Text) : FromUtf8(row.Text + " - " + note);
        p.setFont(font);
        // An unavailable profile is drawn in the disabled text colour even when selected.
        // Otherwise a selected profile is black and the rest use the profile colour.
        p.setPen(!why.empty() ? palette().color(QPalette::Disabled, QPalette::Text)
                 : selected  ? QColor(Qt::black)
                             : ColourOf(kProfileText));
        p.drawText(r.adjusted(25, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 28));
    }
}

} // namespace kavlo::profiles
