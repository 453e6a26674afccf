/*
 * Holds one event and lets its kind change while the wrapper stays the same object. Reading XML
 * gathers child elements into a dictionary; the closing tag hands it to LoadXml, which works out
 * the class id, builds an event of that kind from the current one, fills it and swaps it in.
 * SetClass takes the same route without a dictionary. The typed getters give access to the event
 * as a particular kind and throw when it is of another. Both replacing paths build through
 * _MakeEvent, so a class id must have a case there to be usable.
 */
#include "model/events/EventWrapper.h"

#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/events/EventSchedule.h"
#include "model/events/EventTrigger.h"

#include <map>

namespace {

const CCString kTagSchedule("TDTrigger");
const CCString kKeyTimeType("TimeType");
const CCString kKeyType("Type");

} // namespace

// Decides the kind from the keys present, newest form first: an explicit class id wins, then the
// mere presence of "TimeType" means a schedule, and last comes the numeric "Type". The explicit id
// is returned unchecked; _MakeEvent rejects one it has no case for. A plugin schedule is
// recognised only by its explicit id, since "TimeType" gives the plain schedule class.
int GetEventClassFromXml(const CXmlDict& dict)
{
    if (dict.HasKey(XmlStrClass()))
        return dict.Get(XmlStrClass()).GetUShort();
    if (dict.HasKey(kKeyTimeType))
        return kEventClass_Schedule;
    // The position in this table is the stored "Type" number, so entries must not be reordered or
    // removed. Type 1 gives a device state change and type 8 a server shutdown; 3, 5 and 10 give
    // the plain trigger.
    static const int kLegacyTypes[] = {
        kEventClass_X10CmdRcvd,
        kEventClass_DevStateChange,
        kEventClass_VarValChange,
        kEventClass_Trigger,
        kEventClass_EmailRcvd,
        kEventClass_Trigger,
        kEventClass_PowerFailure,
        kEventClass_ServerStartup,
        kEventClass_ServerShutdown,
        kEventClass_InterfaceFailed,
        kEventClass_Trigger,
        kEventClass_InstnCmdRcvd,
        kEventClass_InterfaceInited,
        kEventClass_PluginTrigger,
    };
    // A dictionary without "Type" reads as 0 and so becomes an X10 trigger, whereas a number past
    // the table, 14 or more, becomes a plain trigger.
    const std::uint16_t type = dict.GetUShort(kKeyType, 0);
    if (type >= sizeof(kLegacyTypes) / sizeof(kLegacyTypes[0]))
        return kEventClass_Trigger;
    return kLegacyTypes[type];
}

// An id missing from the map is logged and answered with "Unknown" instead of throwing, so the
// mismatch text can still be built for an event with an odd class id.
CCString GetEventClassName(int classId)
{
    // Allocated once and never deleted, so the names remain usable while other static objects are
    // being destroyed at exit.
    static const std::map<int, CCString>& names = *new std::map<int, CCString> {
        { kEventClass_Event, "Event" },
        { kEventClass_Schedule, "Schedule" },
        { kEventClass_PluginSchedule, "PluginScheduleTrigger" },
        { kEventClass_Trigger, "Trigger" },
        { kEventClass_DevStateChange, "DeviceStateChangeTrigger" },
        { kEventClass_VarValChange, "VariableValueChangeTrigger" },
        { kEventClass_InstnCmdRcvd, "InsteonCommandReceivedTrigger" },
        { kEventClass_X10CmdRcvd, "X10CommandReceivedTrigger" },
        { kEventClass_EmailRcvd, "EmailReceivedTrigger" },
        { kEventClass_InterfaceInited, "InterfaceInitializedTrigger" },
        { kEventClass_InterfaceFailed, "InterfaceFailureTrigger" },
        { kEventClass_PowerFailure, "PowerFailureTrigger" },
        { kEventClass_ServerStartup, "ServerStartupTrigger" },
        { kEventClass_ServerShutdown, "ServerShutdownTrigger" },
        { kEventClass_PluginTrigger, "PluginEventTrigger" },
    };
    const auto found = names.find(classId);
    if (found != names.end())
        return found->second;
    LogErrorF("unable to find class name for native action class %d", classId);
    return "Unknown";
}

