// The device dialog's category (INSTEON, X10, a plugin) and plugin device
// type, with the copies set aside per category so that switching back
// restores what the device had there.

#include "ui/devices/DeviceDialogController.h"

#include "database/client/DatabaseClient.h"
#include "foundation/CCError.h"
#include "foundation/Log.h"
#include "model/elements/DeviceWrapper.h"
#include "model/elements/X10Codes.h"
#include "platform/StringBridge.h"
#include "plugins/PluginLists.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/kit/Alerts.h"
#include "ui/kit/DelayedPerform.h"
#include "ui/kit/ModalGuard.h"
#include "ui/kit/PopUps.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace {

// Dereferences the current client without a check, so callers need a connection in place.
CDatabaseClient& Database()
{
    return *CDatabaseClient::GetCurrent();
}

const QString kPlaceholderTitle = QStringLiteral("- select device type -");

// The object string is the item's identity in the category pop-up; _PluginOfObject takes it apart
// again, so the two must agree on the prefix.
QString PluginObject(const OrvanePlugin& plugin)
{
    return DeviceDialogController::kPluginObjectPrefix + ToQString(plugin.pluginId());
}

} // namespace

// Turns a pop-up object back into a plugin. Objects without the prefix, such as INSTEON and X10,
// give null, which setSelectedInterfaceOrPlugin relies on to tell the cases apart.
std::shared_ptr<OrvanePlugin> DeviceDialogController::_PluginOfObject(const QString& object) const
{
    if (!object.startsWith(kPluginObjectPrefix))
        return nullptr;
    const CCString id = FromQString(object.mid(kPluginObjectPrefix.size()));
    for (const auto& plugin : mPluginList)
        if (plugin->pluginId() == id)
            return plugin;
    // The dialog's own list comes first; a plugin missing from it may still be known to the
    // application's list. The result can therefore be an object that is not in mPluginList.
    return gTheApp ? gTheApp->pluginList().pluginForId(id) : nullptr;
}

