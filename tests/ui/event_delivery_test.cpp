// A handler of any widget may run a modal loop in which its window goes, and
// Qt's code under the handler still uses the widget, its window and their
// parts once the handler returns. Each case ends an edit or chooses as the
// user does, through the window's QWindow; the handler's change is refused in
// the real message box (the server is silent), and the test server closes the
// connection while the box is up, which releases the window.

#include "client/AppCore.h"
#include "client/ConnectionEpoch.h"
#include "foundation/Observable.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/MainOutlineController.h"
#include "ui/browser/OutlineModel.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/shell/ConnStatusWindow.h"
#include "ui/shell/MainWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

namespace {

using namespace std::chrono_literals;

// One widget of each kind that ends an edit or chooses; each handler asks the
// server for a change.
class CRefusingWindow : public CWindowController
{
public:
    CRefusingWindow()
    {
        QWidget* shown = CreateWindow(QStringLiteral("RefusingWindow"));
        auto* layout = new QVBoxLayout(shown);
        bar = new QMenuBar(shown);
        layout->setMenuBar(bar);
        menu = bar->addMenu(QStringLiteral("Device"));
        item = menu->addAction(QStringLiteral("Turn On"));
        name = new QLineEdit(shown);
        name->setAccessibleName(QStringLiteral("Name"));
        next = new QLineEdit(shown);
        next->setAccessibleName(QStringLiteral("Address"));
        list = new QListWidget(shown);
        list->addItems({ QStringLiteral("Z-Wave"), QStringLiteral("INSTEON") });
        tabs = new QTabWidget(shown);
        tabs->addTab(new QWidget(tabs), QStringLiteral("General"));
        tabs->addTab(new QWidget(tabs), QStringLiteral("Options"));
        step = new QSpinBox(shown);
        step->setAccessibleName(QStringLiteral("Level"));
        popUp = new QComboBox(shown);
        popUp->addItems({ QStringLiteral("Heat"), QStringLiteral("Cool") });
        for (QWidget* part : std::initializer_list<QWidget*> { name, next, list, tabs, step, popUp })
            layout->addWidget(part);
        shown->resize(320, 480);
        BindToConnection();
    }

    // What every handler here does: a change the server is asked for, and
    // its refusal told.
    void ChangeSomething()
    {
        try {
            CAppCore::SendCommand("ReplaceDevice", CCString("42"), true);
        } catch (...) {
            AlertCaughtError(CCString("ChangeSomething"));
        }
    }

    QMenuBar* bar = nullptr;
    QMenu* menu = nullptr;
    QAction* item = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* next = nullptr;
    QListWidget* list = nullptr;
    QTabWidget* tabs = nullptr;
    QSpinBox* step = nullptr;
    QComboBox* popUp = nullptr;
};

QPoint CentreIn(const QWidget& window, const QWidget& part, QPoint at = QPoint(-1, -1))
{
    return part.mapTo(&window, at.x() < 0 ? part.rect().center() : at);
}

void ClickInto(QWidget& window, QWidget& part)
{
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, CentreIn(window, part));
}

void TypeInto(QWidget& window, QLineEdit& field)
{
    ClickInto(window, field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.hasFocus(); }, 2000));
    for (const char key : std::string("Porch"))
        QTest::keyClick(window.windowHandle(), key);
}

// The event whose delivery runs the handler goes straight to the window, as
// the window system hands it over; QTest would run the event loop right
// after, before the test could look.
void Deliver(QWindow* window, QEvent&& event)
{
    event.setAccepted(true);
    QCoreApplication::sendEvent(window, &event);
}

