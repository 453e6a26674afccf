/*
 * Gives the action kinds their copying, their wording for lists and their XML form; none of these
 * methods carries an action out. Clone and copyFrom duplicate the fields, while LoadXml and
 * SaveXml move them between the members and a dictionary, calling CActionBase for the common
 * fields before their own. Describe turns the members into text inside _SafeDescribe, with
 * TargetWordsFor supplying the phrases for targets. CActionPlugin holds the most state: its
 * settings sit in mMetaProps under the plugin identifier, so a change of plugin, device, type or
 * label goes through setters that drop settings which no longer fit.
 */
#include "model/actions/GroupPluginActions.h"

#include "client/AppCore.h"
#include "client/ElemTypes.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"

namespace {

// These strings are the key names in saved XML, used by both SaveXml and LoadXml. Change one and
// existing XML no longer reaches its field. TargetID and TargetType serve CActionEnableDisable as
// well as CActionRemoveDelayedActions.
const CCString kKeyActionGroupID("ActionGroupID");
const CCString kKeyTargetID("TargetID");
const CCString kKeyTargetType("TargetType");
const CCString kKeyDoEnable("DoEnable");
const CCString kKeyInterfaceType("InterfaceType");
const CCString kKeyPluginID("PluginID");
const CCString kKeyTypeIdPlugin("TypeIdPlugin");
const CCString kKeyTypeLabelPlugin("TypeLabelPlugin");
const CCString kKeyDeviceID("DeviceID");
const CCString kKeyMetaProps("MetaProps");
const CCString kKeyTargetAll("TargetAll");
// Looked up inside a plugin's own settings, not among the keys of the action itself.
// CActionPlugin::Describe shows it, and _RemoveDescriptionProp drops it once it may be out of
// date.
const CCString kMetaDescription("description");

// The words of the three element types an action can target. The type comes
// from XML, so anything outside the table has no words (null).
struct TTargetWords
{
    int elemType;
    const char* enable;
    const char* disable;
    const char* removeDelayed;
    // Takes the place of the quoted target name when the target identifier is 0.
    const char* noneSelected;
};

// Both Describe methods that deal with targets read this table, so a row must fill all its
// phrases: they are used without a null test once the row is found.
const TTargetWords kTargetWords[] = {
    { kElemType_Device, "enable device", "disable device", "remove delayed actions for device",
        "-no device selected-" },
    { kElemType_Schedule, "enable schedule", "disable schedule", "remove delayed actions for schedule",
        "-no schedules selected-" },
    { kElemType_Trigger, "enable trigger", "disable trigger", "remove delayed actions for trigger",
        "-no trigger selected-" },
};

// The result points into the static table, so it stays valid and must not be freed. Callers have
// to test for null before using a phrase.
const TTargetWords* TargetWordsFor(int elemType)
{
    for (const TTargetWords& words : kTargetWords)
        if (words.elemType == elemType)
            return &words;
    return nullptr;
}

// Puts one space between the parts: "enable device" and "-no device selected-" become "enable
// device -no device selected-".
CCString Joined(const char* phrase, const CCString& rest)
{
    CCString text(phrase);
    text += " ";
    text += rest;
    return text;
}

CCString Lowered(const CCString& text)
{
    // ToLowerCase changes the string in place, so it works on a copy and leaves the stored label
    // or description as it was.
    CCString lowered(text);
    lowered.ToLowerCase();
    return lowered;
}

} // namespace

// ---- CActionExecuteGroup -------------------------------------------------------------

CActionExecuteGroup::CActionExecuteGroup(const CActionBase& source)
    : CActionBase(source, kClass_ExecuteGroup)
{
}

CActionExecuteGroup::CActionExecuteGroup(const CActionExecuteGroup& other) = default;

CActionExecuteGroup::~CActionExecuteGroup() = default;

std::shared_ptr<CActionBase> CActionExecuteGroup::Clone() const
{
    // Goes through the defaulted copy constructor, which picks up a new member by itself. The
    // copyFrom methods list their members by hand, so a new member has to be added there too.
    return std::make_shared<CActionExecuteGroup>(*this);
}

void CActionExecuteGroup::copyFrom(const CActionBase* source)
{
    // Must come before the cast: static_cast does no check at run time, and reading mActionGroupID
    // from an action of another class would be undefined behaviour.
    _CheckCopySource(source);
    const auto& typed = static_cast<const CActionExecuteGroup&>(*source);
    CActionBase::copyFrom(source);
    mActionGroupID = typed.mActionGroupID;
}

