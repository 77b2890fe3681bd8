#pragma once
#include <QWidget>

#include <array>
#include <set>

#include "core/IniFile.h"
#include "profiles/IUserMessages.h"
#include "profiles/TParameterPanel.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace kavlo {

// The "Video Options" and "Audio Options" groups: ten drop-down boxes over TParameterPanel. The
// main window uses the write-at-once policy (every choice reaches the settings file as it is
// made); the profile settings dialog embeds the same groups with the write-on-Ok policy.
//
// Typed keys pass the panel's filters before they reach a box; a box is checked when the focus
// moves from it to another control of the window (not when the window loses activation), and a
// refused value takes the focus back to its box.
class TParameterGroups : public QWidget {
    Q_OBJECT
public:
    TParameterGroups(IniFile formatFile, IniFile settings, IUserMessages& messages,
                     TWritePolicy policy = TWritePolicy::wpImmediate, QWidget* parent = nullptr);

    QComboBox* Box(TPanelBox box) const { return boxes_[static_cast<size_t>(box)]; }
    QLabel* Label(TPanelBox box) const { return labels_[static_cast<size_t>(box)]; }
    QGroupBox* VideoGroup() const { return videoGroup_; }
    QGroupBox* AudioGroup() const { return audioGroup_; }
    QPushButton* DefaultButton() const { return btnDefault_; }
    QPushButton* SettingsButton() const { return btnSettings_; }
    const TParameterPanel& Panel() const { return panel_; }

    // The row with "Default" and the settings command; hosts that offer both elsewhere hide it.
    void SetCommandsVisible(bool visible);

    // The settings dialog opening on a profile (a stored typed value shows its text).
    void ShowProfile(const QString& formatCode);
    // The frame size check of leaving its box, run now: Start calls it before building the
    // batch. False when the size was refused or corrected (the box has the focus back).
    bool cmbVideoSizeExit();
    // Checks a leave still owes are dropped: the caller checks every box itself (Ok).
    void DropPendingChecks() { pending_.clear(); }
    // The dialog's Ok: the pending checks are dropped and the panel checks and writes all.
    bool btnOkClick(const std::string& formatName);

public slots:
    // The profile changed: every box is reloaded for the code.
    void LoadProfile(const QString& formatCode);
    void btnDefaultClick();

signals:
    void settingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildBoxes();
    QGroupBox* BuildGroup(const QString& title, const TPanelBox* boxes, const QString* captions, int count);
    int BoxOf(QObject* watched) const;
    bool FilterKey(TPanelBox box, QKeyEvent* key);
    void FocusLeft(TPanelBox box);
    void RunPendingChecks();
    void GiveFocusBack(TPanelBox box);
    void Refresh();
    void RefreshBox(TPanelBox box);

    TParameterPanel panel_;
    std::array<QComboBox*, kPanelBoxCount> boxes_{};
    std::array<QLabel*, kPanelBoxCount> labels_{};
    QGroupBox* videoGroup_ = nullptr;
    QGroupBox* audioGroup_ = nullptr;
    QWidget* commands_ = nullptr;
    QPushButton* btnDefault_ = nullptr;
    QPushButton* btnSettings_ = nullptr;
    std::set<int> pending_;
    bool refocusing_ = false;
};

} // namespace kavlo
