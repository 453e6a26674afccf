// Editing an INSTEON link row: the derived fields and their ranges (values
// out of range are refused, never wrapped into a byte), the status a change
// gives, delete and undelete, and the "LinkChange" records that saving sends.

#include "foundation/XmlText.h"
#include "model/elements/InsteonLinkEditing.h"

#include <gtest/gtest.h>

#include <string>

using namespace InsteonLinkEdits;

namespace {

// The same context goes to the setters and, through its name, to the row builder, so both work on
// the row with one target name.
const SInstnLinkContext kContext { CCString("Kitchen Keypad"), false };

// Builds a complete row of Type2 2 and returns it by value, so each test changes its own copy. The
// default status 1 stands for an unchanged link, and the tests pass 3 for a link that is new and
// not yet saved.
CInstnLinkRow DimmerLink(int status = 1)
{
    CInstnLinkRow link;
    // The fields are stored as text, as they would be in a row that was read in. The two address
    // fields must agree: 1193046 is 0x123456, shown as 12.34.56.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>> {
             { "Type2", "2" }, { "DeviceNameUI", "Hall Dimmer" }, { "DataValid", "1" }, { "Data1UI", "128" },
             { "Data2UI", "28" }, { "Data3UI", "1" }, { "GroupNumUI", "3" }, { "RuntimeID", "41" },
             { "RuntimeID_bl", "42" }, { "Persistent", "true" }, { "AddressValUI", "1193046" },
             { "AddressStrUI", "12.34.56" }, { "ResponderDevClass", "2" }, { "ResponderInstnLinksDbFormat", "2" },
             { "ResponderNumRespondGroups", "1" }, { "ControllerInstnLinksDbFormat", "2" } })
        link.Set(key, value);
    link.SetInt("Status", status);
    // This runs after the status is set, so that the helper sees the finished row. A test then
    // starts from a row that has already been through the same update, not from bare fields.
    InsteonLinksUtils::_updateStatusAndColorForElem(link, kContext.targetName, false);
    return link;
}

// Gives the whole dictionary as XML text, so a comparison also covers the type attribute and the
// order of the keys.
std::string Text(const CXmlDict& dict)
{
    return CXmlWriter::ToText(CXmlContainer(dict)).GetStdString();
}

} // namespace

TEST(InsteonLinkEditing, DerivedFieldsReadAndWriteTheirBytes)
{
    CInstnLinkRow link = DimmerLink();
    // The level is a percentage of 255: 128 / 255 is 50.2 %, read as 50.
    EXPECT_EQ(BrightnessLevel(link), 50);
    // The ramp index counts down from the byte: 31 - 28 = 3. Writing uses the same rule, so index
    // 0 stores 31 and index 31 stores 0.
    EXPECT_EQ(RampRateIndex(link), 3);
    EXPECT_EQ(OnOffIndex(link), 1);

    // The lambdas capture nothing, which lets them convert to plain function pointers in the
    // table. Half brightness is 127.5 of 255 and is stored as 128, and the raw byte " 7 " shows
    // that blanks around a number are accepted and not stored.
    const struct {
        const char* what;
        bool (*set)(CInstnLinkRow&);
        const char* key;
        const char* stored;
    } cases[] = {
        { "brightness 50 %", [](CInstnLinkRow& l) { return SetBrightnessLevel(l, 50.0, kContext); }, "Data1UI",
            "128" },
        { "brightness none is full", [](CInstnLinkRow& l) { return SetBrightnessLevel(l, std::nullopt, kContext); },
            "Data1UI", "255" },
        { "fan speed 2", [](CInstnLinkRow& l) { return SetFanSpeedIndex(l, 2, kContext); }, "Data1UI", "128" },
        { "fan speed 4 is off", [](CInstnLinkRow& l) { return SetFanSpeedIndex(l, 4, kContext); }, "Data1UI", "0" },
        { "on", [](CInstnLinkRow& l) { return SetOnOffIndex(l, 1, kContext); }, "Data1UI", "255" },
        { "fastest ramp", [](CInstnLinkRow& l) { return SetRampRateIndex(l, 0, kContext); }, "Data2UI", "31" },
        { "slowest ramp", [](CInstnLinkRow& l) { return SetRampRateIndex(l, 31, kContext); }, "Data2UI", "0" },
        { "raw byte", [](CInstnLinkRow& l) { return SetDataStr(l, 1, " 7 ", kContext); }, "Data1UI", "7" },
        { "group", [](CInstnLinkRow& l) { return SetGroupNumStr(l, "12", kContext); }, "GroupNumUI", "12" },
    };
    for (const auto& c : cases) {
        // A new row for each case keeps one setter's edit from satisfying the checks of the next.
        CInstnLinkRow edited = DimmerLink();
        EXPECT_TRUE(c.set(edited)) << c.what;
        EXPECT_EQ(edited.Get(c.key), c.stored) << c.what;
        // Status 2 means edited. The 50 % and fan speed 2 cases store the 128 the row already held
        // and still give this status, so a successful set counts as an edit even when the byte
        // stays the same.
        EXPECT_EQ(edited.GetInt("Status"), 2) << c.what;
        EXPECT_TRUE(edited.GetBool("LinkJustChanged")) << c.what;
        EXPECT_EQ(edited.Get("StatusStr"), "edited - sync needed") << c.what;
    }
    CInstnLinkRow fan = DimmerLink();
    // Reading a fan speed accepts bytes that writing does not produce: speed 2 is written as 128,
    // yet 200 also reads as 2.
    fan.Set("Data1UI", "200");
    EXPECT_EQ(FanSpeedIndex(fan), 2);
}