CCString CActionExecuteGroup::Describe(bool detailed) const
{
    // Every return in the lambda has to yield a CCString, because its return type is deduced and
    // must be the same throughout; that is why plain phrases are wrapped.
    return _SafeDescribe([&] {
        const char* phrase = "execute action group";
        if (!detailed)
            return CCString(phrase);
        if (mActionGroupID == 0)
            return Joined(phrase, "-no action group selected-");
        return Joined(phrase, _Quoted(_LookupName(kElemType_ActionGroup, mActionGroupID)));
    });
}

CXmlDict CActionExecuteGroup::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    // No group chosen is saved as a missing key, so LoadXml depends on a missing key reading as 0.
    if (mActionGroupID != 0)
        dict[kKeyActionGroupID].SetULong(mActionGroupID);
    return dict;
}

void CActionExecuteGroup::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mActionGroupID = dict.Get(kKeyActionGroupID).GetULong();
}

// ---- CActionEnableDisable ---------------------------------------------------------------

CActionEnableDisable::CActionEnableDisable(const CActionBase& source)
    : CActionBase(source, kClass_EnableDisable)
{
}

CActionEnableDisable::CActionEnableDisable(const CActionEnableDisable& other) = default;

CActionEnableDisable::~CActionEnableDisable() = default;

std::shared_ptr<CActionBase> CActionEnableDisable::Clone() const
{
    return std::make_shared<CActionEnableDisable>(*this);
}

void CActionEnableDisable::copyFrom(const CActionBase* source)
{
    _CheckCopySource(source);
    const auto& typed = static_cast<const CActionEnableDisable&>(*source);
    CActionBase::copyFrom(source);
    mTargetID = typed.mTargetID;
    mTargetType = typed.mTargetType;
    mDoEnable = typed.mDoEnable;
}

CCString CActionEnableDisable::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        const TTargetWords* words = TargetWordsFor(mTargetType);
        // The type number comes unchecked from XML or SetTargetType. A type such as 7 has no table
        // row and gets a fixed text, whether or not details are wanted and whatever the target
        // identifier is.
        if (words == nullptr)
            return CCString(mDoEnable ? "enable of unhandled elem type" : "disable of unhandled elem type");
        const char* phrase = mDoEnable ? words->enable : words->disable;
        if (!detailed)
            return CCString(phrase);
        // With no target there is nothing to look up: type 2, enable and identifier 0 give "enable
        // schedule -no schedules selected-".
        if (mTargetID == 0)
            return Joined(phrase, words->noneSelected);
        // The target must still exist: a dangling one fails the description.
        return Joined(phrase, _Quoted(CAppCore::LookupElemById(mTargetType, mTargetID, true)));
    });
}

CXmlDict CActionEnableDisable::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    // A target of 0 is left out. On loading, the missing key leaves mTargetID as it is, which is 0
    // in a new object.
    if (mTargetID != 0)
        dict[kKeyTargetID].SetULong(mTargetID);
    // Type and direction are written even at their defaults, so the XML states them without
    // relying on the defaults of whoever reads it.
    dict[kKeyTargetType].SetUShort(static_cast<std::uint16_t>(mTargetType));
    dict[kKeyDoEnable].SetBool(mDoEnable);
    return dict;
}

void CActionEnableDisable::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    if (dict.HasKey(kKeyTargetID))
        mTargetID = dict.Get(kKeyTargetID).GetULong();
    if (dict.HasKey(kKeyTargetType))
        mTargetType = dict.Get(kKeyTargetType).GetUShort();
    if (dict.HasKey(kKeyDoEnable))
        mDoEnable = dict.Get(kKeyDoEnable).GetBool();
}

// ---- CActionResetInterfaceConn -------------------------------------------------------------

CActionResetInterfaceConn::CActionResetInterfaceConn(const CActionBase& source)
    : CActionBase(source, kClass_ResetInterface)
{
}

CActionResetInterfaceConn::CActionResetInterfaceConn(const CActionResetInterfaceConn& other) = default;

CActionResetInterfaceConn::~CActionResetInterfaceConn() = default;

std::shared_ptr<CActionBase> CActionResetInterfaceConn::Clone() const
{
    return std::make_shared<CActionResetInterfaceConn>(*this);
}

