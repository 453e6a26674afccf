/*
 * Builds the browser's models, connects them to the client side and keeps the values that windows
 * bind to. Data comes in through sinks: the client calls the sink registered for a type, and the
 * sink feeds its list model. The outline takes its leaves from those same lists through one
 * adapter, so both show the same element objects. Sinks, adapter and outline refer to objects made
 * before them, so construction runs from the lists to the outline and destruction runs backwards.
 * The setters store a value and then notify observers under its key.
 */
#include "ui/browser/MyNSApplication.h"

#include "client/AppCore.h"
#include "foundation/Log.h"
#include "platform/Desktop.h"
#include "plugins/PluginModels.h"
#include "ui/browser/ActionGroupModel.h"
#include "ui/browser/ControlPageModel.h"
#include "ui/browser/DeviceList.h"
#include "ui/browser/OutlineLeafLists.h"
#include "ui/browser/OutlineModel.h"
#include "ui/browser/TimeDateAction.h"
#include "ui/browser/TriggerAction.h"
#include "ui/browser/VarElem.h"
#include "ui/kit/ValueConversion.h"

#include <string>
#include <utility>

MyNSApplication* gTheApp = nullptr;

// A list exists before the sink that refers to it, and a sink is registered once it is complete,
// so the client has no chance to call into something half built.
MyNSApplication::MyNSApplication(CPluginModels& pluginModels)
    : mPluginModels(pluginModels)
    , mByNameSortDesc { CCString("name"), true, true }
{
    // Before any model, as the models may look for the application.
    gTheApp = this;
    mDevices = std::make_unique<DeviceList>();
    mDeviceSink = std::make_unique<CDeviceViewSink>(*mDevices);
    SetListModelSink<CDeviceWrapper>(mDeviceSink.get());
    mTriggerActions = std::make_unique<TriggerActionList>();
    mTriggerSink = std::make_unique<CTriggerViewSink>(*mTriggerActions);
    SetListModelSink<CEventWrapper>(mTriggerSink.get());
    mTimeDateActions = std::make_unique<TimeDateActionsList>();
    mScheduleSink = std::make_unique<CScheduleViewSink>(*mTimeDateActions);
    SetListModelSink<CEventSchedule>(mScheduleSink.get());
    mActionGroups = std::make_unique<ActionGroupList>();
    mActionGroupSink = std::make_unique<CActionGroupViewSink>(*mActionGroups);
    SetListModelSink<CActionGroup>(mActionGroupSink.get());
    mControlPages = std::make_unique<ControlPageList>();
    mControlPageSink = std::make_unique<CControlPageListSink>(*mControlPages);
    SetControlPageViewSink(mControlPageSink.get());
    mVariables = std::make_unique<VarList>();
    mVariableSink = std::make_unique<CVariableViewSink>(*mVariables);
    SetListModelSink<CVariableElem>(mVariableSink.get());
    // The adapter keeps references to the six lists, so it has to come after all of them.
    mOutlineLeaves = std::make_unique<COutlineLeafLists>(
        *mActionGroups, *mDevices, *mTimeDateActions, *mTriggerActions, *mVariables, *mControlPages);
    mDataTree = std::make_unique<OutlineModel>(mOutlineLeaves.get());
    SetDataTreeSink(mDataTree.get());
    // Registered last, so that a progress tick finds a finished object.
    SetProgressView(this);
}

// Unregisters first, then destroys the sinks, then the lists the sinks point to. Another order
// would leave the client or a sink holding a dead pointer.
MyNSApplication::~MyNSApplication()
{
    // Another view may have been registered since; that one stays in place.
    if (GetProgressView() == this)
        SetProgressView(nullptr);
    SetDataTreeSink(nullptr);
    // The outline goes before the adapter, to which it holds a plain pointer.
    mDataTree.reset();
    mOutlineLeaves.reset();
    SetListModelSink<CVariableElem>(nullptr);
    SetControlPageViewSink(nullptr);
    SetListModelSink<CActionGroup>(nullptr);
    SetListModelSink<CEventSchedule>(nullptr);
    SetListModelSink<CEventWrapper>(nullptr);
    SetListModelSink<CDeviceWrapper>(nullptr);
    mVariableSink.reset();
    mControlPageSink.reset();
    mActionGroupSink.reset();
    mScheduleSink.reset();
    mTriggerSink.reset();
    mDeviceSink.reset();
    mVariables.reset();
    mControlPages.reset();
    mActionGroups.reset();
    mTimeDateActions.reset();
    mTriggerActions.reset();
    mDevices.reset();
    if (gTheApp == this)
        gTheApp = nullptr;
}

