// The kit's helpers: pop-ups and menus, transformers and formatters, the
// bindings' edge cases, dates, text metrics, delayed work, user defaults,
// window placement, the colour panel, the close-box watcher and the small
// controls.

#include "client/ConnectionEpoch.h"
#include "foundation/CCError.h"
#include "foundation/XmlText.h"
#include "tests/platform/support/QtTestApp.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Bindings.h"
#include "ui/kit/CloseWatcher.h"
#include "ui/kit/ColourChooser.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/EventDelivery.h"
#include "ui/kit/Formatters.h"
#include "ui/kit/ItemEditorWatch.h"
#include "ui/kit/Menus.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/SmallControls.h"
#include "ui/kit/Transformers.h"
#include "ui/kit/UserDefaults.h"
#include "ui/kit/WindowController.h"
#include "ui/kit/WindowPlacement.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QEventLoop>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// "title" per item, "---" for a separator, "title#tag" where a tag is set.
std::vector<std::string> Items(const QComboBox& popUp)
{
    std::vector<std::string> items;
    for (int i = 0; i < popUp.count(); ++i) {
        if (IsPopUpSeparator(&popUp, i)) {
            items.push_back("---");
            continue;
        }
        std::string item = popUp.itemText(i).toStdString();
        // Asks the item data rather than the tag's value, so an item tagged 0 still prints "#0"
        // and differs from one without a tag.
        if (popUp.itemData(i, kPopUpTagRole).isValid())
            item += "#" + std::to_string(PopUpItemTag(&popUp, i));
        items.push_back(item);
    }
    return items;
}

// A pop-up as a layout leaves it: a separator and two fixed items.
void AddLayoutItems(QComboBox& popUp)
{
    // The separator has to come first: the fill functions replace what is above it and leave what
    // is below.
    AddPopUpSeparator(&popUp);
    AddPopUpItem(&popUp, QStringLiteral("Edit..."), 1);
    AddPopUpItem(&popUp, QStringLiteral("Other"), 2);
}

// Builds a file list in the form FillImageFilePopUp reads: one dictionary per file, with its name
// under "FileUIName".
CXmlVector Files(std::initializer_list<const char*> names)
{
    CXmlVector files(CCString("Data"));
    for (const char* name : names) {
        CXmlDict file(CCString("File"));
        file["FileUIName"].SetString(CCString(name));
        files.Append(file);
    }
    return files;
}

TEST(PopUps, FillingReplacesOnlyTheItemsAboveTheFirstSeparator)
{
    QComboBox popUp;
    AddPopUpItem(&popUp, QStringLiteral("old"));
    AddLayoutItems(popUp);
    // The result counts the separator too: "A", the separator and "B" make 3. The marker is
    // accepted in this spelling and as "_Separator" further down. "old" goes, while the layout's
    // items keep their place and tags.
    EXPECT_EQ(FillPopUpFromStringArray(&popUp, { "A", "_Seperator", "B" }), 3);
    EXPECT_EQ(Items(popUp), (std::vector<std::string> { "A", "---", "B", "---", "Edit...#1", "Other#2" }));

    // Without a separator everything goes; plain insertion keeps duplicates.
    QComboBox bare;
    AddPopUpItem(&bare, QStringLiteral("old"));
    FillPopUpFromStringArray(&bare, { "A", "A" });
    EXPECT_EQ(bare.count(), 2);

    // Title insertion keeps one item per title; a map without "Name" is skipped.
    QComboBox dicts;
    AddLayoutItems(dicts);
    const QVariantList entries { QVariantMap { { "Name", "Den" } }, QVariantMap { { "Id", 4 } },
        QVariantMap { { "Name", "Hall" } }, QVariantMap { { "Name", "_Separator" } },
        QVariantMap { { "Name", "Den" } } };
    // All five entries are counted, even the map without a name. "Den" comes twice: the second one
    // removes the first and is added at the end, so "Hall" moves to the front.
    EXPECT_EQ(FillPopUpFromDictArray(&dicts, entries), 5);
    EXPECT_EQ(
        Items(dicts), (std::vector<std::string> { "Hall", "---", "Den", "---", "Edit...#1", "Other#2" }));

    QComboBox xml;
    CXmlVector list(CCString("Data"));
    CXmlDict named(CCString("Elem"));
    named["Name"].SetString(CCString("Porch"));
    list.Append(named);
    list.Append(CCString("Yard"));
    // A list may mix dictionaries, whose "Name" becomes the title, with plain strings, which are
    // used as they are.
    EXPECT_EQ(FillPopUpFromXmlList(&xml, list), 2);
    EXPECT_EQ(Items(xml), (std::vector<std::string> { "Porch", "Yard" }));
}

