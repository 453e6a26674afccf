/*
 * Runs an application-modal dialog in which the user picks an X10 device's module type and sets
 * its option flags. Controls are bound to named keys; a key's setter writes straight into the
 * device, then a change notice makes dependent keys be read again. Flag writes report the shared
 * name "flags", while a type change also refreshes the description, the property dictionary and
 * the visible options page. OK hands the edited device to the caller's apply function and closes
 * only if that accepts it. Apply and alerts can run an event loop in which the controller ends, so
 * a CModalGuard is checked before members are touched again.
 */
#include "ui/devices/DeviceX10OptionsDialogController.h"

#include "client/AppCore.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "foundation/XmlText.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/SprinklerDevice.h"
#include "platform/StringBridge.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/DeviceDialogController.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/ValueConversion.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Limits the description request, which is made while the dialog is being constructed and again
// after a type change.
constexpr std::uint32_t kRequestTimeoutSec = 10;

// "TypeFlags2"
constexpr std::uint64_t kOnOff = 0x1;
constexpr std::uint64_t kDimming = 0x2;
constexpr std::uint64_t kAllLightsOnOff = 0x4;
constexpr std::uint64_t kAllOff = 0x8;
constexpr std::uint64_t kStatusRequest = 0x10;
constexpr std::uint64_t kOnBrightensToLast = 0x200;
// Independent of the bit above: each has its own check box and setter, so both can be set at once.
constexpr std::uint64_t kOnAlwaysBrightens = 0x400;
constexpr std::uint64_t kSprinkler4Zone = 0x1000;
// Excludes the four-zone bit: _SetZones clears one before it sets the other.
constexpr std::uint64_t kSprinkler8Zone = 0x2000;
// "TypeFlagsX10"
constexpr std::uint64_t kPresetDim = 0x1;
constexpr std::uint64_t kExtendedDim = 0x2;
constexpr std::uint64_t kEntireHouseCode = 0x4;
// With 0x1 and 0x2 this forms a choice of one. Normal dimming has no bit of its own; it is the
// state with all three clear.
constexpr std::uint64_t kExtendedShutterDim = 0x8;
// Sprinkler flags
constexpr std::uint64_t kDisableWhenNotUsed = 0x1;
constexpr std::uint64_t kDisableByDc14Off = 0x2;
// Excludes the bit above. Both only matter as a choice under kDisableWhenNotUsed, which is stored
// separately.
constexpr std::uint64_t kDisableByDc16On = 0x4;

// The keys whose values are computed from the three flag words. DependentKeys lists them as
// followers of "flags" and of "deviceTypeStr", so a new flag key must be added here too, or its
// control will not follow changes made through another key.
const std::vector<std::string>& FlagKeys()
{
    static const std::vector<std::string> keys = { "supportsOnOff", "supportsDimming",
        "supportsAllLightsOnOff", "supportsAllOff", "supportsStatusRequest", "onBrightensToLast",
        "onAlwaysBrightens", "isSprinkler4Zone", "isSprinkler8Zone", "usesPresetDimming",
        "usesExtendedDimming", "usesExtendedShutterDimming", "usesNormalDimming", "usesEntireHouseCode",
        "disableSprinklerWhenNotUsed", "disableSprinklerByDc14Off", "disableSprinklerByDc16On" };
    return keys;
}

} // namespace

// Works directly on the given device, which must outlive the call. Changes are in it before OK is
// pressed, and cancelHit puts nothing back, so a caller that needs the old values must pass a
// copy. True means that the dialog was confirmed.
bool DeviceX10OptionsDialogController::runDialogModalFor(
    CDeviceWrapper& device, const CCString& title, QWidget* /*parent: the dialog is application-modal*/, TApply apply)
{
    DeviceX10OptionsDialogController controller(device, title, std::move(apply));
    controller.BindToConnection();
    // IsReleased is asked after the loop has ended, so a dialog released while it was showing
    // counts as not confirmed, whatever runModal returned.
    const bool confirmed = controller.runModal() && !controller.IsReleased();
    controller.releaseAll();
    return confirmed;
}

