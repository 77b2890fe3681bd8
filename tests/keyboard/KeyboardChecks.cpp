/*
 * Runs keyboard and screen-reader checks over a live Qt window and returns one text line per
 * problem found. KeyboardFaults runs the name, mnemonic and Tab-order checks on the window, then
 * turns each tab widget to every page, reruns them and merges the lines without repeats.
 * TabOrderFaults follows the focus ring, keeps the controls TabReachable accepts, starts the ring
 * at the control that reads first, and compares each neighbour pair with ReadsBefore. ReadsBefore
 * walks down the innermost layout the two controls share. MissingMnemonics collects Alt keys from
 * buttons, buddy labels, tab titles and menu bar titles in one map and reports any key listed
 * twice. EscEnterFaults presses keys on a shown dialog and reads its result.
 */
#include "keyboard/KeyboardChecks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace kavlo::test {
namespace {

// Uses the class name of the top-level window, not its objectName, so every fault line from one
// window starts with the same prefix.
QString WindowName(const QWidget* w) {
    const QWidget* window = w->window();
    return QString::fromLatin1(window->metaObject()->className());
}

// Parts Qt builds inside a control (a spin box's editor, a combo box's list) are reached through
// the control itself.
bool InsideCompound(const QWidget* w, const QWidget* window) {
    // Stops before `window`, so a control placed directly in the window returns false at once. The
    // editor inside a QSpinBox, for example, returns true.
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    return false;
}

bool Shown(const QWidget* w, const QWidget* window) {
    // The window itself always counts as shown. isVisibleTo is true when `w` would be visible once
    // `window` is, so a hidden window can still be checked.
    return w == window || w->isVisibleTo(const_cast<QWidget*>(window));
}

QList<QWidget*> FocusableControls(QWidget* window) {
    QList<QWidget*> out;
    // findChildren is recursive. Child windows, hidden widgets, widgets without Tab focus and
    // widgets that forward focus to a proxy are dropped. Disabled controls are kept, unlike in
    // TabReachable, so they still need a name.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !Shown(w, window) || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        if (InsideCompound(w, window))
            continue;
        out << w;
    }
    return out;
}

QString AccessibleName(QWidget* w) {
    // A missing interface, or a name of only spaces, gives an empty string and so counts as no
    // name.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// The letter Alt presses for a text with "&", or an empty sequence.
QKeySequence Mnemonic(const QString& text) {
    // Qt turns "Bo&ttom too" into Alt+T; "&&" is a literal ampersand and yields no key.
    return QKeySequence::mnemonic(text);
}

QString Plain(QString text) {
    // Removes every '&', including a doubled one, so "&Open" and "Open" compare equal when
    // captions are matched against actions.
    return text.remove(QLatin1Char('&')).trimmed();
}

// A key that presses the button without a mnemonic: its own shortcut, its action's, Enter for a
// dialog's default button, or the shortcut of a command of the window with the same caption
// (a second button for a menu command).
bool HasShortcut(const QAbstractButton* b) {
    // Checks run in this order. A tool button with a default action is judged by that action's
    // shortcut alone and never falls through to the caption match. The caption match scans every
    // QAction under the window, whatever its visibility.
    if (!b->shortcut().isEmpty())
        return true;
    if (auto* tool = qobject_cast<const QToolButton*>(b); tool && tool->defaultAction())
        return !tool->defaultAction()->shortcut().isEmpty();
    if (auto* push = qobject_cast<const QPushButton*>(b);
        push && push->isDefault() && qobject_cast<const QDialog*>(b->window()))
        return true;
    if (!Plain(b->text()).isEmpty())
        for (const QAction* a : b->window()->findChildren<QAction*>())
            if (!a->shortcut().isEmpty() && Plain(a->text()) == Plain(b->text()))
                return true;
    return false;
}

// The child of `ancestor` that holds `w` (or `w` itself when it is that child).
const QWidget* ChildHolding(const QWidget* ancestor, const QWidget* w) {
    const QWidget* c = w;
    // Climbs until the parent is `ancestor`. If `ancestor` is not above `w`, this ends at the top
    // widget, which is why callers pass the result of CommonAncestor.
    while (c->parentWidget() && c->parentWidget() != ancestor)
        c = c->parentWidget();
    return c;
}

const QWidget* CommonAncestor(const QWidget* a, const QWidget* b) {
    // Qt's isAncestorOf stops at window boundaries, so widgets in different windows give null.
    for (const QWidget* p = a; p; p = p->parentWidget())
        if (p == b || p->isAncestorOf(b))
            return p;
    return nullptr;
}

// Example: a bottom edge at 30 and a top edge at 29 give 30 <= 31, so the first box still reads as
// the row above.
constexpr int kSlack = 2; // layouts let neighbouring rows touch

// Above first; among boxes that share a row, left first.
bool BoxReadsBefore(const QRect& ra, const QRect& rb) {
    // When the vertical ranges overlap by more than kSlack, the boxes share a row. Then the left
    // edge decides, and the upper box wins on a tie. Equal rectangles read before neither way.
    if (ra.bottom() <= rb.top() + kSlack)
        return true;
    if (rb.bottom() <= ra.top() + kSlack)
        return false;
    if (ra.left() != rb.left())
        return ra.left() < rb.left();
    return ra.top() < rb.top();
}

bool LayoutHolds(QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Descends into nested layouts but not into child widgets. Callers pass the direct child
        // of the common ancestor, which sits as an item somewhere in that ancestor's layout tree.
        if (item->widget() == w || (item->layout() && LayoutHolds(item->layout(), w)))
            return true;
    }
    return false;
}

