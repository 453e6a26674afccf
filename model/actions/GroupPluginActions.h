#pragma once

// The actions that act on other elements or on the server itself: running an
// action group, enabling or disabling a device, schedule or trigger, resetting
// the interface connections, a plugin-defined action and removing pending
// delayed actions.
//
// Target types are element types (client/ElemTypes.h): 1 device, 2 schedule,
// 3 trigger; any other number is carried through XML and described as an
// unhandled type.

#include "model/actions/ActionBase.h"

#include <cstdint>
#include <memory>

// Class 100, "ExecuteGroupAction".
class CActionExecuteGroup : public CActionBase
{
public:
    // Class change: the common fields of the source, no group chosen.
    explicit CActionExecuteGroup(const CActionBase& source);
    CActionExecuteGroup(const CActionExecuteGroup& other);
    ~CActionExecuteGroup() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    // 0 = none chosen.
    std::uint64_t GetActionGroupID() const { return mActionGroupID; }
    void SetActionGroupID(std::uint64_t id) { mActionGroupID = id; }

private:
    std::uint64_t mActionGroupID = 0;
};

// Class 200, "EnableDisableAction".
class CActionEnableDisable : public CActionBase
{
public:
    // Class change: no target, type device, disable.
    explicit CActionEnableDisable(const CActionBase& source);
    CActionEnableDisable(const CActionEnableDisable& other);
    ~CActionEnableDisable() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    // Detailed, a chosen target must be in the client's list of its type,
    // else the text is "error calculating".
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    // Each key only when present: absent keys keep the current values.
    void LoadXml(const CXmlDict& dict) override;

    std::uint64_t GetTargetID() const { return mTargetID; }
    void SetTargetID(std::uint64_t id) { mTargetID = id; }
    int GetTargetType() const { return mTargetType; }
    void SetTargetType(int elemType) { mTargetType = elemType; }
    bool GetDoEnable() const { return mDoEnable; }
    void SetDoEnable(bool enable) { mDoEnable = enable; }

private:
    std::uint64_t mTargetID = 0;
    std::int32_t mTargetType = 1;
    bool mDoEnable = false;
};

// Class 301, "ResetInterfaceAction". Its interface type has no accessor: it
// only travels through XML.
class CActionResetInterfaceConn : public CActionBase
{
public:
    // Class change: no interface type (-1).
    explicit CActionResetInterfaceConn(const CActionBase& source);
    CActionResetInterfaceConn(const CActionResetInterfaceConn& other);
    ~CActionResetInterfaceConn() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

private:
    std::int32_t mInterfaceType = -1;
};

// Class 999, "PluginAction": an action type defined by a plugin. Its settings
// live in the meta properties, one sub-dictionary per plugin identifier.
class CActionPlugin : public CActionBase
{
public:
    // What the plugin configuration dialogs build: empty label and meta
    // properties.
    CActionPlugin(const CCString& pluginId, const CCString& typeId, std::uint64_t deviceId);
    // Class change: the common fields of the source, the given identifiers,
    // no label, device 0, no meta properties.
    CActionPlugin(const CActionBase& source, const CCString& pluginId, const CCString& typeId);
    CActionPlugin(const CActionPlugin& other);
    ~CActionPlugin() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    void Unshare() override;
    // The plugin's own identifiers, not the built-in action collection's.
    CCString GetPluginID() const override;
    CCString GetTypeID() const override;
    CCString Describe(bool detailed) const override;
    // A copy of the meta properties of PluginID; "UnexpectedNullError" when
    // PluginID is empty.
    CXmlDict GetProps() const override;
    // Stores props as the meta properties of PluginID (an empty dictionary
    // removes them); "UnexpectedNullError" when PluginID is empty.
    void SetProps(const CXmlDict& props) override;
    std::uint64_t GetDeviceID() const override;
    // A new device; with prune the meta properties of PluginID are dropped
    // (they described the old device). Without a PluginID there is nothing to
    // prune and only the device changes.
    void SetDeviceID(std::uint64_t id, bool prune) override;
    CXmlDict SaveXml() const override;
    // "MetaProps" present but not a dictionary: "LowLevelBadParameterError",
    // after the other keys have been read.
    void LoadXml(const CXmlDict& dict) override;

    const CCString& PluginID() const { return mPluginID; }
    const CCString& TypeLabel() const { return mTypeLabelPlugin; }
    // Another plugin: drops the old plugin's meta properties and the device.
    void SetPluginID(const CCString& pluginId);
    // A changed type or label drops the plugin's stored "description".
    void SetTypeIdAndLabel(const CCString& typeId, const CCString& label);

    // The sub-dictionary under key, or the shared empty dictionary.
    // An empty key: "UnexpectedNullError" "null metaKey passed to GetMetaProps".
    const CXmlDict& GetMetaProps(const CCString& key) const;
    // Stores a copy named after key; an empty dictionary removes the key.
    // An empty key: "UnexpectedNullError" "null metaKey passed to SetMetaProps".
    void SetMetaProps(const CCString& key, const CXmlDict& dict);
    // Every plugin's sub-dictionary, as written under "MetaProps".
    const CXmlDict& GetAllMetaProps() const { return mMetaProps; }

protected:
    // Removes "description" from the meta properties of PluginID, if there.
    void _RemoveDescriptionProp();

private:
    // Drops the meta properties of pluginId when it has any, and says so.
    void _PruneMetaProps(const CCString& pluginId);

    CCString mPluginID;
    CCString mTypeIdPlugin;
    CCString mTypeLabelPlugin;
    std::uint64_t mDeviceID = 0;
    CXmlDict mMetaProps;
};

// Class 202, "RemoveDelayedAction".
class CActionRemoveDelayedActions : public CActionBase
{
public:
    // Class change: every delayed action, no target, type device.
    explicit CActionRemoveDelayedActions(const CActionBase& source);
    CActionRemoveDelayedActions(const CActionRemoveDelayedActions& other);
    ~CActionRemoveDelayedActions() override;

    std::shared_ptr<CActionBase> Clone() const override;
    void copyFrom(const CActionBase* source) override;
    CCString Describe(bool detailed) const override;
    CXmlDict SaveXml() const override;
    void LoadXml(const CXmlDict& dict) override;

    bool GetTargetAll() const { return mTargetAll; }
    // True also clears the target.
    void SetTargetAll(bool all);
    std::uint64_t GetTargetID() const { return mTargetID; }
    // A non-zero target also clears TargetAll.
    void SetTargetID(std::uint64_t id);
    int GetTargetType() const { return mTargetType; }
    void SetTargetType(int elemType) { mTargetType = elemType; }

private:
    bool mTargetAll = true;
    std::uint64_t mTargetID = 0;
    std::int32_t mTargetType = 1;
};
