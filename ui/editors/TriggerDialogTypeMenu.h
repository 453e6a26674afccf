#pragma once

// The trigger-type menu of the trigger editor, as a list of items without
// widgets: the built-in kinds in their fixed order, the plugins' events
// around the INSTEON and X10 items, and what the trigger being edited needs
// to be shown as itself. A fixed kind carries its tag (TTriggerTypeTag); a
// plugin's item carries a plugin number from 9999 up.
//
// A trigger the menu does not offer is never shown as another kind: a plugin
// with no events, a plugin this client does not know, the server-shutdown
// kind and any class without a kind of its own each get a disabled item of
// their own, selected, which keeps the stored tag (plugin ID, type ID) as it
// is. Main thread only.

#include "foundation/CCString.h"

#include <map>
#include <vector>

class CEventWrapper;

// The tags of the built-in kinds (the old "Type" numbers).
enum : int {
    kTriggerTag_X10 = 0,
    kTriggerTag_DeviceState = 1,
    kTriggerTag_Variable = 2,
    kTriggerTag_Email = 4,
    kTriggerTag_PowerFailure = 6,
    kTriggerTag_Startup = 7,
    kTriggerTag_Shutdown = 8,
    kTriggerTag_InterfaceFailed = 9,
    kTriggerTag_Insteon = 11,
    kTriggerTag_InterfaceInited = 12,
    kTriggerTag_FirstPlugin = 9999,
    kTriggerTag_Separator = -1,
    // A class that has no kind of its own in the editor.
    kTriggerTag_UnknownKind = -2,
};

// A plugin that offers events, or the trigger's own plugin.
struct STriggerMenuPlugin
{
    CCString pluginId;
    CCString pluginName;
    bool isInterface = false;
    bool enabled = true;
};

struct STriggerTypeMenuItem
{
    CCString title;
    int tag = kTriggerTag_Separator;
    int classId = 0; // 0 for separators
    CCString pluginId; // plugin items
    bool enabled = true;

    bool IsSeparator() const { return tag == kTriggerTag_Separator; }
};

// What the menu needs to know of the trigger being edited.
struct STriggerMenuSubject
{
    int classId = 0;
    CCString pluginId; // a plugin trigger's PluginID
    // The trigger's own plugin when the client knows it (null fields when not).
    bool pluginKnown = false;
    CCString pluginName;
    // The name the server gave the plugin in the trigger ("PluginUiName"), for
    // a plugin the client does not know.
    CCString storedPluginName;
};

class CTriggerTypeMenu
{
public:
    CTriggerTypeMenu(const std::vector<STriggerMenuPlugin>& pluginsWithEvents, bool insteonInterfaceEnabled,
        const STriggerMenuSubject& subject);

    const std::vector<STriggerTypeMenuItem>& Items() const { return mItems; }
    // The tag of the trigger's kind (the selected item).
    int SelectedTag() const { return mSelectedTag; }
    // The item with the tag, or null.
    const STriggerTypeMenuItem* FindTag(int tag) const;
    // A plugin's number, or -1.
    int PluginNumber(const CCString& pluginId) const;
    // The item follows a state that changes while the menu is shown (the
    // INSTEON interface's); false when there is no such item.
    bool SetEnabled(int tag, bool enabled);

    // The built-in kind's tag and class; -1 / 0 when none.
    static int TagForClass(int classId);
    static int ClassForTag(int tag);
    // The sub-panel of a tag: "13" for plugin numbers, "unknown" for the
    // disabled item of a class without a kind, else the tag in decimal.
    static CCString PanelIdentifier(int tag);

private:
    void _Add(const char* key, int tag, int classId, bool enabled = true);
    void _AddPlugin(const CCString& title, const CCString& pluginId, bool enabled);
    void _Separator();

    std::vector<STriggerTypeMenuItem> mItems;
    std::map<CCString, int> mPluginNumbers;
    int mNextPluginNumber = kTriggerTag_FirstPlugin;
    int mSelectedTag = kTriggerTag_DeviceState;
};
