/*
 * Holds a table of named keys, each with a getter and often a setter, that the module controls and
 * settings sheets bind to. Live keys work on the host's device: their setters refresh it, change
 * it and apply it to the server at once. IOLinc, EZIO and delayed-off keys work on the sheet's own
 * copy while a sheet is open, which Close copies back and saves. The send methods commit pending
 * edits, then push device values to the module. Commits and alerts may end the dialog, so guards
 * are tested afterwards, and kGone means no member may be touched again.
 */
#include "ui/devices/DeviceModuleSettings.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/DimmerDevice.h"
#include "model/elements/MultiIODevice.h"
#include "model/elements/RelayDevice.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/ThermostatDevice.h"
#include "ui/devices/DeviceCopyHost.h"
#include "ui/devices/ModuleSettingsControls.h"
#include "ui/devices/ModuleSettingsSheets.h"
#include "ui/kit/Alerts.h"

#include <QColor>
#include <QWidget>

#include <cmath>

using namespace module_settings;

namespace {

// Timeout handed to every SendCommand call below, so a module that does not answer cannot hold up
// the dialog without limit.
constexpr std::uint32_t kPushTimeoutSec = 10;

// Properties keys of the module settings that the device classes do not name.
const char kEnableXmitKey[] = "SLDefaultXmitEnable";
const char kShowUiKey[] = "SLShowUI";
const char kEnableXmitUiKey[] = "SLEnableXmitUI";
// DoModuleSettingsDialog tests this key before the EZIO one, so a device with both set gets the
// IOLinc sheet.
const char kShowIoLincKey[] = "IOLincShowUI";
const char kShowEzioKey[] = "EZIOShowUI";

// In each pair the first property says that the group of controls is shown, the second that its
// upload is enabled. relayDimmerConfigMayNotWork depends on this order.
const char* const kShowEnablePairs[][2] = { { kDevProp_SLShowLocalDimUI, kDevProp_SLEnableLocalDimUpload },
    { kDevProp_SLShowBacklightBrightnessUI, kDevProp_SLEnableBacklightBrightnessUI },
    { kDevProp_SLShowButtonConfigUI, kDevProp_SLEnableButtonConfigUI } };

// EZIO port flag bits.
enum : int {
    // These are bit positions, not masks: kEzioOneWireSensor is position 4 and so has the value 16
    // in the flags. Position 6 has no name here; it survives edits because _SetFlagBit changes a
    // single bit.
    kEzioAnalogInputs = 0,
    kEzioAnalogFixedInterval = 1,
    kEzioBroadcastOnAlarm = 2,
    kEzioAnalogDebouncing = 3,
    kEzioOneWireSensor = 4,
    kEzioTimersInSeconds = 5,
    kEzioOutputTimers = 7,
};

// Indexed("ezioInputTripValueSensor", 2) gives "ezioInputTripValueSensor2". Keys of the controls
// count from 0, while the trip value properties of the device count from 1, so callers add 1 for
// the latter.
std::string Indexed(const char* key, int index)
{
    return std::string(key) + std::to_string(index);
}

// Reads the bytes as UTF-8, and FromQString writes UTF-8, so text outside ASCII survives the way
// there and back.
QString ToQString(const CCString& text)
{
    return QString::fromStdString(text.GetStdString());
}

CCString FromQString(const QString& text)
{
    return CCString(text.toStdString());
}

// Nil and texts that are no number count as 0.
std::int64_t ToInteger(const QVariant& value)
{
    // Read as a double so that typed fractions count too: "12.6" ends up as 13 instead of failing
    // as an integer.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    // Tested before llround, whose result is unspecified for values outside the 64-bit range. The
    // limit lies a little below the true maximum of about 9.22e18; callers clamp to their own much
    // narrower ranges afterwards.
    if (number >= 9.0e18)
        return INT64_MAX;
    if (number <= -9.0e18)
        return INT64_MIN;
    // llround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    return static_cast<std::int64_t>(std::llround(number));
}

// x / unit rounded half up (floor of x / unit + 0.5).
std::int64_t RoundedQuotient(std::uint64_t value, std::uint64_t unit)
{
    // Adding half a unit before the integer division does the rounding: 90 seconds in minutes is
    // (90 + 30) / 60 = 2, while 89 gives 119 / 60 = 1.
    return static_cast<std::int64_t>((value + unit / 2) / unit);
}

QVariant NilIfEmpty(const CCString& text)
{
    // The variant holds a string in both cases; for an empty text it is a null QString, so
    // receivers need no second type for "nothing stored".
    return text.IsEmpty() ? QVariant(QString()) : QVariant(ToQString(text));
}

// The items of a typed list, those that are numbers kept within the range;
// other items are left as they are (for zone durations they mean "enabled").
CCString ClampedList(const CCString& text, bool keepEmpty, const SFieldRange& range)
{
    std::vector<CCString> items;
    // keepEmpty keeps empty places in the list. Zone durations and output timers need that, since
    // the position of an item says which zone or output it belongs to; trip values are split
    // without it.
    text.SplitList(items, keepEmpty);
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        CCString item = items[i];
        if (item.IsDouble()) {
            const double number = item.ToDouble();
            // Only numbers outside the range are rewritten; others keep the text as typed. With a
            // range of 0 to 255, "300, abc, 12.5" becomes "255, abc, 12.5".
            if (number < static_cast<double>(range.min) || number > static_cast<double>(range.max))
                item = CCString(static_cast<long long>(
                    number < static_cast<double>(range.min) ? range.min : range.max));
        }
        if (i)
            out.append(", ");
        out.append(item.GetStdString());
    }
    return CCString(out);
}

// Trip values as the set-all reads them: items split at runs of spaces,
// commas and semicolons, each a signed integer.
std::vector<std::int64_t> TripValues(const CCString& text)
{
    std::vector<CCString> items;
    text.SplitList(items, false);
    // Neither the number of values nor their order is checked here; ezioSetAllHit demands a pair
    // with the higher value first.
    std::vector<std::int64_t> values;
    for (const CCString& item : items)
        values.push_back(item.ToLong());
    return values;
}

// A text read as an unsigned number; not a number: 0.
std::int64_t UnsignedItem(const CCString& item)
{
    // Negative numbers also end up as 0, and fractions are cut rather than rounded, so "71.9"
    // gives 71.
    if (!item.IsDouble())
        return 0;
    const double number = item.ToDouble();
    if (number <= 0)
        return 0;
    // The upper limit is tested before the cast, because converting a double beyond the integer
    // range is undefined.
    return number >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(number);
}

// The position in this array is the delayed-off type stored in the device, 0 to 2, so the order
// must not change. The same holds for the array below and the stored action after a broadcast.
const char* const kDelayedOffKeys[] = { "delayedOffTypeNone", "delayedOffTypeAfterLastOff", "delayedOffTypeAfterLastOn" };
const char* const kAfterBroadcastKeys[]
    = { "ioLincUpdateInputAfterBroadcast", "ioLincUpdateOutputAfterBroadcast", "ioLincPollBothAfterBroadcast" };

} // namespace

// ---- construction and keys ----------------------------------------------------------------------

CDeviceModuleSettings::CDeviceModuleSettings(IDeviceCopyHost& host)
    : mHost(host)
{
    // The accessors capture this, so the keys are valid only while the object stays at its
    // address. Nothing is read from the host yet; getters run when a key is asked for.
    _DefineKeys();
}

CDeviceModuleSettings::~CDeviceModuleSettings()
{
    // The bindings go before the accessors they call are destroyed. Unlike _EndSheet, the
    // destructor sends no notifications, since nobody should read keys of an object on its way
    // out.
    mControlBindings.Unbind();
    if (mSheet)
        mSheet->releaseAll();
    mSheet.reset();
    mRetiredSheet.reset();
}

// Built once and shared by all instances. The list is kept apart from mKeyOrder: a key added in
// _DefineKeys does not appear here by itself.
const std::vector<std::string>& CDeviceModuleSettings::ElementKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> list { "deviceTypeStr", "pollStatusEnabled", "pollStatusInterval",
            "delayedOffTypeNone", "delayedOffTypeAfterLastOff", "delayedOffTypeAfterLastOn",
            "delayedOffTypeAfterLastOnEnabled", "delayedOffTypeAfterLastOnColor", "delayedOffChangeInterval",
            "hasHvacHumiditySensor", "sprinklerZoneNames", "sprinklerMaxZoneDurations", "sprinklerPumpControlOn",
            "ioLincLegacyInputSensorLogic", "ioLincOutputRelayMirrorsSensor", "ioLincEnableMomentaryMode",
            "ioLincSendsOnWhenSensorOpened", "ioLincUpdateInputAfterBroadcast", "ioLincUpdateOutputAfterBroadcast",
            "ioLincPollBothAfterBroadcast", "ioLincAutoPollRelayWithDelayAfterToggle", "ezioEnableAnalogInputs",
            "ezioEnableAnalogFixedIntervalSampling", "ezioEnableBroadcastOnSensorAlarm",
            "ezioEnableAnalogInputDebouncing", "ezioEnable1WireSensor", "ezioEnableOutputTimers",
            "ezioOutputTimersUseSeconds", "ezioOutputTimerDurations" };
        for (int i = 0; i < 4; ++i)
            list.push_back(Indexed("ezioInputTripValueAnalog", i));
        for (int i = 0; i < 4; ++i)
            list.push_back(Indexed("ezioInputTripValueSensor", i));
        return list;
    }();
    return keys;
}

