// The page editor's element inspector against the test server: the panes
// follow the selection, every change goes to the preview page as one element
// update with the element's whole dictionary, fields keep to their ranges, a
// reference the database lacks is kept, the state pop-up falls back on a
// device's first state, and "Edit Actions" and the colour dialogs outlived by
// their editor touch nothing of it.

#include "model/actions/ActionControlDevice.h"
#include "tests/ui/support/KitTestSupport.h"
#include "tests/ui/support/PageInspectorTestSupport.h"
#include "tests/ui/support/PopUpTestSupport.h"
#include "ui/editors/ActionGroupController.h"
#include "ui/kit/PopUps.h"
#include "ui/pages/PageInspector.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace page_test;

// The tests drive the inspector as a user would: open a page through the fixture, select elements
// by index, set a value by its key, and then compare the page's element, the pane's widgets and
// the packets the test server recorded. A packet count taken before a step tells Sent where to
// begin, so earlier traffic stays out of the result. Where selecting could itself send something,
// the tests let the connection settle before they take that count. Most cases sit in tables that
// run in order against one open editor, so a row can start from what an earlier row left behind.
// The last two tests end the editor while a dialog it started is still running, and so hold it
// only through a guarded pointer.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class PageInspectorTest : public PageInspectorFixture
{
protected:
    // Looks through the whole window by object name and by type, so a widget with the right name
    // but another class also gives null.
    template <typename T> T* Find(PageEditorController* editor, const char* name)
    {
        return editor->window()->findChild<T*>(QString::fromLatin1(name));
    }
};

// One editor serves all rows with no clearing between them, so a pane, box or predicate left over
// from the previous selection fails the next row.
TEST_F(PageInspectorTest, SelectingAnElementShowsItsTypesInspector)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    auto* tabs = Find<QTabWidget>(editor, "controlsTabView");
    ASSERT_NE(tabs, nullptr);
    // Before the test selects anything the page's own pane is up: identifier "background", tab 0.
    EXPECT_EQ(inspector.Value("selViewIndentifier").toString(), "background");
    EXPECT_EQ(tabs->currentIndex(), 0);

    struct SCase
    {
        // An index into the page's elements, which is also what setSingleSelection takes.
        int elem;
        const char* predicate;
        const char* visibleBox; // the one type box shown, or none
    };
    const SCase cases[] = {
        { kDeviceElem, "selIsDeviceControl", "deviceBox" },
        { kVariableElem, "selIsVariableControl", "variableBox" },
        { kImageElem, "selIsImageTextControl", "staticBox" },
        { kRefreshingElem, "selIsRefreshingImageControl", "refreshBox" },
        { kStatusElem, "selIsServerStatusControl", nullptr },
        { kIconElem, "selIsServerIconControl", nullptr },
    };
    const char* boxes[] = { "deviceBox", "variableBox", "staticBox", "refreshBox" };
    const char* predicates[] = { "selIsDeviceControl", "selIsVariableControl", "selIsImageTextControl",
        "selIsRefreshingImageControl", "selIsServerStatusControl", "selIsServerIconControl" };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.predicate);
        editor->setSingleSelection(c.elem, true);
        EXPECT_EQ(inspector.Value("selViewIndentifier").toString(), "basicelem");
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_TRUE(tabs->isTabVisible(1));
        EXPECT_FALSE(tabs->isTabVisible(2));
        // Goes through all six predicates so that the matching one must be true and the other five
        // false. The std::string makes this a comparison of text, not of pointers.
        for (const char* predicate : predicates)
            EXPECT_EQ(inspector.Value(predicate).toBool(), std::string(predicate) == c.predicate)
                << predicate;
        // isHidden asks for the box's own state, whereas isVisible would also be false just
        // because the window is not on screen. The null test has to come first, since a
        // std::string cannot be built from null; a row without a box then expects all four hidden.
        for (const char* box : boxes)
            EXPECT_EQ(
                !Find<QGroupBox>(editor, box)->isHidden(), c.visibleBox && std::string(box) == c.visibleBox)
                << box;
        // The type is checked twice against the page's element: as the inspector's value, and as
        // the tag of the item the pop-up really shows.
        EXPECT_EQ(inspector.Value("selTypeTag").toInt(), editor->page().GetPageElem(c.elem).GetControlType());
        EXPECT_EQ(Find<QComboBox>(editor, "selTypeTag")->currentData(kPopUpTagRole).toInt(),
            editor->page().GetPageElem(c.elem).GetControlType());
        EXPECT_EQ(kit_test::InaccessibleControls(Find<QWidget>(editor, "controlsBasicElemView")),
            std::vector<std::string>());
    }

    // The loop ended with kIconElem selected, so this makes a selection of two, which moves the
    // window from the single element tab to tab 2 and hides tab 1.
    editor->addToSelection(kImageElem, true);
    EXPECT_EQ(inspector.Value("selViewIndentifier").toString(), "multisel");
    EXPECT_EQ(tabs->currentIndex(), 2);
    EXPECT_FALSE(tabs->isTabVisible(1));
    EXPECT_EQ(inspector.Value("selCaptionStr").toString(), "- multiple selected -");
    EXPECT_EQ(inspector.Value("selTypeTag").toInt(), 1);
    EXPECT_FALSE(inspector.Value("selIsDeviceControl").toBool());
}