TEST(PopUps, SpecialFillsAndLookups)
{
    QComboBox images;
    // With true, "Lamp+on.png" is left out and "Lamp+.png" stands for the pair; a file without a
    // plus is unaffected. With false both are listed. The second fill replaces the first
    // completely, as this pop-up has no separator.
    EXPECT_EQ(FillImageFilePopUp(&images, Files({ "Lamp+.png", "Lamp+on.png", "Wall.png" }), true), 2);
    EXPECT_EQ(Items(images), (std::vector<std::string> { "Lamp+.png", "Wall.png" }));
    EXPECT_EQ(FillImageFilePopUp(&images, Files({ "Lamp+.png", "Lamp+on.png" }), false), 2);
    EXPECT_EQ(images.count(), 2);

    QComboBox years;
    FillYearPopUp(&years, 3 * 365 * 86400); // in 2003
    EXPECT_EQ(years.itemText(0), "2005");
    EXPECT_EQ(years.itemText(years.count() - 1), "2015");
    // The list starts at 2005 and ends ten years after the given date, but not before 2015.
    // Counted from the start of 2000, 12 * 366 = 4392 days falls in January 2012, so the last year
    // is 2022.
    FillYearPopUp(&years, 12 * 366 * 86400); // in 2012
    EXPECT_EQ(years.itemText(years.count() - 1), "2022");
    EXPECT_EQ(PopUpItemTag(&years, 0), 2005);

    QComboBox houses;
    FillX10HouseCodePopUp(&houses, true);
    // Sixteen house codes at 0 to 15, the separator at 16 and "All" at 17 make 18.
    ASSERT_EQ(houses.count(), 18);
    EXPECT_TRUE(IsPopUpSeparator(&houses, 16));
    EXPECT_EQ(Items(houses).back(), "All#254");
    QComboBox units;
    FillX10UnitCodePopUp(&units);
    EXPECT_EQ(units.itemText(15), "16");

    QComboBox numbers;
    AddPopUpItem(&numbers, QStringLiteral("5"), 5);
    AddNumberPopUpItemIfMissing(&numbers, 7); // no separator: nothing
    EXPECT_EQ(numbers.count(), 1);
    AddLayoutItems(numbers);
    // 5 is there already and is not added again; 7 is new and goes in just above the separator,
    // with the number as its tag.
    AddNumberPopUpItemIfMissing(&numbers, 5);
    AddNumberPopUpItemIfMissing(&numbers, 7);
    EXPECT_EQ(Items(numbers), (std::vector<std::string> { "5#5", "7#7", "---", "Edit...#1", "Other#2" }));
    EXPECT_EQ(IndexOfPopUpItemWithTitle(&numbers, "7"), 1);
    EXPECT_EQ(IndexOfPopUpItemWithTitle(&numbers, "8"), -1);
    EXPECT_EQ(IndexOfPopUpItemWithTitle(nullptr, "7"), -1);
    // Separators take up an index as well: "5", "7", the separator and "Edit..." come before
    // "Other", so tag 2 is found at 4.
    EXPECT_EQ(IndexOfPopUpItemWithTag(&numbers, 2), 4);

    SetPopUpItemEnabled(&numbers, 1, false);
    EXPECT_FALSE(IsPopUpItemEnabled(&numbers, 1));
    EXPECT_TRUE(IsPopUpItemEnabled(&numbers, 0));
}

// Checks that one item's failing validation costs only that item: it is disabled and logged, and
// the items after it are still asked.
TEST(Menus, ItemsAreValidatedBeforeTheMenuShowsAndTitlesStayPlain)
{
    CRecordingLogSink log;
    StLogSinkOverride logging(&log);
    QMenu menu;
    QAction* rain = AddMenuItem(&menu, QStringLiteral("Rain & Wind"), 11, QStringLiteral("com.example.rain"));
    menu.addSeparator();
    QAction* broken = AddMenuItem(&menu, QStringLiteral("Broken"), 12);
    QAction* off = AddMenuItem(&menu, QStringLiteral("Off"), 13);
    // Qt reads a single ampersand as the mark of a shortcut letter, so it is doubled for the title
    // to show as given.
    EXPECT_EQ(rain->text(), "Rain && Wind");
    EXPECT_EQ(MenuItemObject(rain), QVariant(QStringLiteral("com.example.rain")));
    EXPECT_EQ(FindMenuItemWithTag(&menu, 12), broken);

    ValidateMenuItemsOnShow(&menu, [&](QAction& item) {
        if (&item == broken)
            ThrowError(CCString(kInternalError), CCString("no state"));
        return MenuItemTag(&item) != 13;
    });
    // Emitted by hand, which runs the validation without opening the menu.
    emit menu.aboutToShow();
    EXPECT_TRUE(rain->isEnabled());
    EXPECT_FALSE(broken->isEnabled());
    EXPECT_FALSE(off->isEnabled());
    // Only the thrown error is logged. An item refused by a plain false, such as tag 13, is
    // disabled without a word.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("validateMenuItem"), std::string::npos);
}

// ---- a choice's handler and the window it may end --------------------------------------------

// A window of its own, owned by the test.
class CChoiceWindow : public CWindowController
{
public:
    CChoiceWindow()
    {
        QWidget* window = CreateWindow(QStringLiteral("ChoiceWindow"));
        layout = new QVBoxLayout(window);
    }
    // Belongs to the window. A widget added to it becomes the window's child and is deleted with
    // it.
    QVBoxLayout* layout = nullptr;
};

// What is seen once a choice's handler returns.
struct SSeenOnReturn
{
    // The flags start as false, so a handler that was never called fails the checks instead of
    // passing them unseen.
    bool ran = false;
    bool windowStayed = false;
    // The window must disappear from view as soon as its owner lets it go, even though it is freed
    // only later.
    bool windowHidden = false;
    bool chooserStayed = false;
};

