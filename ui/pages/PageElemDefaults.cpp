/*
 * Gives new page elements their starting properties from the stored preferences, and stores an
 * element's look there so that the next one of its type starts alike. Both directions go through
 * one table of preference keys per type, so what is written under a key is what is read back.
 * Targets come from a device handed in or from the first entry of the sorted picker lists, which
 * are built here from the application's devices, variables and pages. Server status and server
 * icon elements stand outside this: their look is fixed and is never stored.
 */
#include "ui/pages/PageElemDefaults.h"

#include "client/Keys.h"
#include "client/PrefMgr.h"
#include "controlpages/PageElem.h"
#include "model/actions/ActionControlDevice.h"
#include "model/actions/ActionWrapper.h"
#include "model/actions/DeviceKindActions.h"
#include "model/actions/GeneralDeviceActions.h"
#include "platform/StringBridge.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceElem.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/MyNSApplication.h"
#include "ui/browser/VarElem.h"
#include "ui/pages/PageWebImages.h"

#include <algorithm>
#include <cstring>

namespace {

// The preference keys of one control type's look; null where the type keeps
// no such default.
struct SLookKeys
{
    // The tables below fill these fields by position, and every field has the same type, so the
    // compiler cannot notice two swapped keys. A field added or moved here must be added or moved
    // in all four tables.
    const char* captionPlacement;
    const char* captionFont;
    const char* captionColor;
    const char* captionPointSize;
    const char* showStateImage;
    const char* showStateText;
    const char* image;
    const char* url;
    const char* stateTextAlignment;
    const char* stateTextFont;
    const char* stateTextColor;
    const char* stateTextPointSize;
};

constexpr SLookKeys kDeviceKeys { kPrefDefaultDeviceControlCaptionPlacement,
    kPrefDefaultDeviceControlCaptionFont, kPrefDefaultDeviceControlCaptionColor,
    kPrefDefaultDeviceControlCaptionPointSize, kPrefDefaultDeviceControlShowStateImage,
    kPrefDefaultDeviceControlShowStateText, kPrefDefaultDeviceControlImage, nullptr,
    kPrefDefaultDeviceControlStateTextAlignment, kPrefDefaultDeviceControlStateTextFont,
    kPrefDefaultDeviceControlStateTextColor, kPrefDefaultDeviceControlStateTextPointSize };
constexpr SLookKeys kVariableKeys { kPrefDefaultVariableControlCaptionPlacement,
    kPrefDefaultVariableControlCaptionFont, kPrefDefaultVariableControlCaptionColor,
    kPrefDefaultVariableControlCaptionPointSize, kPrefDefaultVariableControlShowStateImage,
    kPrefDefaultVariableControlShowStateText, kPrefDefaultVariableControlImage, nullptr,
    kPrefDefaultVariableControlStateTextAlignment, kPrefDefaultVariableControlStateTextFont,
    kPrefDefaultVariableControlStateTextColor, kPrefDefaultVariableControlStateTextPointSize };
constexpr SLookKeys kStaticKeys { kPrefDefaultStaticControlCaptionPlacement,
    kPrefDefaultStaticControlCaptionFont, kPrefDefaultStaticControlCaptionColor,
    kPrefDefaultStaticControlCaptionPointSize, kPrefDefaultStaticControlShowStateImage,
    kPrefDefaultStaticControlShowStateText, kPrefDefaultStaticControlImage, nullptr,
    kPrefDefaultStaticControlStateTextAlignment, kPrefDefaultStaticControlStateTextFont,
    kPrefDefaultStaticControlStateTextColor, kPrefDefaultStaticControlStateTextPointSize };
// The one table with an address key and no image key: a refreshing image is found by its URL, the
// other types by a file name.
constexpr SLookKeys kRefreshingKeys { kPrefDefaultRefreshingImageCaptionPlacement,
    kPrefDefaultRefreshingImageCaptionFont, kPrefDefaultRefreshingImageCaptionColor,
    kPrefDefaultRefreshingImageCaptionPointSize, kPrefDefaultRefreshingImageShowStateImage,
    kPrefDefaultRefreshingImageShowStateText, nullptr, kPrefDefaultRefreshingImageURL,
    kPrefDefaultRefreshingImageStateTextAlignment, kPrefDefaultRefreshingImageStateTextFont,
    kPrefDefaultRefreshingImageStateTextColor, kPrefDefaultRefreshingImageStateTextPointSize };

// Types without a table of their own fall to the device keys. Server status and server icon would
// too, which is why RememberElemAsDefaults returns before it gets here; otherwise their fixed look
// would replace the device defaults.
const SLookKeys& LookKeysForType(std::int32_t type)
{
    switch (type) {
    case kPageControl_Variable:
        return kVariableKeys;
    case kPageControl_Image:
        return kStaticKeys;
    case kPageControl_RefreshingImage:
        return kRefreshingKeys;
    default:
        return kDeviceKeys;
    }
}

// Reads the colour as one packed number, while RememberElemAsDefaults stores it from separate red,
// green and blue values. The packing in SetPrefColor and FromPacked has to agree.
CCColor PrefColor(const CPrefMgr& prefs, const char* key)
{
    return CCColor::FromPacked(static_cast<std::uint32_t>(prefs.GetPrefUnsigned(CCString(key))));
}

std::int32_t PrefInt(const CPrefMgr& prefs, const char* key)
{
    return static_cast<std::int32_t>(prefs.GetPrefInteger(CCString(key)));
}

// Copies the stored look into the element. Without a preference manager the element keeps the look
// it has, so callers that depend on a certain value set it themselves afterwards.
void LoadLook(CPageElem& elem, const SLookKeys& keys)
{
    const CPrefMgr* prefs = CPrefMgr::GetInstance();
    if (!prefs)
        return;
    elem.SetCaptionPlacement(PrefInt(*prefs, keys.captionPlacement));
    elem.SetCaptionFontType(PrefInt(*prefs, keys.captionFont));
    elem.SetCaptionFontColor(PrefColor(*prefs, keys.captionColor));
    elem.SetCaptionPointSize(PrefInt(*prefs, keys.captionPointSize));
    elem.SetShowStateImage(prefs->GetPrefBool(CCString(keys.showStateImage)));
    elem.SetShowStateText(prefs->GetPrefBool(CCString(keys.showStateText)));
    // A null key clears the property rather than leaving it, so an element that had another type
    // before does not keep that type's picture.
    elem.SetImageFileName(keys.image ? prefs->GetPrefString(CCString(keys.image)) : CCString());
    // A file written before credentials were kept out of it may still hold some.
    elem.SetImageFileURL(
        keys.url ? PageImageAddressWithoutCredentials(prefs->GetPrefString(CCString(keys.url))) : CCString());
    elem.SetStateTextAlignment(PrefInt(*prefs, keys.stateTextAlignment));
    elem.SetStateTextFontType(PrefInt(*prefs, keys.stateTextFont));
    elem.SetStateTextFontColor(PrefColor(*prefs, keys.stateTextColor));
    elem.SetStateTextPointSize(PrefInt(*prefs, keys.stateTextPointSize));
}

// The look of the types that keep no preferences. Picture and text exclude each other here:
// showImage true gives the picture alone, false the state text alone.
void SetFixedLook(CPageElem& elem, bool showImage)
{
    elem.SetShowStateImage(showImage);
    elem.SetShowStateText(!showImage);
    elem.SetImageFileName(CCString());
    elem.SetImageFileURL(CCString());
    elem.SetStateTextAlignment(0);
    elem.SetStateTextFontType(0);
    elem.SetStateTextFontColor(CCColor { 0, 128, 0 });
    elem.SetStateTextPointSize(12);
    elem.SetCaptionPlacement(4);
    elem.SetCaptionFontType(0);
    elem.SetCaptionFontColor(CCColor { 0, 0, 0 });
    elem.SetCaptionPointSize(12);
}

template <typename TModel>
void AppendSorted(std::vector<SPagePickerItem>& out, const std::vector<TModel*>& models,
    const CCString& skipPrefix, void (*extra)(SPagePickerItem&, const TModel&))
{
    // Each name is folded once: the lists may hold thousands of devices.
    std::vector<std::pair<QString, SPagePickerItem>> keyed;
    keyed.reserve(models.size());
    for (const TModel* model : models) {
        if (!model)
            continue;
        // Compares bytes and minds the case, unlike the sort below. With the prefix "_preview_",
        // "_preview_Home" is left out while "_Preview_Home" and "_prev" stay; a shorter name
        // differs at its terminating zero, so nothing is read past its end.
        if (!skipPrefix.IsEmpty()
            && std::strncmp(model->name().GetCString(), skipPrefix.GetCString(), skipPrefix.GetLength()) == 0)
            continue;
        SPagePickerItem item;
        item.id = model->elemId();
        item.name = model->name();
        if (extra)
            extra(item, *model);
        // Reading item.name beside the move is sound in whatever order the arguments are
        // evaluated: std::move only casts, and the item is moved from inside emplace_back, when
        // the folded name already exists.
        keyed.emplace_back(ToQString(item.name).toCaseFolded(), std::move(item));
    }
    // Names that differ only in case, such as "Lamp" and "lamp", have equal keys and keep the
    // order of the model list.
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Entries already in the output stay in front; only the new ones are sorted among themselves.
    out.reserve(out.size() + keyed.size());
    for (auto& entry : keyed)
        out.push_back(std::move(entry.second));
}

} // namespace

