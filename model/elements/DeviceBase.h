#pragma once

// CDeviceBase: the client's model of one device of the server's database (an
// INSTEON, X10 or plugin-defined device): the list element with the tag
// "Device" and the base of every device class. Devices of class 0, 7 and 8 are
// plain CDeviceBase objects. A device is held by a CDeviceWrapper, which
// replaces the object when the device's class changes.
//
// The client never changes a device on its own authority: it reads devices
// from the server, edits private copies, writes them back inside add and
// replace requests, and sends commands the server carries out (the static
// senders below, all through CAppCore::SendCommand).
//
// The states part (the "States" dictionary, state lists, display state, state
// image) is defined in DeviceStates.cpp.
//
// Device classes override the virtual operations below. A class that overrides
// WriteElemDict(TDeviceDictForm) must also say `using CDeviceBase::WriteElemDict;`
// so that the element form WriteElemDict(int) stays visible.

#include "foundation/TimeMgr.h"
#include "model/elements/ListElem.h"
#include "model/elements/SparseText.h"

#include <cstdint>

// ---- class and protocol codes ---------------------------------------------------------

enum TDeviceClass : std::int32_t {
    kDeviceClass_Device = 0,
    kDeviceClass_Relay = 1,
    kDeviceClass_Dimmer = 2,
    kDeviceClass_Sensor = 3,
    kDeviceClass_MultiIO = 4,
    kDeviceClass_Sprinkler = 5,
    kDeviceClass_Thermostat = 6,
    kDeviceClass_IR = 7,
    kDeviceClass_Video = 8,
    kDeviceClass_SpeedControl = 9,
};

enum TDeviceProtocol : std::int32_t {
    kDeviceProtocol_X10 = 0,
    kDeviceProtocol_Insteon = 1,
    kDeviceProtocol_Plugin = 999,
};

// What GetProtocolKind answers beside 0 (X10) and 1 (INSTEON).
enum TDeviceProtocolKind : std::int32_t {
    kDeviceProtocolKind_Unknown = -1,
    kDeviceProtocolKind_ZWave = 500,
    kDeviceProtocolKind_ZigBee = 501,
    kDeviceProtocolKind_Upb = 502,
    kDeviceProtocolKind_Plugin = 999, // any other plugin
};

// The two forms of the device dictionary (slot 36); the same numbers as the
// element dictionary forms.
enum TDeviceDictForm : int {
    kDeviceDictForm_Stream = 0,
    kDeviceDictForm_Server = 1, // also writes "ErrorState"
};

constexpr std::uint64_t kInsteonAddressNotSet = 0xFFFFFFFF;
constexpr std::int32_t kDeviceObjVers = 34;

// ---- flag bits -------------------------------------------------------------------------

// TypeFlags2: capability and class bits.
enum : std::uint64_t {
    kTypeFlags2_Switchable = 0x1,
    kTypeFlags2_Dimmable = 0x2,
    kTypeFlags2_SupportsStatusRequest = 0x10,
    kTypeFlags2_Sensor = 0x40,
    kTypeFlags2_Sprinkler = 0x1000,
    kTypeFlags2_Sprinkler2 = 0x2000,
    kTypeFlags2_MultiIO = 0x4000,
    kTypeFlags2_Thermostat = 0x8000,
    kTypeFlags2_IR = 0x10000,
    kTypeFlags2_Video = 0x20000,
};

// TypeFlagsInsteon: engine and ramp-rate table bits.
enum : std::uint64_t {
    kTypeFlagsInsteon_I2CS = 0x4000,
    kTypeFlagsInsteon_I2 = 0x8000,
    kTypeFlagsInsteon_AltRampRates = 0x20000,
};

// ---- state image types -------------------------------------------------------------------

enum : std::uint32_t {
    kStateImage_Automatic = 0, // raw type: resolve from the device
    kStateImage_Unresolved = 1, // resolved type: not yet resolved (0 too)
    kStateImage_Generic = 2,
    kStateImage_Custom = 4, // raw type: the image at StateImageCustomPath
    kStateImage_Off = 100,
    kStateImage_On = 101,
    kStateImage_Unlocked = 110,
    kStateImage_Locked = 111,
    kStateImage_Closed = 120,
    kStateImage_Open = 121,
    kStateImage_Inactive = 600,
    kStateImage_Active = 601,
    kStateImage_Tripped = 602,
    kStateImage_EnergyMeter = 700,
    kStateImage_Delay = 11001,
    kStateImage_Stopped = 11100,
    kStateImage_Paused = 11101,
    kStateImage_Playing = 11102,
};

