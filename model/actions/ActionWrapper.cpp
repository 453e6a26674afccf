/*
 * Holds one action behind a stable object whose class can change, so that lists can store steps of
 * every kind by value. Loading picks a class from the dictionary, including older layouts,
 * rebuilds the action for that class and then lets it read its own keys. Streamed XML takes the
 * same path: child elements collect in a parse dictionary, and the closing tag hands them to the
 * load. Class changes pass through SetClass, which carries the common fields over, and the typed
 * accessors give out the action only if both its class id and its real type fit.
 */
#include "model/actions/ActionWrapper.h"

#include "client/PluginStatus.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"

#include <map>
#include <vector>

namespace {

const CCString kKeyType("Type");
const CCString kKeyActionType("ActionType");
const CCString kKeyDeviceAction("DeviceAction");
const CCString kKeySpeedControlAction("SpeedControlAction");
const CCString kTypeIdPrefix("orvane.");
const CCString kUnknownClassName("Unknown");

// Sub-actions that moved from the device and speed-control classes to the
// general class in later versions.
constexpr std::uint64_t kDeviceStatusRequest = 11;
constexpr std::uint64_t kDeviceBeep = 30;
// Dictionaries up to this version are remapped; from 12 on the stored class is taken as it is.
constexpr std::uint64_t kLastObjVersWithOldSubActions = 11;

using TClassNames = std::vector<std::pair<int, CCString>>;

// In id order, so that a name search finds the lowest id first.
const TClassNames& ClassNames()
{
    // Built once on first use and never freed, so references to it stay valid even while other
    // static objects are being destroyed.
    static const TClassNames* sNames = new TClassNames {
        { CActionBase::kClass_None, CCString("Action") },
        { CActionBase::kClass_Device, CCString("DeviceAction") },
        { CActionBase::kClass_Sprinkler, CCString("SprinklerAction") },
        { CActionBase::kClass_Thermostat, CCString("ThermostatAction") },
        { CActionBase::kClass_IO, CCString("IOAction") },
        { CActionBase::kClass_IR, CCString("IRAction") },
        { CActionBase::kClass_Video, CCString("VideoAction") },
        { CActionBase::kClass_SpeedControl, CCString("SpeedControlAction") },
        { CActionBase::kClass_Sensor, CCString("SensorAction") },
        { CActionBase::kClass_General, CCString("UniversalAction") },
        { CActionBase::kClass_ExecuteGroup, CCString("ExecuteGroupAction") },
        { CActionBase::kClass_ExecuteScript, CCString("ExecuteScriptAction") },
        { CActionBase::kClass_ExecuteScene, CCString("ExecuteSceneAction") },
        { CActionBase::kClass_EnableDisable, CCString("EnableDisableAction") },
        { CActionBase::kClass_ModifyVariable, CCString("ModifyVariableAction") },
        { CActionBase::kClass_RemoveDelayed, CCString("RemoveDelayedAction") },
        { CActionBase::kClass_SendEmail, CCString("SendEmailAction") },
        { CActionBase::kClass_ResetInterface, CCString("ResetInterfaceAction") },
        { CActionBase::kClass_Plugin, CCString("PluginAction") },
    };
    return *sNames;
}

// The class of a legacy "Type"/"ActionType" value.
int ClassOfLegacyType(std::uint64_t type, const CXmlDict& dict)
{
    // Old dictionaries have one flat number instead of a class. Several numbers can share a class,
    // as 5 to 8 do, and a number without a case, such as 0 or 17, becomes the plain action.
    switch (type) {
    case 1: {
        // Type 1 covered every device command, so the sub-action decides: 11 and 30 go to the
        // general class, while 4 stays a device action.
        const std::uint64_t sub = dict.GetULong(kKeyDeviceAction);
        return (sub == kDeviceStatusRequest || sub == kDeviceBeep) ? CActionBase::kClass_General
                                                                   : CActionBase::kClass_Device;
    }
    case 2:
        return CActionBase::kClass_ExecuteGroup;
    case 3:
        return CActionBase::kClass_ExecuteScript;
    case 4:
        return CActionBase::kClass_ModifyVariable;
    case 5:
    case 6:
    case 7:
    case 8:
        return CActionBase::kClass_EnableDisable;
    case 9:
        return CActionBase::kClass_SendEmail;
    case 10:
        return CActionBase::kClass_Sprinkler;
    case 11:
        return CActionBase::kClass_IO;
    case 12:
        return CActionBase::kClass_Thermostat;
    case 13:
        return CActionBase::kClass_ResetInterface;
    case 14:
        return CActionBase::kClass_IR;
    case 15:
        return CActionBase::kClass_Video;
    case 16:
        return CActionBase::kClass_Plugin;
    case 200:
        return CActionBase::kClass_ExecuteScene;
    default:
        return CActionBase::kClass_None;
    }
}

// A new object of the class, carrying the common fields of the source.
std::shared_ptr<CActionBase> BuildForClass(
    int classId, const CActionBase& source, const CCString& pluginId, const CCString& typeId)
{
    switch (classId) {
    case CActionBase::kClass_Device:
        return std::make_shared<CActionControlDevice>(source);
    case CActionBase::kClass_Sprinkler:
        return std::make_shared<CActionControlSprinkler>(source);
    case CActionBase::kClass_Thermostat:
        return std::make_shared<CActionControlThermostat>(source);
    case CActionBase::kClass_IO:
        return std::make_shared<CActionControlIO>(source);
    case CActionBase::kClass_SpeedControl:
        return std::make_shared<CActionControlSpeedControl>(source);
    case CActionBase::kClass_Sensor:
        return std::make_shared<CActionControlSensor>(source);
    case CActionBase::kClass_General:
        return std::make_shared<CActionControlGeneral>(source);
    case CActionBase::kClass_ExecuteGroup:
        return std::make_shared<CActionExecuteGroup>(source);
    case CActionBase::kClass_ExecuteScript:
        return std::make_shared<CActionExecuteScript>(source);
    case CActionBase::kClass_ExecuteScene:
        return std::make_shared<CActionExecuteScene>(source);
    case CActionBase::kClass_EnableDisable:
        return std::make_shared<CActionEnableDisable>(source);
    case CActionBase::kClass_ModifyVariable:
        return std::make_shared<CActionModifyVariable>(source);
    case CActionBase::kClass_RemoveDelayed:
        return std::make_shared<CActionRemoveDelayedActions>(source);
    case CActionBase::kClass_SendEmail:
        return std::make_shared<CActionSendEmail>(source);
    case CActionBase::kClass_ResetInterface:
        return std::make_shared<CActionResetInterfaceConn>(source);
    case CActionBase::kClass_Plugin:
        // The plug-in action is the one class that also needs the two ids; for the others they are
        // ignored.
        return std::make_shared<CActionPlugin>(source, pluginId, typeId);
    default:
        // An id without its own case gives a plain base action carrying that id, so the result is
        // never null.
        return std::shared_ptr<CActionBase>(new CActionBase(source, classId));
    }
}

} // namespace

