// The action type menu without a window: where each plugin action lands, the
// current choice and the missing-action item, and what choosing an item does
// to the step; then the tool button's menu built from the tree.

#include "foundation/XmlText.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/GroupPluginActions.h"
#include "plugins/PluginModel.h"
#include "tests/ui/support/ActionStepHostFake.h"
#include "tests/ui/support/UiTestApp.h"
#include "ui/editors/ActionStepPanelModel.h"
#include "ui/editors/ActionTypeMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the action type menu by building a tree from made-up plugins, flattening it to text lines
// and comparing those lines with the expected order. Items are looked up by tag, plugin id and
// action id, then passed to the calls that mark a current choice or write it into a step. Each
// test builds its own tree, so marks left by one cannot reach another. The last two tests hand the
// tree to a real tool button, which needs the Qt environment registered here before the tests run.
static auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtWidgetsEnvironment);

using EKind = CActionTypeMenuItem::EKind;

using step_test::MakePlugin;
using step_test::SAction;

// Every item as "Submenu > Submenu > Title" ("-" for a separator, "(hidden)"
// added to hidden items), in menu order.
void Walk(const CActionTypeMenuItem& menu, const std::string& prefix, std::vector<std::string>& lines)
{
    // A submenu's own line comes before the lines of its items. Hidden items are walked like the
    // others, so a test can tell "there but hidden" from "not there".
    for (const auto& item : menu.items) {
        std::string line = prefix + (item->IsSeparator() ? std::string("-") : item->title.GetStdString());
        if (item->hidden)
            line += " (hidden)";
        if (item->checked)
            line += " (checked)";
        lines.push_back(line);
        // The prefix takes the bare title, not the finished line, so items below a hidden or
        // checked submenu are still found without those marks in their path.
        if (item->hasSubmenu)
            Walk(*item, prefix + item->title.GetStdString() + " > ", lines);
    }
}

std::vector<std::string> Lines(const CActionTypeMenu& menu)
{
    // The root gives no line of its own; its items start with an empty prefix.
    std::vector<std::string> lines;
    Walk(menu.Root(), "", lines);
    return lines;
}

// The lines under a prefix, in order.
std::vector<std::string> Under(const CActionTypeMenu& menu, const std::string& prefix)
{
    // A line stays if nothing after the prefix holds another " > ", which leaves the direct items.
    // For "Device Actions > ", the line "Device Actions > Lock Controls" gives "Lock Controls",
    // while "Device Actions > Lock Controls > Lock" is dropped. A prefix that matches no line
    // gives an empty list, the same as an empty submenu.
    std::vector<std::string> found;
    for (const std::string& line : Lines(menu))
        if (line.compare(0, prefix.size(), prefix) == 0
            && line.find(" > ", prefix.size()) == std::string::npos)
            found.push_back(line.substr(prefix.size()));
    return found;
}

// The step as its saved XML text, so two calls compare everything the step would save rather than
// a few chosen fields.
std::string Bytes(const CActionWrapper& step)
{
    return CXmlWriter::ToText(CXmlContainer(step.SaveXml())).GetStdString();
}

// Plugin ids with expectations of their own below. The same "DeviceActions" path gives "Virtual
// Device Controls" for this first id but "A Controls" for an ordinary plugin named A.
const std::string kVirtual = "com.halvernsystems.orvaneplugin.devicecollection";
const std::string kZWave = "com.halvernsystems.orvaneplugin.zwave";
const std::string kInsteon = "com.halvernsystems.orvaneplugin.InsteonCommands";

TEST(ActionTypeMenuTest, TheFixedPartIsAlwaysThere)
{
    // No plugins at all, so whatever is found here is built in.
    const CActionTypeMenu menu({});
    const std::vector<std::string> top = Under(menu, "");
    const std::vector<std::string> expected { "No Action", "-", "Device Actions", "Server Actions",
        "Variable Actions", "Notification Actions", "-", "Z-Wave Actions (hidden)", "INSTEON Actions" };
    EXPECT_EQ(top, expected);
    EXPECT_EQ(Under(menu, "Device Actions > Brand Specific Controls > Insteon > "),
        (std::vector<std::string> {
            "Beep Device", "-", "Turn On Single KeypadLinc Button", "Turn Off Single KeypadLinc Button" }));
    // "Get All Status" is there twice; the tag tells them apart.
    EXPECT_EQ(menu.FindItem(608, CCString(), CCString())->parent->key, CCString("ThermostatAction"));
    EXPECT_EQ(menu.FindItem(803, CCString(), CCString())->parent->key, CCString("IOAction"));
    // The tags are looked up with empty ids, as built-in items belong to no plugin.
    for (int tag :
        { 0, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 18, 19, 200, 300, 301, 302, 303, 400, 410, 506, 612, 705, 807 })
        EXPECT_NE(menu.FindItem(tag, CCString(), CCString()), nullptr) << tag;
    // Tag 16 is the one plugin actions carry in the later tests, so a menu without plugins must
    // not have it.
    for (int tag : { 1, 10, 11, 12, 14, 15, 16, 20, 21 })
        EXPECT_EQ(menu.FindItem(tag, CCString(), CCString()), nullptr) << tag;
}