// ---- state-list rows -------------------------------------------------------------------------

enum : std::uint16_t {
    kStateRow_Separator = 0,
    kStateRow_BoolTrueFalse = 50,
    kStateRow_BoolOnOff = 51,
    kStateRow_BoolYesNo = 52,
    kStateRow_BoolOneZero = 53,
    kStateRow_BoolCustom = 54, // own on and off labels
    kStateRow_Number = 100,
    kStateRow_String = 150,
    kStateRow_StringGroup = 200, // all values of a group
    kStateRow_Mode = 250, // integer-coded mode
};

// Appends one "Item" row to a state list; "OnLabel" and "OffLabel" are written
// only when both are non-empty.
void AddStateListRow(CXmlVector& list, std::uint16_t type, const CCString& key, const CCString& stateLabel,
    const CCString& triggerLabel, const CCString& onLabel = CCString(), const CCString& offLabel = CCString(),
    bool disabled = false);
// The shared separator row: "Type" 0, "Key" empty, both labels "_Separator".
const CXmlDict& GetStateListSeparatorRow();

// ---- the common frame of every device command ------------------------------------------
// The payload starts with CElemID::ToXmlDict(); then the two flags, each only
// when set; then the command's own keys; then "Delay" and "Duration", each
// only when not 0; then SendDeviceCommand (10 s, the caller's wait flag).
void AddSuppressFlags(CXmlDict& dict, bool suppressLogging, bool suppressSending);
void AddDelayDurationKeys(CXmlDict& dict, std::uint64_t delay, std::uint64_t duration);
void SendDeviceCommand(const CCString& command, const CXmlDict& payload, bool wait);

// ---- key and identifier texts ------------------------------------------------------------

// Properties keys.
inline constexpr char kDevProp_SupportsBatteryLevel[] = "SupportsBatteryLevel";
inline constexpr char kDevProp_SupportsEnergyMeter[] = "SupportsEnergyMeter";
inline constexpr char kDevProp_SupportsEnergyMeterCurPower[] = "SupportsEnergyMeterCurPower";
inline constexpr char kDevProp_SupportsEnergyMeterReset[] = "SupportsEnergyMeterReset";
inline constexpr char kDevProp_SupportsStatusRequest[] = "SupportsStatusRequest";
inline constexpr char kDevProp_AccumEnergyBaseTime[] = "AccumEnergyBaseTime";
inline constexpr char kDevProp_DelayedOffChangeType[] = "DelayedOffChangeType";
inline constexpr char kDevProp_DelayedOffChangeInterval[] = "DelayedOffChangeInterval";
inline constexpr char kDevProp_DefaultOnBrightValue[] = "DefaultOnBrightValue";
inline constexpr char kDevProp_DefaultRampRateIndex[] = "DefaultRampRateIndex";
inline constexpr char kDevProp_PollStatusEnabled[] = "PollStatusEnabled";
inline constexpr char kDevProp_PollStatusInterval[] = "PollStatusInterval";
inline constexpr char kDevProp_ShowMotionSensorUI[] = "ShowMotionSensorUI";

// State keys.
inline constexpr char kDevState_OnOff[] = "onOffState";
inline constexpr char kDevState_BatteryLevel[] = "batteryLevel";
inline constexpr char kDevState_CurEnergyLevel[] = "curEnergyLevel";
inline constexpr char kDevState_AccumEnergyTotal[] = "accumEnergyTotal";
inline constexpr char kDevState_AccumEnergyTimeDelta[] = "accumEnergyTimeDelta";
inline constexpr char kDevState_LastChangedVia[] = "lastChangedVia";
// A state's display text lives under its key followed by this.
inline constexpr char kDevStateUiSuffix[] = ".ui";

// Built-in plugins.
inline constexpr char kBuiltInPluginPrefix[] = "com.halvernsystems.orvaneplugin.";
inline constexpr char kPluginId_InsteonCommands[] = "com.halvernsystems.orvaneplugin.InsteonCommands";
inline constexpr char kPluginId_DeviceCollection[] = "com.halvernsystems.orvaneplugin.devicecollection";
inline constexpr char kPluginId_ZWave[] = "com.halvernsystems.orvaneplugin.zwave";
inline constexpr char kPluginId_ZigBee[] = "com.halvernsystems.orvaneplugin.zigbee";
inline constexpr char kPluginId_Upb[] = "com.halvernsystems.orvaneplugin.upb";

