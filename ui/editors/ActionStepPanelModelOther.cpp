// The keys of the steps that act on no single device: action groups,
// scripts, INSTEON scenes, enabling and disabling, variables, delayed
// actions, e-mail and plugin actions.

#include "ui/editors/ActionStepPanelModel.h"

#include "client/AppCore.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/GroupPluginActions.h"
#include "model/actions/VariableSceneEmailScriptActions.h"
#include "platform/StringBridge.h"
#include "plugins/PluginModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/VarElem.h"
#include "ui/editors/ActionStepHost.h"
#include "ui/editors/ActionStepPanelModelKeys.h"
#include "ui/kit/DelayedPerform.h"

#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

using namespace action_step_keys;

namespace {

using M = ActionStepPanelModel;

// Turns empty text into a null value, so that a bound field sees "nothing set" instead of an empty
// string. TextOf maps null back to empty text, which lets a cleared field survive the round trip.
QVariant OptionalTextValue(const CCString& text)
{
    return text.IsEmpty() ? QVariant() : QVariant(ToQString(text));
}

// Accepts the null that OptionalTextValue produces, so setters can pass a cleared field straight
// on to the step as empty text.
CCString TextOf(const QVariant& value)
{
    return value.isNull() ? CCString() : FromQString(value.toString());
}

// Null becomes 0, the ID that the getters and the missing tests below treat as "no element
// chosen".
std::uint64_t IdOf(const QVariant& value)
{
    return value.isNull() ? 0 : value.toULongLong();
}

// The radio setters rely on null and false both giving no here: only a write of true selects a
// button, and the write that clears another button is ignored.
bool YesOf(const QVariant& value)
{
    return !value.isNull() && value.toBool();
}

} // namespace

// ---- scene names ---------------------------------------------------------------------------------------

std::optional<CCString> ActionStepPanelModel::CSceneNameEdits::Get(std::uint16_t groupNum) const
{
    // No entry and an entry with empty text are different answers. The second means the user
    // cleared the name, and it must keep hiding the known scene name until it is saved.
    const auto it = mNames.find(groupNum);
    return it == mNames.end() ? std::nullopt : std::optional<CCString>(it->second);
}

void ActionStepPanelModel::CSceneNameEdits::Save()
{
    std::map<std::uint16_t, CCString> names;
    // Takes the edits out before any call is made. The loop then runs over a private map, so an
    // edit set during a save can't disturb it, and a second Save with no new edits writes nothing.
    names.swap(mNames);
    for (const auto& [groupNum, name] : names) {
        CDatabaseClient::GetCurrent()->SaveControllerGroupName(
            CElemID(CDatabaseClient::InterfaceDeviceName()), groupNum, name);
        // With the pending edit gone, the description key falls back to CActionExecuteScene's
        // known names, so the new name is handed over there as well as to the database.
        CActionExecuteScene::RememberSceneName(groupNum, name);
    }
}

void ActionStepPanelModel::SetSceneNameEdits(std::shared_ptr<CSceneNameEdits> edits)
{
    // Keeps mSceneNameEdits non-null, because the scene name getter and setter use it without a
    // test. Passing null therefore starts a fresh, empty set of edits.
    mSceneNameEdits = edits ? std::move(edits) : std::make_shared<CSceneNameEdits>();
    NotifyChanged(kSendGroupNumDescStr);
}

// ---- plugin steps --------------------------------------------------------------------------------------

CCString ActionStepPanelModel::currentPluginActionName() const
{
    // _IsClass has to be false when no step is set, since the line after this check uses mStep
    // directly. The key setters below lean on the same rule.
    if (!_IsClass(CActionBase::kClass_Plugin))
        return CCString("Unknown");
    return mStep->AsPlugin()->TypeLabel();
}