void CActionResetInterfaceConn::copyFrom(const CActionBase* source)
{
    _CheckCopySource(source);
    const auto& typed = static_cast<const CActionResetInterfaceConn&>(*source);
    CActionBase::copyFrom(source);
    mInterfaceType = typed.mInterfaceType;
}

CCString CActionResetInterfaceConn::Describe(bool) const
{
    return _SafeDescribe([] { return CCString("reset interface connections"); });
}

CXmlDict CActionResetInterfaceConn::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    // -1 means that no interface type is set, and it must not be written: the cast to 16 bits
    // would turn it into 65535, which would load as a real type. With the key left out, a new
    // object keeps -1 when loaded.
    if (mInterfaceType != -1)
        dict[kKeyInterfaceType].SetUShort(static_cast<std::uint16_t>(mInterfaceType));
    return dict;
}

void CActionResetInterfaceConn::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    if (dict.HasKey(kKeyInterfaceType))
        mInterfaceType = dict.Get(kKeyInterfaceType).GetUShort();
}

// ---- CActionPlugin ------------------------------------------------------------------------------

CActionPlugin::CActionPlugin(const CCString& pluginId, const CCString& typeId, std::uint64_t deviceId)
    : CActionBase(kClass_Plugin)
    , mPluginID(pluginId)
    , mTypeIdPlugin(typeId)
    , mDeviceID(deviceId)
    , mMetaProps(kKeyMetaProps)
{
}

CActionPlugin::CActionPlugin(const CActionBase& source, const CCString& pluginId, const CCString& typeId)
    : CActionBase(source, kClass_Plugin)
    , mPluginID(pluginId)
    , mTypeIdPlugin(typeId)
    , mMetaProps(kKeyMetaProps)
{
}

CActionPlugin::CActionPlugin(const CActionPlugin& other) = default;

CActionPlugin::~CActionPlugin() = default;

std::shared_ptr<CActionBase> CActionPlugin::Clone() const
{
    return std::make_shared<CActionPlugin>(*this);
}

void CActionPlugin::copyFrom(const CActionBase* source)
{
    _CheckCopySource(source);
    const auto& typed = static_cast<const CActionPlugin&>(*source);
    CActionBase::copyFrom(source);
    mPluginID = typed.mPluginID;
    mTypeIdPlugin = typed.mTypeIdPlugin;
    mTypeLabelPlugin = typed.mTypeLabelPlugin;
    mDeviceID = typed.mDeviceID;
    mMetaProps = typed.mMetaProps;
}

void CActionPlugin::Unshare()
{
    // The base detaches its own state first; mMetaProps needs its own call because it is a nested
    // container that belongs to this class.
    CActionBase::Unshare();
    mMetaProps._DetachChildren(false);
}

CCString CActionPlugin::GetPluginID() const
{
    return mPluginID;
}

CCString CActionPlugin::GetTypeID() const
{
    return mTypeIdPlugin;
}

CCString CActionPlugin::Describe(bool detailed) const
{
    // Picks the most specific text there is: the plugin's description if details are wanted, then
    // the type label, then a fixed phrase. Each test assumes that the ones before it have passed.
    return _SafeDescribe([&] {
        // This test also protects the lookup below, since GetMetaProps throws on an empty key.
        if (mPluginID.IsEmpty())
            return CCString("-no plugin type selected-");
        if (detailed) {
            const CCString& description = GetMetaProps(mPluginID).GetValue(kMetaDescription);
            if (!description.IsEmpty())
                return Lowered(description);
        }
        if (mTypeIdPlugin.IsEmpty())
            return CCString("plugin -no action selected-");
        if (mTypeLabelPlugin.IsEmpty())
            return CCString("plugin action");
        return Lowered(mTypeLabelPlugin);
    });
}

CXmlDict CActionPlugin::GetProps() const
{
    // Returning by value copies the settings, so the caller's dictionary is unaffected by later
    // changes to this action.
    return GetMetaProps(mPluginID);
}

void CActionPlugin::SetProps(const CXmlDict& props)
{
    SetMetaProps(mPluginID, props);
}

std::uint64_t CActionPlugin::GetDeviceID() const
{
    return mDeviceID;
}

