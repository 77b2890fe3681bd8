#pragma once
#include <QListWidget>

#include "profiles/TProfileCatalogue.h"

namespace kavlo {

// The profile settings dialog's own pick list: the catalogue's categories and profiles drawn as
// on the main window, expanded and collapsed with the glyph, a double click or the arrow keys,
// the row under the pointer highlighted. Picking a profile only reports it; the dialog decides
// what happens with it.
class TSettingsPickList : public QListWidget {
    Q_OBJECT
public:
    explicit TSettingsPickList(QWidget* parent = nullptr);

    TProfileCatalogue& Catalogue() { return catalogue_; }
    const TProfileCatalogue& Catalogue() const { return catalogue_; }
    // Shows the catalogue's rows again after the catalogue changed.
    void Rebuild();
    // The height the list opens with, from the number of rows it shows.
    int OpenHeight() const { return TProfileCatalogue::DialogListHeight(catalogue_.RowCount()); }
    // The visual rectangle of a catalogue row, for tests and for placing the pointer.
    QRect RowRect(int row) const;

signals:
    void profilePicked(int row);
    void closeRequested();
    void rowsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Highlight(int row);
    void ToggleKeepingScroll(int row);

    TProfileCatalogue catalogue_;
};

} // namespace kavlo