// Each row selects, settles, counts, sets one value, and then checks both the element in the page
// and the packet sent for it.
TEST_F(PageInspectorTest, EachChangeSendsOnePreviewUpdateWithTheWholeElement)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    struct SCase
    {
        int elem;
        const char* key;
        QVariant value;
        // Reads the result from the page's element rather than back from the inspector, so a value
        // merely remembered by the pane does not pass.
        std::function<bool(const CPageElem&)> changed;
    };
    const SCase cases[] = {
        { kVariableElem, "selCaptionStr", QStringLiteral("Sunny"),
            [](const CPageElem& e) { return e.GetCaptionName() == CCString("Sunny"); } },
        { kVariableElem, "selCaptionPointSize", 20,
            [](const CPageElem& e) { return e.GetCaptionPointSize() == 20; } },
        { kVariableElem, "selStateTextColor", QColor(255, 0, 0),
            [](const CPageElem& e) {
                return e.GetStateTextFontColor() == CCColor { 255, 0, 0 };
            } },
        { kVariableElem, "selShowStateText", true,
            [](const CPageElem& e) { return e.GetShowStateText() && !e.GetShowStateImage(); } },
        { kImageElem, "selClientActionTag", kPageClientAction_OpenURL,
            [](const CPageElem& e) {
                return e.GetLinkTarget() == CCString("http://") && e.GetLinkTargetID() == 0;
            } },
        { kImageElem, "selActionControlPageElem", static_cast<qulonglong>(kGarden),
            [](const CPageElem& e) {
                return e.GetClientActionType() == kPageClientAction_GoToPage
                    && e.GetLinkTargetID() == kGarden;
            } },
        { kRefreshingElem, "selRefreshingImageURL", QStringLiteral("None"),
            [](const CPageElem& e) { return e.GetImageFileURL(false).IsEmpty(); } },
        { kDeviceElem, "selDeviceElem", static_cast<qulonglong>(kPorchLight),
            [](const CPageElem& e) { return e.GetTargetElemID() == kPorchLight; } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.key);
        editor->setSingleSelection(c.elem, true);
        // Selecting can send an update of its own, as when a device's stored state falls back on
        // its first one. It has to be through before the count, or it would be taken for this
        // row's change.
        Settle();
        const std::size_t from = server->GetPacketCount();
        inspector.SetValue(c.key, c.value);
        const auto sent = Sent("PreviewControlPageElemChange", from);
        // Has to be an assertion that ends the test, because the next line reads the first packet.
        ASSERT_EQ(sent.size(), 1u);
        const CXmlDict& data = sent[0].data.GetDict();
        // The element is named by its index in the page, sent as text.
        EXPECT_EQ(data.GetValue(CCString("ControlID")), CCString(c.elem));
        const CPageElem& elem = editor->page().GetPageElem(static_cast<std::uint64_t>(c.elem));
        EXPECT_TRUE(c.changed(elem));
        // Compared with the dictionary the element writes now, after the change, so a packet with
        // only the changed key or with the old values fails.
        EXPECT_EQ(Text(data.Get(CCString("PageElem")).GetDict()),
            Text(elem.WriteElemDict(kElemDictForm_Server, false)));
        // A change in the preview must not also replace the stored page.
        EXPECT_TRUE(Sent("ReplaceControlPage", from).empty());
    }

    // Going to a page starts at the first page of the list, never a preview page.
    editor->setSingleSelection(kImageElem, true);
    inspector.SetValue("selClientActionTag", kPageClientAction_GoToPage);
    ASSERT_FALSE(inspector.pickers().pages.empty());
    const SPagePickerItem& first = inspector.pickers().pages.front();
    EXPECT_EQ(editor->page().GetPageElem(kImageElem).GetLinkTargetID(), first.id);
    // rfind with position 0 looks only at the start of the name: it gives 0 if the name begins
    // with the prefix and npos otherwise, even if the prefix occurs further on.
    for (const SPagePickerItem& page : inspector.pickers().pages)
        EXPECT_NE(page.name.GetStdString().rfind("_preview_", 0), 0u) << page.name.GetStdString();

    // Turning a display off is no choice of the other: nothing changes.
    editor->setSingleSelection(kVariableElem, true);
    Settle();
    const std::size_t from = server->GetPacketCount();
    // The loop left this element showing its text and not its image, so the first call tries to
    // turn off the display in use and the second one that is already off.
    inspector.SetValue("selShowStateText", false);
    inspector.SetValue("selShowStateImage", false);
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
}

