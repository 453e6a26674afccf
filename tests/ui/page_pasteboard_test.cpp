// The page editor's margin view and pasteboard against the test server: cut,
// copy, paste, delete and duplicate of elements, elements and devices dropped
// on the margin, text that is no page element list refused without a change,
// and the canvas centred in a window larger than the page.

#include "controlpages/ControlPage.h"
#include "controlpages/PageElem.h"
#include "database/client/DatabaseClient.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "model/elements/DeviceWrapper.h"
#include "platform/StringBridge.h"
#include "tests/ui/support/PageEditorFixture.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/kit/EditCommands.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"
#include "ui/pages/PageMarginView.h"
#include "ui/shell/DevicePane.h"
#include "ui/shell/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// The tests open the two pages by these ids. Neither may be 0, because Open(0) is how a test gets
// a new page.
constexpr std::uint64_t kHall = 7101; // 600 x 400, two elements
constexpr std::uint64_t kStudy = 7102; // 500 x 300, one element

// Builds the dictionary that CPageElem::SED reads. The size is fixed at 120 x 20, and the mouse
// test relies on it: an element at (100, 50) covers the page up to (220, 70).
CXmlDict ElemDict(std::int32_t type, std::int64_t x, std::int64_t y, const char* caption)
{
    CXmlDict d(CCString("PageElem"));
    d["ControlType"].SetULong(static_cast<std::uint64_t>(type));
    d["Position"].SetLongPair(x, y);
    d["Size"].SetLongPair(120, 20);
    d["ShowStateImage"].SetBool(false);
    d["ShowStateText"].SetBool(true);
    d["CaptionName"].SetString(CCString(caption));
    // The group holds an empty step list, so a fixture element starts with no action of its own.
    CXmlDict group(CCString("ActionGroup"));
    group.Add(CXmlVector(CActionGroup::kActionSteps()));
    d.Add(group);
    return d;
}

// Lets the page and element classes write their own server form instead of spelling it out here.
// Each element dictionary is read into a CPageElem and written out again, so the server gets the
// same form an editor would produce.
CXmlDict PageDict(
    std::uint64_t id, const char* name, std::int64_t w, std::int64_t h, const std::vector<CXmlDict>& elems)
{
    CControlPage page(CCString(name), CCString(), CCPoint { w, h });
    page.SetID(id);
    CXmlDict dict = page.WriteElemDict(kElemDictForm_Server);
    CXmlVector list(CCString("PageElemList"));
    for (const CXmlDict& e : elems) {
        CPageElem elem;
        elem.SED(e);
        list.Append(elem.WriteElemDict(kElemDictForm_Server, false));
    }
    // The page object was given no elements, so a list it may have written itself is dropped
    // first. The dictionary then carries exactly one PageElemList, the one built above.
    dict.Remove("PageElemList");
    dict.Add(list);
    return dict;
}

QByteArray Bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// The copy and drag types' archive of the texts, as an editor writes it.
QByteArray Archive(const char* pageName, const std::vector<std::string>& texts)
{
    // Each element travels as a string holding its own XML, not as a nested element. That is why a
    // test can put an unreadable element text into an archive that is itself well formed.
    CXmlDict archive(CCString("Data"));
    archive["PageName"].SetString(CCString(pageName));
    CXmlVector list(CCString("PageElemTexts"));
    for (const std::string& text : texts)
        list.Append(CCString(text));
    archive.Add(list);
    return Bytes(CXmlWriter::ToText(CXmlContainer(archive)).GetStdString());
}

// Gives the XML text of one element at (10, 20), read in and written out by CPageElem, so that it
// counts as valid unless a test alters it.
std::string ElemText(const char* caption)
{
    CPageElem elem;
    elem.SED(ElemDict(kPageControl_Variable, 10, 20, caption));
    return CXmlWriter::ToText(CXmlContainer(elem.WriteElemDict(kElemDictForm_Server, false))).GetStdString();
}

// Collects log lines in the order they come and drops the severity, so a test can count the
// messages of one step and search their text.
struct CLogLines : ILogSink
{
    void Write(int, const CCString& line) override { lines.push_back(line.GetStdString()); }
    std::vector<std::string> lines;
};