// Rebuilds the whole pop-up from the device's protocol, the plugin lists and mCurrentPlugin, so
// those must be settled before the call. It runs again after a category switch, which also removes
// the placeholder once a protocol is chosen.
void DeviceDialogController::_BuildCategoryMenu()
{
    if (!mCategoryPopUp)
        return;
    // Clearing and refilling a combo box changes its current index; unblocked, that would look
    // like a choice by the user.
    const QSignalBlocker quiet(mCategoryPopUp);
    mCategoryPopUp->clear();
    // The observations refer to items by index, which holds for one build of the menu, so they are
    // dropped along with the old items.
    mPluginObservations.clear();
    const auto add = [this](const QString& title, const QString& object, bool enabled) {
        const int index = AddPopUpItem(mCategoryPopUp, title, 0, object);
        SetPopUpItemEnabled(mCategoryPopUp, index, enabled);
        return index;
    };
    // An item follows its plugin's enabled flag.
    const auto follow = [this](const std::shared_ptr<OrvanePlugin>& plugin, int index) {
        // The callback keeps bare pointers and a fixed index: the pop-up and the plugin have to
        // outlive the observation, and items must not be inserted above this one without a
        // rebuild.
        QComboBox* popUp = mCategoryPopUp;
        OrvanePlugin* model = plugin.get();
        mPluginObservations.push_back(plugin->Observe("enabled", [popUp, model, index](const std::string&) {
            SetPopUpItemEnabled(popUp, index, model->enabled());
        }));
    };

    if (_Protocol() == kProtocolUnchosen) {
        const int index = add(kPlaceholderTitle, QString(), true);
        SetPopUpItemTag(mCategoryPopUp, index, kPlaceholderTag);
    }
    const PluginList::TPlugin zwave = gTheApp ? gTheApp->pluginList().zwavePlugin() : nullptr;
    const PluginList::TPlugin virtualDevices
        = gTheApp ? gTheApp->pluginList().virtualDevicesPlugin() : nullptr;
    // A built-in plugin that is not there still gets its title, disabled, so the fixed entries
    // keep their order and place.
    const auto builtIn = [&](const QString& title, const PluginList::TPlugin& plugin) {
        if (!plugin) {
            add(title, QStringLiteral("plugin:-"), false);
            return;
        }
        follow(plugin, add(title, PluginObject(*plugin), plugin->enabled()));
    };
    builtIn(QStringLiteral("Z-Wave"), zwave);
    add(QStringLiteral("INSTEON"), kInsteonObject, true);
    add(QStringLiteral("X10"), kX10Object, true);
    builtIn(QStringLiteral("Virtual Devices"), virtualDevices);

    const std::int32_t interfaces = gTheApp ? gTheApp->pluginList().interfacePluginCount() : 0;
    // Interface plugins get no item below. With 3 plugins in the list and 3 interfaces nothing
    // would follow, so there is no separator; with 5 plugins and 3 interfaces there is one.
    if (static_cast<std::int32_t>(mPluginList.size()) != interfaces)
        AddPopUpSeparator(mCategoryPopUp);
    // Starts true when there is no current plugin to list, or when it is one of the two built-in
    // entries above.
    bool currentListed = !mCurrentPlugin || mCurrentPlugin == zwave || mCurrentPlugin == virtualDevices;
    for (const auto& plugin : mPluginList) {
        if (plugin->isInterface() || plugin == zwave || plugin == virtualDevices)
            continue;
        follow(plugin, add(ToQString(plugin->pluginName()), PluginObject(*plugin), plugin->enabled()));
        // Compared by ID and not by pointer, because mCurrentPlugin may have come from the
        // application's list.
        if (mCurrentPlugin && plugin->pluginId() == mCurrentPlugin->pluginId())
            currentListed = true;
    }
    // A device can belong to a plugin that got no item above. It is added disabled, so the
    // device's category has an item to show but cannot be picked anew.
    if (!currentListed) {
        AddPopUpSeparator(mCategoryPopUp);
        add(ToQString(mCurrentPlugin->pluginName()), PluginObject(*mCurrentPlugin), false);
    }
    // The refill dropped the pop-up's selection while its signals were blocked; announcing the key
    // lets the selection be read again.
    NotifyChanged("selectedInterfaceOrPlugin");
}

// Derives the selected category and plugin from the device's protocol and plugin ID. Both are
// emptied first, so an unchosen protocol, an empty plugin ID or a plugin that is not found leaves
// neither set.
void DeviceDialogController::_UpdateCurrentInterfaceOrPlugin()
{
    if (!mCurElem)
        return;
    mCurrentPlugin.reset();
    mSelectedInterfaceOrPlugin.clear();
    switch (_Protocol()) {
    case kDeviceProtocol_Insteon:
        mSelectedInterfaceOrPlugin = kInsteonObject;
        break;
    case kDeviceProtocol_X10:
        mSelectedInterfaceOrPlugin = kX10Object;
        break;
    case kDeviceProtocol_Plugin: {
        const CCString& id = mCurElem->GetPluginID();
        if (id.IsEmpty())
            break;
        mCurrentPlugin = _PluginOfObject(kPluginObjectPrefix + ToQString(id));
        if (mCurrentPlugin)
            mSelectedInterfaceOrPlugin = PluginObject(*mCurrentPlugin);
        break;
    }
    default:
        break;
    }
}

