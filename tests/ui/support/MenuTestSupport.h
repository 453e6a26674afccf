#pragma once

// Menu items chosen as the user does it, in a window's own menu bar: a click
// on the menu's title opens it, then a click on the item or Return on it
// chooses it, so Qt's own menu code is under the item's handler.

#include "ui/shell/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace menu_test {

enum class EChosenBy { kClick, kReturn };

inline void ChooseInTheOpenMenu(
    QWidget& window, const std::string& menuName, const char* itemName, EChosenBy by = EChosenBy::kClick)
{
    QMenuBar* bar = window.findChild<QMenuBar*>(QStringLiteral("mainMenu"));
    ASSERT_NE(bar, nullptr);
    QMenu* menu = FindTopMenu(bar, menuName);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint title = bar->mapTo(&window, bar->actionGeometry(menu->menuAction()).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible() && menu->windowHandle(); }, 2000));
    QAction* item = menu->findChild<QAction*>(QString::fromLatin1(itemName));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    if (by == EChosenBy::kReturn) {
        menu->setActiveAction(item);
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
    } else {
        QTest::mouseClick(
            menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    }
}

} // namespace menu_test