// Scrolling the element pane with the wheel over its pop-ups scrolls it and
// changes no element; a choice in a pop-up's open list changes it once.
TEST_F(PageInspectorTest, AWheelTurnOverAClosedPopUpScrollsThePaneAndAChoiceInItsListChangesTheElement)
{
    using popup_test::EChosenBy;
    PageEditorController* editor = Open(kBoard);
    editor->showWindow();
    // Low enough that the pane is taller than its view. Without a scroll range the wheel would
    // have nothing to move.
    editor->window()->resize(900, 420);
    editor->setSingleSelection(kDeviceElem, true);
    // The scroll range and the pop-ups' positions are only real once the window is exposed and its
    // pending layout events have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->window()));
    QApplication::processEvents();
    QScrollBar* bar = Find<QScrollArea>(editor, "controlsBasicElemView")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the pane has room to scroll";
    Settle();
    const std::size_t from = server->GetPacketCount();
    for (const char* name : { "selTypeTag", "selDeviceElem", "deviceSubKeysPopup" }) {
        SCOPED_TRACE(name);
        auto* popUp = Find<QComboBox>(editor, name);
        ASSERT_TRUE(popUp && popUp->isVisible());
        // Back to the top before each turn, so that a value above 0 afterwards comes from this
        // pop-up's turn and not from the one before.
        bar->setValue(0);
        const QString shown = popUp->currentText();
        popup_test::TurnWheelOver(popUp);
        EXPECT_EQ(popUp->currentText().toStdString(), shown.toStdString());
        EXPECT_GT(bar->value(), 0) << "the pane scrolls";
    }
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
    EXPECT_EQ(editor->page().GetPageElem(kDeviceElem).GetTargetElemID(), kHallLamp);

    auto* devices = Find<QComboBox>(editor, "selDeviceElem");
    bar->setValue(0);
    // The two choices differ so that both are real changes: from the hall lamp to the porch light
    // by click, then on to the side lamp by Return.
    for (const auto& [by, device] :
        { std::pair { EChosenBy::kClick, kPorchLight }, std::pair { EChosenBy::kReturn, kSideLamp } }) {
        SCOPED_TRACE(popup_test::Named(by));
        Settle();
        const std::size_t before = server->GetPacketCount();
        popup_test::ChooseInOpenPopUp(
            devices, IndexOfPopUpItemWithTag(devices, static_cast<qlonglong>(device)), by);
        // A lamp's state then falls back on its first: a second update.
        const auto sent = Sent("PreviewControlPageElemChange", before);
        ASSERT_FALSE(sent.empty());
        // No update may still carry the old device, whichever of them it is. The "<" after the
        // number makes the match exact: an id of 12 would otherwise also be found in 123.
        for (const auto& packet : sent)
            EXPECT_NE(packet.bytes.find("<TargetElemID type=\"integer\">" + std::to_string(device) + "<"),
                std::string::npos);
        EXPECT_EQ(editor->page().GetPageElem(kDeviceElem).GetTargetElemID(), device);
    }
}

