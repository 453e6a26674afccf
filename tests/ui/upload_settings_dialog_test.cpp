// The interface upload settings dialog against the test server: the fit
// labels, Save sending only the changed choices (an entry without
// "IsSubElem" is one of its own, a sub-entry never goes), Upload starting the
// upload even with nothing changed, one dialog at a time, and a lost
// connection closing it without writing.

#include "database/client/DatabaseClient.h"
#include "foundation/XmlText.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/devices/UploadSettingsDialogController.h"
#include "ui/kit/WindowRegistry.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ui_test;
using fakeserver::CFakeReply;

// Drives the dialog through its controller and judges it by the packets that reach the test
// server. The fixture starts the server, launches the app and scripts one settings list plus empty
// replies to the switch commands. A test then opens the dialog, changes entries, presses a button
// and compares what arrived after a packet count noted beforehand. Answers come in while the event
// loop runs, so results that depend on them are awaited with RunUntil. The Qt environment is
// registered during static initialisation because Google Test wants its environments before the
// tests start.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

// Morning (a schedule, chosen), Porch (a trigger without "IsSubElem"), its
// sub-entry, and Garage (a trigger of an unknown fit).
const char kList[] = "<Data type=\"dict\"><CompatList type=\"vector\">"
                     "<Item type=\"dict\"><Type type=\"string\">TimeDateElem</Type><ElemID type=\"integer\">71</ElemID>"
                     "<NameDesc type=\"string\">Morning</NameDesc><UserWantsToUpload type=\"bool\">true</UserWantsToUpload>"
                     "<IsSubElem type=\"bool\">false</IsSubElem><CompatRank type=\"integer\">0</CompatRank></Item>"
                     "<Item type=\"dict\"><Type type=\"string\">TriggerElem</Type><ElemID type=\"integer\">72</ElemID>"
                     "<NameDesc type=\"string\">Porch</NameDesc><UserWantsToUpload type=\"bool\">false</UserWantsToUpload>"
                     "<CompatRank type=\"integer\">1</CompatRank></Item>"
                     "<Item type=\"dict\"><Type type=\"string\">TriggerElem</Type><ElemID type=\"integer\">73</ElemID>"
                     "<NameDesc type=\"string\">Porch light</NameDesc><UserWantsToUpload type=\"bool\">false</UserWantsToUpload>"
                     "<IsSubElem type=\"bool\">true</IsSubElem><CompatRank type=\"integer\">2</CompatRank></Item>"
                     "<Item type=\"dict\"><Type type=\"string\">TriggerElem</Type><ElemID type=\"integer\">74</ElemID>"
                     "<NameDesc type=\"integer\">1234</NameDesc><UserWantsToUpload type=\"bool\">false</UserWantsToUpload>"
                     "<IsSubElem type=\"bool\">false</IsSubElem><CompatRank type=\"integer\">7</CompatRank></Item>"
                     "</CompatList><InterfaceTypeStr type=\"string\">2413U PowerLinc Modem</InterfaceTypeStr>"
                     "<InterfaceErrStr type=\"string\"></InterfaceErrStr></Data>";

// The writes the tests look for. SetUp scripts the four switches, UploadPackets filters by these
// names and the last test searches the whole packet log for them, so a write command left out of
// this list would go unnoticed.
const char* const kUploadCommands[] = { "EnableUploadTDTrigger", "DisableUploadTDTrigger", "EnableUploadTrigger",
    "DisableUploadTrigger", "UploadActionsToInterface" };