// A handler's modal run, in which the window's owner lets it go.
void EndTheWindowInAModalRun(TDeliveredPtr<CChoiceWindow>& owner)
{
    // The nested loop makes the owner's reset happen while the chooser's handler is still on the
    // stack. The reset runs on the first turn; the loop then goes on to 50 ms, so a deletion that
    // came too early would take place before the handler looks.
    QEventLoop run;
    QTimer::singleShot(0, &run, [&owner] { owner.reset(); });
    QTimer::singleShot(50, &run, &QEventLoop::quit);
    run.exec();
}

template <class TChooser>
void ExpectKeptUntilReturnedThenGone(
    const SSeenOnReturn& seen, const QPointer<QWidget>& window, const QPointer<TChooser>& chooser)
{
    // Must be called after the chooser's event has returned: the flags tell what held inside the
    // handler, and the wait gives the postponed deletion up to two seconds.
    EXPECT_TRUE(seen.ran);
    EXPECT_TRUE(seen.windowStayed);
    EXPECT_TRUE(seen.windowHidden);
    EXPECT_TRUE(seen.chooserStayed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull() && chooser.isNull(); }, 2000));
}

// Qt's combo box still uses itself once its activated handler returns. Its
// open pop-up chooses on Return's shortcut override, before any key press,
// or on the mouse's release.
TEST(EventDeliveries, AWindowThatGoesWhileAComboBoxsChoiceRunsGoesOnceItHasReturned)
{
    for (const bool byReturn : { true, false }) {
        SCOPED_TRACE(byReturn ? "Return in the open pop-up" : "a click in the open pop-up");
        auto owner = MakeDelivered<CChoiceWindow>();
        QPointer<QWidget> window = owner->window();
        // A child of the window, so it goes when the window goes. The guarded pointer lets the
        // test see that without touching freed memory.
        QPointer<QComboBox> popUp = new QComboBox(window);
        popUp->addItems({ QStringLiteral("Dim"), QStringLiteral("Bright") });
        owner->layout->addWidget(popUp);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        SSeenOnReturn seen;
        // The handler first ends the window and only then looks, so what it records is the state
        // Qt's own code finds when the handler returns.
        QObject::connect(popUp, &QComboBox::activated, [&] {
            EndTheWindowInAModalRun(owner);
            seen = { true, !window.isNull(), window && !window->isVisible(), !popUp.isNull() };
        });
        // Opened as the user does, by a click on the box.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
            popUp->mapTo(window.data(), popUp->rect().center()));
        QAbstractItemView* list = popUp->view();
        // The list sits in a top-level window of its own, and its native handle is needed below as
        // the target of keys and clicks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->window()->windowHandle(); }, 2000));
        QWindow* shown = list->window()->windowHandle();
        const QModelIndex bright = popUp->model()->index(1, 0);
        if (byReturn) {
            list->setCurrentIndex(bright);
            // Sent to the native window rather than to the list, so the key takes a real key's
            // route, shortcut override included.
            QTest::keyClick(shown, Qt::Key_Return);
        } else {
            // A release right after the pop-up opened is the opening click's own.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            // The middle of the "Bright" row, converted from viewport to pop-up coordinates
            // because the click is sent to the pop-up's window.
            const QPoint at = list->viewport()->mapTo(
                list->window(), QPoint(list->viewport()->width() / 2, list->visualRect(bright).center().y()));
            QTest::mouseMove(shown, at);
            QTest::mouseClick(shown, Qt::LeftButton, Qt::NoModifier, at);
        }
        ExpectKeptUntilReturnedThenGone(seen, window, popUp);
    }
}

// A menu made without a parent and run with exec over a window belongs to it.
TEST(EventDeliveries, AWindowThatGoesWhileAMenuOfNoWindowOpenedOverItRunsGoesOnceItHasReturned)
{
    auto owner = MakeDelivered<CChoiceWindow>();
    QPointer<QWidget> window = owner->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Without a parent the menu is not deleted as a child of the window; the window has to be kept
    // for it by other means.
    auto menu = std::make_unique<QMenu>();
    QPointer<QMenu> shown = menu.get();
    QAction* item = AddMenuItem(menu.get(), QStringLiteral("Show Dependencies"));
    SSeenOnReturn seen;
    QObject::connect(item, &QAction::triggered, [&] {
        EndTheWindowInAModalRun(owner);
        seen = { true, !window.isNull(), window && !window->isVisible(), !shown.isNull() };
    });
    // Queued beforehand, because exec blocks: the timer fires in the menu's own loop, waits until
    // the menu shows, and picks the item with Return.
    QTimer::singleShot(0, [&] {
        if (QTest::qWaitFor([&] { return shown->isVisible() && shown->windowHandle(); }, 2000)) {
            shown->setActiveAction(item);
            QTest::keyClick(shown->windowHandle(), Qt::Key_Return);
        }
    });
    menu->exec(window->mapToGlobal(QPoint(10, 10)));
    // The menu is the test's to free, which is done here once exec has returned. What is left to
    // wait for is the window.
    menu.reset();
    ExpectKeptUntilReturnedThenGone(seen, window, shown);
}

