// The application object: the bound values follow the edge, the X10 type
// list is asked for once per database, and help pages get their address.

#include "client/AppEdge.h"
#include "database/client/DatabaseClient.h"
#include "platform/Desktop.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

class ApplicationObjectTest : public DatabaseUiFixture
{
protected:
    // The replies and the database name are set before Launch, because launching connects and
    // synchronises straight away. The type list reply is a lasting one, so repeated requests are
    // answered and can be counted.
    void Synchronise()
    {
        fakeserver::CFakeServerConfig config;
        config.databaseFile = std::string(ORVANE_FAKESERVER_DATA) + "/sample.orvaDb";
        app_test::WriteRemoteSettings(StartServer(config));
        server->SetDatabaseName("Lake House", "/srv/orvane/Lake House.orvaDb");
        CXmlVector types(CCString("Data"));
        types.Append("Lamp Module");
        types.Append("Appliance Module");
        server->ScriptReply("GetX10DeviceTypeList", CFakeReply::Data(CXmlContainer(types, CCString("Data"))));
        Launch();
        ASSERT_TRUE(WaitForSync());
    }
};

TEST_F(ApplicationObjectTest, TheX10TypeListIsAskedForOncePerDatabaseAndNeverWhileUnsynchronised)
{
    StartServer();
    Launch();
    ASSERT_NE(gTheApp, nullptr);
    EXPECT_EQ(gTheApp, &app->GetApplication());
    // Without a synchronised server the answer is an empty optional, not an exception and not an
    // empty list.
    EXPECT_FALSE(gTheApp->x10TypeList().has_value());
    Quit();
    // The global pointer is valid only between Launch and Quit, so it must be read afresh after
    // the next launch.
    EXPECT_EQ(gTheApp, nullptr);

    Synchronise();
    const std::optional<QVariantList> types = gTheApp->x10TypeList();
    ASSERT_TRUE(types.has_value());
    EXPECT_EQ(*types, (QVariantList { QStringLiteral("Lamp Module"), QStringLiteral("Appliance Module") }));
    // Served from the cache, so the count stays at 1.
    gTheApp->x10TypeList();
    EXPECT_EQ(server->CountPackets("GetX10DeviceTypeList"), 1u);

    // What runs after every synchronisation drops the cache.
    app->GetEdge()->LoadDatabaseInfo();
    gTheApp->x10TypeList();
    EXPECT_EQ(server->CountPackets("GetX10DeviceTypeList"), 2u);

    // A refused request reaches the caller and caches nothing.
    gTheApp->clearAppCaches();
    server->ScriptReplyOnce("GetX10DeviceTypeList", CFakeReply::Error("InternalError", "no X10"));
    EXPECT_THROW(gTheApp->x10TypeList(), CCError);
    EXPECT_TRUE(gTheApp->x10TypeList().has_value());
    // The count in full: one for the first call, a second after the database information was
    // loaded, a third for the refused request, and a fourth because the refusal left nothing
    // cached.
    EXPECT_EQ(server->CountPackets("GetX10DeviceTypeList"), 4u);
}

TEST_F(ApplicationObjectTest, BoundValuesFollowTheSynchronisationAndTellOnlyRealChanges)
{
    Synchronise();
    EXPECT_EQ(gTheApp->databaseName(), CCString("Lake House"));
    EXPECT_EQ(gTheApp->databasePath(), CCString("/srv/orvane/Lake House.orvaDb"));

    std::vector<std::string> told;
    CObservation names = gTheApp->Observe(
        MyNSApplication::kDatabaseName, [&](const std::string& key) { told.push_back(key); });
    // Setting the value it already has tells nobody; only the change to "Barn" below does.
    Shell().SetDatabaseName(CCString("Lake House"));
    EXPECT_TRUE(told.empty());
    Shell().SetDatabaseName(CCString("Barn"));
    EXPECT_EQ(told, std::vector<std::string> { MyNSApplication::kDatabaseName });
    EXPECT_EQ(gTheApp->databaseName(), CCString("Barn"));

    CObservation times = gTheApp->Observe(
        MyNSApplication::kNextTriggerTimeStr, [&](const std::string& key) { told.push_back(key); });
    Shell().SetNextTriggerTimeStr(CCString("in 5 minutes"), true);
    EXPECT_EQ(gTheApp->nextTriggerTimeStr(), CCString("in 5 minutes"));
    // The flag decides whether the text counts. With false the earlier "in 5 minutes" is cleared
    // too, rather than left standing.
    Shell().SetNextTriggerTimeStr(CCString("ignored"), false);
    EXPECT_EQ(gTheApp->nextTriggerTimeStr(), CCString());
}

TEST_F(ApplicationObjectTest, HelpPagesOpenAtTheDocumentationAddressWithTheVersionsAndThePage)
{
    StartServer();
    Launch();
    // The address comes from the client's own strings, so the test fixes only the query that is
    // added to it.
    const CCString docs = CAppCore::GetString("DocsURL");
    EXPECT_EQ(MyNSApplication::urlForPage(CCString("index")),
        CCString::Concat(docs, CCString("?majorVersion=7&minorVersion=0&client=mac&document=index")));
    // The page name goes in as it is.
    EXPECT_EQ(MyNSApplication::urlForPage(CCString("a b&c")),
        CCString::Concat(docs, CCString("?majorVersion=7&minorVersion=0&client=mac&document=a b&c")));
}

TEST_F(ApplicationObjectTest, ListModelsAreServedByTheirElementTypeNumbers)
{
    StartServer();
    Launch();
    MyNSApplication& theApp = app->GetApplication();
    // The numbers are a contract with the callers that ask for a list by type, so the order here
    // must not follow a rearrangement of the models. Numbers just outside 0 to 5 give null.
    const std::pair<int, QAbstractItemModel*> lists[] = {
        { 0, &theApp.actionGroups() },
        { 1, &theApp.devices() },
        { 2, &theApp.timeDateActions() },
        { 3, &theApp.triggerActions() },
        { 4, &theApp.variables() },
        { 5, &theApp.controlPages() },
        { 6, nullptr },
        { -1, nullptr },
    };
    for (const auto& [type, list] : lists)
        EXPECT_EQ(theApp.listModelForType(type), list) << type;
}

} // namespace