// Starts each test with a test server holding the two known pages, a synchronised client and an
// empty clipboard.
class PagePasteboardTest : public PageEditorFixture
{
protected:
    // The order matters: the server must run before its port can be written to the settings, and
    // the pages and settings must be in place before Launch, so that the first synchronisation
    // already brings Hall and Study.
    void SetUp() override
    {
        PageEditorFixture::SetUp();
        RegisterDatabaseClientFactory();
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        const std::uint16_t port = StartServer(config);
        server->AddElement("ControlPage",
            CXmlContainer(PageDict(kHall, "Hall", 600, 400,
                { ElemDict(kPageControl_Variable, 100, 50, "Outside"),
                    ElemDict(kPageControl_Variable, 300, 200, "Inside") })));
        server->AddElement("ControlPage",
            CXmlContainer(
                PageDict(kStudy, "Study", 500, 300, { ElemDict(kPageControl_Variable, 40, 40, "Desk") })));
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        // The clipboard outlives a single test. Elements left by an earlier one would make Paste
        // valid where a test expects nothing to paste.
        QApplication::clipboard()->clear();
    }
    PageEditorController* Open(std::uint64_t id)
    {
        // An editor works with a preview page that has to travel to the server and back into the
        // client's mirror. Waiting for it here keeps later PreviewHas checks from racing with its
        // creation. EXPECT is used because ASSERT cannot leave a function that returns a value.
        PageEditorController* editor = OpenEditor(id);
        EXPECT_TRUE(RunUntil([&] { return Mirrored(editor->previewPageName()); }, 5s));
        return editor;
    }
    CDatabaseClient& Database() { return *CDatabaseClient::GetCurrent(); }
    bool Mirrored(const CCString& name) { return Database().ControlPageNameExists(name); }
    // The server's copy of the editor's preview page holds this many elements.
    bool PreviewHas(PageEditorController* editor, std::uint64_t count)
    {
        // The page is looked up by name again on each turn, since the mirror changes while the
        // loop runs. The name is tested first, so the lookup happens only when the page is there.
        return RunUntil(
            [&] {
                return Mirrored(editor->previewPageName())
                    && Database().GetControlPageByName(editor->previewPageName()).GetCount() == count;
            },
            5s);
    }
    // The captions come in index order, so comparing the result with a list checks the number of
    // elements and their order at once.
    static std::vector<std::string> Captions(const CControlPage& page)
    {
        std::vector<std::string> captions;
        for (std::uint64_t i = 0; i < page.GetCount(); ++i)
            captions.push_back(page.GetPageElem(i).GetCaptionName().GetStdString());
        return captions;
    }
    static void PutOnClipboard(const QByteArray& archive)
    {
        // The clipboard takes ownership of the object, so it must come from the heap and is not
        // deleted here.
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kPageElemCopyType), archive);
        QApplication::clipboard()->setMimeData(data);
    }
};