TEST(Transformers, ComparisonTransformersByName)
{
    // Lookup by name finds a transformer only once it has been registered.
    RegisterNumberTransformers();
    const auto notEqual3 = GetValueTransformer("NotEqualTo3");
    ASSERT_TRUE(notEqual3);
    EXPECT_EQ(notEqual3->transformedValue(3), QVariant(false));
    EXPECT_EQ(notEqual3->transformedValue(4LL), QVariant(true));
    // A reverse works only where the answer fixes one number: "not equal to 3" being false means
    // 3, and "equal to 3" being true means 3.
    EXPECT_EQ(notEqual3->reverseTransformedValue(false).toLongLong(), 3);
    EXPECT_EQ(GetValueTransformer("EqualTo3")->reverseTransformedValue(true).toLongLong(), 3);
    EXPECT_EQ(GetValueTransformer("GreaterThan1")->transformedValue(QVariantList { 1, 2 }), QVariant(true));
    EXPECT_EQ(GetValueTransformer("LessThan100")->transformedValue(99.9), QVariant(true));
    // The registered names for this comparison end at 100; the next one up gives a null
    // transformer, not an error.
    EXPECT_TRUE(GetValueTransformer("NotEqualTo100"));
    EXPECT_FALSE(GetValueTransformer("NotEqualTo101"));

    struct SCase
    {
        std::function<void()> call;
        const char* message;
    };
    // The first row has no single answer, since any number but 3 would fit. A null value is
    // refused in both directions. Text is refused by its type, so even "3" and "NO" are not
    // converted.
    const SCase refusals[] = {
        { [&] { notEqual3->reverseTransformedValue(true); }, "YES cannot be reversed." },
        { [&] { notEqual3->transformedValue(QVariant()); }, "nil cannot be transformed." },
        { [&] { notEqual3->reverseTransformedValue(QVariant()); }, "nil cannot be transformed." },
        { [&] { notEqual3->transformedValue(QStringLiteral("3")); },
            "value (QString) does not respond to longValue()." },
        { [&] { notEqual3->reverseTransformedValue(QStringLiteral("NO")); },
            "value (QString) does not respond to boolValue()." },
    };
    for (const SCase& c : refusals) {
        try {
            c.call();
            // Reached only when the call did not throw, so a refusal that has gone missing is
            // reported with the message it should have had.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const CCError& error) {
            EXPECT_EQ(error.GetMessage(), c.message);
        }
    }
}

TEST(Formatters, KeystrokesAndValues)
{
    struct SCase
    {
        CFormatter* formatter;
        const char* text;
        const char* error; // empty: accepted
    };
    NumFormatter ports;
    ports.setForceIntegersOnly();
    ports.setForcePositiveOnly();
    NumFormatter plain;
    HexNumFormatter hex;
    AlphaNumFormatter names;
    // One forbidden character is enough to refuse the whole text: the x of "0x1", the space in "1
    // 2", the hyphen in "alarm-code". The underscore counts as alphanumeric, and a plain number
    // formatter takes both a sign and a fraction.
    const SCase cases[] = {
        { &ports, "8176", "" },
        { &ports, "-1", "Only positive numbers allowed." },
        { &ports, "1.5", "Only integer numbers allowed." },
        { &plain, "-1.5", "" },
        { &hex, "0A1f", "" },
        { &hex, "0x1", "Only hexidecimal characters allowed." },
        { &hex, "1 2", "Only hexidecimal characters allowed." },
        { &names, "alarm_Code2", "" },
        { &names, "alarm-code", "Only alpha numeric characters allowed." },
    };
    for (const SCase& c : cases) {
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        const bool accepted = c.formatter->validate(text, pos) == QValidator::Acceptable;
        EXPECT_EQ(accepted, c.error[0] == '\0') << c.text;
        // Accepted text must leave the description empty, so a caller can show it without asking
        // whether there was an error.
        EXPECT_EQ(c.formatter->errorDescription(), QString::fromUtf8(c.error)) << c.text;
    }

    QVariant value;
    QString error;
    // Reading the value is a separate step from checking keystrokes and has its own message: an
    // empty field has no number to give.
    EXPECT_FALSE(ports.getObjectValue("", value, error));
    EXPECT_EQ(error, "Value entered is not within range.");
    EXPECT_TRUE(ports.getObjectValue("65535", value, error));
    // A formatter limited to integers hands out a 64-bit integer, not a double or text.
    EXPECT_EQ(value.typeId(), QMetaType::LongLong);
    // A formatter not limited to integers writes two decimals, so 2.5 becomes "2.50"; an integer
    // one writes none.
    EXPECT_EQ(plain.stringForObjectValue(2.5), "2.50");
    EXPECT_EQ(ports.stringForObjectValue(8176LL), "8176");
    EXPECT_EQ(hex.stringForObjectValue(12), "") << "a number is no hex text";
}

TEST(Formatters, ANumberFormatterSaysWhatItTakes)
{
    NumFormatter minutes;
    minutes.setForceIntegersOnly();
    minutes.setForcePositiveOnly();
    minutes.setMaximum(1440);
    NumFormatter ports;
    ports.setForceIntegersOnly();
    ports.setForcePositiveOnly();
    NumFormatter volts;
    volts.setMaximum(2.5);
    NumFormatter plain;
    HexNumFormatter hex;
    // The sentence is put together from the restrictions set: integers only gives "whole number",
    // a minimum of 0 with a maximum gives a range, and one bound alone gives "at least" or "at
    // most". The hex formatter has nothing to say and returns empty text.
    const std::pair<const CFormatter*, const char*> cases[] = {
        { &minutes, "Enter a whole number from 0 to 1440." },
        { &ports, "Enter a whole number of at least 0." },
        { &volts, "Enter a number of at most 2.5." },
        { &plain, "Enter a number." },
        { &hex, "" },
    };
    for (const auto& [formatter, said] : cases)
        EXPECT_EQ(formatter->acceptedValuesDescription(), QString::fromUtf8(said));
}