TEST(ActionTypeMenuTest, PluginActionsLandWhereTheirPathsSay)
{
    struct SCase
    {
        const char* name;
        std::vector<std::shared_ptr<OrvanePlugin>> plugins;
        // Empty for the top level, otherwise ending in " > ", because Under cuts exactly this text
        // off each line.
        std::string under; // a submenu's prefix
        std::vector<std::string> items; // exactly the items there
    };
    const std::string relA = "com.example.a";
    const std::string relB = "com.example.b";
    // The flag after a plugin's name says whether it is an interface. An action gives its id,
    // label and path, and a further true makes the path absolute. With "DeviceActions", the
    // relative path puts "Lock A" inside "A Controls", while the absolute one puts "Right Here"
    // straight into Device Actions. In the first case the plugin's only action is hidden, so
    // neither an "A Actions" submenu nor its separator appears.
    const SCase cases[] = {
        { "a hidden action is left out", { MakePlugin(relA, "A", false, { { "x", "Hidden", "hidden" } }) },
            "",
            { "No Action", "-", "Device Actions", "Server Actions", "Variable Actions",
                "Notification Actions", "-", "Z-Wave Actions (hidden)", "INSTEON Actions" } },
        { "a relative path gathers in the plugin's own submenu",
            { MakePlugin(relA, "A", false, { { "t", "Heat", "Thermostat" }, { "s", " - ", "Thermostat" } }) },
            "A Actions > Thermostat > ", { "Heat", "-" } },
        { "a separator label under the notification path is left out",
            { MakePlugin(relA, "A", false,
                { { "n", "Notify", "NotificationActions" }, { "s", " - ", "NotificationActions" } }) },
            "Notification Actions > ", { "Send Email", "Notify" } },
        { "two plugins' device controls share one separator",
            { MakePlugin(relA, "A", false, { { "a", "Lock A", "DeviceActions" } }),
                MakePlugin(relB, "B", false, { { "b", "Lock B", "DeviceActions" } }) },
            "Device Actions > ",
            { "Universal Controls", "Light/Appliance Controls", "Lock Controls", "Sprinkler Controls",
                "Thermostat Controls", "Fan Speed Controls", "Input/Output Controls", "-",
                "Brand Specific Controls", "-", "A Controls", "B Controls" } },
        { "virtual devices come right after the input/output controls",
            { MakePlugin(kVirtual, "Groups", false, { { "v", "Set Group", "DeviceActions" } }) },
            "Device Actions > ",
            { "Universal Controls", "Light/Appliance Controls", "Lock Controls", "Sprinkler Controls",
                "Thermostat Controls", "Fan Speed Controls", "Input/Output Controls",
                "Virtual Device Controls", "-", "Brand Specific Controls" } },
        { "an empty first component lands in the plugin's own submenu",
            { MakePlugin(relA, "A", false, { { "e", "Odd", ".Somewhere.Else" } }) }, "A Actions > ",
            { "Odd" } },
        { "a component named twice in a row goes one level deep",
            { MakePlugin(relA, "A", false, { { "d", "Deep", "Twice.Twice" } }) }, "A Actions > Twice > ",
            { "Deep" } },
        { "absolute paths reach the built-in submenus",
            { MakePlugin(relA, "A", false,
                { { "l", "Lock", "DeviceActions.LockUnlockAction", true },
                    { "g", "Log It", "ServerActions.LogAction", true } }) },
            "Device Actions > Lock Controls > ", { "Lock" } },
        { "an absolute Device Actions leaf goes below the plugins' separator",
            { MakePlugin(relA, "A", false, { { "r", "Right Here", "DeviceActions", true } }) },
            "Device Actions > ",
            { "Universal Controls", "Light/Appliance Controls", "Lock Controls", "Sprinkler Controls",
                "Thermostat Controls", "Fan Speed Controls", "Input/Output Controls", "-",
                "Brand Specific Controls", "-", "Right Here" } },
        { "the INSTEON commands plugin fills the INSTEON submenu",
            { MakePlugin(kInsteon, "INSTEON", true, { { "i", "Beep All", "InsteonActions", true } }) },
            "INSTEON Actions > ", { "Execute INSTEON Scene", "Beep All" } },
        { "Z-Wave shows its submenu once it adds an action",
            { MakePlugin(kZWave, "Z-Wave", true, { { "z", "Heal Network", "ZWaveActions.Network", true } }) },
            "",
            { "No Action", "-", "Device Actions", "Server Actions", "Variable Actions",
                "Notification Actions", "-", "Z-Wave Actions", "INSTEON Actions" } },
        { "a Z-Wave plugin that is no interface leaves the submenu hidden",
            { MakePlugin(kZWave, "Z-Wave", false, { { "z", "Heal Network", "Network" } }) }, "",
            { "No Action", "-", "Device Actions", "Server Actions", "Variable Actions",
                "Notification Actions", "-", "Z-Wave Actions (hidden)", "INSTEON Actions", "-",
                "Z-Wave Actions" } },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CActionTypeMenu menu(c.plugins);
        // The whole list is compared, so an extra item, a doubled separator or a wrong order fails
        // as much as a missing item.
        EXPECT_EQ(Under(menu, c.under), c.items);
    }
}