void CActionPlugin::SetDeviceID(std::uint64_t id, bool prune)
{
    // Setting the same device again changes nothing, so the settings survive even when prune is
    // true.
    if (id == mDeviceID)
        return;
    // Settings are kept per plugin; without a plugin there are none to prune,
    // and checking first keeps a half-done change from escaping.
    const bool pruneNow = prune && !mPluginID.IsEmpty();
    // The device is changed whether or not settings are dropped. For example, device 5 to 8 with
    // prune false stores 8 and keeps the settings made for 5.
    mDeviceID = id;
    if (!pruneNow)
        return;
    if (!GetMetaProps(mPluginID).IsEmpty())
        _PruneMetaProps(mPluginID);
    else
        _RemoveDescriptionProp();
}

CXmlDict CActionPlugin::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[kKeyPluginID].SetString(mPluginID);
    dict[kKeyTypeIdPlugin].SetString(mTypeIdPlugin);
    if (!mTypeLabelPlugin.IsEmpty())
        dict[kKeyTypeLabelPlugin].SetString(mTypeLabelPlugin);
    if (mDeviceID != 0)
        dict[kKeyDeviceID].SetULong(mDeviceID);
    // Add gets no key, so the entry goes in under the dictionary's own name. The constructors and
    // LoadXml therefore name mMetaProps "MetaProps".
    if (!mMetaProps.IsEmpty())
        dict.Add(mMetaProps);
    return dict;
}

void CActionPlugin::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mPluginID = dict.GetValue(kKeyPluginID);
    mTypeIdPlugin = dict.GetValue(kKeyTypeIdPlugin);
    if (dict.HasKey(kKeyTypeLabelPlugin))
        mTypeLabelPlugin = dict.GetValue(kKeyTypeLabelPlugin);
    if (dict.HasKey(kKeyDeviceID))
        mDeviceID = dict.Get(kKeyDeviceID).GetULong();
    if (dict.HasKey(kKeyMetaProps)) {
        const CXmlContainer& metaProps = dict.Get(kKeyMetaProps);
        // Tested before GetDict so that a malformed entry leaves the current mMetaProps in place.
        if (!metaProps.IsDict())
            ThrowError(kLowLevelBadParameterError);
        mMetaProps = metaProps.GetDict();
        // Sets the name that SaveXml relies on, whatever name the loaded dictionary came with.
        mMetaProps.SetName(kKeyMetaProps);
    }
}

void CActionPlugin::SetPluginID(const CCString& pluginId)
{
    if (pluginId == mPluginID)
        return;
    // Settings are stored under the plugin identifier, so the old entry is dropped while mPluginID
    // still holds its key. The type identifier and label stay as they are; SetTypeIdAndLabel
    // changes those.
    if (!mPluginID.IsEmpty())
        _PruneMetaProps(mPluginID);
    mPluginID = pluginId;
    // By now mPluginID is the new plugin, so any pruning in SetDeviceID looks under the new key.
    // If the device is already 0, the call returns at once.
    SetDeviceID(0, true);
}

void CActionPlugin::SetTypeIdAndLabel(const CCString& typeId, const CCString& label)
{
    bool changed = false;
    if (typeId != mTypeIdPlugin) {
        mTypeIdPlugin = typeId;
        changed = true;
    }
    if (label != mTypeLabelPlugin) {
        mTypeLabelPlugin = label;
        changed = true;
    }
    // A detailed Describe prefers the stored description to the label, so one left over from the
    // old type would hide the new label. Both fields are set first, so the removal runs once even
    // if both changed.
    if (changed)
        _RemoveDescriptionProp();
}

const CXmlDict& CActionPlugin::GetMetaProps(const CCString& key) const
{
    if (key.IsEmpty())
        ThrowError(kUnexpectedNullError, "null metaKey passed to GetMetaProps");
    // The result refers to an entry inside mMetaProps. Copy it before calling anything that
    // replaces or removes that entry, as _RemoveDescriptionProp does.
    const CXmlContainer& entry = mMetaProps.Get(key);
    return entry.IsDict() ? entry.GetDict() : CXmlDict::GetEmptyDict();
}

void CActionPlugin::SetMetaProps(const CCString& key, const CXmlDict& dict)
{
    if (key.IsEmpty())
        ThrowError(kUnexpectedNullError, "null metaKey passed to SetMetaProps");
    // Empty settings are never stored, so an existing entry means that the plugin has at least one
    // setting at the time of the call.
    if (dict.IsEmpty()) {
        mMetaProps.Remove(key);
        return;
    }
    CXmlDict copy(dict);
    // The name becomes the key under which Add files the copy and GetMetaProps finds it again. The
    // caller's dictionary is const and may carry another name.
    copy.SetName(key);
    mMetaProps.Add(copy);
}