// The action starts as a plain one because SetClass reads the current action for its class and
// common fields; mAction must therefore never be null.
CActionWrapper::CActionWrapper(int classId)
    : mAction(std::make_shared<CActionBase>(CActionBase::kClass_None))
    , mDeepCopy(true)
    , mParseDict(CActionBase::kAction())
{
    if (classId != CActionBase::kClass_None)
        SetClass(classId);
}

// With mDeepCopy set the new wrapper gets a clone. Without it both wrappers point to the same
// action, and a change made through one shows in the other. The flag itself is copied, so copies
// of a sharing wrapper share as well.
CActionWrapper::CActionWrapper(const CActionWrapper& other)
    : IXmlElem()
    , mAction(other.mDeepCopy ? other.mAction->Clone() : other.mAction)
    , mDeepCopy(other.mDeepCopy)
    , mParseDict(other.mParseDict)
{
}

CActionWrapper& CActionWrapper::operator=(const CActionWrapper& other)
{
    if (&other != this) {
        // The copy is made before anything is swapped, so a clone that throws leaves this wrapper
        // unchanged. The old action is released when the temporary goes out of scope.
        CActionWrapper copy(other);
        std::swap(mAction, copy.mAction);
        std::swap(mDeepCopy, copy.mDeepCopy);
    }
    return *this;
}

CActionWrapper::~CActionWrapper() = default;

// ---- IXmlElem -------------------------------------------------------------------------

IXmlElem* CActionWrapper::StartChildElement(
    const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype, const CXmlAttributeMap& attributes)
{
    // Nothing reaches the action yet, because its class is known only once all keys have been
    // read.
    return mParseDict.StartChildElement(name, type, subtype, attributes);
}

void CActionWrapper::EndElement(const CCString& name)
{
    // A closing tag other than the action's own means the collected keys do not form an action, so
    // they are dropped before the error is thrown.
    if (name != CActionBase::GetElementTag()) {
        mParseDict.Clear();
        ThrowError(kLowLevelBadParameterError);
    }
    // Leave no stale keys for the next read, also when the load fails.
    struct StClear
    {
        CXmlLazyDict& dict;
        ~StClear() { dict.Clear(); }
    } clear { mParseDict };
    LoadXml(mParseDict.Get());
}

