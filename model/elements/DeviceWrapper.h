#pragma once

// CDeviceWrapper: the item of the device list and of the device editor, a
// CListElemWrapper whose element is always a CDeviceBase or one of its
// classes. It also decides which class a device dictionary stands for,
// dictionaries written by older versions included, and names the classes.
//
// A device's class can change while it is edited or when the server sends it
// with another class: SetClass builds an object of the new class from the old
// one (the common fields, Properties and States carry over; the old class's
// own fields do not) and swaps it in. Pointers taken from GetDevice or a typed
// accessor before a SetClass that answered true must be fetched again.

#include "model/elements/DeviceBase.h"
#include "model/elements/ListElemWrapper.h"

#include <cstdint>
#include <memory>

class CDeviceRelay;
class CDeviceDimmer;
class CDeviceSensor;
class CDeviceMultiIO;
class CDeviceSprinkler;
class CDeviceThermostat;
class CDeviceSpeedControl;

class CDeviceWrapper : public CListElemWrapper
{
public:
    // A new device of class 0 with that protocol, name and description, then
    // switched to the class when it is not 0.
    explicit CDeviceWrapper(std::int32_t classCode = kDeviceClass_Device,
        std::int32_t protocol = kDeviceProtocol_X10, const CCString& name = CCString(),
        const CCString& description = CCString());
    // Wraps a device as it is (not null: "UnexpectedNullError").
    explicit CDeviceWrapper(const std::shared_ptr<CDeviceBase>& device, bool cloneOnCopy = true);
    CDeviceWrapper(const CDeviceWrapper& other) = default;
    CDeviceWrapper(CDeviceWrapper&& other) = default;
    CDeviceWrapper& operator=(const CDeviceWrapper& other) = default;
    ~CDeviceWrapper() override;

    // ---- the class ---------------------------------------------------------------------
    // The class code a device dictionary stands for: "Class" when present
    // (older energy meters stored as sensors become plain devices), otherwise
    // derived from the type flags and, for very old dictionaries, the category.
    static std::int32_t ClassFromXml(const CXmlDict& dict);
    // "Device", "RelayDevice", ... "SpeedControlDevice"; any other code logs an
    // error line and answers "Unknown".
    static CCString ClassName(std::int32_t classCode);
    std::int32_t GetClass() const { return GetDevice().GetClass(); }
    // False, and nothing changes, when the device already has the class;
    // otherwise the device is rebuilt as the class (codes 0, 7, 8 and unknown
    // codes as a plain CDeviceBase). Neither the class's type flags nor the
    // states are updated: the editor calls RefreshStates after a change.
    bool SetClass(std::int32_t classCode);

    // ---- the held device ---------------------------------------------------------------
    CDeviceBase& GetDevice() { return *static_cast<CDeviceBase*>(GetElem()); }
    const CDeviceBase& GetDevice() const { return *static_cast<const CDeviceBase*>(GetElem()); }

    // The device as a class; a device of another class: "ElementWrongTypeError"
    // with the class mismatch text. AsRelay accepts dimmers and speed controls.
    CDeviceRelay& AsRelay();
    const CDeviceRelay& AsRelay() const;
    CDeviceDimmer& AsDimmer();
    const CDeviceDimmer& AsDimmer() const;
    CDeviceSensor& AsSensor();
    const CDeviceSensor& AsSensor() const;
    CDeviceMultiIO& AsMultiIO();
    const CDeviceMultiIO& AsMultiIO() const;
    CDeviceSprinkler& AsSprinkler();
    const CDeviceSprinkler& AsSprinkler() const;
    CDeviceThermostat& AsThermostat();
    const CDeviceThermostat& AsThermostat() const;
    CDeviceSpeedControl& AsSpeedControl();
    const CDeviceSpeedControl& AsSpeedControl() const;

    // ---- CListElemWrapper ---------------------------------------------------------------
    // The device's dictionary in that form.
    CXmlDict WriteElemDict(int form) const override;
    // _SED.
    void SED(const CXmlDict& dict) override;
    virtual bool IsNativeStateKey(const CCString& key) const;
    virtual CXmlDict WriteElemDict(TDeviceDictForm form) const;
    // Chooses the class from the dictionary, switches to it, then loads: a
    // wrapper loaded with a dictionary of another class ends up holding an
    // object of the dictionary's class.
    virtual void _SED(const CXmlDict& dict);

