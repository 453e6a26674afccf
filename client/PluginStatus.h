#pragma once

// The server's reports on plugins and built-in interfaces, and the models the
// windows show them through.
//
// CPlugin and CInterfaceStatus read one "Plugin" or "InterfaceStatus"
// dictionary. OrvanePlugin, PluginList, Interface and InterfaceList are the
// application's models, filled by the application edge from those records and
// read by the windows (which observe them through the change callbacks). Main
// thread only.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include "client/AppShell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Identifiers of built-in plugins.
inline constexpr char kPluginIdPrefix[] = "com.halvernsystems.orvaneplugin.";
inline constexpr char kPluginIdInsteonCommands[] = "com.halvernsystems.orvaneplugin.InsteonCommands";
inline constexpr char kPluginIdDeviceCollection[] = "com.halvernsystems.orvaneplugin.devicecollection";
inline constexpr char kPluginIdActionCollection[] = "com.halvernsystems.orvaneplugin.ActionCollection";
inline constexpr char kPluginIdZwave[] = "com.halvernsystems.orvaneplugin.zwave";
inline constexpr char kPluginIdZigbee[] = "com.halvernsystems.orvaneplugin.zigbee";
inline constexpr char kPluginIdUpb[] = "com.halvernsystems.orvaneplugin.upb";

// ---- records -----------------------------------------------------------------------

class CPlugin
{
public:
    // Reads the "Plugin" dictionary ("LowLevelBadParameterError" for anything else).
    explicit CPlugin(const CXmlContainer& pluginDict);
    virtual ~CPlugin();

    const CCString& GetPluginId() const { return mPluginId; }
    const CCString& GetPluginName() const { return mPluginName; }
    const CCString& GetPluginShortName() const { return mPluginShortName; }
    const CCString& GetPluginVers() const { return mPluginVers; }
    const CCString& GetPluginServerApiVers() const { return mPluginServerApiVers; }
    const CCString& GetPluginSupportUrl() const { return mPluginSupportUrl; }
    const CXmlVector& GetMenuItemsFileList() const { return mMenuItemsFileList; }
    bool IsAvailable() const { return mAvailable; }
    bool IsEnabled() const { return mEnabled; }
    bool IsRunning() const { return mRunning; }
    bool IsDebuggingAllowed() const { return mDebuggingAllowed; }
    // Derived from the identifier: the interface plugins.
    bool IsInterface() const { return mIsInterface; }
    bool IsInterfaceConnected() const { return mInterfaceConnected; }
    bool HostSidePropsValid() const { return mHostSidePropsValid; }

    // Host-side values; "InternalError" "plugin host side property not yet
    // valid" until the plugin's host delivered them.
    bool PluginConfigExists() const;
    bool IsPluginFirstLaunch() const;
    const CXmlVector& GetMenuItemsList() const;
    const CXmlDict& GetDevicesDict() const;
    const CXmlDict& GetEventsDict() const;
    const CXmlDict& GetActionsDict() const;

    // The record's value once valid, else the one cached in the server
    // preference "PluginInfo".
    bool ProvidesDeviceFactory() const;
    bool ProvidesDevices() const;
    bool ProvidesEvents() const;
    bool ProvidesActions() const;

private:
    void _CheckHostSide() const;
    bool _Capability(const char* key, bool value) const;

    CCString mPluginId;
    CCString mPluginName;
    CCString mPluginShortName;
    CCString mPluginVers;
    CCString mPluginServerApiVers;
    CCString mPluginSupportUrl;
    CXmlVector mMenuItemsFileList { CCString("MenuItemsFileList") };
    bool mAvailable = false;
    bool mEnabled = false;
    bool mRunning = false;
    bool mDebuggingAllowed = false;
    bool mIsInterface = false;
    bool mHostSidePropsValid = false;
    bool mConfigExists = false;
    bool mFirstLaunch = false;
    bool mInterfaceConnected = false;
    bool mProvidesDeviceFactory = false;
    bool mProvidesDevices = false;
    bool mProvidesEvents = false;
    bool mProvidesActions = false;
    CXmlVector mMenuItemsList { CCString("MenuItemsList") };
    CXmlDict mDevicesDict { CCString("DevicesDict") };
    CXmlDict mEventsDict { CCString("EventsDict") };
    CXmlDict mActionsDict { CCString("ActionsDict") };
};