// Caption and action are decided separately, so a row can see one follow the new device while the
// other stays.
TEST_F(PageInspectorTest, ChangingTheDeviceRetargetsItsActionAndCaptionOnlyWhereTheyFollowedTheOldDevice)
{
    struct SCase
    {
        const char* caption;
        std::uint64_t actionDevice;
        const char* wantCaption;
        std::uint64_t wantActionDevice;
    };
    // A caption with text becomes the new device's name, "Hall" to "Side Lamp", while an empty one
    // stays empty. A step that works the old device moves to the new one; in the third row it
    // works the weather station and keeps it, although the caption still changes.
    const SCase cases[] = {
        { "Hall", kHallLamp, "Side Lamp", kSideLamp }, { "", kHallLamp, "", kSideLamp },
        { "Hall", kWeatherStation, "Side Lamp", kWeatherStation }, // works another device: left alone
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.caption);
        PageEditorController* editor = Open(0);
        CPageElem elem = MakeElem(kPageControl_Device, kHallLamp, c.caption, 300);
        elem.SetServerActionStep(ToggleOf(c.actionDevice));
        editor->previewPage()->AddPageElem(elem);
        // The new element goes to the end of the page, so its index is the count less one: 2 in a
        // page of three. The test relies on page() showing what was added through previewPage().
        const int index = static_cast<int>(editor->page().GetCount() - 1);
        editor->setSingleSelection(index, true);
        editor->inspector().SetValue("selDeviceElem", static_cast<qulonglong>(kSideLamp));
        const CPageElem& changed = editor->page().GetPageElem(static_cast<std::uint64_t>(index));
        EXPECT_EQ(changed.GetCaptionName(), CCString(c.wantCaption));
        // Ends the test if there is no single step, since ItemAt(0) is read next.
        ASSERT_TRUE(changed.GetServerAction().HasOneStep());
        const CActionWrapper& step = changed.GetServerAction().ItemAt(0);
        EXPECT_EQ(step.GetClass(), CActionBase::kClass_Device);
        // The action stays 6 in all three rows; only the device it works differs.
        EXPECT_EQ(step.AsControlDevice()->GetDeviceAction(), 6u);
        EXPECT_EQ(step.GetDeviceID(), c.wantActionDevice);
        // Ends this row's editor before the next row opens its own.
        editor->cancelHit();
    }

    // A device of another kind gets that kind's action (none for a plain device).
    PageEditorController* editor = Open(kBoard);
    editor->setSingleSelection(kDeviceElem, true);
    editor->inspector().SetValue("selDeviceElem", static_cast<qulonglong>(kPorchLight));
    const CActionGroup& group = editor->page().GetPageElem(kDeviceElem).GetServerAction();
    // The group does not become empty: it keeps one step, and that step is a none action.
    ASSERT_TRUE(group.HasOneStep());
    EXPECT_TRUE(group.ItemAt(0).IsNoneAction());
}

