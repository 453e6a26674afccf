// The schedule's senders, checked as the bytes the test server received.

#include "model/elements/ListElem.h"
#include "model/events/EventSchedule.h"
#include "tests/model/support/WireTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The call runs during static initialisation, before RUN_ALL_TESTS, so the environment is in place
// for the tests. GoogleTest owns the object from then on, so it must not be deleted through this
// pointer.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Both fragments must match byId and byName in the test below. The porch name is given in its
// escaped form because the comparison is on raw bytes.
const std::string kId = "<ID type=\"integer\">4100</ID>";
const std::string kName = "<Name type=\"string\">Sunset &lt;porch&gt;</Name>";

using ScheduleWireTest = elemtest::WireTest;

} // namespace

TEST_F(ScheduleWireTest, PayloadsAsReceived)
{
    const CElemID byId(4100);
    const CElemID byName(CCString("Sunset <porch>"));
    // Keys are expected in byte order, so Delay and Duration come before ID, while NewName follows
    // it. A delay or duration of 0 is left out, but an empty description is still written.
    const elemtest::SentCommand cases[] = {
        { "EnableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, true, 0, 0, false); }, kId },
        { "DisableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byName, false, 0, 0, false); },
            kName },
        { "EnableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, true, 30, 0, false); },
            "<Delay type=\"integer\">30</Delay>" + kId },
        { "DisableOrvaneTDTrigger", [&] { CEventSchedule::SendEnableDisable(byId, false, 0, 600, false); },
            "<Duration type=\"integer\">600</Duration>" + kId },
        { "EnableUploadTDTrigger", [&] { CEventSchedule::SendEnableDisableUpload(byId, true, false); }, kId },
        { "DisableUploadTDTrigger", [&] { CEventSchedule::SendEnableDisableUpload(byName, false, false); },
            kName },
        { "EnableStealthTDTrigger", [&] { CEventSchedule::SendEnableDisableStealth(byName, true, false); },
            kName },
        { "DisableStealthTDTrigger", [&] { CEventSchedule::SendEnableDisableStealth(byId, false, false); },
            kId },
        { "TDTriggerSetName", [&] { CEventSchedule::SendSetName(byId, "Dusk & after", false); },
            kId + "<NewName type=\"string\">Dusk &amp; after</NewName>" },
        { "TDTriggerSetDesc", [&] { CEventSchedule::SendSetDescription(byName, "front \"lamp\"", false); },
            "<Description type=\"string\">front &quot;lamp&quot;</Description>" + kName },
        { "TDTriggerSetDesc", [&] { CEventSchedule::SendSetDescription(byId, "", false); },
            "<Description type=\"string\"></Description>" + kId },
    };
    // The lambdas hold references to byId and byName, so they must run before this test returns.
    // Sent looks only at packets after its own mark, which keeps repeated command names apart.
    ExpectCommandsSent(cases);
}

TEST_F(ScheduleWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    ExpectBlocksForReply(
        "EnableUploadTDTrigger", [] { CEventSchedule::SendEnableDisableUpload(CElemID(9), true, true); });
    // The last argument, true, makes the sender wait. Without it the server's error would have no
    // call to come back through.
    ExpectCarriesServerError("TDTriggerSetName", kNameNotUniqueError, "name taken",
        [] { CEventSchedule::SendSetName(CElemID(9), "Taken", true); });
}
