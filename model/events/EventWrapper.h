#pragma once

// CEventWrapper: the item of the trigger list and of the event editors. It
// holds one event (a CEventBase, a schedule or a trigger kind) by shared
// pointer, so an event can change its class in place while it is edited, and
// so a stored event can be read before its class is known.
//
// The class table (ids and names) and the rule that finds the class of a
// stored event dictionary, older forms without "Class" included, live here.
//
// Every SetClass and LoadXml replaces the held event: typed references taken
// from the accessors before one of them must be fetched again.

#include "foundation/CCString.h"
#include "foundation/Xml.h"
#include "model/elements/ListElemWrapper.h"
#include "model/events/EventBase.h"

#include <cstdint>
#include <memory>

class CEventTrigger;
class CEventPluginTrigger;
class CEventDevStateChange;
class CEventVarValChange;
class CEventInstnCmdRcvd;
class CEventX10CmdRcvd;
class CEventEmailRcvd;

// Event class ids ("Class").
enum : int {
    kEventClass_Event = 0,
    kEventClass_Schedule = 100,
    kEventClass_PluginSchedule = 198,
    kEventClass_Trigger = 500,
    kEventClass_DevStateChange = 501,
    kEventClass_VarValChange = 502,
    kEventClass_InstnCmdRcvd = 503,
    kEventClass_X10CmdRcvd = 504,
    kEventClass_EmailRcvd = 505,
    kEventClass_InterfaceInited = 506,
    kEventClass_InterfaceFailed = 507,
    kEventClass_PowerFailure = 508,
    kEventClass_ServerStartup = 509,
    kEventClass_ServerShutdown = 510,
    kEventClass_PluginTrigger = 598,
    kEventClass_LastTrigger = 599,
};

// "Event", "Schedule", ... "PluginEventTrigger". An id outside the table is
// logged ("unable to find class name for native action class %d") and answers
// "Unknown"; nothing is thrown.
CCString GetEventClassName(int classId);

// The class a stored event dictionary stands for: "Class" when present; else
// 100 when it has "TimeType" (a schedule from before "Class"); else the older
// trigger form's "Type" (0 to 13 mapped, anything above 13 a plain trigger).
int GetEventClassFromXml(const CXmlDict& dict);

// event "<name>" class type <class name> is not compatible with request for
// type <requested class name>
CCString MakeEventClassMismatchText(const CEventBase& event, int requestedClassId);

class CEventWrapper : public CListElemWrapper
{
public:
    // A plain event of class 0 (tag "Elem") with the name and description,
    // then changed to the class when it is not 0.
    explicit CEventWrapper(int classId = kEventClass_Event, const CCString& name = CCString(),
        const CCString& description = CCString());
    CEventWrapper(const CEventWrapper& other);
    CEventWrapper(CEventWrapper&& other);
    CEventWrapper& operator=(const CEventWrapper& other);
    ~CEventWrapper() override;

    // ---- IXmlElem ------------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    // The tag must be "Trigger" or "TDTrigger" (the held event's own tag is
    // still "Elem" while a fresh wrapper reads), else "LowLevelBadParameterError"
    // with an empty message. Then SED with what was read.
    void EndElement(const CCString& name) override;

    // ---- XML -------------------------------------------------------------------------
    // SaveXml(form, false).
    CXmlDict WriteElemDict(int form) const override;
    // LoadXml.
    void SED(const CXmlDict& dict) override;
    // The held event's dictionary.
    virtual CXmlDict SaveXml(int form, bool omitActions) const;
    // Changes the class to the one the dictionary stands for, then loads it.
    // The name is accepted only while the event has none, so read into a
    // fresh wrapper.
    virtual void LoadXml(const CXmlDict& dict);

    // ---- the class -------------------------------------------------------------------
    // Rebuilds the held event as the class, keeping the common fields (element
    // fields, actions, condition, flags) and resetting the class's own fields,
    // also when the class does not change. pluginId and typeId are used by
    // plugin triggers. An id outside the table: "LowLevelBadParameterError"
    // "illegal event class type", nothing changed. Answers the new event.
    CEventBase& SetClass(
        int classId, const CCString& pluginId = CCString(), const CCString& typeId = CCString());
    int GetClassID() const { return GetEvent().GetClassID(); }

    void SetConfigured(bool configured) { GetEvent().SetConfigured(configured); }
    bool IsStealth() const { return GetEvent().IsStealth(); }
    void SetStealth(bool stealth) { GetEvent().SetStealth(stealth); }

    // ---- the held event ---------------------------------------------------------------
    CEventBase& GetEvent() { return *static_cast<CEventBase*>(GetElem()); }
    const CEventBase& GetEvent() const { return *static_cast<const CEventBase*>(GetElem()); }

    // The held event as its class; another class: "ElementWrongTypeError" with
    // MakeEventClassMismatchText. GetTrigger accepts every class 500 to 599.
    CEventTrigger& GetTrigger();
    const CEventTrigger& GetTrigger() const;
    CEventPluginTrigger& GetPluginTrigger();
    const CEventPluginTrigger& GetPluginTrigger() const;
    CEventDevStateChange& GetDevStateChange();
    const CEventDevStateChange& GetDevStateChange() const;
    CEventVarValChange& GetVarValChange();
    const CEventVarValChange& GetVarValChange() const;
    CEventInstnCmdRcvd& GetInstnCmdRcvd();
    const CEventInstnCmdRcvd& GetInstnCmdRcvd() const;
    CEventX10CmdRcvd& GetX10CmdRcvd();
    const CEventX10CmdRcvd& GetX10CmdRcvd() const;
    CEventEmailRcvd& GetEmailRcvd();
    const CEventEmailRcvd& GetEmailRcvd() const;

private:
    // A new event of the class built from the held one's common fields.
    std::shared_ptr<CEventBase> _MakeEvent(
        int classId, const CCString& pluginId, const CCString& typeId) const;
    // The held event as T when its class id is in [first, last] and it is a
    // T; otherwise "ElementWrongTypeError" naming the requested class.
    template <class T> T& _As(int requestedClassId, int firstClassId, int lastClassId) const;
    template <class T> T& _As(int classId) const { return _As<T>(classId, classId, classId); }

    // The base compares the closing tag with the held event's, which is "Elem"
    // until the class is known; this wrapper collects on its own.
    CXmlLazyDict mEventReadDict;
};