// Maps a key to the keys whose values may change along with it. _SetConvertsToFahrenheit announces
// only its own key and relies on this table for the trip text, which must then be read again in
// the other unit.
const KeyDependencies& CDeviceModuleSettings::DependentKeys() const
{
    static const KeyDependencies table = [] {
        KeyDependencies deps;
        std::vector<std::string> onType { "defaultOnDimLevel", "defaultRampRate", "keypadBacklightBrightness",
            "keypadButtonConfigCount", "deviceTransmitEnabled", "hasHvacHumiditySensor", "pollStatusEnabled",
            "pollStatusInterval", "sprinklerZoneNames", "sprinklerMaxZoneDurations", "sprinklerPumpControlOn",
            "delayedOffTypeNone", "delayedOffTypeAfterLastOff", "delayedOffTypeAfterLastOn",
            "delayedOffTypeAfterLastOnEnabled", "delayedOffTypeAfterLastOnColor", "delayedOffChangeInterval" };
        // Another module type can bring other type flags and properties, so the values derived
        // from them are listed as depending on it.
        deps["deviceTypeStr"] = onType;
        for (int i = 0; i < 4; ++i)
            deps[Indexed("ezioConvertToFahrenheitSensor", i)] = { Indexed("ezioInputTripValueSensor", i) };
        return deps;
    }();
    return table;
}

// Registers one key. Without a setter the key is read-only. Each key must be defined once: a
// second definition would replace the accessors but enter the name in mKeyOrder again.
void CDeviceModuleSettings::_Define(
    const std::string& key, std::function<QVariant()> get, std::function<void(const QVariant&)> set)
{
    // While the controls are shown a new copy, a field that ends its editing
    // on the way (disabled while it had the focus) still holds the old
    // device's text: nothing of it is written into the new one.
    if (set)
        set = [this, set = std::move(set)](const QVariant& value) {
            if (!mShowingNewCopy)
                set(value);
        };
    mKeys[key] = SAccessors { std::move(get), std::move(set) };
    mKeyOrder.push_back(key);
}

std::vector<std::string> CDeviceModuleSettings::AllKeys() const
{
    return mKeyOrder;
}

// Runs the getter each time, so the send methods get what the device holds at that moment and not
// what a control showed earlier. An unknown key throws.
QVariant CDeviceModuleSettings::ValueForKey(const std::string& key) const
{
    const auto found = mKeys.find(key);
    if (found == mKeys.end())
        ThrowError(CCString(kLowLevelBadParameterError), CCString("no key " + key));
    return found->second.get();
}

// Unknown and read-only keys throw the same error. While NotifyElementKeysChanged is running, a
// write is dropped without an error, through the wrapper made in _Define.
void CDeviceModuleSettings::SetValueForKey(const std::string& key, const QVariant& value)
{
    const auto found = mKeys.find(key);
    if (found == mKeys.end() || !found->second.set)
        ThrowError(CCString(kLowLevelBadParameterError), CCString("cannot set key " + key));
    found->second.set(value);
}

// Copies both accessors into the bound key. A read-only key passes an empty setter along and can
// still be bound for display.
SBoundKey CDeviceModuleSettings::Key(const std::string& key)
{
    const auto found = mKeys.find(key);
    if (found == mKeys.end())
        ThrowError(CCString(kLowLevelBadParameterError), CCString("no key " + key));
    return MakeKey(*this, key, found->second.get, found->second.set);
}

// For the moment when the host shows another device: cached sensor texts are dropped and the keys
// are announced while the setters are blocked.
void CDeviceModuleSettings::NotifyElementKeysChanged()
{
    // Texts typed for another device must never be stored into this one.
    for (auto& text : mSensorTexts)
        text.reset();
    // The earlier value is put back instead of plain false, so that a nested call does not lift
    // the block while the outer one is still notifying.
    const bool was = mShowingNewCopy;
    mShowingNewCopy = true;
    try {
        _NotifyAll();
    } catch (...) {
        // Without this an exception from a listener would leave the setters blocked for good, and
        // later edits would vanish silently.
        mShowingNewCopy = was;
        throw;
    }
    mShowingNewCopy = was;
}

void CDeviceModuleSettings::_NotifyAll()
{
    NotifyChanged(mKeyOrder);
}

// ---- the copies ---------------------------------------------------------------------------------------

CDeviceWrapper* CDeviceModuleSettings::_Device() const
{
    // May be null, and a refresh can change which device the host returns. Callers therefore fetch
    // the pointer again after a commit or refresh instead of keeping it.
    return mHost.CurElem();
}

CDeviceWrapper* CDeviceModuleSettings::_SheetDevice() const
{
    // With no sheet open the sheet keys fall back to the host's device. The delayed-off keys can
    // thus serve both a sheet and the dialog itself.
    return mSheetCopy ? mSheetCopy.get() : mHost.CurElem();
}

bool CDeviceModuleSettings::_IsClass(
    const CDeviceWrapper* device, std::initializer_list<std::int32_t> classes) const
{
    if (!device)
        return false;
    // An empty class list means any class, but a device is still required. The polling and
    // transmit keys use this.
    if (classes.size() == 0)
        return true;
    for (const std::int32_t classCode : classes)
        if (device->GetClass() == classCode)
            return true;
    return false;
}

// Commits the module controls first and then the host's own fields. The first step brings its own
// guard; the one taken here covers the second.
EDeviceStep CDeviceModuleSettings::_CommitEditing()
{
    const EDeviceStep controls = _CommitControls();
    if (controls == EDeviceStep::kGone)
        return controls;
    const std::function<bool()> alive = mHost.ModalGuard();
    const bool fields = mHost.CommitEditing();
    if (!alive())
        return EDeviceStep::kGone;
    // kRefused means that some field did not accept its text. The send methods stop only on kGone,
    // so after a refusal they go on with the value the device still holds.
    return fields && controls == EDeviceStep::kDone ? EDeviceStep::kDone : EDeviceStep::kRefused;
}

EDeviceStep CDeviceModuleSettings::_CommitControls()
{
    // A field's setter may commit again on its way; once is enough.
    if (mCommittingControls || mControlsReleased)
        return EDeviceStep::kDone;
    // Marks the commit as running, so that a setter that comes back here through _LiveCommit
    // returns at once with kDone instead of committing the same fields again.
    mCommittingControls = true;
    // A field's setter may alert; the dialog may be gone after it.
    const std::function<bool()> alive = mHost.ModalGuard();
    bool ok = false;
    try {
        ok = mControlBindings.CommitEditing();
    } catch (...) {
        // The flag is a member, so it may be reset only if the dialog outlived the exception. The
        // captured guard can be asked in either case.
        if (alive())
            mCommittingControls = false;
        throw;
    }
    // Tested before the flag is reset, for the same reason: after kGone even that write would go
    // to freed memory.
    if (!alive())
        return EDeviceStep::kGone;
    mCommittingControls = false;
    return ok ? EDeviceStep::kDone : EDeviceStep::kRefused;
}

EDeviceStep CDeviceModuleSettings::CommitControls()
{
    return _CommitControls();
}

void CDeviceModuleSettings::ReleaseControls()
{
    // Every setter is a no-op from now on; a binding being written right
    // now ends its write before it goes.
    mControlsReleased = true;
    mControlBindings.Unbind();
    // A sheet still open is ended like a cancelled one: its copy is dropped and nothing is saved.
    if (mSheet)
        _EndSheet();
}

// Reads the device anew and folds three outcomes into one answer: kDone for a fresh copy, kRefused
// when the host declined or the read failed after an alert, kGone when the dialog went meanwhile.
EDeviceStep CDeviceModuleSettings::_Refresh(const char* context, bool commitEditing)
{
    // Pending edits are committed before the read, since the fresh copy would otherwise replace
    // the values they are about to change.
    if (commitEditing && _CommitControls() == EDeviceStep::kGone)
        return EDeviceStep::kGone;
    const std::function<bool()> alive = mHost.ModalGuard();
    try {
        const bool refreshed = mHost.RefreshElemFromDb(commitEditing);
        if (!alive())
            return EDeviceStep::kGone;
        return refreshed ? EDeviceStep::kDone : EDeviceStep::kRefused;
    } catch (...) {
        // The copy may be stale: nothing is written on top of it.
        AlertCaughtError(CCString(context), CCString("The device's settings could not be read from the server."),
            mHost.DialogWindow());
        // The alert itself runs the event loop, so the guard is asked once more before the caller
        // is told it may go on.
        return alive() ? EDeviceStep::kRefused : EDeviceStep::kGone;
    }
}