// The type numbers are the ones COutlineLeafLists and the outline's base folder table use, so a
// change here has to be made there too. The caller gets a plain pointer and ownership stays here.
QAbstractItemModel* MyNSApplication::listModelForType(int elemType)
{
    switch (elemType) {
    case 0:
        return mActionGroups.get();
    case 1:
        return mDevices.get();
    case 2:
        return mTimeDateActions.get();
    case 3:
        return mTriggerActions.get();
    case 4:
        return mVariables.get();
    case 5:
        return mControlPages.get();
    default:
        return nullptr;
    }
}

PluginList& MyNSApplication::pluginList()
{
    return mPluginModels.GetPluginList();
}

InterfaceList& MyNSApplication::interfaceList()
{
    return mPluginModels.GetInterfaceList();
}

// An equal value is dropped without a word, so setting the same database name twice notifies once.
template <typename T> void MyNSApplication::_Set(T& field, const T& value, const char* key)
{
    if (field == value)
        return;
    // Stored before the notification, so that an observer reading the value back gets the new one.
    field = value;
    NotifyChanged(std::string(key));
}

void MyNSApplication::setDatabaseName(const CCString& name)
{
    _Set(mDatabaseName, name, kDatabaseName);
}

void MyNSApplication::setDatabasePath(const CCString& path)
{
    _Set(mDatabasePath, path, kDatabasePath);
}

void MyNSApplication::setInterfaceName(const CStyledText& text)
{
    _Set(mInterfaceName, text, kInterfaceName);
}

void MyNSApplication::setCurrentTimeStr(const CCString& text)
{
    _Set(mCurrentTimeStr, text, kCurrentTimeStr);
}

void MyNSApplication::setNextTriggerTimeStr(const CCString& text)
{
    _Set(mNextTriggerTimeStr, text, kNextTriggerTimeStr);
}

void MyNSApplication::setNextSunsetTimeStr(const CCString& text)
{
    _Set(mNextSunsetTimeStr, text, kNextSunsetTimeStr);
}

void MyNSApplication::setNextSunriseTimeStr(const CCString& text)
{
    _Set(mNextSunriseTimeStr, text, kNextSunriseTimeStr);
}

void MyNSApplication::setProgressAnimCount(double phase)
{
    // A plain store, but the strip redraws on every tick.
    mProgressAnimCount = phase;
    NotifyChanged(std::string(kProgressAnimCount));
}

void MyNSApplication::setProgressText(const CStyledText& text)
{
    _Set(mProgressText, text, kProgressText);
}

std::optional<QVariantList> MyNSApplication::x10TypeList()
{
    // Checked ahead of the cache, so a list fetched earlier is not handed out while disconnected
    // either.
    if (!CAppCore::IsAppEnabled() || !CAppCore::IsConnected())
        return std::nullopt;
    if (!mX10TypeList) {
        const CXmlContainer reply = CAppCore::SendRequest("GetX10DeviceTypeList", CXmlContainer(), 20);
        // Reached only when the request has not thrown. An empty list is cached as well, because
        // the optional tells "not asked yet" from "none".
        mX10TypeList = CreateNSArrayFromXmlVector(reply.GetVector(), false);
    }
    return mX10TypeList;
}

// The next x10TypeList call asks the server again.
void MyNSApplication::clearAppCaches()
{
    mX10TypeList.reset();
}

// The query is started here, so "DocsURL" must be an address without one. Page "x" gives the base
// address followed by "?majorVersion=7&minorVersion=0&client=mac&document=x".
CCString MyNSApplication::urlForPage(const CCString& page)
{
    CCString url = CAppCore::GetString("DocsURL");
    url += "?majorVersion=";
    url += CCString(docMajorVersion());
    url += "&minorVersion=";
    url += CCString(docMinorVersion());
    url += "&client=mac&document=";
    url += page;
    return url;
}

void MyNSApplication::openUrlForPage(const CCString& page)
{
    // OpenURL ignores what is no http or https address.
    ::OpenURL(urlForPage(page));
}
