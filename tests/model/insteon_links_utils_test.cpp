// The decoration of INSTEON link rows (status texts, colours, editors, data
// texts) as a table of cases, the array pass that drops hidden records, the
// group pop-up titles, and the group commands' bytes.

#include "foundation/CCError.h"
#include "model/elements/InsteonLinksUtils.h"
#include "tests/model/support/WireTestSupport.h"
#include "tests/platform/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Namespace-scope initialisers run before main, so the environment is registered before the tests
// start. GoogleTest takes ownership of the object, so nothing here may delete it; the pointer
// exists only to give the call a place to run.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtRunLoopEnvironment);

using TFields = std::map<std::string, std::string>;

// The map hands its fields over sorted by name, so two rows built from the same set get them in
// the same order, however the set was written down.
CInstnLinkRow Row(const TFields& fields)
{
    CInstnLinkRow row;
    for (const auto& [key, value] : fields)
        row.Set(key, value);
    return row;
}

// A known dimmer responding to the target's controller link, one respond group.
TFields DimmerResponder()
{
    // This is the baseline that most cases alter by one or two fields. Undisturbed, its data bytes
    // read as 50% for 128 and 0.5 secs for 28, while button 1 shows as dashes because the
    // responder has a single respond group. Changing a value here shifts the expectations of many
    // cases at once.
    return { { "Type2", "2" }, { "Status", "1" }, { "DeviceNameUI", "Hall Dimmer" }, { "DataValid", "1" },
        { "Data1UI", "128" }, { "Data2UI", "28" }, { "Data3UI", "1" }, { "ResponderDevClass", "2" },
        { "ResponderInstnLinksDbFormat", "2" }, { "ResponderNumRespondGroups", "1" },
        { "ControllerInstnLinksDbFormat", "2" }, { "ControllerNumControlGroups", "4" } };
}

// The base set is taken by value, so the caller's copy stays as it was. A change overwrites a
// field or adds a new one but cannot take one away; the nearest a case gets is an empty text, as
// with DeviceNameUI in the unmanaged unknown responder.
TFields With(TFields fields, const TFields& changes)
{
    for (const auto& [key, value] : changes)
        fields[key] = value;
    return fields;
}

// Cases fill this by position, so the order of the members matters. The target stays last because
// its default lets a case leave it out; only the case with the interface as target supplies one.
struct SCase
{
    // Printed with each failed check, and the only thing that tells which case of the table
    // failed.
    const char* what;
    TFields in;
    bool debug;
    // Fields left out of this set are not checked. A missing field reads as empty text, so
    // expecting "" does not tell a field that was set to nothing from one that was never set.
    TFields expected; // a subset of the decorated row
    SInstnRgb color;
    // The side the target stands on follows Type2. With 2 it is the controller, so
    // ControllerStaticStr shows Kitchen Keypad; with 1 the partner named in DeviceNameUI takes
    // that place, as Hall Dimmer does for the unmanaged controller.
    const char* target = "Kitchen Keypad";
};

} // namespace

