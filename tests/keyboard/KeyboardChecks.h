#pragma once
// Checks that a window can be used from the keyboard and by a screen reader. Each check returns
// one line per fault naming the window, the control (objectName or class) and what is missing,
// so a failing test says exactly what to mend.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace kavlo::test {

// "TfrmCrop/QSpinBox#spnLeft": how a fault names a control.
QString ControlName(const QWidget* w);

// The controls Tab can reach: focus by Tab, shown, enabled and not handing focus to another.
bool TabReachable(const QWidget* w, const QWidget* window);

// Every shown control that takes keyboard focus has a name a screen reader reads out.
QStringList MissingAccessibleNames(QWidget* window);

// Every shown button, check box and radio button has a mnemonic (&) or a shortcut, and no two mnemonics on
// what is shown at once (the window, one page of each tab widget) use the same letter. Menu bar titles count.
QStringList MissingMnemonics(QWidget* window);

// The Tab chain visits the reachable controls in reading order: top to bottom, left to right
// within a row, compared inside the closest box both controls share. Tab widgets are checked
// page by page.
QStringList TabOrderFaults(QWidget* window);

// The three checks above for every page of every tab widget in the window.
QStringList KeyboardFaults(QWidget* window);

// Esc closes the dialog as rejected; Enter closes it as accepted through its default button.
// The dialog is shown for the check and left hidden.
QStringList EscEnterFaults(QDialog* dialog);

} // namespace kavlo::test