// A setter may run an alert during which the window goes and unbinds all
// (ASan tells a binding freed under its own write).
TEST(Bindings, ABindingUnboundDuringItsOwnWriteLivesToItsEnd)
{
    struct SModel : CObservable
    {
    };
    // The edit function creates the control, binds it and makes the change a user would make, so
    // the write starts inside the control's own signal or the commit.
    struct SCase
    {
        const char* name;
        std::function<void(CBindings&, const SBoundKey&, QWidget&)> edit;
    };
    const SCase cases[] = {
        { "check box",
            [](CBindings& b, const SBoundKey& key, QWidget& parent) {
                auto* check = new QCheckBox(QStringLiteral("On"), &parent);
                b.BindCheck(check, key);
                check->click();
            } },
        { "pop-up",
            [](CBindings& b, const SBoundKey& key, QWidget& parent) {
                auto* popUp = new QComboBox(&parent);
                popUp->addItems({ QStringLiteral("a"), QStringLiteral("b") });
                b.BindComboIndex(popUp, key);
                emit popUp->activated(1);
            } },
        { "field written when editing ends",
            [](CBindings& b, const SBoundKey& key, QWidget& parent) {
                auto* field = new QLineEdit(&parent);
                b.BindText(field, key, nullptr, false);
                QTest::keyClicks(field, "7");
                // The field never had the focus to lose, so the end of editing is signalled by
                // hand.
                emit field->editingFinished();
            } },
        { "field committed by the window",
            [](CBindings& b, const SBoundKey& key, QWidget& parent) {
                auto* field = new QLineEdit(&parent);
                b.BindText(field, key, nullptr, false);
                // Two bindings are on the key when the first one's write unbinds them both, and
                // CommitEditing must still come back with true.
                b.BindText(new QLineEdit(&parent), key, nullptr, false);
                QTest::keyClicks(field, "7");
                EXPECT_TRUE(b.CommitEditing());
            } },
    };
    for (const SCase& c : cases) {
        SModel model;
        QWidget parent;
        // Declared after the parent and so destroyed before it: the bindings go while their
        // controls still exist.
        CBindings bindings;
        int writes = 0;
        const SBoundKey key = MakeKey(
            model, "value", [] { return QVariant(); },
            [&](const QVariant&) {
                ++writes;
                // Removes the very binding that is calling this setter. It must stay alive until
                // the call has returned to it.
                bindings.Unbind();
            });
        c.edit(bindings, key, parent);
        // One edit, one write: a binding that has been removed must not write again on its way
        // out.
        EXPECT_EQ(writes, 1) << c.name;
        EXPECT_EQ(bindings.Count(), 0u) << c.name;
    }
}

TEST(Bindings, OnlyTheGeneralLengthLimitIsToldAFieldsOwnLimitRefusesQuietly)
{
    struct SCase
    {
        const char* name;
        int limit; // 0: none given
        QString before;
        const char* typed;
        int kept;
        std::vector<std::string> alerts;
    };
    // In the first row "1" takes the "a" and is full at 2, so "b" is dropped in silence. In the
    // second, 32,766 characters take the "a" to reach 32,767, and the "b" is refused with one
    // alert.
    const SCase cases[] = {
        { "hex byte", 2, QStringLiteral("1"), "ab", 2, {} },
        { "name", 0, QString(32766, QLatin1Char('n')), "ab", 32767,
            { "\u201cName\u201d holds at most 32,767 characters." } },
    };
    for (const SCase& c : cases) {
        CScriptedAlertService alerts;
        QWidget window;
        auto* field = new QLineEdit(&window);
        // The alert names the field by its accessible name, which is where the quoted "Name" comes
        // from.
        field->setAccessibleName(QStringLiteral("Name"));
        if (c.limit)
            field->setMaxLength(c.limit);
        HexNumFormatter hex;
        QString value;
        CBindings bindings;
        bindings.BindText(field,
            SBoundKey { nullptr, "value", [&] { return QVariant(value); },
                [&](const QVariant& v) { value = v.toString(); } },
            c.limit ? &hex : nullptr);
        // Setting the text from code does not count as editing, so the bound value is still empty
        // here. The typing that follows writes the whole text, which is why value and field end up
        // the same length.
        field->setText(c.before);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text().size(), c.kept) << c.name;
        EXPECT_EQ(value.size(), c.kept) << c.name;
        EXPECT_EQ(alerts.Messages(), c.alerts) << c.name;
    }
}

TEST(Helpers, DatesAreWallClockTimeWhateverTheZone)
{
    ::setenv("TZ", "America/Los_Angeles", 1);
    // The zone set above is eight hours behind UTC in winter. A conversion through local time
    // would turn 23:30 into 07:30 of the next day, so both the date and the hour would show the
    // mistake.
    const std::int64_t evening = 8 * 86400 + 23 * 3600 + 30 * 60 + 5; // 2000-01-09 23:30:05
    EXPECT_EQ(CreateNSDateFromDateSecs(evening).toString(Qt::ISODate).toStdString(), "2000-01-09T00:00:00Z");
    // The time of day is carried by a date as well, with the day fixed at 2000-01-01.
    EXPECT_EQ(
        CreateNSDateFromTimeOfDaySecs(evening).toString(Qt::ISODate).toStdString(), "2000-01-01T23:30:05Z");
    // Each date holds one half of the moment, and the way back returns just that half: 8 * 86400 =
    // 691200 seconds for the day and 84605 for 23:30:05.
    EXPECT_EQ(GetDateSecsFromNSDate(CreateNSDateFromDateSecs(evening)), 8 * 86400);
    EXPECT_EQ(GetTimeOfDaySecsFromNSDate(CreateNSDateFromTimeOfDaySecs(evening)), evening - 8 * 86400);
    ::unsetenv("TZ");
}