// The common path of the immediate setters: commit other edits if asked, refresh the device, apply
// the change to the fresh copy, send it and show the result. Returns true only if the host reports
// that the change was applied.
bool CDeviceModuleSettings::_LiveCommit(const char* context, std::initializer_list<std::int32_t> classes,
    bool commitEditing, const std::function<void(CDeviceWrapper&)>& change)
{
    // The class is tested before anything is committed or fetched, so a setter that does not suit
    // the device has no side effects. It is tested again after the refresh, because the fresh copy
    // may be of another class.
    if (mControlsReleased || !_IsClass(_Device(), classes))
        return false;
    bool sent = false;
    bool refreshed = false;
    // Keys with typed numbers or texts pass false, because their setter is already the end of an
    // edit. Switches and choices pass true, so that text half typed in another field is stored
    // before the refresh.
    if (commitEditing && _CommitControls() == EDeviceStep::kGone)
        return false;
    // An alert runs the event loop: the dialog may be gone after it.
    const std::function<bool()> alive = mHost.ModalGuard();
    try {
        // Its answer is not consulted: while the name alert shows, the apply sends nothing.
        mHost.RefreshElemFromDb(commitEditing);
        if (!alive())
            return false; // an alert of the commit outlived the dialog
        refreshed = true;
    } catch (...) {
        AlertCaughtError(CCString(context), CCString("The device's settings could not be read from the server."),
            mHost.DialogWindow());
        if (!alive())
            return false;
    }
    // After a failed read the change is skipped: applying it to an old copy could overwrite newer
    // settings on the server.
    if (refreshed) {
        try {
            // Fetched only now, since the refresh may have replaced the device that was tested at
            // the start.
            CDeviceWrapper* device = _Device();
            if (_IsClass(device, classes)) {
                change(*device);
                sent = mHost.ApplyElemChangesToDb(false);
            }
        } catch (...) {
            AlertCaughtError(CCString(context), CCString("The device's settings could not be changed."),
                mHost.DialogWindow());
            if (!alive())
                return false;
            sent = false;
        }
    }
    // The controls show what the copy holds now, whatever happened.
    _NotifyAll();
    return sent;
}

// ---- the keys of the module settings -------------------------------------------------------------------

