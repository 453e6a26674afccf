// A closed pop-up of any kind never acts on a wheel turn or a key that would
// step its choice: the turn scrolls the area around it and leaves the focus
// where it was, the key opens it, and only the choice made in the open list
// acts.

#include "tests/ui/support/PopUpTestSupport.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/LazyPopUp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using popup_test::TurnWheelOver;

// Sends wheel turns and key presses to real windows and checks what closed combo boxes and
// unfocused spin boxes do with them. SScrolledPopUp builds a fresh window for one kind of pop-up
// and counts what happens to it: fills when a lazy list is made, activated and lastActivated when
// a choice is made. The tests compare those counters with the focus widget, the shown text and the
// scroll bar. The window must be active and the focus placed before input is sent, or the focus
// checks mean nothing. GoogleTest owns the environment registered here and sets it up before the
// first test.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

enum class EKind { kPlain, kEditable, kStyleSheet, kLazy };

const char* Named(EKind kind)
{
    switch (kind) {
    case EKind::kPlain:
        return "plain";
    case EKind::kEditable:
        return "editable";
    case EKind::kStyleSheet:
        return "with a style sheet";
    case EKind::kLazy:
        return "lazy";
    }
    // Serves values outside the enumeration. The switch has no default, so a compiler with that
    // warning on points out a kind added without a name.
    return "";
}

// "Heat" at index 1 has neighbours on both sides, so a step in either direction would change the
// text. The four first letters differ, so a letter key can mean one item alone.
const QStringList kModes
    = { QStringLiteral("Auto"), QStringLiteral("Heat"), QStringLiteral("Cool"), QStringLiteral("Off") };

// A window whose scroll area holds a field, the pop-up ("Heat" chosen) and
// more than the area shows; the field has the focus.
struct SScrolledPopUp
{
    explicit SScrolledPopUp(EKind kind)
    {
        auto* area = new QScrollArea(&window);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        field = new QLineEdit(content);
        column->addWidget(field);
        // Runs when the lazy pop-up makes its list, so fills tells whether that has happened. It
        // captures this, which holds because the QWidget member keeps the struct from being
        // copied.
        const auto fill = [this](QComboBox* combo) {
            ++fills;
            combo->addItems(kModes);
            combo->setCurrentIndex(1);
        };
        if (kind == EKind::kLazy) {
            popUp = new CLazyPopUp(content, fill);
            // Before its list is made the lazy pop-up holds the chosen title alone, so "Heat" is
            // at index 0 here and at index 1 once fill has run.
            popUp->addItem(kModes[1]);
        } else {
            popUp = new QComboBox(content);
            popUp->addItems(kModes);
            popUp->setCurrentIndex(1);
        }
        popUp->setEditable(kind == EKind::kEditable);
        if (kind == EKind::kStyleSheet)
            popUp->setStyleSheet(QStringLiteral("QComboBox { color: #204080; }"));
        column->addWidget(popUp);
        column->addSpacing(2000);
        // Has to follow the filling of the layout: the area does not resize its content, so the
        // content takes its size hint here, and that must include the 2000 pixels that make the
        // area scroll.
        area->setWidget(content);
        bar = area->verticalScrollBar();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(area);
        window.resize(300, 200);
        // Qt emits activated for a choice by the user, also when it picks the item already chosen,
        // and not for setCurrentIndex(). Neither the set-up above nor fill therefore counts.
        QObject::connect(popUp, &QComboBox::activated, [this](int index) {
            ++activated;
            lastActivated = index;
        });
        window.show();
        window.activateWindow();
        // EXPECT and not ASSERT, since the fatal form returns from the function and can't be used
        // in a constructor. Without an active window, focusWidget() would not report the field.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::OtherFocusReason);
    }

    // Owns the whole widget tree; the pointers below are borrowed from it and stay good as long as
    // this struct lives.
    QWidget window;
    QLineEdit* field = nullptr;
    QComboBox* popUp = nullptr;
    QScrollBar* bar = nullptr;
    int fills = 0;
    int activated = 0;
    int lastActivated = -1;
};

TEST(ClosedPopUps, AWheelTurnScrollsTheAreaAroundAndLeavesThePopUpAndTheFocus)
{
    for (const EKind kind : { EKind::kPlain, EKind::kEditable, EKind::kStyleSheet, EKind::kLazy }) {
        SCOPED_TRACE(Named(kind));
        SScrolledPopUp shown(kind);
        // Starting at the top, a value above 0 further down can come from the turn alone.
        ASSERT_EQ(shown.bar->value(), 0);
        TurnWheelOver(shown.popUp);
        EXPECT_EQ(shown.activated, 0);
        EXPECT_EQ(shown.popUp->currentText().toStdString(), "Heat");
        EXPECT_GT(shown.bar->value(), 0) << "the area scrolls";
        // Qt's default focus policy lets a combo box take the focus from the wheel, so an
        // unchanged choice would not prove that the focus stayed.
        EXPECT_EQ(QApplication::focusWidget(), shown.field);
        EXPECT_EQ(shown.fills, 0) << "a scroll past a lazy pop-up leaves its list unmade";
    }
}

