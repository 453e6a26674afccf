// The Edit menu acts on what has the keyboard, in every window with the bar:
// a field's or a text editor's text, a list pane's, the devices pane's or the
// Variable List's selection, the page editor's elements. Each case puts the
// focus as the user does, opens Edit with a click on the bar, reads which
// items are enabled and chooses one in the open menu.

#include "foundation/XmlText.h"
#include "tests/ui/support/ListPaneTestSupport.h"
#include "tests/ui/support/MenuTestSupport.h"
#include "ui/browser/VariablesOutline.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"
#include "ui/shell/DependencyDialog.h"
#include "ui/shell/LogView.h"
#include "ui/shell/LogWindow.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/VariableWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using namespace pane_test;
using app_test::RunUntil;
using menu_test::EChosenBy;
using A = EMenuAction;

// Static initialisation registers this before main runs the tests, and googletest takes ownership
// of the environment.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The trigger and the page are created by LaunchWith in SetUp. The other two ids have to match the
// rows named Porch Light and isDaytime that the cases click.
constexpr std::uint64_t kPorchMotion = 4001;
constexpr std::uint64_t kPorchLight = 1002;
constexpr std::uint64_t kIsDaytime = 2001;
constexpr std::uint64_t kHallPage = 7001;

// The items whose state each case compares. The sets of expected items are checked against these
// alone, so an item missing here would go unnoticed whether enabled or not.
const A kEditItems[] = { A::doCutMenu, A::doCopyMenu, A::doPasteMenu, A::doDeleteMenu, A::doDuplicateMenu,
    A::doSelectAllMenu };

// A dependency reply with all six lists empty: nothing depends on the element to be deleted.
const char kNoDependants[] = "<Data type=\"dict\"><devices type=\"vector\"/><triggers type=\"vector\"/>"
                             "<schedules type=\"vector\"/><actionGroups type=\"vector\"/>"
                             "<controlPages type=\"vector\"/><variables type=\"vector\"/></Data>";

// The body of a duplicate request, with an empty new name and the copy to be selected.
// Duplicated(1, 1002) gives ElemType 1 and ID 1002. The cases compare whole packets, so the order
// of the tags matters.
std::string Duplicated(int elemType, std::uint64_t id)
{
    return "<ElemType type=\"integer\">" + std::to_string(elemType) + "</ElemType><ID type=\"integer\">"
        + std::to_string(id)
        + "</ID><NewName type=\"string\"></NewName><SelectElem type=\"bool\">true</SelectElem>";
}

// Searches depth first in column 0 and returns the first match, a parent before its children. An
// invalid index means that no row has the text.
QModelIndex FindRow(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == text)
            return index;
        if (const QModelIndex inner = FindRow(model, text, index); inner.isValid())
            return inner;
    }
    return {};
}

// Turns actions into the names the menu's QActions are found by, so that a failed comparison
// prints names instead of enum values.
std::set<std::string> Names(const std::set<A>& items)
{
    std::set<std::string> names;
    for (A item : items)
        names.insert(MenuActionName(item));
    return names;
}

// Launches the client against the test server and gives the cases their steps: helpers that bring
// a window to the front, click and type in it, and Sent to read what reached the server. The page
// editor is made on first use and then shared by the later cases.
class EditMenuTest : public PaneAppTest
{
protected:
    void SetUp() override
    {
        PaneAppTest::SetUp();
        LaunchWith({ { kPorchMotion, "Porch Motion" }, { 4002, "Rain Started" } }, { { kHallPage, "Hall" } });
        // The helpers below use Main() without checking it, so no test may start before the main
        // window exists.
        ASSERT_TRUE(RunUntil([&] { return Main() != nullptr; }));
    }
    void TearDown() override
    {
        // An editor still open is cancelled and the released controllers are flushed while the
        // application is still up; the base class takes that down last.
        if (mPage && !mPage->IsReleased())
            mPage->cancelHit();
        FlushReleasedControllers();
        PaneAppTest::TearDown();
    }