// The order matters: the derived values and the keys must exist before _BuildWindow binds controls
// to them. The device is held by pointer, not owned.
DeviceX10OptionsDialogController::DeviceX10OptionsDialogController(
    CDeviceWrapper& device, const CCString& title, TApply apply)
    : mElem(&device)
    , mApply(std::move(apply))
    , mWinTitle(ToQString(title))
{
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    _DefineKeys();
    _BuildWindow();
    // Taken last, so that only changes made after the window is set up count as edits.
    mOpenedBytes = _Bytes();
}

// The device in its server form as text, a snapshot that can be compared without knowing which
// fields the dialog edits. Empty when there is no device.
std::string DeviceX10OptionsDialogController::_Bytes() const
{
    return mElem
        ? CXmlWriter::ToText(CXmlContainer(mElem->WriteElemDict(kElemDictForm_Server))).GetStdString()
        : std::string();
}

// Compares contents instead of keeping a changed mark: a box ticked and then unticked again gives
// the opening text, and so no unsaved edits.
bool DeviceX10OptionsDialogController::HasUnsavedEdits() const
{
    return mElem && !IsReleased() && _Bytes() != mOpenedBytes;
}

DeviceX10OptionsDialogController::~DeviceX10OptionsDialogController() = default;

// "flags" is no key with a value, only a name to notify under. A type change can replace the flags
// and the device class together, so "deviceTypeStr" leads to all flag keys and to the page index.
// The table is built once and shared by all instances.
const KeyDependencies& DeviceX10OptionsDialogController::DependentKeys() const
{
    static const KeyDependencies kDependencies = [] {
        KeyDependencies table;
        std::vector<std::string> following = FlagKeys();
        following.push_back("selViewIndex");
        table["deviceTypeStr"] = following;
        table["flags"] = FlagKeys();
        return table;
    }();
    return kDependencies;
}

// ---- flag primitives --------------------------------------------------------------------------

bool DeviceX10OptionsDialogController::isDevFlagSet(std::uint64_t mask) const
{
    return mElem && (mElem->GetTypeFlags2() & mask) != 0;
}

// Reads the whole word, changes the masked bits and writes it back, so other bits stay: clearing
// 0x4 in 0x7 leaves 0x3. The notice covers all flag keys because one bit can decide several radio
// buttons.
void DeviceX10OptionsDialogController::setDevFlag(std::uint64_t mask, bool set)
{
    if (!mElem)
        return;
    const std::uint64_t flags = mElem->GetTypeFlags2();
    mElem->SetTypeFlags2(set ? flags | mask : flags & ~mask, false);
    NotifyChanged("flags");
}

// With several bits in the mask, any one of them is enough: flags 0x6 against mask 0xB share 0x2,
// so the answer is true. The normal dimming key relies on this.
bool DeviceX10OptionsDialogController::isX10FlagSet(std::uint64_t mask) const
{
    return mElem && (mElem->GetTypeFlagsX10() & mask) != 0;
}

void DeviceX10OptionsDialogController::setX10Flag(std::uint64_t mask, bool set)
{
    if (!mElem)
        return;
    const std::uint64_t flags = mElem->GetTypeFlagsX10();
    mElem->SetTypeFlagsX10(set ? flags | mask : flags & ~mask);
    NotifyChanged("flags");
}

// The class test must come before AsSprinkler, since the sprinkler flags are read only from a
// sprinkler. For any other device, or none, every sprinkler flag reads as off.
bool DeviceX10OptionsDialogController::isX10SprinklerFlagSet(std::uint64_t mask) const
{
    return mElem && mElem->GetClass() == kDeviceClass_Sprinkler
        && (mElem->AsSprinkler().GetSprinklerFlags() & mask) != 0;
}

void DeviceX10OptionsDialogController::setX10SprinklerFlag(std::uint64_t mask, bool set)
{
    // For a device of another class nothing is written and no notice is sent.
    if (!mElem || mElem->GetClass() != kDeviceClass_Sprinkler)
        return;
    CDeviceSprinkler& sprinkler = mElem->AsSprinkler();
    const std::uint64_t flags = sprinkler.GetSprinklerFlags();
    sprinkler.SetSprinklerFlags(set ? flags | mask : flags & ~mask);
    NotifyChanged("flags");
}