// Derives the type from the device's type ID. It looks in mCurrentPlugin, so that must be brought
// up to date first. The result goes through _SetCurrentPluginDeviceType, which can write the class
// and type ID back into the device.
void DeviceDialogController::_UpdateCurrentPluginDeviceType()
{
    std::shared_ptr<OrvanePluginDeviceType> type;
    mStandInDeviceType.reset();
    if (mCurElem && _Protocol() == kDeviceProtocol_Plugin && mCurrentPlugin
        && !mCurElem->GetTypeIdPlugin().IsEmpty()) {
        type = mCurrentPlugin->pluginDevTypeForTypeId(mCurElem->GetTypeIdPlugin());
        if (!type) {
            // A type the plugin no longer knows shows under the device's own
            // type name; the shared plugin model is left as it is.
            mStandInDeviceType = std::make_shared<OrvanePluginDeviceType>();
            mStandInDeviceType->typeId = mCurElem->GetTypeIdPlugin();
            mStandInDeviceType->typeName = mCurElem->GetTypeName();
            type = mStandInDeviceType;
        }
    }
    _SetCurrentPluginDeviceType(type);
}

void DeviceDialogController::_PluginListsUpdated(const CCString& pluginId)
{
    // Only news about the current device's own plugin matters, and only while a type is set.
    if (!mCurElem || !mCurrentPlugin || pluginId != mCurrentPlugin->pluginId() || !mCurrentPluginDeviceType)
        return;
    try {
        // Looked up again by ID, since the update may have replaced the plugin's type objects.
        std::shared_ptr<OrvanePluginDeviceType> type
            = mCurrentPlugin->pluginDevTypeForTypeId(mCurrentPluginDeviceType->typeId);
        if (!type && mStandInDeviceType)
            type = mStandInDeviceType;
        // Assigned directly: going through _SetCurrentPluginDeviceType would write to the private
        // copy merely because the list was updated.
        mCurrentPluginDeviceType = type;
        _FillPluginTypePopUp();
    } catch (...) {
        LogCurrentException(CCString("pluginListsUpdated"));
    }
}

// Makes the type current and writes its class and ID into the private copy; sending that to the
// server is left to the caller. Types are compared by pointer, so null over null also returns
// early and leaves the device untouched.
void DeviceDialogController::_SetCurrentPluginDeviceType(const std::shared_ptr<OrvanePluginDeviceType>& type)
{
    if (!mCurElem || type == mCurrentPluginDeviceType)
        return;
    mCurrentPluginDeviceType = type;
    // With a disabled plugin the type is still remembered for display, but the device keeps its
    // class and type ID.
    if (!mCurrentPlugin || !mCurrentPlugin->enabled())
        return;
    // No type means a plain device with an empty type ID.
    if (!type) {
        mCurElem->SetClass(kDeviceClass_Device);
        mCurElem->SetTypeIdPlugin(CCString());
    } else {
        mCurElem->SetClass(type->typeClass);
        mCurElem->SetTypeIdPlugin(type->typeId);
    }
    mCurElem->RefreshStates();
}

void DeviceDialogController::_FillPluginTypePopUp()
{
    if (!mPluginTypePopUp)
        return;
    const QSignalBlocker quiet(mPluginTypePopUp);
    mPluginTypePopUp->clear();
    if (mCurrentPlugin) {
        for (const auto& type : mCurrentPlugin->deviceTypes())
            AddPopUpItem(mPluginTypePopUp, ToQString(type->typeName), 0, ToQString(type->typeId));
    }
    if (mStandInDeviceType)
        AddPopUpItem(mPluginTypePopUp, ToQString(mStandInDeviceType->typeName), 0,
            ToQString(mStandInDeviceType->typeId));
    NotifyChanged("currentPluginDeviceType");
}