TEST(InsteonLinkStatus, DecoratesEachKindOfLink)
{
    // Several cases work as pairs that differ in little, so that one condition is pinned. With
    // format 4, button 2 of 8 gets the relay editor while button 9 of 9 keeps the dimmer one. The
    // unmanaged controller reads "not erasable" without debug and "unknown back link", deletable,
    // with it. A deleted link's text depends on Status_beforeDelete: 3 was never saved, so no sync
    // is needed, while 1 needs one. Some cases also expect an input field to change, such as ramp
    // 40 stored back as 31 and thermostat mode 7 as 3.
    const SCase cases[] = {
        { "plain dimmer responder", DimmerResponder(), false,
            { { "StatusStr", "" }, { "EditEnabled", "1" }, { "DeleteEnabled", "1" }, { "UndeleteVisible", "0" },
                { "ShowBasicLoadEditUI", "1" }, { "ShowDimmerLoadEditUI", "1" }, { "ShowRelayLoadEditUI", "0" },
                { "ShowRawDataEditUI", "0" }, { "Data1FormattedUI", "50%" }, { "Data2FormattedUI", "0.5 secs" },
                { "Data3FormattedUI", "--" }, { "NumOfPopupRespondActions", "1" }, { "ShowPopupGroupEditUI", "1" },
                { "NumOfPopupControlGroups", "4" }, { "ControllerIsStatic", "1" },
                { "ControllerStaticStr", "Kitchen Keypad" }, { "ResponderIsStatic", "0" },
                { "ResponderStaticStr", "--" }, { "PersistentVisible", "1" } },
            kInstnLinkBlack },
        { "a ramp byte of 40 reads as the fastest and is rewritten", With(DimmerResponder(), { { "Data2UI", "40" } }),
            false, { { "Data2UI", "31" }, { "Data2FormattedUI", "0.1 secs" } }, kInstnLinkBlack },
        { "relay: button 0 becomes 1, one group shows no button",
            With(DimmerResponder(), { { "ResponderDevClass", "1" }, { "Data3UI", "0" }, { "Data1UI", "255" } }),
            false,
            { { "Data3UI", "1" }, { "Data3FormattedUI", "--" }, { "ShowRelayLoadEditUI", "1" },
                { "Data1FormattedUI", "ON" }, { "Data2UI", "31" }, { "Data2FormattedUI", "--" } },
            kInstnLinkBlack },
        { "dimmer with format 4 on button 2 gets the relay editor",
            With(DimmerResponder(),
                { { "ResponderInstnLinksDbFormat", "4" }, { "ResponderNumRespondGroups", "8" }, { "Data3UI", "2" } }),
            false,
            { { "ShowRelayLoadEditUI", "1" }, { "ShowDimmerLoadEditUI", "0" }, { "Data3FormattedUI", "2" } },
            kInstnLinkBlack },
        { "dimmer with format 4 on button 9 keeps the dimmer editor",
            With(DimmerResponder(),
                { { "ResponderInstnLinksDbFormat", "4" }, { "ResponderNumRespondGroups", "9" }, { "Data3UI", "9" } }),
            false, { { "ShowDimmerLoadEditUI", "1" } }, kInstnLinkBlack },
        { "speed control on another button",
            With(DimmerResponder(),
                { { "ResponderInstnLinksDbFormat", "4" }, { "ResponderNumRespondGroups", "2" }, { "Data3UI", "2" },
                    { "ResponderInstnTypeIdUI", "302" }, { "Data1UI", "200" } }),
            false, { { "ShowSpeedControlEditUI", "1" }, { "Data1FormattedUI", "MEDIUM" }, { "Data2UI", "31" } },
            kInstnLinkBlack },
        { "thermostat: mode 7 becomes auto, set points in range kept",
            With(DimmerResponder(),
                { { "ResponderDevClass", "6" }, { "Data1UI", "7" }, { "Data2UI", "78" }, { "Data3UI", "68" } }),
            false,
            { { "ShowHvacEditUI", "1" }, { "ShowBasicLoadEditUI", "0" }, { "Data1UI", "3" },
                { "Data1FormattedUI", "auto mode" }, { "Data2FormattedUI", "Cool: 78\xC2\xB0" },
                { "Data3FormattedUI", "Heat: 68\xC2\xB0" }, { "NumOfPopupRespondActions", "0" } },
            kInstnLinkBlack },
        { "debug shows raw data and a raw group",
            DimmerResponder(), true,
            { { "ShowRawDataEditUI", "1" }, { "ShowBasicLoadEditUI", "0" }, { "Data1FormattedUI", "128" },
                { "ShowRawGroupEditUI", "1" }, { "ShowPopupGroupEditUI", "0" } },
            kInstnLinkBlack },
        { "unknown responder of an unmanaged kind",
            With(DimmerResponder(), { { "ResponderDevClass", "0" }, { "ResponderInstnLinksDbFormat", "0" },
                                        { "DeviceNameUI", "" } }),
            false, { { "ShowUnknownDataStaticUI", "1" }, { "Data1FormattedUI", "--" } }, kInstnLinkBlack },
        { "invalid raw data shows dashes",
            With(DimmerResponder(), { { "ResponderDevClass", "0" }, { "DataValid", "0" } }), false,
            { { "ShowRawDataEditUI", "1" }, { "Data1UI", "--" }, { "Data3FormattedUI", "--" } }, kInstnLinkBlack },
        { "edited", With(DimmerResponder(), { { "Status", "2" } }), false,
            { { "StatusStr", "edited - sync needed" }, { "EditEnabled", "1" } }, kInstnLinkGreen },
        { "new", With(DimmerResponder(), { { "Status", "3" }, { "DataValid", "0" } }), false,
            { { "StatusStr", "added - sync needed" }, { "ShowDimmerLoadEditUI", "1" } }, kInstnLinkGreen },
        { "deleted new link", With(DimmerResponder(), { { "Status", "4" }, { "Status_beforeDelete", "3" } }), false,
            { { "StatusStr", "deleted" }, { "StatusDetailStr", "This link will be deleted during the next save." },
                { "UndeleteVisible", "1" }, { "EditEnabled", "0" }, { "DeleteEnabled", "0" } },
            kInstnLinkRed },
        { "deleted saved link", With(DimmerResponder(), { { "Status", "4" }, { "Status_beforeDelete", "1" } }),
            false, { { "StatusStr", "deleted - sync needed" }, { "UndeleteVisible", "1" } }, kInstnLinkRed },
        { "deleted without a previous status", With(DimmerResponder(), { { "Status", "4" } }), false,
            { { "StatusStr", "deleted - sync needed" }, { "UndeleteVisible", "0" } }, kInstnLinkRed },
        { "unknown status", With(DimmerResponder(), { { "Status", "9" } }), false,
            { { "StatusStr", "unknown status" }, { "EditEnabled", "0" }, { "ShowPopupGroupEditUI", "1" } },
            kInstnLinkRed },
        { "status 0 fixes the group", With(DimmerResponder(), { { "Status", "0" } }), false,
            { { "ShowStaticGroupEditUI", "1" }, { "NumOfPopupControlGroups", "0" } }, kInstnLinkRed },
        { "internal link (debug)", With(DimmerResponder(), { { "Status", "100" } }), true,
            { { "StatusStr", "internal read only link" }, { "ResponderStaticStr", "PowerLinc (Orvane)" },
                { "PersistentVisible", "0" }, { "ShowStaticGroupEditUI", "1" } },
            kInstnLinkGrey },
        { "empty record (debug)", { { "Type2", "0" }, { "Data1UI", "7" } }, true,
            { { "StatusStr", "empty link" }, { "StatusDetailStr", "This is an unused empty link." },
                { "Data1FormattedUI", "7" }, { "ControllerStaticStr", "--" }, { "ShowStaticGroupEditUI", "1" },
                { "ShowUnknownDataStaticUI", "1" }, { "ShowRawDataEditUI", "0" }, { "EditEnabled", "0" } },
            kInstnLinkGrey },
        { "controller link to an unmanaged device: not editable",
            With(DimmerResponder(), { { "ResponderInstnLinksDbFormat", "0" } }), false,
            { { "StatusStr", "not editable" }, { "EditEnabled", "0" }, { "DeleteEnabled", "0" },
                { "ResponderIsStatic", "1" }, { "ResponderStaticStr", "Hall Dimmer" }, { "PersistentVisible", "0" },
                { "ShowStaticGroupEditUI", "1" } },
            kInstnLinkGrey },
        { "unmanaged controller of a managed target: not erasable",
            With(DimmerResponder(), { { "Type2", "1" }, { "ControllerInstnLinksDbFormat", "0" } }), false,
            { { "StatusStr", "not erasable" }, { "EditEnabled", "1" }, { "DeleteEnabled", "0" },
                { "ControllerIsStatic", "1" }, { "ControllerStaticStr", "Hall Dimmer" } },
            kInstnLinkDarkGrey },
        { "unmanaged partner in debug: unknown back link, still deletable",
            With(DimmerResponder(), { { "Type2", "1" }, { "ControllerInstnLinksDbFormat", "0" } }), true,
            { { "StatusStr", "unknown back link" }, { "DeleteEnabled", "1" } }, kInstnLinkDarkGrey },
        { "an unchosen partner is never pinned",
            With(DimmerResponder(), { { "ResponderInstnLinksDbFormat", "0" }, { "DeviceNameUI", kInstnNoPartnerName } }),
            false, { { "ResponderIsStatic", "0" }, { "ResponderStaticStr", "--" }, { "StatusStr", "" } },
            kInstnLinkBlack },
        { "the interface as target fixes the group, no back link",
            With(DimmerResponder(), { { "ResponderInstnLinksDbFormat", "0" } }), false,
            { { "ShowStaticGroupEditUI", "1" }, { "StatusStr", "" }, { "EditEnabled", "1" } }, kInstnLinkBlack,
            "PowerLinc Interface" },
        { "a responder of the interface",
            With(DimmerResponder(), { { "Type2", "1" }, { "DeviceNameUI", "PowerLinc Interface" } }), false,
            { { "ControllerIsStatic", "1" }, { "ControllerStaticStr", "PowerLinc Interface" },
                { "PersistentVisible", "1" }, { "ShowStaticGroupEditUI", "1" } },
            kInstnLinkBlack },
    };
    for (const SCase& c : cases) {
        // Each case needs a row of its own, because decorating writes into the row it is given and
        // may replace input values such as Data2UI.
        CInstnLinkRow row = Row(c.in);
        InsteonLinksUtils::_updateStatusAndColorForElem(row, CCString(c.target), c.debug);
        // These checks do not stop the test, so one run reports every wrong field of every case.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(row.Get(key), value) << c.what << ": " << key;
        // The comparison is wrapped in a plain truth check, so a failure names the case but does
        // not print the two colours.
        EXPECT_TRUE(row.TextColor() == c.color) << c.what;
        // Exactly one group editor, whatever the case.
        EXPECT_EQ(row.GetInt("ShowRawGroupEditUI") + row.GetInt("ShowPopupGroupEditUI")
                + row.GetInt("ShowStaticGroupEditUI"),
            1)
            << c.what;
    }
}