// The INSTEON type record, read and replaced as a whole.
struct CInsteonTypeInfo
{
    std::uint64_t flags = 0; // "TypeFlagsInsteon"
    std::uint32_t linksDbFormat = 0; // "TypeLinksDbFormat" (written as 16 bits)
    std::uint16_t numControlGroups = 0; // "TypeNumControlGroups"
    std::uint16_t numRespondGroups = 0; // "TypeNumRespondGroups"

    friend bool operator==(const CInsteonTypeInfo& a, const CInsteonTypeInfo& b)
    {
        return a.flags == b.flags && a.linksDbFormat == b.linksDbFormat
            && a.numControlGroups == b.numControlGroups && a.numRespondGroups == b.numRespondGroups;
    }
};

class CDeviceBase : public CListElem
{
public:
    CDeviceBase(std::int32_t classCode, std::int32_t protocol, const CCString& name = CCString(),
        const CCString& description = CCString());
    CDeviceBase(const CDeviceBase& other);
    ~CDeviceBase() override;

    // ---- CListElem ---------------------------------------------------------------
    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Also forgets both addresses, and empties a sample device's description.
    void ClearID() override;
    // Makes "MetaProps", "Properties" and "States" private.
    void Unshare() override;
    // False for a device without states, else the stored flag.
    bool GetDisplayInRemoteUI() const override;
    // WriteElemDict(TDeviceDictForm) with the same form.
    CXmlDict WriteElemDict(int form) const final;
    // _SED.
    void SED(const CXmlDict& dict) final;

    // ---- device operations (overridden by the classes) ------------------------------
    // Sets the TypeFlags2 bits the class implies; the base has none.
    virtual void UpdateClassTypeFlags();
    virtual bool SupportsEnergyMeter() const;
    virtual bool HasStates() const;
    virtual bool IsNativeStateKey(const CCString& key) const;
    virtual bool HasNativeUiStateValue(const CCString& key) const;
    virtual CCString _CalcRawStateValueStr(const CCString& key) const;
    virtual CCString _CalcUiStateValueStr(const CCString& key) const;
    virtual void GetStateOnOffLabels(const CCString& key, CCString& onLabel, CCString& offLabel) const;
    virtual CCString GetStateValueStr(const CCString& key) const;
    // A new state list: a vector named "Data" of "Item" rows. For a plugin
    // device this asks the plugin ("CalcDeviceFunc"), whose failure throws.
    virtual CXmlVector BuildStateList() const;
    virtual CCString GetDisplayStateId() const;
    virtual std::uint32_t ResolveStateImageType() const;
    // The capabilities a plugin reported; answers whether Properties changed.
    virtual bool ApplyPluginProps(const CXmlDict& props);
    // The device dictionary.
    virtual CXmlDict WriteElemDict(TDeviceDictForm form) const;
    // Loads the device fields. A dictionary of another class:
    // "LowLevelBadParameterError" and nothing is loaded.
    virtual void _SED(const CXmlDict& dict);

    // ---- plain fields ----------------------------------------------------------------
    std::int32_t GetClass() const { return mClass; }
    void _SetClass(std::int32_t classCode) { mClass = classCode; }
    std::int32_t GetProtocol() const { return mProtocol; }
    const CCString& GetPluginID() const { return mPluginID; }
    const CCString& GetPluginUiName() const { return mPluginUiName; }
    const CCString& GetTypeIdPlugin() const { return mTypeIdPlugin; }
    std::uint64_t GetGroupID() const { return mGroupID; }
    void SetGroupID(std::uint64_t id) { mGroupID = id; }
    bool GetPlaceholder() const { return mPlaceholder; }
    bool GetConfigured() const { return mConfigured; }
    const CCString& GetErrorState() const { return mErrorState; }
    std::uint16_t GetX10Address() const { return mX10Address; }
    void SetX10Address(std::uint16_t packed) { mX10Address = packed; }
    std::uint64_t GetInsteonAddress() const { return mInsteonAddress; }
    void SetInsteonAddress(std::uint64_t address) { mInsteonAddress = address; }
    std::uint16_t GetTargetIndex() const { return mTargetIndex; }
    void SetTargetIndex(std::uint16_t index) { mTargetIndex = index; }
    std::uint8_t GetVersionByte() const { return mVersionByte; }
    void SetVersionByte(std::uint8_t version) { mVersionByte = version; }
    std::uint64_t GetLastChanged() const { return mLastChanged; }
    std::uint64_t GetLastStateChanged() const { return mLastStateChanged; }
    std::uint64_t GetLastPropChanged() const { return mLastPropChanged; }
    bool GetInterfaceIsRunning() const { return mInterfaceIsRunning; }
    const CCString& GetInterfaceStatus() const { return mInterfaceStatus; }
    std::uint64_t GetTypeIdInsteon() const { return mTypeIdInsteon; }
    void SetTypeIdInsteon(std::uint64_t id) { mTypeIdInsteon = id; }
    const CCString& GetTypeName() const { return mTypeName; }
    void SetTypeName(const CCString& name) { mTypeName = name; }
    const CCString& GetTypeNameSub() const { return mTypeNameSub; }
    void SetTypeNameSub(const CCString& name) { mTypeNameSub = name; }
    std::uint64_t GetTypeFlags2() const { return mTypeFlags2; }
    std::uint64_t GetTypeFlagsX10() const { return mTypeFlagsX10; }
    void SetTypeFlagsX10(std::uint64_t flags) { mTypeFlagsX10 = flags; }
    std::uint64_t GetTypeFlagsInsteon() const { return mInsteonTypeInfo.flags; }
    void SetTypeFlagsInsteon(std::uint64_t flags) { mInsteonTypeInfo.flags = flags; }
    const CInsteonTypeInfo& GetInsteonTypeInfo() const { return mInsteonTypeInfo; }
    void SetInsteonTypeInfo(const CInsteonTypeInfo& info) { mInsteonTypeInfo = info; }
    const CXmlDict& GetProperties() const { return mProperties; }
    const CXmlDict& GetStates() const { return mStates; }
    bool GetStatesStructChanged() const { return mStatesStructChanged; }
    void MarkStatesStructChanged() { mStatesStructChanged = true; }
    void ClearStatesStructChanged() { mStatesStructChanged = false; }
    std::uint32_t GetStateImageTypeRaw() const { return mStateImageTypeRaw; }
    const CCString& GetStateImageCustomPath() const { return mStateImageCustomPath; }