TEST(Helpers, TextMetricsFindersAndPlainTooltips)
{
    CRecordingLogSink log;
    StLogSinkOverride logging(&log);
    EXPECT_EQ(CalcTextSize("Porch", "", 1, 0), QSize(50, 16));
    // An unknown font is no error for the caller: the height comes back as 0 while the width is
    // still positive, and the log names the font.
    const QSize missing = CalcTextSize("Porch", "No Such Font Family", 0, 12);
    EXPECT_EQ(missing.height(), 0);
    EXPECT_GT(missing.width(), 0);
    EXPECT_NE(log.Lines().back().find("unable to find font No Such Font Family"), std::string::npos);
    const QSize arial = CalcTextSize("Porch", "", 0, 0);
    EXPECT_GT(arial.height(), 0) << "Arial falls back to a look-alike";
    // Longer text in a larger size, so the comparison holds whichever font takes Arial's place.
    EXPECT_GT(CalcTextSize("Porch light", "", 0, 24).width(), arial.width());

    // The finders need nothing more than name() and elemId(), so this small type serves them as
    // well as a real element would.
    struct SNode
    {
        QString mName;
        std::uint64_t mId;
        QString name() const { return mName; }
        std::uint64_t elemId() const { return mId; }
    };
    std::vector<std::unique_ptr<SNode>> nodes;
    nodes.push_back(std::make_unique<SNode>(SNode { "Root", 0 }));
    nodes.push_back(std::make_unique<SNode>(SNode { "Hall", 7 }));
    // Id 0 matches nothing, even though the first node carries it.
    EXPECT_EQ(FindItemWithElemId(nodes, 0), nullptr);
    // The finders return a plain pointer into the list; the node still belongs to the list.
    EXPECT_EQ(FindItemWithElemId(nodes, 7), nodes[1].get());
    // Names are compared with case, so "hall" does not find "Hall".
    EXPECT_EQ(FindItemWithName(nodes, "hall"), nullptr);
    EXPECT_EQ(FindItemWithName(nodes, "Hall"), nodes[1].get());

    // Asking for no modifier key at all is met at once, whatever the keyboard's state.
    EXPECT_TRUE(ModifierKeysDown(false, false));
    // The text is escaped and then wrapped as rich text, so tags in a name appear as typed instead
    // of formatting the tooltip.
    EXPECT_EQ(PlainToolTip("<b>x</b> & y"), "<qt>&lt;b&gt;x&lt;/b&gt; &amp; y</qt>");
}

TEST(Helpers, DelayedWorkRunsOnlyWhileItsReceiverLives)
{
    // The three jobs add different amounts, so a wrong total tells which one ran: 101 the deleted
    // object's, 1001 the shared pointer's.
    int runs = 0;
    auto gone = std::make_unique<QObject>();
    QObject kept;
    PerformAfterDelay(gone.get(), 10, [&] { runs += 100; });
    PerformAfterDelay(&kept, 10, [&] { runs += 1; });
    auto shared = std::make_shared<int>(0);
    // The shared pointer is held only weakly by the waiting job; otherwise the reset below would
    // not end it.
    PerformAfterDelay<int>(shared, 10, [&](int&) { runs += 1000; });
    // Both receivers go before the event loop has had a turn, so none of the delays can have run
    // out yet.
    gone.reset();
    shared.reset();
    QTest::qWait(50);
    EXPECT_EQ(runs, 1);
}

TEST(Helpers, UserDefaultsFallBackToRegisteredValues)
{
    const QString path = QString::fromStdString(
        (std::filesystem::temp_directory_path() / "orvane-defaults-test.conf").string());
    // A file left by an earlier run that broke off would otherwise supply values this test expects
    // to be absent.
    std::filesystem::remove(path.toStdString());
    {
        // The inner scope ends this object before the file is opened again, so the values below
        // were read from disk.
        CUserDefaults defaults(path);
        defaults.RegisterDefaults({ { "varSortDescArray", "name" }, { "MainTabViewRect", 3 } });
        EXPECT_EQ(defaults.StringValue("varSortDescArray"), "name");
        defaults.SetValue("varSortDescArray", "value");
        EXPECT_FALSE(defaults.Value("unknown").isValid());
    }
    // No defaults are registered on this one yet, so what it finds can only have been stored.
    CUserDefaults reopened(path);
    EXPECT_EQ(reopened.StringValue("varSortDescArray"), "value");
    EXPECT_FALSE(reopened.Value("MainTabViewRect").isValid()) << "registered defaults are never stored";
    reopened.RegisterDefaults({ { "varSortDescArray", "name" } });
    // Removing a stored value does not leave the key empty: the registered default shows through
    // again.
    reopened.RemoveValue("varSortDescArray");
    EXPECT_EQ(reopened.StringValue("varSortDescArray"), "name");
    std::filesystem::remove(path.toStdString());
}

