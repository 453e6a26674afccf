// The trigger editor's type menu as a table: the fixed kinds, the plugins'
// events around the INSTEON and X10 items, and a trigger the menu does not
// offer shown as itself behind a disabled item.

#include "model/events/EventWrapper.h"
#include "ui/editors/TriggerDialogTypeMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The items as their tags in order: "|" a separator, "*" a disabled item.
std::string Shape(const CTriggerTypeMenu& menu)
{
    std::string out;
    for (const STriggerTypeMenuItem& item : menu.Items()) {
        // The space goes in only before later items, so the result has no leading or trailing
        // blank and can be compared exactly.
        if (!out.empty())
            out += ' ';
        // A separator prints no tag and no star, whatever its enabled flag. A disabled item with
        // tag 10000 prints as "10000*".
        out += item.IsSeparator() ? std::string("|") : std::to_string(item.tag) + (item.enabled ? "" : "*");
    }
    return out;
}

STriggerMenuSubject Kind(int classId)
{
    STriggerMenuSubject subject;
    subject.classId = classId;
    return subject;
}

// Builds on Kind and adds the plugin's identity. The cases below expect the title to hold
// pluginName for a known plugin, else storedPluginName, and the id itself when both names are
// empty.
STriggerMenuSubject Plugin(const char* id, bool known, const char* name, const char* storedName = "")
{
    STriggerMenuSubject subject = Kind(kEventClass_PluginTrigger);
    subject.pluginId = CCString(id);
    subject.pluginKnown = known;
    subject.pluginName = CCString(name);
    subject.storedPluginName = CCString(storedName);
    return subject;
}