void DeliverKey(QWindow* window, Qt::Key key, const QString& text = QString())
{
    // What the window system sends first, in which a shortcut or an open
    // pop-up may take the key.
    Deliver(window, QKeyEvent(QEvent::ShortcutOverride, key, Qt::NoModifier, text));
    Deliver(window, QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
}

void DeliverMouse(QWindow* window, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    Deliver(window, QMouseEvent(type, at, window->mapToGlobal(at), button, buttons, Qt::NoModifier));
}

// The pop-up window a click opened, with its first entry highlighted.
QWindow* Opened(QWidget& opened)
{
    if (!QTest::qWaitFor([&] { return opened.isVisible() && opened.windowHandle(); }, 2000))
        return nullptr;
    QTest::keyClick(opened.windowHandle(), Qt::Key_Down);
    return opened.windowHandle();
}

struct SDeliveryCase
{
    const char* name;
    // The widget that takes the event.
    std::function<QWidget*(CRefusingWindow&)> taker;
    // Connects the handler to what the widget tells.
    std::function<void(CRefusingWindow&, const std::function<void()>&)> connect;
    // The user's act up to the event whose delivery runs the handler, and
    // that delivery.
    std::function<void(CRefusingWindow&, QWidget& window)> prepare;
    std::function<void(CRefusingWindow&, QWidget& window)> deliver;
};

void ConnectEditingFinished(CRefusingWindow& w, const std::function<void()>& run)
{
    QObject::connect(w.name, &QLineEdit::editingFinished, run);
}

void TypeIntoName(CRefusingWindow& w, QWidget& window)
{
    TypeInto(window, *w.name);
}

const SDeliveryCase kCases[] = {
    { "LineEditEndedByTab", [](CRefusingWindow& w) { return w.name; }, ConnectEditingFinished, TypeIntoName,
        [](CRefusingWindow&, QWidget& window) { DeliverKey(window.windowHandle(), Qt::Key_Tab); } },
    { "LineEditEndedByReturn", [](CRefusingWindow& w) { return w.name; }, ConnectEditingFinished,
        TypeIntoName,
        [](CRefusingWindow&, QWidget& window) {
            DeliverKey(window.windowHandle(), Qt::Key_Return, QStringLiteral("\r"));
        } },
    // Another window of the client takes the activation, as the connection
    // window does when it tells of the silence: Qt ends the field's editing
    // on the way.
    { "LineEditEndedByTheWindowsDeactivation", [](CRefusingWindow& w) { return w.name; },
        ConnectEditingFinished,
        [](CRefusingWindow& w, QWidget& window) {
            auto* other = new QWidget(nullptr, Qt::Window);
            other->setAttribute(Qt::WA_DeleteOnClose);
            other->setObjectName(QStringLiteral("otherWindow"));
            other->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
            w.showWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            TypeInto(window, *w.name);
        },
        [](CRefusingWindow&, QWidget&) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == QLatin1String("otherWindow"))
                    QApplication::setActiveWindow(top);
        } },
    { "ItemViewsDoubleClick", [](CRefusingWindow& w) { return w.list; },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.list, &QAbstractItemView::doubleClicked, run);
        },
        [](CRefusingWindow&, QWidget&) {},
        [](CRefusingWindow& w, QWidget& window) {
            const QPoint at
                = CentreIn(window, *w.list->viewport(), w.list->visualItemRect(w.list->item(0)).center());
            DeliverMouse(window.windowHandle(), QEvent::MouseButtonPress, at);
            DeliverMouse(window.windowHandle(), QEvent::MouseButtonRelease, at);
            DeliverMouse(window.windowHandle(), QEvent::MouseButtonDblClick, at);
        } },
    { "TabBarsClick", [](CRefusingWindow& w) { return w.tabs->tabBar(); },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.tabs, &QTabWidget::currentChanged, run);
        },
        [](CRefusingWindow&, QWidget&) {},
        [](CRefusingWindow& w, QWidget& window) {
            QTabBar* tabBar = w.tabs->tabBar();
            DeliverMouse(window.windowHandle(), QEvent::MouseButtonPress,
                CentreIn(window, *tabBar, tabBar->tabRect(1).center()));
        } },
    { "SpinBoxsStep", [](CRefusingWindow& w) { return w.step; },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.step, &QSpinBox::valueChanged, run);
        },
        [](CRefusingWindow& w, QWidget& window) {
            ClickInto(window, *w.step);
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.step->hasFocus(); }, 2000));
        },
        [](CRefusingWindow&, QWidget& window) { DeliverKey(window.windowHandle(), Qt::Key_Up); } },
    // Chosen with Return in the pop-up a click opened.
    { "ComboBoxsChoice", [](CRefusingWindow& w) { return w.popUp; },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.popUp, &QComboBox::activated, run);
        },
        [](CRefusingWindow& w, QWidget& window) {
            ClickInto(window, *w.popUp);
            ASSERT_NE(Opened(*w.popUp->view()->window()), nullptr);
        },
        [](CRefusingWindow& w, QWidget&) {
            DeliverKey(w.popUp->view()->window()->windowHandle(), Qt::Key_Return, QStringLiteral("\r"));
        } },
    { "MenuItem", [](CRefusingWindow& w) { return w.menu; },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.item, &QAction::triggered, run);
        },
        [](CRefusingWindow& w, QWidget& window) {
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                CentreIn(window, *w.bar, w.bar->actionGeometry(w.menu->menuAction()).center()));
            ASSERT_NE(Opened(*w.menu), nullptr);
        },
        [](CRefusingWindow& w, QWidget&) {
            DeliverKey(w.menu->windowHandle(), Qt::Key_Return, QStringLiteral("\r"));
        } },
    // A desktop-wide menu bar or an accessibility tool presses the item: no
    // mouse or key event; the press comes in an event of its own.
    { "MenuItemPressedWithoutMouseOrKey", [](CRefusingWindow& w) { return w.menu; },
        [](CRefusingWindow& w, const std::function<void()>& run) {
            QObject::connect(w.item, &QAction::triggered, run);
        },
        [](CRefusingWindow&, QWidget&) {},
        [](CRefusingWindow& w, QWidget&) {
            QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(w.menu);
            ASSERT_NE(menu, nullptr);
            QAccessibleInterface* item = menu->child(0);
            ASSERT_TRUE(item && item->actionInterface());
            // The press arrives as an event of its own, as a call over the
            // desktop's bus does.
            QObject carrier;
            QMetaObject::invokeMethod(
                &carrier,
                [item] { item->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); },
                Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(&carrier, QEvent::MetaCall);
        } },
};

