#pragma once

// The holder of the browser's models: one list model per element type, the
// outline over them, the plugin and interface lists, and the few values that
// windows bind to. Exactly one exists while the application runs; code that
// is not a window reaches it through gTheApp.

#include "client/AppShell.h"
#include "client/ProgressTracker.h"
#include "foundation/CCString.h"
#include "foundation/Observable.h"

#include <QColor>
#include <QVariantList>

#include <memory>
#include <optional>

class ActionGroupList;
class CActionGroup;
class CControlPageListSink;
class CDeviceViewSink;
class CEventSchedule;
class CEventWrapper;
class COutlineLeafLists;
class CPluginModels;
class CVariableElem;
class ControlPageList;
class DeviceList;
class InterfaceList;
class OutlineModel;
class PluginList;
class QAbstractItemModel;
class TimeDateActionsList;
class TriggerActionList;
class VarList;
template <typename T> class IListModelSink;

// The shared sort by name: key "name", ascending, without regard to case.
struct SSortDescriptor
{
    CCString key;
    bool ascending = true;
    bool caseInsensitive = true;
};

class MyNSApplication : public CObservable, private IProgressView
{
public:
    // Keys told when the bound values change.
    static constexpr const char* kDatabaseName = "databaseName";
    static constexpr const char* kDatabasePath = "databasePath";
    static constexpr const char* kInterfaceName = "interfaceName";
    static constexpr const char* kCurrentTimeStr = "currentTimeStr";
    static constexpr const char* kNextTriggerTimeStr = "nextTriggerTimeStr";
    static constexpr const char* kNextSunsetTimeStr = "nextSunsetTimeStr";
    static constexpr const char* kNextSunriseTimeStr = "nextSunriseTimeStr";
    static constexpr const char* kProgressAnimCount = "progressAnimCount";
    static constexpr const char* kProgressText = "progressText";

    // Makes the models and registers each as the sink its list client
    // feeds, and itself as the progress tracker's view. The plugin models
    // are the application's; not owned.
    explicit MyNSApplication(CPluginModels& pluginModels);
    ~MyNSApplication() override;

    DeviceList& devices() { return *mDevices; }
    TriggerActionList& triggerActions() { return *mTriggerActions; }
    TimeDateActionsList& timeDateActions() { return *mTimeDateActions; }
    ActionGroupList& actionGroups() { return *mActionGroups; }
    ControlPageList& controlPages() { return *mControlPages; }
    VarList& variables() { return *mVariables; }
    OutlineModel& dataTree() { return *mDataTree; }
    // The list model of an element type 0 to 5, or null for any other.
    QAbstractItemModel* listModelForType(int elemType);
    PluginList& pluginList();
    InterfaceList& interfaceList();

    const CCString& databaseName() const { return mDatabaseName; }
    void setDatabaseName(const CCString& name);
    const CCString& databasePath() const { return mDatabasePath; }
    void setDatabasePath(const CCString& path);
    const CStyledText& interfaceName() const { return mInterfaceName; }
    void setInterfaceName(const CStyledText& text);
    const CCString& currentTimeStr() const { return mCurrentTimeStr; }
    void setCurrentTimeStr(const CCString& text);
    const CCString& nextTriggerTimeStr() const { return mNextTriggerTimeStr; }
    void setNextTriggerTimeStr(const CCString& text);
    const CCString& nextSunsetTimeStr() const { return mNextSunsetTimeStr; }
    void setNextSunsetTimeStr(const CCString& text);
    const CCString& nextSunriseTimeStr() const { return mNextSunriseTimeStr; }
    void setNextSunriseTimeStr(const CCString& text);
    double progressAnimCount() const { return mProgressAnimCount; }
    void setProgressAnimCount(double phase);
    const CStyledText& progressText() const { return mProgressText; }
    void setProgressText(const CStyledText& text);

    // A new one-element list each call, holding the one shared descriptor.
    std::vector<SSortDescriptor> byNameSortDesc() const { return { mByNameSortDesc }; }

    // The server's X10 device types, asked for once per database; nullopt
    // while not synchronised. A failed request throws its CCError and
    // caches nothing.
    std::optional<QVariantList> x10TypeList();
    void clearAppCaches();

    static int docMajorVersion() { return 7; }
    static int docMinorVersion() { return 0; }
    // The help page's address: "DocsURL", then the versions, the client and
    // the page name, in that order.
    static CCString urlForPage(const CCString& page);
    void openUrlForPage(const CCString& page);

    static QColor activeWindowColor() { return QColor(221, 220, 229); }
    static QColor backgroundWindowColor() { return QColor(241, 241, 245); }
    static QColor aboutWindowTitleBarColor() { return QColor(112, 79, 190); }

private:
    template <typename T> void _Set(T& field, const T& value, const char* key);
    // Every tick of the progress tracker; the traffic strip observes the key.
    void SetProgressAnimCount(double count) override { setProgressAnimCount(count); }

    CPluginModels& mPluginModels;
    std::unique_ptr<DeviceList> mDevices;
    std::unique_ptr<CDeviceViewSink> mDeviceSink;
    std::unique_ptr<TriggerActionList> mTriggerActions;
    std::unique_ptr<IListModelSink<CEventWrapper>> mTriggerSink;
    std::unique_ptr<TimeDateActionsList> mTimeDateActions;
    std::unique_ptr<IListModelSink<CEventSchedule>> mScheduleSink;
    std::unique_ptr<ActionGroupList> mActionGroups;
    std::unique_ptr<IListModelSink<CActionGroup>> mActionGroupSink;
    std::unique_ptr<ControlPageList> mControlPages;
    std::unique_ptr<CControlPageListSink> mControlPageSink;
    std::unique_ptr<VarList> mVariables;
    std::unique_ptr<IListModelSink<CVariableElem>> mVariableSink;
    SSortDescriptor mByNameSortDesc;
    std::unique_ptr<COutlineLeafLists> mOutlineLeaves;
    std::unique_ptr<OutlineModel> mDataTree;

    CCString mDatabaseName;
    CCString mDatabasePath;
    CStyledText mInterfaceName;
    CCString mCurrentTimeStr;
    CCString mNextTriggerTimeStr;
    CCString mNextSunsetTimeStr;
    CCString mNextSunriseTimeStr;
    std::optional<QVariantList> mX10TypeList;
    double mProgressAnimCount = 0;
    CStyledText mProgressText;
};

// Set while the application object exists.
extern MyNSApplication* gTheApp;
