#pragma once

// Shared pieces of the element-list tests: elements of the five lists in
// their wire form, and views that write every call they receive into one
// log, so a test sees the order in which the list model, the outline and the
// main window hear of a change.

#include "client/ElemTypes.h"
#include "database/ElementListClients.h"
#include "database/ViewSinks.h"
#include "tests/database/support/ListTestSupport.h"

#include "foundation/Xml.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace elemlisttest {

// ---- elements ------------------------------------------------------------------------------

inline CActionGroup Group(std::uint64_t id, const char* name)
{
    CActionGroup group(name);
    group.SetID(id);
    return group;
}

inline CDeviceWrapper Device(std::uint64_t id, const char* name, std::int32_t classCode = kDeviceClass_Relay)
{
    CDeviceWrapper device(classCode, kDeviceProtocol_Insteon, name);
    device.GetElem()->SetID(id);
    return device;
}

// Type 0 and 1 are the user's schedules; higher types are the server's own.
inline CEventSchedule Schedule(std::uint64_t id, const char* name, int type = 0)
{
    CEventSchedule schedule(name);
    schedule.SetID(id);
    schedule.SetType(type);
    return schedule;
}

inline CEventWrapper Trigger(std::uint64_t id, const char* name)
{
    CEventWrapper trigger(kEventClass_Trigger, name);
    trigger.GetElem()->SetID(id);
    return trigger;
}

inline CVariableElem Variable(std::uint64_t id, const char* name, const char* value = "")
{
    CVariableElem variable(name, value, false);
    variable.SetID(id);
    return variable;
}

// The element's dictionary as the server sends it, under the key.
template <typename T> CXmlDict Wire(const T& elem, const CCString& key)
{
    CXmlDict dict = elem.WriteElemDict(kElemDictForm_Server);
    dict.SetName(key);
    return dict;
}

// A broadcast's "Data": "SelectElem" when asked (-1: none) and the element.
template <typename T> CXmlContainer Payload(const T& elem, const CCString& key, int select = -1)
{
    CXmlDict data("Data");
    if (select >= 0)
        data["SelectElem"].SetBool(select != 0);
    data.Add(Wire(elem, key));
    return CXmlContainer(data);
}

template <typename T> CXmlVector WireVector(const std::vector<T>& elems, const CCString& key)
{
    CXmlVector vector("Data");
    for (const T& elem : elems)
        vector.Append(Wire(elem, key));
    return vector;
}

// The cached elements in list order, "ID name; " each.
template <typename T> std::string Contents(const TCList_cachedClient<T>& list)
{
    std::string out;
    TCListEnumConst<T> walk(list);
    while (const T* elem = walk.Next())
        out += std::to_string(elem->GID()) + " " + elem->GetName().GetStdString() + "; ";
    return out;
}

// The cached elements as the server form of their XML, in list order.
template <typename T> std::string WireText(const TCList_cachedClient<T>& list)
{
    std::string out;
    TCListEnumConst<T> walk(list);
    while (const T* elem = walk.Next())
        out += listtest::Text(Wire(*elem, list.GetTag()));
    return out;
}

// ---- views -------------------------------------------------------------------------------

using TViewLog = std::vector<std::string>;

// One list model. It shows every element the `shows` test accepts (all by
// default); `probe` runs first on every call with the element's ID, so a
// test can look at the cache the moment the model hears of a change.
template <typename T> class TRecordingListModel : public IListModelSink<T>
{
public:
    TRecordingListModel(const char* word, TViewLog& log)
        : mWord(word)
        , mLog(log)
    {
    }

    bool HandleServerAdd(const T& elem) override
    {
        _Probe(elem.GID());
        mLog.push_back(mWord + " add " + _Describe(elem));
        return !shows || shows(elem);
    }
    void HandleServerRemove(std::uint64_t elemID) override
    {
        _Probe(elemID);
        mLog.push_back(mWord + " remove " + std::to_string(elemID));
    }
    bool HandleServerReplace(std::uint64_t elemID, const T& elem) override
    {
        _Probe(elemID);
        mLog.push_back(mWord + " replace " + std::to_string(elemID) + " by " + _Describe(elem));
        return !shows || shows(elem);
    }
    void ReloadListData() override { mLog.push_back(mWord + " reload"); }

    std::function<bool(const T&)> shows;
    std::function<void(std::uint64_t)> probe;

private:
    static std::string _Describe(const T& elem)
    {
        return std::to_string(elem.GID()) + " " + elem.GetName().GetStdString();
    }
    void _Probe(std::uint64_t id)
    {
        if (probe)
            probe(id);
    }

    std::string mWord;
    TViewLog& mLog;
};

