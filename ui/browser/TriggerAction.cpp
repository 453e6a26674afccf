/*
 * Turns a trigger from the client's database into a row of finished texts and flags, with the
 * state of its plugin where one defines it, and supplies the list of those rows. _Populate reads
 * the trigger and _Take installs the result, for new, fallback and replaced rows alike. Setters
 * only send commands; the stored attributes change when replaceFromElem runs. Plugin and interface
 * changes reach the rows by another path, through the two notification methods of the list.
 */
#include "ui/browser/TriggerAction.h"

#include "client/ClientMgr.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/EventFlagCommands.h"
#include "ui/browser/TimeDateAction.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/actions/ActionGroup.h"
#include "model/events/ConditionElem.h"
#include "model/events/EventTrigger.h"
#include "model/events/EventWrapper.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModels.h"
#include "ui/kit/Alerts.h"

namespace {
constexpr std::int32_t kTriggerType = 3;
} // namespace

// Works on a local value, so an exception, for instance from a wrapper that holds no trigger,
// leaves an existing model as it was.
TriggerAction::SAttrs TriggerAction::_Populate(const CEventWrapper& wrapper)
{
    const CEventTrigger& trigger = wrapper.GetTrigger();
    SAttrs a;
    a.description = trigger.GetDescription();
    // The mark may stand anywhere in the notes and in any case: "Porch - Sample Trigger - evening"
    // counts as a sample.
    a.sampleHouseTrigger = !a.description.IsEmpty()
        && ToQString(a.description).contains(QStringLiteral("- sample trigger -"), Qt::CaseInsensitive);
    a.triggerType = trigger.Describe(false);
    // Other trigger classes skip this block and keep an empty plugin ID and name and three false
    // flags.
    if (wrapper.GetClassID() == kEventClass_PluginTrigger) {
        const CEventPluginTrigger& plugin = wrapper.GetPluginTrigger();
        a.pluginID = plugin.GetPluginID();
        // The flags also stay false when the ID is empty or no plugin models exist. The name below
        // comes from the trigger itself, so it is filled in even then.
        if (!a.pluginID.IsEmpty())
            if (CPluginModels* plugins = GetBrowserPluginModels())
                plugins->GetPluginList().getPluginStatesForUi(
                    a.pluginID, &a.pluginAvailable, &a.pluginEnabled, &a.pluginIsInterface);
        a.pluginName = plugin.GetPluginUiName();
    }
    a.triggerTypeVerbose = trigger.Describe(true);
    a.conditionDescription = trigger.GetCondition().DescribeCollapsed(true, true);
    a.actionDescription = trigger.GetActionGroup().DescribeSteps(true, true);
    // An enabled trigger that is not configured is shown as off, so this flag can differ from the
    // trigger's own.
    a.triggerEnabled = trigger.IsEnabled() && trigger.IsConfigured();
    a.uploadEnabled = trigger.IsUploadEnabled() && trigger.IsConfigured();
    a.controlViewIdentifier = CCString("basic");
    a.supressLogging = trigger.IsStealth();
    return a;
}

// The plugin values are handed to the inherited setters as well as kept in mA. Later plugin
// changes go through the inherited state, not through mA.
void TriggerAction::_Take(const SElemIdentity& id, SAttrs&& attrs)
{
    _TakeIdentity(id);
    _setPluginID(attrs.pluginID);
    _setPluginName(attrs.pluginName);
    _setPluginFlags(attrs.pluginAvailable, attrs.pluginEnabled, attrs.pluginIsInterface);
    // The move must come last, since the lines above still read from attrs.
    mA = std::move(attrs);
}

TriggerAction::TriggerAction(const CEventWrapper& trigger)
    : CElemModel(kTriggerType)
{
    SAttrs attrs = _Populate(trigger);
    _Take(ReadElemIdentity(trigger), std::move(attrs));
}

// Goes through _Take with empty attributes, so the plugin state is set to empty and false as well.
// With an empty type text, itemFontColor gives the inherited colour.
TriggerAction::TriggerAction(const CEventWrapper& trigger, SFallback)
    : CElemModel(kTriggerType)
{
    SAttrs attrs;
    attrs.controlViewIdentifier = CCString("basic");
    _Take(ReadElemIdentity(trigger), std::move(attrs));
}

std::shared_ptr<TriggerAction> TriggerAction::MakeFallback(const CEventWrapper& trigger)
{
    // std::make_shared could not call the private constructor.
    return std::shared_ptr<TriggerAction>(new TriggerAction(trigger, SFallback()));
}

TriggerAction::~TriggerAction() = default;

// The font keys belong here although no attribute bears their name: the colour depends on the type
// text and the sample mark, both of which a replace can change.
const std::vector<std::string>& TriggerAction::ChangeKeys()
{
    static const std::vector<std::string> keys = { "name", "description", "triggerType", "triggerTypeVerbose",
        "conditionDescription", "actionDescription", "controlViewIdentifier", "triggerEnabled", "uploadEnabled",
        "sampleHouseTrigger", "triggerEnableUploadTag", "pluginID", "pluginName", "pluginAvailable",
        "pluginEnabled", "pluginIsInterface", "itemFont", "itemFontColor",
        // A replace changes these too; observers would otherwise keep the old ones.
        "supressLogging", "folderId" };
    return keys;
}