// Holds the order the tests depend on: client factory and remote settings before the launch,
// scripted replies after the first synchronisation, and released dialogs flushed before the base
// fixture shuts down.
class UploadSettingsDialogTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        RegisterDatabaseClientFactory();
        app_test::WriteRemoteSettings(StartServer());
        Launch();
        // A failure here leaves SetUp at once. Google Test then skips the test body but still runs
        // TearDown, which is why TearDown must cope with no dialog being open.
        ASSERT_TRUE(WaitForSync());
        // The reply stays scripted for the whole test, so a dialog opened again starts from the
        // same four entries, whatever an earlier dialog saved.
        server->ScriptReply("GetInterfaceUploadSettings",
            CFakeReply::Data(CXmlReader::ReadContainer(CCString(kList))));
        // The list's schedules and triggers are the scripted list's alone:
        // their upload switches are taken as a server takes them.
        for (const char* name : kUploadCommands)
            if (std::string(name) != "UploadActionsToInterface")
                server->ScriptReply(name, CFakeReply::Empty());
    }
    // Releases a dialog that a failed test left open, then flushes released controllers while the
    // app and server of the base fixture still exist. The client factory is replaced by an empty
    // one last.
    void TearDown() override
    {
        if (UploadSettingsDialogController* open = Open())
            open->releaseAll();
        FlushReleasedControllers();
        UiFixture::TearDown();
        SetDatabaseClientFactory(TDatabaseClientFactory());
    }
    // Looks the dialog up by its window name and the main window key, not by an ID of its own, so
    // at most one can be found. Gives null once the dialog is closed.
    static UploadSettingsDialogController* Open()
    {
        return FindWindowControllerOf<UploadSettingsDialogController>(
            UploadSettingsDialogController::WindowName(), CCString(kMainWindowKey));
    }
    // The upload packets from the mark on, as "name ID" (the upload alone: its flags).
    std::vector<std::string> UploadPackets(std::size_t from)
    {
        // A marker makes its round first, so that every command before it has arrived.
        CAppCore::SendCommand("ShowLogFolder", CCString(), true, 5);
        std::vector<std::string> sent;
        for (const auto& packet : server->GetPackets()) {
            // Packet indexes are compared with a count taken earlier: with a mark of 40, packets 0
            // to 39 belong to what happened before. The marker command itself is dropped here too,
            // as its name is not in the list.
            if (packet.index < from
                || std::find(std::begin(kUploadCommands), std::end(kUploadCommands), packet.name)
                    == std::end(kUploadCommands))
                continue;
            // The upload carries no ID, so its two flags stand in for it, giving for example
            // "UploadActionsToInterface false false", while a switch gives "EnableUploadTrigger
            // 72".
            if (packet.name == "UploadActionsToInterface")
                sent.push_back(packet.name + " " + packet.data.GetDict().GetValue(CCString("SuppressErrorDialogs")).GetStdString()
                    + " " + packet.data.GetDict().GetValue(CCString("OnlyIfDirty")).GetStdString());
            else
                sent.push_back(packet.name + " " + packet.data.GetDict().GetValue(CCString("ID")).GetStdString());
        }
        return sent;
    }
};

TEST_F(UploadSettingsDialogTest, EntriesShowTheirFitAndSubEntriesNone)
{
    UploadSettingsDialogController::openDialogFor();
    UploadSettingsDialogController* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    std::vector<std::string> shown;
    for (const auto& entry : dialog->entries())
        shown.push_back(entry.nameDesc.GetStdString() + ":" + entry.compatLabel.GetStdString());
    EXPECT_EQ(shown, (std::vector<std::string> { "Morning:good", "Porch:okay", "Porch light:", "1234:???" }));
    EXPECT_EQ(dialog->interfaceTypeStr(), CCString("2413U PowerLinc Modem"));

    // The menu item again brings the open dialog forward without asking again.
    const std::size_t from = server->GetPacketCount();
    UploadSettingsDialogController::openDialogFor();
    EXPECT_EQ(Open(), dialog);
    // The round trip of this command makes sure that a settings request sent by the second opening
    // would already be in the packet log when it is searched.
    CAppCore::SendCommand("ShowLogFolder", CCString(), true, 5);
    for (const auto& packet : server->GetPackets())
        EXPECT_FALSE(packet.index >= from && packet.name == "GetInterfaceUploadSettings");
}

TEST_F(UploadSettingsDialogTest, SaveAndUploadSendOnlyTheChangedChoices)
{
    // One round: the choices to set as pairs of row and new state, the button to press, and the
    // packets expected in the order they are sent.
    struct SCase
    {
        const char* name;
        std::vector<std::pair<std::size_t, bool>> ticks;
        bool upload;
        std::vector<std::string> sent;
    };
    const SCase cases[] = {
        { "save, nothing changed", {}, false, {} },
        { "upload, nothing changed", {}, true, { "UploadActionsToInterface false false" } },
        // The entry without "IsSubElem" is saved; the sub-entry cannot be ticked.
        { "save, changes", { { 0, false }, { 1, true }, { 2, true }, { 3, true } }, false,
            { "DisableUploadTDTrigger 71", "EnableUploadTrigger 72", "EnableUploadTrigger 74" } },
        { "upload, a change", { { 1, true } }, true,
            { "EnableUploadTrigger 72", "UploadActionsToInterface false false" } },
    };
    // Expectations do not build on one another, because the scripted list is served afresh to the
    // next dialog. That is why the last case sends "EnableUploadTrigger 72" although the case
    // before it already did.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadSettingsDialogController::openDialogFor();
        UploadSettingsDialogController* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        for (const auto& [row, upload] : c.ticks)
            dialog->setUserWantsToUpload(row, upload);
        // Row 2 is the sub-entry. It must still be off even in the case that tried to tick it, and
        // this is read before the button is pressed, while the dialog surely exists.
        EXPECT_FALSE(dialog->entries()[2].userWantsToUpload);
        const std::size_t from = server->GetPacketCount();
        if (c.upload)
            dialog->uploadHit();
        else
            dialog->saveSettingsHit();
        // Closed once the server took it all, the main thread never held.
        const QPointer<UploadSettingsDialogController> watched(dialog);
        // The dialog may be only released or already deleted when the condition is checked, so the
        // guarded pointer is tested for null first.
        EXPECT_TRUE(RunUntil([&] { return !watched || watched->IsReleased(); }, 5s));
        EXPECT_EQ(UploadPackets(from), c.sent);
        FlushReleasedControllers();
    }
}