TEST(InsteonLinkStatus, ArrayDropsHiddenRecordsOnlyWithoutDebug)
{
    // In order: an empty record, a normal link, an internal link with status 101, and a normal
    // link at level 0. The first and third are the ones to be hidden.
    const std::vector<CInstnLinkRow> rows { Row({ { "Type2", "0" } }), Row(DimmerResponder()),
        Row(With(DimmerResponder(), { { "Status", "101" } })), Row(With(DimmerResponder(), { { "Data1UI", "0" } })) };

    // The array pass removes and decorates in place, so it works on a copy and the debug half
    // below can start from the same four rows.
    std::vector<CInstnLinkRow> plain = rows;
    InsteonLinksUtils::_updateStatusAndColorForArray(&plain, CCString("Kitchen Keypad"), false);
    // This must stop the test on failure, since the next lines index the array.
    ASSERT_EQ(plain.size(), 2u);
    // The levels identify the survivors: 50% is the second input row and 0% the fourth, so their
    // order is kept and a level of 0 does not count as an empty record.
    EXPECT_EQ(plain[0].Get("Data1FormattedUI"), "50%");
    EXPECT_EQ(plain[1].Get("Data1FormattedUI"), "0%");

    std::vector<CInstnLinkRow> debug = rows;
    InsteonLinksUtils::_updateStatusAndColorForArray(&debug, CCString("Kitchen Keypad"), true);
    // With debug on nothing is dropped, so the indexes below match the input positions.
    ASSERT_EQ(debug.size(), 4u);
    EXPECT_EQ(debug[0].Get("StatusStr"), "empty link");
    // Status 101 gets the same text as status 100 does in the table of cases.
    EXPECT_EQ(debug[2].Get("StatusStr"), "internal read only link");

    // The exception is caught by hand because both its kind and its message are checked.
    try {
        InsteonLinksUtils::_updateStatusAndColorForArray(nullptr, CCString(), false);
        // Reached only if the call returned normally, which would mean the null array was
        // accepted.
        ADD_FAILURE() << "no exception";
    } catch (const CCError& error) {
        EXPECT_EQ(error.GetKind(), "NullError");
        EXPECT_EQ(error.GetMessage(), "elemList is NULL");
    }
}