class CInterfaceStatus
{
public:
    // Reads the "InterfaceStatus" dictionary ("LowLevelBadParameterError" for
    // anything else).
    explicit CInterfaceStatus(const CXmlContainer& statusDict);
    virtual ~CInterfaceStatus();

    // 0 the INSTEON/X10 power-line interface, 1 the X10 RF interface.
    std::int32_t GetInterfaceType() const { return mInterfaceType; }
    std::int16_t GetSubType() const { return mSubType; }
    const CCString& GetDisplayName() const { return mDisplayName; }
    const CCString& GetModelName() const { return mModelName; }
    const CCString& GetSerialPort() const { return mSerialPort; }
    bool IsAvailable() const { return mAvailable; }
    bool IsEnabled() const { return mEnabled; }
    bool GetConnStatus() const { return mConnStatus; }

private:
    std::int32_t mInterfaceType = -2;
    std::int16_t mSubType = -1;
    CCString mDisplayName;
    CCString mModelName;
    CCString mSerialPort;
    bool mAvailable = false;
    bool mEnabled = false;
    bool mConnStatus = false;
};

// ---- models ------------------------------------------------------------------------

// A change of a model, for the windows that show it.
using TModelChanged = std::function<void()>;

class OrvanePlugin
{
public:
    explicit OrvanePlugin(const CCString& pluginId);
    virtual ~OrvanePlugin();
    OrvanePlugin(const OrvanePlugin&) = delete;
    OrvanePlugin& operator=(const OrvanePlugin&) = delete;

    const CCString& pluginId() const { return mPluginId; }
    bool available() const { return mAvailable; }
    bool enabled() const { return mEnabled; }
    bool isDebuggingAllowed() const { return mDebuggingAllowed; }
    bool isRunning() const { return mRunning; }
    bool isInterface() const { return mIsInterface; }
    bool isInterfaceConnected() const { return mInterfaceConnected; }
    const CCString& pluginName() const { return mPluginName; }
    const CCString& pluginShortName() const { return mPluginShortName; }
    const CCString& pluginVersion() const { return mPluginVersion; }
    const CCString& apiVersion() const { return mApiVersion; }
    const CCString& supportURL() const { return mSupportURL; }
    bool providesDevices() const { return mProvidesDevices; }
    bool deviceFactoryExists() const { return mDeviceFactoryExists; }
    bool providesEvents() const { return mProvidesEvents; }
    bool providesActions() const { return mProvidesActions; }
    bool configUiExists() const { return mConfigUiExists; }
    const CXmlVector& menuItemsXmlList() const { return mMenuItems; }
    const CXmlDict& devicesXmlDict() const { return mDevices; }
    const CXmlDict& eventsXmlDict() const { return mEvents; }
    const CXmlDict& actionsXmlDict() const { return mActions; }
    // The short name when there is one, else the name.
    CCString displayName() const;
    // The plugin's own menu: the plugin's menu items, then its scripts.
    const CMenuModel& pluginMenu() const { return mMenu; }
    CMenuModel& pluginMenu() { return mMenu; }

    void setAvailable(bool value);
    void setEnabled(bool value);
    void setIsDebuggingAllowed(bool value);
    void setIsRunning(bool value);
    void setIsInterface(bool value);
    void setIsInterfaceConnected(bool value);
    void setPluginName(const CCString& value);
    void setPluginShortName(const CCString& value);
    void setPluginVersion(const CCString& value);
    void setApiVersion(const CCString& value);
    void setSupportURL(const CCString& value);
    void setProvidesDevices(bool value);
    void setDeviceFactoryExists(bool value);
    void setProvidesEvents(bool value);
    void setProvidesActions(bool value);
    void setConfigUiExists(bool value);
    // Rebuilds the menu's plugin items from the list ("Name" of each item).
    void setMenuItemsXmlList(const CXmlVector& value);
    void setDevicesXmlDict(const CXmlDict& value);
    void setEventsXmlDict(const CXmlDict& value);
    void setActionsXmlDict(const CXmlDict& value);
    void addScriptToMenu(const CCString& title, const CCString& alias);

    // Runs the plugin's configuration dialog (through the shell).
    void runConfigDialog();
    // Asks the server for the opposite enabled state ("UpdatePluginEnableStates");
    // the model follows the server's next report. Errors are logged.
    void toggleEnabledState();

