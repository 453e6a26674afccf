/*
 * Turns the client's cached action groups into models the browser can show and sends edits back as
 * server commands. ReadSteps builds one step per action, and the constructor and replaceFromElem
 * both rely on it, so first load and later updates number steps alike. replaceFromElem gathers
 * fresh values in locals, then swaps them in and reports the change with the old name. The group
 * setters only send; the stored values stay as they are until a replace arrives. The list class at
 * the end supplies the walk over the cache and the column texts.
 */
#include "ui/browser/ActionGroupModel.h"

#include "client/ClientMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "model/actions/ActionGroup.h"
#include "model/actions/ActionWrapper.h"
#include "ui/kit/Alerts.h"

#include <cstdio>

// ---- steps ------------------------------------------------------------------------------------

CCString ActionStep::DelayText(std::uint64_t seconds)
{
    // Days are split off first and the rest goes to the clock: 90061 seconds is 1 day and 3661
    // seconds, giving "; delay 1 day 01:01:01". With 59 seconds the day part is left out and the
    // text is "; delay 00:00:59".
    const std::uint64_t days = seconds / 86400;
    char clock[64];
    std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", static_cast<unsigned>((seconds % 86400) / 3600),
        static_cast<unsigned>((seconds % 3600) / 60), static_cast<unsigned>(seconds % 60));
    std::string text("; delay ");
    if (days > 0)
        text += std::to_string(days) + (days == 1 ? " day " : " days ");
    return CCString((text + clock).c_str());
}

ActionStep::ActionStep(const CActionWrapper& action, std::int32_t stepIndex)
    : mStepIndex(stepIndex)
{
    mDescription = action.Describe(true);
    // The delay is shown only when the amount is non-zero and GetDelayAction also holds; an amount
    // alone adds nothing to the text.
    const std::uint64_t delay = action.GetDelayAmount();
    if (delay != 0 && action.GetDelayAction())
        mDescription = mDescription + DelayText(delay);
    // The node's name is the finished text, delay included, so it has to be set after the delay is
    // appended. Nothing later in this class changes either one.
    _setName(mDescription);
}

ActionStep::~ActionStep() = default;

void ActionStep::setStepIndex(std::int32_t index)
{
    mStepIndex = index;
    NotifyChanged("stepIndex");
}

// ---- groups -----------------------------------------------------------------------------------

namespace {
constexpr std::int32_t kActionGroupType = 0;

// Steps come out in the order of the group's own list and are numbered from 0. The result is a
// fresh vector, so a throw midway leaves no model partly changed.
std::vector<std::shared_ptr<ActionStep>> ReadSteps(const CActionGroup& group)
{
    std::vector<std::shared_ptr<ActionStep>> steps;
    TCListEnumConst<CActionWrapper> walk(group);
    std::int32_t index = 0;
    while (const CActionWrapper* action = walk.Next())
        steps.push_back(std::make_shared<ActionStep>(*action, index++));
    return steps;
}
} // namespace

ActionGroup::ActionGroup(const CActionGroup& group)
    : CElemModel(kActionGroupType)
{
    // If reading an action throws, construction fails as a whole. MakeFallback is the way to get a
    // model for such a group, as it never walks the actions.
    std::vector<std::shared_ptr<ActionStep>> steps = ReadSteps(group);
    _TakeIdentity(ReadElemIdentity(group));
    mDescription = group.GetDescription();
    mControlViewIdentifier = CCString("basic");
    mSteps = std::move(steps);
}

ActionGroup::ActionGroup(const CActionGroup& group, SFallback)
    : CElemModel(kActionGroupType)
{
    // Only the identity is read here; the description and the steps stay empty.
    _TakeIdentity(ReadElemIdentity(group));
    mControlViewIdentifier = CCString("basic");
}

std::shared_ptr<ActionGroup> ActionGroup::MakeFallback(const CActionGroup& group)
{
    // The fallback constructor is private, which std::make_shared cannot reach, so the object is
    // made with new inside a member.
    return std::shared_ptr<ActionGroup>(new ActionGroup(group, SFallback()));
}

ActionGroup::~ActionGroup() = default;

const std::vector<std::string>& ActionGroup::ChangeKeys()
{
    static const std::vector<std::string> keys = { "name", "description", "controlViewIdentifier", "stepsArray",
        "remoteDisplay", "folderId" };
    return keys;
}

void ActionGroup::replaceFromElem(const CActionGroup& group)
{
    // Copied before _TakeIdentity overwrites the name, because _TellReplaced needs the earlier
    // name at the end.
    const CCString oldName = name();
    SElemIdentity id;
    CCString description;
    std::vector<std::shared_ptr<ActionStep>> steps;
    // All reads go into locals, so a throw at any of them leaves the model's present values whole
    // until the catch block has chosen the replacement.
    try {
        steps = ReadSteps(group);
        id = ReadElemIdentity(group);
        description = group.GetDescription();
    } catch (...) {
        LogCurrentException(CCString("replaceFromElem - ActionGroupModel"));
        // The steps may already be filled when a later read throws. They are dropped along with
        // the partial identity, so the fallback shows just the name and the ID, with no mix of
        // complete and missing data.
        steps.clear();
        id = SElemIdentity();
        id.name = group.GetName();
        id.elemId = group.GID();
    }
    _TakeIdentity(id);
    mDescription = description;
    mSteps = std::move(steps);
    _TellReplaced(oldName, ChangeKeys());
}

CCString ActionGroup::stepsText() const
{
    std::string text;
    for (const auto& step : mSteps) {
        if (!text.empty())
            text += '\n';
        text += step->description().GetStdString();
    }
    return CCString(text.c_str());
}

void ActionGroup::setName(const CCString& newName)
{
    // A refused name is shown to the user, without the window waiting.
    CClientMgr::StCommandAnswersAsync answers(AlertWhenRefused(CCString("setName")));
    // Sent while the answers object above is in scope, so that object must be declared before this
    // call and live through it.
    CActionGroup::SendSetName(CElemID(elemId()), newName, true);
}

void ActionGroup::setDescription(const CCString& text)
{
    CActionGroup::SendSetDescription(CElemID(elemId()), text, false);
}

void ActionGroup::setRemoteDisplay(bool value)
{
    CActionGroup::SendSetEnableDisplay(CElemID(elemId()), value, false);
}

void ActionGroupList::_ForEachCached(const std::function<void(const CActionGroup&)>& visit) const
{
    TCListEnumConst<CActionGroup> walk = CDatabaseClient::GetCurrent()->GetActionGroupEnumerator();
    while (const CActionGroup* group = walk.Next())
        visit(*group);
}

const std::vector<ActionGroupList::SColumn>& ActionGroupList::_Columns() const
{
    // The order must match EColumn in the header: name 0, description 1, actions 2.
    static const std::vector<SColumn> columns = {
        { "Name", [](const ActionGroup& m) { return m.name(); } },
        { "Notes", [](const ActionGroup& m) { return m.description(); } },
        { "Actions", [](const ActionGroup& m) { return m.stepsText(); } },
    };
    return columns;
}