TEST_F(PagePasteboardTest, CopiedElementsPasteOnTopOfTheOriginalsSelectedAndReachTheServer)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    ASSERT_NE(margin, nullptr);
    // Nothing selected: nothing to cut, copy, delete or duplicate, nothing to paste.
    for (EEditCommand command : { EEditCommand::kCut, EEditCommand::kCopy, EEditCommand::kDelete,
             EEditCommand::kDuplicate, EEditCommand::kPaste })
        EXPECT_FALSE(margin->validateEditCommand(command));
    // Copying with an empty selection must leave the clipboard alone. The clipboard may return no
    // data object at all, hence the null test before the format is asked for.
    margin->copy();
    const QMimeData* nothing = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(!nothing || !nothing->hasFormat(QString::fromLatin1(kPageElemCopyType)));

    // Selected in the order 1, 0: they paste in that order.
    editor->addToSelection(1, false);
    editor->addToSelection(0, false);
    EXPECT_TRUE(margin->validateEditCommand(EEditCommand::kCopy));
    margin->performEditCommand(EEditCommand::kCopy);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied->hasFormat(QString::fromLatin1(kPageElemCopyType)));
    EXPECT_FALSE(copied->hasText()); // the copy type only
    EXPECT_TRUE(margin->validateEditCommand(EEditCommand::kPaste));

    // Pasted elements go behind the existing ones and keep their positions. Selection order 1, 0
    // therefore gives index 2 at (300, 200), on top of "Inside", and index 3 at (100, 50), on top
    // of "Outside".
    margin->performEditCommand(EEditCommand::kPaste);
    EXPECT_EQ(
        Captions(editor->page()), (std::vector<std::string> { "Outside", "Inside", "Inside", "Outside" }));
    EXPECT_EQ(editor->page().GetPageElem(2).GetPosition(), (CCPoint { 300, 200 }));
    EXPECT_EQ(editor->page().GetPageElem(3).GetPosition(), (CCPoint { 100, 50 }));
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 2, 3 }));
    // Goes beyond the editor's own page: the two old and two pasted elements must have made the
    // trip to the server and back into the mirror.
    EXPECT_TRUE(PreviewHas(editor, 4));

    // Into another page as well; the page it came from is not looked at.
    PageEditorController* study = Open(kStudy);
    study->marginView()->paste();
    EXPECT_EQ(Captions(study->page()), (std::vector<std::string> { "Desk", "Inside", "Outside" }));
    EXPECT_TRUE(PreviewHas(study, 3));

    // A page holds one server icon and one server status at most: a second
    // paste of them adds nothing and says why, once.
    PageEditorController* fresh = Open(0);
    // The new page starts with two elements, the icon and the status. Pasting them takes Study
    // from three elements to five, with 3 and 4 selected.
    fresh->selectAllElems();
    fresh->marginView()->copy();
    study->marginView()->paste();
    ASSERT_EQ(study->page().GetCount(), 5u);
    EXPECT_EQ(study->getSelectionList(), (std::vector<int> { 3, 4 }));
    study->marginView()->paste();
    EXPECT_EQ(study->page().GetCount(), 5u);
    // Both elements are refused by the second paste, yet only one alert may appear, so the user
    // doesn't have to answer one for each element.
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, "A control page can hold only one server status control.");
    alerts.AnswerSheet(0);
}

TEST_F(PagePasteboardTest, CutRemovesDeleteRemovesDuplicateOffsetsAndPasteRestores)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    editor->setSingleSelection(0, false);
    // "Outside" leaves index 0 and comes back at the end, so the paste restores the element and
    // its position but not its place in the order.
    margin->cut();
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Inside" }));
    EXPECT_TRUE(PreviewHas(editor, 1));
    margin->paste();
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Inside", "Outside" }));
    EXPECT_EQ(editor->page().GetPageElem(1).GetPosition(), (CCPoint { 100, 50 }));
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 1 }));
    EXPECT_TRUE(PreviewHas(editor, 2));

    // A duplicate is shifted by 15 in both directions, so (100, 50) becomes (115, 65) and the copy
    // doesn't hide the original. It also becomes the only selected element, which is why the
    // delete that follows removes the copy and leaves two.
    margin->dupItem();
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Inside", "Outside", "Outside" }));
    EXPECT_EQ(editor->page().GetPageElem(2).GetPosition(), (CCPoint { 115, 65 }));
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 2 }));
    margin->deleteSelection();
    EXPECT_EQ(editor->page().GetCount(), 2u);
    EXPECT_TRUE(PreviewHas(editor, 2));

    // The shell's Edit menu reaches the editor that has the keyboard.
    editor->showWindow();
    // The menu command goes to whatever has the keyboard focus. Activation and focus arrive
    // through the event loop, so both are waited for; without them the command would have no
    // editor to reach.
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->canvas()->setFocus();
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == editor->canvas(); }, 2s));
    editor->setSingleSelection(0, false);
    EXPECT_TRUE(ValidateEditCommand(EEditCommand::kDuplicate));
    // Element 0 is "Inside" after the cut and paste above, so its duplicate is appended as a
    // second "Inside".
    CMainMenu::GetInstance()->Choose(*CMainMenu::GetInstance()->FindItem(EMenuAction::doDuplicateMenu));
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Inside", "Outside", "Inside" }));

    // The keys work whenever the page has the keyboard, also once the Edit
    // menu has been open with its items enabled.
    QMenu* edit = FindTopMenu(editor->window()->findChild<QMenuBar*>(), "edit");
    ASSERT_NE(edit, nullptr);
    // popup returns at once, where exec would block the test until the menu closed.
    edit->popup(editor->window()->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(RunUntil([&] { return edit->isVisible(); }, 2s));
    edit->hide();
    QTest::qWait(10); // a turn of the loop after the menu closed
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->canvas()->setFocus();
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == editor->canvas(); }, 2s));
    // The duplicate made through the menu is still selected, so Ctrl+D copies it and makes four
    // elements. The new copy is then the selection, and Delete brings the count back to three. A
    // shortcut that fired twice or not at all would show in either number.
    QTest::keyClick(editor->canvas(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(editor->page().GetCount(), 4u);
    QTest::keyClick(editor->canvas(), Qt::Key_Delete);
    EXPECT_EQ(editor->page().GetCount(), 3u);
}

TEST_F(PagePasteboardTest, SelectAllTakesEveryElementFromTheKeysAndFromTheEditMenu)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    editor->showWindow();
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    editor->canvas()->setFocus();
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == editor->canvas(); }, 2s));

    QTest::keyClick(editor->canvas(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 0, 1 }));
    // With more than one element selected the inspector switches to its view for multiple
    // selections, so the key must have updated the inspector as well as the list.
    EXPECT_EQ(editor->inspector().Value("selViewIndentifier").toString(), QStringLiteral("multisel"));

    // Index -1 clears the selection. Otherwise the result of the key press would still stand and
    // the menu check would pass without the menu doing anything.
    editor->setSingleSelection(-1, false);
    CMainMenu& menu = *CMainMenu::GetInstance();
    SMenuItem& item = *menu.FindItem(EMenuAction::doSelectAllMenu);
    EXPECT_EQ(item.title, QStringLiteral("Select All"));
    EXPECT_TRUE(menu.validateMenuItem(item));
    menu.Choose(item);
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 0, 1 }));

    // A page without elements has nothing to select.
    editor->delPageElemHit();
    // Both elements were selected by the menu, so one delete empties the page.
    ASSERT_EQ(editor->page().GetCount(), 0u);
    EXPECT_FALSE(margin->validateEditCommand(EEditCommand::kSelectAll));
}

