// The page editor's "Preview in Browser" against the test server: the preview
// page's name reaches the browser percent-encoded, whatever it holds.

#include "controlpages/ControlPage.h"
#include "database/client/DatabaseClient.h"
#include "foundation/FileChooser.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/pages/PageEditorController.h"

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

class PagePreviewAddressTest : public UiFixture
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

TEST_F(PagePreviewAddressTest, ThePreviewNameReachesTheBrowserPercentEncoded)
{
    editor = new PageEditorController(kPage);
    editor->SetSelfOwned();
    server->ScriptReplyOnce("GetHttpPortNum", fakeserver::CFakeReply::String("8080"));
    editor->browserPreviewHit();
    ASSERT_EQ(launcher.urls.size(), 1u);
    EXPECT_EQ(launcher.urls[0], "http://127.0.0.1:8080/controlpages%2F_preview_Hall%20%26%20Garden%20%232%2F50%25");
}

} // namespace
