#pragma once

// ActionStepPanelModel: the observable model of one step (a CActionWrapper of
// the action group being edited) that the step panels of the action group
// editor bind to. It reads and writes the step in place: the action type tag
// changes the step's class and sub-action, the per-kind keys its fields. The
// group is the editor's private copy, so nothing here reaches the server
// except what the editor's OK asks for (SceneNameEdits()->Save()) and a
// variable the user asks for as the sprinkler multiplier.
//
// Keys are the names the panels bind (see KeyNames()). Widgets reach them
// through Key(name), whose values are QVariants:
//   integers and tags   int
//   booleans            bool
//   texts               QString; a null QVariant for none
//   numbers             double; a null QVariant for none
//   times of day        QTime (delays and countdowns below one day)
//   colours             QColor
//   target elements     qulonglong, the element ID the step stores (0: none).
//                       The ID stays when the editor's list lacks the element;
//                       "<key>Missing" (bool) is then true, so the pop-up can
//                       show the ID behind a disabled "missing" item.
// A read or write that throws is caught here (and logged): the read answers a
// null QVariant and "<key>Error" (QString, null when fine) holds the error's
// text until the next read or write of the key succeeds. Nothing thrown
// reaches Qt.
//
// With no step bound, or a step of another class, a per-kind key answers its
// default and ignores writes; keys that look up in the editor's lists do the
// same without a host. Main thread only.

#include "foundation/CCString.h"
#include "foundation/Observable.h"
#include "ui/kit/Bindings.h"
#include "ui/plugins/ConfigDialogController.h"

#include <QColor>
#include <QObject>
#include <QTime>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CActionWrapper;
class DeviceElem;
class IActionStepHost;
class ItemNode;
class OrvanePlugin;
class OrvanePluginAction;
class VarElem;

// The tags of the action type menu's items.
enum TActionTypeTag : int {
    kTag_NoAction = 0,
    kTag_ExecuteGroup = 2,
    kTag_ExecuteScript = 3,
    kTag_ModifyVariable = 4,
    kTag_EnableTrigger = 5,
    kTag_DisableTrigger = 6,
    kTag_EnableSchedule = 7,
    kTag_DisableSchedule = 8,
    kTag_SendEmail = 9,
    kTag_SprinklerCategory = 10,
    kTag_IOCategory = 11,
    kTag_ThermostatCategory = 12,
    kTag_ResetInterface = 13,
    kTag_IR = 14,
    kTag_Video = 15,
    kTag_Plugin = 16, // also every step no other tag stands for
    kTag_EnableDevice = 17,
    kTag_DisableDevice = 18,
    kTag_RemoveDelayed = 19,
    kTag_SpeedControlCategory = 20,
    kTag_InsteonScene = 200,
    kTag_UniversalStatusRequest = 300,
    kTag_UniversalEnergyStatus = 301,
    kTag_UniversalEnergyReset = 302,
    kTag_UniversalBeep = 303,
    kTag_DeviceAllOff = 400,
    kTag_DeviceAllLightsOn = 401,
    kTag_DeviceAllLightsOff = 402,
    kTag_DeviceKeypadButtonOn = 403,
    kTag_DeviceKeypadButtonOff = 404,
    kTag_DeviceTurnOn = 405,
    kTag_DeviceTurnOff = 406,
    kTag_DeviceToggle = 407,
    kTag_DeviceSetBrightness = 408,
    kTag_DeviceBrightenBy = 409,
    kTag_DeviceDimBy = 410,
    kTag_SprinklerRunSchedule = 500,
    kTag_SprinklerPauseSchedule = 501,
    kTag_SprinklerResumeSchedule = 502,
    kTag_SprinklerStop = 503,
    kTag_SprinklerPreviousZone = 504,
    kTag_SprinklerNextZone = 505,
    kTag_SprinklerZoneOn = 506,
    kTag_HvacSetHeatSetpoint = 600,
    kTag_HvacIncreaseHeatSetpoint = 601,
    kTag_HvacDecreaseHeatSetpoint = 602,
    kTag_HvacSetCoolSetpoint = 603,
    kTag_HvacIncreaseCoolSetpoint = 604,
    kTag_HvacDecreaseCoolSetpoint = 605,
    kTag_HvacSetMode = 606,
    kTag_HvacSetFanMode = 607,
    kTag_HvacStatusAll = 608,
    kTag_HvacStatusMode = 609,
    kTag_HvacStatusTemperature = 610,
    kTag_HvacStatusHumidity = 611,
    kTag_HvacStatusSetpoints = 612,
    kTag_SpeedSetIndex = 700,
    kTag_SpeedIncrease = 701,
    kTag_SpeedDecrease = 702,
    kTag_SpeedTurnOn = 703,
    kTag_SpeedTurnOff = 704,
    kTag_SpeedToggle = 705,
    kTag_IOOutputOn = 800,
    kTag_IOOutputOff = 801,
    kTag_IOAllOutputsOff = 802,
    kTag_IOStatusAll = 803,
    kTag_IOStatusBinaryOutputs = 804,
    kTag_IOStatusBinaryInputs = 805,
    kTag_IOStatusAnalogInputs = 806,
    kTag_IOStatusSensorInputs = 807,
};