void CDeviceModuleSettings::_DefineKeys()
{
    // Gives the getters a dictionary to read even without a device: the shared empty one, in which
    // each property is missing and the defaults apply.
    const auto props = [this]() -> const CXmlDict& {
        CDeviceWrapper* device = _Device();
        return device ? device->GetProperties() : CXmlDict::GetEmptyDict();
    };
    const auto propBool = [props](const char* key) { return props().GetBool(CCString(key), false); };
    const auto isClass = [this](std::initializer_list<std::int32_t> classes) { return _IsClass(_Device(), classes); };
    // A bool of Properties written by an immediate setter (refresh with commit).
    const auto liveBool = [this](const char* key, std::initializer_list<std::int32_t> classes) {
        // The key is captured as a pointer, not as text, so it must point to a constant that lives
        // as long as this object. The property names passed here do.
        return [this, key, classes](const QVariant& value) {
            const bool on = value.toBool();
            // The joined name is a temporary that lives until _LiveCommit returns. That is enough,
            // because the context is used during the call and not stored.
            _LiveCommit(("set" + std::string(key)).c_str(), classes, true, [key, on](CDeviceWrapper& device) {
                // Properties are changed by copying the dictionary, editing one entry and setting
                // it back, which leaves the other entries as the refresh delivered them.
                CXmlDict p(device.GetProperties());
                p[key].SetBool(on);
                device.SetProperties(p);
            });
        };
    };

    // ---- relay, dimmer and keypad ----
    _Define("showRelayDimmerConfigUI", [propBool] {
        return propBool(kDevProp_SLShowLocalDimUI) || propBool(kDevProp_SLShowBacklightBrightnessUI)
            || propBool(kDevProp_SLShowButtonConfigUI);
    });
    // This key and the next test the same type flag in opposite ways, so a module with local dim
    // controls shows exactly one of the two ramp rate choices.
    _Define("showRelayDimmerRampRate1", [this, propBool] {
        CDeviceWrapper* device = _Device();
        return device && propBool(kDevProp_SLShowLocalDimUI)
            && (device->GetTypeFlagsInsteon() & kTypeFlagsInsteon_AltRampRates) == 0;
    });
    _Define("showRelayDimmerRampRate2", [this, propBool] {
        CDeviceWrapper* device = _Device();
        return device && propBool(kDevProp_SLShowLocalDimUI)
            && (device->GetTypeFlagsInsteon() & kTypeFlagsInsteon_AltRampRates) != 0;
    });
    // True as soon as one group of controls is shown whose upload is not enabled; groups that are
    // hidden do not count.
    _Define("relayDimmerConfigMayNotWork", [propBool] {
        for (const auto& pair : kShowEnablePairs)
            if (propBool(pair[0]) && !propBool(pair[1]))
                return true;
        return false;
    });
    _Define(
        "deviceTypeStr",
        [this] {
            CDeviceWrapper* device = _Device();
            return device ? NilIfEmpty(device->GetTypeName()) : QVariant(QString());
        },
        [this](const QVariant& value) { _SetDeviceTypeStr(value.toString()); });
    // The device stores the level in tenths of a percent and the control shows whole percent: 755
    // reads as (755 + 5) / 10 = 76, and entering 76 stores 760. Devices that are not dimmers read
    // as 100.
    _Define(
        "defaultOnDimLevel",
        [this, isClass] {
            if (!isClass({ kDeviceClass_Dimmer }))
                return QVariant(100);
            return QVariant(static_cast<int>(RoundedQuotient(_Device()->AsDimmer().GetDefaultOnBrightValue(), 10)));
        },
        [this](const QVariant& value) {
            const std::int64_t percent = kOnLevelPercent.Clamp(ToInteger(value));
            _LiveCommit("setDefaultOnDimLevel", { kDeviceClass_Dimmer }, false, [percent](CDeviceWrapper& device) {
                device.AsDimmer().SetDefaultOnBrightValue(static_cast<std::uint64_t>(percent) * 10);
            });
        });
    _Define(
        "defaultRampRate",
        [props, isClass] {
            return isClass({ kDeviceClass_Dimmer }) ? QVariant(int(props().GetUShort(CCString(kDevProp_DefaultRampRateIndex))))
                                                    : QVariant(0);
        },
        [this](const QVariant& value) {
            // Clamped before the value is narrowed to 16 bits; otherwise an entry of 65536 would
            // wrap round to 0 and pass as a valid index.
            const auto index = static_cast<std::uint16_t>(kRampRateIndex.Clamp(ToInteger(value)));
            _LiveCommit("setDefaultRampRate", { kDeviceClass_Dimmer }, true, [index](CDeviceWrapper& device) {
                CXmlDict p(device.GetProperties());
                p[kDevProp_DefaultRampRateIndex].SetUShort(index);
                device.SetProperties(p);
            });
        });
    _Define(
        "keypadBacklightBrightness",
        [props, isClass] {
            if (!isClass({ kDeviceClass_Relay, kDeviceClass_Dimmer }))
                return QVariant(0);
            const CXmlDict& p = props();
            if (!p.HasKey(kDevProp_BacklightBrightness))
                return QVariant(0);
            // Reverses the setter's formula, index * 10 + 10: index 3 is stored as 40 and read
            // back as 40 / 10 - 1 = 3. A missing property shows index 0.
            return QVariant(int(p.GetUShort(CCString(kDevProp_BacklightBrightness))) / 10 - 1);
        },
        [this](const QVariant& value) {
            const auto stored = static_cast<std::uint16_t>(kBacklightIndex.Clamp(ToInteger(value)) * 10 + 10);
            _LiveCommit("setKeypadBacklightBrightness", { kDeviceClass_Relay, kDeviceClass_Dimmer }, true,
                [stored](CDeviceWrapper& device) {
                    CXmlDict p(device.GetProperties());
                    p[kDevProp_BacklightBrightness].SetUShort(stored);
                    device.SetProperties(p);
                });
        });
    // A two-way choice: 0 stands for six buttons and 1 for eight. A missing property reads as 0,
    // and any stored count other than 6 reads as 1.
    _Define(
        "keypadButtonConfigCount",
        [props, isClass] {
            const CXmlDict& p = props();
            return QVariant(isClass({ kDeviceClass_Relay, kDeviceClass_Dimmer }) && p.HasKey(kDevProp_ButtonConfig)
                        && p.GetUShort(CCString(kDevProp_ButtonConfig)) != 6
                    ? 1
                    : 0);
        },
        [this](const QVariant& value) {
            const std::uint16_t buttons = ToInteger(value) != 0 ? 8 : 6;
            _LiveCommit("setKeypadButtonConfigCount", { kDeviceClass_Relay, kDeviceClass_Dimmer }, true,
                [buttons](CDeviceWrapper& device) {
                    CXmlDict p(device.GetProperties());
                    p[kDevProp_ButtonConfig].SetUShort(buttons);
                    device.SetProperties(p);
                });
        });
    // The empty class list lets the setter work on a device of any class; the same goes for
    // pollStatusEnabled.
    _Define("deviceTransmitEnabled", [propBool] { return propBool(kEnableXmitKey); }, liveBool(kEnableXmitKey, {}));

    // ---- status polling ----
    _Define("showPollStatusUI", [this, props] {
        CDeviceWrapper* device = _Device();
        if (!device)
            return false;
        const CXmlDict& p = props();
        // The property is one way to get the polling controls; without it the answer depends on
        // whether the device supports an energy meter.
        if (p.HasKey(kDevProp_HVACAdapter1ShowUI) && p.GetBool(CCString(kDevProp_HVACAdapter1ShowUI)))
            return true;
        return device->SupportsEnergyMeter();
    });
    _Define("pollStatusEnabled", [propBool] { return propBool(kDevProp_PollStatusEnabled); },
        liveBool(kDevProp_PollStatusEnabled, {}));
    _Define(
        "pollStatusInterval",
        [this, props] {
            const CXmlDict& p = props();
            // Without a device or a stored interval the control shows 30 minutes. This is a
            // display default only and is not written to the device.
            if (!_Device() || !p.HasKey(kDevProp_PollStatusInterval))
                return QVariant(30);
            return QVariant(static_cast<int>(RoundedQuotient(p.GetULong(CCString(kDevProp_PollStatusInterval)), 60)));
        },
        [this](const QVariant& value) {
            // Minutes are shown and seconds stored: 5 becomes 300. Clamping before the cast keeps
            // a negative entry from turning into a huge unsigned number.
            const std::uint64_t seconds = static_cast<std::uint64_t>(kPollMinutes.Clamp(ToInteger(value))) * 60;
            _LiveCommit("setPollStatusInterval", {}, false, [seconds](CDeviceWrapper& device) {
                CXmlDict p(device.GetProperties());
                p[kDevProp_PollStatusInterval].SetULong(seconds);
                device.SetProperties(p);
            });
        });

    // ---- thermostat ----
    _Define(
        "hasHvacHumiditySensor",
        [propBool, isClass] {
            return isClass({ kDeviceClass_Thermostat }) && propBool(kDevProp_DisplayHumidityInRemoteUI);
        },
        [this](const QVariant& value) {
            const bool on = value.toBool();
            _LiveCommit("setHasHvacHumiditySensor", { kDeviceClass_Thermostat }, true, [this, on](CDeviceWrapper& device) {
                CXmlDict p(device.GetProperties());
                // The number of inputs and the display flag are written together. The getter looks
                // only at the flag, so a count changed alone would not be noticed in the dialog.
                p[kDevProp_NumHumidityInputs].SetUShort(on ? 1 : 0);
                p[kDevProp_DisplayHumidityInRemoteUI].SetBool(on);
                device.SetProperties(p);
                // The humidity state comes or goes with the sensor.
                device.RefreshStates();
                // Set after the states were rebuilt, so that the host knows their values have to
                // be asked for again.
                mHost.SetNeedStatusUpdate();
            });
        });

    // ---- sprinkler ----
    _Define(
        "sprinklerZoneNames",
        [props, isClass] {
            return isClass({ kDeviceClass_Sprinkler }) ? NilIfEmpty(props().GetValue(CCString(kDevProp_ZoneNames)))
                                                       : QVariant(QString());
        },
        [this](const QVariant& value) {
            // Brought into list form before the change is applied, with the value captured by the
            // lambda, so the refresh in between cannot affect what was typed.
            const CCString names = CCString::NormalizeList(FromQString(value.toString()), true);
            _LiveCommit("setSprinklerZoneNames", { kDeviceClass_Sprinkler }, false, [names](CDeviceWrapper& device) {
                CXmlDict p(device.GetProperties());
                p[kDevProp_ZoneNames].SetString(names);
                device.SetProperties(p);
            });
        });
    _Define(
        "sprinklerMaxZoneDurations",
        [props, isClass] {
            return isClass({ kDeviceClass_Sprinkler })
                ? NilIfEmpty(props().GetValue(CCString(kDevProp_MaxZoneDurations)))
                : QVariant(QString());
        },
        [this](const QVariant& value) { _SetSprinklerMaxZoneDurations(value.toString()); });
    _Define(
        "sprinklerPumpControlOn",
        [propBool, isClass] { return isClass({ kDeviceClass_Sprinkler }) && propBool(kDevProp_PumpControlOn); },
        [this](const QVariant& value) {
            const bool on = value.toBool();
            _LiveCommit("setSprinklerPumpControlOn", { kDeviceClass_Sprinkler }, true, [on](CDeviceWrapper& device) {
                CXmlDict p(device.GetProperties());
                p[kDevProp_PumpControlOn].SetBool(on);
                // The mask of enabled zones is derived from the durations and the pump flag. It is
                // computed again in the same write, as a mask left from the old flag would
                // contradict the new one.
                p[kDevProp_ZoneEnabledFlags].SetULong(
                    device.AsSprinkler().ZoneDurationsToMask(p.GetValue(CCString(kDevProp_MaxZoneDurations)), on));
                device.SetProperties(p);
            });
        });

    // ---- which groups of controls the device has ----
    _Define("showLocalDimUI", [propBool, isClass] {
        return isClass({ kDeviceClass_Dimmer }) && propBool(kDevProp_SLShowLocalDimUI);
    });
    _Define("showBacklightUI", [propBool, isClass] {
        return isClass({ kDeviceClass_Relay, kDeviceClass_Dimmer }) && propBool(kDevProp_SLShowBacklightBrightnessUI);
    });
    _Define("showButtonConfigUI", [propBool, isClass] {
        return isClass({ kDeviceClass_Relay, kDeviceClass_Dimmer }) && propBool(kDevProp_SLShowButtonConfigUI);
    });
    // The class test also proves that a device exists, which is why it must stand before the call
    // through _Device() in this key and its X10 neighbours.
    _Define("showX10DimUI", [this, propBool, isClass] {
        return isClass({ kDeviceClass_Dimmer }) && _Device()->GetProtocol() == kDeviceProtocol_X10
            && propBool(kShowUiKey);
    });
    // The module keeps an on level only where its type flags say so; any
    // other module reads full on whatever is typed.
    _Define("showX10OnLevelUI", [this, propBool, isClass] {
        return isClass({ kDeviceClass_Dimmer }) && _Device()->GetProtocol() == kDeviceProtocol_X10
            && propBool(kShowUiKey) && (_Device()->GetTypeFlags2() & kTypeFlags2_DefaultOnLevelMask) != 0;
    });
    _Define("showX10XmitUI", [this, propBool, isClass] {
        return isClass({ kDeviceClass_Relay, kDeviceClass_Dimmer }) && _Device()->GetProtocol() == kDeviceProtocol_X10
            && propBool(kEnableXmitUiKey);
    });
    _Define("showThermostatUI", [isClass] { return isClass({ kDeviceClass_Thermostat }); });
    _Define("showSprinklerUI", [isClass] { return isClass({ kDeviceClass_Sprinkler }); });
    _Define("isInsteonSprinkler", [this, isClass] {
        return isClass({ kDeviceClass_Sprinkler }) && _Device()->GetProtocol() == kDeviceProtocol_Insteon;
    });

    // ---- IOLinc (on the sheet's copy) ----
    const auto sheetMultiIO = [this] { return _IsClass(_SheetDevice(), { kDeviceClass_MultiIO }); };
    // The counterpart of props for the sheet keys. The device is looked up at each call, so the
    // same getter reads the sheet's copy while a sheet is open and the host's device afterwards.
    const auto sheetProps = [this]() -> const CXmlDict& {
        CDeviceWrapper* device = _SheetDevice();
        return device ? device->GetProperties() : CXmlDict::GetEmptyDict();
    };
    // Defines a switch for one bit of a flags property. Only the device at hand is changed and no
    // server call is made; key and name are kept as pointers, so they must be string constants.
    const auto flagBit = [this](const char* key, int bit, const char* name) {
        _Define(
            name, [this, key, bit] { return _TestFlagBit(key, bit); },
            [this, key, bit, name](const QVariant& value) {
                _SetFlagBit(key, bit, value.toBool());
                NotifyChanged(name);
            });
    };
    // The three switches share one flags word: mirror and momentary mode together are 4 + 8 = 12.
    // Each setter leaves the bits of the others alone.
    flagBit(kDevProp_IOLincConfgFlags1, 2, "ioLincOutputRelayMirrorsSensor");
    flagBit(kDevProp_IOLincConfgFlags1, 3, "ioLincEnableMomentaryMode");
    flagBit(kDevProp_IOLincConfgFlags1, 6, "ioLincSendsOnWhenSensorOpened");
    _Define(
        "ioLincLegacyInputSensorLogic",
        [this, sheetMultiIO] { return sheetMultiIO() && _SheetDevice()->AsMultiIO().GetLegacyOpenCloseInputLogic(); },
        [this, sheetMultiIO](const QVariant& value) {
            // The setter makes the same test as the getter, because AsMultiIO is meant for this
            // class alone and there may be no device at all.
            if (!sheetMultiIO())
                return;
            _SheetDevice()->AsMultiIO().SetLegacyOpenCloseInputLogic(value.toBool());
            NotifyChanged("ioLincLegacyInputSensorLogic");
        });
    _Define(
        "ioLincAutoPollRelayWithDelayAfterToggle",
        [sheetMultiIO, sheetProps] {
            return sheetMultiIO() && sheetProps().GetBool(CCString(kDevProp_IOLincAutoPollRelayWithDelayAfterToggle));
        },
        [this, sheetMultiIO](const QVariant& value) {
            if (!sheetMultiIO())
                return;
            CXmlDict p(_SheetDevice()->GetProperties());
            p[kDevProp_IOLincAutoPollRelayWithDelayAfterToggle].SetBool(value.toBool());
            _SheetDevice()->SetProperties(p);
            NotifyChanged("ioLincAutoPollRelayWithDelayAfterToggle");
        });
    for (std::uint16_t action = 0; action < 3; ++action) {
        _Define(
            kAfterBroadcastKeys[action],
            [sheetMultiIO, sheetProps, action] {
                // One key is true at a time, the one whose position equals the stored action. A
                // missing property counts as 0, which selects the first.
                return sheetMultiIO()
                    && sheetProps().GetUShort(CCString(kDevProp_IOLincActionAfterBroadcast), 0) == action;
            },
            [this, action](const QVariant& value) {
                // A radio button that goes off is ignored; the one that goes on stores the new
                // action. Writing for both would let the order of the two signals decide.
                if (value.toBool())
                    _SetActionAfterBroadcast(action);
            });
    }

    // ---- EZIO ----
    const struct
    {
        const char* name;
        int bit;
    } kPortBits[] = { { "ezioEnableAnalogInputs", kEzioAnalogInputs },
        { "ezioEnableAnalogFixedIntervalSampling", kEzioAnalogFixedInterval },
        { "ezioEnableBroadcastOnSensorAlarm", kEzioBroadcastOnAlarm },
        { "ezioEnableAnalogInputDebouncing", kEzioAnalogDebouncing }, { "ezioEnable1WireSensor", kEzioOneWireSensor },
        { "ezioOutputTimersUseSeconds", kEzioTimersInSeconds }, { "ezioEnableOutputTimers", kEzioOutputTimers } };
    // The array is local, but the names in it are string literals that outlive it, so the
    // accessors may keep the pointers.
    for (const auto& port : kPortBits)
        flagBit(kDevProp_EZIOPortFlags, port.bit, port.name);
    _Define(
        "ezioOutputTimerDurations",
        [sheetMultiIO, sheetProps] {
            return sheetMultiIO() ? NilIfEmpty(sheetProps().GetValue(CCString(kDevProp_OutputTimers))) : QVariant(QString());
        },
        [this, sheetMultiIO](const QVariant& value) {
            if (!sheetMultiIO())
                return;
            CXmlDict p(_SheetDevice()->GetProperties());
            // Empty places are kept, so a left-out duration does not move the later ones to other
            // outputs. Numbers outside the timer range are set to its nearest limit.
            p[kDevProp_OutputTimers].SetString(ClampedList(FromQString(value.toString()), true, kOutputTimer));
            _SheetDevice()->SetProperties(p);
            NotifyChanged("ezioOutputTimerDurations");
        });
    _Define("ezioNumAnalogInputsTripValues", [sheetMultiIO, sheetProps] {
        return sheetMultiIO() ? int(sheetProps().GetUShort(CCString(kDevProp_NumAnalogInputs))) : 0;
    });
    _Define("ezioNumSensorInputsTripValues", [sheetMultiIO, sheetProps] {
        return sheetMultiIO() ? int(sheetProps().GetUShort(CCString(kDevProp_NumSensorInputs))) : 0;
    });
    for (int i = 0; i < 4; ++i) {
        _Define(
            Indexed("ezioInputTripValueAnalog", i), [this, i] { return _AnalogTripText(i); },
            [this, i](const QVariant& value) { _SetAnalogTripText(i, value.toString()); });
    }
    for (int i = 0; i < 4; ++i) {
        // The position is captured by value, so each of the four keys keeps its own. The device
        // counts its inputs from 1, which the methods called here allow for.
        _Define(
            Indexed("ezioInputTripValueSensor", i), [this, i] { return _SensorTripText(i); },
            [this, i](const QVariant& value) {
                // Kept as typed until it is pushed; the device is not changed.
                mSensorTexts[static_cast<std::size_t>(i)] = value.toString();
                NotifyChanged(Indexed("ezioInputTripValueSensor", i));
            });
    }
    for (int i = 0; i < 4; ++i) {
        _Define(
            Indexed("ezioConvertToFahrenheitSensor", i), [this, i] { return _ConvertsToFahrenheit(i); },
            [this, i](const QVariant& value) { _SetConvertsToFahrenheit(i, value.toBool()); });
    }

    // ---- delayed off (any device) ----
    for (std::uint16_t type = 0; type < 3; ++type) {
        _Define(
            kDelayedOffKeys[type],
            [this, type] {
                CDeviceWrapper* device = _SheetDevice();
                // Works for any device class, unlike the IOLinc and EZIO keys. As there, the
                // setter reacts to the button that goes on and ignores the one that goes off.
                return device && device->GetDelayedOffChangeType() == type;
            },
            [this, type](const QVariant& value) {
                if (value.toBool())
                    _SetDelayedOffType(type);
            });
    }
    // The choice "after last on" is open to all protocols but INSTEON. The colour key below makes
    // the same test, so that the label is gray exactly when the choice is disabled.
    _Define("delayedOffTypeAfterLastOnEnabled", [this] {
        CDeviceWrapper* device = _SheetDevice();
        return device && device->GetProtocol() != kDeviceProtocol_Insteon;
    });
    _Define("delayedOffTypeAfterLastOnColor", [this] {
        CDeviceWrapper* device = _SheetDevice();
        return QVariant::fromValue(
            device && device->GetProtocol() != kDeviceProtocol_Insteon ? QColor(Qt::black) : QColor(Qt::gray));
    });
    _Define(
        "delayedOffChangeInterval",
        [this] {
            CDeviceWrapper* device = _SheetDevice();
            // 15 is shown when there is no device. Otherwise the stored seconds are rounded to
            // minutes, so 900 also reads as 15.
            if (!device)
                return 15;
            return static_cast<int>(RoundedQuotient(device->GetDelayedOffChangeInterval(), 60));
        },
        [this](const QVariant& value) {
            CDeviceWrapper* device = _SheetDevice();
            if (!device)
                return;
            // Goes into the copy only, without a server call; for a sheet it is saved with the
            // rest on Close.
            device->SetDelayedOffChangeInterval(
                static_cast<std::uint32_t>(kDelayedOffMinutes.Clamp(ToInteger(value)) * 60));
            NotifyChanged("delayedOffChangeInterval");
        });
}

