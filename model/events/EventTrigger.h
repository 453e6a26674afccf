#pragma once

// CEventTrigger: an event the server fires when something happens, and the
// base of the trigger kinds (device state, variable, INSTEON and X10 commands,
// e-mail, interface, power, server start and stop, plugin events). Each kind
// adds a few fields with their XML keys, reads the older stored forms and
// describes itself: a short label for the lists and a sentence for the
// editors. CEventWrapper builds the kinds by class id through their
// class-change constructors.
//
// Descriptions never throw: a failure (no database client, a device missing
// from the cache, an undefined X10 code) logs "error calculating trigger
// description" and answers "error calculating".

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/events/EventBase.h"
#include "model/events/EventWrapper.h"

#include <cstdint>
#include <memory>

class CEventTrigger : public CEventBase
{
public:
    // A plain trigger (class 500, tag "Trigger").
    explicit CEventTrigger(const CCString& name = CCString(), const CCString& description = CCString());
    // The class change: every common field of the source, tag "Trigger",
    // class 500.
    explicit CEventTrigger(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    // Also forgets a sample trigger's marker description ("- sample trigger -",
    // in any letter case, anywhere in the text).
    void ClearID() override;

    // The short label of the kind, or with detailed the sentence.
    void Describe(CCString& out, bool detailed) const;
    CCString Describe(bool detailed) const;

    // ---- senders (10 s) ---------------------------------------------------------------
    // "TriggerSetName" with "NewName".
    static void SendSetName(const CElemID& ref, const CCString& newName, bool wait);
    // "TriggerSetDesc" with "Description".
    static void SendSetDescription(const CElemID& ref, const CCString& text, bool wait);
    // "EnableOrvaneTrigger"/"DisableOrvaneTrigger"; "Delay" and "Duration" only when not 0.
    static void SendEnableDisable(
        const CElemID& ref, bool enable, std::uint64_t delay, std::uint64_t duration, bool wait);
    // "EnableUploadTrigger"/"DisableUploadTrigger".
    static void SendEnableDisableUpload(const CElemID& ref, bool enable, bool wait);
    // "EnableStealthTrigger"/"DisableStealthTrigger".
    static void SendEnableDisableStealth(const CElemID& ref, bool enable, bool wait);

    // ---- keys -------------------------------------------------------------------------
    // "Trigger": the tag, the list word and the command prefix.
    static const CCString& kTrigger();
    // "TriggerFolder": the list word of the trigger folder list.
    static const CCString& kTriggerFolder();
    // "DeviceSource" of the INSTEON and X10 kinds.
    static const CCString& kDeviceSource();

    // Device sources of the INSTEON and X10 kinds.
    enum : int {
        kSource_None = 0, // an A/V remote button (X10 only)
        kSource_Device = 1,
        kSource_AnyDevice = 2,
        kSource_X10Address = 3, // X10 only
    };

protected:
    // For the kinds: a new trigger of that class.
    CEventTrigger(int classId, const CCString& name, const CCString& description);
    // For the kinds' class change.
    CEventTrigger(const CEventBase& source, int classId);

    // The text of the kind; may throw (Describe catches).
    virtual CCString _Describe(bool detailed) const;

    // The cached element's name; an ID the cache lacks gives the empty text.
    static CCString _LookupName(int elemType, std::uint64_t id);
    static CCString _Quoted(const CCString& text);
    // The quoted device name, or "-no device selected-" for ID 0.
    static CCString _DevicePart(std::uint64_t deviceID);
};

class CEventDevStateChange : public CEventTrigger
{
public:
    enum : int {
        kChange_BecomesOn = 110,
        kChange_BecomesOff = 111,
        kChange_Equal = 112,
        kChange_NotEqual = 113,
        kChange_Greater = 114,
        kChange_Less = 115,
        kChange_Changes = 116,
    };