TEST(ActionTypeMenuTest, TheCurrentChoiceIsCopiedOnTopAndChecked)
{
    const auto plugin = MakePlugin("com.example.a", "A", false, { { "go", "Go", "" } });
    CActionTypeMenu menu({ plugin });
    // This pointer is used again after the current choice has changed twice, so the tree must keep
    // its items in place while the copy on top comes and goes.
    const CActionTypeMenuItem* turnOn = menu.FindItem(405, CCString(), CCString());
    menu.SetCurrent(turnOn);
    std::vector<std::string> top = Under(menu, "");
    // Stops the test here if the list is too short for the indexes below.
    ASSERT_GE(top.size(), 3u);
    // The copy adds its submenu's title in parentheses. Walk would append " (checked)", so the
    // exact text also shows that the check mark sits on the original item and not on the copy.
    EXPECT_EQ(top[0], "Turn On (Light/Appliance Controls)");
    EXPECT_EQ(top[1], "-");
    EXPECT_EQ(top[2], "No Action");
    EXPECT_TRUE(turnOn->checked);
    // The selected item is the copy on top, as its longer title shows.
    EXPECT_EQ(menu.Selected()->title, CCString("Turn On (Light/Appliance Controls)"));

    // Another choice replaces the marks; "No Action" has no copy.
    const CActionTypeMenuItem* go = menu.FindItem(16, CCString("com.example.a"), CCString("go"));
    ASSERT_NE(go, nullptr);
    menu.SetCurrent(go);
    EXPECT_FALSE(turnOn->checked);
    EXPECT_EQ(Under(menu, "")[0], "Go (A Actions)");
    menu.SetCurrent(menu.FindItem(0, CCString(), CCString()));
    EXPECT_EQ(Under(menu, "")[0], "No Action");
    EXPECT_FALSE(go->checked);
    EXPECT_EQ(menu.Selected()->title, CCString("No Action"));
    // A disabled plugin disables its item and the copy.
    menu.SetCurrent(go);
    // The plugin is switched off after the choice was made, with no further call to the menu, so
    // both items must follow the plugin's present state.
    plugin->setEnabled(false);
    EXPECT_FALSE(go->IsEnabled());
    EXPECT_FALSE(menu.Selected()->IsEnabled());
}