// ---- module settings with more than one step ---------------------------------------------------------------

bool CDeviceModuleSettings::_SetDeviceTypeStr(const QString& name)
{
    if (mControlsReleased)
        return false;
    // Follows the pattern of _LiveCommit but tests the protocol instead of the class, and lets the
    // host work out the flags that go with the type.
    CDeviceWrapper* device = _Device();
    if (!device || device->GetProtocol() != kDeviceProtocol_X10) {
        LogErrorF("setDeviceTypeStr should only be called for x10 device types");
        return false;
    }
    const CCString typeName = FromQString(name);
    // A field that ends its editing unchanged stops here, before any refresh or save.
    if (typeName == device->GetTypeName())
        return false;
    bool refreshed = false;
    if (_CommitControls() == EDeviceStep::kGone)
        return false;
    const std::function<bool()> alive = mHost.ModalGuard();
    try {
        mHost.RefreshElemFromDb(true);
        if (!alive())
            return false;
        refreshed = true;
    } catch (...) {
        AlertCaughtError(CCString("setDeviceTypeStr"),
            CCString("The device's settings could not be read from the server."), mHost.DialogWindow());
        if (!alive())
            return false;
    }
    bool sent = false;
    if (refreshed) {
        try {
            // Fetched again, because the refresh may have replaced the device whose name was
            // compared above.
            device = _Device();
            if (device) {
                mHost.UpdateFlagsForX10Type(*device, typeName);
                // The host hears of the new properties before they are sent, so what it derives
                // from them is up to date when the apply runs.
                mHost.DevicePropsChanged();
                sent = mHost.ApplyElemChangesToDb(false);
            }
        } catch (...) {
            AlertCaughtError(CCString("setDeviceTypeStr"), CCString("The module type could not be changed."),
                mHost.DialogWindow());
            if (!alive())
                return false;
        }
    }
    // Announced after a failure too, so that the control goes back to the type the device really
    // has.
    _NotifyAll();
    return sent;
}

// Stores the durations together with the zone mask that follows from them. The result tells
// sendInstn_maxZoneDurations whether the save went through.
bool CDeviceModuleSettings::_SetSprinklerMaxZoneDurations(const QString& text)
{
    const CCString durations = ClampedList(FromQString(text), true, kZoneDuration);
    return _LiveCommit("setSprinklerMaxZoneDurations", { kDeviceClass_Sprinkler }, false,
        [durations](CDeviceWrapper& device) {
            CXmlDict p(device.GetProperties());
            p[kDevProp_MaxZoneDurations].SetString(durations);
            // Computed from the clamped list and the pump flag of the refreshed device, so list,
            // flag and mask agree within one write.
            p[kDevProp_ZoneEnabledFlags].SetULong(device.AsSprinkler().ZoneDurationsToMask(
                durations, p.GetBool(CCString(kDevProp_PumpControlOn), false)));
            device.SetProperties(p);
        });
}

