/*
 * Turns XML status records into plugin and interface objects and back, and answers what a plugin
 * provides. A constructor checks that its container holds a dictionary and hands it to SED, which
 * fills an object only once; GetXmlDict writes the same keys out again. Details that come from the
 * plugin's host side are held back until the record marks them valid, while the four Provides
 * queries fall back on the PluginInfo preference until then. CPluginStatusPrefs keeps the
 * preferences it has read, so a caller asking about many plugins can pass one object along and
 * read them once.
 */
#include "client/PluginStatus.h"

#include "client/AppCore.h"
#include "client/PrefClient.h"
#include "foundation/CCError.h"

#include <algorithm>
#include <iterator>

namespace {

// The result refers into the caller's record, so it must not outlive it; both constructors use it
// up at once.
const CXmlDict& _RecordDict(const CXmlContainer& record)
{
    if (!record.IsDict())
        ThrowError(kLowLevelBadParameterError, CCString("status record is no dictionary"));
    return record.GetDict();
}

// Gives each flag written by the two GetXmlDict methods the same true/false spelling.
void _SetBool(CXmlDict& dict, const char* key, bool value)
{
    dict[key].SetBool(value, kXmlBoolTrueFalse);
}

CXmlDict _ReadPluginInfo()
{
    const CXmlContainer info = CAppCore::GetPrefClient()->GetPref(CCString("PluginInfo"));
    // An unset preference holds no capabilities.
    if (!info.IsDict())
        return CXmlDict(CCString("PluginInfo"));
    return info.GetDict();
}

} // namespace

// ---- CPlugin ------------------------------------------------------------------------------

CPlugin::CPlugin(const CXmlContainer& pluginDict)
{
    SED(_RecordDict(pluginDict));
}

CPlugin::~CPlugin() = default;

// A non-empty plugin id marks the object as filled, and a second call then throws before anything
// is read.
void CPlugin::SED(const CXmlDict& dict)
{
    if (!mPluginId.IsEmpty())
        ThrowError(kSingletonError, CCString("CPlg::SED() can only be called once"));

    // Read into a fresh record so that a rejected dictionary leaves this one as it was.
    CPlugin read(*this);
    read.mPluginId = dict.GetValue(CCString("PluginId"));
    read.mPluginName = dict.GetValue(CCString("PluginName"));
    read.mPluginShortName = dict.GetValue(CCString("PluginShortName"));
    read.mPluginVers = dict.GetValue(CCString("PluginVers"));
    read.mPluginServerApiVers = dict.GetValue(CCString("PluginServerApiVers"));
    read.mPluginDescHtml = dict.GetValue(CCString("PluginDescHtml"));
    read.mPluginSupportUrl = dict.GetValue(CCString("PluginSupportUrl"));
    // The four file lists are required: GetVector refuses a missing key.
    read.mAttachmentsFileList = dict.Get("AttachmentsFileList").GetVector();
    read.mBackgroundItemsFileList = dict.Get("BackgroundItemsFileList").GetVector();
    read.mLaunchItemsFileList = dict.Get("LaunchItemsFileList").GetVector();
    read.mMenuItemsFileList = dict.Get("MenuItemsFileList").GetVector();
    read.mAvailable = dict.GetBool(CCString("Available"));
    read.mEnabled = dict.GetBool(CCString("Enabled"));
    read.mRunning = dict.GetBool(CCString("IsRunning"));
    read.mIsLocal = dict.GetBool(CCString("IsLocal"));
    read.mDebuggingAllowed = dict.GetBool(CCString("IsDebuggingAllowed"));
    read.mProcessId = dict.Get("ProcessId").GetLong();
    // The times, the menu items and the three host side dictionaries may be missing. The member
    // then keeps the value copied from this object, which matches GetXmlDict leaving out zero
    // times and empty containers.
    if (dict.HasKey("LastCrashTime"))
        read.mLastCrashTime = dict.Get("LastCrashTime").GetLong();
    if (dict.HasKey("AutoRestartDelay"))
        read.mAutoRestartDelay = dict.Get("AutoRestartDelay").GetLong();
    read.mHostSidePropsValid = dict.GetBool(CCString("HostSidePropsValid"));
    read.mPluginFlavor = dict.Get("PluginFlavor").GetUShort();
    read.mConfigExists = dict.GetBool(CCString("PluginConfigExists"));
    read.mFirstLaunch = dict.GetBool(CCString("PluginFirstLaunch"));
    read.mInterfaceConnected = dict.GetBool(CCString("IsInterfaceConnected"));
    read.mProvidesDeviceFactory = dict.GetBool(CCString("ProvidesDeviceFactory"));
    read.mProvidesDevices = dict.GetBool(CCString("ProvidesDevices"));
    read.mProvidesEvents = dict.GetBool(CCString("ProvidesEvents"));
    read.mProvidesActions = dict.GetBool(CCString("ProvidesActions"));
    if (dict.HasKey("MenuItemsList"))
        read.mMenuItemsList = dict.Get("MenuItemsList").GetVector();
    if (dict.HasKey("DevicesDict"))
        read.mDevicesDict = dict.Get("DevicesDict").GetDict();
    if (dict.HasKey("EventsDict"))
        read.mEventsDict = dict.Get("EventsDict").GetDict();
    if (dict.HasKey("ActionsDict"))
        read.mActionsDict = dict.Get("ActionsDict").GetDict();
    // The interface flag is not in the dictionary but follows from the id, so it is worked out
    // after the id is read and before the finished copy replaces this object.
    read._CalcFlagsFromId();
    *this = read;
}

