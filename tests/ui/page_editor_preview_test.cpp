// The page editor's preview page against the test server: its name reaches
// the browser percent-encoded, whatever it holds; a new page's preview follows
// a drag on the canvas and OK lists the new page.

#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "foundation/FileChooser.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/pages/PageCanvasView.h"
#include "ui/pages/PageEditorController.h"

#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

constexpr std::uint64_t kPage = 7101;

class CRecordingLauncher : public IDesktopLauncher
{
public:
    bool OpenFile(const CCString&) override { return false; }
    bool OpenURL(const CCString& url) override
    {
        urls.push_back(url.GetStdString());
        return true;
    }
    std::vector<std::string> urls;
};

class PagePreviewTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        const std::uint16_t port = StartServer();
        CControlPage page(CCString("Hall & Garden #2/50%"), CCString(), CCPoint { 400, 300 });
        page.SetID(kPage);
        server->AddElement("ControlPage", CXmlContainer(page.WriteElemDict(kElemDictForm_Server)));
        app_test::WriteRemoteSettings(port);
        Launch();
        ASSERT_TRUE(WaitForSync());
        mPrevious = SetDesktopLauncher(&launcher);
    }
    void TearDown() override
    {
        SetDesktopLauncher(mPrevious);
        if (editor && !editor->IsReleased())
            editor->cancelHit();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }

    CRecordingLauncher launcher;
    IDesktopLauncher* mPrevious = nullptr;
    QPointer<PageEditorController> editor;
};

TEST_F(PagePreviewTest, ThePreviewNameReachesTheBrowserPercentEncoded)
{
    editor = new PageEditorController(kPage);
    editor->SetSelfOwned();
    server->ScriptReplyOnce("GetHttpPortNum", fakeserver::CFakeReply::String("8080"));
    editor->browserPreviewHit();
    ASSERT_EQ(launcher.urls.size(), 1u);
    EXPECT_EQ(launcher.urls[0], "http://127.0.0.1:8080/controlpages%2F_preview_Hall%20%26%20Garden%20%232%2F50%25");
}

TEST_F(PagePreviewTest, ANewPagesPreviewFollowsADragAndOkListsThePage)
{
    editor = new PageEditorController(0);
    editor->SetSelfOwned();
    editor->SetValueForKey("snapGrid", false);
    editor->showWindow();
    CDatabaseClient& database = *CDatabaseClient::GetCurrent();
    const CCString preview("_preview_New Control Page");
    ASSERT_TRUE(RunUntil([&] { return database.ControlPageNameExists(preview); }, 5s));
    // The status text beside the server icon.
    PageCanvasView* canvas = editor->canvas();
    const CCPoint before = editor->page().GetPageElem(1).GetPosition();
    const QPoint grab = canvas->convertFromDbCoords(CCRect { before.x, before.y, before.x + 5, before.y + 5 }).center();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseMove(canvas, grab + QPoint(60, 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, grab + QPoint(60, 40));
    const CCPoint after { before.x + 60, before.y + 40 };
    ASSERT_EQ(editor->page().GetPageElem(1).GetPosition(), after);
    EXPECT_TRUE(RunUntil(
        [&] { return database.GetControlPageByName(preview).GetPageElem(1).GetPosition() == after; }, 5s));

    editor->updateHit();
    EXPECT_TRUE(RunUntil(
        [&] {
            return database.ControlPageNameExists(CCString("New Control Page")) && !database.ControlPageNameExists(preview);
        },
        5s));
    EXPECT_EQ(database.GetControlPageByName(CCString("New Control Page")).GetPageElem(1).GetPosition(), after);
}

} // namespace