    // ---- fields with a rule ------------------------------------------------------------
    // 0, 1, 500 to 502 for the built-in Z-Wave, ZigBee and UPB plugins, 999
    // for other plugins, -1 for an unknown protocol (not cached).
    std::int32_t GetProtocolKind() const;
    // A new plugin also clears PluginUiName, TypeName and TypeNameSub and marks
    // the state structure changed; the same ID changes nothing.
    void SetPluginID(const CCString& id);
    // A new type clears TypeName and TypeNameSub and marks the state structure changed.
    void SetTypeIdPlugin(const CCString& id);
    void SetPluginUiName(const CCString& name) { mPluginUiName = name; }
    // Placeholder and not configured.
    void SetPlaceholder();
    // Configuring also ends being a placeholder.
    void SetConfigured(bool configured);
    bool IsCommEnabled() const { return mEnableRX || mEnableTX; }
    void SetCommEnabled(bool enabled) { mEnableRX = mEnableTX = enabled; }
    bool GetEnableRX() const { return mEnableRX; }
    bool GetEnableTX() const { return mEnableTX; }
    // "LowLevelBadParameterError" "house/device code uninitialized" without an address.
    std::uint8_t GetX10HouseCode() const;
    std::uint8_t GetX10UnitCode() const;
    bool HasVersionByte() const { return mVersionByte != 0; }
    // An INSTEON device whose address is set and equals a.
    bool MatchesInsteonAddress(std::uint64_t address) const;
    // TypeNumControlGroups for INSTEON, else 0.
    std::uint16_t GetNumControlGroups() const;
    // With reapply, UpdateClassTypeFlags afterwards.
    void SetTypeFlags2(std::uint64_t flags, bool reapply);
    // A copy of dict named "Properties".
    void SetProperties(const CXmlDict& props);
    std::uint16_t GetDelayedOffChangeType() const;
    void SetDelayedOffChangeType(std::uint16_t type);
    std::uint32_t GetDelayedOffChangeInterval() const;
    void SetDelayedOffChangeInterval(std::uint32_t interval);
    // LastChanged in calendar form, through the application core's time manager.
    CTimeMgr::DateTimeRec GetLastChangedDate() const;
    // "A1", "1A.2B.3C" or a plugin's address text; "undefined" for an X10 or
    // INSTEON address that is not set; empty otherwise.
    CCString GetAddressStr() const;
    // "1A (i2CS engine)" and the like, "undefined" without a version; a
    // plugin's "version" meta property; empty otherwise.
    CCString GetFirmwareVersionStr() const;
    // device "Name" class type RelayDevice is not compatible with request for type DimmerDevice
    CCString _ClassMismatchText(std::int32_t requestedClass) const;