// The keys with which Qt steps a closed pop-up's choice open it instead; a
// letter then picks its item in the open list, and Return there chooses.
TEST(ClosedPopUps, AKeyThatWouldStepTheChoiceOpensThePopUpWhereReturnChooses)
{
    struct SCase
    {
        EKind kind;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* picked; // the open list's item after the key
    };
    // Stepping from "Heat" would show as "Cool" for Down, "Auto" for Up or Home and "Off" for End.
    // Navigation keys just open the list and leave its current item at "Heat"; C and O also move
    // that item, to "Cool" and "Off".
    const SCase cases[] = {
        { EKind::kPlain, Qt::Key_Down, Qt::NoModifier, "Heat" },
        { EKind::kPlain, Qt::Key_Up, Qt::NoModifier, "Heat" },
        { EKind::kPlain, Qt::Key_Up, Qt::AltModifier, "Heat" },
        { EKind::kPlain, Qt::Key_PageDown, Qt::NoModifier, "Heat" },
        { EKind::kPlain, Qt::Key_PageUp, Qt::ShiftModifier, "Heat" },
        { EKind::kPlain, Qt::Key_Home, Qt::NoModifier, "Heat" },
        { EKind::kPlain, Qt::Key_End, Qt::NoModifier, "Heat" },
        { EKind::kPlain, Qt::Key_C, Qt::NoModifier, "Cool" },
        { EKind::kEditable, Qt::Key_Down, Qt::NoModifier, "Heat" },
        { EKind::kEditable, Qt::Key_PageUp, Qt::NoModifier, "Heat" },
        { EKind::kLazy, Qt::Key_End, Qt::NoModifier, "Heat" },
        { EKind::kLazy, Qt::Key_O, Qt::NoModifier, "Off" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(
            std::string(Named(c.kind)) + ", " + QKeySequence(c.key | c.modifiers).toString().toStdString());
        SScrolledPopUp shown(c.kind);
        shown.popUp->setFocus(Qt::TabFocusReason);
        // Sent to the window and not to the pop-up, so the key travels through Qt's focus handling
        // as a typed one does. That is why the focus is moved to the pop-up first.
        QTest::keyClick(shown.window.windowHandle(), c.key, c.modifiers);
        EXPECT_EQ(shown.activated, 0);
        EXPECT_EQ(shown.popUp->currentText().toStdString(), "Heat");
        QAbstractItemView* list = shown.popUp->view();
        // Waits for the native window as well as for visibility, because the Return below is sent
        // to that window. ASSERT stops the test before a null handle could be used.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return list->isVisible() && list->window()->windowHandle(); }, 2000))
            << "the key opens the pop-up";
        // The open list's current item runs ahead of the choice: after C it is "Cool" while the
        // pop-up itself still reads "Heat".
        EXPECT_EQ(list->currentIndex().data().toString().toStdString(), c.picked);

        QTest::keyClick(list->window()->windowHandle(), Qt::Key_Return);
        // One activation is expected for the "Heat" rows too, where Return confirms the item that
        // was already chosen.
        EXPECT_EQ(shown.activated, 1);
        EXPECT_EQ(shown.popUp->currentText().toStdString(), c.picked);
        EXPECT_EQ(shown.lastActivated, shown.popUp->currentIndex());
    }
}

// A spin box scrolled past leaves its value; the one the user works in steps.
TEST(ClosedPopUps, AWheelTurnStepsOnlyTheSpinBoxThatHasTheFocus)
{
    QWidget window;
    auto* area = new QScrollArea(&window);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* field = new QLineEdit(content);
    // The default range is 0 to 99, so 12 can step both ways and a turn in either direction would
    // show.
    auto* size = new QSpinBox(content);
    size->setValue(12);
    column->addWidget(field);
    column->addWidget(size);
    column->addSpacing(2000);
    area->setWidget(content);
    (new QVBoxLayout(&window))->addWidget(area);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::OtherFocusReason);

    TurnWheelOver(size);
    EXPECT_EQ(size->value(), 12);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the area scrolls";
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Back to the top, so that the second turn finds the spin box where the first one did.
    area->verticalScrollBar()->setValue(0);
    size->setFocus(Qt::TabFocusReason);
    TurnWheelOver(size);
    EXPECT_NE(size->value(), 12);
}

} // namespace