std::vector<SimpleMenuItemRep> ActionStepPanelModel::currentActionDeviceList() const
{
    // Without a device filter the action takes no device, so the list is empty and no lookup is
    // made.
    if (!mCurrentPlugin || !mCurrentPluginAction || !mCurrentPluginAction->hasDeviceFilter())
        return {};
    return getDeviceListForFilter(mCurrentPluginAction->deviceFilter, mCurrentPlugin->pluginId());
}

// Looks the step's device ID up in the host's current device list, not in mCurrentActionDeviceRep.
// A step holding ID 42 while the host lists only 7 and 9 gives no result, and the key's missing
// test turns that into true.
std::optional<SimpleMenuItemRep> ActionStepPanelModel::currentActionDeviceRep() const
{
    if (!mStep || !mCurrentPlugin || !mCurrentPluginAction || !mHost)
        return std::nullopt;
    const std::uint64_t id = mStep->GetDeviceID();
    if (id == 0)
        return std::nullopt;
    for (const SimpleMenuItemRep& rep : mHost->pluginActionDevices())
        if (rep.identifier == id)
            return rep;
    return std::nullopt;
}

// Stores the choice in the step and, for a plugin action that has a settings dialog and is not yet
// configured, arranges for that dialog to open. Clearing the device stores ID 0 and never opens
// it.
void ActionStepPanelModel::setCurrentActionDeviceRep(const std::optional<SimpleMenuItemRep>& device)
{
    if (!mStep)
        return;
    mCurrentActionDeviceRep = device;
    mStep->SetDeviceID(device ? device->identifier : 0, false);
    if (device && mCurrentPluginAction && mCurrentPluginAction->configUiExists && !mStep->GetConfigured()
        && mHost) {
        // Host and step are remembered only to be compared later. The delayed call acts just when
        // both are still the model's current ones, and it never dereferences the saved step
        // pointer.
        IActionStepHost* host = mHost;
        CActionWrapper* step = mStep;
        // Later, never from inside the setter; nothing once the model (and
        // with it the editor's step) is gone or moved on.
        PerformAfterDelay(mGuard.get(), 100, [this, host, step] {
            if (mHost == host && mStep == step)
                host->editPluginActionSettings();
        });
    }
    // The edit button depends on the device but has no row in the dependency table, so it is named
    // here. Without it the button would keep its old state after a device was picked.
    NotifyChanged(std::vector<std::string> { kCurrentActionDeviceRep, kShouldEnablePluginEditButton });
}

bool ActionStepPanelModel::shouldEnablePluginEditButton() const
{
    // Disabled in one case only: the action filters for a device and the step's device is unset or
    // not in the host's list. With no action chosen, or one without a filter, the button stays
    // enabled.
    return !(mCurrentPluginAction && mCurrentPluginAction->hasDeviceFilter() && !currentActionDeviceRep());
}

// ---- keys ------------------------------------------------------------------------------------------------