// Takes a snapshot: the items hold copied names and IDs, so later changes to the models do not
// show in them. The prefix filters pages only. Without an application object all three lists are
// empty, which the users of the lists must accept. The order matters beyond display, as the first
// device or variable becomes the target of a new element.
SPagePickers SPagePickers::FromApp(const CCString& skipPagePrefix)
{
    SPagePickers pickers;
    if (!gTheApp)
        return pickers;
    AppendSorted<DeviceElem>(pickers.devices, gTheApp->devices().elemArray(), CCString(),
        [](SPagePickerItem& item, const DeviceElem& device) {
            item.controlViewIdentifier = device.attrs().controlViewIdentifier;
            item.pluginId = device.pluginID();
            item.supportsKeyedState = device.attrs().supportsKeyedState;
        });
    AppendSorted<VarElem>(pickers.variables, gTheApp->variables().elemArray(), CCString(), nullptr);
    AppendSorted<ControlPage>(pickers.pages, gTheApp->controlPages().elemArray(), skipPagePrefix, nullptr);
    return pickers;
}

// The result points into the given vector and holds only as long as that vector is neither changed
// nor destroyed. ID 0 means no target and is never looked up.
const SPagePickerItem* SPagePickers::Find(const std::vector<SPagePickerItem>& items, std::uint64_t id)
{
    if (id == 0)
        return nullptr;
    const auto found = std::find_if(
        items.begin(), items.end(), [id](const SPagePickerItem& item) { return item.id == id; });
    return found == items.end() ? nullptr : &*found;
}