// ---- choices ---------------------------------------------------------------------------------

CCString DeviceX10OptionsDialogController::deviceTypeStr() const
{
    return mElem ? mElem->GetTypeName() : CCString();
}

// Changes the type through the same updateFlagsFor that the device dialog offers, then rebuilds
// what depends on the type. Picking the current type again returns early and sends no request.
void DeviceX10OptionsDialogController::setDeviceTypeStr(const CCString& typeName)
{
    if (!mElem || mElem->GetProtocol() != kDeviceProtocol_X10) {
        LogErrorF("setDeviceTypeStr should only be called for x10 device types");
        return;
    }
    if (typeName == mElem->GetTypeName())
        return;
    try {
        DeviceDialogController::updateFlagsFor(mElem, typeName);
    } catch (...) {
        // The alert runs the loop: the connection may end meanwhile, and this
        // definition with it.
        const CModalGuard alive(this);
        AlertCaughtError(CCString("setDeviceTypeStr"), CCString(), nullptr);
        if (!alive)
            return;
    }
    // Reached after a failed change as well. The pop-up already shows the user's pick by then; the
    // notice below makes it show the device's actual type again.
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    NotifyChanged("deviceTypeStr");
}

// Turning a radio button off is ignored here and in the other choice setters: the button being
// turned on does all the work, so the order of the two writes does not matter. Clearing mask 0xB
// turns 0x6 into 0x4, which keeps the house code bit.
void DeviceX10OptionsDialogController::setUsesNormalDimming(bool on)
{
    if (!on)
        return;
    setX10Flag(kPresetDim | kExtendedDim | kExtendedShutterDim, false);
}

// Clears the rival bits before setting its own, so two methods are never stored together. Each
// step sends a notice, and between them normal dimming may briefly read as on.
void DeviceX10OptionsDialogController::setUsesPresetDimming(bool on)
{
    if (!on)
        return;
    setX10Flag(kExtendedDim | kExtendedShutterDim, false);
    setX10Flag(kPresetDim, true);
}

// For example 0x5, preset dim with the house code bit, becomes 0x4 and then 0x6.
void DeviceX10OptionsDialogController::setUsesExtendedDimming(bool on)
{
    if (!on)
        return;
    setX10Flag(kPresetDim | kExtendedShutterDim, false);
    setX10Flag(kExtendedDim, true);
}

void DeviceX10OptionsDialogController::setUsesExtendedShutterDimming(bool on)
{
    if (!on)
        return;
    setX10Flag(kPresetDim | kExtendedDim, false);
    setX10Flag(kExtendedShutterDim, true);
}

// Switches the zone count and overwrites the set of enabled zones with it, so zones that were
// disabled one by one become enabled again.
void DeviceX10OptionsDialogController::_SetZones(
    std::uint64_t set, std::uint64_t clear, std::uint64_t enabledZones)
{
    setDevFlag(clear, false);
    setDevFlag(set, true);
    if (!mElem)
        return;
    // The dictionary is written back whole with one entry replaced, which keeps the other
    // properties. The cached mDevPropsDict must then be rebuilt, or "devicePropsDict" would go on
    // giving the old zones.
    CXmlDict props(mElem->GetProperties());
    props["ZoneEnabledFlags"].SetULong(enabledZones);
    mElem->SetProperties(props);
    _UpdateDevProps();
}

// 0xF has bits 0 to 3 set, one for each of the four zones; a device that had 0x5 enabled ends with
// 0xF.
void DeviceX10OptionsDialogController::setIsSprinkler4Zone(bool on)
{
    if (on)
        _SetZones(kSprinkler4Zone, kSprinkler8Zone, 0xF);
}