TEST(InsteonLinkStatus, RowsReadEveryFieldAsText)
{
    CXmlDict link(CCString("Link"));
    // Stored as an integer on purpose, whereas the name below is a string; both must be readable
    // from the row.
    link["Type2"].SetLong(2);
    // The angle brackets must arrive unchanged, neither stripped nor escaped.
    link["DeviceNameUI"].SetString(CCString("<b>Porch</b>"));
    CXmlVector list(CCString("ResponderList"));
    list.Append(CXmlContainer(link));
    const std::vector<CInstnLinkRow> rows = InstnLinkRowsFromXmlVector(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].GetInt("Type2"), 2);
    EXPECT_EQ(rows[0].Get("DeviceNameUI"), "<b>Porch</b>");
    // An absent field reads as 0, just like a stored "0"; Has is what tells the two apart.
    EXPECT_EQ(rows[0].GetInt("Missing"), 0);
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // " 42abc" gives 42; text without a leading number gives 0.
    EXPECT_EQ(InstnIntFromText(" 42abc"), 42);
    EXPECT_EQ(InstnIntFromText("x"), 0);
}

// A reply's links usually name the same fields in the same order; the ones
// that differ (a field missing, one more, another name in the same place)
// still read exactly their own fields.
TEST(InsteonLinkStatus, RowsOfLinksWithDifferentFieldsKeepTheirOwn)
{
    // The first two links share one layout. The third lacks Data1UI, so DeviceNameUI moves up to
    // first place; the fourth has DataValid where DeviceNameUI stood, plus an extra field at the
    // end; the last has an empty Data1UI and no device name.
    const std::vector<TFields> links = {
        { { "Data1UI", "7" }, { "DeviceNameUI", "Hall" }, { "Type2", "2" } },
        { { "Data1UI", "8" }, { "DeviceNameUI", "Porch" }, { "Type2", "2" } },
        { { "DeviceNameUI", "Den" }, { "Type2", "1" } },
        { { "Data1UI", "9" }, { "DataValid", "1" }, { "DeviceNameUI", "Attic" }, { "Type2", "1" },
            { "ZoneOnlyHere", "x" } },
        { { "Data1UI", "" }, { "Type2", "2" } },
    };
    CXmlVector list(CCString("ResponderList"));
    for (const TFields& fields : links) {
        CXmlDict link(CCString("Link"));
        for (const auto& [key, value] : fields)
            link[key.c_str()].SetString(CCString(value.c_str()));
        list.Append(CXmlContainer(link));
    }
    // A plain string among the links must produce no row: six entries go in and five rows come
    // out.
    list.Append(CXmlContainer(kXmlString, CCString("Stray"), CCString("not a link")));

    const std::vector<CInstnLinkRow> rows = InstnLinkRowsFromXmlVector(list);
    ASSERT_EQ(rows.size(), links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        // The whole field set is compared, so a field carried over from a neighbouring link fails
        // as surely as a lost one.
        EXPECT_EQ(rows[i].Fields(), links[i]) << "link " << i;
        // A row read from XML must also equal one built field by field with Set.
        EXPECT_EQ(rows[i], Row(links[i])) << "link " << i;
    }
    // An empty value still counts as present.
    EXPECT_TRUE(rows[4].Has("Data1UI"));
    EXPECT_FALSE(rows[2].Has("Data1UI"));
    // A name first met in the fourth link must not show up in a row read before it.
    EXPECT_FALSE(rows[0].Has("ZoneOnlyHere"));
}