    MainWindowController* Main()
    {
        // dynamic_cast passes a null window through as null, so this can be polled while the
        // client is still starting.
        auto* owner = dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow());
        return owner ? owner->GetController() : nullptr;
    }

    // The window in front with the keyboard; the focus as a click puts it.
    static QWidget* Front(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        // The focus checks and key clicks that follow need the window to be active, and activation
        // may arrive later. EXPECT is used since an ASSERT cannot stand in a function that returns
        // a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window;
    }
    static void Click(QWidget& window, QWidget& widget, const QPoint& at)
    {
        // The click goes to the top-level window, so Qt itself finds the widget under the point
        // and moves the focus. The point is given in the widget's coordinates and has to be mapped
        // to the window's first.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, widget.mapTo(&window, at));
    }
    static void ClickIn(QWidget& window, QWidget& field)
    {
        Click(window, field, field.rect().center());
        EXPECT_EQ(QApplication::focusWidget(), &field);
    }
    static void Type(QWidget& window, const char* text)
    {
        // Sends one key per byte, so the text has to be plain ASCII.
        for (const char* c = text; *c; ++c)
            QTest::keyClick(window.windowHandle(), *c);
    }
    static void Keys(QWidget& window, const QKeySequence& keys)
    {
        QTest::keySequence(window.windowHandle(), keys);
    }
    static void ClickRow(QWidget& window, QAbstractItemView& view, const char* text)
    {
        const QModelIndex index = FindRow(*view.model(), QString::fromUtf8(text));
        // An ASSERT leaves this helper alone, not the test; the case loop looks at HasFatalFailure
        // after the focus step for that reason.
        ASSERT_TRUE(index.isValid()) << text;
        // A row scrolled out of sight has its rectangle outside the viewport, where a click would
        // miss it.
        view.scrollTo(index);
        Click(window, *view.viewport(), view.visualRect(index).center());
        EXPECT_EQ(QApplication::focusWidget(), &view);
    }

    // The main window with the pane of the index in front.
    QWidget* MainWithPane(int index)
    {
        Main()->setSelViewIndex(index);
        return Front(Main()->window());
    }
    QLineEdit* TriggerSearch()
    {
        return Main()->pane(1).view->findChild<QLineEdit*>(QStringLiteral("searchField"));
    }
    VarWindowController& Variables()
    {
        return *dynamic_cast<CVarWindowQt*>(app->GetEdge()->GetVarWindow())->controller();
    }
    PageEditorController& Page()
    {
        // Cases that use the page editor see what earlier ones left: the description stays cut,
        // for instance. The name must therefore not be changed by a case that runs before the one
        // reading Hall from it.
        if (!mPage) {
            mPage = new PageEditorController(kHallPage);
            mPage->SetSelfOwned();
            mPage->showWindow();
        }
        return *mPage;
    }
    // A field of the page editor's inspector, its tab in front.
    template <class TField> TField* PageField(const char* name)
    {
        auto* field = Page().window()->findChild<TField*>(QString::fromLatin1(name));
        auto* tabs = Page().window()->findChild<QTabWidget*>(QStringLiteral("controlsTabView"));
        // Looks for the tab page that contains the field and selects it, as a field on a hidden
        // tab cannot be clicked. Without a field or a tab view the loop does nothing, and a
        // missing field is returned as null.
        for (int i = 0; field && tabs && i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(field))
                tabs->setCurrentIndex(i);
        return field;
    }

    // The Search field of the Triggers pane, "Porch" typed into it and all selected by its own keys.
    QWidget* SearchTypedAndAllSelected()
    {
        QWidget* window = MainWithPane(1);
        // The pane's field keeps its text between cases; the first one leaves PorchPorch in it.
        TriggerSearch()->clear();
        ClickIn(*window, *TriggerSearch());
        Type(*window, "Porch");
        Keys(*window, QKeySequence::SelectAll);
        EXPECT_EQ(TriggerSearch()->selectedText(), QStringLiteral("Porch"));
        return window;
    }

    std::string Sent(const char* name, std::size_t mark)
    {
        // mark is the packet count taken before the action, so an earlier packet of the same name
        // is not taken for this one. If none comes within five seconds the result is empty and the
        // caller's comparison fails.
        const auto packet = server->WaitForPacket(name, 5s, mark);
        return packet ? packet->bytes : std::string();
    }

    // Becomes null by itself when the self-owned controller is deleted, so Page and TearDown can
    // test it safely.
    QPointer<PageEditorController> mPage;
};

