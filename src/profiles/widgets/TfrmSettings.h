#pragma once
#include <QDialog>

#include "core/IniFile.h"
#include "profiles/IUserMessages.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kavlo {

class TParameterGroups;
class TSettingsPickList;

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
    QLineEdit* ProfileBox() const { return edt1_; }
    QToolButton* DropButton() const { return imgbtn1_; }
    TSettingsPickList* PickList() const { return lst1_; }
    QPushButton* OkButton() const { return btnOk_; }
    QPushButton* CancelButton() const { return btnCancel_; }
    QPushButton* DefaultButton() const { return btnDefault_; }

    // Reads the chosen profile and its values afresh; runs each time the dialog is shown.
    void FormShow();

public slots:
    void btnOkClick();
    void btnCancelClick();
    void btnDefaultClick();
    void imgbtn1Click();

signals:
    // Ok wrote the profile: the main window rebuilds its pick list and reloads its panel.
    void profileSaved(const QString& formatName, const QString& formatCode);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowList(bool show);
    void PlaceList();
    void lst1Pick(int row);
    void SetProfileBoxText(const QString& text);
    void edt1Change();

    IniFile settings_;
    QString formatName_;
    QString formatCode_;
    QLabel* lblFormat_ = nullptr;
    QLineEdit* edt1_ = nullptr;
    QToolButton* imgbtn1_ = nullptr;
    TSettingsPickList* lst1_ = nullptr;
    TParameterGroups* groups_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnOk_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
};

} // namespace kavlo
