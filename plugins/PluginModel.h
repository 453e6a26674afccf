#pragma once

// The observable model of one plugin, filled from the server's plugin status
// records by the plugin status sink (plugins/PluginModels.h), and its
// descriptors of the plugin's device types, events and actions. Windows watch
// the keys named like the getters ("enabled", "deviceTypes", ...); a change of
// "enabled" also tells "canEditPrefs", "canConfigureEventsAndActions" and
// "enabledController". Texts are the plugin's own: plain text. Main thread
// only.

#include "client/AppShell.h"
#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CPluginStatusPrefs;
class OrvanePluginAction;

// A string dictionary (all values text): one entry of a plugin's menu item list.
using TPluginStringDict = std::map<CCString, CCString>;

// Raised by a plugin model for a malformed description from the plugin. The
// name is the plugin's name, " : " and the file the description came from.
class CPluginModelError : public std::runtime_error
{
public:
    CPluginModelError(const CCString& name, const CCString& reason);
    const CCString& GetName() const { return mName; }
    const CCString& GetReason() const { return mReason; }

private:
    CCString mName;
    CCString mReason;
};

// One device type of a plugin.
class OrvanePluginDeviceType : public CObservable
{
public:
    CCString typeId;
    CCString typeName; // empty: none
    std::int32_t typeClass = 0;
    bool providesStates = false;
    bool configUiExists = false;
    // The plugin actions whose device filter names this type ("actions").
    std::vector<std::shared_ptr<OrvanePluginAction>> actions;

    // "relay", "dimmer", ... for the class code; "custom" for any other.
    CCString classAsString() const;
    // The name, a blank and the id in parentheses.
    CCString description() const;
    // The plain comparison of the names: -1, 0 or 1.
    int compareType(const OrvanePluginDeviceType& other) const;
};

// One event (trigger kind) of a plugin.
class OrvanePluginEvent : public CObservable
{
public:
    CCString eventId;
    CCString eventLabel;
    bool configUiExists = false;
};

// One action of a plugin.
class OrvanePluginAction : public CObservable
{
public:
    CCString actionId;
    CCString actionLabel;
    CCString callbackMethod;
    bool configUiExists = false;
    CCString deviceFilter; // empty: none
    // The action's place in the action type menu (parts separated by ".").
    CCString uiPath;
    bool pathIsAbsolute = false;
    std::int32_t deviceId = 0;

    bool hasDeviceFilter() const { return !deviceFilter.IsEmpty(); }
    std::shared_ptr<OrvanePluginAction> copy() const;
};

// Whether a device of a plugin and plugin type is one an action's device
// filter names: a plugin id ("self" for the action's own plugin) for all its
// devices, or that id, "." and a type id for the devices of that type.
bool DeviceMatchesActionFilter(const CCString& filter, const CCString& actionPluginId,
    const CCString& devicePluginId, const CCString& deviceTypeId);

class OrvanePlugin : public CObservable, public std::enable_shared_from_this<OrvanePlugin>
{
public:
    // Every flag off, every text empty, no descriptors, no scripts. Menus
    // reach the model through a weak reference: make it with std::make_shared.
    explicit OrvanePlugin(const CCString& pluginId);
    ~OrvanePlugin() override;

    // A new model with the same values (descriptors shared).
    std::shared_ptr<OrvanePlugin> copy() const;
    // Lines for the log.
    CCString description() const;

    // ---- properties --------------------------------------------------------------------
    const CCString& pluginId() const { return mPluginId; }
    const CCString& pluginName() const { return mPluginName; }
    // The name while no short name is set.
    const CCString& pluginShortName() const
    {
        return mPluginShortName.IsEmpty() ? mPluginName : mPluginShortName;
    }
    const CCString& pluginVersion() const { return mPluginVersion; }
    const CCString& apiVersion() const { return mApiVersion; }
    const CCString& supportURL() const { return mSupportURL; }
    bool available() const { return mAvailable; }
    bool enabled() const { return mEnabled; }
    bool isDebuggingAllowed() const { return mDebuggingAllowed; }
    bool isRunning() const { return mRunning; }
    bool isInterface() const { return mIsInterface; }
    bool isInterfaceConnected() const { return mInterfaceConnected; }
    bool configUiExists() const { return mConfigUiExists; }
    bool deviceFactoryExists() const { return mDeviceFactoryExists; }
    bool providesDevices() const { return mProvidesDevices; }
    bool providesEvents() const { return mProvidesEvents; }
    bool providesActions() const { return mProvidesActions; }
    const std::vector<std::shared_ptr<OrvanePluginDeviceType>>& deviceTypes() const { return mDeviceTypes; }
    const std::map<CCString, std::shared_ptr<OrvanePluginDeviceType>>& deviceTypeDict() const
    {
        return mDeviceTypeDict;
    }
    const std::vector<std::shared_ptr<OrvanePluginEvent>>& eventsList() const { return mEventsList; }
    const std::map<CCString, std::shared_ptr<OrvanePluginEvent>>& eventsDict() const { return mEventsDict; }
    const std::vector<std::shared_ptr<OrvanePluginAction>>& actionsList() const { return mActionsList; }
    const std::map<CCString, std::shared_ptr<OrvanePluginAction>>& actionsDict() const
    {
        return mActionsDict;
    }
    const std::vector<TPluginStringDict>& menuItemsList() const { return mMenuItemsList; }
    // Script menu title (the file name without extension) to script file alias.
    const std::map<CCString, CCString>& pluginMenuScripts() const { return mPluginMenuScripts; }

    // ---- derived -----------------------------------------------------------------------
    const CCString& displayName() const { return mPluginName; }
    // The identifier begins with the built-in prefix (letter case counts).
    bool isInternal() const;
    bool canEditPrefs() const { return mEnabled && mConfigUiExists; }
    bool canConfigureEventsAndActions() const { return mEnabled; }
    bool enabledController() const { return mEnabled; }

