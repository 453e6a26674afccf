#pragma once

// What the window tests share: the controls of a window that a screen reader
// cannot name or the keyboard cannot reach, the order Tab visits them in, and
// the deletion of released controllers.

#include "ui/kit/WindowController.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <string>
#include <vector>

namespace kit_test {

inline bool IsControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QPlainTextEdit*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w);
}

// The name a screen reader gives the control: its accessible name, its own
// title, or the text of the label that names it (its buddy).
inline QString SpokenName(const QWidget* control, const QWidget* root)
{
    if (!control->accessibleName().isEmpty())
        return control->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control);
        button && !button->text().isEmpty())
        return button->text();
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->buddy() == control && !label->text().isEmpty())
            return label->text();
    return QString();
}

// "objectName: why" for each control of the window without a spoken name
// or out of the keyboard's reach.
inline std::vector<std::string> InaccessibleControls(const QWidget* root)
{
    std::vector<std::string> faults;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Parts of another control (a spin box's field, a pop-up's list) are
        // named by that control.
        if (!IsControl(w) || w->window() != root->window()
            || (w->parentWidget() && IsControl(w->parentWidget())))
            continue;
        // Qt's own parts (a scroll area's bars, a menu bar's overflow button)
        // are reached by the keys of the control that owns them.
        const auto qtPart = [](const QWidget* widget) {
            return widget && widget->objectName().startsWith(QStringLiteral("qt_"));
        };
        if (qtPart(w) || qtPart(w->parentWidget()))
            continue;
        const std::string name
            = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
        if (SpokenName(w, root).isEmpty())
            faults.push_back(name + ": no accessible name");
        if (!(w->focusPolicy() & Qt::TabFocus))
            faults.push_back(name + ": not reachable by keyboard");
    }
    return faults;
}

// The object names Tab visits from the focused control until it comes back
// to it (at most 200).
inline std::vector<QString> TabWalk()
{
    std::vector<QString> visited;
    QWidget* start = QApplication::focusWidget();
    for (QWidget* at = start; at && visited.size() < 200; at = QApplication::focusWidget()) {
        visited.push_back(at->objectName());
        QTest::keyClick(at, Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            break;
    }
    return visited;
}

} // namespace kit_test
