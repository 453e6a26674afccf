// Control pages as text: the drag's bytes, what a drop refuses, and what a
// drop sends to the test server.

#include "tests/ui/support/ListPaneTestSupport.h"
#include "ui/shell/ListPanes.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/ControlPageTransfer.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pane_test;
using app_test::RunFor;

// Static initialisation registers the environment, so it is in place before any test runs;
// GoogleTest takes ownership of the pointer, and nothing here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Gives a page in the exact layout the drag test compares byte for byte: a tab before each key, a
// newline after each element, and the keys in alphabetical order. The name goes in unescaped, so a
// name holding an ampersand or an angle bracket would no longer be well-formed XML.
std::string PageText(std::uint64_t id, const std::string& name)
{
    return "<ControlPage type=\"dict\">\n"
           "\t<Category type=\"integer\">0</Category>\n"
           "\t<Description type=\"string\">notes</Description>\n"
           "\t<FolderID type=\"integer\">7</FolderID>\n"
           "\t<ID type=\"integer\">"
        + std::to_string(id)
        + "</ID>\n"
          "\t<Name type=\"string\">"
        + name
        + "</Name>\n"
          "\t<ObjVers type=\"integer\">5</ObjVers>\n"
          "\t<PageElemList type=\"vector\">\n"
          "\t</PageElemList>\n"
          "\t<Size type=\"string\">320 480</Size>\n"
          "</ControlPage>\n";
}

// The caller owns the returned object; the tests put it in a unique_ptr, because neither a drop
// event nor a direct call takes it over.
QMimeData* TextData(const std::string& text)
{
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kStringPboardType), QByteArray::fromStdString(text));
    return data;
}

// No whitespace stands between the wrapper and the pages, because the drag test joins these
// strings directly with PageText and expects the same bytes.
const std::string kOpening = "<ControlPageList type=\"vector\">";
const std::string kClosing = "</ControlPageList>";

TEST(ControlPageTextTest, OnlyPassiveTypedPageListsAreRead)
{
    // The page carries an ID and a FolderID on purpose, so the checks below can show that the
    // reader leaves both out.
    const std::string page = "<ControlPage type=\"dict\"><Name type=\"string\">Main</Name>"
                             "<ID type=\"integer\">11</ID><FolderID type=\"integer\">7</FolderID></ControlPage>";
    const auto read = ReadControlPageListText(QByteArray::fromStdString(kOpening + page + kClosing));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ((*read)[0].GetValue(CCString("Name")), CCString("Main"));
    EXPECT_FALSE((*read)[0].HasKey("ID"));
    EXPECT_FALSE((*read)[0].HasKey("FolderID"));

    // Each entry breaks one rule: empty input, no XML, a wrong root name, a list without pages, a
    // child that is not a ControlPage, a document type with an entity, and text over the size
    // limit. The last one is a valid list padded with kMaxControlPageText spaces, so only its
    // length can refuse it.
    const std::string refused[] = {
        "",
        "just text",
        "<Other type=\"vector\">" + page + "</Other>",
        kOpening + kClosing,
        kOpening + "<Page type=\"dict\"/>" + kClosing,
        "<!DOCTYPE ControlPageList [<!ENTITY big \"Main\">]>" + kOpening
            + "<ControlPage type=\"dict\"><Name type=\"string\">&big;</Name></ControlPage>" + kClosing,
        kOpening + page + std::string(kMaxControlPageText, ' ') + kClosing,
    };
    // The message is cut to 80 characters because the padded entry would otherwise fill the log.
    for (const std::string& text : refused)
        EXPECT_FALSE(ReadControlPageListText(QByteArray::fromStdString(text))) << text.substr(0, 80);

    std::unique_ptr<QMimeData> data(TextData(kOpening + page + kClosing));
    EXPECT_TRUE(AcceptsControlPageDrop(data.get()));
    data.reset(TextData("<Other type=\"vector\">" + page + "</Other>"));
    EXPECT_FALSE(AcceptsControlPageDrop(data.get()));
    // The drop itself must refuse the text too, without relying on an earlier
    // AcceptsControlPageDrop. No client is launched in this test, so the answer has to come from
    // the text alone.
    EXPECT_FALSE(PerformControlPageDrop(data.get(), 0));
}

class ControlPageTransferTest : public PaneAppTest
{
};

TEST_F(ControlPageTransferTest, TheDragCarriesThePagesAsText)
{
    LaunchWith({}, { { 11, "Main" }, { 12, "Den" } });
    ControlPageViewController pane(app->GetControlPageList());
    ASSERT_EQ(pane.arrangedObjects().rowCount(), 2);

    // The rows are passed as 1 and then 0, and both formats must list Den before Main.
    std::unique_ptr<QMimeData> drag(pane.writeRowsToPasteboard({ 1, 0 }));
    // The comparison covers the order of the formats as well: the pane's own type comes first,
    // then the plain string type.
    EXPECT_EQ(drag->formats(),
        (QStringList { QString::fromLatin1(kControlPageDragType), QString::fromLatin1(kStringPboardType) }));
    EXPECT_EQ(drag->data(QString::fromLatin1(kStringPboardType)).toStdString(),
        kOpening + PageText(12, "Den") + PageText(11, "Main") + kClosing);
    EXPECT_EQ(ReadElementDragNames(drag->data(QString::fromLatin1(kControlPageDragType))),
        (std::vector<CCString> { CCString("Den"), CCString("Main") }));
}

