#pragma once
#include "app/PreferenceRules.h"
#include "core/IniFile.h"

#include <QDialog>
#include <functional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace kavlo {

class IUserMessages;
class TfmDirectory;

// The preferences dialog: snapshot folder, size and format, JPEG quality, the worker priority,
// how many files convert at once and the update check. Every show reads the settings file; "Ok" writes every
// key, "Cancel" and Esc write nothing ("Brows" writes the folder it takes at once).
class TfrmPreference : public QDialog {
    Q_OBJECT
public:
    TfrmPreference(const std::string& settingsFile, IUserMessages& messages, QWidget* parent = nullptr);

    // How "Brows" asks for a folder: given the folder shown, the chosen folder or "" when
    // cancelled. By default the folder chooser, created on first use and kept.
    using FolderChooser = std::function<std::string(const std::string& current)>;
    void SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    // What the controls show now.
    TPreferenceValues Values() const;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnOpenClick();
    void btnBrowsClick();
    void btnOkClick();
    void btnCancelClick();
    void btnDefaultClick();

private:
    void BuildControls();
    void LayOut();
    void Connect();
    void ShowValues(const TPreferenceValues& v);
    void ApplyPairRule(QCheckBox* changed, QCheckBox* partner);
    void UpdateQualityEnabled();
    void ShowParallelJobs(int jobs);
    std::string ChooseFolder(const std::string& current);

    IniFile settings_;
    IUserMessages& messages_;
    FolderChooser chooser_;
    TfmDirectory* fmDirectory_ = nullptr;

    QGroupBox* gbSnapshot_;
    QLabel* lblSnapDir_;
    QLineEdit* edtSnapDir_;
    QPushButton* btnOpen_;
    QPushButton* btnBrows_;
    QLabel* lblSnapSize_;
    QCheckBox* ckSmallSize_;
    QCheckBox* ckFullSize_;
    QLabel* lblSnapFormat_;
    QCheckBox* ckBmp_;
    QCheckBox* ckJpg_;
    QLabel* lblQuality_;
    QSpinBox* spedQuality_;
    QSlider* trcQuality_;
    QLabel* lblQualityNote_;
    QGroupBox* rgPriority_;
    QButtonGroup* priorityButtons_;
    QRadioButton* rbPriority_[kPriorityCount];
    QLabel* lblParallelJobs_;
    QComboBox* cbParallelJobs_;
    QCheckBox* ckCheckUpdates_;
    QCheckBox* ckCutAtKeyFrame_;
    QPushButton* btnOk_;
    QPushButton* btnCancel_;
    QPushButton* btnDefault_;
};

} // namespace kavlo
