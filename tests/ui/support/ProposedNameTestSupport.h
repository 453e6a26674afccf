#pragma once

// A new editor proposes a name the server chose: the window opens on the
// name field with that name selected, whether it came before the window
// showed or after, so what the user types replaces it.

#include "tests/fakeserver/FakeServer.h"
#include "tests/ui/support/UiTestApp.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace ui_test {

// `open` makes a new editor; `uniqueNameCommand` is the request whose answer
// proposes its name.
template <class TOpen>
void ExpectTypingReplacesTheProposedName(fakeserver::CFakeServer& server, const char* uniqueNameCommand, TOpen open)
{
    using namespace std::chrono_literals;
    const struct
    {
        const char* when;
        bool beforeShown;
    } cases[] = { { "before the window shows", true }, { "after the window shows", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        server.ScriptReplyOnce(uniqueNameCommand,
            c.beforeShown ? fakeserver::CFakeReply::String("Proposed")
                          : fakeserver::CFakeReply::String("Proposed").After(1500ms));
        auto* editor = open();
        if (c.beforeShown) {
            ASSERT_TRUE(app_test::RunUntil([&] { return !editor->isNaming(); }, 5s));
        }
        QWidget* window = editor->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(name, nullptr);
        ASSERT_EQ(name->objectName(), QStringLiteral("nameField"));
        ASSERT_TRUE(app_test::RunUntil([&] { return !editor->isNaming(); }, 5s));
        EXPECT_EQ(name->selectedText().toStdString(), "Proposed");
        QTest::keyClicks(name, QStringLiteral("Porch"));
        EXPECT_EQ(editor->nameStr().toStdString(), "Porch");
        editor->releaseAll();
    }
}

} // namespace ui_test