TEST_F(ControlPageTransferTest, PageTextFromAnotherApplicationIsDroppedOnThePane)
{
    LaunchWith({}, { { 11, "Main" } });
    ControlPageViewController pane(app->GetControlPageList());
    QWidget* target = pane.listView()->viewport();
    pane.listView()->window()->show();
    std::unique_ptr<QMimeData> data(TextData(kOpening + PageText(40, "Den") + kClosing));
    const QPoint at(5, 5);

    // No source in this client: the text came from elsewhere.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // An item view receives its drag events on the viewport, so the events go there and not to the
    // view.
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    // Taken just before the drop, so that BytesOf looks only at packets the drop caused.
    const std::size_t mark = server->GetPacketCount();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The packet reaches the server asynchronously; reading the bytes without this wait could find
    // none yet.
    ASSERT_TRUE(server->WaitForPacketCount("AddControlPage", 1, 5s));
    const auto added = BytesOf("AddControlPage", mark);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("<Name type=\"string\">Den</Name>"), std::string::npos);
}

TEST_F(ControlPageTransferTest, DroppedPagesGetFreeNamesOfTheirOwnAndNoForeignIdentity)
{
    LaunchWith({}, { { 11, "Main" } });
    // The server gives this same answer to each request, so two dropped pages called Main would
    // collide unless the client keeps track of the names it has just used.
    server->ScriptReply("FindControlPageUniqueName", fakeserver::CFakeReply::String("Main 1"));
    // This page has no Category, ObjVers or PageElemList, so the last check can show which values
    // the client fills in.
    const std::string fresh = "<ControlPage type=\"dict\"><Description type=\"string\">d</Description>"
                              "<ID type=\"integer\">31</ID><Name type=\"string\">Fresh</Name>"
                              "<Size type=\"string\">100 100</Size></ControlPage>";
    // Two of the three pages want the taken name Main: one also carries the ID of the existing
    // page, 11, the other has the ID 30. Fresh needs no new name.
    std::unique_ptr<QMimeData> data(
        TextData(kOpening + PageText(11, "Main") + PageText(30, "Main") + fresh + kClosing));

    const std::size_t mark = server->GetPacketCount();
    EXPECT_TRUE(PerformControlPageDrop(data.get(), 0));
    ASSERT_TRUE(server->WaitForPacketCount("AddControlPage", 3, 5s));
    // Time for a surplus packet to arrive; without it the count of exactly three below would prove
    // little.
    RunFor(100ms);

    // The taken name is resolved by the server for the page that holds it.
    const auto asked = BytesOf("FindControlPageUniqueName", mark);
    ASSERT_FALSE(asked.empty());
    // The request names 11, the page already in the database under that name.
    EXPECT_EQ(asked[0], RequestBytes("FindControlPageUniqueName", "<ID type=\"integer\">11</ID>"));

    const auto added = BytesOf("AddControlPage", mark);
    ASSERT_EQ(added.size(), 3u);
    EXPECT_NE(added[0].find("<Name type=\"string\">Main 1</Name>"), std::string::npos);
    // The server named both "Main 1"; the second does not take it again.
    EXPECT_EQ(added[1].find("<Name type=\"string\">Main 1</Name>"), std::string::npos);
    // Main 1 went to the first page, so the second moves on by one number to Main 2.
    EXPECT_NE(added[1].find("<Name type=\"string\">Main 2</Name>"), std::string::npos);
    for (const std::string& packet : added) {
        EXPECT_EQ(packet.find("<ID type="), std::string::npos) << packet;
        EXPECT_EQ(packet.find("FolderID"), std::string::npos) << packet;
    }
    // The whole command is compared: Category 0, ObjVers 5 and an empty PageElemList have been
    // added, the keys are in alphabetical order, and the ID 31 is gone.
    EXPECT_EQ(added[2],
        CommandBytes("AddControlPage",
            "<ControlPage type=\"dict\"><Category type=\"integer\">0</Category>"
            "<Description type=\"string\">d</Description><Name type=\"string\">Fresh</Name>"
            "<ObjVers type=\"integer\">5</ObjVers><PageElemList type=\"vector\"></PageElemList>"
            "<Size type=\"string\">100 100</Size></ControlPage>"
            "<ElemType type=\"integer\">5</ElemType><SelectElem type=\"bool\">true</SelectElem>"));
}

} // namespace