// Out of range numbers are moved to the nearest limit, while text that is no number leaves the old
// value in place.
TEST_F(PageInspectorTest, FieldsKeepToTheirRanges)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    struct SCase
    {
        int elem;
        const char* key;
        QVariant value;
        // Brings sizes, points and durations to one integer type so that a single table can hold
        // them all.
        std::function<std::int64_t(const CPageElem&)> read;
        std::int64_t want;
    };
    const auto captionSize = [](const CPageElem& e) { return std::int64_t { e.GetCaptionPointSize() }; };
    const auto width = [](const CPageElem& e) { return e.GetSize().x; };
    const auto height = [](const CPageElem& e) { return e.GetSize().y; };
    const auto refresh
        = [](const CPageElem& e) { return static_cast<std::int64_t>(e.GetImageRefreshDuration()); };
    // Order matters for the text rows: "big" must leave the 150 set by the row above it, and
    // "soon" the 2500. Durations go in as seconds and are kept in milliseconds, so 2.5 becomes
    // 2500, 0.0 is raised to 100, and 1e12 is cut to 86400000, which is one day. An empty QVariant
    // for the height counts as too small and gives 1, unlike text.
    const SCase cases[] = {
        { kVariableElem, "selCaptionPointSize", 2, captionSize, 5 },
        { kVariableElem, "selCaptionPointSize", 4000, captionSize, 150 },
        { kVariableElem, "selCaptionPointSize", QStringLiteral("big"), captionSize, 150 }, // unchanged
        { kRefreshingElem, "selControlWidth", 0, width, 1 },
        { kRefreshingElem, "selControlWidth", 40000, width, 30000 },
        { kRefreshingElem, "selControlHeight", QVariant(), height, 1 },
        { kRefreshingElem, "selRefreshingImageDuration", 0.0, refresh, 100 },
        { kRefreshingElem, "selRefreshingImageDuration", 1e12, refresh, 86400000 },
        { kRefreshingElem, "selRefreshingImageDuration", 2.5, refresh, 2500 },
        { kRefreshingElem, "selRefreshingImageDuration", QStringLiteral("soon"), refresh, 2500 }, // unchanged
    };
    for (const SCase& c : cases) {
        // Keys repeat in the table, so the value is added to tell the rows apart in a failure.
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        editor->setSingleSelection(c.elem, true);
        inspector.SetValue(c.key, c.value);
        EXPECT_EQ(c.read(editor->page().GetPageElem(static_cast<std::uint64_t>(c.elem))), c.want);
    }

    // The size belongs to refreshing images only: another element is left as it was.
    editor->setSingleSelection(kVariableElem, true);
    Settle();
    const std::size_t from = server->GetPacketCount();
    const CCPoint before = editor->page().GetPageElem(kVariableElem).GetSize();
    inspector.SetValue("selControlWidth", 300);
    EXPECT_EQ(editor->page().GetPageElem(kVariableElem).GetSize(), before);
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
    EXPECT_FALSE(alerts.Alerts().empty());
}