TEST(Helpers, WindowFramesAreBottomLeftAndAlwaysOnAScreen)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect desk = screen->geometry();
    const SWindowFrame frame { 100, 200, 400, 300 };
    // The frame's y is its lower edge measured upwards, so its top is 200 + 300 = 500 above the
    // bottom of the screen. QRect::bottom() is one less than the true edge, hence the + 1: on a
    // screen 1080 high, 1079 + 1 - 500 = 580.
    EXPECT_EQ(QtGeometryFromFrame(frame), QRect(100, desk.bottom() + 1 - 500, 400, 300));
    EXPECT_EQ(FrameFromQtGeometry(QtGeometryFromFrame(frame)), frame);
    // Its title bar's top 5 points below the top of the visible area.
    EXPECT_EQ(QtGeometryFromFrame({ 0, TopOfMainScreenY(300), 400, 300 }).top(),
        screen->availableGeometry().top() + 5 + kAssumedTitleBarHeight);

    QWidget window;
    SetWindowFrame(&window, frame);
    // A frame that already fits on the screen is not moved.
    EXPECT_EQ(GetWindowFrame(&window), frame);
    // Far to the left and above any usual screen: the window is moved back instead of being left
    // out of reach.
    SetWindowFrame(&window, { -5000, 9000, 400, 300 }); // a screen since unplugged
    EXPECT_TRUE(screen->availableGeometry().contains(QRect(window.pos(), window.size())));
}

TEST(Helpers, AWindowPlacedAtTheTopEdgeKeepsItsTitleBarOnTheScreen)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect visible = screen->availableGeometry();
    // Before the window manager has framed it, room for the largest usual title bar is kept.
    QWidget window;
    const SWindowFrame atTheTop = FrameFromQtGeometry(QRect(visible.left() + 10, visible.top(), 300, 200));
    SetWindowFrame(&window, atTheTop);
    // The request puts the client area at the very top, where the title bar would be cut off, so
    // it is pushed down by the assumed height. The size stays as asked.
    EXPECT_EQ(window.pos(), QPoint(visible.left() + 10, visible.top() + kAssumedTitleBarHeight));
    EXPECT_EQ(window.size(), QSize(300, 200));
    // Centring without a window to centre on has to keep the same room for the title bar.
    CentreOnWindow(&window, nullptr);
    EXPECT_GE(window.pos().y(), visible.top() + kAssumedTitleBarHeight);

    // Once its frame is known, the whole frame goes onto the area: a client area at
    // y 5 under a 20-point title bar, or a window too tall.
    const QRect area(0, 0, 1600, 1000);
    // Only the coordinate that sticks out changes: y goes from -15 to 0, x stays at 40.
    EXPECT_EQ(KeepFrameInArea(QRect(40, -15, 420, 325), area), QRect(40, 0, 420, 325));
    // Too far right and too low: 1600 - 420 = 1180 and 1000 - 325 = 675 are the last positions
    // that fit.
    EXPECT_EQ(KeepFrameInArea(QRect(1500, 900, 420, 325), area), QRect(1180, 675, 420, 325));
    // At 1200 the window is taller than the area of 1000. The top edge wins, so the title bar
    // stays in reach, and the height is not cut.
    EXPECT_EQ(KeepFrameInArea(QRect(-30, 20, 420, 1200), area), QRect(0, 0, 420, 1200));
}

// The colour panel answers the colour chosen with OK; when its window goes or
// its connection ends during the run, it answers nothing (and a window that
// goes takes the panel with it, freed once).
TEST(Helpers, TheColourPanelAnswersNothingOnceItsWindowOrConnectionWent)
{
    enum class EEnd { kOk, kWindowGoes, kConnectionEnds };
    CScriptedAlertService alerts;
    for (const EEnd end : { EEnd::kOk, EEnd::kWindowGoes, EEnd::kConnectionEnds }) {
        SCOPED_TRACE(static_cast<int>(end));
        QPointer<QWidget> window = new QWidget;
        // Runs in place of the dialog's modal loop, and ends it in the way the current case asks
        // for.
        alerts.dialogHandler = [&](QDialog& dialog) {
            // A colour is picked in all three cases, so an empty answer cannot come from nothing
            // having been chosen.
            static_cast<QColorDialog&>(dialog).setCurrentColor(Qt::magenta);
            switch (end) {
            case EEnd::kOk:
                dialog.done(QDialog::Accepted);
                break;
            case EEnd::kWindowGoes:
                // This deletes the dialog along with its parent, so the case must return a fixed
                // result at once: dialog.result() below would read freed memory.
                delete window.data();
                return int(QDialog::Accepted);
            case EEnd::kConnectionEnds:
                // Makes the connection the panel was opened under an old one, while window and
                // dialog both still exist.
                AdvanceConnectionEpoch();
                break;
            }
            return dialog.result();
        };
        const QColor chosen = ChooseColour(Qt::black, window, QStringLiteral("Colour"));
        // An invalid colour means no answer, which a caller can tell from any real colour, black
        // included.
        EXPECT_EQ(chosen, end == EEnd::kOk ? QColor(Qt::magenta) : QColor());
        // If the window has gone already, the guarded pointer is null and the delete does nothing.
        delete window.data();
    }
}

// The action of a close box may ask a question, during which a lost
// connection takes the window and the watcher with it: the action still ends
// with what it holds.
TEST(Helpers, ACloseBoxActionOutlivedByItsWindowEndsWithWhatItHolds)
{
    QPointer<QWidget> window = new QWidget;
    int closes = 0;
    // The action holds its own copy of the guarded pointer, and the counter by reference, so it
    // depends on neither the window nor the watcher.
    new CCloseWatcher(window, [window, &closes] {
        // Deletion is put off until the close event has been delivered. The line after it still
        // uses what the action captured, which would be gone if the window and watcher were freed
        // here.
        DeleteOnceDelivered(window);
        ++closes;
    });
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 2000));
}