// The tag that stands for the step (0 for none, class 0 and class 9999).
int ActionTypeTagForStep(const CActionWrapper* step);
// The panel a tag shows: "1", "10", "11", "12", "20", "21" for the device
// families, else the tag's decimal text.
CCString ActionTypeIdentifierForTag(int tag);

// Whether the device offers what the step's kind and sub-action need (the
// editor's device filter); true for the kinds without one. A device that does
// not suit stays the step's device: the editor flags it instead of dropping it.
bool DeviceSuitsStep(const DeviceElem& device, const CActionWrapper& step);

// The keypad button pop-up of a device with that many buttons and mode keys:
// the buttons a keypad-button step can set, the others as disabled hints.
struct SKeypadButtonItem
{
    CCString title;
    bool enabled = true;
};
std::vector<SKeypadButtonItem> KeypadButtonItems(int numKeypadLeds, int modeKeysCount);

class ActionStepPanelModel : public CObservable
{
public:
    // Bound to the step (may be null); the host may be null too.
    ActionStepPanelModel(CActionWrapper* step, IActionStepHost* host);
    ~ActionStepPanelModel() override;
    ActionStepPanelModel(const ActionStepPanelModel&) = delete;
    ActionStepPanelModel& operator=(const ActionStepPanelModel&) = delete;

    // Binds the step (null detaches); every key is told.
    void setNewAction(CActionWrapper* step);
    CActionWrapper* step() const { return mStep; }
    IActionStepHost* host() const { return mHost; }
    // The editor goes before the model: clear it first.
    void setHost(IActionStepHost* host) { mHost = host; }

    // ---- keys for widgets -------------------------------------------------------------------
    // Every key the model answers (not counting the "Error" and "Missing" companions).
    static const std::vector<std::string>& KeyNames();
    static bool HasKey(const std::string& key);
    // The key's value; never throws (see the header comment).
    QVariant Value(const std::string& key) const;
    // Writes the key; never throws. Read-only and unknown keys are logged and ignored.
    void SetValue(const std::string& key, const QVariant& value);
    // A binding of the key of this model.
    SBoundKey Key(const std::string& key);
    // The error text of the key's last read or write, empty when it succeeded.
    CCString FieldError(const std::string& key) const;

    // ---- every step ----------------------------------------------------------------------------
    int actionClass() const;
    int actionTypeTag() const;
    void setActionTypeTag(int tag);
    CCString actionTypeIdentifier() const;
    // Empty with no step.
    CCString descriptionStr() const;
    CCString speakText() const;
    void setSpeakText(const CCString& text);
    bool doDelayAction() const;
    void setDoDelayAction(bool value);
    bool replaceExsitingDelay() const;
    void setReplaceExsitingDelay(bool value);
    // Seconds since midnight as a time of day; invalid with no step. A
    // stored day or more shows as 23:59:59 (logged) and is kept.
    QTime delayAmount() const;
    // An invalid time stores 0.
    void setDelayAmount(const QTime& time);
    bool showAutoToggleControls() const;
    CCString autoToggleLabelStr() const;
    bool doAutoToggleAction() const;
    void setDoAutoToggleAction(bool value);
    // Minutes; none with no step.
    std::optional<double> autoToggleValue() const;
    // Minutes times 60, clamped to the seconds of one day less one (never
    // wrapped); none stores 0.
    void setAutoToggleValue(std::optional<double> minutes);
    QTime autoToggleDate() const;
    void setAutoToggleDate(const QTime& time);