    explicit CEventDevStateChange(
        const CCString& name = CCString(), const CCString& description = CCString());
    explicit CEventDevStateChange(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    std::uint64_t GetDeviceID() const { return mDeviceID; }
    void SetDeviceID(std::uint64_t id) { mDeviceID = id; }
    int GetStateChange() const { return mStateChange; }
    void SetStateChange(int change) { mStateChange = change; }
    const CCString& GetStateSelector() const { return mStateSelector; }
    void SetStateSelector(const CCString& key) { mStateSelector = key; }
    const CCString& GetStateValue() const { return mStateValue; }
    void SetStateValue(const CCString& value) { mStateValue = value; }

protected:
    CCString _Describe(bool detailed) const override;

private:
    std::uint64_t mDeviceID = 0;
    int mStateChange = kChange_BecomesOn;
    CCString mStateSelector { "onOffState" };
    CCString mStateValue;
};

class CEventVarValChange : public CEventTrigger
{
public:
    enum : int {
        kChange_BecomesTrue = 0,
        kChange_BecomesFalse = 1,
        kChange_Equal = 2,
        kChange_NotEqual = 3,
        kChange_Greater = 4,
        kChange_Less = 5,
        kChange_Changes = 6,
    };

    explicit CEventVarValChange(const CCString& name = CCString(), const CCString& description = CCString());
    explicit CEventVarValChange(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    int GetVarChange() const { return mVarChange; }
    void SetVarChange(int change) { mVarChange = change; }
    std::uint64_t GetVarID() const { return mVarID; }
    void SetVarID(std::uint64_t id) { mVarID = id; }
    const CCString& GetVarValue() const { return mVarValue; }
    void SetVarValue(const CCString& value) { mVarValue = value; }

protected:
    CCString _Describe(bool detailed) const override;

private:
    std::uint64_t mVarID = 0;
    int mVarChange = kChange_BecomesTrue;
    CCString mVarValue;
};

class CEventInstnCmdRcvd : public CEventTrigger
{
public:
    enum : int {
        kInstn_On = 0,
        kInstn_OnInstant = 1,
        kInstn_Off = 3,
        kInstn_OffInstant = 4,
        kInstn_Brighten = 6,
        kInstn_Dim = 7,
        kInstn_AllOn = 9,
        kInstn_AllOff = 10,
        kInstn_AllBrighten = 11,
        kInstn_AllDim = 12,
        kInstn_AnyCommand = 14,
        kInstn_StatusBroadcast = 16,
        kInstn_AllOnInstant = 18,
        kInstn_AllOffInstant = 19,
    };

    explicit CEventInstnCmdRcvd(const CCString& name = CCString(), const CCString& description = CCString());
    explicit CEventInstnCmdRcvd(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    int GetDeviceSource() const { return mDeviceSource; }
    void SetDeviceSource(int source) { mDeviceSource = source; }
    std::uint64_t GetDeviceID() const { return mDeviceID; }
    void SetDeviceID(std::uint64_t id) { mDeviceID = id; }
    int GetInstnCommand() const { return mInstnCommand; }
    void SetInstnCommand(int command) { mInstnCommand = command; }
    std::uint8_t GetGroupNum() const { return mGroupNum; }
    void SetGroupNum(std::uint8_t group) { mGroupNum = group; }
    // All-link and any-command codes: no group number applies.
    bool IsAllOrAnyCommand() const;
    bool IsStatusBroadcastCommand() const { return mInstnCommand == kInstn_StatusBroadcast; }

protected:
    CCString _Describe(bool detailed) const override;

private:
    int mDeviceSource = kSource_Device;
    std::uint64_t mDeviceID = 0;
    int mInstnCommand = kInstn_On;
    std::uint8_t mGroupNum = 1;
};

class CEventX10CmdRcvd : public CEventTrigger
{
public:
    enum : int {
        kX10_AllOff = 0,
        kX10_AllLightsOn = 1,
        kX10_AllLightsOff = 2,
        kX10_On = 4,
        kX10_Off = 5,
        kX10_Brighten = 6,
        kX10_Dim = 7,
        kX10_PresetDim = 9,
        kX10_Extended = 10,
        kX10_StatusOn = 12,
        kX10_StatusOff = 13,
        kX10_AvButton = 15,
        kX10_AnyCommand = 17,
    };
    // 'xA10'.
    static constexpr std::uint32_t kDefaultAvFunction = 2017538352;

