#pragma once
#include "profiles/IUserMessages.h"

#include <string>

class QWidget;

namespace kavlo::ui {

// The caption of plain messages and of the program's own notices: the global object's title
// while one exists, the built-in title otherwise.
std::string ApplicationTitle();

// IUserMessages shown as modal message boxes over `parent` (or the active window).
class QtUserMessages : public IUserMessages {
public:
    explicit QtUserMessages(QWidget* parent = nullptr) : parent_(parent) {}

    void SetParent(QWidget* parent) { parent_ = parent; }

    // Caption: ApplicationTitle(); an OK button, no icon.
    void ShowMessage(const std::string& text) override;
    TMsgResult MessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                          TMsgIcon icon) override;
    void Beep() override;

private:
    QWidget* parent_;
};

} // namespace kavlo::ui
