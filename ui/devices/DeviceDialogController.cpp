/*
 * Runs the window in which a device, or a group of devices shown as tabs, is edited. The device on
 * display is held in mCurElem, a private copy, and the controls are bound to keys whose getters
 * read that copy. A typical edit goes through _Change: refreshElemFromDb reads the server's
 * version, the setter alters one property, applyElemChangesToDb sends the device back, and the
 * dependent keys are announced. While no category is chosen for a new device, the copy is neither
 * read from nor sent to the server. Committing a half-typed field or showing an alert can outlast
 * the window, so the code checks a guard before it touches members again.
 */
#include "ui/devices/DeviceDialogController.h"

#include "client/AppCore.h"
#include "client/AppEdge.h"
#include "client/ClientMgr.h"
#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/SprinklerDevice.h"
#include "model/elements/X10Codes.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/devices/DeviceModuleSettings.h"
#include "ui/devices/DeviceX10OptionsDialogController.h"
#include "ui/devices/InsteonWizards.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/ControlHelpers.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"
#include "ui/kit/ValueConversion.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/plugins/PluginListsUpdated.h"
#include "ui/shell/DialogBridges.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

const QString DeviceDialogController::kInsteonObject = QStringLiteral("insteon");
const QString DeviceDialogController::kX10Object = QStringLiteral("x10");
const QString DeviceDialogController::kPluginObjectPrefix = QStringLiteral("plugin:");

namespace {

// Names the device type both when a name is looked up and when the selected folder for a new
// device is asked for.
constexpr int kTypeDevice = 1;
constexpr std::uint32_t kRequestTimeoutSec = 10;
constexpr std::uint32_t kPropsTimeoutSec = 5;
// The controls show the stored value again after the widget's own update.
constexpr int kUiRefreshDelayMs = 100;
// "TypeFlagsX10": the module answers to its whole house code.
constexpr std::uint64_t kX10FlagEntireHouseCode = 0x4;
// "TypeFlags2": the module answers status requests.
constexpr std::uint64_t kTypeFlagStatusRequest = 0x10;
constexpr std::uint64_t kInsteonFlagI2CS = 0x4000;
constexpr std::uint64_t kInsteonFlagI2 = 0x8000;
// A pop-up tag, not a unit number: X10 encodes unit 1 as binary 0110, so the tag is 6 and not 1.
constexpr int kUnitCodeOne = 6;

// The position of a string here is the index of a page in mModelAddressPages, so the order must
// match the page() calls in _BuildWindow. For example "998" stands at position 2, which is the
// page for plugins with a device factory.
const char* const kCategoryPages[] = { "0", "1", "998", "999" };

// The keys whose values all change when the private copy is replaced.
const std::vector<std::string>& ElementKeys()
{
    // A key left out of this list keeps showing the old device after _NotifyElementKeys. The
    // window title is announced there separately, the X10 house code by _ShowX10Address, and the
    // tab and plugin choices by _SetSelectedElemTabIndex.
    static const std::vector<std::string> keys = { "mainNameLabel", "deviceNameMain", "deviceDescription",
        "deviceTypeStr", "insteonSyncAllowed", "insteonManageLinksAllowed", "insteonAddress",
        "insteonFirmwareVers", "displayInRemoteUI", "enableComm", "usesDisplayInRemoteUI",
        "pluginDeviceAddress", "usesEntireHouseCode", "deviceDeviceCodeTag" };
    return keys;
}

CDatabaseClient& Database()
{
    // The client is asked for at each call and not kept, so a client that was replaced meanwhile
    // is not used. The pointer is dereferenced as it comes: a current client must exist.
    return *CDatabaseClient::GetCurrent();
}

// An empty optional means that the list is not known, either because there is no application
// object or because it has no list. That differs from a list with no entries: the constructor
// checks a device's type only when it has a list.
std::optional<QVariantList> X10TypeList()
{
    return gTheApp ? gTheApp->x10TypeList() : std::nullopt;
}

CCString TypeListName(const QVariant& entry)
{
    // An entry that is not a map, or has no "Name", gives an empty string, not an error.
    return FromQString(entry.toMap().value(QStringLiteral("Name")).toString());
}

} // namespace

// ---- opening ---------------------------------------------------------------------------------

bool DeviceDialogController::openDialogFor(std::uint64_t deviceId, const CCString& title)
{
    // Returns true both when an open window was brought forward and when a new one was made.
    // Whatever is thrown on the way, the constructor's requests included, is logged and becomes
    // false, so callers need no handler.
    try {
        std::uint64_t groupId = 0;
        std::vector<std::uint64_t> ids;
        if (deviceId != 0) {
            const CXmlVector list = Database().GetDeviceGroupIds(CElemID(deviceId), false, &groupId);
            for (const CXmlContainer& item : list)
                ids.push_back(item.GetULong());
        }
        // The members of a group share one window, so the group's id is the key when there is one.
        // With devices 10 and 12 in group 10, opening either looks for key 10; a device without a
        // group is looked up by its own id. A new device has key 0 and always gets a window of its
        // own.
        const std::uint64_t key = groupId != 0 ? groupId : deviceId;
        if (key != 0) {
            if (auto* open = FindAndShowWindowOf<DeviceDialogController>(
                    CCString(kWindowName), CCString(std::to_string(key).c_str()))) {
                // The open window may show another member of the group, so it is switched to the
                // tab of the device asked for. An id that its list does not hold leaves the tab as
                // it is.
                const auto at = std::find(open->mElemIdList.begin(), open->mElemIdList.end(), deviceId);
                if (at != open->mElemIdList.end())
                    open->setSelectedElemTabIndex(static_cast<int>(at - open->mElemIdList.begin()));
                return true;
            }
        }
        const CCString winTitle = ids.size() >= 2 ? CCString("Edit Device Group") : title;
        auto* controller = new DeviceDialogController(deviceId, key, ids, winTitle);
        // The pointer is not kept here: the controller owns itself from now on, and _CloseWindow
        // ends it through releaseAll.
        controller->SetSelfOwned();
        controller->showWindow();
        return true;
    } catch (...) {
        LogCurrentException(CCString("openDialogFor"));
        return false;
    }
}

// Loads or creates the device, then builds the window around it. The order counts: _DefineKeys
// must run before _BuildWindow, which binds controls to those keys, and mModuleSettings must exist
// by then because _BuildWindow asks it for its controls. Registering and observing come last, when
// the window is complete.
DeviceDialogController::DeviceDialogController(std::uint64_t deviceId, std::uint64_t windowKey,
    const std::vector<std::uint64_t>& elemIdList, const CCString& title)
    : mWindowKey(windowKey)
    , mWinTitle(ToQString(title))
{
    if (deviceId != 0) {
        mCurElem = std::make_shared<CDeviceWrapper>(Database().GetDeviceByID(deviceId));
        mCurElem->Unshare();
        mElemIdList = elemIdList;
        const auto at = std::find(mElemIdList.begin(), mElemIdList.end(), deviceId);
        // A device missing from its own list falls back to the first tab.
        mSelectedElemTabIndex = at == mElemIdList.end() ? 0 : static_cast<int>(at - mElemIdList.begin());
    } else {
        // The server proposes a free name for a new device. With the protocol still unchosen,
        // refreshElemFromDb and applyElemChangesToDb leave the server alone, so closing the window
        // now adds nothing.
        const CCString name
            = CAppCore::SendStringRequest("FindDeviceUniqueName", CCString(), kRequestTimeoutSec);
        mCurElem = std::make_shared<CDeviceWrapper>(kDeviceClass_Device, kProtocolUnchosen, name, CCString());
        mCurElem->SetPlaceholder();
    }

    // A title that names the device ("Edit Device "Porch Light"") follows its renames.
    if (mCurElem) {
        CCString quoted = mCurElem->GetName();
        quoted.Quote();
        const QString name = ToQString(quoted);
        if (!mCurElem->GetName().IsEmpty() && mWinTitle.endsWith(name)) {
            mTitleFollowsName = true;
            // For the title above the prefix is everything before the quoted name, trailing space
            // included; after a rename to Hall the winTitle key gives Edit Device "Hall". A title
            // that does not end in the quoted name, such as "Edit Device Group", stays as it was
            // passed in.
            mTitlePrefix = mWinTitle.left(mWinTitle.size() - name.size());
        }
    }

    const std::optional<QVariantList> types = X10TypeList();
    // The first entry of the list is the default type; without a list, or with an empty one, it is
    // the word "undefined", which _UpdateDevTypeDescStr knows not to ask the server about.
    mDefaultX10DeviceType = types && !types->isEmpty() ? TypeListName(types->first()) : CCString("undefined");
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    if (_Protocol() == kDeviceProtocol_X10 && types) {
        const CCString& typeName = mCurElem->GetTypeName();
        // An X10 device whose type is empty or not in the list is given the default type, but only
        // in the private copy: nothing is sent here. The two cached values are then derived again,
        // since updateFlagsFor has replaced the properties they come from.
        const bool known = std::any_of(types->begin(), types->end(),
            [&](const QVariant& entry) { return TypeListName(entry) == typeName; });
        if (typeName.IsEmpty() || !known) {
            updateFlagsFor(mCurElem.get(), mDefaultX10DeviceType);
            _UpdateDevProps();
            _UpdateDevTypeDescStr();
        }
    }

    if (gTheApp) {
        for (const auto& plugin : gTheApp->pluginList().pluginsWithDevices())
            mPluginList.push_back(plugin);
    }
    _UpdateCurrentInterfaceOrPlugin();
    _UpdateCurrentPluginDeviceType();

    mModuleSettings = std::make_unique<CDeviceModuleSettings>(*this);
    _DefineKeys();
    _BuildWindow();
    if (_Protocol() == kDeviceProtocol_X10)
        _ShowX10Address();
    _UpdateAddressConflicts();
    _BuildTabsFromElemIdList(false);
    NotifyChanged("selectedElemTabIndex");
    // A new device opens on its proposed name, selected: what the user types replaces it.
    if (deviceId == 0 && mNameField) {
        mNameField->setFocus(Qt::OtherFocusReason);
        mNameField->selectAll();
    }

    // A device not yet added has no id to be found by, so its window is registered without a name.
    // applyElemChangesToDb registers it again under the new id once the server has given one.
    if (mWindowKey != 0)
        RegisterWindowController(CCString(kWindowName), CCString(std::to_string(mWindowKey).c_str()), this);
    else
        RegisterUnnamedWindowController(this);
    BindToConnection();
    mPluginListsObservation
        = ObservePluginListsUpdated([this](const CCString& pluginId) { _PluginListsUpdated(pluginId); });
}