    // ---- sub-actions: each answers its kind's default for another class -------------------------
    // Device steps (class 1): the device action; a change refreshes the
    // editor's device, variable and keypad lists and clears the remote-scene flag.
    int dimmerRelayActionTag() const;
    void setDimmerRelayActionTag(int action);
    // Universal steps (class 9).
    int deviceGeneralActionTag() const;
    void setDeviceGeneralActionTag(int action);
    // Sprinkler steps (class 2).
    int sprinklerActionTag() const;
    void setSprinklerActionTag(int action);
    // Thermostat steps (class 3): a new setpoint kind starts at its stored default.
    int hvacActionTag() const;
    void setHvacActionTag(int action);
    // Speed-control steps (class 7): a new kind of value starts at its own default.
    int speedControlActionTag() const;
    void setSpeedControlActionTag(int action);
    // I/O steps (class 4).
    int ioActionTag() const;
    void setIoActionTag(int action);

    // Speed-control steps: the value (1 for another class).
    std::int64_t speedControlActionValue() const;
    void setSpeedControlActionValue(std::int64_t value);
    // Thermostat steps: the value read as a setpoint or a delta (the same
    // field). Writes clamp to 4 ... 99 and 0.5 ... 25 and remember the value
    // as the next default of its kind; none is ignored.
    std::optional<double> hvacSetpointVal() const;
    void setHvacSetpointVal(std::optional<double> value);
    std::optional<double> hvacSetpointDelta() const;
    void setHvacSetpointDelta(std::optional<double> value);

    // Sprinkler steps: a duration multiplier variable. Switching it on picks
    // the variable last used (or "sprinklerDurationMultiplier"); a name the
    // server does not have yet is added without waiting and chosen when the
    // server's broadcast brings it, unless the step changed in between.
    bool sprinklerDoMultiplier() const;
    void setSprinklerDoMultiplier(bool value);
    // Zone n (1 to 16): the stored duration in minutes, or the device's
    // maximum for the zone (capped at 30) while none is stored; none for a
    // zone the target device does not enable. Reading never writes the step.
    std::optional<double> sprinklerDurationForZone(int zone) const;
    // Stores the zone's duration; the durations the other enabled zones show
    // are stored with it, so the step holds what the panel showed.
    void setSprinklerDurationForZone(int zone, std::optional<double> minutes);

    // ---- the model's own state (kept for the panels, not in the step) ----------------------------
    // The value typed for a set-to-value variable step; also written as the
    // value of a modify-variable step.
    std::optional<CCString> varActionValueStr() const { return mVarActionValueStr; }
    void setVarActionValueStr(const std::optional<CCString>& text);
    // The last compile or run error of an embedded script.
    std::optional<CCString> scriptCompileRunErrorStr() const { return mScriptCompileRunErrorStr; }
    void setScriptCompileRunErrorStr(const std::optional<CCString>& text);
    // The embedded source as shown (the step's source until the editor sets
    // it); for a script step a new text becomes the source.
    CCString scriptEmbeddedStr() const;
    void setScriptEmbeddedStr(const std::optional<CCString>& text);
    bool needToCompileEmbedded() const { return mNeedToCompileEmbedded; }
    void setNeedToCompileEmbedded(bool value);

    // ---- the plugin of the step ------------------------------------------------------------------
    const std::shared_ptr<OrvanePlugin>& currentPlugin() const { return mCurrentPlugin; }
    // Also clears the plugin action; a plugin step takes the plugin's ID.
    void setCurrentPlugin(const std::shared_ptr<OrvanePlugin>& plugin);
    const std::shared_ptr<OrvanePluginAction>& currentPluginAction() const { return mCurrentPluginAction; }
    // A plugin step takes the action's ID and label.
    void setCurrentPluginAction(const std::shared_ptr<OrvanePluginAction>& action);

    // "Unknown" for a step of another class; the plugin step's action label
    // (empty when it has none).
    CCString currentPluginActionName() const;
    // The devices the current plugin action's filter names; none without one.
    std::vector<SimpleMenuItemRep> currentActionDeviceList() const;
    // The plugin step's device among the editor's offered devices, by its
    // 64-bit ID; none for device 0 or one the editor does not offer.
    std::optional<SimpleMenuItemRep> currentActionDeviceRep() const;
    // The step's device (without pruning the plugin's settings); a step not
    // yet configured whose action has settings gets them opened 0.1 s later.
    void setCurrentActionDeviceRep(const std::optional<SimpleMenuItemRep>& device);
    // False while a plugin action that needs a device has none.
    bool shouldEnablePluginEditButton() const;