// ---- pushes to the module ------------------------------------------------------------------------------------

void CDeviceModuleSettings::_SendModuleSetting(const CDeviceWrapper& device, const char* setting, std::uint16_t value)
{
    // Type and value are the same for both protocols; what differs is the command and how the
    // module is named, by element id for INSTEON and by address for X10.
    CXmlDict data(CCString("Data"));
    data["Type"].SetString(CCString(setting));
    data["Value"].SetUShort(value);
    switch (device.GetProtocol()) {
    case kDeviceProtocol_Insteon:
        device.GetDevice().AddElemIDToDict(data);
        CAppCore::SendCommand("SendDeviceSetting", CXmlContainer(data), false, kPushTimeoutSec);
        break;
    case kDeviceProtocol_X10:
        data["Address"].SetUShort(device.GetX10Address());
        CAppCore::SendCommand("X10SendSwitchLincMacro", CXmlContainer(data), false, kPushTimeoutSec);
        break;
    // Devices of other protocols have no such command, so the call ends without sending anything
    // and without an error.
    default:
        break;
    }
}

void CDeviceModuleSettings::send_defaultDimAndRampRate()
{
    try {
        // Commits first, so that a value still being typed is the one sent. On kGone the method
        // leaves at once, as the object may no longer exist.
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Dimmer }))
            return;
        // Limited before the narrowing to 16 bits, so an oversized stored level is sent as full
        // brightness and not as a wrapped small number.
        const auto level = static_cast<std::uint16_t>(
            std::min<std::uint64_t>(device->AsDimmer().GetDefaultOnBrightValue(), kFullBrightValue));
        _SendModuleSetting(*device, "DefaultDim", level);
        // Two separate commands: if the first one throws, the ramp rate is not sent and the error
        // is logged.
        _SendModuleSetting(*device, "RampRate", static_cast<std::uint16_t>(ValueForKey("defaultRampRate").toInt()));
    } catch (...) {
        LogCurrentException(CCString("send_defaultDimAndRampRate"));
    }
}

void CDeviceModuleSettings::sendx10_defaultDim()
{
    try {
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Dimmer }))
            return;
        // Sends the on level alone; sendx10_rampRate sends the ramp rate, where
        // send_defaultDimAndRampRate sends both.
        _SendModuleSetting(*device, "DefaultDim",
            static_cast<std::uint16_t>(
                std::min<std::uint64_t>(device->AsDimmer().GetDefaultOnBrightValue(), kFullBrightValue)));
    } catch (...) {
        LogCurrentException(CCString("sendx10_defaultDim"));
    }
}

void CDeviceModuleSettings::sendx10_rampRate()
{
    try {
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Dimmer }))
            return;
        _SendModuleSetting(*device, "RampRate", static_cast<std::uint16_t>(ValueForKey("defaultRampRate").toInt()));
    } catch (...) {
        LogCurrentException(CCString("sendx10_rampRate"));
    }
}

void CDeviceModuleSettings::send_backlightBrightness()
{
    try {
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        // Without a stored brightness there is nothing to send; index 0 shown by the control in
        // that case is only a default.
        if (!_IsClass(device, { kDeviceClass_Relay, kDeviceClass_Dimmer })
            || !device->GetProperties().HasKey(kDevProp_BacklightBrightness))
            return;
        // The stored number goes out, not the index the control shows: for index 3 the module
        // receives 40.
        _SendModuleSetting(*device, "BacklightBrightness",
            device->GetProperties().GetUShort(CCString(kDevProp_BacklightBrightness)));
    } catch (...) {
        LogCurrentException(CCString("send_backlightBrightness"));
    }
}

void CDeviceModuleSettings::send_keypadButtonConfiguration()
{
    try {
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Relay, kDeviceClass_Dimmer })
            || !device->GetProperties().HasKey(kDevProp_ButtonConfig))
            return;
        _SendModuleSetting(*device, "KeypadButtonConfiguration",
            device->GetProperties().GetUShort(CCString(kDevProp_ButtonConfig)));
        // Comes after the send, so an exception from it leaves the host without a needless update
        // request.
        mHost.SetNeedStatusUpdate();
    } catch (...) {
        LogCurrentException(CCString("send_keypadButtonConfiguration"));
    }
}

void CDeviceModuleSettings::sendX10_enableXmit()
{
    try {
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Relay, kDeviceClass_Dimmer }))
            return;
        _SendModuleSetting(*device, "XmitEnabled", ValueForKey("deviceTransmitEnabled").toBool() ? 1 : 0);
    } catch (...) {
        LogCurrentException(CCString("sendX10_enableXmit"));
    }
}

void CDeviceModuleSettings::_SendModulePush(const char* command, const CDeviceWrapper& device, const QVariant& value,
    bool pushToEeprom, const char* flagsType)
{
    CXmlDict data(CCString("Data"));
    data["Address"].SetULong(device.GetInsteonAddress());
    data["InsteonTypeFlags"].SetULong(device.GetTypeFlagsInsteon());
    // The type held by the variant decides how the value is written: bool, string or, for anything
    // else, an unsigned number. Callers must therefore pass the right type, which is why flags are
    // wrapped as qulonglong.
    if (value.userType() == QMetaType::Bool)
        data["Value"].SetBool(value.toBool());
    else if (value.userType() == QMetaType::QString)
        data["Value"].SetString(FromQString(value.toString()));
    else
        data["Value"].SetULong(value.toULongLong());
    data["PushToEEPROM"].SetBool(pushToEeprom);
    // Names the flags word that the value replaces. It is passed for the configuration flags of
    // both sheets and left out for durations, pump control, trip values and timers.
    if (flagsType)
        data["FlagsType"].SetString(CCString(flagsType));
    CAppCore::SendCommand(command, CXmlContainer(data), false, kPushTimeoutSec);
}

// Makes sure that server and module get the same list: refresh, commit, store the durations again,
// and only then push what the device holds.
void CDeviceModuleSettings::sendInstn_maxZoneDurations()
{
    try {
        // Stricter than the other sends: a refused or failed refresh ends the push as well,
        // because an outdated value could reach the module.
        if (_Refresh("sendInstn_maxZoneDurations", true) != EDeviceStep::kDone)
            return;
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        if (!_IsClass(_Device(), { kDeviceClass_Sprinkler }))
            return;
        // Stored again first: normalised, kept within range, with its zone mask.
        if (!_SetSprinklerMaxZoneDurations(ValueForKey("sprinklerMaxZoneDurations").toString()))
            return;
        // The store above refreshed the device once more, so an earlier pointer could be stale.
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Sprinkler }))
            return;
        _SendModulePush("InsteonSendSprinklerMaxZoneDurations", *device,
            ValueForKey("sprinklerMaxZoneDurations").toString(), true);
    } catch (...) {
        LogCurrentException(CCString("sendInstn_maxZoneDurations"));
    }
}

void CDeviceModuleSettings::sendInstn_pumpControlOn()
{
    try {
        if (_Refresh("sendInstn_pumpControlOn", true) != EDeviceStep::kDone)
            return;
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _Device();
        if (!_IsClass(device, { kDeviceClass_Sprinkler }))
            return;
        // Needs no second store as the durations do, since the switch has no text to normalise and
        // its setter already saved it with the mask.
        _SendModulePush("InsteonSendSprinklerPumpControl", *device, ValueForKey("sprinklerPumpControlOn").toBool(),
            true);
    } catch (...) {
        LogCurrentException(CCString("sendInstn_pumpControlOn"));
    }
}

void CDeviceModuleSettings::sendPowerLincSetButtonHit()
{
    try {
        CDeviceWrapper* device = _Device();
        if (!device || device->GetProtocol() != kDeviceProtocol_Insteon) {
            LogErrorF("sendPowerLincSetButtonHit should only be called for insteon device types");
            return;
        }
        // A broadcast: the device is looked at only for its protocol, and no address or other data
        // goes with the command.
        CAppCore::SendCommand("InsteonBroadcastSetButton", CCString(), false, kPushTimeoutSec);
    } catch (...) {
        LogCurrentException(CCString("sendPowerLincSetButtonHit"));
    }
}

// ---- sheet properties ------------------------------------------------------------------------------------------

bool CDeviceModuleSettings::_TestFlagBit(const char* key, int bit) const
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || !device->GetProperties().HasKey(key))
        return false;
    // The shift binds tighter than the &, so the lowest bit after shifting is tested: flags 12 and
    // bit 3 give 12 >> 3 = 1, which is true. The remainder keeps the shift within 32 bits.
    return (device->GetProperties().GetULong(CCString(key)) >> (bit % 32) & 1) != 0;
}

void CDeviceModuleSettings::_SetFlagBit(const char* key, int bit, bool value)
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }))
        return;
    CXmlDict p(device->GetProperties());
    // A missing property counts as 0, so the first switch turned on creates it.
    std::uint64_t flags = p.GetULong(CCString(key), 0);
    const std::uint64_t mask = std::uint64_t(1) << (bit % 32);
    // Clearing bit 2 in 12 gives 8; setting it again gives 12. The mask has 64 bits, so its
    // inverse leaves the upper half of the number untouched.
    flags = value ? flags | mask : flags & ~mask;
    p[key].SetULong(flags);
    device->SetProperties(p);
}

