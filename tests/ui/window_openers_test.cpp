// The dialog openers: titles of the editors, duplicates through the server
// (bytes at the test server), and refusals without an application core.

#include "foundation/CCError.h"
#include "tests/database/support/DbClientTestSupport.h"
#include "tests/platform/support/QtTestApp.h"
#include "ui/shell/WindowOpeners.h"
#include "ui/kit/AlertService.h"
#include "ui/kit/Alerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace dbtest;

// Initialising this namespace-scope variable registers the environment before main runs, early
// enough for GoogleTest to set it up ahead of the first test. GoogleTest takes ownership of the
// object, so nothing here deletes it.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Turns a thrown CCError into a value the tests can inspect. An empty result means fn returned
// normally; an exception of another type is not caught and reaches GoogleTest as a test failure.
std::optional<CCError> ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CCError& error) {
        return error;
    }
    return std::nullopt;
}

// Records what the openers ask of the editors.
class CRecordingEditors : public IElementEditors
{
public:
    // SetElementEditors hands back the editors that were installed before, and the destructor puts
    // them back. Recorders that overlap must therefore be destroyed in reverse order of creation,
    // as nested scopes do.
    CRecordingEditors() { mPrevious = SetElementEditors(this); }
    ~CRecordingEditors() override { SetElementEditors(mPrevious); }

    void OpenDeviceDialog(std::uint64_t id, const CCString& title) override { Record("device", id, title); }
    void OpenTriggerDialog(std::uint64_t id, const CCString& title, int tab) override
    {
        Record("trigger", id, title, " tab " + std::to_string(tab));
    }
    void OpenScheduleDialog(std::uint64_t id, const CCString& title, int tab) override
    {
        Record("schedule", id, title, " tab " + std::to_string(tab));
    }
    void OpenActionGroupDialog(std::uint64_t id, const CCString& title, bool noNameEditing, int step) override
    {
        // The name flag leaves a trace only when it is true, and it comes before the step: true
        // with step 4 ends in " fixed name step 4", false with step -1 in just " step -1".
        Record("group", id, title,
            std::string(noNameEditing ? " fixed name" : "") + " step " + std::to_string(step));
    }

    std::vector<std::string> calls;

private:
    // Builds one line per call from kind, id, title and the extras, for example: trigger 4001 Edit
    // Trigger "Rain Started" tab 2.
    void Record(const char* what, std::uint64_t id, const CCString& title, const std::string& rest = "")
    {
        calls.push_back(std::string(what) + " " + std::to_string(id) + " " + title.GetStdString() + rest);
    }
    IElementEditors* mPrevious = nullptr;
};

class WindowOpenersTest : public DbClientFixture
{
};

TEST_F(WindowOpenersTest, EveryOpenerNeedsAnApplicationCore)
{
    // This test never calls ConnectAndSync, so each opener runs without a core. The list index is
    // printed on failure because the lambdas have no names.
    const std::vector<std::function<void()>> openers = {
        [] { OpenNewDeviceDialog(); },
        [] { OpenEditDeviceDialog(1); },
        [] { OpenNewTriggerDialog(); },
        [] { OpenEditScheduleDialog(1, 0); },
        [] { OpenNewActionGroupDialog(); },
        [] { DuplicateDevice(1); },
        [] { DuplicateVariable(1); },
        [] { RunServerSettingsDialog(); },
        [] { RunRemoteConnectDialog(); },
    };
    for (std::size_t i = 0; i < openers.size(); ++i) {
        const auto error = ErrorOf(openers[i]);
        // Stops the test on an empty result, since the next checks dereference the optional.
        ASSERT_TRUE(error) << "opener " << i;
        EXPECT_EQ(error->GetKind(), kUnexpectedNullError) << "opener " << i;
        EXPECT_EQ(error->GetMessage(), "") << "opener " << i;
    }
}