TEST(ActionTypeMenuTest, StepsTheMenuDoesNotOfferShowTheMissingItem)
{
    const auto plugin = MakePlugin("com.example.a", "A", false, { { "go", "Go", "" } });
    struct SCase
    {
        const char* name;
        // Brings a fresh step into the state the case is about.
        std::function<void(CActionWrapper&)> make;
        // Given to both the host and the menu, so the two agree on which plugins exist.
        std::vector<std::shared_ptr<OrvanePlugin>> plugins;
        const char* title;
    };
    // The last case differs in that its plugin is listed and the step carries a label of its own.
    // The title is then built from that label and the plugin's name instead of the general text.
    const SCase cases[] = {
        { "an IR step", [](CActionWrapper& s) { s.SetClass(CActionBase::kClass_IR); }, { plugin },
            "Action Not Found" },
        { "a plugin the editor does not list",
            [](CActionWrapper& s) { s.SetClassFromTypeId(CCString("com.example.gone"), CCString("go")); },
            { plugin }, "Action Not Found" },
        { "an action its plugin does not list",
            [](CActionWrapper& s) {
                // The step has to become a plugin step first, since the next line reaches into its
                // plugin part.
                s.SetClassFromTypeId(CCString("com.example.a"), CCString("old"));
                s.AsPlugin()->SetTypeIdAndLabel(CCString("old"), CCString("Old Action"));
            },
            { plugin }, "Old Action (Plugin A Not Running)" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        step_test::CRecordingStepHost host;
        host.plugins = c.plugins;
        CActionWrapper step;
        c.make(step);
        // Taken before the model exists, so the later comparison covers building the model, the
        // lookup and showing the missing item.
        const std::string before = Bytes(step);
        ActionStepPanelModel model(&step, &host);
        CActionTypeMenu menu(c.plugins);
        // The missing item is for steps without an item of their own; a match here would make the
        // rest of the case pointless.
        ASSERT_EQ(menu.FindItemForStep(model), nullptr);
        menu.SetMissing(model);
        EXPECT_EQ(menu.Selected()->title, CCString(c.title));
        EXPECT_FALSE(menu.Selected()->IsEnabled());
        // The missing item stands at index 0 with a separator below it, the same place the copy of
        // a current choice takes.
        EXPECT_EQ(Under(menu, "")[1], "-");
        // Showing a step the menu cannot offer must leave its saved form alone, or merely opening
        // an editor would alter it.
        EXPECT_EQ(Bytes(step), before);
        // Choosing something else takes the missing item away.
        menu.SetCurrent(menu.FindItem(405, CCString(), CCString()));
        EXPECT_EQ(Under(menu, "")[0], "Turn On (Light/Appliance Controls)");
        // Copy, separator, "No Action": a missing item left behind would push this one further
        // down.
        EXPECT_EQ(Under(menu, "")[2], "No Action");
    }
}

TEST(ActionTypeMenuTest, ChoosingAnItemChangesTheStep)
{
    // The fifth value marks an action that has settings, and the sixth ties it to a device.
    const auto plugin = MakePlugin("com.example.a", "A", false,
        { { "plain", "Plain", "" }, { "setup", "Needs Setup", "", false, true },
            { "device", "Needs Device", "", false, true, "self" } });
    CActionTypeMenu menu({ plugin });
    struct SCase
    {
        int tag;
        const char* actionId;
        // The class the step must have afterwards: 1 for the built-in item with tag 405, 999 for
        // each plugin action here.
        int classId;
        bool configured;
        bool opensSettings;
    };
    // "plain" has nothing to set up and is configured at once. "setup" stays unconfigured and
    // ApplyItem returns true, which tells the caller to open the settings. "device" stays
    // unconfigured too, but returns false.
    const SCase cases[] = {
        { 405, nullptr, 1, true, false },
        { 16, "plain", 999, true, false },
        { 16, "setup", 999, false, true },
        // Its settings wait until a device is chosen.
        { 16, "device", 999, false, false },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.actionId ? c.actionId : "built-in");
        CActionWrapper step;
        // Starts as not configured, so a true afterwards can only come from applying the item.
        step.SetConfigured(false);
        ActionStepPanelModel model(&step, nullptr);
        const CActionTypeMenuItem* item
            = menu.FindItem(c.tag, CCString("com.example.a"), CCString(c.actionId ? c.actionId : ""));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(menu.ApplyItem(item, model, true), c.opensSettings);
        EXPECT_EQ(step.GetClass(), c.classId);
        EXPECT_EQ(step.GetConfigured(), c.configured);
        EXPECT_TRUE(item->checked);
        // The built-in case has no action id, so the plugin checks are kept from its null pointer.
        if (c.tag == 16) {
            EXPECT_EQ(step.GetPluginID(), CCString("com.example.a"));
            EXPECT_EQ(step.GetTypeID(), CCString(c.actionId));
            // Compares addresses: the model must hold the very action object of the menu item.
            EXPECT_EQ(model.currentPluginAction().get(), item->action.get());
            // The way back: the step just written must lead to the same item it was written from.
            EXPECT_EQ(menu.FindItemForStep(model), item);
        }
    }
}

