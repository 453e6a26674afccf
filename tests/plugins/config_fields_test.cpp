// The configuration dialog's fields without widgets: building them from a
// plugin's XML (and refusing malformed XML with the named errors), the links
// between fields, the field area's arithmetic and the values by type.

#include "foundation/CCError.h"
#include "foundation/NamedException.h"
#include "plugins/ConfigUiBuilder.h"

#include <gtest/gtest.h>

namespace {

// Fixed measures keep the layout results independent of installed fonts, so the tests can compare
// exact heights and positions.
const CKvxFixedMetrics kMetrics;

// Adds the root element, so a test writes only its fields. Errors from parsing and from building
// both pass through to the caller.
std::unique_ptr<CConfigFieldSet> Build(const std::string& fields)
{
    const TConfigXmlDoc doc = ParseConfigXml(CCString("<ConfigUI>" + fields + "</ConfigUI>"));
    return BuildConfigFields(*doc, kMetrics);
}

// An unknown id makes at() throw, so a mistyped id stops the test at once. The reference may be
// used only while the set is alive.
KVXControl& Field(CConfigFieldSet& set, const char* id)
{
    return *set.fieldDict.at(CCString(id));
}

struct MalformedCase
{
    // What goes inside <ConfigUI>; empty text gives a dialog without fields.
    const char* fields;
    const char* name;
    const char* reason; // the start of the reason
    // Whether the exception also carries a string besides name and reason. In the table, errors
    // about links, lists and menus carry none.
    bool hasString;
};

TEST(ConfigFieldsTest, MalformedDocumentsRaiseTheirNamedErrors)
{
    // Link rows cover an id that no field has and three kinds of cycle: two fields that name each
    // other, a field that names itself, and a ring in which a follows c, c follows b and b follows
    // a. A cycle has to be refused because no field in it has a state of its own from which the
    // others could be settled.
    const MalformedCase cases[] = {
        { "", "KVXDialogControllerError", "Dialogs must contain at least one <Field> element.", true },
        { "<Field id=\"a\"/>", "KVXDialogControllerError", "Fields must contain a 'type' attribute.", true },
        { "<Field id=\"a\" type=\"slider\"/>", "KVXDialogControllerError",
            "Fields must contain a valid 'type' attribute", true },
        { "<Field id=\"a\" type=\"label\"/><Field id=\"a\" type=\"Separator\"/>", "KVXDialogControllerError",
            "Field ID a was already used.", true },
        { "<Field id=\"a\" type=\"textfield\" enabledBindingId=\"zz\"/>", "KVXDialogControllerError",
            "The following field ID has an invalid enableBinding identifier: a", false },
        { "<Field id=\"a\" type=\"textfield\" visibleBindingId=\"zz\"/>", "KVXDialogControllerError",
            "The following field ID has an invalid visibleBinding identifier: a", false },
        { "<Field id=\"a\" type=\"checkbox\" enabledBindingId=\"b\"/>"
          "<Field id=\"b\" type=\"checkbox\" enabledBindingId=\"a\"/>",
            "KVXDialogControllerError", "The following field ID is part of a cycle of enableBinding", false },
        { "<Field id=\"a\" type=\"textfield\" visibleBindingId=\"a\"/>", "KVXDialogControllerError",
            "The following field ID is part of a cycle of visibleBinding", false },
        { "<Field id=\"a\" type=\"menu\" visibleBindingId=\"c\"><List><Option "
          "value=\"x\">X</Option></List></Field>"
          "<Field id=\"b\" type=\"menu\" visibleBindingId=\"a\"><List><Option "
          "value=\"x\">X</Option></List></Field>"
          "<Field id=\"c\" type=\"menu\" visibleBindingId=\"b\"><List><Option "
          "value=\"x\">X</Option></List></Field>",
            "KVXDialogControllerError", "The following field ID is part of a cycle of visibleBinding",
            false },
        { "<Field type=\"textfield\"/>", "KVXControlCreationError",
            "Controls must have a UNIQUE id attribute.", true },
        { "<Field id=\"b\" type=\"button\"><CallbackMethod>go</CallbackMethod></Field>",
            "KVXControlCreationError", "Button field types must contain exactly one <Title> element.", true },
        { "<Field id=\"b\" type=\"button\"><Title>Go</Title></Field>", "KVXControlCreationError",
            "Button field types must contain exactly one <CallbackMethod> element.", true },
        { "<Field id=\"l\" type=\"list\"/>", "KVXListCreationError",
            "List field types must contain exactly one List element.", false },
        { "<Field id=\"l\" type=\"list\"><List><Option>x</Option></List></Field>", "KVXListCreationError",
            "List option elements must have a value attribute.", false },
        { "<Field id=\"l\" type=\"list\"><List/></Field>", "KVXListCreationError",
            "List field types must contain at least one Option element", false },
        { "<Field id=\"m\" type=\"menu\"/>", "KVXPopUpButtonCreationError",
            "Menu field types must contain exactly one List element.", false },
        { "<Field id=\"m\" type=\"menu\"><List><Option value=\"1\">a</Option></List><List/></Field>",
            "KVXPopUpButtonCreationError", "Menu field types must contain exactly one List element.", false },
        { "<Field id=\"m\" type=\"menu\"><List><Option>x</Option></List></Field>",
            "KVXPopUpButtonCreationError", "Menu option elements must have a value attribute.", false },
        { "<Field id=\"m\" type=\"menu\"><List/></Field>", "KVXPopUpButtonCreationError",
            "Menu field types must contain at least one Option element", false },
    };
    for (const MalformedCase& c : cases) {
        // Adds the row's XML to each failure message, since the checks below do not name the row
        // themselves.
        SCOPED_TRACE(c.fields);
        try {
            Build(c.fields);
            // Records the failure without leaving the function, so the remaining rows still run.
            ADD_FAILURE() << "built";
        } catch (const CNamedException& e) {
            EXPECT_EQ(e.GetName().GetStdString(), c.name);
            // Searching backwards from position 0 can match only at the start, so the result is 0
            // for a matching prefix and npos otherwise. This lets a row give just the beginning of
            // a longer reason.
            EXPECT_EQ(e.GetReason().GetStdString().rfind(c.reason, 0), 0u) << e.GetReason().GetStdString();
            EXPECT_EQ(e.HasString(), c.hasString);
        }
    }
}

TEST(ConfigFieldsTest, NamedErrorsCarryTheOffendingFieldAndLogByName)
{
    try {
        Build("<Field id=\"x\" type=\"dial\"><Label>A &amp; B</Label></Field>");
        FAIL();
    } catch (const CNamedException& e) {
        // The string is the offending element written out again, with its child indented by four
        // spaces. Parsing turns &amp; into a plain ampersand, so the writer has to escape it once
        // more for this text to match.
        EXPECT_EQ(e.GetString().GetStdString(),
            "<Field id=\"x\" type=\"dial\">\n    <Label>A &amp; B</Label>\n</Field>\n");
        CCString line;
        try {
            // CurrentExceptionLine is not given the exception and has to find it as the one being
            // handled. Rethrowing into catch (...) shows that it does not need the handler to know
            // the type.
            throw;
        } catch (...) {
            ASSERT_TRUE(CurrentExceptionLine(CCString("runConfigDialog"), line));
        }
        // The line is made of the given function name, "() caught exception: ", the exception's
        // name, " -- " and its reason. It uses the specific name, not a general error kind.
        EXPECT_EQ(line.GetStdString().rfind("runConfigDialog() caught exception: KVXDialogControllerError -- "
                                            "Fields must contain a valid",
                      0),
            0u);
    }
}

TEST(ConfigFieldsTest, ConfigXmlRefusesDoctypesEntitiesAndDeepNesting)
{
    const std::string deep = std::string(40 * 3, ' ');
    std::string nested;
    // Every opened element is closed again below, so the text is well-formed and missing end tags
    // cannot be the cause of the refusal.
    for (int i = 0; i < 40; ++i)
        nested += "<a>";
    for (int i = 0; i < 40; ++i)
        nested += "</a>";
    // The texts are a document type that declares an entity, 40 nested elements, a tag that is cut
    // off, and a text one byte over kConfigXmlMaxBytes.
    for (const std::string& text :
        { std::string("<!DOCTYPE x [<!ENTITY e \"boom\">]><ConfigUI>&e;</ConfigUI>"), nested,
            std::string("<ConfigUI><Field"), std::string(kConfigXmlMaxBytes + 1, ' ') }) {
        try {
            ParseConfigXml(CCString(text));
            // Shows only the first 60 characters, because the oversized text would flood the
            // output.
            ADD_FAILURE() << text.substr(0, 60);
        } catch (const CCError& e) {
            // All these refusals share one error kind, so a caller can handle them in one place.
            EXPECT_EQ(e.GetKind(), CCString("FileParseError"));
        }
    }
}

TEST(ConfigFieldsTest, EnabledLinksFollowCheckBoxesListsAndChains)
{
    // "box" drives "on" directly and "off" negated; "chained" depends on "on", and "bylist" on
    // whether "list" has a selection. The last pair shows a source that drives nothing.
    auto set = Build(
        "<Field id=\"box\" type=\"checkbox\" defaultValue=\"false\"/>"
        "<Field id=\"on\" type=\"textfield\" enabledBindingId=\"box\"/>"
        "<Field id=\"off\" type=\"textfield\" enabledBindingId=\"box\" enabledBindingNegate=\"YES\"/>"
        "<Field id=\"chained\" type=\"textfield\" enabledBindingId=\"on\" enabledBindingNegate=\"1\"/>"
        "<Field id=\"list\" type=\"list\"><List><Option value=\"a\">A</Option></List></Field>"
        "<Field id=\"bylist\" type=\"menu\" enabledBindingId=\"list\"><List>"
        "<Option value=\"1\">one</Option></List></Field>"
        "<Field id=\"text\" type=\"textfield\"/>"
        "<Field id=\"bytext\" type=\"checkbox\" enabledBindingId=\"text\"/>");
    // The box starts as false, so "on" is disabled and "off", which negates it, is enabled. The
    // list starts with no row selected, which disables "bylist".
    EXPECT_FALSE(Field(*set, "on").enabled());
    EXPECT_TRUE(Field(*set, "off").enabled());
    EXPECT_FALSE(Field(*set, "chained").enabled()); // the chain passes the state on, never negated
    EXPECT_FALSE(Field(*set, "bylist").enabled());
    EXPECT_TRUE(Field(*set, "bytext").enabled()); // a text field gives no link

    // One click has to reach the whole chain at once, with no event loop in between: the box turns
    // true, "on" becomes enabled, "off" disabled, and "chained" follows "on".
    Field(*set, "box").userSetChecked(true);
    EXPECT_TRUE(Field(*set, "on").enabled());
    EXPECT_FALSE(Field(*set, "off").enabled());
    EXPECT_TRUE(Field(*set, "chained").enabled());
    // The list's link reports whether anything is selected, so choosing row 0 is enough, whatever
    // its value is.
    Field(*set, "list").userSelectRows({ 0 });
    EXPECT_TRUE(Field(*set, "bylist").enabled());
    Field(*set, "text").userEndEdit(CCString("x"));
    EXPECT_TRUE(Field(*set, "bytext").enabled());
}

TEST(ConfigFieldsTest, LinksTellOnlyRealChanges)
{
    auto set
        = Build("<Field id=\"box\" type=\"checkbox\" defaultValue=\"true\"/>"
                "<Field id=\"a\" type=\"textfield\" enabledBindingId=\"box\"/>"
                "<Field id=\"b\" type=\"textfield\" visibleBindingId=\"box\" visibleBindingValue=\"true\"/>");
    int told = 0;
    // Watches only the "enabled" property of "a", so changes to its other properties would not be
    // counted.
    CObservation watch = Field(*set, "a").Observe(
        std::vector<std::string> { "enabled" }, [&](const std::string&) { ++told; });
    int layouts = 0;
    CObservation watchLayout = set->area.Observe("layout", [&](const std::string&) { ++layouts; });
    // Both calls set what is already there: the box starts as true, and that has already enabled
    // "a". Neither may send a notification, as observers would then redo their work for nothing.
    Field(*set, "box").setValueString(CCString("true"));
    Field(*set, "a").setEnabled(true);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(layouts, 0);
    // This is a real change with two effects: "a" becomes disabled, which is told once, and "b" no
    // longer matches "true" and disappears, which causes one layout. More than one of either would
    // mean repeated work for a single change.
    Field(*set, "box").setValueString(CCString("false"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(layouts, 1);
    EXPECT_FALSE(Field(*set, "b").visible());
}

TEST(ConfigFieldsTest, VisibleLinksFollowValuesAndTheSourcesVisibility)
{
    // "dep" is shown while "mode" holds a or b. "depdep" names no value, so it depends on whether
    // "dep" itself is shown.
    auto set
        = Build("<Field id=\"mode\" type=\"list\"><List><Option value=\"a\">A</Option>"
                "<Option value=\"b\">B</Option><Option value=\"c\">C</Option></List></Field>"
                "<Field id=\"dep\" type=\"textfield\" visibleBindingId=\"mode\" visibleBindingValue=\"a,b\"/>"
                "<Field id=\"depdep\" type=\"textfield\" visibleBindingId=\"dep\"/>");
    KVXControl& mode = Field(*set, "mode");
    KVXControl& dep = Field(*set, "dep");
    KVXControl& depdep = Field(*set, "depdep");
    // "a, b" is a multiple selection and the empty text is none at all. Ending with "b" again
    // checks that fields hidden by "c" come back.
    const std::pair<const char*, bool> cases[]
        = { { "b", true }, { "a, b", true }, { "", false }, { "c", false }, { "b", true } };
    for (const auto& [value, shown] : cases) {
        mode.setValueString(CCString(value));
        EXPECT_EQ(dep.visible(), shown) << value;
        EXPECT_EQ(depdep.visible(), shown) << value; // hiding a field hides its dependants
    }
    // "mode" still holds "b", which by value alone would show "dep", so only the hidden source can
    // hide it here.
    mode.setVisible(false);
    EXPECT_FALSE(dep.visible());
}

TEST(ConfigFieldsTest, VisibilityProxyMatchesPartsAsSubstrings)
{
    // The value is split at its commas, and a part matches if it occurs anywhere in the binding's
    // text. "o" therefore matches inside "on, auto" although it is no entry of its own, "off" does
    // not occur there, and "x, on" matches through its second part. Option values that are
    // contained in one another can thus show the same field.
    KVXVisibleBindingProxy proxy(CCString("on, auto"));
    const std::pair<const char*, bool> cases[]
        = { { "auto", true }, { "o", true }, { "off", false }, { "", false }, { "x, on", true } };
    for (const auto& [value, shown] : cases) {
        proxy.setValueString(CCString(value));
        EXPECT_EQ(proxy.visible(), shown) << value;
    }
    // Without a list of values the value is not looked at, so even empty text counts as visible;
    // with a list, as above, empty text hides the field.
    KVXVisibleBindingProxy any { std::nullopt };
    any.setValueString(CCString(""));
    EXPECT_TRUE(any.visible());
}

TEST(ConfigFieldsTest, FieldAreaHeights)
{
    // An area starts with 5 points, and each field that counts adds its own height and 5 more. In
    // the last two cases the check box is unset, so the text field is hidden: the first gives 5 +
    // 21 + 5 = 31. The second has alwaysUseInDialogHeightCalc, which reserves room for the hidden
    // field, 20 + 5 more, and gives 56.
    const std::pair<const char*, int> cases[] = {
        // a label of 17 points: h 21, the field 20 high: 5 + 20 + 5
        { "<Field id=\"t\" type=\"textfield\"><Label>Name:</Label></Field>", 30 },
        // rows below 4 give 4 rows of 19
        { "<Field id=\"l\" type=\"list\" rows=\"2\"><List><Option value=\"a\">A</Option></List></Field>",
            5 + 76 + 5 },
        { "<Field id=\"s\" type=\"separator\"/><Field id=\"h\" type=\"textfield\" hidden=\"true\"/>",
            5 + 4 + 5 },
        { "<Field id=\"h\" type=\"textfield\" hidden=\"true\"/>", 5 }, // all hidden: an empty area
        { "<Field id=\"c\" type=\"checkbox\"/>"
          "<Field id=\"t\" type=\"textfield\" visibleBindingId=\"c\" visibleBindingValue=\"true\"/>",
            5 + 21 + 5 },
        { "<Field id=\"c\" type=\"checkbox\"/>"
          "<Field id=\"t\" type=\"textfield\" visibleBindingId=\"c\" visibleBindingValue=\"true\" "
          "alwaysUseInDialogHeightCalc=\"true\"/>",
            5 + 21 + 5 + 20 + 5 },
    };
    for (const auto& [fields, height] : cases) {
        auto set = Build(fields);
        // Read straight after building, so the height has to be right without a separate layout
        // call.
        EXPECT_EQ(set->area.height(), height) << fields;
    }
}

TEST(ConfigFieldsTest, LongerLabelMovesTheColumnAndHiddenFieldsStayOutOfLayoutAndKeyLoop)
{
    // The longest label belongs to "b", the last field, so the column can be placed only after all
    // the labels are measured. "h" is hidden and must leave no trace in the layout.
    auto set = Build("<Field id=\"a\" type=\"textfield\"><Label>Ab:</Label></Field>"
                     "<Field id=\"h\" type=\"textfield\" hidden=\"yes\"><Label>Hidden</Label></Field>"
                     "<Field id=\"sep\" type=\"separator\"/>"
                     "<Field id=\"b\" type=\"checkbox\"><Label>Much longer label:</Label></Field>");
    KVXControl& a = Field(*set, "a");
    KVXControl& b = Field(*set, "b");
    // The widest label sets the column for the whole area, and the next check makes sure that the
    // shorter one uses the same margin.
    EXPECT_EQ(set->area.labelRightMargin(), b.labelSize().width);
    EXPECT_EQ(a.labelRightMargin(), b.labelRightMargin());
    // Labels are aligned to the right: the short one ends at the margin instead of starting at the
    // left edge. The widget follows after a gap of 5.
    EXPECT_EQ(a.labelFrame().x + a.labelFrame().width, set->area.labelRightMargin());
    EXPECT_EQ(a.widgetFrame().x, set->area.labelRightMargin() + 5);
    // The three are "a", the separator and "b". The separator is drawn but takes no keyboard
    // input, so the key loop below holds only two fields, in document order.
    EXPECT_EQ(set->area.subviews().size(), 3u);
    ASSERT_EQ(set->area.keyLoop().size(), 2u);
    EXPECT_EQ(set->area.keyLoop()[0], &a);
    EXPECT_EQ(set->area.keyLoop()[1], &b);
    // Positions are counted from the top: 5, then "a" and 5, then the separator's 4 and 5. The
    // hidden field between them adds neither a height nor a gap.
    EXPECT_EQ(b.frame().y, 5 + a.desiredHeight() + 5 + 4 + 5);
}

TEST(ConfigFieldsTest, ValuesByType)
{
    auto set = Build(
        "<Field id=\"box\" type=\"checkbox\"/>"
        "<Field id=\"list\" type=\"list\"><List><Option value=\"a\">A</Option>"
        "<Option value=\"b\">B</Option><Option value=\"c\">C</Option></List></Field>"
        "<Field id=\"menu\" type=\"menu\" defaultValue=\"2\"><List><Option value=\"1\">one</Option>"
        "<Option value=\"2\">two</Option></List></Field>"
        "<Field id=\"first\" type=\"menu\" defaultValue=\"\"><List><Option value=\"1\">one</Option>"
        "</List></Field>"
        "<Field id=\"dyn\" type=\"menu\" defaultValue=\"\"><List class=\"self\" method=\"m\"/></Field>"
        "<Field id=\"color\" type=\"colorpicker\"/>");
    KVXControl& box = Field(*set, "box");
    // A check box without a default has no value yet, which differs from the "false" it holds once
    // the user has cleared it. Code that reads the value must expect all three texts.
    EXPECT_EQ(box.valueString(), CCString(""));
    box.userSetChecked(false);
    EXPECT_EQ(box.valueString(), CCString("false"));

    KVXControl& list = Field(*set, "list");
    list.setValueString(CCString("b, a"));
    // The text is split and matched to rows, so the order in it does not matter for the selection:
    // "b, a" selects rows 0 and 1. The text itself is kept as it was set, until a choice by the
    // user replaces it with the values of the chosen rows.
    EXPECT_EQ(list.selectedRows(), (std::set<std::size_t> { 0, 1 }));
    EXPECT_EQ(list.valueString(), CCString("b, a"));
    list.userSelectRows({ 1, 2 });
    EXPECT_EQ(list.valueString(), CCString("b, c"));

    KVXControl& menu = Field(*set, "menu");
    EXPECT_EQ(menu.valueString(), CCString("2"));
    menu.setValueString(CCString("9"));
    // "9" is no option of this menu, so the selection is cleared to -1 and the value becomes
    // empty; the unknown text is not kept.
    EXPECT_EQ(menu.selectedIndex(), -1);
    EXPECT_EQ(menu.valueString(), CCString(""));
    // With an empty default the menu reports this marker text and not "1", the value of its first
    // option, so readers of the value have to know the marker.
    EXPECT_EQ(Field(*set, "first").valueString(), CCString("%%selectFirstItemVal%%"));
    KVXControl& dyn = Field(*set, "dyn");
    // A list that names a class and a method may have no options of its own, while a plain empty
    // <List/> is refused when the fields are built. The flag tells the caller that the options
    // still have to be generated.
    EXPECT_TRUE(dyn.requiresAutoGeneration());

    KVXControl& color = Field(*set, "color");
    color.setValueString(CCString("FF 00 80"));
    // The first pair of digits goes to the lowest byte: FF is the low byte, 00 the middle and 80
    // the high one, which gives 0x8000FF and not 0xFF0080.
    EXPECT_EQ(color.color(), 0x8000FFu);
    EXPECT_EQ(KvxColorText(1.0, 1.0, 1.0), CCString("FF FF FF"));
    // Components outside 0 to 1 are clamped: -0.2 gives 00 and 2.0 gives FF. Half of 255 is 127.5,
    // which comes out as 128, or 80 in hex.
    EXPECT_EQ(KvxColorText(-0.2, 0.5, 2.0), CCString("00 80 FF"));

    // Text between double percent signs is an instruction and not a title. "separator" stands
    // alone, while "disabled:" is followed by the text to show, so only "More" remains.
    const CKvxMenuTitle separator = ParseKvxMenuTitle(CCString("%%separator%%"));
    const CKvxMenuTitle disabled = ParseKvxMenuTitle(CCString("%%disabled:More%%"));
    EXPECT_TRUE(separator.separator);
    EXPECT_TRUE(disabled.disabled);
    EXPECT_EQ(disabled.text, CCString("More"));
}

TEST(ConfigFieldsTest, BooleanAttributesReadThePlatformsWay)
{
    // Leading blanks, one sign and zeros are skipped, and the next character decides: a digit from
    // 1 to 9, or Y or T in either case, means true. "  +007" gets to the 7 and "-0t" to the t,
    // while "000" and the empty text run out of characters and are false.
    const std::pair<const char*, bool> cases[] = { { "  +007", true }, { "Yes", true }, { "true", true },
        { "000", false }, { "no", false }, { "", false }, { "-0t", true } };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ConfigBoolValue(CCString(text)), value) << text;
}

} // namespace