// The user's choice of a type: changes the private copy, sends it, and puts both back if that
// fails. Choosing the type already current sends nothing.
void DeviceDialogController::setCurrentPluginDeviceType(const QString& typeId)
{
    if (!mCurElem || typeId == currentPluginDeviceType())
        return;
    std::shared_ptr<OrvanePluginDeviceType> type;
    if (mCurrentPlugin)
        type = mCurrentPlugin->pluginDevTypeForTypeId(FromQString(typeId));
    if (!type && mStandInDeviceType && ToQString(mStandInDeviceType->typeId) == typeId)
        type = mStandInDeviceType;
    // A type switch the server refuses leaves the device and the type as
    // they were.
    const CDeviceWrapper before(*mCurElem);
    const std::shared_ptr<OrvanePluginDeviceType> typeBefore = mCurrentPluginDeviceType;
    try {
        _SetCurrentPluginDeviceType(type);
        // A plugin without a device factory configures the new type in its
        // own dialog.
        const bool setUp = mCurrentPlugin && !mCurrentPlugin->deviceFactoryExists() && type && type->configUiExists;
        // Cleared before the apply, so the server receives the device as not yet configured.
        if (setUp)
            mCurElem->SetConfigured(false);
        if (applyElemChangesToDb(false)) {
            if (setUp)
                _OpenSetUpDialogLater();
        } else {
            // Refused by the name rule, whose alert is up.
            *mCurElem = before;
            // Set directly, because _SetCurrentPluginDeviceType would write into the copy just
            // restored.
            mCurrentPluginDeviceType = typeBefore;
        }
    } catch (...) {
        *mCurElem = before;
        mCurrentPluginDeviceType = typeBefore;
        // The alert runs a nested modal loop in which the dialog may be destroyed, so no member
        // may be touched afterwards until the guard is asked.
        const CModalGuard alive(this);
        AlertCaughtError(CCString("setCurrentPluginDeviceType"), CCString(), nullptr);
        if (!alive)
            return;
    }
    // Reached after a failure too, so the pop-up goes back to the type that was kept.
    NotifyChanged(std::vector<std::string> { "currentPluginDeviceType", "deviceTypeStr" });
    _NotifyElementKeys();
}

// The key for copies set aside: the protocol number, followed for plugin devices by a colon and
// the plugin ID. Two plugins thus keep separate copies, while the types of one plugin share a
// copy.
CCString DeviceDialogController::_CalcCurCatAndTypeKey() const
{
    if (!mCurElem)
        return CCString("empty");
    CCString key(static_cast<long>(_Protocol()));
    if (_Protocol() == kDeviceProtocol_Plugin)
        key += CCString(":") + mCurElem->GetPluginID();
    return key;
}

// Must build keys exactly as _CalcCurCatAndTypeKey does: the two are compared to detect a switch,
// and a copy stored under one is looked up with the other.
CCString DeviceDialogController::_CalcNewCatAndTypeKey(std::int32_t protocol, const OrvanePlugin* plugin)
{
    CCString key(static_cast<long>(protocol));
    if (protocol == kDeviceProtocol_Plugin && plugin)
        key += CCString(":") + plugin->pluginId();
    return key;
}