// Covers a device, a variable and a page link whose ids are not in the database. Looking at such
// an element must not rewrite it.
TEST_F(PageInspectorTest, AReferenceTheDatabaseLacksKeepsItsIdBehindAMissingItem)
{
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    struct SCase
    {
        int elem;
        const char* key;
        const char* popup;
        std::uint64_t id;
    };
    const SCase cases[] = {
        { kGoneDeviceElem, "selDeviceElem", "selDeviceElem", kGoneDevice },
        { kGoneVariableElem, "selVariableElem", "selVariableElem", kGoneVariable },
        { kGonePageElem, "selActionControlPageElem", "selActionControlPageElem", kGonePage },
    };
    Settle();
    // Taken before the first selection, so the check further down also covers updates that mere
    // selecting would send.
    const std::size_t from = server->GetPacketCount();
    const std::string before
        = Text(editor->page().GetPageElem(kGoneDeviceElem).WriteElemDict(kElemDictForm_Server, false));
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.key);
        editor->setSingleSelection(c.elem, true);
        // The inspector answers with no value although the pop-up does show an item; the two
        // differ on purpose, as the id is only displayed, not offered.
        EXPECT_FALSE(inspector.Value(c.key).isValid());
        auto* popup = Find<QComboBox>(editor, c.popup);
        ASSERT_NE(popup, nullptr);
        const int current = popup->currentIndex();
        ASSERT_GE(current, 0);
        // The item's text shows the id, its tag keeps it, and it is disabled so that a user cannot
        // pick it.
        EXPECT_EQ(popup->itemText(current), QStringLiteral("ID %1 (missing)").arg(c.id));
        EXPECT_EQ(PopUpItemTag(popup, current), static_cast<qlonglong>(c.id));
        EXPECT_FALSE(IsPopUpItemEnabled(popup, current));
    }
    // Choosing the missing item (or anything not offered) changes nothing.
    editor->setSingleSelection(kGoneDeviceElem, true);
    // Goes past the disabled item by setting the id directly, and the element's dictionary must
    // still come out identical to the one written before any selection.
    inspector.SetValue("selDeviceElem", static_cast<qulonglong>(kGoneDevice));
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
    EXPECT_TRUE(Sent("ReplaceControlPage", from).empty());
    EXPECT_EQ(
        Text(editor->page().GetPageElem(kGoneDeviceElem).WriteElemDict(kElemDictForm_Server, false)), before);
    EXPECT_EQ(editor->page().GetPageElem(kGoneVariableElem).GetTargetElemID(), kGoneVariable);
    EXPECT_EQ(editor->page().GetPageElem(kGonePageElem).GetLinkTargetID(), kGonePage);

    // The next element's device shows without the last one's missing item.
    editor->setSingleSelection(kDeviceElem, true);
    // The missing item belongs to one selection only. It must be taken out again, or later
    // elements would list a device that is not theirs.
    auto* devices = Find<QComboBox>(editor, "selDeviceElem");
    EXPECT_EQ(devices->currentText(), QStringLiteral("Hall Lamp"));
    EXPECT_EQ(devices->findText(QStringLiteral("ID %1 (missing)").arg(kGoneDevice)), -1);
}

TEST_F(PageInspectorTest, ImagePopUpsListTheServersFilesAskedForOnceWhenAnElementIsFirstInspected)
{
    // Counted before the editor opens, so a request made while opening would be seen.
    const std::size_t from = server->GetPacketCount();
    PageEditorController* editor = Open(kBoard);
    EXPECT_TRUE(Sent("GetWebControlImageFileList", from).empty());
    // The element pane does not exist until an element is selected, so none of its pop-ups can
    // have been filled yet.
    EXPECT_EQ(editor->inspector().elemPane(), nullptr);

    struct SCase
    {
        int elem;
        const char* popup;
        const char* file; // one the server lists in the element's subfolder
    };
    const SCase cases[] = {
        { kImageElem, "staticImagesPopup", "static/logo.png" },
        { kDeviceElem, "deviceImagesPopup", "lights/bulb.png" },
        { kVariableElem, "variableImagesPopup", "alarm.png" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.popup);
        editor->setSingleSelection(c.elem, true);
        auto* popup = Find<QComboBox>(editor, c.popup);
        ASSERT_NE(popup, nullptr);
        // findText gives -1 for a missing file, and 0 would be the first item, which must not be
        // the file either; hence at least 1.
        EXPECT_GE(popup->findText(QString::fromLatin1(c.file)), 1);
    }
    // This count spans the opening and all three selections, so asking again on a later selection
    // would push it above three.
    EXPECT_EQ(Sent("GetWebControlImageFileList", from).size(), 3u);
}