// The outline: folder calls as the folder tests record them, leaf calls in
// the shared log.
class CRecordingOutline : public listtest::CRecordingDataTree
{
public:
    explicit CRecordingOutline(TViewLog& log)
        : mLog(log)
    {
    }

    void HandleServerAddLeaf(std::int32_t elemType, std::uint64_t elemID) override
    {
        mLog.push_back("outline add leaf " + _Leaf(elemType, elemID));
    }
    void HandleServerRemoveLeaf(std::uint64_t elemID, std::int32_t elemType) override
    {
        mLog.push_back("outline remove leaf " + _Leaf(elemType, elemID));
    }
    void HandleServerSelectLeaf(std::int32_t elemType, std::uint64_t elemID) override
    {
        mLog.push_back("outline select " + _Leaf(elemType, elemID));
    }
    void HandleServerEditLeaf(std::int32_t elemType, std::uint64_t elemID) override
    {
        mLog.push_back("outline edit " + _Leaf(elemType, elemID));
    }
    void ReloadLeaves(std::int32_t elemType) override
    {
        mLog.push_back("outline reload type " + std::to_string(elemType));
    }
    void WillChangeElemArray() override { mLog.push_back("will change elemArray"); }
    void DidChangeElemArray() override { mLog.push_back("did change elemArray"); }

private:
    static std::string _Leaf(std::int32_t elemType, std::uint64_t elemID)
    {
        return "type " + std::to_string(elemType) + " " + std::to_string(elemID);
    }

    TViewLog& mLog;
};

class CRecordingMainWindow : public IMainWindowSink
{
public:
    explicit CRecordingMainWindow(TViewLog& log)
        : mLog(log)
    {
    }
    void UpdateBindingsFor(std::int32_t elemType) override
    {
        mLog.push_back("main window update " + std::to_string(elemType));
    }

private:
    TViewLog& mLog;
};

// Every view registered for the life of the object. The schedule model, as
// the real one, does not show the server's internal schedules.
class CRecordingViews
{
public:
    CRecordingViews()
    {
        schedules.shows = [](const CEventSchedule& schedule) { return !schedule.IsInternalType(); };
    }

    TViewLog log;
    TRecordingListModel<CActionGroup> groups { "groups", log };
    TRecordingListModel<CDeviceWrapper> devices { "devices", log };
    TRecordingListModel<CEventSchedule> schedules { "schedules", log };
    TRecordingListModel<CEventWrapper> triggers { "triggers", log };
    TRecordingListModel<CVariableElem> variables { "variables", log };
    CRecordingOutline outline { log };
    CRecordingMainWindow mainWindow { log };

private:
    StListModelSinkOverride<CActionGroup> mGroupsSink { &groups };
    StListModelSinkOverride<CDeviceWrapper> mDevicesSink { &devices };
    StListModelSinkOverride<CEventSchedule> mSchedulesSink { &schedules };
    StListModelSinkOverride<CEventWrapper> mTriggersSink { &triggers };
    StListModelSinkOverride<CVariableElem> mVariablesSink { &variables };
    StDataTreeSinkOverride mOutlineSink { &outline };

public:
    // Unregistered by tests that run without a main window.
    std::optional<StMainWindowSinkOverride> mainWindowSink { std::in_place, &mainWindow };
};

} // namespace elemlisttest