// Chooses the action a control starts with from the device's kind; the match is exact and minds
// the case. The class is set before the matching accessor is used to set the action number.
// "hvac", for example, gives the thermostat class, action 7 and the device's ID, whereas "ir" and
// "video" give only a class, and an unknown kind gives the class for no action.
void SetActionDefaultsFromDevIdentifier(
    CActionWrapper& step, const CCString& devIdentifier, std::uint64_t devId)
{
    const std::string kind = devIdentifier.GetStdString();
    if (kind == "inputoutput") {
        step.SetClass(CActionBase::kClass_IO);
        step.AsControlIO()->SetIOAction(2);
    } else if (kind == "sprinkler") {
        step.SetClass(CActionBase::kClass_Sprinkler);
        step.AsControlSprinkler()->SetSprinklerAction(5);
    } else if (kind == "hvac") {
        step.SetClass(CActionBase::kClass_Thermostat);
        step.AsControlThermostat()->SetHVACAction(7);
    } else if (kind == "speedControl") {
        step.SetClass(CActionBase::kClass_SpeedControl);
        step.AsControlSpeedControl()->SetSpeedControlAction(6);
    } else if (kind == "ir") {
        step.SetClass(CActionBase::kClass_IR);
        return;
    } else if (kind == "video") {
        step.SetClass(CActionBase::kClass_Video);
        return;
    } else if (kind == "basic") {
        step.SetClass(CActionBase::kClass_Device);
        step.AsControlDevice()->SetDeviceAction(6);
    } else {
        step.SetClass(CActionBase::kClass_None);
        return;
    }
    // Reached only by the kinds that set an action number above; the others have returned without
    // a device ID.
    step.SetDeviceID(devId, true);
}

