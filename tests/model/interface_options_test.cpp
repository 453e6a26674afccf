// The options record of interface commands and its shared holder.

#include "model/elements/InterfaceOptions.h"
#include "tests/model/support/ElemTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using elemtest::Parse;
using elemtest::Text;

// Sets flags on a CInterfaceCmd record, compares the exact XML that GetCmdDict gives, then loads
// dictionaries back with SetFromCmdDict, and checks that copied holders point at one record. The
// written texts pin key order as well as key names. The reading test feeds two dictionaries to the
// same record in turn, so its second half relies on the state the first half left.
TEST(InterfaceCmd, WritesOnlyTheOptionsThatAreSet)
{
    struct Case
    {
        bool logging, sending, success;
        std::string expected;
    };
    const Case cases[] = {
        { false, false, false, "<InterfaceCmd type=\"dict\"></InterfaceCmd>" },
        { false, false, true,
            "<InterfaceCmd type=\"dict\"><CmdSuccess type=\"bool\">true</CmdSuccess></InterfaceCmd>" },
        { true, true, false,
            "<InterfaceCmd type=\"dict\"><SuppressLogging "
            "type=\"bool\">true</SuppressLogging><SuppressSending "
            "type=\"bool\">true</SuppressSending></InterfaceCmd>" },
    };
    for (const Case& c : cases) {
        CInterfaceCmd cmd;
        cmd.SetSuppressLogging(c.logging);
        cmd.SetSuppressSending(c.sending);
        cmd.SetCmdSuccess(c.success);
        EXPECT_EQ(Text(cmd.GetCmdDict()), c.expected);
    }
}

TEST(InterfaceCmd, ReadsOnlyTheKeysThatArePresent)
{
    CInterfaceCmd cmd;
    cmd.SetSuppressSending(true);
    cmd.SetCmdSuccess(true);
    // An empty dictionary must leave both flags set above alone; a reader that reset absent keys
    // to false would fail the next checks.
    cmd.SetFromCmdDict(Parse("<InterfaceCmd type=\"dict\"></InterfaceCmd>"));
    EXPECT_FALSE(cmd.GetSuppressLogging());
    EXPECT_TRUE(cmd.GetSuppressSending());
    EXPECT_TRUE(cmd.GetCmdSuccess());

    cmd.SetFromCmdDict(
        Parse("<InterfaceCmd type=\"dict\"><SuppressSending type=\"bool\">false</SuppressSending>"
              "<SuppressLogging type=\"string\">yes</SuppressLogging></InterfaceCmd>"));
    EXPECT_TRUE(cmd.GetSuppressLogging()); // lenient booleans
    EXPECT_FALSE(cmd.GetSuppressSending());
    EXPECT_TRUE(cmd.GetCmdSuccess());
}

TEST(InterfaceCmdContainer, CopiesShareTheRecord)
{
    CInterfaceCmdContainer holder;
    EXPECT_EQ(Text(holder.GetCmd().GetCmdDict()), "<InterfaceCmd type=\"dict\"></InterfaceCmd>");
    {
        CInterfaceCmdContainer copy(holder);
        EXPECT_EQ(holder.GetUseCount(), 2);
        // Changed through the copy and read through holder once the copy is gone, so the record
        // has to outlive the holder that wrote to it.
        copy.GetCmd().SetCmdSuccess(true);
    }
    EXPECT_EQ(holder.GetUseCount(), 1);
    EXPECT_TRUE(holder.GetCmd().GetCmdSuccess());
    EXPECT_EQ(&CInterfaceCmdContainer::GetShared(), &CInterfaceCmdContainer::GetShared());
    EXPECT_FALSE(CInterfaceCmdContainer::GetShared().GetCmd().GetSuppressLogging());
}
