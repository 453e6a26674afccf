#pragma once

// A pop-up (a combo box) used as the user uses it, through its window: a turn
// of the wheel with the pointer over it, and a choice made in its open list
// (opened by a click, then a click on the item, or the arrow keys to it and
// Return).

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace popup_test {

// Notches of the wheel (negative: towards the user, which scrolls down) with
// the pointer over the widget's centre. Delivered to its window as the window
// system delivers a turn, so Qt's own routing, its focus rule and its hand-on
// to the parents run.
inline void TurnWheelOver(QWidget* widget, int notches = -1)
{
    QWidget* window = widget->window();
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr) << "a wheel turns over a shown window";
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QWheelEvent turn(QPointF(at), QPointF(handle->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    QApplication::instance()->notify(handle, &turn);
}

enum class EChosenBy { kClick, kReturn };

inline const char* Named(EChosenBy by)
{
    return by == EChosenBy::kClick ? "a click in the open pop-up" : "Return in the open pop-up";
}

// Opens the pop-up with a click on it and chooses the item at the index.
inline void ChooseInOpenPopUp(QComboBox* popUp, int index, EChosenBy by)
{
    QWidget* window = popUp->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(
        window->windowHandle(), Qt::LeftButton, Qt::NoModifier, popUp->mapTo(window, popUp->rect().center()));
    QAbstractItemView* list = popUp->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->window()->windowHandle(); }, 2000));
    QWindow* shown = list->window()->windowHandle();
    if (by == EChosenBy::kReturn) {
        for (int step = 0; step <= popUp->count() && list->currentIndex().row() != index; ++step)
            QTest::keyClick(shown, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentIndex().row(), index);
        QTest::keyClick(shown, Qt::Key_Return);
    } else {
        // A release right after the pop-up opened is the opening click's own.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QModelIndex item = popUp->model()->index(index, popUp->modelColumn(), popUp->rootModelIndex());
        const int y = list->visualRect(item).center().y();
        ASSERT_TRUE(y >= 0 && y < list->viewport()->height()) << "in sight";
        const QPoint at = list->viewport()->mapTo(list->window(), QPoint(list->viewport()->width() / 2, y));
        QTest::mouseMove(shown, at);
        QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, at);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 2000)) << "the choice closes the pop-up";
}

} // namespace popup_test
