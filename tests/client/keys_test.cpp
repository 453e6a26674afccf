/*
 * Checks the key lists and the text of the key constants, which must stay exact because stored
 * settings and server requests are found by it.
 */
#include "client/Keys.h"

#include <gtest/gtest.h>

#include <set>

TEST(Keys, EachListHoldsDistinctValidKeysAndNoKeyChangesStore)
{
    // Spans the three lists, while seen starts afresh for each, so a repeat within a list and a
    // key shared by two lists are reported apart.
    std::set<CCString> all;
    for (const auto* list : { &GetClientPrefKeys(), &GetServerPrefKeys(), &GetStringTableKeys() }) {
        std::set<CCString> seen;
        for (const CCString& key : *list) {
            EXPECT_TRUE(seen.insert(key).second) << "twice: " << key;
            // A key becomes an XML element name, so a space or a leading digit would break it.
            EXPECT_TRUE(key.IsValidXmlName()) << key;
            EXPECT_TRUE(all.insert(key).second) << "in two stores: " << key;
        }
    }
    // Adding or removing a key means changing its count here.
    EXPECT_EQ(GetClientPrefKeys().size(), 63u);
    EXPECT_EQ(GetServerPrefKeys().size(), 59u);
    EXPECT_EQ(GetStringTableKeys().size(), 148u);
}

TEST(Keys, ConstantsHoldTheirKeyTextExactly)
{
    EXPECT_STREQ(kPrefMainWindowPos2, "MainWindowPos2");
    EXPECT_STREQ(kPrefDefaultRefreshingImageURL, "DefaultRefreshingImageURL");
    EXPECT_STREQ(kSrvPrefTransmit3phases, "Transmit3phases");
    EXPECT_STREQ(kSrvPrefInsteonDefaultRawCmd1, "InsteonDefaultRawCmd1");
    EXPECT_STREQ(kStrConnState_LostHeartbeat, "ConnState_LostHeartbeat");
    EXPECT_STREQ(kStrWarnCorvoOnAuthenIsOff_sub, "WarnCorvoOnAuthenIsOff_sub");
    EXPECT_STREQ(kStrFTDIURL, "FTDIURL");
    // These helpers append a suffix to the key.
    EXPECT_EQ(StrKeySub(kStrErrNeedUniqueDevName), CCString("ErrNeedUniqueDevName_sub"));
    EXPECT_EQ(StrKeyButton(kStrWarnSaveLinkChanges), CCString("WarnSaveLinkChanges_button"));
    EXPECT_EQ(StrKeyFlags(kStrAlertDeviceChanged), CCString("AlertDeviceChanged_flags"));
}