// Returns the top-level item index, even when `w` sits deep in a nested layout. It returns -1 when
// `w` was placed without this layout.
int IndexHolding(QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || (item->layout() && LayoutHolds(item->layout(), w)))
            return i;
    }
    return -1;
}

// True when `a` reads before `b`. The two are compared as the parts that hold them in the
// innermost layout both share, so a column of a row reads to its end before the next column:
// a row reads left to right, a column top to bottom, a grid by rows.
bool ReadsBefore(const QWidget* a, const QWidget* b) {
    const QWidget* common = CommonAncestor(a, b);
    if (!common)
        return false;
    if (common == a)
        return true; // a box that takes focus itself comes before what it holds
    if (common == b)
        return false;
    const QWidget* ca = ChildHolding(common, a);
    const QWidget* cb = ChildHolding(common, b);
    QLayout* layout = common->layout();
    // Equal indices can only mean a shared nested layout, because ca and cb are different
    // children. The loop then descends into it. Example: a QHBoxLayout of two QVBoxLayouts puts a
    // left-column edit at index 0 and a right-column tab widget at index 1, so the edit reads
    // first however low its column runs.
    while (layout) {
        const int ia = IndexHolding(layout, ca);
        const int ib = IndexHolding(layout, cb);
        // Either child is outside this layout, so the loop falls back to the widget geometries
        // below, which are both in the common ancestor's coordinates.
        if (ia < 0 || ib < 0)
            break;
        if (ia == ib) {
            layout = layout->itemAt(ia)->layout();
            continue;
        }
        // A box layout decides by item order, flipped for right-to-left and bottom-to-top boxes.
        // Grids and other layouts compare the cells' geometry instead.
        if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
            const bool reversed =
                box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop;
            return reversed ? ib < ia : ia < ib;
        }
        return BoxReadsBefore(layout->itemAt(ia)->geometry(), layout->itemAt(ib)->geometry());
    }
    return BoxReadsBefore(ca->geometry(), cb->geometry());
}

// Controls that keep Tab for themselves, so a keyboard user cannot leave them.
QString TabTrap(const QWidget* w) {
    // Read-only text edits let Tab move focus, so only editable ones count as traps.
    if (auto* edit = qobject_cast<const QTextEdit*>(w);
        edit && !edit->isReadOnly() && !edit->tabChangesFocus())
        return QStringLiteral("types a tab instead of moving on (setTabChangesFocus)");
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w);
        edit && !edit->isReadOnly() && !edit->tabChangesFocus())
        return QStringLiteral("types a tab instead of moving on (setTabChangesFocus)");
    if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->tabKeyNavigation())
        return QStringLiteral("moves between cells on Tab instead of leaving (tabKeyNavigation)");
    return {};
}

