#pragma once

// CActionBase: one step of an action group, trigger, schedule or control
// page. The client never runs an action: it builds and edits actions,
// describes them in words and reads and writes them as the "Action"
// dictionary inside the XML of the elements that hold them.
//
// Class 0 ("Action", the step that does nothing or only speaks) and the
// plain classes 5 ("IRAction") and 6 ("VideoAction") are CActionBase itself;
// every other class is a subclass (see ActionWrapper.h for the table).
// Actions are always held by a CActionWrapper through a shared pointer.

#include "foundation/CCString.h"
#include "foundation/Xml.h"

#include <cstdint>
#include <functional>
#include <memory>

class CActionBase : public IXmlElem
{
public:
    // Class ids of the action classes.
    enum : int {
        kClass_None = 0,
        kClass_Device = 1,
        kClass_Sprinkler = 2,
        kClass_Thermostat = 3,
        kClass_IO = 4,
        kClass_IR = 5,
        kClass_Video = 6,
        kClass_SpeedControl = 7,
        kClass_Sensor = 8,
        kClass_General = 9,
        kClass_ExecuteGroup = 100,
        kClass_ExecuteScript = 101,
        kClass_ExecuteScene = 102,
        kClass_EnableDisable = 200,
        kClass_ModifyVariable = 201,
        kClass_RemoveDelayed = 202,
        kClass_SendEmail = 300,
        kClass_ResetInterface = 301,
        kClass_Plugin = 999,
    };

    // The fields with their defaults and the given class id.
    explicit CActionBase(int classId);
    CActionBase(const CActionBase& other);
    ~CActionBase() override;

    // ---- IXmlElem ---------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    // A tag other than "Action": "LowLevelBadParameterError" with an empty
    // message. Otherwise LoadXml of the collected dictionary, which is then
    // cleared.
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // Writes SaveXml().
    void StreamToXml(CXmlWriter& writer) const override;

    // ---- virtual operations, overridden by the classes ---------------------------
    // A new object of the same class with every field copied.
    virtual std::shared_ptr<CActionBase> Clone() const;
    // Copies every field. A null source: "UnexpectedNullError" "copyFrom has
    // NULL source"; another dynamic class: "LowLevelBadParameterError"
    // "copyFrom source and destination type mismatch (object may have changed
    // classes)". Overrides call this first, then copy their own fields.
    virtual void copyFrom(const CActionBase* source);
    // Makes copy-on-write XML values private; the base holds none.
    virtual void Unshare();
    // The identifier of the plugin that owns the action type.
    virtual CCString GetPluginID() const;
    // "orvane." + the class name of the class id.
    virtual CCString GetTypeID() const;
    // The short label or, detailed, the sentence. Never throws: a failure logs
    // "error calculating action description" and gives "error calculating".
    virtual CCString Describe(bool detailed) const;
    // Sets the sub-action from its name; the base does nothing.
    virtual void SetSubTypeByName(const CCString& name, const CCString& secondName);
    // The settings as an "ActionProps" dictionary; the base's is empty.
    virtual CXmlDict GetProps() const;
    // Takes an "ActionProps" dictionary back; the base ignores it.
    virtual void SetProps(const CXmlDict& props);
    // The target device; the base has none (0) and ignores the setter.
    virtual std::uint64_t GetDeviceID() const;
    virtual void SetDeviceID(std::uint64_t id, bool prune);
    // The "Action" dictionary. Subclasses call the base first and add their keys.
    virtual CXmlDict SaveXml() const;
    // Reads the action from an "Action" dictionary. A dictionary that asks for
    // another class: "LowLevelBadParameterError" "class value mismatch when
    // loading instance from XML". Subclasses call the base first.
    virtual void LoadXml(const CXmlDict& dict);

    // ---- common fields -------------------------------------------------------------
    int GetClass() const { return mClass; }
    // Changes only the number.
    void SetClass(int classId) { mClass = classId; }
    // "Action".
    static const CCString& GetElementTag();
    // Class 0 with nothing to speak.
    bool IsNoneAction() const;

    bool GetConfigured() const { return mConfigured; }
    void SetConfigured(bool configured) { mConfigured = configured; }
    const CCString& SpeakText() const { return mSpeakText; }
    void SetSpeakText(const CCString& text) { mSpeakText = text; }
    bool GetDelayAction() const { return mDelayAction; }
    void SetDelayAction(bool delay) { mDelayAction = delay; }
    bool GetReplaceExistingDelayedAction() const { return mReplaceExistingDelayedAction; }
    void SetReplaceExistingDelayedAction(bool replace) { mReplaceExistingDelayedAction = replace; }
    std::uint64_t GetDelayAmount() const { return mDelayAmount; }
    void SetDelayAmount(std::uint64_t seconds) { mDelayAmount = seconds; }
    bool GetAutoComplement() const { return mAutoComplement; }
    void SetAutoComplement(bool complement) { mAutoComplement = complement; }
    std::uint64_t GetComplementCountdown() const { return mComplementCountdown; }
    void SetComplementCountdown(std::uint64_t seconds) { mComplementCountdown = seconds; }

    // "action class type <this class> is not compatible with request for type <asked>".
    CCString ClassMismatchMessage(int askedClassId) const;

    // ---- keys ---------------------------------------------------------------------------
    static const CCString& kObjVers();
    static const CCString& kConfigured();
    static const CCString& kAction();
    static const CCString& kActionProps();
    static const CCString& kSpeakText();
    static const CCString& kDelayAction();
    static const CCString& kReplaceExistingDelayedAction();
    static const CCString& kDelayAmount();
    static const CCString& kAutoComplement();
    static const CCString& kComplementCountdown();

    // The version written in "ObjVers".
    static constexpr std::uint32_t kObjVersion = 14;

    // The class-change constructor: the common fields of the source (parse
    // dictionary, SpeakText, Configured, the delay and complement fields; its
    // own fields do not survive) and the given class id. The subclasses build
    // on it; the wrapper uses it directly for the plain classes 0, 5 and 6.
    CActionBase(const CActionBase& source, int classId);

protected:
    CActionBase& operator=(const CActionBase& other) = default;

    // The copyFrom checks, for overrides that check before they copy.
    void _CheckCopySource(const CActionBase* source) const;
    // Runs the describe body and turns every failure into the logged
    // "error calculating" text.
    static CCString _SafeDescribe(const std::function<CCString()>& body);
    // The cached name of an element by ID; absent names give "".
    static CCString _LookupName(int elemType, std::uint64_t id);
    // name wrapped in double quotes, without escaping.
    static CCString _Quoted(const CCString& name);

private:
    CXmlLazyDict mParseDict;
    int mClass;
    CCString mSpeakText;
    bool mConfigured = true;
    bool mDelayAction = false;
    bool mReplaceExistingDelayedAction = true;
    std::uint64_t mDelayAmount = 900;
    bool mAutoComplement = false;
    std::uint64_t mComplementCountdown = 1800;
};

// The actions on one device that keep nothing per device, so the prune flag
// of SetDeviceID has nothing to prune.
class CActionOnDevice : public CActionBase
{
public:
    std::uint64_t GetDeviceID() const override { return mDeviceID; }
    void SetDeviceID(std::uint64_t id, bool) override { mDeviceID = id; }

protected:
    // A new target starts at device 0, whatever the source held.
    CActionOnDevice(const CActionBase& source, int classId)
        : CActionBase(source, classId)
    {
    }
    CActionOnDevice(const CActionOnDevice& other) = default;
    CActionOnDevice& operator=(const CActionOnDevice& other) = default;

    std::uint64_t mDeviceID = 0;
};