TEST_F(PagePasteboardTest, EditKeysWaitWhileTheMouseMovesTheSelection)
{
    PageEditorController* editor = Open(kHall);
    // With the grid on, the end position would be rounded to it. Off, the element follows the
    // mouse exactly, which the position check below needs.
    editor->SetValueForKey("snapGrid", false);
    PageMarginView* margin = editor->marginView();
    PageCanvasView* canvas = editor->canvas();
    editor->showWindow();
    editor->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    canvas->setFocus();
    ASSERT_TRUE(RunUntil([&] { return QApplication::focusWidget() == canvas; }, 2s));
    editor->setSingleSelection(1, false);
    // With an empty clipboard Paste would be refused anyway, and its refusal during the drag would
    // prove nothing.
    margin->copy(); // something to paste

    // "Outside" is taken by the mouse and moved; meanwhile the keys come.
    const QPoint start = canvas->convertFromDbCoords(CCRect { 100, 50, 220, 70 }).center();
    // The point is the middle of "Outside", (160, 60) on the page. Pressing there moves the
    // selection from element 1 to element 0, which is why {0} is expected afterwards.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(canvas, start + QPoint(20, 10));
    // The button stays down until the release further below, so everything in between runs in the
    // middle of the gesture.
    ASSERT_TRUE(canvas->isGestureRunning());
    for (EEditCommand command : { EEditCommand::kCut, EEditCommand::kPaste, EEditCommand::kDelete,
             EEditCommand::kDuplicate, EEditCommand::kSelectAll })
        EXPECT_FALSE(margin->validateEditCommand(command));
    // Copy changes neither the page nor the selection, so it can stay available while the mouse
    // holds an element.
    EXPECT_TRUE(margin->validateEditCommand(EEditCommand::kCopy));
    QTest::keyClick(canvas, Qt::Key_Delete);
    QTest::keyClick(canvas, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);
    // These calls go past the key handling and the validation. Each method has to refuse by itself
    // while a gesture runs, or the element indices the drag works with would change under it.
    margin->deleteSelection();
    margin->cut();
    margin->paste();
    margin->dupItem();
    margin->selectAll();
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 0 }));
    // The distance counts from the press and not from the last move: (100, 50) plus (30, 20) is
    // (130, 70). Adding up both moves would give (150, 80).
    QTest::mouseMove(canvas, start + QPoint(30, 20));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 20));

    // Only the element the mouse took moved; the other is where it was.
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Outside", "Inside" }));
    EXPECT_EQ(editor->page().GetPageElem(0).GetPosition(), (CCPoint { 130, 70 }));
    EXPECT_EQ(editor->page().GetPageElem(1).GetPosition(), (CCPoint { 300, 200 }));
    // With the mouse up the keys act again.
    QTest::keyClick(canvas, Qt::Key_Delete);
    // The drag left element 0 selected, so Delete takes "Outside" and also shows that the block on
    // editing ended with the release.
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Inside" }));
}

