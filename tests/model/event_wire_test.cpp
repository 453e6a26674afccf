// The senders of triggers and schedules, checked as the bytes the test
// server received.

#include "model/elements/ListElem.h"
#include "model/events/EventBase.h"
#include "model/events/EventTrigger.h"
#include "tests/model/support/WireTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The static
// initialiser exists to register it before main runs the tests.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

// Must stay in step with the 31 that byId is built from in the test below.
const std::string kId = "<ID type=\"integer\">31</ID>";
// The ampersand is already escaped here, while byName holds the raw text, so a match shows that
// the sender did the escaping.
const std::string kName = "<Name type=\"string\">Porch &amp; Path</Name>";

using EventWireTest = elemtest::WireTest;

} // namespace

TEST_F(EventWireTest, PayloadsAsReceived)
{
    const CElemID byId(31);
    const CElemID byName(CCString("Porch & Path"));
    // Each row gives the command name, the call that sends it and the parameter XML expected. A
    // zero delay or duration is left out: 0 and 90 yield only Duration, 30 and 600 yield both,
    // ahead of the ID. Element order differs by command: TriggerSetName puts the ID before
    // NewName, TriggerSetDesc puts Description before the Name. An empty description still sends
    // its empty element. The lambdas capture byId and byName by reference, so both must outlive
    // the array.
    const elemtest::SentCommand cases[] = {
        { "EnableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, true, 0, 0, false); }, kId },
        { "DisableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byName, false, 0, 0, false); },
            kName },
        { "DisableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, false, 30, 600, false); },
            "<Delay type=\"integer\">30</Delay><Duration type=\"integer\">600</Duration>" + kId },
        { "EnableOrvaneTrigger", [&] { CEventTrigger::SendEnableDisable(byId, true, 0, 90, false); },
            "<Duration type=\"integer\">90</Duration>" + kId },
        { "EnableUploadTrigger", [&] { CEventTrigger::SendEnableDisableUpload(byId, true, false); }, kId },
        { "DisableUploadTrigger", [&] { CEventTrigger::SendEnableDisableUpload(byName, false, false); },
            kName },
        { "EnableStealthTrigger", [&] { CEventTrigger::SendEnableDisableStealth(byName, true, false); },
            kName },
        { "DisableStealthTrigger", [&] { CEventTrigger::SendEnableDisableStealth(byId, false, false); },
            kId },
        { "TriggerSetName", [&] { CEventTrigger::SendSetName(byId, "Back <door>", false); },
            kId + "<NewName type=\"string\">Back &lt;door&gt;</NewName>" },
        { "TriggerSetDesc", [&] { CEventTrigger::SendSetDescription(byName, "", false); },
            "<Description type=\"string\"></Description>" + kName },
        // The base senders with the schedules' tag.
        { "EnableOrvaneTDTrigger",
            [&] { CEventBase::SendEnableDisable("TDTrigger", byId, true, 5, 0, false); },
            "<Delay type=\"integer\">5</Delay>" + kId },
        { "DisableUploadTDTrigger",
            [&] { CEventBase::SendEnableDisableUpload("TDTrigger", byId, false, false); }, kId },
        { "EnableStealthTDTrigger",
            [&] { CEventBase::SendEnableDisableStealth("TDTrigger", byName, true, false); }, kName },
    };
    ExpectCommandsSent(cases);
}

TEST_F(EventWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    // The final true asks the sender to wait for the reply; the table above passes false
    // throughout.
    ExpectBlocksForReply(
        "EnableUploadTrigger", [] { CEventTrigger::SendEnableDisableUpload(CElemID(7), true, true); });
    // The same enable/disable sender, now waiting, has to hand back both the error code and the
    // text. Here 404 is merely an element ID.
    ExpectCarriesServerError("DisableOrvaneTrigger", kElementNotFoundError, "no such trigger",
        [] { CEventTrigger::SendEnableDisable(CElemID(404), false, 0, 0, true); });
}