// Nothing is taken here; the collected values are read together in EndElement.
void CActionWrapper::EndChildElement(IXmlElem*) { }

void CActionWrapper::AppendElementText(const CCString& childName, const char* text, std::size_t length)
{
    mParseDict.AppendElementText(childName, text, length);
}

void CActionWrapper::StreamToXml(CXmlWriter& writer) const
{
    mAction->StreamToXml(writer);
}

CXmlDict CActionWrapper::SaveXml() const
{
    return mAction->SaveXml();
}

void CActionWrapper::LoadXml(const CXmlDict& dict)
{
    // The class choice may add the key that the general action reads, so the
    // action loads the dictionary the choice ran on.
    CXmlDict migrated(dict);
    // The class must be set before the load, since the virtual LoadXml of the new object decides
    // which keys are read. If that load throws, the new class stays in place.
    SetClass(ClassFromXml(migrated));
    mAction->LoadXml(migrated);
}

// ---- classes --------------------------------------------------------------------------

void CActionWrapper::SetClass(int classId, const CCString& pluginId, const CCString& typeId)
{
    // For an unchanged class the existing object and its own fields are kept. The plug-in class is
    // rebuilt regardless, because the ids may differ although the class number is the same.
    if (classId == mAction->GetClass() && classId != CActionBase::kClass_Plugin)
        return;
    // The new object is built while the old one still exists, as it is the source of the common
    // fields, and a failed build changes nothing. Another wrapper sharing the old action keeps it;
    // only this wrapper's pointer moves.
    std::shared_ptr<CActionBase> rebuilt = BuildForClass(classId, *mAction, pluginId, typeId);
    mAction = std::move(rebuilt);
    mAction->SetClass(classId);
}

int CActionWrapper::ClassFromXml(CXmlDict& dict)
{
    // A dictionary without a version counts as version 0 and so takes the oldest rules.
    const std::uint64_t objVers = dict.GetULong(CActionBase::kObjVers(), 0);

    if (dict.HasKey(XmlStrClass())) {
        const int classId = dict.Get(XmlStrClass()).GetUShort();
        if (objVers > kLastObjVersWithOldSubActions)
            return classId;
        if (classId == CActionBase::kClass_SpeedControl
            && dict.GetULong(kKeySpeedControlAction) == kDeviceStatusRequest) {
            // The general action looks for its sub-action under the device key, so the value is
            // copied there. A speed-control action of version 11 with sub-action 11 thus loads as
            // a general action with "DeviceAction" 11. This is why the dictionary is passed by
            // non-const reference.
            dict[kKeyDeviceAction].SetULong(kDeviceStatusRequest);
            return CActionBase::kClass_General;
        }
        if (classId == CActionBase::kClass_Device) {
            // Here the value already sits under the key the general action reads, so only the
            // class changes. The version matters: sub-action 30 in version 11 goes to the general
            // class, but in version 12 it stays a device action, where 30 is kDevAction_Open.
            const std::uint64_t sub = dict.GetULong(kKeyDeviceAction);
            if (sub == kDeviceStatusRequest || sub == kDeviceBeep)
                return CActionBase::kClass_General;
        }
        return classId;
    }

    // Without a class entry the flat number decides, and its key depends on the version:
    // "ActionType" from version 6 on, "Type" before that.
    std::uint64_t type;
    if (objVers > 5) {
        type = dict.GetULong(kKeyActionType);
    } else {
        type = dict.GetULong(kKeyType);
        // Up to version 3 these three numbers are not mapped to a class. Type 14 gives a plain
        // action in version 3 but an IR action in version 4.
        if (objVers <= 3 && (type == 14 || type == 15 || type == 16))
            return CActionBase::kClass_None;
    }
    return ClassOfLegacyType(type, dict);
}

CCString CActionWrapper::ClassName(int classId)
{
    // A linear search is enough for this short table. An id missing from it is logged and named
    // "Unknown" instead of throwing.
    for (const auto& entry : ClassNames()) {
        if (entry.first == classId)
            return entry.second;
    }
    LogErrorF("unable to find class name for native action class %d", classId);
    return kUnknownClassName;
}