// A plugin counts as an interface only when its id equals one of these five. The search stops at
// the first match: the Zigbee id is found on the second comparison. An id added to the list also
// changes the flag of records read later.
void CPlugin::_CalcFlagsFromId()
{
    static const char* const kIds[] = { kPluginIdZwave, kPluginIdZigbee, kPluginIdUpb,
        kPluginIdInsteonCommands, kPluginIdDeviceCollection };
    mIsInterface = std::any_of(
        std::begin(kIds), std::end(kIds), [&](const char* one) { return mPluginId == CCString(one); });
}

// Covers the five lists and three dictionaries that SED fills. A new container member has to be
// added here as well, or it would be passed over.
void CPlugin::Unshare()
{
    for (CXmlVector* list : { &mAttachmentsFileList, &mBackgroundItemsFileList, &mLaunchItemsFileList,
             &mMenuItemsFileList, &mMenuItemsList })
        list->_DetachChildren(false);
    for (CXmlDict* dict : { &mDevicesDict, &mEventsDict, &mActionsDict })
        dict->_DetachChildren(false);
}

// Keys must stay the same as those SED reads, or a record written here would not come back whole.
// The interface flag is not written, since SED derives it again from the id.
CXmlDict CPlugin::GetXmlDict() const
{
    CXmlDict dict(CCString("Plugin"));
    dict["PluginId"].SetString(mPluginId);
    dict["PluginName"].SetString(mPluginName);
    dict["PluginShortName"].SetString(mPluginShortName);
    dict["PluginVers"].SetString(mPluginVers);
    dict["PluginServerApiVers"].SetString(mPluginServerApiVers);
    dict["PluginDescHtml"].SetString(mPluginDescHtml);
    dict["PluginSupportUrl"].SetString(mPluginSupportUrl);
    // The four file lists are added even when empty, because SED refuses a record without them. No
    // key is passed, so each list has to carry its own name.
    dict.Add(mAttachmentsFileList);
    dict.Add(mBackgroundItemsFileList);
    dict.Add(mLaunchItemsFileList);
    dict.Add(mMenuItemsFileList);
    _SetBool(dict, "Available", mAvailable);
    _SetBool(dict, "Enabled", mEnabled);
    _SetBool(dict, "IsRunning", mRunning);
    _SetBool(dict, "IsLocal", mIsLocal);
    _SetBool(dict, "IsDebuggingAllowed", mDebuggingAllowed);
    dict["ProcessId"].SetLong(mProcessId);
    // Zero stands for no value here and for the restart delay below: a crash time of 0 gives no
    // key at all, and SED then leaves the member alone.
    if (mLastCrashTime != 0)
        dict["LastCrashTime"].SetLong(mLastCrashTime);
    if (mAutoRestartDelay != 0)
        dict["AutoRestartDelay"].SetLong(mAutoRestartDelay);
    _SetBool(dict, "HostSidePropsValid", mHostSidePropsValid);
    dict["PluginFlavor"].SetUShort(mPluginFlavor);
    _SetBool(dict, "PluginConfigExists", mConfigExists);
    _SetBool(dict, "PluginFirstLaunch", mFirstLaunch);
    _SetBool(dict, "IsInterfaceConnected", mInterfaceConnected);
    _SetBool(dict, "ProvidesDeviceFactory", mProvidesDeviceFactory);
    _SetBool(dict, "ProvidesDevices", mProvidesDevices);
    _SetBool(dict, "ProvidesEvents", mProvidesEvents);
    _SetBool(dict, "ProvidesActions", mProvidesActions);
    if (!mMenuItemsList.IsEmpty())
        dict.Add(mMenuItemsList);
    for (const CXmlDict* one : { &mDevicesDict, &mEventsDict, &mActionsDict })
        if (!one->IsEmpty())
            dict.Add(*one);
    return dict;
}

// Called first by the six getters for host side details, so that a default value is not mistaken
// for a real answer. GetXmlDict reads the members directly and so works before they are valid.
void CPlugin::_CheckHostSide() const
{
    if (!mHostSidePropsValid)
        ThrowError(kInternalError, CCString("plugin host side property not yet valid"));
}

bool CPlugin::PluginConfigExists() const
{
    _CheckHostSide();
    return mConfigExists;
}

bool CPlugin::IsPluginFirstLaunch() const
{
    _CheckHostSide();
    return mFirstLaunch;
}

// This getter and the three after it return references to members, which last only as long as the
// plugin object.
const CXmlVector& CPlugin::GetMenuItemsList() const
{
    _CheckHostSide();
    return mMenuItemsList;
}

