/*
 * Builds the complete item list once, in the constructor, and chooses the tag to select for the
 * trigger being edited; after that only the enabled flags change. Fixed kinds are translated
 * between tag and event class through one table, while plugins share a single class and are told
 * apart by numbers handed out as their items are added. The subject is handled last, because
 * whether it needs an item of its own depends on which plugins already have a number.
 */
#include "ui/editors/TriggerDialogTypeMenu.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "model/events/EventWrapper.h"

namespace {

// One row serves both directions of lookup, and each lookup returns the first match, so neither a
// tag nor a class may occur twice in the table.
struct SKind
{
    int tag;
    int classId;
};

constexpr SKind kKinds[] = {
    { kTriggerTag_DeviceState, kEventClass_DevStateChange },
    { kTriggerTag_Variable, kEventClass_VarValChange },
    { kTriggerTag_Email, kEventClass_EmailRcvd },
    { kTriggerTag_Startup, kEventClass_ServerStartup },
    { kTriggerTag_PowerFailure, kEventClass_PowerFailure },
    { kTriggerTag_InterfaceInited, kEventClass_InterfaceInited },
    { kTriggerTag_InterfaceFailed, kEventClass_InterfaceFailed },
    { kTriggerTag_Insteon, kEventClass_InstnCmdRcvd },
    { kTriggerTag_X10, kEventClass_X10CmdRcvd },
    { kTriggerTag_Shutdown, kEventClass_ServerShutdown },
};

// The string table's text; the key itself when the table lacks it (tests
// without resources).
CCString Text(const char* key)
{
    // An exception and an empty text both end at the key, so a failed lookup costs an item its
    // proper title but does not stop the constructor.
    try {
        const CCString& text = CAppCore::GetString(key);
        if (!text.IsEmpty())
            return text;
    } catch (...) {
    }
    return CCString(key);
}

} // namespace

int CTriggerTypeMenu::TagForClass(int classId)
{
    for (const SKind& kind : kKinds)
        if (kind.classId == classId)
            return kind.tag;
    // Zero could not mean "none" here, since it is the X10 tag. The value equals
    // kTriggerTag_Separator, so test for it before using the result as a tag.
    return -1;
}

int CTriggerTypeMenu::ClassForTag(int tag)
{
    // The range alone decides: 10500 gives the plugin class even if the menu holds two plugins.
    if (tag >= kTriggerTag_FirstPlugin)
        return kEventClass_PluginTrigger;
    for (const SKind& kind : kKinds)
        if (kind.tag == tag)
            return kind.classId;
    // The separator and unknown-kind tags end here too, so the class of an unknown kind has to be
    // read from its item.
    return 0;
}

CCString CTriggerTypeMenu::PanelIdentifier(int tag)
{
    if (tag >= kTriggerTag_FirstPlugin)
        return CCString("13");
    if (tag == kTriggerTag_UnknownKind)
        return CCString("unknown");
    return CCString(static_cast<long>(tag));
}