TEST(InsteonLinkEditing, ValuesOutOfRangeAreRefused)
{
    // Several of these would look valid if they were cut to a byte: 256 would become 0, 300 would
    // become 44 and -3 would become 253. A ramp index of -1 would give 31 + 1 = 32, and "12abc"
    // would pass as 12 if parsing stopped at the first letter.
    const struct {
        const char* what;
        bool (*set)(CInstnLinkRow&);
    } cases[] = {
        { "brightness 150 %", [](CInstnLinkRow& l) { return SetBrightnessLevel(l, 150.0, kContext); } },
        { "brightness -1 %", [](CInstnLinkRow& l) { return SetBrightnessLevel(l, -1.0, kContext); } },
        { "negative ramp", [](CInstnLinkRow& l) { return SetRampRateIndex(l, -1, kContext); } },
        { "byte 256", [](CInstnLinkRow& l) { return SetDataStr(l, 1, "256", kContext); } },
        { "byte -3", [](CInstnLinkRow& l) { return SetDataStr(l, 2, "-3", kContext); } },
        { "byte of words", [](CInstnLinkRow& l) { return SetDataStr(l, 2, "12abc", kContext); } },
        { "data 4", [](CInstnLinkRow& l) { return SetDataStr(l, 4, "1", kContext); } },
        { "group 300", [](CInstnLinkRow& l) { return SetGroupNumStr(l, "300", kContext); } },
        { "empty group", [](CInstnLinkRow& l) { return SetGroupNumStr(l, "", kContext); } },
    };
    for (const auto& c : cases) {
        const CInstnLinkRow before = DimmerLink();
        CInstnLinkRow link = before;
        EXPECT_FALSE(c.set(link)) << c.what;
        // The comparison takes in the whole row, so a refused value must also leave the status,
        // its text and the LinkJustChanged mark as they were.
        EXPECT_TRUE(link == before) << c.what;
    }
}

