/*
 * Holds the registered sinks: one for the outline, one for the main window and one for each list
 * model class. The pointers are borrowed: nothing here deletes a sink, so it must be unregistered
 * before it is destroyed. Each slot starts as null, and the getters return it as it stands, so
 * callers test for null.
 */
#include "database/ViewSinks.h"

#include <utility>

namespace {
IDataTreeSink* gDataTreeSink = nullptr;
IMainWindowSink* gMainWindowSink = nullptr;

// Each T gets a slot of its own; returning a reference to the pointer lets the setter write to it.
template <typename T> IListModelSink<T>*& ListModelSlot()
{
    static IListModelSink<T>* slot = nullptr;
    return slot;
}
} // namespace

IDataTreeSink::~IDataTreeSink() = default;

void IDataTreeSink::HandleServerAddLeaf(std::int32_t, std::uint64_t) { }
void IDataTreeSink::HandleServerRemoveLeaf(std::uint64_t, std::int32_t) { }
void IDataTreeSink::HandleServerReplaceLeaf(std::int32_t, std::uint64_t, bool) { }
void IDataTreeSink::HandleServerSelectLeaf(std::int32_t, std::uint64_t) { }
void IDataTreeSink::HandleServerEditLeaf(std::int32_t, std::uint64_t) { }
void IDataTreeSink::ReloadLeaves(std::int32_t) { }
void IDataTreeSink::WillChangeElemArray() { }
void IDataTreeSink::DidChangeElemArray() { }

IDataTreeSink* SetDataTreeSink(IDataTreeSink* sink)
{
    // Handing back the old sink lets overrides nest: with A set, setting B returns A, and setting
    // A again restores it.
    return std::exchange(gDataTreeSink, sink);
}

IDataTreeSink* GetDataTreeSink()
{
    return gDataTreeSink;
}

template <typename T> IListModelSink<T>* SetListModelSink(IListModelSink<T>* sink)
{
    return std::exchange(ListModelSlot<T>(), sink);
}

template <typename T> IListModelSink<T>* GetListModelSink()
{
    return ListModelSlot<T>();
}

// The template bodies are in this file alone, so other files can link only the classes
// instantiated here; a further element class needs both a setter and a getter line.
template IListModelSink<CActionGroup>* SetListModelSink<CActionGroup>(IListModelSink<CActionGroup>*);
template IListModelSink<CDeviceWrapper>* SetListModelSink<CDeviceWrapper>(IListModelSink<CDeviceWrapper>*);
template IListModelSink<CEventSchedule>* SetListModelSink<CEventSchedule>(IListModelSink<CEventSchedule>*);
template IListModelSink<CEventWrapper>* SetListModelSink<CEventWrapper>(IListModelSink<CEventWrapper>*);
template IListModelSink<CVariableElem>* SetListModelSink<CVariableElem>(IListModelSink<CVariableElem>*);
template IListModelSink<CActionGroup>* GetListModelSink<CActionGroup>();
template IListModelSink<CDeviceWrapper>* GetListModelSink<CDeviceWrapper>();
template IListModelSink<CEventSchedule>* GetListModelSink<CEventSchedule>();
template IListModelSink<CEventWrapper>* GetListModelSink<CEventWrapper>();
template IListModelSink<CVariableElem>* GetListModelSink<CVariableElem>();

IMainWindowSink::~IMainWindowSink() = default;

IMainWindowSink* SetMainWindowSink(IMainWindowSink* sink)
{
    return std::exchange(gMainWindowSink, sink);
}

IMainWindowSink* GetMainWindowSink()
{
    return gMainWindowSink;
}