void CDeviceModuleSettings::_SetActionAfterBroadcast(std::uint16_t action)
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }))
        return;
    CXmlDict p(device->GetProperties());
    p[kDevProp_IOLincActionAfterBroadcast].SetUShort(action);
    device->SetProperties(p);
    // The three form one group of radio buttons.
    NotifyChanged(std::vector<std::string>(std::begin(kAfterBroadcastKeys), std::end(kAfterBroadcastKeys)));
}

void CDeviceModuleSettings::_SetDelayedOffType(std::uint16_t type)
{
    CDeviceWrapper* device = _SheetDevice();
    if (!device)
        return;
    device->SetDelayedOffChangeType(type);
    // Choosing one type deselects another, so all three keys are announced and not just the one
    // that was written.
    NotifyChanged(std::vector<std::string>(std::begin(kDelayedOffKeys), std::end(kDelayedOffKeys)));
}

QVariant CDeviceModuleSettings::_AnalogTripText(int index) const
{
    CDeviceWrapper* device = _SheetDevice();
    // Inputs beyond the number the device has read as empty: with two analog inputs, positions 0
    // and 1 are valid and 2 and 3 are not.
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0
        || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumAnalogInputs)))
        return QVariant(QString());
    return NilIfEmpty(device->AsMultiIO().GetAnalogTripValuesStr(index + 1));
}

void CDeviceModuleSettings::_SetAnalogTripText(int index, const QString& text)
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0
        || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumAnalogInputs)))
        return;
    CXmlDict p(device->GetProperties());
    // Empty places are dropped here, as trip values are a plain pair. Whether there are two and in
    // the right order is left to ezioSetAllHit, so an incomplete text can be stored while editing.
    p[CCString(Indexed(kDevProp_InputTripValuesAnalog, index + 1))].SetString(
        ClampedList(FromQString(text), false, kAnalogTripValue));
    device->SetProperties(p);
    NotifyChanged(Indexed("ezioInputTripValueAnalog", index));
}

QVariant CDeviceModuleSettings::_SensorTripText(int index) const
{
    CDeviceWrapper* device = _SheetDevice();
    // The test against 3 guards the four places of mSensorTexts, independently of the number of
    // sensors the device reports.
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0 || index > 3
        || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumSensorInputs)))
        return QVariant(QString());
    // The first read fills this cache and later reads return it, so a typed text stays as it was
    // written. It lasts until the text is pushed, the sheet changes or another device is shown.
    std::optional<QString>& cached = mSensorTexts[static_cast<std::size_t>(index)];
    if (!cached) {
        // As the user sees them: in Fahrenheit where the input converts.
        const CXmlVector values = device->AsMultiIO().GetSensorTripValues(index + 1, true);
        QString text;
        for (std::size_t i = 0; i < values.GetSize(); ++i) {
            if (i)
                text += QStringLiteral(", ");
            text += ToQString(values[i].GetValue());
        }
        cached = text;
    }
    return cached->isEmpty() ? QVariant(QString()) : QVariant(*cached);
}

// Takes the text of one sensor input, converts it to Celsius if the input is shown in Fahrenheit,
// and stores it in the device copy. Nothing is sent to the server or the module from here.
void CDeviceModuleSettings::pushChangesForEzioInputTripValueSensor(int index)
{
    try {
        // Lets a field that is still being edited put its text into the cache before the cache is
        // read.
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        CDeviceWrapper* device = _SheetDevice();
        if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0 || index > 3
            || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumSensorInputs)))
            return;
        std::optional<QString>& cached = mSensorTexts[static_cast<std::size_t>(index)];
        // A text never read has nothing to store: the stored values stay.
        if (!cached)
            return;
        std::vector<CCString> items;
        FromQString(*cached).SplitList(items, false);
        // Cleared before the items are examined, so that the next read shows what is stored. A
        // text with no items thus falls back to the earlier values.
        cached.reset();
        if (items.empty())
            return;
        // An input has two trip points, so further items are dropped.
        if (items.size() > 2)
            items.resize(2);
        std::vector<std::int64_t> shown;
        for (const CCString& item : items)
            shown.push_back(UnsignedItem(item));
        const bool fahrenheit = device->AsMultiIO().GetConvertSensorToFahrenheit(index + 1);
        // Worked example: 74 and 73 Fahrenheit both round to 23, and the step after the loop turns
        // them into 23 and 22, so the pair keeps its order. 75 and 73 give 24 and 23 and need no
        // correction.
        std::vector<std::int64_t> stored;
        for (const std::int64_t value : shown) {
            std::int64_t celsius = value;
            if (fahrenheit) {
                const std::int64_t degrees = kSensorTripFahrenheit.Clamp(value);
                // floor of x + 0.5 rounds halves upward below zero as well: 75 gives 23.89 and so
                // 24, and 14 gives exactly -10.
                celsius = static_cast<std::int64_t>(std::floor((static_cast<double>(degrees) - 32) * 5 / 9 + 0.5));
            }
            stored.push_back(celsius);
        }
        // Two Fahrenheit points one degree apart can round to one Celsius value.
        if (fahrenheit && stored.size() == 2 && stored[1] == stored[0] && shown[1] < shown[0])
            stored[1] -= 1;
        std::string text;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (i)
                text += ", ";
            // The Celsius limits are applied last, so that they also cover a value lowered by the
            // step above and values typed in Celsius.
            text += std::to_string(kSensorTripCelsius.Clamp(stored[i]));
        }
        CXmlDict p(device->GetProperties());
        p[CCString(Indexed(kDevProp_InputTripValuesSensor, index + 1))].SetString(CCString(text));
        device->SetProperties(p);
    } catch (...) {
        LogCurrentException(CCString("pushChangesForEzioInputTripValueSensor"));
    }
}

bool CDeviceModuleSettings::_ConvertsToFahrenheit(int index) const
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0
        || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumSensorInputs)))
        return false;
    return device->AsMultiIO().GetConvertSensorToFahrenheit(index + 1);
}

void CDeviceModuleSettings::_SetConvertsToFahrenheit(int index, bool convert)
{
    CDeviceWrapper* device = _SheetDevice();
    if (!_IsClass(device, { kDeviceClass_MultiIO }) || index < 0
        || index >= device->GetProperties().GetUShort(CCString(kDevProp_NumSensorInputs)))
        return;
    // The text typed in the old unit is stored first; the next read shows
    // the stored values in the new unit.
    pushChangesForEzioInputTripValueSensor(index);
    // Looked up again, because the push commits pending edits and their setters may have led to
    // another copy.
    device = _SheetDevice();
    device->AsMultiIO().SetConvertSensorToFahrenheit(index + 1, convert);
    // The push has emptied the cached text, and DependentKeys ties the trip text to this key, so
    // the field is read again in the new unit.
    NotifyChanged(Indexed("ezioConvertToFahrenheitSensor", index));
}

void CDeviceModuleSettings::_PushCachedSensorTexts()
{
    for (int i = 0; i < 4; ++i) {
        // A place without a text was neither shown nor edited, so its stored values stay as they
        // are.
        if (!mSensorTexts[static_cast<std::size_t>(i)])
            continue;
        pushChangesForEzioInputTripValueSensor(i);
        // The push cleared the cache; announcing the key makes the field show the stored, rounded
        // values.
        NotifyChanged(Indexed("ezioInputTripValueSensor", i));
    }
}

// ---- the sheets ------------------------------------------------------------------------------------------------

void CDeviceModuleSettings::DoModuleSettingsDialog()
{
    try {
        // One sheet at a time: a second call while one is open does nothing and leaves its edits
        // alone.
        if (!_Device() || mSheet)
            return;
        // The sheet ended last time is freed here, when none of its button handlers can still be
        // running.
        mRetiredSheet.reset();
        if (_Refresh("doModuleSettingsDialog", true) != EDeviceStep::kDone)
            return;
        CDeviceWrapper* device = _Device();
        if (!device)
            return;
        const CXmlDict& p = device->GetProperties();
        // The first property that is set decides, in the order IOLinc, EZIO, motion sensor. A
        // device with none of them gets no sheet.
        ESheet kind = ESheet::kNone;
        if (p.GetBool(CCString(kShowIoLincKey)))
            kind = ESheet::kIoLinc;
        else if (p.GetBool(CCString(kShowEzioKey)))
            kind = ESheet::kEzio;
        else if (p.GetBool(CCString(kDevProp_ShowMotionSensorUI)))
            kind = ESheet::kMotionSensor;
        if (kind == ESheet::kNone)
            return;
        // The sheet edits a copy of its own: nothing reaches the dialog's
        // copy, or the server, before Close.
        mSheetCopy = std::make_unique<CDeviceWrapper>(*device);
        // Texts cached from the host's device must not be pushed into the new copy on Close.
        for (auto& text : mSensorTexts)
            text.reset();
        mSheetKind = kind;
        // From here on the sheet keys read the new copy, so they are announced before the sheet
        // binds to them.
        _NotifyAll();
        mSheet = MakeDelivered<CModuleSettingsSheet>(*this, kind);
        mSheet->beginSheet(mHost.DialogWindow(), [this](bool stopped) {
            // Close ends it with stopModal; Escape or the close box cancel.
            if (!stopped && mSheet)
                cancelSheetHit();
        });
    } catch (...) {
        LogCurrentException(CCString("doModuleSettingsDialog"));
    }
}

