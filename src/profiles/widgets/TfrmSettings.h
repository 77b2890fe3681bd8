#pragma once
#include <QDialog>

#include "core/IniFile.h"
#include "profiles/IUserMessages.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kavlo {

namespace profiles {
class TProfilePicker;
}
class TParameterGroups;

// The profile settings dialog: a profile chooser and the parameter groups of its own. Nothing
// reaches the settings file while the user works in it; Ok checks every box and writes the
// chosen profile with all its values at once, Cancel (or Esc) leaves the file as it was.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    TfrmSettings(IniFile formatFile, IniFile settings, IUserMessages& messages, QWidget* parent = nullptr);

    // The profile being edited: its display name and code (as text).
    const QString& FormatName() const { return formatName_; }
    const QString& FormatCode() const { return formatCode_; }

    TParameterGroups* Groups() const { return groups_; }
    profiles::TProfilePicker* Picker() const { return picker_; }
    QLineEdit* ProfileBox() const;
    QToolButton* DropButton() const;
    QPushButton* OkButton() const { return btnOk_; }
    QPushButton* CancelButton() const { return btnCancel_; }
    QPushButton* DefaultButton() const { return btnDefault_; }

    // Reads the chosen profile and its values afresh; runs each time the dialog is shown.
    void FormShow();

public slots:
    void btnOkClick();
    void btnCancelClick();
    void btnDefaultClick();

signals:
    // Ok wrote the profile: the main window rebuilds its pick list and reloads its panel.
    void profileSaved(const QString& formatName, const QString& formatCode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lst1Pick(int code, const QString& name);
    void edt1Change();

    IniFile settings_;
    QString formatName_;
    QString formatCode_;
    QLabel* lblFormat_ = nullptr;
    profiles::TProfilePicker* picker_ = nullptr;
    TParameterGroups* groups_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

} // namespace kavlo