// Equal rows are equal however their fields came and went; a field's key
// object and its name reach the same field.
TEST(InsteonLinkStatus, RowFieldsByNameOrKey)
{
    CInstnLinkRow row = Row(DimmerResponder());
    CInstnLinkRow other = Row(DimmerResponder());
    // One extra field is enough to make the rows differ, and removing it must restore equality
    // without leaving a trace.
    other.Set("LinkJustChanged", "1");
    EXPECT_FALSE(row == other);
    other.Remove("LinkJustChanged");
    EXPECT_TRUE(row == other);
    EXPECT_FALSE(other.Has("LinkJustChanged"));
    // Neither removing nor reading an unknown name may add a field, which the equality check below
    // confirms.
    other.Remove("NeverSeenAnywhere");
    EXPECT_EQ(other.Get("NeverSeenAnywhere"), "");
    EXPECT_TRUE(row == other);

    const CInstnLinkKey data1("Data1UI");
    EXPECT_EQ(data1.Name(), "Data1UI");
    EXPECT_EQ(row.GetInt(data1), 128);
    // Written through the key as a number and read back by name as the decimal text "200".
    row.SetInt(data1, 200);
    EXPECT_EQ(row.Get("Data1UI"), "200");
    row.Remove(data1);
    EXPECT_FALSE(row.Has("Data1UI"));
    EXPECT_FALSE(row == Row(DimmerResponder()));
    // By now this row holds the same fields as a fresh one, so only the colour can make the
    // comparison below fail: equality covers the colour too.
    other.SetTextColor(kInstnLinkRed);
    EXPECT_FALSE(Row(DimmerResponder()) == other);
}

