#include "ui/QtUserMessages.h"

#include "core/TGlobalObject.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>

namespace kavlo::ui {

namespace {

// Callers hand over texts that are already final; they still pass through the translator so
// that a catalogue can carry the fixed messages of the rule code, which has no tr() of its own.
QString Translated(const std::string& text) {
    return QCoreApplication::translate("kavlo::ui::QtUserMessages", text.c_str());
}

QMessageBox::Icon BoxIcon(TMsgIcon icon) {
    switch (icon) {
    case TMsgIcon::miInformation:
        return QMessageBox::Information;
    case TMsgIcon::miWarning:
        return QMessageBox::Warning;
    case TMsgIcon::miQuestion:
        return QMessageBox::Question;
    case TMsgIcon::miError:
        return QMessageBox::Critical;
    case TMsgIcon::miNone:
        break;
    }
    return QMessageBox::NoIcon;
}

QWidget* Owner(QWidget* parent) {
    return parent ? parent : QApplication::activeWindow();
}

} // namespace

std::string ApplicationTitle() {
    if (const TGlobalObject* g = GlobalObject(); g && !g->AppTitle().empty())
        return g->AppTitle();
    return kAppTitle;
}

void QtUserMessages::ShowMessage(const std::string& text) {
    MessageBox(text, ApplicationTitle(), TMsgButtons::mbOK, TMsgIcon::miNone);
}

TMsgResult QtUserMessages::MessageBox(const std::string& text, const std::string& caption,
                                      TMsgButtons buttons, TMsgIcon icon) {
    QMessageBox box(BoxIcon(icon), Translated(caption), Translated(text), QMessageBox::NoButton,
                    Owner(parent_));
    // File names, addresses and the libraries' reasons are worth copying into a report.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (buttons == TMsgButtons::mbYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Esc on a question means "No", never an answer the caller did not offer.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (buttons == TMsgButtons::mbYesNo)
        return answer == QMessageBox::Yes ? TMsgResult::mrYes : TMsgResult::mrNo;
    return TMsgResult::mrOk;
}

void QtUserMessages::Beep() {
    QApplication::beep();
}

} // namespace kavlo::ui