void CActionPlugin::_RemoveDescriptionProp()
{
    if (mPluginID.IsEmpty())
        return;
    const CXmlDict& props = GetMetaProps(mPluginID);
    if (!props.HasKey(kMetaDescription))
        return;
    // Works on a copy because props refers to the entry that SetMetaProps is about to replace. If
    // the description was the sole setting, the copy ends up empty and SetMetaProps removes the
    // whole entry.
    CXmlDict remaining(props);
    remaining.Remove(kMetaDescription);
    SetMetaProps(mPluginID, remaining);
}

void CActionPlugin::_PruneMetaProps(const CCString& pluginId)
{
    if (GetMetaProps(pluginId).IsEmpty())
        return;
    LogDebugF("pruning action meta props for plugin %s", pluginId.GetCString());
    mMetaProps.Remove(pluginId);
}

// ---- CActionRemoveDelayedActions -----------------------------------------------------------

CActionRemoveDelayedActions::CActionRemoveDelayedActions(const CActionBase& source)
    : CActionBase(source, kClass_RemoveDelayed)
{
}

CActionRemoveDelayedActions::CActionRemoveDelayedActions(const CActionRemoveDelayedActions& other) = default;

CActionRemoveDelayedActions::~CActionRemoveDelayedActions() = default;

std::shared_ptr<CActionBase> CActionRemoveDelayedActions::Clone() const
{
    return std::make_shared<CActionRemoveDelayedActions>(*this);
}

void CActionRemoveDelayedActions::copyFrom(const CActionBase* source)
{
    _CheckCopySource(source);
    const auto& typed = static_cast<const CActionRemoveDelayedActions&>(*source);
    CActionBase::copyFrom(source);
    mTargetAll = typed.mTargetAll;
    mTargetID = typed.mTargetID;
    mTargetType = typed.mTargetType;
}

CCString CActionRemoveDelayedActions::Describe(bool detailed) const
{
    return _SafeDescribe([&] {
        // Tested first because the type and identifier have no meaning while all delayed actions
        // are targeted.
        if (mTargetAll)
            return CCString("remove all delayed actions");
        const TTargetWords* words = TargetWordsFor(mTargetType);
        if (words == nullptr)
            return CCString("remove delayed of unhandled elem type");
        if (!detailed)
            return CCString(words->removeDelayed);
        if (mTargetID == 0)
            return Joined(words->removeDelayed, words->noneSelected);
        // A deleted target still describes itself, with an empty name.
        return Joined(words->removeDelayed, _Quoted(_LookupName(mTargetType, mTargetID)));
    });
}

CXmlDict CActionRemoveDelayedActions::SaveXml() const
{
    CXmlDict dict = CActionBase::SaveXml();
    dict[kKeyTargetAll].SetBool(mTargetAll);
    // Type and target are written together, and only for a single target. LoadXml follows the same
    // rule and leaves both members untouched when TargetAll is true.
    if (!mTargetAll) {
        dict[kKeyTargetType].SetUShort(static_cast<std::uint16_t>(mTargetType));
        dict[kKeyTargetID].SetULong(mTargetID);
    }
    return dict;
}

void CActionRemoveDelayedActions::LoadXml(const CXmlDict& dict)
{
    CActionBase::LoadXml(dict);
    mTargetAll = dict.Get(kKeyTargetAll).GetBool();
    if (!mTargetAll) {
        mTargetType = dict.Get(kKeyTargetType).GetUShort();
        mTargetID = dict.Get(kKeyTargetID).GetULong();
    }
}

void CActionRemoveDelayedActions::SetTargetAll(bool all)
{
    // Passing false leaves the identifier alone. After true and then false it is 0, which Describe
    // words as no target selected until SetTargetID is called.
    mTargetAll = all;
    if (all)
        mTargetID = 0;
}

void CActionRemoveDelayedActions::SetTargetID(std::uint64_t id)
{
    mTargetID = id;
    // An identifier of 0 leaves mTargetAll as it is, so clearing the target does not by itself
    // widen the action to all delayed actions.
    if (id != 0)
        mTargetAll = false;
}