    // ---- INSTEON scene names typed in the editor -----------------------------------------------
    // A name typed for a scene group is kept until the editor's OK saves it:
    // nothing reaches the server while the user types. Models of one editor
    // share one store (SetSceneNameEdits); each model starts with its own.
    class CSceneNameEdits
    {
    public:
        void Set(std::uint16_t groupNum, const CCString& name) { mNames[groupNum] = name; }
        std::optional<CCString> Get(std::uint16_t groupNum) const;
        bool Empty() const { return mNames.empty(); }
        // Sends "SaveControllerGroupName" for each name (without waiting) and
        // forgets them; the names become the scene descriptions' names.
        void Save();

    private:
        std::map<std::uint16_t, CCString> mNames;
    };
    const std::shared_ptr<CSceneNameEdits>& SceneNameEdits() const { return mSceneNameEdits; }
    void SetSceneNameEdits(std::shared_ptr<CSceneNameEdits> edits);

    // ---- devices for a plugin action's filter -------------------------------------------------
    // The mirrored devices the filter names for the plugin (an empty plugin
    // identifier: the filter's own plugin ids alone), sorted by name, with
    // their 64-bit IDs. Reads the mirror only: it never waits for the server.
    static std::vector<SimpleMenuItemRep> getDeviceListForFilter(
        const CCString& filter, const CCString& pluginId);

protected:
    const KeyDependencies& DependentKeys() const override;

private:
    struct SKey
    {
        std::function<QVariant(const ActionStepPanelModel&)> get;
        std::function<void(ActionStepPanelModel&, const QVariant&)> set; // empty: read-only
        // Target keys: whether the step's ID is one the host lacks.
        std::function<bool(const ActionStepPanelModel&)> missing;
    };
    using TKeyTable = std::map<std::string, SKey>;
    static const TKeyTable& _Keys();
    static void _AddCommonKeys(TKeyTable& keys);

    static void _AddDeviceKeys(TKeyTable& keys);
    static void _AddSprinklerKeys(TKeyTable& keys);
    static void _AddOtherKeys(TKeyTable& keys);

    void _SetFieldError(const std::string& key, const CCString& error) const;
    bool _IsClass(int classId) const;
    // The tag's class and sub-action, through the sub-action setters; the
    // class id set, or 0 when the tag changed nothing.
    int _ApplyTag(int tag);
    // The enable/disable class with the target type and the enable flag.
    void _ApplyEnableDisableTag(int targetType, bool enable);
    // Tells every key (a new step).
    void _NotifyAll() const;
    // The plugin fields, derived from the bound step.
    void _DeriveCurrentPlugin();
    // The step's target device in the editor's list; null without one.
    const DeviceElem* _TargetDevice() const;
    bool _IsSprinklerZoneEnabled(int zone) const;
    // Looks once more for the multiplier variable the server is adding.
    void _CheckPendingMultiplier();

    CActionWrapper* mStep = nullptr;
    IActionStepHost* mHost = nullptr;
    // A new kind is being applied: its sub-kind setters leave the pop-ups to
    // the refresh that follows, not filling them twice.
    bool mApplyingTag = false;
    mutable std::map<std::string, CCString> mFieldErrors;

    std::optional<CCString> mVarActionValueStr;
    std::optional<CCString> mScriptCompileRunErrorStr;
    std::optional<CCString> mScriptEmbeddedStr;
    bool mNeedToCompileEmbedded = true;
    std::shared_ptr<OrvanePlugin> mCurrentPlugin;
    std::shared_ptr<OrvanePluginAction> mCurrentPluginAction;
    std::optional<SimpleMenuItemRep> mCurrentActionDeviceRep;
    CCString mSprinklerDefaultVarMultiplierNameStr;
    // The multiplier variable asked for and not yet broadcast by the server.
    std::optional<CCString> mPendingMultiplierName;
    int mPendingMultiplierChecks = 0;
    std::shared_ptr<CSceneNameEdits> mSceneNameEdits;
    CObservation mSceneNamesWatch;
    // The receiver of delayed work: nothing runs once the model is gone.
    std::unique_ptr<QObject> mGuard;
};
