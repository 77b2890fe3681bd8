#pragma once
// Checks that a window's controls fit at the size it has: each shown control lies inside its
// parent, no two shown neighbours overlap, and none is squeezed below the size it needs to show
// its text. Each fault is one line naming the control, so a failing test says what to mend.
#include <QStringList>

class QWidget;

namespace kavlo::test {

QStringList LayoutFaults(QWidget* window);

} // namespace kavlo::test