CTriggerTypeMenu::CTriggerTypeMenu(const std::vector<STriggerMenuPlugin>& pluginsWithEvents,
    bool insteonInterfaceEnabled, const STriggerMenuSubject& subject)
{
    _Add("MenuItem_DeviceStateChanged", kTriggerTag_DeviceState, kEventClass_DevStateChange);
    _Add("MenuItem_VariableChanged", kTriggerTag_Variable, kEventClass_VarValChange);
    _Add("MenuItem_EmailReceived", kTriggerTag_Email, kEventClass_EmailRcvd);
    _Separator();
    _Add("MenuItem_OrvaneServerStartup", kTriggerTag_Startup, kEventClass_ServerStartup);
    _Add("MenuItem_PowerFailure", kTriggerTag_PowerFailure, kEventClass_PowerFailure);
    _Add("MenuItem_InterfaceConnectionInitialized", kTriggerTag_InterfaceInited, kEventClass_InterfaceInited);
    _Add("MenuItem_InterfaceConnectionFailure", kTriggerTag_InterfaceFailed, kEventClass_InterfaceFailed);
    _Separator();
    const CCString commandReceived = Text("MenuItem_CommandReceived");
    // Interface plugins are numbered in this first pass, so numbers follow the menu and not the
    // input: for an ordinary plugin A followed by an interface plugin B, B gets 9999 and A gets
    // 10000.
    for (const STriggerMenuPlugin& plugin : pluginsWithEvents)
        if (plugin.isInterface)
            _AddPlugin(plugin.pluginName + CCString(" ") + commandReceived, plugin.pluginId, plugin.enabled);
    _Add("MenuItem_InsteonCommandReceived", kTriggerTag_Insteon, kEventClass_InstnCmdRcvd, insteonInterfaceEnabled);
    _Add("MenuItem_X10CommandReceived", kTriggerTag_X10, kEventClass_X10CmdRcvd);
    if (!pluginsWithEvents.empty()) {
        _Separator();
        const CCString suffix = Text("MenuItem_EventSuffix");
        for (const STriggerMenuPlugin& plugin : pluginsWithEvents)
            if (!plugin.isInterface)
                _AddPlugin(plugin.pluginName + CCString(" ") + suffix, plugin.pluginId, plugin.enabled);
    }

    // The trigger's own kind, when the menu does not offer it.
    if (subject.classId == kEventClass_PluginTrigger) {
        if (PluginNumber(subject.pluginId) < 0) {
            _Separator();
            CCString title;
            if (subject.pluginKnown) {
                title = subject.pluginName;
            } else {
                const CCString& shown = subject.storedPluginName.IsEmpty() ? subject.pluginId : subject.storedPluginName;
                title = CCString("- missing plugin ") + shown + CCString(" -");
            }
            _AddPlugin(title, subject.pluginId, false);
        }
        // A plugin without a number was registered by _AddPlugin just above, so this lookup finds
        // one in either case.
        mSelectedTag = PluginNumber(subject.pluginId);
    } else if (subject.classId == kEventClass_ServerShutdown) {
        // The table has a row for this class too, so this branch must precede the TagForClass one,
        // which would select a tag that no item carries.
        _Separator();
        mItems.push_back({ CCString("Orvane Server Shutdown"), kTriggerTag_Shutdown, kEventClass_ServerShutdown,
            CCString(), false });
        mSelectedTag = kTriggerTag_Shutdown;
    } else if (TagForClass(subject.classId) >= 0) {
        // Every table row except shutdown has its item added above, so the selected tag can be
        // found in the list.
        mSelectedTag = TagForClass(subject.classId);
    } else {
        _Separator();
        mItems.push_back({ CCString("- unknown kind of trigger (class ") + CCString(static_cast<long>(subject.classId))
                + CCString(") -"),
            kTriggerTag_UnknownKind, subject.classId, CCString(), false });
        mSelectedTag = kTriggerTag_UnknownKind;
    }
}

const STriggerTypeMenuItem* CTriggerTypeMenu::FindTag(int tag) const
{
    // All separators share this tag, and the search would otherwise return the first of them. A
    // returned pointer refers into mItems and is good only as long as the menu lives.
    if (tag == kTriggerTag_Separator)
        return nullptr;
    for (const STriggerTypeMenuItem& item : mItems)
        if (item.tag == tag)
            return &item;
    return nullptr;
}

bool CTriggerTypeMenu::SetEnabled(int tag, bool enabled)
{
    for (STriggerTypeMenuItem& item : mItems)
        if (item.tag == tag && !item.IsSeparator()) {
            item.enabled = enabled;
            // True reports that the item exists, even if its flag already had this value.
            return true;
        }
    return false;
}

int CTriggerTypeMenu::PluginNumber(const CCString& pluginId) const
{
    const auto found = mPluginNumbers.find(pluginId);
    return found == mPluginNumbers.end() ? -1 : found->second;
}

void CTriggerTypeMenu::_Add(const char* key, int tag, int classId, bool enabled)
{
    mItems.push_back({ Text(key), tag, classId, CCString(), enabled });
}

void CTriggerTypeMenu::_AddPlugin(const CCString& title, const CCString& pluginId, bool enabled)
{
    const int number = mNextPluginNumber++;
    // IDs are expected to be unique: adding one again overwrites its number here, while the
    // earlier item keeps the old tag.
    mPluginNumbers[pluginId] = number;
    mItems.push_back({ title, number, kEventClass_PluginTrigger, pluginId, enabled });
}

void CTriggerTypeMenu::_Separator()
{
    mItems.push_back(STriggerTypeMenuItem());
}