// Overwrites type, target, caption, look and action, but not the position, which the caller sets.
// deviceNode counts for device controls only and is ignored for the other types.
void SetElemPropsFromPrefsForType(
    CPageElem& elem, std::int32_t type, const SPagePickerItem* deviceNode, const SPagePickers& pickers)
{
    elem.SetControlType(type);
    elem.SetTargetElemSubKey(CCString());
    CActionWrapper step;
    switch (type) {
    case kPageControl_Device: {
        // A device handed in wins over the list. Without one the first in sorted order is taken,
        // so "Attic fan" before "Boiler"; with an empty list the target is 0, the caption empty
        // and no action is chosen.
        const SPagePickerItem* device
            = deviceNode ? deviceNode : (pickers.devices.empty() ? nullptr : &pickers.devices.front());
        elem.SetTargetElemID(device ? device->id : 0);
        elem.SetCaptionName(device ? device->name : CCString());
        LoadLook(elem, kDeviceKeys);
        // LoadLook clears the address too, but not when it returns early for want of preferences.
        // This keeps the rule that a device control has no address in that case as well.
        elem.SetImageFileURL(CCString());
        if (device)
            SetActionDefaultsFromDevIdentifier(step, device->controlViewIdentifier, device->id);
        break;
    }
    case kPageControl_Variable: {
        const SPagePickerItem* variable = pickers.variables.empty() ? nullptr : &pickers.variables.front();
        elem.SetTargetElemID(variable ? variable->id : 0);
        elem.SetCaptionName(variable ? variable->name : CCString());
        LoadLook(elem, kVariableKeys);
        elem.SetImageFileURL(CCString());
        break;
    }
    case kPageControl_Image:
        elem.SetTargetElemID(0);
        elem.SetCaptionName(CCString("new control"));
        LoadLook(elem, kStaticKeys);
        elem.SetImageFileURL(CCString());
        break;
    case kPageControl_RefreshingImage:
        elem.SetTargetElemID(0);
        elem.SetCaptionName(CCString("new control"));
        LoadLook(elem, kRefreshingKeys);
        // A refreshing image is its picture, whatever the stored flags say.
        elem.SetShowStateImage(true);
        elem.SetShowStateText(false);
        elem.SetImageFileName(CCString());
        break;
    case kPageControl_ServerStatus:
        elem.SetTargetElemID(0);
        elem.SetCaptionName(CCString("status:"));
        SetFixedLook(elem, false);
        break;
    // Takes in the server icon and any type not named above: a picture with no target and no
    // caption.
    default:
        elem.SetTargetElemID(0);
        elem.SetCaptionName(CCString());
        SetFixedLook(elem, true);
        break;
    }
    // Set for every type. Only a device control has filled the step; for the rest this puts a
    // fresh one in place of any action the element had.
    elem.SetServerActionStep(step);
}

// The counterpart of LoadLook: a property added to one has to be added to the other, or it is
// stored and never read, or read and never stored.
void RememberElemAsDefaults(const CPageElem& elem)
{
    CPrefMgr* prefs = CPrefMgr::GetInstance();
    if (!prefs)
        return;
    const std::int32_t type = elem.GetControlType();
    if (type == kPageControl_ServerStatus || type == kPageControl_ServerIcon)
        return;
    // Comes after the return above, so a server status or icon, of which a page holds only one,
    // does not become the type offered for the next new element.
    prefs->SetPrefInteger(CCString(kPrefDefaultControlType), type, true);
    const SLookKeys& keys = LookKeysForType(type);
    const auto color = [prefs](const char* key, const CCColor& c) {
        prefs->SetPrefColor(CCString(key), c.red, c.green, c.blue, true);
    };
    prefs->SetPrefInteger(CCString(keys.captionPlacement), elem.GetCaptionPlacement(), true);
    prefs->SetPrefInteger(CCString(keys.captionFont), elem.GetCaptionFontType(), true);
    color(keys.captionColor, elem.GetCaptionFontColor());
    prefs->SetPrefInteger(CCString(keys.captionPointSize), elem.GetCaptionPointSize(), true);
    prefs->SetPrefBool(CCString(keys.showStateImage), elem.GetShowStateImage(), true);
    prefs->SetPrefBool(CCString(keys.showStateText), elem.GetShowStateText(), true);
    // Null for a refreshing image, whose file name is therefore not stored; the address below is
    // the reverse and is stored for that type alone.
    if (keys.image)
        prefs->SetPrefString(CCString(keys.image), elem.GetImageFileName(), true);
    // As stored ("forcebasic:" kept), but never a camera's user and password:
    // the preferences file is no place for them, nor is every new element.
    if (keys.url)
        prefs->SetPrefString(
            CCString(keys.url), PageImageAddressWithoutCredentials(elem.GetImageFileURL(false)), true);
    prefs->SetPrefInteger(CCString(keys.stateTextAlignment), elem.GetStateTextAlignment(), true);
    prefs->SetPrefInteger(CCString(keys.stateTextFont), elem.GetStateTextFontType(), true);
    color(keys.stateTextColor, elem.GetStateTextFontColor());
    prefs->SetPrefInteger(CCString(keys.stateTextPointSize), elem.GetStateTextPointSize(), true);
}