TEST(TriggerTypeMenuTest, EachTriggerIsShownAsItsOwnKind)
{
    // The third field puts a plugin before INSTEON when true and after X10 when false; the fourth
    // set to false leaves its item listed but disabled.
    const STriggerMenuPlugin bell { CCString("com.example.bell"), CCString("Bell"), false, true };
    const STriggerMenuPlugin hub { CCString("com.example.hub"), CCString("Hub"), true, true };
    const STriggerMenuPlugin offHub { CCString("com.example.off"), CCString("Off Hub"), true, false };
    // Every expected shape starts with these items, so a change to the fixed part of the menu is
    // made here once.
    const std::string fixed = "1 2 4 | 7 6 12 9 |";
    struct SCase
    {
        const char* name;
        std::vector<STriggerMenuPlugin> plugins;
        bool insteon;
        STriggerMenuSubject subject;
        std::string shape;
        int selected;
        const char* selectedTitle; // a part of it, or null
    };
    // Plugin tags count up from 9999 in menu order, not in the order of the input list. Given
    // bell, hub and offHub, the interfaces come first: hub gets 9999, offHub 10000 and bell 10001.
    // A trigger whose plugin is not listed takes the next free tag for its disabled item: 10000
    // after bell alone, 9999 with no plugins.
    const SCase cases[] = {
        { "a device state change, no plugins", {}, true, Kind(kEventClass_DevStateChange), fixed + " 11 0", 1, nullptr },
        { "X10", {}, true, Kind(kEventClass_X10CmdRcvd), fixed + " 11 0", 0, nullptr },
        { "INSTEON without its interface", {}, false, Kind(kEventClass_InstnCmdRcvd), fixed + " 11* 0", 11, nullptr },
        { "interfaces before INSTEON, other plugins after X10", { bell, hub, offHub }, true,
            Kind(kEventClass_EmailRcvd), fixed + " 9999 10000* 11 0 | 10001", 4, nullptr },
        { "an event of a listed plugin", { bell, hub }, true, Plugin("com.example.bell", true, "Bell"),
            fixed + " 9999 11 0 | 10000", 10000, "Bell" },
        { "a known plugin without events, others with", { bell }, true, Plugin("com.example.quiet", true, "Quiet"),
            fixed + " 11 0 | 9999 | 10000*", 10000, "Quiet" },
        { "a known plugin without events, none with", {}, true, Plugin("com.example.quiet", true, "Quiet"),
            fixed + " 11 0 | 9999*", 9999, "Quiet" },
        { "a plugin the client does not know", { bell }, true,
            Plugin("com.example.gone", false, "", "Gone Bell"), fixed + " 11 0 | 9999 | 10000*", 10000, "Gone Bell" },
        { "an unknown plugin without a stored name", {}, true, Plugin("com.example.gone", false, ""),
            fixed + " 11 0 | 9999*", 9999, "com.example.gone" },
        { "the server-shutdown kind", {}, true, Kind(kEventClass_ServerShutdown), fixed + " 11 0 | 8*", 8, nullptr },
        { "a plain trigger", {}, true, Kind(kEventClass_Trigger), fixed + " 11 0 | -2*", kTriggerTag_UnknownKind,
            "500" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CTriggerTypeMenu menu(c.plugins, c.insteon, c.subject);
        EXPECT_EQ(Shape(menu), c.shape);
        EXPECT_EQ(menu.SelectedTag(), c.selected);
        const STriggerTypeMenuItem* selected = menu.FindTag(c.selected);
        // An assertion, not an expectation, because the title check below dereferences the
        // pointer. It also proves that the selected tag belongs to an item really in the menu.
        ASSERT_NE(selected, nullptr);
        if (c.selectedTitle) {
            EXPECT_NE(selected->title.GetStdString().find(c.selectedTitle), std::string::npos) << selected->title.GetStdString();
        }
        // Never read as the X10 kind.
        if (c.subject.classId != kEventClass_X10CmdRcvd) {
            // X10 has tag 0, so zero cannot stand for "nothing selected": a selection left at zero
            // would show another trigger as X10.
            EXPECT_NE(menu.SelectedTag(), kTriggerTag_X10);
        }
    }
}

TEST(TriggerTypeMenuTest, TagsClassesAndPanelsCorrespond)
{
    // One row per tag, with the class and the panel it must lead to. The two plugin rows, 9999 and
    // 10003, show that different plugin tags share one class and one panel.
    struct SCase
    {
        int tag;
        int classId;
        const char* panel;
    };
    const SCase cases[] = {
        { 0, kEventClass_X10CmdRcvd, "0" },
        { 1, kEventClass_DevStateChange, "1" },
        { 2, kEventClass_VarValChange, "2" },
        { 4, kEventClass_EmailRcvd, "4" },
        { 6, kEventClass_PowerFailure, "6" },
        { 7, kEventClass_ServerStartup, "7" },
        { 8, kEventClass_ServerShutdown, "8" },
        { 9, kEventClass_InterfaceFailed, "9" },
        { 11, kEventClass_InstnCmdRcvd, "11" },
        { 12, kEventClass_InterfaceInited, "12" },
        { 9999, kEventClass_PluginTrigger, "13" },
        { 10003, kEventClass_PluginTrigger, "13" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(CTriggerTypeMenu::ClassForTag(c.tag), c.classId);
        // Panel identifiers are the tag as text for the fixed kinds, but plugin tags all lead to
        // "13". That is a panel name only: 13 as a tag has no class, as checked further down.
        EXPECT_EQ(CTriggerTypeMenu::PanelIdentifier(c.tag), CCString(c.panel));
        // The way back from class to tag is checked only below the plugin range. Both 9999 and
        // 10003 give kEventClass_PluginTrigger, so the class alone cannot tell which plugin item
        // was meant.
        if (c.tag < kTriggerTag_FirstPlugin) {
            EXPECT_EQ(CTriggerTypeMenu::TagForClass(c.classId), c.tag);
        }
    }
    // Tags without a kind of their own change nothing.
    for (const int tag : { 3, 5, 10, 13, -1, -7 })
        EXPECT_EQ(CTriggerTypeMenu::ClassForTag(tag), 0) << tag;
    // A plain trigger has no fixed tag, so the lookup gives -1, which ClassForTag in turn maps to
    // 0. The menu itself shows such a trigger under a different tag, -2, as the last case of the
    // test above expects.
    EXPECT_EQ(CTriggerTypeMenu::TagForClass(kEventClass_Trigger), -1);
}

} // namespace