// Switches the device to another category in stages: read the server's copy, set the old device
// aside, build or bring back the new one, apply it, then settle the plugin type. A failure before
// the apply succeeds restores everything; after it, the dialog follows the server.
void DeviceDialogController::setSelectedInterfaceOrPlugin(const QString& object)
{
    if (IsReleased())
        return;
    // The pop-up already shows the rejected choice, so it has to be made to read the unchanged
    // value again.
    const auto snapBack = [this] { _ForceRefreshLater("selectedInterfaceOrPlugin"); };
    const CModalGuard alive(this);
    if (!mCurElem || mElemIdList.size() > 1) {
        snapBack();
        if (mElemIdList.size() > 1)
            RunAlertForKey(CCString("ErrCannotChangeMultiDeviceGroup"), window(), [] {});
        return;
    }
    try {
        // The switch starts from the server's current copy, with a text edit in progress committed
        // first.
        const EDeviceStep read = refreshElemFromDb(true);
        if (read == EDeviceStep::kRefused)
            snapBack();
        if (read != EDeviceStep::kDone)
            return;
    } catch (...) {
        AlertCaughtError(CCString("setSelectedInterfaceOrPlugin"), CCString(), nullptr);
        if (alive)
            snapBack();
        return;
    }

    std::shared_ptr<OrvanePlugin> plugin;
    // An object that matches nothing below, such as the placeholder's empty one, stays unchosen.
    std::int32_t protocol = kProtocolUnchosen;
    if (object == kInsteonObject)
        protocol = kDeviceProtocol_Insteon;
    else if (object == kX10Object)
        protocol = kDeviceProtocol_X10;
    else if ((plugin = _PluginOfObject(object)))
        protocol = kDeviceProtocol_Plugin;
    // Choosing the current category again ends here: for an X10 device and the X10 item both keys
    // are the same protocol number.
    if (_CalcCurCatAndTypeKey() == _CalcNewCatAndTypeKey(protocol, plugin.get()))
        return;

    // Everything a refused switch puts back: the dialog is never left half-switched.
    const CDeviceWrapper before(*mCurElem);
    const auto mapBefore = mDeviceCatAndTypeMap;
    const auto idsBefore = mElemIdList;
    const int indexBefore = mSelectedElemTabIndex;
    const QString objectBefore = mSelectedInterfaceOrPlugin;
    const auto pluginBefore = mCurrentPlugin;
    const auto typeBefore = mCurrentPluginDeviceType;
    const auto standInBefore = mStandInDeviceType;
    const std::int32_t oldProtocol = _Protocol();
    const std::uint64_t id = mCurElem->GID();
    const auto restore = [&] {
        *mCurElem = before;
        mDeviceCatAndTypeMap = mapBefore;
        mElemIdList = idsBefore;
        mSelectedElemTabIndex = indexBefore;
        mSelectedInterfaceOrPlugin = objectBefore;
        mCurrentPlugin = pluginBefore;
        mCurrentPluginDeviceType = typeBefore;
        mStandInDeviceType = standInBefore;
    };
    struct SRefusedByNameRule
    {
    };
    // Marks the point where the server has taken the new category. Before it a failure restores
    // the old state; after it restoring would contradict the server.
    bool switched = false;

    try {
        // A device without a category or without an ID has nothing worth coming back to.
        if (oldProtocol != kProtocolUnchosen && id != 0) {
            auto aside = std::make_shared<CDeviceWrapper>(*mCurElem);
            // Gives the set-aside copy its own data, so later changes to the edited device do not
            // reach it.
            aside->Unshare();
            mDeviceCatAndTypeMap[_CalcCurCatAndTypeKey()] = aside;
        }
        // Read before the device is overwritten. They belong to the device and not to the
        // category: one renamed while X10 keeps the new name when its INSTEON copy comes back.
        const std::uint64_t folder = mCurElem->GetFolderID();
        const CCString name = mCurElem->GetName();
        const CCString description = mCurElem->GetDescription();
        const auto found = mDeviceCatAndTypeMap.find(_CalcNewCatAndTypeKey(protocol, plugin.get()));
        if (found != mDeviceCatAndTypeMap.end()) {
            // A copy of its own, so the set-aside one stays as it was if this fails.
            *mCurElem = *found->second;
            mCurElem->Unshare();
            mCurElem->SetFolderID(folder);
            mCurElem->SetName(name);
            mCurElem->SetDescription(description);
        } else {
            *mCurElem = CDeviceWrapper(kDeviceClass_Device, protocol, name, description);
            mCurElem->SetPlaceholder();
            mCurElem->SetFolderID(folder);
            // The fresh device takes over the old ID, so it stands for the same device and not for
            // a second one.
            mCurElem->GetElem()->SetID(id);
            mCurElem->SetPluginID(plugin ? plugin->pluginId() : CCString());
            mCurElem->RefreshStates();
            if (protocol == kDeviceProtocol_X10) {
                // X10 needs no set-up step; it starts with the default type and an unused address.
                mCurElem->SetConfigured(true);
                updateFlagsFor(mCurElem.get(), mDefaultX10DeviceType);
                std::uint8_t house = kX10CodeUndefined;
                std::uint8_t unit = kX10CodeUndefined;
                Database().FindUnusedX10Address(house, unit);
                mCurElem->SetX10Address(X10PackAddress(house, unit));
            }
        }
        mCurElem->GetDevice().MarkStatesStructChanged();
        // False means the name alert is already showing. Throwing leads to restore() without the
        // second alert that the general handler would raise.
        if (!applyElemChangesToDb(false))
            throw SRefusedByNameRule {};

        // The dialog is down to this one device. Its ID is read after the apply, because a new
        // device had 0 before.
        mElemIdList.clear();
        if (protocol != kProtocolUnchosen)
            mElemIdList.push_back(mCurElem->GID());
        mSelectedElemTabIndex = 0;
        mSelectedInterfaceOrPlugin = object;
        switched = true;
        if (mCurrentPlugin != plugin) {
            mCurrentPlugin = plugin;
            const std::shared_ptr<OrvanePluginDeviceType> typeWas = mCurrentPluginDeviceType;
            // Emptied first, so that for a device without a plugin type the setter compares null
            // with null and leaves the device as it was applied.
            mCurrentPluginDeviceType.reset();
            _UpdateCurrentPluginDeviceType();
            // Finding a type may have changed the device's class after the first apply, so the
            // device is sent a second time.
            if (mCurrentPluginDeviceType != typeWas && mCurrentPluginDeviceType) {
                // The switch itself reached the server: a type it refuses
                // leaves the window showing what the server holds.
                try {
                    applyElemChangesToDb(false);
                } catch (...) {
                    AlertCaughtError(CCString("setSelectedInterfaceOrPlugin"), CCString(), nullptr);
                    if (!alive)
                        return;
                    *mCurElem = Database().FetchDevice(mCurElem->GID());
                    // The plugin has to be derived before the type, which is looked up in it.
                    _UpdateCurrentInterfaceOrPlugin();
                    mCurrentPluginDeviceType.reset();
                    _UpdateCurrentPluginDeviceType();
                }
            }
        }
    } catch (const SRefusedByNameRule&) {
        restore(); // its alert is up
    } catch (...) {
        if (!switched)
            restore();
        AlertCaughtError(CCString("setSelectedInterfaceOrPlugin"), CCString(), nullptr);
        if (!alive)
            return;
        if (switched) {
            // The server's copy could not be read again: the window shows the
            // category the server took.
            _UpdateCurrentInterfaceOrPlugin();
        }
    }

    // From here on a finished switch and a restored one take the same path: everything shown is
    // rebuilt from the members, whichever state they hold.
    _UpdateDevProps();
    _UpdateDevTypeDescStr();
    if (_Protocol() == kDeviceProtocol_X10)
        _ShowX10Address();
    _UpdateAddressConflicts();
    // Comes after mCurrentPlugin is final, since the menu lists the current plugin and drops the
    // placeholder according to the protocol.
    _BuildCategoryMenu();
    _FillPluginTypePopUp();
    NotifyChanged(std::vector<std::string> { "currentPlugin", "currentPluginDeviceType",
        "deviceCategoryTabIndex", "shouldShowEditButton", "selectedInterfaceOrPlugin" });
    _NotifyElementKeys();
    _BuildTabsFromElemIdList(true);
    // An unconfigured device is set up next, a moment later, so the pop-up's
    // own update has ended before the modal run starts: an INSTEON device is
    // defined, a plugin device opens its set-up dialog. Only after a switch
    // that reached the server: a refused one restored the device as it was.
    if (!switched || !alive)
        return;
    // An INSTEON device brought back from its set-aside copy may already be configured, and then
    // is not defined again.
    if (mCurElem && _Protocol() == kDeviceProtocol_Insteon && !mCurElem->GetConfigured())
        PerformAfterDelay(this, 100, [this] {
            // Checked again when the delay ends: within those 100 ms the dialog may have been
            // released or its connection changed.
            if (!IsReleased() && IsBoundConnectionCurrent())
                doInsteonDefineDialog();
        });
    _OpenSetUpDialogLater();
}
