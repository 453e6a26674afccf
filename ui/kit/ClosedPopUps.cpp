#include "ui/kit/ClosedPopUps.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

namespace {

// Its list is the active pop-up window. (Asking for its view would make a
// lazy pop-up's list.)
bool _IsOpen(const QComboBox* popUp)
{
    for (const QWidget* w = QApplication::activePopupWidget(); w; w = w->parentWidget())
        if (w == popUp)
            return true;
    return false;
}

// The keys with which Qt steps a closed combo box's choice. Ctrl with an
// arrow steps nothing (an editable one's completion takes it).
bool _StepsTheChoice(const QKeyEvent& key, bool editable)
{
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return !(key.modifiers() & Qt::ControlModifier);
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        return !editable;
    default:
        return false;
    }
}

// A printable key, with which Qt searches a closed combo box's items
// (Space and Select open it).
bool _SearchesTheItems(const QKeyEvent& key, bool editable)
{
    if (editable || key.key() == Qt::Key_Space || key.key() == Qt::Key_Select)
        return false;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint();
}

class CClosedPopUpRules : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a widget's events are read: those posted to plain objects
        // come from other threads, handed over under a lock that
        // ThreadSanitizer cannot see.
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            break;
        default:
            return false;
        }
        auto* stepper = qobject_cast<QAbstractSpinBox*>(watched);
        auto* popUp = qobject_cast<QComboBox*>(watched);
        if (!stepper && !popUp)
            return false;
        if (event->type() == QEvent::Polish) {
            // Qt focuses what the wheel turns over, before any filter sees
            // the turn: a field being typed in would end its editing.
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (stepper) {
            // A spin box steps its value on a wheel turn only while the user
            // works in it: one scrolled past (the page inspector's sizes)
            // would change what it holds.
            if (event->type() != QEvent::Wheel || stepper->hasFocus())
                return false;
            event->ignore();
            return true;
        }
        if (_IsOpen(popUp))
            return false;
        if (event->type() == QEvent::Wheel) {
            // Left untaken, the turn goes on to the parents.
            event->ignore();
            return true;
        }
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const bool search = _SearchesTheItems(key, popUp->isEditable());
        if (!search && !_StepsTheChoice(key, popUp->isEditable()))
            return false;
        popUp->showPopup();
        if (search && _IsOpen(popUp))
            popUp->view()->keyboardSearch(key.text());
        event->accept();
        return true;
    }
};

} // namespace

void InstallClosedPopUpRules(QApplication& application)
{
    application.installEventFilter(new CClosedPopUpRules(&application));
}