void AddUnique(QStringList& to, const QStringList& from) {
    // Keeps the first occurrence and its order. Rechecking each tab page repeats every fault found
    // outside the tab widget.
    for (const QString& s : from)
        if (!to.contains(s))
            to << s;
}

} // namespace

QString ControlName(const QWidget* w) {
    // Example: "QDialog/QLineEdit#nameless", or "QDialog/QPushButton \"&Bottom\"". The caption
    // keeps its '&' so the mnemonic shows in the line.
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(b->text());
    if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(l->text());
    return WindowName(w) + QLatin1Char('/') + name;
}

bool TabReachable(const QWidget* w, const QWidget* window) {
    // Stricter than FocusableControls: `w` must also be enabled, must not be the window itself,
    // and must lie inside `window`, because the focus ring can pass through widgets that are not
    // in it.
    return w != window && !w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
           w->isEnabled() && Shown(w, window) && window->isAncestorOf(w);
}

QStringList MissingAccessibleNames(QWidget* window) {
    QStringList faults;
    for (QWidget* w : FocusableControls(window))
        if (AccessibleName(w).isEmpty())
            faults << ControlName(w) + QStringLiteral(": no accessible name");
    return faults;
}

QStringList MissingMnemonics(QWidget* window) {
    QStringList faults;
    // Keyed by the text form of the key, such as "Alt+T". QMap iterates in key order, so duplicate
    // lines come out sorted.
    QMap<QString, QStringList> users; // key -> the controls using it
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        // Buttons in child windows, hidden ones and parts of spin or combo boxes are left out.
        // Focus proxies are also left out, because the control behind them is what takes the key.
        if (b->window() != window || !Shown(b, window) || InsideCompound(b, window) || b->focusProxy())
            continue;
        if (!(b->focusPolicy() & Qt::TabFocus) && b->text().isEmpty() && !HasShortcut(b))
            continue; // a part of another control (a tab bar's scroll arrow), not a button of its own
        const QKeySequence key = Mnemonic(b->text());
        // Either a mnemonic or a shortcut is enough. Only mnemonics go into the map, since
        // shortcuts are not compared.
        if (key.isEmpty() && !HasShortcut(b))
            faults << ControlName(b) + QStringLiteral(": no mnemonic (&) and no shortcut");
        if (!key.isEmpty())
            users[key.toString()] << ControlName(b);
    }
    for (QLabel* l : window->findChildren<QLabel*>()) {
        // Only a label with a buddy is counted, because Qt moves focus to the buddy on the label's
        // Alt key.
        if (l->window() != window || !Shown(l, window) || !l->buddy())
            continue;
        const QKeySequence key = Mnemonic(l->text());
        if (!key.isEmpty())
            users[key.toString()] << ControlName(l);
    }
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (bar->window() != window || !Shown(bar, window))
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QKeySequence key = Mnemonic(bar->tabText(i));
            // All titles of a tab bar are on screen at once, so every visible tab counts,
            // whichever page is current.
            if (bar->isTabVisible(i) && !key.isEmpty())
                users[key.toString()] << WindowName(bar) + QStringLiteral("/tab \"%1\"").arg(bar->tabText(i));
        }
    }
    for (QMenuBar* bar : window->findChildren<QMenuBar*>()) {
        // Menu bars are not filtered by Shown; every visible top-level menu title joins the map.
        if (bar->window() != window)
            continue;
        for (QAction* a : bar->actions()) {
            const QKeySequence key = Mnemonic(a->text());
            if (a->isVisible() && !key.isEmpty())
                users[key.toString()] << WindowName(bar) + QStringLiteral("/menu \"%1\"").arg(a->text());
        }
    }
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        if (it.value().size() > 1)
            faults << QStringLiteral("%1 is used by %2").arg(it.key(), it.value().join(QStringLiteral(", ")));
    return faults;
}