DeviceDialogController::~DeviceDialogController() = default;

void DeviceDialogController::ReleaseParts()
{
    // Hiding the window ends a field's editing: nothing may be written then.
    if (mNameField)
        QObject::disconnect(mNameField, nullptr, this, nullptr);
    if (mDescriptionField)
        QObject::disconnect(mDescriptionField, nullptr, this, nullptr);
    if (mModuleSettings)
        mModuleSettings->ReleaseControls();
    mPluginObservations.clear();
    // The observer's callback captures this, so it must end here, before the members it works on
    // are torn down.
    mPluginListsObservation.Reset();
    mDeviceCatAndTypeMap.clear();
}

// On the left is a key that changes, on the right are keys whose getters depend on the same data
// and are announced with it. The Settings button, for instance, is not announced by the code below
// on its own: it follows devicePropsDict, which _UpdateDevProps announces. A new getter that reads
// the type or the properties needs its place here.
const KeyDependencies& DeviceDialogController::DependentKeys() const
{
    static const KeyDependencies kDependencies = {
        { "deviceTypeStr",
            { "usesEntireHouseCode", "deviceDeviceCodeTag", "usesDisplayInRemoteUI", "displayInRemoteUI",
                "enableComm" } },
        { "selectedInterfaceOrPlugin",
            { "deviceTypeStr", "usesDisplayInRemoteUI", "displayInRemoteUI", "enableComm",
                "pluginDeviceAddress" } },
        { "currentPluginDeviceType", { "pluginDeviceAddress", "shouldShowEditButton" } },
        { "devicePropsDict", { "displayShowSettingsButton" } },
    };
    return kDependencies;
}

// ---- keys ------------------------------------------------------------------------------------

void DeviceDialogController::_DefineKeys()
{
    // The getters read mCurElem at the time of the call and keep nothing from it. Replacing the
    // copy therefore needs no new binding, only a notification. Keys defined without a setter can
    // be shown but not edited.
    const auto text = [](const CCString& value) { return QVariant(ToQString(value)); };
    DefineKey("winTitle", [this] {
        if (mTitleFollowsName && mCurElem) {
            CCString name = mCurElem->GetName();
            name.Quote();
            return QVariant(mTitlePrefix + ToQString(name));
        }
        return QVariant(mWinTitle.isEmpty() ? QStringLiteral("Device") : mWinTitle);
    });
    DefineKey("mainNameLabel", [] { return QVariant(QStringLiteral("Name:")); });
    DefineKey(
        "deviceNameMain", [this, text] { return text(deviceNameMain()); },
        [this](const QVariant& value) { setDeviceNameMain(FromQString(value.toString())); });
    DefineKey(
        "deviceDescription", [this, text] { return text(deviceDescription()); },
        [this](const QVariant& value) { setDeviceDescription(FromQString(value.toString())); });
    DefineKey(
        "selectedElemTabIndex", [this] { return QVariant(selectedElemTabIndex()); },
        [this](const QVariant& value) { setSelectedElemTabIndex(value.toInt()); });
    DefineKey(
        "deviceHouseCodeTag", [this] { return QVariant(deviceHouseCodeTag()); },
        [this](const QVariant& value) { setDeviceHouseCodeTag(value.toInt()); });
    DefineKey(
        "deviceDeviceCodeTag", [this] { return QVariant(deviceDeviceCodeTag()); },
        [this](const QVariant& value) { setDeviceDeviceCodeTag(value.toInt()); });
    DefineKey("usesEntireHouseCode", [this] { return QVariant(usesEntireHouseCode()); });
    DefineKey("addressConflicts", [this] { return QVariant(addressConflicts()); });
    DefineKey("insteonAddress", [this] {
        return mCurElem ? QVariant(ToQString(CCString::FromInsteonAddress(mCurElem->GetInsteonAddress())))
                        : QVariant();
    });
    DefineKey("insteonFirmwareVers", [this] {
        if (!mCurElem)
            return QVariant();
        const std::uint8_t version = mCurElem->GetVersionByte();
        if (version == 0)
            return QVariant(QStringLiteral("undefined"));
        const std::uint64_t flags = mCurElem->GetTypeFlagsInsteon();
        // The i2CS flag is tested first, so it wins when both are set: 0xC000 gives i2CS, 0x8000
        // alone gives i2, and neither flag gives i1. This point is reached only with a known
        // version, since version 0 has already returned "undefined".
        const char* engine = (flags & kInsteonFlagI2CS) ? " (i2CS engine)"
            : (flags & kInsteonFlagI2)                  ? " (i2 engine)"
                                                        : " (i1 engine)";
        return QVariant(ToQString(CCString::HexByte(version)) + QString::fromLatin1(engine));
    });
    // A version byte of 0 means that the firmware is not known yet. Sync and Links stay disabled
    // until then, while Define stays available.
    const auto hasVersion = [this] { return QVariant(mCurElem && mCurElem->GetVersionByte() != 0); };
    DefineKey("insteonSyncAllowed", hasVersion);
    DefineKey("insteonManageLinksAllowed", hasVersion);
    DefineKey("pluginDeviceAddress",
        [this, text] { return mCurElem ? text(mCurElem->GetDevice().GetAddressStr()) : QVariant(); });
    DefineKey("usesDisplayInRemoteUI", [this] { return QVariant(mCurElem && mCurElem->HasStates()); });
    DefineKey(
        "displayInRemoteUI", [this] { return QVariant(displayInRemoteUI()); },
        [this](const QVariant& value) { setDisplayInRemoteUI(value.toBool()); });
    DefineKey(
        "enableComm", [this] { return QVariant(enableComm()); },
        [this](const QVariant& value) { setEnableComm(value.toBool()); });
    DefineKey("canChangeEnable", [] { return QVariant(true); });
    DefineKey("deviceTypeDescStr", [this] { return mCurElem ? QVariant(mDeviceTypeDescStr) : QVariant(); });
    DefineKey("devicePropsDict", [this] { return mCurElem ? QVariant(mDevPropsDict) : QVariant(); });
    DefineKey("displayShowSettingsButton", [this] { return QVariant(displayShowSettingsButton()); });
    DefineKey(
        "deviceTypeStr", [this, text] { return text(deviceTypeStr()); },
        [this](const QVariant& value) { setDeviceTypeStr(FromQString(value.toString())); });
    DefineKey(
        "selectedInterfaceOrPlugin", [this] { return QVariant(mSelectedInterfaceOrPlugin); },
        [this](const QVariant& value) { setSelectedInterfaceOrPlugin(value.toString()); });
    DefineKey("currentPlugin",
        [this] { return mCurrentPlugin ? QVariant(ToQString(mCurrentPlugin->pluginId())) : QVariant(); });
    DefineKey(
        "currentPluginDeviceType", [this] { return QVariant(currentPluginDeviceType()); },
        [this](const QVariant& value) { setCurrentPluginDeviceType(value.toString()); });
    DefineKey("deviceCategoryTabIndex", [this] { return QVariant(deviceCategoryTabIndex()); });
    DefineKey("shouldShowEditButton", [this] {
        return QVariant(
            mCurrentPlugin && mCurrentPluginDeviceType && mCurrentPluginDeviceType->configUiExists);
    });
}

std::int32_t DeviceDialogController::_Protocol() const
{
    // With no device the protocol reads as unchosen, so a test for a given protocol fails without
    // a separate null check.
    return mCurElem ? mCurElem->GetProtocol() : kProtocolUnchosen;
}

CCString DeviceDialogController::deviceNameMain() const
{
    return mCurElem ? mCurElem->GetName() : CCString();
}

CCString DeviceDialogController::deviceDescription() const
{
    return mCurElem ? mCurElem->GetDescription() : CCString();
}