TEST_F(PagePasteboardTest, DevicesDroppedFromTheDevicePaneBecomeControlsBoundToThemAndUnknownNamesAreSkipped)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    DeviceViewController pane(app->GetDeviceList());
    const std::unique_ptr<QMimeData> drag = pane.dragData({ 0, 1 });
    // Devices are offered as a link, since the new control refers to the device, while page
    // elements are offered as a copy.
    EXPECT_EQ(margin->dropOperation(*drag), Qt::LinkAction);
    const std::vector<CCString> names = [&] {
        std::vector<CCString> out;
        // The names are read from the drag data itself, so the checks below follow what was really
        // dropped and in which order, whatever devices the sample database holds.
        const CXmlContainer root = CXmlReader::ReadContainer(
            drag->data(QString::fromLatin1(DeviceViewController::kDeviceDragType)).toStdString().c_str(),
            static_cast<std::size_t>(
                drag->data(QString::fromLatin1(DeviceViewController::kDeviceDragType)).size()));
        for (const CXmlContainer& item : root.GetDict().Get("ItemArray").GetVector())
            out.push_back(item.GetValue());
        return out;
    }();
    ASSERT_EQ(names.size(), 2u);

    // A selection made before the drop shows later that the drop replaces it: only 2 and 3 may
    // remain.
    editor->setSingleSelection(0, false);
    // The rectangle has no extent and stands for the page point (200, 100). performDrop takes
    // margin coordinates, so the point goes from page to canvas to margin.
    const QPoint at = editor->canvas()->mapTo(
        margin, editor->canvas()->convertFromDbCoords(CCRect { 200, 100, 200, 100 }).topLeft());
    ASSERT_TRUE(margin->performDrop(*drag, at));
    ASSERT_EQ(editor->page().GetCount(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].GetStdString());
        // The page had two elements, so the dropped devices sit at 2 and 3 in the order of the
        // names.
        const CPageElem& elem = editor->page().GetPageElem(2 + i);
        const DeviceElem* device = app->GetDeviceList().modelForName(names[i]);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(elem.GetControlType(), kPageControl_Device);
        EXPECT_EQ(elem.GetTargetElemID(), device->elemId());
        EXPECT_EQ(elem.GetCaptionName(), names[i]);
        // A dropped device gets its kind's usual action, as a new element does.
        const std::string kind = device->attrs().controlViewIdentifier.GetStdString();
        // For these kinds the step acts on the dropped device. For other kinds there is still
        // exactly one step, but its device id is 0.
        const bool acts = kind == "basic" || kind == "sprinkler" || kind == "hvac" || kind == "inputoutput"
            || kind == "speedControl";
        ASSERT_TRUE(elem.GetServerAction().HasOneStep());
        EXPECT_EQ(elem.GetServerAction().ItemAt(0).GetDeviceID(), acts ? device->elemId() : 0u) << kind;
        // Each further device moves one step right and down, so they don't cover each other: the
        // first lands at (200, 100), the second at (200 + step, 100 + step).
        const std::int64_t step = static_cast<std::int64_t>(i) * PageMarginView::kDeviceDropStep;
        EXPECT_EQ(elem.GetPosition(), (CCPoint { 200 + step, 100 + step }));
    }
    EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 2, 3 }));
    EXPECT_TRUE(PreviewHas(editor, 4));

    // A name the mirror lacks is skipped, never bound to some other device.
    CXmlVector items(CCString("ItemArray"));
    // The unknown name stands before a known one, so the drop has to carry on after skipping it.
    items.Append(CCString("No Such Device"));
    items.Append(names[1]);
    CXmlDict archive(CCString("Data"));
    archive.Add(items);
    QMimeData unknown;
    unknown.setData(QString::fromLatin1(DeviceViewController::kDeviceDragType),
        Bytes(CXmlWriter::ToText(CXmlContainer(archive)).GetStdString()));
    CLogLines log;
    {
        // The sink is replaced only within this block. It therefore catches just the messages of
        // the drop, and it is taken out again while the log object still exists.
        StLogSinkOverride capture(&log);
        // The drop counts as accepted although one of its names was skipped.
        ASSERT_TRUE(margin->performDrop(unknown, at));
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("\"No Such Device\""), std::string::npos);
    ASSERT_EQ(editor->page().GetCount(), 5u);
    EXPECT_EQ(editor->page().GetPageElem(4).GetCaptionName(), names[1]);
    // A skipped name uses up no offset. The known device is second in the list but first to be
    // placed, so it lands exactly at (200, 100).
    EXPECT_EQ(editor->page().GetPageElem(4).GetPosition(), (CCPoint { 200, 100 }));
}

