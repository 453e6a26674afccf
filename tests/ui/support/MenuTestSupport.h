#pragma once

// Menu items chosen as the user does it, in a window's own menu bar: a click
// on the menu's title opens it, then a click on the item, or Return on it
// (made active, or reached with the arrow keys) chooses it, so Qt's own menu
// code is under the item's handler.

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

enum class EChosenBy { kClick, kReturn, kArrowKeys };

// The menu of the window's bar, opened by a click on its title; null (a
// failure) when it does not open.
inline QMenu* OpenTheMenu(QWidget& window, const std::string& menuName)
{
    QMenuBar* bar = window.findChild<QMenuBar*>(QStringLiteral("mainMenu"));
    QMenu* menu = FindTopMenu(bar, menuName);
    if (!menu || !QTest::qWaitForWindowExposed(&window)) {
        ADD_FAILURE() << "no menu " << menuName << " in a shown bar";
        return nullptr;
    }
    const QPoint title = bar->mapTo(&window, bar->actionGeometry(menu->menuAction()).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, title);
    if (!QTest::qWaitFor([&] { return menu->isVisible() && menu->windowHandle(); }, 2000)) {
        ADD_FAILURE() << "the menu " << menuName << " did not open";
        return nullptr;
    }
    return menu;
}

// Chooses the item of the open menu.
inline void ChooseInMenu(QMenu& menu, const char* itemName, EChosenBy by = EChosenBy::kClick)
{
    QAction* item = menu.findChild<QAction*>(QString::fromLatin1(itemName));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled()) << itemName;
    switch (by) {
    case EChosenBy::kReturn:
        menu.setActiveAction(item);
        QTest::keyClick(menu.windowHandle(), Qt::Key_Return);
        break;
    case EChosenBy::kArrowKeys:
        for (int i = 0; i <= menu.actions().size() && menu.activeAction() != item; ++i)
            QTest::keyClick(menu.windowHandle(), Qt::Key_Down);
        ASSERT_EQ(menu.activeAction(), item) << itemName;
        QTest::keyClick(menu.windowHandle(), Qt::Key_Return);
        break;
    case EChosenBy::kClick:
        QTest::mouseClick(
            menu.windowHandle(), Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(item).center());
        break;
    }
}

inline void ChooseInTheOpenMenu(
    QWidget& window, const std::string& menuName, const char* itemName, EChosenBy by = EChosenBy::kClick)
{
    QMenu* menu = OpenTheMenu(window, menuName);
    ASSERT_NE(menu, nullptr);
    ChooseInMenu(*menu, itemName, by);
}

} // namespace menu_test