TEST(InsteonLinkEditing, StatusTransitionsDeleteAndUndelete)
{
    // A new link stays new through edits; deleting and undeleting brings it back.
    CInstnLinkRow fresh = DimmerLink(3);
    // A runtime ID of 0 goes with status 3 here: the link was made in the editor and has no saved
    // counterpart.
    fresh.Set("RuntimeID", "0");
    ASSERT_TRUE(SetOnOffIndex(fresh, 0, kContext));
    EXPECT_EQ(fresh.GetInt("Status"), 3);
    // Asking for the status the row already has reports no change, just as the second delete does
    // below.
    EXPECT_FALSE(UpdateStatusTo(fresh, 3, kContext));
    ASSERT_TRUE(UpdateStatusTo(fresh, kInstnLinkStatus_Deleted, kContext));
    // The text lacks "sync needed" because the link was new when it was deleted. The saved link
    // further down gets "deleted - sync needed" from the same call.
    EXPECT_EQ(fresh.Get("StatusStr"), "deleted");
    EXPECT_FALSE(UpdateStatusTo(fresh, kInstnLinkStatus_Deleted, kContext));
    // Made here and deleted again: nothing to save.
    EXPECT_FALSE(LinkChangeRecord(fresh));
    ASSERT_TRUE(Undelete(fresh, kContext));
    EXPECT_EQ(fresh.Get("StatusStr"), "added - sync needed");
    // The key belongs to the time between delete and undelete. Once it is gone the row counts as
    // not deleted, and the second Undelete returns false.
    EXPECT_FALSE(fresh.Has("Status_beforeDelete"));
    EXPECT_FALSE(Undelete(fresh, kContext));

    // An unchanged link deleted and undeleted is unchanged again.
    CInstnLinkRow saved = DimmerLink(1);
    ASSERT_TRUE(UpdateStatusTo(saved, kInstnLinkStatus_Deleted, kContext));
    EXPECT_EQ(saved.Get("StatusStr"), "deleted - sync needed");
    EXPECT_TRUE(LinkChangeRecord(saved));
    ASSERT_TRUE(Undelete(saved, kContext));
    EXPECT_EQ(saved.GetInt("Status"), 1);
    // Undeleting must also take back the changed mark. If it stayed, a link that ended where it
    // began would still look edited.
    EXPECT_FALSE(saved.Has("LinkJustChanged"));
    EXPECT_FALSE(LinkChangeRecord(saved));
}

TEST(InsteonLinkEditing, SavingSendsExactlyTheChangedLinks)
{
    CInstnLinkRow unchanged = DimmerLink();
    CInstnLinkRow edited = DimmerLink();
    ASSERT_TRUE(SetBrightnessLevel(edited, 100.0, kContext));
    CInstnLinkRow deleted = DimmerLink();
    // A different runtime ID keeps the deleted link distinct from the edited one, which still has
    // 41.
    deleted.Set("RuntimeID", "77");
    ASSERT_TRUE(UpdateStatusTo(deleted, kInstnLinkStatus_Deleted, kContext));
    // Like the fresh link of the previous test this one has status 3 and runtime ID 0, but it is
    // not deleted, so it has to be sent.
    CInstnLinkRow newPartnerless = DimmerLink(3);
    newPartnerless.Set("RuntimeID", "0");
    newPartnerless.Set("DeviceNameUI", kInstnNoPartnerName);
    SetPersistent(newPartnerless, false);

    // The rows are passed by pointer and stay owned by the test. The unchanged row drops out and
    // the others keep their order, which the indexes 0 to 2 below depend on.
    const CXmlVector changed = ChangedLinks({ &unchanged, &edited, &deleted, &newPartnerless });
    // Asserting the size ends the test here on a mismatch, before the elements are indexed.
    ASSERT_EQ(changed.GetSize(), 3u);
    // The full text pins which fields are sent: the display status text, DataValid and the
    // Responder and Controller fields stay behind. The row's texts go out typed, so "128" edited
    // to 100 % becomes the integer 255.
    EXPECT_EQ(Text(changed[0].GetDict()),
        "<LinkChange type=\"dict\"><AddressStrUI type=\"string\">12.34.56</AddressStrUI>"
        "<AddressValUI type=\"integer\">1193046</AddressValUI><Data1UI type=\"integer\">255</Data1UI>"
        "<Data2UI type=\"integer\">28</Data2UI><Data3UI type=\"integer\">1</Data3UI>"
        "<DeviceNameUI type=\"string\">Hall Dimmer</DeviceNameUI><GroupNumUI type=\"integer\">3</GroupNumUI>"
        "<Persistent type=\"bool\">true</Persistent><RuntimeID type=\"integer\">41</RuntimeID>"
        "<RuntimeID_bl type=\"integer\">42</RuntimeID_bl><Status type=\"integer\">2</Status>"
        "<Type2 type=\"integer\">2</Type2></LinkChange>");
    // Status 4 is the deleted status, so a deletion is sent as an ordinary record with its status
    // changed.
    EXPECT_NE(Text(changed[1].GetDict()).find("<Status type=\"integer\">4</Status>"), std::string::npos);
    // The placeholder partner goes out as no name.
    EXPECT_NE(Text(changed[2].GetDict()).find("<DeviceNameUI type=\"string\"></DeviceNameUI>"), std::string::npos);
    EXPECT_NE(Text(changed[2].GetDict()).find("<Persistent type=\"bool\">false</Persistent>"), std::string::npos);
}