TEST_F(PagePasteboardTest, ADeviceAddedAfterTheEditorOpenedIsDroppedWithItsKindsAction)
{
    PageEditorController* editor = Open(kHall);
    // The device is added through the client's database after the editor was opened. It appears in
    // the device list only once the event loop has run, so the test waits before using it.
    Database().AddDevice(CDeviceWrapper(kDeviceClass_Relay, kDeviceProtocol_Insteon, CCString("Den Lamp")),
        CElemID::GetEmpty(), false);
    ASSERT_TRUE(RunUntil([&] { return app->GetDeviceList().modelForName(CCString("Den Lamp")) != nullptr; }, 5s));
    const DeviceElem* den = app->GetDeviceList().modelForName(CCString("Den Lamp"));
    // A precondition for the action checks below: "basic" is one of the kinds whose step acts on
    // the device itself.
    ASSERT_EQ(den->attrs().controlViewIdentifier, CCString("basic"));

    CXmlVector items(CCString("ItemArray"));
    items.Append(CCString("Den Lamp"));
    CXmlDict archive(CCString("Data"));
    archive.Add(items);
    QMimeData drag;
    drag.setData(QString::fromLatin1(DeviceViewController::kDeviceDragType),
        Bytes(CXmlWriter::ToText(CXmlContainer(archive)).GetStdString()));
    ASSERT_TRUE(editor->marginView()->performDrop(drag, QPoint(100, 100)));
    ASSERT_EQ(editor->page().GetCount(), 3u);
    // Index 2 follows the page's two own elements. Target, caption and action must all come from
    // the device list as it is at the time of the drop, not as it was when the editor opened.
    const CPageElem& elem = editor->page().GetPageElem(2);
    EXPECT_EQ(elem.GetTargetElemID(), den->elemId());
    EXPECT_EQ(elem.GetCaptionName(), CCString("Den Lamp"));
    ASSERT_TRUE(elem.GetServerAction().HasOneStep());
    EXPECT_EQ(elem.GetServerAction().ItemAt(0).GetClass(), CActionBase::kClass_Device); // toggle
    EXPECT_EQ(elem.GetServerAction().ItemAt(0).GetDeviceID(), den->elemId());
}