// An item view's editor is seen open until it goes, whichever way it ends.
// A reset or a removal drops it without the delegate's closeEditor, and a
// removal of other rows turns the view's state() to NoState while it stays.
TEST(ItemEditorWatch, AnEditorIsSeenOpenUntilItGoesWhicheverWayItEnds)
{
    QStandardItemModel model;
    QTreeView view;
    view.setModel(&model);
    std::vector<bool> told;
    new CItemEditorWatch(view, [&](bool editing) { told.push_back(editing); });
    view.show();
    // Looked up afresh on each call, because the roads delete the editor and each round opens a
    // new one.
    const auto editor = [&] { return view.indexWidget(view.currentIndex()); };
    const struct
    {
        const char* road;
        std::function<void()> act;
        bool staysOpen;
    } roads[] = {
        { "Escape", [&] { QTest::keyClick(editor(), Qt::Key_Escape); }, false },
        { "the model reset", [&] { model.clear(); }, false },
        { "its row removed", [&] { model.removeRow(1); }, false },
        { "the current item moved", [&] { view.setCurrentIndex(model.index(2, 0)); }, false },
        { "the editor deleted", [&] { delete editor(); }, false },
        { "another row removed", [&] { model.removeRow(3); }, true },
        { "the rows sorted", [&] { model.sort(0, Qt::DescendingOrder); }, true },
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        // Each round starts from a new model with the same four rows, since the roads remove, sort
        // or clear them.
        model.clear();
        for (const char* name : { "a", "b", "c", "d" })
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        view.setCurrentIndex(model.index(1, 0));
        // Drops what was reported while the rows were replaced, so the list holds only this
        // round's changes.
        told.clear();
        // Opened without a word from the view: seen on the next turn.
        view.edit(view.currentIndex());
        QCoreApplication::processEvents();
        ASSERT_TRUE(HasOpenItemEditor(view));
        // Opening is reported once, not again for further events on the same editor.
        EXPECT_EQ(told, std::vector<bool> { true });
        road.act();
        // Some of the roads end the editor without a direct signal, so the watch gets a turn of
        // the event loop before it is asked.
        QCoreApplication::processEvents();
        EXPECT_EQ(HasOpenItemEditor(view), road.staysOpen);
        // An editor that stays open adds no report; one that goes adds a single false, whichever
        // road it took.
        const std::vector<bool> expected
            = road.staysOpen ? std::vector<bool> { true } : std::vector<bool> { true, false };
        EXPECT_EQ(told, expected);
        // Closes the surviving editor, so the model reset of the next round does not begin with
        // one still open.
        if (road.staysOpen)
            QTest::keyClick(editor(), Qt::Key_Escape);
    }
}

TEST(SmallControls, ClickableLabelIconCellAndImageButtons)
{
    MyNSTextField field;
    field.setText(QStringLiteral("Show details"));
    QTest::mouseClick(&field, Qt::LeftButton); // nobody listens: just a label
    // The spy is the field's first listener. The click before it is not counted; the mouse click
    // and the Space key after it make 2.
    QSignalSpy clicks(&field, &MyNSTextField::textFieldClicked);
    QTest::mouseClick(&field, Qt::LeftButton);
    QTest::keyClick(&field, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    // Without a place in the Tab order, the Space key would be of no use to someone working from
    // the keyboard.
    EXPECT_TRUE(field.focusPolicy() & Qt::TabFocus);

    QStandardItemModel model;
    auto* plugin = new QStandardItem(QStringLiteral("Rain Plugin"));
    plugin->setData(VantorIconCell::kPlugin, VantorIconCell::kIconCellKindRole);
    model.appendRow(new QStandardItem(QStringLiteral("Hall")));
    model.appendRow(plugin);
    VantorIconCell cell;
    QStyleOptionViewItem option;
    cell.initStyleOption(&option, model.index(0, 0));
    EXPECT_EQ(option.palette.color(QPalette::HighlightedText), QColor(Qt::white));
    // Drawing the plugin row switches the white font off, and the ordinary row drawn next does not
    // bring it back.
    cell.initStyleOption(&option, model.index(1, 0));
    cell.initStyleOption(&option, model.index(0, 0));
    EXPECT_FALSE(cell.useWhiteFont()) << "stays off after a plugin";
    // The copy belongs to the caller. It starts with the white font on, so the switched-off state
    // of the original is not carried over.
    std::unique_ptr<VantorIconCell> copy(cell.copy());
    EXPECT_TRUE(copy->useWhiteFont());

    // The button only points to the menu; declared first, the menu outlives it.
    QMenu menu;
    QKActionButton gear(QStringLiteral("Gear"), QStringLiteral("Actions"), &menu);
    DBBottomButton add(QStringLiteral("Add"), QStringLiteral("Add device"));
    // The accessible name comes from the second argument, not from the image's name, so a button
    // without text can still be read out.
    EXPECT_EQ(gear.accessibleName(), "Actions");
    EXPECT_EQ(gear.menu(), &menu);
    EXPECT_EQ(add.accessibleName(), "Add device");
}

} // namespace