int DeviceDialogController::selectedElemTabIndex() const
{
    // While _BuildTabsFromElemIdList rebuilds the tab bar, the stored index may not match the tabs
    // present, so 0 is reported until it is done.
    return mIgnoreSetSelectedElemTabIndexMsgs ? 0 : mSelectedElemTabIndex;
}

int DeviceDialogController::deviceDeviceCodeTag() const
{
    // A module that answers to its whole house code is shown with unit one, whatever is stored.
    // The stored tag is not overwritten, so it shows again when the type changes to one with a
    // unit of its own.
    return usesEntireHouseCode() ? kUnitCodeOne : mDeviceDeviceCodeTag;
}

bool DeviceDialogController::usesEntireHouseCode() const
{
    return mCurElem && (mCurElem->GetTypeFlagsX10() & kX10FlagEntireHouseCode) != 0;
}

bool DeviceDialogController::displayInRemoteUI() const
{
    // A device without states reads as not displayed even if its stored setting says otherwise;
    // the same HasStates test disables the check box.
    return mCurElem && mCurElem->HasStates() && mCurElem->GetDisplayInRemoteUI();
}

bool DeviceDialogController::enableComm() const
{
    return mCurElem && mCurElem->IsCommEnabled();
}

CCString DeviceDialogController::deviceTypeStr() const
{
    return mCurElem ? mCurElem->GetTypeName() : CCString();
}

bool DeviceDialogController::displayShowSettingsButton() const
{
    if (!mCurElem)
        return false;
    // One true property of the three is enough. A property that is absent converts to false.
    for (const char* key : { "EZIOShowUI", "IOLincShowUI", "ShowMotionSensorUI" })
        if (mDevPropsDict.value(QString::fromLatin1(key)).toBool())
            return true;
    return false;
}

QString DeviceDialogController::deviceCategoryTabIndex() const
{
    // For INSTEON and X10 the protocol number itself is the page name. An unchosen category shares
    // 998 with plugins that have a device factory, other plugins use 999, and page 1 stands in
    // when there is no device.
    int page = 1;
    if (mCurElem) {
        const std::int32_t protocol = _Protocol();
        if (protocol == kProtocolUnchosen)
            page = 998;
        else if (protocol == kDeviceProtocol_Plugin)
            page = mCurrentPlugin && mCurrentPlugin->deviceFactoryExists() ? 998 : 999;
        else
            page = protocol;
    }
    return QString::number(page);
}

QString DeviceDialogController::currentPluginDeviceType() const
{
    return mCurrentPluginDeviceType ? ToQString(mCurrentPluginDeviceType->typeId) : QString();
}

QStringList DeviceDialogController::tabLabels() const
{
    QStringList labels;
    // Undoes the doubling done when the tabs were built: a tab stored as "Fan && Light" is
    // returned as "Fan & Light".
    for (int i = 0; mDeviceTabs && i < mDeviceTabs->count(); ++i)
        labels << mDeviceTabs->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&"));
    return labels;
}

std::function<bool()> DeviceDialogController::ModalGuard()
{
    // The returned function holds the guard and not this, so it may still be called when the
    // controller is gone.
    const CModalGuard alive(this);
    return [alive] { return alive.Alive(); };
}

// Call this after mCurElem was replaced or changed, and after a refused change too, so that the
// controls return to the stored values. It uses mModuleSettings without a test and so must not run
// before the constructor has made it.
void DeviceDialogController::_NotifyElementKeys()
{
    NotifyChanged(ElementKeys());
    NotifyChanged("winTitle");
    mModuleSettings->NotifyElementKeysChanged();
    _FitWindowToContent();
}