const CXmlDict& CPlugin::GetDevicesDict() const
{
    _CheckHostSide();
    return mDevicesDict;
}

const CXmlDict& CPlugin::GetEventsDict() const
{
    _CheckHostSide();
    return mEventsDict;
}

const CXmlDict& CPlugin::GetActionsDict() const
{
    _CheckHostSide();
    return mActionsDict;
}

// Without a prefs object the preference is read afresh on each call. An empty id, or an entry that
// is not a dictionary, gives an empty dictionary instead of an error.
CXmlDict CPlugin::_GetPluginInfoPrefs(CPluginStatusPrefs* prefs) const
{
    if (mPluginId.IsEmpty())
        return CXmlDict(CCString("id.unknown"));
    CXmlDict info = prefs != nullptr ? prefs->PluginInfo() : _ReadPluginInfo();
    // The entry may refer into the local info, so the dictionary found is returned by value.
    const CXmlContainer& entry = info.Get(mPluginId);
    if (!entry.IsDict())
        return CXmlDict(mPluginId);
    return entry.GetDict();
}

// The record's own flag counts only once the host side is valid. With mHostSidePropsValid false
// and mProvidesDevices true, the flag is ignored and the plugin's PluginInfo entry decides.
bool CPlugin::_Capability(const char* key, bool value, CPluginStatusPrefs* prefs) const
{
    if (mHostSidePropsValid)
        return value;
    return _GetPluginInfoPrefs(prefs).GetBool(CCString(key));
}

bool CPlugin::ProvidesDeviceFactory(CPluginStatusPrefs* prefs) const
{
    return _Capability("ProvidesDeviceFactory", mProvidesDeviceFactory, prefs);
}

bool CPlugin::ProvidesDevices(CPluginStatusPrefs* prefs) const
{
    return _Capability("ProvidesDevices", mProvidesDevices, prefs);
}

bool CPlugin::ProvidesEvents(CPluginStatusPrefs* prefs) const
{
    return _Capability("ProvidesEvents", mProvidesEvents, prefs);
}

bool CPlugin::ProvidesActions(CPluginStatusPrefs* prefs) const
{
    return _Capability("ProvidesActions", mProvidesActions, prefs);
}

// ---- CInterfaceStatus ----------------------------------------------------------------------

CInterfaceStatus::CInterfaceStatus(const CXmlContainer& statusDict)
{
    SED(_RecordDict(statusDict));
}

CInterfaceStatus::~CInterfaceStatus() = default;

// An interface type of -2 means not filled yet; any other value makes the call throw.
void CInterfaceStatus::SED(const CXmlDict& dict)
{
    if (mInterfaceType != -2)
        ThrowError(kSingletonError, CCString("CIS::SED() can only be called once"));
    mInterfaceType = dict.Get("InterfaceType").GetShort();
    mSubType = dict.Get("SubType").GetShort();
    mDisplayName = dict.GetValue(CCString("DisplayName"));
    mModelName = dict.GetValue(CCString("ModelName"));
    mSerialPort = dict.GetValue(CCString("SerialPort"));
    mAvailable = dict.GetBool(CCString("Available"));
    mEnabled = dict.GetBool(CCString("Enabled"));
    mConnStatus = dict.GetBool(CCString("ConnStatus"));
}

CXmlDict CInterfaceStatus::GetXmlDict() const
{
    CXmlDict dict(CCString("InterfaceStatus"));
    // The cast loses nothing for a filled object, as SED took the type from a short.
    dict["InterfaceType"].SetShort(static_cast<std::int16_t>(mInterfaceType));
    dict["SubType"].SetShort(mSubType);
    dict["DisplayName"].SetString(mDisplayName);
    dict["ModelName"].SetString(mModelName);
    dict["SerialPort"].SetString(mSerialPort);
    _SetBool(dict, "Available", mAvailable);
    _SetBool(dict, "Enabled", mEnabled);
    _SetBool(dict, "ConnStatus", mConnStatus);
    return dict;
}

// ---- CPluginStatusPrefs ---------------------------------------------------------------------

const CXmlDict& CPluginStatusPrefs::PluginInfo()
{
    // A failed read is remembered too: later calls throw the same exception again without asking
    // the preferences a second time.
    if (mPluginInfoFailure)
        std::rethrow_exception(mPluginInfoFailure);
    if (!mPluginInfo) {
        try {
            mPluginInfo = _ReadPluginInfo();
        } catch (...) {
            mPluginInfoFailure = std::current_exception();
            throw;
        }
    }
    return *mPluginInfo;
}

// The test is whether an answer is held, not whether it is true, so a stored false is not read
// again. Unlike PluginInfo, a failure does not reach the caller: it is logged once and kept as
// false.
bool CPluginStatusPrefs::EnableDebuggingUI()
{
    if (!mEnableDebuggingUI) {
        try {
            mEnableDebuggingUI = CAppCore::GetPrefClient()->GetPrefBool(CCString("EnableDebuggingUI"));
        } catch (...) {
            LogCurrentException(CCString("_readEnableDebuggingUI"));
            mEnableDebuggingUI = false;
        }
    }
    return *mEnableDebuggingUI;
}