// 0xFF enables bits 0 to 7, so going from four zones to eight also turns on the four added ones.
void DeviceX10OptionsDialogController::setIsSprinkler8Zone(bool on)
{
    if (on)
        _SetZones(kSprinkler8Zone, kSprinkler4Zone, 0xFF);
}

// Leaves the "when not used" bit alone: 0x5 becomes 0x1 and then 0x3.
void DeviceX10OptionsDialogController::setDisableSprinklerByDc14Off(bool on)
{
    if (!on)
        return;
    setX10SprinklerFlag(kDisableByDc16On, false);
    setX10SprinklerFlag(kDisableByDc14Off, true);
}

// The reverse switch: 0x3 becomes 0x1 and then 0x5.
void DeviceX10OptionsDialogController::setDisableSprinklerByDc16On(bool on)
{
    if (!on)
        return;
    setX10SprinklerFlag(kDisableByDc14Off, false);
    setX10SprinklerFlag(kDisableByDc16On, true);
}

// The numbers are positions in the page stack and must match the order in which _BuildWindow adds
// the pages: normal options first, sprinkler options second.
int DeviceX10OptionsDialogController::selViewIndex() const
{
    return mElem && mElem->GetClass() == kDeviceClass_Sprinkler ? 1 : 0;
}

// ---- OK and Cancel ---------------------------------------------------------------------------

void DeviceX10OptionsDialogController::okHit()
{
    // mSaving turns away a second OK while mApply is still running its own event loop.
    // commitEditing stands last so that it does not run for a released or saving dialog; if it
    // fails, the dialog stays open.
    if (IsReleased() || mSaving || !commitEditing())
        return;
    try {
        // Must precede mApply, so that whatever it updates is part of what gets applied.
        if (mElem)
            mElem->UpdateClassTypeFlags();
        // Without an apply function OK simply closes, as the edits are already in the device.
        if (mApply && mElem) {
            // The caller's apply may alert: this dialog may be gone after it.
            const CModalGuard alive(this);
            SetStored(mSaving, true, kSavingKey);
            bool applied = false;
            try {
                applied = mApply(*mElem);
            } catch (...) {
                // The mark has to be cleared on failure too, or every later OK would be turned
                // away. It is a member, so it may be written only while the controller still
                // exists.
                if (alive)
                    SetStored(mSaving, false, kSavingKey);
                throw;
            }
            // The controller is gone, so not even stopModal may be called.
            if (!alive)
                return;
            SetStored(mSaving, false, kSavingKey);
            if (!applied)
                return; // refused: the dialog stays with its edits
        }
        stopModal();
    } catch (...) {
        // An exception skips stopModal, so the dialog stays open with its edits and OK can be
        // tried again.
        LogCurrentException(CCString("okHit"));
    }
}

void DeviceX10OptionsDialogController::cancelHit()
{
    if (!IsReleased())
        abortModal();
}

// ---- derived values --------------------------------------------------------------------------

void DeviceX10OptionsDialogController::_UpdateDevProps()
{
    // A converted snapshot, not a live view: whoever changes the device's properties has to call
    // this again.
    mDevPropsDict = mElem ? CreateNSDictionaryFromXmlDict(mElem->GetProperties(), false) : QVariantMap();
    NotifyChanged("devicePropsDict");
}

void DeviceX10OptionsDialogController::_UpdateDevTypeDescStr()
{
    // Emptied first, so that a failed request, or a type without a name, shows no text instead of
    // the previous type's description.
    mDeviceTypeDescStr.clear();
    const CCString typeName = deviceTypeStr();
    if (!typeName.IsEmpty() && typeName != CCString("undefined")) {
        try {
            mDeviceTypeDescStr = ToQString(
                CAppCore::SendStringRequest("GetDevTypeDescFromX10TypeName", typeName, kRequestTimeoutSec));
        } catch (...) {
            // Only logged: the description is a help text, and the constructor comes through here
            // too, so the dialog must open without it.
            LogCurrentException(CCString("deviceTypeDescStr"));
        }
    }
    NotifyChanged("deviceTypeDescStr");
}

// ---- keys and window -------------------------------------------------------------------------