void TriggerAction::replaceFromElem(const CEventWrapper& trigger)
{
    // Kept for _TellReplaced, as _Take puts the new name in its place.
    const CCString oldName = name();
    SElemIdentity id;
    SAttrs attrs;
    try {
        attrs = _Populate(trigger);
        id = ReadElemIdentity(trigger);
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - TriggerActionModel"));
        // If the identity was what failed, the attributes are already filled, so they are dropped
        // too and the row is reduced to name and ID.
        attrs = SAttrs();
        attrs.controlViewIdentifier = CCString("basic");
        id = SElemIdentity();
        id.name = trigger.GetName();
        id.elemId = trigger.GID();
    }
    _Take(id, std::move(attrs));
    // Observers may read the model as soon as they are told, so this follows _Take.
    _TellReplaced(oldName, ChangeKeys());
}

// Shares the schedules' coding: enabled without upload gives 2, upload alone gives 3.
std::int32_t TriggerAction::triggerEnableUploadTag() const
{
    return TriggerEnableUploadTag(mA.triggerEnabled, mA.uploadEnabled);
}

EItemColor TriggerAction::itemFontColor() const
{
    // The test compares the short type text made by _Populate, so a change to that wording would
    // switch the red colour off.
    if (!mA.sampleHouseTrigger && mA.triggerType == CCString("insteon command")) {
        CPluginModels* plugins = GetBrowserPluginModels();
        // Missing plugin models count like a missing interface, and the name turns red. Nothing is
        // stored, so each call sees the interface's present state.
        Interface* powerLine = plugins ? plugins->GetInterfaceList().insteonX10Interface() : nullptr;
        if (!powerLine || !powerLine->enabled())
            return EItemColor::kRed;
    }
    return ItemNode::itemFontColor();
}

void TriggerAction::setName(const CCString& newName)
{
    // A refused name is shown to the user, without the window waiting.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    CEventTrigger::SendSetName(CElemID(elemId()), newName, true);
}

void TriggerAction::setDescription(const CCString& text)
{
    // This text comes back as description() and is what the Notes column shows.
    CEventTrigger::SendSetDescription(CElemID(elemId()), text, false);
}

using TFlags = TEventFlagCommands<CEventTrigger>;

void TriggerAction::setTriggerEnabled(bool value)
{
    // Sends the wanted value together with the shown one, which is false for a trigger that is not
    // configured; mA itself is not touched.
    TFlags::SetEnabled(elemId(), mA.triggerEnabled, value);
}

void TriggerAction::setUploadEnabled(bool value)
{
    TFlags::SetUploadEnabled(elemId(), mA.uploadEnabled, value);
}

void TriggerAction::setSupressLogging(bool value)
{
    TFlags::SetSupressLogging(elemId(), mA.supressLogging, value);
}

void TriggerAction::setTriggerEnableUploadTag(std::int32_t tag)
{
    TFlags::SetEnableUploadTag(elemId(), tag);
}

// ---- the list ---------------------------------------------------------------------------------

void TriggerActionList::_ForEachCached(const std::function<void(const CEventWrapper&)>& visit) const
{
    // Needs a current database client. Unlike the schedule list, this one overrides no filter of
    // its own.
    TCListEnumConst<CEventWrapper> walk = CDatabaseClient::GetCurrent()->GetTriggerEnumerator();
    while (const CEventWrapper* trigger = walk.Next())
        visit(*trigger);
}

void TriggerActionList::pluginRunningAndEnabledChangedForItem(
    const CCString& name, bool running, bool enabled, bool isInterface)
{
    TriggerAction* model = modelForName(name);
    if (!model)
        return;
    // Opened before the first change and held to the end of the method, so the three setters and
    // the notice fall within one batch.
    StBatch batch(*this);
    model->setPluginAvailable(running);
    model->setPluginEnabled(enabled);
    model->setPluginIsInterface(isInterface);
    // Font and colour are computed when read, so observers have to be told to fetch them again.
    model->NotifyChanged(std::vector<std::string> { "itemFont", "itemFontColor" });
}

void TriggerActionList::interfaceEnabledChanged()
{
    StBatch batch(*this);
    // The interface state is kept in no row, so no setter would report the change; each row is
    // told by hand.
    for (std::size_t i = 0; i < countOfElemArray(); ++i)
        objectInElemArrayAtIndex(i)->NotifyChanged("itemFontColor");
}

// Keep the order equal to EColumn. The Notes column reads description(), as triggers have no
// separate notes attribute.
const std::vector<TriggerActionList::SColumn>& TriggerActionList::_Columns() const
{
    static const std::vector<SColumn> columns = {
        { "Name", [](const TriggerAction& m) { return m.name(); } },
        { "Type", [](const TriggerAction& m) { return m.triggerType(); } },
        { "Condition", [](const TriggerAction& m) { return m.conditionDescription(); } },
        { "Actions", [](const TriggerAction& m) { return m.actionDescription(); } },
        { "Notes", [](const TriggerAction& m) { return m.description(); } },
    };
    return columns;
}