// First checks the choice by itself on hand-made lists, then its effect on an element and on the
// packets sent.
TEST_F(PageInspectorTest, TheStateFallbackTakesTheFirstStateThatIsNoSeparator)
{
    using SEntry = PageInspector::SStateEntry;
    // Its key is empty, so a search by key alone would take it for the match of an element with no
    // stored state.
    const SEntry separator { CCString(), QStringLiteral("_Separator"), true, false };
    const SEntry on { CCString("onOffState"), QStringLiteral("On"), false, false };
    const SEntry level { CCString("brightnessLevel"), QStringLiteral("Level"), false, false };
    struct SCase
    {
        const char* name;
        std::vector<SEntry> entries;
        const char* key;
        int want;
        bool matched;
    };
    // The result is an index into the full list with separators counted: "brightnessLevel" in {
    // on, separator, level } gives 2. Without a match it is the first entry that is no separator,
    // 1 in { separator, level, on }, and -1 if there is none.
    const SCase cases[] = {
        { "empty list", {}, "onOffState", -1, false },
        { "only separators", { separator, separator }, "", -1, false },
        { "match", { on, separator, level }, "brightnessLevel", 2, true },
        { "no match after a separator", { separator, level, on }, "gone", 1, false },
        { "an empty key never matches a separator", { separator, on }, "", 1, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true so that a call which forgets to clear it fails the rows that expect no
        // match.
        bool matched = true;
        EXPECT_EQ(PageInspector::ChooseStateEntry(c.entries, CCString(c.key), matched), c.want);
        EXPECT_EQ(matched, c.matched);
    }

    // Against the server: a stored state the lamp lacks becomes its first
    // state, written back once; choosing another state writes that.
    PageEditorController* editor = Open(kBoard);
    PageInspector& inspector = editor->inspector();
    Settle();
    std::size_t from = server->GetPacketCount();
    editor->setSingleSelection(kDeviceElem, true);
    ASSERT_TRUE(inspector.Value("selDeviceHasSubKeys").toBool());
    const auto& states = inspector.deviceSubKeys();
    ASSERT_FALSE(states.empty());
    bool matched = true;
    // Asking for a key that no state has yields the fallback index, so the test need not know
    // which state the server lists first.
    const int first = PageInspector::ChooseStateEntry(states, CCString("noSuchState"), matched);
    ASSERT_GE(first, 0);
    EXPECT_EQ(inspector.deviceSubKeyIndex(), first);
    EXPECT_EQ(editor->page().GetPageElem(kDeviceElem).GetTargetElemSubKey(), states[first].key);
    auto sent = Sent("PreviewControlPageElemChange", from);
    // Selecting alone caused this update; the test has set no value.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0].data.GetDict().Get(CCString("PageElem")).GetDict().GetValue(CCString("TargetElemSubKey")),
        states[first].key);
    // Selecting it again finds the state: nothing more is sent.
    editor->setSingleSelection(-1, true);
    from = server->GetPacketCount();
    editor->setSingleSelection(kDeviceElem, true);
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
    // An index past the list changes nothing.
    inspector.deviceSubKeysPopupHit(static_cast<int>(states.size()) + 3);
    EXPECT_TRUE(Sent("PreviewControlPageElemChange", from).empty());
}

// Cancel runs before OK on the same element, so the counts are 1 and then 2; a step leaking out of
// the cancelled copy would show in both passes.
TEST_F(PageInspectorTest, EditActionsKeepsTheEditedCopyOnlyOnOk)
{
    PageEditorController* editor = Open(kBoard);
    editor->setSingleSelection(kDeviceElem, true);
    for (const bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        Settle();
        const std::size_t from = server->GetPacketCount();
        // Takes the place of the modal run: it is called while editActionHit waits, and its return
        // value is the dialog's answer.
        alerts.dialogHandler = [&](QDialog& dialog) {
            auto* actions = CWindowController::ControllerOf<ActionGroupController>(&dialog);
            EXPECT_NE(actions, nullptr);
            // A plain return, because gtest's ASSERT macros cannot be used in a function that
            // returns a value.
            if (!actions)
                return 0;
            // Adds a step in both passes, so that Cancel has an edit to drop.
            actions->addActionsHit();
            if (ok)
                actions->okHit();
            else
                actions->cancelHit();
            return dialog.result();
        };
        editor->inspector().editActionHit();
        alerts.dialogHandler = nullptr;
        EXPECT_EQ(editor->page().GetPageElem(kDeviceElem).GetServerAction().GetCount(), ok ? 2u : 1u);
        EXPECT_EQ(Sent("PreviewControlPageElemChange", from).size(), ok ? 1u : 0u);
    }
}