// The client on the sample house, its server silent, and the real message
// box for the refusal.
class EventDeliveryFixture : public ui_test::DatabaseUiFixture
{
protected:
    void Launch()
    {
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        LaunchWithQuickHeartbeats(config);
    }
    void SilenceTheServer(CWindowController& controller)
    {
        server->StopHeartbeats();
        ASSERT_TRUE(
            ui_test::RunUntil([&] { return StatusWindow()->GetLastState() == kConnStateHeartbeatLost; }));
        // The connection window took the activation as it told the silence.
        controller.showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    }
    // The user, while `deliver` runs from the event loop as the client takes
    // its events: the connection ends while the refusal is up, and the box is
    // answered once the window is released. Answers whether the window and the
    // widget were still there when the delivery had returned.
    bool DeliverWhileTheConnectionEndsInTheBox(const QPointer<CWindowController>& controller,
        const QPointer<QWidget>& taker, const std::function<void()>& deliver)
    {
        CMessageBoxAlertService boxes;
        IAlertService* scripted = SetAlertService(&boxes);
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!closed) {
                closed = true;
                server->CloseConnection();
            } else if (!controller || controller->IsReleased()) {
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
            }
        });
        user.start(5);
        const QPointer<QWidget> window = controller->window();
        bool stayed = false;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            deliver();
            stayed = !window.isNull() && !taker.isNull();
            loop.quit();
        });
        loop.exec();
        SetAlertService(scripted);
        return stayed;
    }

    bool closed = false;
};

class EventDeliveryTest : public EventDeliveryFixture, public ::testing::WithParamInterface<SDeliveryCase>
{
};