TEST_F(UploadSettingsDialogTest, ARefusedUploadKeepsTheWindowAndShowsTheServersMessage)
{
    UploadSettingsDialogController::openDialogFor();
    QPointer<UploadSettingsDialogController> dialog = Open();
    ASSERT_TRUE(dialog);
    server->ScriptReply("UploadActionsToInterface", CFakeReply::Error("InterfaceError", "The interface is busy."));
    dialog->uploadHit();
    // Checked before the event loop runs again, so the answer cannot have been handled yet.
    EXPECT_TRUE(dialog->isCommitting()) << "Upload returns at once; the answer comes later";
    ASSERT_TRUE(RunUntil([&] { return alerts.Alerts().size() == 1; }, 5s));
    EXPECT_EQ(alerts.Alerts().front().information, "The interface is busy.");
    // After the refusal the dialog is open and no longer committing, so the user can press a
    // button again.
    EXPECT_TRUE(dialog && !dialog->IsReleased() && !dialog->isCommitting());
    server->ClearScript("UploadActionsToInterface");
}

TEST_F(UploadSettingsDialogTest, TheUploadIsARequestWhoseAnswerMayComeLongAfterTenSeconds)
{
    // Every limit a tenth: a command's 10 s is 1 s here, the upload's minute 6 s.
    struct StScaled
    {
        // The divisor is global to the queue, so the destructor puts it back even when a fatal
        // assertion leaves the test early.
        StScaled() { CWaitedCommandQueue::SetTimeLimitDivisorForTests(10); }
        ~StScaled() { CWaitedCommandQueue::SetTimeLimitDivisorForTests(1); }
    } scaled;
    // The delay of 1.5 s lies between the scaled limits of 1 s and 6 s. Sent as an ordinary
    // command the upload would time out, as a request it must succeed; unscaled this is an answer
    // after 15 s.
    server->ScriptReply("UploadActionsToInterface",
        CFakeReply::Data(CXmlReader::ReadContainer(CCString("<Data type=\"bool\">true</Data>")))
            .After(1500ms));
    UploadSettingsDialogController::openDialogFor();
    QPointer<UploadSettingsDialogController> dialog = Open();
    ASSERT_TRUE(dialog);
    const std::size_t from = server->GetPacketCount();
    dialog->uploadHit();
    EXPECT_TRUE(RunUntil([&] { return !dialog || dialog->IsReleased(); }, 5s));
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(alerts.Alerts().empty()) << alerts.Alerts().front().message;
    const auto upload = server->WaitForPacket("UploadActionsToInterface", 1s, from);
    ASSERT_TRUE(upload);
    // Compares the whole packet, because the type "Request" is what sets the upload apart from a
    // command.
    EXPECT_EQ(upload->bytes,
        "<Packet type=\"dict\"><Type type=\"string\">Request</Type><Target type=\"string\">Server</Target>"
        "<Name type=\"string\">UploadActionsToInterface</Name><Data type=\"dict\"><OnlyIfDirty "
        "type=\"bool\">false</OnlyIfDirty><SuppressErrorDialogs "
        "type=\"bool\">false</SuppressErrorDialogs></Data>"
        "</Packet>");
    server->ClearScript("UploadActionsToInterface");
}

TEST_F(UploadSettingsDialogTest, CancelAndALostConnectionWriteNothing)
{
    // The cancel round has to come first, since the other one ends the connection that the marker
    // in UploadPackets needs.
    for (const bool disconnect : { false, true }) {
        SCOPED_TRACE(disconnect);
        UploadSettingsDialogController::openDialogFor();
        QPointer<UploadSettingsDialogController> dialog = Open();
        ASSERT_TRUE(dialog);
        // Leaves a change pending, so that writing nothing is a real result and not just the lack
        // of anything to save.
        dialog->setUserWantsToUpload(1, true);
        const std::size_t from = server->GetPacketCount();
        if (disconnect) {
            CAppCore::Disconnect();
            EXPECT_TRUE(RunUntil([&] { return !dialog || dialog->IsReleased(); }, 5s));
        } else {
            dialog->cancelHit();
            EXPECT_TRUE(dialog->IsReleased());
            EXPECT_EQ(UploadPackets(from), std::vector<std::string>());
        }
        FlushReleasedControllers();
        EXPECT_EQ(Open(), nullptr);
    }
    // Searches the log from its beginning and sends no marker, which also covers the round that
    // lost its connection.
    for (const auto& packet : server->GetPackets())
        EXPECT_EQ(std::find(std::begin(kUploadCommands), std::end(kUploadCommands), packet.name),
            std::end(kUploadCommands));
}

} // namespace