void CActionWrapper::SetClassFromTypeId(const CCString& pluginId, const CCString& typeId)
{
    // Both ids are needed; if either is empty the current action stays as it is.
    if (pluginId.IsEmpty() || typeId.IsEmpty())
        return;
    // A type without the native prefix belongs to a plug-in, and both ids go to the new plug-in
    // action unchanged.
    if (!typeId.StartsWith(kTypeIdPrefix)) {
        SetClass(CActionBase::kClass_Plugin, pluginId, typeId);
        return;
    }
    CCString rest(typeId);
    rest.RemovePrefix(kTypeIdPrefix);
    // Native types are accepted only together with a plug-in id that has the expected prefix;
    // otherwise the mismatch is logged and the action is kept.
    if (!pluginId.StartsWith(CCString(kPluginIdPrefix))) {
        LogErrorF("plugin action ID to class/type matching for internal use only");
        return;
    }
    std::vector<CCString> parts;
    // The first part names the class, the next two the sub-type: "orvane.DeviceAction.a.b" gives
    // "DeviceAction", "a" and "b". Further parts are ignored.
    rest.SplitOnDots(parts);
    if (parts.empty()) {
        LogErrorF("plugin action ID class/type is incomplete");
        return;
    }
    int classId = -1;
    bool found = false;
    for (const auto& entry : ClassNames()) {
        if (entry.second == parts[0]) {
            classId = entry.first;
            found = true;
            break;
        }
    }
    if (!found) {
        LogErrorF("unable to find native action class %s", parts[0].GetCString());
        return;
    }
    // The sub-type is set only after this, because its names are looked up by the action of the
    // new class. If the class was already the right one, the object is kept and its other fields
    // survive.
    SetClass(classId);
    if (parts.size() >= 3)
        mAction->SetSubTypeByName(parts[1], parts[2]);
    else if (parts.size() == 2)
        mAction->SetSubTypeByName(parts[1], CCString());
}

// ---- typed access ---------------------------------------------------------------------

template <class T> T* CActionWrapper::_As(int classId) const
{
    // The id is compared first, so an action of another class is refused before any cast. Both
    // failures throw the same error, and callers never receive null.
    if (mAction->GetClass() != classId)
        ThrowError(kElementWrongTypeError, mAction->ClassMismatchMessage(classId));
    // The class id alone does not prove the dynamic class (SetClass on the
    // action itself only changes the number), so check that too.
    T* typed = dynamic_cast<T*>(mAction.get());
    if (typed == nullptr)
        ThrowError(kElementWrongTypeError, mAction->ClassMismatchMessage(classId));
    return typed;
}

// The typed accessors differ only in the class id and type they pair, and the two must match the
// pairs in BuildForClass. The pointer still belongs to the wrapper and may dangle after a class
// change, a load or an assignment.
CActionControlDevice* CActionWrapper::AsControlDevice() const
{
    return _As<CActionControlDevice>(CActionBase::kClass_Device);
}
CActionControlSprinkler* CActionWrapper::AsControlSprinkler() const
{
    return _As<CActionControlSprinkler>(CActionBase::kClass_Sprinkler);
}
CActionControlThermostat* CActionWrapper::AsControlThermostat() const
{
    return _As<CActionControlThermostat>(CActionBase::kClass_Thermostat);
}
CActionControlIO* CActionWrapper::AsControlIO() const
{
    return _As<CActionControlIO>(CActionBase::kClass_IO);
}
CActionControlSpeedControl* CActionWrapper::AsControlSpeedControl() const
{
    return _As<CActionControlSpeedControl>(CActionBase::kClass_SpeedControl);
}
CActionControlGeneral* CActionWrapper::AsControlGeneral() const
{
    return _As<CActionControlGeneral>(CActionBase::kClass_General);
}
CActionExecuteGroup* CActionWrapper::AsExecuteGroup() const
{
    return _As<CActionExecuteGroup>(CActionBase::kClass_ExecuteGroup);
}
CActionExecuteScript* CActionWrapper::AsExecuteScript() const
{
    return _As<CActionExecuteScript>(CActionBase::kClass_ExecuteScript);
}
CActionExecuteScene* CActionWrapper::AsExecuteScene() const
{
    return _As<CActionExecuteScene>(CActionBase::kClass_ExecuteScene);
}
CActionEnableDisable* CActionWrapper::AsEnableDisable() const
{
    return _As<CActionEnableDisable>(CActionBase::kClass_EnableDisable);
}
CActionModifyVariable* CActionWrapper::AsModifyVariable() const
{
    return _As<CActionModifyVariable>(CActionBase::kClass_ModifyVariable);
}
CActionRemoveDelayedActions* CActionWrapper::AsRemoveDelayedActions() const
{
    return _As<CActionRemoveDelayedActions>(CActionBase::kClass_RemoveDelayed);
}
CActionSendEmail* CActionWrapper::AsSendEmail() const
{
    return _As<CActionSendEmail>(CActionBase::kClass_SendEmail);
}
// Since SetClass rebuilds plug-in actions even when the class stays the same, a pointer taken here
// must be fetched again after each such call.
CActionPlugin* CActionWrapper::AsPlugin() const
{
    return _As<CActionPlugin>(CActionBase::kClass_Plugin);
}