// The connection drops while the modal action editor of "Edit Actions" runs:
// the page editor goes, its inspector with it, and the end of the action
// editor touches neither and sends nothing.
TEST_F(PageInspectorTest, EditActionsEndedByALostConnectionTouchesNothingOfTheGoneEditor)
{
    PageEditorController* editor = Open(kBoard);
    editor->setSingleSelection(kDeviceElem, true);
    Settle();
    // Becomes null when the editor is destroyed, which lets the test ask about it without touching
    // the freed object.
    const QPointer<PageEditorController> watched(editor);
    const std::size_t from = server->GetPacketCount();
    alerts.dialogHandler = [&](QDialog& dialog) {
        // Edits the copy before the connection goes, so there is a change that could wrongly be
        // written back.
        if (auto* actions = CWindowController::ControllerOf<ActionGroupController>(&dialog))
            actions->addActionsHit();
        server->CloseConnection();
        // Turns the event loop until the editor is released or gone. Only then does the handler
        // return into editActionHit, whose inspector no longer exists.
        EXPECT_TRUE(RunUntil([&] { return !watched || watched->IsReleased(); }, 5s));
        // What the action editor's own loop does once it turns.
        FlushReleasedControllers();
        return dialog.result();
    };
    editor->inspector().editActionHit();
    alerts.dialogHandler = nullptr;
    FlushReleasedControllers();
    EXPECT_FALSE(watched);
    // Reads the whole record and keeps what came after the count, so packets from opening and
    // selecting do not matter.
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "PreviewControlPageElemChange");
}

// A colour dialog of the page editor is open when the server switches its
// database: the editor goes with its window, the dialog with them, and the
// colour answers nothing, frees nothing twice and sends nothing.
TEST_F(PageInspectorTest, AColourDialogOutlivedByItsEditorAnswersNothing)
{
    struct SCase
    {
        const char* button;
        int selected; // the element selected first, -1 for the page
    };
    const SCase cases[] = {
        { "backgroundColor", -1 },
        { "selCaptionColor", kDeviceElem },
    };
    // The dialog runs as the application runs it.
    CMessageBoxAlertService application;
    // Passes the dialog on to the real service, so its own event loop runs and the timer below can
    // fire inside it. The handler refers to a local object and is cleared before the test ends.
    alerts.dialogHandler = [&](QDialog& dialog) { return application.RunDialog(dialog); };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.button);
        PageEditorController* editor = Open(kBoard);
        editor->setSingleSelection(c.selected, true);
        auto* button = editor->window()->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        Settle();
        const QPointer<PageEditorController> watched(editor);
        const std::size_t from = server->GetPacketCount();
        bool asked = false;
        // click() does not return until the colour dialog has ended, so what happens during the
        // dialog has to come from a timer.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The first ticks may come before the dialog is up, or find another modal widget; they
            // just wait for the next one.
            auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before anything else, because RunUntil turns the event loop and the timer
            // would otherwise enter this function again.
            poll.stop();
            asked = true;
            // Gives the dialog a new colour, so that an answer reaching the old editor would show
            // as a change sent.
            dialog->setCurrentColor(Qt::magenta);
            // Counted before the broadcast, so that a higher number later means a new sync has
            // completed and not the first one.
            const std::size_t syncs = server->CountPackets("ClientConnectComplete");
            server->SendBroadcast("SwitchedDatabase", CXmlContainer(kXmlString, CCString("Data")));
            EXPECT_TRUE(RunUntil(
                [&] {
                    // An editor that is released but not yet destroyed is not enough by itself;
                    // the client must also have finished syncing with the switched database.
                    return !watched
                        || (watched->IsReleased() && server->CountPackets("ClientConnectComplete") > syncs);
                },
                10s));
            // What the dialog's own loop does once it turns.
            FlushReleasedControllers();
        });
        poll.start();
        button->click();
        poll.stop();
        // Guards against an empty pass: if no colour dialog came up, the checks below would prove
        // nothing.
        EXPECT_TRUE(asked);
        FlushReleasedControllers();
        EXPECT_FALSE(watched);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        for (const auto& packet : server->GetPackets())
            EXPECT_FALSE(packet.index >= from
                && (packet.name == "PreviewControlPageElemChange" || packet.name == "ReplaceControlPage"))
                << packet.name;
    }
    alerts.dialogHandler = nullptr;
}

} // namespace