    explicit CEventX10CmdRcvd(const CCString& name = CCString(), const CCString& description = CCString());
    explicit CEventX10CmdRcvd(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    int GetDeviceSource() const { return mDeviceSource; }
    void SetDeviceSource(int source) { mDeviceSource = source; }
    std::uint64_t GetDeviceID() const { return mDeviceID; }
    void SetDeviceID(std::uint64_t id) { mDeviceID = id; }
    int GetX10Command() const { return mX10Command; }
    void SetX10Command(int command) { mX10Command = command; }
    std::uint16_t GetX10Address() const { return mX10Address; }
    void SetX10Address(std::uint16_t address) { mX10Address = address; }
    std::uint32_t GetAvFunction() const { return mAvFunction; }
    void SetAvFunction(std::uint32_t code) { mAvFunction = code; }
    // The codes of the address; an unset address: "LowLevelBadParameterError".
    std::uint8_t GetHouseCode() const;
    std::uint8_t GetUnitCode() const;
    // All off, all lights on, all lights off: a whole house code is addressed.
    bool IsHouseCodeCommand() const { return mX10Command >= 0 && mX10Command < 3; }

protected:
    CCString _Describe(bool detailed) const override;

private:
    int mDeviceSource = kSource_Device;
    std::uint64_t mDeviceID = 0;
    int mX10Command = kX10_On;
    std::uint16_t mX10Address = 0xFFFF;
    std::uint32_t mAvFunction = kDefaultAvFunction;
};

class CEventEmailRcvd : public CEventTrigger
{
public:
    enum : int {
        kEmail_Any = 0,
        kEmail_Matching = 1,
    };

    explicit CEventEmailRcvd(const CCString& name = CCString(), const CCString& description = CCString());
    explicit CEventEmailRcvd(const CEventBase& source);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    int GetEmailType() const { return mEmailType; }
    void SetEmailType(int type) { mEmailType = type; }
    const CCString& GetSubject() const { return mSubject; }
    void SetSubject(const CCString& subject) { mSubject = subject; }
    const CCString& GetFrom() const { return mFrom; }
    void SetFrom(const CCString& from) { mFrom = from; }

protected:
    CCString _Describe(bool detailed) const override;

private:
    int mEmailType = kEmail_Any;
    CCString mSubject;
    CCString mFrom;
};

// The kinds without fields of their own: each differs only in its class id and texts.
#define ORVANE_DECLARE_PLAIN_TRIGGER(ClassName)                                                             \
    class ClassName : public CEventTrigger                                                                   \
    {                                                                                                        \
    public:                                                                                                  \
        explicit ClassName(const CCString& name = CCString(), const CCString& description = CCString());     \
        explicit ClassName(const CEventBase& source);                                                        \
        std::unique_ptr<CListElem> Clone() const override;                                                   \
        void copyFrom(const CListElem* source) override;                                                     \
                                                                                                             \
    protected:                                                                                               \
        CCString _Describe(bool detailed) const override;                                                    \
    };

ORVANE_DECLARE_PLAIN_TRIGGER(CEventInterfaceInited)
ORVANE_DECLARE_PLAIN_TRIGGER(CEventInterfaceFailed)
ORVANE_DECLARE_PLAIN_TRIGGER(CEventPowerFailure)
ORVANE_DECLARE_PLAIN_TRIGGER(CEventServerStartup)
ORVANE_DECLARE_PLAIN_TRIGGER(CEventServerShutdown)

#undef ORVANE_DECLARE_PLAIN_TRIGGER

class CEventPluginTrigger : public CEventTrigger
{
public:
    explicit CEventPluginTrigger(const CCString& pluginId = CCString(), const CCString& typeId = CCString(),
        const CCString& name = CCString(), const CCString& description = CCString());
    // The class change, for the plugin's trigger type.
    CEventPluginTrigger(const CEventBase& source, const CCString& pluginId, const CCString& typeId);
    CEventPluginTrigger(const CEventPluginTrigger& other);
    CEventPluginTrigger& operator=(const CEventPluginTrigger& other);

    std::unique_ptr<CListElem> Clone() const override;
    void copyFrom(const CListElem* source) override;
    CXmlDict SaveXml(int form, bool omitActions) const override;
    void LoadXml(const CXmlDict& dict) override;

    const CCString& GetPluginID() const { return mPluginID; }
    const CCString& GetPluginUiName() const { return mPluginUiName; }
    const CCString& GetTypeID() const { return mTypeID; }
    const CCString& GetTypeLabel() const { return mTypeLabel; }
    // Another plugin: its UI name and the type label are no longer known.
    void SetPluginID(const CCString& pluginId);
    // Another type: its label is no longer known.
    void SetTypeID(const CCString& typeId);

protected:
    CCString _Describe(bool detailed) const override;

private:
    CCString mPluginID;
    CCString mPluginUiName;
    CCString mTypeID;
    CCString mTypeLabel;
};