TEST_F(PagePasteboardTest, ElementsDroppedFromAnotherEditorAreCopiedAndOwnElementsAreRefused)
{
    PageEditorController* hall = Open(kHall);
    PageEditorController* study = Open(kStudy);
    hall->setSingleSelection(1, false);
    QMimeData drag;
    // The drag carries the same element in two forms, type 0 as the archive and type 1 as plain
    // text. The receiving page must use only one of them, or "Inside" would arrive twice.
    drag.setData(QString::fromLatin1(kPageElemDragType), hall->getSelectionDataForDragAndCopyForType(0));
    drag.setText(QString::fromUtf8(hall->getSelectionDataForDragAndCopyForType(1)));

    // Back onto its own page: refused, only the selection goes.
    EXPECT_EQ(hall->marginView()->dropOperation(drag), Qt::IgnoreAction);
    // Accepting this drop would put a second "Inside" on top of the first.
    EXPECT_FALSE(hall->marginView()->performDrop(drag, QPoint(10, 10)));
    EXPECT_EQ(hall->page().GetCount(), 2u);
    EXPECT_TRUE(hall->getSelectionList().empty());

    EXPECT_EQ(study->marginView()->dropOperation(drag), Qt::CopyAction);
    // The drop point doesn't place page elements. "Inside" keeps (300, 200) although it was
    // dropped at (10, 10), unlike a device, which lands at the point.
    EXPECT_TRUE(study->marginView()->performDrop(drag, QPoint(10, 10)));
    EXPECT_EQ(Captions(study->page()), (std::vector<std::string> { "Desk", "Inside" }));
    EXPECT_EQ(study->page().GetPageElem(1).GetPosition(), (CCPoint { 300, 200 }));

    // The list text alone, from another program: both elements in order.
    QMimeData text;
    // Text alone carries no page name, so it is taken as coming from outside and the drop is
    // offered as a copy.
    text.setText(QString::fromStdString(
        "<PageElemList type=\"vector\">" + ElemText("One") + ElemText("Two") + "</PageElemList>"));
    EXPECT_EQ(study->marginView()->dropOperation(text), Qt::CopyAction);
    EXPECT_TRUE(study->marginView()->performDrop(text, QPoint(10, 10)));
    EXPECT_EQ(Captions(study->page()), (std::vector<std::string> { "Desk", "Inside", "One", "Two" }));
    EXPECT_EQ(study->getSelectionList(), (std::vector<int> { 2, 3 }));
    EXPECT_TRUE(PreviewHas(study, 4));
}

TEST_F(PagePasteboardTest, ForeignOrHostileTextChangesNothing)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    // The entity expands to only 80 characters, 8 times 10, far from any large text. The refusal
    // thus has to come from the document type and not from the size limit.
    const std::string entities = "<?xml version=\"1.0\"?><!DOCTYPE PageElemList [<!ENTITY a \"aaaaaaaaaa\">"
                                 "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                 "<PageElemList type=\"vector\"><PageElem type=\"dict\">"
                                 "<CaptionName type=\"string\">&b;</CaptionName></PageElem></PageElemList>";
    // This text goes into the archive as a string. The outer XML parses without trouble, so the
    // element text has to be checked again when it is read on its own.
    const std::string elemWithEntities
        = "<!DOCTYPE PageElem [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
          "<PageElem type=\"dict\"><CaptionName type=\"string\">&x;</CaptionName>"
          "</PageElem>";
    std::string huge = ElemText("big");
    // The filler alone has the length of the limit, so together with the caption and the markup
    // around it the text is certain to exceed it.
    huge.insert(huge.find("big"), std::string(PageEditorController::kMaxPageElemText, 'x'));
    // This list is acceptable as dropped text. In an archive each entry has to be a single
    // element, so there the same text must be refused.
    const std::string list = "<PageElemList type=\"vector\">" + ElemText("Fine") + "</PageElemList>";
    const struct
    {
        const char* name;
        std::string text;
    } texts[] = {
        { "a document type with entities", entities },
        { "oversize", "<PageElemList type=\"vector\">" + huge + "</PageElemList>" },
        { "another root", "<DeviceList type=\"vector\">" + ElemText("Fine") + "</DeviceList>" },
        { "no element", "<PageElemList type=\"vector\"><Device type=\"dict\"/></PageElemList>" },
        { "not XML", "Outside <PageElem" },
        { "plain prose", "hello" },
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        QMimeData dropped;
        dropped.setText(QString::fromStdString(t.text));
        // The offer, the drop itself and the validator must agree. If the offer accepted what the
        // drop refuses, the cursor would promise a drop that then does nothing.
        EXPECT_EQ(margin->dropOperation(dropped), Qt::IgnoreAction);
        EXPECT_FALSE(margin->performDrop(dropped, QPoint(10, 10)));
        EXPECT_FALSE(PageEditorController::validatePageListXML(Bytes(t.text)));
    }
    // Pasted archives: one text that cannot be read refuses them all, with a message.
    const struct
    {
        const char* name;
        QByteArray archive;
    } archives[] = {
        { "an element with an external entity", Archive("x", { ElemText("Fine"), elemWithEntities }) },
        { "an element list in place of an element", Archive("x", { ElemText("Fine"), list }) },
        { "oversize", Archive("x", { huge }) },
        { "no archive", Bytes("<PageElem type=\"dict\"/>") },
        { "an element in place of a text",
            Bytes("<Data type=\"dict\"><PageElemTexts type=\"vector\"><PageElem type=\"dict\"/>"
                  "</PageElemTexts></Data>") },
        { "not XML", Bytes("\x01\x02garbage") },
    };
    for (const auto& a : archives) {
        SCOPED_TRACE(a.name);
        PutOnClipboard(a.archive);
        // The selection is set anew in each round. A paste that succeeds selects what it added, so
        // finding element 1 still selected shows that the failure came before any change.
        editor->setSingleSelection(1, false);
        margin->paste();
        ASSERT_EQ(alerts.Alerts().size(), 1u);
        EXPECT_EQ(alerts.Alerts()[0].message, "The page elements could not be read.");
        alerts.AnswerSheet(0);
        // The count of alerts is checked in every round, so the record is emptied to let the next
        // one start from zero.
        alerts.Clear();
        EXPECT_EQ(editor->getSelectionList(), (std::vector<int> { 1 }));
    }
    // The first two archives begin with a readable "Fine". It must not be on the page, so all
    // texts have to be read before the first element is added.
    EXPECT_EQ(Captions(editor->page()), (std::vector<std::string> { "Outside", "Inside" }));
    // Pending work gets time to run first. A page update that was only queued would otherwise be
    // missed by the packet count.
    Settle();
    EXPECT_EQ(server->CountPackets("ReplaceControlPage"), 0u);
}

