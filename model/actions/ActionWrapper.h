#pragma once

// CActionWrapper: one action step as an action group's list and the editors
// hold it. It owns the concrete action through a shared pointer and changes
// its class in place (the type menus, reading XML). The class table, the
// class choice for "Action" dictionaries of every older version and the
// parser of type identifiers live here too.

#include "model/actions/ActionBase.h"

#include <cstdint>
#include <memory>

class CActionControlDevice;
class CActionControlSprinkler;
class CActionControlThermostat;
class CActionControlIO;
class CActionControlSpeedControl;
class CActionControlGeneral;
class CActionExecuteGroup;
class CActionExecuteScript;
class CActionExecuteScene;
class CActionEnableDisable;
class CActionModifyVariable;
class CActionRemoveDelayedActions;
class CActionSendEmail;
class CActionPlugin;

class CActionWrapper : public IXmlElem
{
public:
    // A class-0 action, changed to classId when that is not 0.
    explicit CActionWrapper(int classId = CActionBase::kClass_None);
    // With the deep-copy flag the action is cloned, else shared.
    CActionWrapper(const CActionWrapper& other);
    CActionWrapper& operator=(const CActionWrapper& other);
    ~CActionWrapper() override;

    // ---- IXmlElem ---------------------------------------------------------------
    IXmlElem* StartChildElement(const CCString& name, TXmlValueType type, TXmlBoolSubtype subtype,
        const CXmlAttributeMap& attributes) override;
    void EndElement(const CCString& name) override;
    void EndChildElement(IXmlElem* child) override;
    void AppendElementText(const CCString& childName, const char* text, std::size_t length) override;
    void StreamToXml(CXmlWriter& writer) const override;

    CXmlDict SaveXml() const;
    // The class the dictionary asks for, then the action's own load.
    void LoadXml(const CXmlDict& dict);

    // ---- classes ------------------------------------------------------------------
    // Rebuilds the held action as another class, keeping the common fields.
    // The same id (other than 999) changes nothing; 999 always rebuilds.
    void SetClass(int classId, const CCString& pluginId = CCString(), const CCString& typeId = CCString());
    // The class id an "Action" dictionary of any version asks for; may add
    // "DeviceAction" 11 to it (an old speed-control status request).
    static int ClassFromXml(CXmlDict& dict);
    // The table's name, or "Unknown" (logged) for an id outside it.
    static CCString ClassName(int classId);
    // Parses "orvane.<Class>[.<sub>[.<sub2>]]" or makes a plugin action.
    void SetClassFromTypeId(const CCString& pluginId, const CCString& typeId);

    const std::shared_ptr<CActionBase>& GetAction() const { return mAction; }
    // Set by every constructor. Cleared, copies of the wrapper share the
    // held action instead of cloning it.
    bool GetDeepCopy() const { return mDeepCopy; }
    void SetDeepCopy(bool deepCopy) { mDeepCopy = deepCopy; }
    int GetClass() const { return mAction->GetClass(); }

    // ---- forwarders ----------------------------------------------------------------
    void Unshare() { mAction->Unshare(); }
    CCString GetPluginID() const { return mAction->GetPluginID(); }
    CCString GetTypeID() const { return mAction->GetTypeID(); }
    CCString Describe(bool detailed) const { return mAction->Describe(detailed); }
    CXmlDict GetProps() const { return mAction->GetProps(); }
    void SetProps(const CXmlDict& props) { mAction->SetProps(props); }
    std::uint64_t GetDeviceID() const { return mAction->GetDeviceID(); }
    void SetDeviceID(std::uint64_t id, bool prune) { mAction->SetDeviceID(id, prune); }
    bool IsNoneAction() const { return mAction->IsNoneAction(); }
    bool GetConfigured() const { return mAction->GetConfigured(); }
    void SetConfigured(bool v) { mAction->SetConfigured(v); }
    bool GetDelayAction() const { return mAction->GetDelayAction(); }
    void SetDelayAction(bool v) { mAction->SetDelayAction(v); }
    bool GetReplaceExistingDelayedAction() const { return mAction->GetReplaceExistingDelayedAction(); }
    void SetReplaceExistingDelayedAction(bool v) { mAction->SetReplaceExistingDelayedAction(v); }
    std::uint64_t GetDelayAmount() const { return mAction->GetDelayAmount(); }
    void SetDelayAmount(std::uint64_t v) { mAction->SetDelayAmount(v); }
    bool GetAutoComplement() const { return mAction->GetAutoComplement(); }
    void SetAutoComplement(bool v) { mAction->SetAutoComplement(v); }
    std::uint64_t GetComplementCountdown() const { return mAction->GetComplementCountdown(); }
    void SetComplementCountdown(std::uint64_t v) { mAction->SetComplementCountdown(v); }

    // ---- typed access: "ElementWrongTypeError" for another class ----------------------
    CActionControlDevice* AsControlDevice() const;
    CActionControlSprinkler* AsControlSprinkler() const;
    CActionControlThermostat* AsControlThermostat() const;
    CActionControlIO* AsControlIO() const;
    CActionControlSpeedControl* AsControlSpeedControl() const;
    CActionControlGeneral* AsControlGeneral() const;
    CActionExecuteGroup* AsExecuteGroup() const;
    CActionExecuteScript* AsExecuteScript() const;
    CActionExecuteScene* AsExecuteScene() const;
    CActionEnableDisable* AsEnableDisable() const;
    CActionModifyVariable* AsModifyVariable() const;
    CActionRemoveDelayedActions* AsRemoveDelayedActions() const;
    CActionSendEmail* AsSendEmail() const;
    CActionPlugin* AsPlugin() const;

private:
    // The held action as T when its class id is classId, else
    // "ElementWrongTypeError" with the class-mismatch text.
    template <class T> T* _As(int classId) const;

    std::shared_ptr<CActionBase> mAction;
    bool mDeepCopy = true;
    CXmlLazyDict mParseDict;
};