TEST(InsteonGroups, PopUpTitles)
{
    // The gap before the dash is five spaces after one digit, three after two and two after three,
    // so it is not padding to one fixed width. With an empty name the title is the number alone,
    // without dash or trailing blanks.
    const struct {
        int group;
        const char* name;
        const char* title;
    } cases[] = {
        { 7, "Porch", "7     - Porch" },
        { 42, "", "42" },
        { 42, "Hall", "42   - Hall" },
        { 250, "All", "250  - All" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsteonLinksUtils::InsteonGroupNumPopupTitle(c.group, CCString(c.name)), c.title) << c.group;
}

using InsteonGroupWireTest = elemtest::WireTest;

TEST_F(InsteonGroupWireTest, OnSendsActionZeroAndOffSendsTwo)
{
    // Each entry pairs a command name and the call that sends it with the expected parameter text.
    // In the last one 0x10003 is 65539, whose low 16 bits are 3, so group 3 goes out.
    const elemtest::SentCommand cases[] = {
        { "InsteonGroupCommand", [] { InsteonLinksUtils::_sendInsteonGroupOnCommand(5); },
            "<GroupAction type=\"integer\">0</GroupAction><GroupNumber type=\"integer\">5</GroupNumber>" },
        { "InsteonGroupCommand", [] { InsteonLinksUtils::_sendInsteonGroupOffCommand(255); },
            "<GroupAction type=\"integer\">2</GroupAction><GroupNumber type=\"integer\">255</GroupNumber>" },
        // The group's low 16 bits.
        { "InsteonGroupCommand", [] { InsteonLinksUtils::_sendInsteonGroupOffCommand(0x10003); },
            "<GroupAction type=\"integer\">2</GroupAction><GroupNumber type=\"integer\">3</GroupNumber>" },
    };
    ExpectCommandsSent(cases);
}