void DeviceX10OptionsDialogController::_DefineKeys()
{
    DefineKey(
        "winTitle", [this] { return QVariant(mWinTitle); },
        [this](const QVariant& value) { mWinTitle = value.toString(); });
    DefineKey(
        "deviceTypeStr", [this] { return QVariant(ToQString(deviceTypeStr())); },
        [this](const QVariant& value) { setDeviceTypeStr(FromQString(value.toString())); });
    // This and the keys below are given no setter; their values follow the device or the state of
    // the dialog.
    DefineKey("deviceTypeDescStr", [this] { return QVariant(mDeviceTypeDescStr); });
    DefineKey("devicePropsDict", [this] { return QVariant(mDevPropsDict); });
    DefineKey("selViewIndex", [this] { return QVariant(selViewIndex()); });
    DefineKey("allowClassChanges", [] { return QVariant(false); });
    DefineKey(kSavingKey, [this] { return QVariant(mSaving); });

    // On and off and dimming support come with the module type; a write to them is logged and
    // leaves the device as it is.
    const auto refused = [](const QVariant&) { LogErrorF("cannot modify this UI"); };
    // Defines a key for one independent bit. The pair of member functions selects the flag word,
    // and the same mask serves reading and writing.
    const auto flag
        = [this](const char* key, bool (DeviceX10OptionsDialogController::*test)(std::uint64_t) const,
              void (DeviceX10OptionsDialogController::*set)(std::uint64_t, bool), std::uint64_t mask) {
              DefineKey(
                  key, [this, test, mask] { return QVariant((this->*test)(mask)); },
                  [this, set, mask](const QVariant& value) { (this->*set)(mask, value.toBool()); });
          };
    using C = DeviceX10OptionsDialogController;
    DefineKey(
        "supportsOnOff", [this] { return QVariant(isDevFlagSet(kOnOff)); }, refused);
    DefineKey(
        "supportsDimming", [this] { return QVariant(isDevFlagSet(kDimming)); }, refused);
    flag("supportsAllLightsOnOff", &C::isDevFlagSet, &C::setDevFlag, kAllLightsOnOff);
    flag("supportsAllOff", &C::isDevFlagSet, &C::setDevFlag, kAllOff);
    flag("supportsStatusRequest", &C::isDevFlagSet, &C::setDevFlag, kStatusRequest);
    flag("onBrightensToLast", &C::isDevFlagSet, &C::setDevFlag, kOnBrightensToLast);
    flag("onAlwaysBrightens", &C::isDevFlagSet, &C::setDevFlag, kOnAlwaysBrightens);
    flag("usesEntireHouseCode", &C::isX10FlagSet, &C::setX10Flag, kEntireHouseCode);
    flag("disableSprinklerWhenNotUsed", &C::isX10SprinklerFlagSet, &C::setX10SprinklerFlag,
        kDisableWhenNotUsed);
    // Defines a key for one option of an exclusive group, whose setter must also clear the rival
    // bits and so takes no mask.
    const auto choice = [this](const char* key, std::function<bool()> get, void (C::*set)(bool)) {
        DefineKey(
            key, [get] { return QVariant(get()); },
            [this, set](const QVariant& value) { (this->*set)(value.toBool()); });
    };
    choice(
        "isSprinkler4Zone", [this] { return isDevFlagSet(kSprinkler4Zone); }, &C::setIsSprinkler4Zone);
    choice(
        "isSprinkler8Zone", [this] { return isDevFlagSet(kSprinkler8Zone); }, &C::setIsSprinkler8Zone);
    choice(
        "usesPresetDimming", [this] { return isX10FlagSet(kPresetDim); }, &C::setUsesPresetDimming);
    choice(
        "usesExtendedDimming", [this] { return isX10FlagSet(kExtendedDim); }, &C::setUsesExtendedDimming);
    choice(
        "usesExtendedShutterDimming", [this] { return isX10FlagSet(kExtendedShutterDim); },
        &C::setUsesExtendedShutterDimming);
    // The device test is needed because of the negation: without a device isX10FlagSet returns
    // false, which would otherwise show normal dimming as chosen.
    choice(
        "usesNormalDimming",
        [this] { return mElem && !isX10FlagSet(kPresetDim | kExtendedDim | kExtendedShutterDim); },
        &C::setUsesNormalDimming);
    choice(
        "disableSprinklerByDc14Off", [this] { return isX10SprinklerFlagSet(kDisableByDc14Off); },
        &C::setDisableSprinklerByDc14Off);
    choice(
        "disableSprinklerByDc16On", [this] { return isX10SprinklerFlagSet(kDisableByDc16On); },
        &C::setDisableSprinklerByDc16On);
}