    // ---- setters (each tells its key) --------------------------------------------------
    void setPluginName(const CCString& value);
    void setPluginShortName(const CCString& value);
    void setPluginVersion(const CCString& value);
    void setApiVersion(const CCString& value);
    void setSupportURL(const CCString& value);
    void setAvailable(bool value);
    void setEnabled(bool value);
    void setIsDebuggingAllowed(bool value);
    void setIsRunning(bool value);
    void setIsInterface(bool value);
    void setIsInterfaceConnected(bool value);
    void setConfigUiExists(bool value);
    void setDeviceFactoryExists(bool value);
    void setProvidesDevices(bool value);
    void setProvidesEvents(bool value);
    void setProvidesActions(bool value);
    // The list becomes string dictionaries.
    void setMenuItemsXmlList(const CXmlVector& list);
    // New device types in "SortOrder" order; a type that is not one of the
    // known kinds raises CPluginModelError and keeps the previous types.
    void setDevicesXmlDict(const CXmlDict& dict);
    // Events in "SortOrder" order; descriptors of ids still listed are kept.
    void setEventsXmlDict(const CXmlDict& dict);
    // Actions in "SortOrder" order, attached to the device types their
    // filters name; set the device types first.
    void setActionsXmlDict(const CXmlDict& dict);

    // ---- lookups -----------------------------------------------------------------------
    std::shared_ptr<OrvanePluginDeviceType> pluginDevTypeForTypeId(const CCString& typeId) const;
    std::shared_ptr<OrvanePluginEvent> pluginEventForTypeId(const CCString& eventId) const;
    std::shared_ptr<OrvanePluginAction> pluginActionForTypeId(const CCString& actionId) const;
    // The "ButtonTitle" of the first menu item with the id; empty when none.
    CCString buttonTitleForMenuId(const CCString& menuId) const;

    // The name without extension keeps the first alias given for it.
    void addScriptToMenu(const CCString& name, const CCString& alias);

    // ---- enabling ----------------------------------------------------------------------
    // Asks the server for the opposite state; the model follows the server's
    // next status report. Errors are logged.
    void toggleEnabledState();
    // The enable check box: asks the server for the state without waiting
    // and takes it at once; the server's next status report sets it to what
    // the server did. A request that could not be sent leaves "enabled" as
    // it was (and tells "enabledController", so the box goes back).
    void setEnabledController(bool value);
    // "UpdatePluginEnableStates" for this plugin, without waiting.
    void sendEnableStates(bool enabled, std::uint16_t debugMode, bool forceReload) const;

    // ---- dialogs (through the registered IPluginDialogRunner) --------------------------
    bool runConfigDialog();

    // ---- the plugin's menu (PluginMenu.cpp) --------------------------------------------
    // Built anew; the status pass's preference reads are shared when given.
    // CPluginModelError for a menu item with neither a callback nor a dialog.
    CMenuModel pluginMenu(CPluginStatusPrefs* prefs = nullptr);
    // Performs the item of the menu (by its tag).
    void pluginMenuHandler(const CMenuItemModel& item);
    // Runs the script of the item ("ExecuteScriptFile").
    void runScript(const CMenuItemModel& item);

    // Raises CPluginModelError named after this plugin.
    [[noreturn]] void throwExceptionWithName(const CCString& name, const CCString& reason) const;

protected:
    const KeyDependencies& DependentKeys() const override;

private:
    template <typename T> void _Set(T& member, const T& value, const char* key);
    CMenuItemModel _MenuItem(const CCString& text, std::int32_t tag);

    const CCString mPluginId;
    CCString mPluginName;
    CCString mPluginShortName;
    CCString mPluginVersion;
    CCString mApiVersion;
    CCString mSupportURL;
    bool mAvailable = false;
    bool mEnabled = false;
    bool mDebuggingAllowed = false;
    bool mRunning = false;
    bool mIsInterface = false;
    bool mInterfaceConnected = false;
    bool mConfigUiExists = false;
    bool mDeviceFactoryExists = false;
    bool mProvidesDevices = false;
    bool mProvidesEvents = false;
    bool mProvidesActions = false;
    std::vector<std::shared_ptr<OrvanePluginDeviceType>> mDeviceTypes;
    std::map<CCString, std::shared_ptr<OrvanePluginDeviceType>> mDeviceTypeDict;
    std::vector<std::shared_ptr<OrvanePluginEvent>> mEventsList;
    std::map<CCString, std::shared_ptr<OrvanePluginEvent>> mEventsDict;
    std::vector<std::shared_ptr<OrvanePluginAction>> mActionsList;
    std::map<CCString, std::shared_ptr<OrvanePluginAction>> mActionsDict;
    std::vector<TPluginStringDict> mMenuItemsList;
    std::map<CCString, CCString> mPluginMenuScripts;
};

// Where a plugin's dialogs run: the configuration dialogs of later work fill
// it. Until then (and with none registered) every runner answers false and
// logs once.
class IPluginDialogRunner
{
public:
    virtual ~IPluginDialogRunner();
    // The plugin's preferences dialog.
    virtual bool runConfigDialog(OrvanePlugin& plugin) = 0;
    // The dialog of one of the plugin's menu items.
    virtual bool runDialogForMenuAction(OrvanePlugin& plugin, const CCString& menuId,
        const CCString& menuUiName, const TPluginStringDict& options)
        = 0;
};

// Replaces the runner and returns the previous one; null: the default.
IPluginDialogRunner* SetPluginDialogRunner(IPluginDialogRunner* runner);
IPluginDialogRunner& GetPluginDialogRunner();
