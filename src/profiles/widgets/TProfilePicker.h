#pragma once
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "profiles/TProfileCatalogue.h"

#include <QFrame>
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kavlo::profiles {

class TProfileListView;

// The output profile chooser: the read-only profile box (edt1), its drop button (imgbtn1), the
// "Default" button, and the pick list (lst1) that opens over the window. The box or the button
// opens and closes the list; a press anywhere else, Esc, or the application losing activation
// closes it. Picking a profile writes it to the settings (unless told not to), puts its name
// in the box and says profileChosen.
class TProfilePicker : public QWidget {
    Q_OBJECT
public:
    explicit TProfilePicker(const std::string& settingsFile, QWidget* parent = nullptr);
    ~TProfilePicker() override;

    // The settings dialog edits a profile without choosing it: no writes, the list opens on the
    // profile the box names (not the stored one), below the box with the dialog's height rule,
    // and a click on the box leaves the pointer where it is.
    void SetWritesSettings(bool writes) { writesSettings_ = writes; }
    void SetOpensBelow(bool below) { opensBelow_ = below; }
    void SetDefaultButtonVisible(bool visible);

    // Builds the list from the catalogue and the stored collapsed state, and shows the stored
    // profile in the box. Runs by itself on first show.
    void FillCatalogue();
    // Writes the collapsed state of every category.
    void SaveCatalogueState();

    // Shows a profile in the box without writing anything (the settings dialog starts with the
    // profile it edits).
    void SetCurrentProfile(int code, const QString& name);

    QString FormatName() const;
    QString FormatCode() const;
    TProfileCatalogue& Catalogue() { return catalogue_; }
    bool ListVisible() const;
    QLineEdit* ProfileBox() const { return edt1_; }
    QToolButton* DropButton() const { return imgbtn1_; }
    QPushButton* DefaultButton() const { return btnDefault_; }
    TProfileListView* List() const { return lst1_; }
    QWidget* ListFrame() const { return frame_.data(); }

public slots:
    // Shows the list (reloading the stored profile into the box and selecting its row);
    // resize: the list takes the height of its current rows.
    void ShowList(bool resize = true);
    void HideList();
    void ToggleList();

signals:
    void profileChosen(int code, const QString& name);
    void defaultClicked();
    void listShown();
    void listHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnPicked(int code, const QString& name);
    void PlaceList(bool resize);
    bool Owns(QObject* object) const;
    void OnFocusChanged(QWidget* old, QWidget* now);

    std::string settingsFile_;
    TProfileCatalogue catalogue_;
    QLineEdit* edt1_;
    QToolButton* imgbtn1_;
    QPushButton* btnDefault_;
    // The list floats over the window, so it is a child of the window, not of this row of controls.
    QPointer<QFrame> frame_;
    QLabel* filterLabel_;
    TProfileListView* lst1_;
    int listHeight_ = 0;
    bool filled_ = false;
    bool writesSettings_ = true;
    bool opensBelow_ = false;
};

} // namespace kavlo::profiles