// For a schedule named Porch requested as an e-mail trigger, the text is: event "Porch" class type
// Schedule is not compatible with request for type EmailReceivedTrigger.
CCString MakeEventClassMismatchText(const CEventBase& event, int requestedClassId)
{
    CCString text("event \"");
    text += event.GetName();
    text += "\" class type ";
    text += GetEventClassName(event.GetClassID());
    text += " is not compatible with request for type ";
    text += GetEventClassName(requestedClassId);
    return text;
}

// ---- CEventWrapper ------------------------------------------------------------------------------

CEventWrapper::CEventWrapper(int classId, const CCString& name, const CCString& description)
    : CListElemWrapper(std::make_shared<CEventBase>(kEventClass_Event, XmlStrElem(), name, description))
    , mEventReadDict(XmlStrElem())
{
    // The base class already holds a plain event with the name and description, which SetClass
    // uses as its source. The plain class itself must skip that step, because _MakeEvent has no
    // case for it and would throw.
    if (classId != kEventClass_Event)
        SetClass(classId);
}

CEventWrapper::CEventWrapper(const CEventWrapper& other) = default;

CEventWrapper::CEventWrapper(CEventWrapper&& other) = default;

CEventWrapper& CEventWrapper::operator=(const CEventWrapper& other)
{
    // Only the base part is assigned; this wrapper's own partly read dictionary is left as it is,
    // while the copy constructor copies it along.
    CListElemWrapper::operator=(other);
    return *this;
}

CEventWrapper::~CEventWrapper() = default;

IXmlElem* CEventWrapper::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    return mEventReadDict.StartChildElement(name, type, subtype, attributes);
}

void CEventWrapper::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mEventReadDict.AppendElementText(childName, text, length);
}

void CEventWrapper::EndElement(const CCString& name)
{
    // Triggers and schedules close with different tags, and both are accepted here. The tag does
    // not choose the kind; the gathered keys do that in LoadXml.
    if (name != CEventTrigger::kTrigger() && name != kTagSchedule)
        ThrowError(kLowLevelBadParameterError);
    // Emptied even when loading fails, so a failed read leaves nothing for
    // the next one.
    CXmlDict dict(mEventReadDict.Get());
    mEventReadDict.Clear();
    SED(dict);
}

CXmlDict CEventWrapper::WriteElemDict(int form) const
{
    return SaveXml(form, false);
}

void CEventWrapper::SED(const CXmlDict& dict)
{
    LoadXml(dict);
}

CXmlDict CEventWrapper::SaveXml(int form, bool omitActions) const
{
    return GetEvent().SaveXml(form, omitActions);
}

void CEventWrapper::LoadXml(const CXmlDict& dict)
{
    // Loaded aside and swapped in only when it loaded, so a dictionary that
    // fails leaves the wrapper's event as it was.
    std::shared_ptr<CEventBase> loaded = _MakeEvent(GetEventClassFromXml(dict), CCString(), CCString());
    loaded->LoadXml(dict);
    SetElem(loaded);
}

// Builds a new event even when the class id is unchanged, so references obtained earlier do not
// refer to the new one. An illegal id throws before SetElem, leaving the current event in place.
CEventBase& CEventWrapper::SetClass(int classId, const CCString& pluginId, const CCString& typeId)
{
    std::shared_ptr<CEventBase> event = _MakeEvent(classId, pluginId, typeId);
    SetElem(event);
    return *event;
}

// Builds the event without installing it; the caller does that with SetElem. The two plugin IDs
// matter only for the plugin trigger.
std::shared_ptr<CEventBase> CEventWrapper::_MakeEvent(
    int classId, const CCString& pluginId, const CCString& typeId) const
{
    // Being typed as the base class, this reference selects each kind's class-change constructor,
    // never its copy constructor, even when the current event is already of the requested kind.
    const CEventBase& current = GetEvent();
    std::shared_ptr<CEventBase> event;
    switch (classId) {
    case kEventClass_Schedule:
    case kEventClass_PluginSchedule:
        event = std::make_shared<CEventSchedule>(current);
        break;
    case kEventClass_Trigger:
        event = std::make_shared<CEventTrigger>(current);
        break;
    case kEventClass_DevStateChange:
        event = std::make_shared<CEventDevStateChange>(current);
        break;
    case kEventClass_VarValChange:
        event = std::make_shared<CEventVarValChange>(current);
        break;
    case kEventClass_InstnCmdRcvd:
        event = std::make_shared<CEventInstnCmdRcvd>(current);
        break;
    case kEventClass_X10CmdRcvd:
        event = std::make_shared<CEventX10CmdRcvd>(current);
        break;
    case kEventClass_EmailRcvd:
        event = std::make_shared<CEventEmailRcvd>(current);
        break;
    case kEventClass_InterfaceInited:
        event = std::make_shared<CEventInterfaceInited>(current);
        break;
    case kEventClass_InterfaceFailed:
        event = std::make_shared<CEventInterfaceFailed>(current);
        break;
    case kEventClass_PowerFailure:
        event = std::make_shared<CEventPowerFailure>(current);
        break;
    case kEventClass_ServerStartup:
        event = std::make_shared<CEventServerStartup>(current);
        break;
    case kEventClass_ServerShutdown:
        event = std::make_shared<CEventServerShutdown>(current);
        break;
    case kEventClass_PluginTrigger:
        event = std::make_shared<CEventPluginTrigger>(current, pluginId, typeId);
        break;
    default:
        ThrowError(kLowLevelBadParameterError, "illegal event class type");
    }
    // A plugin schedule is a schedule that keeps its own class id.
    event->SetClassID(classId);
    return event;
}

