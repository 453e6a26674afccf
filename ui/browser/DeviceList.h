#pragma once

// The device list model: one row per device of the database client's cached
// device list (load order, new devices at the end; no filter), over DeviceElem
// models. The device pane's table sorts it through DeviceSortProxy: by name,
// by status in the Status column's groups, by address in its sort values.
// Main thread only.

#include "ui/browser/DeviceElem.h"
#include "ui/browser/ElementListModel.h"
#include "ui/browser/FolderScope.h"

#include "database/ViewSinks.h"

#include <QSortFilterProxyModel>

#include <functional>

class CDeviceWrapper;

class DeviceList : public TElementListModel<DeviceElem, CDeviceWrapper>
{
public:
    enum EColumn {
        kColName,
        kColStatus,
        kColAddress,
        kColType,
        kColProtocol,
        kColDescription,
        kColLastChanged,
        kColumnCount,
    };

    // Tells whoever follows the device pane that a device changed class
    // ("deviceClassChange"), with the device's ID.
    using TClassChangeHandler = std::function<void(std::uint64_t elemId)>;

    DeviceList();
    ~DeviceList() override;

    // The model of the ID, re-read in place; a change of class is told.
    DeviceElem* handleServerReplace(std::uint64_t id, const CDeviceWrapper& device);

    // The plugin of the named device changed state: its flags, status text
    // and name colour follow at once. An unknown name does nothing.
    void pluginRunningAndEnabledChangedForItem(
        const CCString& name, bool running, bool enabled, bool isInterface);
    // An interface was enabled or disabled: every row's name colour is read again.
    void interfaceEnabledChanged();

    void SetClassChangeHandler(TClassChangeHandler handler) { mClassChange = std::move(handler); }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    void _ForEachCached(const std::function<void(const CDeviceWrapper&)>& visit) const override;
    const char* _ReloadContext() const override { return "reloadListData - DeviceModel"; }
    TModelPtr _MakeModel(const CDeviceWrapper& device) const override;
    TModelPtr _MakeFallbackModel(const CDeviceWrapper& device) const override;
    void _ReplaceModel(DeviceElem& model, const CDeviceWrapper& device) const override;
    QVariant _Data(const DeviceElem& model, int column, int role) const override;

private:
    TClassChangeHandler mClassChange;
};

// Sorts the device table: names case-insensitively, Status by the status
// order (sort group, then name), Address by the address sort values; ties by
// element ID so the order is total. Shows the devices of the outline's folder.
class DeviceSortProxy : public QSortFilterProxyModel
{
public:
    explicit DeviceSortProxy(DeviceList& list);

    const SFolderScope& folderScope() const { return mScope; }
    void setFolderScope(const SFolderScope& scope);
    // The outline moved something: the rows are checked against the folder again.
    void refilter();

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    DeviceList& mList;
    SFolderScope mScope;
};

// The device list's view sink: the device list client tells the list model
// of its changes through it. The application registers it at start-up.
class CDeviceViewSink : public IDeviceListSink
{
public:
    explicit CDeviceViewSink(DeviceList& list)
        : mList(list)
    {
    }
    bool HandleServerAdd(const CDeviceWrapper& device) override;
    void HandleServerRemove(std::uint64_t elemID) override;
    bool HandleServerReplace(std::uint64_t elemID, const CDeviceWrapper& device) override;
    void ReloadListData() override;

    DeviceList& GetList() { return mList; }

private:
    DeviceList& mList;
};