void ActionStepPanelModel::_AddOtherKeys(TKeyTable& keys)
{
    // A target key: the element ID the step holds, "Missing" when the
    // editor's list lacks it. Reads never change the step.
    using TGetId = std::uint64_t (*)(const CActionWrapper&);
    using TSetId = void (*)(M&, std::uint64_t);
    using TFind = const ItemNode* (*)(const IActionStepHost&, std::uint64_t);
    // Each table entry holds a getter, a setter and a missing test. The stored lambdas outlive
    // this function, so they capture the class and the function pointers by value, while only the
    // builder itself holds the reference to keys. The callbacks are plain function pointers, so
    // lambdas passed here can't capture anything.
    auto targetKey = [&keys](const char* name, int classId, TGetId getId, TSetId setId, TFind find) {
        keys[name] = { [classId, getId](const M& m) {
                          // Any other kind of step reads as 0. The class test must come before
                          // getId, which goes straight to the class-specific part of the step.
                          return QVariant(qulonglong(m._IsClass(classId) ? getId(*m.mStep) : 0));
                      },
            [classId, setId](M& m, const QVariant& v) {
                // Writing needs a host, though reading does not. Nothing is announced here, so
                // each setId has to call NotifyChanged itself.
                if (m._IsClass(classId) && m.mHost)
                    setId(m, IdOf(v));
            },
            [classId, getId, find](const M& m) {
                if (!m._IsClass(classId) || !m.mHost)
                    return false;
                const std::uint64_t id = getId(*m.mStep);
                // An ID of 0 means nothing was chosen and is not missing. A non-zero ID is missing
                // when the finder returns null, as for an element deleted after the step was made.
                return id != 0 && find(*m.mHost, id) == nullptr;
            } };
    };
    // Leaves the setter and the missing test empty, for values that are derived from the step and
    // can't be written.
    auto readOnly = [&keys](const char* name, std::function<QVariant(const M&)> get) {
        keys[name] = { std::move(get), {}, {} };
    };
    // A lambda converts to TFind only if its return type matches exactly. Writing out const
    // ItemNode* lets a pointer to a derived element type convert inside the lambda.
    const TFind findDevice
        = [](const IActionStepHost& h, std::uint64_t id) -> const ItemNode* { return h.FindDevice(id); };
    const TFind findSchedule = [](const IActionStepHost& h, std::uint64_t id) { return h.FindSchedule(id); };
    const TFind findTrigger = [](const IActionStepHost& h, std::uint64_t id) { return h.FindTrigger(id); };

    // Execute an action group.
    targetKey(
        kTargetActionGroup, CActionBase::kClass_ExecuteGroup,
        [](const CActionWrapper& s) { return s.AsExecuteGroup()->GetActionGroupID(); },
        [](M& m, std::uint64_t id) {
            m.mStep->AsExecuteGroup()->SetActionGroupID(id);
            m.NotifyChanged(kTargetActionGroup);
        },
        [](const IActionStepHost& h, std::uint64_t id) { return h.FindActionGroup(id); });

    // Scripts.
    keys[kScriptIsLinked] = { [](const M& m) {
                                 return QVariant(m._IsClass(CActionBase::kClass_ExecuteScript)
                                     && m.mStep->AsExecuteScript()->GetScriptUseLink());
                             },
        [](M& m, const QVariant& v) {
            // Unlike its embedded counterpart, this setter needs the host, which may have to be
            // asked for a file further down.
            if (!YesOf(v) || !m.mHost || !m._IsClass(CActionBase::kClass_ExecuteScript))
                return;
            CActionExecuteScript* script = m.mStep->AsExecuteScript();
            // Choosing the button that is already on must not announce a change or ask for a file
            // again.
            if (script->GetScriptUseLink())
                return;
            script->SetScriptUseLink(true);
            m.NotifyChanged(std::vector<std::string> { kScriptIsLinked, kScriptIsEmbedded });
            // Switching to a link with no file chosen yet asks the host for one. It comes after
            // the flag is set and announced, so the host already finds the step in linked mode.
            if (script->ScriptLink().IsEmpty())
                m.mHost->scriptSetLinkHit(m);
        },
        {} };
    keys[kScriptIsEmbedded] = { [](const M& m) {
                                   return QVariant(m._IsClass(CActionBase::kClass_ExecuteScript)
                                       && !m.mStep->AsExecuteScript()->GetScriptUseLink());
                               },
        [](M& m, const QVariant& v) {
            if (!YesOf(v) || !m._IsClass(CActionBase::kClass_ExecuteScript))
                return;
            CActionExecuteScript* script = m.mStep->AsExecuteScript();
            if (!script->GetScriptUseLink())
                return;
            // Only the flag is changed by this setter, which does not touch the link itself, and
            // both halves of the radio pair are then announced.
            script->SetScriptUseLink(false);
            m.NotifyChanged(std::vector<std::string> { kScriptIsEmbedded, kScriptIsLinked });
        },
        {} };
    keys[kEmbeddedScriptTypeTag] = { [](const M& m) {
                                        return QVariant(m._IsClass(CActionBase::kClass_ExecuteScript)
                                                ? m.mStep->AsExecuteScript()->GetScriptType()
                                                : 0);
                                    },
        [](M& m, const QVariant& v) {
            if (!m._IsClass(CActionBase::kClass_ExecuteScript))
                return;
            m.mStep->AsExecuteScript()->SetScriptType(v.toInt());
            // Goes through the embedded key's own setter, so picking a script type on a linked
            // step also switches it to embedded and announces both radio keys. On a step that is
            // already embedded that setter returns early.
            m.SetValue(kScriptIsEmbedded, true);
            // A new type makes the last compile result meaningless, so the source is marked for
            // compiling and the old error text is cleared before the type change is announced.
            m.setNeedToCompileEmbedded(true);
            m.setScriptCompileRunErrorStr(std::nullopt);
            // The source compiles again only when the user asks for it.
            if (m.mHost)
                m.mHost->_clearScriptSelectionAndFormatting();
            m.NotifyChanged(kEmbeddedScriptTypeTag);
        },
        {} };
    readOnly(kScriptLinkFilePathStr, [](const M& m) {
        if (!m._IsClass(CActionBase::kClass_ExecuteScript))
            return QVariant();
        CCString name = m.mStep->AsExecuteScript()->GetScriptLinkUIName();
        if (name.IsEmpty())
            return QVariant();
        // The path belongs to the server's disk, so a remote client marks it: "Lights.py" is shown
        // as "Lights.py (on server)". The suffix is only for display and is not stored in the
        // step.
        if (!CAppCore::IsLocalConnection())
            name = CCString((name.GetStdString() + " (on server)").c_str());
        return QVariant(ToQString(name));
    });

    // INSTEON scenes.
    keys[kSendGroupActionTag] = { [](const M& m) {
                                     return QVariant(m.mHost && m._IsClass(CActionBase::kClass_ExecuteScene)
                                             ? m.mStep->AsExecuteScene()->GetSendGroupAction()
                                             : 0);
                                 },
        [](M& m, const QVariant& v) {
            if (!m.mHost || !m._IsClass(CActionBase::kClass_ExecuteScene))
                return;
            m.mStep->AsExecuteScene()->SetSendGroupAction(v.toInt());
            m.NotifyChanged(kSendGroupActionTag);
        },
        {} };
    keys[kSendGroupNumTag] = { [](const M& m) {
                                  // Falls back to 1 instead of 0 when there is no scene step or no
                                  // host.
                                  return QVariant(m.mHost && m._IsClass(CActionBase::kClass_ExecuteScene)
                                          ? int(m.mStep->AsExecuteScene()->GetSendGroupNum())
                                          : 1);
                              },
        [](M& m, const QVariant& v) {
            if (!m.mHost || !m._IsClass(CActionBase::kClass_ExecuteScene))
                return;
            // Has to come before the number changes. The name setter files its text under the
            // step's current group, so a name still being typed would otherwise be committed to
            // the new group instead of the old one.
            m.mHost->commitEditing();
            // Limits the number before narrowing it to 16 bits: 70000 becomes 65535 and -5 becomes
            // 0, where a plain cast would wrap 70000 round to 4464.
            m.mStep->AsExecuteScene()->SetSendGroupNum(
                static_cast<std::uint16_t>(std::clamp<qlonglong>(v.toLongLong(), 0, 0xFFFF)));
            // The responder list and its filter are refreshed only after the step holds the new
            // number, and before the panels hear of the change.
            m.mHost->_updateInsteonRespondersArray();
            m.mHost->_updateInsteonRespondersPredicate();
            m.NotifyChanged(kSendGroupNumTag);
        },
        {} };
    keys[kSendGroupNumDescStr] = { [](const M& m) {
                                      if (!m.mHost || !m._IsClass(CActionBase::kClass_ExecuteScene))
                                          return QVariant();
                                      const std::uint16_t group
                                          = m.mStep->AsExecuteScene()->GetSendGroupNum();
                                      // A pending edit wins even when it is empty: it then reads
                                      // as null, and the known name is not consulted.
                                      if (const std::optional<CCString> typed = m.mSceneNameEdits->Get(group))
                                          return OptionalTextValue(*typed);
                                      // Never waits: an unknown name is asked for in the
                                      // background and told when it comes.
                                      CCString name = CActionExecuteScene::KnownSceneName(group);
                                      // The current read still returns null. A later read picks
                                      // the name up once KnownSceneName has it.
                                      if (name.IsEmpty())
                                          m.mStep->Describe(false);
                                      return OptionalTextValue(name);
                                  },
        [](M& m, const QVariant& v) {
            if (!m.mHost || !m._IsClass(CActionBase::kClass_ExecuteScene))
                return;
            const std::uint16_t group = m.mStep->AsExecuteScene()->GetSendGroupNum();
            const CCString name = TextOf(v);
            // The name goes into the pending edits, not into the step or the database. It is
            // written out only when CSceneNameEdits::Save runs, and until then the getter above
            // returns it from here.
            m.mSceneNameEdits->Set(group, name);
            m.mHost->_updateInsteonGroupNumPopupItem(name, group);
            m.NotifyChanged(kSendGroupNumDescStr);
        },
        {} };

    // Enabling and disabling.
    auto enableDisableShow = [readOnly](const char* name, int targetType) {
        // The class test short-circuits the type comparison, so all three flags are false for any
        // step that does not enable or disable something.
        readOnly(name, [targetType](const M& m) {
            return QVariant(m._IsClass(CActionBase::kClass_EnableDisable)
                && m.mStep->AsEnableDisable()->GetTargetType() == targetType);
        });
    };
    // The target type numbers are 1 for a device, 2 for a schedule and 3 for a trigger. The
    // delayed action radios below use the same numbers.
    enableDisableShow(kShowEnableDisableDeviceActionControls, 1);
    enableDisableShow(kShowTimeDateActionControls, 2);
    enableDisableShow(kShowTriggerActionControls, 3);
    readOnly(kEnableDisableActionLabelStr, [](const M& m) {
        if (!m._IsClass(CActionBase::kClass_EnableDisable))
            return QVariant();
        return QVariant(QString(m.mStep->AsEnableDisable()->GetDoEnable() ? "Enable:" : "Disable:"));
    });
    const TGetId enableDisableTarget
        = [](const CActionWrapper& s) { return s.AsEnableDisable()->GetTargetID(); };
    // The three keys share one target ID and differ only in the finder behind their missing test.
    // The target type is not touched here, so a missing result is meaningful only for the key
    // whose kind matches that type.
    auto enableDisableTargetKey = [&](const char* name, TFind find) {
        targetKey(
            name, CActionBase::kClass_EnableDisable, enableDisableTarget,
            [](M& m, std::uint64_t id) {
                m.mStep->AsEnableDisable()->SetTargetID(id);
                // All three keys return the ID just written, so all three are announced whichever
                // one was used.
                m.NotifyChanged(std::vector<std::string> {
                    kTargetEnableDisableDeviceElem, kTargetTimeDateAction, kTargetTriggerAction });
            },
            find);
    };
    enableDisableTargetKey(kTargetEnableDisableDeviceElem, findDevice);
    enableDisableTargetKey(kTargetTimeDateAction, findSchedule);
    enableDisableTargetKey(kTargetTriggerAction, findTrigger);

    // Variables.
    targetKey(
        kTargetVarElem, CActionBase::kClass_ModifyVariable,
        [](const CActionWrapper& s) { return s.AsModifyVariable()->GetVarID(); },
        [](M& m, std::uint64_t id) {
            m.mStep->AsModifyVariable()->SetVarID(id);
            m.NotifyChanged(kTargetVarElem);
        },
        [](const IActionStepHost& h, std::uint64_t id) -> const ItemNode* { return h.FindVariable(id); });
    // Static, so the stored setters can use the list without capturing it and still find it after
    // this function has returned.
    static const std::vector<std::string> kVarRadios { kVarActionSetTrue, kVarActionSetFalse,
        kVarActionSetToValue, kVarActionIncrementBy1, kVarActionDecrementBy1 };
    // Builds one radio button from a test and an action. The getter asks the test whether the step
    // is in this state, and the setter lets the action put it there.
    auto varRadio = [&keys](const char* name, std::function<bool(const CActionModifyVariable&)> is,
                        std::function<void(M&, CActionModifyVariable&)> choose) {
        keys[name] = { [is](const M& m) {
                          return QVariant(m._IsClass(CActionBase::kClass_ModifyVariable)
                              && is(*m.mStep->AsModifyVariable()));
                      },
            [choose](M& m, const QVariant& v) {
                if (!YesOf(v) || !m._IsClass(CActionBase::kClass_ModifyVariable))
                    return;
                choose(m, *m.mStep->AsModifyVariable());
                // Choosing one button turns another off, and the setter doesn't know which, so the
                // whole group is announced.
                m.NotifyChanged(kVarRadios);
            },
            {} };
    };
    const CCString kTrue("true"), kFalse("false"), kOne("1");
    // Action 0 assigns a value and serves three buttons, which are told apart by the text alone.
    // "true" lights this one, "false" the next, and anything else, such as "12" or empty text,
    // lights "set to value".
    varRadio(
        kVarActionSetTrue,
        [kTrue](const CActionModifyVariable& a) { return a.GetVarAction() == 0 && a.VarValue() == kTrue; },
        [kTrue](M&, CActionModifyVariable& a) {
            a.SetVarAction(0);
            a.SetVarValue(kTrue);
        });
    varRadio(
        kVarActionSetFalse,
        [kFalse](const CActionModifyVariable& a) { return a.GetVarAction() == 0 && a.VarValue() == kFalse; },
        [kFalse](M&, CActionModifyVariable& a) {
            a.SetVarAction(0);
            a.SetVarValue(kFalse);
        });
    varRadio(
        kVarActionSetToValue,
        [kTrue, kFalse](const CActionModifyVariable& a) {
            // The exact complement of the two tests above within action 0, so one and only one of
            // the three buttons is on. Changing the text in one test means changing it here too.
            return a.GetVarAction() == 0 && a.VarValue() != kTrue && a.VarValue() != kFalse;
        },
        [](M& m, CActionModifyVariable& a) {
            a.SetVarAction(0);
            // Takes the text last kept in mVarActionValueStr, or empty text if there is none. If
            // that text is "true", the step reads back as "set true" and not as this button.
            a.SetVarValue(m.mVarActionValueStr.value_or(CCString()));
        });
    // Actions 1 and 2 are recognised by number alone, whatever value the step holds, while
    // choosing either button also sets the value to "1".
    varRadio(
        kVarActionIncrementBy1, [](const CActionModifyVariable& a) { return a.GetVarAction() == 1; },
        [kOne](M&, CActionModifyVariable& a) {
            a.SetVarAction(1);
            a.SetVarValue(kOne);
        });
    varRadio(
        kVarActionDecrementBy1, [](const CActionModifyVariable& a) { return a.GetVarAction() == 2; },
        [kOne](M&, CActionModifyVariable& a) {
            a.SetVarAction(2);
            a.SetVarValue(kOne);
        });

    // Removing delayed actions.
    static const std::vector<std::string> kRemoveRadios { kRemoveAllDelayedActions,
        kRemoveDeviceDelayedActions, kRemoveTriggerDelayedActions, kRemoveScheduleDelayedActions };
    // Type 0 is not a stored type here but stands for the "all" flag. With the flag set and a
    // stored type of 2, only the "all" button reads true; once the flag is cleared, the schedule
    // button does.
    auto removeRadio = [&keys](const char* name, int targetType) {
        keys[name]
            = { [targetType](const M& m) {
                   if (!m._IsClass(CActionBase::kClass_RemoveDelayed))
                       return QVariant(false);
                   const CActionRemoveDelayedActions* a = m.mStep->AsRemoveDelayedActions();
                   return QVariant(targetType == 0 ? a->GetTargetAll()
                                                   : !a->GetTargetAll() && a->GetTargetType() == targetType);
               },
                  [targetType](M& m, const QVariant& v) {
                      if (!YesOf(v) || !m._IsClass(CActionBase::kClass_RemoveDelayed))
                          return;
                      CActionRemoveDelayedActions* a = m.mStep->AsRemoveDelayedActions();
                      if (targetType == 0) {
                          // Only the flag is set by this branch. The stored type is not written,
                          // because the getters ignore it while the flag is on.
                          a->SetTargetAll(true);
                      } else {
                          // The flag must be cleared along with setting the type, or the getter
                          // would go on reporting "all" and this button would never light.
                          a->SetTargetAll(false);
                          a->SetTargetType(targetType);
                      }
                      m.NotifyChanged(kRemoveRadios);
                      // The three target keys are announced too, so that their controls read the
                      // shared ID again after the kind of target has changed.
                      m.NotifyChanged(std::vector<std::string> { kTargetRemoveDelayedDeviceAction,
                          kTargetRemoveDelayedTimeDateAction, kTargetRemoveDelayedTriggerAction });
                  },
                  {} };
    };
    removeRadio(kRemoveAllDelayedActions, 0);
    removeRadio(kRemoveDeviceDelayedActions, 1);
    // Trigger is 3 and schedule is 2, so these calls are not in numeric order. Swapping the
    // numbers would make each button select the other's kind.
    removeRadio(kRemoveTriggerDelayedActions, 3);
    removeRadio(kRemoveScheduleDelayedActions, 2);
    const TGetId removeTarget
        = [](const CActionWrapper& s) { return s.AsRemoveDelayedActions()->GetTargetID(); };
    // Written out instead of using targetKey, because the setter has to remember its own name and
    // radio key, and a TSetId function pointer can't hold captures.
    auto removeTargetKey = [&](const char* name, const char* radio, TFind find) {
        keys[name] = { [](const M& m) {
                          return QVariant(qulonglong(m._IsClass(CActionBase::kClass_RemoveDelayed)
                                  ? m.mStep->AsRemoveDelayedActions()->GetTargetID()
                                  : 0));
                      },
            [radio, name](M& m, const QVariant& v) {
                if (!m.mHost || !m._IsClass(CActionBase::kClass_RemoveDelayed))
                    return;
                // Picking a target first selects its radio through that key's setter, which clears
                // the "all" flag and sets the matching type. The ID written next then belongs to
                // the right kind. Picking nothing does the same and stores ID 0.
                m.SetValue(radio, true);
                m.mStep->AsRemoveDelayedActions()->SetTargetID(IdOf(v));
                m.NotifyChanged(std::vector<std::string> { name, kRemoveAllDelayedActions });
                // Announced again after the ID is stored, since the radio setter's own
                // announcement ran before it.
                m.NotifyChanged(kRemoveRadios);
            },
            [find, removeTarget](const M& m) {
                if (!m._IsClass(CActionBase::kClass_RemoveDelayed) || !m.mHost)
                    return false;
                const std::uint64_t id = removeTarget(*m.mStep);
                return id != 0 && find(*m.mHost, id) == nullptr;
            } };
    };
    removeTargetKey(kTargetRemoveDelayedDeviceAction, kRemoveDeviceDelayedActions, findDevice);
    // Each target key must be paired with the radio of the same kind as its finder. A mismatch
    // would store a schedule's ID under another type.
    removeTargetKey(kTargetRemoveDelayedTimeDateAction, kRemoveScheduleDelayedActions, findSchedule);
    removeTargetKey(kTargetRemoveDelayedTriggerAction, kRemoveTriggerDelayedActions, findTrigger);

    // E-mail. A recipient or subject holding a line break is refused by the
    // step; the refusal becomes the field's error.
    auto emailKey = [&keys](const char* name, std::function<CCString(const CActionSendEmail&)> get,
                        std::function<void(CActionSendEmail&, const CCString&)> set, bool emptyIsText) {
        keys[name] = { [get, emptyIsText](const M& m) {
                          // The body asks for empty text where the other two fields give null, and
                          // this holds for steps of another class as well.
                          if (!m._IsClass(CActionBase::kClass_SendEmail))
                              return emptyIsText ? QVariant(QString()) : QVariant();
                          const CCString text = get(*m.mStep->AsSendEmail());
                          return emptyIsText ? QVariant(ToQString(text)) : OptionalTextValue(text);
                      },
            [set, name](M& m, const QVariant& v) {
                if (!m._IsClass(CActionBase::kClass_SendEmail))
                    return;
                set(*m.mStep->AsSendEmail(), TextOf(v));
                // An exception thrown by set skips this line, so a refused text is not announced
                // as a change.
                m.NotifyChanged(name);
            },
            {} };
    };
    emailKey(
        kEmailToStr, [](const CActionSendEmail& a) { return a.EmailTo(); },
        [](CActionSendEmail& a, const CCString& t) { a.SetEmailTo(t); }, false);
    emailKey(
        kEmailSubjectStr, [](const CActionSendEmail& a) { return a.EmailSubject(); },
        [](CActionSendEmail& a, const CCString& t) { a.SetEmailSubject(t); }, false);
    emailKey(
        kEmailBodyStr, [](const CActionSendEmail& a) { return a.EmailBody(); },
        [](CActionSendEmail& a, const CCString& t) { a.SetEmailBody(t); }, true);

    // Plugin actions.
    readOnly(
        kCurrentPluginActionName, [](const M& m) { return OptionalTextValue(m.currentPluginActionName()); });
    readOnly(kCurrentActionDeviceList, [](const M& m) {
        // Each device becomes a map with "name" and "identifier". The identifier is kept as an
        // unsigned 64-bit value, the same type the current device key returns, so the two can be
        // compared directly.
        QVariantList list;
        for (const SimpleMenuItemRep& rep : m.currentActionDeviceList())
            list.push_back(QVariantMap { { QStringLiteral("name"), ToQString(rep.name) },
                { QStringLiteral("identifier"), qulonglong(rep.identifier) } });
        return QVariant(list);
    });
    keys[kCurrentActionDeviceRep]
        = { [](const M& m) {
               // Returns the step's own ID even if the host no longer lists that device, unlike
               // currentActionDeviceRep. The control keeps showing that something is chosen, and
               // the missing test reports that it can't be found.
               return QVariant(qulonglong(
                   m.mStep && m.mCurrentPlugin && m.mCurrentPluginAction ? m.mStep->GetDeviceID() : 0));
           },
              [](M& m, const QVariant& v) {
                  const std::uint64_t id = IdOf(v);
                  if (id == 0) {
                      m.setCurrentActionDeviceRep(std::nullopt);
                      return;
                  }
                  // Starts with an entry that has the ID but no name, and replaces it if the host
                  // lists the device. An unknown ID is thus still stored in the step and shows up
                  // as missing, instead of being dropped.
                  SimpleMenuItemRep chosen { CCString(), id };
                  if (m.mHost)
                      for (const SimpleMenuItemRep& rep : m.mHost->pluginActionDevices())
                          if (rep.identifier == id)
                              chosen = rep;
                  m.setCurrentActionDeviceRep(chosen);
              },
              [](const M& m) {
                  // True only for a non-zero ID that the lookup can't match. No device chosen is
                  // not missing, although it disables the edit button for an action with a device
                  // filter.
                  return m.mStep && m.mCurrentPlugin && m.mCurrentPluginAction && m.mStep->GetDeviceID() != 0
                      && !m.currentActionDeviceRep();
              } };
    readOnly(
        kShouldEnablePluginEditButton, [](const M& m) { return QVariant(m.shouldEnablePluginEditButton()); });
}