// ---- typed access --------------------------------------------------------------------------------

template <class T> T& CEventWrapper::_As(int requestedClassId, int firstClassId, int lastClassId) const
{
    // The class id is checked first; the cast guards against an event whose
    // id was changed without rebuilding it.
    auto* event = const_cast<CEventBase*>(&GetEvent());
    const int classId = event->GetClassID();
    T* typed = (classId >= firstClassId && classId <= lastClassId) ? dynamic_cast<T*>(event) : nullptr;
    if (!typed)
        ThrowError(kElementWrongTypeError, MakeEventClassMismatchText(*event, requestedClassId));
    return *typed;
}

// Accepts the whole range of trigger class ids, so a device state change passes as well as a plain
// trigger, while a schedule throws.
CEventTrigger& CEventWrapper::GetTrigger()
{
    return _As<CEventTrigger>(kEventClass_Trigger, kEventClass_Trigger, kEventClass_LastTrigger);
}
const CEventTrigger& CEventWrapper::GetTrigger() const
{
    return _As<CEventTrigger>(kEventClass_Trigger, kEventClass_Trigger, kEventClass_LastTrigger);
}
CEventPluginTrigger& CEventWrapper::GetPluginTrigger()
{
    return _As<CEventPluginTrigger>(kEventClass_PluginTrigger);
}
const CEventPluginTrigger& CEventWrapper::GetPluginTrigger() const
{
    return _As<CEventPluginTrigger>(kEventClass_PluginTrigger);
}
// A plain trigger is refused here although GetTrigger accepts it. The getters never convert;
// changing the kind takes SetClass.
CEventDevStateChange& CEventWrapper::GetDevStateChange()
{
    return _As<CEventDevStateChange>(kEventClass_DevStateChange);
}
const CEventDevStateChange& CEventWrapper::GetDevStateChange() const
{
    return _As<CEventDevStateChange>(kEventClass_DevStateChange);
}
CEventVarValChange& CEventWrapper::GetVarValChange()
{
    return _As<CEventVarValChange>(kEventClass_VarValChange);
}
const CEventVarValChange& CEventWrapper::GetVarValChange() const
{
    return _As<CEventVarValChange>(kEventClass_VarValChange);
}
CEventInstnCmdRcvd& CEventWrapper::GetInstnCmdRcvd()
{
    return _As<CEventInstnCmdRcvd>(kEventClass_InstnCmdRcvd);
}
const CEventInstnCmdRcvd& CEventWrapper::GetInstnCmdRcvd() const
{
    return _As<CEventInstnCmdRcvd>(kEventClass_InstnCmdRcvd);
}
CEventX10CmdRcvd& CEventWrapper::GetX10CmdRcvd()
{
    return _As<CEventX10CmdRcvd>(kEventClass_X10CmdRcvd);
}
const CEventX10CmdRcvd& CEventWrapper::GetX10CmdRcvd() const
{
    return _As<CEventX10CmdRcvd>(kEventClass_X10CmdRcvd);
}
// The reference is to the event held now. Fetch it again after SetClass or a load, since both
// install a different object.
CEventEmailRcvd& CEventWrapper::GetEmailRcvd()
{
    return _As<CEventEmailRcvd>(kEventClass_EmailRcvd);
}
const CEventEmailRcvd& CEventWrapper::GetEmailRcvd() const
{
    return _As<CEventEmailRcvd>(kEventClass_EmailRcvd);
}
