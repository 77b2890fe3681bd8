#pragma once
#include <QAbstractScrollArea>
#include <QIcon>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "profiles/TProfileCatalogue.h"

namespace kavlo::profiles {

// The profile pick list (lst1): the catalogue's rows drawn by hand, twenty pixels each. The
// pointer's row is the selected row; a press left of the glyph edge of a category expands or
// collapses it, a double click does too, a press on a profile picks it. Typing filters the
// profiles by name (Backspace takes a letter back); arrows, Enter and Esc work the list
// without a mouse.
class TProfileListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TProfileListView(TProfileCatalogue& catalogue, QWidget* parent = nullptr);

    // The category icons (index = category number); none are drawn without them.
    void SetCategoryIcons(std::function<QIcon(int category)> icons) { icons_ = std::move(icons); }

    // The catalogue's rows changed (built, expanded, collapsed): the list follows.
    void Refresh();
    const QString& Filter() const { return filter_; }
    void SetFilter(const QString& filter);
    // The rows shown: the catalogue's, or the filter's.
    int ShownRowCount() const;
    const TProfileCatalogue::Row& ShownRow(int index) const;
    // The selected row among those shown, -1 for none.
    int ShownSelected() const;
    void SetShownSelected(int index);
    // The rectangle of a shown row in the list's own coordinates.
    QRect RowRect(int index) const;
    int RowAt(int y) const;
    void ScrollToRow(int index);

signals:
    void profilePicked(int code, const QString& name);
    // A category was expanded or collapsed: the list height may follow.
    void rowsChanged();
    void filterChanged(const QString& filter);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollRange();
    void Pick(int index);
    void ToggleShown(int index);
    void PaintRow(QPainter& p, int index, const QRect& r) const;
    // Why a profile row cannot be picked on this machine (its encoder is missing); empty when it
    // can. Worked out once per profile from the format data.
    const std::string& UnavailableReason(int code) const;
    // What the row says beside the name: the reason it is disabled, or that it keeps HDR.
    const std::string& RowNote(int code) const;

    TProfileCatalogue& catalogue_;
    std::function<QIcon(int)> icons_;
    QString filter_;
    std::vector<TProfileCatalogue::Row> filtered_;
    int filteredSelected_ = -1;
    mutable std::map<int, std::string> unavailable_, notes_;
};

} // namespace kavlo::profiles
