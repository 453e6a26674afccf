// The variable's senders, checked as the bytes the test server received.

#include "model/elements/ListElem.h"
#include "model/elements/VariableElem.h"
#include "tests/model/support/WireTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Registered while statics are initialised, because googletest has to know an environment before
// the tests run. The framework takes ownership of it, so the bare new has no matching delete.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

using VariableWireTest = elemtest::WireTest;

} // namespace

TEST_F(VariableWireTest, PayloadsAsReceived)
{
    const CElemID byId(12);
    const CElemID byName(CCString("Counter"));
    // Each case holds the command name, a lambda that sends it and the payload expected. An ID
    // made from a number is sent as an integer ID tag, one made from text as a string Name tag.
    // Child tags come in alphabetical order, so EnableDisplay precedes ID while NewName follows
    // it. The lambdas capture byId and byName by reference, so both must outlive the array's use.
    const elemtest::SentCommand cases[] = {
        { "VariableSetName", [&] { CVariableElem::SendSetName(byId, "New_Name", false); },
            "<ID type=\"integer\">12</ID><NewName type=\"string\">New_Name</NewName>" },
        // The server decides on names: a refused name is sent all the same.
        { "VariableSetName", [&] { CVariableElem::SendSetName(byName, "a b & c", false); },
            "<Name type=\"string\">Counter</Name><NewName type=\"string\">a b &amp; c</NewName>" },
        { "VariableSetDisplayInRemoteUI", [&] { CVariableElem::SendSetEnableDisplay(byId, false, false); },
            "<EnableDisplay type=\"bool\">false</EnableDisplay><ID type=\"integer\">12</ID>" },
        { "VariableSetDisplayInRemoteUI", [&] { CVariableElem::SendSetEnableDisplay(byName, true, false); },
            "<EnableDisplay type=\"bool\">true</EnableDisplay><Name type=\"string\">Counter</Name>" },
        { "SetVariableValue", [&] { CVariableElem::SendSetValue(byId, "on & <off>", true, false); },
            "<ID type=\"integer\">12</ID><SelectElem type=\"bool\">true</SelectElem>"
            "<Value type=\"string\">on &amp; &lt;off&gt;</Value>" },
        { "SetVariableValue", [&] { CVariableElem::SendSetValue(byName, "", false, false); },
            "<Name type=\"string\">Counter</Name><SelectElem type=\"bool\">false</SelectElem>"
            "<Value type=\"string\"></Value>" },
    };
    ExpectCommandsSent(cases);
}

TEST_F(VariableWireTest, WaitingSendersBlockAndCarryTheServersError)
{
    // The last argument is true here, which makes the sender wait for the reply; the cases above
    // pass false.
    ExpectBlocksForReply(
        "SetVariableValue", [] { CVariableElem::SendSetValue(CElemID(7), "1", false, true); });
    ExpectCarriesServerError("VariableSetName", kNameNotUniqueError, "name taken",
        [] { CVariableElem::SendSetName(CElemID(7), "Taken", true); });
}
