/*
 * Walks a window's widget tree and gathers one line per layout fault. Check looks only at a
 * parent's direct children that are widgets, are not windows of their own and are visible relative
 * to that parent. It tests each one against the parent's rectangle, against its own minimum size
 * hint and against every later sibling. It then goes down into the child unless that control lays
 * out its own parts. LayoutFaults starts this walk at the window with an empty list.
 */
#include "gui/LayoutChecks.h"

#include <QWidget>

namespace kavlo::test {

namespace {

// Class name, with "#objectName" added when a name is set, e.g. "QPushButton#ok", so a fault line
// points at one control.
QString Name(const QWidget* w) {
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : cls + QLatin1Char('#') + w->objectName();
}

// Controls that arrange their own insides (scroll areas, spin boxes, sliders, combo boxes...)
// are checked as a whole, not part by part.
bool ArrangesItsOwnInsides(const QWidget* w) {
    for (const char* cls : {"QAbstractScrollArea", "QComboBox", "QAbstractSpinBox", "QAbstractSlider", "QTabBar",
                            "QLineEdit", "QAbstractButton", "QLabel", "QProgressBar", "QHeaderView"})
        if (w->inherits(cls))
            return true;
    return false;
}

void Check(QWidget* parent, QStringList& faults) {
    QList<QWidget*> shown;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Hidden children and separate windows are skipped, because their geometry says nothing
        // about how this parent's area is shared.
        if (w && !w->isWindow() && w->isVisibleTo(parent))
            shown << w;
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* w = shown[i];
        // geometry() is in the parent's coordinates, so it is compared with rect(), whose origin
        // is 0,0.
        if (!parent->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 is cut by its parent %2").arg(Name(w), Name(parent));
        const QSize need = w->minimumSizeHint();
        // An invalid hint means the control asks for no minimum; an Ignored horizontal policy opts
        // the control out of the squeeze check.
        if (need.isValid() && w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
            (w->width() < need.width() || w->height() < need.height()))
            faults << QStringLiteral("%1 is squeezed to %2x%3 below the %4x%5 it needs")
                          .arg(Name(w))
                          .arg(w->width())
                          .arg(w->height())
                          .arg(need.width())
                          .arg(need.height());
        // Starting at i + 1 tests each pair once, so an overlap is reported once.
        for (int j = i + 1; j < shown.size(); ++j)
            if (w->geometry().intersects(shown[j]->geometry()))
                faults << QStringLiteral("%1 overlaps %2").arg(Name(w), Name(shown[j]));
        if (!ArrangesItsOwnInsides(w))
            Check(w, faults);
    }
}

} // namespace

QStringList LayoutFaults(QWidget* window) {
    QStringList faults;
    Check(window, faults);
    return faults;
}

} // namespace kavlo::test
