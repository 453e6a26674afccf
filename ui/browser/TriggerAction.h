#pragma once

// The model of one trigger, with the texts of the trigger pane (type,
// sentence, condition, actions, notes), the sample mark and the state of the
// plugin behind a plugin-defined trigger; and the list of every trigger.
// Setters send the server's command; the model changes with the broadcast.
// Main thread only.

#include "ui/browser/ElemModel.h"
#include "ui/browser/SimpleElemList.h"

#include <memory>
#include <string>
#include <vector>

class CEventWrapper;

class TriggerAction : public CElemModel
{
public:
    // A wrapper that holds no trigger: "ElementWrongTypeError".
    explicit TriggerAction(const CEventWrapper& trigger);
    static std::shared_ptr<TriggerAction> MakeFallback(const CEventWrapper& trigger);
    ~TriggerAction() override;

    void replaceFromElem(const CEventWrapper& trigger);
    static const std::vector<std::string>& ChangeKeys();

    const CCString& description() const { return mA.description; }
    bool sampleHouseTrigger() const { return mA.sampleHouseTrigger; }
    const CCString& triggerType() const { return mA.triggerType; }
    const CCString& triggerTypeVerbose() const { return mA.triggerTypeVerbose; }
    const CCString& conditionDescription() const { return mA.conditionDescription; }
    const CCString& actionDescription() const { return mA.actionDescription; }
    const CCString& controlViewIdentifier() const { return mA.controlViewIdentifier; }
    bool triggerEnabled() const { return mA.triggerEnabled; }
    bool uploadEnabled() const { return mA.uploadEnabled; }
    bool supressLogging() const { return mA.supressLogging; }
    std::int32_t triggerEnableUploadTag() const;
    // Red for an INSTEON command trigger while the INSTEON/X10 interface is
    // off or missing (read each time); sample triggers never.
    EItemColor itemFontColor() const override;

    void setName(const CCString& name) override;
    void setDescription(const CCString& text);
    void setRemoteDisplay(bool) override { }
    void setTriggerEnabled(bool value);
    void setUploadEnabled(bool value);
    void setSupressLogging(bool value);
    void setTriggerEnableUploadTag(std::int32_t tag);

private:
    struct SAttrs
    {
        CCString description;
        bool sampleHouseTrigger = false;
        CCString triggerType;
        CCString triggerTypeVerbose;
        CCString conditionDescription;
        CCString actionDescription;
        CCString controlViewIdentifier;
        bool triggerEnabled = false;
        bool uploadEnabled = false;
        bool supressLogging = false;
        CCString pluginID;
        CCString pluginName;
        bool pluginAvailable = false;
        bool pluginEnabled = false;
        bool pluginIsInterface = false;
    };
    struct SFallback
    {
    };
    TriggerAction(const CEventWrapper& trigger, SFallback);
    static SAttrs _Populate(const CEventWrapper& trigger);
    void _Take(const SElemIdentity& id, SAttrs&& attrs);

    SAttrs mA;
};

class TriggerActionList : public TSimpleElemList<TriggerAction, CEventWrapper>
{
public:
    enum EColumn
    {
        kColName,
        kColType,
        kColCondition,
        kColActions,
        kColNotes,
    };

    // The plugin of the named trigger changed state; an unknown name does nothing.
    void pluginRunningAndEnabledChangedForItem(
        const CCString& name, bool running, bool enabled, bool isInterface);
    // An interface was enabled or disabled: every row's name colour is read again.
    void interfaceEnabledChanged();

protected:
    void _ForEachCached(const std::function<void(const CEventWrapper&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - TriggerActionModel"; }
    const std::vector<SColumn>& _Columns() const override;
};

using CTriggerViewSink = TListViewSink<TriggerActionList, CEventWrapper>;