TEST_P(EventDeliveryTest, TheWindowAndTheWidgetStayUntilQtsDeliveryHasReturnedThenGo)
{
    const SDeliveryCase& c = GetParam();
    Launch();
    // Its owner lets it go when the connection ends, as the core does the
    // main window's.
    auto owner = MakeDelivered<CRefusingWindow>();
    QPointer<CRefusingWindow> controller = owner.get();
    const CObservation ended = ConnectionEpochObservable().Observe(
        kConnectionEpochKey, [&owner](const std::string&) { owner.reset(); });
    QPointer<QWidget> window = controller->window();
    QPointer<QWidget> taker = c.taker(*controller);
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    SilenceTheServer(*controller);

    bool ran = false;
    bool releasedInTheBox = false;
    bool windowStayedHidden = false;
    bool takerStayed = false;
    c.connect(*controller, [&] {
        if (ran || !controller)
            return;
        ran = true;
        controller->ChangeSomething();
        releasedInTheBox = controller && controller->IsReleased();
        windowStayedHidden = window && !window->isVisible();
        takerStayed = !taker.isNull();
    });
    c.prepare(*controller, *window);
    const bool stayedTheDelivery = DeliverWhileTheConnectionEndsInTheBox(
        controller.data(), taker, [&] { c.deliver(*controller, *window); });
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("otherWindow"))
            top->close();

    ASSERT_TRUE(ran);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(releasedInTheBox);
    EXPECT_TRUE(windowStayedHidden);
    EXPECT_TRUE(takerStayed);
    EXPECT_TRUE(stayedTheDelivery);
    // Then all of it goes: nothing leaks.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller.isNull() && window.isNull() && taker.isNull(); }, 2000));
}

// The road of a user: the device window's Name, typed into and ended by Tab
// while the server is silent; the window renames the device at once, the
// refusal shows in the box, and the connection ends while it is up.
TEST_F(EventDeliveryFixture, TheDeviceWindowEndedByTabStaysUntilQtsDeliveryHasReturnedThenGoes)
{
    Launch();
    constexpr std::uint64_t kPorchLight = 1002;
    ASSERT_TRUE(DeviceDialogController::openDialogFor(kPorchLight, CCString("Edit Device")));
    QPointer<CWindowController> controller = FindWindowControllerOf<DeviceDialogController>(
        CCString("DeviceDialog"), CCString(std::to_string(kPorchLight).c_str()));
    ASSERT_FALSE(controller.isNull());
    QPointer<QWidget> window = controller->window();
    QPointer<QWidget> name = window->findChild<QLineEdit*>(QStringLiteral("nameField"));
    ASSERT_FALSE(name.isNull());
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    SilenceTheServer(*controller);
    TypeInto(*window, *static_cast<QLineEdit*>(name.data()));

    EXPECT_TRUE(DeliverWhileTheConnectionEndsInTheBox(
        controller, name, [&] { DeliverKey(window->windowHandle(), Qt::Key_Tab); }));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller.isNull() && window.isNull() && name.isNull(); }, 2000));
}

// A menu a pane holds itself, of no window (the triggers' column menu), is
// open when the connection ends and the main window goes with the pane: it
// goes once its run, and the right click that opened it, have returned.
TEST_F(EventDeliveryFixture, APanesOwnColumnMenuOpenAsTheConnectionEndsGoesOnceItsRunHasReturned)
{
    Launch();
    auto* owner = dynamic_cast<CQtMainWindow*>(app->GetEdge()->GetMainWindow());
    ASSERT_NE(owner, nullptr);
    MainWindowController& main = *owner->GetController();
    QPointer<QWidget> window = Shell().GetMainWidget();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    main.outlineController().setSelectedNode(app->GetOutline().baseFolder(2));
    QPointer<QHeaderView> header;
    for (QHeaderView* each : main.tabView()->currentWidget()->findChildren<QHeaderView*>())
        if (each->isVisible() && each->orientation() == Qt::Horizontal)
            header = each;
    ASSERT_FALSE(header.isNull());
    QPointer<QMenu> menu;
    QTimer user;
    bool closed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!closed && open && open->objectName() == QLatin1String("tableHeaderMenu") && !open->parent()) {
            menu = open;
            closed = true;
            server->CloseConnection();
        }
    });
    user.start(5);
    bool stayed = false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        DeliverMouse(window->windowHandle(), QEvent::MouseButtonPress,
            header->mapTo(window.data(), header->rect().center()), Qt::RightButton);
        stayed = !menu.isNull() && !header.isNull() && !window.isNull();
        loop.quit();
    });
    loop.exec();
    user.stop();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(app->GetEdge()->GetMainWindow(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull() && header.isNull() && window.isNull(); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(EndedOrChosen, EventDeliveryTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<SDeliveryCase>& info) { return std::string(info.param.name); });

} // namespace