    // Called after every change.
    void SetChangedCallback(TModelChanged callback) { mChanged = std::move(callback); }

private:
    void _Changed();

    const CCString mPluginId;
    bool mAvailable = false;
    bool mEnabled = false;
    bool mDebuggingAllowed = false;
    bool mRunning = false;
    bool mIsInterface = false;
    bool mInterfaceConnected = false;
    CCString mPluginName;
    CCString mPluginShortName;
    CCString mPluginVersion;
    CCString mApiVersion;
    CCString mSupportURL;
    bool mProvidesDevices = false;
    bool mDeviceFactoryExists = false;
    bool mProvidesEvents = false;
    bool mProvidesActions = false;
    bool mConfigUiExists = false;
    CXmlVector mMenuItems { CCString("MenuItemsList") };
    CXmlDict mDevices { CCString("DevicesDict") };
    CXmlDict mEvents { CCString("EventsDict") };
    CXmlDict mActions { CCString("ActionsDict") };
    CMenuModel mMenu;
    TModelChanged mChanged;
};

// The plugins, sorted case-insensitively by name.
class PluginList
{
public:
    PluginList();
    virtual ~PluginList();
    PluginList(const PluginList&) = delete;
    PluginList& operator=(const PluginList&) = delete;

    void resetList();
    // The model of the identifier, or null.
    std::shared_ptr<OrvanePlugin> pluginForId(const CCString& pluginId) const;
    // Inserts keeping the order; nothing for a model already listed.
    void addPlugin(const std::shared_ptr<OrvanePlugin>& plugin);
    void removePlugin(const std::shared_ptr<OrvanePlugin>& plugin);
    std::vector<std::shared_ptr<OrvanePlugin>> interfaces() const;
    std::shared_ptr<OrvanePlugin> insteonPlugin() const { return pluginForId(kPluginIdInsteonCommands); }
    // Running, enabled and interface flags; all false for an unknown identifier.
    void getPluginStatesForUi(
        const CCString& pluginId, bool& running, bool& enabled, bool& isInterface) const;
    const std::vector<std::shared_ptr<OrvanePlugin>>& plugins() const { return mPlugins; }

    void SetChangedCallback(TModelChanged callback) { mChanged = std::move(callback); }

private:
    void _Changed();

    std::vector<std::shared_ptr<OrvanePlugin>> mPlugins;
    TModelChanged mChanged;
};

class Interface
{
public:
    explicit Interface(std::int32_t type);
    virtual ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    std::int32_t interfaceType() const { return mType; }
    const CCString& displayName() const { return mDisplayName; }
    const CCString& modelName() const { return mModelName; }
    bool available() const { return mAvailable; }
    bool enabled() const { return mEnabled; }
    bool connectionState() const { return mConnectionState; }
    std::int32_t controllerType() const { return mControllerType; }
    const CCString& serialPortName() const { return mSerialPortName; }

    void setDisplayName(const CCString& value);
    void setModelName(const CCString& value);
    // The interface list follows this.
    void setAvailable(bool value);
    void setEnabled(bool value);
    void setConnectionState(bool value);
    void setControllerType(std::int32_t value);
    void setSerialPortName(const CCString& value);

private:
    friend class InterfaceList;

    const std::int32_t mType;
    CCString mDisplayName;
    CCString mModelName;
    bool mAvailable = false;
    bool mEnabled = false;
    bool mConnectionState = false;
    std::int32_t mControllerType = -1;
    CCString mSerialPortName;
    std::function<void(Interface&)> mAvailableChanged;
};

class InterfaceList
{
public:
    InterfaceList();
    virtual ~InterfaceList();
    InterfaceList(const InterfaceList&) = delete;
    InterfaceList& operator=(const InterfaceList&) = delete;

    // The model of the type, made on first use; null for -1 and -2.
    Interface* interfaceForType(std::int32_t type);
    // Those whose available flag is set, in the order they became available.
    const std::vector<Interface*>& availableBuiltInInterfaces() const { return mAvailable; }

private:
    void _AvailableChanged(Interface& model);

    std::vector<std::unique_ptr<Interface>> mAll;
    std::vector<Interface*> mAvailable;
};