    // ---- forwarded to the device ----------------------------------------------------------
    std::int32_t GetProtocol() const { return GetDevice().GetProtocol(); }
    std::int32_t GetProtocolKind() const { return GetDevice().GetProtocolKind(); }
    const CCString& GetPluginID() const { return GetDevice().GetPluginID(); }
    void SetPluginID(const CCString& id) { GetDevice().SetPluginID(id); }
    const CCString& GetTypeIdPlugin() const { return GetDevice().GetTypeIdPlugin(); }
    void SetTypeIdPlugin(const CCString& id) { GetDevice().SetTypeIdPlugin(id); }
    void SetPlaceholder() { GetDevice().SetPlaceholder(); }
    bool GetConfigured() const { return GetDevice().GetConfigured(); }
    void SetConfigured(bool configured) { GetDevice().SetConfigured(configured); }
    bool IsCommEnabled() const { return GetDevice().IsCommEnabled(); }
    void SetCommEnabled(bool enabled) { GetDevice().SetCommEnabled(enabled); }
    std::uint16_t GetX10Address() const { return GetDevice().GetX10Address(); }
    void SetX10Address(std::uint16_t packed) { GetDevice().SetX10Address(packed); }
    std::uint8_t GetX10HouseCode() const { return GetDevice().GetX10HouseCode(); }
    std::uint8_t GetX10UnitCode() const { return GetDevice().GetX10UnitCode(); }
    std::uint64_t GetInsteonAddress() const { return GetDevice().GetInsteonAddress(); }
    void SetInsteonAddress(std::uint64_t address) { GetDevice().SetInsteonAddress(address); }
    bool MatchesInsteonAddress(std::uint64_t address) const
    {
        return GetDevice().MatchesInsteonAddress(address);
    }
    bool HasVersionByte() const { return GetDevice().HasVersionByte(); }
    std::uint8_t GetVersionByte() const { return GetDevice().GetVersionByte(); }
    void SetVersionByte(std::uint8_t version) { GetDevice().SetVersionByte(version); }
    std::uint64_t GetTypeIdInsteon() const { return GetDevice().GetTypeIdInsteon(); }
    void SetTypeIdInsteon(std::uint64_t id) { GetDevice().SetTypeIdInsteon(id); }
    const CCString& GetTypeName() const { return GetDevice().GetTypeName(); }
    const CCString& GetTypeNameSub() const { return GetDevice().GetTypeNameSub(); }
    void SetTypeName(const CCString& name) { GetDevice().SetTypeName(name); }
    void UpdateClassTypeFlags() { GetDevice().UpdateClassTypeFlags(); }
    std::uint64_t GetTypeFlags2() const { return GetDevice().GetTypeFlags2(); }
    void SetTypeFlags2(std::uint64_t flags, bool reapply) { GetDevice().SetTypeFlags2(flags, reapply); }
    std::uint64_t GetTypeFlagsX10() const { return GetDevice().GetTypeFlagsX10(); }
    void SetTypeFlagsX10(std::uint64_t flags) { GetDevice().SetTypeFlagsX10(flags); }
    std::uint64_t GetTypeFlagsInsteon() const { return GetDevice().GetTypeFlagsInsteon(); }
    const CInsteonTypeInfo& GetInsteonTypeInfo() const { return GetDevice().GetInsteonTypeInfo(); }
    void SetInsteonTypeInfo(const CInsteonTypeInfo& info) { GetDevice().SetInsteonTypeInfo(info); }
    std::uint16_t GetNumControlGroups() const { return GetDevice().GetNumControlGroups(); }
    const CXmlDict& GetProperties() const { return GetDevice().GetProperties(); }
    void SetProperties(const CXmlDict& props) { GetDevice().SetProperties(props); }
    bool SupportsEnergyMeter() const { return GetDevice().SupportsEnergyMeter(); }
    std::uint16_t GetDelayedOffChangeType() const { return GetDevice().GetDelayedOffChangeType(); }
    void SetDelayedOffChangeType(std::uint16_t type) { GetDevice().SetDelayedOffChangeType(type); }
    std::uint32_t GetDelayedOffChangeInterval() const { return GetDevice().GetDelayedOffChangeInterval(); }
    void SetDelayedOffChangeInterval(std::uint32_t interval)
    {
        GetDevice().SetDelayedOffChangeInterval(interval);
    }
    bool HasStates() const { return GetDevice().HasStates(); }
    bool HasStateValues() const { return GetDevice().HasStateValues(); }
    void GetStateOnOffLabels(const CCString& key, CCString& onLabel, CCString& offLabel) const
    {
        GetDevice().GetStateOnOffLabels(key, onLabel, offLabel);
    }
    CCString GetStateValue(const CCString& key, bool log) const
    {
        return GetDevice().GetStateValue(key, log);
    }
    void RefreshStates() { GetDevice().RefreshStates(); }
    bool ApplyPluginProps(const CXmlDict& props) { return GetDevice().ApplyPluginProps(props); }
    CXmlVector BuildStateList() const { return GetDevice().BuildStateList(); }
    void ClearStatesStructChanged() { GetDevice().ClearStatesStructChanged(); }

private:
    // Only devices go into this wrapper: SetClass replaces them.
    using CListElemWrapper::SetElem;

    static const CCString* _ClassNameMap();
};