TEST_F(WindowOpenersTest, EditorsOpenWithTheirTitles)
{
    // The edit titles quote element names, so the elements must have been synced before an opener
    // looks them up by id.
    ConnectAndSync();
    CRecordingEditors editors;
    OpenNewDeviceDialog();
    OpenEditDeviceDialog(1001);
    OpenNewTriggerDialog();
    OpenEditTriggerDialog(4001, 2);
    OpenNewScheduleDialog();
    OpenEditScheduleDialog(5001, 1);
    OpenNewActionGroupDialog();
    OpenEditActionGroupDialog(3001, true, 4);
    // Comparing the whole list checks order and count as well as text. Openers for new elements
    // pass id 0, and a group opened without a step reports -1.
    EXPECT_EQ(editors.calls,
        (std::vector<std::string> {
            "device 0 Create New Device",
            "device 1001 Edit Device \"Hall Lamp\"",
            "trigger 0 Create New Trigger tab 0",
            "trigger 4001 Edit Trigger \"Rain Started\" tab 2",
            "schedule 0 Create New Schedule tab 0",
            "schedule 5001 Edit Schedule \"Sunset Lights\" tab 1",
            "group 0 Create New Action Group step -1",
            "group 3001 Edit Action Group \"All Off\" fixed name step 4",
        }));

    // A missing element opens nothing.
    editors.calls.clear();
    // The error must come before any editor is called, which the list emptied just above makes
    // visible.
    EXPECT_TRUE(ErrorOf([] { OpenEditDeviceDialog(999); }));
    EXPECT_TRUE(editors.calls.empty());
}

TEST_F(WindowOpenersTest, DuplicatesGoThroughTheServerExceptReadOnlyVariables)
{
    ConnectAndSync();
    CCString name;
    // The request carries an empty NewName, yet the call still returns the name of the copy.
    EXPECT_EQ(DataSentBy("DupDevice", [&] { name = DuplicateDevice(1001); }),
        "<Data type=\"dict\"><ElemType type=\"integer\">1</ElemType><ID type=\"integer\">1001</ID>"
        "<NewName type=\"string\"></NewName><SelectElem type=\"bool\">true</SelectElem></Data>");
    EXPECT_EQ(name, "Hall Lamp copy");

    // Counting before and after shows that no packet left the client; the empty return value alone
    // would not prove it.
    const std::size_t before = server->CountPackets("DupVariable");
    EXPECT_EQ(DuplicateVariable(2002), "");
    EXPECT_EQ(server->CountPackets("DupVariable"), before);
    EXPECT_EQ(ErrorOf([] { DuplicateTrigger(0); })->GetKind(), kUnexpectedNullError);
}

TEST_F(WindowOpenersTest, DuplicatesWithoutADatabaseClientAreRefused)
{
    // The connection gone, the core stays but its database client does not.
    ConnectAndSync();
    server->Stop();
    // The client does not necessarily notice the stop at once, so this polls for up to 10 seconds
    // until GetCurrent throws. Without the wait, the calls below could still find a client.
    ASSERT_TRUE(app_test::RunUntil([] { return ErrorOf([] { CDatabaseClient::GetCurrent(); }).has_value(); }, 10s));
    // Variable 2002 yields an empty string while connected, but here it must throw: the missing
    // client takes precedence over the read-only case.
    for (const auto& duplicate : std::vector<std::function<void()>> { [] { DuplicateControlPage(7001); },
             [] { DuplicateDevice(1001); }, [] { DuplicateVariable(2002); } }) {
        const auto error = ErrorOf(duplicate);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetKind(), kUnexpectedNullError);
    }
}

TEST_F(WindowOpenersTest, AlertsByKeyShowTheKeysTexts)
{
    ConnectAndSync();
    CScriptedAlertService alerts;
    RunAlertForKey("ErrRestrictedToLocal");
    // Must be fatal on failure, because the lines below index the first alert.
    ASSERT_EQ(alerts.Alerts().size(), 1u);
    EXPECT_EQ(alerts.Alerts()[0].message, CAppCore::GetString("ErrRestrictedToLocal").GetStdString());
    EXPECT_EQ(alerts.Alerts()[0].information, CAppCore::GetString("ErrRestrictedToLocal_sub").GetStdString());
    // Both sides of the message comparison would also match if the lookup gave an empty text, so
    // this rules that out.
    EXPECT_FALSE(alerts.Alerts()[0].message.empty());
}

} // namespace