TEST_F(EditMenuTest, TheEditMenuActsOnWhatHasTheKeyboard)
{
    using Items = std::set<A>;
    // Paste belongs to this set because the cases that use it put Hall on the clipboard; the next
    // set is the same selection with an empty clipboard.
    const Items text { A::doCutMenu, A::doCopyMenu, A::doPasteMenu, A::doDeleteMenu, A::doSelectAllMenu };
    const Items selectedText { A::doCutMenu, A::doCopyMenu, A::doDeleteMenu, A::doSelectAllMenu };
    Items withDuplicate = selectedText;
    withDuplicate.insert(A::doDuplicateMenu);
    const Items elements { A::doDuplicateMenu, A::doDeleteMenu };
    // Shared by the cases. A focus step sets it last, after its own clicks, so that what follows
    // in the packet list comes from the menu choice.
    std::size_t mark = 0;
    struct SCase
    {
        const char* target;
        std::function<QWidget*()> focus; // answers the window in front
        // Put on the clipboard before the focus step; an empty text is what leaves Paste disabled.
        const char* clipboard;
        // The exact set: an item enabled without being listed here fails the case too.
        Items enabled;
        A chosen;
        EChosenBy by;
        // Runs once the menu has closed, and is skipped when the chosen item was not enabled.
        std::function<void()> check;
    };
    const SCase cases[] = {
        { "a search field with typed text, all selected", [&] { return SearchTypedAndAllSelected(); }, "Hall",
            text, A::doCopyMenu, EChosenBy::kClick,
            [&] {
                // The clipboard held Hall before, so Porch can only have come from this Copy.
                EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Porch"));
                EXPECT_EQ(TriggerSearch()->text(), QStringLiteral("Porch"));
                // The menu closed, the field's own keys paste, once.
                Keys(*Main()->window(), QKeySequence(Qt::Key_End));
                // End has dropped the selection, so the paste appends: Porch becomes PorchPorch. A
                // key handled by both the menu and the field would give a third Porch.
                Keys(*Main()->window(), QKeySequence::Paste);
                EXPECT_EQ(TriggerSearch()->text(), QStringLiteral("PorchPorch"));
            } },
        { "a search field with typed text, all selected, pasted over",
            [&] { return SearchTypedAndAllSelected(); }, "Hall", text, A::doPasteMenu, EChosenBy::kArrowKeys,
            [&] { EXPECT_EQ(TriggerSearch()->text(), QStringLiteral("Hall")); } },
        // Delete takes the field's text, not the variable selected around it;
        // Duplicate, which no field takes, goes on to the list.
        { "the Variable List's search field, a variable selected",
            [&] {
                QWidget* window = Front(Variables().window());
                ClickIn(*window, *Variables().searchField());
                Type(*window, "day");
                // The row click selects the variable but takes the focus along; the click after it
                // returns the focus to the field while the selection in the list remains.
                ClickRow(*window, *Variables().varListView(), "isDaytime");
                ClickIn(*window, *Variables().searchField());
                Keys(*window, QKeySequence::SelectAll);
                return window;
            },
            "", withDuplicate, A::doDeleteMenu, EChosenBy::kClick,
            [&] {
                EXPECT_EQ(Variables().searchField()->text(), QString());
                // Delete must not behave as Cut: the clipboard stays empty.
                EXPECT_EQ(QApplication::clipboard()->text(), QString());
                // Deleting the variable would begin by asking the server for its dependants, so no
                // such packet means the list was left alone.
                EXPECT_EQ(server->CountPackets("GetVariableListDependencies"), 0u);
            } },
        { "a plain field, nothing selected",
            [&] {
                QWidget* window = Front(Page().window());
                ClickIn(*window, *PageField<QLineEdit>("newNameStr"));
                // End clears a selection that gaining the focus may have made, leaving Select All
                // as the one item with something to do.
                Keys(*window, QKeySequence(Qt::Key_End));
                return window;
            },
            "", { A::doSelectAllMenu }, A::doSelectAllMenu, EChosenBy::kReturn,
            [&] { EXPECT_EQ(PageField<QLineEdit>("newNameStr")->selectedText(), QStringLiteral("Hall")); } },
        { "a text editor, all selected",
            [&] {
                QWidget* window = Front(Page().window());
                ClickIn(*window, *PageField<QPlainTextEdit>("newDescStr"));
                Keys(*window, QKeySequence::SelectAll);
                return window;
            },
            "", selectedText, A::doCutMenu, EChosenBy::kArrowKeys,
            [&] {
                EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("notes"));
                EXPECT_EQ(PageField<QPlainTextEdit>("newDescStr")->toPlainText(), QString());
            } },
        { "the Event Log, all selected by its keys",
            [&] {
                app->GetEdge()->ShowLogWindow();
                LogWindowController& log = CQtLogWindow::GetInstance()->GetController();
                // Gives the log a known line. The window takes no edits, which is why Copy and
                // Select All are the only items expected.
                log.appendLogString(QStringLiteral("Porch Light on\n"), Qt::black, false);
                QWidget* window = Front(log.window());
                log.logView()->setFocus();
                Keys(*window, QKeySequence::SelectAll);
                return window;
            },
            "", { A::doCopyMenu, A::doSelectAllMenu }, A::doCopyMenu, EChosenBy::kArrowKeys,
            [&] {
                const CLogView& view = *CQtLogWindow::GetInstance()->GetController().logView();
                EXPECT_TRUE(view.SelectedText().contains(QStringLiteral("Porch Light on")));
                // Compared with the view's own selection, since the log may hold other lines
                // besides the one added.
                EXPECT_EQ(QApplication::clipboard()->text(), view.SelectedText());
            } },
        { "a list pane with a selection",
            [&] {
                QWidget* window = MainWithPane(1);
                // An earlier case leaves Hall in the search field, which could keep the wanted row
                // out of the list.
                TriggerSearch()->clear();
                ClickRow(
                    *window, *qobject_cast<QAbstractItemView*>(Main()->pane(1).listView()), "Porch Motion");
                // The reply has to be scripted before Delete is chosen, because the dependency
                // request goes out at once and the sheet opens on its answer.
                server->ScriptReply("GetEventTriggerListDependencies",
                    fakeserver::CFakeReply::Data(CXmlReader::ReadContainer(CCString(kNoDependants))));
                mark = server->GetPacketCount();
                return window;
            },
            "", elements, A::doDeleteMenu, EChosenBy::kClick,
            [&] {
                EXPECT_EQ(Sent("GetEventTriggerListDependencies", mark),
                    RequestBytes("GetEventTriggerListDependencies",
                        "<IdList type=\"vector\"><Item type=\"integer\">4001</Item></IdList>"));
                auto* sheet = CWindowController::ControllerOf<DependencyDialogController>(
                    alerts.PendingSheetDialog());
                ASSERT_NE(sheet, nullptr);
                // Cancelled so that nothing is deleted and no sheet is left over the window for
                // the next case.
                sheet->cancel();
            } },
        { "the devices pane with a selected device",
            [&] {
                QWidget* window = MainWithPane(0);
                ClickRow(
                    *window, *qobject_cast<QAbstractItemView*>(Main()->pane(0).listView()), "Porch Light");
                mark = server->GetPacketCount();
                return window;
            },
            "", elements, A::doDuplicateMenu, EChosenBy::kReturn,
            [&] {
                EXPECT_EQ(Sent("DupDevice", mark), RequestBytes("DupDevice", Duplicated(1, kPorchLight)));
            } },
        { "the Variable List with a selected variable",
            [&] {
                QWidget* window = Front(Variables().window());
                Variables().setSearchText(QString());
                ClickRow(*window, *Variables().treeController().view(), "isDaytime");
                mark = server->GetPacketCount();
                return window;
            },
            "", elements, A::doDuplicateMenu, EChosenBy::kClick,
            [&] {
                EXPECT_EQ(Sent("DupVariable", mark), RequestBytes("DupVariable", Duplicated(4, kIsDaytime)));
            } },
        { "the page editor's elements",
            [&] {
                QWidget* window = Front(Page().window());
                // An element is added just when the page has none, so Duplicate starts from one
                // and the check can expect two.
                if (Page().page().GetCount() == 0)
                    Page().newPageElemHit();
                Page().canvas()->setFocus();
                Page().setSingleSelection(0, false);
                return window;
            },
            "", { A::doCutMenu, A::doCopyMenu, A::doDeleteMenu, A::doDuplicateMenu, A::doSelectAllMenu },
            A::doDuplicateMenu, EChosenBy::kClick, [&] { EXPECT_EQ(Page().page().GetCount(), 2u); } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.target);
        // Set anew for each case, or text copied by the one before would enable Paste.
        QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        QWidget* window = c.focus();
        // The focus step may have failed inside a helper; opening the menu then would test the
        // wrong focus.
        ASSERT_FALSE(HasFatalFailure());
        QMenu* edit = menu_test::OpenTheMenu(*window, "edit");
        ASSERT_NE(edit, nullptr);
        std::set<std::string> enabled;
        // An item that the menu does not contain counts as disabled, and so shows up in the
        // comparison.
        for (A item : kEditItems)
            if (QAction* action = edit->findChild<QAction*>(QString::fromLatin1(MenuActionName(item))))
                if (action->isEnabled())
                    enabled.insert(MenuActionName(item));
        EXPECT_EQ(enabled, Names(c.enabled));
        // The comparison above has failed already in this case. The menu is closed with Escape,
        // because left open it would take the clicks and keys of the next case.
        if (!enabled.count(MenuActionName(c.chosen))) {
            QTest::keyClick(edit->windowHandle(), Qt::Key_Escape);
            continue;
        }
        menu_test::ChooseInMenu(*edit, MenuActionName(c.chosen), c.by);
        // While the menu is up it takes the keyboard, so the checks that send keys or read the
        // focus have to wait for it to close.
        ASSERT_TRUE(RunUntil([&] { return !edit->isVisible(); }, 2s));
        c.check();
    }
}

} // namespace