void CDeviceModuleSettings::_EndSheet()
{
    // mSheet is emptied before abortModal. If the end callback runs because of it, it finds no
    // sheet and does not cancel a second time.
    TDeliveredPtr<CModuleSettingsSheet> sheet = std::move(mSheet);
    // With the copy gone _SheetDevice returns the host's device again, which is what the closing
    // notification then shows.
    mSheetCopy.reset();
    mSheetKind = ESheet::kNone;
    for (auto& text : mSensorTexts)
        text.reset();
    if (sheet) {
        // The modal state ends before the sheet lets go of its bindings and contents.
        sheet->abortModal();
        sheet->releaseAll();
        // Deleted later: this may run inside one of its buttons.
        mRetiredSheet = std::move(sheet);
    }
    _NotifyAll();
}

// Saves the sheet: its fields are committed, its copy replaces the host's device and is applied to
// the server. The sheet ends only if that succeeded; otherwise the host's device is restored and
// the edits stay.
void CDeviceModuleSettings::closeSheetHit()
{
    if (!mSheet)
        return;
    // A field that does not parse keeps the sheet open with its error shown.
    if (!mSheet->commitEditing())
        return;
    CDeviceWrapper* device = _Device();
    if (!device || !mSheetCopy)
        return;
    // Kept for the way back: the host's device is overwritten before it is known whether the
    // server takes the change.
    const CDeviceWrapper before(*device);
    const std::function<bool()> alive = mHost.ModalGuard();
    bool applied = false;
    try {
        // Edited sensor texts go with the rest of the sheet.
        if (mSheetKind == ESheet::kEzio)
            _PushCachedSensorTexts();
        *device = *mSheetCopy;
        applied = mHost.ApplyElemChangesToDb(true);
        // Asked before applied is looked at, since both ways onward touch members.
        if (!alive())
            return; // an alert of the commit outlived the dialog
    } catch (...) {
        // Restored before the alert is shown, because the alert runs the event loop and the dialog
        // could otherwise show or save sheet edits that were refused.
        if (CDeviceWrapper* current = _Device())
            *current = before;
        AlertCaughtError(CCString("closeSheetHit"), CCString("The module's settings could not be saved."),
            mHost.DialogWindow());
        if (!alive())
            return;
        // Refused: the sheet stays open with its edits, to be closed again or cancelled.
        _NotifyAll();
        return;
    }
    if (!applied) {
        // The name alert is up: nothing was sent, the sheet keeps its edits.
        if (CDeviceWrapper* current = _Device())
            *current = before;
        _NotifyAll();
        return;
    }
    // Drops the sheet's copy, whose contents the host's device holds by now.
    _EndSheet();
}

void CDeviceModuleSettings::cancelSheetHit()
{
    if (mSheet)
        _EndSheet();
}

// Saves the sheet's copy to the server and then pushes the IOLinc flags to the module. The sheet
// stays open for further changes.
void CDeviceModuleSettings::ioLincSetAllHit()
{
    try {
        // The order matters: the sheet must exist before it is asked to commit, and a field that
        // does not parse stops the method before the host's device is touched.
        if (!mSheet || !_IsClass(_SheetDevice(), { kDeviceClass_MultiIO }) || !mSheet->commitEditing())
            return;
        CDeviceWrapper* device = _Device();
        if (!device)
            return;
        *device = *mSheetCopy;
        bool applied = false;
        try {
            applied = mHost.ApplyElemChangesToDb(true);
        } catch (...) {
            AlertCaughtError(CCString("ioLincSetAllHit"), CCString("The module's settings could not be saved."),
                mHost.DialogWindow());
        }
        // The module is not written when the server did not take the settings, so the two do not
        // drift apart.
        if (!applied)
            return;
        // Fetched again, as the apply can change which device the host holds; the flags sent are
        // those that were applied.
        device = _Device();
        _SendModulePush("InsteonSendIOConfigurationFlags", *device,
            QVariant::fromValue<qulonglong>(device->GetProperties().GetULong(CCString(kDevProp_IOLincConfgFlags1), 0)),
            false, kDevProp_IOLincConfgFlags1);
    } catch (...) {
        LogCurrentException(CCString("ioLincSetAllHit"));
    }
}

// Checks the trip points of all enabled inputs first and sends afterwards, so a bad pair leaves
// the module untouched. The values come from the sheet's copy; this method itself saves nothing to
// the server.
void CDeviceModuleSettings::ezioSetAllHit()
{
    try {
        CDeviceWrapper* device = _SheetDevice();
        if (!_IsClass(device, { kDeviceClass_MultiIO }))
            return;
        if (mSheet && !mSheet->commitEditing())
            return;
        if (_CommitEditing() == EDeviceStep::kGone)
            return;
        // Strings the pairs of all inputs into one list: 70, 60 and then 50, 40 give "70, 60, 50,
        // 40". The module can tell them apart by position only, so each input must add exactly two
        // values.
        const auto join = [](std::string& text, const std::vector<std::int64_t>& pair) {
            for (const std::int64_t value : pair)
                text += (text.empty() ? "" : ", ") + std::to_string(value);
        };
        std::string analog;
        const std::uint16_t analogCount = device->GetProperties().GetUShort(CCString(kDevProp_NumAnalogInputs));
        // With the inputs switched off their texts are neither checked nor collected, and the
        // empty result skips the push further down.
        if (_TestFlagBit(kDevProp_EZIOPortFlags, kEzioAnalogInputs) && analogCount > 0) {
            for (std::uint16_t k = 1; k <= analogCount; ++k) {
                const std::vector<std::int64_t> pair = TripValues(device->AsMultiIO().GetAnalogTripValuesStr(k));
                // The first point must be higher than the second: 70, 60 passes, while 60, 70 and
                // 60, 60 are refused, as is a list with one or three values.
                if (pair.size() != 2 || pair[0] <= pair[1]) {
                    RunAlertForKey(CCString("ErrAnalogTripPointsInvalid"));
                    return;
                }
                join(analog, pair);
            }
        }
        std::string sensor;
        const std::uint16_t sensorCount = device->GetProperties().GetUShort(CCString(kDevProp_NumSensorInputs));
        if (_TestFlagBit(kDevProp_EZIOPortFlags, kEzioOneWireSensor) && sensorCount > 0) {
            for (std::uint16_t j = 0; j < sensorCount; ++j) {
                // Only the first four sensors have a text that can be edited. Further ones are
                // still checked and sent with the values already stored.
                if (j <= 3) {
                    // Brings the typed text into the copy before the pair is read back from it;
                    // otherwise the old values would be checked and sent.
                    pushChangesForEzioInputTripValueSensor(j);
                    NotifyChanged(Indexed("ezioInputTripValueSensor", j));
                }
                device = _SheetDevice();
                // Passing false asks for the values as stored and not converted for display, so
                // the module gets the same unit whatever the sheet shows.
                const std::vector<std::int64_t> pair
                    = TripValues(device->AsMultiIO().GetSensorTripValuesStr(j + 1, false));
                if (pair.size() != 2 || pair[0] <= pair[1]) {
                    RunAlertForKey(CCString("ErrSensorTripPointsInvalid"));
                    return;
                }
                join(sensor, pair);
            }
        }
        device = _SheetDevice();
        if (!analog.empty())
            _SendModulePush("InsteonSendIOInputTripValuesForAnalogs", *device, QString::fromStdString(analog), false);
        if (!sensor.empty())
            _SendModulePush("InsteonSendIOInputTripValuesForSensors", *device, QString::fromStdString(sensor), false);
        // A reference into the device's properties, valid here because nothing changes the device
        // between this line and the last push.
        const CXmlDict& p = device->GetProperties();
        if (_TestFlagBit(kDevProp_EZIOPortFlags, kEzioOutputTimers) && p.HasKey(kDevProp_OutputTimers))
            _SendModulePush("InsteonSendIOOutputTimers", *device, ToQString(p.GetValue(CCString(kDevProp_OutputTimers))),
                false);
        // Sent last and even when there were no trip values or timers. It is the one push of this
        // method with PushToEEPROM set; an exception in an earlier push skips it.
        _SendModulePush("InsteonSendIOConfigurationFlags", *device,
            QVariant::fromValue<qulonglong>(p.GetULong(CCString(kDevProp_EZIOPortFlags), 0)), true,
            kDevProp_EZIOPortFlags);
    } catch (...) {
        LogCurrentException(CCString("ezioSetAllHit"));
    }
}

QWidget* CDeviceModuleSettings::CreateControls(QWidget* parent)
{
    // The bindings are collected in mControlBindings, through which _CommitControls commits them
    // and ReleaseControls and the destructor unbind them.
    return CreateModuleSettingsControls(*this, mControlBindings, parent);
}
