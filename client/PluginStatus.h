#pragma once

// The server's reports on plugins and built-in interfaces: CPlugin reads one
// "Plugin" dictionary, CInterfaceStatus one "InterfaceStatus" dictionary. They
// are short-lived values: a status handler builds one per report, hands it to
// the plugin models (plugins/, through IPluginStatusSink) and drops it. Each
// record is filled exactly once. Main thread only.
//
// Also the identifiers of the built-in plugins and the key names of the
// plugin request protocol.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <exception>
#include <optional>

// ---- built-in plugins (compared byte for byte) ------------------------------------------
inline constexpr char kPluginIdPrefix[] = "com.halvernsystems.orvaneplugin.";
inline constexpr char kPluginIdInsteonCommands[] = "com.halvernsystems.orvaneplugin.InsteonCommands";
inline constexpr char kPluginIdDeviceCollection[] = "com.halvernsystems.orvaneplugin.devicecollection";
inline constexpr char kPluginIdActionCollection[] = "com.halvernsystems.orvaneplugin.ActionCollection";
inline constexpr char kPluginIdZwave[] = "com.halvernsystems.orvaneplugin.zwave";
inline constexpr char kPluginIdZigbee[] = "com.halvernsystems.orvaneplugin.zigbee";
inline constexpr char kPluginIdUpb[] = "com.halvernsystems.orvaneplugin.upb";

// ---- plugin request protocol ------------------------------------------------------------
inline constexpr char kPluginCallPluginFunc[] = "CallPluginFunc";
inline constexpr char kPluginFuncName[] = "FuncName";
inline constexpr char kPluginArg1[] = "Arg1";
inline constexpr char kPluginArg2[] = "Arg2";
inline constexpr char kPluginCalcDeviceFunc[] = "CalcDeviceFunc";
inline constexpr char kPluginUiFuncName[] = "UiFuncName";
inline constexpr char kPluginUiFilterArg[] = "UiFilterArg";
inline constexpr char kPluginUiPrefsKey[] = "UiPrefsKey";
inline constexpr char kPluginUiElemTypeId[] = "UiElemTypeId";
inline constexpr char kPluginUiElemId[] = "UiElemId";
inline constexpr char kPluginUiElemIdList[] = "UiElemIdList";
inline constexpr char kPluginUiElemRootId[] = "UiElemRootId";
inline constexpr char kPluginUiElemGroupId[] = "UiElemGroupId";
inline constexpr char kPluginUiDefaultFolderId[] = "UiDefaultFolderId";
inline constexpr char kPluginUiUserCancelled[] = "UiUserCancelled";
inline constexpr char kPluginUiIsFactoryMode[] = "UiIsFactoryMode";
inline constexpr char kPluginUiErrorMsgDict[] = "UiErrorMsgDict";
inline constexpr char kPluginUiValuesDict[] = "UiValuesDict";
inline constexpr char kPluginUiValidationResult[] = "UiValidationResult";
inline constexpr char kPluginDebugMode[] = "DebugMode";
inline constexpr char kPluginForceReload[] = "ForceReload";
inline constexpr char kPluginRootPrefsKey[] = "_root_";

// ---- records ----------------------------------------------------------------------------

class CPluginStatusPrefs;

class CPlugin
{
public:
    // Reads the "Plugin" dictionary ("LowLevelBadParameterError" for anything
    // else, or when one of the four file lists is missing).
    explicit CPlugin(const CXmlContainer& pluginDict);
    virtual ~CPlugin();
    CPlugin(const CPlugin&) = default;
    CPlugin& operator=(const CPlugin&) = default;

    // Nothing of the record stays shared with another container afterwards.
    virtual void Unshare();
    // The "Plugin" dictionary; the derived interface flag is not written.
    virtual CXmlDict GetXmlDict() const;
    // Fills the record; "SingletonError" once its identifier is set.
    virtual void SED(const CXmlDict& dict);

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

    // The record's value once valid, else the one kept in the server
    // preference "PluginInfo". Without prefs each call reads the preference;
    // with them a status pass reads it once for all its records.
    bool ProvidesDeviceFactory(CPluginStatusPrefs* prefs = nullptr) const;
    bool ProvidesDevices(CPluginStatusPrefs* prefs = nullptr) const;
    bool ProvidesEvents(CPluginStatusPrefs* prefs = nullptr) const;
    bool ProvidesActions(CPluginStatusPrefs* prefs = nullptr) const;

private:
    void _CalcFlagsFromId();
    CXmlDict _GetPluginInfoPrefs(CPluginStatusPrefs* prefs) const;
    void _CheckHostSide() const;
    bool _Capability(const char* key, bool value, CPluginStatusPrefs* prefs) const;

    CCString mPluginId;
    CCString mPluginName;
    CCString mPluginShortName;
    CCString mPluginVers;
    CCString mPluginServerApiVers;
    CCString mPluginDescHtml;
    CCString mPluginSupportUrl;
    CXmlVector mAttachmentsFileList { CCString("AttachmentsFileList") };
    CXmlVector mBackgroundItemsFileList { CCString("BackgroundItemsFileList") };
    CXmlVector mLaunchItemsFileList { CCString("LaunchItemsFileList") };
    CXmlVector mMenuItemsFileList { CCString("MenuItemsFileList") };
    bool mAvailable = false;
    bool mEnabled = false;
    bool mRunning = false;
    bool mIsLocal = true;
    bool mDebuggingAllowed = false;
    std::int64_t mProcessId = -1;
    std::int64_t mLastCrashTime = 0;
    std::int64_t mAutoRestartDelay = 0;
    bool mIsInterface = false;
    bool mHostSidePropsValid = false;
    std::uint16_t mPluginFlavor = 0;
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

    // All eight keys, the two numbers as 16-bit integers.
    virtual CXmlDict GetXmlDict() const;
    // Fills the record; "SingletonError" once its type is set.
    virtual void SED(const CXmlDict& dict);

    // 0 the INSTEON/X10 power-line interface, 1 the X10 RF interface; -1 and
    // -2 name none.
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

// The server preferences one plugin status pass needs, each read at most
// once per pass: a list of twenty plugins costs two "GetPref" requests, not
// one blocking request per plugin and capability.
class CPluginStatusPrefs
{
public:
    // "PluginInfo" (plugin id to capability dictionary). A failed read is
    // remembered and thrown again for the rest of the pass.
    const CXmlDict& PluginInfo();
    // "EnableDebuggingUI"; false when the read fails (logged once).
    bool EnableDebuggingUI();

private:
    std::optional<CXmlDict> mPluginInfo;
    std::exception_ptr mPluginInfoFailure;
    std::optional<bool> mEnableDebuggingUI;
};