    // ---- states ----------------------------------------------------------------------------
    // "unknown" for an empty key; the value text of the state; empty for a
    // missing state, with an error line when log is set.
    CCString GetStateValue(const CCString& key, bool log) const;
    // The key + ".ui" text when there is one, else GetStateValue.
    CCString GetStateUiValue(const CCString& key, bool log) const;
    bool HasStateValues() const { return !mStates.IsEmpty(); }
    bool SupportsBatteryLevel() const;
    std::int16_t GetBatteryLevel() const;
    CCString GetBatteryLevelStr() const;
    bool HasEnergyMeterProp() const;
    bool SupportsEnergyMeterCurPower() const;
    CCString GetCurEnergyLevelStr() const;
    CCString GetAccumEnergyTotalStr() const;
    std::uint64_t GetAccumEnergyBaseTime() const;
    // Rebuilds the state list, merges "States" with it and refreshes the
    // display state (asking the plugin for plugin devices).
    void RefreshStates();
    // The resolved state image type, resolving it first when needed.
    std::uint32_t GetStateImageType() const;
    void ResetStateImageType();
    void SetStateImageTypeRaw(std::uint32_t type);
    void SetStateImageCustomPath(const CCString& path) { mStateImageCustomPath = path; }

    // ---- senders of the device commands (10 s) -----------------------------------------
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    static void SendSetDescription(const CElemID& ref, const CCString& text, bool wait);
    static void SendSetEnableDisplay(const CElemID& ref, bool enable, bool wait);
    static void SendStatusRequest(const CElemID& ref, bool wait, bool suppressLogging);
    static void SendEnergyUpdateRequest(
        const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendEnergyResetTotals(
        const CElemID& ref, bool wait, bool suppressLogging, bool suppressSending);
    static void SendEnableDeviceComm(
        const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait);

protected:
    CDeviceBase& operator=(const CDeviceBase& other) = default;

    // Assigns every CListElem and device field of the other device.
    void _CopyDeviceFields(const CDeviceBase& other);

    // The plugin's rows, then the base's native rows; classes call them after
    // their own rows.
    void _AddPluginStateRows(CXmlVector& list) const;
    void _AddNativeStateRows(CXmlVector& list) const;
    // Rebuilds "States" for the list.
    void _SyncStatesToStateList(const CXmlVector& list);
    // The state the plugin wants displayed, empty when it names none.
    CCString _FetchPluginDisplayStateId() const;
    // Copies props[key] into Properties when it differs; sets changed then.
    bool _MergePropIfChanged(const CXmlDict& props, const CCString& key, bool& changed);
    // Properties for the classes that write their own keys into it.
    CXmlDict& _GetMutableProperties() { return mProperties; }
    CXmlDict& _GetMutableStates() { return mStates; }
    void _SetDisplayStateId(const CCString& key) { mDisplayStateId = key; }
    const CCString& _GetStoredDisplayStateId() const { return mDisplayStateId; }

private:
    // Sends "CalcDeviceFunc" to the device's plugin; the reply's "Data".
    CXmlContainer _CallPluginDeviceFunc(const char* funcName) const;

    std::int32_t mClass;
    std::int32_t mProtocol;
    mutable std::int32_t mProtocolKind = kDeviceProtocolKind_Unknown;
    std::uint64_t mGroupID = 0;
    CSparseText mPluginID;
    CSparseText mPluginUiName;
    CSparseText mTypeIdPlugin;
    bool mPlaceholder = false;
    bool mConfigured = true;
    bool mEnableRX = true;
    bool mEnableTX = true;
    CSparseText mErrorState;
    std::uint16_t mX10Address = 0xFFFF;
    std::uint64_t mInsteonAddress = kInsteonAddressNotSet;
    std::uint16_t mTargetIndex = 0;
    std::uint8_t mVersionByte = 0;
    std::uint64_t mLastChanged = 0;
    std::uint64_t mLastStateChanged = 0;
    std::uint64_t mLastPropChanged = 0;
    bool mInterfaceIsRunning = true;
    CSparseText mInterfaceStatus;
    std::uint64_t mTypeIdInsteon = 0;
    CCString mTypeName;
    CSparseText mTypeNameSub;
    std::uint64_t mTypeFlags2 = 0;
    std::uint64_t mTypeFlagsX10 = 0;
    CInsteonTypeInfo mInsteonTypeInfo;
    CXmlDict mProperties;
    CXmlDict mStates;
    bool mStatesStructChanged = false;
    CCString mDisplayStateId;
    std::uint32_t mStateImageTypeRaw = kStateImage_Automatic;
    mutable std::uint32_t mStateImageTypeResolved = kStateImage_Unresolved;
    CSparseText mStateImageCustomPath;
};