// Needs the keys defined beforehand. The widgets are children of the window or of its boxes and
// pages, so Qt deletes them with it.
void DeviceX10OptionsDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QStringLiteral("DeviceX10OptionsDialog"));
    auto* column = new QVBoxLayout(window);
    CBindings& b = Bindings();

    auto* form = new QFormLayout();
    mTypePopUp = new QComboBox(window);
    mTypePopUp->setObjectName(QStringLiteral("deviceTypePopup"));
    mTypePopUp->setAccessibleName(QStringLiteral("Module Type"));
    // Without an application object, or when the type list is absent or throws, the pop-up stays
    // empty and the rest of the dialog remains usable.
    if (gTheApp) {
        try {
            if (const std::optional<QVariantList> types = gTheApp->x10TypeList())
                FillPopUpFromDictArray(mTypePopUp, *types);
        } catch (...) {
            LogCurrentException(CCString("initFromElem"));
        }
    }
    form->addRow(QStringLiteral("Module type:"), mTypePopUp);
    auto* desc = new QLabel(window);
    desc->setObjectName(QStringLiteral("deviceTypeDesc"));
    // The text comes from a request, so any markup in it is shown literally.
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    form->addRow(QString(), desc);
    column->addLayout(form);

    // The key doubles as the object name, so a control can be found by the name it is bound to.
    const auto check = [&](QWidget* parent, QLayout* layout, const QString& title, const char* key) {
        auto* box = new QCheckBox(title, parent);
        box->setObjectName(QString::fromLatin1(key));
        layout->addWidget(box);
        b.BindCheck(box, Key(key));
        return box;
    };
    // The button group keeps one button checked at a time; the device's bits are kept exclusive
    // separately, by the choice setters.
    const auto radio
        = [&](QWidget* parent, QLayout* layout, QButtonGroup* group, const QString& title, const char* key) {
              auto* button = new QRadioButton(title, parent);
              button->setObjectName(QString::fromLatin1(key));
              group->addButton(button);
              layout->addWidget(button);
              b.BindCheck(button, Key(key));
          };

    // Both pages are built whatever the device is, because a type change can switch between them
    // while the dialog is open.
    auto* pages = new QStackedWidget(window);
    pages->setObjectName(QStringLiteral("optionPages"));
    auto* normal = new QWidget(pages);
    normal->setObjectName(QStringLiteral("normalOptionsView"));
    auto* normalColumn = new QVBoxLayout(normal);
    QCheckBox* onOff = check(normal, normalColumn, QStringLiteral("Supports on and off"), "supportsOnOff");
    QCheckBox* dimming = check(normal, normalColumn, QStringLiteral("Supports dimming"), "supportsDimming");
    // Shown for information only, matching their keys, which refuse writes.
    onOff->setEnabled(false);
    dimming->setEnabled(false);
    auto* dimBox = new QGroupBox(QStringLiteral("Dimming method"), normal);
    auto* dimColumn = new QVBoxLayout(dimBox);
    auto* dimGroup = new QButtonGroup(dimBox);
    radio(dimBox, dimColumn, dimGroup, QStringLiteral("Normal (bright and dim)"), "usesNormalDimming");
    radio(dimBox, dimColumn, dimGroup, QStringLiteral("Preset dim"), "usesPresetDimming");
    radio(dimBox, dimColumn, dimGroup, QStringLiteral("Extended dim"), "usesExtendedDimming");
    radio(
        dimBox, dimColumn, dimGroup, QStringLiteral("Extended dim (shutter)"), "usesExtendedShutterDimming");
    // Without dimming support the methods are greyed out, but the stored dimming bits are not
    // cleared.
    b.BindEnabled(dimBox, Key("supportsDimming"));
    normalColumn->addWidget(dimBox);
    check(normal, normalColumn, QStringLiteral("Supports all lights on and off"), "supportsAllLightsOnOff");
    check(normal, normalColumn, QStringLiteral("Supports all units off"), "supportsAllOff");
    check(normal, normalColumn, QStringLiteral("Supports status requests"), "supportsStatusRequest");
    check(normal, normalColumn, QStringLiteral("On brightens to the last level"), "onBrightensToLast");
    check(normal, normalColumn, QStringLiteral("On always brightens to full"), "onAlwaysBrightens");
    check(normal, normalColumn, QStringLiteral("Answers to its whole house code"), "usesEntireHouseCode");
    normalColumn->addStretch(1);
    pages->addWidget(normal);

    auto* sprinkler = new QWidget(pages);
    sprinkler->setObjectName(QStringLiteral("sprinklerOptionsView"));
    auto* sprinklerColumn = new QVBoxLayout(sprinkler);
    auto* zoneBox = new QGroupBox(QStringLiteral("Zones"), sprinkler);
    auto* zoneColumn = new QVBoxLayout(zoneBox);
    auto* zoneGroup = new QButtonGroup(zoneBox);
    radio(zoneBox, zoneColumn, zoneGroup, QStringLiteral("Four zones"), "isSprinkler4Zone");
    radio(zoneBox, zoneColumn, zoneGroup, QStringLiteral("Eight zones"), "isSprinkler8Zone");
    sprinklerColumn->addWidget(zoneBox);
    check(sprinkler, sprinklerColumn, QStringLiteral("Disable the controller when not in use"),
        "disableSprinklerWhenNotUsed");
    auto* disableBox = new QGroupBox(QStringLiteral("Disable it by"), sprinkler);
    auto* disableColumn = new QVBoxLayout(disableBox);
    auto* disableGroup = new QButtonGroup(disableBox);
    radio(disableBox, disableColumn, disableGroup, QStringLiteral("Sending unit 14 off"),
        "disableSprinklerByDc14Off");
    radio(disableBox, disableColumn, disableGroup, QStringLiteral("Sending unit 16 on"),
        "disableSprinklerByDc16On");
    // Unticking the box above greys this choice and leaves the stored 0x2 or 0x4 bit, so ticking
    // it again brings back the earlier selection.
    b.BindEnabled(disableBox, Key("disableSprinklerWhenNotUsed"));
    sprinklerColumn->addWidget(disableBox);
    sprinklerColumn->addStretch(1);
    pages->addWidget(sprinkler);
    column->addWidget(pages, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Otherwise Cancel would become the default button on getting the focus, and Enter would press
    // it instead of OK.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    window->setMinimumWidth(380);

    b.BindWindowTitle(window, Key("winTitle"));
    b.BindText(desc, Key("deviceTypeDescStr"));
    // Runs when the model changes. The signals are blocked so that showing the device's type is
    // not announced as a change of the pop-up.
    b.BindValue(Key("deviceTypeStr"), [this](const QVariant& value) {
        const QSignalBlocker quiet(mTypePopUp);
        mTypePopUp->setCurrentIndex(IndexOfPopUpItemWithTitle(mTypePopUp, value.toString()));
    });
    // The activated signal comes from a user's pick, not from setCurrentIndex, so updating the
    // pop-up cannot start another type change.
    connect(mTypePopUp, &QComboBox::activated, this,
        [this](int index) { setDeviceTypeStr(FromQString(mTypePopUp->itemText(index))); });
    b.BindValue(
        Key("selViewIndex"), [pages](const QVariant& value) { pages->setCurrentIndex(value.toInt()); });
    connect(ok, &QPushButton::clicked, this, [this] { okHit(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancelHit(); });
}