TEST(ActionTypeMenuTest, TheButtonShowsTheTreeAsPlainText)
{
    const auto plugin = MakePlugin("com.example.a", "R&D", false, { { "go", "Go & Stop", "" } });
    CActionTypeMenu menu({ plugin });
    // The choice is made before the button gets the tree, so the button must read the current
    // state when the tree is set.
    menu.SetCurrent(menu.FindItem(16, CCString("com.example.a"), CCString("go")));
    CActionTypeMenuButton button;
    std::vector<const CActionTypeMenuItem*> chosen;
    QObject::connect(&button, &CActionTypeMenuButton::typeMenuChangedByUser,
        [&](const CActionTypeMenuItem* item) { chosen.push_back(item); });
    button.SetMenuTree(&menu);
    // Qt takes a single "&" in such texts as a mnemonic mark, so each one is doubled: "Go & Stop"
    // becomes "Go && Stop" and shows as typed.
    EXPECT_EQ(button.text(), QString("Go && Stop (R&&D Actions)"));

    QAction* pluginMenu = nullptr;
    for (QAction* action : button.Menu()->actions())
        if (action->text() == QString("R&&D Actions"))
            pluginMenu = action;
    ASSERT_NE(pluginMenu, nullptr);
    ASSERT_NE(pluginMenu->menu(), nullptr);
    // On an empty list value(0) gives null instead of reading out of range, and the next line
    // catches that.
    QAction* go = pluginMenu->menu()->actions().value(0);
    ASSERT_NE(go, nullptr);
    EXPECT_TRUE(go->isChecked());
    EXPECT_TRUE(go->isEnabled());
    // The same QAction pointers are checked again without setting the tree anew, so the menu
    // already built must follow the plugin. Index 0 is the copy on top.
    plugin->setEnabled(false);
    EXPECT_FALSE(go->isEnabled());
    EXPECT_FALSE(button.Menu()->actions().value(0)->isEnabled());
    // Needed before the trigger, because a disabled QAction ignores it and nothing would be
    // chosen.
    plugin->setEnabled(true);
    go->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    // The signal hands over the tree's own item, so its pointer can be compared with a lookup.
    EXPECT_EQ(chosen[0], menu.FindItem(16, CCString("com.example.a"), CCString("go")));
    // The hidden Z-Wave submenu is not shown.
    for (QAction* action : button.Menu()->actions())
        if (action->text() == QString("Z-Wave Actions")) {
            EXPECT_FALSE(action->isVisible());
        }
}

TEST(ActionTypeMenuTest, AButtonThatOutlivesItsTreeReachesNoneOfItsItems)
{
    const auto plugin = MakePlugin("com.example.a", "Lights", false, { { "go", "Go", "" } });
    // Held by pointer so that the tree can be destroyed while the button lives on.
    auto menu = std::make_unique<CActionTypeMenu>(std::vector<std::shared_ptr<OrvanePlugin>> { plugin });
    menu->SetCurrent(menu->FindItem(16, CCString("com.example.a"), CCString("go")));
    CActionTypeMenuButton button;
    int chosen = 0;
    QObject::connect(&button, &CActionTypeMenuButton::typeMenuChangedByUser,
        [&](const CActionTypeMenuItem*) { ++chosen; });
    button.SetMenuTree(menu.get());
    QPointer<QAction> go;
    // Only submenus are searched, not the top menu, so this finds the original action and not the
    // copy on top.
    for (QMenu* submenu : button.Menu()->findChildren<QMenu*>())
        for (QAction* action : submenu->actions())
            if (action->text() == QString("Go"))
                go = action;
    ASSERT_TRUE(go);

    // The editor that owned the tree is gone; its button and menu still stand.
    menu.reset();
    // Switching the plugin off and on would reach any link from the plugin to the destroyed items.
    // It ends enabled, so the trigger below is not ignored for that reason.
    plugin->setEnabled(false);
    plugin->setEnabled(true);
    go->trigger();
    EXPECT_EQ(chosen, 0);
    // A null tree is allowed and clears the button's text.
    button.SetMenuTree(nullptr);
    EXPECT_EQ(button.text(), QString());
}

} // namespace
