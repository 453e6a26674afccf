#pragma once

// The device action (class 1, "DeviceAction"): turn on, off, toggle, dim,
// colour, lock and the other commands of one light, appliance, keypad or lock
// device, and the whole-house commands sent to every device of a protocol or
// an X10 house code.

#include "model/actions/ActionBase.h"

#include <cstdint>

class CActionControlDevice : public CActionBase
{
public:
    // Device-action ids: the sub-action. 3, 11, 12 and 23 have no name.
    enum : std::uint32_t {
        kDevAction_AllOff = 0,
        kDevAction_AllLightsOn = 1,
        kDevAction_AllLightsOff = 2,
        kDevAction_TurnOn = 4,
        kDevAction_TurnOff = 5,
        kDevAction_Toggle = 6,
        kDevAction_SetBrightness = 7,
        kDevAction_BrightenBy = 8,
        kDevAction_DimBy = 9,
        kDevAction_SetColorLevels = 10,
        kDevAction_X10ExtendedCode = 13,
        kDevAction_X10HailRequest = 14,
        kDevAction_X10HailAcknowledge = 15,
        kDevAction_X10PresetDim = 16,
        kDevAction_X10XtendedXfer = 17,
        kDevAction_X10StatusOn = 18,
        kDevAction_X10StatusOff = 19,
        kDevAction_X10StatusRequest = 20,
        kDevAction_SetDefaultOnLevel = 21,
        kDevAction_SetDefaultRampRate = 22,
        kDevAction_KeypadButtonOn = 24,
        kDevAction_KeypadButtonOff = 25,
        kDevAction_KeypadSetLedBrightness = 26,
        kDevAction_KeypadSetButtonConfig = 27,
        kDevAction_Lock = 28,
        kDevAction_Unlock = 29,
        kDevAction_Open = 30,
        kDevAction_Close = 31,
    };

    // Targets of the whole-house sub-actions besides a single X10 house code
    // (below 256).
    static constexpr std::int32_t kHouseCode_AllX10 = 254;
    static constexpr std::int32_t kHouseCode_AllInsteonAndX10 = 1000;
    static constexpr std::int32_t kHouseCode_AllInsteon = 1001;

    // Class change: the common fields of the source, the own fields at their
    // defaults (no device, TurnOn), class id 1.
    explicit CActionControlDevice(const CActionBase& source);
    CActionControlDevice(const CActionControlDevice& other);
    ~CActionControlDevice() override;

    // The name of a device-action id, or the empty text for an id without one.
    static CCString DevActionName(std::uint32_t devAction);

    // ---- overrides -------------------------------------------------------------------
    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    // The value dictionary is the only copy-on-write value the action holds.
    void Unshare() override;
    // The base identifier, "." and the sub-action name ("Unknown", logged, for
    // an id without a name).
    CCString GetTypeID() const override;
    CCString Describe(bool detailed) const override;
    // Sets the sub-action of the first name that matches byte for byte; no
    // match is logged and changes nothing. The second name is not used.
    void SetSubTypeByName(const CCString& name, const CCString& secondName) override;
    CXmlDict GetProps() const override;
    void SetProps(const CXmlDict& props) override;
    std::uint64_t GetDeviceID() const override { return mDeviceID; }
    // A new device with prune set drops the value dictionary: one device's
    // values do not carry over to another.
    void SetDeviceID(std::uint64_t id, bool prune) override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    // ---- own fields ----------------------------------------------------------------
    std::uint32_t GetDeviceAction() const { return mDeviceAction; }
    void SetDeviceAction(std::uint32_t devAction) { mDeviceAction = devAction; }
    std::int64_t GetActionValue() const { return mActionValue; }
    void SetActionValue(std::int64_t value) { mActionValue = value; }
    bool GetDoesForceValue() const { return mDoesForceValue; }
    void SetDoesForceValue(bool force) { mDoesForceValue = force; }
    bool GetTriggerRemoteScene() const { return mTriggerRemoteScene; }
    void SetTriggerRemoteScene(bool trigger) { mTriggerRemoteScene = trigger; }
    std::int32_t GetHouseCode() const { return mHouseCode; }
    void SetHouseCode(std::int32_t houseCode) { mHouseCode = houseCode; }

    // The target of the whole-house sub-actions in words: "(all X10 devices)",
    // "(house code A)" and so on. An undefined selection from 256 up is logged
    // and gives the empty text; a house code outside the X10 codes throws.
    CCString AllDevicesSelectionText() const;

    // ---- keys ---------------------------------------------------------------------------
    static const CCString& kDeviceID();
    static const CCString& kDeviceAction();
    static const CCString& kDeviceActionValue();
    static const CCString& kDeviceActionValueDict();
    static const CCString& kDeviceActionDoesForceValue();
    static const CCString& kTriggerRemoteScene();
    static const CCString& kDeviceActionHouseCode();

private:
    CCString _DescribeBody(bool detailed) const;
    CCString _ColorLevelsText() const;

    std::uint64_t mDeviceID = 0;
    std::uint32_t mDeviceAction = kDevAction_TurnOn;
    std::int64_t mActionValue = 0;
    CXmlDict mValueDict;
    bool mDoesForceValue = true;
    bool mTriggerRemoteScene = false;
    std::int32_t mHouseCode = kHouseCode_AllInsteonAndX10;
};