// Grows the window to what its rows need and leaves a larger one alone, within the limits of the
// screen. A window of 480 by 400 with a hint of 460 by 520 becomes 480 by 520, or 480 by 500 where
// only 500 are available. The layout is activated first, because the hint would otherwise not yet
// count rows just shown or hidden.
void DeviceDialogController::_FitWindowToContent()
{
    QWidget* w = window();
    if (!w || !w->layout() || IsReleased())
        return;
    w->layout()->activate();
    QSize size = w->size().expandedTo(w->sizeHint());
    if (const QScreen* screen = w->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    if (size != w->size())
        w->resize(size);
}

// ---- refresh and apply -------------------------------------------------------------------------

bool DeviceDialogController::CommitEditing()
{
    // A field being edited delivers its text, as its end of editing would.
    if (mCommitting || !mCurElem || IsReleased())
        return true;
    // Each delivery may alert, and the window may be gone after it: nothing
    // of it is touched then.
    const CModalGuard alive(this);
    // Stops recursion: a setter reached from here may call refreshElemFromDb(true), which calls
    // this method again. The inner call then returns true at once and the outer one goes on with
    // the remaining fields.
    mCommitting = true;
    bool ok = true;
    try {
        if (mNameField) {
            // The mark must be cleared before the delivery. The binding made in _BuildWindow
            // leaves a modified field alone, so with the mark still set the stored name could not
            // be shown again after a refusal. The comparison that follows saves a round to the
            // server when nothing was changed.
            mNameField->setModified(false);
            if (FromQString(mNameField->text()) != mCurElem->GetName())
                setDeviceNameMain(FromQString(mNameField->text()));
        }
        if (alive && mDescriptionField && mCurElem) {
            mDescriptionField->setModified(false);
            if (FromQString(mDescriptionField->text()) != mCurElem->GetDescription())
                setDeviceDescription(FromQString(mDescriptionField->text()));
        }
        // A module setting being typed belongs to this device: it is stored
        // before the copy is replaced (another tab, a refresh).
        if (alive && mModuleSettings)
            ok = mModuleSettings->CommitControls() == EDeviceStep::kDone;
        // commitEditing stands on the left of && so that it runs even when a module setting was
        // refused; the other way round, the remaining controls would be skipped.
        if (alive)
            ok = commitEditing() && ok;
    } catch (...) {
        // The flag is a member and may be written only while the window lives. If it stayed set,
        // later commits would do nothing. The exception itself goes on to the caller.
        if (alive)
            mCommitting = false;
        throw;
    }
    if (!alive)
        return false;
    mCommitting = false;
    return ok;
}

// The CWindowController override, to be told apart from CommitEditing: it covers the module
// settings and what the base class commits, but not the name and description fields, which
// CommitEditing delivers before it calls this.
bool DeviceDialogController::commitEditing()
{
    // A setting's delivery may alert, and the window go during it.
    const CModalGuard alive(this);
    const bool settings = !mModuleSettings || mModuleSettings->CommitControls() == EDeviceStep::kDone;
    if (!alive)
        return false;
    // The base class goes first in the expression, so its controls are committed even if a module
    // setting was refused. The result is true only when both succeeded.
    return CWindowController::commitEditing() && settings;
}

// A name must not be empty, must not be the one reserved for the interface, and must not belong to
// another device. Its own name is fine: device 12 may keep a name that looks up to 12, but not one
// that looks up to 15. A new device has no id, so a name found at all is refused. Needs mCurElem.
bool DeviceDialogController::_IsNameAllowed(const CCString& name) const
{
    if (name.IsEmpty() || name == CDatabaseClient::InterfaceDeviceName())
        return false;
    const unsigned long other = Database().LookupIDByName(kTypeDevice, name, false);
    return other == 0 || other == mCurElem->GID();
}

void DeviceDialogController::_ShowNameAlert()
{
    // While this flag is set, refreshElemFromDb answers kRefused and applyElemChangesToDb returns
    // false, so no second alert is stacked on the first and the window cannot be closed under it.
    // The callback clears it through a guarded pointer, since the window may go before the alert
    // does.
    mShowingNameErrorSheet = true;
    QPointer<DeviceDialogController> self(this);
    RunAlertForKey(CCString("ErrNeedUniqueDevName"), window(), [self] {
        if (self)
            self->mShowingNameErrorSheet = false;
    });
}

// Meant for refused values: the control already shows what the user entered, although nothing in
// the device changed, so the stored value has to be announced once more.
void DeviceDialogController::_ForceRefreshLater(const std::string& key)
{
    PerformAfterDelay(this, kUiRefreshDelayMs, [this, key] { NotifyChanged(key); });
}

// The first step of a change: replaces the private copy with the server's, so the caller must set
// its property afterwards or lose it. With commit, fields still being typed are stored first,
// since the new copy would not hold them. kDone allows the change, kRefused means that the name
// alert is up, and kGone means that no member may be touched any more. A pendingName is checked
// and put on the fresh copy.
EDeviceStep DeviceDialogController::refreshElemFromDb(bool commit, const CCString* pendingName)
{
    if (commit) {
        const CModalGuard alive(this);
        CommitEditing();
        if (!alive)
            return EDeviceStep::kGone; // an alert of the commit outlived the window
    }
    // A function and not a stored value, because the alert may be raised further down: the flag
    // has to be read at the moment of returning.
    const auto answer
        = [this] { return mShowingNameErrorSheet ? EDeviceStep::kRefused : EDeviceStep::kDone; };
    if (!mCurElem)
        return answer();
    if (_Protocol() == kProtocolUnchosen) {
        // Nothing is read or sent yet, but a name typed before the category
        // is chosen is kept for the device that is then added.
        if (pendingName && !mShowingNameErrorSheet) {
            if (_IsNameAllowed(*pendingName))
                mCurElem->SetName(*pendingName);
            else
                _ShowNameAlert();
            _ForceRefreshLater("deviceNameMain");
        }
        return answer();
    }
    // Without a new name the server's copy keeps its own, so a rename made
    // elsewhere meanwhile survives this change.
    if (const std::uint64_t id = mCurElem->GID())
        *mCurElem = Database().FetchDevice(id);
    if (pendingName) {
        if (_IsNameAllowed(*pendingName)) {
            mCurElem->SetName(*pendingName);
        } else {
            if (!mShowingNameErrorSheet)
                _ShowNameAlert();
            _ForceRefreshLater("deviceNameMain");
        }
    }
    return answer();
}

// The last step of a change: sends the private copy, as a replacement if it has an id and as a new
// device otherwise. The result is false when the name is refused, the name alert is up or the
// window has gone during the commit. Errors from the server are thrown, for _Change to show.
bool DeviceDialogController::applyElemChangesToDb(bool commit)
{
    if (commit) {
        const CModalGuard alive(this);
        CommitEditing();
        if (!alive)
            return false;
    }
    // With the category still unchosen there is nothing to send, and that counts as success unless
    // the name alert is up.
    if (!mCurElem || _Protocol() == kProtocolUnchosen)
        return !mShowingNameErrorSheet;
    // The name is tested here as well, because not each caller has passed one through
    // refreshElemFromDb; the definition dialog, for example, hands over a complete device.
    if (!_IsNameAllowed(mCurElem->GetName())) {
        if (!mShowingNameErrorSheet)
            _ShowNameAlert();
        return false;
    }
    if (const std::uint64_t id = mCurElem->GID()) {
        // Waits for the answer, so that a refusal is shown rather than lost.
        Database().ReplaceDevice(id, *mCurElem, false, true);
    } else {
        // A new device goes into the folder selected for devices, or to folder 0 when there is no
        // edge object to ask.
        const CAppEdge* edge = CAppEdge::GetInstance();
        const std::uint64_t folder = edge ? edge->GetSelectedFolderIdForType(kTypeDevice) : 0;
        *mCurElem = Database().AddDevice(*mCurElem, CElemID(folder), true);
        // From now on this is the device's window: Edit Device brings it forward.
        if (mWindowKey == 0 && mCurElem->GID() != 0) {
            // The window was registered without a name while its key was 0, so that entry is
            // removed before the one with the id is made.
            UnregisterWindowController(this);
            mWindowKey = mCurElem->GID();
            RegisterWindowController(
                CCString(kWindowName), CCString(std::to_string(mWindowKey).c_str()), this);
        }
    }
    return !mShowingNameErrorSheet;
}

// Wraps each change so that an error ends in an alert and in controls showing stored values, not
// in an exception leaving a signal handler. The change runs before this returns, which is why
// callers may capture their arguments by reference. kGone tells the caller to stop without
// touching members; after an error with the window still open the answer is kRefused.
EDeviceStep DeviceDialogController::_Change(const char* context, const std::function<EDeviceStep()>& change)
{
    if (IsReleased())
        return EDeviceStep::kGone;
    const CModalGuard alive(this);
    try {
        return change();
    } catch (...) {
        // The window is gone: there is nothing left to attach an alert to or to refresh, so the
        // error is only logged.
        if (!alive) {
            LogCurrentException(CCString(context));
            return EDeviceStep::kGone;
        }
        bool lost = false;
        // Throwing again inside the handler makes the type of the current exception testable. Only
        // a CCError can report a lost connection; for other types lost stays false.
        try {
            throw;
        } catch (const CCError& error) {
            lost = CClientMgr::IsConnectionLost(error);
        } catch (...) {
        }
        // Called while the original exception is still being handled, so it is the one reported,
        // although another try block has come and gone in between.
        AlertCaughtError(CCString(context), CCString(), nullptr);
        if (!alive)
            return EDeviceStep::kGone; // the alert outlived the window
        // The controls go back to what the server holds; a copy that could
        // not be read (no connection to read it on, one whose loss the client
        // has not handled yet included) stays as it was, and nothing of it is sent.
        try {
            if (!lost && mCurElem && mCurElem->GID() != 0 && _Protocol() != kProtocolUnchosen
                && CAppCore::IsConnected())
                *mCurElem = Database().FetchDevice(mCurElem->GID());
        } catch (...) {
            LogCurrentException(CCString(context));
        }
        // The user's choice is still on screen although it was not stored, so the keys are
        // announced whether or not the copy could be read again. The X10 codes need their own
        // call, since they are kept in members apart from the device.
        _NotifyElementKeys();
        if (_Protocol() == kDeviceProtocol_X10)
            _ShowX10Address();
        NotifyChanged("selectedElemTabIndex");
        NotifyChanged("selectedInterfaceOrPlugin");
        return EDeviceStep::kRefused;
    }
}

// ---- the common properties ---------------------------------------------------------------------

void DeviceDialogController::setDeviceNameMain(const CCString& name)
{
    if (!mCurElem)
        return;
    _Change("setDeviceNameMain", [&] {
        // The name goes along as the pending name, so it is checked and set on the fresh copy.
        // There is no commit: this method is itself called while the name field is being
        // delivered.
        const EDeviceStep read = refreshElemFromDb(false, &name);
        if (read == EDeviceStep::kDone)
            applyElemChangesToDb(false);
        _NotifyElementKeys();
        return read;
    });
}

void DeviceDialogController::setDeviceDescription(const CCString& text)
{
    if (!mCurElem)
        return;
    _Change("setDeviceDescription", [&] {
        const EDeviceStep read = refreshElemFromDb(false);
        if (read == EDeviceStep::kDone) {
            // Set only after the refresh, which replaces the whole copy and would drop the text.
            // As with the name, nothing is committed first, because CommitEditing is one of the
            // callers.
            mCurElem->SetDescription(text);
            applyElemChangesToDb(false);
        }
        _NotifyElementKeys();
        return read;
    });
}

void DeviceDialogController::setDisplayInRemoteUI(bool display)
{
    if (!mCurElem)
        return;
    _Change("setDisplayInRemoteUI", [&] {
        // The commit stores a name or description still being typed before the copy is replaced.
        // It may raise an alert that the window does not survive, hence the early return on kGone.
        // After a refusal the property is left alone, but the keys are announced so that the check
        // box goes back.
        const EDeviceStep read = refreshElemFromDb(true);
        if (read == EDeviceStep::kGone)
            return read;
        if (read == EDeviceStep::kDone) {
            mCurElem->SetDisplayInRemoteUI(display);
            applyElemChangesToDb(false);
        }
        _NotifyElementKeys();
        return read;
    });
}

void DeviceDialogController::setEnableComm(bool enabled)
{
    if (!mCurElem)
        return;
    _Change("setEnableComm", [&] {
        // The same steps as for the remote display setting: commit and read, stop if the window
        // went, change one property, send, and announce in either case.
        const EDeviceStep read = refreshElemFromDb(true);
        if (read == EDeviceStep::kGone)
            return read;
        if (read == EDeviceStep::kDone) {
            mCurElem->SetCommEnabled(enabled);
            applyElemChangesToDb(false);
        }
        _NotifyElementKeys();
        return read;
    });
}

void DeviceDialogController::setDeviceTypeStr(const CCString& typeName)
{
    // The module type is one of the module settings; the address check follows it.
    if (IsReleased())
        return;
    const CModalGuard alive(this);
    mModuleSettings->SetValueForKey("deviceTypeStr", ToQString(typeName));
    if (!alive)
        return; // an alert of the change outlived the window
    // Must follow the type change: the check passes usesEntireHouseCode to the server, and that
    // comes from the flags of the new type.
    _UpdateAddressConflicts();
    NotifyChanged("deviceTypeStr");
    // A module type with settings shows their rows.
    _FitWindowToContent();
}

void DeviceDialogController::DevicePropsChanged()
{
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    NotifyChanged("deviceTypeStr");
}

// mDevPropsDict is a converted snapshot of the device's properties, not a view of them. It has to
// be rebuilt whenever mCurElem is replaced or its properties change, or the Settings button would
// follow the previous device.
void DeviceDialogController::_UpdateDevProps()
{
    mDevPropsDict
        = mCurElem ? CreateNSDictionaryFromXmlDict(mCurElem->GetProperties(), false) : QVariantMap();
    NotifyChanged("devicePropsDict");
}

// The text is cleared first, so a device that is not X10, has no type or whose request fails shows
// no description instead of the previous one. A failure is only logged, because the description is
// not needed for editing.
void DeviceDialogController::_UpdateDevTypeDescStr()
{
    mDeviceTypeDescStr.clear();
    if (mCurElem && _Protocol() == kDeviceProtocol_X10) {
        const CCString& typeName = mCurElem->GetTypeName();
        if (!typeName.IsEmpty() && typeName != CCString("undefined")) {
            try {
                mDeviceTypeDescStr = ToQString(CAppCore::SendStringRequest(
                    "GetDevTypeDescFromX10TypeName", typeName, kRequestTimeoutSec));
            } catch (...) {
                LogCurrentException(CCString("deviceTypeDescStr"));
            }
        }
    }
    NotifyChanged("deviceTypeDescStr");
}

// ---- X10 address -------------------------------------------------------------------------------

void DeviceDialogController::_ShowX10Address()
{
    // Copies the device's address into the two tags behind the pop-ups; an address that is not set
    // gives 255 for both. The members are written through SetStored and not through the tag
    // setters, which would send the address back to the server.
    const std::uint16_t address = mCurElem ? mCurElem->GetX10Address() : kX10AddressNotSet;
    const bool set = address != kX10AddressNotSet;
    SetStored(mDeviceHouseCodeTag, set ? int(X10GetHouseCode(address)) : 255, "deviceHouseCodeTag");
    SetStored(mDeviceDeviceCodeTag, set ? int(X10GetUnitCode(address)) : 255, "deviceDeviceCodeTag");
}

void DeviceDialogController::_UpdateAddressConflicts()
{
    // A device that is not X10, an address that is not set and a query that fails all count as no
    // conflict. The result is kept in a member, so showing the warning does not ask the server
    // again.
    bool conflicts = false;
    if (mCurElem && _Protocol() == kDeviceProtocol_X10 && mCurElem->GetX10Address() != kX10AddressNotSet) {
        try {
            conflicts = Database().IsX10AddressUsed(
                mCurElem->GetX10Address(), mCurElem->GID(), usesEntireHouseCode());
        } catch (...) {
            LogCurrentException(CCString("addressConflicts"));
        }
    }
    mAddressConflicts = conflicts;
    NotifyChanged("addressConflicts");
}

void DeviceDialogController::setDeviceHouseCodeTag(int tag)
{
    // An unchanged tag ends here, so a value that merely comes back from the pop-up costs no
    // request. A changed one is stored before the server is asked; if that throws, _Change puts
    // both tags back from the device through _ShowX10Address.
    if (tag == mDeviceHouseCodeTag)
        return;
    mDeviceHouseCodeTag = tag;
    NotifyChanged("deviceHouseCodeTag");
    if (mCurElem)
        _Change("setDeviceHouseCodeTag", [this] { return _SetX10Address(); });
}

void DeviceDialogController::setDeviceDeviceCodeTag(int tag)
{
    if (tag == mDeviceDeviceCodeTag)
        return;
    mDeviceDeviceCodeTag = tag;
    NotifyChanged("deviceDeviceCodeTag");
    if (mCurElem)
        _Change("setDeviceDeviceCodeTag", [this] { return _SetX10Address(); });
}

EDeviceStep DeviceDialogController::_SetX10Address()
{
    // Codes out of range (house "All" among them) are refused here, before
    // anything is read or sent.
    const std::uint16_t address = X10PackAddress(
        static_cast<unsigned>(mDeviceHouseCodeTag), static_cast<unsigned>(mDeviceDeviceCodeTag));
    const EDeviceStep read = refreshElemFromDb(true);
    if (read == EDeviceStep::kGone)
        return read;
    if (read == EDeviceStep::kDone) {
        mCurElem->SetX10Address(address);
        applyElemChangesToDb(false);
    }
    _UpdateAddressConflicts();
    return read;
}

// ---- X10 module types --------------------------------------------------------------------------

void DeviceDialogController::updateFlagsFor(CDeviceWrapper* target, const CCString& typeName)
{
    // Turns the target into a module of the given type, with properties, class and flags
    // calculated by the server. The requests only ask: storing the result is up to the caller. No
    // target or an empty type name leaves things unchanged, and a request that throws does so
    // before the target is written.
    if (!target || typeName.IsEmpty())
        return;
    // Worked on a copy: a request that fails leaves the device as it was,
    // never with the new name and the old flags.
    CDeviceWrapper work(*target);
    work.Unshare();
    CDeviceWrapper* device = &work;
    device->SetTypeName(typeName);
    const CXmlContainer reply = CAppCore::SendRequest(
        "GetDevTypePropsFromX10TypeName", CXmlContainer(kXmlString, "Data", typeName), kPropsTimeoutSec);
    // A reply that is not a dictionary counts as an empty set of properties. The name is set in
    // either case, so the result is called "Properties" whatever the reply was called.
    CXmlDict props = reply.IsDict() ? reply.GetDict() : CXmlDict("Properties");
    props.SetName(CCString("Properties"));
    // The old values are still those of the working copy, so what is to be carried over must be
    // taken before SetProperties replaces them further down.
    const CXmlDict& old = device->GetProperties();
    const auto both
        = [&](const char* key) { return old.HasKey(CCString(key)) && props.HasKey(CCString(key)); };
    // The user's transmit default survives only if both types agree on SLEnableXmitUI. If it is
    // true in both, an old default of false replaces a new default of true; if they differ, the
    // new type's own default stays.
    if (both("SLEnableXmitUI") && both("SLDefaultXmitEnable")
        && old.GetBool(CCString("SLEnableXmitUI")) == props.GetBool(CCString("SLEnableXmitUI")))
        props["SLDefaultXmitEnable"].SetBool(old.GetBool(CCString("SLDefaultXmitEnable")));
    // Here the new type needs only SLShowUI; it need not bring a DefaultOnBrightValue of its own
    // for the old one to be kept.
    if (both("SLShowUI") && old.HasKey(CCString("DefaultOnBrightValue")))
        props["DefaultOnBrightValue"].SetULong(old.GetULong(CCString("DefaultOnBrightValue")));
    if (both("DefaultRampRateIndex"))
        props["DefaultRampRateIndex"].SetULong(old.GetUShort(CCString("DefaultRampRateIndex")));
    // The zone names are kept only while the enabled zones are the same. With old flags of 0x0F
    // and new flags of 0xFF the names from the reply stay, because the old ones describe another
    // set of zones.
    if (both("ZoneNames") && both("ZoneEnabledFlags")
        && old.GetULong(CCString("ZoneEnabledFlags")) == props.GetULong(CCString("ZoneEnabledFlags")))
        props["ZoneNames"].SetString(old.GetValue(CCString("ZoneNames")));
    device->SetProperties(props);

    const auto number = [&](const char* request) {
        return CAppCore::SendStringRequest(request, typeName, kRequestTimeoutSec).ToULong();
    };
    // The class is set before AsSprinkler is used, and the sprinkler flags are requested only for
    // that class.
    const auto classCode = static_cast<std::int32_t>(number("CalcDevClassFromX10TypeName"));
    device->SetClass(classCode);
    device->SetTypeFlags2(number("CalcDevTypeFlagsFromX10TypeName"), true);
    device->SetTypeFlagsX10(number("CalcX10FlagsFromX10TypeName"));
    if (classCode == kDeviceClass_Sprinkler)
        device->AsSprinkler().SetSprinklerFlags(number("CalcX10SprinklerFlagsFromX10TypeName"));
    // The states are refreshed when type, class, flags and properties are all in place. Only then
    // is the finished copy assigned to the target, in one step.
    device->RefreshStates();
    *target = work;
}

void DeviceDialogController::doX10OptionsDialog()
{
    if (_Protocol() != kDeviceProtocol_X10) {
        LogErrorF("doX10OptionsDialog should only be called for x10 device types");
        return;
    }
    _Change("doX10OptionsDialog", [this] {
        const EDeviceStep read = refreshElemFromDb(true);
        if (read != EDeviceStep::kDone)
            return read;
        // The dialog edits this copy, so cancelling it leaves mCurElem as it was read. The result
        // comes back through the callback, which tests the guard before it calls a method of this
        // window.
        CDeviceWrapper copy(*mCurElem);
        copy.Unshare();
        CCString name = mCurElem->GetName();
        name.Quote();
        const CCString title = CCString("Module Definition for ") + name;
        // Its OK sends the copy first and closes only once the server took
        // it; a window gone meanwhile takes nothing.
        const CModalGuard alive(this);
        DeviceX10OptionsDialogController::runDialogModalFor(copy, title, window(),
            [this, alive](const CDeviceWrapper& edited) { return alive && _ApplyX10Definition(edited); });
        return alive ? EDeviceStep::kDone : EDeviceStep::kGone;
    });
}

bool DeviceDialogController::_ApplyX10Definition(const CDeviceWrapper& edited)
{
    if (!mCurElem)
        return false;
    // Kept so that mCurElem can be put back when the save throws or is refused. Otherwise the
    // window would show a definition that the server does not have, while the dialog is still open
    // over it.
    const CDeviceWrapper before(*mCurElem);
    const CModalGuard alive(this);
    bool applied = false;
    try {
        *mCurElem = edited;
        mCurElem->Unshare();
        applied = applyElemChangesToDb(false);
    } catch (...) {
        *mCurElem = before;
        // The error is shown here and does not travel on to _Change: the caller is the dialog,
        // which needs a plain false to stay open with the user's entries.
        AlertCaughtError(CCString("doX10OptionsDialog"), CCString(), nullptr);
        if (!alive)
            return false;
    }
    if (!applied)
        *mCurElem = before;
    // These run after a failure too, since mCurElem was exchanged and put back in between; what
    // they show then is the former definition.
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    _UpdateAddressConflicts();
    _NotifyElementKeys();
    return applied;
}

// Runs one of the two wizards on a copy and takes the copy over when it was finished. True means
// that mCurElem holds the wizard's result, not that it has been saved: the callers do that. On
// false they leave the device alone.
bool DeviceDialogController::_RunInsteonWizard(bool define)
{
    if (refreshElemFromDb(true) != EDeviceStep::kDone)
        return false;
    // The wizard is run for the first device of a group, whichever tab is in front. If the window
    // goes during the switch, nothing more may be touched.
    if (!mElemIdList.empty() && setSelectedElemTabIndex(0) == EDeviceStep::kGone)
        return false;
    // Asked after the tab switch, because the first device may be another one than the user was
    // looking at. Sync needs a known firmware version, while Define goes ahead without one.
    if (!define && !ValueForKey("insteonSyncAllowed").toBool())
        return false;
    CDeviceWrapper copy(*mCurElem);
    copy.Unshare();
    const CModalGuard alive(this);
    const bool done = define ? CDialogInsteonDefine::RunModal(copy) : CDialogInsteonLinkSync::RunModal(copy);
    // The wizard ran its own loop: a connection that ended meanwhile closed
    // this window too, and nothing of the copy may reach another server.
    if (!done || !alive || !mCurElem)
        return false;
    *mCurElem = copy;
    return true;
}

void DeviceDialogController::doInsteonDefineDialog()
{
    if (_Protocol() != kDeviceProtocol_Insteon) {
        LogErrorF("doInsteonDefineDialog should only be called for insteon device types");
        return;
    }
    try {
        if (!_RunInsteonWizard(true))
            return;
        // Set before the result is saved, so that the mark is sent to the server together with
        // what the wizard found.
        mCurElem->SetConfigured(true);
        _UpdateDevProps();
        _UpdateDevTypeDescStr();
        // Its tab switch may alert; the window may go meanwhile, as during a
        // failed save, which is told and offered again.
        const CModalGuard alive(this);
        updateInsteonMultiDevice();
        if (!alive)
            return;
        ApplyInsteonWizardResult(this, [this] { applyElemChangesToDb(false); });
        if (!alive || IsReleased())
            return;
        // Remembered until the window closes: _CloseWindow then asks the module for its status,
        // provided that its type answers such requests.
        mNeedStatusUpdate = true;
        _NotifyElementKeys();
    } catch (...) {
        LogCurrentException(CCString("doInsteonDefineDialog"));
    }
}

void DeviceDialogController::doInsteonSyncDialog()
{
    if (_Protocol() != kDeviceProtocol_Insteon) {
        LogErrorF("doInsteonSyncDialog should only be called for insteon device types");
        return;
    }
    try {
        if (!_RunInsteonWizard(false))
            return;
        // Unlike after Define, the device is not marked as configured, its group is not updated
        // and no status request is planned; only the cached values are renewed and the result
        // saved.
        _UpdateDevProps();
        _UpdateDevTypeDescStr();
        const QPointer<QObject> alive(this);
        ApplyInsteonWizardResult(this, [this] { applyElemChangesToDb(false); });
        if (!alive || IsReleased())
            return;
        _NotifyElementKeys();
    } catch (...) {
        LogCurrentException(CCString("doInsteonSyncDialog"));
    }
}

void DeviceDialogController::doInsteonManageLinksDialog()
{
    if (_Protocol() != kDeviceProtocol_Insteon) {
        LogErrorF("doInsteonManageLinksDialog should only be called for insteon device types");
        return;
    }
    try {
        // The firmware version is tested before the commit and the read, so an unknown one ends
        // this without a round to the server.
        if (!ValueForKey("insteonManageLinksAllowed").toBool()
            || refreshElemFromDb(true) != EDeviceStep::kDone)
            return;
        if (!mElemIdList.empty() && setSelectedElemTabIndex(0) == EDeviceStep::kGone)
            return;
        // The name is read only now, after the switch to the first tab, so the links window opens
        // for the group's first device.
        ShowInsteonLinksWindow(mCurElem->GetName(), 0, -1);
    } catch (...) {
        LogCurrentException(CCString("doInsteonManageLinksDialog"));
    }
}

// ---- the device tabs ---------------------------------------------------------------------------

EDeviceStep DeviceDialogController::_BuildTabsFromElemIdList(bool selectFirst)
{
    if (!mDeviceTabs)
        return EDeviceStep::kDone;
    // Two barriers are needed while the bar is rebuilt: this flag turns away calls of
    // setSelectedElemTabIndex, and the signal blocker below keeps the tab bar from reporting tabs
    // that come and go. Without them each removed tab could count as a choice by the user.
    mIgnoreSetSelectedElemTabIndexMsgs = true;
    {
        const QSignalBlocker quiet(mDeviceTabs);
        while (mDeviceTabs->count() > 0)
            mDeviceTabs->removeTab(0);
        for (const std::uint64_t id : mElemIdList) {
            // A single device needs no telling apart, so it is labelled without a request; with
            // two or more, each is fetched for its type name. A device that cannot be read still
            // gets a tab, because tab positions must match the positions in mElemIdList.
            QString label = QStringLiteral("Settings");
            if (mElemIdList.size() >= 2) {
                try {
                    const CDeviceWrapper device = Database().FetchDevice(id);
                    label = !device.GetTypeNameSub().IsEmpty() ? ToQString(device.GetTypeNameSub())
                        : !device.GetTypeName().IsEmpty()      ? ToQString(device.GetTypeName())
                                                               : QStringLiteral("Unknown Type");
                } catch (...) {
                    LogCurrentException(CCString("_buildTabsFromElemIdList - FetchDeviceElem"));
                    label = QStringLiteral("Error");
                }
            }
            // Module texts are plain: "&" is no shortcut mark here.
            mDeviceTabs->addTab(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        }
        // The index is cut to the tabs present: a stored 2 with two tabs gives 1. With no ids the
        // count is 0 and the result -1, which selects no tab.
        mDeviceTabs->setCurrentIndex(std::min(mSelectedElemTabIndex, mDeviceTabs->count() - 1));
    }
    mDeviceTabs->setVisible(!mElemIdList.empty());
    if (mPanel)
        mPanel->setVisible(!mElemIdList.empty());
    // Must be cleared before the next line, since setSelectedElemTabIndex returns without doing
    // anything while it is set.
    mIgnoreSetSelectedElemTabIndexMsgs = false;
    return selectFirst ? setSelectedElemTabIndex(0) : EDeviceStep::kDone;
}

EDeviceStep DeviceDialogController::setSelectedElemTabIndex(int index)
{
    // The test for the same index also ends the echo that arises when the stored index is shown in
    // the tab bar. Being ignored counts as kDone, since nothing was refused.
    if (mIgnoreSetSelectedElemTabIndexMsgs || index == mSelectedElemTabIndex || !mCurElem)
        return EDeviceStep::kDone;
    return _Change("setSelectedElemTabIndex", [&] {
        // Pending edits belong to the device now on display, so they are stored before the switch.
        // When that is refused, the tab bar already shows the new tab, and the stored index is
        // announced again a moment later to put it back.
        const EDeviceStep read = refreshElemFromDb(true);
        if (read == EDeviceStep::kDone)
            _SetSelectedElemTabIndex(index, false);
        else if (read == EDeviceStep::kRefused)
            _ForceRefreshLater("selectedElemTabIndex");
        return read;
    });
}

void DeviceDialogController::_SetSelectedElemTabIndex(int index, bool forceUpdate)
{
    if (mElemIdList.empty() || !mCurElem)
        return;
    // An index out of range is brought to the nearest tab: with three devices 5 becomes 2 and -1
    // becomes 0. The list is known not to be empty here, as clamp needs.
    index = std::clamp(index, 0, static_cast<int>(mElemIdList.size()) - 1);
    const std::uint64_t id = mElemIdList[static_cast<std::size_t>(index)];
    if (id != 0 && (forceUpdate || id != mCurElem->GID())) {
        // Read first: a device that cannot be read leaves the tab as it was.
        *mCurElem = Database().FetchDevice(id);
        _UpdateCurrentInterfaceOrPlugin();
        _UpdateCurrentPluginDeviceType();
    }
    mSelectedElemTabIndex = index;
    // The members of a group may differ in protocol or plugin, so the page and the plugin choices
    // are announced along with the tab itself.
    NotifyChanged(std::vector<std::string> { "selectedElemTabIndex", "deviceCategoryTabIndex",
        "selectedInterfaceOrPlugin", "currentPlugin", "currentPluginDeviceType", "shouldShowEditButton" });
    _NotifyElementKeys();
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    if (_Protocol() == kDeviceProtocol_X10)
        _ShowX10Address();
    _UpdateAddressConflicts();
    _FillPluginTypePopUp();
}

// ---- closing -----------------------------------------------------------------------------------

void DeviceDialogController::closeHit()
{
    _CloseWindow();
}

void DeviceDialogController::windowShouldClose()
{
    // The window's own close control takes the same way as the Close button, so a typed name is
    // committed here too and an alert can keep the window open.
    _CloseWindow();
}

void DeviceDialogController::_CloseWindow()
{
    if (IsReleased())
        return;
    // Committing a field being typed may alert: the window may be gone after it.
    const CModalGuard alive(this);
    try {
        // Only a refused name or a window already gone ends the closing here. An exception, a lost
        // connection for example, is logged below and the window closes all the same, so that the
        // user is not caught in it.
        if (refreshElemFromDb(true) != EDeviceStep::kDone)
            return; // the name alert is up, or the window went during an alert
    } catch (...) {
        LogCurrentException(CCString("_closeWindow"));
    }
    if (!alive)
        return;
    try {
        // Sent only when Define has run in this window and the module's type flags say that it
        // answers status requests. A failure is logged and does not stop the closing.
        if (mNeedStatusUpdate && mCurElem && (mCurElem->GetTypeFlags2() & kTypeFlagStatusRequest) != 0)
            CDeviceBase::SendStatusRequest(CElemID(*mCurElem), false, false);
    } catch (...) {
        LogCurrentException(CCString("_closeWindow"));
    }
    // The last step, as it releases the controller, which owns itself: no member may be used after
    // it.
    releaseAll();
}

// ---- the window --------------------------------------------------------------------------------

void DeviceDialogController::_BuildWindow()
{
    QDialog* window = CreateDialogWindow(QString::fromLatin1(kWindowName));
    SetWindowHelpTopic(*window, "device_edit");
    window->setModal(false);
    auto* column = new QVBoxLayout(window);

    // Name, description and category.
    auto* form = new QFormLayout();
    mNameField = new QLineEdit(window);
    mNameField->setObjectName(QStringLiteral("nameField"));
    mNameField->setAccessibleName(QStringLiteral("Name"));
    mDescriptionField = new QLineEdit(window);
    mDescriptionField->setObjectName(QStringLiteral("descriptionField"));
    mDescriptionField->setAccessibleName(QStringLiteral("Description"));
    mCategoryPopUp = new QComboBox(window);
    mCategoryPopUp->setObjectName(QStringLiteral("deviceCategoryPopup"));
    mCategoryPopUp->setAccessibleName(QStringLiteral("Type"));
    auto* nameLabel = new QLabel(window);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setBuddy(mNameField);
    form->addRow(nameLabel, mNameField);
    form->addRow(QStringLiteral("Description:"), mDescriptionField);
    form->addRow(QStringLiteral("Type:"), mCategoryPopUp);
    column->addLayout(form);

    // The model and address, one page per category.
    mModelAddressPages = new QStackedWidget(window);
    mModelAddressPages->setObjectName(QStringLiteral("modelAddressPages"));
    // Pages get their index from the order of these calls: X10, INSTEON, plugins with a factory,
    // other plugins. A page added or moved must be added or moved in kCategoryPages as well.
    const auto page = [this](const char* name) {
        auto* box = new QFrame(mModelAddressPages);
        box->setObjectName(QString::fromLatin1(name));
        box->setFrameShape(QFrame::StyledPanel);
        mModelAddressPages->addWidget(box);
        return box;
    };
    const auto plainLabel = [](QWidget* parent, const char* name) {
        auto* label = new QLabel(parent);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    const auto button = [](QWidget* parent, const QString& title, const char* name, bool enabled) {
        auto* b = new QPushButton(title, parent);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog push buttons are auto-default unless told otherwise, and Return in a text
        // field would then press one of them.
        b->setAutoDefault(false);
        b->setEnabled(enabled);
        return b;
    };

    // X10: module type, its description, the address.
    QFrame* x10 = page("modelAddress_x10View");
    auto* x10Form = new QFormLayout(x10);
    mX10TypePopUp = new QComboBox(x10);
    mX10TypePopUp->setObjectName(QStringLiteral("deviceTypePopup"));
    mX10TypePopUp->setAccessibleName(QStringLiteral("Model"));
    if (const std::optional<QVariantList> types = X10TypeList())
        FillPopUpFromDictArray(mX10TypePopUp, *types);
    QPushButton* x10Define = button(x10, QStringLiteral("Define…"), "x10DefineButton", true);
    x10Define->setAccessibleName(QStringLiteral("Define Module"));
    auto* typeRow = new QHBoxLayout();
    typeRow->addWidget(mX10TypePopUp, 1);
    typeRow->addWidget(x10Define);
    x10Form->addRow(QStringLiteral("Model:"), typeRow);
    QLabel* typeDesc = plainLabel(x10, "deviceTypeDesc");
    typeDesc->setWordWrap(true);
    x10Form->addRow(QString(), typeDesc);
    mHouseCodePopUp = new QComboBox(x10);
    mHouseCodePopUp->setObjectName(QStringLiteral("x10HouseCodePopup"));
    mHouseCodePopUp->setAccessibleName(QStringLiteral("House Code"));
    FillX10HouseCodePopUp(mHouseCodePopUp, false);
    mUnitCodePopUp = new QComboBox(x10);
    mUnitCodePopUp->setObjectName(QStringLiteral("x10DeviceCodePopup"));
    mUnitCodePopUp->setAccessibleName(QStringLiteral("Unit Code"));
    FillX10UnitCodePopUp(mUnitCodePopUp);
    auto* addressRow = new QHBoxLayout();
    addressRow->addWidget(mHouseCodePopUp);
    addressRow->addWidget(mUnitCodePopUp);
    addressRow->addStretch(1);
    x10Form->addRow(QStringLiteral("Address:"), addressRow);
    QLabel* conflict = plainLabel(x10, "addressConflictLabel");
    conflict->setText(QStringLiteral("Another device uses this address."));
    conflict->setStyleSheet(QStringLiteral("color: #b00000"));
    x10Form->addRow(QString(), conflict);

    // INSTEON: the address and firmware, the wizards and the link table.
    QFrame* insteon = page("modelAddress_insteonView");
    auto* insteonForm = new QFormLayout(insteon);
    insteonForm->addRow(QStringLiteral("Address:"), plainLabel(insteon, "insteonAddress"));
    insteonForm->addRow(QStringLiteral("Firmware:"), plainLabel(insteon, "insteonFirmwareVers"));
    auto* insteonButtons = new QHBoxLayout();
    QPushButton* insteonDefine = button(insteon, QStringLiteral("Define…"), "insteonDefineButton", true);
    QPushButton* insteonSync = button(insteon, QStringLiteral("Sync…"), "insteonSyncButton", true);
    insteonButtons->addWidget(insteonDefine);
    insteonButtons->addWidget(insteonSync);
    insteonButtons->addWidget(button(insteon, QStringLiteral("Links…"), "insteonLinksButton", true));
    // The interface's own set button, pressed from here: it broadcasts as
    // the module's set button would while linking.
    QPushButton* setButton = button(insteon, QStringLiteral("Push Set Button"), "setButtonButton", true);
    setButton->setAccessibleName(QStringLiteral("Push the interface's set button"));
    insteonButtons->addWidget(setButton);
    connect(setButton, &QPushButton::clicked, this, [this] { mModuleSettings->sendPowerLincSetButtonHit(); });
    insteonButtons->addStretch(1);
    insteonForm->addRow(QString(), insteonButtons);

    // Plugins with a device factory (also shown while nothing is chosen).
    QFrame* factory = page("modelAddress_pluginWithFactoryView");
    auto* factoryForm = new QFormLayout(factory);
    factoryForm->addRow(QStringLiteral("Address:"), plainLabel(factory, "pluginFactoryAddress"));
    factoryForm->addRow(
        QString(), button(factory, QStringLiteral("Edit Device Settings…"), "pluginFactoryButton", false));

    // Other plugin devices: their type.
    QFrame* plugin = page("modelAddress_pluginView");
    auto* pluginForm = new QFormLayout(plugin);
    mPluginTypePopUp = new QComboBox(plugin);
    mPluginTypePopUp->setObjectName(QStringLiteral("pluginDeviceTypePopup"));
    mPluginTypePopUp->setAccessibleName(QStringLiteral("Model"));
    pluginForm->addRow(QStringLiteral("Model:"), mPluginTypePopUp);
    pluginForm->addRow(QStringLiteral("Address:"), plainLabel(plugin, "pluginDeviceAddress"));
    pluginForm->addRow(
        QString(), button(plugin, QStringLiteral("Edit Device Settings…"), "pluginOptionsButton", false));
    column->addWidget(mModelAddressPages);

    // The devices of the group, sharing one set of controls.
    mDeviceTabs = new QTabBar(window);
    mDeviceTabs->setObjectName(QStringLiteral("controls_deviceTypeTabView"));
    mDeviceTabs->setAccessibleName(QStringLiteral("Devices of the group"));
    mDeviceTabs->setDrawBase(true);
    column->addWidget(mDeviceTabs);
    auto* panel = new QFrame(window);
    panel->setObjectName(QStringLiteral("controls_tabPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* panelColumn = new QVBoxLayout(panel);
    auto* checks = new QHBoxLayout();
    auto* comm = new QCheckBox(QStringLiteral("Enable communication"), panel);
    comm->setObjectName(QStringLiteral("enableCommCheckbox"));
    auto* remote = new QCheckBox(QStringLiteral("Display in remote UI"), panel);
    remote->setObjectName(QStringLiteral("displayInRemoteUICheckbox"));
    checks->addWidget(comm);
    checks->addWidget(remote);
    checks->addStretch(1);
    panelColumn->addLayout(checks);
    // Needs mModuleSettings, which the constructor therefore makes before it builds the window.
    panelColumn->addWidget(mModuleSettings->CreateControls(panel));
    QPushButton* settings = button(panel, QStringLiteral("Settings…"), "settingsButton", true);
    settings->setAccessibleName(QStringLiteral("Module Settings"));
    auto* settingsRow = new QHBoxLayout();
    settingsRow->addWidget(settings);
    settingsRow->addStretch(1);
    panelColumn->addLayout(settingsRow);
    column->addWidget(panel, 1);

    auto* bottom = new QHBoxLayout();
    QPushButton* help = button(window, QStringLiteral("?"), "helpButton", true);
    help->setAccessibleName(QStringLiteral("Help"));
    QPushButton* wiki = button(window, QStringLiteral("How-To Wiki"), "howToWikiButton", true);
    bottom->addWidget(help);
    bottom->addWidget(wiki);
    bottom->addStretch(1);
    connect(help, &QPushButton::clicked, this, [this] { goToDocPage(); });
    connect(wiki, &QPushButton::clicked, this, [this] { goHowToWiki(); });
    // Not the default button: Return in a text field ends its edit and
    // commits it, and leaves the window open.
    mCloseButton = button(window, QStringLiteral("Close"), "closeButton", true);
    bottom->addWidget(mCloseButton);
    column->addLayout(bottom);
    window->setMinimumWidth(480);

    // Both pop-ups are filled before the bindings are made, so that the bound value finds its
    // item.
    _BuildCategoryMenu();
    _FillPluginTypePopUp();

    // Bindings. The text fields deliver their value when editing ends, not
    // per keystroke: each delivery is a round to the server.
    CBindings& b = Bindings();
    b.BindWindowTitle(window, Key("winTitle"));
    b.BindText(nameLabel, Key("mainNameLabel"));
    // A refresh (a broadcast, a refused name put back) never overwrites what
    // the user is typing; the typed text is delivered when editing ends.
    const auto showUnlessTyping = [](QLineEdit* field, const QVariant& value) {
        // Qt marks a line edit as modified when the user types and clears the mark in setText. An
        // unmodified field may thus be overwritten at any time, and the mark stays off after a
        // refresh.
        if (!field->isModified())
            field->setText(value.toString());
    };
    b.BindValue(Key("deviceNameMain"),
        [this, showUnlessTyping](const QVariant& value) { showUnlessTyping(mNameField, value); });
    b.BindValue(Key("deviceDescription"),
        [this, showUnlessTyping](const QVariant& value) { showUnlessTyping(mDescriptionField, value); });
    // Not bound, but a pasted text cut at the length limit is told as in a bound field.
    TellWhenCut(mNameField);
    TellWhenCut(mDescriptionField);
    connect(mNameField, &QLineEdit::editingFinished, this, [this] {
        // Cleared first, so that the refresh following the delivery may show the stored name
        // again. The comparison matters because this signal comes on Return and again when the
        // field loses focus: the second time the names are equal and nothing is sent.
        mNameField->setModified(false);
        if (mCurElem && FromQString(mNameField->text()) != mCurElem->GetName())
            setDeviceNameMain(FromQString(mNameField->text()));
    });
    connect(mDescriptionField, &QLineEdit::editingFinished, this, [this] {
        mDescriptionField->setModified(false);
        if (mCurElem && FromQString(mDescriptionField->text()) != mCurElem->GetDescription())
            setDeviceDescription(FromQString(mDescriptionField->text()));
    });
    b.BindComboObject(mCategoryPopUp, Key("selectedInterfaceOrPlugin"));
    b.BindValue(Key("deviceCategoryTabIndex"), [this](const QVariant& value) {
        // The page name is looked up by position: "999" is found at 3 and shows the last page. A
        // name not in the table shows page 1, the INSTEON one.
        const auto at = std::find(std::begin(kCategoryPages), std::end(kCategoryPages), value.toString());
        mModelAddressPages->setCurrentIndex(
            at == std::end(kCategoryPages) ? 1 : int(at - std::begin(kCategoryPages)));
    });
    b.BindValue(Key("deviceTypeStr"), [this](const QVariant& value) {
        const QSignalBlocker quiet(mX10TypePopUp);
        mX10TypePopUp->setCurrentIndex(IndexOfPopUpItemWithTitle(mX10TypePopUp, value.toString()));
    });
    // The activated signal is sent for a choice made by the user and not for setCurrentIndex, so
    // showing the stored type above does not count as a change.
    connect(mX10TypePopUp, &QComboBox::activated, this,
        [this](int index) { setDeviceTypeStr(FromQString(mX10TypePopUp->itemText(index))); });
    b.BindText(typeDesc, Key("deviceTypeDescStr"));
    b.BindComboTag(mHouseCodePopUp, Key("deviceHouseCodeTag"));
    b.BindComboTag(mUnitCodePopUp, Key("deviceDeviceCodeTag"));
    // With the whole house code in use the unit cannot be chosen; the pop-up then shows unit one,
    // as deviceDeviceCodeTag reports it.
    b.BindEnabled(mUnitCodePopUp, Key("usesEntireHouseCode"), "NegateBoolean");
    b.BindHidden(conflict, Key("addressConflicts"), "NegateBoolean");
    connect(x10Define, &QPushButton::clicked, this, [this] { doX10OptionsDialog(); });
    b.BindText(insteon->findChild<QLabel*>(QStringLiteral("insteonAddress")), Key("insteonAddress"));
    b.BindEnabled(insteonSync, Key("insteonSyncAllowed"));
    connect(insteonDefine, &QPushButton::clicked, this, [this] { doInsteonDefineDialog(); });
    connect(insteonSync, &QPushButton::clicked, this, [this] { doInsteonSyncDialog(); });
    if (auto* links = insteon->findChild<QPushButton*>(QStringLiteral("insteonLinksButton"))) {
        b.BindEnabled(links, Key("insteonManageLinksAllowed"));
        connect(links, &QPushButton::clicked, this, [this] { doInsteonManageLinksDialog(); });
    }
    b.BindText(
        insteon->findChild<QLabel*>(QStringLiteral("insteonFirmwareVers")), Key("insteonFirmwareVers"));
    b.BindText(
        factory->findChild<QLabel*>(QStringLiteral("pluginFactoryAddress")), Key("pluginDeviceAddress"));
    if (auto* edit = factory->findChild<QPushButton*>(QStringLiteral("pluginFactoryButton"))) {
        b.BindValue(Key("currentPlugin"), [this, edit](const QVariant&) {
            // The bound value itself is not used; it only tells when to look again. A device not
            // yet added has an empty id list, so the factory's settings stay out of reach until
            // there is a device to edit.
            edit->setEnabled(mCurrentPlugin && mCurrentPlugin->deviceFactoryExists() && !mElemIdList.empty());
        });
        connect(edit, &QPushButton::clicked, this, [this] { doPluginDeviceFactory(); });
    }
    if (auto* edit = plugin->findChild<QPushButton*>(QStringLiteral("pluginOptionsButton"))) {
        b.BindEnabled(edit, Key("shouldShowEditButton"));
        connect(edit, &QPushButton::clicked, this, [this] { doPluginOptionsDialog(); });
    }
    b.BindText(plugin->findChild<QLabel*>(QStringLiteral("pluginDeviceAddress")), Key("pluginDeviceAddress"));
    b.BindComboObject(mPluginTypePopUp, Key("currentPluginDeviceType"));
    b.BindValue(Key("selectedElemTabIndex"), [this](const QVariant& value) {
        // Showing the stored index must not come back as a choice by the user, which the handler
        // below would pass to setSelectedElemTabIndex.
        const QSignalBlocker quiet(mDeviceTabs);
        mDeviceTabs->setCurrentIndex(value.toInt());
    });
    connect(mDeviceTabs, &QTabBar::currentChanged, this, [this](int index) {
        // The tab bar reports -1 when it has no current tab, and that is no choice of a device.
        if (index >= 0)
            setSelectedElemTabIndex(index);
    });
    b.BindCheck(comm, Key("enableComm"));
    b.BindEnabled(comm, Key("canChangeEnable"));
    b.BindCheck(remote, Key("displayInRemoteUI"));
    b.BindEnabled(remote, Key("usesDisplayInRemoteUI"));
    b.BindHidden(settings, Key("displayShowSettingsButton"), "NegateBoolean");
    connect(settings, &QPushButton::clicked, this, [this] { mModuleSettings->DoModuleSettingsDialog(); });
    connect(mCloseButton, &QPushButton::clicked, this, [this] { closeHit(); });
    // A device not yet added has no ids, so the panel with its settings starts hidden.
    // _BuildTabsFromElemIdList applies the same rule through mPanel whenever the tabs are rebuilt.
    panel->setVisible(!mElemIdList.empty());
    mPanel = panel;
}