TEST_F(PagePasteboardTest, TheMarginCentresThePageAndTakesDropsBesideIt)
{
    PageEditorController* editor = Open(kHall);
    PageMarginView* margin = editor->marginView();
    PageCanvasView* canvas = editor->canvas();
    auto* scroll = editor->window()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    editor->showWindow();
    editor->window()->resize(1600, 1000);
    QWidget* viewport = scroll->viewport();
    // The layout follows the resize through the event loop. The page is 600 wide, and the checks
    // need grey space around it.
    ASSERT_TRUE(RunUntil([&] { return viewport->width() > canvas->width() + 100; }, 2s));
    EXPECT_EQ(margin->size(), viewport->size());
    const int dx = margin->width() - canvas->width();
    const int dy = margin->height() - canvas->height();
    // An odd pixel goes to the right horizontally but above the page vertically. With 401 spare
    // pixels each way the canvas would stand at x 200 and y 201.
    EXPECT_EQ(canvas->pos(), QPoint(dx / 2, dy - dy / 2));

    // A device dropped on the grey beside the page lands where it was dropped.
    DeviceViewController pane(app->GetDeviceList());
    const std::unique_ptr<QMimeData> drag = pane.dragData({ 0 });
    // Half the canvas's x lies in the middle of the grey strip to the left. The assertion that
    // follows makes sure the point is really off the page.
    const QPoint beside(canvas->x() / 2, canvas->y() + 60);
    ASSERT_FALSE(canvas->geometry().contains(beside));
    ASSERT_TRUE(margin->performDrop(*drag, beside));
    ASSERT_EQ(editor->page().GetCount(), 3u);
    EXPECT_EQ(editor->page().GetPageElem(2).GetPosition(),
        canvas->convertToDbCoords(canvas->mapFrom(margin, beside)));
    // The position isn't pulled back onto the page: a point left of the canvas gives a negative x,
    // and the element keeps it.
    EXPECT_LT(editor->page().GetPageElem(2).GetPosition().x, 0);

    // Smaller than the page: as large as the page, the canvas at the origin.
    editor->window()->resize(500, 300);
    ASSERT_TRUE(RunUntil([&] { return viewport->width() < canvas->width(); }, 2s));
    // The width is the page's, so the scroll area can scroll. The height is the larger of page and
    // viewport, so the margin still fills a viewport that is taller than the page.
    EXPECT_EQ(margin->size(), (QSize(canvas->width(), std::max(canvas->height(), viewport->height()))));
    EXPECT_EQ(canvas->x(), 0);

    // A marquee may start on the grey: the press reaches the canvas.
    editor->setSingleSelection(0, false);
    editor->window()->resize(1600, 1000);
    ASSERT_TRUE(RunUntil([&] { return margin->width() > canvas->width() + 100; }, 2s));
    // The point (5, 5) is on the grey corner of the margin. The click has to act like one on an
    // empty spot of the page, which clears the selection made above.
    QTest::mouseClick(margin, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(editor->getSelectionList().empty());
}

} // namespace