QStringList TabOrderFaults(QWidget* window) {
    QStringList faults;
    QList<QWidget*> chain;
    QSet<QWidget*> seen;
    // The ring should lead back to `window`. `seen` ends a ring that closes without reaching it,
    // which would otherwise loop forever. A null link also ends the walk.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (seen.contains(w)) {
            faults << WindowName(window) + QStringLiteral(": the Tab chain loops without returning");
            break;
        }
        seen.insert(w);
        if (TabReachable(w, window))
            chain << w;
    }
    // Traps are reported before the size check below, so a window with one trapping control still
    // reports it.
    for (QWidget* w : chain)
        if (const QString trap = TabTrap(w); !trap.isEmpty())
            faults << ControlName(w) + QStringLiteral(": ") + trap;
    if (chain.size() < 2)
        return faults;
    // The chain is a ring; read it from the control that comes first on the screen.
    qsizetype first = 0;
    // Keeps the earliest control found so far; ties stay with the lower index.
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (ReadsBefore(chain[i], chain[first]))
            first = i;
    // After the rotation the wrap from the last control back to the first is the expected one and
    // is not compared.
    std::rotate(chain.begin(), chain.begin() + first, chain.end());
    bool wrong = false;
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (!ReadsBefore(chain[i - 1], chain[i])) {
            wrong = true;
            faults << QStringLiteral("%1: Tab goes on to %2, which comes before it on the screen")
                          .arg(ControlName(chain[i - 1]), ControlName(chain[i]));
        }
    if (wrong) {
        QStringList names;
        for (const QWidget* w : chain)
            names << ControlName(w).section(QLatin1Char('/'), 1);
        faults << WindowName(window) + QStringLiteral(": the whole Tab chain: ") +
                      names.join(QStringLiteral(", "));
    }
    return faults;
}

QStringList KeyboardFaults(QWidget* window) {
    QStringList faults;
    auto checkAll = [&] {
        AddUnique(faults, MissingAccessibleNames(window));
        AddUnique(faults, MissingMnemonics(window));
        AddUnique(faults, TabOrderFaults(window));
    };
    checkAll();
    // Pages must be current to be shown, and Shown, Tab reachability and geometry all depend on
    // that. Each tab widget is swept on its own while the others stay on their current page, and
    // the page is restored afterwards.
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (tabs->window() != window)
            continue;
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            checkAll();
        }
        tabs->setCurrentIndex(was);
    }
    return faults;
}

QStringList EscEnterFaults(QDialog* dialog) {
    QStringList faults;
    const QString name = WindowName(dialog);
    // Shows and activates the dialog and drains events so focus settles. The key goes to the focus
    // widget, as a real keypress would, or to the dialog when nothing has focus.
    auto press = [dialog](Qt::Key key) {
        dialog->show();
        QApplication::setActiveWindow(dialog);
        QApplication::processEvents();
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, key);
        QApplication::processEvents();
    };
    // -1 is neither Rejected nor Accepted, so a result left over from an earlier run cannot pass
    // the check.
    dialog->setResult(-1);
    press(Qt::Key_Escape);
    // The dialog must both close and report Rejected. Hiding without a result fails too.
    if (dialog->isVisible() || dialog->result() != QDialog::Rejected)
        faults << name + QStringLiteral(": Esc does not cancel the dialog");
    dialog->hide();

    QPushButton* byDefault = nullptr;
    // Any shown default button is enough; only its presence is reported.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->window() == dialog && b->isDefault() && Shown(b, dialog))
            byDefault = b;
    if (!byDefault)
        faults << name + QStringLiteral(": no default button for Enter");
    dialog->setResult(-1);
    press(Qt::Key_Return);
    // The focus widget is named because the Return key went to it, and it may have kept the key.
    if (dialog->isVisible() || dialog->result() != QDialog::Accepted)
        faults << name + QStringLiteral(": Enter does not accept the dialog (focus on %1)")
                             .arg(dialog->focusWidget() ? ControlName(dialog->focusWidget())
                                                        : QStringLiteral("none"));
    // Leaves the dialog hidden whatever happened, as the header promises.
    dialog->hide();
    return faults;
}

} // namespace kavlo::test
